// The record of each run and --report, on the simulated platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/json.h"
#include "launcher/report.h"
#include "launcher/text.h"
#include "launcher/version.h"
#include "platform/run_names.h"
#include "platform/sim/sim_platform.h"
#include "tests/launcher/run_launcher.h"

namespace orvane {
namespace {

using sim::SimPlatform;
using testing::RunWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The list of the user's guide, with a line that cannot start.
const std::string kList =
    "notepad\n"
    "* mail next\n"
    "mail /check|2\n"
    "\n"
    "missing|abc\n"
    "backup|0.25\n";

std::vector<JsonFields> Lines(const std::string& record) {
  std::vector<JsonFields> lines;
  for (std::size_t at = 0, end; (end = record.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(ParseJsonObject(std::string_view(record).substr(at, end - at)).value());
  }
  return lines;
}

TEST(Record, TellsEachLineAsItsTurnCame) {
  SimPlatform sim;
  sim.SetArgumentString("list|10");
  sim.AddFile("list", kList);
  sim.FailStart("missing");
  EXPECT_EQ(RunWith(sim, {"--verbose"}).exit, ExitStatus::some_not_started);

  ASSERT_EQ(sim.records.records().size(), 1u);
  const auto lines = Lines(sim.records.records().begin()->second);
  ASSERT_EQ(lines.size(), 8u);  // the start, six lines, the end
  EXPECT_EQ(lines[0].at("run").text, "start");
  EXPECT_EQ(lines[0].at("version").text, kVersionNumber);
  EXPECT_EQ(lines[0].at("started").text, "2026-12-13T08:00:00.000+00:00");
  EXPECT_EQ(lines[0].at("boot_id").text, "sim-boot");
  EXPECT_EQ(lines[0].at("arguments").text, "list|10");
  EXPECT_THAT(lines[0].at("options").texts, ElementsAre("--verbose"));
  const struct {
    std::string kind;
    double planned, started, pause;
  } expected[] = {{"program", 0, 0, 0},     {"comment", 5000, 5000, 5000}, {"program", 7000, 7000, 2000},
                  {"blank", 12000, 12000, 5000}, {"program", 22000, 22000, 10000}, {"program", 22250, 22250, 250}};
  for (std::size_t line = 0; line < std::size(expected); ++line) {
    const auto& fields = lines[line + 1];
    EXPECT_EQ(fields.at("line").number, static_cast<double>(line + 1));
    EXPECT_EQ(fields.at("kind").text, expected[line].kind) << line;
    EXPECT_EQ(fields.at("planned_ms").number, expected[line].planned) << line;
    EXPECT_EQ(fields.at("started_ms").number, expected[line].started) << line;
    EXPECT_EQ(fields.at("pause_ms").number, expected[line].pause) << line;
  }
  EXPECT_EQ(lines[1].at("command").text, "notepad");
  EXPECT_EQ(lines[1].at("pid").number, 1000);
  EXPECT_EQ(lines[5].at("error").text, "No such file or directory");
  EXPECT_FALSE(lines[5].contains("pid"));
  EXPECT_EQ(lines[7].at("run").text, "end");
  EXPECT_EQ(lines[7].at("status").number, 1);
  EXPECT_EQ(lines[7].at("ended_ms").number, 22250);
}

// Where each program ran: its scope, or why it shared orvane's own control
// group (and so lived or died with it); nothing where the system has no
// such places. --report and --check say the same.
TEST(Record, SaysWhereEachProgramRan) {
  using Shared = platform::Placement::Shared;
  const struct {
    const char* name;
    platform::Placement placement;
    std::optional<std::string> scope, shared, detail;
    std::string report, check;
  } cases[] = {
      {"a scope each", {"yes", Shared::none, {}}, "app-orvane-notepad-sim.scope", {}, {},
       "notepad (pid 1000, in app-orvane-notepad-sim.scope)\n",
       "Each program gets a place of its own: a systemd scope, app-orvane-NAME-RANDOM.scope in app.slice"},
      {"no manager", {{}, Shared::no_manager, "no session bus"}, {}, "no-manager", "no session bus",
       "3 programs started in orvane's own control group, which a stop or kill of orvane's unit ends (the first: "
       "line 1, no systemd user manager answers on the session bus (no session bus)).\n",
       "The programs share orvane's own control group here: no systemd user manager answers on the session bus "
       "(no session bus)."},
      {"no answer", {{}, Shared::no_answer, {}}, {}, "no-answer", {},
       "the systemd user manager did not answer in time, and was not asked again).\n",
       "the systemd user manager did not answer in time"},
      {"late", {"yes", Shared::late, {}}, "app-orvane-notepad-sim.scope", "late", {},
       "notepad (pid 1000, in app-orvane-notepad-sim.scope)\n",
       "the systemd user manager had not made its scope by its start: it moved in once made"},
      {"no such places", {}, {}, {}, {}, "notepad (pid 1000)\n", ""},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.programs.SetPlacement(c.placement);
    sim.SetArgumentString("list|10");
    sim.AddFile("list", kList);
    sim.FailStart("missing");
    RunWith(sim, {});
    const auto lines = Lines(sim.records.records().begin()->second);
    ASSERT_EQ(lines.size(), 8u) << c.name;
    const auto text = [](const JsonFields& fields, const char* key) {
      return fields.contains(key) ? std::optional(fields.at(key).text) : std::nullopt;
    };
    EXPECT_EQ(text(lines[1], "scope"), c.scope) << c.name;
    EXPECT_EQ(text(lines[1], "shared"), c.shared) << c.name;
    EXPECT_EQ(text(lines[1], "shared_detail"), c.detail) << c.name;
    EXPECT_FALSE(lines[5].contains("scope") || lines[5].contains("shared")) << c.name << ": it never ran";

    SimPlatform shown;
    shown.records = sim.records;
    EXPECT_EQ(RunWith(shown, {"--report"}).exit, ExitStatus::launched_all) << c.name;
    EXPECT_THAT(shown.output(), HasSubstr(c.report)) << c.name;
    if (c.check.empty()) {
      EXPECT_THAT(shown.output(), Not(HasSubstr("control group"))) << c.name;
    }

    SimPlatform checked;
    checked.programs.SetPlacement(c.placement);
    checked.SetArgumentString("list");
    checked.AddFile("list", "notepad\n");
    RunWith(checked, {"--check"});
    if (c.check.empty()) {
      EXPECT_THAT(checked.output(), Not(HasSubstr("control group"))) << c.name;
      EXPECT_THAT(checked.output(), Not(HasSubstr("scope"))) << c.name;
    } else {
      EXPECT_THAT(checked.output(), HasSubstr(c.check)) << c.name;
    }
  }
}

TEST(Record, NothingIsRecordedButRuns) {
  const std::vector<std::vector<std::string_view>> ways = {{"--no-record"}, {"--check"}, {"--help"}};
  for (const auto& words : ways) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", "a\nb|1\n");
    RunWith(sim, words);
    EXPECT_THAT(sim.records.records(), IsEmpty()) << words[0];
  }
  SimPlatform refused;
  refused.SetArgumentString("missing");
  testing::RunLauncher(refused);
  EXPECT_THAT(refused.records.records(), IsEmpty());
}

// A folder that will not take the record changes nothing but one line.
TEST(Record, AFolderThatRefusesChangesNothingElse) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\nc|1\n");
  sim.records.SetFailure(std::make_error_code(std::errc::read_only_file_system));
  EXPECT_EQ(testing::RunLauncher(sim).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim.starts().size(), 3u);
  EXPECT_EQ(sim.errors(), "orvane: this run is not recorded in '/sim/state/orvane': Read-only file system\n");
}

// Newer runs may prune a run's record while it goes on: it stops quietly.
TEST(Record, ARecordPrunedByNewerRunsIsNoFault) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\nc|1\n");
  sim.records.PruneAfter(1);
  EXPECT_EQ(testing::RunLauncher(sim).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim.starts().size(), 3u);
  EXPECT_EQ(sim.errors(), "");
}

