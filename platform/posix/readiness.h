// Readiness on POSIX: what a list line waits for, looked at from the
// system's own events. Files through inotify, the network through netlink
// route events, a program's end through its pidfd; the tray, bus names and
// windows through the orvane-wait helper, so that orvane links no D-Bus or
// X library. Where a system has no events for a condition, it is looked at
// four times a second.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/timer_schedule.h"

namespace orvane::platform::posix {

struct ProcessState;

// The orvane-wait helper, started at most once, when first asked. Nothing
// it does can hold orvane: questions are written without blocking, and one
// that the helper does not take (it is stuck on a desktop that never
// answers, say) cannot be told.
class DesktopWatcher {
 public:
  explicit DesktopWatcher(const ProcessState& process) : process_(process) {}
  DesktopWatcher(const DesktopWatcher&) = delete;
  DesktopWatcher& operator=(const DesktopWatcher&) = delete;
  ~DesktopWatcher();

  // Asks `question` once (tray, bus NAME, window PID); the answer comes
  // later, from Read.
  void Ask(const std::string& question);
  // The latest answer to `question`; not_yet until one came.
  Looked Answer(const std::string& question) const;
  // Whether an answer to `question` came, or none ever can.
  bool Answered(const std::string& question) const;
  // Writes what questions it can and reads what the helper has said,
  // waiting at most `wait` for either.
  void Read(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // What to wait on for more answers, or to write the questions not yet
  // taken; none when nothing can come.
  std::vector<pollfd> Descriptors() const;

 private:
  bool Start();
  // Writes what the pipe takes of the questions not yet written.
  void Flush();

  const ProcessState& process_;
  bool tried_ = false;
  bool missing_ = false;   // no helper installed
  bool ended_ = false;     // it ended, or could not start
  bool spoke_ = false;     // it has written something: it runs here
  std::error_code error_;  // why it could not start
  int to_ = -1, from_ = -1;
  std::string pending_;   // what it said, up to a whole line
  std::string unsent_;    // questions not yet written, whole lines
  std::size_t sent_ = 0;  // bytes of questions written so far
  // Each question asked, with where its line ends among all written, and
  // its latest answer once one came.
  struct Asked {
    std::size_t ends_at = 0;
    std::optional<Looked> answer;
  };
  std::map<std::string, Asked> asked_;
};

// Hears of each program as it is started (Programs::Start).
class ProgramsStarted {
 public:
  virtual void Started(pid_t pid) = 0;

 protected:
  ~ProgramsStarted() = default;
};

class PosixReadiness final : public Readiness, public ConditionWatch, public ProgramsStarted {
 public:
  explicit PosixReadiness(ProcessState& process) : process_(process), desktop_(process) {}
  PosixReadiness(const PosixReadiness&) = delete;
  PosixReadiness& operator=(const PosixReadiness&) = delete;
  ~PosixReadiness();

  std::vector<Looked> LookNow(const std::vector<Condition>& conditions) override;
  void FollowPrograms(bool windows) override;

  // The run: the next tick waits for `awaited`. Starts watching at once, so
  // that the helper, if needed, starts during the pause.
  void Await(const Awaited& awaited);
  // Each awaited condition now, after reading every event that came.
  std::vector<Looked> Look() override;
  // What a held tick waits on, and whether something can only be seen by
  // looking again (then at most four times a second).
  std::vector<pollfd> Descriptors() const;
  bool NeedsLooking() const { return needs_looking_; }
  // How long --check waits for the desktop's answers, all of them.
  static constexpr std::chrono::seconds kCheckAnswersWithin{3};
  // Reaps the programs that ended, where orvane keeps them unreaped to
  // follow them.
  void Reap();
  // With programs followed: keeps hold of the one just started.
  void Started(pid_t pid) override;

 private:
  Looked LookAt(const Condition& condition);
  void WatchFiles();
  // Reads all that waits on `fd`; true when something did.
  bool Drain(int fd);

  ProcessState& process_;
  DesktopWatcher desktop_;
  // The program last started, while programs are followed (their end and
  // their windows), with its pidfd where there is one.
  struct Followed {
    bool on = false;
    pid_t pid = 0;
    int pidfd = -1;
    bool reaped = false;
    std::int64_t since_ns = 0;  // when it started (CLOCK_MONOTONIC)
  } followed_;
  bool watch_windows_ = false;
  // When the awaited program started, where it is the one followed.
  std::int64_t SinceOf(const Awaited& awaited) const {
    return awaited.program && static_cast<pid_t>(*awaited.program) == followed_.pid ? followed_.since_ns : 0;
  }
  Awaited awaited_;
  bool awaiting_ = false;
  bool needs_looking_ = false;
  bool exited_ = false;  // the awaited program has ended
  int inotify_ = -1;
  int netlink_ = -1;
};

}  // namespace orvane::platform::posix
