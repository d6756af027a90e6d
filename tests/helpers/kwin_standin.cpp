// A KWin that misbehaves, for the tests: owns org.kde.KWin on the session
// bus and answers its scripting calls, but
//
//   orvane_kwin_standin refuse   refuses every script (loadScript gives -1)
//   orvane_kwin_standin mute     loads and runs every script, which never
//                                reports a window or that it is ready
//   orvane_kwin_standin slow     loads and runs every script, which reports
//                                a window of app id "slow-id" and that it is
//                                ready 1.5 s later, as a KWin kept busy would
//
// Prints "ready" once it owns the name, then "unloaded NAME" for each
// script it is asked to unload.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string mode;
GDBusConnection* bus = nullptr;

// What a slow script says at last, to the helper that ran it.
gboolean Report(gpointer data) {
  auto* helper = static_cast<std::string*>(data);
  const auto say = [&](const char* method, GVariant* arguments) {
    g_dbus_connection_call(bus, helper->c_str(), "/org/orvane/Wait", "org.orvane.Wait", method, arguments, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  };
  say("Window", g_variant_new("(ssss)", "{slow}", "0", "slow-id", ""));
  say("Ready", nullptr);
  delete helper;
  return G_SOURCE_REMOVE;
}

constexpr const char* kInterfaces =
    "<node>"
    "<interface name='org.kde.kwin.Scripting'>"
    "<method name='loadScript'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='i' direction='out'/></method>"
    "<method name='unloadScript'><arg type='s' direction='in'/><arg type='b' direction='out'/></method>"
    "</interface>"
    "<interface name='org.kde.kwin.Script'><method name='run'/></interface>"
    "</node>";

void Called(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* arguments,
            GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "loadScript") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", mode == "refuse" ? -1 : 0));
  } else if (std::strcmp(method, "unloadScript") == 0) {
    const gchar* name = nullptr;
    g_variant_get(arguments, "(&s)", &name);
    std::printf("unloaded %s\n", name);
    std::fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
  } else {
    // run
    if (mode == "slow") g_timeout_add(1500, Report, new std::string(g_dbus_method_invocation_get_sender(invocation)));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  mode = argv[1];
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  static const GDBusInterfaceVTable called{Called, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/Scripting", node->interfaces[0], &called, nullptr, nullptr, nullptr);
  // The script's object as Plasma 6 and Plasma 5 show it.
  for (const char* path : {"/Scripting/Script0", "/0"}) {
    g_dbus_connection_register_object(bus, path, node->interfaces[1], &called, nullptr, nullptr, nullptr);
  }
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.KWin", 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (owned == nullptr) return 1;
  guint32 reply = 0;
  g_variant_get(owned, "(u)", &reply);
  if (reply != 1) return 1;  // the primary owner
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
