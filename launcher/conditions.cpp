#include "launcher/conditions.h"

#include <algorithm>
#include <utility>

#include "launcher/text.h"

namespace orvane {

namespace {

using Kind = platform::Condition::Kind;

constexpr std::pair<std::string_view, Kind> kPlainWords[] = {
    {"tray", Kind::tray}, {"window", Kind::window}, {"exit", Kind::exit}, {"network", Kind::network}};

bool IsNameCharacter(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

}  // namespace

bool IsBusName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  int elements = 0;
  while (true) {
    const auto dot = name.find('.');
    const auto element = name.substr(0, dot);
    if (element.empty() || IsDigit(element.front()) || !std::ranges::all_of(element, IsNameCharacter)) return false;
    ++elements;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return elements >= 2;
}

bool IsWindowId(std::string_view id) {
  return !id.empty() && id.size() <= 255 && std::ranges::none_of(id, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

LineConditions ReadConditions(std::string_view field) {
  LineConditions read;
  while (true) {
    field = TrimSpaces(field);
    if (field.empty()) break;
    const auto space = field.find(' ');
    const auto word = field.substr(0, space);
    field = space == std::string_view::npos ? std::string_view() : field.substr(space);
    const auto plain = std::ranges::find(kPlainWords, word, &std::pair<std::string_view, Kind>::first);
    if (plain != std::end(kPlainWords)) {
      read.known.push_back({plain->second, {}});
    } else if (word.starts_with("bus=") && IsBusName(word.substr(4))) {
      read.known.push_back({Kind::bus, std::string(word.substr(4))});
    } else if (word.starts_with("window=") && IsWindowId(word.substr(7))) {
      read.known.push_back({Kind::window_id, std::string(word.substr(7))});
    } else if (word.starts_with("file=") && word.size() > 5) {
      read.known.push_back({Kind::file, std::string(word.substr(5))});
    } else {
      read.unknown.emplace_back(word);
    }
  }
  // The same condition twice waits no longer than once.
  std::vector<platform::Condition> once;
  for (auto& condition : read.known) {
    if (std::ranges::find(once, condition) == once.end()) once.push_back(std::move(condition));
  }
  read.known = std::move(once);
  return read;
}

std::string ConditionText(const platform::Condition& condition) {
  switch (condition.kind) {
    case Kind::tray: return "tray";
    case Kind::window: return "window";
    case Kind::exit: return "exit";
    case Kind::network: return "network";
    case Kind::window_id: return "window=" + condition.name;
    case Kind::bus: return "bus=" + condition.name;
    case Kind::file: break;
  }
  return "file=" + condition.name;
}

std::vector<std::string> ConditionTexts(const std::vector<platform::Condition>& conditions) {
  std::vector<std::string> texts;
  for (const auto& condition : conditions) texts.push_back(ConditionText(condition));
  return texts;
}

std::vector<std::string> Unmet(const std::vector<platform::Condition>& conditions, const platform::WaitEnd& wait) {
  std::vector<std::string> unmet;
  for (std::size_t i = 0; i < conditions.size() && i < wait.looks.size(); ++i) {
    if (wait.looks[i].state != platform::Looked::State::holds) unmet.push_back(ConditionText(conditions[i]));
  }
  return unmet;
}

}  // namespace orvane
