// The floor for pacing under Windows: the least a launcher with orvane's
// schedule can do there. Starts COMMAND COUNT times; each start after the
// first waits PAUSE_MS from when the start before it returned, on a
// high-resolution waitable timer where the system has one. With --window,
// it first makes a hidden window, as orvane.exe does (its timer's home):
// what a window in the launcher costs each start.
//
//   bench_pacer.exe [--window] COUNT PAUSE_MS COMMAND...
#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"--window") {
    WNDCLASSW type{};
    type.lpfnWndProc = ::DefWindowProcW;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"PacerMain";
    ::RegisterClassW(&type);
    ::CreateWindowExW(0, L"PacerMain", L"pacer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, nullptr, nullptr, type.hInstance, nullptr);
    --argc;
    ++argv;
  }
  if (argc < 4) return 2;
  const long count = std::wcstol(argv[1], nullptr, 10);
  const long long pause_100ns = std::wcstoll(argv[2], nullptr, 10) * 10000;
  // The command line from the third argument on, as given.
  std::wstring command;
  for (int i = 3; i < argc; ++i) command += (i > 3 ? L" " : L"") + std::wstring(argv[i]);
  HANDLE timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0x2, TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  for (long i = 0; i < count; ++i) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command;
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
    if (i + 1 == count) break;
    LARGE_INTEGER due{};
    due.QuadPart = -pause_100ns;
    ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
    ::WaitForSingleObject(timer, INFINITE);
  }
  return 0;
}
