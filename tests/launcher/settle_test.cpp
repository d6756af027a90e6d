// --settle on the simulated platform: scripted pressure, virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/frmMain.h"
#include "launcher/options.h"
#include "platform/sim/sim_platform.h"
#include "tests/launcher/run_launcher.h"

namespace orvane {
namespace {

using sim::Millis;
using sim::PressureScript;
using sim::SimPlatform;

// Busy while any program started in the last 3 s is still at work.
PressureScript BusyAfterEachStart(const SimPlatform& sim) {
  return [&sim](Millis from, Millis to) -> std::optional<bool> {
    for (const auto& start : sim.starts()) {
      if (start.at < to && from < start.at + Millis(3000)) return true;
    }
    return false;
  };
}

const PressureScript kNeverBusy = [](Millis, Millis) -> std::optional<bool> { return false; };
const PressureScript kAlwaysBusy = [](Millis, Millis) -> std::optional<bool> { return true; };
const PressureScript kMissing = [](Millis, Millis) -> std::optional<bool> { return std::nullopt; };

TEST(Settle, HoldsTicksBackWhileTheMachineIsSwamped) {
  const struct {
    const char* name;
    std::string_view option;
    // The pressure: preferred and fallback sources; a null function for the
    // busy-after-each-start script, which needs the simulation itself.
    std::optional<PressureScript> preferred, fallback;
    std::vector<long long> starts_ms;
  } cases[] = {
      // A quiet machine: exactly the plain timeline.
      {"never busy", "--settle", kNeverBusy, kMissing, {0, 1000, 2000}},
      // b waits until a's 3 s are over, seen at the first look after them
      // (looks every 250 ms); c likewise after b's.
      {"busy for 3 s after each start", "--settle", std::nullopt, kMissing, {0, 3250, 6500}},
      // Each step waits its pause, then the cap.
      {"always busy", "--settle=2", kAlwaysBusy, kMissing, {0, 3000, 6000}},
      {"the cap of 0", "--settle=0", kAlwaysBusy, kMissing, {0, 1000, 2000}},
      {"the preferred source missing: the fallback", "--settle", kMissing, std::nullopt, {0, 3250, 6500}},
      {"no source at all: the plain timeline", "--settle", kMissing, kMissing, {0, 1000, 2000}},
      {"without --settle, pressure is not looked at", "", kAlwaysBusy, kAlwaysBusy, {0, 1000, 2000}},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", "a\nb|1\nc|1\n");
    sim.SetPressure(c.preferred.value_or(BusyAfterEachStart(sim)), c.fallback.value_or(BusyAfterEachStart(sim)));
    std::vector<std::string_view> words;
    if (!c.option.empty()) words.push_back(c.option);
    testing::RunWith(sim, words);

    std::vector<long long> starts;
    for (const auto& start : sim.starts()) starts.push_back(start.at.count());
    EXPECT_EQ(starts, c.starts_ms) << c.name;
  }
}

TEST(Settle, VerboseSaysHowLongSettlingAdded) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  sim.SetPressure(BusyAfterEachStart(sim));
  testing::RunWith(sim, {"--settle", "--verbose"});
  EXPECT_EQ(sim.errors(),
            "orvane: +0 ms: line 1: started a\n"
            "orvane: +3250 ms: line 2: started b (settling added 2250 ms)\n");
}

TEST(Settle, CheckSaysPausesAreTheLeastWait) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  testing::RunWith(sim, {"--check", "--settle=12.5"});
  EXPECT_THAT(sim.output(), ::testing::HasSubstr(
                                "With --settle, pauses are the least wait: after its pause a program waits on "
                                "while tasks wait for a CPU, the disk or memory more than 10% of the time (Linux's pressure stall "
                                "information; without it, more tasks can run than there are processors, or the "
                                "processors wait for the disk), at most 12.5 s more.\n"));
}

}  // namespace
}  // namespace orvane
