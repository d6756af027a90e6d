// A program for the launcher to start in tests and benchmarks. It appends one
// line to a log file and, if asked, stays running for a while:
//
//   orvane_stamp [--linger SECONDS] LOG NAME [ARG...]
//
// The line is "NAME MONOTONIC_NS PID SID FDS STATE" followed by each ARG in
// brackets, so a test can see when it ran, whether it runs in a session of
// its own, which descriptors it inherited (FDS, comma-separated), the
// process state it was given (STATE: timer slack, blocked and ignored
// signals, as "SLACK/SIGBLK/SIGIGN" from /proc, or "-" without it) and
// which arguments arrived.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string ProcessState() {
  std::ifstream slack("/proc/self/timerslack_ns"), status("/proc/self/status");
  std::string state, line;
  if (!(slack >> state)) return "-";
  for (const char* field : {"SigBlk:", "SigIgn:"}) {
    status.clear();
    status.seekg(0);
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) state += "/" + line.substr(line.find_first_not_of(" \t", 7));
    }
  }
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  unsigned linger = 0;
  if (argc > 2 && std::strcmp(argv[1], "--linger") == 0) {
    linger = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    first = 3;
  }
  if (argc - first < 2) return 2;

  // Before the log is opened: only what was inherited counts.
  std::string descriptors;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) continue;
    descriptors += (descriptors.empty() ? "" : ",") + std::to_string(fd);
  }

  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::string line = argv[first + 1];
  line += ' ' + std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  line += ' ' + std::to_string(getpid()) + ' ' + std::to_string(getsid(0));
  line += ' ' + (descriptors.empty() ? std::string("-") : descriptors);
  line += ' ' + ProcessState();
  for (int i = first + 2; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
  line += '\n';

  // One write to an O_APPEND file: lines of concurrent stamps do not mix.
  const int log = open(argv[first], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0 || write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return 1;
  }
  close(log);
  if (linger > 0) sleep(linger);
  return 0;
}
