// The record of each run: one file of JSON lines a run, in the user's state
// folder ($XDG_STATE_HOME/orvane, by default ~/.local/state/orvane).
//
// Each line is added with one write to a file opened for appending, so that
// a run killed at any point leaves whole lines; nothing is held open between
// the run's steps. Files are numbered in the order the runs began: the wall
// clock may be wrong at log-in (before time is synchronised), and a record
// named by it could sort before the ones it should follow.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/measure/measure_protocol.h"
#include "platform/posix/posix_platform.h"
#include "platform/run_names.h"

namespace orvane::platform::posix {

namespace {

// Records are short (a line of the list is a few hundred bytes at most); a
// file longer than this is not one of ours.
constexpr std::size_t kLongestRecord = 64u << 20;

}  // namespace

std::string PosixRecords::Folder() { return StateFolder(); }

std::error_code PosixRecords::Begin(std::string_view line, std::size_t keep) {
  const auto folder = Folder();
  if (const auto error = PrivateFolder(folder, true)) return error;
  const auto [runs, listed] = Runs();
  if (listed) return listed;
  auto next = NextRunNumber(runs);
  // A run that began at the same moment may take the number first.
  int fd = -1;
  std::string file;
  for (int tries = 0; fd < 0 && tries < 100; ++tries, ++next) {
    file = folder + "/" + RunName(next);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return LastError();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);
  const auto error = WriteWhole(fd, line);
  ::close(fd);
  if (error) return error;
  file_ = file;
  // The oldest beyond `keep` go, never this run's; a run that began at the
  // same moment may be pruning too, and a file already gone is no matter.
  const auto [now, ignored] = Runs();
  for (const auto& old : RunsToPrune(now, file.substr(folder.size() + 1), keep)) {
    ::unlink((folder + "/" + old).c_str());
  }
  return {};
}

std::error_code PosixRecords::Append(std::string_view line) {
  if (file_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LastError();
  const auto error = WriteWhole(fd, line);
  ::close(fd);
  return error;
}

Result<std::vector<std::string>> PosixRecords::Runs() {
  std::vector<std::string> runs;
  const auto folder = Folder();
  if (const auto error = PrivateFolder(folder, false)) {
    // No folder yet: no run recorded.
    return {runs, error == std::errc::no_such_file_or_directory ? std::error_code() : error};
  }
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return {runs, LastError()};
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.ends_with(kRunSuffix) && !name.starts_with('.')) runs.emplace_back(name);
  }
  ::closedir(entries);
  SortNewestFirst(runs);
  return {runs, {}};
}

Result<std::string> PosixRecords::Read(const std::string& run) {
  if (run.find('/') != std::string::npos) return {{}, std::make_error_code(std::errc::invalid_argument)};
  if (const auto error = PrivateFolder(Folder(), false)) return {{}, error};
  const int fd = ::open((Folder() + "/" + run).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {{}, LastError()};
  struct stat info {};
  std::string text;
  std::error_code error;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else {
    char buffer[16384];
    for (;;) {
      const auto got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = LastError();
      if (got <= 0 || text.size() > kLongestRecord) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return {std::move(text), error};
}

PosixRecords::~PosixRecords() {
  if (measure_ >= 0) ::close(measure_);
}

std::error_code PosixRecords::Measure(int line, std::uint64_t pid, const std::string& scope,
                                      std::chrono::milliseconds window) {
  if (file_.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (measure_ < 0) {
    // Not waited for: SIGCHLD's SA_NOCLDWAIT lets the kernel reap it, and
    // it outlives the run. Its input's end, when orvane ends, is the run's;
    // it answers nothing.
    const auto [pipes, error] =
        StartHelper("orvane-measure", process_.signals_to_reset, {file_, std::to_string(window.count())});
    if (error) return error;
    ::close(pipes.from);
    measure_ = pipes.to;
  }
  const auto question = std::to_string(line) + " " + std::to_string(pid) + " " +
                        (scope.empty() ? std::string(measure_protocol::kNoScope) : scope) + "\n";
  // A line is far shorter than a pipe holds: it goes whole or not at all.
  if (::write(measure_, question.data(), question.size()) < 0) return LastError();
  return {};
}

std::string PosixRecords::WallClock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[48], offset[8];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(offset, sizeof offset, "%z", &local);  // +0100
  const std::string zone = offset;
  return std::string(text, length) + "." + std::to_string(1000 + now.tv_nsec / 1'000'000).substr(1) +
         (zone.size() == 5 ? zone.substr(0, 3) + ":" + zone.substr(3) : std::string("Z"));
}

std::string PosixRecords::BootId() {
  auto text = ReadProcFile("/proc/sys/kernel/random/boot_id", 64).value_or(std::string());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace orvane::platform::posix
