// How swamped the machine is, as Linux tells it, for settling (--settle).
#pragma once

#include <array>
#include <optional>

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
  std::optional<bool> Look(Time now) override;

 private:
  struct Totals {
    Time at;
    std::array<long long, 3> stalled_us;
  };
  std::optional<Totals> last_;
};

// Where pressure files are missing (older kernels, some containers):
// /proc/stat's tasks that can run beyond one per processor (counted at each
// look), and the share of processor time spent waiting for the disk.
class ProcessorStat final : public PressureGauge {
 public:
  std::optional<bool> Look(Time now) override;

 private:
  struct Ticks {
    long long all = 0, io_wait = 0;
  };
  std::optional<Ticks> last_;
};

}  // namespace orvane::platform::posix
