/*
 * Parses the words before the argument string into an Options value and builds --help, both from
 * two tables: kOptions pairs each option's spec with its rules on what it goes with and a setter,
 * and kStatuses lists the exit statuses. ParseOptions looks each word up with Find and lets that
 * option's setter fill Options and note a bad value. It then checks for options after the list
 * and, last, runs Conflict over the names given; only the first usage error is kept. OptionTable
 * and StatusTable expose the specs, and UsageText lays out both tables in columns, in table order.
 */
#include "launcher/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "launcher/delays.h"

namespace orvane {

namespace {

using Value = OptionSpec::Value;

// The SECONDS of --settle=SECONDS and --wait-at-most=SECONDS: a plain
// decimal number from 0 to `longest`.
std::optional<std::chrono::milliseconds> Seconds(std::string_view text, std::chrono::seconds longest) {
  double seconds = -1;
  // Fixed format takes digits and a point but no exponent: in "1e3" parsing stops at the 'e', so
  // the end test below fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                            std::chars_format::fixed);
  // Empty text, a parse error, trailing characters, a negative number, a NaN (for which seconds >=
  // 0 is false) and anything above `longest` all give no value; 0 and `longest` themselves pass.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(seconds >= 0) ||
      seconds > static_cast<double>(longest.count())) {
    return std::nullopt;
  }
  // Rounded to the nearest millisecond: "1.5" gives 1500 ms, and "0.0004" gives 0 ms.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The N of --report=N: a whole number from 1 to 20.
std::optional<int> RunNumber(std::string_view text) {
  int number = 0;
  // Base 10 with no sign allowed before the digits: "+3" is a parse error, "3x" fails the end
  // test, and "21" fails the range test because kRunsKept is 20.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || number < 1 ||
      number > static_cast<int>(kRunsKept)) {
    return std::nullopt;
  }
  return number;
}

// Sets what an option means; `value` is what followed its '=', none without
// one. Says in `error` what is wrong with the value.
using Setter = void (*)(Options& options, std::optional<std::string_view> value, std::string& error);

// What an option goes with, by the other options' names.
struct Rules {
  // Each array holds up to two names. An empty name is an unused place, so {} means no rule, and
  // Conflict skips the empty places.
  std::array<std::string_view, 2> not_with{};   // never with these
  std::array<std::string_view, 2> only_with{};  // only with one of these (none: with anything)
  // A run_only option conflicts with any option marked not_a_run; --check is not marked, so
  // run_only options go with it.
  bool run_only = false;                        // it means something to a run (or --check) alone
  bool not_a_run = false;                       // a mode that runs nothing, which run_only ones do not go with
};

// One row of kOptions. The table's order is the order Find tries, --help lists, and Conflict
// reports in.
struct Option {
  OptionSpec spec;
  Rules rules;
  Setter set;
};

void SecondsOption(std::string_view name, std::optional<std::string_view> value, std::chrono::seconds longest,
                   std::optional<std::chrono::milliseconds>& into, std::string& error) {
  // A missing value reaches Seconds as empty text and is rejected like any bad one. With a bad
  // value `into` is left empty and `error` names the range, for example "--settle takes seconds
  // from 0 to 3600, not 'x'".
  into = Seconds(value.value_or(""), longest);
  if (!into) {
    error = std::string(name) + " takes seconds from 0 to " + std::to_string(longest.count()) + ", not '" +
            std::string(value.value_or("")) + "'";
  }
}

// The seconds of an option that needs them; `fallback` when they are not
// seconds within `longest` (and `error` says so).
std::chrono::milliseconds SecondsOr(std::string_view name, std::optional<std::string_view> value,
                                    std::chrono::seconds longest, std::chrono::milliseconds fallback,
                                    std::string& error) {
  std::optional<std::chrono::milliseconds> seconds;
  SecondsOption(name, value, longest, seconds, error);
  // The fallback keeps the option's default in Options, while the error still becomes
  // ParseOptions' usage error.
  return seconds.value_or(fallback);
}

// Continuation lines of a help text begin with '\n'; --help indents them.
constexpr Option kOptions[] = {
    {{"--check", "", Value::none, "",
      "show the schedule the list would follow and its\n"
      "problems, then end without starting anything;\n"
      "with --adopt, what adopting would change"},
     {.not_with = {"--report", "--restore"}},
     [](Options& o, auto, auto&) { o.check = true; }},
    {{"--json", "", Value::none, "",
      "with --check: one JSON object per line of the list;\n"
      "with --report: the record's lines"},
     {.not_with = {"--svg"}, .only_with = {"--check", "--report"}},
     [](Options& o, auto, auto&) { o.json = true; }},
    {{"--verbose", "", Value::none, "", "report each start on standard error"},
     {.run_only = true},
     [](Options& o, auto, auto&) { o.verbose = true; }},
    {{"--settle", "", Value::optional, "SECONDS",
      "after each pause, wait on while the machine is\n"
      "swamped, at most SECONDS more (default 30)"},
     {.run_only = true},
     [](Options& o, std::optional<std::string_view> value, std::string& error) {
       // A bare --settle takes the default cap; "--settle=" gives empty text, which Seconds
       // rejects.
       if (!value) {
         o.settle = kDefaultSettle;
       } else {
         SecondsOption("--settle", value, kLongestSettle, o.settle, error);
       }
     }},
    {{"--wait-at-most", "", Value::required, "SECONDS",
      "wait at most SECONDS (default 30) for what a\n"
      "line waits for, then start its program anyway"},
     {.run_only = true},
     [](Options& o, std::optional<std::string_view> value, std::string& error) {
       // The value is required, so ParseOptions has already rejected the bare word before this
       // setter runs.
       o.wait_at_most = SecondsOr("--wait-at-most", value, kLongestWaitAtMost, kDefaultWaitAtMost, error);
       // Set even when the seconds were wrong, the default then staying in wait_at_most.
       o.wait_at_most_given = true;
     }},
    {{"--no-record", "", Value::none, "", "keep no record of this run"},
     {.run_only = true},
     [](Options& o, auto, auto&) { o.no_record = true; }},
    {{"--measure", "", Value::required, "SECONDS",
      "record each program's CPU time, storage read and\n"
      "written and peak memory over the first SECONDS\n"
      "after its start (default 60; 0: measure nothing)"},
     {.run_only = true},
     [](Options& o, std::optional<std::string_view> value, std::string& error) {
       // --measure=0 is accepted and gives a zero duration, which the record takes as measuring
       // nothing.
       o.measure = SecondsOr("--measure", value, kLongestMeasure, kDefaultMeasure, error);
     }},
    {{"--report", "", Value::optional, "N",
      "show the record of the latest run (or the N-th\n"
      "latest; of LISTFILE's runs when it is given)"},
     {.not_with = {"--adopt", "--restore"}, .not_a_run = true},
     [](Options& o, std::optional<std::string_view> value, std::string& error) {
       // Without '=' this is the latest run, 1. A value outside 1 to kRunsKept leaves no run, so
       // *value below is read only when a value was given.
       o.report = value ? RunNumber(*value) : std::optional(1);
       if (!o.report) {
         error = "--report takes a run from 1 (the latest) to " + std::to_string(kRunsKept) + ", not '" +
                 std::string(*value) + "'";
       }
     }},
    {{"--svg", "", Value::none, "", "with --report: draw it as an SVG picture"},
     {.only_with = {"--report"}},
     [](Options& o, auto, auto&) { o.svg = true; }},
    {{"--suggest", "", Value::none, "",
      "with --report LISTFILE: the list as what its\n"
      "programs cost at log-in suggests it, as a diff,\n"
      "with the evidence (the list is not written)"},
     {.not_with = {"--json", "--svg"}, .only_with = {"--report"}},
     [](Options& o, auto, auto&) { o.suggest = true; }},
    {{"--notify", "", Value::none, "",
      "a desktop notification when a program could not\n"
      "start or a line waited its cap, even with standard\n"
      "error on a terminal"},
     {.run_only = true},
     [](Options& o, auto, auto&) { o.notify = true; }},
    {{"--no-notify", "", Value::none, "", "no such notification"},
     {.run_only = true},
     [](Options& o, auto, auto&) { o.notify = false; }},
    {{"--adopt", "", Value::none, "",
      "take the programs the desktop starts at log-in\n"
      "into LISTFILE (created when missing), stop them\n"
      "starting on their own, and start LISTFILE at\n"
      "log-in instead"},
     {.not_with = {"--restore"}, .not_a_run = true},
     [](Options& o, auto, auto&) { o.adopt = true; }},
    {{"--restore", "", Value::none, "",
      "hand back what --adopt changed for LISTFILE, as\n"
      "it was; LISTFILE itself is kept. Without\n"
      "LISTFILE, for every list adopted into"},
     {.not_a_run = true},
     [](Options& o, auto, auto&) { o.restore = true; }},
    {{"--force", "", Value::none, "",
      "with --restore: hand back also a file changed since\n"
      "adopting, keeping what it holds beside it"},
     {.only_with = {"--restore"}},
     [](Options& o, auto, auto&) { o.force = true; }},
    {{"--help", "-h", Value::none, "", "display this help and exit"},
     {},
     [](Options& o, auto, auto&) { o.help = true; }},
    {{"--version", "-V", Value::none, "", "output version information and exit"},
     {},
     [](Options& o, auto, auto&) { o.version = true; }},
};

// --help prints these in this order, each with its number.
constexpr StatusSpec kStatuses[] = {
    {ExitStatus::launched_all, "every program was started (--check: every program can start;\n"
                               "--adopt, --restore: all was done)"},
    {ExitStatus::some_not_started, "a program could not be started; the others were, on time"},
    {ExitStatus::usage_error, "an unknown option, or an option's value is wrong"},
    {ExitStatus::check_found_problems, "--check found a problem"},
    {ExitStatus::no_such_run, "--report found no such run; --restore, no adoption"},
    {ExitStatus::already_running, "the list is being run already: nothing was started\n"
                                  "(--adopt, --restore: or another one is running)"},
    {ExitStatus::no_arguments, "no argument string was given"},
    {ExitStatus::list_empty, "the list names no program"},
    {ExitStatus::list_file_unusable, "the list file does not exist, is empty, hidden or not a regular file"},
    {ExitStatus::part_missing, "(Linux) a program of orvane's that this needs is not installed\n"
                               "(orvane-modes, for --check, --report, --adopt, --restore;\n"
                               "orvane-autostart, which reads the entries for --adopt)"},
    {ExitStatus::no_main_window, "(Windows) the system could not make orvane's hidden window"},
    {ExitStatus::not_changed, "--adopt or --restore could not write a file or value;\n"
                              "what it had changed is as it was"},
    {ExitStatus::not_undone, "--adopt or --restore could not write a file or value, nor put\n"
                             "back all it had changed: it names those, and --restore hands them back"},
    {ExitStatus::conflict, "--adopt or --restore found what it would change changed or held\n"
                           "by something else (another list's entry, a file edited since\n"
                           "adopting): it names it, and nothing was changed"},
};

// The option a word names, and the value after its '=', if any.
std::pair<const Option*, std::optional<std::string_view>> Find(std::string_view word) {
  // Options are tried in table order, and the first match wins.
  for (const auto& option : kOptions) {
    const auto& spec = option.spec;
    // An exact name or short name carries no value, even for an option whose value is optional.
    if (word == spec.name || (!spec.short_name.empty() && word == spec.short_name)) return {&option, std::nullopt};
    // The '=' form counts only for options that take a value, and only right after the full name:
    // "--settle=2" gives "2" and "--settle=" gives empty text. "--settlex" and "--check=1" match
    // nothing and become unknown options. Short names have no '=' form.
    if (spec.value != Value::none && word.starts_with(spec.name) && word.size() > spec.name.size() &&
        word[spec.name.size()] == '=') {
      return {&option, word.substr(spec.name.size() + 1)};
    }
  }
  return {nullptr, std::nullopt};
}

// What does not go together among the options `given` (their names); empty
// when all does.
std::string Conflict(const std::vector<std::string_view>& given) {
  // A linear search over the given names; a repeated option's duplicate names do no harm.
  const auto is_given = [&](std::string_view name) { return std::ranges::find(given, name) != given.end(); };
  // First pass: pairs that exclude each other, reported from the option first in the table. For
  // example, --json with --svg gives "'--json' and '--svg' do not go together".
  for (const auto& option : kOptions) {
    if (!is_given(option.spec.name)) continue;
    for (const auto other : option.rules.not_with) {
      if (!other.empty() && is_given(other)) {
        return "'" + std::string(option.spec.name) + "' and '" + std::string(other) + "' do not go together";
      }
    }
  }
  // Second pass: an option with partners needs at least one of them given. "--svg" alone gives
  // "--svg goes with --report".
  for (const auto& option : kOptions) {
    const auto& with = option.rules.only_with;
    if (!is_given(option.spec.name) || with[0].empty() || std::ranges::any_of(with, is_given)) continue;
    return std::string(option.spec.name) + " goes with " + std::string(with[0]) +
           (with[1].empty() ? "" : " or " + std::string(with[1]));
  }
  // What only a run (or --check, which shows a run's schedule) means.
  const auto mode = std::ranges::find_if(kOptions, [&](const Option& option) {
    return option.rules.not_a_run && is_given(option.spec.name);
  });
  // Third pass, only when a mode that runs nothing was given; the first such mode in table order
  // is the one named.
  if (mode == std::end(kOptions)) return {};
  for (const auto& option : kOptions) {
    // Any run_only option then conflicts: "--report --verbose" gives "'--verbose' goes with a run
    // of the list, not with --report".
    if (option.rules.run_only && is_given(option.spec.name)) {
      return "'" + std::string(option.spec.name) + "' goes with a run of the list, not with " +
             std::string(mode->spec.name);
    }
  }
  return {};
}

// Puts `indent` spaces after every newline, so each further line starts at that column: "a\nb"
// with 2 gives "a\n  b". The first line is left for the caller to place.
std::string Indented(std::string_view help, std::size_t indent) {
  std::string text;
  for (const char c : help) {
    text += c;
    if (c == '\n') text += std::string(indent, ' ');
  }
  return text;
}

}  // namespace

