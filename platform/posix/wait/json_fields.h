// Reading the compositors' JSON with json-glib, as data from outside: a
// member of another type than the one asked for is missing, never a
// crash, and a text nested deeper than any compositor writes is not parsed
// at all (the parser recurses once a level).
#pragma once

#include <json-glib/json-glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane_wait {

// Deeper than any window tree: sway's nests a level or two a container.
inline constexpr int kDeepestJson = 512;

// Whether no array or object in `text` is nested more than `most` deep
// (brackets in strings aside).
inline bool ShallowEnough(std::string_view text, int most = kDeepestJson) {
  int depth = 0;
  bool in_text = false, escaped = false;
  for (const char c : text) {
    if (in_text) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      if (++depth > most) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

inline JsonNode* Member(JsonObject* object, const char* name) {
  return object != nullptr ? json_object_get_member(object, name) : nullptr;
}

inline std::optional<std::string> TextMember(JsonObject* object, const char* name) {
  JsonNode* node = Member(object, name);
  if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING) {
    return std::nullopt;
  }
  const char* text = json_node_get_string(node);
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

inline std::optional<std::int64_t> IntMember(JsonObject* object, const char* name) {
  JsonNode* node = Member(object, name);
  if (node == nullptr || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_INT64) {
    return std::nullopt;
  }
  return json_node_get_int(node);
}

inline JsonObject* ObjectMember(JsonObject* object, const char* name) {
  JsonNode* node = Member(object, name);
  return node != nullptr && JSON_NODE_HOLDS_OBJECT(node) ? json_node_get_object(node) : nullptr;
}

inline JsonArray* ArrayMember(JsonObject* object, const char* name) {
  JsonNode* node = Member(object, name);
  return node != nullptr && JSON_NODE_HOLDS_ARRAY(node) ? json_node_get_array(node) : nullptr;
}

inline JsonObject* ObjectElement(JsonArray* array, guint index) {
  JsonNode* node = json_array_get_element(array, index);
  return node != nullptr && JSON_NODE_HOLDS_OBJECT(node) ? json_node_get_object(node) : nullptr;
}

// The root of `text` parsed by `parser`; none for a text that is not JSON,
// or nested too deep to parse.
inline JsonNode* Parsed(JsonParser* parser, std::string_view text) {
  if (!ShallowEnough(text) ||
      !json_parser_load_from_data(parser, text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return nullptr;
  }
  return json_parser_get_root(parser);
}

}  // namespace orvane_wait
