// Runs the whole launcher on the simulated platform, as each main does on a
// real one: a fresh main window, then the run time's Load and ticks.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <span>
#include <string_view>
#include <vector>

#include "launcher/frmMain.h"
#include "launcher/frmModes.h"
#include "launcher/manifest.h"
#include "launcher/options.h"
#include "platform/sim/sim_platform.h"

namespace orvane::testing {

// How a simulated run ended, in the launcher's own statuses.
struct Outcome {
  std::optional<ExitStatus> exit;
  sim::Millis ended_at{0};
  int ticks = 0;
  bool timer_ever_enabled = false;
};

inline Outcome Run(sim::SimPlatform& sim, platform::WindowEvents& form, int max_ticks = 100000) {
  const auto ran = sim.Run(form, max_ticks);
  Outcome outcome{.exit = std::nullopt, .ended_at = ran.ended_at, .ticks = ran.ticks,
                  .timer_ever_enabled = ran.timer_ever_enabled};
  if (ran.exit) outcome.exit = static_cast<ExitStatus>(*ran.exit);
  return outcome;
}

inline Outcome RunLauncher(sim::SimPlatform& sim, int max_ticks = 100000) {
  frmMain form(sim.roles());
  return Run(sim, form, max_ticks);
}

// With the options of these command-line words, as each main does: the
// modes that start nothing go to their own window.
inline Outcome RunWith(sim::SimPlatform& sim, std::vector<std::string_view> words) {
  auto options = ParseOptions(words).first;
  if (options.AnsweredApart()) {
    frmModes form(sim.roles(), sim.mode_roles(), std::move(options));
    return Run(sim, form);
  }
  frmMain form(sim.roles(), std::move(options));
  return Run(sim, form);
}

// Says that --adopt wrote `lines` of the list at `absolute` from their
// entries, as its manifest would.
inline void AdoptedLines(sim::SimPlatform& sim, const std::string& absolute, std::vector<Manifest::Line> lines) {
  Manifest manifest;
  manifest.list = absolute;
  manifest.lines = std::move(lines);
  sim.files.SetContents(sim.files.ManifestOf(absolute, false), WriteManifest(manifest));
}

}  // namespace orvane::testing
