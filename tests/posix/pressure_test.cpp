// Settling's gauges over a /proc that is not the kernel's (a bind mount, a
// container's): they tell nothing rather than block, grow or overflow.
#include "platform/posix/pressure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/posix/temp_dir.h"

namespace orvane::platform::posix {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

const std::string kQuiet = "some avg10=0.00 avg60=0.00 avg300=0.00 total=1000\n";

TEST(PressureStall, ToleratesFilesThatAreNotTheKernels) {
  const struct {
    const char* name;
    std::function<void(const TempDir&)> cpu;  // makes pressure/cpu
    std::string then;                         // what pressure/cpu says at the second look; empty: the same
    std::optional<bool> first, second;
  } cases[] = {
      {"the kernel's own kind of file", [](const TempDir& d) { d.Write("pressure/cpu", kQuiet); }, "", false,
       false},
      {"a device that never ends",
       [](const TempDir& d) { std::filesystem::create_symlink("/dev/zero", d / "pressure/cpu"); }, "",
       std::nullopt, std::nullopt},
      {"a FIFO that nobody writes", [](const TempDir& d) { ::mkfifo((d / "pressure/cpu").c_str(), 0600); }, "",
       std::nullopt, std::nullopt},
      {"a total at the top of its range, then back at 0",
       [](const TempDir& d) { d.Write("pressure/cpu", "some total=18446744073709551615\n"); },
       "some total=0\n", false, false},
      {"a negative total", [](const TempDir& d) { d.Write("pressure/cpu", "some total=-9223372036854775808\n"); },
       "", std::nullopt, std::nullopt},
      {"a total past its range", [](const TempDir& d) { d.Write("pressure/cpu", "some total=99999999999999999999\n"); },
       "", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const TempDir proc;
    std::filesystem::create_directory(proc / "pressure");
    proc.Write("pressure/io", kQuiet);
    proc.Write("pressure/memory", kQuiet);
    c.cpu(proc);
    // A writer that keeps a FIFO open would make a blocking read wait for ever.
    const int writer = ::open((proc / "pressure/cpu").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    PressureStall gauge(proc.path().string());
    EXPECT_EQ(gauge.Look(milliseconds(0)), c.first) << c.name;
    if (!c.then.empty()) proc.Write("pressure/cpu", c.then);
    EXPECT_EQ(gauge.Look(milliseconds(250)), c.second) << c.name;
    if (writer >= 0) ::close(writer);
  }
}

TEST(ProcessorStat, ToleratesTotalsThatAreNotTheKernels) {
  const TempDir proc;
  const std::string huge = " 18446744073709551615";
  proc.Write("stat", "cpu " + huge + huge + huge + huge + huge + "\nprocs_running 1\n");
  ProcessorStat gauge(proc.path().string());
  EXPECT_EQ(gauge.Look(milliseconds(0)), false);
  proc.Write("stat", "cpu  1 2 3 4 5\nprocs_running 1\n");
  EXPECT_EQ(gauge.Look(milliseconds(250)), false);
}

}  // namespace
}  // namespace orvane::platform::posix
