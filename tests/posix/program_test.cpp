// The built `orvane` on the POSIX backend, starting real programs.
#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "launcher/json.h"
#include "tests/posix/orvane_process.h"
#include "tests/support/messages.h"

extern char** environ;

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Program = ProcessTest;

// When orvane took each step, from the record of the one run in
// `state_home`: what orvane controls, whenever its programs got the
// processor.
std::vector<long long> RecordedSteps(const std::filesystem::path& state_home) {
  std::vector<long long> steps;
  for (const auto& run : RecordedRuns(state_home)) {
    for (const auto& start : run) steps.push_back(start.started_ms);
  }
  return steps;
}

TEST_F(Program, StartsEachProgramAfterItsPauseInASessionOfItsOwnWithNoLeakedDescriptor) {
  const auto list = dir_.Write("morning.list", StampLine("a") + "\n" + StampLine("b", "|0.2") +
                                                   "\n" + StampLine("c", "|0.3") + "\n");

  const auto ended = RunOrvane(dir_, {list}, {.state_home = dir_ / "state"});

  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_THAT(ended.error_output, IsEmpty());
  auto stamps = WaitForStamps(log_, 3);
  ASSERT_EQ(stamps.size(), 3u);
  // Never early, by orvane's own clock (whole milliseconds); a stamp is
  // taken once its program got the processor, so the programs' own gaps
  // only bound it from above.
  const auto steps = RecordedSteps(dir_ / "state");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_GE(steps[1] - steps[0], 200 - 1);
  EXPECT_GE(steps[2] - steps[1], 300 - 1);
  const auto gap_ms = [&](const char* from, const char* to) {
    return (stamps[to].ns - stamps[from].ns) / 1'000'000;
  };
  EXPECT_LT(gap_ms("a", "b"), 200 + 2000);
  EXPECT_LT(gap_ms("b", "c"), 300 + 2000);
  for (const auto& [name, stamp] : stamps) {
    EXPECT_EQ(stamp.sid, stamp.pid) << name;
    // The list file and anything else of orvane's stays behind.
    EXPECT_EQ(stamp.descriptors, "0,1,2") << name;
  }
}

// Whatever a parent left open or closed, a program gets exactly standard
// input, output and error.
TEST_F(Program, StartedProgramsGetOnlyTheStandardDescriptors) {
  const struct {
    const char* name;
    Start how;
  } cases[] = {
      {"orvane given only 0, 1 and 2", {}},
      {"orvane given descriptor 5 without close-on-exec", {.leaked_descriptor = true}},
      {"orvane given no descriptor at all",
       {.error = StandardError::closed, .standard_streams_closed = true}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log_);
    const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.01") + "\n");
    EXPECT_EQ(RunOrvane(dir_, {list}, c.how).exit_code, 0) << c.name;
    const auto stamps = WaitForStamps(log_, 2);
    ASSERT_EQ(stamps.size(), 2u) << c.name;
    for (const auto& [name, stamp] : stamps) EXPECT_EQ(stamp.descriptors, "0,1,2") << c.name;
  }
}

#if defined(__linux__)
// The state as "SLACK/SIGBLK/SIGIGN", without the C library's own signals
// 32 and 33, which its posix_spawn leaves ignored and no program can use.
std::string WithoutLibrarySignals(const std::string& state) {
  const auto bar = state.rfind('/');
  const auto ignored = std::stoull(state.substr(bar + 1), nullptr, 16) & ~0x180000000ULL;
  return state.substr(0, bar + 1) + std::to_string(ignored);
}

