// Message boxes on a desktop, through the orvane-dialog helper program.
#pragma once

#include <string>
#include <string_view>

namespace orvane::platform::posix {

// Shows `text` (line breaks as LF) in a dialog captioned `caption` when there
// is a graphical session and the helper can be found, and returns once the
// user has dismissed it. Without either it returns at once: the caller has
// written the text to standard error already.
void ShowDialog(std::string_view caption, const std::string& text);

}  // namespace orvane::platform::posix
