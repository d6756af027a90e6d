/*
 * Splits each list line at '|' into command, pause and conditions as pieces arrive, keeping
 * bounded state for each field, so memory does not grow with the line. Add may be called any
 * number of times per line. EndLine then fills the reused ListLine and resets all reader state for
 * the next line.
 */
#include "launcher/list_lines.h"

#include <algorithm>

namespace orvane {

// The blank case breaks out so that the final return covers it, along with any value the switch
// does not name.
std::string_view LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::program: return "program";
    case LineKind::comment: return "comment";
    case LineKind::blank: break;
  }
  return "blank";
}

void ListLineReader::AddToCommand(std::string_view text) {
  // Once a star is seen, the rest of the command field is ignored, even across later pieces.
  if (comment_) return;
  if (const auto star = text.find('*'); star != std::string_view::npos) {
    comment_ = true;
    // Text kept from an earlier piece, or a non-space before the star in this one, means the
    // command had text before its star: "  *x" gives false, "ab*" gives true.
    star_in_command_ = has_text_ || text.substr(0, star).find_first_not_of(' ') != std::string_view::npos;
    command_.clear();
    return;
  }
  if (!has_text_) {
    // Spaces alone make a blank command: count them, keep nothing.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
      leading_spaces_ += text.size();
      return;
    }
    has_text_ = true;
    leading_spaces_ += first;
    text.remove_prefix(first);
    // Spaces counted over earlier pieces go back in front of the text, capped at the longest
    // command. With a longest of 10 and 12 leading spaces, 10 spaces are kept and the command is
    // marked too long.
    command_.assign(std::min(leading_spaces_, longest_), ' ');
    too_long_ = leading_spaces_ > longest_;
  }
  if (too_long_) return;
  // What fits is kept, so that a message can show the beginning.
  const auto room = longest_ - command_.size();
  too_long_ = text.size() > room;
  command_.append(text.substr(0, room));
}

void ListLineReader::Add(std::string_view piece) {
  if (examining_) {
    utf8_.Add(piece);
    for (const char c : piece) {
      // Parity is taken over the whole line's byte count, across pieces. UTF-16 text that holds
      // only ASCII puts every NUL at a single parity.
      if (c == '\0') ++((bytes_ % 2 == 0) ? nuls_at_even_ : nuls_at_odd_);
      ++bytes_;
    }
  }
  // A piece may hold several bars, each moving to the next field. Everything after the third bar
  // is skipped.
  while (field_ < 3 && !piece.empty()) {
    const auto bar = piece.find('|');
    const auto field = piece.substr(0, bar);
    if (field_ == 0) {
      AddToCommand(field);
    } else if (field_ == 2) {
      const auto room = kLongestConditions - conditions_.size();
      conditions_cut_ = conditions_cut_ || field.size() > room;
      conditions_.append(field.substr(0, room));
    } else {
      pause_.Add(field);
      // A few bytes past the limit, so that the pause can be cut at a
      // character's end.
      if (examining_ && pause_shown_.size() < kShownOfPause + 4) {
        // Spaces are trimmed while nothing is kept yet, so spaces split across several pieces are
        // all dropped.
        const auto shown = pause_shown_.empty() ? TrimLeadingSpaces(field) : field;
        pause_shown_.append(shown.substr(0, kShownOfPause + 4 - pause_shown_.size()));
      }
    }
    if (bar == std::string_view::npos) return;
    ++field_;
    piece.remove_prefix(bar + 1);
  }
}

ListLine& ListLineReader::EndLine() {
  line_.names_program = has_text_ && !comment_;
  line_.too_long = line_.names_program && too_long_;
  line_.command.clear();
  if (line_.names_program) {
    if (too_long_) command_.resize(std::min(command_.size(), kKeptOfTooLong));
    line_.command.swap(command_);
  }
  line_.pause.reset();
  if (field_ >= 1) line_.pause = pause_.Text();
  // A word cut at the end of what was kept is no word.
  if (conditions_cut_) conditions_.resize(conditions_.find_last_of(' ') + 1);
  line_.conditions.swap(conditions_);
  line_.conditions_cut = conditions_cut_;
  line_.comment = comment_;
  line_.star_in_command = star_in_command_;
  line_.pause_shown = CutAtCharacter(pause_shown_, kShownOfPause);
  line_.valid_utf8 = utf8_.Valid();
  const auto nuls = std::max(nuls_at_even_, nuls_at_odd_);
  // With 10 bytes and 5 NULs at one parity, 2*5+1 = 11 >= 10 holds. The extra one allows an odd
  // last byte.
  line_.looks_utf16 = nuls > 0 && 2 * nuls + 1 >= bytes_;

  // line_ is reused, so what it holds is overwritten by the next EndLine.
  field_ = 0;
  leading_spaces_ = 0;
  has_text_ = comment_ = too_long_ = star_in_command_ = conditions_cut_ = false;
  command_.clear();
  conditions_.clear();
  pause_.Clear();
  pause_shown_.clear();
  utf8_ = Utf8Checker();
  bytes_ = nuls_at_even_ = nuls_at_odd_ = 0;
  return line_;
}

}  // namespace orvane