// Nothing that orvane changes for its own sake (timer slack, signal
// dispositions, the mask) reaches a program: every slot gets what orvane
// itself was given, as a program started directly with that state does.
TEST_F(Program, EverySlotGetsTheStateOrvaneWasGiven) {
  const auto list = dir_.Write("list", StampLine("slot1") + "\n" + StampLine("slot2", "|0.05") +
                                           "\n" + StampLine("slot3", "|0.05") + "\n");
  std::vector<std::string> words{STAMP_EXE, log_, "reference"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t reference = SpawnWithGivenState(STAMP_EXE, argv.data(), environ, nullptr);
  ASSERT_NE(reference, 0);
  waitpid(reference, nullptr, 0);

  EXPECT_EQ(RunOrvane(dir_, {list}, {.given_state = true}).exit_code, 0);

  auto stamps = WaitForStamps(log_, 4);
  ASSERT_EQ(stamps.size(), 4u);
  const auto expected = WithoutLibrarySignals(stamps["reference"].state);
  EXPECT_EQ(expected.substr(0, expected.find('/')), "123456") << "the given slack reached the reference";
  for (const char* slot : {"slot1", "slot2", "slot3"}) {
    EXPECT_EQ(WithoutLibrarySignals(stamps[slot].state), expected) << slot;
  }
}
#endif

// The pauses keep to the run time's schedule: never a tick early, and no
// time of orvane's own added at each step. On a busy machine a step may be
// late (the scheduler's), but not every step: the least lateness of the 19
// is what orvane adds itself (a timer that oversleeps 20 ms a step shows it).
TEST_F(Program, KeepsItsPausesWithoutDrift) {
  constexpr int kSteps = 20;
  constexpr long long kPauseMs = 50, kOwnMs = 10;
  std::string list = StampLine("s0") + "\n";
  for (int i = 1; i < kSteps; ++i) list += StampLine("s" + std::to_string(i), "|0.05") + "\n";

  EXPECT_EQ(RunOrvane(dir_, {dir_.Write("list", list)}, {.state_home = dir_ / "state"}).exit_code, 0);

  auto stamps = WaitForStamps(log_, kSteps);
  ASSERT_EQ(stamps.size(), static_cast<std::size_t>(kSteps));
  // Never a tick early, by orvane's own clock (whole milliseconds): a
  // program's stamp also holds when it got the processor.
  const auto steps = RecordedSteps(dir_ / "state");
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(kSteps));
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i] - steps[i - 1], kPauseMs - 1) << "step " << i;
  // Some step on time, by orvane's clock: a step's own time does not add
  // up; and the whole, from the programs' stamps, generous for a busy
  // machine.
  long long least_late = 1'000'000;
  for (std::size_t i = 1; i < steps.size(); ++i) least_late = std::min(least_late, steps[i] - steps[i - 1] - kPauseMs);
  EXPECT_LE(least_late, kOwnMs) << "every step is late: orvane adds time of its own";
  const auto span_ms = (stamps["s" + std::to_string(kSteps - 1)].ns - stamps["s0"].ns) / 1'000'000;
  EXPECT_LE(span_ms, (kSteps - 1) * (kPauseMs + 1000)) << "generous: a busy machine, not a drift";
}

// A program that cannot start uses up its slot; the next starts on time.
// The failure is told on standard error, and the run ends with status 1.
TEST_F(Program, ReportsAMissingProgramAndKeepsTheSchedule) {
  const auto list = dir_.Write("list", StampLine("a") + "\n/nonexistent/program --x|0.2\n" +
                                           StampLine("c", "|0.3") + "\n");

  const auto ended = RunOrvane(dir_, {list + "|1"}, {.state_home = dir_ / "state"});

  EXPECT_EQ(ended.exit_code, 1);
  EXPECT_EQ(ended.error_output,
            "orvane: line 2: cannot start /nonexistent/program --x: No such file or directory\n");
  auto stamps = WaitForStamps(log_, 2);
  ASSERT_EQ(stamps.size(), 2u);
  const auto steps = RecordedSteps(dir_ / "state");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_GE(steps[2] - steps[0], 200 + 300 - 1);
  EXPECT_LT((stamps["c"].ns - stamps["a"].ns) / 1'000'000, 200 + 300 + 2000);
}

TEST_F(Program, HandsArgumentsOverUnchanged) {
  const auto list = dir_.Write(
      "list", StampLine("args", " 'two  words' \"dq \\\"x\\\"\" $HOME '?' back\\ slash ''") + "\n");

  EXPECT_EQ(RunOrvane(dir_, {list}).exit_code, 0);

  auto stamps = WaitForStamps(log_, 1);
  EXPECT_EQ(stamps["args"].arguments, " [two  words] [dq \"x\"] [$HOME] [?] [back slash] []");
}

