// Whether there is a desktop to show things on or ask, and where: written
// once for orvane and its helpers (header only, so that the helpers, which
// link none of orvane's libraries, read it the same way).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace orvane::platform::posix {

inline bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// An X display to connect to ($DISPLAY).
inline bool HasXDisplay() { return EnvironmentSet("DISPLAY"); }
// A Wayland session: $WAYLAND_DISPLAY, or a session that says it is one
// (its compositor then listens at the default name, wayland-0).
inline bool HasWayland() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return EnvironmentSet("WAYLAND_DISPLAY") || (type != nullptr && std::string(type) == "wayland");
}
// A desktop a person sees: X or Wayland.
inline bool HasGraphicalSession() { return HasXDisplay() || HasWayland(); }

// The session bus: $DBUS_SESSION_BUS_ADDRESS, else the socket at its usual
// place, $XDG_RUNTIME_DIR/bus; empty when there is neither. Nothing that
// asks this may start a bus of its own (as libraries' "autolaunch" would):
// such a bus outlives the run, and later programs may join it.
inline std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return {};
  const std::string socket = std::string(runtime) + "/bus";
  struct stat info {};
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
  return "unix:path=" + socket;
}

// The systemd user manager, on the session bus.
inline constexpr const char* kManager = "org.freedesktop.systemd1";
inline constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
inline constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

}  // namespace orvane::platform::posix
