// Message boxes on a desktop, through the orvane-dialog helper program.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/desktop.h"
#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

namespace {

// How long the helper may take to put its dialog on screen. A display that
// accepts connections but never answers would otherwise hold orvane for
// ever, with nothing on screen for the user to dismiss.
constexpr std::chrono::seconds kDialogAppearsWithin{10};

// Owns both ends of a pipe.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseWrite();
    if (read >= 0) ::close(read);
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// True once the helper says its dialog is on screen; false when it ends
// without (no display it can open) or stays silent past `within`.
bool WaitUntilShown(int from_helper, std::chrono::milliseconds within) {
  const auto deadline = MonotonicNow() + within;
  for (;;) {
    pollfd ready{from_helper, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicNow());
    if (left.count() <= 0) return false;
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char shown = 0;
    ssize_t got;
    while ((got = ::read(from_helper, &shown, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
  }
}

}  // namespace

void ShowDialog(std::string_view caption, const std::string& text, const std::string& detail, ProcessState& process) {
  if (!HasGraphicalSession()) return;
  Pipe shown;
  if (shown.read < 0) return;

  // While the helper runs, the kernel does not reap it, so that its number
  // stays its own until it is waited for: a kill can never reach another
  // process that took the number over. Dialogs are shown before any
  // program is started, so no other child is left unreaped.
  const Children::Held unreaped(process.children);

  // The helper writes one byte to descriptor 3 once its dialog is mapped.
  // The toolkit's own diagnostics would only blur the message on standard
  // error, which has it already.
  SpawnSetup setup(process.signals_to_reset, shown.write);
  setup.Open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  setup.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
  // It ends itself when orvane is gone, which it checks against its parent.
  const auto [child, failed] =
      SpawnHelper("orvane-dialog", {std::string(caption), text, std::to_string(::getpid()), detail}, setup);
  shown.CloseWrite();
  if (!failed) {
    // Once shown, the dialog waits for the user as long as it takes.
    if (!WaitUntilShown(shown.read, kDialogAppearsWithin)) ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace orvane::platform::posix
