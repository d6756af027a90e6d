// orvane-notify.exe: shows orvane.exe's notification at the end of a run, a
// balloon of the notification area, for a few seconds, then takes its icon
// away and ends. orvane.exe starts it and does not wait, so that it ends
// right after its last start.
//
//   orvane-notify.exe SUMMARY BODY
//
// Ends with 0 once the balloon was shown, 2 when there is no notification
// area to show it in, 1 when it was started wrongly.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

void Copy(const wchar_t* text, wchar_t* into, std::size_t room) {
  const std::wstring wide = std::wstring(text).substr(0, room - 1);
  std::copy(wide.begin(), wide.end(), into);
  into[wide.size()] = L'\0';
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 1;
  // The icon's window: hidden, for the shell to talk to.
  WNDCLASSW type{};
  type.lpfnWndProc = ::DefWindowProcW;
  type.hInstance = instance;
  type.lpszClassName = L"OrvaneNotify";
  ::RegisterClassW(&type);
  HWND window = ::CreateWindowExW(0, type.lpszClassName, L"Orvane", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 2;
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window;
  icon.uID = 1;
  icon.uFlags = NIF_ICON | NIF_TIP | NIF_INFO;
  icon.hIcon = ::LoadIconW(nullptr, IDI_WARNING);
  icon.dwInfoFlags = NIIF_WARNING;
  Copy(L"Orvane", icon.szTip, std::size(icon.szTip));
  Copy(arguments[1], icon.szInfoTitle, std::size(icon.szInfoTitle));
  Copy(arguments[2], icon.szInfo, std::size(icon.szInfo));
  ::LocalFree(arguments);
  if (!::Shell_NotifyIconW(NIM_ADD, &icon)) return 2;  // no notification area here
  // The balloon stays while its icon does: a few seconds, with the messages
  // the shell sends the window handled; then the icon goes.
  constexpr ULONGLONG kShownMs = 6000;
  const auto until = ::GetTickCount64() + kShownMs;
  for (auto now = ::GetTickCount64(); now < until; now = ::GetTickCount64()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  ::Shell_NotifyIconW(NIM_DELETE, &icon);
  return 0;
}
