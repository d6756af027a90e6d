#include "platform/posix/pressure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace orvane::platform::posix {

namespace {

// The whole of a small file under /proc; none when it cannot be read.
std::optional<std::string> ReadProcFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

// The number after `key` in `text` ("total=" in a pressure file); none
// without one.
std::optional<long long> NumberAfter(std::string_view text, std::string_view key) {
  const auto at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  long long value = 0;
  const auto* begin = text.data() + at + key.size();
  if (std::from_chars(begin, text.data() + text.size(), value).ec != std::errc{}) return std::nullopt;
  return value;
}

double Share(long long part, long long whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

std::optional<bool> PressureStall::Look(Time now) {
  constexpr const char* kFiles[] = {"/proc/pressure/cpu", "/proc/pressure/io", "/proc/pressure/memory"};
  Totals totals{now, {}};
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    const auto text = ReadProcFile(kFiles[i]);
    // The first line is "some avg10=... total=MICROSECONDS".
    const auto total = text ? NumberAfter(*text, "total=") : std::nullopt;
    if (!total) return std::nullopt;
    totals.stalled_us[i] = *total;
  }
  double share = 0;
  if (last_) {
    const auto elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(now - last_->at).count();
    for (std::size_t i = 0; i < totals.stalled_us.size(); ++i) {
      share = std::max(share, Share(totals.stalled_us[i] - last_->stalled_us[i], elapsed_us));
    }
  }
  last_ = totals;
  return share > kSwampedShare;
}

std::optional<bool> ProcessorStat::Look(Time) {
  const auto text = ReadProcFile("/proc/stat");
  if (!text || !text->starts_with("cpu ")) return std::nullopt;
  // "cpu  user nice system idle iowait irq softirq steal ...", in ticks of
  // all processors together.
  Ticks ticks;
  std::string_view fields(*text);
  fields = fields.substr(3, fields.find('\n') - 3);
  for (int field = 0; !fields.empty(); ++field) {
    fields.remove_prefix(std::min(fields.find_first_not_of(' '), fields.size()));
    long long value = 0;
    const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), value);
    if (error != std::errc{}) break;
    ticks.all += value;
    if (field == 4) ticks.io_wait = value;
    fields.remove_prefix(static_cast<std::size_t>(end - fields.data()));
  }
  const auto running = NumberAfter(*text, "\nprocs_running ");
  if (!running) return std::nullopt;
  const bool io_bound = last_ && Share(ticks.io_wait - last_->io_wait, ticks.all - last_->all) > kSwampedShare;
  last_ = ticks;
  // orvane itself is running as it reads.
  const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
  return *running - 1 > processors || io_bound;
}

}  // namespace orvane::platform::posix
