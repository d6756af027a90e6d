#include "platform/text_lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeByteOrderMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeByteOrderMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;


bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool LineSplitter::Feed(std::string_view chunk, const LineSink& sink) {
  if (encoding_ == Encoding::undecided) {
    // Two bytes tell a UTF-16 byte-order mark from anything else.
    const auto wanted = std::min(chunk.size(), 2 - head_.size());
    head_.append(chunk.substr(0, wanted));
    chunk.remove_prefix(wanted);
    if (head_.size() < 2) return true;
    if (head_ == kUtf16LeByteOrderMark) {
      encoding_ = Encoding::utf16le;
    } else if (head_ == kUtf16BeByteOrderMark) {
      encoding_ = Encoding::utf16be;
    } else {
      encoding_ = Encoding::utf8;
      if (!FeedText(head_, sink)) return false;
    }
    head_.clear();
  }
  if (encoding_ == Encoding::utf8) return FeedText(chunk, sink);
  return FeedText(DecodeUtf16(chunk), sink);
}

std::string LineSplitter::DecodeUtf16(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  std::string joined;
  if (!odd_byte_.empty()) {
    joined = odd_byte_;
    joined.append(bytes);
    bytes = joined;
    odd_byte_.clear();
  }
  std::size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    const auto unit = static_cast<char16_t>(
        encoding_ == Encoding::utf16le ? first | (second << 8) : (first << 8) | second);
    if (high_surrogate_ != 0) {
      if (IsLowSurrogate(unit)) {
        const char32_t high = high_surrogate_ - 0xD800u, low = unit - 0xDC00u;
        AppendUtf8(text, 0x10000 + (high << 10) + low);
        high_surrogate_ = 0;
        continue;
      }
      AppendUtf8(text, kReplacement);
      high_surrogate_ = 0;
    }
    if (IsHighSurrogate(unit)) {
      high_surrogate_ = unit;
    } else {
      AppendUtf8(text, IsLowSurrogate(unit) ? kReplacement : unit);
    }
  }
  odd_byte_ = bytes.substr(at);
  return text;
}

bool LineSplitter::FeedText(std::string_view text, const LineSink& sink) {
  if (at_text_start_) {
    // The text's first three bytes tell a UTF-8 byte-order mark, which is
    // dropped; they may arrive in several chunks.
    const auto wanted = std::min(text.size(), kUtf8ByteOrderMark.size() - text_head_.size());
    text_head_.append(text.substr(0, wanted));
    text.remove_prefix(wanted);
    if (kUtf8ByteOrderMark.starts_with(text_head_) && text_head_.size() < kUtf8ByteOrderMark.size()) {
      return true;
    }
    at_text_start_ = false;
    const std::string head = std::exchange(text_head_, {});
    if (head != kUtf8ByteOrderMark && !SplitText(head, sink)) return false;
  }
  return SplitText(text, sink);
}

bool LineSplitter::SplitText(std::string_view text, const LineSink& sink) {
  const char* at = text.data();
  const char* const end = at + text.size();
  // Two vectorised memchr searches beat a byte loop; the next CR is looked up
  // again only once the scan has passed it, so LF-only text pays for one
  // search and CR LF text for two short ones per line.
  const char* next_cr = nullptr;
  bool cr_searched = false;
  while (at < end) {
    if (after_cr_) {
      after_cr_ = false;
      if (*at == '\n') {
        ++at;
        continue;
      }
    }
    const auto rest = static_cast<std::size_t>(end - at);
    if (!cr_searched || (next_cr != nullptr && next_cr < at)) {
      next_cr = static_cast<const char*>(std::memchr(at, '\r', rest));
      cr_searched = true;
    }
    const auto* stop = static_cast<const char*>(std::memchr(at, '\n', rest));
    if (next_cr != nullptr && (stop == nullptr || next_cr < stop)) stop = next_cr;
    if (stop == nullptr) {
      // The line goes on in the next chunk.
      in_line_ = true;
      return sink({at, rest}, false);
    }
    after_cr_ = *stop == '\r';
    in_line_ = false;
    if (!sink({at, static_cast<std::size_t>(stop - at)}, true)) return false;
    at = stop + 1;
  }
  return true;
}

bool LineSplitter::Finish(const LineSink& sink) {
  if (encoding_ == Encoding::undecided) {
    encoding_ = Encoding::utf8;
    if (!FeedText(head_, sink)) return false;
  } else if (encoding_ != Encoding::utf8 && (high_surrogate_ != 0 || !odd_byte_.empty())) {
    // The file ends inside a character.
    std::string rest;
    AppendUtf8(rest, kReplacement);
    high_surrogate_ = 0;
    odd_byte_.clear();
    if (!FeedText(rest, sink)) return false;
  }
  // A text shorter than a byte-order mark, which only began like one.
  if (at_text_start_) {
    at_text_start_ = false;
    if (!SplitText(std::exchange(text_head_, {}), sink)) return false;
  }
  if (!in_line_) return true;
  in_line_ = false;
  return sink({}, true);
}

std::string WithLineFeeds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) != "\r\n") lines += text[at];
  }
  return lines;
}

}  // namespace orvane::platform
