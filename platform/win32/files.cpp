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

// Windows' own strict reading of UTF-8: no overlong forms, surrogates or
// values beyond U+10FFFF.
bool IsUtf8(std::string_view line) {
  return line.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(),
                                               static_cast<int>(line.size()), nullptr, 0) > 0;
}

// A line that is not valid UTF-8 was written in the system's ANSI code page,
// as older editors save text. Lines come bounded (AnsiLines), so their sizes
// fit the API's int.
std::string FromAnsiUnlessUtf8(std::string_view line) {
  if (IsUtf8(line)) return std::string(line);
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

ListFileFacts Win32Files::Examine(const std::string& path) {
  using Is = ListFileFacts::Is;
  ListFileFacts found;
  const auto wide = ToWide(path);
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW(wide.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Nothing there is no match; a bad name or a drive that is not ready
    // means the probe could not look.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
      found.probe_error = {static_cast<int>(error), std::system_category()};
    }
  } else {
    do {
      if ((entry.dwFileAttributes & kNormalOnly) == 0) {
        found.probed_name = ToUtf8(entry.cFileName);
        break;
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }

  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    found.denied = error == ERROR_ACCESS_DENIED;
    found.is = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                   ? Is::missing
                   : Is::unknown;
    return found;
  }
  found.is = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Is::directory : Is::file;
  found.hidden = (data.dwFileAttributes & kNormalOnly) != 0;
  found.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const auto [file, error] = OpenDiskFile(path);
  if (error) {
    // Only disk files have a length and an end: a pipe, console or device not.
    if (error == std::errc::invalid_argument) found.is = Is::other;
    found.denied = error.value() == ERROR_ACCESS_DENIED;
    return found;
  }
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size)) found.length = static_cast<std::uint64_t>(size.QuadPart);
  return found;
}

std::error_code Win32Files::ReadLines(const std::string& path, const LineSink& sink) {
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

std::vector<OthersCanChange> Win32Examiner::WhoElseCanChange(const std::string& path) {
  std::vector<OthersCanChange> others;
  const auto slash = path.find_last_of("\\/");
  const auto folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  for (const auto& [where, is_folder] : {std::pair{path, false}, std::pair{folder, true}}) {
    if (AllUsersMayWrite(where)) {
      others.push_back({.path = where, .folder = is_folder, .who = OthersCanChange::Who::everyone, .id = 0,
                        .fix = {}});
    }
  }
  return others;
}

}  // namespace orvane::platform::win32
