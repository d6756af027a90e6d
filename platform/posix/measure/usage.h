// What a program and everything it started have used so far, as Linux tells
// it: from the program's own control group where it has one (exact: the
// kernel counts its whole tree), else from its processes in /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/measure_line.h"

namespace orvane::measure {

using measured::Usage;

// A process known by its number and its start (clock ticks since boot), so
// that a number used again by another process is never taken for it.
struct ProcessId {
  pid_t pid = 0;
  std::uint64_t started = 0;
  bool operator<(const ProcessId& other) const {
    return pid != other.pid ? pid < other.pid : started < other.started;
  }
};

// The start of process `pid` in clock ticks since boot; none once it is gone.
std::optional<std::uint64_t> StartOf(pid_t pid);

// A program's processes: its own, and each descendant found while it looks
// (through /proc/PID/task/TID/children). A descendant reaped by a process
// of the tree is counted in that process's figures for its children; one
// that was reaped elsewhere (re-parented) keeps what it showed last.
// Processes that ended between two looks unseen are not counted: the
// figures are as far as /proc shows them.
class ProcessTree {
 public:
  explicit ProcessTree(ProcessId root);
  Usage Look();

 private:
  struct Seen {
    pid_t parent = 0;
    std::int64_t cpu_ticks = 0;  // its own and its reaped children's
    std::optional<std::int64_t> read_bytes, written_bytes;
  };
  void FindChildren(pid_t pid);

  std::map<ProcessId, Seen> processes_;
  // What processes gone from the tree without a parent in it showed last.
  Seen lost_;
};

// A control group, by its folder (ControlGroupFolder).
class ControlGroup {
 public:
  explicit ControlGroup(std::string folder) : folder_(std::move(folder)) {}
  Usage Look();

 private:
  std::string folder_;
  Usage last_;
};

// The folder of process `pid`'s control group in the unified hierarchy,
// wherever that is mounted (/sys/fs/cgroup, or /sys/fs/cgroup/unified on
// hybrid systems); none when it cannot be found or its CPU time read.
std::optional<std::string> ControlGroupFolder(pid_t pid);

}  // namespace orvane::measure
