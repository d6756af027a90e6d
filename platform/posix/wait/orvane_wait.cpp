// orvane-wait: watches the desktop for orvane, which links no D-Bus or X
// library itself. Started at most once per run, when a line first waits for
// the tray, a bus name or a program's window; it ends when orvane does (its
// standard input closes).
//
// Asked on standard input, one question a line:
//   tray          a system tray is ready (a status notifier host, or an
//                 XEmbed tray manager)
//   bus NAME      NAME is owned on the session bus
//   window PID    the process PID, or one of its session, has shown a
//                 top-level window
// It answers at once on standard output with the question and "yes", "no"
// or "cannot REASON" (no-session-bus, no-display, wayland, failed), then
// again at each change, from the bus's and the X server's own events.
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/posix/desktop.h"

namespace {

GMainLoop* loop = nullptr;

void Answer(const std::string& question, const std::string& answer) {
  std::printf("%s %s\n", question.c_str(), answer.c_str());
  std::fflush(stdout);
}

// --- The session bus -------------------------------------------------------------

GDBusConnection* bus = nullptr;
bool bus_tried = false;

GDBusConnection* Bus() {
  if (!bus_tried) {
    bus_tried = true;
    // The session's own bus, or none: never one started here (GIO would
    // launch one for an X display without a bus address), which would
    // outlive the run and which later programs might join.
    const auto address = orvane::platform::posix::SessionBusAddress();
    if (address.empty()) return nullptr;
    GError* error = nullptr;
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error != nullptr) g_error_free(error);
  }
  return bus;
}

void WatchBusName(const std::string& name) {
  const auto question = "bus " + name;
  if (Bus() == nullptr) {
    Answer(question, "cannot no-session-bus");
    return;
  }
  // The watch asks whether the name has an owner only after subscribing to
  // its changes, so no change falls between the two. The question is the
  // watch's to keep, and to free with it.
  g_bus_watch_name_on_connection(
      bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        Answer(*static_cast<std::string*>(data), "yes");
      },
      [](GDBusConnection*, const gchar*, gpointer data) { Answer(*static_cast<std::string*>(data), "no"); },
      new std::string(question), [](gpointer data) { delete static_cast<std::string*>(data); });
}

// --- The tray ----------------------------------------------------------------------

struct Tray {
  bool asked = false;
  bool host = false;      // a status notifier watcher reports a host
  bool manager = false;   // an XEmbed tray manager owns the selection
  bool can_bus = false, can_x = false;
  std::string last;

  void Tell() {
    if (!asked) return;
    std::string now = host || manager ? "yes" : can_bus || can_x ? "no" : "cannot no-desktop";
    if (now != last) Answer("tray", now);
    last = now;
  }
} tray;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

void AskHost() {
  g_dbus_connection_call(
      bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr) return;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) tray.host = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        tray.Tell();
      },
      nullptr);
}

void WatchStatusNotifier() {
  if (Bus() == nullptr) return;
  tray.can_bus = true;
  // Signals first, then the name: a host registered in between is not missed.
  const auto changed = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer) { AskHost(); };
  g_dbus_connection_signal_subscribe(bus, nullptr, kWatcher, "StatusNotifierHostRegistered", "/StatusNotifierWatcher",
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, changed, nullptr, nullptr);
  g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                     "/StatusNotifierWatcher", kWatcher, G_DBUS_SIGNAL_FLAGS_NONE, changed, nullptr,
                                     nullptr);
  g_bus_watch_name_on_connection(
      bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer) { AskHost(); },
      [](GDBusConnection*, const gchar*, gpointer) {
        tray.host = false;
        tray.Tell();
      },
      nullptr, nullptr);
}

// --- The X server --------------------------------------------------------------------

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  int screen = 0;
  xcb_atom_t tray_selection = 0, manager = 0, client_list = 0, wm_pid = 0;
  bool has_res = false;
} x;

bool x_tried = false;

xcb_atom_t Atom(const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      x.connection, xcb_intern_atom(x.connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
  std::free(reply);
  return atom;
}

gboolean XEvents(gint, GIOCondition, gpointer);

bool X() {
  if (x_tried) return x.connection != nullptr;
  x_tried = true;
  if (!orvane::platform::posix::HasXDisplay()) return false;
  auto* connection = xcb_connect(nullptr, &x.screen);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  x.connection = connection;
  auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < x.screen && iterator.rem > 0; ++i) xcb_screen_next(&iterator);
  x.root = iterator.data->root;
  x.tray_selection = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(x.screen));
  x.manager = Atom("MANAGER");
  x.client_list = Atom("_NET_CLIENT_LIST");
  x.wm_pid = Atom("_NET_WM_PID");
  // Root events: MANAGER messages (StructureNotify), new top-level windows
  // (SubstructureNotify) and the window manager's client list (PropertyChange).
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                        XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection, x.root, XCB_CW_EVENT_MASK, &mask);
  auto* version = xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr);
  x.has_res = version != nullptr && (version->server_major > 1 || version->server_minor >= 2);
  std::free(version);
  xcb_flush(connection);
  g_unix_fd_add(xcb_get_file_descriptor(connection), G_IO_IN, XEvents, nullptr);
  return true;
}

void AskTrayManager() {
  auto* owner = xcb_get_selection_owner_reply(x.connection, xcb_get_selection_owner(x.connection, x.tray_selection),
                                              nullptr);
  tray.manager = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
  tray.Tell();
}

// The processes whose windows count, with the session each belongs to.
std::map<pid_t, std::string> programs;  // pid -> its question

