// The floor for pacing: the least a launcher with orvane's schedule can do.
// Starts PROGRAM COUNT times; each start after the first waits PAUSE_MS,
// counted from the end of the previous start, on the monotonic clock.
// Statically linked, C library only.
//
//   bench_pacer COUNT PAUSE_MS PROGRAM [ARG...]
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const long count = strtol(argv[1], nullptr, 10);
  const long pause_ns = strtol(argv[2], nullptr, 10) * 1000000L;
  struct sigaction reap {};
  reap.sa_handler = SIG_DFL;
  reap.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &reap, nullptr);
  for (long i = 0; i < count; ++i) {
    pid_t child = 0;
    posix_spawn(&child, argv[3], nullptr, nullptr, argv + 3, environ);
    if (i + 1 == count) break;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += pause_ns;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
  }
  return 0;
}
