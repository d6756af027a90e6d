#include "launcher/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "launcher/adopt.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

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
  const std::string quoted = "'" + words::Shown(shown) + "'";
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
      return SecondsText(delay.ms) + " s from the list";
    case From::default_secs:
      return SecondsText(delay.ms) + " s, the default from the command line: " + WhyUnused(delay, shown);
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

// What a pause that the run replaces says, why it is replaced, and how to
// write what was meant; empty for a pause that is used, or only missing.
std::string Replaced(const DelayChoice& delay, std::string_view written) {
  using From = DelayChoice::From;
  written = TrimSpaces(written);
  if ((delay.from != From::default_secs && delay.from != From::fallback) || written.empty()) return {};
  const auto waits = SecondsText(delay.ms) + " s" + (delay.from == From::default_secs ? ", the default" : "");
  std::string why, fix;
  const char first = written.front();
  if (!IsDigit(first) && first != '.' && first != '+' && first != '-') {
    why = "is not a number", fix = "write seconds, such as 2 or 0.5";
  } else if (delay.too_large || delay.seconds > kMaxDelayMs / 1000.0) {
    why = "is longer than 30 s", fix = "for a longer pause, let the program wait itself (see the guide, II-B)";
  } else if (delay.seconds <= 0) {
    why = "is no pause", fix = "to start right after the line before, write 0.001";
  } else {
    why = "is shorter than 0.001 s", fix = "write 0.001 or more";
  }
  return "the pause '" + words::Shown(written) + "' " + why + ", so it waits " + waits + ": " + fix;
}

}  // namespace

std::string ListCheck::DefaultProblem() const {
  const auto arguments = roles_.run.ArgumentString();
  const auto fields = SplitFields(arguments);
  if (fields.size() < 2) return {};
  const auto written = TrimSpaces(fields[1]);
  if (written.empty()) return {};
  const auto shown = "the default '" + words::Shown(written) + "' on the command line ";
  const auto seconds = DefaultSeconds(written);
  const char first = written.front();
  if (!IsDigit(first) && first != '.' && first != '+' && first != '-') {
    return shown + "is not a number, so there is none: write whole seconds from 1 to 30";
  }
  if (seconds < kMinDefaultSecs || seconds > kMaxDefaultSecs) {
    return shown + "is outside 1\u201330 s, so there is none: write whole seconds from 1 to 30";
  }
  if (WrittenWithComma(written)) {
    auto with_point = std::string(written);
    with_point[with_point.find(',')] = '.';
    return shown + "reads as " + std::to_string(seconds) + ": a fraction takes a point, " + with_point;
  }
  return {};
}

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
                    .looks_utf16 = what.looks_utf16,
                    .has_pause = what.pause.has_value(),
                    .pause_shown = what.pause_shown,
                    .delay = ChooseDelay(what.pause, default_secs),
                    .conditions = ReadConditions(what.conditions),
                    .conditions_cut = what.conditions_cut});
}

void ListCheck::LookUp(CheckedLine& line) {
  if (line.too_long) {
    line.why.trouble = platform::CommandTrouble::too_long;
    return;
  }
  line.found = roles_.programs.LookUp(line.command);
  line.why = more_.examiner.CanRun(line.found);
  // A program that cannot run is not where the command runs it from.
  if (line.why.trouble != platform::CommandTrouble::none) line.found.program.clear();
}

std::vector<std::string> ListCheck::CheckConditions(const Line& line, CheckedLine& checked, bool program_before,
                                                    const std::map<platform::Condition, platform::Looked>& now) {
  using Kind = platform::Condition::Kind;
  using State = platform::Looked::State;
  std::vector<std::string> problems;
  for (const auto& condition : line.conditions.known) {
    const auto text = ConditionText(condition);
    checked.conditions.push_back(text);
    const bool about_program = condition.kind == Kind::window || condition.kind == Kind::exit;
    if (about_program && !program_before) {
      checked.conditions_now.push_back("nothing to wait for");
      problems.push_back("'" + words::Shown(text) + "' waits for the program before, but no line before names one");
      continue;
    }
    const auto& looked = now.at(condition);
    switch (looked.state) {
      case State::holds:
        checked.conditions_now.push_back(about_program ? "can be seen here" : "holds now");
        break;
      case State::not_yet:
        checked.conditions_now.push_back("does not hold now");
        break;
      case State::cannot_tell:
        checked.conditions_now.push_back("cannot be seen here: " + words::WhyCannotTell(looked));
        problems.push_back("'" + words::Shown(text) + "' cannot be seen here (" + words::WhyCannotTell(looked) +
                           "): a run waits the cap, " + SecondsText(options_.wait_at_most.count()) +
                           " s, every time");
        break;
    }
  }
  for (const auto& word : line.conditions.unknown) {
    problems.push_back("'" + words::Shown(word) + "' after the second bar is not something orvane waits for "
                       "(tray, window, exit, network, bus=NAME, file=PATH): a run ignores it");
  }
  if (line.conditions_cut) {
    problems.push_back("what the line waits for is longer than " +
                       std::to_string(ListLineReader::kLongestConditions) + " bytes: the rest is ignored");
  }
  return problems;
}

