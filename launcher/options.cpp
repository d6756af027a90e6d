#include "launcher/options.h"

#include <charconv>
#include <cmath>
#include <string>

namespace orvane {

namespace {

// The SECONDS of --settle=SECONDS and --wait-at-most=SECONDS: a plain
// decimal number from 0 to 3600.
std::optional<std::chrono::milliseconds> Seconds(std::string_view text) {
  double seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                            std::chars_format::fixed);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds >= 0) ||
      seconds > static_cast<double>(kLongestSettle.count())) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Exactly one of orvane's options, as typed.
bool IsOption(std::string_view word) {
  return word == "--help" || word == "-h" || word == "--version" || word == "-V" || word == "--check" ||
         word == "--json" || word == "--verbose" || word == "--settle" || word.starts_with("--settle=") ||
         word.starts_with("--wait-at-most=") || word == "--no-record" || word == "--report" || word.starts_with("--report=") || word == "--svg" ||
         word == "--notify" || word == "--no-notify";
}

// The N of --report=N: a whole number from 1 to 20.
std::optional<int> RunNumber(std::string_view text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || number < 1 ||
      number > static_cast<int>(kRunsKept)) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::pair<Options, std::size_t> ParseOptions(std::span<const std::string_view> words) {
  Options options;
  std::size_t used = 0;
  for (; used < words.size() && words[used].starts_with("-"); ++used) {
    const auto word = words[used];
    if (word == "--") {
      ++used;
      break;
    }
    if (word == "--help" || word == "-h") {
      options.help = true;
    } else if (word == "--version" || word == "-V") {
      options.version = true;
    } else if (word == "--check") {
      options.check = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == "--verbose") {
      options.verbose = true;
    } else if (word == "--settle") {
      options.settle = kDefaultSettle;
    } else if (word.starts_with("--settle=")) {
      const auto value = word.substr(9);
      options.settle = Seconds(value);
      if (!options.settle && options.usage_error.empty()) {
        options.usage_error = "--settle takes seconds from 0 to " + std::to_string(kLongestSettle.count()) +
                              ", not '" + std::string(value) + "'";
      }
    } else if (word.starts_with("--wait-at-most=")) {
      const auto value = word.substr(15);
      const auto most = Seconds(value);
      options.wait_at_most = most.value_or(kDefaultWaitAtMost);
      if (!most && options.usage_error.empty()) {
        options.usage_error = "--wait-at-most takes seconds from 0 to " + std::to_string(kLongestWaitAtMost.count()) +
                              ", not '" + std::string(value) + "'";
      }
    } else if (word == "--no-record") {
      options.no_record = true;
    } else if (word == "--report") {
      options.report = 1;
    } else if (word.starts_with("--report=")) {
      const auto value = word.substr(9);
      options.report = RunNumber(value);
      if (!options.report && options.usage_error.empty()) {
        options.usage_error = "--report takes a run from 1 (the latest) to " + std::to_string(kRunsKept) + ", not '" +
                              std::string(value) + "'";
      }
    } else if (word == "--svg") {
      options.svg = true;
    } else if (word == "--notify" || word == "--no-notify") {
      options.notify = word == "--notify";
    } else if (options.usage_error.empty()) {
      options.usage_error = "unknown option '" + std::string(word) + "'";
    }
  }
  // An option after the list would otherwise join the argument string and
  // run the list ("list|5 --check" reads as a pause of 5): it was surely
  // meant for orvane.
  for (std::size_t later = used + 1; later < words.size() && options.usage_error.empty(); ++later) {
    if (IsOption(words[later])) {
      options.usage_error = "'" + std::string(words[later]) + "' comes after the list: options go before the list";
    }
  }
  if (options.json && !options.check && !options.report && options.usage_error.empty()) {
    options.usage_error = "--json goes with --check or --report";
  }
  if (options.svg && !options.report && options.usage_error.empty()) {
    options.usage_error = "--svg goes with --report";
  }
  return {options, used};
}

std::string_view UsageText() {
  return
      "Usage: orvane [OPTION]... 'LISTFILE[|SECONDS]'\n"
      "Start the programs of LISTFILE one after another, with a pause before each.\n"
      "\n"
      "LISTFILE names one program per line, with its arguments, and after a bar\n"
      "the pause in seconds before it starts: program [arguments][|pause]. A line\n"
      "without a bar waits 5 seconds; SECONDS, from 1 to 30, replaces a pause that\n"
      "is missing after its bar or unusable. After a second bar, words the program\n"
      "waits for once its pause is over: tray, window, exit, network, bus=NAME,\n"
      "file=PATH (see the guide). Quote the whole argument in a shell, which would\n"
      "take the bar for a pipe.\n"
      "\n"
      "Options, before LISTFILE only (-- ends them; a LISTFILE that begins with -\n"
      "goes after --):\n"
      "      --check             show the schedule the list would follow and its\n"
      "                            problems, then end without starting anything\n"
      "      --json              with --check: one JSON object per line of the list;\n"
      "                            with --report: the record's lines\n"
      "      --verbose           report each start on standard error\n"
      "      --settle[=SECONDS]  after each pause, wait on while the machine is\n"
      "                            swamped, at most SECONDS more (default 30)\n"
      "      --wait-at-most=SECONDS  wait at most SECONDS (default 30) for what a\n"
      "                            line waits for, then start its program anyway\n"
      "      --no-record         keep no record of this run\n"
      "      --report[=N]        show the record of the latest run (or the N-th\n"
      "                            latest; of LISTFILE's runs when it is given)\n"
      "      --svg               with --report: draw it as an SVG picture\n"
      "      --notify            a desktop notification when a program could not\n"
      "                            start, even with standard error on a terminal\n"
      "      --no-notify         no such notification\n"
      "  -h, --help              display this help and exit\n"
      "  -V, --version           output version information and exit\n"
      "\n"
      "Exit status:\n"
      "   0  every program was started (--check: every program can start)\n"
      "   1  a program could not be started; the others were, on time\n"
      "   2  an unknown option, or an option's value is wrong\n"
      "   3  --check found a problem\n"
      "  64  no argument string was given\n"
      "  65  the list names no program\n"
      "  66  the list file does not exist, is empty, hidden or not a regular file\n"
      "  71  (Windows) the system could not make orvane's hidden window\n"
      "\n"
      "Check a list with --check before relying on it at log-in. The user's guide\n"
      "is Readme.txt (section II-C: the command line); see also orvane(1).\n";
}

}  // namespace orvane
