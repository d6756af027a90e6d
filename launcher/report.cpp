/*
 * Reads a run's record, one JSON object a line, back into a RecordedRun and turns it into the
 * outputs of --report: a text table, an SVG timeline, or the record's lines written again as JSON.
 * ReadRecord sorts each line by its "run" field, or by the keys it holds, into the start, the end,
 * the helper's measured figures, a measuring error or a turn. Once every line is read, it joins
 * the figures to their turns by line number. The readers below take only values in the ranges a
 * run writes and mark any other line damaged. ReportText and ReportSvg both take each line's drift
 * from Drifts, so the table and the picture agree.
 */
#include "launcher/report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "launcher/json.h"
#include "launcher/text.h"
#include "launcher/words.h"
#include "platform/measured.h"

namespace orvane {

namespace {

// The largest time a record can hold, in ms: far beyond any run, well
// within what the report's sums and the picture's scale can take.
constexpr double kLongestMs = 1e12;

// The text under `key`, or empty when the field is missing or holds no text (a number, say);
// unlike NumberOf, a wrong kind never marks the line damaged.
std::string TextOf(const JsonFields& fields, std::string_view key) {
  const auto found = fields.find(key);
  return found != fields.end() && found->second.kind == JsonValue::Kind::text ? found->second.text : std::string();
}

// A whole number within [least, most]; none when the field is missing. A
// number a run cannot have written (a fraction, inf, nan, 1e300) makes
// `damaged` true.
std::optional<std::int64_t> NumberOf(const JsonFields& fields, std::string_view key, bool& damaged,
                                     double least = -kLongestMs, double most = kLongestMs) {
  const auto found = fields.find(key);
  // A JSON null counts as missing, not as damage, so optional figures the writer left null read as
  // none.
  if (found == fields.end() || found->second.kind == JsonValue::Kind::null) return std::nullopt;
  const double number = found->second.number;
  // Each test rejects one thing: a text or list (wrong kind), inf or nan, a fraction such as 2.5,
  // and anything outside [least, most]; for "pid" that range is 0 to 4294967295.
  if (found->second.kind != JsonValue::Kind::number || !std::isfinite(number) || number != std::floor(number) ||
      number < least || number > most) {
    damaged = true;
    return std::nullopt;
  }
  // The range check above keeps this cast within int64, since both bounds are far below 2^63.
  return static_cast<std::int64_t>(number);
}

// The list of texts under `key`, or empty for a missing field or one of another kind.
std::vector<std::string> TextsOf(const JsonFields& fields, std::string_view key) {
  const auto found = fields.find(key);
  return found != fields.end() && found->second.kind == JsonValue::Kind::texts ? found->second.texts
                                                                                : std::vector<std::string>();
}

// What one line of a record says; none for a line that is not one a run
// writes.
std::optional<RecordedRun::Line> ReadLine(const JsonFields& fields) {
  bool damaged = false;
  RecordedRun::Line line;
  // "line" is what marks a turn: without it (or outside 1 to 1e6) this is no turn, whether or not
  // it was damaged.
  const auto number = NumberOf(fields, "line", damaged, 1, 1e6);
  if (!number) return std::nullopt;
  line.number = *number;
  line.kind = TextOf(fields, "kind");
  // A time that is missing reads as 0; one that is present but out of range still marks the line
  // damaged below.
  line.planned_ms = NumberOf(fields, "planned_ms", damaged, 0).value_or(0);
  line.started_ms = NumberOf(fields, "started_ms", damaged, 0).value_or(0);
  line.pause_ms = NumberOf(fields, "pause_ms", damaged, 0).value_or(0);
  line.settled_ms = NumberOf(fields, "settled_ms", damaged, 0);
  line.pid = NumberOf(fields, "pid", damaged, 0, 4294967295.0);
  line.command = TextOf(fields, "command");
  line.error = TextOf(fields, "error");
  line.scope = TextOf(fields, "scope");
  line.shared = TextOf(fields, "shared");
  line.shared_detail = TextOf(fields, "shared_detail");
  line.waited_ms = NumberOf(fields, "waited_ms", damaged, 0);
  line.conditions = TextsOf(fields, "conditions");
  line.unmet = TextsOf(fields, "unmet");
  // One bad number anywhere rejects the whole line rather than keeping it with a hole in it.
  if (damaged) return std::nullopt;
  return line;
}

using Measured = RecordedRun::Line::Measured;

// The figures the measuring added for a line: its number and them; none for
// anything else.
std::optional<std::pair<std::int64_t, Measured>> ReadMeasured(const JsonFields& fields) {
  // Byte counts get a wider range than times (1e18, still below 2^63), since a program may read
  // far more bytes than any run lasts in ms.
  constexpr double kMostBytes = 1e18;
  bool damaged = false;
  const auto number = NumberOf(fields, measured::kLine, damaged, 1, 1e6);
  if (!number) return std::nullopt;
  Measured figures;
  figures.source = TextOf(fields, measured::kSource);
  figures.window_ms = NumberOf(fields, measured::kWindowMs, damaged, 0).value_or(0);
  figures.cpu_ms = NumberOf(fields, measured::kCpuMs, damaged, 0);
  figures.read_bytes = NumberOf(fields, measured::kReadBytes, damaged, 0, kMostBytes);
  figures.written_bytes = NumberOf(fields, measured::kWrittenBytes, damaged, 0, kMostBytes);
  figures.peak_memory_bytes = NumberOf(fields, measured::kPeakMemoryBytes, damaged, 0, kMostBytes);
  figures.burst_end_ms = NumberOf(fields, measured::kBurstEndMs, damaged, 0);
  figures.ended_ms = NumberOf(fields, measured::kEndedMs, damaged, 0);
  if (damaged) return std::nullopt;
  return std::pair(*number, figures);
}

// Whether a line other than the run's start and end is one a run or its
// measuring writes.
bool ReadableLine(const JsonFields& fields) {
  // A line is readable when it reads as a turn, as measured figures, or as a non-empty measuring
  // error; RecordJson uses this to decide which lines it keeps.
  return ReadLine(fields) || ReadMeasured(fields) || !TextOf(fields, "measure_error").empty();
}

// Zero and gains both get a plus sign: 0 gives "+0 ms", 35 gives "+35 ms", and -40 gives "-40 ms".
std::string Signed(std::int64_t ms) { return (ms >= 0 ? "+" : "") + std::to_string(ms) + " ms"; }

// Right-aligned in `width`; a longer text still keeps a blank before it.
std::string Padded(std::string text, std::size_t width) {
  // For example, "12" in width 6 gives "    12", while "1234567" in width 6 gives " 1234567", so
  // columns never run together.
  return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}

// How the line's wait for its conditions went, each condition named once.
std::string Waited(const RecordedRun::Line& line) {
  // A line with no wait recorded adds nothing to its outcome.
  if (!line.waited_ms) return {};
  const auto waited = "; waited " + std::to_string(*line.waited_ms) + " ms";
  // With nothing unmet, every condition held, so the text names them all once: "; waited 120 ms
  // for ...".
  if (line.unmet.empty()) return waited + " for " + words::ShownList(line.conditions);
  std::vector<std::string> held;
  // When the cap ended the wait, the unmet conditions are named first and those that did hold
  // follow in brackets, so that no condition appears twice.
  for (const auto& condition : line.conditions) {
    if (std::ranges::find(line.unmet, condition) == line.unmet.end()) held.push_back(condition);
  }
  return waited + ", to the cap, for " + words::ShownList(line.unmet) +
         (held.empty() ? "" : " (" + words::ShownList(held) + (held.size() == 1 ? " held)" : " held)"));
}

// What the line did, in words.
std::string Outcome(const RecordedRun::Line& line) {
  // Comment and blank lines start nothing, so they have no command, pid or error to show.
  if (line.kind != "program") return "(a " + words::Shown(line.kind) + " line, nothing starts)";
  const auto command = words::CommandShown(line.command);
  if (!line.error.empty()) return command + ": could not start: " + words::Shown(line.error) + Waited(line);
  std::string where;
  if (line.pid) where = "pid " + std::to_string(*line.pid);
  // The pid and the scope are each shown only when recorded, joined by a comma when both are:
  // "(pid 4312, in ...)".
  if (!line.scope.empty()) where += (where.empty() ? "" : ", ") + ("in " + words::Shown(line.scope));
  return command + (where.empty() ? "" : " (" + where + ")") + Waited(line);
}

// A size as people read it, in decimal units: 512 B, 80 KB, 2.5 MB.
std::string Bytes(std::int64_t bytes) {
  // Units step by 1000, not 1024, and the loop stops at TB however large the value.
  constexpr std::string_view kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  for (; value >= 1000 && unit + 1 < std::size(kUnits); ++unit) value /= 1000;
  // Below 10 of a unit, one decimal is kept: 2,500,000 gives "2.5 MB" and 1,000,000 gives "1.0
  // MB". At 10 or more, or in bytes, the value is whole: 99,960 rounds to tenths 1000, so it shows
  // as "100 KB", and 512 shows as "512 B".
  const auto tenths = static_cast<std::int64_t>(std::lround(value * 10));
  const auto whole = unit == 0 || tenths >= 100 ? std::to_string(std::lround(value))
                                                : std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  return whole + " " + std::string(kUnits[unit]);
}

// What the program used after its start, in words, for the line below its
// row; empty for a line without figures.
std::string MeasuredText(const RecordedRun::Line& line) {
  if (!line.measured) return {};
  const auto& figures = *line.measured;
  const std::string indent(8, ' ');
  // Figures with an empty source mean the helper found the program already gone, so no numbers
  // follow.
  if (figures.source.empty()) return indent + "not measured: it had ended before it could be looked at\n";
  const auto told = [](const std::optional<std::int64_t>& bytes) {
    return bytes ? Bytes(*bytes) : std::string("not told");
  };
  // The source names what was measured; any source other than the scope or the job is shown as its
  // processes.
  std::string text = indent + "over its first " + SecondsWithUnit(figures.window_ms) + " (" +
                     (figures.source == measured::kFromScope ? "its own scope"
                      : figures.source == measured::kFromJob ? "its job"
                                                              : "its processes") + "): CPU " +
                     (figures.cpu_ms ? SecondsWithUnit(*figures.cpu_ms) : "not told") + ", read " +
                     told(figures.read_bytes) + ", written " + told(figures.written_bytes) + ", peak memory " +
                     told(figures.peak_memory_bytes) + "; ";
  // Without the CPU time, nothing is known of the burst either.
  text += figures.burst_end_ms ? "burst over at " + SecondsWithUnit(*figures.burst_end_ms)
          : figures.cpu_ms     ? "still busy at " + SecondsWithUnit(figures.window_ms)
                               : std::string("burst not told");
  // The end time is shown only when the program ended within the window.
  if (figures.ended_ms) text += ", ended at " + SecondsWithUnit(*figures.ended_ms);
  if (const auto impact = Impact(figures)) text += "; impact " + std::string(*impact);
  return text + "\n";
}

// What the program of `line` cost across the log-ins of `history`: the same
// command, measured; empty below two log-ins.
std::string AcrossText(const RecordedRun::Line& line, const std::vector<RecordedRun>& history) {
  // Lines are matched by command text alone, across every run in `history`; a command listed twice
  // in one run counts twice. Figures with an empty source are left out, since they hold no
  // numbers.
  std::vector<const Measured*> measured;
  for (const auto& run : history) {
    for (const auto& other : run.lines) {
      if (other.command == line.command && other.measured && !other.measured->source.empty()) {
        measured.push_back(&*other.measured);
      }
    }
  }
  if (measured.size() < 2) return {};
  // Impact returns literals, so keying by string_view needs no copy of the text.
  std::map<std::string_view, int> impacts;
  std::vector<std::int64_t> cpu, read, written, peak, burst;
  for (const auto* figures : measured) {
    if (const auto impact = Impact(*figures)) ++impacts[*impact];
    // Each figure goes into its own list only when it was told, so each median below is taken over
    // the runs that told that figure.
    for (const auto& [into, value] : {std::pair{&cpu, figures->cpu_ms}, std::pair{&read, figures->read_bytes},
                                      std::pair{&written, figures->written_bytes},
                                      std::pair{&peak, figures->peak_memory_bytes},
                                      std::pair{&burst, figures->burst_end_ms}}) {
      if (value) into->push_back(*value);
    }
  }
  std::string text = std::string(8, ' ') + "across " + std::to_string(measured.size()) + " log-ins: ";
  // The ratings are listed in a fixed order, from High to Low, and a rating no run had is left
  // out.
  for (const auto impact : {"High", "Medium", "Low"}) {
    if (const auto count = impacts.find(impact); count != impacts.end()) {
      text += std::string(impact) + " in " + std::to_string(count->second) + ", ";
    }
  }
  text += "median CPU " + (Median(cpu) ? SecondsWithUnit(*Median(cpu)) : "not told");
  if (const auto median = Median(read)) text += ", read " + Bytes(*median);
  if (const auto median = Median(written)) text += ", written " + Bytes(*median);
  if (const auto median = Median(peak)) text += ", peak memory " + Bytes(*median);
  if (const auto median = Median(burst)) text += ", burst over at " + SecondsWithUnit(*median);
  return text + "\n";
}

// Which programs started in orvane's control group, and why the first did;
// empty when none did.
std::string SharedNote(const RecordedRun& run) {
  // Only lines with a shared key count; the first one found, in line order, is the one whose
  // reason is given.
  const RecordedRun::Line* first = nullptr;
  int shared = 0;
  for (const auto& line : run.lines) {
    if (line.shared.empty()) continue;
    if (shared++ == 0) first = &line;
  }
  if (first == nullptr) return {};
  const auto key = words::SharedFromKey(first->shared);
  // A key that words does not know is shown as recorded rather than dropped.
  const auto why = key ? words::WhyShared(*key, first->shared_detail) : words::Shown(first->shared);
  return std::to_string(shared) + (shared == 1 ? " program" : " programs") +
         " started in orvane's own control group, which a stop or kill of orvane's unit ends (the first: line " +
         std::to_string(first->number) + ", " + why + ").\n";
}

// Each line's drift: how much later it started than its plan, with the
// waits that went before it (its own included), which were wanted.
std::vector<std::int64_t> Drifts(const RecordedRun& run) {
  // The waits add up from line to line because each wait also delays every later start. For
  // example, a plan of 2000 ms, a start at 2600 ms and 500 ms waited or settled so far give a
  // drift of +100 ms.
  std::vector<std::int64_t> drifts;
  std::int64_t waits = 0;
  for (const auto& line : run.lines) {
    waits += line.waited_ms.value_or(0) + line.settled_ms.value_or(0);
    drifts.push_back(line.started_ms - line.planned_ms - waits);
  }
  return drifts;
}

// A text within an SVG document: XML's own characters escaped, and those
// XML forbids even escaped (U+FFFE, U+FFFF; control characters are escaped
// by Shown) written as escapes.
std::string Xml(std::string_view text) {
  std::string escaped;
  // Shown runs first, so the loop below sees only its output; escaping after it keeps the entities
  // it writes from being changed again.
  const auto shown = words::Shown(text);
  for (std::string_view rest = shown; !rest.empty();) {
    // Text is walked one character at a time, so the bytes of a multi-byte character pass through
    // whole. Only a single ASCII byte can match one of the cases below.
    const auto character = NextCharacter(rest);
    const auto bytes = rest.substr(0, character.length);
    rest.remove_prefix(character.length);
    if (character.valid && (character.code == 0xFFFE || character.code == 0xFFFF)) {
      escaped += character.code == 0xFFFE ? "\\uFFFE" : "\\uFFFF";
      continue;
    }
    switch (bytes.front()) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += bytes;
    }
  }
  return escaped;
}

}  // namespace

