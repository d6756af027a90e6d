// Sends one desktop notification for orvane, so that orvane itself never
// links a D-Bus library:
//
//   orvane-notify SUMMARY BODY
//
// Through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications, Notify). Exits 0 once the server has taken
// it; 2 without a session bus or a server that answers within 5 s.
#include <gio/gio.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return 2;
  }
  constexpr int kAnswerWithinMs = 5000;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
      g_variant_new("(susss@as@a{sv}i)", "Orvane", 0u, "dialog-warning", argv[1], argv[2],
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
