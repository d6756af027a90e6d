// The run time: main window, event loop and timer, message boxes on standard
// error, and the end of the process.
#include <signal.h>
#include <time.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "launcher/frmMain.h"
#include "platform/posix/dialog.h"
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

std::string JoinArguments(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined;
}

void PosixPlatform::Run() {
  // The kernel reaps the programs we start as soon as they finish, so a long
  // list leaves no zombies; the setting is not inherited across exec.
  struct sigaction reap {};
  reap.sa_handler = SIG_DFL;
  reap.sa_flags = SA_NOCLDWAIT;
  ::sigaction(SIGCHLD, &reap, nullptr);

  frmMain form(*this);
  form.Load();
#if defined(PR_SET_TIMERSLACK)
  // Linux may wake a sleeper up to 50 us late to batch wake-ups; a launch
  // should happen on time. Set after the first launch, which cannot wait.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
  for (;;) {
    if (!timer_enabled_ || interval_ == nanoseconds(0)) {
      // Nothing can ever tick: like a window without events, wait for ever.
      for (;;) ::pause();
    }
    SleepUntil(deadline_);
    deadline_ += interval_;  // unless the handler sets the interval afresh
    form.tmrDelay_Timer();
  }
}

void PosixPlatform::ShowMessage(std::string_view caption, std::string_view text) {
  // Standard error always has the message, for terminals and journals; a
  // closed pipe there must not kill the launcher before it ends with its
  // status. A desktop also shows it in a dialog.
  ::signal(SIGPIPE, SIG_IGN);
  std::string shown;
  shown.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "\r\n") continue;  // the LF that follows breaks the line
    shown += text[at];
  }
  WriteAll(STDERR_FILENO, shown + '\n');
  ShowDialog(caption, shown);
}

void PosixPlatform::UnloadAndExit(ExitStatus status) {
  // There is no window to destroy; nothing is buffered, so end at once.
  ::_exit(static_cast<int>(status));
}

void PosixPlatform::SetEnabled(bool enabled) {
  if (enabled && !timer_enabled_) deadline_ = MonotonicNow() + interval_;
  timer_enabled_ = enabled;
}

void PosixPlatform::SetInterval(std::chrono::milliseconds interval) {
  interval_ = interval;
  deadline_ = MonotonicNow() + interval_;
}

}  // namespace orvane::platform::posix
