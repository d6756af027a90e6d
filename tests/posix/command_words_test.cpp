/*
 * Tests the POSIX splitting of a list line's command into program words. A successful split
 * returns the words with no error, and a command that cannot be split returns invalid_argument.
 */
#include "platform/posix/posix_platform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::platform::posix {
namespace {

using ::testing::ElementsAreArray;

// Single quotes keep everything literal. Inside double quotes, a backslash escapes only characters
// such as quote, backslash and $, so \n stays as written. Outside quotes, a backslash takes the
// next character literally, which is why a Windows path loses its backslashes. $, ~, globs and
// shell operators pass through as plain words.
TEST(SplitCommandWords, QuotesLikeAShell) {
  const struct {
    std::string_view command;
    std::vector<std::string> words;
  } cases[] = {
      {"prog", {"prog"}},
      {"prog a  b", {"prog", "a", "b"}},
      {"\t prog\t-x \t", {"prog", "-x"}},
      {"'/opt/my app/run' --now", {"/opt/my app/run", "--now"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\\ b", {"a b"}},
      {"a\\\\b", {"a\\b"}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"\"a\\nb\"", {"a\\nb"}},
      {"\"$x\\$y\"", {"$x$y"}},
      {"'it'\\''s'", {"it's"}},
      {"a\"b\"'c'd", {"abcd"}},
      {"x '' \"\"", {"x", "", ""}},
      {"$HOME ~ *.txt ; > out &", {"$HOME", "~", "*.txt", ";", ">", "out", "&"}},
      {"C:\\Tools\\app.exe", {"C:Toolsapp.exe"}},
  };
  for (const auto& c : cases) {
    const auto [words, error] = SplitCommandWords(c.command);
    EXPECT_FALSE(error) << c.command;
    EXPECT_THAT(words, ElementsAreArray(c.words)) << c.command;
  }
}

// An unclosed quote, a trailing backslash, blank text and an embedded NUL are all refused.
TEST(SplitCommandWords, RefusesWhatCannotBeRun) {
  const std::string_view cases[] = {
      "'a", "\"a", "a 'b\"", "a\\", "", "  \t ", std::string_view("a\0b", 3),
  };
  for (const auto command : cases) {
    EXPECT_EQ(SplitCommandWords(command).second, std::errc::invalid_argument) << command;
  }
}

}  // namespace
}  // namespace orvane::platform::posix
