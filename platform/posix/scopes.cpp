#include "platform/posix/scopes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/desktop.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/scope/scope_protocol.h"

extern char** environ;

namespace orvane::platform::posix {

namespace {

namespace protocol = orvane::scope_protocol;
using namespace std::chrono_literals;

// How long a program waits for its scope, from the question (asked during
// the pause before it, so usually long answered by its turn). The first
// also waits for the helper to start and find the manager: a manager that
// has not answered it by then is not asked again this run. One that has
// answered before but is slow now gets the question all the same, and the
// program goes into its scope once the manager makes it.
constexpr std::chrono::milliseconds kFirstAnswerWithin = 300ms;
constexpr std::chrono::milliseconds kAnswerWithin = 100ms;

std::int64_t NowNs() { return MonotonicNow().count(); }

std::string RandomHex() {
  std::uint32_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<std::uint32_t>(NowNs() ^ (static_cast<std::int64_t>(::getpid()) << 20));
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", random);
  return hex;
}

// Whether a user manager can be there to ask: a session bus, and where the
// runtime folder is known, the manager's own socket in it.
Placement LookForManager() {
  Placement shared{{}, Placement::Shared::no_manager, {}};
  if (SessionBusAddress().empty()) {
    shared.detail = "no session bus";
    return shared;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    if (::access((std::string(runtime) + "/systemd/private").c_str(), F_OK) != 0) {
      shared.detail = "no systemd user manager runs for XDG_RUNTIME_DIR";
      return shared;
    }
  }
  if (FindHelper("orvane-scope").empty()) return {{}, Placement::Shared::no_helper, {}};
  return {{}, Placement::Shared::none, {}};
}

}  // namespace

std::string EscapeUnitNamePart(std::string_view id, std::size_t most) {
  std::string escaped;
  for (std::size_t at = 0; at < id.size(); ++at) {
    const auto c = static_cast<unsigned char>(id[at]);
    std::string piece;
    if (c == '/') {
      piece = "-";
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
               (c == '.' && at > 0)) {
      piece = static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      piece = hex;
    }
    if (escaped.size() + piece.size() > most) break;
    escaped += piece;
  }
  return escaped;
}

Scopes::~Scopes() {
  Drop();
  StopHelper();
}

bool Scopes::On() {
  if (!on_) {
    shared_ = LookForManager();
    on_ = shared_.shared == Placement::Shared::none;
  }
  return *on_;
}

bool Scopes::StartHelper() {
  const auto [pipes, error] = posix::StartHelper("orvane-scope", process_.signals_to_reset);
  to_ = pipes.to;
  from_ = pipes.from;
  return !error;
}

void Scopes::StopHelper() {
  // Its standard input closed, the helper ends at once, whatever it was
  // asking: it must not keep orvane's own unit alive.
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  to_ = from_ = -1;
}

void Scopes::GiveUp(Placement::Shared why, std::string detail) {
  on_ = false;
  shared_ = {{}, why, std::move(detail)};
  StopHelper();
}

std::error_code Scopes::Fork(const CommandLookup& found, Held& held) {
  std::vector<char*> argv;
  argv.reserve(found.words.size() + 1);
  for (const auto& word : found.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int go[2], failed[2];
  if (::pipe2(go, O_CLOEXEC) != 0) return LastError();
  if (::pipe2(failed, O_CLOEXEC) != 0) {
    const auto error = LastError();
    ::close(go[0]);
    ::close(go[1]);
    return error;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: a session of its own at once, then held until its scope
    // is there. Only what is safe after fork runs here. It keeps no end of
    // the pipe it waits on, so that it ends when orvane does: held in its
    // scope, nothing else ends it.
    ::close(go[1]);
    ::close(failed[0]);
    ::setsid();
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(go[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) ::_exit(0);  // dropped, or orvane ended: it never runs
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (::sigismember(&process_.signals_to_reset, signal) == 1) ::sigaction(signal, &fallback, nullptr);
    }
    // Only standard input, output and error reach the program.
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
      const long open_max = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
      for (int fd = 3; fd < open_max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(found.program.c_str(), argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const auto wrote = ::write(failed[1], &error, sizeof error);
    ::_exit(127);
  }
  const std::error_code error = pid < 0 ? LastError() : std::error_code{};
  ::close(go[0]);
  ::close(failed[1]);
  if (error) {
    ::close(go[1]);
    ::close(failed[0]);
    return error;
  }
  held.pid = pid;
  held.go = go[1];
  held.failed = failed[0];
  held.program = found.program;
  held.words = found.words;
  return {};
}

void Scopes::Drop() {
  if (!held_) return;
  // Its pipe closed without a byte, it ends without running; reaped here
  // whoever reaps the others.
  ::close(held_->go);
  ::close(held_->failed);
  ::waitpid(held_->pid, nullptr, 0);
  held_.reset();
}

void Scopes::Hold(const CommandLookup& found) {
  Drop();
  if (!On() || found.error || found.program.empty()) return;
  if (to_ < 0 && !StartHelper()) {
    GiveUp(Placement::Shared::no_helper, {});
    return;
  }
  Held held;
  if (Fork(found, held)) return;  // Start tries again, then says why
  const auto id = EscapeUnitNamePart(found.app_id.empty() ? "program" : found.app_id, 200);
  held.unit = "app-orvane-" + (id.empty() ? std::string("program") : id) + "-" + RandomHex() + ".scope";
  const auto question =
      protocol::Line({protocol::kScope, std::to_string(held.pid), held.unit, found.description}) + "\n";
  held.asked_ns = NowNs();
  held_ = std::move(held);
  // One short line into an empty pipe: it is taken whole or the helper is
  // gone.
  if (::write(to_, question.data(), question.size()) != static_cast<ssize_t>(question.size())) {
    GiveUp(Placement::Shared::no_answer, "orvane-scope took no question");
  }
}

void Scopes::Handle(const std::string& line) {
  std::size_t at = 0;
  const auto word = [&] {
    const auto end = std::min(line.find(' ', at), line.size());
    auto found = line.substr(at, end - at);
    at = std::min(end + 1, line.size());
    return found;
  };
  const auto kind = word();
  if (kind == protocol::kPlaces) {
    if (word() == protocol::kScope) {
      probed_ = Placement{{}, Placement::Shared::none, {}};
    } else {
      word();  // no-manager: the only reason the helper gives here
      probed_ = Placement{{}, Placement::Shared::no_manager, line.substr(at)};
    }
    return;
  }
  const auto pid = word();
  if (!held_ || pid != std::to_string(held_->pid)) return;  // about a program dropped since
  answered_once_ = true;
  if (kind == protocol::kOk) {
    held_->answer = Placement{held_->unit, Placement::Shared::none, {}};
    return;
  }
  const auto key = word();
  const auto detail = line.substr(at);
  const auto why = key == protocol::kNoManager ? Placement::Shared::no_manager : Placement::Shared::refused;
  held_->answer = Placement{{}, why, detail};
  if (why == Placement::Shared::no_manager) GiveUp(why, detail);
}

void Scopes::ReadAnswers(std::int64_t until_ns, const Held* held) {
  while (from_ >= 0 && (held != nullptr ? !held->answer : !probed_)) {
    const auto left_ms = (until_ns - NowNs() + 999'999) / 1'000'000;
    pollfd fd{from_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left_ms, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char buffer[1024];
    const auto got = ::read(from_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      GiveUp(Placement::Shared::no_answer, "orvane-scope ended");
      return;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending_.find('\n'); end != std::string::npos && from_ >= 0; end = pending_.find('\n')) {
      const auto line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      Handle(line);
    }
  }
}

Result<pid_t> Scopes::Start(const CommandLookup& found) {
  if (!held_ || held_->program != found.program || held_->words != found.words) Hold(found);
  if (!held_) {
    // Not held: started as where there are no scopes, so that it still
    // starts on time; it shares orvane's group.
    return {-1, std::make_error_code(std::errc::operation_not_supported)};
  }
  if (!held_->answer) {
    const auto within = answered_once_ ? kAnswerWithin : kFirstAnswerWithin;
    ReadAnswers(held_->asked_ns + std::chrono::nanoseconds(within).count(), &*held_);
    if (!held_->answer && !answered_once_) {
      GiveUp(Placement::Shared::no_answer, {});
      held_->answer = shared_;
    } else if (!held_->answer) {
      held_->answer = Placement{held_->unit, Placement::Shared::late, {}};
    }
  }
  auto held = std::move(*held_);
  held_.reset();
  last_ = *held.answer;
  // Let go: it runs now, in its scope where it has one. Its exec either
  // closes the pipe (it runs) or writes why it could not.
  ssize_t wrote = 0;
  do {
    wrote = ::write(held.go, "g", 1);
  } while (wrote < 0 && errno == EINTR);
  ::close(held.go);
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const auto n = ::read(held.failed, reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(held.failed);
  if (wrote != 1) error = EPIPE;  // it ended before it could run
  if (got == sizeof error || wrote != 1) {
    ::waitpid(held.pid, nullptr, 0);
    return {-1, {error, std::system_category()}};
  }
  return {held.pid, {}};
}

Placement Scopes::Probe(std::chrono::milliseconds within) {
  if (!On()) return shared_;
  if (to_ < 0 && !StartHelper()) return {{}, Placement::Shared::no_helper, {}};
  probed_.reset();
  const auto question = std::string(protocol::kPlaces) + "\n";
  if (::write(to_, question.data(), question.size()) != static_cast<ssize_t>(question.size())) {
    return {{}, Placement::Shared::no_answer, {}};
  }
  ReadAnswers(NowNs() + std::chrono::nanoseconds(within).count(), nullptr);
  if (!probed_) return {{}, Placement::Shared::no_answer, {}};
  return *probed_;
}

}  // namespace orvane::platform::posix