std::vector<std::string> ListCheck::LineProblems(const Line& line, const CheckedLine* checked) {
  std::vector<std::string> problems;
  // Told once for the whole file (Make): its lines say nothing of their own.
  if (utf16_) return problems;
  if (line.star_in_command) {
    problems.push_back("the * in the command makes the line a comment: a command that needs a * "
                       "goes in a script");
  }
  if (line.names_program && checked != nullptr) {
    if (checked->why.trouble != platform::CommandTrouble::none) {
      problems.push_back(words::CommandProblem(checked->found, checked->why, roles_.programs.LongestCommand()));
    }
    const auto trimmed = TrimSpaces(checked->command);
    if (const auto control = words::FirstControl(checked->command); !control.empty()) {
      problems.push_back("the command holds a control character (" + control +
                         "): a list shows and runs only what can be read");
    }
    // An Exec= line of a desktop entry, pasted: its field codes and escapes
    // mean nothing in a list.
    for (std::size_t word = 0; word < checked->found.words.size(); ++word) {
      const auto& text = checked->found.words[word];
      if (text.size() == 2 && text[0] == '%' && std::string_view("fFuUick").find(text[1]) != std::string_view::npos) {
        problems.push_back(words::FieldCode(word + 1, text));
      }
    }
    if (roles_.files.PathQuoting() == platform::Quoting::posix_shell) {
      for (const std::string_view escape : {"\\\\\"", "\\\\$", "\\\\`"}) {
        if (checked->command.find(escape) != std::string::npos) {
          problems.push_back(words::DesktopEscape(escape));
          break;
        }
      }
    }
    if (trimmed.starts_with('#')) {
      problems.push_back("the command begins with #, which makes no comment here: a comment takes a *");
    }
    if (trimmed.starts_with('~')) {
      problems.push_back("the command begins with ~, which no shell turns into a home folder here: "
                         "write the full path");
    }
    for (const bool at_end : {false, true}) {
      if (const auto blank = OtherBlank(trimmed, at_end); !blank.empty()) {
        problems.push_back("the command " + std::string(at_end ? "ends" : "begins") + " with " +
                           std::string(blank) + ": only spaces are trimmed");
      }
    }
  }
  if (line.has_pause && WrittenWithComma(line.pause_shown)) {
    const auto shown = words::Shown(TrimSpaces(line.pause_shown));
    auto with_point = shown;
    with_point[with_point.find(',')] = '.';
    problems.push_back("the pause '" + shown + "' is written with a comma: write " + with_point);
  } else if (line.names_program && line.has_pause) {
    if (auto replaced = Replaced(line.delay, line.pause_shown); !replaced.empty()) {
      problems.push_back(std::move(replaced));
    }
  }
  if (!line.valid_utf8) problems.push_back("the line is not valid UTF-8");
  return problems;
}

