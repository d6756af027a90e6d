// Keeps a processor busy, for tests and benchmarks of settling:
//
//   orvane_work spin MS              busy for MS milliseconds of wall time
//   orvane_work work ROUNDS LOG NAME busy for ROUNDS rounds of fixed work,
//                                    then appends "NAME START_NS END_NS" to LOG
//
// Times are on CLOCK_MONOTONIC. A round is the same work whatever else runs,
// so that a program slowed by others takes longer to be ready.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// About a millisecond of arithmetic on this project's machines; the
// compiler cannot skip it.
std::uint64_t Round(std::uint64_t seed) {
  for (int i = 0; i < 400'000; ++i) seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "spin") == 0) {
    const long long until = Now() + std::atoll(argv[2]) * 1'000'000LL;
    volatile std::uint64_t sink = 1;
    while (Now() < until) sink = Round(sink);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "work") == 0) {
    const long long start = Now();
    volatile std::uint64_t sink = 1;
    for (long rounds = std::atol(argv[2]); rounds > 0; --rounds) sink = Round(sink);
    const std::string line =
        std::string(argv[4]) + ' ' + std::to_string(start) + ' ' + std::to_string(Now()) + '\n';
    const int log = open(argv[3], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return log >= 0 && write(log, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
  }
  return 2;
}
