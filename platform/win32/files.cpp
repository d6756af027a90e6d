// The list file. Every open is read-only and shares reading, writing and
// deleting, so that checking or reading a list never locks the user's file,
// and only disk files count: a pipe, console or device has no length or end.
#include <memory>
#include <utility>

#include "platform/text_lines.h"
#include "platform/win32/win32_platform.h"
// After windows.h, which it needs.
#include <aclapi.h>

namespace orvane::platform::win32 {

namespace {

std::error_code LastError() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

Result<UniqueHandle> OpenDiskFile(const std::string& path) {
  HANDLE file = ::CreateFileW(ToWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {nullptr, LastError()};
  UniqueHandle handle(file);
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    return {nullptr, std::make_error_code(std::errc::invalid_argument)};
  }
  return {std::move(handle), std::error_code{}};
}

// A line that is not valid UTF-8 was written in the system's ANSI code page,
// as older editors save text. Lines come bounded (AnsiLines), so their sizes
// fit the API's int.
std::string FromAnsiUnlessUtf8(std::string_view line) {
  if (IsValidUtf8(line)) return std::string(line);
  const int size = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(), size);
  return ToUtf8(wide);
}

// Telling UTF-8 from ANSI takes the whole line: a line up to 1 MiB is
// gathered and handed on converted. A longer one holds no command Windows
// can start (LongestCommand), and passes on as read, piece by piece.
class AnsiLines {
 public:
  static constexpr std::size_t kLongestConverted = std::size_t{1} << 20;

  explicit AnsiLines(const LineSink& sink) : sink_(sink) {}

  bool operator()(std::string_view piece, bool line_ends) {
    if (!passing_ && line_.size() + piece.size() > kLongestConverted) {
      passing_ = true;
      const std::string gathered = std::exchange(line_, {});
      if (!sink_(gathered, false)) return false;
    }
    if (passing_) {
      passing_ = !line_ends;
      return sink_(piece, line_ends);
    }
    line_.append(piece);
    if (!line_ends) return true;
    const auto converted = FromAnsiUnlessUtf8(line_);
    line_.clear();
    return sink_(converted, true);
  }

 private:
  const LineSink& sink_;
  std::string line_;
  bool passing_ = false;
};

constexpr DWORD kNormalOnly =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

}  // namespace

Result<std::string> Win32Platform::ProbeDirectory(const std::string& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(ToWide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Nothing there is no match; a bad name or a drive that is not ready
    // means the probe could not look.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_NO_MORE_FILES) {
      return {};
    }
    return {{}, {static_cast<int>(error), std::system_category()}};
  }
  std::string name;
  do {
    if ((found.dwFileAttributes & kNormalOnly) == 0) {
      name = ToUtf8(found.cFileName);
      break;
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return {name, {}};
}

Result<std::uint64_t> Win32Platform::FileLength(const std::string& path) {
  const auto [file, error] = OpenDiskFile(path);
  if (error) return {0, error};
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return {0, LastError()};
  return {static_cast<std::uint64_t>(size.QuadPart), {}};
}

std::error_code Win32Platform::ReadLines(const std::string& path, const LineSink& sink) {
  const auto [file, error] = OpenDiskFile(path);
  if (error) return error;
  AnsiLines ansi(sink);
  const LineSink convert = [&ansi](std::string_view piece, bool line_ends) {
    return ansi(piece, line_ends);
  };
  LineSplitter splitter;
  constexpr DWORD kBufferSize = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.get(), kBufferSize, &got, nullptr)) return LastError();
    if (got == 0) break;
    if (!splitter.Feed({buffer.get(), got}, convert)) return {};
  }
  splitter.Finish(convert);
  return {};
}

ListFileTrouble Win32Platform::DescribeListFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) return ListFileTrouble::no_permission;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
               ? ListFileTrouble::not_found
               : ListFileTrouble::unreadable;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ListFileTrouble::directory;
  if ((data.dwFileAttributes & kNormalOnly) != 0) return ListFileTrouble::hidden;
  const auto [file, error] = OpenDiskFile(path);
  if (error == std::errc::invalid_argument) return ListFileTrouble::not_regular;
  if (error) return error.value() == ERROR_ACCESS_DENIED ? ListFileTrouble::no_permission : ListFileTrouble::unreadable;
  if (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) return ListFileTrouble::empty;
  return ListFileTrouble::none;
}

namespace {

// Whether the access list lets all users, or everyone, write to the file or
// folder (add or remove files in it, or change who may).
bool AllUsersMayWrite(const std::string& path) {
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(ToWide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // No access list at all grants everyone everything.
  bool may = access == nullptr;
  constexpr WELL_KNOWN_SID_TYPE kAllUsers[] = {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid,
                                               WinInteractiveSid};
  constexpr ACCESS_MASK kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD index = 0; !may && access != nullptr && index < access->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(access, index, &entry)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Mask & kWriting) == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const auto kind : kAllUsers) may = may || ::IsWellKnownSid(sid, kind);
  }
  ::LocalFree(descriptor);
  return may;
}

}  // namespace

std::vector<std::string> Win32Platform::CheckListFile(const std::string& path) {
  std::vector<std::string> problems;
  if (AllUsersMayWrite(path)) {
    problems.push_back("all users may change it, and whoever can change the list runs programs as you at log-on");
  }
  const auto slash = path.find_last_of("\\/");
  const auto folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  if (AllUsersMayWrite(folder)) {
    problems.push_back("its folder '" + folder + "': all users may add and remove files there, and so "
                       "replace the list with one of their own");
  }
  return problems;
}

std::string Win32Platform::GuideLocation() {
  // Readme.txt comes in the zip, beside orvane.exe.
  std::wstring self(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (length == 0 || length >= self.size()) return "Readme.txt";
  self.resize(length);
  return ToUtf8(self.substr(0, self.find_last_of(L'\\') + 1)) + "Readme.txt";
}

}  // namespace orvane::platform::win32
