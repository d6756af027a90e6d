// The list reader and the launcher, from the bytes of a list file to the
// programs started. The input is "DEFAULT\0LIST": the text before the first
// NUL is the default-pause field of the argument string; without a NUL the
// whole input is the list and there is no default.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/invariants.h"
#include "launcher/delays.h"
#include "launcher/frmMain.h"
#include "launcher/modMain.h"
#include "launcher/text.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_lines.h"

namespace {

using orvane::platform::ExitStatus;

void CheckSlots(const orvane::modMain& state) {
  const auto& commands = state.strCommands;
  const auto& delays = state.intDelays;
  FUZZ_CHECK(commands.size() == delays.size());
  FUZZ_CHECK(commands.size() <= static_cast<std::size_t>(orvane::kMaxSlots));
  for (std::size_t slot = 0; slot < commands.size(); ++slot) {
    if (commands[slot].empty()) {
      FUZZ_CHECK(delays[slot] == 0);
      continue;
    }
    FUZZ_CHECK(!orvane::TrimSpaces(commands[slot]).empty());
    FUZZ_CHECK(commands[slot].find_first_of("*|\r\n") == std::string::npos);
    FUZZ_CHECK(delays[slot] >= orvane::kMinDelayMs && delays[slot] <= orvane::kMaxDelayMs);
  }
  FUZZ_CHECK(commands.empty() || !commands.back().empty());
}

// A file read in chunks of any size gives the same lines as read whole.
void CheckChunking(const std::string& list) {
  std::vector<std::string> whole, chunked;
  orvane::platform::SplitLines(list, [&](std::string_view line) {
    whole.emplace_back(line);
    return true;
  });
  const orvane::platform::LineSink collect = [&](std::string_view line) {
    chunked.emplace_back(line);
    return true;
  };
  const std::size_t chunk = list.size() % 7 + 1;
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

  CheckChunking(list);

  orvane::sim::SimPlatform reader;
  reader.SetArgumentString(arguments);
  reader.AddFile("list.txt", list);
  orvane::modMain state(reader);
  state.ParseArguments();
  state.LoadLaunchList();
  CheckSlots(state);

  // The whole program ends in one of its ways and starts the filled slots,
  // in order, never earlier than the previous one.
  orvane::sim::SimPlatform sim;
  sim.SetArgumentString(arguments);
  sim.AddFile("list.txt", list);
  orvane::frmMain form(sim);
  const auto outcome = sim.Run(form);
  FUZZ_CHECK(outcome.exit.has_value());
  if (list.empty()) {
    FUZZ_CHECK(*outcome.exit == ExitStatus::list_file_unusable);
    return 0;
  }
  std::size_t filled = 0;
  for (const auto& command : state.strCommands) filled += command.empty() ? 0 : 1;
  FUZZ_CHECK(*outcome.exit == (filled == 0 ? ExitStatus::list_empty : ExitStatus::launched_all));
  FUZZ_CHECK(sim.starts().size() == filled);
  for (std::size_t i = 1; i < sim.starts().size(); ++i) {
    FUZZ_CHECK(sim.starts()[i].at > sim.starts()[i - 1].at);
  }
  return 0;
}
