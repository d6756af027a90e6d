// The POSIX backend: the run time (the process's own arguments, standard
// error and a desktop dialog for messages, a monotonic sleep for the timer),
// the list file, program start with posix_spawn, and what --check asks.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/readiness.h"
#include "platform/posix/scopes.h"
#include "platform/timer_schedule.h"

namespace orvane::platform::posix {

// What the last system call that failed says, as an error code.
inline std::error_code LastError() { return {errno, std::system_category()}; }

// Makes `folder` (absolute) and those above it that are missing, each with
// `mode` (state.cpp).
std::error_code MakeFolders(const std::string& folder, mode_t mode);

// Owns one open descriptor, and closes it at the end.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// --- The process (runtime.cpp) -----------------------------------------------

// Who reaps the programs orvane starts (SIGCHLD's disposition), decided in
// one place (children.cpp). At first the kernel does (SA_NOCLDWAIT), so that
// a long list leaves no zombies; when orvane found SIGCHLD ignored, children
// are reaped anyway and it stays so. A run that follows its programs keeps
// them unreaped from then on, until it has seen them end, so that no other
// process can take a number it still watches; and while orvane waits for a
// helper, that helper is kept unreaped (Held), so that a kill can never
// reach another process that took its number.
class Children {
 public:
  // Once, at the start; true when SIGCHLD was taken over (the programs then
  // need its default back).
  bool TakeOver();
  // From now on, until orvane ends.
  void KeepUnreaped();

  class Held {
   public:
    explicit Held(Children& children);
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

   private:
    Children& children_;
  };

 private:
  bool taken_ = false, kept_ = false;
};

// Makes every change orvane makes to its own process, once, before anything
// opens a file, and returns the signals that a started program must get back
// at their default disposition (for posix_spawnattr_setsigdefault):
//
// - Standard input, output and error that orvane was started without are
//   opened on /dev/null, so that neither the list file nor a program's first
//   open lands on descriptor 0, 1 or 2. The programs inherit them as such.
// - SIGCHLD: `children` takes it over.
// - SIGPIPE is ignored: a closed pipe on standard error must not end orvane
//   before it ends with its own status.
//
// A signal that orvane found ignored is not changed and not reset: the
// programs inherit it ignored, as they would from orvane's own parent. The
// signal mask is never changed.
sigset_t TakeOverProcess(Children& children);

// Linux may wake a sleeper up to its timer slack (50 us by default) late, to
// batch wake-ups; a launch should come on time. The finest slack is held
// only while this object lives, around a sleep until a tick: the tick starts
// programs, and they must inherit the slack orvane was given. (Pacing
// figures: docs/performance.md.)
class FineTimerSlack {
 public:
  FineTimerSlack();
  FineTimerSlack(const FineTimerSlack&) = delete;
  FineTimerSlack& operator=(const FineTimerSlack&) = delete;
  ~FineTimerSlack();

