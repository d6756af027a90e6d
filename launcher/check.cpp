/*
 * ListCheck gathers each list line through Note while modMain reads the list, and Make then turns
 * the finished read into a CheckReport. Make first records problems of the whole file: who else
 * can change it, the default on the command line, a UTF-16 look, and lines past kMaxSlots. It then
 * walks the slots up to the last program, timing each with PlannedStarts, looking programs up, and
 * collecting line and condition problems, with every condition looked at in one LookNow call
 * beforehand. CheckLogIn compares the log-in entries with the checked lines last, so every Note
 * must come before Make.
 */
#include "launcher/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "launcher/adopt.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

// "0,5" and the like: digits, a comma, a digit.
bool WrittenWithComma(std::string_view shown) {
  // Trimmed first, so " 0,5 " counts too; only the first comma is looked at. "0,5" and ",5" count,
  // while "5," and "a,5" do not.
  shown = TrimSpaces(shown);
  const auto comma = shown.find(',');
  return comma != std::string_view::npos && comma + 1 < shown.size() && IsDigit(shown[comma + 1]) &&
         (comma == 0 || IsDigit(shown[comma - 1]));
}

// The name of a blank other than a space at the start (or end) of `text`.
std::string_view OtherBlank(std::string_view text, bool at_end) {
  // Each row pairs the bytes of a blank with its name; the first row that matches wins, and the
  // empty view returned when none does is what callers test.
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

// What is the matter with a pause as written, found once: a line's
// description and its problem are both worded from it.
struct PauseFault {
  // none covers a pause taken as written, one from the list and a line without a bar; missing is
  // worded in the description but never raised as a problem.
  enum class Kind { none, missing, comma, not_a_number, too_long, no_pause, too_short };
  Kind kind = Kind::none;
  std::string written;  // trimmed, as shown
};

PauseFault ClassifyPause(const DelayChoice& delay, std::string_view written) {
  using Kind = PauseFault::Kind;
  using From = DelayChoice::From;
  written = TrimSpaces(written);
  // The shown form is kept so that Reason and PauseProblem quote the same text.
  PauseFault fault{Kind::none, words::Shown(written)};
  if (WrittenWithComma(written)) {
    fault.kind = Kind::comma;
  } else if (delay.from == From::default_secs || delay.from == From::fallback) {
    // Only a delay that fell back to the default or the fallback is classified, checked in this
    // order. Anything still left, a positive number within the cap that was not taken, counts as
    // too short.
    fault.kind = written.empty()                                                         ? Kind::missing
                 : !StartsWithNumber(written)                                           ? Kind::not_a_number
                 : delay.too_large || delay.seconds > kMaxDelayMs / 1000.0              ? Kind::too_long
                 : delay.seconds <= 0                                                   ? Kind::no_pause
                                                                                        : Kind::too_short;
  }
  return fault;
}

// Why the pause was not taken as written, in a few words.
std::string Reason(const PauseFault& fault) {
  using Kind = PauseFault::Kind;
  // Every kind but none and missing quotes the pause as written.
  const auto quoted = "'" + fault.written + "'";
  switch (fault.kind) {
    case Kind::none: return {};
    case Kind::missing: return "nothing after the bar";
    case Kind::comma: return quoted + " is written with a comma";
    case Kind::not_a_number: return quoted + " is not a number";
    case Kind::too_long: return quoted + " is longer than " + SecondsText(kMaxDelayMs) + " s";
    case Kind::no_pause: return quoted + " is no pause";
    case Kind::too_short: return quoted + " is shorter than 0.001 s";
  }
  // Reached only for a value outside the named kinds, since each case above returns.
  return {};
}

// The seconds come from delay.ms only for a pause from the list or the default. A line without a
// bar and the fallback both show kFallbackDelayMs, and the fallback falls through to the last
// return.
std::string DescribePause(const DelayChoice& delay, const PauseFault& fault) {
  using From = DelayChoice::From;
  switch (delay.from) {
    case From::no_bar:
      return SecondsText(kFallbackDelayMs) + " s: no bar on the line";
    case From::list:
      return SecondsText(delay.ms) + " s from the list";
    case From::default_secs:
      return SecondsText(delay.ms) + " s, the default from the command line: " + Reason(fault);
    case From::fallback:
      break;
  }
  return SecondsText(kFallbackDelayMs) + " s, as there is no default: " + Reason(fault);
}

// The problem of a pause the run does not take as written, and how to write
// what was meant; empty when there is none.
std::string PauseProblem(const DelayChoice& delay, const PauseFault& fault) {
  using Kind = PauseFault::Kind;
  // A missing pause gets a description but no problem, so the check does not repeat it for every
  // line without a number.
  if (fault.kind == Kind::none || fault.kind == Kind::missing) return {};
  if (fault.kind == Kind::comma) {
    auto with_point = fault.written;
    // Only the first comma becomes a point, so '0,5' is answered with 0.5.
    with_point[with_point.find(',')] = '.';
    return "the pause '" + fault.written + "' is written with a comma: write " + with_point;
  }
  // Shows what the run really waits, naming the default when that is where it came from.
  const auto waits = SecondsText(delay.ms) + " s" + (delay.from == DelayChoice::From::default_secs ? ", the default" : "");
  // The advice follows the kind, and too_short takes the last branch.
  const auto fix = fault.kind == Kind::not_a_number ? "write seconds, such as 2 or 0.5"
                   : fault.kind == Kind::too_long   ? "for a longer pause, let the program wait itself (see the guide, II-B)"
                   : fault.kind == Kind::no_pause   ? "to start right after the line before, write 0.001"
                                                    : "write 0.001 or more";
  // For example, "the pause '0' is no pause, so it waits N s, the default: to start right after
  // the line before, write 0.001".
  return "the pause " + Reason(fault) + ", so it waits " + waits + ": " + fix;
}

}  // namespace

