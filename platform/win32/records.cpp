// The record of each run: one file of JSON lines a run, in
// %LOCALAPPDATA%\Orvane, the user's own folder for such state. Each line is
// added with one write, so that a run killed at any point leaves whole
// lines; files are numbered in the order the runs began (platform/run_names).
#include <algorithm>
#include <cstdio>

#include "platform/run_names.h"
#include "platform/win32/win32_platform.h"

namespace orvane::platform::win32 {

namespace {

// Read stops taking more once the text reaches this size (64 MiB); the last 16384-byte chunk may
// still carry it past the limit.
constexpr std::size_t kLongestRecord = 64u << 20;

// UniqueHandle closes whatever it holds, INVALID_HANDLE_VALUE included, so the code below calls
// release() on a failed handle before it is reset or goes out of scope.
struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The whole line goes in one WriteFile, so a killed run leaves whole lines; a short write is
// reported as no_space_on_device.
std::error_code WriteLine(HANDLE file, std::string_view line) {
  DWORD written = 0;
  if (!::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) return LastError();
  return written == line.size() ? std::error_code() : std::make_error_code(std::errc::no_space_on_device);
}

}  // namespace

// The first call returns the size with its terminator, the second the characters copied without
// it, so the resize drops the trailing null: a 24-character value gives size 25, then 24. An unset
// variable gives an empty string, which callers take as no folder.
std::wstring OrvaneFolder() {
  const DWORD size = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  folder.resize(::GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size));
  return folder.empty() ? folder : folder + L"\\Orvane";
}

std::string Win32Records::Folder() { return ToUtf8(OrvaneFolder()); }

// CREATE_NEW keeps two runs from sharing a file: a name already taken moves on to the next number,
// for at most 100 tries, and any other failure ends Begin at once.
std::error_code Win32Records::Begin(std::string_view line, std::size_t keep) {
  const auto folder = OrvaneFolder();
  if (folder.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return LastError();
  // A run that began at the same moment may take the number first.
  auto number = NextRunNumber(Runs().first);
  std::wstring name, file;
  UniqueHandle handle(INVALID_HANDLE_VALUE);
  for (int tries = 0; handle.get() == INVALID_HANDLE_VALUE && tries < 100; ++tries, ++number) {
    // Dropping INVALID_HANDLE_VALUE keeps reset from passing it to CloseHandle.
    handle.release();
    name = ToWide(RunName(number));
    file = folder + L"\\" + name;
    handle.reset(::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
      const auto error = LastError();
      handle.release();
      return error;
    }
  }
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    return std::make_error_code(std::errc::file_exists);
  }
  // If the first line fails, file_ stays empty, so Append and Measure refuse to write.
  if (const auto error = WriteLine(handle.get(), line)) return error;
  file_ = file;
  // The new file is in this listing, so it counts toward keep when older runs are pruned.
  for (const auto& old : RunsToPrune(Runs().first, ToUtf8(name), keep)) {
    ::DeleteFileW((folder + L"\\" + ToWide(old)).c_str());
  }
  return {};
}

// Closing our end of the pipe is what tells the helper that orvane has ended.
Win32Records::~Win32Records() {
  if (to_helper_ != nullptr) ::CloseHandle(to_helper_);
  if (helper_ != nullptr) ::CloseHandle(helper_);
}

// The helper is started once; each call then hands it one job and writes a line such as "3 4120
// 420\n" (record line, pid, the job's handle in the helper). The job is closed and erased here
// even when handing it fails, so a pid is measured at most once.
std::error_code Win32Records::Measure(int line, std::uint64_t pid, const std::string&,
                                      std::chrono::milliseconds window) {
  if (file_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const auto job = jobs_.started.find(pid);
  if (job == jobs_.started.end()) return std::make_error_code(std::errc::not_supported);
  if (helper_ == nullptr) {
    // Its standard input is a pipe of ours, the only handle it inherits;
    // it ends by itself once that closes (orvane has ended) and the last
    // window is over. Not waited for.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = nullptr, output = nullptr;
    // Room for many lines: a list of short pauses never waits on the helper.
    if (!::CreatePipe(&input, &output, &inherited, 1 << 16)) return LastError();
    ::SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    const auto helper = OwnFolder() + L"orvane-measure.exe";
    auto command_line =
        QuotedArgument(helper) + L" " + QuotedArgument(file_) + L" " + std::to_wstring(window.count());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(helper.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup.StartupInfo, &process);
    const auto error = started ? std::error_code() : LastError();
    ::CloseHandle(input);
    if (!started) {
      ::CloseHandle(output);
      return error;
    }
    ::CloseHandle(process.hThread);
    helper_ = process.hProcess;
    to_helper_ = output;
  }
  // The job, as the helper holds it: its handle there.
  HANDLE theirs = nullptr;
  const bool handed = ::DuplicateHandle(::GetCurrentProcess(), job->second, helper_, &theirs, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS);
  ::CloseHandle(job->second);
  jobs_.started.erase(job);
  if (!handed) return LastError();
  const auto question = std::to_string(line) + " " + std::to_string(pid) + " " +
                        std::to_string(reinterpret_cast<std::uintptr_t>(theirs)) + "\n";
  DWORD written = 0;
  if (!::WriteFile(to_helper_, question.data(), static_cast<DWORD>(question.size()), &written, nullptr)) {
    return LastError();
  }
  return {};
}

// The file is opened for each line, in append mode, so writes from orvane-measure.exe and ours
// interleave as whole lines.
std::error_code Win32Records::Append(std::string_view line) {
  if (file_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  // Shared for appending: orvane-measure.exe adds its lines meanwhile.
  UniqueHandle handle(::CreateFileW(file_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    return LastError();
  }
  return WriteLine(handle.get(), line);
}

// A missing folder or no matching file gives an empty list and no error; folders whose names match
// are skipped.
Result<std::vector<std::string>> Win32Records::Runs() {
  std::vector<std::string> runs;
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW((OrvaneFolder() + L"\\*" + ToWide(kRunSuffix)).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return {runs, {}};
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) runs.push_back(ToUtf8(entry.cFileName));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  SortNewestFirst(runs);
  return {runs, {}};
}

Result<std::string> Win32Records::Read(const std::string& run) {
  // A name with a slash could reach outside the records folder, so it is refused.
  if (run.find_first_of("\\/") != std::string::npos) return {{}, std::make_error_code(std::errc::invalid_argument)};
  UniqueHandle handle(::CreateFileW((OrvaneFolder() + L"\\" + ToWide(run)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    return {{}, LastError()};
  }
  std::string text;
  char buffer[16384];
  DWORD got = 0;
  // Reading stops on an error, at end of file (got is 0) or once the limit is reached.
  while (::ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < kLongestRecord) {
    text.append(buffer, got);
  }
  return {std::move(text), {}};
}

std::string Win32Records::WallClock() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  TIME_ZONE_INFORMATION zone{};
  const auto which = ::GetTimeZoneInformation(&zone);
  // Bias is UTC minus local time in minutes, so the offset is its negation, less DaylightBias
  // while daylight time holds: Bias -60 and DaylightBias -60 give 120, printed as "+02:00".
  long bias = -zone.Bias - (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02ld:%02ld", local.wYear, local.wMonth,
                local.wDay, local.wHour, local.wMinute, local.wSecond, local.wMilliseconds, bias < 0 ? '-' : '+',
                std::labs(bias) / 60, std::labs(bias) % 60);
  return text;
}

}  // namespace orvane::platform::win32
