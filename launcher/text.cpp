#include "launcher/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace orvane {

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  SplitFields(text, fields);
  return fields;
}

void SplitFields(std::string_view text, std::vector<std::string_view>& fields) {
  fields.clear();
  if (text.empty()) return;
  for (;;) {
    const auto bar = text.find('|');
    fields.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return;
    text.remove_prefix(bar + 1);
  }
}

std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// The value of a number that from_chars found out of range: infinite when its
// first significant digit lies left of the decimal point after scaling, zero
// otherwise. `digits` is the mantissa without sign; `exponent` is saturated.
double OutOfRange(std::string_view digits, long long exponent) {
  const auto point = std::min(digits.find('.'), digits.size());
  const auto first = digits.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0;
  const long long magnitude = first < point
                                  ? static_cast<long long>(point - first)
                                  : -static_cast<long long>(first - point - 1);
  return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity()
                                  : 0.0;
}

}  // namespace

double ReadNumber(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const auto begin = at;
  at = SkipDigits(text, at);
  bool any_digit = at > begin;
  if (at < text.size() && text[at] == '.') {
    const auto fraction = at + 1;
    at = SkipDigits(text, fraction);
    any_digit = any_digit || at > fraction;
  }
  if (!any_digit) return 0.0;
  const auto mantissa_end = at;

  // An exponent counts only when at least one digit follows the 'e' and sign.
  long long exponent = 0;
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
        exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
      }
      if (exponent_negative) exponent = -exponent;
    }
  }

  const auto number = text.substr(begin, at - begin);
  double value = 0.0;
  const auto [end, error] = std::from_chars(
      number.data(), number.data() + number.size(), value,
      std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = OutOfRange(text.substr(begin, mantissa_end - begin), exponent);
  } else if (error != std::errc{}) {
    value = 0.0;
  }
  return negative ? -value : value;
}

double RoundHalfEven(double value) {
  if (std::fabs(value - std::trunc(value)) == 0.5) {
    return 2.0 * std::round(value / 2.0);
  }
  return std::round(value);
}

}  // namespace orvane
