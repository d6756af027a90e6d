#include "platform/text_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/lines.h"

namespace orvane::platform {
namespace {

using ::testing::ElementsAreArray;
using orvane::testing::SplitLines;
using orvane::testing::WholeLines;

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
    {"\xFF", {"\xFF"}},
    // UTF-16 with its byte-order mark, little- and big-endian, is decoded.
    {std::string("\xFF\xFE" "a\0|\0" "2\0\r\0\n\0\xE9\0\r\0", 16), {"a|2", "\xC3\xA9"}},
    {std::string("\xFE\xFF\0a\0\n\x20\xAC", 8), {"a", "\xE2\x82\xAC"}},
    {std::string("\xFF\xFE\x3D\xD8\x00\xDE\n\0", 8), {"\xF0\x9F\x98\x80"}},  // a pair
    {std::string("\xFF\xFE\x00\xDE" "a\0", 6), {"\xEF\xBF\xBD" "a"}},  // a lone low half
    {std::string("\xFF\xFE\x3D\xD8" "a\0", 6), {"\xEF\xBF\xBD" "a"}},  // a lone high half
    {std::string("\xFF\xFE" "a\0b", 5), {"a\xEF\xBF\xBD"}},  // ends inside a unit
    {"\xFF\xFE", {}},
};

TEST(LineSplitter, SplitsAtEveryKindOfLineEnd) {
  for (const auto& c : kCases) {
    std::vector<std::string> lines;
    EXPECT_TRUE(SplitLines(c.text, WholeLines([&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    })));
    EXPECT_THAT(lines, ElementsAreArray(c.lines)) << '"' << c.text << '"';
  }
}

// A file arrives in chunks of any size: a CR LF or a byte-order mark cut in
// two must read the same as whole.
TEST(LineSplitter, ChunkBoundariesDoNotMatter) {
  for (const auto& c : kCases) {
    std::vector<std::string> lines;
    const LineSink sink = WholeLines([&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    });
    LineSplitter splitter;
    for (const char byte : c.text) splitter.Feed({&byte, 1}, sink);
    splitter.Finish(sink);
    EXPECT_THAT(lines, ElementsAreArray(c.lines)) << '"' << c.text << '"';
  }
}

TEST(LineSplitter, StopsWhenTheSinkSaysSo) {
  std::vector<std::string> lines;
  const bool finished = SplitLines("a\nb\nc", WholeLines([&](std::string_view line) {
    lines.emplace_back(line);
    return lines.size() < 2;
  }));
  EXPECT_FALSE(finished);
  EXPECT_THAT(lines, ElementsAreArray({"a", "b"}));
}

// A line is handed over as its chunks arrive, never gathered: no piece is
// longer than the chunk that brought it, and the pieces make up the lines.
TEST(LineSplitter, HandsALongLineOverInPieces) {
  const std::string chunk(1000, 'x');
  std::vector<std::string> lines(1);
  std::size_t longest_piece = 0;
  const LineSink sink = [&](std::string_view piece, bool line_ends) {
    longest_piece = std::max(longest_piece, piece.size());
    lines.back() += piece;
    if (line_ends) lines.emplace_back();
    return true;
  };
  LineSplitter splitter;
  for (int i = 0; i < 3; ++i) splitter.Feed(chunk, sink);
  splitter.Feed("y\nz", sink);
  splitter.Finish(sink);
  EXPECT_LE(longest_piece, chunk.size());
  EXPECT_THAT(lines, ElementsAreArray({std::string(3000, 'x') + "y", std::string("z"), std::string()}));
}

}  // namespace
}  // namespace orvane::platform
