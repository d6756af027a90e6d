// Program start: a command's words, the program found once, and posix_spawn
// of exactly what was found, which says at once when it cannot be run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <tuple>

#include "platform/posix/posix_platform.h"

extern char** environ;

namespace orvane::platform::posix {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The characters a backslash escapes inside double quotes.
bool EscapableInDoubleQuotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\'; }

std::error_code Invalid() { return std::make_error_code(std::errc::invalid_argument); }

}  // namespace

SpawnSetup::SpawnSetup(const sigset_t& signals_to_reset, int passed, int input, int output) {
  attributes_made_ = ::posix_spawnattr_init(&attributes_) == 0;
  actions_made_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  if (!attributes_made_ || !actions_made_) {
    error_ = std::make_error_code(std::errc::not_enough_memory);
    return;
  }
  Check(::posix_spawnattr_setsigdefault(&attributes_, &signals_to_reset));
  Check(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF));
  int last_kept = STDERR_FILENO;
  if (input >= 0) Check(::posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO));
  if (output >= 0) Check(::posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO));
  if (passed >= 0) Check(::posix_spawn_file_actions_adddup2(&actions_, passed, ++last_kept));
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  // Descriptors that orvane inherited without close-on-exec stay behind too.
  Check(::posix_spawn_file_actions_addclosefrom_np(&actions_, last_kept + 1));
#endif
}

void SpawnSetup::Check(int result) {
  if (result != 0 && !error_) error_ = {result, std::system_category()};
}

void SpawnSetup::Open(int fd, const char* path, int flags) {
  if (!actions_made_) return;
  Check(::posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0));
}

SpawnSetup::~SpawnSetup() {
  if (actions_made_) ::posix_spawn_file_actions_destroy(&actions_);
  if (attributes_made_) ::posix_spawnattr_destroy(&attributes_);
}

Result<pid_t> SpawnHelper(std::string_view name, std::vector<std::string> arguments, SpawnSetup& setup) {
  auto helper = FindHelper(name);
  if (helper.empty()) return {0, std::make_error_code(std::errc::no_such_file_or_directory)};
  if (const auto error = setup.Error()) return {0, error};
  std::vector<char*> argv{helper.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (const int failed = ::posix_spawn(&child, helper.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                       environ)) {
    return {0, {failed, std::system_category()}};
  }
  return {child, {}};
}

Result<HelperPipes> StartHelper(std::string_view name, const sigset_t& signals_to_reset,
                                std::vector<std::string> arguments) {
  int questions[2], answers[2];
  if (::pipe2(questions, O_CLOEXEC) != 0) return {{}, LastError()};
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    const auto error = LastError();
    ::close(questions[0]);
    ::close(questions[1]);
    return {{}, error};
  }
  SpawnSetup setup(signals_to_reset, -1, questions[0], answers[1]);
  setup.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
  HelperPipes pipes{0, questions[1], answers[0]};
  const auto [pid, error] = SpawnHelper(name, std::move(arguments), setup);
  pipes.pid = pid;
  int failed = error.value();
  ::close(questions[0]);
  ::close(answers[1]);
  // Added to the descriptors' flags, not set over them.
  for (const int fd : {pipes.to, pipes.from}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (failed == 0 && (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) failed = errno;
  }
  if (failed != 0) {
    ::close(pipes.to);
    ::close(pipes.from);
    return {{}, {failed, std::system_category()}};
  }
  return {pipes, {}};
}

Result<std::vector<std::string>> SplitCommandWords(std::string_view command, CommandTrouble* why) {
  const auto fail = [why](CommandTrouble trouble) {
    if (why != nullptr) *why = trouble;
    return Result<std::vector<std::string>>{{}, Invalid()};
  };
  if (command.find('\0') != std::string_view::npos) return fail(CommandTrouble::nul_byte);

  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t at = 0; at < command.size(); ++at) {
    const char c = command[at];
    if (IsBlank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++at == command.size()) return fail(CommandTrouble::ends_with_backslash);
      word += command[at];
    } else if (c == '\'') {
      const auto close = command.find('\'', at + 1);
      if (close == std::string_view::npos) return fail(CommandTrouble::quote_left_open);
      word.append(command.substr(at + 1, close - at - 1));
      at = close;
    } else if (c == '"') {
      for (++at;; ++at) {
        if (at == command.size()) return fail(CommandTrouble::quote_left_open);
        if (command[at] == '"') break;
        if (command[at] == '\\' && at + 1 < command.size() && EscapableInDoubleQuotes(command[at + 1])) ++at;
        word += command[at];
      }
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) return fail(CommandTrouble::no_words);
  return {std::move(words), {}};
}

