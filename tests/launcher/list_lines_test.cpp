/*
 * Checks two streaming readers against a single reading of the whole text. NumberReader must keep
 * a bounded text that ReadNumber reads to the same double. ListLineReader, fed one line and closed
 * by EndLine, must report whether the line names a program, its command cut to the longest length,
 * a too-long flag and the pause field's text. Each case is also fed in small pieces, and the
 * results must not change.
 */
#include "launcher/list_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace orvane {
namespace {

// Feeds `text` to `add` in pieces of `piece` bytes (0: whole).
template <typename Add>
void InPieces(std::string_view text, std::size_t piece, Add add) {
  // A piece of 0 becomes one past the length, so a single call gets the whole text, and an empty
  // text gets no call at all; with 7 and 10 bytes the calls get bytes 0 to 6, then 7 to 9.
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) add(text.substr(at, piece));
}

// Compares bits rather than values, so -0 and 0 count as different here, where EXPECT_EQ would
// call them equal.
bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NumberReader, ReadsWhatReadNumberReadsHoweverLongTheText) {
  // 1 + 2^-53 lies halfway between 1 and the next double: only a digit far
  // past the first 800 says which way it rounds.
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  const std::string cases[] = {
      "", "  5", " \t5", "2.5", "-0", "+.5", "5.", ".", "-", "- 5", "0,5", "1.2.3", "0.0125",
      "1e3", "1e", "1e+", "1e-x", "2E-1", "3abc", "inf", "0x10", "1e999", "-1e999", "1e-999",
      "0e99999999999", "0.001e999999999999999999", "1e-99999999999999999999",
      "0." + std::string(10000, '0') + "1e10005",
      "1" + std::string(5000, '0'),
      "0." + std::string(5000, '0') + "1",
      "12" + std::string(2000, '3') + "e-1990",
      halfway, halfway + std::string(1000, '0') + "1", halfway + std::string(1000, '0'),
      "0.25" + std::string(100000, '0'),
  };
  for (const auto& text : cases) {
    // Only leading spaces are dropped before the expected reading, so in " \t5" the tab stays and
    // the reader must read it as ReadNumber does.
    const auto expected = ReadNumber(text.substr(std::min(text.find_first_not_of(' '), text.size())));
    for (const std::size_t piece : {0u, 1u, 7u}) {
      NumberReader reader;
      InPieces(text, piece, [&](std::string_view part) { reader.Add(part); });
      // The kept text stays within kKeptAsWritten bytes however long the input is, even with
      // 100000 trailing zeros.
      EXPECT_LE(reader.Text().size(), NumberReader::kKeptAsWritten);
      EXPECT_TRUE(SameDouble(ReadNumber(reader.Text()), expected))
          << '"' << text.substr(0, 60) << "\" (" << text.size() << " bytes) in pieces of " << piece
          << ": " << ReadNumber(reader.Text()) << " for " << expected;
    }
  }
  // The halfway value rounds half to even, giving 1; a single 1 a thousand digits further on tips
  // it up to the next double.
  EXPECT_EQ(ReadNumber(halfway), 1.0);
  EXPECT_EQ(ReadNumber(halfway + std::string(1000, '0') + "1"), std::nextafter(1.0, 2.0));
}

TEST(ListLineReader, KeepsWhatTheSlotsNeedAndNoMore) {
  // Commands keep at most 8 bytes: "123456789|1" keeps "12345678" and is flagged too long, while
  // ten blanks and an x keep eight blanks yet still name a program.
  constexpr std::size_t kLongest = 8;
  const struct {
    std::string line;
    bool names_program;
    std::string command;
    bool too_long;
    std::optional<double> pause;  // the number the pause field reads as
  } cases[] = {
      {"", false, "", false, std::nullopt},
      {"app", true, "app", false, std::nullopt},
      {"  a b  |2", true, "  a b  ", false, 2},
      {"app|", true, "app", false, 0},
      {"app| 0.5 |9", true, "app", false, 0.5},
      {"a|b|3", true, "a", false, 0},
      {"   ", false, "", false, std::nullopt},
      {"   |5", false, "", false, 5},
      {"* note|1", false, "", false, 1},
      {"ls *.txt", false, "", false, std::nullopt},
      {"app|*", true, "app", false, 0},
      {"\t\t|1", true, "\t\t", false, 1},
      {"12345678", true, "12345678", false, std::nullopt},
      {"123456789|1", true, "12345678", true, 1},
      {"          x", true, "        ", true, std::nullopt},
      {"123456789*", false, "", false, std::nullopt},
  };
  // A star in the command part means no program, as in "ls *.txt", even when it lies past the kept
  // bytes. After the bar, as in "app|*", the star is just pause text that reads as 0. With no bar
  // there is no pause, while "app|" has one that reads 0.
  for (const auto& c : cases) {
    for (const std::size_t piece : {0u, 1u, 3u}) {
      ListLineReader reader(kLongest);
      InPieces(c.line, piece, [&](std::string_view part) { reader.Add(part); });
      const auto& line = reader.EndLine();
      const auto name = '"' + c.line + "\" in pieces of " + std::to_string(piece);
      EXPECT_EQ(line.names_program, c.names_program) << name;
      EXPECT_EQ(line.command, c.command) << name;
      EXPECT_EQ(line.too_long, c.too_long) << name;
      EXPECT_EQ(line.pause.has_value(), c.pause.has_value()) << name;
      if (line.pause && c.pause) {
        // The pause is held as text, so it is compared through ReadNumber.
        EXPECT_EQ(ReadNumber(*line.pause), *c.pause) << name;
      }
    }
  }
}

// The reader starts each line afresh.
TEST(ListLineReader, ForgetsTheLineBefore) {
  // The first line is both too long and starred; neither must carry over into "ab".
  ListLineReader reader(8);
  reader.Add("123456789*|3");
  reader.EndLine();
  reader.Add("ab");
  const auto& line = reader.EndLine();
  EXPECT_TRUE(line.names_program);
  EXPECT_EQ(line.command, "ab");
  EXPECT_FALSE(line.too_long);
  EXPECT_FALSE(line.pause.has_value());
}

}  // namespace
}  // namespace orvane
