// How the records of runs are named and kept, on every system: numbered in
// the order the runs began, never by the wall clock, which may be wrong at
// log-in (before time is synchronised) and would sort a new run before the
// ones it follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

inline constexpr std::string_view kRunSuffix = ".jsonl";

// The name of the run numbered `number`: run-0000000042.jsonl.
std::string RunName(std::uint64_t number);
// The number of a run's record, from its name; none for a name that is not
// numbered (older versions named records by the clock).
std::optional<std::uint64_t> RunNumber(std::string_view name);
// `runs` newest first: by number, then the older names, by their clock.
void SortNewestFirst(std::vector<std::string>& runs);
// The number for a run that begins now, beside `runs`.
std::uint64_t NextRunNumber(const std::vector<std::string>& runs);
// Of `runs` (newest first), those that go so that `keep` remain, the run
// being written (`current`) always among them.
std::vector<std::string> RunsToPrune(const std::vector<std::string>& runs, std::string_view current,
                                     std::size_t keep);

// A name for the files about the list at `absolute` (the lock of its run,
// what --adopt changed for it): 16 hexadecimal digits of a hash of the path.
std::string ListKey(std::string_view absolute);

}  // namespace orvane::platform
