/*
 * Reads a list line's conditions field into the conditions it knows and the words it does not,
 * checks bus names and window ids, and turns conditions back into the words a list writes. One
 * table, kConditionWords, works in both directions. ReadConditions matches each word against it.
 * ConditionText, ConditionWords and Unmet take their spellings from it.
 */
#include "launcher/conditions.h"

#include <algorithm>
#include <utility>

#include "launcher/text.h"

namespace orvane {

namespace {

using Kind = platform::Condition::Kind;

// Each condition as a list writes it: a word, or a word, '=' and what the
// value names (`value`, as the guide calls it; empty for a plain word).
struct ConditionWord {
  Kind kind;
  std::string_view word;
  std::string_view value;
};
// Each kind has exactly one entry, so ConditionText finds one spelling per kind. "window" appears
// twice as a word; whether the written word has an '=' decides which entry it matches.
constexpr ConditionWord kConditionWords[] = {
    {Kind::tray, "tray", ""},          {Kind::window, "window", ""},      {Kind::window_id, "window", "ID"},
    {Kind::exit, "exit", ""},          {Kind::network, "network", ""},    {Kind::bus, "bus", "NAME"},
    {Kind::file, "file", "PATH"},
};

// Whether `value` is one a condition of `kind` can name.
bool Names(Kind kind, std::string_view value) {
  // Only entries that carry a value reach this test. A file path need only be non-empty, so
  // "file=" stays unknown.
  switch (kind) {
    case Kind::window_id: return IsWindowId(value);
    case Kind::bus: return IsBusName(value);
    default: return !value.empty();
  }
}

bool IsNameCharacter(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

}  // namespace

bool IsBusName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  int elements = 0;
  // Each pass cuts off one element. "org.example" gives two elements and passes. "org..x" and
  // "a.b." meet an empty element, and "1a.b" a leading digit, and each fails at once.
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
    // Words split only at ' '. The rest keeps its leading space, which the next pass's TrimSpaces
    // removes.
    const auto space = field.find(' ');
    const auto word = field.substr(0, space);
    field = space == std::string_view::npos ? std::string_view() : field.substr(space);
    // Only the first '=' splits the word, so "file=a=b" names the path "a=b".
    const auto equals = word.find('=');
    const auto name = word.substr(0, equals);
    const auto value = equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
    const auto known = std::ranges::find_if(kConditionWords, [&](const ConditionWord& condition) {
      // A plain entry matches only a word with no '='. An entry with a value matches only a word
      // with an '=' and a value that Names accepts. So "window" is window, "window=term" is
      // window_id, and "tray=x" or "window=" match nothing.
      return condition.word == name && (condition.value.empty() ? equals == std::string_view::npos
                                                                : equals != std::string_view::npos &&
                                                                      Names(condition.kind, value));
    });
    if (known != std::end(kConditionWords)) {
      read.known.push_back({known->kind, std::string(value)});
    } else {
      read.unknown.emplace_back(word);
    }
  }
  // The same condition twice waits no longer than once.
  std::vector<platform::Condition> once;
  // Keeps the first of equal conditions, in the order first written. Unknown words are not merged.
  for (auto& condition : read.known) {
    if (std::ranges::find(once, condition) == once.end()) once.push_back(std::move(condition));
  }
  read.known = std::move(once);
  return read;
}

std::string ConditionText(const platform::Condition& condition) {
  const auto& written = *std::ranges::find(kConditionWords, condition.kind, &ConditionWord::kind);
  return std::string(written.word) + (written.value.empty() ? "" : "=" + condition.name);
}

std::string ConditionWords() {
  std::string words;
  for (const auto& condition : kConditionWords) {
    words += (words.empty() ? "" : ", ") + std::string(condition.word) +
             (condition.value.empty() ? "" : "=" + std::string(condition.value));
  }
  return words;
}

std::vector<std::string> ConditionTexts(const std::vector<platform::Condition>& conditions) {
  std::vector<std::string> texts;
  for (const auto& condition : conditions) texts.push_back(ConditionText(condition));
  return texts;
}

std::vector<std::string> Unmet(const std::vector<platform::Condition>& conditions, const platform::WaitEnd& wait) {
  std::vector<std::string> unmet;
  // Conditions and looks pair by index, and the shorter list ends the walk. Any state other than
  // holds counts as unmet.
  for (std::size_t i = 0; i < conditions.size() && i < wait.looks.size(); ++i) {
    if (wait.looks[i].state != platform::Looked::State::holds) unmet.push_back(ConditionText(conditions[i]));
  }
  return unmet;
}

}  // namespace orvane
