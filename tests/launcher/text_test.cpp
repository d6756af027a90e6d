/*
 * Table-driven tests of the launcher's small text helpers: splitting at bars, trimming spaces,
 * reading a leading number, rounding halves to even and checking UTF-8. Each test loops over a
 * local array of cases and streams the input into the failure message, so a failing case names
 * itself. No case depends on another.
 */
#include "launcher/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orvane {
namespace {

using ::testing::ElementsAreArray;

// N bars always give N+1 fields, so "a|b|c|" gives four, the last one empty. Empty text gives no
// fields at all. Fields keep their spaces, and trimming is left to the caller.
TEST(SplitFields, SplitsAtEveryBar) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a|b", {"a", "b"}},
      {"a|", {"a", ""}},
      {"|", {"", ""}},
      {"a||b", {"a", "", "b"}},
      {"a|b|c|", {"a", "b", "c", ""}},
      {" a | b ", {" a ", " b "}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(SplitFields(c.text), ElementsAreArray(c.fields)) << '"' << c.text << '"';
  }
}

// Only the space character is stripped from the ends. A tab is kept, so " \t " becomes "\t".
TEST(TrimSpaces, RemovesOnlySpaces) {
  const struct {
    std::string_view text, trimmed;
  } cases[] = {
      {"  a b  ", "a b"}, {"a", "a"},         {"   ", ""},
      {"", ""},           {"\ta\t", "\ta\t"}, {" \t ", "\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << '"' << c.text << '"';
}

// Only the longest leading number counts, and it must start at the very first character: " 5"
// reads 0. A bare "e" or "e+" with no digits after it is ignored. The words inf and nan and hex do
// not count. Overflow gives ±infinity and underflow gives 0. Text with no number gives 0.
TEST(ReadNumber, ReadsTheLeadingNumber) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"10", 10},         {"2.5", 2.5},       {".5", 0.5},         {"5.", 5},
      {"3abc", 3},        {"1.2.3", 1.2},     {"1,5", 1},          {"-4", -4},
      {"+4", 4},          {"1e3", 1000},      {"2E-1", 0.2},       {"1e", 1},
      {"1e+", 1},         {"7 5", 7},         {"", 0},             {"abc", 0},
      {".", 0},           {"-", 0},           {" 5", 0},           {"\t5", 0},
      {"inf", 0},         {"nan", 0},         {"0x10", 0},         {"1e999", inf},
      {"-1e999", -inf},   {"1e-999", 0},      {"0.001e999999999999999999", inf},
      {std::string(400, '9'), inf},
      {"0." + std::string(400, '0') + "1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// An exact half goes to the even neighbour. A value just above a half, like 12.500000186264515,
// rounds up to 13. A value with no fraction, such as 1e300, stays as it is.
TEST(RoundHalfEven, RoundsHalvesToEven) {
  const struct {
    double value, rounded;
  } cases[] = {
      {2.5, 2},   {3.5, 4},   {0.5, 0},     {1.5, 2},     {-2.5, -2},
      {-3.5, -4}, {2.49, 2},  {2.51, 3},    {0, 0},       {7, 7},
      {12.500000186264515, 13},             {5.499999970197678, 5},
      {1e300, 1e300},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

// Each case gets a fresh checker, so no earlier case's bytes carry over into the next verdict.
TEST(Utf8Checker, AcceptsWellFormedTextOnly) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"caf\xE9", false},            // Latin-1 / Windows-1252
      {"\xC3", false},               // cut short
      {"\xC0\xAF", false},           // overlong
      {"\xED\xA0\x80", false},       // a surrogate
      {"\xF4\x90\x80\x80", false},   // beyond U+10FFFF
      {"\xFF\xFE", false},
  };
  for (const auto& c : cases) {
    Utf8Checker checker;
    checker.Add(c.text);
    EXPECT_EQ(checker.Valid(), c.valid) << c.text;
  }
}

}  // namespace
}  // namespace orvane
