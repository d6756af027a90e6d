// The rules that turn the user's pauses, given in seconds, into waits in
// milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

// The wait of a slot whose own pause is missing or unusable, and of an empty
// slot.
inline constexpr std::int16_t kFallbackDelayMs = 5000;
// The pause a list line may ask for.
inline constexpr std::int16_t kMinDelayMs = 1;
inline constexpr std::int16_t kMaxDelayMs = 30000;
// The default pause the command line may give, in seconds.
inline constexpr std::int16_t kMinDefaultSecs = 1;
inline constexpr std::int16_t kMaxDefaultSecs = 30;

// Whether the command line gave a default pause a run uses (`secs`, 0 when
// it gave none).
constexpr bool UsableDefault(std::int16_t secs) { return secs >= kMinDefaultSecs && secs <= kMaxDefaultSecs; }

// The default pause of the command line's second field: its number, rounded
// half to even. A value that does not fit 16 bits gives 0, which means "no
// default".
std::int16_t DefaultSeconds(std::string_view field);

// How a list entry's delay was chosen.
struct DelayChoice {
  enum class From {
    no_bar,        // no pause field: 5000 ms
    list,          // the pause field itself
    default_secs,  // the pause was unusable: the command line's default
    fallback,      // the pause was unusable and there is no default: 5000 ms
  };
  std::int16_t ms = kFallbackDelayMs;
  From from = From::no_bar;
  // The number the pause field read as, and whether it, or it in
  // milliseconds, is too large for single precision.
  double seconds = 0;
  bool too_large = false;
};

// The delay of a list entry whose pause field (the text after its first bar)
// is `pause`: 5000 ms without one; the pause itself when it lies within 1 to
// 30000 ms; otherwise the command line's default when that lies within 1 to
// 30 s, else 5000 ms.
DelayChoice ChooseDelay(const std::optional<std::string_view>& pause, std::int16_t default_secs);

// The wait before a slot whose delay is `delay`: the delay itself, or 5000 ms
// for an empty slot (delay 0).
std::chrono::milliseconds WaitBefore(std::int16_t delay);

// When each slot starts, in milliseconds from the first step, as the run
// schedules it: slot 0 at once (its own delay is never waited for), each next
// one its wait later. Settling may only add to these.
std::vector<std::int64_t> PlannedStarts(std::span<const std::int16_t> delays);

}  // namespace orvane
