// The options orvane takes before its argument string, its exit statuses,
// and its usage. Both are tables, written once: the parser and --help are
// made from them, and a test holds the manual page and the guide to them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// The longest --settle=SECONDS, and the cap without a value.
inline constexpr std::chrono::seconds kLongestSettle{3600};
inline constexpr std::chrono::seconds kDefaultSettle{30};
// How long a line waits for its conditions at most, by default and at the
// longest --wait-at-most=SECONDS.
inline constexpr std::chrono::seconds kDefaultWaitAtMost{30};
inline constexpr std::chrono::seconds kLongestWaitAtMost{3600};
// How many runs' records are kept.
inline constexpr std::size_t kRunsKept = 20;
// How long after its start each program is measured, by default and at the
// longest --measure=SECONDS.
inline constexpr std::chrono::seconds kDefaultMeasure{60};
inline constexpr std::chrono::seconds kLongestMeasure{600};

// How the process ends. The message statuses follow <sysexits.h> so that
// scripts can tell them apart.
enum class ExitStatus : int {
  launched_all = 0,          // the last program of the list was started (--check: no problem)
  some_not_started = 1,      // every slot had its turn, but a program could not start
  usage_error = 2,           // an unknown option or a wrong option value
  check_found_problems = 3,  // --check: the list has a problem
  no_such_run = 4,           // --report: no such run is recorded; --restore: no such adoption
  already_running = 5,       // the list is being run already: nothing started
  no_arguments = 64,         // message A: nothing on the command line
  list_empty = 65,           // message C: the list holds no program
  list_file_unusable = 66,   // message B: the list file is missing or empty
  part_missing = 69,         // a program of orvane's that the options need is not installed
  no_main_window = 71,       // the system could not make the hidden window (Windows)
  not_changed = 73,          // --adopt, --restore: a file or value could not be written; undone
  not_undone = 74,           // ... and some of what was changed could not be put back: named, and kept
                             // in the manifest for --restore
  conflict = 75,             // --adopt, --restore: something else has changed or holds what it would
                             // change: named; nothing was changed
};

// What an invocation does: run the list, or one of the rarer modes.
enum class Mode { run, check, report, adopt, restore };

struct Options {
  bool help = false;
  bool version = false;
  bool check = false;    // show the schedule and its problems; start nothing
  bool json = false;     // with check or report: as JSON lines
  bool verbose = false;  // report each start on standard error
  // With --settle: the longest extra wait after a pause while the machine
  // is swamped.
  std::optional<std::chrono::milliseconds> settle;
  // The cap on each line's wait for its conditions (--wait-at-most).
  std::chrono::milliseconds wait_at_most = kDefaultWaitAtMost;
  bool wait_at_most_given = false;
  bool no_record = false;  // write no record of the run
  // How long after its start each program is measured for the record
  // (--measure); zero: nothing is.
  std::chrono::milliseconds measure = kDefaultMeasure;
  // --report[=N]: show the N-th latest run's record (1: the latest).
  std::optional<int> report;
  bool svg = false;  // with --report: as an SVG picture
  bool suggest = false;  // with --report LISTFILE: the list as its records suggest it
  // --notify, --no-notify: a desktop notification when a program could not
  // be started, whatever standard error is; none when neither is given.
  std::optional<bool> notify;
  // --adopt: take the log-in's autostart entries into the list; with
  // --check, only show what that would do. --restore: hand them back.
  bool adopt = false;
  bool restore = false;
  // With --restore: put back also what was changed since adopting, keeping
  // what it holds now beside it.
  bool force = false;
  // What was wrong with the options, for standard error; empty when nothing.
  std::string usage_error;

  // What the options ask for (a usage error aside).
  Mode mode() const {
    return adopt ? Mode::adopt : restore ? Mode::restore : report ? Mode::report : check ? Mode::check : Mode::run;
  }
  // Whether the options ask for one of the modes that start nothing, to
  // be answered by frmModes rather than a run.
  bool AnsweredApart() const { return usage_error.empty() && !help && !version && mode() != Mode::run; }
};

// Reads the options at the front of `words` (the arguments after the
// program's name, or on Windows the blank-separated tokens of the command
// line): every word that starts with "-", up to the first other word, or up
// to and with "--", which ends them. Returns the options and the number of
// words they took; the words after those form the argument string. An
// unknown "-word" is a usage error, and so are one of the options among the
// words after the list's first, an option's value that it does not take,
// and options that do not go together (--json without --check or --report).
std::pair<Options, std::size_t> ParseOptions(std::span<const std::string_view> words);

// One option, as --help, the manual page and the guide name it.
struct OptionSpec {
  std::string_view name;        // "--settle"
  std::string_view short_name;  // "-h"; empty for none
  enum class Value { none, optional, required } value = Value::none;
  std::string_view value_name;  // "SECONDS"
  std::string_view help;        // for --help, wrapped to fit beside the name
};
std::span<const OptionSpec> OptionTable();

// One exit status, as --help and the documents name it.
struct StatusSpec {
  ExitStatus status;
  std::string_view meaning;
};
std::span<const StatusSpec> StatusTable();

// What --help prints: the usage, the options and the exit statuses, in the
// layout help2man and shell completion read.
std::string UsageText();

}  // namespace orvane
