// The Windows backend: the hidden main window with its timer and message
// loop, MessageBoxW, the file system, and CreateProcessW. Wide characters at
// every Windows call; UTF-8 inside the launcher.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/settle.h"
#include "platform/timer_schedule.h"

namespace orvane::platform::win32 {

// The calling thread's last Windows error.
inline std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// The folder orvane.exe runs from, with a final backslash; empty where the
// system cannot tell.
std::wstring OwnFolder();

// The process command line after the program's own name (found by the
// Windows rules for the first token) and the blanks after it, as written.
std::wstring ArgumentsAfterProgramName(const wchar_t* command_line);

// The argument string without the double quotes that Windows' callers put
// around an argument with blanks (PowerShell, shortcuts, scheduled tasks):
// a pair around the whole string, or around its first field (the list's
// path). No Windows file name holds a '"'.
std::string WithoutQuotes(std::string arguments);

// `argument` as one argument of a command line, in quotes, as the C run
// time and CommandLineToArgvW read it back whatever it holds (backslashes
// before a quote, and at its end, doubled).
std::wstring QuotedArgument(std::wstring_view argument);

// The blank-separated tokens of `text`, as written: options lead them, and
// one among the list's words is a mistake.
std::vector<std::string_view> Tokens(std::string_view text);
// `text` after its first `count` words and the blanks after each.
std::string_view AfterWords(std::string_view text, std::size_t count);

// Conversions for texts the reader bounds (lines, commands, paths): one
// longer than the Windows API's int sizes converts to empty text.
std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

// Orvane's own folder, %LOCALAPPDATA%\Orvane: the records of runs and what
// --adopt changed. Empty without LOCALAPPDATA.
std::wstring OrvaneFolder();

// The longest command line CreateProcessW takes, in UTF-16 units, without
// its terminating NUL.
inline constexpr std::size_t kLongestCommandLine = 32766;

// Swamped, for settling: the processors were busy more than this share of
// the time since the last look (GetSystemTimes). Windows offers no count of
// waiting tasks as simply, so a machine whose processors are all busy counts
// as swamped here; disk waits are not looked at.
inline constexpr double kBusyShare = 0.90;

class ProcessorTimes final : public PressureGauge {
 public:
  std::optional<bool> Look(Time now) override;

 private:
  std::optional<std::pair<unsigned long long, unsigned long long>> last_;  // idle, all
};

// Readiness: the program last started, kept hold of while some line waits
// for a program's window or end.
struct Followed {
  bool on = false;
  HANDLE process = nullptr;
  std::uint64_t pid = 0;
};

// The job object of each program measured after its start: made in the
// pause before it (or at its start, for the first), the program put in it
// while suspended, so that all it starts is counted, then handed to
// orvane-measure.exe. A job here never ends or limits its program: no kill
// when its last handle closes, and its processes may break away.
struct Jobs {
  bool on = false;
  HANDLE next = nullptr;
  std::map<std::uint64_t, HANDLE> started;  // by process id, until handed over
  Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  ~Jobs();
  // A job for the next program, unless one is made; false when none can be.
  bool Ready();
};

// The message the hidden window gets when a condition may have come to hold.
inline constexpr UINT kNewsMessage = WM_APP + 1;

class Win32Readiness final : public Readiness, public ConditionWatch {
 public:
  explicit Win32Readiness(Followed& followed) : followed_(followed) {}
  Win32Readiness(const Win32Readiness&) = delete;
  Win32Readiness& operator=(const Win32Readiness&) = delete;
  ~Win32Readiness();

  std::vector<Looked> LookNow(const std::vector<Condition>& conditions) override;
  void FollowPrograms(bool windows) override;

  // The run: the next tick waits for `awaited`; news of it is posted to
  // the window `news` as kNewsMessage.
  void Await(const Awaited& awaited, HWND news);
  std::vector<Looked> Look() override;
  // Whether something can only be seen by looking again, four times a second.
  bool NeedsLooking() const { return needs_looking_; }

