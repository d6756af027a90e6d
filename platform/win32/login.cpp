// What Windows starts at log-in, and changing it for --adopt and --restore:
// the Run values of the user and of the machine (and the machine's 32-bit
// view) and the Startup folders, each as Task Manager shows it, switched off
// or on in Explorer's StartupApproved values, which is also how adopting
// stops an entry; and orvane's own Run value.
//
// A target is a file path, or a registry value written "HKCU\KEY\NAME" or
// "HKLM\KEY\NAME" (with "HKLM32\" for the machine's 32-bit view). A value's
// bytes are its type (4 bytes, little-endian) and its data.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/run_names.h"
#include "platform/win32/win32_platform.h"
// After windows.h, which they need.
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace orvane::platform::win32 {

namespace {

constexpr std::wstring_view kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::wstring_view kApproved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";

struct Hive {
  std::string_view name;  // as targets write it
  HKEY root;
  REGSAM view;
};
const Hive kHives[] = {{"HKCU", HKEY_CURRENT_USER, 0},
                           {"HKLM", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                           {"HKLM32", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};

// A registry target's hive, key and value name; none for a file.
struct ValuePath {
  const Hive* hive = nullptr;
  std::wstring key, name;
};

std::optional<ValuePath> ValueOf(const std::string& target) {
  for (const auto& hive : kHives) {
    if (!target.starts_with(std::string(hive.name) + "\\")) continue;
    const auto rest = ToWide(target.substr(hive.name.size() + 1));
    // A value's name may hold a backslash (Vendor\Agent): the keys adopting
    // reads are known, and the name is all after one of them.
    for (const std::wstring& key : {std::wstring(kRun), std::wstring(kApproved) + L"Run",
                                   std::wstring(kApproved) + L"Run32", std::wstring(kApproved) + L"StartupFolder"}) {
      if (rest.size() > key.size() + 1 && rest.starts_with(key + L"\\")) {
        return ValuePath{&hive, key, rest.substr(key.size() + 1)};
      }
    }
    const auto slash = rest.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::nullopt;
    return ValuePath{&hive, rest.substr(0, slash), rest.substr(slash + 1)};
  }
  return std::nullopt;
}

std::string Target(const Hive& hive, std::wstring_view key, std::wstring_view name) {
  return std::string(hive.name) + "\\" + ToUtf8(key) + "\\" + ToUtf8(name);
}

std::string ValueBytes(DWORD type, const std::string& data) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((type >> (8 * i)) & 0xFF);
  return bytes + data;
}

Result<std::optional<std::string>> ReadValue(const ValuePath& path) {
  HKEY key = nullptr;
  LSTATUS status = ::RegOpenKeyExW(path.hive->root, path.key.c_str(), 0, KEY_QUERY_VALUE | path.hive->view, &key);
  if (status == ERROR_FILE_NOT_FOUND) return {std::nullopt, {}};
  if (status != ERROR_SUCCESS) return {std::nullopt, {static_cast<int>(status), std::system_category()}};
  DWORD type = 0, size = 0;
  status = ::RegQueryValueExW(key, path.name.c_str(), nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (status == ERROR_SUCCESS) {
    status = ::RegQueryValueExW(key, path.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
  }
  ::RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return {std::nullopt, {}};
  if (status != ERROR_SUCCESS) return {std::nullopt, {static_cast<int>(status), std::system_category()}};
  return {ValueBytes(type, data), {}};
}

std::error_code WriteValue(const ValuePath& path, const std::optional<std::string>& bytes) {
  HKEY key = nullptr;
  LSTATUS status = bytes ? ::RegCreateKeyExW(path.hive->root, path.key.c_str(), 0, nullptr, 0,
                                             KEY_SET_VALUE | path.hive->view, nullptr, &key, nullptr)
                         : ::RegOpenKeyExW(path.hive->root, path.key.c_str(), 0, KEY_SET_VALUE | path.hive->view, &key);
  if (!bytes && status == ERROR_FILE_NOT_FOUND) return {};
  if (status != ERROR_SUCCESS) return {static_cast<int>(status), std::system_category()};
  if (bytes && bytes->size() >= 4) {
    DWORD type = 0;
    for (int i = 0; i < 4; ++i) type |= static_cast<DWORD>(static_cast<unsigned char>((*bytes)[static_cast<std::size_t>(i)])) << (8 * i);
    status = ::RegSetValueExW(key, path.name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes->data() + 4),
                              static_cast<DWORD>(bytes->size() - 4));
  } else if (bytes) {
    status = ERROR_INVALID_DATA;
  } else {
    status = ::RegDeleteValueW(key, path.name.c_str());
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::error_code() : std::error_code(static_cast<int>(status), std::system_category());
}

// Whether orvane may change a value under `key`: a machine-wide one needs
// rights the user may lack.
bool MayWrite(const Hive& hive, std::wstring_view key) {
  // Asked without making anything: the key, or the nearest one above it that
  // is there, which the missing ones would be made under.
  std::wstring path(key);
  REGSAM access = KEY_SET_VALUE;
  for (;;) {
    HKEY opened = nullptr;
    const auto status = ::RegOpenKeyExW(hive.root, path.c_str(), 0, access | hive.view, &opened);
    if (status == ERROR_SUCCESS) {
      ::RegCloseKey(opened);
      return true;
    }
    const auto slash = path.find_last_of(L'\\');
    if (status != ERROR_FILE_NOT_FOUND || slash == std::wstring::npos) return false;
    path.resize(slash);
    access = KEY_CREATE_SUB_KEY;
  }
}

// A value's text: REG_SZ as written, REG_EXPAND_SZ with its variables.
std::optional<std::wstring> ValueText(DWORD type, const std::wstring& data) {
  std::wstring text = data.substr(0, data.find(L'\0'));
  if (type == REG_SZ) return text;
  if (type != REG_EXPAND_SZ) return std::nullopt;
  const DWORD size = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  std::wstring expanded(size, L'\0');
  expanded.resize(::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size));
  if (!expanded.empty() && expanded.back() == L'\0') expanded.pop_back();
  return expanded;
}

// Switched off in Task Manager: a StartupApproved value whose first byte is
// odd (03, 07); no value, or an even first byte, is on.
bool SwitchedOff(const Hive& hive, std::wstring_view approved, std::wstring_view name) {
  const auto [bytes, error] = ReadValue({&hive, std::wstring(kApproved) + std::wstring(approved), std::wstring(name)});
  return !error && bytes && bytes->size() > 4 && ((*bytes)[4] & 1) != 0;
}

std::vector<std::string> Words(const std::wstring& command_line) {
  std::vector<std::string> words;
  int count = 0;
  if (LPWSTR* split = ::CommandLineToArgvW(command_line.c_str(), &count)) {
    for (int i = 0; i < count; ++i) words.push_back(ToUtf8(split[i]));
    ::LocalFree(split);
  }
  return words;
}

std::wstring KnownFolder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

// A shortcut's target, arguments, working folder and window, as Explorer
// reads them.
struct Shortcut {
  std::wstring target, arguments, folder;
  int show = SW_SHOWNORMAL;
  HRESULT error = S_OK;
};

// How a shortcut's window starts: its header's ShowCommand, as the shell
// link format lays it out (a 76-byte header, the field at byte 60). Read
// from the file, as not every shell link object gives it back.
int ShowCommand(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SW_SHOWNORMAL;
  unsigned char header[64] = {};
  DWORD got = 0;
  const bool read = ::ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header;
  ::CloseHandle(file);
  const auto field = [&](std::size_t at) {
    return static_cast<int>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 | header[at + 3] << 24);
  };
  if (!read || field(0) != 0x4C) return SW_SHOWNORMAL;
  const int show = field(60);
  return show == SW_SHOWMAXIMIZED || show == SW_SHOWMINNOACTIVE ? show : SW_SHOWNORMAL;
}

Shortcut ReadShortcut(const std::wstring& path) {
  Shortcut shortcut;
  IShellLinkW* link = nullptr;
  shortcut.error = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
  if (FAILED(shortcut.error)) return shortcut;
  IPersistFile* file = nullptr;
  shortcut.error = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(shortcut.error)) {
    shortcut.error = file->Load(path.c_str(), STGM_READ);
    if (SUCCEEDED(shortcut.error)) {
      std::wstring text(32768, L'\0');
      if (SUCCEEDED(link->GetPath(text.data(), static_cast<int>(text.size()), nullptr, SLGP_RAWPATH))) {
        shortcut.target = text.c_str();
      }
      if (SUCCEEDED(link->GetArguments(text.data(), static_cast<int>(text.size())))) shortcut.arguments = text.c_str();
      if (SUCCEEDED(link->GetWorkingDirectory(text.data(), static_cast<int>(text.size())))) {
        shortcut.folder = text.c_str();
      }
      shortcut.show = ShowCommand(path);
    }
    file->Release();
  }
  link->Release();
  return shortcut;
}

// The whole command line, a path with blanks in quotes.
std::wstring CommandLine(const std::wstring& program, const std::wstring& arguments) {
  const auto quoted = program.find_first_of(L" \t") != std::wstring::npos ? L"\"" + program + L"\"" : program;
  return arguments.empty() ? quoted : quoted + L" " + arguments;
}


}  // namespace

Win32LogIn::~Win32LogIn() {
  if (com_) ::CoUninitialize();
}

Result<std::vector<StartupEntry>> Win32LogIn::Entries(const std::string&) {
  std::vector<StartupEntry> entries;
  // The Run values, each as Task Manager shows it.
  for (const auto& hive : kHives) {
    HKEY run = nullptr;
    if (::RegOpenKeyExW(hive.root, std::wstring(kRun).c_str(), 0, KEY_QUERY_VALUE | hive.view, &run) != ERROR_SUCCESS) {
      continue;
    }
    // Explorer's switch for a machine-wide 32-bit program is Run32.
    const std::wstring_view approved = hive.view == KEY_WOW64_32KEY ? L"Run32" : L"Run";
    const Hive& switch_hive = hive.view == KEY_WOW64_32KEY ? kHives[1] : hive;
    for (DWORD index = 0;; ++index) {
      std::wstring name(16384, L'\0');
      DWORD name_size = static_cast<DWORD>(name.size()), type = 0, data_size = 0;
      if (::RegEnumValueW(run, index, name.data(), &name_size, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) {
        break;
      }
      name.resize(name_size);
      std::wstring data(data_size / sizeof(wchar_t) + 1, L'\0');
      DWORD size = data_size;
      ::RegQueryValueExW(run, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      StartupEntry entry;
      entry.name = ToUtf8(name);
      entry.where = Target(hive, kRun, name);
      entry.users = hive.root == HKEY_CURRENT_USER;
      entry.app_id = entry.name;
      const auto text = ValueText(type, data);
      if (!text) {
        entry.trouble = StartupEntry::Trouble::unreadable;
        entry.detail = "not a text value";
      } else {
        entry.written = entry.command = ToUtf8(*text);
        entry.words = Words(*text);
        if (entry.words.empty()) entry.trouble = StartupEntry::Trouble::no_command;
      }
      if (SwitchedOff(switch_hive, approved, name)) {
        entry.off = StartupEntry::Off::switched_off;
        entry.off_key = "switched off in Task Manager";
      }
      approved_[entry.where] = Target(switch_hive, std::wstring(kApproved) + std::wstring(approved), name);
      entries.push_back(std::move(entry));
    }
    ::RegCloseKey(run);
  }
  // The Startup folders: the user's, then everyone's.
  if (!com_) com_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const std::pair<const KNOWNFOLDERID*, const Hive*> folders[] = {{&FOLDERID_Startup, &kHives[0]},
                                                                  {&FOLDERID_CommonStartup, &kHives[1]}};
  for (const auto& [id, hive] : folders) {
    const auto folder = KnownFolder(*id);
    if (folder.empty()) continue;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = found.cFileName;
      if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) != 0 || name == L"desktop.ini") {
        continue;
      }
      StartupEntry entry;
      entry.name = ToUtf8(name);
      entry.where = ToUtf8(folder + L"\\" + name);
      entry.users = hive->root == HKEY_CURRENT_USER;
      entry.app_id = ToUtf8(name.substr(0, name.find_last_of(L'.')));
      auto lower = name;
      ::CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
      std::wstring command;
      if (lower.ends_with(L".lnk")) {
        const auto shortcut = ReadShortcut(folder + L"\\" + name);
        if (FAILED(shortcut.error) || shortcut.target.empty()) {
          entry.trouble = StartupEntry::Trouble::unreadable;
          entry.detail = FAILED(shortcut.error) ? std::error_code(shortcut.error, std::system_category()).message()
                                                : "it names no program";
        } else if (!shortcut.folder.empty()) {
          entry.trouble = StartupEntry::Trouble::working_folder;
          entry.detail = ToUtf8(shortcut.folder);
        } else if (shortcut.show != SW_SHOWNORMAL) {
          entry.trouble = StartupEntry::Trouble::window_state;
          entry.detail = shortcut.show == SW_SHOWMAXIMIZED ? "maximized" : "minimized";
        }
        command = CommandLine(shortcut.target, shortcut.arguments);
      } else if (lower.ends_with(L".exe") || lower.ends_with(L".bat") || lower.ends_with(L".cmd")) {
        command = CommandLine(folder + L"\\" + name, L"");
      } else {
        entry.trouble = StartupEntry::Trouble::unreadable;
        entry.detail = "a document, opened by its type, not a program";
      }
      entry.written = ToUtf8(command);
      if (entry.trouble == StartupEntry::Trouble::none || entry.trouble == StartupEntry::Trouble::working_folder) {
        entry.command = entry.written;
        entry.words = Words(command);
      }
      if (SwitchedOff(*hive, L"StartupFolder", name)) {
        entry.off = StartupEntry::Off::switched_off;
        entry.off_key = "switched off in Task Manager";
      }
      approved_[entry.where] = Target(*hive, std::wstring(kApproved) + L"StartupFolder", name);
      entries.push_back(std::move(entry));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  // By name as Windows compares names, whatever their case.
  std::ranges::sort(entries, [](const StartupEntry& a, const StartupEntry& b) {
    return ::CompareStringOrdinal(ToWide(a.name).c_str(), -1, ToWide(b.name).c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  return {std::move(entries), {}};
}

std::vector<OtherStart> Win32LogIn::OtherStarts() {
  // The logon task the guide and the zip's example name "Orvane".
  std::vector<OtherStart> starts;
  const auto system = KnownFolder(FOLDERID_System);
  if (system.empty()) return starts;
  const auto task = system + L"\\Tasks\\Orvane";
  HANDLE file = ::CreateFileW(task.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return starts;
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  // Task files are UTF-16 XML; the two elements that say what runs.
  std::wstring xml(bytes.size() / 2, L'\0');
  std::memcpy(xml.data(), bytes.data(), xml.size() * sizeof(wchar_t));
  const auto element = [&](std::wstring_view name) {
    const auto open = xml.find(L"<" + std::wstring(name) + L">");
    const auto close = xml.find(L"</" + std::wstring(name) + L">");
    if (open == std::wstring::npos || close == std::wstring::npos || close < open) return std::wstring();
    return xml.substr(open + name.size() + 2, close - open - name.size() - 2);
  };
  auto command = element(L"Command");
  ::CharLowerBuffW(command.data(), static_cast<DWORD>(command.size()));
  if (command.ends_with(L"orvane.exe") || command.ends_with(L"orvane.exe\"")) {
    starts.push_back({ToUtf8(task), WithoutQuotes(ToUtf8(element(L"Arguments")))});
  }
  return starts;
}

Registration Win32LogIn::Registering(const std::string& arguments) {
  Registration registration;
  const auto folder = OwnFolder();
  if (folder.empty()) {
    registration.trouble = Registration::Trouble::no_program;
    return registration;
  }
  // The program and the argument string each in quotes, as a shortcut or
  // Task Manager write them (orvane takes the quotes off the argument).
  const auto command = L"\"" + folder + L"orvane.exe\" \"" + ToWide(arguments) + L"\"";
  std::string data(reinterpret_cast<const char*>(command.c_str()), (command.size() + 1) * sizeof(wchar_t));
  registration.change.target = Target(kHives[0], kRun, L"Orvane");
  registration.change.after = ValueBytes(REG_SZ, data);
  auto [before, error] = Read(registration.change.target);
  if (error) {
    registration.trouble = Registration::Trouble::failed;
    registration.error = error;
  }
  registration.change.before = std::move(before);
  return registration;
}

Result<StartupChange> Win32LogIn::Stopping(const StartupEntry& entry, const std::string&) {
  const auto found = approved_.find(entry.where);
  if (found == approved_.end()) return {{}, std::make_error_code(std::errc::no_such_file_or_directory)};
  const auto value = ValueOf(found->second);
  // A machine-wide entry needs rights to switch off; without them it would
  // start twice, so it is not adopted.
  if (!value || !MayWrite(*value->hive, value->key)) return {{}, std::make_error_code(std::errc::permission_denied)};
  // As Task Manager switches one off: 03, three zero bytes, and when.
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  std::string data = {'\x03', '\0', '\0', '\0'};
  data.append(reinterpret_cast<const char*>(&now), sizeof now);
  StartupChange change{found->second, std::nullopt, ValueBytes(REG_BINARY, data)};
  auto [before, error] = Read(change.target);
  if (error) return {{}, error};
  change.before = std::move(before);
  return {std::move(change), {}};
}

bool Win32LogIn::MayChange(const std::string& target) {
  // Task Manager's switches, in any hive, and orvane's own Run value.
  const auto value = ValueOf(target);
  if (!value || value->name.empty()) return false;
  if (value->key.starts_with(kApproved)) return value->key.find(L'\\', kApproved.size()) == std::wstring::npos;
  return value->hive == &kHives[0] && value->key == kRun && value->name == L"Orvane";
}

Result<std::optional<std::string>> Win32LogIn::Read(const std::string& target) {
  if (const auto value = ValueOf(target)) return ReadValue(*value);
  HANDLE file = ::CreateFileW(ToWide(target).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const auto error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {std::nullopt, {}};
    return {std::nullopt, {static_cast<int>(error), std::system_category()}};
  }
  std::string text;
  char buffer[16384];
  DWORD got = 0;
  bool read = true;
  while ((read = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) text.append(buffer, got);
  const auto error = read ? std::error_code() : LastError();
  ::CloseHandle(file);
  if (error) return {std::nullopt, error};
  return {std::move(text), {}};
}

std::error_code Win32LogIn::Change(const std::string& target, const std::optional<std::string>& expected,
                                  const std::optional<std::string>& content) {
  auto [before, unread] = Read(target);
  if (unread) return unread;
  if (before != expected) return ChangedMeanwhile();
  if (const auto value = ValueOf(target)) {
    if (const auto error = WriteValue(*value, content)) return error;
    kept_.push_back({target, std::move(before), {}});
    return {};
  }
  // A file: its new text beside it, flushed, then moved into its place; what
  // it held waits under another name until Commit.
  const auto path = ToWide(target);
  const auto slash = path.find_last_of(L'\\');
  const auto folder = path.substr(0, slash);
  const auto name = path.substr(slash + 1);
  ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  const auto backup = folder + L"\\." + name + L".orvane-before";
  if (before) {
    ::DeleteFileW(backup.c_str());
    if (!::CreateHardLinkW(backup.c_str(), path.c_str(), nullptr) && !::CopyFileW(path.c_str(), backup.c_str(), FALSE)) {
      return LastError();
    }
  }
  if (!content && !::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    const auto error = LastError();
    ::DeleteFileW(backup.c_str());
    return error;
  }
  if (content) {
    const auto temporary = folder + L"\\." + name + L".orvane-new";
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::error_code error = file == INVALID_HANDLE_VALUE ? LastError() : std::error_code();
    if (!error) {
      DWORD written = 0;
      if (!::WriteFile(file, content->data(), static_cast<DWORD>(content->size()), &written, nullptr) ||
          written != content->size() || !::FlushFileBuffers(file)) {
        error = LastError();
      }
      ::CloseHandle(file);
      if (!error && !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = LastError();
      }
      if (error) ::DeleteFileW(temporary.c_str());
    }
    if (error) {
      if (before) ::DeleteFileW(backup.c_str());
      return error;
    }
  }
  kept_.push_back({target, std::move(before), before ? backup : std::wstring()});
  return {};
}

std::error_code Win32LogIn::Undo(const std::string& target) {
  const auto found = std::find_if(kept_.rbegin(), kept_.rend(), [&](const Kept& kept) { return kept.target == target; });
  if (found == kept_.rend()) return std::make_error_code(std::errc::invalid_argument);
  std::error_code error;
  if (const auto value = ValueOf(target)) {
    error = WriteValue(*value, found->before);
  } else if (!found->backup.empty()) {
    if (!::MoveFileExW(found->backup.c_str(), ToWide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = LastError();
    }
  } else if (!::DeleteFileW(ToWide(target).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    error = LastError();
  }
  kept_.erase(std::next(found).base());
  return error;
}

void Win32LogIn::Commit() {
  for (const auto& kept : kept_) {
    if (!kept.backup.empty()) ::DeleteFileW(kept.backup.c_str());
  }
  kept_.clear();
}

std::string Win32LogIn::EditedCopyOf(const std::string& target) {
  // A value kept beside it, in the same key, could be started at log-in: a
  // value's bytes are kept in orvane's own folder instead.
  if (!ValueOf(target)) return target + ".orvane-edited";
  return ToUtf8(OrvaneFolder()) + "\\adopted\\edited-" + ListKey(target) + ".bin";
}

void Win32LogIn::ClearLeftovers(const std::string& target) {
  if (ValueOf(target)) return;
  const auto path = ToWide(target);
  const auto slash = path.find_last_of(L'\\');
  const auto beside = path.substr(0, slash) + L"\\." + path.substr(slash + 1);
  ::DeleteFileW((beside + L".orvane-new").c_str());
  ::DeleteFileW((beside + L".orvane-before").c_str());
}


}  // namespace orvane::platform::win32
