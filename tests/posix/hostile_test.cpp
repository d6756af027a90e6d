// Strange list paths, strange list files, strange commands and signals: the
// built orvane ends in one of its own ways every time, in bounded time.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/posix/orvane_process.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int kLaunchedAll = 0, kSomeNotStarted = 1, kListEmpty = 65, kListFileUnusable = 66;

using Hostile = ProcessTest;

TEST_F(Hostile, ListPathsThatNameNoUsableFile) {
  const struct {
    const char* name;
    std::function<std::string(const TempDir&)> make;
  } cases[] = {
      {"fifo",
       [](const TempDir& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         return d / "fifo";
       }},
      {"directory", [](const TempDir& d) { return d / "."; }},
      {"/dev/zero", [](const TempDir&) { return std::string("/dev/zero"); }},
      {"/dev/null", [](const TempDir&) { return std::string("/dev/null"); }},
      {"symlink loop",
       [](const TempDir& d) {
         std::filesystem::create_symlink(d / "loop", d / "loop");
         return d / "loop";
       }},
      {"dangling symlink",
       [](const TempDir& d) {
         std::filesystem::create_symlink(d / "gone", d / "link");
         return d / "link";
       }},
      {"path too long", [](const TempDir& d) { return d / std::string(5000, 'x'); }},
      {"name too long", [](const TempDir& d) { return d / std::string(300, 'x'); }},
      {"only blanks", [](const TempDir&) { return std::string("   "); }},
      {"only a bar", [](const TempDir&) { return std::string("|"); }},
      {"bar and blanks", [](const TempDir& d) { return d.Write("list", "true\n") + " |"; }},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const auto ended = RunOrvane(dir, {c.make(dir)});
    EXPECT_EQ(ended.exit_code, kListFileUnusable) << c.name;
    EXPECT_THAT(ended.error_output, HasSubstr("does not exist")) << c.name;
  }
}

// As root every file is readable, so the unreadable case runs as nobody,
// from a copy of orvane that nobody may run wherever the build tree is.
TEST_F(Hostile, AListFileWithoutReadPermission) {
  const auto list = dir_.Write("list", StampLine("a") + "\n");
  ::chmod(list.c_str(), 0200);
  ::chmod(dir_.path().c_str(), 0755);
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    const auto ended = RunOrvane(dir_, {list});
    EXPECT_EQ(ended.exit_code, kListFileUnusable);
    return;
  }
  const auto orvane = dir_ / "orvane";
  std::filesystem::copy_file(ORVANE_EXE, orvane);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(100);
    ::execl(orvane.c_str(), orvane.c_str(), list.c_str(), static_cast<char*>(nullptr));
    ::_exit(101);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kListFileUnusable) << "100: could not become nobody; 101: could not run orvane";
}

TEST_F(Hostile, ListContentsThatAreNotPlainText) {
  const std::string utf16_bom = "\xFF\xFE";
  std::string utf16 = utf16_bom;
  for (const char c : StampLine("u") + "\r\n") utf16 += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string contents;
    int exit_code;
    std::vector<std::string> started;
  } cases[] = {
      {"NUL bytes",
       StampLine("a") + "\n" + StampLine("b", std::string("|0.1\0junk", 9)) + "\n" +
           std::string("bad\0program|0.1\n", 16) + StampLine("c", "|0.1") + "\n",
       kSomeNotStarted, {"a", "b", "c"}},
      {"invalid UTF-8", StampLine("a", " \xFF\xC0\x80 \xED\xA0\x80") + "\n", kLaunchedAll, {"a"}},
      {"lone CR line ends", StampLine("a") + "\r" + StampLine("b", "|0.1") + "\r", kLaunchedAll,
       {"a", "b"}},
      {"UTF-16 with byte-order mark", utf16, kLaunchedAll, {"u"}},
      {"only comments and blanks", "*\n\n  \n\t*\n   |1\n", kListEmpty, {}},
      {"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0", 20),
       kSomeNotStarted, {}},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    std::filesystem::remove(log_);
    const auto ended = RunOrvane(dir, {dir.Write("list", c.contents)});
    EXPECT_EQ(ended.exit_code, c.exit_code) << c.name;
    const auto stamps = WaitForStamps(log_, c.started.size());
    std::vector<std::string> started;
    for (const auto& [name, stamp] : stamps) started.push_back(name);
    EXPECT_EQ(started, c.started) << c.name;
  }
}

