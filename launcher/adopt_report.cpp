// What --adopt and --check --adopt show of an adoption, and what --restore
// says it handed back.
#include <algorithm>

#include "launcher/adopt.h"
#include "launcher/conditions.h"
#include "launcher/json.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

// Picks the verb from which side of the change is missing: no content after means the target goes,
// content both before and after means it is replaced, and content only after means it is new. With
// `done` the verb is past tense, so a change with a `before` and no `after` reads "remove" in a
// preview and "removed" once made.
std::string_view Action(const platform::StartupChange& change, bool done) {
  if (!change.after) return done ? "removed" : "remove";
  if (change.before) return done ? "replaced" : "replace";
  return done ? "created" : "create";
}

}  // namespace

std::string AdoptionText(const AdoptionPlan& plan, bool done, platform::Quoting quoting) {
  const auto quoted = [&](const std::string& path) { return words::Quoted(path, quoting); };
  std::string text;
  // An empty batch still goes on to show notes and entries left alone below, so the user learns
  // why nothing was adopted.
  if (plan.changes.empty()) {
    text = "Nothing to adopt into " + quoted(plan.list) + ".\n";
  } else {
    text = (done ? "Adopted into " : "Adopting into ") + quoted(plan.list) + (done ? ":\n" : " would:\n");
    if (!plan.lines.empty()) {
      text += done ? "  added to the list:\n" : "  add to the list:\n";
      for (const auto& line : plan.lines) {
        text += "    line " + std::to_string(line.number) + "  " + words::CommandShown(line.text) + "\n" +
                "        from " + quoted(line.entry.where) + "\n";
        if (!line.note.empty()) text += "        (" + words::Shown(line.note) + ")\n";
      }
    }
    if (!plan.stopped.empty()) {
      text += done ? "  stopped from starting on their own:\n" : "  stop these from starting on their own:\n";
      for (const auto& where : plan.stopped) text += "    " + quoted(where) + "\n";
    }
    if (!plan.registered.empty()) {
      text += std::string(done ? "  started the list at log-in through " : "  start the list at log-in through ") +
              quoted(plan.registered) + "\n";
    }
  }
  // Notes are printed whether or not anything changes, since they say how the list already starts
  // at log-in.
  for (const auto& note : plan.notes) text += "  " + note + "\n";
  if (!plan.left.empty()) {
    text += "Left alone:\n";
    for (const auto& left : plan.left) text += "  " + quoted(left.entry.where) + ": " + left.why + "\n";
  }
  // A refusal ends the text before the list of changes, so a refused plan never shows changes,
  // even when its batch holds some.
  if (!plan.refused.empty()) return text + "Not adopted: " + plan.refused + "\n";
  if (plan.changes.empty()) return text;
  text += done ? "Changed:\n" : "What it would change:\n";
  // Each change is shown once, in the batch's order.
  for (const auto& change : plan.changes) {
    text += "  " + std::string(Action(change, done)) + " " + quoted(change.target) + "\n";
  }
  if (!done) return text + "Nothing was changed.\n";
  // The list is not handed back by --restore; `RestoredText` says what becomes of it then.
  return text + "orvane --restore " + quoted(plan.list) + " hands back all but the list.\n";
}

std::string AdoptionJson(const AdoptionPlan& plan) {
  std::string json;
  // Writes one JSON object per line, in this order: adopted lines, entries left alone, changes,
  // notes, and a single summary last.
  for (const auto& line : plan.lines) {
    // The line text is split into fields as `command|pause[|tray]`: field 1 gives the pause and
    // field 2 the conditions. Only the conditions `ReadConditions` knows are listed. A missing
    // field gives an empty value.
    const auto fields = SplitFields(line.text);
    json += JsonObject()
                .Text("kind", "line")
                .Number("line", line.number)
                .Text("text", line.text)
                .Text("command", line.entry.command)
                .Texts("words", line.words)
                .Text("pause", fields.size() > 1 ? std::string(fields[1]) : std::string())
                .Texts("conditions", fields.size() > 2 ? ConditionTexts(ReadConditions(fields[2]).known)
                                                       : std::vector<std::string>())
                .Text("entry", line.entry.name)
                .Text("from", line.entry.where)
                .Text("note", line.note)
                .Line();
  }
  for (const auto& left : plan.left) {
    json += JsonObject()
                .Text("kind", "left_alone")
                .Text("entry", left.entry.name)
                .Text("from", left.entry.where)
                .Text("why", left.why)
                .Bool("still_starts", left.named)
                .Line();
  }
  for (const auto& change : plan.changes) {
    // The action is always written in the present form ("remove", "replace", "create"), whether or
    // not the changes were made.
    json += JsonObject().Text("kind", "change").Text("target", change.target).Text("action", Action(change, false)).Line();
  }
  for (const auto& note : plan.notes) json += JsonObject().Text("kind", "note").Text("text", note).Line();
  return json + JsonObject()
                    .Text("kind", "summary")
                    .Text("list", plan.list)
                    .Number("lines", static_cast<std::int64_t>(plan.lines.size()))
                    .Number("changes", static_cast<std::int64_t>(plan.changes.size()))
                    .Texts("stopped", plan.stopped)
                    .Text("registered", plan.registered)
                    .Text("refused", plan.refused)
                    .Line();
}

std::string RestoredText(const std::string& list, const std::vector<std::string>& handed_back,
                         const std::vector<std::pair<std::string, std::string>>& kept_beside,
                         const std::vector<int>& lines, const ListAfterRestore& list_after,
                         platform::Quoting quoting) {
  const auto quoted = [&](const std::string& path) { return words::Quoted(path, quoting); };
  // The heading is always written; the next line stands in when there is nothing to list.
  std::string text = "Handed back what adopting into " + quoted(list) + " changed:\n";
  for (const auto& target : handed_back) text += "  " + quoted(target) + "\n";
  if (handed_back.empty()) text += "  (all was as it had been)\n";
  if (!kept_beside.empty()) {
    text += "Changed after adopting, what these held is kept beside them:\n";
    for (const auto& [target, copy] : kept_beside) text += "  " + quoted(target) + " in " + quoted(copy) + "\n";
  }
  // With no adopted lines there is nothing to say about the list, so the text ends here.
  if (lines.empty()) return text;
  auto sorted = lines;
  std::ranges::sort(sorted);
  const auto adopted_lines = "lines " + std::to_string(sorted.front()) + " to " + std::to_string(sorted.back());
  std::vector<std::string> ways;
  for (const auto& way : list_after.other_ways) ways.push_back(quoted(way));
  // Three cases follow. If the list still starts some other way and was put back, that is said. If
  // it starts another way but is kept, the user is told to take the lines out now. If nothing else
  // starts it, the user is told to take them out before something does.
  if (list_after.put_back) {
    text += "The list still starts at log-in through " + words::ShownList(ways) +
            ", so it is put back as it was before adopting: its adopted " + adopted_lines +
            " would have started the entries' programs a second time.\n";
  } else if (!ways.empty()) {
    text += "The list still starts at log-in through " + words::ShownList(ways) + ", and was changed since " +
            "adopting, so it is kept: its " + adopted_lines +
            " start what the entries start again, a second time: take them out now.\n";
  } else {
    text += "The list is kept as it is. Its " + adopted_lines +
            " start what the entries start again: take them out before the list starts at log-in another way.\n";
  }
  return text;
}

}  // namespace orvane
