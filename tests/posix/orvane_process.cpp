/*
 * Starts the built orvane as a child with a chosen descriptor layout and environment, then reaps
 * it and reads back its standard error, output and peak memory from files in the test's directory.
 * It also parses what tests compare against: the stamp program's log and the JSON-lines run
 * records under a state home. StartOrvane must be followed by WaitForOrvane with the same
 * directory, which reads the files StartOrvane had the child write; RunOrvane does both.
 * SpawnWithGivenState alters signal dispositions and, on Linux, timer slack around a single spawn
 * and restores them.
 */
#include "tests/posix/orvane_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/json.h"

extern char** environ;

namespace orvane::testing {

using namespace std::chrono_literals;

// A file that cannot be opened leaves the stream failed, so the range is empty and the result is
// "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::vector<RecordedStart>> RecordedRuns(const std::filesystem::path& state_home) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(state_home / "orvane")) {
    for (const auto& entry : std::filesystem::directory_iterator(state_home / "orvane")) {
      if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
    }
  }
  std::ranges::sort(files);  // run-0000000001.jsonl, ...: as they were begun
  std::vector<std::vector<RecordedStart>> runs;
  for (const auto& file : files) {
    // Every .jsonl file adds a run, so a file with no usable line still counts as a run with no
    // starts.
    auto& run = runs.emplace_back();
    const auto text = ReadFile(file);
    // Only newline-terminated lines are parsed; a last line without its newline is never read.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const auto fields = ParseJsonObject(std::string_view(text).substr(at, end - at));
      if (!fields || !fields->contains("started_ms") || !fields->contains("command")) continue;
      // started is true whenever the record has a "pid" key, whatever its value.
      run.push_back({static_cast<long long>(fields->at("started_ms").number), fields->at("command").text,
                     fields->contains("pid")});
    }
  }
  return runs;
}

pid_t SpawnWithGivenState(const char* path, char* const argv[], char* const environment[],
                          const posix_spawn_file_actions_t* actions) {
  // The state is this thread's while the child is made, then undone.
  struct sigaction ignore {}, old_pipe {}, old_hangup {};
  ignore.sa_handler = SIG_IGN;
  // The old dispositions are kept so that the same two handlers can be restored once the child
  // exists.
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGHUP, &ignore, &old_hangup);
#if defined(__linux__)
  const auto old_slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  prctl(PR_SET_TIMERSLACK, 123456UL, 0UL, 0UL, 0UL);
#endif
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  // With a null new set the call only reads the mask, so the child gets this thread's mask plus
  // SIGUSR1.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigaddset(&mask, SIGUSR1);
  posix_spawnattr_setsigmask(&attributes, &mask);
  // Without this flag posix_spawn ignores the mask stored in the attributes.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int failed = posix_spawn(&child, path, actions, &attributes, argv, environment);
  posix_spawnattr_destroy(&attributes);
#if defined(__linux__)
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(old_slack), 0UL, 0UL, 0UL);
#endif
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGHUP, &old_hangup, nullptr);
  // posix_spawn returns an error number rather than -1; any failure becomes 0, which callers take
  // as "not started".
  return failed == 0 ? child : 0;
}

