#include "platform/timer_schedule.h"

namespace orvane::platform {

void TimerSchedule::SetEnabled(bool enabled, Time now) {
  if (enabled && !enabled_) due_ = now + interval_;
  enabled_ = enabled;
}

void TimerSchedule::SetInterval(std::chrono::milliseconds interval, Time now) {
  interval_ = interval;
  due_ = now + interval_;
}

std::optional<TimerSchedule::Time> TimerSchedule::Due() const {
  if (!enabled_ || interval_ <= std::chrono::milliseconds(0)) return std::nullopt;
  return due_;
}

void TimerSchedule::Take() { due_ += interval_; }

}  // namespace orvane::platform
