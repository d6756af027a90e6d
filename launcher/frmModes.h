// The main window of orvane's other modes, those that start nothing:
// --check (with --adopt: what adopting would change), --report, --adopt
// and --restore. Each answers at `Load` and returns its status, with which
// the program then ends; no tick ever comes. A run is frmMain's.
//
// They live apart from the run so that a program that only runs lists maps
// none of their code (on POSIX, orvane hands them over to orvane-modes).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/modMain.h"
#include "launcher/options.h"
#include "launcher/report.h"
#include "launcher/suggest.h"
#include "platform/platform.h"

namespace orvane {

class frmModes final : public platform::WindowEvents {
 public:
  frmModes(platform::Roles roles, platform::ModeRoles more, Options options = {})
      : roles_(roles), more_(more), options_(std::move(options)), main_(roles, options_) {}

  void Load() override;
  void tmrDelay_Timer() override {}
  void NoWindow(std::error_code why) override;

 private:
  // The options' answer, or the mode's.
  ExitStatus Answer();
  // --check: reads the list as a run does, examining each line, then shows
  // the schedule and its problems, having started nothing.
  ExitStatus CheckList();
  // --adopt (--check --adopt) and --restore, for the list the argument
  // string names, which may not be there yet.
  ExitStatus AdoptOrRestore();
  // --report: shows a recorded run.
  ExitStatus ShowReport();
  // --report --suggest LISTFILE, from the kept runs (their text and what
  // it says).
  ExitStatus ShowSuggestions(const std::vector<std::pair<std::string, RecordedRun>>& kept);
  // Every kept run that reads as one: its text and what it says.
  std::vector<std::pair<std::string, RecordedRun>> KeptRuns();
  // What the kept runs of the list (strListPath) suggest; none when the list
  // cannot be read.
  std::optional<Suggestions> SuggestionsFor(const std::vector<std::pair<std::string, RecordedRun>>& kept);
  // Shows one of the three messages on standard error (never in a box: the
  // user asked on a command line), with `detail` after it; returns `status`.
  ExitStatus Refuse(std::string_view message, const std::string& detail, ExitStatus status);

  platform::Roles roles_;
  platform::ModeRoles more_;
  Options options_;  // before main_, which keeps a reference to it
  modMain main_;
};

}  // namespace orvane