std::optional<RecordedRun> ReadRecord(std::string_view text) {
  RecordedRun run;
  std::map<std::int64_t, Measured> figures_of;  // by line
  bool started = false;
  // `number` counts every line of the text from 1, blank or not, so the damaged lines reported
  // match the file's own lines.
  for (int number = 1; !text.empty(); ++number) {
    // When no newline is left, find returns npos, and the min makes the rest of the text the last
    // line. Text that ends in a newline stops the loop without an extra empty line.
    const auto end = std::min(text.find('\n'), text.size());
    const auto line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // A run killed while writing leaves no half line; a line that is not
    // one a run writes is damaged, named and passed over.
    const auto fields = ParseJsonObject(line);
    const auto kind = fields ? TextOf(*fields, "run") : std::string();
    bool damaged = !fields;
    if (fields && kind == "start") {
      started = true;
      run.started = TextOf(*fields, "started");
      run.version = TextOf(*fields, "version");
      run.arguments = TextOf(*fields, "arguments");
      run.list = TextOf(*fields, "list");
      run.path = TextOf(*fields, "path");
      run.options = TextsOf(*fields, "options");
      // Start fields are stored even when measure_ms is out of range; only measure_ms becomes
      // none, and the line is listed as damaged. A second start line overwrites the first.
      run.measure_ms = NumberOf(*fields, "measure_ms", damaged, 0);
    } else if (fields && kind == "end") {
      // A missing status reads as 0 here, not as an unfinished run. An end line with a bad number
      // is listed as damaged and leaves the status and end time unset.
      const auto status = NumberOf(*fields, "status", damaged, 0, 255);
      const auto ended = NumberOf(*fields, "ended_ms", damaged, 0);
      if (!damaged) {
        run.status = static_cast<int>(status.value_or(0));
        run.ended_ms = ended.value_or(0);
      }
    } else if (fields && fields->contains(measured::kLine)) {
      // Added after the run's end, by a helper that measured on.
      auto figures = ReadMeasured(*fields);
      damaged = !figures;
      // When the same line number is measured twice, the later figures replace the earlier ones.
      if (figures) figures_of[figures->first] = figures->second;
    } else if (fields && fields->contains("measure_error")) {
      run.measure_error = TextOf(*fields, "measure_error");
    } else if (fields) {
      auto recorded = ReadLine(*fields);
      damaged = !recorded;
      if (recorded) run.lines.push_back(std::move(*recorded));
    }
    if (damaged) run.damaged.push_back(number);
  }
  // A text with no start line is no record, whatever other lines it holds.
  if (!started) return std::nullopt;
  for (auto& line : run.lines) {
    // Figures for a line number that has no turn are dropped.
    if (const auto figures = figures_of.find(line.number); figures != figures_of.end()) {
      line.measured = figures->second;
    }
  }
  return run;
}

