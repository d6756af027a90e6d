// The list-file check and reader on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "launcher/modMain.h"
#include "platform/posix/posix_platform.h"
#include "tests/posix/temp_dir.h"
#include "tests/support/lines.h"

namespace orvane {
namespace {

using platform::posix::PosixPlatform;
using testing::WholeLines;
using testing::TempDir;

// A usable list file is expected to be a non-empty regular file, reached directly or through a
// symlink, whose name does not start with a dot. The path is taken exactly as given, so
// surrounding quotes make it unusable.
TEST(ListFileUsable, AnswersForRealFiles) {
  const struct {
    const char* name;
    // Makes the file in `dir` and returns the path to check.
    std::function<std::string(const TempDir& dir)> make;
    bool usable;
  } cases[] = {
      {"readable", [](const TempDir& d) { return d.Write("list", "app\n"); }, true},
      {"read-only",
       [](const TempDir& d) {
         // Read-only still counts as usable, since only reading is needed.
         const auto path = d.Write("list", "app\n");
         ::chmod(path.c_str(), 0444);
         return path;
       },
       true},
      {"symlink to a file",
       [](const TempDir& d) {
         std::filesystem::create_symlink(d.Write("real", "app\n"), d / "link");
         return d / "link";
       },
       true},
      {"missing", [](const TempDir& d) { return d / "missing"; }, false},
      {"empty", [](const TempDir& d) { return d.Write("list", ""); }, false},
      {"directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "lists");
         return d / "lists";
       },
       false},
      {"hidden", [](const TempDir& d) { return d.Write(".list", "app\n"); }, false},
      {"quoted path",
       [](const TempDir& d) { return "\"" + d.Write("my list", "app\n") + "\""; }, false},
      {"fifo",
       [](const TempDir& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         return d / "fifo";
       },
       false},
      {"dangling symlink",
       [](const TempDir& d) {
         // A symlink to nothing fails like a missing file.
         std::filesystem::create_symlink(d / "gone", d / "link");
         return d / "link";
       },
       false},
      {"path through a file",
       [](const TempDir& d) { return d.Write("list", "app\n") + "/list"; }, false},
      {"device", [](const TempDir&) { return std::string("/dev/null"); }, false},
      {"empty path", [](const TempDir&) { return std::string(); }, false},
  };
  // Each case gets a fresh directory and platform, so nothing left by an earlier case can change
  // the answer.
  for (const auto& c : cases) {
    const TempDir dir;
    const auto path = c.make(dir);
    PosixPlatform platform("");
    const Options options;
    modMain state(platform.roles(), options);
    EXPECT_EQ(state.ListFileUsable(path), c.usable) << c.name;
  }
}

TEST(ReadLines, ReadsLinesAcrossBufferBoundaries) {
  const TempDir dir;
  // Lines of 1000 bytes with mixed ends, longer than one read buffer in all.
  std::string contents = "\xEF\xBB\xBF";
  std::vector<std::string> expected;
  const char* ends[] = {"\n", "\r\n", "\r"};
  // 200 lines of 1000 bytes each, with the line ends cycling LF, CRLF and CR. The ends therefore
  // fall at shifting offsets across reads. The leading byte-order mark must not appear in the
  // first line.
  for (int i = 0; i < 200; ++i) {
    expected.push_back(std::string(999, static_cast<char>('a' + i % 26)) + std::to_string(i % 10));
    contents += expected.back() + ends[i % 3];
  }
  const auto path = dir.Write("list", contents);

  platform::posix::PosixFiles files;
  std::vector<std::string> lines;
  // WholeLines joins the pieces of each line, so the comparison is by whole lines.
  const auto error = files.ReadLines(path, WholeLines([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  }));

  EXPECT_FALSE(error);
  EXPECT_EQ(lines, expected);
}

TEST(ReadLines, RefusesWhatIsNotARegularFile) {
  const TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  platform::posix::PosixFiles files;
  const auto never = [](std::string_view, bool) { return true; };

  // Neither may block or run for ever.
  EXPECT_TRUE(files.ReadLines(dir / "fifo", never));
  // /dev/zero never ends, so it must be refused before any reading.
  EXPECT_TRUE(files.ReadLines("/dev/zero", never));
  EXPECT_TRUE(files.ReadLines(dir / "missing", never));
}

// The file passes the check and is then swapped. Loading must give an empty list rather than block
// on a FIFO, read a directory, or fail in another way.
TEST(LoadLaunchList, AFileSwappedAfterTheCheckGivesAnEmptyList) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> swap;
  } cases[] = {
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
      {"replaced by a FIFO",
       [](const std::string& path) {
         std::filesystem::remove(path);
         ::mkfifo(path.c_str(), 0600);
       }},
      {"replaced by a directory",
       [](const std::string& path) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       }},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    const auto path = dir.Write("list", "true\n");
    PosixPlatform platform("");
    const Options options;
    modMain state(platform.roles(), options);
    // LoadLaunchList is given no path, so strListPath is set to the checked file first.
    state.strListPath = path;

    // If the original file did not pass the check, the swap would test nothing.
    ASSERT_TRUE(state.ListFileUsable(path)) << c.name;
    c.swap(path);
    state.LoadLaunchList();

    EXPECT_TRUE(state.strCommands.empty()) << c.name;
  }
}

}  // namespace
}  // namespace orvane
