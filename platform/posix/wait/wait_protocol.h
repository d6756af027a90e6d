// How orvane asks orvane-wait about the desktop, and how it answers; both
// sides include this. Asked on the helper's standard input, one question a
// line; answered on its standard output with the question, a blank and the
// answer, at once where it can, then again at each change.
#pragma once

#include <string>
#include <string_view>

namespace orvane::wait_protocol {

// The questions.
inline constexpr std::string_view kTray = "tray";  // a system tray is ready (a status notifier host, an XEmbed manager)
inline constexpr std::string_view kBus = "bus";    // "bus NAME": NAME is owned on the session bus
// "window PID SINCE NAME...": the program PID (started at SINCE, ns on
// CLOCK_MONOTONIC) has shown a top-level window; NAMEs are what its windows
// may be known by.
inline constexpr std::string_view kWindow = "window";
inline constexpr std::string_view kWindowId = "window-id";  // "window-id ID": a window of app id or class ID is shown
inline constexpr std::string_view kWindows = "windows";     // whether windows can be seen here

// The answers: it holds, it does not, or why it cannot be told ("cannot
// REASON"); "windows" holds also as kAppId: windows are seen, without
// their processes.
inline constexpr std::string_view kYes = "yes";
inline constexpr std::string_view kNo = "no";
inline constexpr std::string_view kAppId = "app-id";
inline constexpr std::string_view kCannot = "cannot";

// Why it cannot be told.
inline constexpr std::string_view kNoSessionBus = "no-session-bus";
inline constexpr std::string_view kNoDisplay = "no-display";
inline constexpr std::string_view kNoDesktop = "no-desktop";
inline constexpr std::string_view kWayland = "wayland";              // a Wayland desktop that shows no windows
inline constexpr std::string_view kWaylandXOnly = "wayland-x-only";  // ... but those drawn through XWayland
inline constexpr std::string_view kDesktopUnreachable = "desktop-unreachable";
inline constexpr std::string_view kKWinRefused = "kwin-refused";  // KWin did not run orvane-wait's script
inline constexpr std::string_view kFailed = "failed";

inline std::string Cannot(std::string_view reason) { return std::string(kCannot) + " " + std::string(reason); }
// A question and its word: "bus NAME".
inline std::string Asking(std::string_view question, std::string_view about) {
  return std::string(question) + " " + std::string(about);
}

}  // namespace orvane::wait_protocol
