// Sends one desktop notification for orvane, so that orvane itself never
// links a D-Bus library:
//
//   orvane-notify SUMMARY BODY
//
// Through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications, Notify). Exits 0 once the server has taken
// it; 2 without a session bus or a server that answers within 5 s. Its whole
// life, connecting included, is bounded: a bus that accepts and never
// answers ends it too.
#include <gio/gio.h>
#include <unistd.h>

#include <string>

#include "platform/posix/desktop.h"

namespace {

constexpr unsigned kLivesAtMostSeconds = 8;

// The body as text: servers that take markup in it would read a command's
// <, > and & as markup (a link, an image, an entity).
std::string Escaped(const char* text) {
  std::string escaped;
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += *text;
    }
  }
  return escaped;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // SIGALRM's default ends the process, wherever it waits.
  ::alarm(kLivesAtMostSeconds);
  // The session's own bus, or none: never one started here.
  const auto address = orvane::platform::posix::SessionBusAddress();
  if (address.empty()) return 2;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return 2;
  }
  const auto body = Escaped(argv[2]);
  constexpr int kAnswerWithinMs = 5000;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
      g_variant_new("(susss@as@a{sv}i)", "Orvane", 0u, "dialog-warning", argv[1], body.c_str(),
                    g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kAnswerWithinMs, nullptr, &error);
  g_object_unref(bus);
  if (answer == nullptr) {
    g_clear_error(&error);
    return 2;
  }
  g_variant_unref(answer);
  return 0;
}
