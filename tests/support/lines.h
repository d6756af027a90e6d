// Lines of a text held whole, for tests and for the fuzzers' reference
// readers: the program itself never holds a line whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text_lines.h"

namespace orvane::testing {

// Runs a whole text through a splitter.
inline bool SplitLines(std::string_view text, const platform::LineSink& sink) {
  platform::LineSplitter splitter;
  return splitter.Feed(text, sink) && splitter.Finish(sink);
}

// A sink that gathers each line whole and hands it to `line`.
inline platform::LineSink WholeLines(std::function<bool(std::string_view line)> line) {
  return [line = std::move(line), gathered = std::string()](std::string_view piece, bool line_ends) mutable {
    if (!line_ends) {
      gathered.append(piece);
      return true;
    }
    if (gathered.empty()) return line(piece);
    gathered.append(piece);
    const bool go_on = line(gathered);
    gathered.clear();
    return go_on;
  };
}

}  // namespace orvane::testing