std::string RecordJson(std::string_view text) {
  std::string json;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const auto line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // Only what a run writes, and written again: nothing of the file's own
    // bytes reaches the terminal.
    const auto fields = ParseJsonObject(line);
    // Text that is no JSON object is left out silently, with no damage noted, unlike ReadRecord.
    if (!fields) continue;
    const auto kind = TextOf(*fields, "run");
    bool damaged = false;
    // An end line is kept only when its numbers are in range; a start line is kept as it is. Any
    // other line must read as a turn, as figures or as a measuring error.
    if (kind == "end") {
      NumberOf(*fields, "status", damaged, 0, 255);
      NumberOf(*fields, "ended_ms", damaged, 0);
    } else if (kind != "start") {
      damaged = !ReadableLine(*fields);
    }
    // Only the rewritten form goes out, never `line` itself.
    if (auto again = JsonLineAgain(line); again && !damaged) json += *again;
  }
  return json;
}

std::optional<std::int64_t> Median(std::vector<std::int64_t> values) {
  if (values.empty()) return std::nullopt;
  std::ranges::sort(values);
  const auto middle = values.size() / 2;
  // With an even count, the two middle values are averaged in integer division, so {1, 2, 3, 4}
  // gives 2, not 2.5.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool SameList(const RecordedRun& run, std::string_view list, std::string_view path) {
  // When the record has a path, only the path is compared. A record without one can match only by
  // the list's name as it was given.
  return run.path.empty() ? run.list == list : run.path == path;
}

