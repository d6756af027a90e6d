// The program the benchmarks start: appends the monotonic time at which it
// runs, in nanoseconds, as one line to FILE. Statically linked and free of
// C++ run-time start-up, so it costs every contender the same.
//
//   bench_stamp FILE
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (argc < 2) return 2;
  char line[32];
  char* end = line + sizeof line;
  char* at = end;
  *--at = '\n';
  unsigned long long ns = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
                          static_cast<unsigned long long>(now.tv_nsec);
  do {
    *--at = static_cast<char>('0' + ns % 10);
    ns /= 10;
  } while (ns != 0);
  const int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const auto size = static_cast<size_t>(end - at);
  return write(fd, at, size) == static_cast<ssize_t>(size) ? 0 : 1;
}
