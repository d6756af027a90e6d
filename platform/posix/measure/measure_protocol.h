// How orvane hands the programs it starts to orvane-measure, and the line
// the helper adds to the run's record for each; both sides include this.
//
//   orvane-measure RECORD WINDOW_MS
//
// started once the run's record has begun. On its standard input, a line a
// program: "LINE PID SCOPE" (SCOPE is kNoScope where the program shares
// orvane's place); the input's end is the run's. It measures each program
// over WINDOW_MS from its start, appends one record line for it once that
// window is over or all of the program has ended, and ends with the last.
#pragma once

#include <string_view>

#include "platform/measured.h"

namespace orvane::measure_protocol {

inline constexpr std::string_view kNoScope = "-";

// The record line it adds for each, and how often it looks:
// platform/measured.h.

}  // namespace orvane::measure_protocol
