// Program start: the command's words go straight to posix_spawnp, which says
// at once when the program cannot be run (missing, not executable, ...).
#include <signal.h>
#include <spawn.h>

#include <vector>

#include "platform/posix/command_words.h"
#include "platform/posix/posix_platform.h"

extern char** environ;

namespace orvane::platform::posix {

namespace {

// Spawn attributes: the child gets a session of its own, so that it outlives
// the launcher and its terminal (no SIGHUP, no Ctrl-C from the launcher's
// terminal), and the default handling of the signals the launcher changes.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

std::error_code PosixPlatform::StartProgram(const std::string& command) {
  auto [words, error] = SplitCommandWords(command);
  if (error) return error;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The launcher's own descriptors are all close-on-exec; the child inherits
  // only standard input, output and error, the environment and the working
  // directory. A program name without '/' is searched in PATH.
  const SpawnAttributes attributes;
  pid_t child = 0;
  const int failed =
      ::posix_spawnp(&child, argv[0], nullptr, attributes.get(), argv.data(), environ);
  if (failed != 0) return {failed, std::system_category()};
  return {};
}

}  // namespace orvane::platform::posix
