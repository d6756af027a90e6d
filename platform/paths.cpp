/*
 * NearestFolder walks up a path one separator at a time until is_folder says yes or a root is
 * reached. OrvaneArguments checks whether a command's words start orvane and, if so, returns what
 * follows its options.
 */
#include "platform/paths.h"

#include <algorithm>

namespace orvane::platform {

std::string NearestFolder(std::string path, std::string_view separators,
                          const std::function<bool(const std::string&)>& is_folder) {
  while (true) {
    const auto separator = path.find_last_of(separators);
    // A name with no separator left, such as "a" once "a/b" was not a folder, gives the current
    // folder.
    if (separator == std::string::npos) return ".";
    // A root keeps its separator: "/", "C:\".
    const bool drive = separator == 2 && path[1] == ':';
    const bool root = separator == 0 || drive;
    // "/x/y" is cut to "/x", then, if that is no folder, to "/". "C:\x" goes straight to "C:\"
    // without asking is_folder.
    path.resize(root ? separator + 1 : separator);
    if (root || is_folder(path)) return path;
  }
}

std::optional<std::string> OrvaneArguments(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  // With no separator, npos + 1 wraps to 0 and the whole word is taken. The name is compared with
  // its ASCII letters lowered, so ORVANE.EXE counts.
  auto program = words.front().substr(words.front().find_last_of("/\\") + 1);
  std::ranges::transform(program, program.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  if (program != "orvane" && program != "orvane.exe") return std::nullopt;
  std::size_t word = 1;
  // Words starting with a dash are skipped as options, and a "--" ends them: {"orvane",
  // "--settle", "--", "-a.txt"} gives "-a.txt".
  while (word < words.size() && words[word].starts_with("-")) {
    if (words[word++] == "--") break;
  }
  std::string arguments;
  for (; word < words.size(); ++word) arguments += (arguments.empty() ? "" : " ") + words[word];
  return arguments;
}

}  // namespace orvane::platform
