// Splits a byte stream into text lines the way every backend reads a list
// file: a line ends at LF, CR LF or a lone CR; a last line without terminator
// still counts; a UTF-8 byte-order mark at the very start is dropped; all
// other bytes, NUL included, pass through unchanged.
//
// A file that starts with a UTF-16 byte-order mark (what Windows editors
// save as "Unicode") is decoded to UTF-8 first; a unit that is not valid
// UTF-16 becomes U+FFFD.
//
// Lines are handed over in pieces, as the stream brings them (see
// `LineSink`): no line is ever held whole, so a line of any length costs
// nothing beyond the caller's read buffer.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane::platform {

class LineSplitter {
 public:
  // Feeds the next chunk of the stream, handing the pieces of its lines to
  // `sink`. Returns false once `sink` has asked to stop.
  bool Feed(std::string_view chunk, const LineSink& sink);

  // Ends the stream: ends the last line if it had no terminator.
  bool Finish(const LineSink& sink);

 private:
  enum class Encoding { undecided, utf8, utf16le, utf16be };

  bool FeedText(std::string_view text, const LineSink& sink);
  bool SplitText(std::string_view text, const LineSink& sink);
  std::string DecodeUtf16(std::string_view bytes);

  Encoding encoding_ = Encoding::undecided;
  std::string head_;             // the first two bytes, until the encoding is known
  std::string odd_byte_;         // UTF-16: half a code unit left by the last chunk
  char16_t high_surrogate_ = 0;  // UTF-16: waiting for its low half

  bool at_text_start_ = true;  // the text may still begin with a byte-order mark
  std::string text_head_;      // its first bytes, until that is known
  bool in_line_ = false;       // pieces of an unended line have been handed over
  bool after_cr_ = false;      // an LF right after a CR ends no further line
};

// A text for the user with each CR LF as LF, as terminals, journals and
// toolkits other than Windows' own take it.
std::string WithLineFeeds(std::string_view text);

}  // namespace orvane::platform
