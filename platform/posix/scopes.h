// Places of their own for the programs orvane starts: a systemd scope each,
// app-orvane-ID-RANDOM.scope in app.slice, so that no program lives or dies
// with orvane's own unit (a stop of it, an OOM kill of its group).
//
// The scope is made while the program is held: forked, it waits on a pipe
// before it runs, the orvane-scope helper asks the user manager, and only
// once the scope is there is it let go. All it runs, and all it forks at
// once, is in its scope from its first instruction. The next program is
// held during the pause before it, so that its tick only lets it go.
//
// Where no user manager can be there (no session bus, no manager's runtime
// folder), nothing is asked and programs start as before, with posix_spawn.
// A manager that does not answer in time is not asked again this run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvane::platform::posix {

struct ProcessState;

class Scopes {
 public:
  explicit Scopes(const ProcessState& process) : process_(process) {}
  Scopes(const Scopes&) = delete;
  Scopes& operator=(const Scopes&) = delete;
  ~Scopes();

  // Whether programs are to be held for a scope; false for the rest of the
  // run once the manager failed to answer. Looked at once.
  bool On();
  // Where programs went when they are not held (On is false).
  const Placement& Shared() const { return shared_; }

  // Holds the program `found` names, its scope asked for; drops one held
  // before. A start that cannot even be held is left to Start.
  void Hold(const CommandLookup& found);
  // Lets the program `found` names run once its scope is there (held now
  // when it is not already), waiting for the manager at most a bound from
  // the question. Its process id, or the error of its start (nothing ran);
  // operation_not_supported when it could not even be held, to be started
  // as where there are no scopes.
  Result<pid_t> Start(const CommandLookup& found);
  // Where the last program Start let go runs.
  const Placement& Last() const { return last_; }

  // For --check: whether programs would get scopes here, asked of the
  // manager, answered within `within`.
  Placement Probe(std::chrono::milliseconds within);

 private:
  struct Held {
    pid_t pid = -1;
    int go = -1;      // a byte lets it run; closed without one, it ends
    int failed = -1;  // the errno of a failed exec; end of file once it runs
    std::string program;
    std::vector<std::string> words;
    std::string unit;
    std::int64_t asked_ns = 0;
    std::optional<Placement> answer;
  };

  bool StartHelper();
  void StopHelper();
  // Reads what the helper said, waiting until `until_ns` (monotonic) at
  // most for the answer about `held`, or for the probe's.
  void ReadAnswers(std::int64_t until_ns, const Held* held);
  void Handle(const std::string& line);
  std::error_code Fork(const CommandLookup& found, Held& held);
  void Drop();
  void GiveUp(Placement::Shared why, std::string detail);

  const ProcessState& process_;
  std::optional<bool> on_;
  Placement shared_;  // why programs share orvane's group, once they do
  Placement last_;
  std::optional<Held> held_;
  std::optional<Placement> probed_;
  int to_ = -1, from_ = -1;  // the helper's standard input and output
  std::string pending_;      // what it said, up to a whole line
  bool answered_once_ = false;
};

// A unit name's part for `id`, escaped as systemd escapes unit names
// ("-" and what a name cannot hold as \xHH), at most `most` bytes, never
// cut inside an escape.
std::string EscapeUnitNamePart(std::string_view id, std::size_t most);

}  // namespace orvane::platform::posix
