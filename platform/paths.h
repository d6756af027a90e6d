// What the backends share about paths and commands, whatever the system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// The folder to watch for `path` to appear: the nearest one above it that
// exists (`is_folder` asks the system), up to the root ("/", or "C:\");
// "." for a bare name. `separators`: "/" on POSIX, "\\/" on Windows.
std::string NearestFolder(std::string path, std::string_view separators,
                          const std::function<bool(const std::string&)>& is_folder);

// The argument string that the command `words` give orvane (its options
// skipped, the rest joined by blanks); none when they start another program.
std::optional<std::string> OrvaneArguments(const std::vector<std::string>& words);

}  // namespace orvane::platform
