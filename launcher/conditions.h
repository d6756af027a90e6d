// A list line's conditions: the words of its third field (after the second
// bar), each something its program needs before it starts. A run ignores a
// word it does not know, as a list reader that knows no conditions would;
// --check names it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvane {

struct LineConditions {
  std::vector<platform::Condition> known;
  std::vector<std::string> unknown;  // as written
};

// Reads the conditions field: words separated by spaces.
LineConditions ReadConditions(std::string_view field);

// A condition as it is written in a list: "tray", "bus=NAME", ...
std::string ConditionText(const platform::Condition& condition);
std::vector<std::string> ConditionTexts(const std::vector<platform::Condition>& conditions);
// Every condition a list can write, as the guide names them: "tray, window,
// window=ID, ...".
std::string ConditionWords();
// Those of `conditions`, as written, that did not hold when `wait` ended.
std::vector<std::string> Unmet(const std::vector<platform::Condition>& conditions, const platform::WaitEnd& wait);

// Whether `id` can name a window (window=ID): 1 to 255 bytes, no space or
// control character. App ids and window classes hold none.
bool IsWindowId(std::string_view id);

// Whether `name` can be owned on a bus: dot-separated elements of letters,
// digits, '_' and '-', at least two, none starting with a digit, at most
// 255 bytes.
bool IsBusName(std::string_view name);

}  // namespace orvane