 private:
  Looked LookAt(const Condition& condition);
  void StopWatching();
  static void CALLBACK WindowShown(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG, DWORD, DWORD);
  static void CALLBACK News(void*, BOOLEAN);
  static void CALLBACK RouteChanged(void*, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE);
  static std::wstring NearestFolder(const std::string& path);
  void WatchFolders();
  static HWND news_window_;

  struct Folder {
    HANDLE change = INVALID_HANDLE_VALUE;
    HANDLE wait = nullptr;
  };

  Followed& followed_;
  Awaited awaited_;
  bool awaiting_ = false;
  bool needs_looking_ = false;
  HANDLE exit_wait_ = nullptr;
  HWINEVENTHOOK window_hook_ = nullptr;
  HANDLE route_change_ = nullptr;
  std::vector<Folder> folders_;
};

class Win32RunTime final : public RunTime, public Notices, private Timer, private TickHolds {
 public:
  Win32RunTime(std::string arguments, Win32Readiness& readiness)
      : arguments_(std::move(arguments)), readiness_(readiness) {}

  // Creates the hidden main window captioned `caption`, raises its Load,
  // then runs the message loop that delivers the timer's ticks. Ends only
  // through `UnloadAndExit`; when the window cannot be made, the window's
  // NoWindow event says so instead of Load; unless `needs_window` is false
  // (the modes that start nothing, which end within Load and need no tick),
  // which go on without it, as an uninstaller in a session without a
  // desktop needs --restore to.
  [[noreturn]] void Run(HINSTANCE instance, WindowEvents& window, std::string_view caption, bool needs_window = true);

  std::string ArgumentString() override { return arguments_; }
  void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) override;
  void WriteOutput(std::string_view text) override;
  void WriteError(std::string_view text, bool must_be_seen) override;
  std::chrono::milliseconds Now() override;
  std::string GuideLocation() override;
  Timer& tmrDelay() override { return *this; }
  TickHolds& Holds() override { return *this; }
  [[noreturn]] void UnloadAndExit(int status) override;

  // Notices: a balloon of the notification area, shown for a few seconds
  // by orvane-notify.exe, which orvane.exe does not wait for.
  bool ErrorsAreRead() override;
  void Notify(std::string_view summary, std::string_view body) override;

 private:
  // Registers the window class and creates the hidden window; the system's
  // error when it cannot. Without the window, no tick would ever arrive.
  Result<HWND> CreateMainWindow(HINSTANCE instance, std::string_view caption);
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void SetEnabled(bool enabled) override;
  void SetInterval(std::chrono::milliseconds interval) override;
  void WhileSwamped(std::chrono::milliseconds most) override;
  std::chrono::milliseconds LastHeldBack() override { return schedule_.LastHeldBack(); }
  void NextTickUntil(const Awaited& awaited, std::chrono::milliseconds most) override;
  std::optional<WaitEnd> LastWait() override { return schedule_.LastWait(); }
  // Sets the window timer for the schedule's next wake-up, or kills it.
  void Arm();
  // The window timer went off: a tick is due, or a look while one is held back.
  void OnTimer();
  // Where text for the user goes: a standard handle that was given, else the
  // console of the program that started orvane, attached on first use; null
  // when there is neither (started from a shortcut).
  HANDLE UserStream(DWORD which);

  std::string arguments_;
  Win32Readiness& readiness_;
  HWND window_ = nullptr;
  HANDLE timer_ = nullptr;  // the waitable timer; none: the window timer
  UINT taskbar_created_ = 0;  // the message the taskbar broadcasts when it comes
  WindowEvents* events_ = nullptr;
  TimerSchedule schedule_;
  std::unique_ptr<ProcessorTimes> processor_times_;  // only with settling
  bool console_tried_ = false;
  HANDLE console_ = nullptr;
};

class Win32Files final : public ListFiles {
 public:
  ListFileFacts Examine(const std::string& path) override;
  std::error_code ReadLines(const std::string& path, const LineSink& sink) override;
  Quoting PathQuoting() override { return Quoting::windows; }
  std::string AbsolutePath(const std::string& path) override;
  ListLock HoldRun(const std::string& absolute) override;
  ListLock HoldAdoptions() override;
  std::string ManifestOf(const std::string& absolute, bool make) override;
  Result<std::vector<std::string>> Adoptions() override;

