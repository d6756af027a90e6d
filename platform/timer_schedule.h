// The arithmetic of the hidden window's timer, on a clock that the caller
// reads: the run time asks when the next tick is due, waits until then, and
// takes the tick before raising the window's timer event. Backends whose
// system has no window timer of its own (POSIX, the simulation) share it.
#pragma once

#include <chrono>
#include <optional>

namespace orvane::platform {

class TimerSchedule {
 public:
  using Time = std::chrono::nanoseconds;  // on the run time's monotonic clock

  // Enabling a disabled timer starts a wait of one interval from `now`;
  // enabling an enabled one leaves its wait alone.
  void SetEnabled(bool enabled, Time now);
  // Starts the wait afresh from `now`, even with the same interval.
  void SetInterval(std::chrono::milliseconds interval, Time now);

  // When the next tick is due; none while the timer is disabled or its
  // interval is 0 (such a timer never ticks).
  std::optional<Time> Due() const;
  // Takes the tick that was due: the next one is due one interval after it,
  // unless the tick's handler sets the interval afresh.
  void Take();

 private:
  bool enabled_ = false;
  std::chrono::milliseconds interval_{0};
  Time due_{0};
};

}  // namespace orvane::platform
