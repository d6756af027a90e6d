// The arithmetic of the hidden window's timer, on a clock that the caller
// reads: the run time asks when to wake, waits until then, and at the
// wake-up asks whether the tick goes, before raising the window's timer
// event. Backends whose system has no window timer of its own (POSIX, the
// simulation) share it.
//
// With settling (--settle), a tick that is due may be held back while the
// machine is swamped: the wake-ups in between are looks at the machine.
#pragma once

#include <chrono>
#include <optional>

#include "platform/settle.h"

namespace orvane::platform {

class TimerSchedule {
 public:
  using Time = std::chrono::nanoseconds;  // on the run time's monotonic clock

  // Enabling a disabled timer starts a wait of one interval from `now`;
  // enabling an enabled one leaves its wait alone.
  void SetEnabled(bool enabled, Time now);
  // Starts the wait afresh from `now`, even with the same interval.
  void SetInterval(std::chrono::milliseconds interval, Time now);
  // From now on, hold each tick back while `gauge` finds the machine
  // swamped, at most `most` past its due time.
  void HoldWhileSwamped(PressureGauge& gauge, std::chrono::milliseconds most);

  // When to wake next: the next tick's due time, or the next look at the
  // machine while a tick is held back; none while the timer is disabled or
  // its interval is 0 (such a timer never ticks).
  std::optional<Time> Due() const;
  // At the wake-up `now`: true when the tick goes now, which is then taken
  // (the next is due one interval after the one taken, or after `now` when
  // it was held back, unless the tick's handler sets the interval afresh);
  // false while it is held back.
  bool TakeAt(Time now);
  // How long the last tick was held back.
  std::chrono::milliseconds LastHeldBack() const;

 private:
  void WaitBegins(Time now);

  bool enabled_ = false;
  std::chrono::milliseconds interval_{0};
  Time due_{0};
  std::optional<Settler> settler_;
  std::optional<Time> look_at_;  // while a tick is held back
};

}  // namespace orvane::platform
