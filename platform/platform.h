// What the launcher takes from the operating system and its run time.
//
// Every backend (POSIX, Windows, simulated) implements `Platform`; the launcher
// includes this header and nothing else from the system. Failures come back as
// values carrying the system's own error code; no exception crosses this
// interface, with the single documented exception of `UnloadAndExit` on the
// simulated backend, which must leave the handler without ending the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orvane::platform {

// How the process ends. The launcher picks the status; the backend hands it
// to the system. The message statuses follow <sysexits.h> so scripts can
// tell them apart.
enum class ExitStatus : int {
  launched_all = 0,         // the last program of the list was started (--check: no problem)
  some_not_started = 1,     // every slot had its turn, but a program could not start
  usage_error = 2,          // an unknown option or a wrong option value
  check_found_problems = 3,  // --check: the list has a problem
  no_arguments = 64,        // message A: nothing on the command line
  list_empty = 65,          // message C: the list holds no program
  list_file_unusable = 66,  // message B: the list file is missing or empty
  no_main_window = 71,      // the system could not make the hidden window (Windows)
};

// A value with the error that kept it from being produced (reproc++ style).
// When the error is set, the value is the type's default.
template <typename T>
using Result = std::pair<T, std::error_code>;

// The hidden window's timer. While enabled with a non-zero interval, the run
// time calls the window's timer handler each time the interval elapses, on the
// window's thread and never while a handler runs. Setting the interval starts
// the wait afresh, even with the same value; an interval of 0 never ticks.
class Timer {
 public:
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(std::chrono::milliseconds interval) = 0;

  // Settling (--settle): from now on, when a wait is over and the machine is
  // swamped (tasks kept waiting for a CPU, the disk or memory), the tick is
  // held back until it has settled, at most `most` longer. A system that
  // cannot be looked at delivers its ticks as before.
  virtual void HoldTicksWhileSwamped(std::chrono::milliseconds most) = 0;
  // How long the last tick was held back; 0 without settling.
  virtual std::chrono::milliseconds LastHeldBack() = 0;

 protected:
  ~Timer() = default;
};

// The hidden main window's two events, as the run time raises them: `Load`
// once at start, then `tmrDelay_Timer` at each tick of the window's timer,
// one at a time and never while another event runs.
class WindowEvents {
 public:
  virtual void Load() = 0;
  virtual void tmrDelay_Timer() = 0;

 protected:
  ~WindowEvents() = default;
};

// Receives the lines of a text file piece by piece, without terminators: the
// pieces of a line arrive in order, its last one with `line_ends` set (that
// one may be empty). Returns false to stop reading. A piece's view is valid
// only during the call.
using LineSink = std::function<bool(std::string_view piece, bool line_ends)>;

// Why a path names no usable list file, as far as the system can tell.
enum class ListFileTrouble {
  none,           // a regular, readable file with something in it
  not_found,      // nothing there, or a folder on the way is missing
  directory,
  not_regular,    // a device, pipe or socket
  hidden,         // its name starts with a dot, or the system marks it hidden
  empty,
  no_permission,  // to look there, or to read it
  unreadable,     // anything else the system refused
};

// What starting a command would hand the system, found without starting it.
struct CommandCheck {
  // POSIX: the words the program gets. Windows: the words a program that
  // follows the C run time's rules gets.
  std::vector<std::string> words;
  // Windows: the command line as CreateProcessW gets it; empty on POSIX.
  std::string command_line;
  // Where the program was found; empty when it was not.
  std::string program;
  // Why it cannot start ("firefx: not found in PATH"); empty when it can.
  std::string problem;
};

class Platform {
 public:
  // The command line after the program's own name and options, as one text;
  // empty when nothing follows them.
  virtual std::string ArgumentString() = 0;

  // A modal box with one OK button and no icon; returns once dismissed.
  // CR LF in the text is a line break. Where the system keeps such messages
  // (standard error), the text goes there too, followed by `detail`, a line
  // that says more (empty: none); the box shows the text alone.
  virtual void ShowMessage(std::string_view caption, std::string_view text,
                           std::string_view detail) = 0;

  // Text for the user on standard output (help, the check's report). Where
  // there is none (a Windows program started from a shortcut), a message
  // box captioned "Orvane" shows `brief` instead, or the text when `brief`
  // is empty.
  virtual void WriteOutput(std::string_view text, std::string_view brief) = 0;

  // Lines for standard error (reports of the run). Where there is none, text
  // that `must_be_seen` goes to a message box as with WriteOutput, and other
  // text is lost.
  virtual void WriteError(std::string_view text, bool must_be_seen) = 0;

  // The time on a monotonic clock, for reports of the run.
  virtual std::chrono::milliseconds Now() = 0;

  // The name of the first normal file (not hidden, not a directory or other
  // special entry) that `path` names, or empty text when none matches. Fails
  // when the probe cannot look at all (bad path, no permission, ...).
  virtual Result<std::string> ProbeDirectory(const std::string& path) = 0;

  // Opens `path` read-only, reads its length in bytes and closes it again.
  // Never creates, changes or locks the file, and never blocks but for a
  // lease or lock that the system breaks in bounded time.
  virtual Result<std::uint64_t> FileLength(const std::string& path) = 0;

  // Reads the text file at `path` line by line, in order, until its end or
  // until `sink` returns false. Lines end at LF, CR LF or a lone CR; a last
  // line without terminator counts; a UTF-8 byte-order mark at the very start
  // is dropped. No line is held whole: its pieces are handed over as they
  // are read. Returns the error that stopped the reading early, if any; the
  // lines delivered before it stand.
  virtual std::error_code ReadLines(const std::string& path,
                                    const LineSink& sink) = 0;

  // Starts the program that `command` names (program, then its arguments) in
  // a normal, activated window, without waiting for it. An error means that
  // nothing was started.
  virtual std::error_code StartProgram(const std::string& command) = 0;

  // The length in bytes beyond which no command can be started here; the
  // list reader holds no longer command than this.
  virtual std::size_t LongestCommand() = 0;

  // --- For explaining, never needed to run a list ---------------------------

  // What StartProgram would do with `command`, without starting anything.
  virtual CommandCheck CheckCommand(const std::string& command) = 0;

  // Why `path` names no usable list file.
  virtual ListFileTrouble DescribeListFile(const std::string& path) = 0;

  // What is wrong with a usable list file that a run would not notice: that
  // users other than its owner can change it or its folder. Whoever can
  // write the list runs programs as its user at log-in.
  virtual std::vector<std::string> CheckListFile(const std::string& path) = 0;

  // Where the user's guide is on this system ("/usr/share/doc/orvane/Readme.txt").
  virtual std::string GuideLocation() = 0;

  // When settling finds the machine swamped here, in words for --check.
  virtual std::string SwampedMeans() = 0;

  // The hidden main window's timer.
  virtual Timer& tmrDelay() = 0;

  // Destroys the main window with its timer and ends the process at once. No
  // event runs afterwards. (The simulated backend records the end and throws
  // `sim::ProgramEnded` out of the running handler instead.)
  [[noreturn]] virtual void UnloadAndExit(ExitStatus status) = 0;

 protected:
  ~Platform() = default;
};

}  // namespace orvane::platform