pid_t StartOrvane(const TempDir& dir, const std::vector<std::string>& arguments,
                  const Start& how) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // When the peak is measured, standard output has it: orvane writes none
  // in a run.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / (how.measure_peak ? "peak_rss" : "stdout")).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!how.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, how.working_directory.c_str());
  }
  // The write end stays -1 unless broken_pipe is chosen, so the close after spawning only happens
  // then.
  int pipe_ends[2] = {-1, -1};
  switch (how.error) {
    case StandardError::file:
      posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      break;
    case StandardError::closed:
      posix_spawn_file_actions_addclose(&actions, 2);
      break;
    case StandardError::broken_pipe:
      if (pipe(pipe_ends) != 0) return 0;
      // With no reader left, any write the child makes to descriptor 2 meets a broken pipe.
      close(pipe_ends[0]);
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
      break;
  }
  // Whatever the test runner left open must not pass for orvane's own.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (how.standard_streams_closed) {
    posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  // File actions run in order, so descriptor 5 is opened after the closefrom above and survives
  // it; placed before it, it would be closed again.
  if (how.leaked_descriptor) posix_spawn_file_actions_addopen(&actions, 5, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> words{ORVANE_EXE};
  if (how.measure_peak) words.insert(words.begin(), PEAK_RSS_EXE);
  // The words become wrapper..., then PEAK_RSS_EXE if measuring, then ORVANE_EXE, then the
  // arguments; e.g. wrapper {"unshare", "-U"} with measure_peak gives unshare -U PEAK_RSS_EXE
  // ORVANE_EXE list.
  words.insert(words.begin(), how.wrapper.begin(), how.wrapper.end());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings in words, which must stay alive until the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // No desktop: a dialog would wait for someone to dismiss it.
  std::vector<char*> environment;
  const auto overridden = [&](std::string_view entry) {
    const auto name = entry.substr(0, entry.find('='));
    return how.environment.contains(std::string(name));
  };
  // An inherited entry whose name is in how.environment is dropped, so a name mapped to none ends
  // up unset.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
        !(how.path && entry.starts_with("PATH=")) && !(how.state_home && entry.starts_with("XDG_STATE_HOME=")) &&
        !overridden(entry)) {
      environment.push_back(*variable);
    }
  }
  std::vector<std::string> set;
  for (const auto& [name, value] : how.environment) {
    if (value) set.push_back(name + "=" + *value);
  }
  for (auto& entry : set) environment.push_back(entry.data());
  // These strings are built even when unused because environment points into them and they must
  // outlive the spawn.
  std::string path = "PATH=" + how.path.value_or("");
  if (how.path) environment.push_back(path.data());
  std::string state = "XDG_STATE_HOME=" + how.state_home.value_or("");
  if (how.state_home) environment.push_back(state.data());
  environment.push_back(nullptr);
  pid_t child = 0;
  // Without a wrapper argv[0] is a path used as given; with one, posix_spawnp looks the first word
  // up. The given-state path never looks up.
  if (how.given_state) {
    child = SpawnWithGivenState(argv[0], argv.data(), environment.data(), &actions);
  } else if ((how.wrapper.empty() ? posix_spawn : posix_spawnp)(&child, argv[0], &actions, nullptr, argv.data(),
                                                                environment.data()) != 0) {
    child = 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed so the child holds the only one.
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  return child;
}

Ended WaitForOrvane(const TempDir& dir, pid_t orvane) {
  Ended ended;
  // A child that never started gives the default Ended, with exit_code -1.
  if (orvane == 0) return ended;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(orvane, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  // Files never created, such as stderr when descriptor 2 was closed, read as "".
  ended.error_output = ReadFile(dir / "stderr");
  ended.output = ReadFile(dir / "stdout");
  const auto peak = ReadFile(dir / "peak_rss");
  // stol takes the leading number, e.g. "10240\n" gives 10240.
  if (!peak.empty()) ended.peak_rss_kib = std::stol(peak);
  return ended;
}

Ended RunOrvane(const TempDir& dir, const std::vector<std::string>& arguments,
                const Start& how) {
  return WaitForOrvane(dir, StartOrvane(dir, arguments, how));
}

std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::map<std::string, Stamp> WaitForStamps(const std::string& log, std::size_t count) {
  std::map<std::string, Stamp> stamps;
  // Polls every 20 ms, about 500 reads within the 10 s.
  for (auto waited = 0ms; waited < 10s; waited += 20ms) {
    // Each pass rebuilds the map from the whole log.
    stamps.clear();
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string name;
      Stamp stamp;
      fields >> name >> stamp.ns >> stamp.pid >> stamp.sid >> stamp.descriptors >> stamp.state;
      // The rest of the line, leading space included, becomes arguments, matching " [first]
      // [second]".
      std::getline(fields, stamp.arguments);
      // A later line with the same name replaces the earlier stamp.
      stamps[name] = stamp;
    }
    if (stamps.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  }
  return stamps;
}

int CountZombies([[maybe_unused]] pid_t parent) {
  int zombies = 0;
#if defined(__linux__)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    // Only all-digit entries under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = ReadFile(entry.path() / "stat");
    // The command name sits in parentheses and may itself hold ')' or spaces, so the state and
    // parent pid are read after the last ')'.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') ++zombies;
  }
#endif
  return zombies;
}

}  // namespace orvane::testing
