// Program start: the command text is the command line of a new process, with
// no application name, so that Windows finds the program as it does for a
// typed command (an unquoted path with blanks included).
#include <vector>

#include "platform/win32/win32_platform.h"
// After windows.h, which it needs.
#include <shellapi.h>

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

namespace {

// Where Windows finds `name` for a new process: its folder, the working
// directory, the system folders, then PATH, with .exe added to a name
// without an extension. Empty when it is nowhere, or only a folder.
std::wstring Search(const std::wstring& name) {
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                       found.data(), nullptr);
    if (length == 0) return {};
    if (length < found.size()) {
      found.resize(length);
      break;
    }
    found.resize(length);
  }
  const DWORD attributes = ::GetFileAttributesW(found.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? found
                                                                                                : std::wstring();
}

}  // namespace

CommandCheck Win32Platform::CheckCommand(const std::string& command) {
  CommandCheck check;
  check.command_line = command;
  if (command.find('\0') != std::string::npos) {
    check.problem = "the command holds a NUL byte";
    return check;
  }
  const auto wide = ToWide(command);
  if (wide.find_first_not_of(L" \t") == std::wstring::npos) {
    check.problem = "the command names no program: it has only blanks";
    return check;
  }
  if (wide.size() > kLongestCommandLine) {
    check.problem = "the command line is longer than Windows takes";
    return check;
  }
  // The words most programs read from it, by the C run time's rules.
  int count = 0;
  if (LPWSTR* words = ::CommandLineToArgvW(wide.c_str(), &count)) {
    for (int i = 0; i < count; ++i) check.words.push_back(ToUtf8(words[i]));
    ::LocalFree(words);
  }
  // As CreateProcessW reads the program's name: up to the closing quote of
  // a quoted one; else up to each blank in turn, the first that names a
  // program winning, so that an unquoted path with blanks is found.
  std::wstring program;
  if (wide.front() == L'"') {
    program = Search(wide.substr(1, wide.find(L'"', 1) - 1));
  } else {
    for (std::size_t end = 0; program.empty() && end != std::wstring::npos;) {
      end = wide.find_first_of(L" \t", end + 1);
      program = Search(wide.substr(0, end));
    }
  }
  check.program = ToUtf8(program);
  if (program.empty()) {
    check.problem = (check.words.empty() ? command : check.words.front()) + ": not found where Windows looks";
  }
  return check;
}

}  // namespace orvane::platform::win32
