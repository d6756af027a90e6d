// What a measuring helper keeps of one program while it looks, and the
// record line it makes of it (measured.h): the same on every system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::measured {

// What a program and everything it started have used so far; none where
// the system tells nothing.
struct Usage {
  std::optional<std::int64_t> cpu_ns;  // user and system
  std::optional<std::int64_t> read_bytes, written_bytes;  // from storage
  std::optional<std::int64_t> memory_bytes;  // resident now
  std::optional<std::int64_t> peak_bytes;    // the system's own peak, where it keeps one
  bool running = false;  // something of it still runs
};

// What orvane hands a measuring helper for each program: "LINE PID MORE",
// LINE and PID whole numbers above 0, MORE what that system's helper needs
// (POSIX: the program's scope; Windows: its job's handle). None for a line
// that is not one.
struct Handed {
  int line = 0;
  std::uint64_t pid = 0;
  std::string_view more;
};
std::optional<Handed> ReadHanded(std::string_view text);
// A whole number, the whole of `text`; none for anything else.
std::optional<std::uint64_t> WholeNumber(std::string_view text);

struct Program {
  int line = 0;
  std::string_view source;  // kFromScope, kFromTree or kFromJob; empty: never looked at

  // Notes a look `since_ns` after the program's start.
  void Add(std::int64_t since_ns, const Usage& usage);
  bool Ended() const { return ended_ns_.has_value(); }
  // The record line, for a window of `window_ms`.
  std::string RecordLine(std::int64_t window_ms) const;

 private:
  struct Look {
    std::int64_t at_ns;
    std::optional<std::int64_t> cpu_ns;
  };
  std::optional<std::int64_t> BurstEnd() const;

  std::vector<Look> looks_;
  Usage last_;
  std::optional<std::int64_t> peak_bytes_;  // the most seen resident at once
  std::optional<std::int64_t> ended_ns_;
};

}  // namespace orvane::measured
