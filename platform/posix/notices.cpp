// Notifications on the desktop, through the orvane-notify helper program:
// orvane itself links no D-Bus library, and the helper is started only when
// there is something to say.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/desktop.h"
#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

bool PosixNotices::ErrorsAreRead() { return ::isatty(STDERR_FILENO) == 1; }

void PosixNotices::Notify(std::string_view summary, std::string_view body) {
  if (SessionBusAddress().empty()) return;
  // Started and left to itself: nothing waits for the desktop, which may be
  // slow or absent (the helper gives up after a few seconds).
  SpawnSetup setup(process_.signals_to_reset);
  setup.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  setup.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
  // Not waited for: SIGCHLD's SA_NOCLDWAIT lets the kernel reap it. Not
  // there or not started, nothing is told: the message is on standard
  // error already.
  static_cast<void>(SpawnHelper("orvane-notify", {std::string(summary), std::string(body)}, setup));
}

}  // namespace orvane::platform::posix