// Each program started is handed to be measured, with its line, its
// process, its place and the window; a line that starts nothing (or could
// not start) is not, nor anything without a record or with --measure=0.
TEST(Record, HandsEachStartedProgramToBeMeasured) {
  const struct {
    std::vector<std::string_view> words;
    std::vector<int> lines;
    std::int64_t window_ms;
  } cases[] = {
      {{}, {1, 3, 6}, 60000},
      {{"--measure=2.5"}, {1, 3, 6}, 2500},
      {{"--measure=0"}, {}, 0},
      {{"--no-record"}, {}, 0},
  };
  for (const auto& c : cases) {
    const auto name = c.words.empty() ? std::string("no option") : std::string(c.words[0]);
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", kList);
    sim.FailStart("missing");
    sim.programs.SetPlacement({"a scope each", platform::Placement::Shared::none, {}});
    RunWith(sim, c.words);
    std::vector<int> lines;
    for (const auto& measured : sim.records.measured()) {
      lines.push_back(measured.line);
      EXPECT_EQ(measured.window.count(), c.window_ms) << name;
      EXPECT_TRUE(sim.programs.StartedAt(measured.pid).has_value()) << name;
      EXPECT_THAT(measured.scope, HasSubstr(".scope")) << name;
    }
    EXPECT_EQ(lines, c.lines) << name;
  }
}