// The default is the second field of the run's own argument string. Fewer fields or a blank one
// leave nothing to say, and the checks run in order: not a number, out of range, then a comma.
std::string ListCheck::DefaultProblem() const {
  const auto arguments = roles_.run.ArgumentString();
  const auto fields = SplitFields(arguments);
  if (fields.size() < 2) return {};
  const auto written = TrimSpaces(fields[1]);
  if (written.empty()) return {};
  const auto shown = "the default '" + words::Shown(written) + "' on the command line ";
  const auto seconds = DefaultSeconds(written);
  // The advice says "from A to B", while the out-of-range wording uses an en dash.
  const auto range = std::to_string(kMinDefaultSecs) + " to " + std::to_string(kMaxDefaultSecs);
  if (!StartsWithNumber(written)) {
    return shown + "is not a number, so there is none: write whole seconds from " + range;
  }
  if (!UsableDefault(seconds)) {
    return shown + "is outside " + std::to_string(kMinDefaultSecs) + "\u2013" + std::to_string(kMaxDefaultSecs) +
           " s, so there is none: write whole seconds from " + range;
  }
  // Reached only when the text with a comma still reads as a usable default, such as '2,5'. A
  // comma reading that falls outside the range was already reported as outside it.
  if (WrittenWithComma(written)) {
    auto with_point = std::string(written);
    with_point[with_point.find(',')] = '.';
    return shown + "reads as " + std::to_string(seconds) + ": a fraction takes a point, " + with_point;
  }
  return {};
}

