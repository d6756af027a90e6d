// Asks the systemd user manager for a scope of its own for each program
// orvane starts, so that orvane itself links no D-Bus library:
//
//   orvane-scope       questions on standard input, answers on standard output,
//                      as scope_protocol.h says
//
// The manager is found once, at the start (its name owned on the session
// bus); a scope is asked with StartTransientUnit (mode "fail") and is there
// once its job has ended (JobRemoved, result "done"). Everything is
// asynchronous: the helper ends as soon as orvane closes its standard input,
// whatever the manager does, so that it never keeps orvane's own unit alive.
#include <poll.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/posix/desktop.h"
#include "platform/posix/scope/scope_protocol.h"

namespace {

namespace protocol = orvane::scope_protocol;
using orvane::platform::posix::kManager;
using orvane::platform::posix::kManagerInterface;
using orvane::platform::posix::kManagerPath;

struct Question {
  std::string kind;  // scope or places
  std::string pid, unit, description;
};

class Helper {
 public:
  // Connects and asks for the manager; false when there is no bus.
  bool Start();
  void Ask(Question question);
  // Answers without a bus: every question gets `detail`.
  void NoBus(std::string detail) {
    manager_ = Manager::absent;
    absent_detail_ = std::move(detail);
  }
  // The bus went away: what is asked from now on has no manager.
  void Lost(const std::string& detail);
  sd_bus* bus() { return bus_; }
  void Pump();

 private:
  enum class Manager { unknown, present, absent };

  static int OnOwner(sd_bus_message* reply, void* self, sd_bus_error*);
  static int OnJobRemoved(sd_bus_message* signal, void* self, sd_bus_error*);
  static int OnStarted(sd_bus_message* reply, void* self, sd_bus_error*);

  int SendScope(const Question& question);
  void Answer(const std::string& line);
  void Finish(const std::string& line);

  sd_bus* bus_ = nullptr;
  Manager manager_ = Manager::unknown;
  std::string absent_detail_;
  bool try_pidfds_ = true;  // dropped for the run once the manager does not know PIDFDs
  std::deque<Question> waiting_;
  std::optional<Question> asking_;
  std::string job_;                               // the job of the scope being made
  std::map<std::string, std::string> removed_;    // jobs that ended before their reply came, with their result
};

void Helper::Answer(const std::string& line) {
  std::string whole = line + "\n";
  for (std::size_t at = 0; at < whole.size();) {
    const auto wrote = ::write(STDOUT_FILENO, whole.data() + at, whole.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) std::exit(0);  // orvane is gone
    at += static_cast<std::size_t>(wrote);
  }
}

void Helper::Finish(const std::string& line) {
  Answer(line);
  asking_.reset();
  job_.clear();
  Pump();
}

bool Helper::Start() {
  const auto address = orvane::platform::posix::SessionBusAddress();
  if (address.empty()) return false;
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0) {
    return false;
  }
  // The signal is matched before any scope is asked for: the bus keeps the
  // order of what one client sends, so no job's end can come unmatched.
  sd_bus_match_signal_async(bus_, nullptr, kManager, kManagerPath, kManagerInterface, "JobRemoved", OnJobRemoved,
                            nullptr, this);
  // Answered by the bus itself: a bus without the manager says so at once,
  // and nothing is activated.
  sd_bus_call_method_async(bus_, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", OnOwner, this, "s", kManager);
  return true;
}

int Helper::OnOwner(sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& helper = *static_cast<Helper*>(self);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    helper.manager_ = Manager::absent;
    helper.absent_detail_ = "no " + std::string(kManager) + " on the session bus";
  } else {
    helper.manager_ = Manager::present;
  }
  helper.Pump();
  return 0;
}

