// --settle with a real orvane and pressure files of the test's own: in a
// mount namespace of its own (unshare -rm), the kernel's pressure files are
// covered by files the test writes, so that "swamped" and "quiet" are what
// the test says, whatever else runs on the machine.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The three pressure files, each a "some" line and a "full" line, their
// totals written in place at a fixed width, so that a reader never sees
// half a line.
class PressureFiles {
 public:
  explicit PressureFiles(const TempDir& dir) {
    for (const char* name : {"cpu", "io", "memory"}) paths_.push_back(dir / ("pressure-" + std::string(name)));
    for (const auto& path : paths_) Write(path, 0);
  }
  // Stalled for `share` of the time from now until `until`: the cpu file's
  // total is written every 10 ms or so, from the clock, so that a writer
  // the scheduler holds back (a busy machine) never makes the stall look
  // smaller than `share`.
  void Swamp(double share, std::chrono::steady_clock::time_point until) {
    const auto from = std::chrono::steady_clock::now();
    for (auto now = from; now < until;) {
      std::this_thread::sleep_for(10ms);
      now = std::min(std::chrono::steady_clock::now(), until);
      const std::chrono::duration<double, std::micro> stalled = (now - from) * share;
      Write(paths_[0], static_cast<std::uint64_t>(stalled.count()));
    }
  }
  // The mount namespace that covers the kernel's files with these.
  std::vector<std::string> Wrapper() const {
    std::string binds;
    const char* names[] = {"cpu", "io", "memory"};
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      binds += "mount --bind '" + paths_[i] + "' /proc/pressure/" + names[i] + " && ";
    }
    return {"unshare", "-rm", "sh", "-c", binds + "exec \"$0\" \"$@\""};
  }

 private:
  static void Write(const std::string& path, std::uint64_t total) {
    char text[160];
    const int length = std::snprintf(text, sizeof text,
                                     "some avg10=0.00 avg60=0.00 avg300=0.00 total=%015llu\n"
                                     "full avg10=0.00 avg60=0.00 avg300=0.00 total=%015llu\n",
                                     static_cast<unsigned long long>(total), 0ULL);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::pwrite(fd, text, static_cast<std::size_t>(length), 0) != length) std::perror("pressure file");
    ::close(fd);
  }

  std::vector<std::string> paths_;
};

using Settle = ProcessTest;

TEST_F(Settle, TheNextProgramWaitsWhileTheMachineIsSwamped) {
  if (std::system("unshare -rm sh -c 'mount --bind /dev/null /proc/pressure/cpu' 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace of the test's own here (unshare -rm), or no /proc/pressure";
  }
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.2") + "\n");
  PressureFiles pressure(dir_);
  const Start how{.state_home = dir_ / "state", .wrapper = pressure.Wrapper()};

  // Swamped from before orvane starts until a moment the test knows: b may
  // start only after it. A program's stamp is never before its start, so
  // this bound holds however late the programs got the processor.
  const auto swamped_until = std::chrono::steady_clock::now() + 2000ms;
  std::thread swamp([&] { pressure.Swamp(0.5, swamped_until); });
  const auto swamped = StartOrvane(dir_, {"--settle=10", list}, how);
  swamp.join();
  ASSERT_NE(swamped, 0);
  EXPECT_EQ(WaitForOrvane(dir_, swamped).exit_code, 0);
  auto held = WaitForStamps(log_, 2);
  ASSERT_EQ(held.size(), 2u);
  const auto until_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(swamped_until.time_since_epoch()).count();
  // Looked at every 250 ms; within the 10 s settling may add.
  EXPECT_GE(held["b"].ns, until_ns - 300'000'000) << "b should wait while the machine is swamped";
  EXPECT_LT(held["b"].ns, until_ns + 10'000'000'000) << "settling is capped";

  // Quiet: b starts on its pause, by orvane's own record.
  std::filesystem::remove_all(dir_ / "state");
  EXPECT_EQ(RunOrvane(dir_, {"--settle=10", list}, how).exit_code, 0);
  const auto runs = RecordedRuns(dir_ / "state");
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 2u);
  EXPECT_GE(runs[0][1].started_ms - runs[0][0].started_ms, 200 - 1);
  EXPECT_LT(runs[0][1].started_ms - runs[0][0].started_ms, 200 + 2000) << "quiet: no settling";
}

}  // namespace
}  // namespace orvane
