// The arithmetic of the hidden window's timer, on a clock that the caller
// reads: the run time asks when to wake, waits until then, and at the
// wake-up asks whether the tick goes, before raising the window's timer
// event. Backends whose system has no window timer of its own (POSIX, the
// simulation) share it.
//
// With settling (--settle), a tick that is due may be held back while the
// machine is swamped: the wake-ups in between are looks at the machine.
// With conditions (a list line's readiness), a tick that is due is held
// until they hold or their cap runs out: the run time wakes at the cap and
// whenever its watch has news, and asks again.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/settle.h"

namespace orvane::platform {

// The conditions one tick waits for, as the run time watches them.
class ConditionWatch {
 public:
  // Each condition as it stands now, in order.
  virtual std::vector<Looked> Look() = 0;

 protected:
  ~ConditionWatch() = default;
};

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

  // The next tick, once due, also waits until `watch` finds every
  // condition holding, at most `most` longer. Set after the interval: a new
  // interval drops it.
  void HoldNextTick(ConditionWatch& watch, std::chrono::milliseconds most);

  // When to wake next: the next tick's due time, or while a tick is held
  // back the next look at the machine or the conditions' cap, whichever
  // comes first; none while the timer is disabled or its interval is 0
  // (such a timer never ticks). A watch with news may wake the run time
  // sooner.
  std::optional<Time> Due() const;
  // Whether the tick that is due waits for conditions now.
  bool AwaitingConditions() const { return watch_ != nullptr && held_; }
  // At the wake-up `now`: true when the tick goes now, which is then taken
  // (the next is due one interval after the one taken, or after `now` when
  // it was held back, unless the tick's handler sets the interval afresh);
  // false while it is held back.
  bool TakeAt(Time now);
  // How long the last tick was held back.
  std::chrono::milliseconds LastHeldBack() const;
  // How the last tick's wait for conditions ended; none when it had none.
  const std::optional<WaitEnd>& LastWait() const { return last_wait_; }

 private:
  void WaitBegins(Time now);
  // Looks at the conditions at `now`: true when they let the tick go.
  bool ConditionsLetGo(Time now);

  bool enabled_ = false;
  std::chrono::milliseconds interval_{0};
  Time due_{0};
  std::optional<Settler> settler_;
  std::optional<Time> look_at_;  // while settling holds a tick back
  bool held_ = false;            // the due tick has been held at least once
  ConditionWatch* watch_ = nullptr;
  std::chrono::milliseconds most_{0};
  std::vector<Looked> looks_;
  std::optional<WaitEnd> last_wait_;
};

}  // namespace orvane::platform
