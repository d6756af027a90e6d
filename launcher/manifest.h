// What --adopt changed for a list, kept beside the records as JSON lines:
// every file and value it changed, byte for byte (for --restore), and the
// entry each adopted line came from (whose windows a run may wait for).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvane {

// What adopting changed for one list, as kept beside the records.
struct Manifest {
  struct Change {
    int batch = 1;  // which adoption made it
    bool list = false;  // the list itself: kept by --restore
    platform::StartupChange change;

    bool operator==(const Change&) const = default;
  };
  struct Line {
    int batch = 1;
    int number = 0;
    std::string entry, where, app_id;

    bool operator==(const Line&) const = default;
  };
  std::string list;
  std::optional<std::string> list_before;  // the list before the first adoption
  std::vector<Change> changes;
  std::vector<Line> lines;
  std::set<int> done;  // batches carried out whole

  int LastBatch() const;
  bool operator==(const Manifest&) const = default;
};
// The longest manifest adopting writes: what --restore reads back whole.
inline constexpr std::size_t kLongestManifest = 16u << 20;

// Paths are kept as their bytes (base64) beside their text, which JSON can
// hold only as UTF-8; a manifest without the bytes reads the text.
std::string WriteManifest(const Manifest& manifest);
// None for a text that is not a whole manifest: a line that is not JSON, no
// head, or bytes kept that cannot be read back (damage is never taken for
// "nothing was there").
std::optional<Manifest> ReadManifest(std::string_view text);

}  // namespace orvane
