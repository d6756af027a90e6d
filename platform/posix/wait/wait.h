// The parts of orvane-wait: the questions and their answers (orvane_wait.cpp),
// the windows every source has seen and what they answer (windows.cpp), and
// the sources of windows, each the desktop's own documented interface: the
// X server (x.cpp), sway's IPC (sway.cpp), Hyprland's IPC (hyprland.cpp),
// the wlroots foreign-toplevel protocol (toplevels.cpp) and KWin's scripting
// (kwin.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane_wait {

// Says `answer` to `question` on standard output, a line.
void Answer(const std::string& question, const std::string& answer);

// CLOCK_MONOTONIC in ns, as orvane reads it too.
std::int64_t MonotonicNs();

// What /proc/PID/stat tells of a process; none when it is gone.
struct ProcessStat {
  std::string name;   // its command's name, as the kernel keeps it
  char state = '?';   // 'Z' once it has ended and waits to be reaped
  pid_t parent = 0;
  pid_t session = 0;
};
std::optional<ProcessStat> StatOf(pid_t pid);

// --- Windows (windows.cpp) ---------------------------------------------------------

// A window a source has seen.
struct Window {
  std::string source;    // "x", "sway", "hyprland", "toplevel", "kwin"
  std::string key;       // what names it within its source
  pid_t pid = 0;         // its process, where the source says; 0 where not
  std::string app_id;    // its app id (Wayland) or class (X)
  std::string desktop_id;  // its desktop entry's name, where the source tells it apart
  std::int64_t seen_ns = 0;  // when first seen
};

// What a source can do, once it knows: unreachable where the session names
// the desktop's socket and nothing answers there, or where KWin is there
// and does not run orvane-wait's script.
enum class SourceState { unknown, ready, unavailable, unreachable };

// A source has seen `window` (again: with its app id learned later).
void Seen(const Window& window);
void Gone(const std::string& source, const std::string& key);
// A source's state is known (or has changed): answers that waited for it
// can be given.
void SourceSettled(const std::string& source, SourceState state);

// The questions about windows:
//   window PID SINCE NAME...  a window of the program PID, started at
//                             SINCE (ns, CLOCK_MONOTONIC), whose windows may
//                             be known by NAMEs (its file's name, or the
//                             desktop entry it was adopted from)
//   window-id ID              a window whose app id, class or desktop
//                             entry is ID
//   windows                   whether windows can be seen here
void AskWindow(const std::string& question);

// --- Sources (one file each) -------------------------------------------------------

// Each starts at most once, when windows are first asked about, and settles
// its state through SourceSettled; none ever blocks on a desktop that does
// not answer, but for the X server's own connection (x.cpp).
void StartX();
void StartSway();
void StartHyprland();
void StartToplevels();
void StartKWin();
// What a source leaves behind in the desktop is taken back: orvane-wait is ending.
void StopKWin();

// The X server, connected at most once: whether there is one.
bool ConnectX();
// The X server's part in the tray: whether an XEmbed tray manager owns the
// screen's tray now, and `changed` each time one takes it.
bool WatchXTray(void (*changed)(bool owned));

}  // namespace orvane_wait
