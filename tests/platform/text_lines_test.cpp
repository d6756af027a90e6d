#include "platform/text_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::platform {
namespace {

using ::testing::ElementsAreArray;

const struct {
  std::string text;
  std::vector<std::string> lines;
} kCases[] = {
    {"", {}},
    {"a", {"a"}},
    {"a\n", {"a"}},
    {"a\r\n", {"a"}},
    {"a\rb", {"a", "b"}},
    {"a\r\n\r\nb\n", {"a", "", "b"}},
    {"a\n\rb", {"a", "", "b"}},
    {"\n", {""}},
    {"\r\r", {"", ""}},
    {"\xEF\xBB\xBF" "a\r\nb", {"a", "b"}},
    {"\xEF\xBB\xBF", {}},
    {"\xEF\xBB\xBF\n", {""}},
    {"a\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},  // only at the very start
    {"\xEF\xBB" "a", {"\xEF\xBB" "a"}},
    {std::string("a\0b\n\xFF\xFE", 6), {std::string("a\0b", 3), "\xFF\xFE"}},
};

TEST(LineSplitter, SplitsAtEveryKindOfLineEnd) {
  for (const auto& c : kCases) {
    std::vector<std::string> lines;
    EXPECT_TRUE(SplitLines(c.text, [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    }));
    EXPECT_THAT(lines, ElementsAreArray(c.lines)) << '"' << c.text << '"';
  }
}

// A file arrives in chunks of any size: a CR LF or a byte-order mark cut in
// two must read the same as whole.
TEST(LineSplitter, ChunkBoundariesDoNotMatter) {
  for (const auto& c : kCases) {
    std::vector<std::string> lines;
    const LineSink sink = [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    };
    LineSplitter splitter;
    for (const char byte : c.text) splitter.Feed({&byte, 1}, sink);
    splitter.Finish(sink);
    EXPECT_THAT(lines, ElementsAreArray(c.lines)) << '"' << c.text << '"';
  }
}

TEST(LineSplitter, StopsWhenTheSinkSaysSo) {
  std::vector<std::string> lines;
  const bool finished = SplitLines("a\nb\nc", [&](std::string_view line) {
    lines.emplace_back(line);
    return lines.size() < 2;
  });
  EXPECT_FALSE(finished);
  EXPECT_THAT(lines, ElementsAreArray({"a", "b"}));
}

}  // namespace
}  // namespace orvane::platform
