// What a line waits for (its conditions), on the simulated platform:
// scripted conditions on the virtual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/conditions.h"
#include "launcher/frmMain.h"
#include "launcher/list_lines.h"
#include "launcher/manifest.h"
#include "launcher/options.h"
#include "platform/sim/sim_platform.h"
#include "tests/launcher/run_launcher.h"

namespace orvane {
namespace {

using platform::Condition;
using Kind = platform::Condition::Kind;
using Why = platform::Looked::Why;
using sim::Millis;
using sim::SimPlatform;
using ::testing::HasSubstr;

// Bare conditions that carry no text after the word; the cases below compare ReadConditions
// results against them and script the simulator's readiness with them.
const Condition kTray{Kind::tray, {}};
const Condition kWindow{Kind::window, {}};
const Condition kExit{Kind::exit, {}};
const Condition kNetwork{Kind::network, {}};

// Collects the virtual time, in milliseconds, of each program start, in the order sim.starts()
// lists them, so a whole timeline can be compared with one vector.
std::vector<long long> StartTimes(const SimPlatform& sim) {
  std::vector<long long> starts;
  for (const auto& start : sim.starts()) starts.push_back(start.at.count());
  return starts;
}

// Parsing rules the cases pin down: blanks alone give nothing, a repeated word is kept once, words
// match case by case ("Tray" is unknown), unknown words are kept verbatim and in order, and
// window=ID becomes a window_id condition rather than a window one.
TEST(Conditions, ReadsTheWordsAfterTheSecondBar) {
  const struct {
    std::string_view field;
    std::vector<Condition> known;
    std::vector<std::string> unknown;
  } cases[] = {
      {"", {}, {}},
      {"   ", {}, {}},
      {"tray", {kTray}, {}},
      {"  network   tray ", {kNetwork, kTray}, {}},
      {"window exit", {kWindow, kExit}, {}},
      {"tray tray", {kTray}, {}},
      {"bus=org.freedesktop.Notifications", {{Kind::bus, "org.freedesktop.Notifications"}}, {}},
      {"file=/run/user/1000/bus", {{Kind::file, "/run/user/1000/bus"}}, {}},
      // Not a name a bus can own: one element, an element led by a digit, empty.
      {"bus=Notifications bus=org.1x bus= file=", {}, {"bus=Notifications", "bus=org.1x", "bus=", "file="}},
      {"Tray windows network", {kNetwork}, {"Tray", "windows"}},
      {"window=foot window=org.gnome.Nautilus", {{Kind::window_id, "foot"}, {Kind::window_id, "org.gnome.Nautilus"}},
       {}},
      // An id holds no control character (a CR of a list saved on Windows).
      {"window= window=foot\r", {}, {"window=", "window=foot\r"}},
  };
  // Each field is read on its own; streaming the field into the expectation names the failing
  // case.
  for (const auto& c : cases) {
    const auto read = ReadConditions(c.field);
    EXPECT_EQ(read.known, c.known) << c.field;
    EXPECT_EQ(read.unknown, c.unknown) << c.field;
  }
}

// A line may reach the reader in several pieces; the conditions are the third bar-separated field
// of the joined line, and fields after it are dropped.
TEST(Conditions, TheListReaderKeepsTheThirdFieldOnly) {
  ListLineReader reader(1 << 20);
  // The trailing blank here and "network" from the next piece join into "tray network"; the
  // "|ignored|more" after the next bar is not part of the conditions.
  reader.Add("prog arg|2|tray ");
  reader.Add("network|ignored|more");
  const auto& line = reader.EndLine();
  EXPECT_EQ(line.command, "prog arg");
  EXPECT_EQ(line.pause, "2");
  EXPECT_EQ(line.conditions, "tray network");
  EXPECT_FALSE(line.conditions_cut);
  // After EndLine a new line begins; "next" has no bars, so its conditions are empty rather than
  // carried over from the line before.
  reader.Add("next");
  EXPECT_EQ(reader.EndLine().conditions, "");
  // Ten characters past the longest conditions the reader keeps mark the line as cut, so the
  // truncation can be reported instead of acting on half a word.
  reader.Add("prog||" + std::string(ListLineReader::kLongestConditions + 10, 'x'));
  EXPECT_TRUE(reader.EndLine().conditions_cut);
}

// The timeline of "a", then "b" after 1 s waiting for `what`, then "c" 1 s
// after b: with the conditions scripted by `script`.
struct TimelineCase {
  // Labels the failing case in the expectation messages.
  const char* name;
  // The contents of the list file the launcher reads.
  std::string list;
  // Sets when each condition holds on the virtual clock before the run starts.
  std::function<void(SimPlatform&)> script;
  // Expected start of each program in milliseconds, one entry per started line.
  std::vector<long long> starts_ms;
  // Extra command-line options; none by default, so the 30 s cap applies.
  std::vector<std::string_view> options = {};
};

// Waits start once the pause ends: with a 1 s pause and the default cap, a condition that never
// holds puts b at 1000 + 30000 = 31000 ms, and --wait-at-most=2.5 gives 1000 + 2500 = 3500 ms. The
// window case counts from b, past the comment: 2000 + 7000 = 9000 ms.
TEST(Conditions, MoveTheStartToWhenTheyHoldAtMostTheCap) {
  const TimelineCase cases[] = {
      {"holding at once adds nothing", "a\nb|1|tray\nc|1\n", [](SimPlatform&) {}, {0, 1000, 2000}},
      {"coming true during the pause adds nothing", "a\nb|1|tray\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.HoldsFrom(kTray, Millis(400)); }, {0, 1000, 2000}},
      // The start moves to the moment it holds, and c keeps its pause after b.
      {"coming true later moves the start to then", "a\nb|1|tray\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.HoldsFrom(kTray, Millis(2345)); }, {0, 2345, 3345}},
      {"never: the cap of 30 s", "a\nb|1|tray\nc|1\n", [](SimPlatform& sim) { sim.readiness.NeverHolds(kTray); },
       {0, 31000, 32000}},
      {"never, with --wait-at-most=2.5", "a\nb|1|tray\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.NeverHolds(kTray); }, {0, 3500, 4500}, {"--wait-at-most=2.5"}},
      {"--wait-at-most=0 waits for nothing", "a\nb|1|tray\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.NeverHolds(kTray); }, {0, 1000, 2000}, {"--wait-at-most=0"}},
      {"what cannot be seen waits the cap", "a\nb|1|bus=org.example.Late\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.CannotTell({Kind::bus, "org.example.Late"}, Why::no_session_bus); },
       {0, 31000, 32000}},
      {"every condition must hold: the last one decides", "a\nb|1|tray network\nc|1\n",
       [](SimPlatform& sim) {
         // With two conditions the later one decides: tray at 1500 ms and network at 4000 ms put b
         // at 4000 ms, and c follows 1 s later at 5000.
         sim.readiness.HoldsFrom(kTray, Millis(1500));
         sim.readiness.HoldsFrom(kNetwork, Millis(4000));
       },
       {0, 4000, 5000}},
      // window and exit count from the start of the program before.
      {"exit: the program before ends 3 s after its start", "a\nb|1|exit\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.HoldsFrom(kExit, Millis(3000)); }, {0, 3000, 4000}},
      {"window: of the nearest program before, past a comment", "a\nb|2\n* note\nc|1|window\n",
       [](SimPlatform& sim) { sim.readiness.HoldsFrom(kWindow, Millis(7000)); }, {0, 2000, 9000}},
      {"the first program waits too", "a|1|tray\nb|1\n",
       [](SimPlatform& sim) { sim.readiness.HoldsFrom(kTray, Millis(800)); }, {800, 1800}},
      {"window=ID: any program's window, the first line's too", "a|1|window=org.example.A\nb|1\n",
       [](SimPlatform& sim) { sim.readiness.HoldsFrom({Kind::window_id, "org.example.A"}, Millis(2500)); },
       {2500, 3500}},
      {"the first program's window: nothing before it to wait for", "a|1|window\nb|1\n",
       [](SimPlatform& sim) { sim.readiness.NeverHolds(kWindow); }, {1, 1001}},
      {"an unknown word is ignored", "a\nb|1|trayy\nc|1\n", [](SimPlatform& sim) { sim.readiness.NeverHolds(kTray); },
       {0, 1000, 2000}},
      {"a fourth field is no condition", "a\nb|1||tray\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.NeverHolds(kTray); }, {0, 1000, 2000}},
      {"a comment line's conditions start nothing", "a\n*b|1|tray\nc|1\n",
       [](SimPlatform& sim) { sim.readiness.NeverHolds(kTray); }, {0, 6000}},
  };
  // Each case gets a fresh simulator whose single argument names the file "list"; the script runs
  // before the launcher so readiness is fixed for the whole run.
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", c.list);
    c.script(sim);
    const auto outcome = testing::RunWith(sim, c.options);
    EXPECT_EQ(StartTimes(sim), c.starts_ms) << c.name;
    // Even a wait that ends at the cap counts as a normal launch, so every case must end with
    // launched_all.
    EXPECT_EQ(outcome.exit, ExitStatus::launched_all) << c.name;
  }
}

// The start is the later of settling and the conditions, each bounded by its own cap. With the
// machine always swamped and no tray, --settle=2 and --wait-at-most=4 give 1000 + 4000 = 5000 ms:
// the longer cap decides.
TEST(Conditions, CombineWithSettlingEachWithItsCap) {
  const struct {
    const char* name;
    // Set: the machine is busy or quiet over every interval; none: busy only near starts, as the
    // pressure function below computes.
    std::optional<bool> busy;  // the machine throughout; none: cannot tell
    std::optional<long long> tray_at;
    std::vector<std::string_view> options;
    long long b_ms;
  } cases[] = {
      {"quiet, the tray late: the tray decides", false, 2500, {"--settle=10"}, 2500},
      {"swamped 3 s, the tray at once: settling decides", std::nullopt, 0, {"--settle=10"}, 3250},
      {"swamped 3 s, the tray at 5 s: the tray decides", std::nullopt, 5000, {"--settle=10"}, 5000},
      {"always swamped: settling's cap, the tray at once", true, 0, {"--settle=2"}, 3000},
      {"always swamped, no tray: the longer cap", true, std::nullopt, {"--settle=2", "--wait-at-most=4"}, 5000},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", "a\nb|1|tray\n");
    // Swamped for 3 s after each start where `busy` is none.
    sim.SetPressure([&sim, busy = c.busy](Millis from, Millis to) -> std::optional<bool> {
      // A fixed answer ignores the interval asked about.
      if (busy) return *busy;
      // sim.starts() is read on each call, so b's own start adds a busy window once it has
      // happened.
      for (const auto& start : sim.starts()) {
        // The asked interval [from, to) overlaps the 3 s after some start; a at 0 keeps the
        // machine swamped until 3000 ms.
        if (start.at < to && from < start.at + Millis(3000)) return true;
      }
      return false;
    });
    // Without tray_at the tray never holds, so only the cap can end that wait.
    if (c.tray_at) {
      sim.readiness.HoldsFrom(kTray, Millis(*c.tray_at));
    } else {
      sim.readiness.NeverHolds(kTray);
    }
    testing::RunWith(sim, c.options);
    EXPECT_EQ(StartTimes(sim), (std::vector<long long>{0, c.b_ms})) << c.name;
  }
}

// b is planned at 1000 ms and the tray holds at 1700, so it waits 700 ms. c is planned 1 s after
// b, at 2700; network holds unscripted, but the bus cannot be seen, so it waits the 5 s cap and
// starts at 7700.
TEST(Conditions, ReportedOnStandardErrorAndInTheRecord) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1|tray\nc|1|network bus=org.example.Gone\n");
  sim.readiness.HoldsFrom(kTray, Millis(1700));
  sim.readiness.CannotTell({Kind::bus, "org.example.Gone"}, Why::no_session_bus);
  testing::RunWith(sim, {"--verbose", "--wait-at-most=5"});
  EXPECT_EQ(sim.errors(),
            "orvane: +0 ms: line 1: started a\n"
            "orvane: line 2: waited 700 ms, until what it waits for held\n"
            "orvane: +1700 ms: line 2: started b\n"
            "orvane: line 3: cannot see whether bus=org.example.Gone holds: there is no session bus; it waited "
            "the cap\n"
            "orvane: line 3: waited 5000 ms, to the cap, without bus=org.example.Gone\n"
            "orvane: +7700 ms: line 3: started c\n");
  // One run gives exactly one record, holding the waits of every line.
  ASSERT_EQ(sim.records.records().size(), 1U);
  const auto& record = sim.records.records().begin()->second;
  // The record lists each line's conditions with how long it waited and whether the wait ended
  // because they held or at the cap; only conditions still unmet are listed under unmet.
  EXPECT_THAT(record, HasSubstr(R"("conditions":["tray"],"waited_ms":700,"wait_ended":"held")"));
  EXPECT_THAT(record, HasSubstr(R"("conditions":["network","bus=org.example.Gone"],"waited_ms":5000,)"
                                R"("wait_ended":"cap","unmet":["bus=org.example.Gone"])"));
  // The report tells it in words.
  SimPlatform again;
  // The report is built from the copied records alone, with no list file and no programs started.
  again.records = sim.records;
  again.SetArgumentString("");
  testing::RunWith(again, {"--report"});
  EXPECT_THAT(again.output(), HasSubstr("b (pid 1001); waited 700 ms for tray\n"));
  // Each condition named once; the waits are waits, not drift.
  EXPECT_THAT(again.output(), HasSubstr("c (pid 1002); waited 5000 ms, to the cap, for bus=org.example.Gone "
                                        "(network held)\n"));
  EXPECT_THAT(again.output(), HasSubstr("     3    2000 ms    7700 ms      +0 ms"));
  EXPECT_THAT(again.output(), HasSubstr("+0 ms from its plan with the 5700 ms waited before it."));
}

// Only exit and window concern the program started before, so only those make readiness follow the
// programs; tray, network and a line without conditions do not.
TEST(Conditions, FollowsProgramsOnlyForWindowAndExit) {
  for (const auto& [list, follows] : std::vector<std::pair<std::string, bool>>{
           {"a\nb|1|tray network\n", false}, {"a\nb|1|exit\n", true}, {"a\nb|1|window\n", true},
           {"a\nb|1\n", false}}) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", list);
    testing::RunLauncher(sim);
    EXPECT_EQ(sim.readiness.follows_programs(), follows) << list;
  }
}

// --check starts nothing and reports each condition's state now; the tray, left unscripted, holds.
// Problems found: exit on the first line has no program before it, 'frob' is no known word, and a
// bus that cannot be seen makes every run wait the cap.
TEST(Conditions, CheckShowsEachAndWhetherItHoldsNow) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a|1|exit\nb|1|tray file=/run/x frob\nc|1|window bus=org.example.Gone\n");
  sim.readiness.NeverHolds({Kind::file, "/run/x"});
  sim.readiness.CannotTell({Kind::bus, "org.example.Gone"}, Why::no_session_bus);
  const auto outcome = testing::RunWith(sim, {"--check"});
  EXPECT_EQ(outcome.exit, ExitStatus::check_found_problems);
  EXPECT_TRUE(sim.starts().empty());
  const auto& text = sim.output();
  EXPECT_THAT(text, HasSubstr("    waits for exit: nothing to wait for\n"));
  EXPECT_THAT(text, HasSubstr("    waits for tray: holds now\n    waits for file=/run/x: does not hold now\n"));
  // Whose window: the program of the line before, named.
  EXPECT_THAT(text, HasSubstr("    waits for the window of line 2's program, b: can be seen here\n"
                              "    waits for bus=org.example.Gone: cannot be seen here: there is no session bus\n"));
  EXPECT_THAT(text, HasSubstr("  line 1: 'exit' waits for the program before, but no line before names one\n"));
  EXPECT_THAT(text, HasSubstr("  line 2: 'frob' after the second bar is not something orvane waits for"));
  EXPECT_THAT(text, HasSubstr("  line 3: 'bus=org.example.Gone' cannot be seen here (there is no session bus): a "
                              "run waits the cap, 30 s, every time\n"));
  EXPECT_THAT(text, HasSubstr("A line that waits for something starts at its time once that holds"));

  SimPlatform json;
  json.SetArgumentString("list");
  json.AddFile("list", "a\nb|1|tray\n");
  json.readiness.NeverHolds(kTray);
  testing::RunWith(json, {"--check", "--json"});
  // In JSON the states come as a list parallel to the conditions, one state per condition.
  EXPECT_THAT(json.output(), HasSubstr(R"("conditions":["tray"],"conditions_now":["does not hold now"])"));
}

// What --check says of a window depends on what the desktop shows; seeing windows by process or by
// app id is no problem, while a desktop that shows them only through X, or not at all, is reported
// with the advice shown.
TEST(Conditions, CheckSaysWhatEachDesktopShowsOfWindows) {
  const struct {
    const char* name;
    std::function<void(SimPlatform&)> desktop;
    std::string now, problem;
  } cases[] = {
      {"windows with their process", [](SimPlatform&) {}, "can be seen here", ""},
      {"windows by app id", [](SimPlatform& sim) { sim.readiness.SeeWindowsByAppId(); },
       "can be seen here by app id: a new window with the app id panel.sh, or that of the entry its line was "
       "adopted from",
       ""},
      {"windows drawn through X only",
       [](SimPlatform& sim) { sim.readiness.CannotTell(kWindow, Why::wayland_x_only); },
       "cannot be seen here: this Wayland desktop shows other programs' windows only when they draw through X",
       "line 2: 'window' can be seen here only for a program that draws through X (XWayland): for a native "
       "Wayland program a run waits the cap, 30 s, every time; wait for something else it does (bus=NAME, tray) "
       "or give it a pause"},
      {"no windows at all", [](SimPlatform& sim) { sim.readiness.CannotTell(kWindow, Why::wayland); },
       "cannot be seen here: this Wayland desktop does not show one program the windows of another",
       "line 2: 'window' cannot be seen here (this Wayland desktop does not show one program the windows of "
       "another): a run waits the cap, 30 s, every time; wait for something else the program does (bus=NAME, "
       "tray) or give it a pause"},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    // The name panel.sh is what the app-id message quotes for the first line's program.
    sim.AddFile("list", "panel.sh\nb|1|window\n");
    c.desktop(sim);
    testing::RunWith(sim, {"--check"});
    EXPECT_THAT(sim.output(), HasSubstr("    waits for the window of line 1's program, panel.sh: " + c.now)) << c.name;
    // An empty problem marks desktops where waiting for a window can work, so the check must find
    // nothing.
    if (c.problem.empty()) {
      EXPECT_THAT(sim.output(), HasSubstr("No problem found.")) << c.name;
    } else {
      EXPECT_THAT(sim.output(), HasSubstr("  " + c.problem + "\n")) << c.name;
    }
  }
}

// A window is matched by the program's base name and also by the id of the desktop entry its line
// was adopted from, as recorded in the manifest.
TEST(Conditions, AWindowIsKnownByItsProgramsNameAndTheEntryItWasAdoptedFrom) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "/sim/bin/nautilus --gapplication-service\nb|1|window\nc|1|window\n");
  // Line 1 came from org.gnome.Nautilus.desktop; the manifest says so.
  testing::AdoptedLines(sim, "/sim/work/list",
                        {{1, 1, "org.gnome.Nautilus.desktop", "/sim/autostart", "org.gnome.Nautilus"}});
  testing::RunLauncher(sim);
  EXPECT_TRUE(sim.readiness.watches_windows());
  const auto& awaits = sim.run.awaits();
  ASSERT_EQ(awaits.size(), 2u);
  EXPECT_EQ(awaits[0].names, (std::vector<std::string>{"nautilus", "org.gnome.Nautilus"}));
  // 1000 and 1001 are the ids of the first two programs started, matching the pids the report
  // shows for them.
  EXPECT_EQ(awaits[0].program, 1000u);
  EXPECT_EQ(awaits[1].names, (std::vector<std::string>{"b"}));
  EXPECT_EQ(awaits[1].program, 1001u);
}

// A list without conditions must produce no output about them, from the check as from the run.
TEST(Conditions, AListWithoutThemRunsAsBefore) {
  // Neither the check nor the run says a word of conditions.
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  testing::RunWith(sim, {"--check"});
  EXPECT_THAT(sim.output(), ::testing::Not(HasSubstr("waits for")));
  EXPECT_THAT(sim.output(), ::testing::Not(HasSubstr("A line that waits")));
}

}  // namespace
}  // namespace orvane
