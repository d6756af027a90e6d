// The POSIX command splitter: whatever it accepts, quoting its words again
// and splitting them gives the same words back.
#include <cstdint>
#include <string>

#include "fuzz/invariants.h"
#include "platform/posix/posix_platform.h"

namespace {

// Wraps a word in single quotes; each quote inside becomes '\'' (close, escaped quote, reopen), so
// it's turns into 'it'\''s'.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvane::platform::posix::SplitCommandWords;
  const std::string command(reinterpret_cast<const char*>(data), size);
  const auto [words, error] = SplitCommandWords(command);
  // A rejected command must fail only with invalid_argument and return no words.
  if (error) {
    FUZZ_CHECK(error == std::errc::invalid_argument);
    FUZZ_CHECK(words.empty());
    return 0;
  }
  // An accepted command yields at least one word, none holding a NUL.
  FUZZ_CHECK(!words.empty());
  std::string again;
  for (const auto& word : words) {
    FUZZ_CHECK(word.find('\0') == std::string::npos);
    // Joining with a space and a tab checks that both count as separators.
    again += (again.empty() ? "" : " \t") + Quoted(word);
  }
  // Splitting the requoted words must succeed and give back the same list.
  const auto [round_trip, round_trip_error] = SplitCommandWords(again);
  FUZZ_CHECK(!round_trip_error);
  FUZZ_CHECK(round_trip == words);
  return 0;
}
