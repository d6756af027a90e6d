// Who reaps the programs orvane starts, decided here alone: SIGCHLD's
// disposition is changed nowhere else.
#include <signal.h>

#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

namespace {

void Disposition(int flags) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  action.sa_flags = flags;
  ::sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

bool Children::TakeOver() {
  struct sigaction found {};
  // Found ignored: the kernel reaps already, and the programs inherit it so.
  if (::sigaction(SIGCHLD, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return false;
  Disposition(SA_NOCLDWAIT);
  taken_ = true;
  return true;
}

void Children::KeepUnreaped() {
  kept_ = true;
  if (taken_) Disposition(0);
}

Children::Held::Held(Children& children) : children_(children) {
  if (children_.taken_ && !children_.kept_) Disposition(0);
}

Children::Held::~Held() {
  if (children_.taken_ && !children_.kept_) Disposition(SA_NOCLDWAIT);
}

}  // namespace orvane::platform::posix
