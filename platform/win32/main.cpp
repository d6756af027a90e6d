/*
 * Builds the Win32 platform from the process command line and runs it with the instance handle.
 */
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace orvane::platform::win32;
  Win32Platform platform(ToUtf8(ArgumentsAfterProgramName(::GetCommandLineW())));
  platform.Run(instance);
}
