#include "platform/posix/dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace orvane::platform::posix {

namespace {

// The helper sits beside orvane in a build tree, and in libexec/orvane
// beside bin/ once installed.
std::string FindHelper() {
#if defined(__linux__)
  char self[4096];
  const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  const std::string exe(self, static_cast<std::size_t>(length));
  const auto directory = exe.substr(0, exe.find_last_of('/') + 1);
  for (const auto& candidate :
       {directory + "orvane-dialog", directory + "../libexec/orvane/orvane-dialog"}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
#endif
  return {};
}

bool HasGraphicalSession() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

void ShowDialog(std::string_view caption, const std::string& text) {
  if (!HasGraphicalSession()) return;
  auto helper = FindHelper();
  if (helper.empty()) return;

  // The toolkit's own diagnostics would only blur the message on standard
  // error, which has it already.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string title(caption);
  std::string body = text;
  char* argv[] = {helper.data(), title.data(), body.data(), nullptr};
  pid_t child = 0;
  const int failed = ::posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;
  // Children are reaped by the kernel (SA_NOCLDWAIT), so this wait ends with
  // ECHILD once the dialog has closed rather than with its status.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace orvane::platform::posix
