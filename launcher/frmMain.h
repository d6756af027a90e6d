// The hidden main window: where the launcher's logic begins (`Load`) and what
// drives it afterwards (the ticks of its timer `tmrDelay`).
//
// The run time creates one `frmMain`, never shows it, raises `Load` once and
// then delivers the timer's ticks to `tmrDelay_Timer`, one at a time.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "launcher/modMain.h"
#include "launcher/options.h"
#include "platform/platform.h"

namespace orvane {

class frmMain final : public platform::WindowEvents {
 public:
  // The window's caption, for backends that create a real window.
  static constexpr std::string_view kCaption = "Orvane (v 1.0.8)";

  explicit frmMain(platform::Platform& platform, Options options = {})
      : platform_(platform), options_(std::move(options)), main_(platform) {
    main_.verbose = options_.verbose;
    main_.settling = options_.settle.has_value();
  }

  // The start-up sequence: answers --help, --version and a usage error;
  // checks the command line and the list file, reads the list, starts its
  // first program and arms the timer. Ends the program itself on a problem
  // (after a message), when the list has one program, or after --check.
  void Load() override;

  // One tick: starts the next slot.
  void tmrDelay_Timer() override;

  modMain& Module() { return main_; }

 private:
  void AnswerOptions();
  // --check: reads the list as a run does, examining each line, then shows
  // the schedule and its problems and ends, having started nothing.
  [[noreturn]] void CheckList();
  // Shows one of the three messages (on standard error alone with --check,
  // never in a box), with `detail` after it there, and ends.
  [[noreturn]] void Refuse(std::string_view message, const std::string& detail,
                           platform::ExitStatus status);
  std::string WhyUnusable() const;
  std::string WhyEmpty() const;

  platform::Platform& platform_;
  Options options_;
  modMain main_;
};

}  // namespace orvane
