/*
 * Text helpers for parsing the list and the argument string and for formatting figures. Field
 * splitting and trimming return views into their input. Decimal numbers are read either whole by
 * ReadNumber or piece by piece by NumberReader, whose Text() is built so that ReadNumber reads it
 * to the same value. One byte-at-a-time UTF-8 decoder serves NextCharacter, CutAtCharacter and
 * Utf8Checker. The rest formats milliseconds as seconds, rounds halves to even, and converts to
 * and from padded base64.
 */
#include "launcher/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace orvane {

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  if (text.empty()) return fields;
  for (;;) {
    const auto bar = text.find('|');
    // substr with npos takes the rest, so the last field is pushed before the loop ends: "a||b|"
    // gives "a", "", "b" and "".
    fields.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return fields;
    text.remove_prefix(bar + 1);
  }
}

std::string_view TrimLeadingSpaces(std::string_view text) {
  // An all-space text finds npos, which the min clamps to the size, giving an empty view.
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // For "  ab ", first is 2 and the last non-space is at 3, so the length is 2 and the result is
  // "ab".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The value of a number that from_chars found out of range: infinite when its
// first significant digit lies left of the decimal point after scaling, zero
// otherwise. `digits` is the mantissa without sign; `exponent` is saturated.
double OutOfRange(std::string_view digits, long long exponent) {
  // Without a '.', the point lies at the end of the digits.
  const auto point = std::min(digits.find('.'), digits.size());
  const auto first = digits.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0;
  // Where the first significant digit lies, as a power of ten: "123.4" gives 3 (0.1234e3), "0.005"
  // gives -(4 - 1 - 1) = -2 (0.5e-2).
  const long long magnitude = first < point
                                  ? static_cast<long long>(point - first)
                                  : -static_cast<long long>(first - point - 1);
  // Example: "1e400" gives 1 + 400 > 0, so infinity; "1e-400" gives 1 - 400, so zero.
  return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity()
                                  : 0.0;
}

// The sign and the digits (with an optional '.' fraction) at the start of a
// text: where the digits begin and end; none when it holds no digit there.
struct Mantissa {
  bool negative = false;
  std::size_t begin = 0, end = 0;
};

std::optional<Mantissa> ReadMantissa(std::string_view text) {
  Mantissa mantissa;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    mantissa.negative = text[at] == '-';
    ++at;
  }
  mantissa.begin = at;
  at = SkipDigits(text, at);
  // Digits before a point, after it, or both count: "5.", ".5" and "5" are numbers, "." and "+"
  // are not.
  bool any_digit = at > mantissa.begin;
  if (at < text.size() && text[at] == '.') {
    const auto fraction = at + 1;
    at = SkipDigits(text, fraction);
    any_digit = any_digit || at > fraction;
  }
  if (!any_digit) return std::nullopt;
  mantissa.end = at;
  return mantissa;
}

}  // namespace

bool StartsWithNumber(std::string_view text) { return ReadMantissa(text).has_value(); }

double ReadNumber(std::string_view text) {
  const auto read = ReadMantissa(text);
  // A text without a leading number reads as 0.
  if (!read) return 0.0;
  const bool negative = read->negative;
  const auto begin = read->begin, mantissa_end = read->end;
  auto at = mantissa_end;

  // An exponent counts only when at least one digit follows the 'e' and sign.
  long long exponent = 0;
  // "2e" or "2e+" leaves the end at the mantissa, so the 'e' is not handed to from_chars.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    auto digit = at + 1;
    bool exponent_negative = false;
    if (digit < text.size() && (text[digit] == '+' || text[digit] == '-')) {
      exponent_negative = text[digit] == '-';
      ++digit;
    }
    if (digit < text.size() && IsDigit(text[digit])) {
      at = SkipDigits(text, digit);
      for (auto i = digit; i < at; ++i) {
        // Saturating at 1e9 keeps the arithmetic from overflowing, and the value is then out of
        // range anyway.
        exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
      }
      if (exponent_negative) exponent = -exponent;
    }
  }

  // The sign is left out of the text handed to from_chars, which accepts no leading '+'; it is put
  // back on the result at the end.
  const auto number = text.substr(begin, at - begin);
  double value = 0.0;
  const auto [end, error] = std::from_chars(
      number.data(), number.data() + number.size(), value,
      std::chars_format::general);
  // For out-of-range input, OutOfRange decides between infinity and zero from the digits and the
  // saturated exponent.
  if (error == std::errc::result_out_of_range) {
    value = OutOfRange(text.substr(begin, mantissa_end - begin), exponent);
  } else if (error != std::errc{}) {
    value = 0.0;
  }
  // The sign is applied last, so "-1e400" gives minus infinity and "-1e-400" gives -0.0.
  return negative ? -value : value;
}

