// The argument string: its split into path and default pause, and the number
// reading behind the default and the pauses, checked against the C library's
// own reader and, bounded, against itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/invariants.h"
#include "launcher/delays.h"
#include "launcher/modMain.h"
#include "launcher/text.h"
#include "platform/sim/sim_platform.h"

namespace {

// strtod agrees with ReadNumber on texts made only of number characters
// (no blanks, hex, inf or nan, where the two differ by design), except that
// strtod keeps subnormal values that ReadNumber may flush to zero.
void CheckNumberReading(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos) return;
  const double ours = orvane::ReadNumber(text);
  const double theirs = std::strtod(text.c_str(), nullptr);
  if (std::fabs(theirs) < 1e-300) {
    FUZZ_CHECK(std::fabs(ours) < 1e-300);
  } else {
    FUZZ_CHECK(ours == theirs);
  }
}

// The bounded reader of a pause keeps what the number depends on: whatever
// the text and the pieces it comes in, it reads as the same double.
void CheckBoundedNumberReading(const std::string& text) {
  orvane::NumberReader reader;
  const std::size_t piece = text.size() % 5 + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) reader.Add(std::string_view(text).substr(at, piece));
  const double bounded = orvane::ReadNumber(reader.Text());
  const double whole = orvane::ReadNumber(text.substr(std::min(text.find_first_not_of(' '), text.size())));
  FUZZ_CHECK(std::memcmp(&bounded, &whole, sizeof bounded) == 0);
  FUZZ_CHECK(reader.Text().size() <= orvane::NumberReader::kKeptAsWritten);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string arguments(reinterpret_cast<const char*>(data), size);
  CheckNumberReading(arguments);
  CheckBoundedNumberReading(arguments);
  if (arguments.empty()) return 0;

  orvane::sim::SimPlatform sim;
  sim.SetArgumentString(arguments);
  const orvane::Options options;
  orvane::modMain state(sim.roles(), options);
  state.ParseArguments();

  const auto bar = arguments.find('|');
  FUZZ_CHECK(state.strListPath == arguments.substr(0, bar));
  if (bar == std::string::npos) {
    FUZZ_CHECK(state.intDefaultSecs == 0);
    return 0;
  }
  // A plain whole number of up to four digits is the default itself.
  const auto field = orvane::TrimSpaces(
      std::string_view(arguments).substr(bar + 1).substr(0, arguments.find('|', bar + 1) - bar - 1));
  if (!field.empty() && field.size() <= 4 &&
      field.find_first_not_of("0123456789") == std::string_view::npos) {
    FUZZ_CHECK(state.intDefaultSecs == std::stoi(std::string(field)));
  }
  return 0;
}
