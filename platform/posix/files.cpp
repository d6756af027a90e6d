// The list file: one look at what is there, and reading its lines.
//
// Every open is read-only, non-blocking and close-on-exec: the list file is
// never created, changed or locked, a FIFO or device cannot hang the
// launcher, and no descriptor leaks into the programs it starts.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "platform/posix/posix_platform.h"
#include "platform/run_names.h"
#include "platform/text_lines.h"

namespace orvane::platform::posix {

namespace {

std::error_code LastError() { return {errno, std::system_category()}; }

// Owns one open descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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

ListLock PosixFiles::HoldRun(const std::string& absolute) {
  const auto unavailable = [](std::error_code error) { return ListLock{ListLock::State::unavailable, {}, error}; };
  const auto folder = LockFolder();
  const auto file = folder + "/" + ListKey(absolute) + ".lock";
  const auto open = [&] { return ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); };
  // Whoever else could write to the folder, or to the one above it, could
  // hold every lock of ours.
  for (const auto& mine : {folder.substr(0, folder.find_last_of('/')), folder}) {
    if (const auto error = PrivateFolder(mine, false)) {
      if (error != std::errc::no_such_file_or_directory) return unavailable(error);
      if (const auto made = PrivateFolder(mine, true)) return unavailable(made);
    }
  }
  const int fd = open();
  if (fd < 0) return unavailable(LastError());
  // A record lock: the kernel lets go of it when the process ends, however
  // it ends; no program started inherits it; and it names its holder.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &whole) == 0) {
    held_ = fd;  // held while open: until the process ends
    return {ListLock::State::held, {}, {}};
  }
  const int refused = errno;
  ListLock lock{ListLock::State::unavailable, {}, {refused, std::system_category()}};
  if (refused == EACCES || refused == EAGAIN) {
    lock.state = ListLock::State::busy;
    struct flock holder = whole;
    if (::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0) {
      lock.holder = static_cast<std::uint64_t>(holder.l_pid);
    }
  }
  ::close(fd);
  return lock;
}

}  // namespace orvane::platform::posix
