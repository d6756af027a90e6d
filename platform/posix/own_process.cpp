#include "platform/posix/own_process.h"

#include <fcntl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cerrno>

namespace orvane::platform::posix {

namespace {

void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one; deliberately inheritable.
    ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

// Gives `signal` the disposition `action` unless orvane found it ignored;
// notes in `reset` that the programs need the default back.
void TakeOver(int signal, const struct sigaction& action, sigset_t& reset) {
  struct sigaction found {};
  if (::sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  if (::sigaction(signal, &action, nullptr) == 0) sigaddset(&reset, signal);
}

}  // namespace

sigset_t TakeOverProcess() {
  OpenMissingStandardDescriptors();
  sigset_t reset;
  sigemptyset(&reset);
  struct sigaction reap {};
  reap.sa_handler = SIG_DFL;
  reap.sa_flags = SA_NOCLDWAIT;
  TakeOver(SIGCHLD, reap, reset);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  TakeOver(SIGPIPE, ignore, reset);
  return reset;
}

FineTimerSlack::FineTimerSlack() {
#if defined(PR_SET_TIMERSLACK)
  given_ = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  if (given_ > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

FineTimerSlack::~FineTimerSlack() {
#if defined(PR_SET_TIMERSLACK)
  if (given_ > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(given_), 0UL, 0UL, 0UL);
#endif
}

}  // namespace orvane::platform::posix
