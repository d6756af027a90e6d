// A simulated platform for tests: files and directory entries held in memory,
// a virtual clock that jumps from tick to tick, and a record of every message
// box and program start with the virtual time it happened at.
//
//   sim::SimPlatform sim;
//   sim.SetArgumentString("list.txt|10");
//   sim.AddFile("list.txt", "a\nb|2\n");
//   frmMain form(sim);
//   const auto outcome = sim.Run(form);   // Load, then ticks
//   // sim.starts(): {0 ms, "a"}, {2000 ms, "b"}; outcome.exit: launched_all
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/settle.h"
#include "platform/timer_schedule.h"

namespace orvane::sim {

using Millis = std::chrono::milliseconds;

// Thrown by `UnloadAndExit` out of the running handler; `Run` catches it.
struct ProgramEnded {
  platform::ExitStatus status;
};

// Scripted pressure: whether the machine was swamped between two virtual
// times; none for a source that is missing.
using PressureScript = std::function<std::optional<bool>(Millis from, Millis to)>;

struct StartRecord {
  Millis at;
  std::string command;
  bool started;  // false when the start was made to fail
};

struct MessageRecord {
  Millis at;
  std::string caption;
  std::string text;
  std::string detail;
};

struct Outcome {
  // How the program ended; none when it was still running after the tick
  // limit, or sat idle with nothing left to tick.
  std::optional<platform::ExitStatus> exit;
  Millis ended_at{0};
  int ticks = 0;
  bool timer_ever_enabled = false;
};

class SimPlatform final : public platform::Platform, private platform::Timer {
 public:
  // --- Setting the scene -------------------------------------------------
  void SetArgumentString(std::string arguments);
  void AddFile(const std::string& path, std::string contents);
  void AddHiddenFile(const std::string& path, std::string contents);
  void AddDirectory(const std::string& path);
  void FailProbe(const std::string& path);  // the probe cannot look
  void FailOpen(const std::string& path);   // opening the file fails
  // Reading fails once `lines` lines were delivered, even at the end of the file.
  void FailReadAfter(const std::string& path, std::size_t lines);
  void FailStart(const std::string& command);
  // Commands longer than this cannot start (by default 1 MiB).
  void SetLongestCommand(std::size_t bytes) { longest_command_ = bytes; }
  // Files are read in chunks of this many bytes, as a read loop brings them
  // (by default whole).
  void SetReadChunk(std::size_t bytes) { read_chunk_ = bytes; }
  // What CheckListFile says of `path`.
  void SetListFileProblems(const std::string& path, std::vector<std::string> problems);
  // The pressure settling looks at: the preferred source and the one it
  // falls back on where the first is missing. Without either, settling
  // cannot look, and the ticks come as without it.
  void SetPressure(PressureScript preferred, PressureScript fallback = {});

  // --- Running --------------------------------------------------------------
  // Raises the window's Load, then delivers ticks in virtual time until the
  // program ends or `max_ticks` ticks have run.
  Outcome Run(platform::WindowEvents& window, int max_ticks = 100000);

  // --- What happened --------------------------------------------------------
  const std::vector<StartRecord>& starts() const { return starts_; }
  const std::vector<MessageRecord>& messages() const { return messages_; }
  // All that was written to standard output and standard error, and the
  // brief that came with the last output.
  const std::string& output() const { return output_; }
  const std::string& brief() const { return brief_; }
  const std::string& errors() const { return errors_; }
  int file_accesses() const { return file_accesses_; }
  Millis now() const { return now_; }

  // --- Platform -------------------------------------------------------------
  std::string ArgumentString() override { return arguments_; }
  void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) override;
  void WriteOutput(std::string_view text, std::string_view brief) override;
  void WriteError(std::string_view text, bool must_be_seen) override;
  std::chrono::milliseconds Now() override { return now_; }
  platform::Result<std::string> ProbeDirectory(const std::string& path) override;
  platform::Result<std::uint64_t> FileLength(const std::string& path) override;
  std::error_code ReadLines(const std::string& path,
                            const platform::LineSink& sink) override;
  std::error_code StartProgram(const std::string& command) override;
  std::size_t LongestCommand() override { return longest_command_; }
  // The command's words split at spaces; its program is found unless its
  // start was made to fail (FailStart).
  platform::CommandCheck CheckCommand(const std::string& command) override;
  platform::ListFileTrouble DescribeListFile(const std::string& path) override;
  std::vector<std::string> CheckListFile(const std::string& path) override;
  std::string GuideLocation() override { return "Readme.txt"; }
  std::string SwampedMeans() override { return "the scripted pressure says so"; }
  platform::Timer& tmrDelay() override { return *this; }
  [[noreturn]] void UnloadAndExit(platform::ExitStatus status) override;

 private:
  struct Entry {
    bool directory = false;
    bool hidden = false;
    std::string contents;
  };

  class ScriptedGauge final : public platform::PressureGauge {
   public:
    std::optional<bool> Look(Time now) override;
    PressureScript script;

   private:
    std::optional<Time> last_;
  };

  void SetEnabled(bool enabled) override;
  void SetInterval(Millis interval) override;
  void HoldTicksWhileSwamped(Millis most) override;
  Millis LastHeldBack() override { return schedule_.LastHeldBack(); }
  const Entry* Find(const std::string& path) const;

  std::string arguments_;
  std::map<std::string, Entry> entries_;
  std::set<std::string> failing_probes_;
  std::set<std::string> failing_opens_;
  std::map<std::string, std::size_t> failing_reads_;
  std::set<std::string> failing_starts_;
  std::size_t longest_command_ = std::size_t{1} << 20;
  std::size_t read_chunk_ = 0;
  std::map<std::string, std::vector<std::string>> list_file_problems_;

  Millis now_{0};
  platform::TimerSchedule schedule_;
  ScriptedGauge preferred_, fallback_;
  platform::FirstThatCanTell pressure_{preferred_, fallback_};
  bool timer_ever_enabled_ = false;

  std::vector<StartRecord> starts_;
  std::vector<MessageRecord> messages_;
  std::string output_, brief_, errors_;
  int file_accesses_ = 0;
};

}  // namespace orvane::sim
