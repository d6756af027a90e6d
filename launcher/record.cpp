/*
 * Writes the record of one run as JSON lines through the platform's records role. Begin only notes
 * when the run began and whether recording is on, and the first Write opens the record with a
 * start line. Add writes one line per slot's turn and may ask for that program to be measured, and
 * End writes the closing line. Every line goes through Write, which stops recording for the rest
 * of the run after its first failure.
 */
#include "launcher/record.h"

#include "launcher/conditions.h"
#include "launcher/json.h"
#include "launcher/text.h"
#include "launcher/version.h"
#include "launcher/words.h"

namespace orvane {

namespace {

// The options that shape a run, as words for the start line: --measure appears only when it
// differs from the default, and --notify or --no-notify appears as given.
std::vector<std::string> OptionWords(const Options& options) {
  std::vector<std::string> words;
  if (options.verbose) words.emplace_back("--verbose");
  if (options.settle) words.push_back("--settle=" + SecondsText(options.settle->count()));
  if (options.notify) words.emplace_back(*options.notify ? "--notify" : "--no-notify");
  if (options.measure != kDefaultMeasure) words.push_back("--measure=" + SecondsText(options.measure.count()));
  return words;
}

}  // namespace

// Nothing is written here; the record itself is created by the first Write.
void RunRecord::Begin(std::chrono::milliseconds at, std::string list, std::string path) {
  began_ = at;
  list_ = std::move(list);
  path_ = std::move(path);
  on_ = !options_.no_record;
}

void RunRecord::Write(const std::string& line) {
  if (!on_ || refused_) return;
  std::error_code error;
  // The start line and the first real line go to one Begin call, which also limits how many
  // records are kept. begun_ is set only when it succeeds.
  if (!begun_) {
    const auto version = std::string(kVersionNumber);
    JsonObject start;
    start.Text("run", "start")
                           .Text("version", version)
                           .Text("started", roles_.records.WallClock())
                           .Text("boot_id", roles_.records.BootId())
                           .Text("arguments", roles_.run.ArgumentString())
                           .Text("list", list_)
                           .Text("path", path_)
                           .Texts("options", OptionWords(options_));
    if (unlocked_) start.Text("lock_error", unlocked_.message());
    if (options_.measure.count() > 0) start.Number("measure_ms", options_.measure.count());
    error = roles_.records.Begin(start.Line() + line, kRecordsKept);
    begun_ = !error;
  } else {
    error = roles_.records.Append(line);
  }
  // Twenty runs begun since this one may have pruned its record: that is
  // the keeping of the newest, not a fault to tell of.
  if (begun_ && error == std::errc::no_such_file_or_directory) {
    refused_ = true;
    return;
  }
  if (error) {
    // Said once; the run goes on exactly as without a record.
    refused_ = true;
    roles_.run.WriteError(words::NotRecorded(roles_.records.Folder(), error, roles_.files.PathQuoting()), false);
  }
}

void RunRecord::Add(const Turn& turn) {
  if (!on_ || refused_) return;
  JsonObject line;
  line.Number("line", static_cast<std::int64_t>(turn.slot) + 1)
      .Text("kind", LineKindName(turn.kind))
      .Number("planned_ms", turn.planned_ms)
      .Number("started_ms", turn.started_ms)
      .Number("pause_ms", turn.pause_ms);
  if (turn.settled_ms) line.Number("settled_ms", *turn.settled_ms);
  if (!turn.conditions.empty()) {
    line.Texts("conditions", ConditionTexts(turn.conditions));
    if (turn.wait) {
      // wait_ended is "cap" when the wait ran to its cap, else "held"; unmet is written only when
      // some condition was not met.
      line.Number("waited_ms", turn.wait->waited.count()).Text("wait_ended", turn.wait->Capped() ? "cap" : "held");
      if (const auto unmet = Unmet(turn.conditions, *turn.wait); !unmet.empty()) line.Texts("unmet", unmet);
    }
  }
  if (turn.kind == LineKind::program) {
    line.Text("command", turn.command);
    // An error is written in place of a pid, so a line has one or the other, or neither.
    if (turn.error) {
      line.Text("error", turn.error.message());
    } else if (turn.pid) {
      line.Number("pid", static_cast<std::int64_t>(*turn.pid));
    }
    if (const auto& placement = turn.placement) {
      if (!placement->scope.empty()) line.Text("scope", placement->scope);
      // It started in orvane's own control group, and why.
      if (const auto key = words::SharedKey(placement->shared); !key.empty()) {
        line.Text("shared", key);
        if (!placement->detail.empty()) line.Text("shared_detail", placement->detail);
      }
    }
  }
  Write(line.Line());
  // Measuring comes after Write so that the record has begun, which Measure requires.
  if (turn.pid && options_.measure.count() > 0) Measure(turn);
}

void RunRecord::Measure(const Turn& turn) {
  // Once measuring has failed, measure_error_ keeps every later turn from being measured in this
  // run.
  if (!begun_ || refused_ || measure_error_) return;
  const auto scope = turn.placement ? turn.placement->scope : std::string();
  measure_error_ = roles_.records.Measure(static_cast<int>(turn.slot) + 1, *turn.pid, scope, options_.measure);
  // Said once in the record: what --report shows in place of figures.
  if (measure_error_) Write(JsonObject().Text("measure_error", measure_error_.message()).Line());
}

void RunRecord::End(int status) {
  if (!on_) return;
  // ended_ms is the time since Begin's `at`. When no line came before, this Write also opens the
  // record.
  Write(JsonObject()
            .Text("run", "end")
            .Number("status", status)
            .Number("ended_ms", (roles_.run.Now() - began_).count())
            .Line());
}

}  // namespace orvane