int Helper::OnJobRemoved(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& helper = *static_cast<Helper*>(self);
  std::uint32_t id = 0;
  const char *job = nullptr, *unit = nullptr, *result = nullptr;
  if (sd_bus_message_read(signal, "uoss", &id, &job, &unit, &result) < 0) return 0;
  if (!helper.asking_ || helper.asking_->kind != protocol::kScope) return 0;
  if (helper.job_.empty()) {
    // Its reply has not come yet: kept for it (a manager's own order is
    // reply first, but nothing here depends on that).
    if (unit != nullptr && helper.asking_->unit == unit) helper.removed_[job] = result;
    return 0;
  }
  if (helper.job_ != job) return 0;
  const auto pid = helper.asking_->pid;
  if (std::strcmp(result, "done") == 0) {
    helper.Finish(protocol::Line({protocol::kOk, pid}));
  } else {
    helper.Finish(protocol::Line({protocol::kShared, pid, protocol::kRefused, "the scope's job ended", result}));
  }
  return 0;
}

int Helper::OnStarted(sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& helper = *static_cast<Helper*>(self);
  if (!helper.asking_) return 0;
  const auto pid = helper.asking_->pid;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply); error != nullptr) {
    // An older manager does not know PIDFDs: PIDs then, for the rest of the run.
    if (helper.try_pidfds_ && (sd_bus_error_has_name(error, SD_BUS_ERROR_INVALID_ARGS) ||
                               sd_bus_error_has_name(error, SD_BUS_ERROR_PROPERTY_READ_ONLY) ||
                               sd_bus_error_has_name(error, "org.freedesktop.DBus.Error.UnknownProperty"))) {
      helper.try_pidfds_ = false;
      if (helper.SendScope(*helper.asking_) >= 0) return 0;
    }
    if (sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
      helper.manager_ = Manager::absent;
      helper.absent_detail_ = error->message != nullptr ? error->message : error->name;
      helper.Finish(protocol::Line({protocol::kShared, pid, protocol::kNoManager, helper.absent_detail_}));
      return 0;
    }
    helper.Finish(protocol::Line(
        {protocol::kShared, pid, protocol::kRefused, error->message != nullptr ? error->message : error->name}));
    return 0;
  }
  const char* job = nullptr;
  if (sd_bus_message_read(reply, "o", &job) < 0) {
    helper.Finish(
        protocol::Line({protocol::kShared, pid, protocol::kRefused, "the manager's answer could not be read"}));
    return 0;
  }
  helper.job_ = job;
  if (const auto ended = helper.removed_.find(job); ended != helper.removed_.end()) {
    const auto result = ended->second;
    helper.removed_.clear();
    helper.Finish(result == "done" ? protocol::Line({protocol::kOk, pid})
                                  : protocol::Line({protocol::kShared, pid, protocol::kRefused,
                                                    "the scope's job ended", result}));
  }
  return 0;
}

int Helper::SendScope(const Question& question) {
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &call, kManager, kManagerPath, kManagerInterface, "StartTransientUnit");
  const auto check = [&r](int result) {
    if (r >= 0 && result < 0) r = result;
  };
  const auto pid = static_cast<std::uint32_t>(std::strtoul(question.pid.c_str(), nullptr, 10));
  int pidfd = -1;
  if (try_pidfds_) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) try_pidfds_ = false;
  check(sd_bus_message_append(call, "ss", question.unit.c_str(), "fail"));
  check(sd_bus_message_open_container(call, 'a', "(sv)"));
  // A pidfd names exactly the process orvane holds; its number alone
  // would do as well (it cannot be taken while held), and older managers
  // take only that.
  if (pidfd >= 0) {
    check(sd_bus_message_append(call, "(sv)", "PIDFDs", "ah", 1, pidfd));
  } else {
    check(sd_bus_message_append(call, "(sv)", "PIDs", "au", 1, pid));
  }
  check(sd_bus_message_append(call, "(sv)", "Description", "s", question.description.c_str()));
  check(sd_bus_message_append(call, "(sv)", "Slice", "s", "app.slice"));
  check(sd_bus_message_append(call, "(sv)", "CollectMode", "s", "inactive-or-failed"));
  // Counted from the start, for what each program costs.
  check(sd_bus_message_append(call, "(sv)", "CPUAccounting", "b", 1));
  check(sd_bus_message_append(call, "(sv)", "IOAccounting", "b", 1));
  check(sd_bus_message_append(call, "(sv)", "MemoryAccounting", "b", 1));
  // The scope ends with the session's graphical-session.target at log-out,
  // as the programs did inside orvane's own unit; where the session has no
  // such target running, nothing ever stops it.
  check(sd_bus_message_append(call, "(sv)", "PartOf", "as", 1, "graphical-session.target"));
  check(sd_bus_message_close_container(call));
  check(sd_bus_message_append(call, "a(sa(sv))", 0));  // no auxiliary units
  if (r >= 0) r = sd_bus_call_async(bus_, nullptr, call, OnStarted, this, 0);
  sd_bus_message_unref(call);
  if (pidfd >= 0) ::close(pidfd);  // the message holds its own copy
  return r;
}

