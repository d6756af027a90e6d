// The run time: the hidden main window, its timer, the message loop, message
// boxes and the end of the process.
#include <algorithm>
#include <cstdlib>

#include "platform/win32/win32_platform.h"

namespace orvane::platform::win32 {

namespace {

constexpr UINT_PTR kDelayTimer = 1;
constexpr UINT_PTR kSettleTimer = 2;  // the next look while a tick is held back

std::chrono::nanoseconds Monotonic() { return std::chrono::milliseconds(::GetTickCount64()); }
constexpr wchar_t kWindowClass[] = L"OrvaneMain";

std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

Result<HWND> Win32Platform::CreateMainWindow(HINSTANCE instance, std::string_view caption) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (::RegisterClassW(&window_class) == 0) return {nullptr, LastError()};
  // Never shown: it exists for its timer and its place in the message loop.
  HWND window = ::CreateWindowExW(0, kWindowClass, ToWide(caption).c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, nullptr, instance, this);
  if (window == nullptr) return {nullptr, LastError()};
  return {window, {}};
}

void Win32Platform::Run(HINSTANCE instance, WindowEvents& window, std::string_view caption) {
  // Probing a drive without a disk fails quietly instead of asking the user.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  const auto [made, error] = CreateMainWindow(instance, caption);
  if (error) {
    ShowMessage("Orvane", "Orvane cannot run: Windows did not let it create its hidden window (" +
                              error.message() + "), without which no pause can end.\r\n"
                              "No program was started...Ending", {});
    UnloadAndExit(ExitStatus::no_main_window);
  }
  window_ = made;
  events_ = &window;
  window.Load();
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The loop ends only if something posts WM_QUIT, which nothing here does.
  UnloadAndExit(ExitStatus::launched_all);
}

LRESULT CALLBACK Win32Platform::WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Platform*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_TIMER && (w == kDelayTimer || w == kSettleTimer) && self != nullptr &&
      self->events_ != nullptr) {
    self->OnTick(w);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

namespace {

bool IsGiven(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// A console takes wide characters; a file or pipe takes the UTF-8 as it is.
void WriteTo(HANDLE stream, std::string_view text) {
  DWORD mode = 0, written = 0;
  if (::GetConsoleMode(stream, &mode)) {
    const auto wide = ToWide(text);
    ::WriteConsoleW(stream, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    ::WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace

void Win32Platform::ShowMessage(std::string_view caption, std::string_view text, std::string_view) {
  // The box alone: a Windows program keeps no log of its messages. Owned by
  // no window; one OK button and no icon. Brought to the front, as nothing
  // else of ours is on screen.
  ::MessageBoxW(nullptr, ToWide(text).c_str(), ToWide(caption).c_str(), MB_OK | MB_SETFOREGROUND);
}

HANDLE Win32Platform::UserStream(DWORD which) {
  if (const HANDLE given = ::GetStdHandle(which); IsGiven(given)) return given;
  if (!console_tried_) {
    console_tried_ = true;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
      console_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
      if (!IsGiven(console_)) console_ = nullptr;
    }
  }
  return console_;
}

void Win32Platform::WriteOutput(std::string_view text, std::string_view brief) {
  if (const HANDLE output = UserStream(STD_OUTPUT_HANDLE)) return WriteTo(output, text);
  ::MessageBoxW(nullptr, ToWide(brief.empty() ? text : brief).c_str(), L"Orvane", MB_OK | MB_SETFOREGROUND);
}

void Win32Platform::WriteError(std::string_view text, bool must_be_seen) {
  if (const HANDLE error = UserStream(STD_ERROR_HANDLE)) return WriteTo(error, text);
  if (must_be_seen) ::MessageBoxW(nullptr, ToWide(text).c_str(), L"Orvane", MB_OK | MB_SETFOREGROUND);
}

std::chrono::milliseconds Win32Platform::Now() { return std::chrono::milliseconds(::GetTickCount64()); }

void Win32Platform::UnloadAndExit(ExitStatus status) {
  if (window_ != nullptr) ::DestroyWindow(window_);  // with it goes the timer
  ::ExitProcess(static_cast<UINT>(status));
}

void Win32Platform::OnTick(UINT_PTR timer) {
  if (settler_) {
    if (timer == kSettleTimer) ::KillTimer(window_, kSettleTimer);
    if (const auto again = settler_->HoldBack(Monotonic())) {
      // Held back: no tick until the next look says so.
      ::KillTimer(window_, kDelayTimer);
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*again - Monotonic());
      ::SetTimer(window_, kSettleTimer, static_cast<UINT>(std::max<long long>(wait.count(), 1)), nullptr);
      return;
    }
    if (timer == kSettleTimer) Arm();  // the held tick goes; the timer runs on from here
  }
  events_->tmrDelay_Timer();
}

void Win32Platform::HoldTicksWhileSwamped(std::chrono::milliseconds most) {
  settler_.emplace(processor_times_, most);
}

std::chrono::milliseconds Win32Platform::LastHeldBack() {
  return settler_ ? settler_->LastHeldBack() : std::chrono::milliseconds(0);
}

std::optional<bool> ProcessorTimes::Look(Time) {
  FILETIME idle{}, kernel{}, user{};
  if (!::GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // Kernel time includes the idle time.
  const std::pair now{ticks(idle), ticks(kernel) + ticks(user)};
  bool busy = false;
  if (last_ && now.second > last_->second) {
    const double idle_share = static_cast<double>(now.first - last_->first) /
                              static_cast<double>(now.second - last_->second);
    busy = 1.0 - idle_share > kBusyShare;
  }
  last_ = now;
  return busy;
}

std::string Win32Platform::SwampedMeans() {
  return "the processors are busy more than " + std::to_string(static_cast<int>(kBusyShare * 100)) +
         "% of the time";
}

// A window timer with the same id replaces the old one: setting the interval
// starts the wait afresh. An interval of 0 never ticks. With settling, a new
// wait is a new pause: what happens in it decides.
void Win32Platform::Arm() {
  if (timer_enabled_ && interval_ms_ > 0) {
    ::SetTimer(window_, kDelayTimer, interval_ms_, nullptr);
  } else {
    ::KillTimer(window_, kDelayTimer);
  }
}

void Win32Platform::SetEnabled(bool enabled) {
  if (settler_ && enabled && !timer_enabled_) settler_->PauseBegins(Monotonic());
  timer_enabled_ = enabled;
  Arm();
}

void Win32Platform::SetInterval(std::chrono::milliseconds interval) {
  interval_ms_ = static_cast<UINT>(interval.count());
  if (settler_) {
    ::KillTimer(window_, kSettleTimer);
    settler_->PauseBegins(Monotonic());
  }
  Arm();
}

}  // namespace orvane::platform::win32
