// A program for orvane.exe's readiness checks under Wine: it does one thing
// late and appends "EVENT NANOSECONDS" to LOG (the performance counter, as
// orvane_stamp.exe reads it) when it has done it.
//
//   orvane_late.exe LOG window MS    shows a top-level window (of the class
//                                    OrvaneLateWindow) after MS ms, then
//                                    stays 30 s (logged as it begins to
//                                    make it)
//   orvane_late.exe LOG launch MS    starts "window MS" as a process of its
//                                    own and ends at once, as a launcher does
//   orvane_late.exe LOG exit MS      ends after MS ms
//   orvane_late.exe LOG file MS PATH makes the file PATH after MS ms
//   orvane_late.exe LOG tray 0       logs "tray" when the taskbar's
//                                    notification area exists, else "notray"
#include <windows.h>

#include <string>

namespace {

std::wstring log_path;

void Log(const char* event) {
  LARGE_INTEGER now{}, frequency{};
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  const long long ns = static_cast<long long>(static_cast<double>(now.QuadPart) * 1e9 /
                                              static_cast<double>(frequency.QuadPart));
  const std::string line = std::string(event) + ' ' + std::to_string(ns) + '\n';
  HANDLE log = ::CreateFileW(log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(log);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  log_path = argv[1];
  const std::wstring mode = argv[2];
  const auto ms = static_cast<DWORD>(_wtoi(argv[3]));
  if (mode == L"tray") {
    HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    Log(taskbar != nullptr && ::FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr) != nullptr ? "tray"
                                                                                                         : "notray");
    return 0;
  }
  if (mode == L"launch") {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" \"" + log_path + L"\" window " + argv[3];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return 1;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    Log("launched");
    return 0;
  }
  ::Sleep(ms);
  if (mode == L"exit") {
    Log("ended");
    return 0;
  }
  if (mode == L"file" && argc > 4) {
    Log("file");  // just before: the next program cannot start earlier
    HANDLE file = ::CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(file);
    return 0;
  }
  // A class of its own, for window=ID.
  WNDCLASSW type{};
  type.lpfnWndProc = ::DefWindowProcW;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"OrvaneLateWindow";
  ::RegisterClassW(&type);
  // Logged just before: a window is seen while it is made, and on a busy
  // machine the next program may start before a log written after it.
  Log("window");
  HWND window = ::CreateWindowExW(0, L"OrvaneLateWindow", L"late", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                  100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return 1;
  ::SetTimer(nullptr, 0, 30000, nullptr);
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    ::DispatchMessageW(&message);
  }
  return 0;
}
