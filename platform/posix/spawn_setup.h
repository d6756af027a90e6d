// The attributes and file actions of every program orvane starts, the dialog
// helper included: a session of its own, the signals orvane changed back at
// their default, and no descriptor beyond standard input, output and error.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace orvane::platform::posix {

class SpawnSetup {
 public:
  // `passed`, when not -1, is handed to the program as descriptor 3.
  explicit SpawnSetup(const sigset_t& signals_to_reset, int passed = -1);
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup();

  posix_spawn_file_actions_t* actions() { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace orvane::platform::posix
