// --settle with real processes: CPU hogs, more of them than processors,
// swamp the machine for 2 s. Run alone (RUN_SERIAL): other tests running
// beside it would swamp the machine too.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/posix/orvane_process.h"

extern char** environ;

namespace orvane {
namespace {

using namespace testing;

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Starts `count` hogs that spin for `ms` milliseconds each.
std::vector<pid_t> StartHogs(long count, int ms) {
  std::vector<pid_t> hogs;
  std::string spin = "spin", duration = std::to_string(ms), program = WORK_EXE;
  char* argv[] = {program.data(), spin.data(), duration.data(), nullptr};
  for (long i = 0; i < count; ++i) {
    pid_t hog = 0;
    if (posix_spawn(&hog, WORK_EXE, nullptr, nullptr, argv, environ) == 0) hogs.push_back(hog);
  }
  return hogs;
}

using Settle = ProcessTest;

TEST_F(Settle, TheNextProgramWaitsWhileHogsSwampTheMachine) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.2") + "\n");
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);

  // Swamped: b waits until the hogs have ended.
  const auto hogs_begin = MonotonicNs();
  const auto hogs = StartHogs(2 * processors, 2000);
  ASSERT_EQ(static_cast<long>(hogs.size()), 2 * processors);
  const auto swamped = RunOrvane(dir_, {"--settle=10", list});
  for (const pid_t hog : hogs) waitpid(hog, nullptr, 0);
  auto held = WaitForStamps(log_, 2);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(swamped.exit_code, 0);

  // Quiet: b starts on its pause.
  std::filesystem::remove(log_);
  RunOrvane(dir_, {"--settle=10", list});
  auto quiet = WaitForStamps(log_, 2);
  ASSERT_EQ(quiet.size(), 2u);

  const auto ms = [](long long ns) { return ns / 1'000'000; };
  const auto held_gap = ms(held["b"].ns - held["a"].ns), quiet_gap = ms(quiet["b"].ns - quiet["a"].ns);
  // The hogs end 2 s after they begin; the machine is looked at every
  // 250 ms, and a look covers what went before it.
  EXPECT_GE(ms(held["b"].ns - hogs_begin), 2000 - 300) << "b should wait until the hogs end";
  EXPECT_GE(quiet_gap, 200 - 20);
  EXPECT_GT(held_gap, quiet_gap + 1000) << "quiet: " << quiet_gap << " ms, swamped: " << held_gap << " ms";
}

}  // namespace
}  // namespace orvane