 private:
  long given_ = -1;
};

std::chrono::nanoseconds MonotonicNow();

// The folder orvane runs from, with a final '/'; empty where it cannot tell.
std::string OwnFolder();

// The prefix orvane is installed under, with a final '/', when it runs from
// its bin/ or libexec/orvane/ there; empty in a build tree.
std::string InstalledPrefix();

// A helper program of orvane's (orvane-modes, orvane-dialog, ...): beside
// the running program in a build tree, in libexec/orvane under the prefix
// once installed; empty when it is in neither.
std::string FindHelper(std::string_view name);

// The orvane program itself, found the same way (bin/orvane once
// installed); empty when it is not there.
std::string OrvaneProgram();

// Replaces this process with the helper program `name` (FindHelper), given
// the same arguments `argv` and environment. Returns only when it could not,
// with the reason (no_such_file_or_directory: no such helper installed).
std::error_code HandOver(std::string_view name, char** argv);

// Writes all of `text` to `fd`, through short writes and interruptions; the
// error that stopped it, if any (a write of nothing: a full disk).
std::error_code WriteWhole(int fd, std::string_view text);

// Writes all of `text` to `fd`, each CR LF as the LF a terminal or journal
// takes; what cannot be written is lost.
void WriteAll(int fd, std::string_view text);

// A small file under /proc, whole, or its first `most` bytes; none when it
// cannot be read. Only a regular file is read, without blocking: a mounted
// or bound-over /proc could hold a FIFO (which would block for ever) or a
// device such as /dev/zero (which never ends).
std::optional<std::string> ReadProcFile(const std::string& path, std::size_t most = 4096);

// --- Orvane's own folders (state.cpp) -------------------------------------------

// The folder of orvane's state ($XDG_STATE_HOME/orvane, else
// $HOME/.local/state/orvane); empty when neither names an absolute path.
std::string StateFolder();
// Whether `folder` may hold orvane's state: a real folder of the user's
// that nobody else can write to (permission_denied: another user's, or one
// others can write to; not_a_directory: a link or a file in its place).
// With `make`, it and the folders above it are made first, for the user
// alone. Reading and writing ask the same.
std::error_code PrivateFolder(const std::string& folder, bool make);

// Arguments joined with single spaces into one argument string.
std::string JoinArguments(std::span<const std::string_view> arguments);

// --- Starting programs (programs.cpp) ------------------------------------------

// The attributes and file actions of every program orvane starts, the dialog
// helper included: a session of its own, the signals orvane changed back at
// their default, and no descriptor beyond standard input, output and error.
class SpawnSetup {
 public:
  // `passed`, when not -1, is handed to the program as descriptor 3;
  // `input` and `output`, when not -1, as its standard input and output.
  explicit SpawnSetup(const sigset_t& signals_to_reset, int passed = -1, int input = -1, int output = -1);
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup();

  posix_spawn_file_actions_t* actions() { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  // Adds to the file actions: `path` opened on `fd` with `flags`.
  void Open(int fd, const char* path, int flags);
  // The first set-up call that failed, if one did: a program must not start
  // in a state it was not meant to have.
  std::error_code Error() const { return error_; }

 private:
  void Check(int result);

  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  bool attributes_made_ = false, actions_made_ = false;
  std::error_code error_;
};

// A helper program of orvane's (FindHelper) started with its standard input
// and output on pipes whose other ends are ours (`to`, `from`), neither of
// them ever blocking orvane, and its standard error on /dev/null: the one way
// a helper that is spoken to is started. no_such_file_or_directory when it
// is not installed; on any error nothing is left open.
// Every helper is started here: the helper `name` (found as FindHelper finds
// it) with `arguments`, its descriptors and signals as `setup` says. Its
// process id, or why it did not start (no_such_file_or_directory: it is
// not installed). Who starts one waits for it, or leaves it to the kernel
// to reap.
Result<pid_t> SpawnHelper(std::string_view name, std::vector<std::string> arguments, SpawnSetup& setup);

struct HelperPipes {
  pid_t pid = 0;
  int to = -1, from = -1;
};
Result<HelperPipes> StartHelper(std::string_view name, const sigset_t& signals_to_reset,
                                std::vector<std::string> arguments = {});

// Splits a list entry's command into the words of a program's argument
// vector, quoted the way a POSIX shell quotes them, without running a shell.
//
// Blanks (space, tab) separate words. A backslash keeps the next character as
// it is; single quotes keep everything up to the next single quote; double
// quotes keep everything up to the next double quote, except that a backslash
// there escapes only '$', '`', '"' and '\'. Quoted parts and plain parts run
// together into one word. Nothing is expanded: '$', '~', '*', ';', '>' and the
// like are ordinary characters.
//
// Fails with `invalid_argument` on an unbalanced quote, a trailing backslash,
// a NUL byte (no program can receive it), or a command without any word;
// `why`, when given, then says which.
Result<std::vector<std::string>> SplitCommandWords(std::string_view command, CommandTrouble* why = nullptr);

// Where a name without a slash runs from: the first PATH folder that holds
// an executable regular file of that name, as posix_spawnp and execvp find it
// (an empty entry is the working directory; without PATH, /bin:/usr/bin).
// `path` is PATH's value, none when unset. Fails with ENOENT when no folder
// holds one, or EACCES when a folder holds only one that cannot run.
Result<std::string> SearchPath(const std::string& name, const char* path);

// --- Message boxes on a desktop (dialog.cpp) -------------------------------------

// Shows `text` (line breaks as LF), and below it `detail` when there is one,
// in a dialog captioned `caption` when there is a graphical session and the
// orvane-dialog helper can be found, and returns once the user has dismissed
// it. Returns at once without either, and
// ends the helper when its dialog has not appeared within 10 s (a display
// that accepts connections but never answers): the caller has written the
// text to standard error already.
struct ProcessState;
void ShowDialog(std::string_view caption, const std::string& text, const std::string& detail, ProcessState& process);

// --- The roles -------------------------------------------------------------------------

// The process as orvane took it over, once, in Run: what a started program
// must get back at its default, and who reaps the programs.
struct ProcessState {
  sigset_t signals_to_reset;
  Children children;
};

class PosixRunTime final : public RunTime, private Timer, private TickHolds {
 public:
  PosixRunTime(std::string arguments, ProcessState& process, PosixReadiness& readiness);
  ~PosixRunTime();

