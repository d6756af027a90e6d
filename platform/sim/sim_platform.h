// A simulated platform for tests: files and directory entries held in memory,
// a virtual clock that jumps from tick to tick, and a record of every message
// box and program start with the virtual time it happened at.
//
// Each role is a class of its own, so that a test may hand the launcher its
// own for one role and the simulated ones for the rest. `SimPlatform` holds
// one of each, with the calls that set a scene:
//
//   sim::SimPlatform sim;
//   sim.SetArgumentString("list.txt|10");
//   sim.AddFile("list.txt", "a\nb|2\n");
//   frmMain form(sim.roles());
//   const auto outcome = sim.Run(form);   // Load, then ticks
//   // sim.starts(): {0 ms, "a"}, {2000 ms, "b"}; outcome.exit: 0
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/settle.h"
#include "platform/timer_schedule.h"

namespace orvane::sim {

using Millis = std::chrono::milliseconds;

// Thrown by `UnloadAndExit` out of the running handler; `Run` catches it.
struct ProgramEnded {
  int status;
};

// Scripted pressure: whether the machine was swamped between two virtual
// times; none for a source that is missing.
using PressureScript = std::function<std::optional<bool>(Millis from, Millis to)>;

struct StartRecord {
  Millis at;
  std::string command;
  bool started;  // false when the start was made to fail
  std::string app_id;
};

struct PrepareRecord {
  Millis at;
  std::string command;
};

struct MessageRecord {
  Millis at;
  std::string caption;
  std::string text;
  std::string detail;
};

struct Outcome {
  // The status the program ended with; none when it was still running after
  // the tick limit, or sat idle with nothing left to tick.
  std::optional<int> exit;
  Millis ended_at{0};
  int ticks = 0;
  bool timer_ever_enabled = false;
};

class SimReadiness;

// The calls a run makes on the roles that a step of the launcher uses, in
// the order made: what a step does, whatever the virtual clock says.
class CallLog {
 public:
  void Add(std::string call) { calls_.push_back(std::move(call)); }
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  std::vector<std::string> calls_;
};

// The run: the argument string, a virtual clock and the timer on it, and
// what was shown and written.
class SimRunTime final : public platform::RunTime, private platform::Timer, private platform::TickHolds {
 public:
  void SetArgumentString(std::string arguments) { arguments_ = std::move(arguments); }
  // The pressure settling looks at: the preferred source and the one it
  // falls back on where the first is missing. Without either, settling
  // cannot look, and the ticks come as without it.
  void SetPressure(PressureScript preferred, PressureScript fallback = {});
  // Where held ticks look at their conditions.
  void UseReadiness(const SimReadiness& readiness) { readiness_ = &readiness; }
  void LogInto(CallLog& log) { log_ = &log; }

  // Raises the window's Load, then delivers ticks in virtual time until the
  // program ends or `max_ticks` ticks have run.
  Outcome Run(platform::WindowEvents& window, int max_ticks = 100000);

  const std::vector<MessageRecord>& messages() const { return messages_; }
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }
  Millis now() const { return now_; }
  // What each held tick waited for, in order.
  const std::vector<platform::Awaited>& awaits() const { return awaits_; }

  std::string ArgumentString() override { return arguments_; }
  void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) override;
  // Standard output and error, as a terminal would show them.
  void WriteOutput(std::string_view text) override;
  void WriteError(std::string_view text, bool must_be_seen) override;
  Millis Now() override { return now_; }
  std::string GuideLocation() override { return "Readme.txt"; }
  platform::Timer& tmrDelay() override { return *this; }
  platform::TickHolds& Holds() override { return *this; }
  [[noreturn]] void UnloadAndExit(int status) override;

 private:
  class ScriptedGauge final : public platform::PressureGauge {
   public:
    std::optional<bool> Look(Time now) override;
    PressureScript script;

   private:
    std::optional<Time> last_;
  };

  void SetEnabled(bool enabled) override;
  void SetInterval(Millis interval) override;
  void WhileSwamped(Millis most) override;
  Millis LastHeldBack() override { return schedule_.LastHeldBack(); }
  void NextTickUntil(const platform::Awaited& awaited, Millis most) override;
  std::optional<platform::WaitEnd> LastWait() override { return schedule_.LastWait(); }

  // The conditions of the held tick, looked at on the virtual clock.
  class Watch final : public platform::ConditionWatch {
   public:
    explicit Watch(const SimRunTime& run) : run_(run) {}
    std::vector<platform::Looked> Look() override;

   private:
    const SimRunTime& run_;
  };

  std::string arguments_;
  const SimReadiness* readiness_ = nullptr;
  CallLog* log_ = nullptr;
  platform::Awaited awaited_;
  std::vector<platform::Awaited> awaits_;
  Watch watch_{*this};
  Millis now_{0};
  platform::TimerSchedule schedule_;
  ScriptedGauge preferred_, fallback_;
  platform::FirstThatCanTell pressure_{preferred_, fallback_};
  bool timer_ever_enabled_ = false;
  std::vector<MessageRecord> messages_;
  std::string output_, errors_;
};

