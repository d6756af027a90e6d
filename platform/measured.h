// The record line that gives what one program used after its start, as
// the measuring helpers of each system write it and --report reads it: a
// JSON object of these members, where a figure the system does not tell is
// null (never 0).
#pragma once

#include <chrono>
#include <string_view>

namespace orvane::measured {

inline constexpr std::string_view kLine = "measured";  // the list's line, from 1
inline constexpr std::string_view kSource = "source";  // where the figures come from:
inline constexpr std::string_view kFromScope = "scope";  // the program's own control group: its whole tree
inline constexpr std::string_view kFromTree = "tree";    // its processes, as far as the system showed them
inline constexpr std::string_view kFromJob = "job";      // its job object (Windows): all it started
inline constexpr std::string_view kWindowMs = "window_ms";  // how long after its start it was measured
inline constexpr std::string_view kCpuMs = "cpu_ms";        // user and system
inline constexpr std::string_view kReadBytes = "read_bytes";  // from storage
inline constexpr std::string_view kWrittenBytes = "written_bytes";
inline constexpr std::string_view kPeakMemoryBytes = "peak_memory_bytes";
// When its start-up burst ended, from its start: the first moment after
// which it used less than 5 % of one processor for a whole second; null
// when it was still busy at the window's end.
inline constexpr std::string_view kBurstEndMs = "burst_end_ms";
// When all of it had ended, from its start; null when it ran on.
inline constexpr std::string_view kEndedMs = "ended_ms";

// How often a helper looks, and what ends a start-up burst: less than
// kIdlePercent of one processor used over kIdleFor.
inline constexpr std::chrono::milliseconds kLookEvery{200};
inline constexpr std::chrono::milliseconds kIdleFor{1000};
inline constexpr int kIdlePercent = 5;

}  // namespace orvane::measured
