// Everything orvane changes about its own process, in one place, and what
// the programs it starts must get back: each program starts with the process
// state that orvane itself was started with.
#pragma once

#include <signal.h>

namespace orvane::platform::posix {

// Makes the changes below, once, before anything opens a file, and returns
// the signals that a started program must get back at their default
// disposition (for posix_spawnattr_setsigdefault):
//
// - Standard input, output and error that orvane was started without are
//   opened on /dev/null, so that neither the list file nor a program's first
//   open lands on descriptor 0, 1 or 2. The programs inherit them as such.
// - SIGCHLD: finished programs are reaped by the kernel (SA_NOCLDWAIT), so a
//   long list leaves no zombies. When SIGCHLD is already ignored, children
//   are reaped anyway and it stays as it is.
// - SIGPIPE is ignored: a closed pipe on standard error must not end orvane
//   before it ends with its own status.
//
// A signal that orvane found ignored is not changed and not reset: the
// programs inherit it ignored, as they would from orvane's own parent. The
// signal mask is never changed.
sigset_t TakeOverProcess();

// Linux may wake a sleeper up to its timer slack (50 us by default) late, to
// batch wake-ups; a launch should come on time. The finest slack is held
// only while this object lives, around a sleep until a tick: the tick starts
// programs, and they must inherit the slack orvane was given. (Pacing
// figures: docs/performance.md.)
class FineTimerSlack {
 public:
  FineTimerSlack();
  FineTimerSlack(const FineTimerSlack&) = delete;
  FineTimerSlack& operator=(const FineTimerSlack&) = delete;
  ~FineTimerSlack();

 private:
  long given_ = -1;
};

}  // namespace orvane::platform::posix
