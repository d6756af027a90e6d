#include "launcher/check.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "launcher/text.h"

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

std::string Words(const std::vector<std::string>& words) {
  std::string shown;
  for (const auto& word : words) shown += (shown.empty() ? "[" : " [") + word + "]";
  return shown;
}

std::string JsonList(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (const auto& text : texts) json += (json.size() > 1 ? "," : "") + JsonString(text);
  return json + "]";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  Utf8Checker whole;
  whole.Add(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else if (c >= 0x80 && !whole.Valid()) {
      // Not worth telling good sequences from bad ones in a line that has
      // bad ones: the check names the line's UTF-8 as a problem anyway.
      json += "\\ufffd";
    } else {
      json += static_cast<char>(c);
    }
  }
  return json + "\"";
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
                    .has_pause = what.pause.has_value(),
                    .pause_shown = what.pause_shown,
                    .delay = ChooseDelay(what.pause, default_secs)});
}

std::vector<std::string> ListCheck::LineProblems(const Line& line, const std::string& command,
                                                 bool too_long, const platform::CommandCheck* found) {
  std::vector<std::string> problems;
  if (line.star_in_command) {
    problems.push_back("the * in the command makes the line a comment: a command that needs a * "
                       "goes in a script");
  }
  if (line.names_program) {
    if (too_long) {
      problems.push_back("the command is longer than the system can start (" +
                         std::to_string(platform_.LongestCommand()) + " bytes)");
    } else if (found != nullptr && !found->problem.empty()) {
      problems.push_back(found->problem);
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

ListCheck::Report ListCheck::Make(const modMain& state) {
  std::vector<Problem> problems;
  for (auto& text : platform_.CheckListFile(state.strListPath)) problems.push_back({0, std::move(text)});
  if (ignored_lines_ > 0) {
    problems.push_back({0, "lines " + std::to_string(kMaxSlots + 1) + " to " +
                               std::to_string(kMaxSlots + ignored_lines_) +
                               " are ignored: only the first " + std::to_string(kMaxSlots) +
                               " lines are read (" + std::to_string(ignored_programs_) +
                               " of them name a program)"});
  }

  std::string text, json;
  const bool has_default = state.intDefaultSecs >= kMinDefaultSecs && state.intDefaultSecs <= kMaxDefaultSecs;
  text += "Checking '" + state.strListPath + "': a pause that is missing after its bar or unusable takes " +
          (has_default ? "the default, " + std::to_string(state.intDefaultSecs) + " s.\n"
                       : "5 s, as there is no default.\n");
  std::int64_t start_ms = 0;
  int programs = 0;
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    const auto& line = lines_[slot];
    const auto& command = state.strCommands[slot];
    const int number = static_cast<int>(slot) + 1;
    // The first slot's own pause is never waited for; an empty slot waits 5 s.
    const auto delay = state.intDelays[slot];
    const std::int64_t pause_ms = slot == 0 ? 0 : delay > 0 ? delay : kFallbackDelayMs;
    std::string pause = slot == 0 ? "first" : line.names_program ? DescribePause(line.delay, line.pause_shown)
                                                                : "5 s";
    if (!line.names_program) {
      pause += std::string(": ") + (line.comment ? "a comment" : "a blank line") + ", nothing starts";
    } else if (slot == 0) {
      pause += ": starts at once";
    }
    start_ms += pause_ms;
    text += "line " + std::to_string(number) + ", at " + std::to_string(start_ms) + " ms, " + pause + "\n";

    platform::CommandCheck found;
    if (line.names_program) {
      ++programs;
      if (!state.blnTooLong[slot]) found = platform_.CheckCommand(command);
      if (!found.command_line.empty()) text += "    command line: " + found.command_line + "\n";
      // The words the program gets; the command as written when it has none.
      text += "    " + (found.words.empty() ? "command: " + CommandShown(command, state.blnTooLong[slot])
                                              : Words(found.words)) + "\n";
      if (!found.program.empty()) text += "    program: " + found.program + "\n";
    }
    const auto line_problems =
        LineProblems(line, command, state.blnTooLong[slot], line.names_program ? &found : nullptr);
    for (const auto& problem : line_problems) {
      text += "    problem: " + problem + "\n";
      problems.push_back({number, problem});
    }
    json += "{\"line\":" + std::to_string(number) + ",\"kind\":" +
            JsonString(line.names_program ? "program" : line.comment ? "comment" : "blank") +
            ",\"start_ms\":" + std::to_string(start_ms) + ",\"pause_ms\":" + std::to_string(pause_ms) +
            ",\"pause\":" + JsonString(pause) + ",\"command\":" + JsonString(command) +
            ",\"words\":" + JsonList(found.words) + ",\"command_line\":" + JsonString(found.command_line) +
            ",\"program\":" + (found.program.empty() ? "null" : JsonString(found.program)) +
            ",\"problems\":" + JsonList(line_problems) + "}\n";
  }
  // Lines after the last program start nothing, but may still hide one.
  for (std::size_t index = state.strCommands.size(); index < lines_.size(); ++index) {
    for (auto& problem : LineProblems(lines_[index], {}, false, nullptr)) {
      problems.push_back({static_cast<int>(index) + 1, std::move(problem)});
    }
  }

  const auto lines = state.strCommands.size();
  std::string summary = std::to_string(programs) + (programs == 1 ? " program" : " programs") + " on " +
                        std::to_string(lines) + (lines == 1 ? " line" : " lines") + "; the last starts at " +
                        std::to_string(start_ms) + " ms.\n";
  if (options_.settle) {
    summary += "With --settle, pauses are the least wait: after its pause a program waits on while " +
               platform_.SwampedMeans() + ", at most " + Seconds(options_.settle->count()) + " s more.\n";
  }
  std::vector<std::string> problem_texts;
  for (const auto& problem : problems) {
    problem_texts.push_back((problem.line == 0 ? "the list file" : "line " + std::to_string(problem.line)) +
                            ": " + problem.text);
  }
  if (problems.empty()) {
    summary += "No problem found.\n";
  } else {
    summary += std::to_string(problems.size()) + (problems.size() == 1 ? " problem:\n" : " problems:\n");
    for (const auto& problem : problem_texts) summary += "  " + problem + "\n";
  }

  Report report;
  report.problems = !problems.empty();
  report.brief = summary;
  if (options_.json) {
    report.text = json + "{\"line\":null,\"kind\":\"summary\",\"start_ms\":" + std::to_string(start_ms) +
                  ",\"pause_ms\":null,\"words\":[],\"problems\":" + JsonList(problem_texts) +
                  ",\"programs\":" + std::to_string(programs) +
                  ",\"lines\":" + std::to_string(state.strCommands.size()) +
                  ",\"settle\":" + (options_.settle ? "true" : "false") + "}\n";
  } else {
    report.text = text + "\n" + summary;
  }
  return report;
}

}  // namespace orvane