Utf8Decoder::Step Utf8Decoder::Push(unsigned char byte) {
  if (needed_ == 0) {
    // Bytes below 0x80 are whole characters by themselves.
    if (byte < 0x80) {
      code_ = byte;
      return Step::character;
    }
    // least_ is the smallest code point that needs this many bytes, so an overlong form such as C0
    // 80 decodes to 0, falls below 0x80, and is rejected at the end.
    if ((byte & 0xE0) == 0xC0) {
      needed_ = 1, code_ = byte & 0x1Fu, least_ = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      needed_ = 2, code_ = byte & 0x0Fu, least_ = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      needed_ = 3, code_ = byte & 0x07u, least_ = 0x10000;
    } else {
      // A continuation byte, or F8 and above, cannot begin a character.
      return Step::invalid;
    }
    return Step::more;
  }
  // A byte that is no continuation inside a character fails the character; that byte is consumed
  // here, not read again as a new lead.
  if ((byte & 0xC0) != 0x80) {
    needed_ = 0;
    return Step::invalid;
  }
  code_ = (code_ << 6) | (byte & 0x3Fu);
  if (--needed_ > 0) return Step::more;
  // Rejects overlong forms, values past U+10FFFF and the surrogate range.
  const bool valid = code_ >= least_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
  return valid ? Step::character : Step::invalid;
}

Utf8Character NextCharacter(std::string_view text) {
  // `text` must not be empty, as front() reads it.
  const auto lead = static_cast<unsigned char>(text.front());
  Utf8Decoder decoder;
  for (std::size_t at = 0; at < text.size(); ++at) {
    switch (decoder.Push(static_cast<unsigned char>(text[at]))) {
      case Utf8Decoder::Step::character: return {decoder.code(), at + 1, true};
      // On bad bytes the lead byte itself becomes the code with a length of 1, so callers step
      // over one byte and can show it as \xNN.
      case Utf8Decoder::Step::invalid: return {lead, 1, false};
      case Utf8Decoder::Step::more: break;
    }
  }
  // The text ended inside a character: treated like an invalid byte.
  return {lead, 1, false};  // cut short
}

std::string_view CutAtCharacter(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t at = 0;
  while (at < text.size()) {
    // Invalid bytes count as one byte each, so a cut can fall among them.
    const auto length = NextCharacter(text.substr(at)).length;
    // A character that would cross the limit is left out whole: "a" followed by a two-byte "é",
    // cut at 2 bytes, gives "a".
    if (at + length > bytes) break;
    at += length;
  }
  return text.substr(0, at);
}

void Utf8Checker::Add(std::string_view bytes) {
  // Once invalid, the checker stays invalid and decodes no further bytes.
  for (std::size_t at = 0; valid_ && at < bytes.size(); ++at) {
    valid_ = decoder_.Push(static_cast<unsigned char>(bytes[at])) != Utf8Decoder::Step::invalid;
  }
}

void NumberReader::AddDigit(char digit) {
  any_digit_ = true;
  // Leading zeros are not significant; every digit after the first significant one is, zeros
  // included.
  const bool significant = digit != '0' || !digits_.empty();
  // magnitude_ places the kept digits as 0.DIGITS: "120" raises it to 3 (0.120e3), while "0.0025"
  // lowers it to -2 for the two zeros after the point (0.25e-2).
  if (part_ == Part::whole) {
    if (significant) ++magnitude_;
  } else if (!significant) {
    --magnitude_;  // a 0 between the point and the first significant digit
  }
  if (!significant) return;
  // Past kKeptDigits only whether some dropped digit was not 0 is kept, which is all that rounding
  // to a double still needs.
  if (digits_.size() < kKeptDigits) {
    digits_ += digit;
  } else if (digit != '0') {
    dropped_non_zero_ = true;
  }
}

