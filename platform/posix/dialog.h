// Message boxes on a desktop, through the orvane-dialog helper program.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <string_view>

namespace orvane::platform::posix {

// How long the helper may take to put its dialog on screen. A display that
// accepts connections but never answers would otherwise hold orvane for
// ever, with nothing on screen for the user to dismiss.
inline constexpr std::chrono::seconds kDialogAppearsWithin{10};

// Shows `text` (line breaks as LF) in a dialog captioned `caption` when there
// is a graphical session and the helper can be found, and returns once the
// user has dismissed it. Returns at once without either, and ends the helper
// when its dialog has not appeared in time: the caller has written the text
// to standard error already. The helper starts as any program does
// (spawn_setup.h), with `signals_to_reset` back at their default.
void ShowDialog(std::string_view caption, const std::string& text, const sigset_t& signals_to_reset);

}  // namespace orvane::platform::posix
