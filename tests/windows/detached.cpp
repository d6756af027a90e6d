// Starts a program as a shortcut does: no console, no standard handles.
// Waits for it and ends with its exit code.
//
//   orvane_detached.exe PROGRAM [ARGUMENTS]
//
// The rest of this program's own command line after PROGRAM's name is
// handed over as written. A GUI-subsystem program itself, so that it has no
// console for PROGRAM to attach to.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  std::wstring command_line = arguments;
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
