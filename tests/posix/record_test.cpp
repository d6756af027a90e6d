// The record of each run on real files: one file a run in the state folder,
// whole lines whatever happens, and a folder that cannot take it changing
// nothing else.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <string>
#include <vector>

#include "launcher/json.h"
#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace testing;
using ::testing::HasSubstr;

class Record : public ProcessTest {
 protected:
  Start How() const { return {.state_home = dir_ / "state"}; }
  std::string Folder() const { return dir_ / "state/orvane"; }

  // The recorded runs, oldest first.
  std::vector<std::string> Runs() const {
    std::vector<std::string> runs;
    if (!std::filesystem::is_directory(Folder())) return runs;
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
      if (entry.path().extension() == ".jsonl") runs.push_back(entry.path().string());
    }
    std::ranges::sort(runs);
    return runs;
  }

  // The run's own lines: those its measuring adds after them, in their own
  // time, are the measuring tests'.
  static std::vector<JsonFields> Lines(const std::string& file) {
    std::vector<JsonFields> lines;
    const auto text = ReadFile(file);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      auto line = ParseJsonObject(std::string_view(text).substr(at, end - at)).value();
      if (!line.contains("measured")) lines.push_back(std::move(line));
    }
    return lines;
  }
};

TEST_F(Record, EachRunIsAFileOfItsOwnWithItsStarts) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.1") + "\n/nonexistent|0.1\n");
  EXPECT_EQ(RunOrvane(dir_, {list}, How()).exit_code, 1);
  auto stamps = WaitForStamps(log_, 2);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::filesystem::status(runs[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto lines = Lines(runs[0]);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].at("pid").number, stamps["a"].pid);
  EXPECT_EQ(lines[2].at("pid").number, stamps["b"].pid);
  EXPECT_GE(lines[2].at("started_ms").number, 100);
  EXPECT_EQ(lines[3].at("error").text, "No such file or directory");
  EXPECT_EQ(lines[4].at("status").number, 1);
}

// Killed mid-list, a run leaves its lines so far, without an end; the runs
// before it stand.
TEST_F(Record, AKilledRunLeavesWholeLinesAndEarlierRunsIntact) {
  const auto quick = dir_.Write("quick", "true\n");
  EXPECT_EQ(RunOrvane(dir_, {quick}, How()).exit_code, 0);
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("never", "|30") + "\n");
  const auto orvane = StartOrvane(dir_, {list}, How());
  ASSERT_NE(orvane, 0);
  ASSERT_EQ(WaitForStamps(log_, 1).count("a"), 1u);
  // The first line is recorded right after the first start.
  for (int waited = 0; waited < 100 && (Runs().size() < 2 || Lines(Runs()[1]).size() < 2); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(orvane, SIGKILL);
  WaitForOrvane(dir_, orvane);

  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(Lines(runs[0]).back().at("run").text, "end");
  const auto killed = Lines(runs[1]);
  ASSERT_EQ(killed.size(), 2u);
  EXPECT_EQ(killed[1].at("line").number, 1);
  const auto report = RunOrvane(dir_, {"--report"}, How());
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_THAT(report.output, HasSubstr("\nUnfinished: the record ends here"));
}

// A folder that cannot take the record, or may not: one line on standard
// error, and the run as it would be without a record.
TEST_F(Record, AFolderThatCannotTakeItChangesNothingElse) {
  const struct {
    const char* name;
    std::function<void(const std::string& folder)> make;
    bool needs_root;
    const char* why;  // as the line says it
  } cases[] = {
      {"a file in its place", [](const std::string& folder) {
         std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
         std::ofstream(folder) << "not a folder\n";
       }, false, "it is a link or a file, not a folder"},
      {"another user's folder", [](const std::string& folder) {
         std::filesystem::create_directories(folder);
         EXPECT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
       }, true, "another user owns it, or others can write to it: set HOME or XDG_STATE_HOME"},
      {"a folder every user can write to", [](const std::string& folder) {
         std::filesystem::create_directories(folder);
         ::chmod(folder.c_str(), 0777);
       }, false, "another user owns it, or others can write to it: set HOME or XDG_STATE_HOME"},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    std::filesystem::remove_all(dir_ / "state");
    std::filesystem::remove(log_);
    c.make(Folder());
    const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.05") + "\n");
    const auto ended = RunOrvane(dir_, {list}, How());
    EXPECT_EQ(ended.exit_code, 0) << c.name;
    EXPECT_EQ(WaitForStamps(log_, 2).size(), 2u) << c.name;
    EXPECT_THAT(ended.error_output, ::testing::StartsWith("orvane: this run is not recorded in '" + Folder() + "': " +
                                                          c.why))
        << c.name;
    EXPECT_EQ(std::count(ended.error_output.begin(), ended.error_output.end(), '\n'), 1) << c.name;
    if (std::filesystem::is_directory(Folder())) {
      EXPECT_TRUE(std::filesystem::is_empty(Folder())) << c.name;
    }
  }
}