// Where nothing can measure, the record says why once, and the report.
TEST(Record, SaysOnceWhyNothingIsMeasured) {
  SimPlatform sim;
  const auto why = std::make_error_code(std::errc::not_supported);
  sim.records.FailMeasuring(why);
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  EXPECT_EQ(testing::RunLauncher(sim).exit, ExitStatus::launched_all);
  ASSERT_EQ(sim.records.records().size(), 1u);
  const auto record = sim.records.records().begin()->second;
  const auto lines = Lines(record);
  ASSERT_EQ(lines.size(), 5u);
  // In the words of the system's library, whichever it is.
  EXPECT_EQ(lines[2].at("measure_error").text, why.message());
  const auto run = ReadRecord(record);
  ASSERT_TRUE(run.has_value());
  EXPECT_THAT(run->damaged, IsEmpty());
  EXPECT_THAT(ReportText(*run, platform::Quoting::posix_shell),
              HasSubstr("\nNo program was measured: " + why.message() + ".\n"));
}

// The figures a measuring helper adds after the run's end go with their
// lines; a line of figures that no helper writes is damaged.
TEST(Report, ShowsEachProgramsFigures) {
  const std::string text =
      "{\"run\":\"start\",\"version\":\"1.0.8\",\"started\":\"2026-12-13T08:00:00.000+00:00\",\"arguments\":\"l\","
      "\"list\":\"l\",\"options\":[],\"measure_ms\":60000}\n"
      "{\"line\":1,\"kind\":\"program\",\"planned_ms\":0,\"started_ms\":1,\"pause_ms\":0,\"command\":\"a\","
      "\"pid\":7}\n"
      "{\"line\":2,\"kind\":\"program\",\"planned_ms\":5000,\"started_ms\":5001,\"pause_ms\":5000,"
      "\"command\":\"b\",\"pid\":8}\n"
      "{\"line\":3,\"kind\":\"program\",\"planned_ms\":10000,\"started_ms\":10001,\"pause_ms\":5000,"
      "\"command\":\"c\",\"pid\":9}\n"
      "{\"run\":\"end\",\"status\":0,\"ended_ms\":10001}\n"
      "{\"measured\":2,\"source\":\"scope\",\"window_ms\":60000,\"cpu_ms\":250,\"read_bytes\":null,"
      "\"written_bytes\":null,\"peak_memory_bytes\":52400000,\"burst_end_ms\":1200,\"ended_ms\":null}\n"
      "{\"measured\":1,\"source\":\"tree\",\"window_ms\":60000,\"cpu_ms\":2345,\"read_bytes\":81920,"
      "\"written_bytes\":4096,\"peak_memory_bytes\":2584576,\"burst_end_ms\":null,\"ended_ms\":null}\n"
      "{\"measured\":3,\"cpu_ms\":1.5}\n"
      "{\"measured\":3,\"source\":\"tree\",\"window_ms\":60000,\"cpu_ms\":null,\"read_bytes\":null,"
      "\"written_bytes\":null,\"peak_memory_bytes\":null,\"burst_end_ms\":null,\"ended_ms\":900}\n";
  const auto run = ReadRecord(text);
  ASSERT_TRUE(run.has_value());
  EXPECT_THAT(run->damaged, ElementsAre(8));
  const auto shown = ReportText(*run, platform::Quoting::posix_shell);
  EXPECT_THAT(shown, HasSubstr("  a (pid 7)\n        over its first 60 s (its processes): CPU 2.345 s, read 82 KB, "
                               "written 4.1 KB, peak memory 2.6 MB; still busy at 60 s; impact High\n"));
  EXPECT_THAT(shown, HasSubstr("  b (pid 8)\n        over its first 60 s (its own scope): CPU 0.25 s, read not told, "
                               "written not told, peak memory 52 MB; burst over at 1.2 s; impact Low\n"));
  // A system that tells nothing but the end: no impact, no burst.
  EXPECT_THAT(shown, HasSubstr("  c (pid 9)\n        over its first 60 s (its processes): CPU not told, read not told, "
                               "written not told, peak memory not told; burst not told, ended at 0.9 s\n"));
  // The picture draws each burst after its start: paler where still busy.
  const auto picture = ReportSvg(*run);
  EXPECT_THAT(picture, HasSubstr("fill=\"#8040c0\" fill-opacity=\"0.25\""));
  EXPECT_THAT(picture, HasSubstr("fill=\"#8040c0\" fill-opacity=\"0.6\""));
  EXPECT_THAT(RecordJson(text), HasSubstr("{\"measured\":1,\"source\":\"tree\""));
  EXPECT_THAT(RecordJson(text), Not(HasSubstr("\"cpu_ms\":1.5")));
}