  // Takes the process over, raises the window's Load, then sleeps until each
  // tick of its timer and raises the timer event. Ends only through
  // `UnloadAndExit`.
  [[noreturn]] void Run(WindowEvents& window);

  std::string ArgumentString() override { return arguments_; }
  void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) override;
  void WriteOutput(std::string_view text) override;
  void WriteError(std::string_view text, bool must_be_seen) override;
  std::chrono::milliseconds Now() override;
  std::string GuideLocation() override;
  Timer& tmrDelay() override { return *this; }
  TickHolds& Holds() override { return *this; }
  [[noreturn]] void UnloadAndExit(int status) override;

 private:
  struct Gauges;  // looked at only with settling

  void SetEnabled(bool enabled) override;
  void SetInterval(std::chrono::milliseconds interval) override;
  void WhileSwamped(std::chrono::milliseconds most) override;
  std::chrono::milliseconds LastHeldBack() override { return schedule_.LastHeldBack(); }
  void NextTickUntil(const Awaited& awaited, std::chrono::milliseconds most) override;
  std::optional<WaitEnd> LastWait() override { return schedule_.LastWait(); }
  // Sleeps until `due`, or while a tick waits for conditions until one of
  // their events comes.
  void WaitFor(std::chrono::nanoseconds due);

  std::string arguments_;
  ProcessState& process_;
  PosixReadiness& readiness_;
  TimerSchedule schedule_;
  std::unique_ptr<Gauges> gauges_;
};

class PosixFiles final : public ListFiles {
 public:
  ListFileFacts Examine(const std::string& path) override;
  std::error_code ReadLines(const std::string& path, const LineSink& sink) override;
  Quoting PathQuoting() override { return Quoting::posix_shell; }
  std::string AbsolutePath(const std::string& path) override;
  ListLock HoldRun(const std::string& absolute) override;
  ListLock HoldAdoptions() override;
  std::string ManifestOf(const std::string& absolute, bool make) override;
  Result<std::vector<std::string>> Adoptions() override;

 private:
  // What holds the locks taken, never closed.
  int held_run_ = -1;
  int held_adoptions_ = -1;
};

class PosixPrograms final : public Programs {
 public:
  PosixPrograms(const ProcessState& process, ProgramsStarted& started)
      : process_(process), started_(started), scopes_(process) {}
  CommandLookup LookUp(const std::string& command) override;
  void Prepare(const CommandLookup& found) override;
  Result<std::uint64_t> Start(const CommandLookup& found) override;
  bool GivesPlaces() override { return scopes_.On(); }
  Placement LastPlacement() override { return last_; }
  Placement PlacesHere() override;
  std::size_t LongestCommand() override;

