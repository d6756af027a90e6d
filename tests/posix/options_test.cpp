// The built orvane's options and --check on the POSIX backend.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class Options : public ProcessTest {
 protected:
  // Orvane has ended; a program it started would have noted so by now.
  bool NothingStarted() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ReadFile(log_).empty();
  }
};

TEST_F(Options, HelpAndVersionAnswerOnStandardOutput) {
  const auto help = RunOrvane(dir_, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.output, StartsWith("Usage: orvane [OPTION]... 'LISTFILE[|SECONDS]'\n"));
  EXPECT_THAT(help.error_output, IsEmpty());
  const auto version = RunOrvane(dir_, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "orvane 1.0.8\n");
}

TEST_F(Options, AnUnknownOptionIsAUsageError) {
  const auto list = dir_.Write("list", StampLine("a") + "\n");
  const auto ended = RunOrvane(dir_, {"--frobnicate", list});
  EXPECT_EQ(ended.exit_code, 2);
  EXPECT_THAT(ended.error_output, HasSubstr("unknown option '--frobnicate'"));
  EXPECT_TRUE(NothingStarted());
}

// A list really named --help stays reachable.
TEST_F(Options, AListNamedLikeAnOption) {
  dir_.Write("--help", StampLine("a") + "\n");
  for (const std::string way : {"--", "./--help"}) {
    std::filesystem::remove(log_);
    std::vector<std::string> arguments{way};
    if (way == "--") arguments.push_back("--help");
    const auto ended = RunOrvane(dir_, arguments, {.working_directory = dir_.path()});
    EXPECT_EQ(ended.exit_code, 0) << way;
    EXPECT_EQ(WaitForStamps(log_, 1).count("a"), 1u) << way;
  }
}

// What only the real system can say: where PATH finds a program, which
// cannot run, and who can write to the list.
TEST_F(Options, CheckLooksProgramsUpAsTheRunWould) {
  const auto plain = dir_.Write("plain.sh", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  std::filesystem::create_directory(dir_ / "folder");
  const auto list = dir_.Write("list", "true --flag 'two words'\n"
                                       "/nonexistent/program|1\n"
                                       "'unclosed|1\n"
                                       "no-such-program-here|1\n" +
                                           plain + "|1\n" + dir_ / "folder" + "|1\n");
  ::chmod(list.c_str(), 0666);

  const auto ended = RunOrvane(dir_, {"--check", list});

  EXPECT_EQ(ended.exit_code, 3);
  EXPECT_THAT(ended.output, HasSubstr("line 1, at 0 ms, first: starts at once\n"
                                      "    [true] [--flag] [two words]\n"
                                      "    program: /"));
  for (const std::string& problem : std::vector<std::string>{
           "line 2: /nonexistent/program: not found\n", "line 3: a quote is left open\n",
        "line 4: no-such-program-here: not found in PATH\n", "line 5: " + plain + ": not executable\n",
        "line 6: " + dir_ / "folder" + ": a directory, not a program\n",
        "the list file: every user can write to it (chmod o-w)"}) {
    EXPECT_THAT(ended.output, HasSubstr(problem));
  }
  EXPECT_TRUE(NothingStarted());
}

// Where a command runs from is found once, for --check and the run alike: in
// each case where a naive search of PATH would pick another file, the file
// --check names is the one the run starts.
TEST_F(Options, CheckAndRunAgreeOnTheProgramWhereSearchesDiffer) {
  const struct {
    const char* name;
    std::string path;     // orvane's PATH, with @ for the test's folder
    std::string command;  // run in the folder "work"
    std::vector<std::string> tools;  // the folders that hold a runnable "tool"
    std::string in_the_way;          // a folder whose "tool" cannot run ("dir": is a folder)
    std::string runs;                // the folder whose tool runs
  } cases[] = {
      {"an empty entry is the working directory", "/nonexistent::@/b", "tool", {"work", "b"}, "", "work"},
      {"a relative entry", "rel:@/b", "tool", {"work/rel", "b"}, "", "work/rel"},
      {"a folder of that name earlier", "@/a:@/b", "tool", {"b"}, "a/dir", "b"},
      {"a file that cannot run earlier", "@/a:@/b", "tool", {"b"}, "a", "b"},
      {"a name with a slash", "@/b", "sub/tool", {"work/sub", "b"}, "", "work/sub"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const auto root = dir.path().string();
    std::filesystem::create_directories(dir / "work");
    const auto log = dir / "ran.log";
    for (const auto& folder : c.tools) {
      std::filesystem::create_directories(dir / folder);
      const auto tool = dir / (folder + "/tool");
      dir.Write(folder + "/tool", "#!/bin/sh\necho " + tool + " >> " + Quoted(log) + "\n");
      ::chmod(tool.c_str(), 0755);
    }
    if (c.in_the_way == "a/dir") {
      std::filesystem::create_directories(dir / "a/tool");
    } else if (!c.in_the_way.empty()) {
      std::filesystem::create_directories(dir / c.in_the_way);
      dir.Write(c.in_the_way + "/tool", "#!/bin/sh\necho wrong >> " + Quoted(log) + "\n");
      ::chmod((dir / (c.in_the_way + "/tool")).c_str(), 0644);
    }
    std::string path = c.path;
    for (auto at = path.find('@'); at != std::string::npos; at = path.find('@')) path.replace(at, 1, root);
    const auto list = dir.Write("list", c.command + "\n");
    const Start how{.working_directory = dir / "work", .path = path};

    const auto checked = RunOrvane(dir, {"--check", list}, how);
    const auto at = checked.output.find("    program: ");
    ASSERT_NE(at, std::string::npos) << c.name << ": " << checked.output;
    const auto program = checked.output.substr(at + 13, checked.output.find('\n', at) - at - 13);
    EXPECT_EQ(RunOrvane(dir, {list}, how).exit_code, 0) << c.name;
    std::string ran;
    for (int waited = 0; waited < 500 && (ran = ReadFile(log)).empty(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const auto named = std::filesystem::weakly_canonical(std::filesystem::path(dir / "work") / program);
    EXPECT_EQ(named, std::filesystem::weakly_canonical(dir / (c.runs + "/tool"))) << c.name;
    EXPECT_EQ(ran, dir / (c.runs + "/tool") + "\n") << c.name;
  }
}

TEST_F(Options, CheckOfAnUnusableListShowsNoDialog) {
  const auto ended = RunOrvane(dir_, {"--check", dir_ / "missing"});
  EXPECT_EQ(ended.exit_code, 66);
  EXPECT_THAT(ended.error_output, HasSubstr("': not found."));
  EXPECT_THAT(ended.output, IsEmpty());
}

}  // namespace
}  // namespace orvane
