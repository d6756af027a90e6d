// Settling (--settle): the timer's tick is held back while the machine is
// swamped, so that the next program starts once the machine has settled.
// Each pause is the least wait; the cap bounds the extra wait of each step.
//
// Written once for every run time, on a clock the caller reads, with the
// machine's pressure behind an interface: a gauge of the system's own
// numbers on each backend, a scripted one in the simulation.
#pragma once

#include <chrono>
#include <optional>

namespace orvane::platform {

// How often what cannot be waited on is looked at: the machine while
// settling holds a tick back, and a condition without events of its own.
inline constexpr std::chrono::milliseconds kLookEvery{250};

// Whether the machine was swamped since the last look: tasks kept waiting
// for a CPU, the disk or memory for more than a set share of the time.
class PressureGauge {
 public:
  using Time = std::chrono::nanoseconds;  // on the run time's monotonic clock

  // True when swamped since the last look (or since `now`, at a first
  // look); none when this gauge cannot tell here (its source is missing).
  virtual std::optional<bool> Look(Time now) = 0;

 protected:
  ~PressureGauge() = default;
};

// The first gauge that can tell: `fallback` where `preferred` has no source.
class FirstThatCanTell final : public PressureGauge {
 public:
  FirstThatCanTell(PressureGauge& preferred, PressureGauge& fallback)
      : preferred_(preferred), fallback_(fallback) {}
  std::optional<bool> Look(Time now) override;

 private:
  PressureGauge& preferred_;
  PressureGauge& fallback_;
};

class Settler {
 public:
  using Time = PressureGauge::Time;

  // Holds ticks back for at most `most` each.
  Settler(PressureGauge& gauge, std::chrono::milliseconds most) : gauge_(gauge), most_(most) {}

  // A pause begins at `now`: what happens from here on decides. A pause in
  // which the machine was quiet adds no wait at all.
  void PauseBegins(Time now);
  // The pause is over at `now`, or a look asked for comes due: when to look
  // again, or none when the tick goes now (the machine has settled, cannot
  // be looked at, or the tick has been held back the longest allowed).
  std::optional<Time> HoldBack(Time now);
  // How long the last tick was held back.
  std::chrono::milliseconds LastHeldBack() const { return last_held_back_; }

 private:
  PressureGauge& gauge_;
  std::chrono::milliseconds most_;
  std::optional<Time> holding_since_;
  std::chrono::milliseconds last_held_back_{0};
};

}  // namespace orvane::platform
