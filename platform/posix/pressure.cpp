#include "platform/posix/pressure.h"

#include <cstdint>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

namespace {

// The number after `key` in `text` ("total=" in a pressure file); none
// without one, or for one that is negative or too large.
std::optional<std::uint64_t> NumberAfter(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto* begin = text.data() + at + key.size();
  if (std::from_chars(begin, text.data() + text.size(), value).ec != std::errc{}) return std::nullopt;
  return value;
}

// The growth of a counter since its last reading; none where it went back
// (a counter reset, or numbers that are not the kernel's).
std::uint64_t Growth(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : 0; }

double Share(std::uint64_t part, std::uint64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

std::optional<bool> PressureStall::Look(Time now) {
  constexpr const char* kFiles[] = {"/pressure/cpu", "/pressure/io", "/pressure/memory"};
  Totals totals{now, {}};
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    const auto text = ReadProcFile(proc_ + kFiles[i]);
    // The first line is "some avg10=... total=MICROSECONDS".
    const auto total = text ? NumberAfter(*text, "total=") : std::nullopt;
    if (!total) return std::nullopt;
    totals.stalled_us[i] = *total;
  }
  double share = 0;
  if (last_) {
    const auto elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(now - last_->at).count();
    for (std::size_t i = 0; i < totals.stalled_us.size(); ++i) {
      share = std::max(share, Share(Growth(totals.stalled_us[i], last_->stalled_us[i]),
                                    static_cast<std::uint64_t>(std::max<long long>(elapsed_us, 0))));
    }
  }
  last_ = totals;
  return share > kSwampedShare;
}

std::optional<bool> ProcessorStat::Look(Time) {
  const auto text = ReadProcFile(proc_ + "/stat");
  if (!text || !text->starts_with("cpu ")) return std::nullopt;
  // "cpu  user nice system idle iowait irq softirq steal ...", in ticks of
  // all processors together.
  Ticks ticks;
  std::string_view fields(*text);
  fields = fields.substr(3, fields.find('\n') - 3);
  for (int field = 0; !fields.empty(); ++field) {
    fields.remove_prefix(std::min(fields.find_first_not_of(' '), fields.size()));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), value);
    if (error != std::errc{}) break;
    // Saturates rather than wraps: such a total is not the kernel's anyway.
    ticks.all = value > UINT64_MAX - ticks.all ? UINT64_MAX : ticks.all + value;
    if (field == 4) ticks.io_wait = value;
    fields.remove_prefix(static_cast<std::size_t>(end - fields.data()));
  }
  const auto running = NumberAfter(*text, "\nprocs_running ");
  if (!running) return std::nullopt;
  const bool io_bound =
      last_ && Share(Growth(ticks.io_wait, last_->io_wait), Growth(ticks.all, last_->all)) > kSwampedShare;
  last_ = ticks;
  // orvane itself is running as it reads.
  const auto processors = static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  return *running > processors + 1 || io_bound;
}

}  // namespace orvane::platform::posix
