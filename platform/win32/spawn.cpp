// Program start: the command text is the command line of a new process, with
// no application name, so that Windows finds the program as it does for a
// typed command (an unquoted path with blanks included).
#include <vector>

#include "platform/win32/win32_platform.h"

namespace orvane::platform::win32 {

std::error_code Win32Platform::StartProgram(const std::string& command) {
  // CreateProcessW would end the command line at a NUL and start what comes
  // before it; no program can be given one, so nothing starts.
  if (command.find('\0') != std::string::npos) {
    return {ERROR_INVALID_PARAMETER, std::system_category()};
  }
  // CreateProcessW may write into the command line: it gets its own copy.
  const auto wide = ToWide(command);
  if (wide.size() > kLongestCommandLine) return std::make_error_code(std::errc::argument_list_too_long);
  std::vector<wchar_t> command_line(wide.begin(), wide.end());
  command_line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;  // show state 1: normal and activated
  PROCESS_INFORMATION process{};
  // No handle is inherited; the child gets the default error mode, not the
  // launcher's, which hides the "no disk in drive" boxes of its own checks.
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &startup, &process)) {
    return {static_cast<int>(::GetLastError()), std::system_category()};
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

}  // namespace orvane::platform::win32
