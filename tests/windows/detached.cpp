// Starts a program as a shortcut does: no console, no standard handles.
// Waits for it and ends with its exit code.
//
//   orvane_detached.exe PROGRAM [ARGUMENTS]
//   orvane_detached.exe @FILE
//
// The rest of this program's own command line after PROGRAM's name is
// handed over as written; or the command line FILE holds (UTF-8), for one
// that Wine would quote otherwise on its way from a Unix command line. A GUI-subsystem program itself, so that it has no
// console for PROGRAM to attach to.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  std::wstring command_line = arguments;
  if (command_line.starts_with(L"@")) {
    HANDLE file = ::CreateFileW(command_line.c_str() + 1, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) return 124;
    char text[32768];
    DWORD got = 0;
    ::ReadFile(file, text, sizeof text, &got, nullptr);
    ::CloseHandle(file);
    command_line.assign(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(got), nullptr, 0)),
                        L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(got), command_line.data(),
                          static_cast<int>(command_line.size()));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
    return 125;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 126;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