// Files and folders held in memory.
class SimFiles final : public platform::ListFiles {
 public:
  void AddFile(const std::string& path, std::string contents);
  void AddHiddenFile(const std::string& path, std::string contents);
  void AddDirectory(const std::string& path);
  void FailProbe(const std::string& path) { failing_probes_.insert(path); }  // the probe cannot look
  void FailOpen(const std::string& path) { failing_opens_.insert(path); }    // opening the file fails
  // Reading fails once `lines` lines were delivered, even at the end of the file.
  void FailReadAfter(const std::string& path, std::size_t lines) { failing_reads_[path] = lines; }
  // Files are read in chunks of this many bytes, as a read loop brings them
  // (by default whole).
  void SetReadChunk(std::size_t bytes) { read_chunk_ = bytes; }
  int file_accesses() const { return file_accesses_; }

  platform::ListFileFacts Examine(const std::string& path) override;
  std::error_code ReadLines(const std::string& path, const platform::LineSink& sink) override;
  platform::Quoting PathQuoting() override { return platform::Quoting::posix_shell; }
  // Relative paths are under /sim/work; nothing is a link.
  std::string AbsolutePath(const std::string& path) override;
  // Another run holds the lock of `absolute` (process `pid`).
  void RunElsewhere(const std::string& absolute, std::uint64_t pid) { elsewhere_[absolute] = pid; }
  // No lock of `absolute` can be taken (`error`).
  void FailLock(const std::string& absolute, std::error_code error) { unlockable_[absolute] = error; }
  // Another --adopt or --restore (process `pid`) holds the user's lock.
  void AdoptElsewhere(std::uint64_t pid) { adopting_elsewhere_ = pid; }
  platform::ListLock HoldRun(const std::string& absolute) override;
  platform::ListLock HoldAdoptions() override;
  std::string ManifestOf(const std::string& absolute, bool make) override;
  platform::Result<std::vector<std::string>> Adoptions() override;
  const std::set<std::string>& held() const { return held_; }

  // A file's contents; none when there is no file at `path`.
  std::optional<std::string> Contents(const std::string& path) const;
  // Makes `path` a file with `contents`, or removes it (none).
  void SetContents(const std::string& path, const std::optional<std::string>& contents);
  // Every file with its contents.
  std::map<std::string, std::string> Snapshot() const;

 private:
  struct Entry {
    bool directory = false;
    bool hidden = false;
    std::string contents;
  };
  const Entry* Find(const std::string& path) const;

  std::map<std::string, Entry> entries_;
  std::set<std::string> failing_probes_, failing_opens_;
  std::map<std::string, std::size_t> failing_reads_;
  std::map<std::string, std::uint64_t> elsewhere_;
  std::map<std::string, std::error_code> unlockable_;
  std::optional<std::uint64_t> adopting_elsewhere_;
  std::set<std::string> held_;
  std::size_t read_chunk_ = 0;
  int file_accesses_ = 0;
};