TEST_F(Hostile, InvalidUtf8ReachesTheProgramUnchanged) {
  const auto list = dir_.Write("list", StampLine("a", " \xFF\xC0\x80") + "\n");
  EXPECT_EQ(RunOrvane(dir_, {list}).exit_code, kLaunchedAll);
  EXPECT_EQ(WaitForStamps(log_, 1)["a"].arguments, " [\xFF\xC0\x80]");
}

// Memory stays bounded whatever a line holds: no line is held whole, at
// most two fields of one are kept, a command longer than the system can
// start is not kept at all, and blank and comment lines keep nothing.
TEST_F(Hostile, MemoryStaysBoundedWhateverALineHolds) {
  constexpr long kBoundKib = 32 * 1024;
  const std::string kMiB20(20 << 20, ' ');
  const struct {
    const char* name;
    std::string line;       // between a first and a last program
    off_t hole_after = 0;   // a sparse run of NUL bytes this long follows `line`
    std::string line_end;   // ... and then this
  } cases[] = {
      {"20 MiB of bars", StampLine("b", "|0.01") + std::string(20 << 20, '|'), 0, "\n"},
      {"a 2 GiB sparse command", "", off_t{2} << 30, "|0.01\n"},
      {"20 MiB of digits in the pause", StampLine("b", "|0.01") + std::string(20 << 20, '0'), 0, "\n"},
      {"a 20 MiB comment after the last program", "", 0, ""},
      {"20 MiB of spaces after the last program", "", 0, ""},
  };
  // The run time's own footprint in this build, sanitizers and all.
  const auto baseline =
      RunOrvane(dir_, {dir_.Write("small", StampLine("a") + "\n")}, {.measure_peak = true}).peak_rss_kib;
  for (const auto& c : cases) {
    std::filesystem::remove(log_);
    const auto list = dir_ / "list";
    {
      std::ofstream out(list, std::ios::binary | std::ios::trunc);
      out << StampLine("a") << "\n" << c.line;
    }
    if (c.hole_after > 0) {
      ASSERT_EQ(::truncate(list.c_str(), static_cast<off_t>(std::filesystem::file_size(list)) + c.hole_after), 0);
    }
    {
      std::ofstream out(list, std::ios::binary | std::ios::app);
      out << c.line_end << StampLine("c", "|0.01") << "\n";
      if (std::string_view(c.name).starts_with("a 20 MiB comment")) out << "* " << kMiB20 << "\n";
      if (std::string_view(c.name).starts_with("20 MiB of spaces")) out << kMiB20 << "\n";
    }
    const auto ended = RunOrvane(dir_, {list}, {.measure_peak = true});
    // The command too long to start fails at its turn.
    EXPECT_EQ(ended.exit_code, c.hole_after > 0 ? kSomeNotStarted : kLaunchedAll) << c.name;
    const auto program_b = c.line.find(" b|") != std::string::npos;
    const auto stamps = WaitForStamps(log_, program_b ? 3 : 2);
    EXPECT_TRUE(stamps.count("a") == 1 && stamps.count("b") == (program_b ? 1u : 0u) &&
                stamps.count("c") == 1)
        << c.name;
    EXPECT_LT(ended.peak_rss_kib - baseline, kBoundKib) << c.name;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ended.peak_rss_kib, kBoundKib) << c.name;
#endif
    RecordProperty(c.name, std::to_string(ended.peak_rss_kib) + " KiB");
  }
  std::filesystem::remove(dir_ / "list");
}

// Only the first 32768 lines count: a program on line 40000 never starts,
// and the list ends at once after its only program within range.
TEST_F(Hostile, FortyThousandLines) {
  std::string contents = StampLine("a") + "\n";
  for (int line = 1; line < 39999; ++line) contents += "* filler\n";
  contents += StampLine("late") + "\n";
  const auto ended = RunOrvane(dir_, {dir_.Write("list", contents)});

  EXPECT_EQ(ended.exit_code, kLaunchedAll);
  std::this_thread::sleep_for(200ms);
  const auto stamps = WaitForStamps(log_, 1);
  EXPECT_EQ(stamps.count("a"), 1u);
  EXPECT_EQ(stamps.count("late"), 0u);
}

