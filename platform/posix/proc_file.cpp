/*
 * Reads up to `most` bytes of a regular file into a string, giving nothing back when the file
 * cannot be opened, is not a regular file, or a read fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

std::optional<std::string> ReadProcFile(const std::string& path, std::size_t most) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO or device, which the S_ISREG check
  // below then turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string text(most, '\0');
  std::size_t got = 0;
  bool failed = ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode);
  while (!failed && got < most) {
    const auto read = ::read(fd, text.data() + got, most - got);
    if (read < 0 && errno == EINTR) continue;
    // Zero is end of file and ends the loop without failing. With `most` zero, the loop never runs
    // and an empty string comes back.
    if (read <= 0) {
      failed = read < 0;
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace orvane::platform::posix
