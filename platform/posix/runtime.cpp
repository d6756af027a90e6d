// The run time: the process as orvane takes it over, the event loop and the
// timer, message boxes on standard error and a desktop, and the end.
#include <fcntl.h>
#include <poll.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/install_layout.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/pressure.h"
#include "platform/text_lines.h"

namespace orvane::platform::posix {

namespace {

void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one; deliberately inheritable.
    ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

// Gives `signal` the disposition `action` unless orvane found it ignored;
// notes in `reset` that the programs need the default back.
void TakeOver(int signal, const struct sigaction& action, sigset_t& reset) {
  struct sigaction found {};
  if (::sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  if (::sigaction(signal, &action, nullptr) == 0) sigaddset(&reset, signal);
}

timespec ToTimespec(std::chrono::nanoseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((time - seconds).count())};
}

// Sleeps until `deadline` on the monotonic clock, so that setting the wall
// clock (time sync at log-in) moves no launch. One wake-up, no polling.
void SleepUntil(std::chrono::nanoseconds deadline) {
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

}  // namespace

std::error_code WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return LastError();
    if (written == 0) return std::make_error_code(std::errc::no_space_on_device);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void WriteAll(int fd, std::string_view text) {
  // Nowhere to write to: the message is lost, not the run.
  static_cast<void>(WriteWhole(fd, WithLineFeeds(text)));
}

sigset_t TakeOverProcess(Children& children) {
  OpenMissingStandardDescriptors();
  sigset_t reset;
  sigemptyset(&reset);
  if (children.TakeOver()) sigaddset(&reset, SIGCHLD);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  TakeOver(SIGPIPE, ignore, reset);
  return reset;
}

FineTimerSlack::FineTimerSlack() {
#if defined(PR_SET_TIMERSLACK)
  given_ = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  if (given_ > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

FineTimerSlack::~FineTimerSlack() {
#if defined(PR_SET_TIMERSLACK)
  if (given_ > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(given_), 0UL, 0UL, 0UL);
#endif
}

std::chrono::nanoseconds MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string OwnFolder() {
#if defined(__linux__)
  char self[4096];
  const auto length = ::readlink("/proc/self/exe", self, sizeof self);
  // A path that fills the buffer may have been cut: no folder is better
  // than a wrong one.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof self) {
    const std::string exe(self, static_cast<std::size_t>(length));
    return exe.substr(0, exe.find_last_of('/') + 1);
  }
#endif
  return {};
}

std::string InstalledPrefix() {
  const auto folder = OwnFolder();
  for (const std::string_view under : {kProgramsFolder, kHelpersFolder}) {
    if (folder.size() > under.size() && folder.ends_with(under) && folder[folder.size() - under.size() - 1] == '/') {
      return folder.substr(0, folder.size() - under.size());
    }
  }
  return {};
}

std::string FindHelper(std::string_view name) {
  const auto folder = OwnFolder();
  const auto prefix = InstalledPrefix();
  for (const auto& candidate : {folder.empty() ? std::string() : folder + std::string(name),
                                prefix.empty() ? std::string() : prefix + std::string(kHelpersFolder) + std::string(name)}) {
    if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string OrvaneProgram() {
  const auto folder = OwnFolder();
  const auto prefix = InstalledPrefix();
  for (const auto& candidate : {folder.empty() ? std::string() : folder + "orvane",
                                prefix.empty() ? std::string() : prefix + std::string(kProgramsFolder) + "orvane"}) {
    if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::error_code HandOver(std::string_view name, char** argv) {
  const auto helper = FindHelper(name);
  if (helper.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  ::execv(helper.c_str(), argv);
  return LastError();
}

std::string JoinArguments(std::span<const std::string_view> arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  return joined;
}

// Settling's gauges: Linux's pressure stall information, else /proc/stat.
struct PosixRunTime::Gauges {
  PressureStall pressure_stall;
  ProcessorStat processor_stat;
  FirstThatCanTell first{pressure_stall, processor_stat};
};

PosixRunTime::PosixRunTime(std::string arguments, ProcessState& process, PosixReadiness& readiness)
    : arguments_(std::move(arguments)), process_(process), readiness_(readiness) {
  sigemptyset(&process_.signals_to_reset);
}

PosixRunTime::~PosixRunTime() = default;

void PosixRunTime::Run(WindowEvents& window) {
  process_.signals_to_reset = TakeOverProcess(process_.children);
  window.Load();
  for (;;) {
    const auto due = schedule_.Due();
    // Nothing can ever tick: like a window without events, wait for ever.
    if (!due) for (;;) ::pause();
    WaitFor(*due);
    readiness_.Reap();
    if (schedule_.TakeAt(MonotonicNow())) window.tmrDelay_Timer();
  }
}

void PosixRunTime::WaitFor(std::chrono::nanoseconds due) {
  const FineTimerSlack on_time;
  if (!schedule_.AwaitingConditions()) {
    SleepUntil(due);
    return;
  }
  // Held for conditions: wake at the first event of theirs, or at `due`.
  auto fds = readiness_.Descriptors();
  if (readiness_.NeedsLooking()) due = std::min(due, MonotonicNow() + kLookEvery);
  const auto now = MonotonicNow();
  const auto rest = ToTimespec(std::max(due - now, std::chrono::nanoseconds(0)));
  ::ppoll(fds.data(), fds.size(), &rest, nullptr);
}

void PosixRunTime::ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) {
  // Standard error always has the message, for terminals and journals, and
  // the detail after it; a desktop also shows both in a dialog.
  const auto message = WithLineFeeds(text);
  WriteAll(STDERR_FILENO, message + '\n' + (detail.empty() ? "" : std::string(detail) + '\n'));
  ShowDialog(caption, message, std::string(detail), process_);
}

void PosixRunTime::WriteOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void PosixRunTime::WriteError(std::string_view text, bool) { WriteAll(STDERR_FILENO, text); }

std::chrono::milliseconds PosixRunTime::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicNow());
}

std::string PosixRunTime::GuideLocation() {
  const auto prefix = InstalledPrefix();
  if (prefix.empty()) return {};
  const auto guide = prefix + std::string(kGuideFolder) + "Readme.txt";
  return ::access(guide.c_str(), R_OK) == 0 ? guide : std::string();
}

void PosixRunTime::UnloadAndExit(int status) {
  // There is no window to destroy; nothing is buffered, so end at once.
  ::_exit(status);
}

void PosixRunTime::SetEnabled(bool enabled) { schedule_.SetEnabled(enabled, MonotonicNow()); }

void PosixRunTime::SetInterval(std::chrono::milliseconds interval) {
  schedule_.SetInterval(interval, MonotonicNow());
}

void PosixRunTime::NextTickUntil(const Awaited& awaited, std::chrono::milliseconds most) {
  readiness_.Await(awaited);
  schedule_.HoldNextTick(readiness_, most);
}

void PosixRunTime::WhileSwamped(std::chrono::milliseconds most) {
  gauges_ = std::make_unique<Gauges>();
  schedule_.HoldWhileSwamped(gauges_->first, most);
}

}  // namespace orvane::platform::posix
