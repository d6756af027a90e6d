// Measuring each program after its start, on real processes: the figures
// of a program with a known amount of work and of one that idles, the work
// of its children counted, a helper that ends by itself, and none with
// --measure=0. Each program's work is a fixed number of rounds (orvane_work),
// whose CPU time the test measures alone first: the bounds are generous, as
// a busy machine shifts CPU time a little, and catch what matters (children
// missed, nothing counted, an idler counted as busy).
#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/json.h"
#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kRounds = 400;

class Measure : public ProcessTest {
 protected:
  Start How() const { return {.state_home = dir_ / "state"}; }

  // The newest run's record.
  std::string Newest() const {
    std::string newest;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "state/orvane")) {
      if (entry.path().extension() == ".jsonl") newest = std::max(newest, entry.path().string());
    }
    return newest;
  }

  std::string Record() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "state/orvane")) {
      if (entry.path().extension() == ".jsonl") return entry.path().string();
    }
    return {};
  }

  // The record's lines of figures by the list's line, once `count` are there
  // or `most` has passed.
  std::map<int, JsonFields> Figures(std::size_t count, std::chrono::seconds most = 60s) const {
    std::map<int, JsonFields> figures;
    for (const auto deadline = std::chrono::steady_clock::now() + most;
         figures.size() < count && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      figures.clear();
      const auto text = ReadFile(Record());
      for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto line = ParseJsonObject(std::string_view(text).substr(at, end - at));
        if (line && line->contains("measured")) figures[static_cast<int>(line->at("measured").number)] = *line;
      }
    }
    return figures;
  }

  // Whether a process still runs with the run's record among its words.
  bool HelperRuns(const std::string& record) const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const auto words = ReadFile(entry.path() / "cmdline");
      if (words.find(record) != std::string::npos && words.find("orvane-measure") != std::string::npos) return true;
    }
    return false;
  }

  // The CPU time of `kRounds` rounds of work on this machine, alone.
  static double WorkAloneMs() {
    rusage before{}, after{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(WORK_EXE, WORK_EXE, "work", std::to_string(kRounds).c_str(), "/dev/null", "alone", nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::getrusage(RUSAGE_CHILDREN, &after);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
    return ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
  }

  std::string Work(const std::string& name) const {
    return Quoted(WORK_EXE) + " work " + std::to_string(kRounds) + " /dev/null " + name;
  }
};

TEST_F(Measure, ABurnerItsChildrenAndAnIdlerGetTheirFigures) {
  const double alone = WorkAloneMs();
  ASSERT_GT(alone, 50);
  // Each stays a moment after its work, so that the last of it is seen.
  const auto list = dir_.Write(
      "list", "sh -c '" + Work("one") + "; sleep 1.5'\n" + "sleep 2|0.1\n" + "sh -c '" + Work("a") + " & " +
                  Work("b") + "; wait; sleep 1.5'|0.1\n");
  ASSERT_EQ(RunOrvane(dir_, {"--measure=20", list}, How()).exit_code, 0);
  const auto figures = Figures(3);
  ASSERT_EQ(figures.size(), 3u);
  const auto cpu = [&](int line) { return figures.at(line).at("cpu_ms").number; };
  EXPECT_GT(cpu(1), alone * 0.5);
  EXPECT_LT(cpu(1), alone * 2);
  EXPECT_LT(cpu(2), 50);
  // Two workers under one shell: both counted.
  EXPECT_GT(cpu(3), alone * 1.2);
  EXPECT_LT(cpu(3), alone * 4);
  for (const auto& [line, fields] : figures) {
    EXPECT_EQ(fields.at("source").text, "tree") << line;
    EXPECT_EQ(fields.at("window_ms").number, 20000) << line;
    EXPECT_GT(fields.at("peak_memory_bytes").number, 0) << line;
    // Each ended well within its window, and its burst was over by then.
    EXPECT_EQ(fields.at("ended_ms").kind, JsonValue::Kind::number) << line;
    EXPECT_LE(fields.at("burst_end_ms").number, fields.at("ended_ms").number) << line;
  }
  // The idler's burst was over at once; the burner's not before its work.
  EXPECT_LT(figures.at(2).at("burst_end_ms").number, figures.at(2).at("ended_ms").number);
  EXPECT_GT(figures.at(1).at("burst_end_ms").number, 0);

  const auto report = RunOrvane(dir_, {"--report"}, How());
  EXPECT_THAT(report.output, HasSubstr("over its first 20 s (its processes): CPU "));
  EXPECT_THAT(report.output, HasSubstr("; impact Low\n"));  // the idler
}

// A program that runs on is measured for its window alone, and the helper
// ends by itself soon after, with the run long over.
TEST_F(Measure, TheHelperEndsAfterTheWindowOfTheLastStart) {
  const auto list = dir_.Write("list", "sleep 60\n");
  ASSERT_EQ(RunOrvane(dir_, {"--measure=1", list}, How()).exit_code, 0);
  const auto record = Record();
  const auto figures = Figures(1, 30s);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures.at(1).at("ended_ms").kind, JsonValue::Kind::null);
  EXPECT_EQ(figures.at(1).at("window_ms").number, 1000);
  bool runs = true;
  for (int waited = 0; waited < 100 && (runs = HelperRuns(record)); ++waited) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(runs);
  // The program itself is the test's to end.
  const auto text = ReadFile(record);
  const auto at = text.find("\"pid\":");
  ASSERT_NE(at, std::string::npos);
  ::kill(std::stoi(text.substr(at + 6)), SIGTERM);
}

