// The record of each run: one file of JSON lines a run, in the user's state
// folder ($XDG_STATE_HOME/orvane, by default ~/.local/state/orvane).
//
// Each line is added with one write to a file opened for appending, so that
// a run killed at any point leaves whole lines; nothing is held open between
// the run's steps. Files are named for the moment the run began, so that
// their names sort as the runs did.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

constexpr std::string_view kSuffix = ".jsonl";
// Records are short (a line of the list is a few hundred bytes at most); a
// file longer than this is not one of ours.
constexpr std::size_t kLongestRecord = 64u << 20;

std::error_code WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Makes `folder` and those above it that are missing, for the user alone.
std::error_code MakeFolders(const std::string& folder) {
  for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const auto part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
    if (slash == std::string::npos) return {};
  }
}

}  // namespace

std::string PosixRecords::Folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/orvane";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/state/orvane";
}

std::error_code PosixRecords::Begin(std::string_view line, std::size_t keep) {
  const auto folder = Folder();
  if (folder.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (const auto error = MakeFolders(folder)) return error;
  // Whoever else can change the folder could read the runs, or plant one.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return LastError();
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH) != 0) {
    return std::make_error_code(std::errc::permission_denied);
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char stamp[32];
  const auto length = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  const auto name = std::string(stamp, length) + "." + std::to_string(1000 + now.tv_nsec / 1'000'000).substr(1) +
                    "Z-" + std::to_string(::getpid()) + std::string(kSuffix);
  const auto file = folder + "/" + name;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LastError();
  const auto error = WriteWhole(fd, line);
  ::close(fd);
  if (error) return error;
  file_ = file;
  // The oldest beyond `keep` go; a run that began at the same moment may be
  // pruning too, and a file already gone is no matter.
  const auto runs = Runs();
  for (std::size_t old = keep; old < runs.size(); ++old) ::unlink((folder + "/" + runs[old]).c_str());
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

std::vector<std::string> PosixRecords::Runs() {
  std::vector<std::string> runs;
  const auto folder = Folder();
  DIR* entries = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (entries == nullptr) return runs;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.ends_with(kSuffix) && !name.starts_with('.')) runs.emplace_back(name);
  }
  ::closedir(entries);
  std::ranges::sort(runs, std::greater<>());
  return runs;
}

Result<std::string> PosixRecords::Read(const std::string& run) {
  if (run.find('/') != std::string::npos) return {{}, std::make_error_code(std::errc::invalid_argument)};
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
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char id[64];
  const auto got = ::read(fd, id, sizeof id);
  ::close(fd);
  if (got <= 0) return {};
  std::string text(id, static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace orvane::platform::posix
