#include "platform/posix/readiness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/posix/desktop.h"
#include "platform/paths.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/wait/wait_protocol.h"


namespace orvane::platform::posix {

namespace {

namespace protocol = orvane::wait_protocol;

using Kind = Condition::Kind;
using State = Looked::State;
using Why = Looked::Why;

// The helper's question about `condition`; for `window`, about the program
// started (process, when, the names its windows may have) or, with none,
// whether windows can be seen here at all.
std::string Question(const Condition& condition, const Awaited* program, std::int64_t since_ns) {
  switch (condition.kind) {
    case Kind::tray: return std::string(protocol::kTray);
    case Kind::bus: return protocol::Asking(protocol::kBus, condition.name);
    case Kind::window_id: return protocol::Asking(protocol::kWindowId, condition.name);
    case Kind::window: {
      if (program == nullptr || !program->program) return std::string(protocol::kWindows);
      auto question =
          protocol::Asking(protocol::kWindow, std::to_string(*program->program) + " " + std::to_string(since_ns));
      // A name holds no blank or control character: it would end the question.
      for (const auto& name : program->names) {
        if (!name.empty() && std::ranges::none_of(name, [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
          question += " " + name;
        }
      }
      return question;
    }
    default: return {};
  }
}

bool AboutDesktop(Kind kind) {
  return kind == Kind::tray || kind == Kind::bus || kind == Kind::window || kind == Kind::window_id;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

#if defined(__linux__)
bool InterfaceUp(const std::string& name) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  ifreq request{};
  name.copy(request.ifr_name, IFNAMSIZ - 1);
  const bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
  ::close(probe);
  return up;
}

// The blank-separated fields of one line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return fields;
    line.remove_prefix(start);
    const auto end = std::min(line.find_first_of(" \t"), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

unsigned long Hex(std::string_view text) { return std::strtoul(std::string(text).c_str(), nullptr, 16); }

// Whether a line of a /proc route table names a default route that is up:
// `is_default` looks at its fields (and so passes over a header), `flags`
// and `interface` say where those are.
template <typename IsDefault>
bool AnyDefaultRoute(const char* table, std::size_t flags, std::size_t interface, IsDefault is_default) {
  // A table of a few hundred routes; no iostreams, which would weigh on
  // every start of a static orvane.
  const auto text = ReadProcFile(table, 64 * 1024).value_or(std::string());
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const auto line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const auto fields = Fields(line);
    if (fields.size() <= std::max(flags, interface) || !is_default(fields)) continue;
    const auto bits = Hex(fields[flags]);
    if ((bits & RTF_UP) != 0 && (bits & RTF_REJECT) == 0 && fields[interface] != "lo" &&
        InterfaceUp(std::string(fields[interface]))) {
      return true;
    }
  }
  return false;
}

// A default route (0.0.0.0/0 or ::/0) over an interface that is up.
bool Online() {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  const bool ipv4 = AnyDefaultRoute("/proc/net/route", 3, 0, [](const auto& fields) {
    return fields.size() > 7 && fields[1] == "00000000" && fields[7] == "00000000";
  });
  if (ipv4) return true;
  // Destination PrefixLength Source SourceLength NextHop Metric RefCnt Use Flags Iface
  return AnyDefaultRoute("/proc/net/ipv6_route", 8, 9, [](const auto& fields) {
    return fields[0] == std::string_view("00000000000000000000000000000000") && fields[1] == "00";
  });
}
#endif

}  // namespace

// --- The desktop helper ---------------------------------------------------------------

DesktopWatcher::~DesktopWatcher() {
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
}

bool DesktopWatcher::Start() {
  tried_ = true;
  const auto [pipes, error] = StartHelper("orvane-wait", process_.signals_to_reset);
  if (error) {
    missing_ = error == std::errc::no_such_file_or_directory;
    error_ = error;
    ended_ = true;
    return false;
  }
  to_ = pipes.to;
  from_ = pipes.from;
  return true;
}

void DesktopWatcher::Ask(const std::string& question) {
  if (asked_.contains(question)) return;
  auto& asked = asked_[question];
  if (!tried_) Start();
  if (ended_) return;
  // What a helper that takes no questions has not taken stays bounded: a
  // question beyond this cannot be told.
  constexpr std::size_t kMostUnsent = 1u << 20;
  if (unsent_.size() + question.size() + 1 > kMostUnsent) {
    asked.answer = Looked::CannotTell(Why::helper_stuck);
    return;
  }
  unsent_ += question + "\n";
  asked.ends_at = sent_ + unsent_.size();
  Flush();
}

void DesktopWatcher::Flush() {
  while (!unsent_.empty() && to_ >= 0) {
    const auto written = ::write(to_, unsent_.data(), unsent_.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the pipe is full: later
    if (written <= 0) {
      // The helper has ended; what it was not asked, it cannot tell.
      ended_ = true;
      unsent_.clear();
      return;
    }
    sent_ += static_cast<std::size_t>(written);
    unsent_.erase(0, static_cast<std::size_t>(written));
  }
}

Looked DesktopWatcher::Answer(const std::string& question) const {
  if (missing_) return Looked::CannotTell(Why::no_helper);
  const auto found = asked_.find(question);
  if (found == asked_.end()) return Looked::Holds(false);
  const auto& [ends_at, answer] = found->second;
  if (answer && answer->state == State::holds) return *answer;
  // Ended before it said a word: it could not run here at all (a library
  // it needs missing, say), which is told as such.
  if (ended_ && !spoke_ && !error_) return Looked::CannotTell(Why::helper_cannot_run);
  if (ended_) return Looked::CannotTell(Why::failed, error_ ? error_ : std::make_error_code(std::errc::broken_pipe));
  // Not taken yet: the helper is stuck (on a desktop that never answers).
  if (ends_at > sent_) return Looked::CannotTell(Why::helper_stuck);
  return answer.value_or(Looked::Holds(false));
}

bool DesktopWatcher::Answered(const std::string& question) const {
  const auto found = asked_.find(question);
  return ended_ || (found != asked_.end() && found->second.answer.has_value());
}

std::vector<pollfd> DesktopWatcher::Descriptors() const {
  std::vector<pollfd> fds;
  if (from_ >= 0) fds.push_back({from_, POLLIN, 0});
  if (to_ >= 0 && !unsent_.empty()) fds.push_back({to_, POLLOUT, 0});
  return fds;
}

void DesktopWatcher::Read(std::chrono::milliseconds wait) {
  Flush();
  if (from_ < 0) return;
  if (wait.count() > 0) {
    auto fds = Descriptors();
    while (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno == EINTR) {
    }
    Flush();
  }
  char buffer[4096];
  for (;;) {
    const auto got = ::read(from_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;  // nothing more now
    if (got == 0) {
      // The helper ended: what it has not seen can no longer be seen.
      ended_ = true;
      ::close(from_);
      from_ = -1;
      break;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    spoke_ = true;
  }
  for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const auto line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // "QUESTION yes", "QUESTION no", "QUESTION cannot REASON"
    const auto cannot = line.rfind(" " + std::string(protocol::kCannot) + " ");
    const auto split = cannot != std::string::npos ? cannot : line.rfind(' ');
    if (split == std::string::npos) continue;
    const auto answer = std::string_view(line).substr(split + 1);
    const auto found = asked_.find(line.substr(0, split));
    if (found == asked_.end()) continue;  // not a question of ours
    auto& answered = found->second.answer;
    if (cannot != std::string::npos) {
      const auto reason = answer.substr(protocol::kCannot.size() + 1);
      const auto why = reason == protocol::kNoSessionBus        ? Why::no_session_bus
                       : reason == protocol::kNoDisplay         ? Why::no_display
                       : reason == protocol::kNoDesktop         ? Why::no_desktop
                       : reason == protocol::kWayland           ? Why::wayland
                       : reason == protocol::kWaylandXOnly      ? Why::wayland_x_only
                       : reason == protocol::kDesktopUnreachable ? Why::desktop_unreachable
                       : reason == protocol::kKWinRefused       ? Why::kwin_refused
                                                                : Why::failed;
      answered = Looked::CannotTell(why, why == Why::failed ? std::make_error_code(std::errc::io_error) : std::error_code());
    } else if (answer == protocol::kYes || answer == protocol::kNo) {
      answered = Looked::Holds(answer == protocol::kYes);
    } else if (answer == protocol::kAppId) {
      // Windows can be seen, without their process.
      answered = Looked::Holds(true);
      answered->by_app_id = true;
    }
  }
}

// --- Readiness -----------------------------------------------------------------------------

PosixReadiness::~PosixReadiness() {
  if (inotify_ >= 0) ::close(inotify_);
  if (netlink_ >= 0) ::close(netlink_);
  if (followed_.pidfd >= 0) ::close(followed_.pidfd);
}

void PosixReadiness::FollowPrograms(bool windows) {
  followed_.on = true;
  watch_windows_ = windows;
  // Ended programs stay unreaped until orvane has seen them end, so that
  // no other process can take their number meanwhile (Reap).
  process_.children.KeepUnreaped();
}

void PosixReadiness::Started(pid_t pid) {
  if (!followed_.on) return;
  if (followed_.pidfd >= 0) ::close(followed_.pidfd);
  followed_.pid = pid;
  followed_.since_ns = MonotonicNow().count();
  // From the first start on, the helper knows every window there is: a
  // later program's window is then known to be new when it comes.
  if (watch_windows_) desktop_.Ask(std::string(protocol::kWindows));
  followed_.reaped = false;
  // The child cannot have been reaped yet (FollowPrograms keeps ended
  // programs until orvane reaps them), so the number is still its own.
#if defined(SYS_pidfd_open)
  // A pidfd is close-on-exec from the start: no program inherits it.
  followed_.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  followed_.pidfd = -1;
#endif
}

void PosixReadiness::Reap() {
  if (!followed_.on) return;
  // The followed program's pidfd still says it ended once it is reaped.
  if (followed_.pidfd >= 0) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return;
  }
  // Without a pidfd, the followed program is reaped only once seen ended.
  while (true) {
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended <= 0) break;
    if (ended == followed_.pid) followed_.reaped = true;
  }
}

void PosixReadiness::WatchFiles() {
#if defined(__linux__)
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    needs_looking_ = true;
    return;
  }
  for (const auto& condition : awaited_.conditions) {
    if (condition.kind != Kind::file) continue;
    constexpr auto kMask = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                           IN_MOVE_SELF;
    if (::inotify_add_watch(inotify_, NearestFolder(condition.name, "/", IsFolder).c_str(), kMask) < 0) needs_looking_ = true;
  }
#else
  needs_looking_ = true;
#endif
}

void PosixReadiness::Await(const Awaited& awaited) {
  awaited_ = awaited;
  awaiting_ = true;
  needs_looking_ = false;
  exited_ = false;
  bool files = false;
  for (const auto& condition : awaited_.conditions) {
    if (AboutDesktop(condition.kind) && (condition.kind != Kind::window || awaited_.program)) {
      desktop_.Ask(Question(condition, &awaited_, SinceOf(awaited_)));
    }
    files = files || condition.kind == Kind::file;
#if defined(__linux__)
    if (condition.kind == Kind::network && netlink_ < 0) {
      netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
      sockaddr_nl address{};
      address.nl_family = AF_NETLINK;
      address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
      if (netlink_ >= 0 &&
          ::bind(netlink_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(netlink_);
        netlink_ = -1;
      }
      if (netlink_ < 0) needs_looking_ = true;
    }
#endif
    if (condition.kind == Kind::exit && awaited_.program && followed_.pidfd < 0) needs_looking_ = true;
  }
  if (files) WatchFiles();
}

bool PosixReadiness::Drain(int fd) {
  if (fd < 0) return false;
  char buffer[8192];
  bool came = false;
  while (::read(fd, buffer, sizeof buffer) > 0) came = true;
  return came;
}

Looked PosixReadiness::LookAt(const Condition& condition) {
  switch (condition.kind) {
    case Kind::file: {
      struct stat info {};
      return Looked::Holds(::stat(condition.name.c_str(), &info) == 0);
    }
    case Kind::network:
#if defined(__linux__)
      return Looked::Holds(Online());
#else
      return Looked::CannotTell(Why::not_on_this_system);
#endif
    case Kind::exit: {
      if (!awaited_.program || exited_) return Looked::Holds(true);
      if (followed_.pidfd >= 0 && static_cast<std::uint64_t>(followed_.pid) == *awaited_.program) {
        pollfd fd{followed_.pidfd, POLLIN, 0};
        exited_ = ::poll(&fd, 1, 0) == 1;
      } else {
        // No pidfd: an ended program waits unreaped (FollowPrograms).
        siginfo_t info{};
        const auto pid = static_cast<id_t>(*awaited_.program);
        const int looked = ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
        exited_ = (looked == 0 && info.si_pid != 0) || (looked != 0 && errno == ECHILD) || followed_.reaped;
      }
      return Looked::Holds(exited_);
    }
    case Kind::window:
      if (!awaited_.program) return Looked::Holds(true);
      [[fallthrough]];
    case Kind::window_id:
    case Kind::tray:
    case Kind::bus:
      return desktop_.Answer(Question(condition, &awaited_, SinceOf(awaited_)));
  }
  return Looked::Holds(false);
}

std::vector<Looked> PosixReadiness::Look() {
  std::vector<Looked> looks;
  if (!awaiting_) return looks;
  desktop_.Read();
  Drain(netlink_);
  // A folder on the way may have appeared: watch the nearest again.
  if (Drain(inotify_)) WatchFiles();
  for (const auto& condition : awaited_.conditions) looks.push_back(LookAt(condition));
  return looks;
}

std::vector<pollfd> PosixReadiness::Descriptors() const {
  std::vector<pollfd> fds;
  if (!awaiting_) return fds;
  bool exit = false, desktop = false;
  for (const auto& condition : awaited_.conditions) {
    exit = exit || condition.kind == Kind::exit;
    desktop = desktop || AboutDesktop(condition.kind);
  }
  if (inotify_ >= 0) fds.push_back({inotify_, POLLIN, 0});
  if (netlink_ >= 0) fds.push_back({netlink_, POLLIN, 0});
  // A pidfd stays readable once its program ended: not waited on again.
  if (exit && !exited_ && followed_.pidfd >= 0) fds.push_back({followed_.pidfd, POLLIN, 0});
  if (desktop) {
    for (const auto& fd : desktop_.Descriptors()) fds.push_back(fd);
  }
  return fds;
}

std::vector<Looked> PosixReadiness::LookNow(const std::vector<Condition>& conditions) {
  // What the desktop helper is asked, each once and all at once; then one
  // wait for all of their answers, bounded as a whole.
  std::vector<Looked> looks(conditions.size());
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const auto& condition = conditions[i];
    switch (condition.kind) {
      case Kind::file:
      case Kind::network:
        looks[i] = LookAt(condition);
        break;
      case Kind::exit:
        looks[i] = Looked::Holds(true);  // a started program's end can always be seen
        break;
      case Kind::window:  // only whether windows can be seen here
      case Kind::window_id:
      case Kind::tray:
      case Kind::bus:
        desktop_.Ask(Question(condition, nullptr, 0));
        asked.push_back(i);
        break;
    }
  }
  const auto all_answered = [&] {
    return std::ranges::all_of(asked, [&](std::size_t i) {
      return desktop_.Answered(Question(conditions[i], nullptr, 0));
    });
  };
  // The helper answers at once, once it has connected.
  const auto until = MonotonicNow() + kCheckAnswersWithin;
  while (!all_answered() && !desktop_.Descriptors().empty() && MonotonicNow() < until) {
    desktop_.Read(std::chrono::milliseconds(100));
  }
  for (const auto i : asked) {
    const auto question = Question(conditions[i], nullptr, 0);
    looks[i] = desktop_.Answered(question) ? desktop_.Answer(question) : Looked::CannotTell(Why::no_answer);
  }
  return looks;
}

}  // namespace orvane::platform::posix
