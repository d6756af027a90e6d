// The Windows run time and services: the hidden main window with its timer
// and message loop, MessageBoxW, the file system, and CreateProcessW. Wide
// characters at every Windows call; UTF-8 inside the launcher.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/settle.h"

namespace orvane::platform::win32 {

// The process command line after the program's own name (found by the
// Windows rules for the first token) and the blanks after it, as written.
std::wstring ArgumentsAfterProgramName(const wchar_t* command_line);

// The words at the front of `text` that start with "--", each up to the
// next blank: the candidates for options.
std::vector<std::string_view> LeadingOptionWords(std::string_view text);
// `text` after its first `count` words and the blanks after each.
std::string_view AfterWords(std::string_view text, std::size_t count);

// Conversions for texts the reader bounds (lines, commands, paths): one
// longer than the Windows API's int sizes converts to empty text.
std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(std::string_view text);

// The longest command line CreateProcessW takes, in UTF-16 units, without
// its terminating NUL.
inline constexpr std::size_t kLongestCommandLine = 32766;

// Swamped, for settling: the processors were busy more than this share of
// the time since the last look (GetSystemTimes). Windows offers no count of
// waiting tasks as simply, so a machine whose processors are all busy counts
// as swamped here; disk waits are not looked at.
inline constexpr double kBusyShare = 0.90;

class ProcessorTimes final : public PressureGauge {
 public:
  std::optional<bool> Look(Time now) override;

 private:
  std::optional<std::pair<unsigned long long, unsigned long long>> last_;  // idle, all
};

class Win32Platform final : public Platform, private Timer {
 public:
  explicit Win32Platform(std::string arguments) : arguments_(std::move(arguments)) {}

  // Creates the hidden main window captioned `caption`, raises its Load,
  // then runs the message loop that delivers the timer's ticks. Ends only
  // through `UnloadAndExit`; when the window cannot be made, after a message
  // box with the system's reason, with `no_main_window`.
  [[noreturn]] void Run(HINSTANCE instance, WindowEvents& window, std::string_view caption);

  std::string ArgumentString() override { return arguments_; }
  void ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) override;
  void WriteOutput(std::string_view text, std::string_view brief) override;
  void WriteError(std::string_view text, bool must_be_seen) override;
  std::chrono::milliseconds Now() override;
  Result<std::string> ProbeDirectory(const std::string& path) override;
  Result<std::uint64_t> FileLength(const std::string& path) override;
  std::error_code ReadLines(const std::string& path, const LineSink& sink) override;
  std::error_code StartProgram(const std::string& command) override;
  // In UTF-8 bytes: each UTF-16 unit takes at most three.
  std::size_t LongestCommand() override { return 3 * kLongestCommandLine; }
  CommandCheck CheckCommand(const std::string& command) override;
  ListFileTrouble DescribeListFile(const std::string& path) override;
  std::vector<std::string> CheckListFile(const std::string& path) override;
  std::string GuideLocation() override;
  std::string SwampedMeans() override;
  Timer& tmrDelay() override { return *this; }
  [[noreturn]] void UnloadAndExit(ExitStatus status) override;

 private:
  // Registers the window class and creates the hidden window; the system's
  // error when it cannot. Without the window, no tick would ever arrive.
  Result<HWND> CreateMainWindow(HINSTANCE instance, std::string_view caption);
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void SetEnabled(bool enabled) override;
  void SetInterval(std::chrono::milliseconds interval) override;
  void HoldTicksWhileSwamped(std::chrono::milliseconds most) override;
  std::chrono::milliseconds LastHeldBack() override;
  void Arm();
  // A tick is due (the delay timer) or a look asked for (the settle timer).
  void OnTick(UINT_PTR timer);
  // Where text for the user goes: a standard handle that was given, else the
  // console of the program that started orvane, attached on first use; null
  // when there is neither (started from a shortcut).
  HANDLE UserStream(DWORD which);

  std::string arguments_;
  HWND window_ = nullptr;
  WindowEvents* events_ = nullptr;
  bool timer_enabled_ = false;
  UINT interval_ms_ = 0;
  bool console_tried_ = false;
  HANDLE console_ = nullptr;
  ProcessorTimes processor_times_;
  std::optional<Settler> settler_;
};

}  // namespace orvane::platform::win32
