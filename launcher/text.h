// Text helpers shared by the argument string and the list file.
#pragma once

#include <string_view>
#include <vector>

namespace orvane {

// Splits `text` at every '|'. An empty text has no field; a text without '|'
// is one field; empty fields between bars or after a final bar still count.
// The views point into `text`.
std::vector<std::string_view> SplitFields(std::string_view text);

// The same into `fields`, reusing its storage: for reading many lines.
void SplitFields(std::string_view text, std::vector<std::string_view>& fields);

// Removes leading and trailing space characters; tabs and other blanks stay.
std::string_view TrimSpaces(std::string_view text);

// Reads the decimal number at the start of `text`: an optional sign, digits
// with an optional '.' fraction (whatever the locale), and an optional
// exponent. Reading stops at the first character that cannot continue the
// number; a text that does not start with one reads as 0. A number beyond the
// range of double reads as +/-infinity.
double ReadNumber(std::string_view text);

// Rounds to the nearest integer, halves to even (2.5 gives 2, 3.5 gives 4).
double RoundHalfEven(double value);

}  // namespace orvane
