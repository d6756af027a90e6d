// Reads the lines of a list file as they arrive, piece by piece, keeping
// only what the launch slots need: at most the command, up to the longest
// the system can start, and what the pause's number depends on. A line of
// any length costs no more; blank and comment lines cost nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/text.h"

namespace orvane {

// What a line of a list is, by the names reports give it.
enum class LineKind { program, comment, blank };
std::string_view LineKindName(LineKind kind);
// What a line is: one that names a program, a comment, or else blank.
inline LineKind KindOfLine(bool names_program, bool comment) {
  return names_program ? LineKind::program : comment ? LineKind::comment : LineKind::blank;
}

// What one line of a list file says.
struct ListLine {
  // False for a line that starts nothing: empty, a blank command (spaces
  // only), or a '*' anywhere in the command (a comment).
  bool names_program = false;
  // The command as written, when the line names a program. One longer than
  // the system can start is `too_long`, and only its beginning is kept.
  std::string command;
  bool too_long = false;
  // The pause field after the first bar, in a short form that reads as the
  // same number (NumberReader); none without a bar.
  std::optional<std::string> pause;
  // The conditions field after the second bar, as written up to
  // kLongestConditions bytes (`conditions_cut` when there was more, and then
  // without the word that was cut); empty without one.
  std::string conditions;
  bool conditions_cut = false;

  // --- For explaining the line (--check) --------------------------------
  // A '*' in the command made the line a comment.
  bool comment = false;
  // A '*' after text in the command made the line a comment: a command
  // that needed a star, rather than a line written as a comment.
  bool star_in_command = false;
  // When examining: the beginning of the pause field as written, from its
  // first character that is not a space, and whether the whole line is
  // well-formed UTF-8.
  std::string pause_shown;
  bool valid_utf8 = true;
  // A NUL every other byte: text saved as UTF-16 without its byte-order mark.
  bool looks_utf16 = false;
};

class ListLineReader {
 public:
  // The beginning of a too-long command that is kept, for messages.
  static constexpr std::size_t kKeptOfTooLong = 256;
  // The beginning of the pause field that is kept as written.
  static constexpr std::size_t kShownOfPause = 40;
  // The most of the conditions field that is kept: a few long paths.
  static constexpr std::size_t kLongestConditions = 16384;

  // `examining` also notes the pause as written and checks each line's
  // UTF-8, which a run has no need of.
  explicit ListLineReader(std::size_t longest_command, bool examining = false)
      : longest_(longest_command), examining_(examining) {}

  // More of the current line.
  void Add(std::string_view piece);
  // The current line is complete: what it says. The next Add begins the
  // next line; the result stays valid until then, and its command may be
  // moved out of it.
  ListLine& EndLine();

 private:
  void AddToCommand(std::string_view text);

  std::size_t longest_;
  bool examining_;
  int field_ = 0;                     // 0: the command, 1: the pause, 2: the conditions, 3: ignored
  std::size_t leading_spaces_ = 0;    // before the command's first other character
  bool has_text_ = false;             // the command holds more than spaces
  bool comment_ = false;
  bool too_long_ = false;
  bool star_in_command_ = false;
  std::string command_;
  NumberReader pause_;
  std::string pause_shown_;
  std::string conditions_;
  bool conditions_cut_ = false;
  Utf8Checker utf8_;
  std::size_t bytes_ = 0, nuls_at_even_ = 0, nuls_at_odd_ = 0;
  ListLine line_;
};

}  // namespace orvane
