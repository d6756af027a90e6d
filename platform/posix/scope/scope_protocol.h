// How orvane asks orvane-scope for a place of its own for each program, and
// how it answers; both sides include this. Questions on the helper's
// standard input, answers on its standard output, one a line, in the order
// asked.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane::scope_protocol {

// "scope PID UNIT DESCRIPTION": make UNIT, a scope in app.slice, holding
// PID; "places": say whether scopes can be made here.
inline constexpr std::string_view kScope = "scope";
inline constexpr std::string_view kPlaces = "places";

// "ok PID": the scope is there and PID is in it; "shared PID KEY DETAIL":
// no scope, KEY saying why; "places scope", or "places shared KEY DETAIL".
inline constexpr std::string_view kOk = "ok";
inline constexpr std::string_view kShared = "shared";
inline constexpr std::string_view kNoManager = "no-manager";  // no user manager answers
inline constexpr std::string_view kRefused = "refused";       // the manager made no scope

inline std::string Line(std::initializer_list<std::string_view> words) {
  std::string line;
  for (const auto word : words) line += (line.empty() ? "" : " ") + std::string(word);
  return line;
}

}  // namespace orvane::scope_protocol
