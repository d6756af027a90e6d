/*
 * Writes and reads one-line JSON objects whose members are flat. JsonString escapes text, and
 * JsonObject builds a line member by member, each call adding a key and its value in turn.
 * JsonReader walks a string_view with a single cursor, at_, which every read advances.
 * ParseJsonObject gives the members by key. JsonLineAgain reads a line and writes it again through
 * JsonObject, so the result uses this file's escaping and spacing.
 */
#include "launcher/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "launcher/text.h"
#include "platform/platform.h"

namespace orvane {

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  json.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto character = NextCharacter(text);
    const auto code = character.code;
    if (!character.valid) {
      json += "\\ufffd";
    } else if (code == '"' || code == '\\') {
      json += '\\';
      json += static_cast<char>(code);
    } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
      // Control characters, and the separators that line-splitting readers
      // (JavaScript among them) take for the end of a line.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
      json += escaped;
    } else {
      json += text.substr(0, character.length);
    }
    text.remove_prefix(character.length);
  }
  return json + "\"";
}

JsonObject& JsonObject::Key(std::string_view key) {
  // A json_ longer than one character already holds a member, so a comma goes before this key.
  if (json_.size() > 1) json_ += ',';
  json_ += JsonString(key) + ':';
  return *this;
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
  Key(key).json_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::int64_t value) {
  Key(key).json_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
  Key(key).json_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
  Key(key).json_ += "null";
  return *this;
}

JsonObject& JsonObject::Texts(std::string_view key, const std::vector<std::string>& values) {
  Key(key).json_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) json_ += (i > 0 ? "," : "") + JsonString(values[i]);
  json_ += ']';
  return *this;
}

namespace {

// Accepts one flat object whose values are strings, arrays of strings, true, false, null or
// numbers. A nested object, or an array holding anything but strings, fails the whole read.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The object's members in the order written.
  std::optional<std::vector<std::pair<std::string, JsonValue>>> Object() {
    std::vector<std::pair<std::string, JsonValue>> fields;
    if (!Take('{')) return std::nullopt;
    // "{}" gives no members, and still only whitespace may follow it.
    if (Take('}')) return End(std::move(fields));
    do {
      auto key = Text();
      if (!key || !Take(':')) return std::nullopt;
      auto value = Value();
      if (!value) return std::nullopt;
      fields.emplace_back(std::move(*key), std::move(*value));
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return End(std::move(fields));
  }

 private:
  std::optional<std::vector<std::pair<std::string, JsonValue>>> End(
      std::vector<std::pair<std::string, JsonValue>> fields) {
    Blanks();
    // Anything but whitespace after the closing brace fails the read: "{} x" gives nothing.
    if (at_ != text_.size()) return std::nullopt;
    return fields;
  }

  void Blanks() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) ++at_;
  }

  bool Take(char c) {
    Blanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool Word(std::string_view word) {
    Blanks();
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<unsigned> Hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
    // All four characters must be hex digits: "00e" followed by a quote stops short of four and
    // fails.
    if (error != std::errc{} || end != text_.data() + at_ + 4) return std::nullopt;
    at_ += 4;
    return value;
  }

  std::optional<std::string> Text() {
    if (!Take('"')) return std::nullopt;
    std::string text;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (c != '\\') {
        text += c;
        continue;
      }
      // A backslash as the last character leaves nothing to escape, so the read fails.
      if (at_ >= text_.size()) return std::nullopt;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'u': {
          auto code = Hex4();
          if (!code) return std::nullopt;
          char32_t character = *code;
          // A surrogate only makes a character with its pair: alone, it is
          // U+FFFD, and the \\u after a high one is read on its own.
          if (*code >= 0xD800 && *code <= 0xDBFF) {
            character = 0xFFFD;
            if (text_.substr(at_, 2) == "\\u") {
              const auto saved = at_;
              at_ += 2;
              const auto low = Hex4();
              if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                character = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
              } else {
                // The escape after the high surrogate is not its pair. Going back lets the next
                // pass read that escape as a character of its own.
                at_ = saved;
              }
            }
          } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
            character = 0xFFFD;
          }
          platform::AppendUtf8(text, character);
          break;
        }
        // Any other escaped character is kept as itself.
        default: text += escaped; break;  // " \ /
      }
    }
    if (!Take('"')) return std::nullopt;
    return text;
  }

  std::optional<JsonValue> Value() {
    JsonValue value;
    Blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '"') {
      auto text = Text();
      if (!text) return std::nullopt;
      value.kind = JsonValue::Kind::text;
      value.text = std::move(*text);
    } else if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::texts;
      if (!Take(']')) {
        do {
          auto text = Text();
          if (!text) return std::nullopt;
          value.texts.push_back(std::move(*text));
        } while (Take(','));
        if (!Take(']')) return std::nullopt;
      }
    } else if (Word("true") || Word("false")) {
      value.kind = JsonValue::Kind::truth;
      // Both words end in 'e'. Only "true" has "true" as its last four characters, because "false"
      // gives "alse".
      value.truth = text_[at_ - 1] == 'e' && text_.substr(at_ - 4, 4) == "true";
    } else if (Word("null")) {
      value.kind = JsonValue::Kind::null;
    } else {
      // from_chars reads the longest number it can from here, so whatever follows must be a comma,
      // a brace or whitespace.
      const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value.number);
      if (error != std::errc{}) return std::nullopt;
      at_ = static_cast<std::size_t>(end - text_.data());
      value.kind = JsonValue::Kind::number;
    }
    return value;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<JsonFields> ParseJsonObject(std::string_view line) {
  auto members = JsonReader(line).Object();
  if (!members) return std::nullopt;
  JsonFields fields;
  // A key written twice keeps its last value.
  for (auto& [key, value] : *members) fields[std::move(key)] = std::move(value);
  return fields;
}

std::optional<std::string> JsonLineAgain(std::string_view line) {
  const auto members = JsonReader(line).Object();
  if (!members) return std::nullopt;
  JsonObject object;
  // Members keep their written order and any repeated key, so only escaping and spacing can
  // change.
  for (const auto& [key, value] : *members) {
    switch (value.kind) {
      case JsonValue::Kind::null: object.Null(key); break;
      case JsonValue::Kind::text: object.Text(key, value.text); break;
      case JsonValue::Kind::truth: object.Bool(key, value.truth); break;
      case JsonValue::Kind::texts: object.Texts(key, value.texts); break;
      case JsonValue::Kind::number:
        // Orvane writes whole numbers only, and none beyond 2^53.
        if (!(value.number == std::floor(value.number) && std::fabs(value.number) <= 9007199254740992.0)) {
          return std::nullopt;
        }
        object.Number(key, static_cast<std::int64_t>(value.number));
        break;
    }
  }
  return object.Line();
}

}  // namespace orvane
