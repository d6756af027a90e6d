// The whole program on the simulated platform: start-up, the list reader and
// the timed launcher, driven in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/modMain.h"
#include "platform/sim/sim_platform.h"
#include "tests/launcher/run_launcher.h"
#include "tests/support/messages.h"

namespace orvane {
namespace {

using sim::Millis;
using sim::SimPlatform;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using testing::kMessageA;
using testing::kMessageB;
using testing::kMessageC;

struct Start {
  long long at_ms;
  std::string command;
  bool operator==(const Start&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Start& s) {
    return out << s.at_ms << " ms: " << s.command;
  }
};

std::vector<Start> StartsOf(const SimPlatform& sim) {
  std::vector<Start> starts;
  for (const auto& s : sim.starts()) starts.push_back({s.at.count(), s.command});
  return starts;
}

// The list of the user's guide, with a default of 10 s on the command line.
const std::string kWorkedExample =
    "C:\\Windows\\notepad.exe\r\n"
    "* mail next\r\n"
    "C:\\Tools\\mail.exe /check|2\r\n"
    "\r\n"
    "C:\\Tools\\clock.exe|abc\r\n"
    "C:\\Tools\\backup.exe|0.25\r\n"
    "\r\n";

TEST(Launcher, RunsTheWorkedExampleOnSchedule) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt|10");
  sim.AddFile("list.txt", kWorkedExample);

  const auto outcome = testing::RunLauncher(sim);

  // Nothing starts at 5 s and 12 s: the empty slots only take their 5 s.
  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{0, "C:\\Windows\\notepad.exe"},
                                         Start{7000, "C:\\Tools\\mail.exe /check"},
                                         Start{22000, "C:\\Tools\\clock.exe"},
                                         Start{22250, "C:\\Tools\\backup.exe"}));
  EXPECT_EQ(outcome.ticks, 5);
  EXPECT_EQ(outcome.exit, ExitStatus::launched_all);
  EXPECT_EQ(outcome.ended_at, Millis(22250));
  EXPECT_THAT(sim.messages(), IsEmpty());
}

TEST(Launcher, ReadsTheWorkedExampleIntoSlots) {
  SimPlatform sim;
  sim.AddFile("list.txt", kWorkedExample);
  const Options options;
  modMain state(sim.roles(), options);
  state.strListPath = "list.txt";
  state.intDefaultSecs = 10;

  state.LoadLaunchList();

  EXPECT_THAT(state.strCommands,
              ElementsAre("C:\\Windows\\notepad.exe", "", "C:\\Tools\\mail.exe /check", "",
                          "C:\\Tools\\clock.exe", "C:\\Tools\\backup.exe"));
  EXPECT_THAT(state.intDelays, ElementsAre(5000, 0, 2000, 0, 10000, 250));
}

// One row per way start-up can refuse to run a list.
struct RefusalCase {
  const char* name;
  std::string arguments;
  std::function<void(SimPlatform&)> scene;
  const std::string& message;
  ExitStatus status;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, ShowOneMessageThenEnd) {
  const auto& c = GetParam();
  SimPlatform sim;
  sim.SetArgumentString(c.arguments);
  c.scene(sim);

  const auto outcome = testing::RunLauncher(sim);

  ASSERT_EQ(sim.messages().size(), 1u);
  EXPECT_EQ(sim.messages()[0].caption, "Orvane");
  EXPECT_EQ(sim.messages()[0].text, c.message);
  EXPECT_EQ(outcome.exit, c.status);
  EXPECT_THAT(sim.starts(), IsEmpty());
  EXPECT_FALSE(outcome.timer_ever_enabled);
}

const auto kNothing = [](SimPlatform&) {};

