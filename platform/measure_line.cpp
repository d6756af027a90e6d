/*
 * Keeps, for one program a measuring helper watches, the time and CPU time of each look, the
 * latest usage, the most resident memory seen and when the program ended, and turns them into one
 * record line of measured.h. Add stores each look. RecordLine reads that stored state and finds
 * the end of the start-up burst through BurstEnd, which takes the looks in the order Add got them.
 * ReadHanded parses what the helper is handed for each program.
 */
#include "platform/measure_line.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/measured.h"

namespace orvane::measured {

namespace {

// Nanoseconds in a millisecond.
constexpr std::int64_t kMs = 1'000'000;

std::string Figure(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : "null"; }

std::string Member(std::string_view key, const std::string& value) {
  return "\"" + std::string(key) + "\":" + value;
}

// Rounds half up: 1,500,000 ns gives 2 ms, 1,499,999 ns gives 1 ms.
std::optional<std::int64_t> InMs(std::optional<std::int64_t> ns) {
  if (!ns) return std::nullopt;
  return (*ns + kMs / 2) / kMs;
}

}  // namespace

std::optional<std::uint64_t> WholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty text, a sign, trailing text or a value past 64 bits all give none.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<Handed> ReadHanded(std::string_view text) {
  std::vector<std::string_view> words;
  // Splits at each single blank. Running up to size() inclusive makes a trailing blank yield an
  // empty last word, so "3 42 " gives three words with MORE empty, and two blanks in a row give an
  // empty word.
  for (std::size_t at = 0; at <= text.size();) {
    const auto end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() != 3) return std::nullopt;
  const auto line = WholeNumber(words[0]);
  const auto pid = WholeNumber(words[1]);
  // The cap of 1,000,000 on the line keeps the cast to int in range. MORE is a view into `text`,
  // which must outlive the result.
  if (!line || !pid || *line == 0 || *line > 1'000'000 || *pid == 0) return std::nullopt;
  return Handed{static_cast<int>(*line), *pid, words[2]};
}

// Only the time and CPU of each look are kept. The other figures come from the latest usage. The
// end is the first look that finds nothing running, and it is never moved after that.
void Program::Add(std::int64_t since_ns, const Usage& usage) {
  looks_.push_back({since_ns, usage.cpu_ns});
  last_ = usage;
  if (usage.memory_bytes) peak_bytes_ = std::max(peak_bytes_.value_or(0), *usage.memory_bytes);
  if (!usage.running && !ended_ns_) ended_ns_ = since_ns;
}

// The first look after which the program used less than the idle share of
// one processor for a whole idle span; none when no look shows that, or
// the system does not tell the CPU time.
std::optional<std::int64_t> Program::BurstEnd() const {
  const std::int64_t idle_for = std::chrono::nanoseconds(kIdleFor).count();
  // A single look without CPU time makes the whole answer none.
  if (std::ranges::any_of(looks_, [](const Look& look) { return !look.cpu_ns; })) return std::nullopt;
  for (std::size_t i = 0; i < looks_.size(); ++i) {
    const auto until = looks_[i].at_ns + idle_for;
    // This finds the first look at least a whole idle span after look i. If there is none and the
    // program still runs, the search ends there.
    const auto later = std::find_if(looks_.begin() + static_cast<std::ptrdiff_t>(i), looks_.end(),
                                    [&](const Look& look) { return look.at_ns >= until; });
    // After its end a program uses nothing: the last look stands for then.
    const Look* after = later != looks_.end() ? &*later : ended_ns_ ? &looks_.back() : nullptr;
    if (after == nullptr) return std::nullopt;
    const auto span = std::max(after->at_ns - looks_[i].at_ns, idle_for);
    // Example: look i at 2,000 ms, its match at 3,000 ms, 40 ms of CPU between: 40e6*100 = 4e9 is
    // below 1e9*5 = 5e9, so the burst ended at 2,000 ms; 60 ms would not. The span is never
    // shorter than the idle span, so for an ended program its last look counts as idle.
    if ((*after->cpu_ns - *looks_[i].cpu_ns) * 100 < span * kIdlePercent) return looks_[i].at_ns;
  }
  return std::nullopt;
}

// Only numbers and the record's own words: nothing here needs escaping.
std::string Program::RecordLine(std::int64_t window_ms) const {
  // Without a look or a source, every figure but the line, the window and the end is null.
  const bool seen = !looks_.empty() && !source.empty();
  auto peak = peak_bytes_;
  // The peak is the larger of the resident memory seen and the system's own peak.
  if (last_.peak_bytes) peak = std::max(peak.value_or(0), *last_.peak_bytes);
  std::string text = "{" + Member(kLine, std::to_string(line));
  text += "," + Member(kSource, seen ? "\"" + std::string(source) + "\"" : std::string("null"));
  text += "," + Member(kWindowMs, std::to_string(window_ms));
  text += "," + Member(kCpuMs, Figure(seen ? InMs(last_.cpu_ns) : std::nullopt));
  text += "," + Member(kReadBytes, Figure(seen ? last_.read_bytes : std::nullopt));
  text += "," + Member(kWrittenBytes, Figure(seen ? last_.written_bytes : std::nullopt));
  text += "," + Member(kPeakMemoryBytes, Figure(seen ? peak : std::nullopt));
  const auto burst = seen ? BurstEnd() : std::nullopt;
  // Burst end and end are truncated to milliseconds (1,999,999 ns gives 1), while the CPU time is
  // rounded.
  text += "," + Member(kBurstEndMs, Figure(burst ? std::optional(*burst / kMs) : std::nullopt));
  text += "," + Member(kEndedMs, Figure(ended_ns_ ? std::optional(*ended_ns_ / kMs) : std::nullopt));
  return text + "}\n";
}

}  // namespace orvane::measured
