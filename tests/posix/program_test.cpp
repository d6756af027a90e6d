// The built `orvane` on the POSIX backend, starting real programs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/posix/temp_dir.h"

extern char** environ;

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Ended {
  int status = -1;
  std::string error_output;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Starts orvane with `arguments`; its standard output goes nowhere, its
// standard error to a file (a pipe would stay open as long as any program it
// started runs). Returns 0 when it could not be started.
pid_t StartOrvane(const TempDir& dir, const std::vector<std::string>& arguments) {
  const auto error_file = dir / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{ORVANE_EXE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  const int failed = posix_spawn(&child, ORVANE_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? child : 0;
}

Ended WaitForOrvane(const TempDir& dir, pid_t orvane) {
  if (orvane == 0) return {};
  int status = 0;
  while (waitpid(orvane, &status, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          ReadFile(dir / "stderr")};
}

Ended RunOrvane(const TempDir& dir, const std::vector<std::string>& arguments) {
  return WaitForOrvane(dir, StartOrvane(dir, arguments));
}

// A word for a list line that reaches the program unchanged.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Stamp {
  long long ns = 0;
  pid_t pid = 0;
  pid_t sid = 0;
  std::string arguments;
};

// The stamps in the log, by name, once `count` of them are there (programs
// may still be starting after orvane ended).
std::map<std::string, Stamp> WaitForStamps(const std::string& log, std::size_t count) {
  std::map<std::string, Stamp> stamps;
  for (auto waited = 0ms; waited < 10s; waited += 20ms) {
    stamps.clear();
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string name;
      Stamp stamp;
      fields >> name >> stamp.ns >> stamp.pid >> stamp.sid;
      std::getline(fields, stamp.arguments);
      stamps[name] = stamp;
    }
    if (stamps.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  }
  return stamps;
}

class Program : public ::testing::Test {
 protected:
  // A list line that starts the stamp program as `name`.
  std::string StampLine(const std::string& name, const std::string& rest = "") const {
    return Quoted(STAMP_EXE) + " " + Quoted(log_) + " " + name + rest;
  }

  TempDir dir_;
  std::string log_ = dir_ / "stamps.log";
};

TEST_F(Program, StartsEachProgramAfterItsPauseInASessionOfItsOwn) {
  const auto list = dir_.Write("morning.list", StampLine("a") + "\n" + StampLine("b", "|0.2") +
                                                   "\n" + StampLine("c", "|0.3") + "\n");

  const auto ended = RunOrvane(dir_, {list});

  EXPECT_EQ(ended.status, 0);
  EXPECT_THAT(ended.error_output, IsEmpty());
  auto stamps = WaitForStamps(log_, 3);
  ASSERT_EQ(stamps.size(), 3u);
  const auto gap_ms = [&](const char* from, const char* to) {
    return (stamps[to].ns - stamps[from].ns) / 1'000'000;
  };
  EXPECT_GE(gap_ms("a", "b"), 200);
  EXPECT_LT(gap_ms("a", "b"), 200 + 2000);
  EXPECT_GE(gap_ms("b", "c"), 300);
  EXPECT_LT(gap_ms("b", "c"), 300 + 2000);
  for (const auto& [name, stamp] : stamps) EXPECT_EQ(stamp.sid, stamp.pid) << name;
}

TEST_F(Program, SkipsAMissingProgramAndKeepsTheSchedule) {
  const auto list = dir_.Write("list", StampLine("a") + "\n/nonexistent/program --x|0.2\n" +
                                           StampLine("c", "|0.3") + "\n");

  const auto ended = RunOrvane(dir_, {list + "|1"});

  EXPECT_EQ(ended.status, 0);
  EXPECT_THAT(ended.error_output, IsEmpty());
  auto stamps = WaitForStamps(log_, 2);
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_GE((stamps["c"].ns - stamps["a"].ns) / 1'000'000, 200 + 300);
}

TEST_F(Program, HandsArgumentsOverUnchanged) {
  const auto list = dir_.Write(
      "list", StampLine("args", " 'two  words' \"dq \\\"x\\\"\" $HOME '?' back\\ slash ''") + "\n");

  EXPECT_EQ(RunOrvane(dir_, {list}).status, 0);

  auto stamps = WaitForStamps(log_, 1);
  EXPECT_EQ(stamps["args"].arguments, " [two  words] [dq \"x\"] [$HOME] [?] [back slash] []");
}

TEST_F(Program, AStartedProgramOutlivesTheLauncher) {
  // The stamp takes its options first.
  const auto list =
      dir_.Write("list", Quoted(STAMP_EXE) + " --linger 60 " + Quoted(log_) + " long\n");

  EXPECT_EQ(RunOrvane(dir_, {list}).status, 0);

  auto stamps = WaitForStamps(log_, 1);
  ASSERT_EQ(stamps.count("long"), 1u);
  const auto pid = stamps["long"].pid;
  EXPECT_EQ(kill(pid, 0), 0) << "the started program should still be running";
  kill(pid, SIGKILL);
}

TEST_F(Program, ReportsEachProblemOnStandardErrorWithItsStatus) {
  const std::string kMessageA =
      "No command line information was providede.\n"
      "Please read the 'Readme.txt' file, Section II-C for further information...Ending\n";
  const std::string kMessageB =
      "The file you specified in the command line does not exist...did you give the "
      "correct and full path of file?\n"
      "Please refer to section II-C of the 'Readme.txt' file...Ending\n";
  const std::string kMessageC =
      "That file you specified did not even contain 1 line of data...who you trying to "
      "fool? :)...Ending\n";
  const auto comments = dir_.Write("comments.list", "* nothing\r\n\r\n   |2\r\n");

  const struct {
    std::vector<std::string> arguments;
    const std::string& message;
    int status;
  } cases[] = {
      {{}, kMessageA, 64},
      {{dir_ / "missing.list"}, kMessageB, 66},
      {{dir_.Write("empty.list", "")}, kMessageB, 66},
      {{comments + "|5"}, kMessageC, 65},
  };
  for (const auto& c : cases) {
    const auto ended = RunOrvane(dir_, c.arguments);
    EXPECT_EQ(ended.status, c.status) << c.message;
    EXPECT_EQ(ended.error_output, c.message);
  }
}

#if defined(__linux__)
// The children of `parent` that have ended but were not reaped.
int CountZombies(pid_t parent) {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream stat(ReadFile(entry.path() / "stat"));
    std::string fields;
    std::getline(stat, fields);
    const auto name_end = fields.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(fields.substr(name_end + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == 'Z') ++zombies;
  }
  return zombies;
}

TEST_F(Program, LeavesNoZombiesWhileItWaits) {
  std::string list = "true\n";
  for (int i = 0; i < 5; ++i) list += "true|0.01\n";
  list += StampLine("last", "|3") + "\n";
  const auto orvane = StartOrvane(dir_, {dir_.Write("list", list)});
  ASSERT_NE(orvane, 0);

  // The quick programs have all ended long before the last pause is over.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(CountZombies(orvane), 0);
  EXPECT_TRUE(ReadFile(log_).empty()) << "orvane should still be waiting";

  EXPECT_EQ(WaitForOrvane(dir_, orvane).status, 0);
}
#endif

// Arguments after the program's name form one string, joined with spaces.
TEST_F(Program, JoinsItsArgumentsIntoOneString) {
  const auto list = dir_.Write("my list", StampLine("a") + "\n");
  EXPECT_EQ(RunOrvane(dir_, {dir_ / "my", "list|2"}).status, 0);
  EXPECT_THAT(WaitForStamps(log_, 1), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace orvane