// The session of `pid` (orvane starts each program in a session of its own,
// so a program's descendants share its session unless they leave it), and
// the parent, from /proc.
bool SessionAndParent(pid_t pid, pid_t& session, pid_t& parent) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  long parent_id = 0, group = 0, session_id = 0;
  fields >> state >> parent_id >> group >> session_id;
  if (!fields) return false;
  session = static_cast<pid_t>(session_id);
  parent = static_cast<pid_t>(parent_id);
  return true;
}

// The program that `pid` belongs to: itself, its session's leader, or an
// ancestor among the programs asked about.
const std::string* ProgramOf(pid_t pid) {
  if (auto found = programs.find(pid); found != programs.end()) return &found->second;
  pid_t session = 0, parent = 0;
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (!SessionAndParent(pid, session, parent)) return nullptr;
    if (auto found = programs.find(session); found != programs.end()) return &found->second;
    if (auto found = programs.find(parent); found != programs.end()) return &found->second;
    pid = parent;
  }
  return nullptr;
}

// The process of each window looked at: asked of the X server once a window.
std::map<xcb_window_t, pid_t> window_pids;

pid_t AskWindowPid(xcb_window_t window) {
  auto* reply = xcb_get_property_reply(
      x.connection, xcb_get_property(x.connection, 0, window, x.wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  pid_t pid = 0;
  if (reply != nullptr && xcb_get_property_value_length(reply) >= 4) {
    pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
  }
  std::free(reply);
  if (pid != 0 || !x.has_res) return pid;
  // Without the hint, the server knows the process of a local client.
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto* ids = xcb_res_query_client_ids_reply(x.connection, xcb_res_query_client_ids(x.connection, 1, &spec), nullptr);
  if (ids == nullptr) return 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
        xcb_res_client_id_value_value_length(it.data) >= 1) {
      pid = static_cast<pid_t>(*xcb_res_client_id_value_value(it.data));
    }
  }
  std::free(ids);
  return pid;
}

pid_t WindowPid(xcb_window_t window) {
  const auto known = window_pids.find(window);
  if (known != window_pids.end() && known->second != 0) return known->second;
  const pid_t pid = AskWindowPid(window);
  window_pids[window] = pid;
  return pid;
}

std::set<std::string> windows_seen;

void LookAtWindow(xcb_window_t window) {
  if (programs.empty()) return;
  const pid_t pid = WindowPid(window);
  if (pid == 0) return;
  if (const auto* question = ProgramOf(pid); question != nullptr && windows_seen.insert(*question).second) {
    Answer(*question, "yes");
  }
}

// Windows shown already: the window manager's clients, and mapped
// top-level windows where no window manager keeps a list.
void LookAtAllWindows() {
  auto* list = xcb_get_property_reply(
      x.connection, xcb_get_property(x.connection, 0, x.root, x.client_list, XCB_ATOM_WINDOW, 0, 65536), nullptr);
  if (list != nullptr) {
    const auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / 4;
    for (int i = 0; i < count; ++i) LookAtWindow(windows[i]);
    std::free(list);
  }
  auto* tree = xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.root), nullptr);
  if (tree == nullptr) return;
  const auto* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto* attributes =
        xcb_get_window_attributes_reply(x.connection, xcb_get_window_attributes(x.connection, children[i]), nullptr);
    const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       !attributes->override_redirect;
    std::free(attributes);
    if (shown) LookAtWindow(children[i]);
  }
  std::free(tree);
}

gboolean XEvents(gint, GIOCondition, gpointer) {
  while (auto* event = xcb_poll_for_event(x.connection)) {
    switch (event->response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == x.manager && message->data.data32[1] == x.tray_selection && tray.asked) AskTrayManager();
        break;
      }
      case XCB_DESTROY_NOTIFY:
        // Its number may be another window's next.
        window_pids.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
        break;
      case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (map->event == x.root && !map->override_redirect) LookAtWindow(map->window);
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->atom == x.client_list && !programs.empty()) LookAtAllWindows();
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(x.connection) != 0) {
    // The X server went away: nothing more can be seen.
    for (const auto& [pid, question] : programs) {
      if (!windows_seen.contains(question)) Answer(question, "cannot failed");
    }
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void WatchTray() {
  if (tray.asked) return;
  tray.asked = true;
  WatchStatusNotifier();
  if (X()) {
    tray.can_x = true;
    AskTrayManager();
  }
  tray.Tell();
}

void WatchWindow(const std::string& question, pid_t pid) {
  if (!X()) {
    Answer(question, orvane::platform::posix::HasWayland() ? "cannot wayland" : "cannot no-display");
    return;
  }
  programs.emplace(pid, question);
  LookAtAllWindows();
  if (!windows_seen.contains(question)) Answer(question, "no");
  xcb_flush(x.connection);
}

// --- Questions ------------------------------------------------------------------------

std::string pending;

void Ask(const std::string& line) {
  if (line == "tray") {
    WatchTray();
  } else if (line.starts_with("bus ")) {
    WatchBusName(line.substr(4));
  } else if (line.starts_with("window ")) {
    const long pid = std::strtol(line.c_str() + 7, nullptr, 10);
    if (pid > 0) WatchWindow(line, static_cast<pid_t>(pid));
  }
  if (x.connection != nullptr) XEvents(0, G_IO_IN, nullptr);  // events read with the replies
}

gboolean Questions(gint fd, GIOCondition, gpointer) {
  char buffer[4096];
  const auto got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (got <= 0) {
    // orvane has ended.
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  pending.append(buffer, static_cast<std::size_t>(got));
  for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    const auto line = pending.substr(0, end);
    pending.erase(0, end + 1);
    Ask(line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  // Ends with orvane even if its end left standard input open elsewhere.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() == 1) return 0;
  std::signal(SIGPIPE, SIG_IGN);
  loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Questions, nullptr);
  g_main_loop_run(loop);
  return 0;
}
