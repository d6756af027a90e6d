/*
 * Holds the timer's tick back while a gauge reports the machine swamped, up to a cap per tick.
 * FirstThatCanTell falls back to a second gauge only when the first cannot tell.
 */
#include "platform/settle.h"

#include <algorithm>

namespace orvane::platform {

std::optional<bool> FirstThatCanTell::Look(Time now) {
  // A "not swamped" from the preferred gauge stands; only "cannot tell" falls through.
  if (const auto told = preferred_.Look(now)) return told;
  return fallback_.Look(now);
}

void Settler::PauseBegins(Time now) {
  holding_since_.reset();
  // The result is dropped, so that the next look measures from the start of the pause.
  static_cast<void>(gauge_.Look(now));
}

std::optional<Settler::Time> Settler::HoldBack(Time now) {
  if (!holding_since_) holding_since_ = now;
  const auto held = now - *holding_since_;
  // Since the pause began, at the first look; since the last look after.
  const bool swamped = gauge_.Look(now).value_or(false);
  if (!swamped || held >= most_) {
    last_held_back_ = std::chrono::duration_cast<std::chrono::milliseconds>(held);
    holding_since_.reset();
    return std::nullopt;
  }
  const Time rest = most_ - held;
  // With most 1000 ms and 900 ms held, the next look comes 100 ms later rather than 250 ms.
  return now + std::min<Time>(kLookEvery, rest);
}

}  // namespace orvane::platform
