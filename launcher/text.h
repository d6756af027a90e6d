// Text helpers shared by the argument string and the list file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Splits `text` at every '|'. An empty text has no field; a text without '|'
// is one field; empty fields between bars or after a final bar still count.
// The views point into `text`.
std::vector<std::string_view> SplitFields(std::string_view text);

// A decimal digit, whatever the locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes leading and trailing space characters; tabs and other blanks stay.
std::string_view TrimSpaces(std::string_view text);
std::string_view TrimLeadingSpaces(std::string_view text);

// Reads the decimal number at the start of `text`: an optional sign, digits
// with an optional '.' fraction (whatever the locale), and an optional
// exponent. Reading stops at the first character that cannot continue the
// number; a text that does not start with one reads as 0. A number beyond the
// range of double reads as +/-infinity.
double ReadNumber(std::string_view text);
// Whether `text` starts with a number ReadNumber reads: else it reads as 0
// for holding none.
bool StartsWithNumber(std::string_view text);

// The last part of a path, after its last '/' or '\\'.
inline std::string FileName(std::string_view path) {
  return std::string(path.substr(path.find_last_of("/\\") + 1));
}

// Milliseconds as people write seconds: 250 is "0.25", 5000 is "5".
std::string SecondsText(std::int64_t ms);
// The same with its unit: "0.25 s".
inline std::string SecondsWithUnit(std::int64_t ms) { return SecondsText(ms) + " s"; }

// Bytes as base64 (RFC 4648, with padding), so that a JSON text can carry
// them exactly; and back, none for a text that is not base64.
std::string Base64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);

// Rounds to the nearest integer, halves to even (2.5 gives 2, 3.5 gives 4).
double RoundHalfEven(double value);

// The character at the start of a non-empty `text`: its code and its length
// in bytes. Where the bytes there are not well-formed UTF-8, `valid` is false
// and the length is 1.
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Character NextCharacter(std::string_view text);

// `text` cut to at most `bytes`, at a character boundary.
std::string_view CutAtCharacter(std::string_view text, std::size_t bytes);

// Decodes well-formed UTF-8 byte by byte (no overlong forms, surrogates or
// values beyond U+10FFFF): the one decoder behind NextCharacter and
// Utf8Checker.
class Utf8Decoder {
 public:
  enum class Step { more, character, invalid };
  // The next byte: a character is complete (code()), more bytes are due,
  // or the bytes so far are no UTF-8 (the decoder then starts afresh).
  Step Push(unsigned char byte);
  char32_t code() const { return code_; }
  bool InCharacter() const { return needed_ > 0; }

 private:
  int needed_ = 0;  // continuation bytes still due
  char32_t code_ = 0, least_ = 0;
};

// Tells whether a text that arrives in pieces is well-formed UTF-8.
class Utf8Checker {
 public:
  void Add(std::string_view bytes);
  // At the end of the text: a character cut short is not valid either.
  bool Valid() const { return valid_ && !decoder_.InCharacter(); }

 private:
  bool valid_ = true;
  Utf8Decoder decoder_;
};

// Reads the number at the start of a text that arrives in pieces, after any
// leading spaces, keeping only what its value depends on: however many
// digits the text holds, ReadNumber(Text()) is ReadNumber of the whole text
// with its leading spaces removed. Kept are the sign, the first significant
// digits (enough to round any number to a double exactly), whether a later
// digit was not 0, and the decimal exponent, all in a few hundred bytes.
class NumberReader {
 public:
  // Enough significant digits to decide the nearest double in every case:
  // the halfway points between doubles have at most 767.
  static constexpr std::size_t kKeptDigits = 800;
  // A number written in up to this many bytes is kept as written, which
  // reads the same by definition; a longer one is kept in the short form.
  static constexpr std::size_t kKeptAsWritten = 1024;

  void Add(std::string_view piece);
  // The number read so far, as written or in a short form such as
  // "-0.25e1"; empty when the text does not start with one.
  std::string Text() const;
  // Ready for the next text; keeps its buffers.
  void Clear();

 private:
  enum class Part { spaces, sign, whole, fraction, exponent_mark, exponent_sign, exponent, done };

  void AddDigit(char digit);

  Part part_ = Part::spaces;
  std::string written_;  // the number as written, while it is short
  bool negative_ = false;
  bool any_digit_ = false;
  std::string digits_;            // significant digits, from the first that is not 0
  bool dropped_non_zero_ = false;  // a digit past those kept was not 0
  long long magnitude_ = 0;       // the value is 0.DIGITS times 10 to this, before the exponent
  bool exponent_negative_ = false;
  long long exponent_ = 0;        // saturated as ReadNumber saturates it
};

}  // namespace orvane