INSTANTIATE_TEST_SUITE_P(
    StartUp, Refusals,
    ::testing::Values(
        RefusalCase{"NoArguments", "", kNothing, kMessageA, ExitStatus::no_arguments},
        RefusalCase{"MissingFile", "list.txt", kNothing, kMessageB,
                    ExitStatus::list_file_unusable},
        RefusalCase{"QuotedPath", "\"list.txt\"",
                    [](SimPlatform& s) { s.AddFile("list.txt", "app\r\n"); }, kMessageB,
                    ExitStatus::list_file_unusable},
        RefusalCase{"EmptyFile", "list.txt",
                    [](SimPlatform& s) { s.AddFile("list.txt", ""); }, kMessageB,
                    ExitStatus::list_file_unusable},
        RefusalCase{"Directory", "lists",
                    [](SimPlatform& s) { s.AddDirectory("lists"); }, kMessageB,
                    ExitStatus::list_file_unusable},
        RefusalCase{"HiddenFile", "list.txt",
                    [](SimPlatform& s) { s.AddHiddenFile("list.txt", "app\r\n"); }, kMessageB,
                    ExitStatus::list_file_unusable},
        RefusalCase{"ProbeAndOpenFail", "list.txt",
                    [](SimPlatform& s) {
                      s.AddFile("list.txt", "app\r\n");
                      s.FailProbe("list.txt");
                      s.FailOpen("list.txt");
                    },
                    kMessageB, ExitStatus::list_file_unusable},
        RefusalCase{"NoProgramInTheList", "list.txt|5",
                    [](SimPlatform& s) {
                      s.AddFile("list.txt", "\r\n   \r\n* app\r\n   |5\r\napp*|1\r\n");
                    },
                    kMessageC, ExitStatus::list_empty},
        // The file was checked but cannot be read afterwards: nothing half-read runs.
        RefusalCase{"UnreadableAfterTheCheck", "list.txt",
                    [](SimPlatform& s) {
                      s.AddFile("list.txt", "a\r\nb\r\n");
                      s.FailReadAfter("list.txt", 0);
                    },
                    kMessageC, ExitStatus::list_empty},
        RefusalCase{"ReadFailsHalfWay", "list.txt",
                    [](SimPlatform& s) {
                      s.AddFile("list.txt", "a\r\nb\r\n");
                      s.FailReadAfter("list.txt", 1);
                    },
                    kMessageC, ExitStatus::list_empty}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Launcher, WithoutArgumentsTouchesNoFile) {
  SimPlatform sim;
  testing::RunLauncher(sim);
  EXPECT_EQ(sim.file_accesses(), 0);
}

TEST(Launcher, AProbeThatCannotLookLeavesTheDecisionToTheOpen) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "app\r\n");
  sim.FailProbe("list.txt");

  EXPECT_EQ(testing::RunLauncher(sim).exit, ExitStatus::launched_all);
  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{0, "app"}));
}

TEST(Launcher, ASingleEntryEndsWithoutAnyTick) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "only|3\r\n\r\n* done\r\n");

  const auto outcome = testing::RunLauncher(sim);

  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{0, "only"}));
  EXPECT_EQ(outcome.exit, ExitStatus::launched_all);
  EXPECT_EQ(outcome.ticks, 0);
  EXPECT_FALSE(outcome.timer_ever_enabled);
}

// A program that cannot be started uses up its slot, and the next starts on
// time; it is told on standard error, and the run ends saying so.
TEST(Launcher, AFailedStartUsesUpItsSlotWithoutShiftingTheNext) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "a\nmissing|1\nc|2\n");
  sim.FailStart("missing");

  const auto outcome = testing::RunLauncher(sim);

  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{0, "a"}, Start{1000, "missing"},
                                         Start{3000, "c"}));
  EXPECT_FALSE(sim.starts()[1].started);
  EXPECT_EQ(outcome.exit, ExitStatus::some_not_started);
  EXPECT_EQ(sim.errors(), "orvane: line 2: cannot start missing: No such file or directory\n");
  EXPECT_THAT(sim.messages(), IsEmpty());
}

// The next program is looked for during its pause; one that is there only
// by its turn (installed by a program before it) is still found then.
TEST(Launcher, AProgramThatComesDuringItsPauseStillStarts) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "a\nb|2\nc|1\n");
  sim.programs.FoundFrom("b", Millis(1500));

  const auto outcome = testing::RunLauncher(sim);

  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{0, "a"}, Start{2000, "b"}, Start{3000, "c"}));
  EXPECT_TRUE(sim.starts()[1].started);
  EXPECT_EQ(outcome.exit, ExitStatus::launched_all);
}

// Each next program is looked up and readied during its pause (where the
// system makes it a place of its own, that is made then), so that its tick
// only lets it run; each is known by its file's name, or by the entry a line
// was adopted from.
TEST(Launcher, ReadiesTheNextProgramDuringItsPause) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "a --x\nb|2\nc|1\n");
  sim.programs.SetPlacement({"a scope each", platform::Placement::Shared::none, {}});
  testing::AdoptedLines(sim, "/sim/work/list.txt",
                        {{1, 2, "org.example.Bee.desktop", "/sim/autostart/org.example.Bee.desktop", "Bee"}});

  EXPECT_EQ(testing::RunLauncher(sim).exit, ExitStatus::launched_all);

  std::vector<Start> readied;
  for (const auto& p : sim.programs.prepares()) readied.push_back({p.at.count(), p.command});
  EXPECT_THAT(readied, ElementsAre(Start{0, "b"}, Start{2000, "c"}));
  std::vector<std::string> ids;
  for (const auto& s : sim.starts()) ids.push_back(s.app_id);
  EXPECT_THAT(ids, ElementsAre("a", "org.example.Bee", "c"));
}

