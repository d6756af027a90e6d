// A better list from what the kept log-ins of a list measured (--report
// --suggest LISTFILE): shorter pauses where the program before was long
// over its start-up burst, longer ones where two heavy programs' bursts ran
// into each other, conditions that always held at once. Only ever shown,
// as a unified diff with the evidence for each line; the list is never
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/report.h"
#include "platform/platform.h"

namespace orvane {

// How many log-ins with figures a suggestion needs.
inline constexpr int kLogInsToSuggest = 3;

struct Suggestions {
  int log_ins = 0;  // the kept runs of the list with figures
  struct Change {
    int line = 0;  // from 1
    std::string before, after;
    std::string evidence;
  };
  std::vector<Change> changes;
  // What the records show that no edit of a line answers.
  std::vector<std::string> notes;
  // When the log-in's last start came (the median), now and as estimated
  // with the changes.
  std::optional<std::int64_t> end_now_ms, end_after_ms;
};

// `history`: the kept runs of the list, newest first; `lines`: its lines now,
// as written.
Suggestions Suggest(const std::vector<RecordedRun>& history, const std::vector<std::string>& lines);

// The suggestions in words for `shown` (the list as the user named it):
// what more log-ins are needed, or the diff and its evidence.
std::string SuggestionsText(const Suggestions& suggestions, const std::string& shown, platform::Quoting quoting);

}  // namespace orvane
