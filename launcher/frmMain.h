// The hidden main window: where the launcher's logic begins (`Load`) and what
// drives it afterwards (the ticks of its timer `tmrDelay`).
//
// The run time creates one `frmMain`, never shows it, raises `Load` once and
// then delivers the timer's ticks to `tmrDelay_Timer`, one at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/modMain.h"
#include "launcher/options.h"
#include "launcher/version.h"
#include "platform/platform.h"

namespace orvane {

// The wait before the first tick when the first program waits for
// conditions: as good as at once.
inline constexpr std::chrono::milliseconds kFirstWaitsFor{1};

class frmMain final : public platform::WindowEvents {
 public:
  explicit frmMain(platform::Roles roles, Options options = {})
      : roles_(roles), options_(std::move(options)), main_(roles, options_) {}

  // The start-up sequence: answers --help, --version and a usage error;
  // checks the command line and the list file, reads the list, starts its
  // first program and arms the timer. Ends the program on a problem (after
  // a message) or when the list has one program. The other modes
  // (--check, --report, --adopt, --restore) are frmModes'.
  void Load() override;

  // One tick: starts the next slot.
  void tmrDelay_Timer() override;

  // The system could not make the window: says so and ends, starting nothing.
  void NoWindow(std::error_code why) override;

 private:
  // Load's work: the status to end with, or none when the run goes on.
  std::optional<ExitStatus> StartUp();
  // Shows one of the three messages, with `detail` after it on standard
  // error; returns the status to end with.
  ExitStatus Refuse(std::string_view message, const std::string& detail, ExitStatus status);

  platform::Roles roles_;
  Options options_;  // before main_, which keeps a reference to it
  modMain main_;
};

}  // namespace orvane