TEST_F(Program, AStartedProgramOutlivesTheLauncher) {
  // The stamp takes its options first.
  const auto list =
      dir_.Write("list", Quoted(STAMP_EXE) + " --linger 60 " + Quoted(log_) + " long\n");

  EXPECT_EQ(RunOrvane(dir_, {list}).exit_code, 0);

  auto stamps = WaitForStamps(log_, 1);
  ASSERT_EQ(stamps.count("long"), 1u);
  const auto pid = stamps["long"].pid;
  EXPECT_EQ(kill(pid, 0), 0) << "the started program should still be running";
  kill(pid, SIGKILL);
}

// Each message goes to standard error with its status; B and C are
// followed there by a line that names the file and says what is the matter.
TEST_F(Program, ReportsEachProblemOnStandardErrorWithItsStatus) {
  const auto comments = dir_.Write("comments.list", "* nothing\r\n\r\n   |2\r\n");
  const std::string guide = "See Readme.txt (or man orvane), section II-C.\n";

  const struct {
    std::vector<std::string> arguments;
    const std::string& message;  // as in the message box
    std::string detail;
    int status;
  } cases[] = {
      {{}, kMessageA, "", 64},
      {{dir_ / "missing.list"}, kMessageB,
       "orvane: list file '" + dir_ / "missing.list" + "': not found. " + guide, 66},
      {{dir_.Write("empty.list", "")}, kMessageB,
       "orvane: list file '" + dir_ / "empty.list" + "': empty. " + guide, 66},
      {{comments + "|5"}, kMessageC,
       "orvane: list file '" + comments + "': none of its 3 lines names a program: each is empty, "
       "a comment, or has only spaces before its bar.\n", 65},
  };
  for (const auto& c : cases) {
    const auto ended = RunOrvane(dir_, c.arguments);
    EXPECT_EQ(ended.exit_code, c.status) << c.message;
    EXPECT_EQ(ended.error_output, OnStandardError(c.message) + c.detail);
  }
}

// Message B's text stays as it is; the line after it on standard error says
// which file, quoted so that blanks and quotes show, and why.
TEST_F(Program, SaysWhichListFileAndWhy) {
  std::filesystem::create_directory(dir_ / "lists");
  const struct {
    std::string argument;
    std::string says;
  } cases[] = {
      {"~/quick.list|5", "list file '~/quick.list': not found; a ~ in quotes is no home folder: "
                         "write the full path."},
      {dir_.Write("my.list", "true\n") + " |5",
       "list file '" + dir_ / "my.list" + " ': not found; the path ends with a blank, perhaps the one "
       "before the bar."},
      {"\"" + dir_.Write("quoted.list", "true\n") + "\"",
       "list file '\"" + dir_ / "quoted.list" + "\"': not found; quotes that reach orvane are part of "
       "the path."},
      {dir_.Write(".hidden.list", "true\n"),
       "list file '" + dir_ / ".hidden.list" + "': a hidden file (its name starts with a dot)."},
      {dir_ / "lists", "list file '" + dir_ / "lists" + "': a directory, not a file."},
      {"/dev/null", "list file '/dev/null': not a regular file (a device, pipe or socket)."},
  };
  for (const auto& c : cases) {
    const auto ended = RunOrvane(dir_, {c.argument});
    EXPECT_EQ(ended.exit_code, 66) << c.argument;
    EXPECT_THAT(ended.error_output, ::testing::HasSubstr("\norvane: " + c.says + " See ")) << c.argument;
  }
}

#if defined(__linux__)
TEST_F(Program, LeavesNoZombiesWhileItWaits) {
  std::string list = "true\n";
  for (int i = 0; i < 5; ++i) list += "true|0.01\n";
  list += StampLine("last", "|3") + "\n";
  const auto orvane = StartOrvane(dir_, {dir_.Write("list", list)});
  ASSERT_NE(orvane, 0);

  // The quick programs have all ended long before the last pause is over.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(CountZombies(orvane), 0);
  EXPECT_TRUE(ReadFile(log_).empty()) << "orvane should still be waiting";

  EXPECT_EQ(WaitForOrvane(dir_, orvane).exit_code, 0);
}
#endif

// Arguments after the program's name form one string, joined with spaces.
TEST_F(Program, JoinsItsArgumentsIntoOneString) {
  const auto list = dir_.Write("my list", StampLine("a") + "\n");
  EXPECT_EQ(RunOrvane(dir_, {dir_ / "my", "list|2"}).exit_code, 0);
  EXPECT_THAT(WaitForStamps(log_, 1), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace orvane
