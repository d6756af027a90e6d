// The hidden main window: where the launcher's logic begins (`Load`) and what
// drives it afterwards (the ticks of its timer `tmrDelay`).
//
// The run time creates one `frmMain`, never shows it, raises `Load` once and
// then delivers the timer's ticks to `tmrDelay_Timer`, one at a time.
#pragma once

#include <string_view>

#include "launcher/modMain.h"
#include "platform/platform.h"

namespace orvane {

class frmMain final : public platform::WindowEvents {
 public:
  // The window's caption, for backends that create a real window.
  static constexpr std::string_view kCaption = "Orvane (v 1.0.8)";

  explicit frmMain(platform::Platform& platform)
      : platform_(platform), main_(platform) {}

  // The start-up sequence: checks the command line and the list file, reads
  // the list, starts its first program and arms the timer. Ends the program
  // itself on a problem (after a message) or when the list has one program.
  void Load() override;

  // One tick: starts the next slot.
  void tmrDelay_Timer() override;

  modMain& Module() { return main_; }

 private:
  platform::Platform& platform_;
  modMain main_;
};

}  // namespace orvane
