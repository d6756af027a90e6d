#include "platform/paths.h"

namespace orvane::platform {

std::string NearestFolder(std::string path, std::string_view separators,
                          const std::function<bool(const std::string&)>& is_folder) {
  while (true) {
    const auto separator = path.find_last_of(separators);
    if (separator == std::string::npos) return ".";
    // A root keeps its separator: "/", "C:\".
    const bool drive = separator == 2 && path[1] == ':';
    const bool root = separator == 0 || drive;
    path.resize(root ? separator + 1 : separator);
    if (root || is_folder(path)) return path;
  }
}

}  // namespace orvane::platform
