// Program start: the command's words go straight to posix_spawnp, which says
// at once when the program cannot be run (missing, not executable, ...).
#include <spawn.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "platform/posix/command_words.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/spawn_setup.h"

extern char** environ;

namespace orvane::platform::posix {

SpawnSetup::SpawnSetup(const sigset_t& signals_to_reset, int passed) {
  ::posix_spawnattr_init(&attributes_);
  ::posix_spawn_file_actions_init(&actions_);
  ::posix_spawnattr_setsigdefault(&attributes_, &signals_to_reset);
  ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  int last_kept = STDERR_FILENO;
  if (passed >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions_, passed, ++last_kept);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  // Descriptors that orvane inherited without close-on-exec stay behind too.
  ::posix_spawn_file_actions_addclosefrom_np(&actions_, last_kept + 1);
#endif
}

SpawnSetup::~SpawnSetup() {
  ::posix_spawn_file_actions_destroy(&actions_);
  ::posix_spawnattr_destroy(&attributes_);
}

std::size_t PosixPlatform::LongestCommand() {
  // The program's words, its environment and their pointers all count
  // against this; a command text longer than it cannot start.
  const long longest = ::sysconf(_SC_ARG_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : 4096;  // POSIX's least ARG_MAX
}

std::error_code PosixPlatform::StartProgram(const std::string& command) {
  // Splitting a long command takes memory; a start that cannot have it is a
  // failed start like any other, and the next one still comes on time.
  try {
    auto [words, error] = SplitCommandWords(command);
    if (error) return error;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The program gets a session of its own, so that it outlives orvane and
    // its terminal (no SIGHUP, no Ctrl-C from orvane's terminal), and only
    // standard input, output and error, the environment and the working
    // directory. A program name without '/' is searched in PATH.
    SpawnSetup setup(signals_to_reset_);
    pid_t child = 0;
    const int failed = ::posix_spawnp(&child, argv[0], setup.actions(), setup.attributes(),
                                      argv.data(), environ);
    if (failed != 0) return {failed, std::system_category()};
    return {};
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
}

}  // namespace orvane::platform::posix
