// The run time: the event loop and the timer, message boxes on standard
// error, and the end of the process.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/dialog.h"
#include "platform/posix/own_process.h"
#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

namespace {

using std::chrono::nanoseconds;

nanoseconds MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

timespec ToTimespec(nanoseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>((time - seconds).count())};
}

// Sleeps until `deadline` on the monotonic clock, so that setting the wall
// clock (time sync at log-in) moves no launch. One wake-up, no polling.
void SleepUntil(nanoseconds deadline) {
#if defined(__APPLE__)
  for (auto now = MonotonicNow(); now < deadline; now = MonotonicNow()) {
    const auto rest = ToTimespec(deadline - now);
    ::nanosleep(&rest, nullptr);
  }
#else
  const auto until = ToTimespec(deadline);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
#endif
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to write to: the message is lost, not the end
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string JoinArguments(std::span<const std::string_view> arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  return joined;
}

void PosixPlatform::Run(WindowEvents& window) {
  signals_to_reset_ = TakeOverProcess();
  window.Load();
  for (;;) {
    const auto due = schedule_.Due();
    // Nothing can ever tick: like a window without events, wait for ever.
    if (!due) for (;;) ::pause();
    {
      const FineTimerSlack on_time;
      SleepUntil(*due);
    }
    if (schedule_.TakeAt(MonotonicNow())) window.tmrDelay_Timer();
  }
}

void PosixPlatform::ShowMessage(std::string_view caption, std::string_view text,
                                std::string_view detail) {
  // Standard error always has the message, for terminals and journals, and
  // the detail after it; a desktop also shows the message in a dialog.
  std::string shown;
  shown.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "\r\n") continue;  // the LF that follows breaks the line
    shown += text[at];
  }
  WriteAll(STDERR_FILENO, shown + '\n' + (detail.empty() ? "" : std::string(detail) + '\n'));
  ShowDialog(caption, shown, signals_to_reset_);
}

void PosixPlatform::WriteOutput(std::string_view text, std::string_view) {
  WriteAll(STDOUT_FILENO, text);
}

void PosixPlatform::WriteError(std::string_view text, bool) { WriteAll(STDERR_FILENO, text); }

std::chrono::milliseconds PosixPlatform::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicNow());
}

void PosixPlatform::UnloadAndExit(ExitStatus status) {
  // There is no window to destroy; nothing is buffered, so end at once.
  ::_exit(static_cast<int>(status));
}

void PosixPlatform::SetEnabled(bool enabled) { schedule_.SetEnabled(enabled, MonotonicNow()); }

void PosixPlatform::SetInterval(std::chrono::milliseconds interval) {
  schedule_.SetInterval(interval, MonotonicNow());
}

void PosixPlatform::HoldTicksWhileSwamped(std::chrono::milliseconds most) {
  schedule_.HoldWhileSwamped(pressure_, most);
}

}  // namespace orvane::platform::posix