// Across the kept runs of the same list, what each program cost: its
// impact in how many log-ins and the median of each figure; another list's
// runs, and a run without figures, count for nothing.
TEST(Report, ShowsEachProgramsCostAcrossLogIns) {
  const auto record = [](const std::string& list, std::optional<int> cpu_ms) {
    std::string text = "{\"run\":\"start\",\"version\":\"1.0.8\",\"started\":\"2026-12-13T08:00:00.000+00:00\","
                       "\"arguments\":\"" + list + "\",\"list\":\"" + list + "\",\"path\":\"/sim/work/" + list +
                       "\",\"options\":[],\"measure_ms\":60000}\n"
                       "{\"line\":1,\"kind\":\"program\",\"planned_ms\":0,\"started_ms\":1,\"pause_ms\":0,"
                       "\"command\":\"a\",\"pid\":7}\n"
                       "{\"run\":\"end\",\"status\":0,\"ended_ms\":1}\n";
    if (cpu_ms) {
      text += "{\"measured\":1,\"source\":\"tree\",\"window_ms\":60000,\"cpu_ms\":" + std::to_string(*cpu_ms) +
              ",\"read_bytes\":1000,\"written_bytes\":null,\"peak_memory_bytes\":2000000,\"burst_end_ms\":" +
              std::to_string(*cpu_ms * 2) + ",\"ended_ms\":null}\n";
    }
    return text;
  };
  SimPlatform sim;
  for (const auto& [list, cpu_ms] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"list", 2000}, {"other", 100}, {"list", 500}, {"list", std::nullopt}, {"list", 1500}}) {
    ASSERT_FALSE(sim.records.Begin(record(list, cpu_ms), 20));
  }
  sim.SetArgumentString("");
  RunWith(sim, {"--report"});
  EXPECT_THAT(sim.output(), HasSubstr("impact High\n        across 3 log-ins: High in 2, Medium in 1, median CPU "
                                      "1.5 s, read 1.0 KB, peak memory 2.0 MB, burst over at 3 s\n"));
}

// Suggestions are for one list: without it, a usage error that says so.
TEST(Report, SuggestionsNeedTheList) {
  SimPlatform sim;
  EXPECT_EQ(RunWith(sim, {"--report", "--suggest"}).exit, ExitStatus::usage_error);
  EXPECT_THAT(sim.errors(), HasSubstr("--suggest needs the list: orvane --report --suggest LISTFILE"));
  EXPECT_EQ(sim.output(), "");
}

