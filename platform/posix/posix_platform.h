// The POSIX run time and services: the process's own arguments, standard
// error for message boxes, the file system, posix_spawn for program start,
// and a monotonic sleep for the timer.
#pragma once

#include <signal.h>

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/pressure.h"
#include "platform/settle.h"
#include "platform/timer_schedule.h"

namespace orvane::platform::posix {

// Arguments joined with single spaces into one argument string.
std::string JoinArguments(std::span<const std::string_view> arguments);

class PosixPlatform final : public Platform, private Timer {
 public:
  explicit PosixPlatform(std::string arguments) : arguments_(std::move(arguments)) {
    sigemptyset(&signals_to_reset_);
  }

  // Takes the process over (own_process.h), raises the window's Load, then
  // sleeps until each tick of its timer and raises the timer event. Ends
  // only through `UnloadAndExit`.
  [[noreturn]] void Run(WindowEvents& window);

  std::string ArgumentString() override { return arguments_; }
  void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) override;
  void WriteOutput(std::string_view text, std::string_view brief) override;
  void WriteError(std::string_view text, bool must_be_seen) override;
  std::chrono::milliseconds Now() override;
  Result<std::string> ProbeDirectory(const std::string& path) override;
  Result<std::uint64_t> FileLength(const std::string& path) override;
  std::error_code ReadLines(const std::string& path, const LineSink& sink) override;
  std::error_code StartProgram(const std::string& command) override;
  std::size_t LongestCommand() override;
  CommandCheck CheckCommand(const std::string& command) override;
  ListFileTrouble DescribeListFile(const std::string& path) override;
  std::vector<std::string> CheckListFile(const std::string& path) override;
  std::string GuideLocation() override;
  std::string SwampedMeans() override;
  Timer& tmrDelay() override { return *this; }
  [[noreturn]] void UnloadAndExit(ExitStatus status) override;

 private:
  void SetEnabled(bool enabled) override;
  void SetInterval(std::chrono::milliseconds interval) override;
  void HoldTicksWhileSwamped(std::chrono::milliseconds most) override;
  std::chrono::milliseconds LastHeldBack() override { return schedule_.LastHeldBack(); }

  std::string arguments_;
  TimerSchedule schedule_;
  // Looked at only with settling.
  PressureStall pressure_stall_;
  ProcessorStat processor_stat_;
  FirstThatCanTell pressure_{pressure_stall_, processor_stat_};
  // What a started program must get back at its default; empty until Run.
  sigset_t signals_to_reset_;
};

}  // namespace orvane::platform::posix