TEST_F(Measure, NothingIsMeasuredWithMeasureZero) {
  const auto list = dir_.Write("list", "sleep 1\n");
  ASSERT_EQ(RunOrvane(dir_, {"--measure=0", list}, How()).exit_code, 0);
  const auto record = Record();
  EXPECT_FALSE(HelperRuns(record));
  std::this_thread::sleep_for(1500ms);  // past the program's end
  const auto text = ReadFile(record);
  EXPECT_THAT(text, Not(HasSubstr("\"measure")));
}

// Each kind of suggestion, from the records of real runs: a pause longer
// than the program before needs, two heavy starts that run into each other
// (a longer pause, or --settle where their bursts vary), a condition that
// always held at once, one that never held; and none before three log-ins.
TEST_F(Measure, SuggestsABetterListFromRealRuns) {
  const auto here = dir_.Write("here", "");
  const auto burner = [&](const std::string& name) {
    return Quoted(WORK_EXE) + " work 3000 /dev/null " + name;
  };
  const auto list = dir_.Write("list", "sleep 3\n" + burner("a") + "|2\n" + burner("b") + "|0.2\ntrue|0.1|file=" +
                                           here + "\ntrue|0.1|file=" + (dir_ / "never") + "\n");
  std::string said;
  for (int run = 1; run <= 3; ++run) {
    ASSERT_EQ(RunOrvane(dir_, {"--measure=5", "--wait-at-most=1", list}, How()).exit_code, 0) << run;
    // The next log-in once this one's figures are in, one line a program.
    for (int waited = 0; waited < 600; ++waited) {
      const auto text = ReadFile(Newest());
      int figures = 0;
      for (std::size_t at = 0; (at = text.find("{\"measured\":", at)) != std::string::npos; ++at) ++figures;
      if (figures == 5) break;
      std::this_thread::sleep_for(100ms);
    }
    said = RunOrvane(dir_, {"--report", "--suggest", list}, How()).output;
    if (run == 2) {
      EXPECT_THAT(said, HasSubstr("have figures from 2 log-ins; suggestions need 3: 1 more log-in"));
      EXPECT_THAT(RunOrvane(dir_, {"--check", list}, How()).output, Not(HasSubstr("suggests changes")));
    }
  }
  EXPECT_THAT(said, HasSubstr("--- " + list + "\n+++ " + list + " (suggested)\n"));
  // Shortened to about when the idler was first looked at (a busy machine
  // looks later), well within the second the pause must gain.
  const auto shortened = "@@ -2 +2 @@\n-" + burner("a") + "|2\n+" + burner("a") + "|";
  const auto at = said.find(shortened);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_LE(std::stod(said.substr(at + shortened.size())), 1.0) << said;
  std::string records;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "state/orvane")) {
    if (entry.path().extension() == ".jsonl") records += ReadFile(entry.path().string());
  }
  EXPECT_THAT(said, HasSubstr("@@ -4 +4 @@\n-true|0.1|file=" + here + "\n+true|0.1\n")) << records;
  EXPECT_THAT(said, HasSubstr("Line 5 waited its whole cap"));
  // However busy the machine made the burners, the second is not left 0.2 s
  // after the first: a longer pause, or --settle.
  EXPECT_TRUE(said.find("@@ -3 +3 @@") != std::string::npos ||
              said.find("so no one pause fits: --settle") != std::string::npos)
      << said;
  EXPECT_THAT(said, HasSubstr("The log-in's last start came at "));
  EXPECT_THAT(RunOrvane(dir_, {"--check", list}, How()).output,
              HasSubstr("What its programs cost in 3 log-ins suggests changes to this list: orvane --report "
                        "--suggest " + Quoted(list) + "\n"));
  EXPECT_EQ(ReadFile(list).find("|0.1\n" + burner("b")), std::string::npos);  // never written
}

}  // namespace
}  // namespace orvane