// `line` counts from 0, so lines_ never holds more than kMaxSlots entries. Make reports the lines
// past it only as counts, as lines kMaxSlots+1 onward.
void ListCheck::Note(int line, const ListLine& what, std::int16_t default_secs) {
  if (line >= kMaxSlots) {
    ++ignored_lines_;
    ignored_programs_ += what.names_program ? 1 : 0;
    return;
  }
  // The delay is chosen here with the run's ChooseDelay and the default given; only whether a
  // pause was present is kept of the optional.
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

// An overlong command is not looked up at all: `found` stays empty and only the trouble is set.
void ListCheck::LookUp(CheckedLine& line) {
  if (line.too_long) {
    line.why.trouble = platform::CommandTrouble::too_long;
    return;
  }
  line.found = roles_.programs.LookUp(line.command);
  // A program that cannot run loses its path, so renderers show none and CheckLogIn can never
  // match a log-in entry to this line.
  line.why = more_.examiner.CanRun(line.found);
  // A program that cannot run is not where the command runs it from.
  if (line.why.trouble != platform::CommandTrouble::none) line.found.program.clear();
}

// conditions and conditions_now grow in step, one entry each per known condition, because the
// renderers pair them by index.
std::vector<std::string> ListCheck::CheckConditions(const Line& line, CheckedLine& checked,
                                                    const CheckedLine* program_before,
                                                    const std::map<platform::Condition, platform::Looked>& now) {
  using Kind = platform::Condition::Kind;
  using State = platform::Looked::State;
  using Why = platform::Looked::Why;
  std::vector<std::string> problems;
  // The cap named in every cannot-be-seen problem comes from --wait-at-most.
  const auto cap = SecondsText(options_.wait_at_most.count()) + " s";
  for (const auto& condition : line.conditions.known) {
    const auto text = ConditionText(condition);
    checked.conditions.push_back(text);
    // Both window and exit conditions watch the previous program, so they need a program line
    // before this one.
    const bool about_program = condition.kind == Kind::window || condition.kind == Kind::exit;
    if (about_program && program_before == nullptr) {
      checked.conditions_now.push_back("nothing to wait for");
      problems.push_back("'" + words::Shown(text) + "' waits for the program before, but no line before names one");
      continue;
    }
    // Whose window: the program on the nearest line before, not the line's own.
    const auto& before = program_before;
    // The file name shown comes from the path found, else the first word, else the command as
    // written.
    if (condition.kind == Kind::window) {
      checked.window_of = before->number;
      checked.window_of_name = FileName(!before->found.program.empty() ? before->found.program
                                        : !before->found.words.empty() ? before->found.words.front()
                                                                        : before->command);
    }
    // `at` cannot miss: Make put every known condition of every program line into `now` before the
    // walk.
    const auto& looked = now.at(condition);
    switch (looked.state) {
      case State::holds:
        // A window matched by app id is worded as such, naming the id the check expects.
        if (condition.kind == Kind::window && looked.by_app_id) {
          checked.conditions_now.push_back(
              "can be seen here by app id: a new window with the app id " + words::Shown(checked.window_of_name) +
              ", or that of the entry its line was adopted from");
        } else {
          checked.conditions_now.push_back(about_program ? "can be seen here" : "holds now");
        }
        break;
      case State::not_yet:
        checked.conditions_now.push_back("does not hold now");
        break;
      case State::cannot_tell: {
        checked.conditions_now.push_back("cannot be seen here: " + words::WhyCannotTell(looked));
        // window_id counts as a window condition here too, though it does not need a program
        // before.
        const bool windows = condition.kind == Kind::window || condition.kind == Kind::window_id;
        // The Wayland reasons get advice to wait for something else; any other reason only states
        // the cost.
        if (windows && looked.why == Why::wayland_x_only) {
          problems.push_back("'" + words::Shown(text) + "' can be seen here only for a program that draws through X "
                             "(XWayland): for a native Wayland program a run waits the cap, " + cap +
                             ", every time; wait for something else it does (bus=NAME, tray) or give it a pause");
        } else if (windows && looked.why == Why::wayland) {
          problems.push_back("'" + words::Shown(text) + "' cannot be seen here (" + words::WhyCannotTell(looked) +
                             "): a run waits the cap, " + cap + ", every time; wait for something else the "
                             "program does (bus=NAME, tray) or give it a pause");
        } else {
          problems.push_back("'" + words::Shown(text) + "' cannot be seen here (" + words::WhyCannotTell(looked) +
                             "): a run waits the cap, " + cap + ", every time");
        }
        break;
      }
    }
  }
  // Unknown words after the second bar are not listed among the conditions, only reported.
  for (const auto& word : line.conditions.unknown) {
    problems.push_back("'" + words::Shown(word) + "' after the second bar is not something orvane waits for (" +
                       ConditionWords() + "): a run ignores it");
  }
  // Text past ListLineReader::kLongestConditions bytes is reported once per line.
  if (line.conditions_cut) {
    problems.push_back("what the line waits for is longer than " +
                       std::to_string(ListLineReader::kLongestConditions) + " bytes: the rest is ignored");
  }
  return problems;
}

// Program checks need `checked`, so only a line Make walked gets them. A trailing line still gets
// the star, pause and UTF-8 checks.
std::vector<std::string> ListCheck::LineProblems(const Line& line, const CheckedLine* checked, bool first_slot) {
  std::vector<std::string> problems;
  // Told once for the whole file (Make): its lines say nothing of their own.
  if (utf16_) return problems;
  // The star check needs no lookup, so it runs for every line.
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
      // A two-character word of % and one of fFuUick is a desktop-entry field code. The word's
      // position is given counting from 1.
      if (text.size() == 2 && text[0] == '%' && std::string_view("fFuUick").find(text[1]) != std::string_view::npos) {
        problems.push_back(words::FieldCode(word + 1, text));
      }
    }
    // Windows: an unquoted path with blanks starts the program, which then
    // takes the rest of its own path for arguments.
    const auto& named_by = checked->found.named_by;
    // Only a program found through a path with a blank, in a command that does not begin with a
    // quote. The suggestion quotes that path and appends the rest of the command; the min guards a
    // path longer than the trimmed command.
    if (!named_by.empty() && !trimmed.starts_with('"') && named_by.find_first_of(" \t") != std::string::npos) {
      std::vector<std::string> arguments;
      const auto& all = checked->found.words;
      if (!all.empty()) arguments.assign(all.begin() + 1, all.end());
      const auto rest = std::string(trimmed.substr(std::min(named_by.size(), trimmed.size())));
      problems.push_back(words::UnquotedProgramPath(checked->found.program, arguments, "\"" + named_by + "\"" + rest));
    }
    // Under POSIX-shell quoting only, and only the first of the three doubled-backslash escapes
    // found is reported.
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
    // The start is checked before the end, so a command with both gets the "begins" problem first.
    for (const bool at_end : {false, true}) {
      if (const auto blank = OtherBlank(trimmed, at_end); !blank.empty()) {
        problems.push_back("the command " + std::string(at_end ? "ends" : "begins") + " with " +
                           std::string(blank) + ": only spaces are trimmed");
      }
    }
  }
  // The first line's pause is never waited for: nothing to say of it.
  if (line.has_pause && (line.names_program || WrittenWithComma(line.pause_shown)) && !first_slot) {
    if (auto problem = PauseProblem(line.delay, ClassifyPause(line.delay, line.pause_shown)); !problem.empty()) {
      problems.push_back(std::move(problem));
    }
  }
  // Checked last, for every line, whatever else was found.
  if (!line.valid_utf8) problems.push_back("the line is not valid UTF-8");
  return problems;
}

