// How orvane-autostart tells orvane what starts at log-in; the helper and
// its reader (login.cpp) both include this. For each entry, one record of
// fields "KEY=VALUE", each ended by a NUL byte, the record ended by one more
// NUL (no value holds a NUL). The keys, in the order they come:
#pragma once

namespace orvane::autostart {

inline constexpr const char* kName = "name";          // the file's name
inline constexpr const char* kPath = "path";          // where it is
inline constexpr const char* kUser = "user";          // 1: in the user's own folder
inline constexpr const char* kLink = "link";          // 1: ... as a symbolic link
// It cannot be read as a desktop entry (WHY; then nothing more), or it is a
// link to nothing, which no session starts (WHY; then nothing more).
inline constexpr const char* kUnreadable = "unreadable";
inline constexpr const char* kMissing = "missing";
// What decides whether and how the desktop starts it.
inline constexpr const char* kType = "type";
inline constexpr const char* kHidden = "hidden";                          // 1
inline constexpr const char* kShown = "shown";                            // 0: not in this desktop
inline constexpr const char* kDesktops = "desktops";                      // OnlyShowIn=... or NotShowIn=...
inline constexpr const char* kDiffers = "differs";                        // WHY the readers of entries differ
inline constexpr const char* kTryExec = "tryexec";                        // missing
inline constexpr const char* kGnomeEnabled = "gnome-enabled";             // 0
inline constexpr const char* kSystemdSkip = "systemd-skip";               // 1
inline constexpr const char* kGnomePhase = "gnome-phase";                 // the phase
inline constexpr const char* kKdePhase = "kde-phase";                     // the phase
inline constexpr const char* kHiddenUnderSystemd = "hidden-under-systemd";  // 1
inline constexpr const char* kTerminal = "terminal";                      // 1
// A start condition the session checks at each log-in, KEY=VALUE
// (AutostartCondition, X-GNOME-Autostart-Condition,
// X-KDE-autostart-condition); the folder it starts in (Path=).
inline constexpr const char* kCondition = "condition";
inline constexpr const char* kFolder = "folder";
// Exec= with the general escapes undone; why it cannot be parsed; each word
// of what the session starts, in order (the files' field codes dropped).
inline constexpr const char* kExec = "exec";
inline constexpr const char* kExecError = "exec-error";
inline constexpr const char* kWord = "word";
inline constexpr const char* kTray = "tray";            // 1: it asks for the tray
inline constexpr const char* kDelay = "delay";          // X-GNOME-Autostart-Delay, seconds
inline constexpr const char* kAppId = "app-id";         // its windows' class
inline constexpr const char* kAdoptedFor = "adopted-for";  // the list orvane adopted it for
// The whole entry with Hidden=true and X-Orvane-Adopted-For set to MARK:
// what stops it starting by itself, in every session.
inline constexpr const char* kStopped = "stopped";

}  // namespace orvane::autostart
