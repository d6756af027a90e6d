/*
 * Turns run numbers into record names and back, orders those names, picks the next number, chooses
 * which records to prune, and hashes list paths into file keys. Every function works on plain
 * lists of names, so callers can list a directory, sort it newest first and then prune it.
 */
#include "platform/run_names.h"

#include <algorithm>
#include <charconv>

namespace orvane::platform {

namespace {

constexpr std::string_view kPrefix = "run-";
constexpr std::size_t kDigits = 10;

}  // namespace

// Numbers are padded with zeros to ten digits; std::min keeps a longer number from wrapping the
// pad count, and such a name then fails RunNumber's exact-length check.
std::string RunName(std::uint64_t number) {
  const auto digits = std::to_string(number);
  return std::string(kPrefix) + std::string(kDigits - std::min(kDigits, digits.size()), '0') + digits +
         std::string(kRunSuffix);
}

std::optional<std::uint64_t> RunNumber(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kRunSuffix)) return std::nullopt;
  const auto digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kRunSuffix.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Only exactly ten digits, all parsed, count as a number.
  if (digits.size() != kDigits || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

void SortNewestFirst(std::vector<std::string>& runs) {
  std::ranges::sort(runs, [](const std::string& a, const std::string& b) {
    const auto first = RunNumber(a), second = RunNumber(b);
    // Numbered names come before any unnumbered ones, which are ordered by their names in
    // descending order.
    if (first.has_value() != second.has_value()) return first.has_value();
    return first ? *first > *second : a > b;
  });
}

std::uint64_t NextRunNumber(const std::vector<std::string>& runs) {
  std::uint64_t next = 1;
  // An unnumbered name adds 1 here, so an empty list or one without numbers starts at 1.
  for (const auto& run : runs) next = std::max(next, RunNumber(run).value_or(0) + 1);
  return next;
}

std::vector<std::string> RunsToPrune(const std::vector<std::string>& runs, std::string_view current,
                                     std::size_t keep) {
  std::vector<std::string> pruned;
  std::size_t others = 0;
  for (const auto& run : runs) {
    if (run == current) continue;
    // Other runs are counted in order, so with keep 3 the first two others stay and the rest go;
    // with keep 0 or 1, every other run goes.
    if (++others >= keep) pruned.push_back(run);
  }
  return pruned;
}

std::string ListKey(std::string_view absolute) {
  // FNV-1a, 64 bits: a name, not a secret; two lists that shared one would
  // only wait for each other.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : absolute) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string key(16, '0');
  // The hash is written from the last digit back, low nibble first, so the key reads most
  // significant digit first.
  for (int digit = 15; digit >= 0; --digit, hash >>= 4) key[static_cast<std::size_t>(digit)] = kHex[hash & 0xF];
  return key;
}

}  // namespace orvane::platform
