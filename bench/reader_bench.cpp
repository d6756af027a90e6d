// The list reader alone, on the POSIX backend: reads LIST into slots ROUNDS
// times (default 1) and prints the fastest read in nanoseconds and the number
// of slots. With ROUNDS 1 it is the subject of the instruction counts.
//
//   orvane_reader_bench LIST [ROUNDS]
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "launcher/modMain.h"
#include "platform/posix/posix_platform.h"

namespace {

long long Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  orvane::platform::posix::PosixPlatform platform("");
  const orvane::Options options;
  long long fastest = -1;
  std::size_t slots = 0;
  for (long round = 0; round < rounds; ++round) {
    orvane::modMain state(platform.roles(), options);
    state.strListPath = argv[1];
    const auto start = Now();
    state.LoadLaunchList();
    const auto took = Now() - start;
    if (fastest < 0 || took < fastest) fastest = took;
    slots = state.strCommands.size();
  }
  std::printf("%lld %zu\n", fastest, slots);
}
