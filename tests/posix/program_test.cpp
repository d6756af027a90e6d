// The built `orvane` on the POSIX backend, starting real programs.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Program = ProcessTest;

TEST_F(Program, StartsEachProgramAfterItsPauseInASessionOfItsOwnWithNoLeakedDescriptor) {
  const auto list = dir_.Write("morning.list", StampLine("a") + "\n" + StampLine("b", "|0.2") +
                                                   "\n" + StampLine("c", "|0.3") + "\n");

  const auto ended = RunOrvane(dir_, {list});

  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_THAT(ended.error_output, IsEmpty());
  auto stamps = WaitForStamps(log_, 3);
  ASSERT_EQ(stamps.size(), 3u);
  const auto gap_ms = [&](const char* from, const char* to) {
    return (stamps[to].ns - stamps[from].ns) / 1'000'000;
  };
  // A stamp is taken once its program runs, so its own start-up, which
  // varies, is in the gap: the lower bounds allow 20 ms of it.
  EXPECT_GE(gap_ms("a", "b"), 200 - 20);
  EXPECT_LT(gap_ms("a", "b"), 200 + 2000);
  EXPECT_GE(gap_ms("b", "c"), 300 - 20);
  EXPECT_LT(gap_ms("b", "c"), 300 + 2000);
  for (const auto& [name, stamp] : stamps) {
    EXPECT_EQ(stamp.sid, stamp.pid) << name;
    // The list file and anything else of orvane's stays behind.
    EXPECT_EQ(stamp.descriptors, "0,1,2") << name;
  }
}

TEST_F(Program, SkipsAMissingProgramAndKeepsTheSchedule) {
  const auto list = dir_.Write("list", StampLine("a") + "\n/nonexistent/program --x|0.2\n" +
                                           StampLine("c", "|0.3") + "\n");

  const auto ended = RunOrvane(dir_, {list + "|1"});

  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_THAT(ended.error_output, IsEmpty());
  auto stamps = WaitForStamps(log_, 2);
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_GE((stamps["c"].ns - stamps["a"].ns) / 1'000'000, 200 + 300 - 20);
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

TEST_F(Program, ReportsEachProblemOnStandardErrorWithItsStatus) {
  const std::string kMessageA =
      "No command line information was providede.\n"
      "Please read the 'Readme.txt' file, Section II-C for further information...Ending\n";
  const std::string kMessageB =
      "The file you specified in the command line does not exist...did you give the "
      "correct and full path of file?\n"
      "Please refer to section II-C of the 'Readme.txt' file...Ending\n";
  const std::string kMessageC =
      "That file you specified did not even contain 1 line of data...who you trying to "
      "fool? :)...Ending\n";
  const auto comments = dir_.Write("comments.list", "* nothing\r\n\r\n   |2\r\n");

  const struct {
    std::vector<std::string> arguments;
    const std::string& message;
    int status;
  } cases[] = {
      {{}, kMessageA, 64},
      {{dir_ / "missing.list"}, kMessageB, 66},
      {{dir_.Write("empty.list", "")}, kMessageB, 66},
      {{comments + "|5"}, kMessageC, 65},
  };
  for (const auto& c : cases) {
    const auto ended = RunOrvane(dir_, c.arguments);
    EXPECT_EQ(ended.exit_code, c.status) << c.message;
    EXPECT_EQ(ended.error_output, c.message);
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