// Program start: a command's words split at spaces, each program found in
// /sim/bin unless its start was made to fail; every start recorded at the
// run's virtual time.
class SimPrograms final : public platform::Programs {
 public:
  explicit SimPrograms(const SimRunTime& clock) : clock_(clock) {}
  void LogInto(CallLog& log) { log_ = &log; }
  void FailStart(const std::string& command) { failing_starts_.insert(command); }
  // The program of `command` is found only from the virtual time `at` on
  // (installed while the run goes on).
  void FoundFrom(const std::string& command, Millis at) { found_from_[command] = at; }
  // Commands longer than this cannot start (by default 1 MiB).
  void SetLongestCommand(std::size_t bytes) { longest_command_ = bytes; }
  // Where programs go: by default they share orvane's place; set with a
  // scope, each program gets a place of its own named after its app id.
  void SetPlacement(platform::Placement placement) { placement_ = std::move(placement); }
  const std::vector<StartRecord>& starts() const { return starts_; }
  const std::vector<PrepareRecord>& prepares() const { return prepares_; }
  // When the program with process id `pid` started.
  std::optional<Millis> StartedAt(std::uint64_t pid) const;

  platform::CommandLookup LookUp(const std::string& command) override;
  void Prepare(const platform::CommandLookup& found) override;
  // The process ids count up from 1000.
  platform::Result<std::uint64_t> Start(const platform::CommandLookup& found) override;
  bool GivesPlaces() override { return !placement_.scope.empty(); }
  platform::Placement LastPlacement() override { return last_placement_; }
  platform::Placement PlacesHere() override { return placement_; }
  std::size_t LongestCommand() override { return longest_command_; }

 private:
  const SimRunTime& clock_;
  CallLog* log_ = nullptr;
  std::set<std::string> failing_starts_;
  std::map<std::string, Millis> found_from_;
  std::size_t longest_command_ = std::size_t{1} << 20;
  std::vector<StartRecord> starts_;
  std::vector<PrepareRecord> prepares_;
  platform::Placement placement_, last_placement_;
};

// What --check asks, as scripted: every program that was found can run.
class SimExaminer final : public platform::Examiner {
 public:
  void SetOthersCanChange(const std::string& path, std::vector<platform::OthersCanChange> others) {
    others_[path] = std::move(others);
  }

  platform::Runnable CanRun(const platform::CommandLookup& found) override {
    platform::Runnable why;
    why.trouble = found.trouble;
    return why;
  }
  std::vector<platform::OthersCanChange> WhoElseCanChange(const std::string& path) override;
  platform::SwampedRule Swamped() override { return {}; }

 private:
  std::map<std::string, std::vector<platform::OthersCanChange>> others_;
};

// What starts at log-in, on the simulated files: each entry a file of its
// own, in the user's folder (/sim/config/autostart) or the machine's
// (/sim/xdg/autostart), as scripted. An entry is stopped by a file of the
// same name in the user's folder whose text begins "stopped for LIST\n";
// orvane is started by one that begins "orvane ". Changes can be made to
// fail, as a read-only folder or a full disk would.
class SimLogIn final : public platform::LogIn {
 public:
  static constexpr std::string_view kUserFolder = "/sim/config/autostart/";
  static constexpr std::string_view kMachineFolder = "/sim/xdg/autostart/";

  explicit SimLogIn(SimFiles& files) : files_(files) {}
  // An entry, as the system reads it; its file is made in its folder.
  void AddEntry(platform::StartupEntry entry);
  void SetOtherStarts(std::vector<platform::OtherStart> starts) { other_starts_ = std::move(starts); }
  // Changing `target` fails with `error`; reading it, with `error`.
  void FailChange(const std::string& target, std::error_code error) { failing_[target] = error; }
  void FailRead(const std::string& target, std::error_code error) { failing_reads_[target] = error; }
  // Putting back what `target` held fails with `error`.
  void FailUndo(const std::string& target, std::error_code error) { failing_undos_[target] = error; }
  void ClearFailures() {
    failing_.clear();
    failing_reads_.clear();
    failing_undos_.clear();
  }
  // `meanwhile` runs once, as another program would, just before `target`
  // is changed.
  void BeforeChange(const std::string& target, std::function<void()> meanwhile) {
    meanwhile_[target] = std::move(meanwhile);
  }
  // The process ends (as killed) when the `count`-th change from now is made.
  void EndAtChange(int count) { end_at_ = count; }

