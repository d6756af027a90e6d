// The Windows backend's own rules, on real files, under Wine or Windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/modMain.h"
#include "launcher/text.h"
#include "platform/win32/win32_platform.h"
// After windows.h, which it needs.
#include <shellapi.h>
#include "tests/support/lines.h"

namespace orvane::platform::win32 {
namespace {

using orvane::testing::WholeLines;

TEST(ArgumentsAfterProgramName, FollowsTheRulesForTheFirstToken) {
  const struct {
    const wchar_t* command_line;
    const wchar_t* arguments;
  } cases[] = {
      {L"orvane.exe", L""},
      {L"orvane.exe list.txt|5", L"list.txt|5"},
      {L"orvane.exe  \t list.txt", L"list.txt"},
      {L"\"C:\\Program Files\\Orvane\\orvane.exe\" C:\\My Lists\\a.txt|5",
       L"C:\\My Lists\\a.txt|5"},
      {L"\"C:\\Program Files\\Orvane\\orvane.exe\"\"x\" y", L"\"x\" y"},
      {L"orvane.exe \"C:\\lists\\a.txt\"", L"\"C:\\lists\\a.txt\""},  // quotes stay
      {L"orvane.exe list.txt  ", L"list.txt  "},
      {L"\"unclosed", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArgumentsAfterProgramName(c.command_line), c.arguments);
  }
}

// What orvane.exe hands a helper reads back whole, as the helper's C run time
// and CommandLineToArgvW split it.
TEST(QuotedArgument, ReadsBackAsItWasWhateverItHolds) {
  const std::wstring cases[] = {L"", L"plain", L"two words", L"a \"quote\"", L"C:\\folder\\", L"back\\\"slash",
                                L"tab\tand\nline", L"\\\\server\\share\\", L"trailing \\\\"};
  for (const auto& argument : cases) {
    const auto line = L"program.exe " + QuotedArgument(argument) + L" next";
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(count, 3);
    if (count == 3) {
      EXPECT_EQ(std::wstring(words[1]), argument);
      EXPECT_EQ(std::wstring(words[2]), L"next");
    }
    ::LocalFree(words);
  }
}

// The quotes Windows' callers put around an argument with blanks are no part
// of the list's path: no Windows file name holds one.
TEST(WithoutQuotes, TakesThePairAroundTheStringOrItsFirstField) {
  const struct {
    std::string given, taken;
  } cases[] = {
      {"C:\\My Lists\\a.txt|5", "C:\\My Lists\\a.txt|5"},
      {"\"C:\\My Lists\\a.txt|5\"", "C:\\My Lists\\a.txt|5"},
      {"\"C:\\My Lists\\a.txt\"|5", "C:\\My Lists\\a.txt|5"},
      {"\"C:\\My Lists\\a.txt\"", "C:\\My Lists\\a.txt"},
      {"\"a.txt\"|5|x", "a.txt|5|x"},
      // Not a pair around the path: as written.
      {"\"a\"b.txt|5", "\"a\"b.txt|5"},
      {"\"a.txt", "\"a.txt"},
      {"a.txt|\"5\"", "a.txt|\"5\""},
      {"\"", "\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutQuotes(c.given), c.taken) << c.given;
}

TEST(Utf8, RoundTripsThroughWideCharacters) {
  for (const std::string text : {"", "plain", "Z\xC3\xBCrich", "\xF0\x9F\x98\x80 \xE2\x82\xAC"}) {
    EXPECT_EQ(ToUtf8(ToWide(text)), text);
  }
}

class Files : public ::testing::Test {
 protected:
  Files() {
    dir_ = std::filesystem::temp_directory_path() / ("orvane-test-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(dir_);
  }
  ~Files() override {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::string& contents) {
    const auto path = dir_ / std::filesystem::u8path(name);
    std::ofstream(path, std::ios::binary) << contents;
    return Path(name);
  }
  std::string Path(const std::string& name) const {
    return ToUtf8((dir_ / std::filesystem::u8path(name)).wstring());
  }

  // Looks a command up and starts it, as a run does.
  std::error_code StartProgram(const std::string& command) {
    return platform_.programs.Start(platform_.programs.LookUp(command)).second;
  }

  std::filesystem::path dir_;
  Win32Platform platform_{""};
  const Options options_;
};

TEST_F(Files, ListFileUsableAnswersForRealFiles) {
  const struct {
    const char* name;
    std::function<std::string()> make;
    bool usable;
  } cases[] = {
      {"readable", [&] { return Write("list.txt", "app\r\n"); }, true},
      {"non-ASCII name", [&] { return Write("Z\xC3\xBCrich list.txt", "app\r\n"); }, true},
      {"read-only",
       [&] {
         const auto path = Write("ro.txt", "app\r\n");
         ::SetFileAttributesW(ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY);
         return path;
       },
       true},
      {"missing", [&] { return Path("missing.txt"); }, false},
      {"empty", [&] { return Write("empty.txt", ""); }, false},
      {"directory",
       [&] {
         std::filesystem::create_directory(dir_ / "sub");
         return Path("sub");
       },
       false},
      {"hidden",
       [&] {
         const auto path = Write("hidden.txt", "app\r\n");
         ::SetFileAttributesW(ToWide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
         return path;
       },
       false},
      {"system",
       [&] {
         const auto path = Write("system.txt", "app\r\n");
         ::SetFileAttributesW(ToWide(path).c_str(), FILE_ATTRIBUTE_SYSTEM);
         return path;
       },
       false},
      {"wildcard that matches",
       [&] {
         Write("wild.txt", "app\r\n");
         return Path("wil*.txt");
       },
       false},
      {"quoted path", [&] { return "\"" + Write("q.txt", "app\r\n") + "\""; }, false},
      {"device", [] { return std::string("NUL"); }, false},
  };
  for (const auto& c : cases) {
    modMain state(platform_.roles(), options_);
    EXPECT_EQ(state.ListFileUsable(c.make()), c.usable) << c.name;
  }
}

// The check shares reading, writing and deleting: a list that an editor
// holds open can be checked, and the check does not lock it.
TEST_F(Files, TheCheckNeitherNeedsNorTakesALock) {
  const auto path = Write("open.txt", "app\r\n");
  HANDLE editor = ::CreateFileW(ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  modMain state(platform_.roles(), options_);
  EXPECT_TRUE(state.ListFileUsable(path));
  ::CloseHandle(editor);
}

TEST_F(Files, ReadsUtf8AndTheAnsiCodePage) {
  const auto path = Write("mixed.txt",
                          "\xEF\xBB\xBF" "caf\xC3\xA9|1\r\n"  // UTF-8 with its byte-order mark
                          "caf\xE9|2\r\n");                   // Windows-1252, as older editors wrote
  std::vector<std::string> lines;
  EXPECT_FALSE(platform_.files.ReadLines(path, WholeLines([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  })));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "caf\xC3\xA9|1");
  if (::GetACP() == 1252) {
    EXPECT_EQ(lines[1], "caf\xC3\xA9|2");
  }
  Utf8Checker utf8;
  utf8.Add(lines[1]);
  EXPECT_TRUE(utf8.Valid());
}

// A line is converted whole up to 1 MiB; a longer one, which holds no
// command Windows can start, passes on as read, and the next is converted.
TEST_F(Files, ALineTooLongToConvertPassesOnAsRead) {
  const std::string long_line = std::string(2 << 20, 'x') + "\xE9|1";
  const auto path = Write("long.txt", long_line + "\r\ncaf\xE9|2\r\n");
  std::vector<std::string> lines;
  EXPECT_FALSE(platform_.files.ReadLines(path, WholeLines([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  })));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], long_line);
  Utf8Checker utf8;
  utf8.Add(lines[1]);
  EXPECT_TRUE(utf8.Valid());
}

TEST_F(Files, StartProgramReportsWhatCannotStart) {
  EXPECT_TRUE(StartProgram("C:\\nonexistent\\program.exe --x"));
  EXPECT_TRUE(StartProgram(Path("missing dir\\x.exe")));
  EXPECT_EQ(StartProgram("C:\\x.exe " + std::string(kLongestCommandLine, 'a')),
            std::errc::argument_list_too_long);
  // Windows would cut the command at the NUL and start what comes before it.
  EXPECT_TRUE(StartProgram(std::string("C:\\windows\\system32\\hostname.exe\0junk", 40)));
}

// A path of the build tree as Windows programs under Wine see it.
std::wstring UnderWine(const char* path) { return L"Z:" + std::filesystem::path(path).make_preferred().wstring(); }

// Here, under Wine without a display, Windows cannot make orvane's hidden
// window. Without it no pause would ever end: orvane says so and ends,
// before starting anything, instead of starting one program and hanging.
TEST_F(Files, WithoutItsHiddenWindowOrvaneEndsAtOnce) {
  const auto log = dir_ / "log.txt";
  const auto stamp = ToUtf8(UnderWine(STAMP_EXE));
  const auto list = Write("list.txt", stamp + " " + ToUtf8(log.wstring()) + " a\r\n" + stamp + " " +
                                          ToUtf8(log.wstring()) + " b|0.2\r\n");
  std::wstring command = L"\"" + UnderWine(ORVANE_EXE) + L"\" " + ToWide(list);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
  const DWORD waited = ::WaitForSingleObject(process.hProcess, 20000);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "orvane.exe should end by itself";
  EXPECT_EQ(status, 71u);
  EXPECT_FALSE(std::filesystem::exists(log)) << "no program should have started";
}

}  // namespace
}  // namespace orvane::platform::win32
