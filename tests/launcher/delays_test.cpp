#include "launcher/delays.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/modMain.h"
#include "platform/sim/sim_platform.h"

namespace orvane {
namespace {

TEST(DefaultSeconds, RoundsTheFieldsNumber) {
  const struct {
    std::string_view field;
    std::int16_t seconds;
  } cases[] = {
      {"10", 10},     {"2.5", 2},        {"3.5", 4},         {"", 0},
      {"soon", 0},    {"  7  ", 7},      {"-5", -5},         {"32767", 32767},
      {"-32768", -32768},
      // Beyond 16 bits there is no default rather than an overflow.
      {"32767.5", 0}, {"-32768.6", 0},   {"99999", 0},       {"1e999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultSeconds(c.field), c.seconds) << '"' << c.field << '"';
}

// The delay a run gives `line`, read as a list file of one line.
std::int16_t DelayOf(std::string_view line, std::int16_t default_secs) {
  sim::SimPlatform sim;
  sim.AddFile("list", std::string(line));
  const Options options;
  modMain state(sim.roles(), options);
  state.strListPath = "list";
  state.intDefaultSecs = default_secs;
  state.LoadLaunchList();
  return state.intDelays.at(0);
}

TEST(EntryDelay, FollowsTheDelayRules) {
  const struct {
    std::string_view line;
    std::int16_t default_secs;
    std::int16_t delay;
  } cases[] = {
      // No pause field: always 5000, whatever the default.
      {"app", 10, 5000},
      {"app", 0, 5000},
      // A usable pause, in milliseconds, rounded half to even.
      {"app|2", 10, 2000},
      {"app|0.25", 0, 250},
      {"app| 2 ", 0, 2000},
      {"app|2|9", 0, 2000},
      {"app|0.0015", 0, 2},
      {"app|0.0125", 0, 13},  // the float's product lies just above 12.5
      {"app|0.0055", 0, 5},   // ... and just below 5.5
      {"app|30", 0, 30000},
      {"app|0.001", 0, 1},
      // Unusable pauses fall back to the default (1 to 30 s), else 5000.
      {"app|", 10, 10000},
      {"app|", 0, 5000},
      {"app|abc", 10, 10000},
      {"app|*", 0, 5000},
      {"app|0", 3, 3000},
      {"app|-2", 0, 5000},
      {"app|0.0005", 10, 10000},
      {"app|0.0005", 0, 5000},
      {"app|30.01", 3, 3000},
      {"app|30.01", 0, 5000},
      {"app|\t2", 0, 5000},
      {"app|1e37", 0, 5000},    // the product is too large for a float
      {"app|3.5e38", 0, 5000},  // the seconds are too large for a float
      {"app|1e999", 0, 5000},
      {"app|", 1, 1000},
      {"app|", 30, 30000},
      {"app|", 31, 5000},
      {"app|", -4, 5000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DelayOf(c.line, c.default_secs), c.delay)
        << '"' << c.line << "\" with default " << c.default_secs;
  }
}

}  // namespace
}  // namespace orvane