// The impact as Task Manager rates a start-up: CPU or storage, whichever
// is heavier; none without the CPU.
TEST(Report, RatesEachStartsImpact) {
  const struct {
    std::optional<std::int64_t> cpu_ms, read_bytes, written_bytes;
    std::optional<std::string_view> impact;
  } cases[] = {
      {1001, 0, 0, "High"},           {1000, 0, 0, "Medium"},   {300, 0, 0, "Medium"},
      {299, 0, 0, "Low"},             {0, 2'000'000, 1'000'001, "High"},
      {0, 3'000'000, 0, "Medium"},    {0, 300'000, 0, "Medium"}, {0, 299'999, 0, "Low"},
      {10, std::nullopt, std::nullopt, "Low"}, {std::nullopt, 5'000'000, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordedRun::Line::Measured measured;
    measured.cpu_ms = c.cpu_ms;
    measured.read_bytes = c.read_bytes;
    measured.written_bytes = c.written_bytes;
    EXPECT_EQ(Impact(measured), c.impact) << c.cpu_ms.value_or(-1) << " ms, " << c.read_bytes.value_or(-1);
  }
}

TEST(Report, ShowsARecordedRun) {
  SimPlatform sim;
  sim.SetArgumentString("list|10");
  sim.AddFile("list", kList);
  sim.AddFile("other", "x\n");
  sim.FailStart("missing");
  RunWith(sim, {});
  sim.SetArgumentString("other");
  RunWith(sim, {});

  const struct {
    std::vector<std::string_view> words;
    std::string arguments;
    ExitStatus status;
    std::string says;
  } cases[] = {
      {{"--report"}, "", ExitStatus::launched_all, "The run of 'other'"},
      {{"--report=2"}, "", ExitStatus::launched_all,
       "     5   22000 ms   22000 ms      +0 ms     10 s         -  missing: could not start: No such file or "
       "directory\n"},
      {{"--report"}, "list", ExitStatus::launched_all,
       "\n4 programs, of which 1 could not start (the first: line 5, No such file or directory); the last line's "
       "turn came at 22250 ms, +0 ms from its plan.\n3 programs have no figures yet: each is measured for 60 s "
       "after its start, or until it ends.\nEnded with status 1.\n"},
      {{"--report", "--json"}, "other", ExitStatus::launched_all, "{\"line\":1,\"kind\":\"program\""},
      {{"--report", "--svg"}, "list", ExitStatus::launched_all, "<svg xmlns=\"http://www.w3.org/2000/svg\""},
      {{"--report=3"}, "", ExitStatus::no_such_run, ""},
      {{"--report"}, "nothing", ExitStatus::no_such_run, ""},
  };
  for (const auto& c : cases) {
    SimPlatform shown;
    shown.records = sim.records;
    shown.SetArgumentString(c.arguments);
    EXPECT_EQ(RunWith(shown, c.words).exit, c.status) << c.words[0] << " " << c.arguments;
    EXPECT_THAT(shown.output(), HasSubstr(c.says)) << c.words[0] << " " << c.arguments;
    if (c.status == ExitStatus::no_such_run) {
      EXPECT_THAT(shown.errors(), HasSubstr("is recorded in"));
    }
  }
}

// A run stopped before its end leaves a record without one: the report
// shows what was recorded and says so.
TEST(Report, ARecordWithoutItsEndIsUnfinished) {
  const std::string text =
      "{\"run\":\"start\",\"version\":\"1.0.8\",\"started\":\"2026-12-13T08:00:00.000+00:00\",\"arguments\":\"l\","
      "\"list\":\"l\",\"options\":[]}\n"
      "{\"line\":1,\"kind\":\"program\",\"planned_ms\":0,\"started_ms\":1,\"pause_ms\":0,\"command\":\"a\","
      "\"pid\":7}\n";
  const auto run = ReadRecord(text);
  ASSERT_TRUE(run.has_value());
  EXPECT_FALSE(run->status.has_value());
  EXPECT_THAT(ReportText(*run, platform::Quoting::posix_shell), HasSubstr("\nUnfinished: the record ends here"));
  EXPECT_THAT(ReportSvg(*run), HasSubstr("(unfinished)"));
  EXPECT_FALSE(ReadRecord("not a record\n").has_value());
}

// One notification for a run in which programs could not start, after the
// last start, unless a person reads standard error; --notify and
// --no-notify decide instead.
TEST(Notify, TellsOfFailedStartsOnceAtTheEnd) {
  const struct {
    const char* name;
    std::string list;
    bool errors_are_read;
    std::vector<std::string_view> words;
    std::vector<std::string> summaries;
  } cases[] = {
      {"one failure", "a\nmissing|1\nb|1\n", false, {}, {"Orvane: a program could not be started"}},
      {"two failures", "missing\nb|1\nmissing|1\n", false, {}, {"Orvane: 2 programs could not be started"}},
      {"a clean run", "a\nb|1\n", false, {}, {}},
      {"standard error read by a person", "a\nmissing|1\n", true, {}, {}},
      {"--notify", "a\nmissing|1\n", true, {"--notify"}, {"Orvane: a program could not be started"}},
      {"--no-notify", "a\nmissing|1\n", false, {"--no-notify"}, {}},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", c.list);
    sim.FailStart("missing");
    sim.notices.SetErrorsAreRead(c.errors_are_read);
    RunWith(sim, c.words);
    std::vector<std::string> summaries;
    for (const auto& notice : sim.notices.notices()) summaries.push_back(notice.summary);
    EXPECT_EQ(summaries, c.summaries) << c.name;
    if (!sim.notices.notices().empty()) {
      EXPECT_THAT(sim.notices.notices()[0].body, ::testing::StartsWith(c.name == std::string("two failures")
                                                                           ? "line 1: missing: No such file"
                                                                           : "line 2: missing: No such file"))
          << c.name;
      EXPECT_THAT(sim.notices.notices()[0].body, HasSubstr("orvane --report")) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// One run of a list at a time: a second one starts nothing, says which run
// holds the list, and records that it ended so.
TEST(Lock, ASecondRunOfTheListStartsNothing) {
  SimPlatform sim;
  sim.SetArgumentString("list|10");
  sim.AddFile("list", "a\nb|1\n");
  sim.files.RunElsewhere("/sim/work/list", 4242);
  EXPECT_EQ(RunWith(sim, {}).exit, ExitStatus::already_running);
  EXPECT_THAT(sim.starts(), IsEmpty());
  EXPECT_EQ(sim.errors(), "orvane: 'list' is being run already (orvane, process 4242): this run starts nothing, "
                          "so that no program starts twice\n");
  ASSERT_EQ(sim.records.records().size(), 1u);
  const auto lines = Lines(sim.records.records().begin()->second);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("path").text, "/sim/work/list");
  EXPECT_EQ(lines[1].at("status").number, 5);
  EXPECT_THAT(ReportText(*ReadRecord(sim.records.records().begin()->second), platform::Quoting::posix_shell),
              HasSubstr("\n0 programs.\nEnded with status 5.\n"));
}

// --report shows the run that started the programs, not a later one that
// was refused for it; the refusal is a note.
TEST(Lock, TheReportShowsTheRunARefusedOneDeferredTo) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  EXPECT_EQ(RunWith(sim, {}).exit, ExitStatus::launched_all);
  sim.files.RunElsewhere("/sim/work/list", 4242);
  EXPECT_EQ(RunWith(sim, {}).exit, ExitStatus::already_running);
  sim.SetArgumentString("");
  EXPECT_EQ(RunWith(sim, {"--report"}).exit, ExitStatus::launched_all);
  EXPECT_THAT(sim.output(), HasSubstr("\n2 programs"));
  EXPECT_THAT(sim.output(), HasSubstr("Ended with status 0.\nA later run, begun 2026-12-13T08:00:00.000+00:00, "
                                      "started nothing: the list was being run already (status 5).\n"));
}

// Only a name a run writes is a run: a planted one numbered beyond them
// never passes for the latest.
TEST(Record, APlantedNameIsNoRun) {
  std::vector<std::string> runs = {"run-18446744073709551615.jsonl", platform::RunName(7)};
  platform::SortNewestFirst(runs);
  EXPECT_EQ(runs.front(), platform::RunName(7));
  EXPECT_EQ(platform::NextRunNumber(runs), 8u);
}

TEST(Lock, ARunHoldsItsListAndOnlyIt) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  sim.files.RunElsewhere("/sim/work/other", 4242);
  EXPECT_EQ(RunWith(sim, {}).exit, ExitStatus::launched_all);
  EXPECT_THAT(sim.files.held(), ElementsAre("/sim/work/list"));
  EXPECT_EQ(sim.starts().size(), 2u);
}

// A list no lock can be taken of still starts its programs (a log-in needs
// them), and the run says so on standard error and in its record.
TEST(Lock, ARunWithoutALockSaysSo) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\nb|1\n");
  sim.files.FailLock("/sim/work/list", std::make_error_code(std::errc::no_lock_available));
  EXPECT_EQ(RunWith(sim, {}).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim.starts().size(), 2u);
  EXPECT_THAT(sim.errors(), HasSubstr("orvane: 'list' cannot be locked (No locks available): a second run of it "
                                      "meanwhile would start its programs again\n"));
  const auto lines = Lines(sim.records.records().begin()->second);
  EXPECT_EQ(lines.at(0).at("lock_error").text, "No locks available");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// What a record holds comes from outside: it is shown as data, and what a
// run cannot have written is passed over, named.
TEST(Report, ShowsWhatARecordHoldsAsData) {
  const std::string start =
      "{\"run\":\"start\",\"version\":\"1.0.8\",\"started\":\"2026-12-13T08:00:00.000+00:00\",\"arguments\":\"l\","
      "\"list\":\"l\",\"options\":[]}\n";
  const std::string text =
      start +
      "{\"line\":1,\"kind\":\"\\u001b]0;PWNED\\u0007\\u001b[2J\",\"planned_ms\":0,\"started_ms\":1,\"pause_ms\":0}\n"
      "{\"line\":2,\"kind\":\"program\",\"planned_ms\":1e300,\"started_ms\":1,\"pause_ms\":0,\"command\":\"a\"}\n"
      "{\"line\":3,\"kind\":\"program\",\"planned_ms\":1e13,\"started_ms\":1,\"pause_ms\":0,\"command\":\"a\"}\n"
      "{\"line\":4,\"kind\":\"program\",\"planned_ms\":1.5,\"started_ms\":1,\"pause_ms\":0,\"command\":\"a\"}\n"
      "not json at all \x1b[2J\n" +
      std::string("{\"line\":5,\0\"x\"}\n", 16) +
      "{\"line\":6,\"kind\":\"program\",\"planned_ms\":9,\"started_ms\":9,\"pause_ms\":0,\"command\":\"b\\ud800c\\udc00d\"}\n"
      "{\"run\":\"end\",\"status\":-1650982912,\"ended_ms\":9}\n";
  const auto run = ReadRecord(text);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->lines.size(), 2u);
  EXPECT_EQ(run->lines[1].command, "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d");  // a surrogate alone is U+FFFD
  EXPECT_EQ(run->damaged, (std::vector<int>{3, 4, 5, 6, 7, 9}));
  EXPECT_FALSE(run->status);
  const auto report = ReportText(*run, platform::Quoting::posix_shell);
  EXPECT_THAT(report, HasSubstr("(a \\e]0;PWNED\\a\\e[2J line, nothing starts)"));
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_THAT(report, HasSubstr("Line 3 of the record is damaged: passed over.\n"));

  // --json: the record's lines, written again, and nothing else.
  const auto json = RecordJson(text);
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  EXPECT_EQ(json.find('\0'), std::string::npos);
  EXPECT_THAT(json, ::testing::Not(HasSubstr("not json")));
  EXPECT_THAT(json, ::testing::Not(HasSubstr("1e300")));
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 3);  // the start, lines 1 and 6
  EXPECT_THAT(json, HasSubstr("\"kind\":\"\\u001b]0;PWNED\\u0007\\u001b[2J\""));
}

