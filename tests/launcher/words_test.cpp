// What orvane shows of texts it does not control: lines of a list, paths,
// words typed on the command line.
#include "launcher/words.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/json.h"

namespace orvane {
namespace {

TEST(Shown, EscapesWhatATerminalWouldObey) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain words, caf\xC3\xA9 \xE2\x82\xAC", "plain words, caf\xC3\xA9 \xE2\x82\xAC"},
      {"C:\\Tools\\app.exe", "C:\\Tools\\app.exe"},  // a backslash is itself
      {"x\x1B[2K\x1B[5G[firefox", "x\\e[2K\\e[5G[firefox"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\a\b\v\f", "\\t\\n\\r\\a\\b\\v\\f"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B" "31m", "c1 \\u009B31m"},          // CSI in its 8-bit form
      {"next \xC2\x85 line", "next \\u0085 line"},
      {"sep \xE2\x80\xA8 \xE2\x80\xA9", "sep \\u2028 \\u2029"},
      {"caf\xE9", "caf\\xE9"},                          // not UTF-8
      {"cut \xE2\x82", "cut \\xE2\\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(words::Shown(c.text), c.shown) << c.shown;
}

// At most 120 bytes are kept before "...". A cut that would split a two-byte character falls
// before it: 119 'a' plus a two-byte character keeps only the 119. The 130 'x' case shows that an
// escape byte past the cut is dropped rather than escaped.
TEST(CommandShown, CutsAtACharacterBoundary) {
  const std::string before(119, 'a');
  EXPECT_EQ(words::CommandShown(before + "\xC3\xA9" "b"), before + "...");
  EXPECT_EQ(words::CommandShown(before + "b\xC3\xA9"), before + "b...");
  EXPECT_EQ(words::CommandShown(std::string(118, 'a') + "\xC3\xA9"), std::string(118, 'a') + "\xC3\xA9");
  EXPECT_EQ(words::CommandShown(std::string(130, 'x') + "\x1B"), std::string(120, 'x') + "...");
  EXPECT_EQ(words::CommandShown("run\x1B[2J"), "run\\e[2J");
}

TEST(JsonString, KeepsEachObjectOnOneLine) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\t\x1B", "\"\\u0009\\u001b\""},
      {"del\x7F", "\"del\\u007f\""},
      {"\xC2\x85\xE2\x80\xA8\xE2\x80\xA9", "\"\\u0085\\u2028\\u2029\""},
      {"caf\xC3\xA9 caf\xE9", "\"caf\xC3\xA9 caf\\ufffd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

}  // namespace
}  // namespace orvane
