// Orvane's own folder: its state (the records of runs, what --adopt
// changed). Writing and reading follow the same rules, so that nothing
// another user could plant is read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>

#include "platform/posix/posix_platform.h"
#include "platform/run_names.h"

namespace orvane::platform::posix {

namespace {

// `base` + `under`, for an absolute `base`; a base of "/" adds no slash.
std::string Under(const char* base, std::string_view under) {
  if (base == nullptr || base[0] != '/') return {};
  std::string folder = base;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return (folder == "/" ? "" : folder) + std::string(under);
}

}  // namespace

std::error_code MakeFolders(const std::string& folder, mode_t mode) {
  for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const auto part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return LastError();
    if (slash == std::string::npos) return {};
  }
}

std::string StateFolder() {
  if (auto folder = Under(std::getenv("XDG_STATE_HOME"), "/orvane"); !folder.empty()) return folder;
  return Under(std::getenv("HOME"), "/.local/state/orvane");
}

std::error_code PrivateFolder(const std::string& folder, bool make) {
  if (folder.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (make) {
    if (const auto error = MakeFolders(folder, 0700)) return error;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return LastError();
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // Whoever else can change the folder could read what is there, or plant
  // something for orvane to trust.
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return {};
}

std::string PosixFiles::ManifestOf(const std::string& absolute, bool make) {
  const auto state = StateFolder();
  if (state.empty()) return {};
  // The folders must be the user's alone: what a manifest says is written
  // back by --restore. Not there yet, they hold no manifest.
  for (const auto& folder : {state, state + "/adopted"}) {
    const auto error = PrivateFolder(folder, make);
    if (error && !(error == std::errc::no_such_file_or_directory && !make)) return {};
  }
  return state + "/adopted/" + ListKey(absolute) + ".jsonl";
}

Result<std::vector<std::string>> PosixFiles::Adoptions() {
  const auto state = StateFolder();
  std::vector<std::string> manifests;
  const auto folder = state + "/adopted";
  // Read by the rules a manifest is read by: none from a folder others
  // could have planted it in.
  for (const auto& mine : {state, folder}) {
    if (const auto error = PrivateFolder(mine, false)) {
      if (error == std::errc::no_such_file_or_directory) return {{}, {}};
      return {{}, error};
    }
  }
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return {{}, LastError()};
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.ends_with(".jsonl") && !name.starts_with(".")) manifests.push_back(folder + "/" + std::string(name));
  }
  ::closedir(listing);
  std::ranges::sort(manifests);
  return {std::move(manifests), {}};
}

}  // namespace orvane::platform::posix
