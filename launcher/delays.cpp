#include "launcher/delays.h"

#include <cmath>
#include <limits>

#include "launcher/text.h"

namespace orvane {

std::int16_t DefaultSeconds(std::string_view field) {
  const double seconds = RoundHalfEven(ReadNumber(TrimSpaces(field)));
  if (!(seconds >= std::numeric_limits<std::int16_t>::min() &&
        seconds <= std::numeric_limits<std::int16_t>::max())) {
    return 0;
  }
  return static_cast<std::int16_t>(seconds);
}

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();

// The pause in milliseconds, into `choice`; false when it is outside 1 to
// 30000 ms or too large to hold in single precision. The seconds are held as
// a float; the range test uses the product rounded to single precision,
// while the stored value rounds the exact product (0.0125 s stores 13,
// 0.0055 s stores 5).
bool PauseMs(std::string_view field, DelayChoice& choice) {
  const double seconds = ReadNumber(TrimSpaces(field));
  choice.seconds = seconds;
  choice.too_large = !(std::fabs(seconds) <= kFloatMax);
  if (choice.too_large) return false;
  const double product = static_cast<double>(static_cast<float>(seconds)) * 1000.0;
  choice.too_large = !(std::fabs(product) <= kFloatMax);
  if (choice.too_large) return false;
  const float tested = static_cast<float>(product);
  if (tested < kMinDelayMs || tested > kMaxDelayMs) return false;
  choice.ms = static_cast<std::int16_t>(RoundHalfEven(product));
  return true;
}

}  // namespace

DelayChoice ChooseDelay(const std::optional<std::string_view>& pause, std::int16_t default_secs) {
  DelayChoice choice;
  if (!pause) return choice;
  choice.from = DelayChoice::From::list;
  if (PauseMs(*pause, choice)) return choice;
  if (UsableDefault(default_secs)) {
    choice.from = DelayChoice::From::default_secs;
    choice.ms = static_cast<std::int16_t>(default_secs * 1000);
  } else {
    choice.from = DelayChoice::From::fallback;
    choice.ms = kFallbackDelayMs;
  }
  return choice;
}

std::chrono::milliseconds WaitBefore(std::int16_t delay) {
  return std::chrono::milliseconds(delay > 0 ? delay : kFallbackDelayMs);
}

std::vector<std::int64_t> PlannedStarts(std::span<const std::int16_t> delays) {
  std::vector<std::int64_t> starts;
  starts.reserve(delays.size());
  std::int64_t at = 0;
  for (std::size_t slot = 0; slot < delays.size(); ++slot) {
    if (slot > 0) at += WaitBefore(delays[slot]).count();
    starts.push_back(at);
  }
  return starts;
}

}  // namespace orvane
