/*
 * Turns the kept runs of a list into suggested edits and notes, then into text. Suggest counts
 * only runs with at least one measured line, stops below kLogInsToSuggest, reads each current line
 * afresh, and walks the program lines in order, matching each by line number and command to what
 * every run recorded. A line with conditions is judged on its recorded waits: drop them if they
 * held at once everywhere, or add a note if they never held. A line without conditions is judged
 * on the burst of the program line before it against its own pause: shorten, lengthen, or add a
 * note. Each change shifts a running total of milliseconds gained, which turns the median last
 * start into an estimate that SuggestionsText prints beside the diff.
 */
#include "launcher/suggest.h"

#include <algorithm>
#include <cmath>

#include "launcher/delays.h"
#include "launcher/list_lines.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

// A pause is worth shortening when a second or more goes.
constexpr std::int64_t kWorthShortening = 1000;
// A condition held at once when it held at the wait's first look: what
// waited less than this (a busy machine may wake orvane a little late).
constexpr std::int64_t kAtOnce = 100;

// Up to the next tenth of a second, and no shorter than a pause can be.
std::int64_t PauseFor(std::int64_t ms) { return std::max<std::int64_t>(100, (ms + 99) / 100 * 100); }

// The value at or below which 90 % of them lie.
std::int64_t Percentile90(std::vector<std::int64_t> values) {
  // Sorted ascending so that the index below picks the 90th percentile.
  std::ranges::sort(values);
  // For 10 values, ceil(9.0) - 1 = 8, the ninth smallest; for 3 values, ceil(2.7) - 1 = 2, the
  // largest.
  const auto at = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(values.size()))) - 1;
  // The min keeps the index on the last element whatever the rounding of 0.9 * size gives.
  return values[std::min(at, values.size() - 1)];
}

// A line counts as measured only with a measurement that names its source; a null line, as LineOf
// returns for a mismatch, is not measured.
bool Measured(const RecordedRun::Line* line) {
  return line != nullptr && line->measured && !line->measured->source.empty();
}

// Only a measured line can be heavy: one whose measurement Impact rates "High".
bool High(const RecordedRun::Line& line) { return line.measured && Impact(*line.measured) == "High"; }

// A program's burst: to its end, or to its window's end while still busy.
std::int64_t BurstOf(const RecordedRun::Line& line) {
  // With no burst end the program was still busy, and the whole window stands in as its burst, so
  // such a run can only make the burst look longer.
  return line.measured->burst_end_ms.value_or(line.measured->window_ms);
}

// The line as written, its pause field made `pause_ms`.
std::string WithPause(const std::string& text, std::int64_t pause_ms) {
  // With no bar at all the pause is appended as a new field: "app" becomes "app|1.3".
  const auto bar = text.find('|');
  if (bar == std::string::npos) return text + "|" + SecondsText(pause_ms);
  // Only the field after the first bar is replaced; what follows the second bar is kept, so
  // "app|5|cond" with 1300 ms becomes "app|1.3|cond".
  const auto next = text.find('|', bar + 1);
  return text.substr(0, bar + 1) + SecondsText(pause_ms) + (next == std::string::npos ? "" : text.substr(next));
}

// The line as written, without its conditions.
std::string WithoutConditions(const std::string& text) {
  // Everything from the second bar on is dropped: "app|5|cond" becomes "app|5"; a line with fewer
  // than two bars is returned as it is.
  const auto bar = text.find('|');
  const auto next = bar == std::string::npos ? bar : text.find('|', bar + 1);
  return next == std::string::npos ? text : text.substr(0, next);
}

// Line `number` of `run` if it names the same command as now.
const RecordedRun::Line* LineOf(const RecordedRun& run, int number, const std::string& command) {
  // The first recorded line with this number decides; if that run recorded a different command
  // there, or no program, it gives no evidence for this line at all.
  for (const auto& line : run.lines) {
    if (line.number == number) return line.command == command && line.kind == "program" ? &line : nullptr;
  }
  return nullptr;
}

}  // namespace