// A step does what the portable code says and nothing again: each program
// is looked up once, in the pause before it; at its tick the start comes
// first and the next wait is armed right after it, before anything is told
// or recorded. Shown on a list as Windows users write it: a quoted path
// with blanks, a default pause, the record on.
TEST(Launcher, AStepStartsThenArmsTheNextWaitAndLooksUpEachProgramOnce) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt|1");
  const std::string program = "\"C:\\wa2 dir\\my tools\\argv.exe\"";
  sim.AddFile("list.txt", program + " 1\r\n" + program + " 2|0.05\r\n" + program + " 3|\r\n");

  EXPECT_EQ(testing::RunLauncher(sim).exit, ExitStatus::launched_all);

  std::vector<std::string> steps;
  bool begun = false;
  for (const auto& call : sim.calls.calls()) {
    begun = begun || call.starts_with("start ");
    if (begun) steps.push_back(call);
  }
  // The record is begun with the first turn, and ended after the last; each
  // program is handed to be measured once its turn is recorded.
  EXPECT_THAT(steps, ElementsAre("start " + program + " 1", "timer 50 ms", "begin the record", "measure line 1",
                                 "look up " + program + " 2", "prepare " + program + " 2", "timer on",
                                 "start " + program + " 2", "timer 1000 ms", "record", "measure line 2",
                                 "look up " + program + " 3", "prepare " + program + " 3",
                                 "start " + program + " 3", "timer off", "record", "measure line 3", "record"));
}

// A command longer than the system can start keeps its slot and its pause,
// and fails at its turn without being tried; the next starts on time.
TEST(Launcher, ACommandTooLongToStartFailsAtItsTurn) {
  SimPlatform sim;
  sim.SetLongestCommand(50);
  sim.SetReadChunk(16);
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "a\n" + std::string(70, 'x') + "|1\nc|2\n");

  const auto outcome = testing::RunLauncher(sim);

  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{0, "a"}, Start{3000, "c"}));
  EXPECT_EQ(outcome.exit, ExitStatus::some_not_started);
  EXPECT_EQ(sim.errors(), "orvane: line 2: cannot start " + std::string(50, 'x') +
                              "...: Argument list too long\n");
}

TEST(Launcher, AnEmptyFirstSlotStartsNothingAtFirst) {
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", "* not today\nfirst|2\n");

  testing::RunLauncher(sim);

  EXPECT_THAT(StartsOf(sim), ElementsAre(Start{2000, "first"}));
}

// The slot indices are 16-bit: a longer list is cut at 32768 lines, and the
// step after the very last slot still ends the program.
TEST(Launcher, ALongListIsCutAt32768Lines) {
  std::string list;
  for (int line = 0; line < 40000; ++line) list += "p" + std::to_string(line) + "|0.001\n";
  SimPlatform sim;
  sim.SetArgumentString("list.txt");
  sim.AddFile("list.txt", list);

  const auto outcome = testing::RunLauncher(sim);

  EXPECT_EQ(outcome.exit, ExitStatus::launched_all);
  ASSERT_EQ(sim.starts().size(), 32768u);
  EXPECT_EQ(sim.starts().back().command, "p32767");
  EXPECT_EQ(outcome.ended_at, Millis(32767));
}

TEST(ParseArguments, SplitsPathAndDefault) {
  const struct {
    std::string arguments;
    std::string path;
    std::int16_t default_secs;
  } cases[] = {
      {"C:\\lists\\morning.txt", "C:\\lists\\morning.txt", 0},
      {"C:\\lists\\morning.txt|10", "C:\\lists\\morning.txt", 10},
      {"C:\\lists\\morning.txt|2.5", "C:\\lists\\morning.txt", 2},
      {"C:\\lists\\morning.txt|3.5", "C:\\lists\\morning.txt", 4},
      {"C:\\lists\\morning.txt|", "C:\\lists\\morning.txt", 0},
      {"C:\\lists\\morning.txt|soon", "C:\\lists\\morning.txt", 0},
      {"list.txt|5|x", "list.txt", 5},
      {"\"my list.txt\" |3", "\"my list.txt\" ", 3},
      {" list.txt", " list.txt", 0},
      {"|7", "", 7},
      {"list.txt|99999", "list.txt", 0},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString(c.arguments);
    const Options options;
  modMain state(sim.roles(), options);
    state.ParseArguments();
    EXPECT_EQ(state.strListPath, c.path) << c.arguments;
    EXPECT_EQ(state.intDefaultSecs, c.default_secs) << c.arguments;
  }
}

TEST(LoadLaunchList, KeepsCommandsAsWrittenAndSlotsByLine) {
  const struct {
    std::string contents;
    std::vector<std::string> commands;
    std::vector<std::int16_t> delays;
  } cases[] = {
      {"  app  |1", {"  app  "}, {1000}},
      {"\t\t|1", {"\t\t"}, {1000}},  // tabs are not blank
      {"app|*", {"app"}, {5000}},    // a star after the bar is no comment
      {"a\n\n* b\nc|3\n\n* d\n\n", {"a", "", "", "c"}, {5000, 0, 0, 3000}},
      {"\xEF\xBB\xBF" "a\rb|1\r\n\nc", {"a", "b", "", "c"}, {5000, 1000, 0, 5000}},
      {"a*b\nc", {"", "c"}, {0, 5000}},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.AddFile("list.txt", c.contents);
    const Options options;
  modMain state(sim.roles(), options);
    state.strListPath = "list.txt";
    state.LoadLaunchList();
    EXPECT_THAT(state.strCommands, ElementsAreArray(c.commands)) << c.contents;
    EXPECT_THAT(state.intDelays, ElementsAreArray(c.delays)) << c.contents;
  }
}

}  // namespace
}  // namespace orvane