std::span<const OptionSpec> OptionTable() {
  // Built once, on the first call, by copying each row's spec. The span points into this static
  // array, so it stays valid for the rest of the process.
  static const auto specs = [] {
    std::array<OptionSpec, std::size(kOptions)> all{};
    std::ranges::transform(kOptions, all.begin(), &Option::spec);
    return all;
  }();
  return specs;
}

std::span<const StatusSpec> StatusTable() { return kStatuses; }

std::pair<Options, std::size_t> ParseOptions(std::span<const std::string_view> words) {
  Options options;
  std::vector<std::string_view> given;  // the options' names
  std::size_t used = 0;
  // Only a leading run of words that start with '-' is read; the first other word ends the
  // options. A lone "-" is taken as an option and is unknown.
  for (; used < words.size() && words[used].starts_with("-"); ++used) {
    const auto word = words[used];
    // "--" is counted among the options' words, so a list whose name starts with '-' can follow
    // it.
    if (word == "--") {
      ++used;
      break;
    }
    std::string error;
    const auto [option, value] = Find(word);
    // An unknown word is not added to `given`, so it takes no part in the conflict checks.
    if (option == nullptr) {
      error = "unknown option '" + std::string(word) + "'";
    } else if (option->spec.value == Value::required && !value) {
      error = std::string(option->spec.name) + " takes a value: " + std::string(option->spec.name) + "=" +
              std::string(option->spec.value_name);
    } else {
      // The setter runs for each occurrence, so a later one overwrites an earlier one: --notify
      // followed by --no-notify ends with notify false.
      option->set(options, value, error);
      given.push_back(option->spec.name);
    }
    // Words are still read after an error so that `used` counts every option word, but only the
    // first error is kept.
    if (!error.empty() && options.usage_error.empty()) options.usage_error = std::move(error);
  }
  // An option after the list would otherwise join the argument string and
  // run the list ("list|5 --check" reads as a pause of 5): it was surely
  // meant for orvane.
  for (std::size_t later = used + 1; later < words.size() && options.usage_error.empty(); ++later) {
    // The scan starts one past words[used], the list's own word, and stops at the first error. Any
    // word Find recognises counts, with or without a value.
    if (Find(words[later]).first != nullptr) {
      options.usage_error = "'" + std::string(words[later]) + "' comes after the list: options go before the list";
    }
  }
  // Conflicts are judged only when every word was accepted, so their message never hides an
  // earlier one.
  if (options.usage_error.empty()) options.usage_error = Conflict(given);
  // The Options come back even with a usage error; `used` is the index where the argument string
  // begins.
  return {options, used};
}