Suggestions Suggest(const std::vector<RecordedRun>& history, const std::vector<std::string>& lines) {
  Suggestions found;
  std::vector<const RecordedRun*> measured;
  // A run with no measured line is skipped entirely and does not count toward the log-ins.
  for (const auto& run : history) {
    if (std::ranges::any_of(run.lines, [](const auto& line) { return Measured(&line); })) measured.push_back(&run);
  }
  found.log_ins = static_cast<int>(measured.size());
  // Too few log-ins: only log_ins is set, which SuggestionsText turns into how many more are
  // needed.
  if (found.log_ins < kLogInsToSuggest) return found;

  // Each line as a run reads it now.
  std::vector<ListLine> read;
  for (const auto& text : lines) {
    // A fresh reader per line, so nothing read from one line carries into the next; the result is
    // the command and conditions that a run would act on now.
    ListLineReader reader(std::size_t{1} << 20);
    reader.Add(text);
    read.push_back(std::move(reader.EndLine()));
  }
  std::vector<std::int64_t> ends;
  for (const auto* run : measured) {
    // The last recorded line's start stands for when that log-in's last start came; runs with no
    // lines add nothing.
    if (!run->lines.empty()) ends.push_back(run->lines.back().started_ms);
  }
  // Left unset when no run had a line, and then no estimate is printed.
  if (!ends.empty()) found.end_now_ms = *Median(ends);
  // Milliseconds the changes save: shortened pauses add to it, lengthened ones take from it.
  std::int64_t gained = 0;

  int before = 0;  // the program line before, from 1; 0 for none
  for (int number = 1; number <= static_cast<int>(read.size()); ++number) {
    const auto& line = read[static_cast<std::size_t>(number - 1)];
    // Lines that name no program are skipped and never become the line before.
    if (!line.names_program) continue;
    const auto& text = lines[static_cast<std::size_t>(number - 1)];
    // Updated before the branch on conditions, so a line that waits still counts as the program
    // before the next line.
    const int previous = std::exchange(before, number);

    // Its conditions, from every kept run of it.
    if (!line.conditions.empty()) {
      std::vector<const RecordedRun::Line*> waits;
      // Waits come from every kept run, measured or not, but only where the line recorded how long
      // it waited.
      for (const auto& run : history) {
        if (const auto* recorded = LineOf(run, number, line.command); recorded && recorded->waited_ms) {
          waits.push_back(recorded);
        }
      }
      const auto count = static_cast<int>(waits.size());
      // Held at once means every wait was under kAtOnce and left nothing unmet: waits of 20, 60
      // and 90 ms qualify, one of 150 ms does not.
      if (count >= kLogInsToSuggest &&
          std::ranges::all_of(waits, [](const auto* wait) { return *wait->waited_ms < kAtOnce && wait->unmet.empty(); })) {
        // The evidence names the conditions as the first such run recorded them.
        found.changes.push_back({number, text, WithoutConditions(text),
                                 "what it waits for (" + words::ShownList(waits.front()->conditions) +
                                     ") held at once in each of " + std::to_string(count) + " log-ins"});
      } else if (count >= kLogInsToSuggest &&
                 std::ranges::all_of(waits, [](const auto* wait) { return !wait->unmet.empty(); })) {
        std::vector<std::int64_t> waited;
        for (const auto* wait : waits) waited.push_back(*wait->waited_ms);
        found.notes.push_back("Line " + std::to_string(number) + " waited its whole cap (a median of " +
                              SecondsWithUnit(*Median(waited)) + ") in each of " + std::to_string(count) +
                              " log-ins: " + words::ShownList(waits.front()->unmet) +
                              " never held here. Find what this desktop offers with orvane --check, or take "
                              "the condition out.");
      }
      // A waiting line gets no pause suggestion, even when its waits were mixed and neither branch
      // above applied.
      continue;  // a line that waits is paced by what it waits for
    }
    // The first program line has nothing before it to pace it.
    if (previous == 0) continue;

    // Its pause, from the program before it, where both were measured.
    std::vector<std::pair<const RecordedRun::Line*, const RecordedRun::Line*>> pairs;
    const auto& before_command = read[static_cast<std::size_t>(previous - 1)].command;
    for (const auto* run : measured) {
      const auto* earlier = LineOf(*run, previous, before_command);
      const auto* here = LineOf(*run, number, line.command);
      // The line before must be measured, because its burst is the evidence; this line only has to
      // be recorded with the same command.
      if (Measured(earlier) && here != nullptr) pairs.emplace_back(earlier, here);
    }
    const auto count = static_cast<int>(pairs.size());
    if (count < kLogInsToSuggest) continue;
    std::vector<std::int64_t> bursts, pauses;
    int overlapped = 0, both_high = 0;
    // ended_in_pause must hold for every pair and still_busy for any one, hence their starting
    // values.
    bool ended_in_pause = true, still_busy = false;
    for (const auto& [earlier, here] : pairs) {
      bursts.push_back(BurstOf(*earlier));
      pauses.push_back(here->pause_ms);
      still_busy = still_busy || !earlier->measured->burst_end_ms;
      // Fails for a run where the program before was still busy, or where its burst outlasted this
      // line's pause.
      ended_in_pause = ended_in_pause && earlier->measured->burst_end_ms && BurstOf(*earlier) <= here->pause_ms;
      // Example: the line before started at 1000 ms with a 3000 ms burst, and this one started at
      // 3500 ms; 4000 > 3500, so they overlapped.
      overlapped += earlier->started_ms + BurstOf(*earlier) > here->started_ms ? 1 : 0;
      both_high += High(*earlier) && High(*here) ? 1 : 0;
    }
    const auto burst = Percentile90(bursts);
    const auto pause = *Median(pauses);
    const auto evidence = "the program before it (line " + std::to_string(previous) + ") was over its start-up " +
                          "burst by " + SecondsWithUnit(burst) + " (90th percentile; longest " +
                          SecondsWithUnit(*std::ranges::max_element(bursts)) + ") in " + std::to_string(count) +
                          " log-ins, and its pause is " + SecondsWithUnit(pause);
    // Shorten only when every burst ended within the pause and the pause exceeds the
    // 90th-percentile burst by a second or more: a burst of 1240 ms gives a pause of 1300 ms, and
    // a 5000 ms pause then gains 3700 ms.
    if (ended_in_pause && burst + kWorthShortening <= pause) {
      const auto shorter = PauseFor(burst);
      found.changes.push_back({number, text, WithPause(text, shorter), evidence});
      gained += pause - shorter;
    } else if (both_high * 2 > count && overlapped * 2 > count) {
      // Two heavy starts that ran into each other in most log-ins.
      const auto longest = *std::ranges::max_element(bursts), shortest = *std::ranges::min_element(bursts);
      // No single pause fits when a burst ran past its window, when the longest is more than twice
      // the shortest (floored at 1 ms so that a burst of 0 still compares), or when the pause the
      // burst needs exceeds kMaxDelayMs. Bursts of 800 and 2000 ms give 2000 > 1600, so a note.
      if (still_busy || longest > 2 * std::max<std::int64_t>(shortest, 1) || PauseFor(burst) > kMaxDelayMs) {
        found.notes.push_back("Lines " + std::to_string(previous) + " and " + std::to_string(number) +
                              " both start heavily, and their bursts overlapped in " + std::to_string(overlapped) +
                              " of " + std::to_string(count) + " log-ins; the first one's burst varies (" +
                              SecondsWithUnit(shortest) + " to " +
                              (still_busy ? "beyond its window" : SecondsWithUnit(longest)) + "), so no one pause fits: --settle waits while the machine is swamped.");
      } else if (PauseFor(burst) > pause) {
        // Lengthen only when the pause the burst needs is longer than the present median pause;
        // otherwise nothing is suggested.
        found.changes.push_back({number, text, WithPause(text, PauseFor(burst)),
                                 "both start heavily (High), and " + evidence + ": they overlapped in " +
                                     std::to_string(overlapped) + " of them"});
        // A longer pause delays every later start, so it counts against the gain.
        gained -= PauseFor(burst) - pause;
      }
    }
  }
  // May come out below zero; SuggestionsText clamps it at 0.
  if (found.end_now_ms) found.end_after_ms = *found.end_now_ms - gained;
  return found;
}

