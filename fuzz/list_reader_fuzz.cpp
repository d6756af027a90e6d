// The list reader and the launcher, from the bytes of a list file to the
// programs started. The input is "DEFAULT\0LIST": the text before the first
// NUL is the default-pause field of the argument string; without a NUL the
// whole input is the list and there is no default.
//
// The reader holds no line whole. It must give, slot for slot, what a simple
// reader that holds every line whole gives, whatever the chunks the file
// arrives in and for any limit on commands (both taken from the input).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/invariants.h"
#include "launcher/delays.h"
#include "launcher/frmMain.h"
#include "launcher/list_lines.h"
#include "launcher/modMain.h"
#include "launcher/text.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_lines.h"
#include "tests/support/lines.h"

namespace {

using orvane::ExitStatus;
using orvane::testing::SplitLines;
using orvane::testing::WholeLines;

struct Slot {
  std::string command;
  std::int16_t delay = 0;
  bool too_long = false;
};

// Every line whole, split at every bar.
std::vector<Slot> ReferenceSlots(const std::string& list, std::int16_t default_secs,
                                 std::size_t longest) {
  std::vector<Slot> slots;
  int line = -1;
  SplitLines(list, WholeLines([&](std::string_view text) {
    if (++line >= orvane::kMaxSlots) return false;
    const auto fields = orvane::SplitFields(text);
    if (fields.empty() || orvane::TrimSpaces(fields[0]).empty() ||
        fields[0].find('*') != std::string_view::npos) {
      return true;
    }
    slots.resize(static_cast<std::size_t>(line) + 1);
    const auto pause = fields.size() < 2 ? std::nullopt : std::optional(fields[1]);
    slots.back() = {std::string(fields[0]), orvane::ChooseDelay(pause, default_secs).ms,
                    fields[0].size() > longest};
    return true;
  }));
  return slots;
}

void CheckAgainstReference(const orvane::modMain& state, const std::vector<Slot>& reference,
                           std::size_t longest) {
  FUZZ_CHECK(state.strCommands.size() == reference.size());
  FUZZ_CHECK(state.intDelays.size() == reference.size());
  FUZZ_CHECK(state.blnTooLong.size() == reference.size());
  for (std::size_t slot = 0; slot < reference.size(); ++slot) {
    const auto& expected = reference[slot];
    FUZZ_CHECK(state.intDelays[slot] == expected.delay);
    FUZZ_CHECK(state.blnTooLong[slot] == expected.too_long);
    const auto kept = expected.too_long
                          ? std::min(longest, orvane::ListLineReader::kKeptOfTooLong)
                          : expected.command.size();
    FUZZ_CHECK(state.strCommands[slot] == expected.command.substr(0, kept));
  }
}

void CheckSlots(const orvane::modMain& state) {
  const auto& commands = state.strCommands;
  const auto& delays = state.intDelays;
  FUZZ_CHECK(commands.size() <= static_cast<std::size_t>(orvane::kMaxSlots));
  for (std::size_t slot = 0; slot < commands.size(); ++slot) {
    if (commands[slot].empty()) {
      FUZZ_CHECK(delays[slot] == 0);
      continue;
    }
    FUZZ_CHECK(!orvane::TrimSpaces(commands[slot]).empty() || state.blnTooLong[slot]);
    FUZZ_CHECK(commands[slot].find_first_of("*|\r\n") == std::string::npos);
    FUZZ_CHECK(delays[slot] >= orvane::kMinDelayMs && delays[slot] <= orvane::kMaxDelayMs);
  }
  FUZZ_CHECK(commands.empty() || !commands.back().empty());
}

// A file read in chunks of any size gives the same lines as read whole.
void CheckChunking(const std::string& list, std::size_t chunk) {
  std::vector<std::string> whole, chunked;
  SplitLines(list, WholeLines([&](std::string_view line) {
    whole.emplace_back(line);
    return true;
  }));
  const auto collect = WholeLines([&](std::string_view line) {
    chunked.emplace_back(line);
    return true;
  });
  orvane::platform::LineSplitter splitter;
  for (std::size_t at = 0; at < list.size(); at += chunk) {
    splitter.Feed(std::string_view(list).substr(at, chunk), collect);
  }
  splitter.Finish(collect);
  FUZZ_CHECK(whole == chunked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string arguments =
      nul == std::string::npos ? "list.txt" : "list.txt|" + input.substr(0, nul);
  const std::string list = nul == std::string::npos ? input : input.substr(nul + 1);
  const std::size_t chunk = list.size() % 7 + 1;
  const std::size_t longest = list.size() % 61 + 4;

  CheckChunking(list, chunk);

  orvane::sim::SimPlatform reader;
  reader.SetArgumentString(arguments);
  reader.AddFile("list.txt", list);
  reader.SetLongestCommand(longest);
  reader.SetReadChunk(chunk);
  const orvane::Options options;
  orvane::modMain state(reader.roles(), options);
  state.ParseArguments();
  state.LoadLaunchList();
  CheckSlots(state);
  CheckAgainstReference(state, ReferenceSlots(list, state.intDefaultSecs, longest), longest);

  // The whole program ends in one of its ways and tries the filled slots,
  // in order, never earlier than the previous one; a too-long one is not
  // tried at all, and makes the run end with the status that says so.
  orvane::sim::SimPlatform sim;
  sim.SetArgumentString(arguments);
  sim.AddFile("list.txt", list);
  sim.SetLongestCommand(longest);
  orvane::frmMain form(sim.roles());
  const auto outcome = sim.Run(form);
  FUZZ_CHECK(outcome.exit.has_value());
  const auto status = static_cast<ExitStatus>(*outcome.exit);
  if (list.empty()) {
    FUZZ_CHECK(status == ExitStatus::list_file_unusable);
    return 0;
  }
  std::size_t filled = 0, tried = 0;
  for (std::size_t slot = 0; slot < state.strCommands.size(); ++slot) {
    if (state.strCommands[slot].empty()) continue;
    ++filled;
    tried += state.blnTooLong[slot] ? 0 : 1;
  }
  FUZZ_CHECK(status == (filled == 0       ? ExitStatus::list_empty
                               : tried == filled ? ExitStatus::launched_all
                                                 : ExitStatus::some_not_started));
  FUZZ_CHECK(sim.starts().size() == tried);
  for (std::size_t i = 1; i < sim.starts().size(); ++i) {
    FUZZ_CHECK(sim.starts()[i].at > sim.starts()[i - 1].at);
  }
  return 0;
}
