// The run time: the hidden main window, its timer, the message loop, message
// boxes and the end of the process.
#include <algorithm>
#include <cstdlib>

#include "platform/box_text.h"
#include "platform/win32/win32_platform.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace orvane::platform::win32 {

namespace {

// The one timer: the next tick, or the next look at the machine while a
// tick is held back (TimerSchedule decides which). A high-resolution
// waitable timer wakes the message loop; where the system has none, a
// window timer (whole milliseconds, often rounded up to the system's tick).
constexpr UINT_PTR kTimer = 1;
constexpr wchar_t kWindowClass[] = L"OrvaneMain";
// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later), which
// not every SDK's headers name.
constexpr DWORD kHighResolution = 0x2;

// The performance counter: GetTickCount64 moves in steps of about 16 ms.
std::chrono::nanoseconds Monotonic() { return std::chrono::steady_clock::now().time_since_epoch(); }

}  // namespace

Result<HWND> Win32RunTime::CreateMainWindow(HINSTANCE instance, std::string_view caption) {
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

void Win32RunTime::Run(HINSTANCE instance, WindowEvents& window, std::string_view caption, bool needs_window) {
  // Probing a drive without a disk fails quietly instead of asking the user.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  const auto [made, error] = CreateMainWindow(instance, caption);
  if (error && needs_window) {
    window.NoWindow(error);
    UnloadAndExit(EXIT_FAILURE);  // the window ends the process itself
  }
  window_ = made;
  events_ = &window;
  // Registered once the window exists: asked for during its creation, it
  // let Wine make the window where there is no display to show it on.
  taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
  timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
  if (timer_ == nullptr) timer_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  window.Load();
  // The window's messages, and the timer, each as it comes.
  for (;;) {
    const DWORD handles = timer_ != nullptr ? 1 : 0;
    const DWORD woke = ::MsgWaitForMultipleObjectsEx(handles, &timer_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (handles == 1 && woke == WAIT_OBJECT_0) {
      OnTimer();
      continue;
    }
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Nothing here posts WM_QUIT.
      if (message.message == WM_QUIT) UnloadAndExit(EXIT_SUCCESS);
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

LRESULT CALLBACK Win32RunTime::WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32RunTime*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_TIMER && w == kTimer && self != nullptr && self->events_ != nullptr) {
    self->OnTimer();
    return 0;
  }
  // A condition a held tick waits for may have come to hold: news from the
  // readiness watch, or the taskbar (re)created, which every top-level
  // window hears.
  if (self != nullptr && self->events_ != nullptr &&
      (message == kNewsMessage || (self->taskbar_created_ != 0 && message == self->taskbar_created_))) {
    if (self->schedule_.AwaitingConditions()) self->OnTimer();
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

void Win32RunTime::ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) {
  // The box alone, with the detail below the message after a blank line: a
  // Windows program keeps no log of its messages. Owned by no window; one OK
  // button and no icon. Brought to the front, as nothing else of ours is on
  // screen.
  const auto shown = detail.empty() ? std::string(text) : std::string(text) + "\r\n\r\n" + BoxDetail(detail);
  ::MessageBoxW(nullptr, ToWide(shown).c_str(), ToWide(caption).c_str(), MB_OK | MB_SETFOREGROUND);
}

HANDLE Win32RunTime::UserStream(DWORD which) {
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

// Without a console (started from a shortcut), a box shows what it can hold:
// a report's conclusion.
void Win32RunTime::WriteOutput(std::string_view text) {
  if (const HANDLE output = UserStream(STD_OUTPUT_HANDLE)) return WriteTo(output, text);
  ::MessageBoxW(nullptr, ToWide(BoxText(text)).c_str(), L"Orvane", MB_OK | MB_SETFOREGROUND);
}

void Win32RunTime::WriteError(std::string_view text, bool must_be_seen) {
  if (const HANDLE error = UserStream(STD_ERROR_HANDLE)) return WriteTo(error, text);
  if (must_be_seen) ::MessageBoxW(nullptr, ToWide(BoxText(text)).c_str(), L"Orvane", MB_OK | MB_SETFOREGROUND);
}

bool Win32RunTime::ErrorsAreRead() {
  DWORD mode = 0;
  const HANDLE error = UserStream(STD_ERROR_HANDLE);
  return error != nullptr && ::GetConsoleMode(error, &mode);
}

void Win32RunTime::Notify(std::string_view summary, std::string_view body) {
  // The balloon stays for seconds: orvane-notify.exe, beside orvane.exe,
  // shows it, so that orvane.exe ends right after its last start. Without
  // it, there is no balloon.
  const auto folder = OwnFolder();
  if (folder.empty()) return;
  const auto helper = folder + L"orvane-notify.exe";
  auto command_line = QuotedArgument(helper) + L" " + QuotedArgument(ToWide(summary)) + L" " +
                      QuotedArgument(ToWide(body));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(helper.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
}

std::chrono::milliseconds Win32RunTime::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic());
}

std::string Win32RunTime::GuideLocation() {
  // Readme.txt comes in the zip, beside orvane.exe.
  const auto folder = OwnFolder();
  if (folder.empty()) return {};
  const auto guide = folder + L"Readme.txt";
  const DWORD attributes = ::GetFileAttributesW(guide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES ? ToUtf8(guide) : std::string();
}

void Win32RunTime::UnloadAndExit(int status) {
  if (window_ != nullptr) ::DestroyWindow(window_);  // with it goes the timer
  ::ExitProcess(static_cast<UINT>(status));
}

void Win32RunTime::OnTimer() {
  if (timer_ == nullptr) ::KillTimer(window_, kTimer);
  const auto due = schedule_.Due();
  if (!due) return;
  // A window timer counts whole milliseconds and may come a little early.
  const auto now = Monotonic();
  // Early, but for a look at conditions the tick waits for.
  if (now < *due && !schedule_.AwaitingConditions()) return Arm();
  if (schedule_.TakeAt(now)) events_->tmrDelay_Timer();
  Arm();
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

// The schedule says when the next tick, or the next look while one is held
// back, is due; setting the timer again replaces the wait before.
void Win32RunTime::Arm() {
  const auto due = schedule_.Due();
  if (!due) {
    if (timer_ != nullptr) ::CancelWaitableTimer(timer_);
    ::KillTimer(window_, kTimer);
    return;
  }
  auto wake = *due;
  if (schedule_.AwaitingConditions() && readiness_.NeedsLooking()) {
    wake = std::min<std::chrono::nanoseconds>(wake, Monotonic() + kLookEvery);
  }
  const auto left = wake - Monotonic();
  if (timer_ != nullptr) {
    // Relative, in units of 100 ns: a negative due time. One already past
    // goes off at once.
    using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;
    LARGE_INTEGER relative{};
    relative.QuadPart = -std::max<long long>(std::chrono::ceil<Ticks>(left).count(), 0);
    if (::SetWaitableTimer(timer_, &relative, 0, nullptr, nullptr, FALSE)) return;
    ::CloseHandle(timer_);
    timer_ = nullptr;  // the window timer from now on
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  ::SetTimer(window_, kTimer, static_cast<UINT>(std::clamp<long long>(wait, USER_TIMER_MINIMUM, 0x7FFFFFFF)),
             nullptr);
}

void Win32RunTime::SetEnabled(bool enabled) {
  schedule_.SetEnabled(enabled, Monotonic());
  Arm();
}

void Win32RunTime::SetInterval(std::chrono::milliseconds interval) {
  schedule_.SetInterval(interval, Monotonic());
  Arm();
}

void Win32RunTime::NextTickUntil(const Awaited& awaited, std::chrono::milliseconds most) {
  readiness_.Await(awaited, window_);
  schedule_.HoldNextTick(readiness_, most);
  Arm();
}

void Win32RunTime::WhileSwamped(std::chrono::milliseconds most) {
  processor_times_ = std::make_unique<ProcessorTimes>();
  schedule_.HoldWhileSwamped(*processor_times_, most);
}

}  // namespace orvane::platform::win32