TEST_F(Hostile, CommandsThatCannotRunAreSkipped) {
  const auto script = dir_.Write("script", "echo no interpreter line\n");
  ::chmod(script.c_str(), 0755);
  const auto not_executable = dir_.Write("plain", "#!/bin/sh\necho hi\n");
  ::chmod(not_executable.c_str(), 0644);
  const std::string refused[] = {
      Quoted(dir_ / "."),         // a directory
      Quoted(not_executable),     // no execute permission
      Quoted(script),             // no interpreter line
      "'unbalanced quote",        //
      "trailing\\",               //
      "\t\t",                     // no word at all
      std::string(300, 'p'),      // a name too long
      "/nonexistent/program",     //
  };
  std::string contents = StampLine("first") + "\n";
  for (const auto& command : refused) contents += command + "|0.01\n";
  contents += StampLine("last", "|0.01") + "\n";

  const auto ended = RunOrvane(dir_, {dir_.Write("list", contents)});

  EXPECT_EQ(ended.exit_code, kSomeNotStarted);
  // One line for each, by its line number.
  for (std::size_t line = 2; line < 2 + std::size(refused); ++line) {
    EXPECT_THAT(ended.error_output, HasSubstr("orvane: line " + std::to_string(line) + ": cannot start "));
  }
  EXPECT_EQ(std::count(ended.error_output.begin(), ended.error_output.end(), '\n'),
            static_cast<long>(std::size(refused)));
  EXPECT_EQ(WaitForStamps(log_, 2).size(), 2u);
}

TEST_F(Hostile, AVeryLongArgumentList) {
  std::string arguments;
  for (int i = 0; i < 20000; ++i) arguments += " x";
  const auto list = dir_.Write("list", StampLine("many", arguments) + "\n");

  EXPECT_EQ(RunOrvane(dir_, {list}).exit_code, kLaunchedAll);

  const auto stamp = WaitForStamps(log_, 1)["many"];
  std::size_t count = 0;
  for (auto at = stamp.arguments.find("[x]"); at != std::string::npos;
       at = stamp.arguments.find("[x]", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 20000u);
}

// A FIFO that some writer holds open would block a plain open or read.
TEST_F(Hostile, AFifoWithAWriterDoesNotHang) {
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer_keeps_open = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer_keeps_open, 0);

  const auto ended = RunOrvane(dir_, {fifo});

  EXPECT_EQ(ended.exit_code, kListFileUnusable);
  ::close(writer_keeps_open);
}

TEST_F(Hostile, ASignalDuringAPauseEndsOnlyTheLauncher) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    std::filesystem::remove(log_);
    const auto list = dir_.Write(
        "list", Quoted(STAMP_EXE) + " --linger 60 " + Quoted(log_) + " started\n" +
                    StampLine("never", "|30") + "\n");
    const auto orvane = StartOrvane(dir_, {list});
    ASSERT_NE(orvane, 0);
    auto stamps = WaitForStamps(log_, 1);
    ASSERT_EQ(stamps.count("started"), 1u);

    ::kill(orvane, signal);
    const auto ended = WaitForOrvane(dir_, orvane);

    EXPECT_EQ(ended.signal, signal);
    EXPECT_EQ(::kill(stamps["started"].pid, 0), 0) << "the started program keeps running";
    ::kill(stamps["started"].pid, SIGKILL);
    EXPECT_EQ(WaitForStamps(log_, 1).count("never"), 0u);
  }
}

// The sanitizers' own run time needs more stack and address space than
// these limits leave; the plain build runs them.
#if !defined(__SANITIZE_ADDRESS__)
// Runs orvane on `list` in a child under the resource limit `resource`, and
// returns how it ended (the exit code, or 128 + the signal).
int RunUnderLimit(int resource, rlim_t limit, const std::string& list) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit cap{limit, limit};
    if (::setrlimit(resource, &cap) != 0) ::_exit(100);
    ::execl(ORVANE_EXE, ORVANE_EXE, list.c_str(), static_cast<char*>(nullptr));
    ::_exit(101);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST_F(Hostile, ASmallStackLimit) {
  const auto list = dir_.Write("list", StampLine("a") + "\n" + StampLine("b", "|0.01") + "\n");
  EXPECT_EQ(RunUnderLimit(RLIMIT_STACK, 64 * 1024, list), kLaunchedAll);
  EXPECT_EQ(WaitForStamps(log_, 2).size(), 2u);
}

