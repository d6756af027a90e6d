// The list file. Every open is read-only and shares reading, writing and
// deleting, so that checking or reading a list never locks the user's file,
// and only disk files count: a pipe, console or device has no length or end.
#include <memory>
#include <utility>

#include "platform/text_lines.h"
#include "platform/win32/win32_platform.h"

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

}  // namespace orvane::platform::win32
