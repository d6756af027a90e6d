// Running the built orvane in tests, and reading what the stamp program
// (tests/helpers/stamp.cpp) noted about the programs it started.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/posix/temp_dir.h"

namespace orvane::testing {

// Where orvane's standard error goes. Its standard output goes nowhere, and
// it inherits no descriptor beyond these three.
enum class StandardError {
  file,         // a file in the test's directory, read back afterwards
  closed,       // no descriptor 2 at all
  broken_pipe,  // a pipe whose reading end is already closed
};

// How a test starts orvane, beyond its arguments: as careless or unusual
// parents do.
struct Start {
  StandardError error = StandardError::file;
  bool standard_streams_closed = false;  // no descriptor 0 or 1 either
  bool leaked_descriptor = false;        // descriptor 5 inherited, not close-on-exec
  bool given_state = false;              // the state of SpawnWithGivenState
  bool measure_peak = false;             // run through peak_rss: Ended::peak_rss_kib
  std::string working_directory = {};    // empty: the test's own
  std::optional<std::string> path = {};  // orvane's PATH; none: the test's own
  std::optional<std::string> state_home = {};  // orvane's XDG_STATE_HOME; none: the test's own
  // More of orvane's environment: NAME to its value, or to none to unset it.
  std::map<std::string, std::optional<std::string>> environment = {};
  // A program that runs orvane (its words before orvane's; the first looked
  // up in PATH), such as unshare for a namespace of the test's own.
  std::vector<std::string> wrapper = {};
};

// Starts `argv` (`path` being the program) with a process state of its own:
// a timer slack of 123456 ns, SIGUSR1 blocked, SIGPIPE and SIGHUP ignored
// (as nohup leaves it). Returns 0 when it could not be started.
pid_t SpawnWithGivenState(const char* path, char* const argv[], char* const environment[],
                          const posix_spawn_file_actions_t* actions);

struct Ended {
  int exit_code = -1;  // -1 when it did not exit by itself
  int signal = 0;      // the signal that ended it, if any
  std::string error_output;
  std::string output;     // standard output, unless the peak was measured
  long peak_rss_kib = 0;  // with Start::measure_peak
};

// Starts orvane with `arguments`; returns 0 when it could not be started.
pid_t StartOrvane(const TempDir& dir, const std::vector<std::string>& arguments,
                  const Start& how = {});
Ended WaitForOrvane(const TempDir& dir, pid_t orvane);
Ended RunOrvane(const TempDir& dir, const std::vector<std::string>& arguments,
                const Start& how = {});

std::string ReadFile(const std::string& path);

// A word for a list line that reaches the program unchanged.
std::string Quoted(const std::string& word);

struct Stamp {
  long long ns = 0;  // CLOCK_MONOTONIC when it ran
  pid_t pid = 0;
  pid_t sid = 0;
  std::string descriptors;  // the open descriptors it inherited, e.g. "0,1,2"
  std::string state;        // "SLACK/SIGBLK/SIGIGN" (Linux), see stamp.cpp
  std::string arguments;    // " [first] [second]..."
};

// The stamps in `log` by name, once `count` of them are there or 10 s have
// passed (programs may still be starting after orvane ended).
std::map<std::string, Stamp> WaitForStamps(const std::string& log, std::size_t count);

// One program line of a run's record: what orvane controls, whenever its
// program got the processor.
struct RecordedStart {
  long long started_ms = 0;  // since orvane began, by its own clock
  std::string command;
  bool started = false;      // it has a process
};
// The program lines of every run recorded in `state_home`, run by run in
// the order they were recorded, each run's in its order.
std::vector<std::vector<RecordedStart>> RecordedRuns(const std::filesystem::path& state_home);

// The ended but unreaped children of `parent` (Linux only; 0 elsewhere).
int CountZombies(pid_t parent);

// A test with a directory of its own and a log for the stamp program.
class ProcessTest : public ::testing::Test {
 protected:
  // A list line that starts the stamp program as `name`; `rest` follows the
  // name (more arguments, or the bar and the pause).
  std::string StampLine(const std::string& name, const std::string& rest = "") const {
    return Quoted(STAMP_EXE) + " " + Quoted(log_) + " " + name + rest;
  }

  TempDir dir_;
  std::string log_ = dir_ / "stamps.log";
};

}  // namespace orvane::testing
