#include "platform/text_lines.h"

namespace orvane::platform {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

bool LineSplitter::Emit(std::string_view line, const LineSink& sink) {
  if (first_line_) {
    first_line_ = false;
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  }
  return sink(line);
}

bool LineSplitter::Feed(std::string_view chunk, const LineSink& sink) {
  while (!chunk.empty()) {
    if (after_cr_) {
      after_cr_ = false;
      if (chunk.front() == '\n') {
        chunk.remove_prefix(1);
        continue;
      }
    }
    const auto end = chunk.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      partial_.append(chunk);
      has_partial_ = true;
      return true;
    }
    after_cr_ = chunk[end] == '\r';
    bool go_on;
    if (has_partial_) {
      partial_.append(chunk.substr(0, end));
      go_on = Emit(partial_, sink);
      partial_.clear();
      has_partial_ = false;
    } else {
      go_on = Emit(chunk.substr(0, end), sink);
    }
    if (!go_on) return false;
    chunk.remove_prefix(end + 1);
  }
  return true;
}

bool LineSplitter::Finish(const LineSink& sink) {
  if (!has_partial_) return true;
  has_partial_ = false;
  // A file holding nothing but the byte-order mark has no line.
  if (first_line_ && partial_ == kByteOrderMark) return true;
  return Emit(partial_, sink);
}

bool SplitLines(std::string_view text, const LineSink& sink) {
  LineSplitter splitter;
  return splitter.Feed(text, sink) && splitter.Finish(sink);
}

}  // namespace orvane::platform
