#include "launcher/modMain.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <system_error>

#include "launcher/delays.h"
#include "launcher/list_lines.h"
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

void modMain::LoadLaunchList() {
  int line = -1;
  ListLineReader reader(platform_.LongestCommand());
  const auto error = platform_.ReadLines(strListPath, [&](std::string_view piece, bool line_ends) {
    reader.Add(piece);
    if (!line_ends) return true;
    if (++line >= kMaxSlots) return false;
    const auto& entry = reader.EndLine();
    if (!entry.names_program) return true;
    const auto slot = static_cast<std::size_t>(line);
    strCommands.resize(slot + 1);
    intDelays.resize(slot + 1);
    blnTooLong.resize(slot + 1);
    strCommands[slot] = entry.command;
    intDelays[slot] = EntryDelay(entry.pause, intDefaultSecs);
    blnTooLong[slot] = entry.too_long;
    return true;
  });
  // Running half a list would start programs the user may not want without
  // the rest: a list that cannot be read to its end counts as empty.
  if (error) {
    strCommands.clear();
    intDelays.clear();
    blnTooLong.clear();
  }
}

void modMain::LaunchNext(std::int16_t& index) {
  const auto slot = static_cast<std::size_t>(index);
  const auto& command = strCommands[slot];
  if (!command.empty()) {
    // A program that cannot be started uses up its slot; nobody is told.
    static_cast<void>(blnTooLong[slot] ? std::make_error_code(std::errc::argument_list_too_long)
                                       : platform_.StartProgram(command));
  }
  // Counted in int: after a list of 32768 slots, the next index does not fit.
  const int next = index + 1;
  if (next >= static_cast<int>(strCommands.size())) {
    platform_.tmrDelay().SetEnabled(false);
    EndProgram(platform::ExitStatus::launched_all);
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
