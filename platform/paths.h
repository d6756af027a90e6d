// What the backends share about paths, whatever the system.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvane::platform {

// The folder to watch for `path` to appear: the nearest one above it that
// exists (`is_folder` asks the system), up to the root ("/", or "C:\");
// "." for a bare name. `separators`: "/" on POSIX, "\\/" on Windows.
std::string NearestFolder(std::string path, std::string_view separators,
                          const std::function<bool(const std::string&)>& is_folder);

}  // namespace orvane::platform
