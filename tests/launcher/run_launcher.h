// Runs the whole launcher on the simulated platform, as each main does on a
// real one: a fresh main window, then the run time's Load and ticks.
#pragma once

#include "launcher/frmMain.h"
#include "platform/sim/sim_platform.h"

namespace orvane::testing {

inline sim::Outcome RunLauncher(sim::SimPlatform& sim, int max_ticks = 100000) {
  frmMain form(sim);
  return sim.Run(form, max_ticks);
}

}  // namespace orvane::testing
