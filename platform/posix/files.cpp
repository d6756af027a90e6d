// The list file: one look at what is there, and reading its lines.
//
// Every open is read-only, non-blocking and close-on-exec: the list file is
// never created or changed, a FIFO or device cannot hang the launcher, and
// no descriptor leaks into the programs it starts. A run holds an advisory
// lock on the whole list, which no reader or editor of it notices.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/posix/posix_platform.h"
#include "platform/run_names.h"
#include "platform/text_lines.h"

namespace orvane::platform::posix {

namespace {

constexpr int kReadOnly = O_RDONLY | O_CLOEXEC | O_NOCTTY;

// Another process (a file server, say) holds a lease on the file, and a
// non-blocking open fails rather than wait for the kernel to break it. The
// file is pinned first, so that only a regular file is then opened blocking:
// for one of those, only the lease break can block, and the kernel bounds
// it (/proc/sys/fs/lease-break-time).
int OpenAfterLeaseBreak(const std::string& path) {
#if defined(__linux__)
  const UniqueFd pinned(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat info {};
  if (pinned.get() < 0 || ::fstat(pinned.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const auto self = "/proc/self/fd/" + std::to_string(pinned.get());
  int fd;
  while ((fd = ::open(self.c_str(), kReadOnly)) < 0 && errno == EINTR) {
  }
  return fd;
#else
  static_cast<void>(path);
  errno = EWOULDBLOCK;
  return -1;
#endif
}

// Opens `path` for reading and checks that it is a regular file: only those
// have a length and an end.
Result<UniqueFd> OpenRegular(const std::string& path, struct stat& info) {
  int opened = ::open(path.c_str(), kReadOnly | O_NONBLOCK);
  if (opened < 0 && errno == EWOULDBLOCK) opened = OpenAfterLeaseBreak(path);
  UniqueFd fd(opened);
  if (fd.get() < 0) return {UniqueFd(-1), LastError()};
  if (::fstat(fd.get(), &info) != 0) return {UniqueFd(-1), LastError()};
  if (!S_ISREG(info.st_mode)) {
    return {UniqueFd(-1), std::make_error_code(std::errc::invalid_argument)};
  }
  return {std::move(fd), std::error_code{}};
}

}  // namespace

ListFileFacts PosixFiles::Examine(const std::string& path) {
  ListFileFacts found;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Nothing there is no match; anything else means the probe could not look.
    if (errno == ENOENT || errno == ENOTDIR) {
      found.is = ListFileFacts::Is::missing;
      return found;
    }
    found.probe_error = LastError();
    found.denied = errno == EACCES;
  } else {
    found.is = S_ISREG(info.st_mode)   ? ListFileFacts::Is::file
               : S_ISDIR(info.st_mode) ? ListFileFacts::Is::directory
                                       : ListFileFacts::Is::other;
    const auto name = path.substr(path.find_last_of('/') + 1);
    // A leading dot hides a file from listings, and so from the probe.
    found.hidden = name.starts_with('.');
    found.size = static_cast<std::uint64_t>(info.st_size);
    if (found.is == ListFileFacts::Is::file && !name.empty() && !found.hidden) found.probed_name = name;
  }
  struct stat opened {};
  const auto [fd, error] = OpenRegular(path, opened);
  if (error) {
    found.denied = found.denied || error == std::errc::permission_denied;
    return found;
  }
  found.length = static_cast<std::uint64_t>(opened.st_size);
  return found;
}

std::error_code PosixFiles::ReadLines(const std::string& path,
                                         const LineSink& sink) {
  struct stat info {};
  const auto [fd, error] = OpenRegular(path, info);
  if (error) return error;
  LineSplitter splitter;
  // On the heap: orvane must run within a small stack limit too.
  constexpr std::size_t kBufferSize = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    const auto got = ::read(fd.get(), buffer.get(), kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (got == 0) break;
    if (!splitter.Feed({buffer.get(), static_cast<std::size_t>(got)}, sink)) return {};
  }
  splitter.Finish(sink);
  return {};
}

std::string PosixFiles::AbsolutePath(const std::string& path) {
  const auto resolved = [](const std::string& at) {
    char buffer[PATH_MAX];
    return ::realpath(at.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
  };
  if (auto whole = resolved(path); !whole.empty()) return whole;
  // Not there (yet): its folder resolved, and its name as written.
  const auto slash = path.find_last_of('/');
  const auto folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (auto above = resolved(folder); !above.empty() && !name.empty() && name != "." && name != "..") {
    return (above == "/" ? "" : above) + "/" + name;
  }
  if (path.starts_with('/')) return path;
  const auto here = resolved(".");
  return here.empty() ? path : here + "/" + path;
}

namespace {

// The process that holds a whole-file lock (flock) on the file at `fd`, as
// the kernel lists it; none when it does not say.
std::optional<std::uint64_t> FlockHolder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  char id[64];
  std::snprintf(id, sizeof id, " %02x:%02x:%llu ", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  const auto locks = ReadProcFile("/proc/locks", 1u << 20);
  if (!locks) return std::nullopt;
  std::string_view rest = *locks;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const auto line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // "1: FLOCK  ADVISORY  WRITE 4052 08:01:1234 0 EOF"
    const auto at = line.find(id);
    if (line.find("FLOCK") == std::string_view::npos || at == std::string_view::npos) continue;
    const auto before = line.substr(0, at);
    const auto pid = before.substr(before.find_last_of(' ') + 1);
    std::uint64_t holder = 0;
    if (std::from_chars(pid.data(), pid.data() + pid.size(), holder).ec == std::errc() && holder > 0) return holder;
  }
  return std::nullopt;
}

// Holds a whole-file lock on `fd` for the rest of the process: the kernel
// lets go of it when the process ends, however it ends, and no program
// started holds it (the descriptor closes at exec).
ListLock HoldWhole(int fd, int& held) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held = fd;
    return {ListLock::State::held, {}, {}};
  }
  const int refused = errno;
  ListLock lock{ListLock::State::unavailable, {}, {refused, std::system_category()}};
  if (refused == EWOULDBLOCK) {
    lock.state = ListLock::State::busy;
    lock.holder = FlockHolder(fd);
  }
  ::close(fd);
  return lock;
}

}  // namespace

ListLock PosixFiles::HoldRun(const std::string& absolute) {
  // The list itself is the lock: one place for every run of it, whatever
  // each run's environment says, and nothing left behind. A list by
  // another name, a link, is the same file.
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {ListLock::State::unavailable, {}, LastError()};
  return HoldWhole(fd, held_run_);
}

ListLock PosixFiles::HoldAdoptions() {
  // Held already (--restore of every list takes it for each): a second
  // whole-file lock of this process's own would find the first in its way.
  if (held_adoptions_ >= 0) return {ListLock::State::held, {}, {}};
  // The folder that keeps what adopting changed, which every --adopt and
  // --restore of the user needs, made for the user alone.
  const auto state = StateFolder();
  for (const auto& folder : {state, state + "/adopted"}) {
    if (const auto error = PrivateFolder(folder, true)) return {ListLock::State::unavailable, {}, error};
  }
  const int fd = ::open((state + "/adopted").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {ListLock::State::unavailable, {}, LastError()};
  return HoldWhole(fd, held_adoptions_);
}

}  // namespace orvane::platform::posix