std::string SuggestionsText(const Suggestions& suggestions, const std::string& shown, platform::Quoting quoting) {
  const auto list = words::Quoted(shown, quoting);
  if (suggestions.log_ins < kLogInsToSuggest) {
    // For one log-in with figures and a threshold of 3, this reads "2 more log-ins".
    const auto more = kLogInsToSuggest - suggestions.log_ins;
    return "The kept records of " + list + " have figures from " + std::to_string(suggestions.log_ins) +
           (suggestions.log_ins == 1 ? " log-in" : " log-ins") + "; suggestions need " +
           std::to_string(kLogInsToSuggest) + ": " + std::to_string(more) + " more " +
           (more == 1 ? "log-in" : "log-ins") + " (each run of the list measures its programs).\n";
  }
  const auto from = " from " + std::to_string(suggestions.log_ins) + " log-ins";
  if (suggestions.changes.empty() && suggestions.notes.empty()) {
    return "Nothing to suggest for " + list + from + ".\n";
  }
  std::string text;
  if (!suggestions.changes.empty()) {
    // The header lines of a unified diff, so the suggestions can be read or applied as a patch of
    // the list.
    text += "--- " + shown + "\n+++ " + shown + " (suggested)\n";
    for (const auto& change : suggestions.changes) {
      // Each change replaces one line with one line, so both sides of the hunk carry the same line
      // number.
      const auto at = std::to_string(change.line);
      // Control characters escaped: no list can redraw the terminal.
      text += "@@ -" + at + " +" + at + " @@\n-" + words::Shown(change.before) + "\n+" + words::Shown(change.after) +
              "\n";
    }
    text += "\nWhy" + from + " (the list itself is left as it is):\n";
    for (const auto& change : suggestions.changes) {
      text += "  line " + std::to_string(change.line) + ": " + change.evidence + ".\n";
    }
  }
  // Notes follow the diff, or stand alone when there are no changes, one per line.
  for (const auto& note : suggestions.notes) text += note + "\n";
  // The estimate is printed only when some line changes, since without changes it would equal the
  // present figure.
  if (suggestions.end_now_ms && suggestions.end_after_ms && !suggestions.changes.empty()) {
    text += "The log-in's last start came at " + SecondsWithUnit(*suggestions.end_now_ms) +
            " (median); with these, at about " + SecondsWithUnit(std::max<std::int64_t>(0, *suggestions.end_after_ms)) + ".\n";
  }
  return text;
}

}  // namespace orvane
