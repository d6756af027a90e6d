// The built orvane's options and --check on the POSIX backend.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <tuple>
#include <string>
#include <thread>

#include "launcher/version.h"
#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Fixture for the option tests: each test runs the built orvane on lists in dir_ and checks its
// exit code and outputs, and NothingStarted tells whether the programs' log stayed empty.
class Options : public ProcessTest {
 protected:
  // Orvane has ended; a program it started would have noted so by now.
  bool NothingStarted() const {
    // The pause gives a program orvane may have started time to write its stamp before the log is
    // read; only an empty log afterwards counts as nothing started.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ReadFile(log_).empty();
  }
};

TEST_F(Options, HelpAndVersionAnswerOnStandardOutput) {
  // Run without a list or a state home; --help and --version must answer on standard output with
  // exit code 0 and leave standard error empty.
  const auto help = RunOrvane(dir_, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.output, StartsWith("Usage: orvane [OPTION]... 'LISTFILE[|SECONDS]'\n"));
  EXPECT_THAT(help.error_output, IsEmpty());
  const auto version = RunOrvane(dir_, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // The version output is exactly kVersion and one newline.
  EXPECT_EQ(version.output, std::string(kVersion) + "\n");
}

TEST_F(Options, AnUnknownOptionIsAUsageError) {
  const auto list = dir_.Write("list", StampLine("a") + "\n");
  // An unknown long option fails with exit code 2 even with a valid list after it, and nothing of
  // that list may start.
  const auto ended = RunOrvane(dir_, {"--frobnicate", list});
  EXPECT_EQ(ended.exit_code, 2);
  EXPECT_THAT(ended.error_output, HasSubstr("unknown option '--frobnicate'"));
  EXPECT_TRUE(NothingStarted());
}

// A list really named --help stays reachable.
TEST_F(Options, AListNamedLikeAnOption) {
  // The list file itself is named --help, so passing that name plainly would ask for help instead
  // of running it.
  dir_.Write("--help", StampLine("a") + "\n");
  // Two ways to reach it: "--" ends the options, so the "--help" after it is taken as the list,
  // and "./--help" does not begin with a dash. The log is removed first so each way's stamp is
  // counted alone.
  for (const std::string way : {"--", "./--help"}) {
    std::filesystem::remove(log_);
    std::vector<std::string> arguments{way};
    if (way == "--") arguments.push_back("--help");
    // The working directory is dir_, so both "--help" and "./--help" name the file written above.
    const auto ended = RunOrvane(dir_, arguments, {.working_directory = dir_.path()});
    EXPECT_EQ(ended.exit_code, 0) << way;
    EXPECT_EQ(WaitForStamps(log_, 1).count("a"), 1u) << way;
  }
}

// What only the real system can say: where PATH finds a program, which
// cannot run, and who can write to the list.
TEST_F(Options, CheckLooksProgramsUpAsTheRunWould) {
  // A script with its #! line but mode 0644, so --check must report it as not executable.
  const auto plain = dir_.Write("plain.sh", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  std::filesystem::create_directory(dir_ / "folder");
  // Each line after the first carries one problem: a missing absolute path, an open quote, a name
  // PATH cannot find, the script that cannot run, and a folder. The first line shows how --check
  // prints a good line, its words split and the quotes removed.
  const auto list = dir_.Write("list", "true --flag 'two words'\n"
                                       "/nonexistent/program|1\n"
                                       "'unclosed|1\n"
                                       "no-such-program-here|1\n" +
                                           plain + "|1\n" + dir_ / "folder" + "|1\n");
  ::chmod(list.c_str(), 0666);

  // The list was made writable by every user (0666) just before, which --check must also name.
  const auto ended = RunOrvane(dir_, {"--check", list});

  // Exit code 3 is what --check gives when it finds problems; its report is on standard output.
  EXPECT_EQ(ended.exit_code, 3);
  EXPECT_THAT(ended.output, HasSubstr("line 1, at 0 ms, first: starts at once\n"
                                      "    [true] [--flag] [two words]\n"
                                      "    program: /"));
  // Each problem is matched as a substring, so the order in which --check prints them is not
  // tested.
  for (const std::string& problem : std::vector<std::string>{
           "line 2: /nonexistent/program: not found\n", "line 3: a quote is left open\n",
        "line 4: no-such-program-here: not found in PATH\n", "line 5: " + plain + ": not executable\n",
        "line 6: " + dir_ / "folder" + ": a directory, not a program\n",
        "the list file: every user can write to it (chmod o-w)"}) {
    EXPECT_THAT(ended.output, HasSubstr(problem));
  }
  // --check only inspects: not even the valid first line may run.
  EXPECT_TRUE(NothingStarted());
}

// Where a command runs from is found once, for --check and the run alike: in
// each case where a naive search of PATH would pick another file, the file
// --check names is the one the run starts.
TEST_F(Options, CheckAndRunAgreeOnTheProgramWhereSearchesDiffer) {
  // Each case builds its own folder tree, runs --check and then the real run with the same PATH
  // and working directory, and compares the file --check named with the file whose script wrote to
  // the log.
  const struct {
    const char* name;
    // For example "@/a:@/b" becomes the test folder's path followed by "/a", a colon, and the same
    // path followed by "/b".
    std::string path;     // orvane's PATH, with @ for the test's folder
    std::string command;  // run in the folder "work"
    std::vector<std::string> tools;  // the folders that hold a runnable "tool"
    // With "a", folder a gets a tool of mode 0644 that would log "wrong" if it ran.
    std::string in_the_way;          // a folder whose "tool" cannot run ("dir": is a folder)
    std::string runs;                // the folder whose tool runs
  } cases[] = {
      {"an empty entry is the working directory", "/nonexistent::@/b", "tool", {"work", "b"}, "", "work"},
      {"a relative entry", "rel:@/b", "tool", {"work/rel", "b"}, "", "work/rel"},
      {"a folder of that name earlier", "@/a:@/b", "tool", {"b"}, "a/dir", "b"},
      {"a file that cannot run earlier", "@/a:@/b", "tool", {"b"}, "a", "b"},
      {"a name with a slash", "@/b", "sub/tool", {"work/sub", "b"}, "", "work/sub"},
  };
  // A fresh TempDir for each case keeps one case's tools out of the next case's PATH.
  for (const auto& c : cases) {
    const TempDir dir;
    const auto root = dir.path().string();
    std::filesystem::create_directories(dir / "work");
    const auto log = dir / "ran.log";
    for (const auto& folder : c.tools) {
      std::filesystem::create_directories(dir / folder);
      const auto tool = dir / (folder + "/tool");
      // Each runnable tool appends its own full path to ran.log, so the log tells which file the
      // run started.
      dir.Write(folder + "/tool", "#!/bin/sh\necho " + tool + " >> " + Quoted(log) + "\n");
      ::chmod(tool.c_str(), 0755);
    }
    // "a/dir" is a marker, not a folder name: it makes a/tool itself a folder.
    if (c.in_the_way == "a/dir") {
      std::filesystem::create_directories(dir / "a/tool");
    } else if (!c.in_the_way.empty()) {
      std::filesystem::create_directories(dir / c.in_the_way);
      dir.Write(c.in_the_way + "/tool", "#!/bin/sh\necho wrong >> " + Quoted(log) + "\n");
      ::chmod((dir / (c.in_the_way + "/tool")).c_str(), 0644);
    }
    std::string path = c.path;
    // Replaces each @ in turn with the folder's path, searching again from the start after each
    // replacement.
    for (auto at = path.find('@'); at != std::string::npos; at = path.find('@')) path.replace(at, 1, root);
    const auto list = dir.Write("list", c.command + "\n");
    // --check and the run get the same working directory and PATH, so any difference in what they
    // pick comes from their lookups alone.
    const Start how{.working_directory = dir / "work", .path = path};

    const auto checked = RunOrvane(dir, {"--check", list}, how);
    // The program line is indented four spaces, and "    program: " is 13 characters long, which
    // the next line skips.
    const auto at = checked.output.find("    program: ");
    ASSERT_NE(at, std::string::npos) << c.name << ": " << checked.output;
    // The program's name runs to the end of that line: its length is the newline's position minus
    // at minus 13.
    const auto program = checked.output.substr(at + 13, checked.output.find('\n', at) - at - 13);
    EXPECT_EQ(RunOrvane(dir, {list}, how).exit_code, 0) << c.name;
    std::string ran;
    // The tool may write after orvane has exited, so the log is polled every 20 ms, up to 500
    // times (about 10 seconds), until it is not empty.
    for (int waited = 0; waited < 500 && (ran = ReadFile(log)).empty(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The name --check printed may be relative, as in the "rel" and "sub/tool" cases, so it is
    // resolved from the work folder and both sides are made canonical before comparing.
    const auto named = std::filesystem::weakly_canonical(std::filesystem::path(dir / "work") / program);
    EXPECT_EQ(named, std::filesystem::weakly_canonical(dir / (c.runs + "/tool"))) << c.name;
    // The log must hold exactly one line: the run started that tool once, and no "wrong" tool ran.
    EXPECT_EQ(ran, dir / (c.runs + "/tool") + "\n") << c.name;
  }
}

// An option typed after the list, or an unknown short one, never runs it.
TEST_F(Options, AnOptionAfterTheListIsAUsageError) {
  // A valid list, so any case that started it would show in the log.
  const auto list = dir_.Write("list", StampLine("a") + "\n");
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{list + "|5", "--check"}, "'--check' comes after the list: options go before the list"},
      {{list, "--help"}, "'--help' comes after the list"},
      {{list, "--version"}, "'--version' comes after the list"},
      {{list, "--verbose"}, "'--verbose' comes after the list"},
      {{"--", list + "|5", "--check"}, "'--check' comes after the list"},
      {{"-v", list}, "unknown option '-v'"},
      {{"-x", list}, "unknown option '-x'"},
  };
  // Every case must fail as a usage error with code 2 before anything in the list starts, also
  // when "--" comes before the list and an option follows it.
  for (const auto& c : cases) {
    const auto ended = RunOrvane(dir_, c.arguments);
    EXPECT_EQ(ended.exit_code, 2) << c.says;
    EXPECT_THAT(ended.error_output, HasSubstr(c.says));
    EXPECT_TRUE(NothingStarted()) << c.says;
  }
  // The short forms -h and -V are accepted, unlike -v and -x above.
  EXPECT_THAT(RunOrvane(dir_, {"-h"}).output, StartsWith("Usage: orvane"));
  EXPECT_EQ(RunOrvane(dir_, {"-V"}).output, std::string(kVersion) + "\n");
}

// What the kernel would refuse at the start, --check finds from the same
// lookup, and the run fails at its turn as --check said.
TEST_F(Options, CheckFindsWhatTheRunCannotStart) {
  std::string foreign(52, '\0');  // a whole 32-bit header, for ARM
  foreign.replace(0, 7, "\x7F" "ELF\x01\x01\x01");
  foreign[16] = 2, foreign[18] = 40, foreign[20] = 1;
  std::string many = "true";
  // 800000 extra words of two bytes each add 1,600,000 bytes, so no single word is too long but
  // all of them together are.
  for (int i = 0; i < 800000; ++i) many += " x";
  const struct {
    const char* name;
    std::string file, contents;  // a program to make, when not empty
    std::string command;         // "@" for the program made
    std::string problem, run_says;
  } cases[] = {
      {"a script whose interpreter is missing", "script", "#!/nonexistent/interpreter -x\necho hi\n", "@",
       "@: its #! line names /nonexistent/interpreter, which is not there", "No such file or directory"},
      {"a text file without #!", "text", "echo hi\n", "@",
       "@: not a program this system can run (a script needs a #! line naming its interpreter)",
       "Exec format error"},
      {"a truncated program", "cut", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(13, '\0'), "@",
       "@: not a program this system can run", "Exec format error"},
      {"a program for another machine", "arm", foreign, "@", "@: not a program this system can run",
       "Exec format error"},
      {"one word too long", "", "", "true " + std::string(131072, 'a'),
       "word 2 is 131072 bytes long, longer than the system takes for one word (131071)",
       "Argument list too long"},
      {"too many words", "", "", many, "the words and the environment take ", "Argument list too long"},
  };
  // For each case, --check must report the problem with exit code 3, and the run itself must exit
  // with 1 and show the system's error on standard error.
  for (const auto& c : cases) {
    auto command = c.command, problem = c.problem;
    if (!c.file.empty()) {
      const auto program = dir_.Write(c.file, c.contents);
      ::chmod(program.c_str(), 0755);
      // "@" in both the command and the expected problem becomes the made program's path; cases
      // without a file keep their command as it is.
      command.replace(command.find('@'), 1, program);
      problem.replace(problem.find('@'), 1, program);
    }
    const auto list = dir_.Write("list", command + "\n");
    const auto checked = RunOrvane(dir_, {"--check", list});
    EXPECT_EQ(checked.exit_code, 3) << c.name;
    // Problems are printed on their own line, indented two spaces, so the match fixes both the
    // line number and the start of the message.
    EXPECT_THAT(checked.output, HasSubstr("\n  line 1: " + problem)) << c.name;
    const auto ran = RunOrvane(dir_, {list});
    EXPECT_EQ(ran.exit_code, 1) << c.name;
    EXPECT_THAT(ran.error_output, HasSubstr(": " + c.run_says + "\n")) << c.name;
  }
}

// Gives `user` write access to `path` by an entry of its access list, as
// "setfacl -m u:USER:rw" does.
void GiveWriteTo(const std::string& path, std::uint32_t user, bool folder) {
  // Builds the attribute value by hand: a 4-byte version, then five entries of a 2-byte tag,
  // 2-byte permissions and a 4-byte id, for 4 + 5 × 8 = 44 bytes.
  std::string blob;
  const auto add = [&](std::uint32_t value, int bytes) {
    // Appends the low `bytes` bytes of value, least significant first: add(2, 4) appends 02 00 00
    // 00.
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  add(2, 4);  // the version
  const std::uint32_t none = 0xFFFFFFFF, all = folder ? 7 : 6, read = folder ? 5 : 4;
  // Only the second entry carries `user` as its id; the others carry `none`.
  for (const auto& [tag, permissions, id] : {std::tuple{0x01u, all, none}, std::tuple{0x02u, all, user},
                                             std::tuple{0x04u, read, none}, std::tuple{0x10u, all, none},
                                             std::tuple{0x20u, read, none}}) {
    add(tag, 2), add(permissions, 2), add(id, 4);
  }
  // Sets the attribute on the path itself; if that fails, the test fails, naming the path.
  ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0), 0) << path;
}

// Whoever can change the list, or any folder on its way, chooses what runs
// at log-in; a sticky folder keeps others from replacing what is yours.
TEST_F(Options, CheckNamesWhoElseCanChangeTheList) {
  // Skipped unless run as root, since handing a folder to user 4242 needs it.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user takes root";
  const auto me = std::to_string(::geteuid());
  const struct {
    const char* name;
    // Each make builds its layout in the case's own TempDir and returns the path to pass to
    // --check.
    std::function<std::string(const TempDir&)> make;  // returns the list's path to check
    std::string problem;                              // "@" for the test's folder; empty: none
  } cases[] = {
      {"an access list entry on the file",
       [](const TempDir& d) {
         const auto list = d.Write("list", "true\n");
         GiveWriteTo(list, 4242, false);
         return list;
       },
       "the list file: user 4242 can write to it (setfacl -x u:4242), and whoever can change the list runs "
       "programs as you at log-in"},
      {"an access list entry on its folder",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "lists");
         GiveWriteTo(d / "lists", 4242, true);
         return d.Write("lists/list", "true\n");
       },
       "the list file: the folder '@/lists' on its way: user 4242 can write to it (setfacl -x u:4242), and so "
       "can put a list of their own in its place"},
      {"a link into another user's folder",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "other");
         const auto list = d.Write("other/list", "true\n");
         // The list inside stays the test's own; only its folder passes to user 4242, and the link
         // makes --check follow the path there.
         EXPECT_EQ(::chown((d / "other").c_str(), 4242, 4242), 0);
         std::filesystem::create_symlink(list, d / "link");
         return d / "link";
       },
       "the list file: the folder '@/other' on its way: user 4242 owns it and can change it (sudo chown " + me +
           "), and so can put a list of their own in its place"},
      {"a folder above the list's own open to all",
       [](const TempDir& d) {
         // Only cfg is opened to all (0777), not cfg/orvane below it, so the folder named must be
         // the upper one.
         std::filesystem::create_directories(d / "cfg/orvane");
         ::chmod((d / "cfg").c_str(), 0777);
         return d.Write("cfg/orvane/login.list", "true\n");
       },
       "the list file: the folder '@/cfg' on its way: every user can write to it (chmod o-w), and so can put "
       "a list of their own in its place"},
      {"a sticky folder open to all, holding your file",
       [](const TempDir& d) {
         // The folder is open to all but sticky (01777), so others cannot replace the test's file
         // in it, and --check must find nothing and exit with 0.
         std::filesystem::create_directory(d / "shared");
         ::chmod((d / "shared").c_str(), 01777);
         return d.Write("shared/list", "true\n");
       },
       ""},
  };
  // Each case gets its own TempDir, so one case's changes of mode, owner or access list never
  // reach the next.
  for (const auto& c : cases) {
    const TempDir dir;
    const auto list = c.make(dir);
    auto problem = c.problem;
    // Only the first @ is replaced, as each expected problem names the test's folder once.
    if (const auto at = problem.find('@'); at != std::string::npos) problem.replace(at, 1, dir.path().string());
    const auto checked = RunOrvane(dir, {"--check", list});
    if (problem.empty()) {
      EXPECT_EQ(checked.exit_code, 0) << c.name << ": " << checked.output;
    } else {
      EXPECT_EQ(checked.exit_code, 3) << c.name;
      // The whole problem must appear as one line, after a newline and a two-space indent.
      EXPECT_THAT(checked.output, HasSubstr("\n  " + problem + "\n")) << c.name;
    }
  }
}

TEST_F(Options, CheckOfAnUnusableListShowsNoDialog) {
  // The list does not exist: exit code 66, a message ending in "': not found." on standard error,
  // and nothing on standard output.
  const auto ended = RunOrvane(dir_, {"--check", dir_ / "missing"});
  EXPECT_EQ(ended.exit_code, 66);
  EXPECT_THAT(ended.error_output, HasSubstr("': not found."));
  EXPECT_THAT(ended.output, IsEmpty());
}

}  // namespace
}  // namespace orvane
