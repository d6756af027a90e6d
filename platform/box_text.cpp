#include "platform/box_text.h"

#include <vector>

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

namespace {

// Where each character of UTF-8 `text` begins (a byte that is not a
// continuation byte counts as a character of its own).
std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
  }
  return starts;
}

}  // namespace

std::string BoxDetail(std::string_view detail) {
  const auto starts = CharacterStarts(detail);
  if (starts.size() <= kBoxDetailCharacters) return std::string(detail);
  const auto keep = kBoxDetailCharacters / 2;
  return std::string(detail.substr(0, starts[keep])) + " \u2026 " +
         std::string(detail.substr(starts[starts.size() - keep]));
}

}  // namespace orvane::platform
