// orvane-measure: measures each program that a run of orvane started over
// the first WINDOW_MS after its start, and adds the figures to the run's
// record (measure_protocol.h). Nobody waits for it: orvane ends right after
// its last start, and this goes on alone, ending once the last program's
// window is over or all it measures has ended.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/posix/desktop.h"
#include "platform/posix/measure/measure_protocol.h"
#include "platform/posix/measure/usage.h"

namespace {

namespace protocol = orvane::measure_protocol;
namespace measured = orvane::measured;
using orvane::measure::ControlGroup;
using orvane::measure::ProcessTree;
using orvane::measure::Usage;

constexpr std::int64_t kMs = 1'000'000;

// The clock /proc's process starts are on.
std::int64_t Now() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t TicksToNs(std::uint64_t ticks) {
  const long per_second = ::sysconf(_SC_CLK_TCK);
  return static_cast<std::int64_t>(ticks) * 1'000'000'000 / (per_second > 0 ? per_second : 100);
}

struct Program {
  measured::Program figures;
  std::int64_t started_ns = 0;  // on Now()'s clock
  std::unique_ptr<ProcessTree> tree;
  std::unique_ptr<ControlGroup> group;
};

// One write to the end of the record, as orvane writes its own lines; a
// record pruned meanwhile is no matter.
void AddToRecord(const std::string& record, const std::string& line) {
  const int fd = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

// Under a systemd user manager, a scope of its own in background.slice:
// left in orvane's unit, it would keep that unit from ending with orvane,
// or be ended with it. Where no manager answers within a second, it
// measures where it is.
void LeaveOrvanesUnit() {
  using namespace orvane::platform::posix;
  const auto address = SessionBusAddress();
  sd_bus* bus = nullptr;
  if (address.empty() || sd_bus_new(&bus) < 0) return;
  if (sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
      sd_bus_set_method_call_timeout(bus, 1'000'000) >= 0 && sd_bus_start(bus) >= 0) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    const auto unit = "app-orvane-measure-" + std::to_string(self) + ".scope";
    sd_bus_call_method(bus, kManager, kManagerPath, kManagerInterface, "StartTransientUnit", nullptr, nullptr,
                       "ssa(sv)a(sa(sv))", unit.c_str(), "fail", 4, "PIDs", "au", 1, self, "Slice", "s",
                       "background.slice", "Description", "s", "orvane measuring what its programs cost",
                       "CollectMode", "s", "inactive-or-failed", 0);
  }
  sd_bus_flush_close_unref(bus);
}

// "LINE PID SCOPE": the program, found where it runs; none for a line that
// is not one.
std::optional<Program> ProgramOf(std::string_view text) {
  const auto handed = measured::ReadHanded(text);
  if (!handed) return std::nullopt;
  Program program;
  program.figures.line = handed->line;
  const auto pid = static_cast<pid_t>(handed->pid);
  const auto started = orvane::measure::StartOf(pid);
  if (!started) return program;  // gone before it could be looked at: nothing measured
  program.started_ns = TicksToNs(*started);
  const orvane::measure::ProcessId id{pid, *started};
  // Its own scope, where it is in it and the kernel counts for it there.
  if (handed->more != protocol::kNoScope) {
    const auto folder = orvane::measure::ControlGroupFolder(id.pid);
    if (folder && folder->ends_with("/" + std::string(handed->more))) {
      program.figures.source = measured::kFromScope;
      program.group = std::make_unique<ControlGroup>(*folder);
    }
  }
  if (!program.group) {
    program.figures.source = measured::kFromTree;
    program.tree = std::make_unique<ProcessTree>(id);
  }
  return program;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string record = argv[1];
  const auto window = measured::WholeNumber(argv[2]);
  if (!window || *window == 0 || *window > 10'000'000) return 2;
  const auto window_ms = static_cast<std::int64_t>(*window);
  const std::int64_t window_ns = window_ms * kMs;
  const std::int64_t look_every = std::chrono::nanoseconds(measured::kLookEvery).count();
  LeaveOrvanesUnit();

  std::vector<Program> programs;
  std::string input;
  bool input_open = true;
  std::int64_t last_start = Now();
  for (;;) {
    // Each program at each look; one whose window is over or that has
    // ended wholly goes into the record at once.
    const auto now = Now();
    for (auto it = programs.begin(); it != programs.end();) {
      auto& program = *it;
      if (program.tree || program.group) {
        const auto since = now - program.started_ns;
        program.figures.Add(since, program.tree ? program.tree->Look() : program.group->Look());
        if (!program.figures.Ended() && since < window_ns) {
          ++it;
          continue;
        }
      }
      AddToRecord(record, program.figures.RecordLine(window_ms));
      it = programs.erase(it);
    }
    if (!input_open && programs.empty()) return 0;
    // However the programs behave, it ends a second after the last window.
    if (!input_open && Now() > last_start + window_ns + 1'000'000'000) {
      for (const auto& program : programs) AddToRecord(record, program.figures.RecordLine(window_ms));
      return 0;
    }

    const auto wait_ms = static_cast<int>(look_every / kMs);
    pollfd question{STDIN_FILENO, POLLIN, 0};
    const int ready = input_open ? ::poll(&question, 1, wait_ms) : 0;
    if (!input_open) ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
    if (ready < 0 && errno != EINTR) input_open = false;
    if (ready <= 0) continue;
    char buffer[4096];
    const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      input_open = false;  // orvane has made its last start
      continue;
    }
    input.append(buffer, static_cast<std::size_t>(got));
    for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
      if (auto program = ProgramOf(std::string_view(input).substr(0, end))) {
        last_start = std::max(last_start, program->started_ns ? program->started_ns : Now());
        programs.push_back(std::move(*program));
      }
      input.erase(0, end + 1);
    }
    if (input.size() > 4096) input.clear();  // no line of ours is that long
  }
}
