// Runs a program to its end, prints its peak resident memory in KiB, and
// ends with the program's status (128 + the signal when one ended it).
// Uses fork, not vfork or posix_spawn: the peak of a child that shared its
// parent's memory until exec counts the parent's pages too. Statically
// linked and tiny, so the copy it hands the child weighs almost nothing.
//
//   peak_rss PROGRAM [ARG...]
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 126;
  printf("%ld\n", usage.ru_maxrss);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
