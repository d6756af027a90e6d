// The floor for start-to-first-launch: the least a launcher can do, which is
// to start one program and end. Statically linked, C library only.
//
//   bench_floor PROGRAM [ARG...]
#include <spawn.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t child = 0;
  return posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) == 0 ? 0 : 1;
}
