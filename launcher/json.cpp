#include "launcher/json.h"

#include <cstdio>

#include "launcher/text.h"

namespace orvane {

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  Utf8Checker whole;
  whole.Add(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else if (c >= 0x80 && !whole.Valid()) {
      // Not worth telling good sequences from bad ones in a line that has
      // bad ones: the check names the line's UTF-8 as a problem anyway.
      json += "\\ufffd";
    } else {
      json += static_cast<char>(c);
    }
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