Result<std::string> SearchPath(const std::string& name, const char* path) {
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  bool denied = false;
  for (std::size_t at = 0; at <= folders.size();) {
    const auto end = std::min(folders.find(':', at), folders.size());
    const auto folder = folders.substr(at, end - at);
    at = end + 1;
    // An empty entry is the working directory, named so that the path found
    // is never a bare name, which posix_spawn would not search.
    const auto candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) continue;
    // execvp goes on past what it may not run (a folder, a file without x),
    // and reports EACCES only when nothing else was found.
    if (!S_ISREG(info.st_mode) || ::access(candidate.c_str(), X_OK) != 0) {
      denied = true;
      continue;
    }
    return {candidate, {}};
  }
  return {{}, std::make_error_code(denied ? std::errc::permission_denied : std::errc::no_such_file_or_directory)};
}

CommandLookup PosixPrograms::LookUp(const std::string& command) {
  CommandLookup found;
  // Splitting a long command takes memory; a lookup that cannot have it is a
  // failed start like any other, and the next one still comes on time.
  try {
    found = FindProgram(command);
  } catch (const std::bad_alloc&) {
    found.words.clear();
    found.error = std::make_error_code(std::errc::not_enough_memory);
  }
  return found;
}

CommandLookup PosixPrograms::FindProgram(const std::string& command) {
  CommandLookup found;
  found.command = command;
  auto [words, error] = SplitCommandWords(command, &found.trouble);
  found.error = error;
  if (error) return found;
  found.words = std::move(words);
  const auto& name = found.words.front();
  if (name.empty()) {
    found.trouble = CommandTrouble::empty_name;
    found.error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (name.find('/') != std::string::npos) {
    // A named file: whether it runs is the system's to say at the start.
    found.program = name;
  } else {
    std::tie(found.program, found.error) = SearchPath(name, std::getenv("PATH"));
    if (found.error) found.trouble = CommandTrouble::not_found_in_path;
  }
  return found;
}

std::size_t PosixPrograms::LongestCommand() {
  // The program's words, its environment and their pointers all count
  // against this; a command text longer than it cannot start.
  const long longest = ::sysconf(_SC_ARG_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : 4096;  // POSIX's least ARG_MAX
}

void PosixPrograms::Prepare(const CommandLookup& found) {
  if (scopes_.On()) scopes_.Hold(found);
}

Placement PosixPrograms::PlacesHere() {
  constexpr std::chrono::seconds kProbeWithin{3};
  return scopes_.On() ? scopes_.Probe(kProbeWithin) : scopes_.Shared();
}

Result<std::uint64_t> PosixPrograms::Start(const CommandLookup& found) {
  if (found.error) return {0, found.error};
  if (scopes_.On()) {
    const auto [pid, error] = scopes_.Start(found);
    if (error != std::errc::operation_not_supported) {
      if (error) return {0, error};
      last_ = scopes_.Last();
      started_.Started(pid);
      return {static_cast<std::uint64_t>(pid), {}};
    }
  }
  auto started = Spawn(found);
  last_ = scopes_.Shared();
  return started;
}

Result<std::uint64_t> PosixPrograms::Spawn(const CommandLookup& found) {
  try {
    std::vector<char*> argv;
    argv.reserve(found.words.size() + 1);
    for (const auto& word : found.words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    // The program gets a session of its own, so that it outlives orvane and
    // its terminal (no SIGHUP, no Ctrl-C from orvane's terminal), and only
    // standard input, output and error, the environment and the working
    // directory. It runs from exactly the file the lookup found.
    SpawnSetup setup(process_.signals_to_reset);
    if (const auto error = setup.Error()) return {0, error};
    pid_t child = 0;
    const int failed = ::posix_spawn(&child, found.program.c_str(), setup.actions(), setup.attributes(),
                                     argv.data(), environ);
    if (failed != 0) return {0, {failed, std::system_category()}};
    started_.Started(child);
    return {static_cast<std::uint64_t>(child), {}};
  } catch (const std::bad_alloc&) {
    return {0, std::make_error_code(std::errc::not_enough_memory)};
  }
}

}  // namespace orvane::platform::posix