void NumberReader::Add(std::string_view piece) {
  for (const char c : piece) {
    // The character that ends the number is kept too, since ReadNumber stops before it; written_
    // may grow to one byte past kKeptAsWritten, which Text() takes as too long to keep.
    if (part_ != Part::spaces && part_ != Part::done && written_.size() <= kKeptAsWritten) written_ += c;
    switch (part_) {
      case Part::spaces:
        if (c == ' ') break;
        part_ = Part::sign;
        // The first non-space was not added above while in spaces, so it is added here.
        written_ += c;
        [[fallthrough]];
      case Part::sign:
        // Only one sign is taken; anything after it is read as the whole part.
        part_ = Part::whole;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          break;
        }
        [[fallthrough]];
      case Part::whole:
        if (IsDigit(c)) {
          AddDigit(c);
        } else if (c == '.') {
          part_ = Part::fraction;
        } else {
          // An 'e' starts an exponent only after some digit; "e5" or ".e5" ends the number at the
          // 'e'.
          part_ = any_digit_ && (c == 'e' || c == 'E') ? Part::exponent_mark : Part::done;
        }
        break;
      case Part::fraction:
        if (IsDigit(c)) {
          AddDigit(c);
        } else {
          part_ = any_digit_ && (c == 'e' || c == 'E') ? Part::exponent_mark : Part::done;
        }
        break;
      case Part::exponent_mark:
        if (c == '+' || c == '-') {
          exponent_negative_ = c == '-';
          part_ = Part::exponent_sign;
          break;
        }
        [[fallthrough]];
      case Part::exponent_sign:
        // An exponent counts only when a digit follows the 'e' and sign.
        part_ = IsDigit(c) ? Part::exponent : Part::done;
        if (part_ == Part::done) exponent_negative_ = false;
        // A digit falls through so that the exponent case adds it.
        [[fallthrough]];
      case Part::exponent:
        if (!IsDigit(c)) {
          part_ = Part::done;
          break;
        }
        // Saturated at the same bound as ReadNumber, so both read the same value.
        exponent_ = std::min(exponent_ * 10 + (c - '0'), 1'000'000'000LL);
        break;
      case Part::done:
        // Once done, the rest of this piece and every later piece are ignored until Clear().
        return;
    }
  }
}

void NumberReader::Clear() {
  part_ = Part::spaces;
  written_.clear();
  negative_ = any_digit_ = dropped_non_zero_ = exponent_negative_ = false;
  digits_.clear();
  magnitude_ = exponent_ = 0;
}

std::string NumberReader::Text() const {
  if (!any_digit_) return {};
  // What the number was read from (the character that ended it aside).
  if (written_.size() <= kKeptAsWritten) return written_;
  // The short form is 0.DIGITS e(magnitude + exponent): "-123.5e2" becomes "-0.1235e5".
  std::string text = negative_ ? "-0" : "0";
  // Only zeros read: "0" or "-0", which keeps the sign of a negative zero.
  if (digits_.empty()) return text;
  text += '.';
  text += digits_;
  // A later digit that was not 0 puts the number just above the kept ones.
  if (dropped_non_zero_) text += '1';
  const long long exponent = exponent_negative_ ? -exponent_ : exponent_;
  return text + 'e' + std::to_string(magnitude_ + exponent);
}

std::string SecondsText(std::int64_t ms) {
  auto text = std::to_string(ms / 1000);
  if (const auto fraction = ms % 1000; fraction != 0) {
    // Adding 1000 pads the milliseconds to three digits: 5 ms gives "1005", then "005", then
    // "0.005"; 1250 ms gives "1.25" once trailing zeros go.
    auto digits = std::to_string(1000 + fraction).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

double RoundHalfEven(double value) {
  // Only an exact half goes to even: 2.5 gives 2 * round(1.25) = 2, 3.5 gives 2 * round(1.75) = 4,
  // -2.5 gives -2.
  if (std::fabs(value - std::trunc(value)) == 0.5) {
    return 2.0 * std::round(value / 2.0);
  }
  return std::round(value);
}

namespace {
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string Base64(std::string_view bytes) {
  std::string text;
  // Every three bytes, or the last one or two, make four characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::uint32_t group = 0;
    const std::size_t taken = std::min<std::size_t>(3, bytes.size() - at);
    for (std::size_t i = 0; i < 3; ++i) {
      // A short final group is padded with zero bytes, which only the padding characters then
      // stand for.
      group = (group << 8) | (i < taken ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // One or two bytes give taken + 1 characters and the rest '=': "M" gives "TQ==".
      text += i <= taken ? kBase64[(group >> (18 - 6 * i)) & 0x3F] : '=';
    }
  }
  return text;
}

std::optional<std::string> FromBase64(std::string_view text) {
  // Padded base64 is always a multiple of four characters; an empty text decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint32_t group = 0;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      const auto value = kBase64.find(c);
      // '=' is accepted only in the last group and only in its third or fourth place.
      if (c == '=' && at + 4 == text.size() && i >= 2) {
        ++padding;
      } else if (value == std::string_view::npos || padding > 0) {
        return std::nullopt;
      }
      // A '=' adds six zero bits so the group stays aligned.
      group = (group << 6) | static_cast<std::uint32_t>(value == std::string_view::npos ? 0 : value);
    }
    // Each '=' removes one byte from the group's three.
    for (std::size_t i = 0; i < 3 - padding; ++i) bytes += static_cast<char>((group >> (16 - 8 * i)) & 0xFF);
  }
  return bytes;
}

}  // namespace orvane