CheckReport ListCheck::Make(const modMain& state) {
  CheckReport report;
  report.list_path = state.strListPath;
  report.default_secs = state.intDefaultSecs;
  for (const auto& other : more_.examiner.WhoElseCanChange(state.strListPath)) {
    report.problems.push_back("the list file: " + words::OthersCanChangeProblem(other));
  }
  if (auto problem = DefaultProblem(); !problem.empty()) report.problems.push_back("the command line: " + problem);
  const auto utf16_lines = std::ranges::count_if(lines_, [](const Line& line) { return line.looks_utf16; });
  utf16_ = utf16_lines > 0 && 2 * utf16_lines >= static_cast<long>(lines_.size());
  if (utf16_) {
    report.problems.push_back("the list file: it looks like UTF-16 without its byte-order mark (a NUL byte "
                              "every other byte, on " + std::to_string(utf16_lines) +
                              (utf16_lines == 1 ? " line" : " lines") +
                              "): save it as UTF-8, or as UTF-16 with its byte-order mark");
  }
  if (ignored_lines_ > 0) {
    report.problems.push_back("the list file: lines " + std::to_string(kMaxSlots + 1) + " to " +
                              std::to_string(kMaxSlots + ignored_lines_) + " are ignored: only the first " +
                              std::to_string(kMaxSlots) + " lines are read (" +
                              std::to_string(ignored_programs_) + " of them name a program)");
  }

  // The run's own schedule: what the check shows is when the run starts each.
  const auto starts = PlannedStarts(state.intDelays);
  // A comment or blank line at the top: the first program waits.
  if (!state.strCommands.empty() && state.strCommands.front().empty()) {
    const auto first = std::ranges::find_if(state.strCommands, [](const auto& command) { return !command.empty(); });
    const auto slot = static_cast<std::size_t>(first - state.strCommands.begin());
    report.problems.push_back(
        "line 1: the list begins with a comment or a blank line, so its first program (line " +
        std::to_string(slot + 1) + ") starts at " + std::to_string(starts[slot]) +
        " ms, not at once: give that program a pause of 0.001 (its line ending in |0.001), or move the "
        "comment below it");
  }
  // Each condition of the list looked at once, all of them at once.
  std::map<platform::Condition, platform::Looked> now;
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    if (!lines_[slot].names_program) continue;
    for (const auto& condition : lines_[slot].conditions.known) now.emplace(condition, platform::Looked{});
  }
  if (!now.empty()) {
    std::vector<platform::Condition> asked;
    for (const auto& [condition, looked] : now) asked.push_back(condition);
    const auto looks = roles_.readiness.LookNow(asked);
    for (std::size_t i = 0; i < asked.size() && i < looks.size(); ++i) now[asked[i]] = looks[i];
  }
  bool program_before = false;
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    const auto& line = lines_[slot];
    CheckedLine checked;
    checked.number = static_cast<int>(slot) + 1;
    checked.kind = line.names_program ? LineKind::program
                   : line.comment     ? LineKind::comment
                                      : LineKind::blank;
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
      LookUp(checked);
    }
    checked.problems = LineProblems(line, &checked);
    if (line.names_program) {
      for (auto& problem : CheckConditions(line, checked, program_before, now)) {
        checked.problems.push_back(std::move(problem));
      }
      program_before = true;
    }
    for (const auto& problem : checked.problems) {
      report.problems.push_back("line " + std::to_string(checked.number) + ": " + problem);
    }
    report.lines.push_back(std::move(checked));
  }
  // Lines after the last program start nothing, but may still hide one.
  for (std::size_t index = state.strCommands.size(); index < lines_.size(); ++index) {
    for (auto& problem : LineProblems(lines_[index], nullptr)) {
      report.problems.push_back("line " + std::to_string(index + 1) + ": " + problem);
    }
  }
  report.last_start_ms = starts.empty() ? 0 : starts.back();
  CheckLogIn(state, report);
  if (std::ranges::any_of(report.lines, [](const CheckedLine& line) { return !line.conditions.empty(); })) {
    report.waits_note = "A line that waits for something starts at its time once that holds, at most " +
                        SecondsText(options_.wait_at_most.count()) + " s later (--wait-at-most), and the lines "
                        "after it move with it.";
  }
  if (options_.settle) {
    report.settle = true;
    report.settle_note = "With --settle, pauses are the least wait: after its pause a program waits on while " +
                         words::SwampedMeans(more_.examiner.Swamped()) + ", at most " +
                         SecondsText(options_.settle->count()) + " s more.";
  }
  return report;
}

void ListCheck::CheckLogIn(const modMain& state, CheckReport& report) {
  const auto quoting = roles_.files.PathQuoting();
  const auto path = roles_.files.AbsolutePath(state.strListPath);
  const auto [entries, unread] = more_.login.Entries(path);
  if (unread) {
    report.login_note = words::LogInUnread(unread);
    return;
  }
  auto& login = more_.login;
  report.starts_at_login = WaysItStarts(path, entries, login.OtherStarts(), roles_.files);
  if (report.starts_at_login.size() > 1) {
    report.problems.push_back("the list file: " + words::StartsTwice(report.starts_at_login, quoting));
  }
  const auto manifest = login.ManifestOf(path, false);
  const bool adopted = !manifest.empty() && login.Read(manifest).first.has_value();
  // What starts on its own at log-in beside the list.
  for (const auto& entry : entries) {
    if (entry.off != platform::StartupEntry::Off::none || entry.command.empty() || OrvaneArguments(entry.words)) {
      continue;
    }
    const auto program = roles_.programs.LookUp(entry.command).program;
    const auto same = std::ranges::find_if(report.lines, [&](const CheckedLine& line) {
      return line.kind == LineKind::program && !program.empty() && line.found.program == program;
    });
    if (same != report.lines.end()) {
      report.problems.push_back("line " + std::to_string(same->number) + ": " +
                                words::StartsTwiceAtLogIn(entry.where, program, state.strListPath, quoting));
    } else if (adopted && entry.trouble == platform::StartupEntry::Trouble::none &&
               words::ListCannotHold(entry.command, roles_.programs.LongestCommand()).empty()) {
      // One adopting would take in: it came since the list was adopted.
      report.problems.push_back("the log-in: " + words::StartsBeside(entry.where, state.strListPath, quoting));
    }
  }
}

}  // namespace orvane
