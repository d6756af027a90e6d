// Program start: the command text is the command line of a new process. The
// program is looked up once, as CreateProcessW would look for it (an unquoted
// path with blanks included), and CreateProcessW is then given exactly the
// file found, so that --check and the run name the same program.
#include <utility>
#include <vector>

#include "platform/win32/win32_platform.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace orvane::platform::win32 {

namespace {

std::wstring Folder(UINT (*get)(LPWSTR, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  const UINT length = get(folder.data(), static_cast<UINT>(folder.size()));
  folder.resize(length < folder.size() ? length : 0);
  return folder;
}

// The folders CreateProcessW searches for a program named without a folder,
// in its order: the program's own folder (orvane's), the working directory,
// the system folders, the Windows folder, then PATH.
std::wstring SearchFolders() {
  auto folders = OwnFolder();
  if (!folders.empty()) folders.pop_back();
  std::wstring current(MAX_PATH, L'\0');
  current.resize(::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  const auto windows = Folder(::GetWindowsDirectoryW);
  folders += L';' + current + L';' + Folder(::GetSystemDirectoryW) + L';' + windows + L"\\System;" + windows;
  if (const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0); size > 0) {
    std::wstring path(size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    folders += L';' + path;
  }
  return folders;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Where Windows finds `name` for a new process, with .exe added to a name
// without an extension; empty when it is nowhere, or only a folder.
std::wstring Search(const std::wstring& name, const std::wstring& folders) {
  const auto slash = name.find_last_of(L"\\/");
  const bool has_extension = name.find(L'.', slash == std::wstring::npos ? 0 : slash) != std::wstring::npos;
  if (slash != std::wstring::npos || (name.size() > 1 && name[1] == L':')) {
    // A named folder: no search, the path as given (relative to the working
    // directory).
    const auto file = has_extension ? name : name + L".exe";
    if (!IsFile(file)) return {};
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length = ::GetFullPathNameW(file.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length < full.size() ? length : 0);
    return full.empty() ? file : full;
  }
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(folders.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                       found.data(), nullptr);
    if (length == 0) return {};
    if (length < found.size()) {
      found.resize(length);
      break;
    }
    found.resize(length);
  }
  return IsFile(found) ? found : std::wstring();
}

}  // namespace

CommandLookup Win32Programs::LookUp(const std::string& command) {
  CommandLookup found;
  found.command = command;
  found.command_line = command;
  const auto fail = [&found](CommandTrouble trouble, std::error_code error) {
    found.trouble = trouble;
    found.error = error;
    return found;
  };
  // CreateProcessW would end the command line at a NUL and start what comes
  // before it; no program can be given one, so nothing starts.
  if (command.find('\0') != std::string::npos) {
    return fail(CommandTrouble::nul_byte, {ERROR_INVALID_PARAMETER, std::system_category()});
  }
  const auto wide = ToWide(command);
  if (wide.find_first_not_of(L" \t") == std::wstring::npos) {
    return fail(CommandTrouble::no_words, {ERROR_INVALID_PARAMETER, std::system_category()});
  }
  if (wide.size() > kLongestCommandLine) {
    return fail(CommandTrouble::too_long, std::make_error_code(std::errc::argument_list_too_long));
  }
  // The words most programs read from it, by the C run time's rules.
  int count = 0;
  if (LPWSTR* words = ::CommandLineToArgvW(wide.c_str(), &count)) {
    for (int i = 0; i < count; ++i) found.words.push_back(ToUtf8(words[i]));
    ::LocalFree(words);
  }
  // As CreateProcessW reads the program's name: up to the closing quote of
  // a quoted one; else up to each blank in turn, the first that names a
  // program winning, so that an unquoted path with blanks is found.
  const auto folders = SearchFolders();
  std::wstring program, named_by;
  if (wide.front() == L'"') {
    named_by = wide.substr(1, wide.find(L'"', 1) - 1);
    program = Search(named_by, folders);
  } else {
    for (std::size_t end = 0; program.empty() && end != std::wstring::npos;) {
      end = wide.find_first_of(L" \t", end + 1);
      named_by = wide.substr(0, end);
      program = Search(named_by, folders);
    }
  }
  if (program.empty()) {
    return fail(CommandTrouble::not_found_by_search, {ERROR_FILE_NOT_FOUND, std::system_category()});
  }
  found.program = ToUtf8(program);
  found.named_by = ToUtf8(named_by);
  return found;
}

Runnable Win32Examiner::CanRun(const CommandLookup& found) {
  Runnable why;
  why.trouble = found.trouble;
  if (found.trouble != CommandTrouble::none || found.program.empty()) return why;
  // Command scripts run through cmd.exe; anything else must be a program of
  // today's Windows (not a DOS or 16-bit one, nor a text file).
  const auto program = ToWide(found.program);
  const auto dot = program.find_last_of(L'.');
  const auto extension = dot == std::wstring::npos ? std::wstring() : program.substr(dot);
  if (::lstrcmpiW(extension.c_str(), L".bat") == 0 || ::lstrcmpiW(extension.c_str(), L".cmd") == 0) return why;
  DWORD kind = 0;
  if (!::GetBinaryTypeW(program.c_str(), &kind) || (kind != SCS_32BIT_BINARY && kind != SCS_64BIT_BINARY)) {
    why.trouble = CommandTrouble::not_a_program;
  }
  return why;
}

Jobs::~Jobs() {
  if (next != nullptr) ::CloseHandle(next);
  for (const auto& [pid, job] : started) ::CloseHandle(job);
}

bool Jobs::Ready() {
  if (next != nullptr) return true;
  next = ::CreateJobObjectW(nullptr, nullptr);
  if (next == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  ::SetInformationJobObject(next, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return true;
}

Result<std::uint64_t> Win32Programs::Start(const CommandLookup& found) {
  if (found.error) return {0, found.error};
  // CreateProcessW may write into the command line: it gets its own copy.
  const auto wide = ToWide(found.command_line);
  std::vector<wchar_t> command_line(wide.begin(), wide.end());
  command_line.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;  // show state 1: normal and activated
  PROCESS_INFORMATION process{};
  // Measured, it starts suspended until it is in its job, so that all it
  // starts is counted there.
  const bool in_job = jobs_.on && jobs_.Ready();
  // No handle is inherited; the child gets the default error mode, not the
  // launcher's, which hides the "no disk in drive" boxes of its own checks.
  if (!::CreateProcessW(ToWide(found.program).c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | (in_job ? CREATE_SUSPENDED : 0), nullptr, nullptr, &startup,
                        &process)) {
    return {0, LastError()};
  }
  if (in_job) {
    // A program that cannot join its job (where the system refuses it)
    // runs all the same, unmeasured.
    if (::AssignProcessToJobObject(jobs_.next, process.hProcess)) {
      jobs_.started[process.dwProcessId] = std::exchange(jobs_.next, nullptr);
    }
    ::ResumeThread(process.hThread);
  }
  ::CloseHandle(process.hThread);
  if (followed_.on) {
    // Kept, so that its end is seen and its id stays its own meanwhile.
    if (followed_.process != nullptr) ::CloseHandle(followed_.process);
    followed_.process = process.hProcess;
    followed_.pid = process.dwProcessId;
  } else {
    ::CloseHandle(process.hProcess);
  }
  return {process.dwProcessId, {}};
}

}  // namespace orvane::platform::win32
