// Readiness on Windows from the system's events, each of which posts the
// hidden window a message: a program's end from its process handle, its
// windows from window events, files from change notifications on the
// nearest folder, the network from route changes, the tray from the
// taskbar's TaskbarCreated message. Windows are also looked at four times a
// second, as window events of other processes do not reach every system's
// hooks. Windows has no session bus.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <tlhelp32.h>

#include <map>

#include "platform/paths.h"
#include "platform/win32/win32_platform.h"

namespace orvane::platform::win32 {

namespace {

using Kind = Condition::Kind;
using State = Looked::State;

// The taskbar's notification area.
bool TrayReady() {
  HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  return taskbar != nullptr && ::FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr) != nullptr;
}

Looked Online() {
  MIB_IPFORWARD_TABLE2* routes = nullptr;
  const auto failed = ::GetIpForwardTable2(AF_UNSPEC, &routes);
  if (failed != NO_ERROR) return Looked::CannotTell(Looked::Why::failed, {static_cast<int>(failed), std::system_category()});
  bool online = false;
  for (ULONG i = 0; i < routes->NumEntries && !online; ++i) {
    const auto& route = routes->Table[i];
    if (route.DestinationPrefix.PrefixLength != 0) continue;
    MIB_IF_ROW2 row{};
    row.InterfaceLuid = route.InterfaceLuid;
    online = ::GetIfEntry2(&row) == NO_ERROR && row.OperStatus == IfOperStatusUp &&
             row.Type != IF_TYPE_SOFTWARE_LOOPBACK;
  }
  ::FreeMibTable(routes);
  return Looked::Holds(online);
}

// Each process's parent, for telling a program's descendants.
std::map<DWORD, DWORD> Parents() {
  std::map<DWORD, DWORD> parents;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return parents;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    parents[entry.th32ProcessID] = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  return parents;
}

struct WindowSearch {
  DWORD program = 0;
  std::map<DWORD, DWORD> parents;
  bool found = false;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM search_address) {
  auto& search = *reinterpret_cast<WindowSearch*>(search_address);
  if (!::IsWindowVisible(window) || ::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  for (int depth = 0; depth < 64 && pid != 0; ++depth) {
    if (pid == search.program) {
      search.found = true;
      return FALSE;
    }
    const auto parent = search.parents.find(pid);
    if (parent == search.parents.end() || parent->second == pid) break;
    pid = parent->second;
  }
  return TRUE;
}

bool ProgramShowsWindow(DWORD program) {
  WindowSearch search{program, Parents(), false};
  ::EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A shown top-level window of the class `name` (window=ID).
bool WindowOfClassShown(const std::string& name) {
  struct Search {
    std::wstring name;
    bool found = false;
  } wanted{ToWide(name), false};
  ::EnumWindows(
      [](HWND window, LPARAM address) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(address);
        // Class names are 256 characters at most.
        wchar_t found[257] = {};
        if (!::IsWindowVisible(window) || ::GetClassNameW(window, found, 257) == 0) return TRUE;
        search.found = ::CompareStringOrdinal(found, -1, search.name.c_str(), -1, TRUE) == CSTR_EQUAL;
        return !search.found;
      },
      reinterpret_cast<LPARAM>(&wanted));
  return wanted.found;
}

}  // namespace

Win32Readiness::~Win32Readiness() { StopWatching(); }

void Win32Readiness::StopWatching() {
  if (exit_wait_ != nullptr) ::UnregisterWaitEx(exit_wait_, INVALID_HANDLE_VALUE);
  exit_wait_ = nullptr;
  if (window_hook_ != nullptr) ::UnhookWinEvent(window_hook_);
  window_hook_ = nullptr;
  if (route_change_ != nullptr) ::CancelMibChangeNotify2(route_change_);
  route_change_ = nullptr;
  for (auto& folder : folders_) {
    if (folder.wait != nullptr) ::UnregisterWaitEx(folder.wait, INVALID_HANDLE_VALUE);
    if (folder.change != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(folder.change);
  }
  folders_.clear();
}

// The folder to watch for `path` to appear: the nearest that exists.
std::wstring Win32Readiness::NearestFolder(const std::string& path) {
  return ToWide(platform::NearestFolder(path, "\\/", [](const std::string& folder) {
    const auto attributes = ::GetFileAttributesW(ToWide(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }));
}

void Win32Readiness::WatchFolders() {
  for (auto& folder : folders_) {
    if (folder.wait != nullptr) ::UnregisterWaitEx(folder.wait, INVALID_HANDLE_VALUE);
    if (folder.change != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(folder.change);
  }
  folders_.clear();
  for (const auto& condition : awaited_.conditions) {
    if (condition.kind != Kind::file) continue;
    Folder folder;
    folder.change = ::FindFirstChangeNotificationW(NearestFolder(condition.name).c_str(), FALSE,
                                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
    if (folder.change == INVALID_HANDLE_VALUE ||
        !::RegisterWaitForSingleObject(&folder.wait, folder.change, News, nullptr, INFINITE, WT_EXECUTEONLYONCE)) {
      needs_looking_ = true;  // no change notification here: look instead
    }
    folders_.push_back(folder);
  }
}

void Win32Readiness::FollowPrograms(bool) { followed_.on = true; }

// The hook's and the wait's callbacks tell the hidden window there is news.
HWND Win32Readiness::news_window_ = nullptr;

void CALLBACK Win32Readiness::WindowShown(HWINEVENTHOOK, DWORD, HWND, LONG object, LONG, DWORD, DWORD) {
  if (object == OBJID_WINDOW && news_window_ != nullptr) ::PostMessageW(news_window_, kNewsMessage, 0, 0);
}

void CALLBACK Win32Readiness::News(void*, BOOLEAN) {
  if (news_window_ != nullptr) ::PostMessageW(news_window_, kNewsMessage, 0, 0);
}

void CALLBACK Win32Readiness::RouteChanged(void*, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE) { News(nullptr, FALSE); }

void Win32Readiness::Await(const Awaited& awaited, HWND news) {
  StopWatching();
  awaited_ = awaited;
  awaiting_ = true;
  news_window_ = news;
  needs_looking_ = false;
  for (const auto& condition : awaited_.conditions) {
    switch (condition.kind) {
      case Kind::exit:
        if (awaited_.program && followed_.process != nullptr && exit_wait_ == nullptr) {
          ::RegisterWaitForSingleObject(&exit_wait_, followed_.process, News, nullptr, INFINITE,
                                        WT_EXECUTEONLYONCE);
        }
        break;
      case Kind::window:
      case Kind::window_id:
        if ((awaited_.program || condition.kind == Kind::window_id) && window_hook_ == nullptr) {
          window_hook_ = ::SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, WindowShown, 0, 0,
                                           WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
        }
        // Window events of other processes do not reach every system's
        // hooks (Wine's do not): look as well.
        needs_looking_ = true;
        break;
      case Kind::network:
        if (route_change_ == nullptr &&
            ::NotifyRouteChange2(AF_UNSPEC, RouteChanged, nullptr, FALSE, &route_change_) != NO_ERROR) {
          route_change_ = nullptr;
          needs_looking_ = true;  // no route events here: look instead
        }
        break;
      case Kind::tray:   // the taskbar says when it comes (TaskbarCreated)
      case Kind::file:   // WatchFolders
      case Kind::bus:
        break;
    }
  }
  WatchFolders();
}

Looked Win32Readiness::LookAt(const Condition& condition) {
  switch (condition.kind) {
    case Kind::tray:
      return Looked::Holds(TrayReady());
    case Kind::file:
      return Looked::Holds(::GetFileAttributesW(ToWide(condition.name).c_str()) != INVALID_FILE_ATTRIBUTES);
    case Kind::network:
      return Online();
    case Kind::bus:
      return Looked::CannotTell(Looked::Why::not_on_this_system);
    case Kind::exit:
      if (!awaited_.program) return Looked::Holds(true);
      if (followed_.process == nullptr || followed_.pid != *awaited_.program) return Looked::Holds(true);
      return Looked::Holds(::WaitForSingleObject(followed_.process, 0) == WAIT_OBJECT_0);
    case Kind::window:
      if (!awaited_.program) return Looked::Holds(true);
      return Looked::Holds(ProgramShowsWindow(static_cast<DWORD>(*awaited_.program)));
    case Kind::window_id:
      return Looked::Holds(WindowOfClassShown(condition.name));
  }
  return Looked::Holds(false);
}

std::vector<Looked> Win32Readiness::Look() {
  std::vector<Looked> looks;
  if (!awaiting_) return looks;
  // A folder on the way may have appeared: watch the nearest again.
  if (!folders_.empty()) WatchFolders();
  for (const auto& condition : awaited_.conditions) looks.push_back(LookAt(condition));
  return looks;
}

std::vector<Looked> Win32Readiness::LookNow(const std::vector<Condition>& conditions) {
  awaited_ = {};
  std::vector<Looked> looks;
  for (const auto& condition : conditions) {
    // A started program's end and windows can be seen; the rest is looked at.
    const bool about_program = condition.kind == Kind::exit || condition.kind == Kind::window;
    looks.push_back(about_program ? Looked::Holds(true) : LookAt(condition));
  }
  return looks;
}

}  // namespace orvane::platform::win32
