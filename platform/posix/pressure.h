// How swamped the machine is, as Linux tells it, for settling (--settle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/settle.h"

namespace orvane::platform::posix {

// Swamped: tasks were kept waiting for more than this share of the time
// (docs/performance.md has the measurements behind it).
inline constexpr double kSwampedShare = 0.10;

// Pressure stall information (/proc/pressure/cpu, io and memory): the share
// of the time since the last look in which at least one task waited for a
// CPU, the disk or memory ("some"), from the kernel's cumulative totals. A
// machine whose processors are all busy, but with nobody waiting, is not
// swamped. Cannot tell where the kernel offers no pressure files.
class PressureStall final : public PressureGauge {
 public:
  // `proc`: where the kernel's files are (tests give another folder).
  explicit PressureStall(std::string proc = "/proc") : proc_(std::move(proc)) {}
  std::optional<bool> Look(Time now) override;

 private:
  struct Totals {
    Time at;
    std::array<std::uint64_t, 3> stalled_us;
  };
  std::string proc_;
  std::optional<Totals> last_;
};

// Where pressure files are missing (older kernels, some containers):
// /proc/stat's tasks that can run beyond one per processor (counted at each
// look), and the share of processor time spent waiting for the disk.
class ProcessorStat final : public PressureGauge {
 public:
  explicit ProcessorStat(std::string proc = "/proc") : proc_(std::move(proc)) {}
  std::optional<bool> Look(Time now) override;

 private:
  struct Ticks {
    std::uint64_t all = 0, io_wait = 0;
  };
  std::string proc_;
  std::optional<Ticks> last_;
};

}  // namespace orvane::platform::posix
