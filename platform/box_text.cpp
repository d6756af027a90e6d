#include "platform/box_text.h"

namespace orvane::platform {

std::string BoxText(std::string_view text) {
  const std::string end = text.ends_with('\n') ? "\n" : "";
  while (text.ends_with('\n')) text.remove_suffix(1);
  if (const auto blank = text.rfind("\n\n"); blank != std::string_view::npos) text.remove_prefix(blank + 2);
  // Its last lines, where even the last paragraph is longer than a screen.
  std::size_t lines = 0;
  for (std::size_t at = text.size(); at-- > 0;) {
    if (text[at] == '\n' && ++lines == kBoxLines) {
      return "...\n" + std::string(text.substr(at + 1)) + end;
    }
  }
  return std::string(text) + end;
}

}  // namespace orvane::platform
