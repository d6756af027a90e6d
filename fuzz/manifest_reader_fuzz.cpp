// The manifest reader (--restore, and a run's adopted lines): whatever a
// manifest file holds, reading it neither crashes nor takes damage for
// "nothing was there"; what it reads writes back to a manifest that reads
// the same, the kept bytes and paths exactly.
#include <cstdint>
#include <string_view>

#include "fuzz/invariants.h"
#include "launcher/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = orvane::ReadManifest(text);
  if (!read) return 0;
  const auto again = orvane::ReadManifest(orvane::WriteManifest(*read));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->list_before == read->list_before);
  FUZZ_CHECK(again->list == read->list);  // paths are kept as their bytes
  FUZZ_CHECK(again->changes.size() == read->changes.size());
  for (std::size_t i = 0; i < read->changes.size(); ++i) {
    FUZZ_CHECK(again->changes[i].change.target == read->changes[i].change.target);
    FUZZ_CHECK(again->changes[i].change.before == read->changes[i].change.before);
    FUZZ_CHECK(again->changes[i].change.after == read->changes[i].change.after);
  }
  // Texts are made UTF-8 by the first writing; from then on it is stable.
  FUZZ_CHECK(orvane::ReadManifest(orvane::WriteManifest(*again)) == again);
  return 0;
}
