// Desktop pieces that come up late, for the readiness tests and the tray
// benchmark. Each appends "fixture MONOTONIC_NS PID" to LOG at its start
// and "EVENT MONOTONIC_NS PID" just before it is ready, then stays for 60 s
// or until it is ended:
//
//   orvane_desktop_fixture LOG watcher DELAY_MS   a status notifier watcher
//       that owns its name at once and has a host registered after DELAY_MS
//   orvane_desktop_fixture LOG xembed DELAY_MS    an XEmbed tray manager that
//       takes _NET_SYSTEM_TRAY_S0 after DELAY_MS
//   orvane_desktop_fixture LOG window DELAY_MS    maps a top-level window
//       after DELAY_MS, without _NET_WM_PID (the X server knows its process)
//   orvane_desktop_fixture LOG bus DELAY_MS NAME  owns NAME after DELAY_MS
//   orvane_desktop_fixture LOG icon 0             a tray program: looks for
//       a tray once, at its start, and logs "icon" when it finds one (its
//       icon is shown) or "lost" when not
#include <gio/gio.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string log_path;
GDBusConnection* bus = nullptr;
xcb_connection_t* x = nullptr;
xcb_window_t root = 0;
bool host_registered = false;

void Log(const char* event) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::ofstream(log_path, std::ios::app) << event << ' ' << (now.tv_sec * 1000000000LL + now.tv_nsec) << ' '
                                         << getpid() << std::endl;
}

bool ConnectX() {
  x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) return false;
  root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  return true;
}

xcb_atom_t Atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
  std::free(reply);
  return atom;
}

xcb_window_t NewWindow() {
  const xcb_window_t window = xcb_generate_id(x);
  const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  xcb_create_window(x, XCB_COPY_FROM_PARENT, window, root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  return window;
}

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

GVariant* WatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
  return std::strcmp(name, "IsStatusNotifierHostRegistered") == 0 ? g_variant_new_boolean(host_registered) : nullptr;
}

// Each event is logged just before it happens: a busy machine may run the
// next program before a log written after it.
void RegisterHost() {
  Log("host");
  host_registered = true;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "IsStatusNotifierHostRegistered", g_variant_new_boolean(TRUE));
  g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", "org.kde.StatusNotifierWatcher", &changed, nullptr),
                                nullptr);
  g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                "StatusNotifierHostRegistered", nullptr, nullptr);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void TakeTraySelection() {
  const xcb_atom_t selection = Atom("_NET_SYSTEM_TRAY_S0");
  const xcb_window_t window = NewWindow();
  Log("xembed");
  xcb_set_selection_owner(x, window, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = root;
  message.type = Atom("MANAGER");
  message.data.data32[0] = XCB_CURRENT_TIME;
  message.data.data32[1] = selection;
  message.data.data32[2] = window;
  xcb_send_event(x, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
  free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}

void MapWindow() {
  const xcb_window_t window = NewWindow();
  Log("window");
  xcb_map_window(x, window);
  free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}

// A tray program at its start: is there a tray to put its icon in?
void LookForTray() {
  bool found = false;
  if (bus != nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      found = g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
  }
  if (!found && x != nullptr) {
    auto* owner = xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, Atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    found = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
  }
  Log(found ? "icon" : "lost");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  log_path = argv[1];
  const std::string mode = argv[2];
  const auto delay = static_cast<guint>(std::atoi(argv[3]));
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (mode == "xembed" || mode == "window" || mode == "icon") {
    if (!ConnectX() && mode != "icon") return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Log("fixture");  // with its process id, for the test to end it
  if (mode == "watcher") {
    if (bus == nullptr) return 1;
    static const GDBusInterfaceVTable vtable{nullptr, WatcherProperty, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                 nullptr, nullptr);
    g_timeout_add(delay, [](gpointer) { RegisterHost(); return G_SOURCE_REMOVE; }, nullptr);
  } else if (mode == "xembed") {
    g_timeout_add(delay, [](gpointer) { TakeTraySelection(); return G_SOURCE_REMOVE; }, nullptr);
  } else if (mode == "window") {
    g_timeout_add(delay, [](gpointer) { MapWindow(); return G_SOURCE_REMOVE; }, nullptr);
  } else if (mode == "bus" && argc > 4) {
    if (bus == nullptr) return 1;
    static std::string name = argv[4];
    g_timeout_add(delay, [](gpointer) {
      Log("bus");
      g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                                   nullptr);
      return G_SOURCE_REMOVE;
    }, nullptr);
  } else if (mode == "icon") {
    LookForTray();
    return 0;
  } else {
    return 2;
  }
  g_timeout_add_seconds(60, [](gpointer data) { g_main_loop_quit(static_cast<GMainLoop*>(data)); return G_SOURCE_REMOVE; },
                        loop);
  g_main_loop_run(loop);
  return 0;
}
