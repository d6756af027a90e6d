// A notification server for tests: owns org.freedesktop.Notifications on the
// session bus and notes each Notify it gets as one line, "SUMMARY<TAB>BODY"
// (line breaks in the body as \n), in LOG.
//
//   orvane_notification_server LOG
//
// Prints "ready" once it owns the name, and serves until it is ended.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Notify's in-arguments follow the notification specification's order, so summary and body are
// children 3 and 4, which Call reads.
const char kInterface[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

const char* log_path = nullptr;
// Pre-incremented at each reply, so the first Notify is answered with id 1 and the next with 2.
guint32 notices = 0;

void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
          GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *summary = nullptr, *body = nullptr;
    // "&s" borrows the string inside parameters, which stays valid for the rest of this call.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    std::string line = std::string(summary) + "\t";
    for (const char* c = body; *c != '\0'; ++c) line += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    // Opened and closed for each notice, so the line is in the file before the reply goes out; if
    // the open fails, the notice is still answered.
    if (FILE* log = std::fopen(log_path, "a")) {
      std::fprintf(log, "%s\n", line.c_str());
      std::fclose(log);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++notices));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "orvane", "1", "1.2"));
  }
}

// Runs once the bus connection is up and before the name is owned, so the object is registered
// before Owned prints "ready".
void Acquired(GDBusConnection* bus, const gchar*, gpointer) {
  static const GDBusInterfaceVTable vtable = {Call, nullptr, nullptr, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
}

void Owned(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void Lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  log_path = argv[1];
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Without flags, an existing owner is not replaced: Lost then ends the loop, and "ready" is
  // never printed.
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, Acquired, Owned,
                 Lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
