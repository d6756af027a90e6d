#include "platform/timer_schedule.h"

namespace orvane::platform {

void TimerSchedule::WaitBegins(Time now) {
  look_at_.reset();
  if (settler_) settler_->PauseBegins(now);
}

void TimerSchedule::SetEnabled(bool enabled, Time now) {
  if (enabled && !enabled_) {
    due_ = now + interval_;
    WaitBegins(now);
  }
  enabled_ = enabled;
}

void TimerSchedule::SetInterval(std::chrono::milliseconds interval, Time now) {
  interval_ = interval;
  due_ = now + interval_;
  WaitBegins(now);
}

void TimerSchedule::HoldWhileSwamped(PressureGauge& gauge, std::chrono::milliseconds most) {
  settler_.emplace(gauge, most);
}

std::optional<TimerSchedule::Time> TimerSchedule::Due() const {
  if (!enabled_ || interval_ <= std::chrono::milliseconds(0)) return std::nullopt;
  return look_at_ ? *look_at_ : due_;
}

bool TimerSchedule::TakeAt(Time now) {
  if (settler_) {
    look_at_ = settler_->HoldBack(now);
    if (look_at_) return false;
  }
  // A tick that was held back counts its next interval from when it went.
  const bool held_back = settler_ && settler_->LastHeldBack() > std::chrono::milliseconds(0);
  due_ = (held_back ? now : due_) + interval_;
  return true;
}

std::chrono::milliseconds TimerSchedule::LastHeldBack() const {
  return settler_ ? settler_->LastHeldBack() : std::chrono::milliseconds(0);
}

}  // namespace orvane::platform