  platform::Result<std::vector<platform::StartupEntry>> Entries(const std::string& mark) override;
  std::vector<platform::OtherStart> OtherStarts() override { return other_starts_; }
  platform::Registration Registering(const std::string& arguments) override;
  platform::Result<platform::StartupChange> Stopping(const platform::StartupEntry& entry,
                                                     const std::string& mark) override;
  // Only the user's folder of entries, by plain names.
  bool MayChange(const std::string& target) override {
    return target.starts_with(kUserFolder) && target.find('/', kUserFolder.size()) == std::string::npos &&
           target.find("..") == std::string::npos;
  }
  platform::Result<std::optional<std::string>> Read(const std::string& target) override;
  std::error_code Change(const std::string& target, const std::optional<std::string>& expected,
                         const std::optional<std::string>& content) override;
  std::error_code Undo(const std::string& target) override;
  void Commit() override { kept_.clear(); }
  // What a change keeps beside its target to put it back goes, as the
  // system's own ClearLeftovers removes what is left beside a file.
  void ClearLeftovers(const std::string& target) override {
    std::erase_if(kept_, [&](const auto& kept) { return kept.first == target; });
  }
  std::string EditedCopyOf(const std::string& target) override { return target + ".orvane-edited"; }

 private:
  SimFiles& files_;
  std::vector<platform::StartupEntry> entries_;
  std::vector<platform::OtherStart> other_starts_;
  std::map<std::string, std::error_code> failing_, failing_reads_, failing_undos_;
  std::map<std::string, std::function<void()>> meanwhile_;
  std::optional<int> end_at_;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;  // target, what it held
};

// Records held in memory, with a wall clock that stands still. A folder
// that fails (SetFailure) refuses to begin.
class SimRecords final : public platform::RunRecords {
 public:
  void SetFailure(std::error_code error) { failure_ = error; }
  void LogInto(CallLog& log) { log_ = &log; }
  // The run's record goes after `lines` more lines, as when newer runs
  // prune it.
  void PruneAfter(int lines) { prune_after_ = lines; }
  // Every run's record by name, oldest first.
  const std::map<std::string, std::string>& records() const { return records_; }
  // What was handed to be measured, in order; measuring fails with `error`.
  struct Measured {
    int line;
    std::uint64_t pid;
    std::string scope;
    Millis window;
  };
  const std::vector<Measured>& measured() const { return measured_; }
  void FailMeasuring(std::error_code error) { measure_failure_ = error; }

  std::error_code Begin(std::string_view line, std::size_t keep) override;
  std::error_code Append(std::string_view line) override;
  platform::Result<std::vector<std::string>> Runs() override;
  platform::Result<std::string> Read(const std::string& run) override;
  std::string Folder() override { return "/sim/state/orvane"; }
  std::string WallClock() override { return "2026-12-13T08:00:00.000+00:00"; }
  std::string BootId() override { return "sim-boot"; }
  std::error_code Measure(int line, std::uint64_t pid, const std::string& scope, Millis window) override;

 private:
  CallLog* log_ = nullptr;
  std::error_code failure_, measure_failure_;
  std::vector<Measured> measured_;
  std::optional<int> prune_after_;
  std::map<std::string, std::string> records_;
  std::string current_;
};

// Notifications, as they were sent; whether standard error reaches a person
// is the test's to say.
class SimNotices final : public platform::Notices {
 public:
  struct Notice {
    std::string summary, body;
  };
  void SetErrorsAreRead(bool read) { errors_are_read_ = read; }
  const std::vector<Notice>& notices() const { return notices_; }

  bool ErrorsAreRead() override { return errors_are_read_; }
  void Notify(std::string_view summary, std::string_view body) override {
    notices_.push_back({std::string(summary), std::string(body)});
  }

 private:
  bool errors_are_read_ = false;
  std::vector<Notice> notices_;
};

// Conditions as scripted: each holds from a virtual time on (`window` and
// `exit` from a time after the program's start), never, or cannot be
// looked at. One not scripted holds at once.
class SimReadiness final : public platform::Readiness {
 public:
  SimReadiness(const SimRunTime& clock, const SimPrograms& programs) : clock_(clock), programs_(programs) {}

