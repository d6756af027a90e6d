// What --report shows of a run's record: each line with its planned and
// actual start, the drift between them, the pause, what settling added, and
// what could not start and why; as text, or drawn as an SVG picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace orvane {

struct RecordedRun {
  struct Line {
    std::int64_t number = 0;
    std::string kind;  // program, comment or blank
    std::int64_t planned_ms = 0, started_ms = 0, pause_ms = 0;
    std::optional<std::int64_t> settled_ms, pid;
    std::string command, error;
    // Where the program ran: its scope, or why it shared orvane's control
    // group (a record's key), none of either where the system has no such
    // places.
    std::string scope, shared, shared_detail;
    // A line that waited for conditions: how long, and what did not hold
    // when the cap ended the wait.
    std::optional<std::int64_t> waited_ms;
    std::vector<std::string> conditions, unmet;
    // What the program used over its first `window_ms`, once measured
    // (platform/measured.h); a figure the system did not tell is none.
    struct Measured {
      std::string source;  // empty: it had ended before it could be looked at
      std::int64_t window_ms = 0;
      std::optional<std::int64_t> cpu_ms, read_bytes, written_bytes, peak_memory_bytes, burst_end_ms, ended_ms;
    };
    std::optional<Measured> measured;
  };
  std::string started;  // the wall clock, ISO 8601
  std::string version, arguments, list;
  std::string path;  // the list's absolute path; empty in records of older versions
  std::vector<std::string> options;
  std::optional<std::int64_t> measure_ms;  // how long each program was to be measured
  std::string measure_error;               // why none could be
  std::vector<Line> lines;
  std::optional<int> status;  // none: the record ends before the run did
  std::int64_t ended_ms = 0;
  // The record's lines (from 1) that are not what a run writes: passed over.
  std::vector<int> damaged;
};

// The run a record's text tells of; none for a text that is no record.
std::optional<RecordedRun> ReadRecord(std::string_view text);

// The middle of `values`; none when there are none.
std::optional<std::int64_t> Median(std::vector<std::int64_t> values);

// Whether `run` is a run of the list at `path` (absolute), which records of
// older versions know only as `list`, as it was named.
bool SameList(const RecordedRun& run, std::string_view list, std::string_view path);

// How heavy a program's start was, as Windows' Task Manager rates start-up
// items: High above 1 s of CPU or 3 MB (decimal) of storage read and
// written, Medium above 300 ms or 300 KB, else Low; none without the CPU.
std::optional<std::string_view> Impact(const RecordedRun::Line::Measured& measured);

// The record's lines, each parsed and written again, for --report --json:
// those a run did not write (damaged, or not JSON) are left out.
std::string RecordJson(std::string_view text);

// `quoting`: how paths are quoted here. `history`: the kept runs of the
// same list (the run itself among them), for what each program cost
// across log-ins.
std::string ReportText(const RecordedRun& run, platform::Quoting quoting, const std::vector<RecordedRun>& history = {});
// One row a line, time across: the planned wait as an outline, settling in
// a second colour, the start as a bar (red where it failed), with the drift
// from the plan and the waits before it. However long the record says the
// run took, ten ticks or fewer across.
std::string ReportSvg(const RecordedRun& run);

}  // namespace orvane
