// The wlroots foreign-toplevel protocol as a source of windows, through
// libwayland-client and the code wayland-scanner made from the protocol's
// description: each toplevel's app id, no process. Nothing here waits on
// the compositor: the registry and the toplevels already there are read as
// they come, each phase ended by a sync callback, on the main loop.
#include <glib-unix.h>
#include <wayland-client.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/posix/desktop.h"
#include "platform/posix/wait/wait.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace orvane_wait {

namespace {

constexpr std::uint32_t kMostVersion = 3;

wl_display* display = nullptr;
wl_registry* registry = nullptr;
zwlr_foreign_toplevel_manager_v1* manager = nullptr;
bool settled = false;  // the toplevels already there have all been told

struct Toplevel {
  std::string key;
  std::string app_id;   // as the last done made it
  std::string pending;  // told since
  std::int64_t seen_ns = 0;
};
std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels;
std::uint64_t next_key = 0;

void Settle(SourceState state) {
  if (state == SourceState::unavailable || !settled) SourceSettled("toplevel", state);
  settled = true;
}

// --- A toplevel's events --------------------------------------------------------------

void Title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void AppId(void*, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
  toplevels[handle].pending = app_id != nullptr ? app_id : "";
}

void OutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void OutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void StateChanged(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}

// The events before `done` describe the toplevel as it is now.
void Done(void*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto& toplevel = toplevels[handle];
  toplevel.app_id = toplevel.pending;
  Window window;
  window.source = "toplevel";
  window.key = toplevel.key;
  window.app_id = toplevel.app_id;
  window.seen_ns = toplevel.seen_ns;
  Seen(window);
}

void Closed(void*, zwlr_foreign_toplevel_handle_v1* handle) {
  const auto found = toplevels.find(handle);
  if (found != toplevels.end()) {
    Gone("toplevel", found->second.key);
    toplevels.erase(found);
  }
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

void Parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener kToplevelEvents = {
    .title = Title,
    .app_id = AppId,
    .output_enter = OutputEnter,
    .output_leave = OutputLeave,
    .state = StateChanged,
    .done = Done,
    .closed = Closed,
    .parent = Parent,
};

// --- The manager's events -------------------------------------------------------------

void NewToplevel(void*, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto& toplevel = toplevels[handle];
  toplevel.key = std::to_string(++next_key);
  toplevel.seen_ns = MonotonicNs();
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelEvents, nullptr);
}

void Finished(void*, zwlr_foreign_toplevel_manager_v1*) {
  // The compositor tells no more: what it told stays, nothing new comes.
  Settle(SourceState::unavailable);
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerEvents = {
    .toplevel = NewToplevel,
    .finished = Finished,
};

// --- Finding the manager ----------------------------------------------------------------

void Global(void*, wl_registry* from, std::uint32_t name, const char* interface, std::uint32_t version) {
  if (manager != nullptr || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
  manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(from, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kMostVersion)));
  zwlr_foreign_toplevel_manager_v1_add_listener(manager, &kManagerEvents, nullptr);
}

void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryEvents = {.global = Global, .global_remove = GlobalRemove};

// Phases, each ended by a sync: the globals are known (and the manager
// bound, if there is one); then the toplevels already there are told.
void Synced(void*, wl_callback* callback, std::uint32_t);
const wl_callback_listener kSyncEvents = {.done = Synced};
int phase = 0;

void Sync() { wl_callback_add_listener(wl_display_sync(display), &kSyncEvents, nullptr); }

void Synced(void*, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  if (++phase == 1) {
    if (manager == nullptr) {
      Settle(SourceState::unavailable);
      return;
    }
    Sync();
  } else {
    Settle(SourceState::ready);
  }
}

gboolean Events(gint, GIOCondition condition, gpointer) {
  if ((condition & G_IO_IN) == 0 || wl_display_dispatch(display) < 0) {
    // The compositor has gone, or broke the connection.
    Settle(SourceState::unavailable);
    return G_SOURCE_REMOVE;
  }
  wl_display_flush(display);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void StartToplevels() {
  if (!orvane::platform::posix::HasWayland() || (display = wl_display_connect(nullptr)) == nullptr) {
    Settle(SourceState::unavailable);
    return;
  }
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryEvents, nullptr);
  Sync();
  wl_display_flush(display);
  g_unix_fd_add(wl_display_get_fd(display), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Events,
                nullptr);
}

}  // namespace orvane_wait
