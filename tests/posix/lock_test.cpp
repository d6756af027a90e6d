// One run of a list at a time, with real processes: the second of two runs
// of one list starts nothing, different lists run side by side, and the
// lock goes with the process that held it, however it ended.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace testing;
using ::testing::HasSubstr;

class Lock : public ProcessTest {
 protected:
  Start How() const { return {.state_home = dir_ / "state"}; }

  // How many times orvane started the stamp program as `name`, by the
  // records of the runs in the test's state folder, once they have ended:
  // what orvane did, however late a program then got the processor.
  int Starts(const std::string& name) const {
    int count = 0;
    for (const auto& run : RecordedRuns(dir_ / "state")) {
      for (const auto& start : run) count += start.started && start.command.ends_with(" " + name) ? 1 : 0;
    }
    return count;
  }
};

TEST_F(Lock, TwoRunsOfOneListStartEachProgramOnce) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.3") + "\n");
  const TempDir other;
  const auto first = StartOrvane(dir_, {list}, How());
  const auto second = StartOrvane(other, {list}, How());
  const auto one = WaitForOrvane(dir_, first), two = WaitForOrvane(other, second);
  // Whichever came second starts nothing and names the first.
  const auto& refused = one.exit_code == 5 ? one : two;
  const auto& ran = one.exit_code == 5 ? two : one;
  const auto running = one.exit_code == 5 ? second : first;
  EXPECT_EQ(ran.exit_code, 0);
  EXPECT_EQ(refused.exit_code, 5);
  EXPECT_THAT(refused.error_output,
              HasSubstr("is being run already (orvane, process " + std::to_string(running) + "): this run starts nothing"));
  EXPECT_EQ(Starts("a"), 1);
  EXPECT_EQ(Starts("b"), 1);
}

TEST_F(Lock, ALockGoesWithItsRunHoweverItEnds) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|30") + "\n");
  const auto killed = StartOrvane(dir_, {list}, How());
  ASSERT_EQ(WaitForStamps(log_, 1).count("a"), 1u);
  ::kill(killed, SIGKILL);
  WaitForOrvane(dir_, killed);
  // No stale lock holds the next log-in back: it starts a again, as the
  // programs' log tells in time (the killed run may have died before it
  // recorded its start).
  const auto next = StartOrvane(dir_, {list}, How());
  int starts = 0;
  for (int looked = 0; looked < 100 && starts < 2; ++looked) {
    const auto log = "\n" + ReadFile(log_);
    starts = 0;
    for (std::size_t at = 0; (at = log.find("\na ", at)) != std::string::npos; ++at) ++starts;
    if (starts < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(starts, 2) << "the next run starts a";
  ::kill(next, SIGKILL);
  EXPECT_NE(WaitForOrvane(dir_, next).exit_code, 5);
}

// A program that outlives orvane holds nothing of its lock: the lock is
// on the list's open file, which a program started would keep locked for
// as long as it ran had it inherited the descriptor.
TEST_F(Lock, ProgramsStartedDoNotHoldTheLock) {
  const auto list = dir_.Write("list", "sleep 3\n");
  EXPECT_EQ(RunOrvane(dir_, {list}, How()).exit_code, 0);
  EXPECT_EQ(RunOrvane(dir_, {list}, How()).exit_code, 0);
}

// One lock whatever each run's environment says: a run with a runtime
// folder, one without and one whose runtime folder nobody may use lock
// the same; and a lock leaves no file anywhere.
TEST_F(Lock, EveryEnvironmentSharesOneLock) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.5") + "\n");
  const TempDir runtime, closed, other;
  std::filesystem::permissions(closed.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto first = StartOrvane(dir_, {list}, {.state_home = dir_ / "state",
                                                .environment = {{"XDG_RUNTIME_DIR", runtime.path().string()}}});
  ASSERT_EQ(WaitForStamps(log_, 1).count("a"), 1u);
  for (const auto& elsewhere : std::vector<std::optional<std::string>>{std::nullopt, closed.path().string()}) {
    const auto second = RunOrvane(other, {"--no-record", list},
                                  {.state_home = other / "state", .environment = {{"XDG_RUNTIME_DIR", elsewhere}}});
    EXPECT_EQ(second.exit_code, 5) << elsewhere.value_or("no runtime folder") << second.error_output;
  }
  EXPECT_EQ(WaitForOrvane(dir_, first).exit_code, 0);
  EXPECT_EQ(Starts("a"), 1);
  std::filesystem::permissions(closed.path(), std::filesystem::perms::owner_all);
  for (const std::filesystem::path& folder : {runtime.path(), closed.path(), std::filesystem::path(other / "state")}) {
    EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder)) << folder;
  }
}

// The same list by another name is the same list.
TEST_F(Lock, NamesOfOneListShareItsLock) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.5") + "\n");
  std::filesystem::create_symlink(list, dir_ / "link");
  const TempDir other;
  const auto first = StartOrvane(dir_, {list}, How());
  ASSERT_EQ(WaitForStamps(log_, 1).count("a"), 1u);
  const auto second = RunOrvane(other, {"./link"}, {.working_directory = dir_.path(), .state_home = dir_ / "state"});
  EXPECT_EQ(second.exit_code, 5);
  EXPECT_EQ(WaitForOrvane(dir_, first).exit_code, 0);
}

}  // namespace
}  // namespace orvane