void Helper::Lost(const std::string& detail) {
  sd_bus_flush_close_unref(bus_);
  bus_ = nullptr;
  manager_ = Manager::absent;
  absent_detail_ = detail;
  if (asking_) {
    const auto pid = asking_->pid;
    asking_.reset();
    Answer(protocol::Line({protocol::kShared, pid, protocol::kNoManager, detail}));
  }
  Pump();
}

void Helper::Ask(Question question) {
  waiting_.push_back(std::move(question));
  Pump();
}

void Helper::Pump() {
  while (!asking_ && !waiting_.empty()) {
    if (manager_ == Manager::unknown) return;
    auto question = std::move(waiting_.front());
    if (question.kind == protocol::kPlaces) {
      waiting_.pop_front();
      Answer(manager_ == Manager::present
                 ? protocol::Line({protocol::kPlaces, protocol::kScope})
                 : protocol::Line({protocol::kPlaces, protocol::kShared, protocol::kNoManager, absent_detail_}));
      continue;
    }
    if (manager_ == Manager::absent) {
      waiting_.pop_front();
      Answer(protocol::Line({protocol::kShared, question.pid, protocol::kNoManager, absent_detail_}));
      continue;
    }
    waiting_.pop_front();
    asking_ = question;
    removed_.clear();
    if (const int r = SendScope(*asking_); r < 0) {
      asking_.reset();
      Answer(protocol::Line({protocol::kShared, question.pid, protocol::kRefused, std::strerror(-r)}));
    }
  }
}

// The next word of `line` from `at`, moving past it and one blank.
std::string Word(const std::string& line, std::size_t& at) {
  const auto end = std::min(line.find(' ', at), line.size());
  auto word = line.substr(at, end - at);
  at = std::min(end + 1, line.size());
  return word;
}

}  // namespace

int main() {
  Helper helper;
  if (!helper.Start()) helper.NoBus("no session bus");
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {-1, 0, 0}};
    int timeout = -1;
    if (sd_bus* bus = helper.bus()) {
      fds[1].fd = sd_bus_get_fd(bus);
      fds[1].events = static_cast<short>(sd_bus_get_events(bus));
      std::uint64_t until = 0;
      if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const auto now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
        timeout = until > now_us ? static_cast<int>((until - now_us + 999) / 1000) : 0;
      }
    }
    if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) return 1;
    if (fds[0].revents != 0) {
      char buffer[4096];
      const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return 0;  // orvane is done: nothing asked still matters
      pending.append(buffer, static_cast<std::size_t>(got));
      // A question is short; a line without end is not one.
      if (pending.size() > (1u << 16) && pending.find('\n') == std::string::npos) return 1;
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        const auto line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::size_t at = 0;
        Question question;
        question.kind = Word(line, at);
        if (question.kind == protocol::kScope) {
          question.pid = Word(line, at);
          question.unit = Word(line, at);
          question.description = line.substr(at);
        } else if (question.kind != protocol::kPlaces) {
          continue;
        }
        helper.Ask(std::move(question));
      }
    }
    if (sd_bus* bus = helper.bus()) {
      int r = 0;
      while ((r = sd_bus_process(bus, nullptr)) > 0) {
      }
      if (r < 0) helper.Lost(std::string("the session bus: ") + std::strerror(-r));
    }
  }
}
