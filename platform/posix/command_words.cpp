/*
 * Splits a command into argument words with one pass over its characters, building the current
 * word in `word` and pushing it to `words` at each blank and at the end. Quotes and backslashes
 * only change which characters are appended; every failure goes through `fail`, which fills `why`
 * and returns an empty vector.
 */
#include "platform/posix/command_words.h"

namespace orvane::platform::posix {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The characters a backslash escapes inside double quotes.
bool EscapableInDoubleQuotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\';
}

}  // namespace

Result<std::vector<std::string>> SplitCommandWords(std::string_view command, std::string* why) {
  const auto fail = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return Result<std::vector<std::string>>{
        {}, std::make_error_code(std::errc::invalid_argument)};
  };
  // Checked before scanning, so a NUL is reported even when quoting is also broken.
  if (command.find('\0') != std::string_view::npos) return fail("the command holds a NUL byte");

  std::vector<std::string> words;
  std::string word;
  // Set by any non-blank character, so a lone '' still yields one empty word.
  bool in_word = false;
  for (std::size_t at = 0; at < command.size(); ++at) {
    const char c = command[at];
    if (IsBlank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      // The escaped character is taken as is, even a blank or a quote.
      if (++at == command.size()) return fail("the command ends with a backslash");
      word += command[at];
    } else if (c == '\'') {
      const auto close = command.find('\'', at + 1);
      if (close == std::string_view::npos) return fail("a quote is left open");
      // For 'a b' at 0, close is 4, so the word gets the 3 characters "a b".
      word.append(command.substr(at + 1, close - at - 1));
      at = close;
    } else if (c == '"') {
      for (++at;; ++at) {
        if (at == command.size()) return fail("a quote is left open");
        if (command[at] == '"') break;
        // Any other backslash stays: "\n" keeps both the backslash and the n.
        if (command[at] == '\\' && at + 1 < command.size() &&
            EscapableInDoubleQuotes(command[at + 1])) {
          ++at;
        }
        word += command[at];
      }
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  // Also reached for an empty command.
  if (words.empty()) return fail("the command names no program: it has only blanks");
  return {std::move(words), {}};
}

}  // namespace orvane::platform::posix
