// What --check and the messages' details need to know of the system: where
// a command's program is, and what is the matter with a list file. None of
// it is needed to run a list.
//
// Users and groups are told by number: looking their names up would load
// the C library's name services into this static program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/command_words.h"
#include "platform/posix/posix_platform.h"

namespace orvane::platform::posix {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Why `path`, named with a slash, cannot be run; empty when it can.
std::string WhyNotRunnable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + ": not found";
  if (S_ISDIR(info.st_mode)) return path + ": a directory, not a program";
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) return path + ": not executable";
  return {};
}

// The directory of `path` as given, for its folder's permissions.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Who besides its owner can change a file or folder; empty when nobody.
// A group of the owner's own (the usual user private group, whose number is
// the user's) counts as the owner; so does root, who can change anything.
// In a folder with the sticky bit, others cannot replace its files.
std::string OthersWhoCanWrite(const struct stat& info, bool folder) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    return "user " + std::to_string(info.st_uid) + " owns it and can change it";
  }
  if (folder && (info.st_mode & S_ISVTX) != 0) return {};
  if ((info.st_mode & S_IWOTH) != 0) return "every user can write to it (chmod o-w)";
  if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != info.st_uid) {
    return "group " + std::to_string(info.st_gid) + " can write to it (chmod g-w)";
  }
  return {};
}

}  // namespace

CommandCheck PosixPlatform::CheckCommand(const std::string& command) {
  CommandCheck check;
  auto [words, error] = SplitCommandWords(command, &check.problem);
  if (error) return check;
  check.words = std::move(words);
  const auto& name = check.words.front();
  if (name.empty()) {
    check.problem = "the command names no program: its first word is empty";
  } else if (name.find('/') != std::string::npos) {
    check.problem = WhyNotRunnable(name);
    if (check.problem.empty()) check.program = name;
  } else {
    // As posix_spawnp looks: each PATH folder in turn, an empty one being
    // the working directory, and the C library's own default without PATH.
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    for (std::size_t at = 0; at <= folders.size();) {
      const auto end = std::min(folders.find(':', at), folders.size());
      const auto folder = folders.substr(at, end - at);
      const auto candidate = (folder.empty() ? "." : folder) + "/" + name;
      if (IsExecutableFile(candidate)) {
        check.program = candidate;
        break;
      }
      at = end + 1;
    }
    if (check.program.empty()) check.problem = name + ": not found in PATH";
  }
  return check;
}

ListFileTrouble PosixPlatform::DescribeListFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == EACCES) return ListFileTrouble::no_permission;
    return errno == ENOENT || errno == ENOTDIR ? ListFileTrouble::not_found : ListFileTrouble::unreadable;
  }
  if (S_ISDIR(info.st_mode)) return ListFileTrouble::directory;
  if (!S_ISREG(info.st_mode)) return ListFileTrouble::not_regular;
  if (path.substr(path.find_last_of('/') + 1).starts_with('.')) return ListFileTrouble::hidden;
  if (info.st_size == 0) return ListFileTrouble::empty;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == EACCES ? ListFileTrouble::no_permission : ListFileTrouble::unreadable;
  ::close(fd);
  return ListFileTrouble::none;
}

std::vector<std::string> PosixPlatform::CheckListFile(const std::string& path) {
  std::vector<std::string> problems;
  struct stat file {}, folder {};
  if (::stat(path.c_str(), &file) == 0) {
    if (const auto who = OthersWhoCanWrite(file, false); !who.empty()) {
      problems.push_back(who + ", and whoever can change the list runs programs as you at log-in");
    }
  }
  const auto directory = FolderOf(path);
  if (::stat(directory.c_str(), &folder) == 0) {
    if (const auto who = OthersWhoCanWrite(folder, true); !who.empty()) {
      problems.push_back("its folder '" + directory + "': " + who +
                         ", and so can replace the list with one of their own");
    }
  }
  return problems;
}

std::string PosixPlatform::SwampedMeans() {
  return "tasks wait for a CPU, the disk or memory more than " +
         std::to_string(static_cast<int>(kSwampedShare * 100)) +
         "% of the time (Linux's pressure stall information; without it, more tasks can run than "
         "there are processors, or the processors wait for the disk)";
}

std::string PosixPlatform::GuideLocation() {
#if defined(__linux__)
  // Installed, the guide is in share/doc/orvane beside bin/.
  char self[4096];
  const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::string exe(self, static_cast<std::size_t>(length));
    const auto bin = exe.substr(0, exe.find_last_of('/'));
    const auto guide = bin.substr(0, bin.find_last_of('/')) + "/share/doc/orvane/Readme.txt";
    if (::access(guide.c_str(), R_OK) == 0) return guide;
  }
#endif
  return "Readme.txt (or man orvane)";
}

}  // namespace orvane::platform::posix
