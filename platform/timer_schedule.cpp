#include "platform/timer_schedule.h"

#include <algorithm>

namespace orvane::platform {

void TimerSchedule::WaitBegins(Time now) {
  look_at_.reset();
  held_ = false;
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
  watch_ = nullptr;
  WaitBegins(now);
}

void TimerSchedule::HoldWhileSwamped(PressureGauge& gauge, std::chrono::milliseconds most) {
  settler_.emplace(gauge, most);
}

void TimerSchedule::HoldNextTick(ConditionWatch& watch, std::chrono::milliseconds most) {
  watch_ = &watch;
  most_ = most;
}

std::optional<TimerSchedule::Time> TimerSchedule::Due() const {
  if (!enabled_ || interval_ <= std::chrono::milliseconds(0)) return std::nullopt;
  if (!held_) return due_;
  std::optional<Time> wake;
  if (look_at_) wake = *look_at_;
  if (watch_ != nullptr) wake = std::min(wake.value_or(Time::max()), due_ + most_);
  return wake.value_or(due_);
}

bool TimerSchedule::ConditionsLetGo(Time now) {
  if (watch_ == nullptr) return true;
  looks_ = watch_->Look();
  return AllHold(looks_) || now >= due_ + most_;
}

bool TimerSchedule::TakeAt(Time now) {
  // Settling has let the tick go once it was asked and wants no more looks.
  // It looks at the machine only when a look is due, not when the
  // conditions' watch woke the run time.
  bool settled = !settler_ || (held_ && !look_at_);
  if (!settled && (!look_at_ || now >= *look_at_)) {
    look_at_ = settler_->HoldBack(now);
    settled = !look_at_;
  }
  const bool ready = ConditionsLetGo(now);
  if (!settled || !ready) {
    held_ = true;
    return false;
  }
  last_wait_.reset();
  if (watch_ != nullptr) {
    last_wait_ = WaitEnd{.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(now - due_, Time(0))),
                         .looks = std::move(looks_)};
  }
  // A tick that was held back counts its next interval from when it went.
  due_ = (held_ ? now : due_) + interval_;
  look_at_.reset();
  held_ = false;
  watch_ = nullptr;
  return true;
}

std::chrono::milliseconds TimerSchedule::LastHeldBack() const {
  return settler_ ? settler_->LastHeldBack() : std::chrono::milliseconds(0);
}

}  // namespace orvane::platform
