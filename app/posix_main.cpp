// orvane on POSIX systems: the one place that builds both sides, the
// launcher's main window and the platform it runs on.
#include "launcher/frmMain.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  using orvane::platform::posix::PosixPlatform;
  PosixPlatform platform(orvane::platform::posix::JoinArguments(argc, argv));
  orvane::frmMain form(platform);
  platform.Run(form);
}