 private:
  CommandLookup FindProgram(const std::string& command);
  // posix_spawn, where the program gets no scope of its own.
  Result<std::uint64_t> Spawn(const CommandLookup& found);

  const ProcessState& process_;
  ProgramsStarted& started_;
  Scopes scopes_;
  Placement last_;
};

class PosixExaminer final : public Examiner {
 public:
  Runnable CanRun(const CommandLookup& found) override;
  std::vector<OthersCanChange> WhoElseCanChange(const std::string& path) override;
  SwampedRule Swamped() override;
};

class PosixRecords final : public RunRecords {
 public:
  explicit PosixRecords(const ProcessState& process) : process_(process) {}
  PosixRecords(const PosixRecords&) = delete;
  PosixRecords& operator=(const PosixRecords&) = delete;
  ~PosixRecords();
  std::error_code Begin(std::string_view line, std::size_t keep) override;
  std::error_code Append(std::string_view line) override;
  Result<std::vector<std::string>> Runs() override;
  Result<std::string> Read(const std::string& run) override;
  std::string Folder() override;
  std::string WallClock() override;
  std::string BootId() override;
  // Each program is handed to orvane-measure, one line on its standard
  // input (measure/measure_protocol.h); it measures on after orvane ends.
  std::error_code Measure(int line, std::uint64_t pid, const std::string& scope,
                          std::chrono::milliseconds window) override;

 private:
  const ProcessState& process_;
  std::string file_;  // this run's, once begun
  int measure_ = -1;  // orvane-measure's standard input, once started
};

class PosixLogIn final : public LogIn {
 public:
  explicit PosixLogIn(ProcessState& process) : process_(process) {}
  Result<std::vector<StartupEntry>> Entries(const std::string& mark) override;
  std::vector<OtherStart> OtherStarts() override;
  Registration Registering(const std::string& arguments) override;
  Result<StartupChange> Stopping(const StartupEntry& entry, const std::string& mark) override;
  bool MayChange(const std::string& target) override;
  Result<std::optional<std::string>> Read(const std::string& target) override;
  std::error_code Change(const std::string& target, const std::optional<std::string>& expected,
                         const std::optional<std::string>& content) override;
  std::error_code Undo(const std::string& target) override;
  void Commit() override;
  void ClearLeftovers(const std::string& target) override;
  // Not a .desktop file: no session reads it.
  std::string EditedCopyOf(const std::string& target) override { return target + ".orvane-edited"; }

 private:
  // A file changed, and where what it held waits until Commit.
  struct Kept {
    std::string target, backup;
    bool there = false;  // it held something
  };

  ProcessState& process_;
  std::map<std::string, std::string> stopped_;  // each entry's stopped form, by name, from the last Entries
  std::vector<Kept> kept_;
};

class PosixNotices final : public Notices {
 public:
  explicit PosixNotices(const ProcessState& process) : process_(process) {}
  bool ErrorsAreRead() override;
  void Notify(std::string_view summary, std::string_view body) override;

 private:
  const ProcessState& process_;
};

// The backend's roles together, as main builds them.
class PosixPlatform {
 public:
  explicit PosixPlatform(std::string arguments)
      : readiness(process_), run(std::move(arguments), process_, readiness), programs(process_, readiness),
        records(process_), notices(process_) {}
  Roles roles() { return {run, files, programs, records, notices, readiness}; }
  ProcessState& process() { return process_; }

 private:
  ProcessState process_{};

 public:
  PosixReadiness readiness;
  PosixRunTime run;
  PosixFiles files;
  PosixPrograms programs;
  PosixRecords records;
  PosixNotices notices;
};

// The roles of the modes that start nothing, as orvane-modes builds them
// beside the platform's.
class PosixModes {
 public:
  explicit PosixModes(PosixPlatform& platform) : login(platform.process()) {}
  ModeRoles roles() { return {examiner, login}; }

  PosixExaminer examiner;
  PosixLogIn login;
};

}  // namespace orvane::platform::posix
