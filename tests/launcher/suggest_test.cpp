// What the kept log-ins of a list suggest, from records of known figures:
// the branches a real machine does not choose at will.
#include "launcher/suggest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Two heavy programs 0.2 s apart; the first's burst as given.
RecordedRun LogIn(std::optional<std::int64_t> first_burst_ms) {
  RecordedRun run;
  run.path = "/l";
  for (int number = 1; number <= 2; ++number) {
    RecordedRun::Line line;
    line.number = number;
    line.kind = "program";
    line.command = number == 1 ? "a" : "b";
    line.started_ms = number == 1 ? 0 : 200;
    line.pause_ms = number == 1 ? 0 : 200;
    line.measured = RecordedRun::Line::Measured{"tree", 60000, 4000, 0, 0, 1000, std::nullopt, std::nullopt};
    line.measured->burst_end_ms = number == 1 ? first_burst_ms : 1000;
    run.lines.push_back(line);
  }
  return run;
}

TEST(Suggest, HeavyStartsThatOverlapGetAPauseOrSettle) {
  const struct {
    const char* name;
    std::vector<std::optional<std::int64_t>> bursts;
    const char* change;  // the new line 2, or none
    const char* note;
  } cases[] = {
      {"steady bursts", {1500, 1600, 1450}, "b|1.6", nullptr},
      {"bursts that vary", {1000, 3000, 1200}, nullptr, "so no one pause fits: --settle"},
      {"a burst past its window", {1500, std::nullopt, 1450}, nullptr, "beyond its window"},
      {"longer than any pause", {40000, 41000, 40500}, nullptr, "--settle"},
  };
  for (const auto& c : cases) {
    std::vector<RecordedRun> history;
    for (const auto burst : c.bursts) history.push_back(LogIn(burst));
    const auto found = Suggest(history, {"a", "b|0.2"});
    EXPECT_EQ(found.log_ins, 3) << c.name;
    if (c.change) {
      ASSERT_EQ(found.changes.size(), 1u) << c.name;
      EXPECT_EQ(found.changes[0].after, c.change) << c.name;
      EXPECT_THAT(found.notes, IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(found.changes, IsEmpty()) << c.name;
      ASSERT_EQ(found.notes.size(), 1u) << c.name;
      EXPECT_THAT(found.notes[0], HasSubstr(c.note)) << c.name;
    }
  }
}

// Only the same command on the same line counts: an edited line starts
// over, and a list with fewer measured log-ins asks for more.
TEST(Suggest, OnlyTheSameLineCountsAndThreeLogInsAreNeeded) {
  std::vector<RecordedRun> history = {LogIn(1500), LogIn(1500), LogIn(1500)};
  EXPECT_THAT(Suggest(history, {"a", "c|0.2"}).changes, IsEmpty());
  history.pop_back();
  const auto found = Suggest(history, {"a", "b|0.2"});
  EXPECT_EQ(found.log_ins, 2);
  EXPECT_THAT(SuggestionsText(found, "l", platform::Quoting::posix_shell),
              HasSubstr("suggestions need 3: 1 more log-in"));
}

}  // namespace
}  // namespace orvane
