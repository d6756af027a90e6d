/*
 * Writes and reads the adoption manifest as JSON lines: a head with the list path and the list's
 * earlier bytes, then one line per change, per adopted line and per finished batch. ReadManifest
 * tells lines apart by their members ("manifest", "target", "line", or a "done" state) and skips
 * objects that match none. Paths are written both as text and as base64 bytes, and reading prefers
 * the bytes. Stored file contents pass through ReadBytes, where a missing or undecodable value
 * fails the whole read.
 */
#include "launcher/manifest.h"

#include <algorithm>
#include <utility>

#include "launcher/json.h"
#include "launcher/text.h"

namespace orvane {

namespace {

// What a file held, as kept: null for nothing there, else its bytes in
// base64. Anything else (no such key, a text that is not base64) is
// damage, never "nothing there": that reading would delete the user's file.
bool ReadBytes(const JsonFields& fields, std::string_view key, std::optional<std::string>& bytes) {
  const auto found = fields.find(key);
  if (found == fields.end()) return false;
  if (found->second.kind == JsonValue::Kind::null) {
    bytes.reset();
    return true;
  }
  if (found->second.kind != JsonValue::Kind::text) return false;
  bytes = FromBase64(found->second.text);
  return bytes.has_value();
}

std::string Text(const JsonFields& fields, std::string_view key) {
  const auto found = fields.find(key);
  // An absent key or a value of another kind reads as empty, so entry, where and app_id never fail
  // a read.
  return found != fields.end() && found->second.kind == JsonValue::Kind::text ? found->second.text : std::string();
}

// A path, from its bytes where they are kept (KEY_bytes), else its text.
bool ReadPath(const JsonFields& fields, std::string_view key, std::string& path) {
  const auto bytes_key = std::string(key) + "_bytes";
  // A line without KEY_bytes falls back to its text. With KEY_bytes present, the bytes must decode
  // and must not be null.
  if (!fields.contains(bytes_key)) {
    path = Text(fields, key);
    return true;
  }
  std::optional<std::string> bytes;
  if (!ReadBytes(fields, bytes_key, bytes) || !bytes) return false;
  path = std::move(*bytes);
  return true;
}

JsonObject& Path(JsonObject& object, std::string_view key, const std::string& path) {
  // The text serves readers of JSON; the base64 keeps bytes that the UTF-8 text cannot hold.
  return object.Text(key, path).Text(std::string(key) + "_bytes", Base64(path));
}

int Number(const JsonFields& fields, std::string_view key) {
  const auto found = fields.find(key);
  if (found == fields.end() || found->second.kind != JsonValue::Kind::number) return 0;
  const auto number = found->second.number;
  // An absent number, or one outside 0 to 1e6, reads as 0. The cast truncates a fraction, so 2.7
  // gives 2.
  return number >= 0 && number <= 1e6 ? static_cast<int>(number) : 0;
}

JsonObject& Bytes(JsonObject& object, std::string_view key, const std::optional<std::string>& bytes) {
  return bytes ? object.Text(key, Base64(*bytes)) : object.Null(key);
}

}  // namespace

int Manifest::LastBatch() const {
  int last = 0;
  // A manifest with no changes gives 0.
  for (const auto& change : changes) last = std::max(last, change.batch);
  return last;
}

std::string WriteManifest(const Manifest& manifest) {
  JsonObject head;
  head.Text("manifest", "orvane --adopt").Number("format", 2);
  Path(head, "list", manifest.list);
  std::string text = Bytes(head, "list_before", manifest.list_before).Line();
  // The binding follows Change's member order: batch, list, then the StartupChange.
  for (const auto& [batch, list, change] : manifest.changes) {
    JsonObject line;
    line.Number("batch", batch);
    Path(line, "target", change.target).Bool("list", list);
    Bytes(line, "before", change.before);
    text += Bytes(line, "after", change.after).Line();
  }
  for (const auto& line : manifest.lines) {
    text += JsonObject()
                .Number("batch", line.batch)
                .Number("line", line.number)
                .Text("entry", line.entry)
                .Text("where", line.where)
                .Text("app_id", line.app_id)
                .Line();
  }
  // Done lines have no target or line member, so reading reaches the state branch for them.
  for (const int batch : manifest.done) text += JsonObject().Number("batch", batch).Text("state", "done").Line();
  return text;
}

std::optional<Manifest> ReadManifest(std::string_view text) {
  Manifest manifest;
  bool head = false;
  while (!text.empty()) {
    // A last line without a line feed ends at the text's end. Capping end + 1 lets remove_prefix
    // empty the text instead of overrunning it.
    const auto end = std::min(text.find('\n'), text.size());
    const auto fields = ParseJsonObject(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    // Any line that is not a flat JSON object fails the whole manifest, not just that line.
    if (!fields) return std::nullopt;
    if (Text(*fields, "manifest") == "orvane --adopt") {
      head = true;
      // A second head line overwrites the list and list_before read from the first.
      if (!ReadPath(*fields, "list", manifest.list) || !ReadBytes(*fields, "list_before", manifest.list_before)) {
        return std::nullopt;
      }
    } else if (fields->contains("target")) {
      Manifest::Change change;
      change.batch = Number(*fields, "batch");
      const auto list = fields->find("list");
      change.list = list != fields->end() && list->second.truth;
      if (!ReadPath(*fields, "target", change.change.target) || !ReadBytes(*fields, "before", change.change.before) ||
          !ReadBytes(*fields, "after", change.change.after)) {
        return std::nullopt;
      }
      manifest.changes.push_back(std::move(change));
    } else if (fields->contains("line")) {
      manifest.lines.push_back({Number(*fields, "batch"), Number(*fields, "line"), Text(*fields, "entry"),
                                Text(*fields, "where"), Text(*fields, "app_id")});
    } else if (Text(*fields, "state") == "done") {
      // The set collapses a batch marked done more than once.
      manifest.done.insert(Number(*fields, "batch"));
    }
  }
  // Without a head line, even a text whose other lines all read is no manifest.
  if (!head) return std::nullopt;
  return manifest;
}

}  // namespace orvane