TEST_F(Record, TwoRunsAtOnceEachKeepTheirOwn) {
  const auto first = dir_.Write("first", StampLine("a") + "\n" + StampLine("b", "|0.2") + "\n");
  const auto second = dir_.Write("second", StampLine("c") + "\n" + StampLine("d", "|0.2") + "\n");
  const TempDir other;
  const auto one = StartOrvane(dir_, {first}, How());
  const auto two = StartOrvane(other, {second}, How());
  EXPECT_EQ(WaitForOrvane(dir_, one).exit_code, 0);
  EXPECT_EQ(WaitForOrvane(other, two).exit_code, 0);
  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    const auto lines = Lines(run);
    ASSERT_EQ(lines.size(), 4u) << run;
    EXPECT_EQ(lines.back().at("status").number, 0) << run;
  }
}

TEST_F(Record, KeepsTheLatestTwentyRuns) {
  const auto list = dir_.Write("list", "true\n");
  std::string oldest;
  for (int run = 0; run < 25; ++run) {
    ASSERT_EQ(RunOrvane(dir_, {list}, How()).exit_code, 0);
    if (run == 0) oldest = Runs().front();
  }
  const auto runs = Runs();
  EXPECT_EQ(runs.size(), 20u);
  EXPECT_TRUE(std::ranges::find(runs, oldest) == runs.end());
}

TEST_F(Record, WithoutAStateFolderItSaysWhy) {
  const auto list = dir_.Write("list", "true\n");
  const auto ended = RunOrvane(dir_, {list}, {.environment = {{"HOME", std::nullopt}, {"XDG_STATE_HOME", std::nullopt}}});
  EXPECT_EQ(ended.exit_code, 0);
  EXPECT_EQ(ended.error_output, "orvane: this run is not recorded: no state folder is named (set HOME or XDG_STATE_HOME)\n");
}

// Runs keep the order they began in, whatever the wall clock says: a clock
// set back (before time is synchronised at log-in) must not make the new
// run's record the first to go, nor hide it behind older ones.
TEST_F(Record, RunsKeepTheirOrderWhenTheClockIsBehind) {
  std::filesystem::create_directories(Folder());
  ::chmod(Folder().c_str(), 0700);
  const auto old = dir_.Write("old", "true\n");
  for (int run = 0; run < 20; ++run) {
    // As older versions named records: by a clock that was ahead then.
    std::ofstream(Folder() + "/20991231T2359" + std::to_string(10 + run) + ".000Z-1.jsonl")
        << "{\"run\":\"start\",\"list\":\"" << old << "\",\"options\":[]}\n";
  }
  const auto list = dir_.Write("list", "true\n");
  EXPECT_EQ(RunOrvane(dir_, {list}, How()).exit_code, 0);
  EXPECT_EQ(Runs().size(), 20u);
  const auto report = RunOrvane(dir_, {"--report"}, How());
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_THAT(report.output, ::testing::StartsWith("The run of '" + list + "'"));
}

// --report LISTFILE finds a list's runs however the list is named.
TEST_F(Record, ReportFindsAListByItsFileNotItsSpelling) {
  dir_.Write("one.list", "true\n");
  const TempDir elsewhere;
  elsewhere.Write("one.list", "true\n");
  EXPECT_EQ(RunOrvane(dir_, {"./one.list"}, {.working_directory = dir_.path(), .state_home = dir_ / "state"})
                .exit_code,
            0);
  for (const auto& [named, from, found] : std::initializer_list<std::tuple<std::string, std::string, bool>>{
           {"one.list", dir_.path(), true},
           {dir_ / "one.list", elsewhere.path(), true},
           {dir_.path().string() + "/../" + dir_.path().filename().string() + "/one.list", elsewhere.path(), true},
           {"./one.list", elsewhere.path(), false}}) {
    const auto report =
        RunOrvane(dir_, {"--report", named}, {.working_directory = from, .state_home = dir_ / "state"});
    EXPECT_EQ(report.exit_code, found ? 0 : 4) << named << " from " << from;
  }
}

// --report reads only what the record writer would write: a run planted in
// a folder others can write to is not shown as the user's.
TEST_F(Record, ReportReadsNoFolderTheWriterRefuses) {
  std::filesystem::create_directories(Folder());
  std::ofstream(Folder() + "/run-0000000001.jsonl")
      << "{\"run\":\"start\",\"list\":\"planted\",\"options\":[]}\n";
  ::chmod(Folder().c_str(), 0777);
  const auto report = RunOrvane(dir_, {"--report"}, How());
  EXPECT_EQ(report.exit_code, 4);
  EXPECT_THAT(report.output, ::testing::IsEmpty());
  EXPECT_THAT(report.error_output, HasSubstr("are not read: another user owns it, or others can write to it"));
}

}  // namespace
}  // namespace orvane
