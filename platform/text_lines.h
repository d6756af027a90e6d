// Splits a byte stream into text lines the way every backend reads a list
// file: a line ends at LF, CR LF or a lone CR; a last line without terminator
// still counts; a UTF-8 byte-order mark at the very start is dropped; all
// other bytes, NUL included, pass through unchanged.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvane::platform {

class LineSplitter {
 public:
  // Feeds the next chunk of the stream, handing each completed line to
  // `sink`. Returns false once `sink` has asked to stop.
  bool Feed(std::string_view chunk, const LineSink& sink);

  // Ends the stream: hands over the last line if it had no terminator.
  bool Finish(const LineSink& sink);

 private:
  bool Emit(std::string_view line, const LineSink& sink);

  std::string partial_;   // the start of a line that the chunk did not end
  bool has_partial_ = false;
  bool after_cr_ = false;  // an LF right after a CR ends no further line
  bool first_line_ = true;
};

// Runs a whole text through a splitter; for backends that hold the text in
// memory and for tests.
bool SplitLines(std::string_view text, const LineSink& sink);

}  // namespace orvane::platform
