// What --check asks of the system beyond a run: whether a named program can
// run, and who else can change the list. None of it is needed to run a list.
//
// Users and groups are told by number: looking their names up would load
// the C library's name services into this static program.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"
#include "platform/posix/pressure.h"

namespace orvane::platform::posix {

namespace {

// The directory of `path` as given, for its folder's permissions.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Who besides its owner can change a file or folder; none when nobody.
// A group of the owner's own (the usual user private group, whose number is
// the user's) counts as the owner; so does root, who can change anything.
// In a folder with the sticky bit, others cannot replace its files.
std::optional<OthersCanChange> OthersWhoCanWrite(const std::string& path, const struct stat& info, bool folder) {
  OthersCanChange other;
  other.path = path;
  other.folder = folder;
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    other.who = OthersCanChange::Who::owner;
    other.id = info.st_uid;
    return other;
  }
  if (folder && (info.st_mode & S_ISVTX) != 0) return std::nullopt;
  if ((info.st_mode & S_IWOTH) != 0) {
    other.who = OthersCanChange::Who::everyone;
    other.fix = "chmod o-w";
    return other;
  }
  if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != info.st_uid) {
    other.who = OthersCanChange::Who::group;
    other.id = info.st_gid;
    other.fix = "chmod g-w";
    return other;
  }
  return std::nullopt;
}

}  // namespace

CommandTrouble PosixExaminer::CanRun(const CommandLookup& found) {
  // A program found in PATH was found runnable; a named one is looked at.
  if (found.program.empty() || found.trouble != CommandTrouble::none) return found.trouble;
  struct stat info {};
  if (::stat(found.program.c_str(), &info) != 0) return CommandTrouble::not_found;
  if (S_ISDIR(info.st_mode)) return CommandTrouble::directory;
  if (!S_ISREG(info.st_mode) || ::access(found.program.c_str(), X_OK) != 0) return CommandTrouble::not_executable;
  return CommandTrouble::none;
}

std::vector<OthersCanChange> PosixExaminer::WhoElseCanChange(const std::string& path) {
  std::vector<OthersCanChange> others;
  struct stat file {}, folder {};
  if (::stat(path.c_str(), &file) == 0) {
    if (auto other = OthersWhoCanWrite(path, file, false)) others.push_back(std::move(*other));
  }
  const auto directory = FolderOf(path);
  if (::stat(directory.c_str(), &folder) == 0) {
    if (auto other = OthersWhoCanWrite(directory, folder, true)) others.push_back(std::move(*other));
  }
  return others;
}

SwampedRule PosixExaminer::Swamped() {
  return {SwampedRule::Looks::tasks_waiting, static_cast<int>(kSwampedShare * 100)};
}

}  // namespace orvane::platform::posix
