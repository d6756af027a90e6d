#include "launcher/check.h"

#include <charconv>
#include <cmath>

#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

// Seconds as people write them: 250 ms is "0.25", 5000 ms is "5".
std::string Seconds(std::int64_t ms) {
  auto text = std::to_string(ms / 1000);
  if (const auto fraction = ms % 1000; fraction != 0) {
    auto digits = std::to_string(1000 + fraction).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

// A number read from a pause, as short as it reads back: "30.01", "1e+39".
std::string Number(double value) {
  char text[400];
  const bool plain = std::fabs(value) >= 1e-6 && std::fabs(value) < 1e15;
  const auto [end, error] = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                                  : std::to_chars(text, text + sizeof text, value);
  return error == std::errc{} ? std::string(text, end) : "?";
}

// Why a pause field was not used (its line has one).
std::string WhyUnused(const DelayChoice& delay, std::string_view shown) {
  shown = TrimSpaces(shown);
  if (shown.empty()) return "nothing after the bar";
  const std::string quoted = "'" + std::string(shown) + "'";
  if (delay.too_large) return quoted + " is too large";
  const char first = shown.front();
  if (!IsDigit(first) && first != '.' && first != '+' && first != '-') return quoted + " is not a number";
  if (shown.find(',') != std::string_view::npos && delay.seconds <= 0) {
    return quoted + " reads as 0: a fraction takes a point";
  }
  if (delay.seconds <= 0) return Number(delay.seconds) + " s is not a pause";
  return Number(delay.seconds) + " s is outside 0.001\u201330 s";
}

std::string DescribePause(const DelayChoice& delay, std::string_view shown) {
  using From = DelayChoice::From;
  switch (delay.from) {
    case From::no_bar:
      return "5 s: no bar on the line";
    case From::list:
      return Seconds(delay.ms) + " s from the list";
    case From::default_secs:
      return Seconds(delay.ms) + " s, the default from the command line: " + WhyUnused(delay, shown);
    case From::fallback:
      break;
  }
  return "5 s, as there is no default: " + WhyUnused(delay, shown);
}

// "0,5" and the like: digits, a comma, a digit.
bool WrittenWithComma(std::string_view shown) {
  shown = TrimSpaces(shown);
  const auto comma = shown.find(',');
  return comma != std::string_view::npos && comma + 1 < shown.size() && IsDigit(shown[comma + 1]) &&
         (comma == 0 || IsDigit(shown[comma - 1]));
}

// The name of a blank other than a space at the start (or end) of `text`.
std::string_view OtherBlank(std::string_view text, bool at_end) {
  constexpr std::string_view kNamed[][2] = {{"\t", "a tab"},
                                            {"\v", "a vertical tab"},
                                            {"\f", "a form feed"},
                                            {"\xC2\xA0", "a no-break space"},
                                            {"\xE3\x80\x80", "an ideographic space"}};
  for (const auto& [blank, name] : kNamed) {
    if (at_end ? text.ends_with(blank) : text.starts_with(blank)) return name;
  }
  return {};
}

}  // namespace

void ListCheck::Note(int line, const ListLine& what, std::int16_t default_secs) {
  if (line >= kMaxSlots) {
    ++ignored_lines_;
    ignored_programs_ += what.names_program ? 1 : 0;
    return;
  }
  lines_.push_back({.names_program = what.names_program,
                    .comment = what.comment,
                    .star_in_command = what.star_in_command,
                    .valid_utf8 = what.valid_utf8,
                    .has_pause = what.pause.has_value(),
                    .pause_shown = what.pause_shown,
                    .delay = ChooseDelay(what.pause, default_secs)});
}

platform::CommandLookup ListCheck::LookUp(const std::string& command) {
  auto found = roles_.programs.LookUp(command);
  if (found.trouble == platform::CommandTrouble::none) found.trouble = roles_.examiner.CanRun(found);
  // A program that cannot run is not where the command runs it from.
  if (found.trouble != platform::CommandTrouble::none) found.program.clear();
  return found;
}

std::vector<std::string> ListCheck::LineProblems(const Line& line, const std::string& command, bool too_long,
                                                 const platform::CommandLookup* found) {
  std::vector<std::string> problems;
  if (line.star_in_command) {
    problems.push_back("the * in the command makes the line a comment: a command that needs a * "
                       "goes in a script");
  }
  if (line.names_program) {
    const auto longest = roles_.programs.LongestCommand();
    if (too_long) {
      problems.push_back(words::CommandProblem({}, platform::CommandTrouble::too_long, longest));
    } else if (found != nullptr && found->trouble != platform::CommandTrouble::none) {
      problems.push_back(words::CommandProblem(*found, found->trouble, longest));
    }
    const auto trimmed = TrimSpaces(command);
    for (const bool at_end : {false, true}) {
      if (const auto blank = OtherBlank(trimmed, at_end); !blank.empty()) {
        problems.push_back("the command " + std::string(at_end ? "ends" : "begins") + " with " +
                           std::string(blank) + ": only spaces are trimmed");
      }
    }
  }
  if (line.has_pause && WrittenWithComma(line.pause_shown)) {
    const auto shown = std::string(TrimSpaces(line.pause_shown));
    auto with_point = shown;
    with_point[with_point.find(',')] = '.';
    problems.push_back("the pause '" + shown + "' is written with a comma: write " + with_point);
  }
  if (!line.valid_utf8) problems.push_back("the line is not valid UTF-8");
  return problems;
}

CheckReport ListCheck::Make(const modMain& state) {
  CheckReport report;
  report.list_path = state.strListPath;
  report.default_secs = state.intDefaultSecs;
  for (const auto& other : roles_.examiner.WhoElseCanChange(state.strListPath)) {
    report.problems.push_back("the list file: " + words::OthersCanChangeProblem(other));
  }
  if (ignored_lines_ > 0) {
    report.problems.push_back("the list file: lines " + std::to_string(kMaxSlots + 1) + " to " +
                              std::to_string(kMaxSlots + ignored_lines_) + " are ignored: only the first " +
                              std::to_string(kMaxSlots) + " lines are read (" +
                              std::to_string(ignored_programs_) + " of them name a program)");
  }

  // The run's own schedule: what the check shows is when the run starts each.
  const auto starts = PlannedStarts(state.intDelays);
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    const auto& line = lines_[slot];
    CheckedLine checked;
    checked.number = static_cast<int>(slot) + 1;
    checked.kind = line.names_program ? CheckedLine::Kind::program
                   : line.comment     ? CheckedLine::Kind::comment
                                      : CheckedLine::Kind::blank;
    checked.start_ms = starts[slot];
    checked.pause_ms = slot == 0 ? 0 : starts[slot] - starts[slot - 1];
    checked.pause = slot == 0 ? "first" : line.names_program ? DescribePause(line.delay, line.pause_shown) : "5 s";
    if (!line.names_program) {
      checked.pause += std::string(": ") + (line.comment ? "a comment" : "a blank line") + ", nothing starts";
    } else if (slot == 0) {
      checked.pause += ": starts at once";
    }
    checked.command = state.strCommands[slot];
    checked.too_long = state.blnTooLong[slot];
    if (line.names_program) {
      ++report.programs;
      if (!checked.too_long) checked.found = LookUp(checked.command);
    }
    checked.problems = LineProblems(line, checked.command, checked.too_long,
                                    line.names_program ? &checked.found : nullptr);
    for (const auto& problem : checked.problems) {
      report.problems.push_back("line " + std::to_string(checked.number) + ": " + problem);
    }
    report.lines.push_back(std::move(checked));
  }
  // Lines after the last program start nothing, but may still hide one.
  for (std::size_t index = state.strCommands.size(); index < lines_.size(); ++index) {
    for (auto& problem : LineProblems(lines_[index], {}, false, nullptr)) {
      report.problems.push_back("line " + std::to_string(index + 1) + ": " + problem);
    }
  }
  report.last_start_ms = starts.empty() ? 0 : starts.back();
  if (options_.settle) {
    report.settle = true;
    report.settle_note = "With --settle, pauses are the least wait: after its pause a program waits on while " +
                         words::SwampedMeans(roles_.examiner.Swamped()) + ", at most " +
                         Seconds(options_.settle->count()) + " s more.";
  }
  return report;
}

}  // namespace orvane
