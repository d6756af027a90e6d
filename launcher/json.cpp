#include "launcher/json.h"

#include <cstdio>

#include "launcher/text.h"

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

}  // namespace orvane