// The report is built in this order: file problems, per-slot lines, trailing lines, the log-in,
// then the notes.
CheckReport ListCheck::Make(const modMain& state) {
  CheckReport report;
  report.list_path = state.strListPath;
  report.default_secs = state.intDefaultSecs;
  for (const auto& other : more_.examiner.WhoElseCanChange(state.strListPath)) {
    report.problems.push_back("the list file: " + words::OthersCanChangeProblem(other));
  }
  if (auto problem = DefaultProblem(); !problem.empty()) report.problems.push_back("the command line: " + problem);
  // Most lines must look UTF-16, with ties counting: 3 of 6 does, 2 of 5 does not. utf16_ is set
  // here, before any LineProblems call reads it.
  const auto utf16_lines = std::ranges::count_if(lines_, [](const Line& line) { return line.looks_utf16; });
  utf16_ = utf16_lines > 0 && 2 * utf16_lines >= static_cast<long>(lines_.size());
  if (utf16_) {
    report.problems.push_back("the list file: it looks like UTF-16 without its byte-order mark (a NUL byte "
                              "every other byte, on " + std::to_string(utf16_lines) +
                              (utf16_lines == 1 ? " line" : " lines") +
                              "): save it as UTF-8, or as UTF-16 with its byte-order mark");
  }
  // Lines are numbered from 1 here: with 10 lines past the cap, they are kMaxSlots+1 to
  // kMaxSlots+10.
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
    // The first non-empty command is the first program, and its planned start is quoted from the
    // schedule.
    const auto first = std::ranges::find_if(state.strCommands, [](const auto& command) { return !command.empty(); });
    const auto slot = static_cast<std::size_t>(first - state.strCommands.begin());
    report.problems.push_back(
        "line 1: the list begins with a comment or a blank line, so its first program (line " +
        std::to_string(slot + 1) + ") starts at " + std::to_string(starts[slot]) +
        " ms, not at once: give that program a pause of 0.001 (its line ending in |0.001), or move the "
        "comment below it");
  }
  // A comment or blank line between programs: an empty slot, which waits
  // 5 s and moves every later start. Empty lines right before a line with
  // the longest pause lengthen that pause: a list's way to wait longer.
  std::map<std::size_t, std::string> empty_slots;
  // Empty slots before the first program are covered by the message above, so the loop starts
  // after it.
  const auto first_program =
      static_cast<std::size_t>(std::ranges::find_if(state.strCommands, [](const auto& c) { return !c.empty(); }) -
                               state.strCommands.begin());
  for (std::size_t slot = first_program + 1; slot < state.strCommands.size(); ++slot) {
    if (!state.strCommands[slot].empty()) continue;
    auto next = slot;
    while (state.strCommands[next].empty()) ++next;  // the last slot names a program
    // Only blank lines before a pause at kMaxDelayMs go unreported; a comment there is still an
    // empty slot.
    const bool lengthens = !lines_[slot].comment && state.intDelays[next] == kMaxDelayMs;
    if (!lengthens) empty_slots[slot] = words::EmptySlot(lines_[slot].comment, static_cast<int>(next) + 1);
  }
  // Each condition of the list looked at once, all of them at once.
  std::map<platform::Condition, platform::Looked> now;
  // The map keeps each condition once, even when several lines wait for it.
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    if (!lines_[slot].names_program) continue;
    for (const auto& condition : lines_[slot].conditions.known) now.emplace(condition, platform::Looked{});
  }
  if (!now.empty()) {
    std::vector<platform::Condition> asked;
    for (const auto& [condition, looked] : now) asked.push_back(condition);
    const auto looks = roles_.readiness.LookNow(asked);
    // Replies are matched to conditions by position. A shorter reply leaves the rest as a default
    // Looked.
    for (std::size_t i = 0; i < asked.size() && i < looks.size(); ++i) now[asked[i]] = looks[i];
  }
  // A copy, taken after the line's own checks, since report.lines is moved into as the walk goes.
  std::optional<CheckedLine> program_before;
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    const auto& line = lines_[slot];
    CheckedLine checked;
    checked.number = static_cast<int>(slot) + 1;
    checked.kind = KindOfLine(line.names_program, line.comment);
    checked.start_ms = starts[slot];
    // The pause shown is the gap between planned starts, which includes what earlier empty slots
    // added.
    checked.pause_ms = slot == 0 ? 0 : starts[slot] - starts[slot - 1];
    // Lines that name no program always show the fallback seconds.
    checked.pause = slot == 0              ? "first"
                    : line.names_program ? DescribePause(line.delay, ClassifyPause(line.delay, line.pause_shown))
                                         : SecondsText(kFallbackDelayMs) + " s";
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
    // An empty slot's problem comes first among the line's problems.
    if (const auto empty = empty_slots.find(slot); empty != empty_slots.end()) checked.problems.push_back(empty->second);
    for (auto& problem : LineProblems(line, &checked, slot == 0)) checked.problems.push_back(std::move(problem));
    if (line.names_program) {
      // program_before is set only after this call, so a line never waits for its own window.
      for (auto& problem : CheckConditions(line, checked, program_before ? &*program_before : nullptr, now)) {
        checked.problems.push_back(std::move(problem));
      }
      program_before = checked;
    }
    // Each problem is copied to the report led by its line number.
    for (const auto& problem : checked.problems) {
      report.problems.push_back("line " + std::to_string(checked.number) + ": " + problem);
    }
    report.lines.push_back(std::move(checked));
  }
  // Lines after the last program start nothing, but may still hide one.
  for (std::size_t index = state.strCommands.size(); index < lines_.size(); ++index) {
    // These lines have no CheckedLine, so a command in them gets none of the program checks.
    for (auto& problem : LineProblems(lines_[index], nullptr, false)) {
      report.problems.push_back("line " + std::to_string(index + 1) + ": " + problem);
    }
  }
  report.last_start_ms = starts.empty() ? 0 : starts.back();
  // Must follow the line walk: CheckLogIn matches log-in entries against report.lines.
  CheckLogIn(state, report);
  // Places are asked for only when there is a program to place.
  if (report.programs > 0) {
    report.places = roles_.programs.PlacesHere();
    report.places_note = words::PlacesNote(report.places);
  }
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

