// What the launcher takes from the operating system and its run time, as
// small roles, each answering one kind of question. Every backend (POSIX,
// Windows, simulated) implements each role; the launcher includes this header
// and nothing else from the system, and gets the roles together as `Roles`.
//
// A backend states facts (not found, owned by user 1001, writable by its
// group, which step failed with which system error); the launcher words them
// and chooses the exit status. Failures come back as values carrying the
// system's own error code; no exception crosses these interfaces, with the
// single documented exception of `UnloadAndExit` on the simulated backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orvane::platform {

// Texts cross these interfaces as UTF-8. `code` appended so, the one
// encoder of the launcher and the backends alike.
inline void AppendUtf8(std::string& out, char32_t code) {
  const auto byte = [&](char32_t value) { out += static_cast<char>(value); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

// A value with the error that kept it from being produced (reproc++ style).
// When the error is set, the value is the type's default.
template <typename T>
using Result = std::pair<T, std::error_code>;

// --- What a line waits for -------------------------------------------------------

// Something a program needs before it starts (a list line's conditions).
struct Condition {
  enum class Kind {
    tray,     // a system tray is ready
    window,   // the program before has shown a top-level window
    window_id,  // a top-level window whose app id or class is `name` exists
    exit,     // the program before has ended
    bus,      // `name` is owned on the session bus
    file,     // the path `name` exists
    network,  // a default route over an interface that is up
  };
  Kind kind = Kind::tray;
  std::string name;  // bus: the name; file: the path; window_id: the id

  bool operator==(const Condition&) const = default;
  auto operator<=>(const Condition&) const = default;
};

// What a tick waits for: every condition, about `program` for `window` and
// `exit` (the nearest earlier program started; none when none was, and
// then those two hold at once). Where a desktop shows windows without their
// process, the program's window is the first new one known by one of
// `names` (its file's name, the entry it was adopted from).
struct Awaited {
  std::vector<Condition> conditions;
  std::optional<std::uint64_t> program;
  std::vector<std::string> names;
};

// One look at a condition.
struct Looked {
  enum class State { holds, not_yet, cannot_tell };
  // Why the system cannot tell here; such a condition never holds.
  enum class Why {
    none,
    no_helper,         // the helper that watches the desktop is not installed
    no_session_bus,    // no session bus to ask
    no_display,        // no X display to look at
    no_desktop,        // neither a session bus nor an X display
    wayland,           // a Wayland desktop that shows no other program's windows
    wayland_x_only,    // a Wayland desktop that shows only the windows drawn through its X server
    desktop_unreachable,  // the session names its desktop's socket (SWAYSOCK, Hyprland's), and none answers there
    kwin_refused,      // KWin is there and did not run the helper's window script
    not_on_this_system,
    helper_stuck,      // the helper took no question: it is stuck on a desktop that never answers
    helper_cannot_run, // the helper ended before its first word: it cannot run here
    no_answer,         // the desktop did not answer in time
    failed,            // the system failed to answer (`error`)
  };
  State state = State::not_yet;
  Why why = Why::none;
  std::error_code error;
  // Windows can be seen, but without their process (a Wayland desktop that
  // shows only app ids): a program's window is known by its name.
  bool by_app_id = false;

  static Looked Holds(bool holds) { return {holds ? State::holds : State::not_yet, Why::none, {}}; }
  static Looked CannotTell(Why why, std::error_code error = {}) { return {State::cannot_tell, why, error}; }
};

inline bool AllHold(const std::vector<Looked>& looks) {
  for (const auto& looked : looks) {
    if (looked.state != Looked::State::holds) return false;
  }
  return true;
}

// How a tick's wait for conditions ended.
struct WaitEnd {
  std::chrono::milliseconds waited{0};  // from when the tick was otherwise due
  std::vector<Looked> looks;            // each condition at the end, in order

  // It went at the cap, not all holding.
  bool Capped() const { return !AllHold(looks); }
};

// --- The run ------------------------------------------------------------------

// The hidden window's timer. While enabled with a non-zero interval, the run
// time calls the window's timer handler each time the interval elapses, on the
// window's thread and never while a handler runs. Setting the interval starts
// the wait afresh, even with the same value; an interval of 0 never ticks.
class Timer {
 public:
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(std::chrono::milliseconds interval) = 0;

 protected:
  ~Timer() = default;
};

// What may hold the timer's tick back once its wait is over, in front of the
// tick (the timer itself only counts): the machine being swamped, and what
// the next line waits for. Each holds with its own cap; together, the tick
// goes once both let it.
class TickHolds {
 public:
  // Settling (--settle): from now on, when a wait is over and the machine is
  // swamped (tasks kept waiting for a CPU, the disk or memory), the tick is
  // held back until it has settled, at most `most` longer. A system that
  // cannot be looked at delivers its ticks as before.
  virtual void WhileSwamped(std::chrono::milliseconds most) = 0;
  // How long the last tick was held back by settling; 0 without it.
  virtual std::chrono::milliseconds LastHeldBack() = 0;

  // Readiness: once the next tick's wait is over, hold it until every
  // condition of `awaited` holds, at most `most` longer. Set after the
  // interval, for that tick alone. A condition that already holds adds
  // nothing; one the system cannot look at never holds.
  virtual void NextTickUntil(const Awaited& awaited, std::chrono::milliseconds most) = 0;
  // How the last tick's wait for conditions ended; none when it had none.
  virtual std::optional<WaitEnd> LastWait() = 0;

 protected:
  ~TickHolds() = default;
};

// The hidden main window's events, as the run time raises them: `Load` once
// at start, then `tmrDelay_Timer` at each tick of the window's timer, one at a
// time and never while another event runs. Where the system cannot make the
// window at all, `NoWindow` comes instead of `Load`: no tick could ever come.
class WindowEvents {
 public:
  virtual void Load() = 0;
  virtual void tmrDelay_Timer() = 0;
  virtual void NoWindow(std::error_code why) = 0;

 protected:
  ~WindowEvents() = default;
};

// The run itself: what it was given, what it tells the user, its clock and
// timer, and its end.
class RunTime {
 public:
  // The command line after the program's own name and options, as one text;
  // empty when nothing follows them.
  virtual std::string ArgumentString() = 0;

  // Texts for the user break their lines with CR LF or LF alike.
  //
  // A modal box with one OK button and no icon, captioned `caption`; returns
  // once dismissed. Where the system keeps such messages
  // (standard error), the text goes there too, followed by `detail`, a line
  // that says more (empty: none); the box shows the text alone.
  virtual void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) = 0;

  // Text the user asked for (help, the check's report), on standard output.
  // Where there is none (a Windows program started from a shortcut), the
  // backend shows what a box can hold.
  virtual void WriteOutput(std::string_view text) = 0;

  // Lines for standard error (reports of the run). Where there is none, text
  // that `must_be_seen` goes to a box as with WriteOutput; other text is lost.
  virtual void WriteError(std::string_view text, bool must_be_seen) = 0;

  // The time on a monotonic clock, for reports of the run.
  virtual std::chrono::milliseconds Now() = 0;

  // The user's guide as installed with the program; empty when it is not
  // there (a build tree).
  virtual std::string GuideLocation() = 0;

  // The hidden main window's timer, and what may hold its ticks back.
  virtual Timer& tmrDelay() = 0;
  virtual TickHolds& Holds() = 0;

  // Destroys the main window with its timer and ends the process at once with
  // `status`. No event runs afterwards. (The simulated backend records the end
  // and throws `sim::ProgramEnded` out of the running handler instead.)
  [[noreturn]] virtual void UnloadAndExit(int status) = 0;

 protected:
  ~RunTime() = default;
};

// --- The list file --------------------------------------------------------------

// Receives the lines of a text file piece by piece, without terminators: the
// pieces of a line arrive in order, its last one with `line_ends` set (that
// one may be empty). Returns false to stop reading. A piece's view is valid
// only during the call.
using LineSink = std::function<bool(std::string_view piece, bool line_ends)>;

// What one look at a list path found: enough to decide whether the file is
// usable, and to say why not.
struct ListFileFacts {
  // The directory probe, which matches normal files only (not hidden, not a
  // system file, folder or other special entry): the name it found, or empty;
  // `probe_error` when it could not look at all (a bad path, no permission).
  std::string probed_name;
  std::error_code probe_error;

  enum class Is {
    missing,    // nothing there, or a folder on the way is missing
    file,       // a regular file (after symbolic links)
    directory,
    other,      // a device, pipe or socket: no length, no end
    unknown,    // the system would not say
  };
  Is is = Is::unknown;
  bool hidden = false;  // a leading dot, or the system's hidden or system mark
  std::uint64_t size = 0;

  // Opening it read-only and reading its length; none when it would not open.
  std::optional<std::uint64_t> length;
  // Looking at it or opening it was refused for lack of permission.
  bool denied = false;
};

// The lock that lets one run of a list go at a time.
struct ListLock {
  enum class State {
    held,         // this process holds it, until it ends
    busy,         // another run holds it
    unavailable,  // no lock can be taken here (`error`): nothing holds it
  };
  State state = State::unavailable;
  std::optional<std::uint64_t> holder;  // busy: the other run's process id, when known
  std::error_code error;
};

// How this system's shell takes a path that holds blanks or quotes.
enum class Quoting {
  posix_shell,  // 'a path', a quote in it written '\''
  windows,      // "a path" (no path holds a double quote)
};

class ListFiles {
 public:
  // Looks at `path` once: probes the directory, then opens the file read-only
  // and reads its length. Never creates, changes or locks the file, and never
  // blocks but for a lease or lock that the system breaks in bounded time.
  virtual ListFileFacts Examine(const std::string& path) = 0;

  // Reads the text file at `path` line by line, in order, until its end or
  // until `sink` returns false. Lines end at LF, CR LF or a lone CR; a last
  // line without terminator counts; a UTF-8 byte-order mark at the very start
  // is dropped. Lines are handed over as they are read, so that a long line
  // costs no more than the backend's buffer (POSIX: 64 KiB; Windows gathers a
  // line of up to 1 MiB to tell UTF-8 from the ANSI code page). Returns the
  // error that stopped the reading early, if any; the lines delivered before
  // it stand.
  virtual std::error_code ReadLines(const std::string& path, const LineSink& sink) = 0;

  // How a path is quoted for the user here.
  virtual Quoting PathQuoting() = 0;

  // `path` made absolute, with symbolic links resolved: what names the list
  // for the lock of its run, in its record and for --report. `path` made
  // absolute as written where it cannot be resolved (it does not exist).
  virtual std::string AbsolutePath(const std::string& path) = 0;

  // Takes the lock of the list at `absolute` (an AbsolutePath): one run of
  // a list at a time. A lock taken is held until the process ends, and the
  // system lets go of it when the process dies, whatever kills it; it is
  // never inherited by the programs started.
  virtual ListLock HoldRun(const std::string& absolute) = 0;
  // Takes the user's lock of adopting and handing back: the entries and
  // orvane's own entry are shared by every list, so one --adopt or
  // --restore at a time, whichever list it names. Held until the process
  // ends, as HoldRun's.
  virtual ListLock HoldAdoptions() = 0;

  // Where what adopting changed for the list at `absolute` is kept, beside
  // the records of runs; empty when there is no state folder that may hold
  // it. With `make`, its folders are made (for the user alone).
  virtual std::string ManifestOf(const std::string& absolute, bool make) = 0;
  // Every manifest there is, of every list adopted into.
  virtual Result<std::vector<std::string>> Adoptions() = 0;

 protected:
  ~ListFiles() = default;
};

// --- Programs --------------------------------------------------------------------

// Why a command cannot be started, as far as the system can tell without
// starting it.
enum class CommandTrouble {
  none,
  quote_left_open,
  ends_with_backslash,
  nul_byte,          // no program can be given one
  no_words,          // only blanks
  empty_name,        // the first word is empty ('' or "")
  too_long,          // longer than the system takes (LongestCommand)
  not_found,         // a named file that is not there
  not_found_in_path,    // POSIX: a name without a slash that no PATH folder holds
  not_found_by_search,  // Windows: nowhere CreateProcessW looks
  directory,
  not_executable,
  // What only a look inside the file or at the sizes tells (--check):
  interpreter_missing,     // a script whose #! names no file
  interpreter_cannot_run,  // ... or one that cannot run
  not_a_program,           // not a program for this machine (a text file, a truncated or foreign one)
  word_too_long,           // one word longer than the system takes for one
  arguments_too_long,      // the words and the environment together
};

// What starting a command hands the system, found once: the run starts
// exactly this, and --check shows it.
struct CommandLookup {
  std::string command;  // as written in the list
  // POSIX: the words the program gets. Windows: the words a program that
  // follows the C run time's rules gets.
  std::vector<std::string> words;
  // Windows: the command line as CreateProcessW gets it; empty on POSIX.
  std::string command_line;
  // The file that runs, as found; empty when none was.
  std::string program;
  // Windows: the part of the command that named it, as CreateProcessW reads
  // an unquoted one (up to the blank after which a program was found).
  std::string named_by;
  // Why it cannot start, and the system's error a start reports for it.
  CommandTrouble trouble = CommandTrouble::none;
  std::error_code error;
  // What the desktop knows the program by (the entry it was adopted from,
  // else its file's name), and a line that says what it is, set by the
  // launcher: they name the program's place of its own and describe it.
  std::string app_id;
  std::string description;
};

// Where a started program runs beside orvane: in a place of its own (a
// systemd scope), so that it neither lives nor dies with orvane's own unit,
// or in orvane's own control group, and why.
struct Placement {
  std::string scope;  // its own unit; empty when it shares orvane's group
  enum class Shared {
    none,                // it has a place of its own
    no_manager,          // no service manager on the session bus (or no bus): `detail`
    no_answer,           // the manager never answered in time; not asked again this run
    late,                // its scope (`scope`) was asked for but not there by its start: it moves in
                         // once made, and what it started before that stays in orvane's group
    refused,             // the manager refused this one (`detail`)
    no_helper,           // the helper that asks the manager is not installed
    not_on_this_system,  // this system gives programs no such place
  };
  Shared shared = Shared::not_on_this_system;
  std::string detail;
};

class Programs {
 public:
  // Splits `command` into the program and its arguments and finds the
  // program as the system would start it (POSIX: a name without a slash in
  // PATH; Windows: where CreateProcessW looks). The run and --check share it.
  virtual CommandLookup LookUp(const std::string& command) = 0;

  // Gets what `found` names ready to start during the pause before its turn
  // (where programs get a place of their own, the place is made while the
  // program is held before it runs), so that Start only lets it run.
  // Starting anything else, or readying another, drops what was readied.
  virtual void Prepare(const CommandLookup& found) = 0;

  // Starts what `found` names, without waiting for it (Windows: in a normal,
  // activated window), and returns its process id. An error means that
  // nothing was started; a lookup with trouble starts nothing and returns its
  // error.
  virtual Result<std::uint64_t> Start(const CommandLookup& found) = 0;

  // Whether programs get places of their own here, named by their app id:
  // looked at once, without asking the system's manager (that is Start's).
  virtual bool GivesPlaces() = 0;
  // Where the program of the last Start that succeeded runs.
  virtual Placement LastPlacement() = 0;
  // Where programs would go here, asked of the system now (--check),
  // answered within a few seconds.
  virtual Placement PlacesHere() = 0;

  // The length in bytes beyond which no command can be started here; the
  // list reader holds no longer command than this.
  virtual std::size_t LongestCommand() = 0;

 protected:
  ~Programs() = default;
};

// --- What --check asks beyond a run ----------------------------------------------

// Someone besides the user (and root or the system) who can change a list
// file or a folder on its way, and so choose what runs at log-in.
struct OthersCanChange {
  std::string path;  // the file or folder at fault
  bool folder = false;
  enum class Who {
    owner,     // another user owns it
    user,      // another user can write to it (an access list's entry)
    group,     // a group the user does not own alone can write to it
    everyone,  // every user can write to it
  };
  Who who = Who::everyone;
  std::uint32_t id = 0;  // the owner's, user's or group's number
  std::string name;      // the account, where the system names it (Windows)
  std::string fix;       // the command that mends it, the path aside
};

// When settling counts the machine as swamped.
struct SwampedRule {
  enum class Looks {
    tasks_waiting,    // the share of time in which tasks waited (Linux's pressure stall information)
    processors_busy,  // the share of time the processors were busy
  };
  Looks looks = Looks::tasks_waiting;
  int percent = 10;  // more than this share counts
};

// What the system would say of starting a program, found without starting it.
struct Runnable {
  CommandTrouble trouble = CommandTrouble::none;
  std::string interpreter;  // a script's, when it is the trouble
  std::size_t word = 0;     // word_too_long: which, from 0
  std::size_t size = 0;     // what was too long, in bytes (Windows: UTF-16 units)
  std::size_t limit = 0;    // what the system takes
};

class Examiner {
 public:
  // What the system would say of starting `found`, beyond the lookup: a
  // named file that is missing, a folder or not executable; a script whose
  // interpreter is missing; a file that is not a program for this machine;
  // words longer than the system takes.
  virtual Runnable CanRun(const CommandLookup& found) = 0;

  // Who else can change the list file at `path`, or the folder it is in.
  virtual std::vector<OthersCanChange> WhoElseCanChange(const std::string& path) = 0;

  // When settling finds the machine swamped here.
  virtual SwampedRule Swamped() = 0;

 protected:
  ~Examiner() = default;
};

// --- The record of each run ---------------------------------------------------------

// Where runs are recorded: one file of JSON lines a run, in the user's state
// folder ($XDG_STATE_HOME/orvane, %LOCALAPPDATA%\Orvane), the newest kept.
class RunRecords {
 public:
  // Begins this run's record with its first line: makes the folder (for the
  // user alone) and a file of its own, numbered after the others, and
  // removes all but the newest `keep` runs, never this one. Refuses a folder
  // that another user owns or others can write to (permission_denied).
  // Until it has begun, nothing is written.
  virtual std::error_code Begin(std::string_view line, std::size_t keep) = 0;
  // Adds a line to this run's record, with one write, so that a run killed
  // at any point leaves whole lines.
  virtual std::error_code Append(std::string_view line) = 0;

  // The runs recorded, newest first (in the order they began), by name;
  // an error when the folder is there but may not be read (the same rules
  // as for writing: another user's, or one others can write to).
  virtual Result<std::vector<std::string>> Runs() = 0;
  virtual Result<std::string> Read(const std::string& run) = 0;

  // The state folder, for messages and the guide.
  virtual std::string Folder() = 0;
  // The wall clock now, as ISO 8601 with its offset, for the record's start.
  virtual std::string WallClock() = 0;
  // What tells this boot from others (Linux's boot id); empty where none.
  virtual std::string BootId() = 0;

  // Has the program of the record's line `line` (from 1), started as `pid`
  // (in its own `scope`; empty when it shares orvane's place), measured over
  // `window` from its start by a helper that outlives the run and adds the
  // figures to this run's record. The first call starts that helper, after
  // the record has begun; why nothing can be measured here, if so.
  virtual std::error_code Measure(int line, std::uint64_t pid, const std::string& scope,
                                  std::chrono::milliseconds window) = 0;

 protected:
  ~RunRecords() = default;
};

// --- Telling the user at log-in ------------------------------------------------------

class Notices {
 public:
  // Whether a person reads standard error as it is written (a terminal).
  virtual bool ErrorsAreRead() = 0;
  // Shows one notification on the desktop (Linux: the freedesktop
  // notification service on the session bus; Windows: a balloon of the
  // notification area) and returns without waiting for anyone to read it.
  // Where there is no desktop to show it, nothing happens.
  virtual void Notify(std::string_view summary, std::string_view body) = 0;

 protected:
  ~Notices() = default;
};

// --- Readiness, beyond the run's held ticks ------------------------------------------

class Readiness {
 public:
  // Whether each of `conditions` holds now, for --check, asked all at once
  // and answered within a few seconds in all (what has not answered by
  // then cannot be told); for `window` and `exit`, which are about a
  // program not started yet, only whether they can be seen here (`holds`
  // when they can).
  virtual std::vector<Looked> LookNow(const std::vector<Condition>& conditions) = 0;
  // Before the first start of a run whose lines wait for `window` or
  // `exit`: from now on each program started is kept track of, so that its
  // end cannot be missed nor its process id taken by another. With
  // `windows`, windows are watched from the first start on, so that each
  // later program's window is known to be new.
  virtual void FollowPrograms(bool windows) = 0;

 protected:
  ~Readiness() = default;
};

// --- What starts at log-in (--adopt, --restore, --check) ------------------------------

// One thing the desktop starts at log-in by itself, as the system reads it:
// an autostart entry (Linux), a Run value or a Startup-folder shortcut
// (Windows). Only the first of each name: those it hides start nothing.
struct StartupEntry {
  std::string name;   // the entry's file name, the Run value's name, the shortcut's name
  std::string where;  // where it is: its file, or its registry value
  bool users = true;  // the user's own (their folder, HKCU), not the machine's

  // Why it does not start at log-in by itself; none when it does.
  enum class Off {
    none,
    hidden,                 // Hidden=true
    not_in_this_desktop,    // OnlyShowIn or NotShowIn rule this desktop out
    try_exec_missing,       // TryExec names no program that is there
    not_an_application,     // Type is not Application
    switched_off,           // X-GNOME-Autostart-enabled=false; off in Task Manager (Windows)
    skipped_under_systemd,  // X-systemd-skip=true
    desktop_part,           // the desktop's own start-up (its start-up phases)
    missing,                // a link to nothing (`off_key`: why), which no session can read
  };
  Off off = Off::none;
  std::string off_key;  // the key and value that say so, as written

  // Why orvane cannot start it as the desktop does; none when it can.
  enum class Trouble {
    none,
    unreadable,      // not a desktop entry, or not readable (`detail`)
    no_command,      // it names no command
    unparsable,      // its command cannot be split into words (`detail`)
    terminal,        // it runs in a terminal the desktop opens for it
    link,            // the user's entry is a symbolic link (to keep, not to replace)
    working_folder,  // it starts in a folder of its own (`detail`), which a list line cannot say
    condition,       // the session starts it only when a condition (`detail`) holds at log-in
    some_desktops,   // it starts in some desktops only (`detail`: its OnlyShowIn or NotShowIn)
    window_state,    // its window starts minimized or maximized (`detail`), which a list line cannot say
    readers_differ,  // the desktops' readers of entries take it differently (`detail`: where)
  };
  Trouble trouble = Trouble::none;
  std::string detail;

  // What it starts: the command as the entry writes it, the words the
  // program gets, and the command a list line holds to start exactly
  // those (empty when none can).
  std::string written;
  std::vector<std::string> words;
  std::string command;

  bool wants_tray = false;          // it asks to start once there is a tray
  std::optional<int> delay_s;       // it asks to start this long after log-in
  std::string app_id;               // what its windows are known by
  std::string adopted_for;          // orvane adopted it for this list; empty when not
  // The desktops it starts in, where an account has several: its OnlyShowIn
  // or NotShowIn as written, empty for every desktop; none where there is one.
  std::optional<std::string> desktops;
};

// A file or a registry value as adopting changes it, in the system's own
// bytes: before and after (none: it is not there).
struct StartupChange {
  std::string target;
  std::optional<std::string> before, after;

  bool operator==(const StartupChange&) const = default;
};

// The entry that starts orvane at log-in, or why none can be written.
struct Registration {
  StartupChange change;
  enum class Trouble {
    none,
    no_program,      // the orvane program itself is not where it is installed
    no_folder,       // there is no folder for the entry (no home)
    not_text,        // a path holds bytes an entry cannot hold (not UTF-8, control characters)
    misread,         // a path holds a character the session's reader of entries misreads
    failed,          // the system's error
  };
  Trouble trouble = Trouble::none;
  std::string detail;  // misread: the character
  std::error_code error;
};

// A way the system starts orvane at log-in besides the entries (an enabled
// systemd unit; a logon task): where, and the argument string it gives.
struct OtherStart {
  std::string where;
  std::string arguments;
};

// The error of a change refused because its target no longer holds what
// it held when it was read.
std::error_code ChangedMeanwhile();

class LogIn {
 public:
  // What the desktop starts at log-in here. `mark` is what an entry adopted
  // now is marked with (the list's absolute path).
  virtual Result<std::vector<StartupEntry>> Entries(const std::string& mark) = 0;
  // The ways orvane is started at log-in other than the entries.
  virtual std::vector<OtherStart> OtherStarts() = 0;
  // The change that makes the entry starting orvane with `arguments` at
  // log-in, orvane named by its absolute path.
  virtual Registration Registering(const std::string& arguments) = 0;
  // The change that stops `entry` starting by itself, marked with `mark`,
  // in the way the desktop's own settings do it.
  virtual Result<StartupChange> Stopping(const StartupEntry& entry, const std::string& mark) = 0;

  // Whether adopting may change `target` here, the list aside: an entry in
  // the user's own folder of autostart entries (Linux); a Run value or a
  // switch of Task Manager's (Windows). A manifest that names anything else
  // was edited or damaged, and is never followed.
  virtual bool MayChange(const std::string& target) = 0;

  // What `target` holds now; none when it is not there.
  virtual Result<std::optional<std::string>> Read(const std::string& target) = 0;
  // Makes `target` hold `content` (none: removes it), at once and whole
  // (write, flush to the disk, rename), keeping what it held until Commit, so
  // that Undo can put that back without writing anything: a full disk
  // cannot stop the undoing.
  // It changes nothing and fails with ChangedMeanwhile() when `target` no
  // longer holds `expected`: something else changed it since it was read.
  virtual std::error_code Change(const std::string& target, const std::optional<std::string>& expected,
                                 const std::optional<std::string>& content) = 0;
  virtual std::error_code Undo(const std::string& target) = 0;
  // The changes made stand: what they replaced goes.
  virtual void Commit() = 0;
  // Removes what a change of `target` that was stopped half-way (the
  // process killed) may have left beside it.
  virtual void ClearLeftovers(const std::string& target) = 0;
  // Where a copy of what `target` holds can be kept that the desktop never
  // reads (its folder, or orvane's own): for a file the user changed after
  // adopting, which --restore --force replaces.
  virtual std::string EditedCopyOf(const std::string& target) = 0;

 protected:
  ~LogIn() = default;
};

// Every role a run takes; a backend hands over its own.
struct Roles {
  RunTime& run;
  ListFiles& files;
  Programs& programs;
  RunRecords& records;
  Notices& notices;
  Readiness& readiness;
};

// What only the modes that start nothing ask for besides (--check,
// --adopt, --restore): a run has no need of them.
struct ModeRoles {
  Examiner& examiner;
  LogIn& login;
};

}  // namespace orvane::platform
