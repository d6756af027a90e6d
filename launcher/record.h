// The record of this run, as JSON lines in the user's state folder
// (platform::RunRecords): what the run was given, each line as its turn
// came, and how the run ended. A line without the end is a run stopped
// before it ended.
//
// Nothing is written before the first program has started, and each line
// costs one write; a folder that cannot take the record is said once on
// standard error and changes nothing else. Each program started is measured
// by a helper that adds its figures to the record after the run (--measure).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/list_lines.h"
#include "launcher/options.h"
#include "platform/platform.h"

namespace orvane {

// What happened at one slot's turn.
struct Turn {
  std::size_t slot = 0;
  LineKind kind = LineKind::program;
  std::string command;
  std::int64_t planned_ms = 0;  // as --check computes it
  std::int64_t started_ms = 0;  // since orvane began
  std::int64_t pause_ms = 0;    // the wait before it (0 for the first line)
  std::optional<std::int64_t> settled_ms;  // what settling added
  std::vector<platform::Condition> conditions;  // what it waited for
  std::optional<platform::WaitEnd> wait;        // ... and how that went
  std::optional<std::uint64_t> pid;        // the program started
  std::optional<platform::Placement> placement;  // ... and where it runs
  std::error_code error;                   // why it could not start
};

class RunRecord {
 public:
  RunRecord(platform::Roles roles, const Options& options) : roles_(roles), options_(options) {}

  // Orvane began at `at` on the run's clock, to run the list at `list` (as
  // given), which is at `path` (absolute).
  void Begin(std::chrono::milliseconds at, std::string list, std::string path);
  std::chrono::milliseconds BeganAt() const { return began_; }
  // The run holds no lock of its list, for `why`.
  void Unlocked(std::error_code why) { unlocked_ = why; }

  void Add(const Turn& turn);
  // The run ends with `status`: the last line of its record, even when it
  // started nothing.
  void End(int status);

 private:
  void Write(const std::string& line);
  // Has the program of `turn` measured after its start.
  void Measure(const Turn& turn);

  platform::Roles roles_;
  const Options& options_;
  std::chrono::milliseconds began_{0};
  std::string list_, path_;
  std::error_code unlocked_;
  std::error_code measure_error_;  // nothing more is measured
  bool on_ = false;       // a run that keeps a record
  bool begun_ = false;    // its file is there
  bool refused_ = false;  // the folder would not take it: nothing more is tried
};

// How many runs' records are kept.
inline constexpr std::size_t kRecordsKept = kRunsKept;

}  // namespace orvane