// Figures as wide as a record holds keep their columns apart; a start a
// run cannot have written (before orvane began) is damage.
TEST(Report, ColumnsStayApart) {
  const std::string text =
      "{\"run\":\"start\",\"version\":\"1.0.8\",\"started\":\"s\",\"arguments\":\"l\",\"list\":\"l\"}\n"
      "{\"line\":1,\"kind\":\"program\",\"planned_ms\":2147483647,\"started_ms\":2147483647,"
      "\"pause_ms\":2147483647,\"command\":\"a\",\"pid\":1}\n"
      "{\"line\":2,\"kind\":\"program\",\"planned_ms\":-1,\"started_ms\":1,\"pause_ms\":0,\"command\":\"a\"}\n";
  const auto run = ReadRecord(text);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->damaged, std::vector<int>{3});
  EXPECT_THAT(ReportText(*run, platform::Quoting::posix_shell), HasSubstr(" 2147483647 ms 2147483647 ms "));
}

TEST(Report, ThePictureIsXmlOfBoundedSize) {
  RecordedRun run;
  run.list = "\xEF\xBF\xBE list \xEF\xBF\xBF";  // U+FFFE, U+FFFF
  run.started = "2026";
  RecordedRun::Line line;
  line.number = 1;
  line.kind = "program";
  line.command = std::string(44, 'x') + "\xC3\xA9\xC3\xA9";  // a character across the cut
  line.started_ms = line.planned_ms = 900'000'000'000;  // 28 years in: far more than a run
  run.lines = {line};
  const auto svg = ReportSvg(run);
  EXPECT_EQ(svg.find("\xEF\xBF\xBE"), std::string::npos);
  EXPECT_EQ(svg.find("\xEF\xBF\xBF"), std::string::npos);
  EXPECT_THAT(svg, HasSubstr("\\uFFFE list \\uFFFF"));
  std::string_view rest = svg;
  while (!rest.empty()) {
    const auto character = NextCharacter(rest);
    ASSERT_TRUE(character.valid) << "a label cut inside a character";
    rest.remove_prefix(character.length);
  }
  EXPECT_LT(svg.size(), 20000u);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A line that waited its whole cap made the log-in that much slower: it is
// told as a failed start is, and the run still ends with status 0.
TEST(Notify, TellsOfALineThatWaitedItsCap) {
  const platform::Condition tray{platform::Condition::Kind::tray, {}};
  const struct {
    const char* name;
    std::string list;
    bool errors_are_read;
    ExitStatus status;
    std::string summary, body;  // none when empty
  } cases[] = {
      {"a wait to the cap", "a\nb|1|tray\n", false, ExitStatus::launched_all,
       "Orvane: a program waited for what never came",
       "line 2: b waited 30 s for tray, which never came, and started then\norvane --report shows the whole run."},
      {"and a failed start", "a\nb|1|tray\nmissing|1\n", false, ExitStatus::some_not_started,
       "Orvane: a program could not be started",
       "line 3: missing: No such file or directory\nline 2: b waited 30 s for tray, which never came, and started "
       "then\norvane --report shows the whole run."},
      {"read on a terminal", "a\nb|1|tray\n", true, ExitStatus::launched_all, "", ""},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", c.list);
    sim.FailStart("missing");
    sim.readiness.NeverHolds(tray);
    sim.notices.SetErrorsAreRead(c.errors_are_read);
    EXPECT_EQ(RunWith(sim, {}).exit, c.status) << c.name;
    if (c.summary.empty()) {
      EXPECT_THAT(sim.notices.notices(), IsEmpty()) << c.name;
      continue;
    }
    ASSERT_EQ(sim.notices.notices().size(), 1u) << c.name;
    EXPECT_EQ(sim.notices.notices()[0].summary, c.summary) << c.name;
    EXPECT_EQ(sim.notices.notices()[0].body, c.body) << c.name;
  }
}

}  // namespace
}  // namespace orvane