  void HoldsFrom(const platform::Condition& condition, Millis at) { script_[Key(condition)] = {at, {}}; }
  void NeverHolds(const platform::Condition& condition) { script_[Key(condition)] = {std::nullopt, {}}; }
  void CannotTell(const platform::Condition& condition, platform::Looked::Why why) {
    script_[Key(condition)] = {std::nullopt, why};
  }
  bool follows_programs() const { return follows_programs_; }
  // Windows are seen without their process, by app id (--check says so).
  void SeeWindowsByAppId() { by_app_id_ = true; }

  // The condition at `now`, about `program` for `window` and `exit`.
  platform::Looked LookAt(const platform::Condition& condition, std::optional<std::uint64_t> program,
                          Millis now) const;
  // The first time after `now` at which one of `awaited`'s conditions
  // comes to hold.
  std::optional<Millis> NextChange(const platform::Awaited& awaited, Millis now) const;

  std::vector<platform::Looked> LookNow(const std::vector<platform::Condition>& conditions) override;
  // How many times --check asked (each time for all its conditions).
  int look_nows() const { return look_nows_; }
  void FollowPrograms(bool windows) override {
    follows_programs_ = true;
    watches_windows_ = windows;
  }
  bool watches_windows() const { return watches_windows_; }

 private:
  struct Script {
    std::optional<Millis> from;
    platform::Looked::Why cannot = platform::Looked::Why::none;
  };
  static std::string Key(const platform::Condition& condition) {
    return std::to_string(static_cast<int>(condition.kind)) + condition.name;
  }
  // When `condition` comes to hold; none for never.
  std::optional<Millis> HoldsAt(const platform::Condition& condition, std::optional<std::uint64_t> program) const;

  const SimRunTime& clock_;
  const SimPrograms& programs_;
  std::map<std::string, Script> script_;
  bool follows_programs_ = false;
  bool watches_windows_ = false;
  bool by_app_id_ = false;
  int look_nows_ = 0;
};

// One of each simulated role, and the calls that set the scene on them.
class SimPlatform {
 public:
  SimPlatform() {
    run.UseReadiness(readiness);
    run.LogInto(calls);
    programs.LogInto(calls);
    records.LogInto(calls);
  }
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  platform::Roles roles() { return {run, files, programs, records, notices, readiness}; }
  platform::ModeRoles mode_roles() { return {examiner, login}; }

  void SetArgumentString(std::string arguments) { run.SetArgumentString(std::move(arguments)); }
  void SetPressure(PressureScript preferred, PressureScript fallback = {}) {
    run.SetPressure(std::move(preferred), std::move(fallback));
  }
  void AddFile(const std::string& path, std::string contents) { files.AddFile(path, std::move(contents)); }
  void AddHiddenFile(const std::string& path, std::string contents) {
    files.AddHiddenFile(path, std::move(contents));
  }
  void AddDirectory(const std::string& path) { files.AddDirectory(path); }
  void FailProbe(const std::string& path) { files.FailProbe(path); }
  void FailOpen(const std::string& path) { files.FailOpen(path); }
  void FailReadAfter(const std::string& path, std::size_t lines) { files.FailReadAfter(path, lines); }
  void SetReadChunk(std::size_t bytes) { files.SetReadChunk(bytes); }
  void FailStart(const std::string& command) { programs.FailStart(command); }
  void SetLongestCommand(std::size_t bytes) { programs.SetLongestCommand(bytes); }

  Outcome Run(platform::WindowEvents& window, int max_ticks = 100000) { return run.Run(window, max_ticks); }

  const std::vector<StartRecord>& starts() const { return programs.starts(); }
  const std::vector<MessageRecord>& messages() const { return run.messages(); }
  // All that was written to standard output and standard error, and what a
  // message box shows of the output where there is no terminal.
  const std::string& output() const { return run.output(); }
  std::string brief() const;
  const std::string& errors() const { return run.errors(); }
  int file_accesses() const { return files.file_accesses(); }
  Millis now() const { return run.now(); }

  CallLog calls;
  SimRunTime run;
  SimFiles files;
  SimPrograms programs{run};
  SimExaminer examiner;
  SimLogIn login{files};
  SimRecords records;
  SimNotices notices;
  SimReadiness readiness{run, programs};
};

}  // namespace orvane::sim
