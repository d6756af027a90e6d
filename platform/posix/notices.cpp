// Notifications on the desktop, through the orvane-notify helper program:
// orvane itself links no D-Bus library, and the helper is started only when
// there is something to say.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/desktop.h"
#include "platform/posix/posix_platform.h"

extern char** environ;

namespace orvane::platform::posix {

bool PosixNotices::ErrorsAreRead() { return ::isatty(STDERR_FILENO) == 1; }

void PosixNotices::Notify(std::string_view summary, std::string_view body) {
  if (SessionBusAddress().empty()) return;
  auto helper = FindHelper("orvane-notify");
  if (helper.empty()) return;
  // Started and left to itself: nothing waits for the desktop, which may be
  // slow or absent (the helper gives up after a few seconds).
  SpawnSetup setup(process_.signals_to_reset);
  setup.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  setup.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
  if (setup.Error()) return;
  std::string title(summary), text(body);
  char* argv[] = {helper.data(), title.data(), text.data(), nullptr};
  pid_t child = 0;
  // Not waited for: SIGCHLD's SA_NOCLDWAIT lets the kernel reap it.
  ::posix_spawn(&child, helper.c_str(), setup.actions(), setup.attributes(), argv, environ);
}

}  // namespace orvane::platform::posix
