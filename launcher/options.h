// The options orvane takes before its argument string, and its usage.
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

struct Options {
  bool help = false;
  bool version = false;
  bool check = false;    // show the schedule and its problems; start nothing
  bool json = false;     // with check: as JSON lines
  bool verbose = false;  // report each start on standard error
  // With --settle: the longest extra wait after a pause while the machine
  // is swamped.
  std::optional<std::chrono::milliseconds> settle;
  // The cap on each line's wait for its conditions (--wait-at-most).
  std::chrono::milliseconds wait_at_most = kDefaultWaitAtMost;
  bool no_record = false;  // write no record of the run
  // --report[=N]: show the N-th latest run's record (1: the latest).
  std::optional<int> report;
  bool svg = false;  // with --report: as an SVG picture
  // --notify, --no-notify: a desktop notification when a program could not
  // be started, whatever standard error is; none when neither is given.
  std::optional<bool> notify;
  // What was wrong with the options, for standard error; empty when nothing.
  std::string usage_error;
};

// Reads the options at the front of `words` (the arguments after the
// program's name, or on Windows the blank-separated tokens of the command
// line): every word that starts with "-", up to the first other word, or up
// to and with "--", which ends them. Returns the options and the number of
// words they took; the words after those form the argument string. An
// unknown "-word" is a usage error, and so are one of the options among the
// words after the list's first, --json without --check and a --settle value
// or --wait-at-most value that is not seconds from 0 to 3600.
std::pair<Options, std::size_t> ParseOptions(std::span<const std::string_view> words);

// What --help prints: the usage, the options and the exit statuses, in the
// layout help2man and shell completion read.
std::string_view UsageText();

}  // namespace orvane