std::optional<std::string_view> Impact(const RecordedRun::Line::Measured& measured) {
  // Without the CPU time there is no rating, even when the storage figures alone would be high.
  if (!measured.cpu_ms) return std::nullopt;
  const auto cpu = *measured.cpu_ms;
  // Storage counts bytes read and written together, and a figure that was not told counts as 0.
  // For example, 200 ms of CPU and 400,000 bytes give Medium; 1001 ms of CPU alone gives High.
  const auto storage = measured.read_bytes.value_or(0) + measured.written_bytes.value_or(0);
  if (cpu > 1000 || storage > 3'000'000) return "High";
  if (cpu >= 300 || storage >= 300'000) return "Medium";
  return "Low";
}

std::string ReportText(const RecordedRun& run, platform::Quoting quoting, const std::vector<RecordedRun>& history) {
  std::string options;
  for (const auto& option : run.options) options += " " + words::Shown(option);
  std::string text = "The run of " + words::Quoted(run.list, quoting) + ", begun " +
                     words::Shown(run.started) + " (orvane " + words::Shown(run.version) +
                     (options.empty() ? "" : "," + options) + ")\n";
  // The columns below are padded to these headings: 6 for the line number, 11 each for the planned
  // start, the start and the drift, 9 for the pause and 10 for settling.
  text += "  line    planned    started      drift    pause   settled  what\n";
  int programs = 0, failed = 0, unmeasured = 0;
  const RecordedRun::Line* first_failed = nullptr;
  const auto drifts = Drifts(run);
  for (std::size_t at = 0; at < run.lines.size(); ++at) {
    const auto& line = run.lines[at];
    const bool program = line.kind == "program";
    programs += program ? 1 : 0;
    // Only the first failure is kept, for the summary; each failure is still counted.
    if (program && !line.error.empty() && failed++ == 0) first_failed = &line;
    text += Padded(std::to_string(line.number), 6) + Padded(std::to_string(line.planned_ms) + " ms", 11) +
            Padded(std::to_string(line.started_ms) + " ms", 11) + Padded(Signed(drifts[at]), 11) +
            Padded(line.number == 1 ? "-" : SecondsText(line.pause_ms) + " s", 9) +
            Padded(line.settled_ms ? std::to_string(*line.settled_ms) + " ms" : "-", 10) + "  " + Outcome(line) +
            "\n" + MeasuredText(line) + AcrossText(line, history);
    // A program counts as unmeasured only when it did start: a line that could not start has
    // nothing to measure.
    if (program && line.error.empty() && !line.measured) unmeasured++;
  }
  text += "\n" + std::to_string(programs) + (programs == 1 ? " program" : " programs");
  if (failed > 0) {
    text += ", of which " + std::to_string(failed) + " could not start (the first: line " +
            std::to_string(first_failed->number) + ", " + words::Shown(first_failed->error) + ")";
  }
  if (!run.lines.empty()) {
    const auto& last = run.lines.back();
    text += "; the last line's turn came at " + std::to_string(last.started_ms) + " ms, " + Signed(drifts.back()) +
            " from its plan";
    // This undoes Drifts and so gives the sum of all waits and settling up to and including the
    // last line. For example, a start of 2600, a plan of 2000 and a drift of +100 give 500 ms
    // waited.
    const auto waited = last.started_ms - last.planned_ms - drifts.back();
    if (waited > 0) text += " with the " + std::to_string(waited) + " ms waited before it";
  }
  text += ".\n" + SharedNote(run);
  // A measuring error comes before the note about missing figures. That note appears only when the
  // record says how long each program was to be measured.
  if (!run.measure_error.empty()) {
    text += "No program was measured: " + words::Shown(run.measure_error) + ".\n";
  } else if (run.measure_ms && unmeasured > 0) {
    text += std::to_string(unmeasured) + (unmeasured == 1 ? " program has" : " programs have") +
            " no figures yet: each is measured for " + SecondsWithUnit(*run.measure_ms) +
            " after its start, or until it ends.\n";
  }
  for (const int damaged : run.damaged) {
    text += "Line " + std::to_string(damaged) + " of the record is damaged: passed over.\n";
  }
  // No status means the end line never came, or was damaged.
  if (!run.status) {
    text += "Unfinished: the record ends here, so orvane was stopped before the list's end.\n";
  } else {
    text += "Ended with status " + std::to_string(*run.status) + ".\n";
  }
  return text;
}

std::string ReportSvg(const RecordedRun& run) {
  constexpr int kLabel = 320, kPlot = 640, kRow = 22, kTop = 60, kRight = 220;
  // A program's start-up burst, as measured: to its end, or to the end of
  // its window when it was still busy then.
  const auto burst_of = [](const RecordedRun::Line& line) -> std::optional<std::pair<std::int64_t, bool>> {
    // A line without figures, or one that ended before it was looked at, has no burst to draw. The
    // pair holds the burst's length in ms and whether the program was still busy when its window
    // ended.
    if (!line.measured || line.measured->source.empty()) return std::nullopt;
    const auto& figures = *line.measured;
    return std::pair(figures.burst_end_ms.value_or(figures.window_ms), !figures.burst_end_ms.has_value());
  };
  // The span starts at 1 s so that an empty or very short run still has a scale. It then grows to
  // cover every plan, every start and the end of every burst.
  std::int64_t span = 1000;
  for (const auto& line : run.lines) {
    span = std::max({span, line.planned_ms, line.started_ms});
    if (const auto burst = burst_of(line)) span = std::max(span, line.started_ms + burst->first);
  }
  // A tick every 1, 2, 5, 10, 20, 50 ... seconds, ten or fewer across.
  std::int64_t tick = 1000;
  for (int step = 0; span / tick > 10; ++step) tick *= step % 3 == 1 ? 5 : 2;
  // The span is rounded up to the next whole tick above it, so the last start never lies on the
  // edge: 7300 ms with 1 s ticks becomes 8000 ms.
  span = (span / tick + 1) * tick;
  // Maps ms to pixels, with the plot starting after the labels' column. With a span of 8000 ms,
  // 4000 ms falls at 320 + 320 = 640.
  const auto x = [&](std::int64_t ms) { return kLabel + static_cast<double>(ms) * kPlot / static_cast<double>(span); };
  const auto rows = static_cast<int>(run.lines.size());
  // The picture has room for the title and legend above the rows, and 40 pixels below them for the
  // tick labels.
  const int height = kTop + rows * kRow + 40;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kLabel + kPlot + kRight) + "\" height=\"" + std::to_string(height) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"8\" y=\"18\" font-size=\"14\" font-weight=\"bold\">" + Xml(run.list) + " \u2014 " +
         Xml(run.started) + (run.status ? "" : " (unfinished)") + "</text>\n";
  svg += "<text x=\"8\" y=\"34\" fill=\"#555\">outline: the planned pause; orange: settling; green: waiting for "
         "conditions (grey: to the cap); bar: the start (red: could not start); the drift from the plan after it</text>\n"
         "<text x=\"8\" y=\"48\" fill=\"#555\">violet after the start: the program's start-up burst, as measured "
         "(paler: still busy when measuring ended)</text>\n";
  // The time axis, with a line across every row at each tick.
  for (std::int64_t at = 0; at <= span; at += tick) {
    const auto where = std::to_string(x(at));
    svg += "<line x1=\"" + where + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" + where + "\" y2=\"" +
           std::to_string(kTop + rows * kRow) + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + where + "\" y=\"" + std::to_string(kTop + rows * kRow + 16) +
           "\" text-anchor=\"middle\">" + std::to_string(at / 1000) + " s</text>\n";
  }
  const auto drifts = Drifts(run);
  for (int row = 0; row < rows; ++row) {
    const auto& line = run.lines[static_cast<std::size_t>(row)];
    const int top = kTop + row * kRow;
    const auto middle = std::to_string(top + kRow / 2 + 4);
    const bool program = line.kind == "program";
    const auto label = std::to_string(line.number) + "  " +
                       (program ? words::CommandShown(line.command) : "(" + line.kind + ")");
    // Comment and blank lines are labelled in grey, with their kind in place of a command.
    svg += "<text x=\"8\" y=\"" + middle + "\"" + (program ? "" : " fill=\"#888\"") + ">" +
           Xml(label.size() > 48 ? std::string(CutAtCharacter(label, 45)) + "..." : label) + "</text>\n";
    const auto bar_top = std::to_string(top + 5), bar_height = std::to_string(kRow - 10);
    // The planned pause, outlined: from the plan's previous start to this one.
    const auto planned_from = x(line.planned_ms - (line.number == 1 ? 0 : line.pause_ms));
    svg += "<rect x=\"" + std::to_string(planned_from) + "\" y=\"" + bar_top + "\" width=\"" +
           std::to_string(std::max(1.0, x(line.planned_ms) - planned_from)) + "\" height=\"" + bar_height +
           "\" fill=\"none\" stroke=\"#777\"/>\n";
    // Settling and waiting both end at the start, so they can overlap. The wait is drawn later and
    // thinner, inside the settling bar, so both stay visible.
    if (line.settled_ms && *line.settled_ms > 0) {
      const auto from = x(line.started_ms - *line.settled_ms);
      svg += "<rect x=\"" + std::to_string(from) + "\" y=\"" + bar_top + "\" width=\"" +
             std::to_string(std::max(1.0, x(line.started_ms) - from)) + "\" height=\"" + bar_height +
             "\" fill=\"#f0a030\"/>\n";
    }
    if (line.waited_ms && *line.waited_ms > 0) {
      const auto from = x(line.started_ms - *line.waited_ms);
      svg += "<rect x=\"" + std::to_string(from) + "\" y=\"" + std::to_string(top + 8) + "\" width=\"" +
             std::to_string(std::max(1.0, x(line.started_ms) - from)) + "\" height=\"" + std::to_string(kRow - 16) +
             "\" fill=\"" + (line.unmet.empty() ? "#30a060" : "#a0a0a0") + "\"/>\n";
    }
    // Only a program line draws a burst, and a zero-length burst is skipped.
    if (const auto burst = burst_of(line); program && burst && burst->first > 0) {
      svg += "<rect x=\"" + std::to_string(x(line.started_ms)) + "\" y=\"" + std::to_string(top + 9) +
             "\" width=\"" + std::to_string(std::max(1.0, x(line.started_ms + burst->first) - x(line.started_ms))) +
             "\" height=\"" + std::to_string(kRow - 18) + "\" fill=\"#8040c0\" fill-opacity=\"" +
             (burst->second ? "0.25" : "0.6") + "\"/>\n";
    }
    if (program) {
      const auto colour = line.error.empty() ? "#2060c0" : "#d02020";
      // The start bar is 4 pixels wide, centred on the start.
      svg += "<rect x=\"" + std::to_string(x(line.started_ms) - 2) + "\" y=\"" + std::to_string(top + 2) +
             "\" width=\"4\" height=\"" + std::to_string(kRow - 4) + "\" fill=\"" + colour + "\"/>\n";
      // Beside the bar goes the drift for a program that started, or the recorded error for one
      // that could not.
      svg += "<text x=\"" + std::to_string(x(line.started_ms) + 6) + "\" y=\"" + middle + "\" fill=\"" + colour +
             "\">" + Xml(line.error.empty() ? Signed(drifts[static_cast<std::size_t>(row)]) : line.error) + "</text>\n";
    }
  }
  return svg + "</svg>\n";
}

}  // namespace orvane
