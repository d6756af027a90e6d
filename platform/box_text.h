// What a message box shows of a text meant for a terminal, where there is no
// terminal (a Windows program started from a shortcut): a report's last
// paragraph is its conclusion (the check's summary and problems), and a box
// cannot scroll, so it shows that, at most kBoxLines lines of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr std::size_t kBoxLines = 40;

std::string BoxText(std::string_view text);

// The detail below a message as a box shows it: the middle of a long one (a
// path of thousands of characters) left out, so that the box, its text and
// its button fit the screen; standard error has it whole. Cut at characters.
inline constexpr std::size_t kBoxDetailCharacters = 864;
std::string BoxDetail(std::string_view detail);

}  // namespace orvane::platform
