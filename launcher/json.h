// One JSON object on one line, for tools that read orvane's reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A text as a JSON string; bytes that are not UTF-8 become U+FFFD, and
// control characters, U+2028 and U+2029 are escaped, so that each object
// stays one line for every reader and shows nothing raw on a terminal.
std::string JsonString(std::string_view text);

// Builds an object member by member, in the order added:
//   JsonObject().Text("kind", "program").Number("line", 3).Line()
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, std::int64_t value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  JsonObject& Texts(std::string_view key, const std::vector<std::string>& values);
  // The object and a line feed.
  std::string Line() const { return json_ + "}\n"; }

 private:
  JsonObject& Key(std::string_view key);
  std::string json_ = "{";
};

// A value of a flat JSON object as orvane writes them: a text, a number, a
// truth value or null, or a list of texts.
struct JsonValue {
  enum class Kind { null, text, number, truth, texts };
  Kind kind = Kind::null;
  std::string text;
  double number = 0;
  bool truth = false;
  std::vector<std::string> texts;

  bool operator==(const JsonValue&) const = default;
};
using JsonFields = std::map<std::string, JsonValue, std::less<>>;

// Reads one object of a JSON line, as JsonObject writes them; none for
// anything else (nested objects included). A \u escape of a surrogate
// without its pair reads as U+FFFD.
std::optional<JsonFields> ParseJsonObject(std::string_view line);

// The object of a JSON line read and written again by JsonObject, members
// in their order: whatever the line held besides, only valid JSON of
// escaped text comes out. None for a line that is not such an object, or
// holds a number that is not whole.
std::optional<std::string> JsonLineAgain(std::string_view line);

}  // namespace orvane
