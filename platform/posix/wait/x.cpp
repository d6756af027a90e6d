// The X server as a source of windows and of the tray (libxcb, with the X
// Resource extension): the window manager's _NET_CLIENT_LIST and mapped
// top-level windows, each with its process (_NET_WM_PID, else the server's
// own XResQueryClientIds) and its class (WM_CLASS); the screen's XEmbed
// tray selection and the MANAGER message that announces its owner.
#include <glib-unix.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/posix/desktop.h"
#include "platform/posix/wait/wait.h"

namespace orvane_wait {

namespace {

struct Display {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  int screen = 0;
  xcb_atom_t tray_selection = 0, manager = 0, client_list = 0, wm_pid = 0;
  bool has_res = false;
} x;

bool tried = false;
bool windows_on = false;
void (*tray_changed)(bool owned) = nullptr;
// Each window looked at: asked of the X server once a window.
std::map<xcb_window_t, Window> looked;

xcb_atom_t Atom(const std::string& name) {
  auto* reply = xcb_intern_atom_reply(
      x.connection, xcb_intern_atom(x.connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
  std::free(reply);
  return atom;
}

pid_t AskPid(xcb_window_t window) {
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

// WM_CLASS is the instance and the class, each ended by a NUL: the class.
std::string AskClass(xcb_window_t window) {
  auto* reply = xcb_get_property_reply(
      x.connection, xcb_get_property(x.connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
  std::string value;
  if (reply != nullptr) {
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  const auto instance_end = value.find('\0');
  if (instance_end == std::string::npos) return {};
  const auto rest = value.substr(instance_end + 1);
  return rest.substr(0, rest.find('\0'));
}

void LookAt(xcb_window_t window) {
  if (looked.contains(window)) return;
  Window seen;
  seen.source = "x";
  seen.key = std::to_string(window);
  seen.pid = AskPid(window);
  seen.app_id = AskClass(window);
  seen.seen_ns = MonotonicNs();
  looked[window] = seen;
  Seen(seen);
}

// Windows shown already: the window manager's clients, and mapped
// top-level windows where no window manager keeps a list.
void LookAtAll() {
  auto* list = xcb_get_property_reply(
      x.connection, xcb_get_property(x.connection, 0, x.root, x.client_list, XCB_ATOM_WINDOW, 0, 65536), nullptr);
  if (list != nullptr) {
    const auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
    const int count = xcb_get_property_value_length(list) / 4;
    for (int i = 0; i < count; ++i) LookAt(windows[i]);
    std::free(list);
  }
  auto* tree = xcb_query_tree_reply(x.connection, xcb_query_tree(x.connection, x.root), nullptr);
  if (tree == nullptr) return;
  const auto* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    if (looked.contains(children[i])) continue;
    auto* attributes =
        xcb_get_window_attributes_reply(x.connection, xcb_get_window_attributes(x.connection, children[i]), nullptr);
    const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       !attributes->override_redirect;
    std::free(attributes);
    if (shown) LookAt(children[i]);
  }
  std::free(tree);
}

bool TrayOwned() {
  auto* owner = xcb_get_selection_owner_reply(x.connection, xcb_get_selection_owner(x.connection, x.tray_selection),
                                              nullptr);
  const bool owned = owner != nullptr && owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

gboolean Events(gint, GIOCondition, gpointer) {
  while (auto* event = xcb_poll_for_event(x.connection)) {
    switch (event->response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == x.manager && message->data.data32[1] == x.tray_selection && tray_changed != nullptr) {
          tray_changed(TrayOwned());
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        // Its number may be another window's next.
        const auto window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
        looked.erase(window);
        Gone("x", std::to_string(window));
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (windows_on && map->event == x.root && !map->override_redirect) LookAt(map->window);
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (windows_on && property->atom == x.client_list) LookAtAll();
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  if (xcb_connection_has_error(x.connection) != 0) {
    // The X server went away: nothing more can be seen of it.
    if (windows_on) SourceSettled("x", SourceState::unavailable);
    return G_SOURCE_REMOVE;
  }
  xcb_flush(x.connection);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool ConnectX() {
  if (tried) return x.connection != nullptr;
  tried = true;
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
  g_unix_fd_add(xcb_get_file_descriptor(connection), G_IO_IN, Events, nullptr);
  return true;
}

bool WatchXTray(void (*changed)(bool owned)) {
  tray_changed = changed;
  const bool owned = TrayOwned();
  Events(0, G_IO_IN, nullptr);  // events read with the reply
  return owned;
}

void StartX() {
  if (!ConnectX()) {
    SourceSettled("x", SourceState::unavailable);
    return;
  }
  windows_on = true;
  LookAtAll();
  SourceSettled("x", SourceState::ready);
  Events(0, G_IO_IN, nullptr);
}

}  // namespace orvane_wait