std::string UsageText() {
  // GNU's layout: help at column 26, its further lines at 28.
  constexpr std::size_t kHelpColumn = 26, kMoreColumn = 28;
  std::string text =
      "Usage: orvane [OPTION]... 'LISTFILE[|SECONDS]'\n"
      "Start the programs of LISTFILE one after another, with a pause before each.\n"
      "\n"
      "LISTFILE names one program per line, with its arguments, and after a bar\n"
      "the pause in seconds before it starts: program [arguments][|pause]. A line\n"
      "without a bar waits " + std::to_string(kFallbackDelayMs / 1000) + " seconds; SECONDS, from " +
      std::to_string(kMinDefaultSecs) + " to " + std::to_string(kMaxDefaultSecs) + ", replaces a pause that\n"
      "is missing after its bar or unusable. After a second bar, words the program\n"
      "waits for once its pause is over: tray, window (of the program on the line\n"
      "before), window=ID, exit, network, bus=NAME, file=PATH (see the guide).\n"
      "Quote the whole argument in a shell, which would take the bar for a pipe.\n"
      "On Windows: in cmd \"LISTFILE|5\" or LISTFILE^|5, in PowerShell 'LISTFILE|5';\n"
      "a shortcut's or the Run key's quotes around LISTFILE are taken away.\n"
      "\n"
      "Options, before LISTFILE only (-- ends them; a LISTFILE that begins with -\n"
      "goes after --):\n";
  for (const auto& option : kOptions) {
    const auto& spec = option.spec;
    // Six spaces take the place of the "  -h, " a short name adds, so long names line up in both
    // cases. An optional value shows as "[=SECONDS]", a required one as "=SECONDS".
    std::string name = spec.short_name.empty() ? "      " : "  " + std::string(spec.short_name) + ", ";
    name += spec.name;
    if (spec.value == Value::optional) name += "[=" + std::string(spec.value_name) + "]";
    if (spec.value == Value::required) name += "=" + std::string(spec.value_name);
    // Pads to column 26 where two spaces still fit; a longer name gets just two spaces. "
    // --check" (13 characters) is padded with 13 spaces, while "      --wait-at-most=SECONDS" (28)
    // is followed by two.
    name += name.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - name.size(), ' ') : "  ";
    text += name + Indented(spec.help, kMoreColumn) + "\n";
  }
  text += "\nExit status:\n";
  for (const auto& [status, meaning] : kStatuses) {
    const auto number = std::to_string(static_cast<int>(status));
    // Numbers are right-aligned in four places and followed by two spaces, so 0 becomes "   0  "
    // and a meaning's further lines go at column 6.
    text += std::string(4 - number.size(), ' ') + number + "  " + Indented(meaning, 6) + "\n";
  }
  text +=
      "\n"
      "Check a list with --check before relying on it at log-in. The user's guide\n"
      "is Readme.txt (section II-C: the command line); on Linux, see also orvane(1).\n";
  return text;
}

}  // namespace orvane
