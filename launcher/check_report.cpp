// The two renderers of a check's report: text for people, JSON lines for
// tools. They only lay out what the check found.
#include "launcher/check.h"
#include "launcher/delays.h"
#include "launcher/json.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

// Each word is shown in brackets with a space between: {"a", "b c"} gives "[a] [b c]", and no
// words give an empty string.
std::string Words(const std::vector<std::string>& words) {
  std::string shown;
  for (const auto& word : words) shown += (shown.empty() ? "[" : " [") + words::Shown(word) + "]";
  return shown;
}

}  // namespace

std::string RenderText(const CheckReport& report) {
  // The header tells which pause an unusable or missing one takes, using the same UsableDefault
  // test as the run.
  std::string text = "Checking '" + words::Shown(report.list_path) +
                     "': a pause that is missing after its bar or unusable takes " +
                     (UsableDefault(report.default_secs)
                          ? "the default, " + std::to_string(report.default_secs) + " s.\n"
                          : SecondsText(kFallbackDelayMs) + " s, as there is no default.\n");
  for (const auto& line : report.lines) {
    text += "line " + std::to_string(line.number) + ", at " + std::to_string(line.start_ms) + " ms, " + line.pause +
            "\n";
    if (line.kind == LineKind::program) {
      const auto& found = line.found;
      if (!found.command_line.empty()) text += "    command line: " + words::Shown(found.command_line) + "\n";
      // The words the program gets; the command as written when it has none.
      text += "    " +
              (found.words.empty() ? "command: " + words::CommandShown(line.command, line.too_long)
                                   : Words(found.words)) +
              "\n";
      if (!found.program.empty()) text += "    program: " + words::Shown(found.program) + "\n";
      for (std::size_t i = 0; i < line.conditions.size(); ++i) {
        // Only a plain "window" condition with a known line before is spelled out; other texts are
        // shown as they are.
        const auto what = line.conditions[i] == "window" && line.window_of > 0
                              ? "the window of line " + std::to_string(line.window_of) + "'s program, " +
                                    words::Shown(line.window_of_name)
                              : words::Shown(line.conditions[i]);
        text += "    waits for " + what + ": " + line.conditions_now[i] + "\n";
      }
    }
    for (const auto& problem : line.problems) text += "    problem: " + problem + "\n";
  }
  const auto lines = report.lines.size();
  text += "\n" + std::to_string(report.programs) + (report.programs == 1 ? " program" : " programs") + " on " +
          std::to_string(lines) + (lines == 1 ? " line" : " lines") + "; the last starts at " +
          std::to_string(report.last_start_ms) + " ms.\n";
  // The log-in note shows only when no way of starting the list at log-in was found.
  if (!report.starts_at_login.empty()) {
    text += "Started at log-in by " + words::ShownList(report.starts_at_login) + ".\n";
    if (!report.desktops_note.empty()) text += report.desktops_note + "\n";
  } else if (!report.login_note.empty()) {
    text += report.login_note + "\n";
  }
  if (!report.places_note.empty()) text += report.places_note + "\n";
  if (report.settle) text += report.settle_note + "\n";
  if (!report.waits_note.empty()) text += report.waits_note + "\n";
  // A report without problems ends with this line instead of a count.
  if (report.problems.empty()) return text + "No problem found.\n";
  text += std::to_string(report.problems.size()) + (report.problems.size() == 1 ? " problem:\n" : " problems:\n");
  for (const auto& problem : report.problems) text += "  " + problem + "\n";
  return text;
}

// Each line is one JSON object, followed by a summary object whose kind is "summary" and whose
// line and pause_ms are null.
std::string RenderJson(const CheckReport& report) {
  std::string json;
  for (const auto& line : report.lines) {
    JsonObject object;
    object.Number("line", line.number)
        .Text("kind", LineKindName(line.kind))
        .Number("start_ms", line.start_ms)
        .Number("pause_ms", line.pause_ms)
        .Text("pause", line.pause)
        .Text("command", line.command)
        .Texts("words", line.found.words)
        .Text("command_line", line.found.command_line);
    // Lines with no program found, including comments, blanks and commands that cannot run, get a
    // null program.
    if (line.found.program.empty()) {
      object.Null("program");
    } else {
      object.Text("program", line.found.program);
    }
    // Condition fields appear only on lines that wait for something.
    if (!line.conditions.empty()) {
      object.Texts("conditions", line.conditions).Texts("conditions_now", line.conditions_now);
      if (line.window_of > 0) object.Number("window_of", line.window_of);
    }
    json += object.Texts("problems", line.problems).Line();
  }
  JsonObject summary;
  summary.Null("line")
      .Text("kind", "summary")
      .Number("start_ms", report.last_start_ms)
      .Null("pause_ms")
      .Texts("words", {})
      .Texts("problems", report.problems)
      .Number("programs", report.programs)
      .Number("lines", static_cast<std::int64_t>(report.lines.size()))
      .Bool("settle", report.settle)
      .Texts("starts_at_login", report.starts_at_login);
  // Where programs would run: "scope" each, "shared" with orvane (and why),
  // or null where the system has no such places.
  if (report.places_note.empty()) {
    summary.Null("places");
  } else if (report.places.shared == platform::Placement::Shared::none) {
    summary.Text("places", "scope");
  } else {
    summary.Text("places", "shared").Text("shared", words::SharedKey(report.places.shared));
  }
  return json + summary.Line();
}

}  // namespace orvane
