// The record reader and --report: whatever a record file holds, the report,
// the JSON lines and the picture come out as data, bounded, and the JSON
// lines read back as what they say.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/invariants.h"
#include "launcher/json.h"
#include "launcher/report.h"
#include "launcher/text.h"

namespace {

// Well-formed UTF-8 without a raw escape or other C0 control but the line
// feed: nothing that could move a terminal's cursor.
bool Inert(std::string_view text) {
  while (!text.empty()) {
    const auto character = orvane::NextCharacter(text);
    if (!character.valid) return false;
    if (character.code < 0x20 && character.code != '\n') return false;
    if (character.code == 0x7F || (character.code >= 0x80 && character.code <= 0x9F)) return false;
    text.remove_prefix(character.length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto json = orvane::RecordJson(text);
  FUZZ_CHECK(Inert(json));
  // Each line written again reads back as what it says.
  for (std::string_view rest = json; !rest.empty();) {
    const auto end = rest.find('\n');
    FUZZ_CHECK(end != std::string_view::npos);
    const auto line = rest.substr(0, end);
    const auto fields = orvane::ParseJsonObject(line);
    const auto again = orvane::JsonLineAgain(line);
    FUZZ_CHECK(fields && again);
    const auto again_fields = orvane::ParseJsonObject(std::string_view(*again).substr(0, again->size() - 1));
    FUZZ_CHECK(again_fields && *again_fields == *fields);
    rest.remove_prefix(end + 1);
  }
  const auto run = orvane::ReadRecord(text);
  if (!run) return 0;
  const auto report = orvane::ReportText(*run, orvane::platform::Quoting::posix_shell);
  FUZZ_CHECK(Inert(report));
  const auto svg = orvane::ReportSvg(*run);
  for (std::string_view rest = svg; !rest.empty();) {
    const auto character = orvane::NextCharacter(rest);
    FUZZ_CHECK(character.valid);
    rest.remove_prefix(character.length);
  }
  FUZZ_CHECK(svg.find("\xEF\xBF\xBE") == std::string::npos && svg.find("\xEF\xBF\xBF") == std::string::npos);
  // However long the record says the run took: a few thousand bytes a line.
  FUZZ_CHECK(svg.size() < 8192 + 4096 * (run->lines.size() + 1));
  return 0;
}
