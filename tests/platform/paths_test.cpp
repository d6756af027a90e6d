/*
 * Tests NearestFolder, which climbs from a path toward its root, one separator at a time, until a
 * caller-supplied predicate says a folder exists. A fixed set of names stands in for the file
 * system, so each case is decided purely by string matching.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvane::platform {
namespace {

TEST(NearestFolder, IsTheNearestThatExistsUpToTheRoot) {
  const std::set<std::string> folders = {"/run", "/run/user", "C:\\Users", "C:\\Users\\Ann", "C:/Users"};
  const auto is_folder = [&](const std::string& path) { return folders.contains(path); };
  const struct {
    const char* path;
    const char* separators;
    const char* folder;
  } cases[] = {
      {"/run/user/1000/app.sock", "/", "/run/user"},
      {"/run/app.sock", "/", "/run"},
      {"/nowhere/at/all", "/", "/"},
      {"/file", "/", "/"},
      {"relative/file", "/", "."},
      {"file", "/", "."},
      {"C:\\Users\\Ann\\AppData\\x.flag", "\\/", "C:\\Users\\Ann"},
      {"C:/Users/Bob/x.flag", "\\/", "C:/Users"},
      {"D:\\gone\\x.flag", "\\/", "D:\\"},
  };
  // Paths are matched as written, not normalized. A root such as "/" or "D:\" is returned even
  // when it is not in the set, and a relative path with no match gives ".".
  for (const auto& c : cases) EXPECT_EQ(NearestFolder(c.path, c.separators, is_folder), c.folder) << c.path;
}

}  // namespace
}  // namespace orvane::platform