// An unreadable log-in leaves starts_at_login empty and only the note is set.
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
  // More than one way of starting the list at log-in is reported as starting it twice.
  if (report.starts_at_login.size() > 1) {
    report.problems.push_back("the list file: " + words::StartsTwice(report.starts_at_login, quoting));
  }
  for (const auto& entry : entries) {
    // Only entries that start the list give the desktops note; a later one replaces an earlier
    // one.
    if (entry.desktops && std::ranges::find(report.starts_at_login, entry.where) != report.starts_at_login.end()) {
      report.desktops_note = words::ListDesktops(*entry.desktops);
    }
  }
  const auto manifest = roles_.files.ManifestOf(path, false);
  // The list counts as adopted when its manifest exists and can be read.
  const bool adopted = !manifest.empty() && login.Read(manifest).first.has_value();
  // What starts on its own at log-in beside the list: twice, where the list
  // starts at log-in too; else only a warning for the day it does (after
  // --restore, say, its adopted lines are still there).
  std::vector<int> would_start_twice;
  for (const auto& entry : entries) {
    // Entries that are off or have no command are skipped, as are those whose words
    // OrvaneArguments accepts.
    if (entry.off != platform::StartupEntry::Off::none || entry.command.empty() || OrvaneArguments(entry.words)) {
      continue;
    }
    const auto found = roles_.programs.LookUp(entry.command);
    // The line that starts the same words, else one that starts the same
    // program: a program the list names already.
    const auto program_line = [&](bool same_words) {
      return std::ranges::find_if(report.lines, [&](const CheckedLine& line) {
        return line.kind == LineKind::program && !found.program.empty() && line.found.program == found.program &&
               (!same_words || line.found.words == found.words);
      });
    };
    // A line with the same words is preferred; otherwise any line with the same program.
    auto same = program_line(true);
    if (same == report.lines.end()) same = program_line(false);
    const bool adoptable = WhyNoLineStarts(entry, found, roles_.programs, more_.examiner).empty() &&
                           AListCanWait(entry.delay_s.value_or(0));
    // When the list is not started at log-in, a matching adoptable entry is only collected for the
    // note. When the list is started at log-in, the match is a problem of that line. An unmatched
    // entry is reported only for an adopted list, and only when the entry could be adopted.
    if (same != report.lines.end() && report.starts_at_login.empty()) {
      if (adoptable) would_start_twice.push_back(same->number);
    } else if (same != report.lines.end()) {
      report.problems.push_back("line " + std::to_string(same->number) + ": " +
                                words::StartsTwiceAtLogIn(entry.where, found.program, state.strListPath, adoptable,
                                                          quoting));
    } else if (adopted && adoptable) {
      // One adopting would take in: it came since the list was adopted.
      report.problems.push_back("the log-in: " + words::StartsBeside(entry.where, state.strListPath, quoting));
    }
  }
  if (!would_start_twice.empty()) {
    // Sorted because the entries arrive in log-in order, not line order.
    std::ranges::sort(would_start_twice);
    report.login_note = words::WouldStartTwice(would_start_twice, state.strListPath, quoting);
  }
}

}  // namespace orvane
