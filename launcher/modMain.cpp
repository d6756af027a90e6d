#include "launcher/modMain.h"

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "launcher/delays.h"
#include "launcher/text.h"

namespace orvane {

void modMain::ParseArguments() {
  const auto arguments = platform_.ArgumentString();
  const auto fields = SplitFields(arguments);
  strListPath = std::string(fields.at(0));
  if (fields.size() > 1) intDefaultSecs = DefaultSeconds(fields[1]);
}

bool modMain::ListFileUsable(const std::string& path) {
  const auto [name, probe_error] = platform_.ProbeDirectory(path);
  if (name.empty() && !probe_error) return false;
  // When the probe could not look, opening the file decides.
  const auto [length, error] = platform_.FileLength(path);
  return !error && length != 0;
}

void modMain::LoadLaunchList(const LineNote& note) {
  int line = -1;
  ListLineReader reader(platform_.LongestCommand(), static_cast<bool>(note));
  read_error_ = platform_.ReadLines(strListPath, [&](std::string_view piece, bool line_ends) {
    reader.Add(piece);
    if (!line_ends) return true;
    auto& entry = reader.EndLine();
    if (++line >= kMaxSlots) {
      if (note) note(line, entry);
      return static_cast<bool>(note);
    }
    lines_read_ = line + 1;
    if (note) note(line, entry);
    if (!entry.names_program) return true;
    const auto slot = static_cast<std::size_t>(line);
    strCommands.resize(slot + 1);
    intDelays.resize(slot + 1);
    blnTooLong.resize(slot + 1);
    strCommands[slot] = std::move(entry.command);
    intDelays[slot] = EntryDelay(entry.pause, intDefaultSecs);
    blnTooLong[slot] = entry.too_long;
    return true;
  });
  // Running half a list would start programs the user may not want without
  // the rest: a list that cannot be read to its end counts as empty.
  if (read_error_) {
    strCommands.clear();
    intDelays.clear();
    blnTooLong.clear();
  }
}

std::string CommandShown(std::string_view command, bool too_long) {
  constexpr std::size_t kShown = 120;
  if (!too_long && command.size() <= kShown) return std::string(command);
  return std::string(command.substr(0, kShown)) + "...";
}

void modMain::ReportStart(std::size_t slot, std::error_code error) {
  const auto line = "line " + std::to_string(slot + 1);
  const auto command = CommandShown(strCommands[slot], blnTooLong[slot]);
  if (error) {
    any_start_failed_ = true;
    platform_.WriteError("orvane: " + line + ": cannot start " + command + ": " + error.message() + "\n",
                         false);
  } else if (verbose) {
    const auto after = platform_.Now() - *first_step_at_;
    const auto settled =
        settling && slot > 0
            ? " (settling added " + std::to_string(platform_.tmrDelay().LastHeldBack().count()) + " ms)"
            : std::string();
    platform_.WriteError("orvane: +" + std::to_string(after.count()) + " ms: " + line + ": started " +
                             command + settled + "\n",
                         false);
  }
}

void modMain::LaunchNext(std::int16_t& index) {
  if (!first_step_at_) first_step_at_ = platform_.Now();
  const auto slot = static_cast<std::size_t>(index);
  if (!strCommands[slot].empty()) {
    // A program that cannot be started uses up its slot: the next one still
    // starts on time, and the run ends with a status that says so.
    ReportStart(slot, blnTooLong[slot] ? std::make_error_code(std::errc::argument_list_too_long)
                                       : platform_.StartProgram(strCommands[slot]));
  }
  // Counted in int: after a list of 32768 slots, the next index does not fit.
  const int next = index + 1;
  if (next >= static_cast<int>(strCommands.size())) {
    platform_.tmrDelay().SetEnabled(false);
    EndProgram(any_start_failed_ ? platform::ExitStatus::some_not_started
                                 : platform::ExitStatus::launched_all);
  }
  index = static_cast<std::int16_t>(next);
  const auto delay = intDelays[static_cast<std::size_t>(index)];
  platform_.tmrDelay().SetInterval(
      std::chrono::milliseconds(delay > 0 ? delay : kFallbackDelayMs));
}

void modMain::EndProgram(platform::ExitStatus status) {
  platform_.UnloadAndExit(status);
  // The compiler cannot see through the virtual call; no backend returns.
  std::abort();
}

}  // namespace orvane
