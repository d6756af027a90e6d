// Moving a log-in to orvane (--adopt) and back (--restore).
//
// Adopting takes each entry the desktop starts at log-in by itself into the
// list, one line each, stops the entry from starting on its own, and starts
// orvane with the list at log-in instead. Every file and value changed is
// kept in a manifest beside the records, written before anything else, so
// that --restore hands all of it back, byte for byte, and a run killed
// half-way is finished by the next --adopt or --restore. Adopting is all or
// nothing: a change that fails takes back those made before it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/change_set.h"
#include "launcher/manifest.h"
#include "launcher/modMain.h"
#include "launcher/options.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvane {

// An entry adopting leaves alone, and why.
struct LeftAlone {
  platform::StartupEntry entry;
  std::string why;
  // It still starts by itself, though orvane could not take it: the user
  // should hear of it.
  bool named = false;
};

// A line adopting adds to the list.
struct AdoptedLine {
  int number = 0;    // in the list, from 1
  std::string text;  // as written there: command|pause[|tray]
  platform::StartupEntry entry;
  std::vector<std::string> words;  // what its program gets, as a run splits it
  std::string note;                // what could not be kept of the entry's wishes
};

// What adopting changes: the list, the entries, orvane's own entry.
struct AdoptionPlan {
  std::string list;  // absolute
  std::optional<std::string> list_before;
  std::string list_after;
  std::vector<AdoptedLine> lines;
  std::vector<LeftAlone> left;
  std::vector<platform::StartupChange> changes;
  // The entries stopped from starting by themselves (where each is), and
  // the entry that starts the list at log-in, when adopting makes it.
  std::vector<std::string> stopped;
  std::string registered;
  // Facts the user should know: how the list already starts at log-in.
  std::vector<std::string> notes;
  // Why nothing can be adopted at all; empty when it can; and the status
  // that ends with.
  std::string refused;
  ExitStatus refused_status = ExitStatus::not_changed;
};


// Whether a list can wait `delay_s` before a line at all (empty lines of
// 5 s, then the longest pause), from its start.
bool AListCanWait(std::int64_t delay_s);

// Why a list line cannot start `entry` as the desktop starts it (its own
// trouble, a command no line holds, a program that cannot run from a
// line: `found`, its command looked up), in words; empty when one can.
// Adopting and --check judge alike.
std::string WhyNoLineStarts(const platform::StartupEntry& entry, const platform::CommandLookup& found,
                            platform::Programs& programs, platform::Examiner& examiner);

using platform::OrvaneArguments;
// Where the list at `list` (absolute) is started at log-in: each entry that
// starts orvane with it, and each other way.
std::vector<std::string> WaysItStarts(const std::string& list, const std::vector<platform::StartupEntry>& entries,
                                      const std::vector<platform::OtherStart>& others, platform::ListFiles& files);

// What adopting changes (`done`: changed), as people read it and as JSON
// lines; and what --restore handed back.
std::string AdoptionText(const AdoptionPlan& plan, bool done, platform::Quoting quoting);
std::string AdoptionJson(const AdoptionPlan& plan);
// What became of the list when its adoption was handed back.
struct ListAfterRestore {
  std::vector<std::string> other_ways;  // how it still starts at log-in
  bool put_back = false;                // as it was before adopting
};
// `kept_beside`: each file changed since adopting, and where what it held
// is kept now (--restore --force); `lines`: the adopted lines.
std::string RestoredText(const std::string& list, const std::vector<std::string>& handed_back,
                         const std::vector<std::pair<std::string, std::string>>& kept_beside,
                         const std::vector<int>& lines, const ListAfterRestore& list_after,
                         platform::Quoting quoting);

// What --adopt and --restore (and --check --adopt) do for the list that
// `main` names.
class Adoption {
 public:
  Adoption(platform::Roles roles, platform::ModeRoles more, const Options& options, modMain& main)
      : roles_(roles), more_(more), options_(options), main_(main) {}

  // Each says what it does and returns the status the command ends with.
  ExitStatus Adopt();
  // The list's adoption, or with no list named every list's.
  ExitStatus Restore();

 private:
  // What handing back does to one file the manifest names.
  struct HandBack {
    std::string target;
    std::optional<std::string> now;   // what it holds now
    std::optional<std::string> goal;  // what it held before adopting
    bool edited = false;              // changed since, by something else
  };

  // Each of these returns the status the command ends with where it
  // cannot go on (having said why), none where it can.
  //
  // Takes the user's lock of adopting and the lock of the list's run.
  std::optional<ExitStatus> HoldLocks();
  // What --restore does to each file `manifest` names, newest change first.
  std::optional<ExitStatus> HandingBack(const Manifest& manifest, std::vector<HandBack>& files);
  // Finishes an adoption that was stopped half-way.
  std::optional<ExitStatus> FinishPending(Manifest& manifest);

  // Hands back the adoption into `list` (absolute), `shown` as the user
  // named it.
  ExitStatus RestoreList(const std::string& list, const std::string& shown);
  // A name beside `target` where what it holds can be kept, free now;
  // empty when there is none.
  std::string FreeCopyName(const std::string& target);
  // What adopting would do now, for the list as it is.
  AdoptionPlan Plan(const std::vector<platform::StartupEntry>& entries);
  // Carries out the changes of a batch into `set`, in order, until one
  // fails: its target in `failed`.
  std::error_code Apply(const std::vector<platform::StartupChange>& changes, std::string& failed, ChangeSet& set);
  // After `failed` could not be written: `set` is undone, and the command
  // fails, saying exactly what is in place. With `first_records_the_rest`
  // the set's first target (the manifest) is put back only when all after it
  // were: until then it keeps what they replaced.
  ExitStatus FailAfter(const std::string& failed, std::error_code why, ChangeSet& set, bool nothing_changed_words,
                       bool first_records_the_rest = false);
  // The first target of `manifest` that adopting this list never changes
  // (an edited or damaged manifest); empty when there is none.
  std::string Outside(const Manifest& manifest);
  // Says `what` on standard error; returns `status`.
  ExitStatus Fail(const std::string& what, ExitStatus status);

  platform::Roles roles_;
  platform::ModeRoles more_;
  const Options& options_;
  modMain& main_;
  std::string list_;      // absolute
  std::string shown_;     // as the user named it
  std::string manifest_;  // where its manifest is
  std::optional<std::string> manifest_text_;  // what it holds, as read
};

}  // namespace orvane