// Splitting this command takes more memory than is left: that start fails,
// and the next still comes on time.
TEST_F(Hostile, AStartThatCannotHaveTheMemoryItNeeds) {
  std::string many;
  for (int i = 0; i < 900000; ++i) many += "x ";
  const auto list = dir_.Write("list", StampLine("a") + "\n" + STAMP_EXE + " " + many + "|0.01\n" +
                                           StampLine("c", "|0.01") + "\n");
  EXPECT_NE(RunUnderLimit(RLIMIT_AS, 40'000'000, list), 128 + SIGABRT);
  const auto stamps = WaitForStamps(log_, 2);
  EXPECT_EQ(stamps.count("a"), 1u);
  EXPECT_EQ(stamps.count("c"), 1u);
}
#endif

#if defined(__linux__)
// A file server (or anyone) holds a write lease on the list: opening it must
// wait for the kernel to break the lease, not take the list for missing.
TEST_F(Hostile, AListUnderALease) {
  const auto list = dir_.Write("list", StampLine("a") + "\n");
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGIO, &ignore, &old);  // the break's notice to the holder
  const int held = ::open(list.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::fcntl(held, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);

  const auto orvane = StartOrvane(dir_, {list});
  ASSERT_NE(orvane, 0);
  std::this_thread::sleep_for(300ms);
  int status = 0;
  EXPECT_EQ(::waitpid(orvane, &status, WNOHANG), 0) << "orvane should wait for the lease to be broken";
  ::fcntl(held, F_SETLEASE, F_UNLCK);  // the holder lets go
  ::close(held);

  EXPECT_EQ(WaitForOrvane(dir_, orvane).exit_code, kLaunchedAll);
  EXPECT_EQ(WaitForStamps(log_, 1).count("a"), 1u);
  ::sigaction(SIGIO, &old, nullptr);
}
#endif

#if defined(__linux__)
// A dialog helper that has ended is never signalled by its number: in a PID
// namespace of its own, a stand-in helper ends at once, and a process takes
// its number over as soon as the number is free; orvane, which gives up on
// the helper, must not kill that process in its place.
TEST_F(Hostile, AnEndedDialogHelpersNumberIsNeverSignalled) {
  if (::geteuid() != 0) GTEST_SKIP() << "a PID namespace of its own takes root";
  std::filesystem::copy_file(ORVANE_EXE, dir_ / "orvane");
  // A child of the stand-in keeps orvane waiting (descriptor 3) until the
  // helper's number is free, in a session of its own (a session's number
  // stays taken while any member lives), takes it for a process that notes
  // its number in "taken", then lets orvane go on.
  const auto helper = dir_.Write("orvane-dialog", R"(#!/bin/sh
setsid sh -c '
  helper=$1
  for i in $(seq 40); do [ -e /proc/$helper ] || break; sleep 0.05; done
  if [ ! -e /proc/$helper ]; then
    echo $((helper - 1)) > /proc/sys/kernel/ns_last_pid
    sh -c "echo \$\$ > taken; exec sleep 30" 3>&- &
    sleep 0.3
  fi' sh $$ &
exit 0
)");
  ::chmod(helper.c_str(), 0755);
  const auto script = "cd " + Quoted(dir_.path().string()) +
                      " && DISPLAY=:97 ./orvane missing.list 2>/dev/null;"
                      " if [ ! -e taken ]; then echo none; elif kill -0 $(cat taken); then echo alive;"
                      " else echo killed; fi";
  const auto outcome = dir_ / "outcome";
  ASSERT_EQ(std::system(("unshare --pid --fork --mount-proc sh -c " + Quoted(script) + " > " + outcome).c_str()), 0);
  const auto said = ReadFile(outcome);
  EXPECT_TRUE(said == "none\n" || said == "alive\n") << said;
}
#endif

TEST_F(Hostile, NowhereToWriteAMessage) {
  for (const auto error : {StandardError::closed, StandardError::broken_pipe}) {
    EXPECT_EQ(RunOrvane(dir_, {}, {.error = error}).exit_code, 64);
    EXPECT_EQ(RunOrvane(dir_, {dir_ / "missing"}, {.error = error}).exit_code, kListFileUnusable);
  }
}

}  // namespace
}  // namespace orvane
