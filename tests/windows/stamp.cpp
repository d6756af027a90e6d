// A program for orvane.exe to start in tests: appends "NAME NANOSECONDS" to
// LOG, the time read from the performance counter, and ends.
//
//   orvane_stamp.exe LOG NAME
//
// LOG and NAME are the last two arguments: when the program's own path has
// blanks and no quotes, the C run time splits it into several arguments.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  LARGE_INTEGER now{}, frequency{};
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  if (argc < 3) return 2;
  const long long ns = static_cast<long long>(static_cast<double>(now.QuadPart) * 1e9 /
                                              static_cast<double>(frequency.QuadPart));
  const wchar_t* log_path = argv[argc - 2];
  std::wstring name = argv[argc - 1];
  std::string line(name.begin(), name.end());  // test names are ASCII
  line += ' ' + std::to_string(ns) + '\n';
  // Appends are atomic: stamps of programs that run at once do not mix.
  HANDLE log = ::CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = ::WriteFile(log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(log);
  return ok ? 0 : 1;
}
