// The list file. Every open is read-only and shares reading, writing and
// deleting, so that checking or reading a list never locks the user's file,
// and only disk files count: a pipe, console or device has no length or end.
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/run_names.h"
#include "platform/text_lines.h"
#include "platform/win32/win32_platform.h"
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>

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

// The account a SID names, as DOMAIN\name, or the SID itself.
std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return ToUtf8(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  }
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  auto account = ToUtf8(text);
  ::LocalFree(text);
  return account;
}

// The user this process runs as.
std::vector<unsigned char> OwnSid() {
  HANDLE token = nullptr;
  std::vector<unsigned char> user;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    user.assign(bytes, bytes + ::GetLengthSid(sid));
  }
  ::CloseHandle(token);
  return user;
}

// The accounts besides the user, the system and the administrators that the
// access list lets write to the file or folder (add or remove files in it,
// or change who may); "Everyone" when it has no access list at all.
std::vector<std::string> OthersWhoMayWrite(const std::string& path) {
  std::vector<std::string> others;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(ToWide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return others;
  }
  if (access == nullptr) others.push_back("Everyone");
  const auto me = OwnSid();
  constexpr WELL_KNOWN_SID_TYPE kTrusted[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
  constexpr ACCESS_MASK kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  for (DWORD index = 0; access != nullptr && index < access->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(access, index, &entry)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // An entry only for what is made inside a folder does not apply to it.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0 ||
        (allowed->Mask & kWriting) == 0) {
      continue;
    }
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    bool trusted = !me.empty() && ::EqualSid(sid, const_cast<unsigned char*>(me.data()));
    for (const auto kind : kTrusted) trusted = trusted || ::IsWellKnownSid(sid, kind);
    if (!trusted) others.push_back(AccountName(sid));
  }
  ::LocalFree(descriptor);
  return others;
}

}  // namespace

std::vector<OthersCanChange> Win32Examiner::WhoElseCanChange(const std::string& path) {
  std::vector<OthersCanChange> others;
  const auto slash = path.find_last_of("\\/");
  const auto folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  for (const auto& [where, is_folder] : {std::pair{path, false}, std::pair{folder, true}}) {
    for (auto& account : OthersWhoMayWrite(where)) {
      OthersCanChange other;
      other.path = where;
      other.folder = is_folder;
      other.who = OthersCanChange::Who::user;
      other.name = std::move(account);
      other.fix = "icacls";
      others.push_back(std::move(other));
    }
  }
  return others;
}

namespace {

// `full` as the file system spells it, links resolved; none when it cannot
// be opened.
std::optional<std::wstring> Resolved(const std::wstring& full) {
  HANDLE file = ::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueHandle handle(file);
  std::wstring resolved(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= resolved.size()) return std::nullopt;
  resolved.resize(length);
  // \\?\C:\... as the user would write it: C:\...
  if (resolved.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + resolved.substr(8);
  if (resolved.starts_with(L"\\\\?\\")) return resolved.substr(4);
  return resolved;
}

}  // namespace

std::string Win32Files::AbsolutePath(const std::string& path) {
  const auto wide = ToWide(path);
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  full.resize(::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
  if (auto resolved = Resolved(full)) return ToUtf8(*resolved);
  // Not there (yet): its folder resolved, and its name as written, so that
  // a list made later (by --adopt) is named the same once it is there.
  const auto slash = full.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash + 1 < full.size()) {
    if (auto folder = Resolved(full.substr(0, slash + 1))) {
      if (!folder->ends_with(L'\\')) *folder += L'\\';
      return ToUtf8(*folder + full.substr(slash + 1));
    }
  }
  return ToUtf8(full);
}

namespace {

// Takes the mutex `name`, which the system abandons when its owner ends,
// however it ends; beside it, a small mapping names the holder. Both are
// kept in `held` for the rest of the process.
ListLock HoldNamed(const std::wstring& name, std::pair<HANDLE, HANDLE>& held) {
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr) return {ListLock::State::unavailable, {}, LastError()};
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT) {
      ListLock lock{ListLock::State::busy, {}, {}};
      HANDLE pid = ::OpenFileMappingW(FILE_MAP_READ, FALSE, (name + L"-pid").c_str());
      if (pid != nullptr) {
        if (const auto* view = static_cast<const DWORD*>(::MapViewOfFile(pid, FILE_MAP_READ, 0, 0, sizeof(DWORD)))) {
          if (*view != 0) lock.holder = *view;
          ::UnmapViewOfFile(view);
        }
        ::CloseHandle(pid);
      }
      ::CloseHandle(mutex);
      return lock;
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      const auto error = LastError();
      ::CloseHandle(mutex);
      return {ListLock::State::unavailable, {}, error};
    }
  }
  held.first = mutex;
  held.second = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), (name + L"-pid").c_str());
  if (held.second != nullptr) {
    if (auto* view = static_cast<DWORD*>(::MapViewOfFile(held.second, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)))) {
      *view = ::GetCurrentProcessId();
      ::UnmapViewOfFile(view);
    }
  }
  return {ListLock::State::held, {}, {}};
}

}  // namespace

ListLock Win32Files::HoldRun(const std::string& absolute) {
  // Named for the list; Windows' names ignore case as its paths do.
  auto key = ToWide(absolute);
  ::CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
  return HoldNamed(L"Local\\Orvane-" + ToWide(ListKey(ToUtf8(key))), held_run_);
}

ListLock Win32Files::HoldAdoptions() { return HoldNamed(L"Local\\Orvane-adoptions", held_adoptions_); }

std::string Win32Files::ManifestOf(const std::string& absolute, bool make) {
  const auto folder = OrvaneFolder();
  if (folder.empty()) return {};
  const auto adopted = folder + L"\\adopted";
  if (make) {
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW(adopted.c_str(), nullptr);
  }
  // Windows' names ignore case as its paths do.
  auto key = ToWide(absolute);
  ::CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
  return ToUtf8(adopted + L"\\" + ToWide(ListKey(ToUtf8(key))) + L".jsonl");
}

Result<std::vector<std::string>> Win32Files::Adoptions() {
  const auto folder = OrvaneFolder();
  std::vector<std::string> manifests;
  if (folder.empty()) return {{}, {}};
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW((folder + L"\\adopted\\*.jsonl").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    const auto error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {{}, {}};
    return {{}, {static_cast<int>(error), std::system_category()}};
  }
  do {
    manifests.push_back(ToUtf8(folder + L"\\adopted\\" + entry.cFileName));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  std::ranges::sort(manifests);
  return {std::move(manifests), {}};
}

}  // namespace orvane::platform::win32