 private:
  // Each lock held (the list's run, adopting), and where the holder's
  // process id is for a second one to name: never closed, so the system
  // lets go of them when the process ends.
  std::pair<HANDLE, HANDLE> held_run_{}, held_adoptions_{};
};

class Win32Programs final : public Programs {
 public:
  Win32Programs(Followed& followed, Jobs& jobs) : followed_(followed), jobs_(jobs) {}
  CommandLookup LookUp(const std::string& command) override;
  // A program's place here is the user's session; what is made ready is
  // the job it is measured in.
  void Prepare(const CommandLookup&) override {
    if (jobs_.on) jobs_.Ready();
  }
  Result<std::uint64_t> Start(const CommandLookup& found) override;
  bool GivesPlaces() override { return false; }
  Placement LastPlacement() override { return {}; }
  Placement PlacesHere() override { return {}; }
  // In UTF-8 bytes: each UTF-16 unit takes at most three.
  std::size_t LongestCommand() override { return 3 * kLongestCommandLine; }

 private:
  Followed& followed_;
  Jobs& jobs_;
};

class Win32Examiner final : public Examiner {
 public:
  // Whether the file found is a Windows program.
  Runnable CanRun(const CommandLookup& found) override;
  std::vector<OthersCanChange> WhoElseCanChange(const std::string& path) override;
  SwampedRule Swamped() override {
    return {SwampedRule::Looks::processors_busy, static_cast<int>(kBusyShare * 100)};
  }
};

class Win32Records final : public RunRecords {
 public:
  explicit Win32Records(Jobs& jobs) : jobs_(jobs) {}
  Win32Records(const Win32Records&) = delete;
  Win32Records& operator=(const Win32Records&) = delete;
  ~Win32Records();
  std::error_code Begin(std::string_view line, std::size_t keep) override;
  std::error_code Append(std::string_view line) override;
  Result<std::vector<std::string>> Runs() override;
  Result<std::string> Read(const std::string& run) override;
  std::string Folder() override;
  std::string WallClock() override;
  // Windows has no boot id of Linux's kind.
  std::string BootId() override { return {}; }
  // Each program's job is handed to orvane-measure.exe, beside orvane.exe:
  // a line on its standard input, with the job's handle as the helper
  // holds it.
  std::error_code Measure(int line, std::uint64_t pid, const std::string& scope,
                          std::chrono::milliseconds window) override;

 private:
  Jobs& jobs_;
  std::wstring file_;  // this run's, once begun
  HANDLE helper_ = nullptr, to_helper_ = nullptr;
};

// The backend's roles together, as wWinMain builds them.
class Win32LogIn final : public LogIn {
 public:
  Win32LogIn() = default;
  Win32LogIn(const Win32LogIn&) = delete;
  Win32LogIn& operator=(const Win32LogIn&) = delete;
  ~Win32LogIn();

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
  std::string EditedCopyOf(const std::string& target) override;

 private:
  // A change made, and what its target held: a value's bytes, or the file
  // it was kept in until Commit.
  struct Kept {
    std::string target;
    std::optional<std::string> before;
    std::wstring backup;
  };

  bool com_ = false;  // COM is initialised for the shortcuts
  std::map<std::string, std::string> approved_;  // each entry's switch in Task Manager, by where it is
  std::vector<Kept> kept_;
};

class Win32Platform {
 public:
  explicit Win32Platform(std::string arguments)
      : readiness(followed_), run(std::move(arguments), readiness), programs(followed_, jobs_), records(jobs_) {}
  Roles roles() { return {run, files, programs, records, run, readiness}; }
  ModeRoles mode_roles() { return {examiner, login}; }
  // Whether each program is started in a job of its own, to be measured.
  void MeasureEachProgram(bool on) { jobs_.on = on; }

 private:
  Followed followed_;
  Jobs jobs_;

 public:
  Win32Readiness readiness;
  Win32RunTime run;
  Win32Files files;
  Win32Programs programs;
  Win32Examiner examiner;
  Win32Records records;
  Win32LogIn login;
};

}  // namespace orvane::platform::win32
