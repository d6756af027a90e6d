// orvane.exe: the one place that builds both sides, the launcher's main
// window and the Windows platform it runs on.
#include "launcher/frmMain.h"
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace orvane::platform::win32;
  Win32Platform platform(ToUtf8(ArgumentsAfterProgramName(::GetCommandLineW())));
  orvane::frmMain form(platform);
  platform.Run(instance, form, orvane::frmMain::kCaption);
}
