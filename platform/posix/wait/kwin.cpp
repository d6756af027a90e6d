// KWin's scripting as a source of windows, on a KDE Plasma Wayland session.
// KWin shows one program's native windows to another only through its own
// scripts, so orvane-wait loads a small one (org.kde.KWin, /Scripting:
// loadScript, then run on the script's object) that tells it each window's
// process, resource class and desktop file name by calling back on the
// session bus: the windows there at load, then each new one.
//
// The script never outlives the run: orvane-wait unloads it when it ends
// (by orvane's end or a signal); one left by an orvane-wait that was killed
// is unloaded by the next one, found by its file's name; and a script whose
// orvane-wait stops answering unloads itself.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/desktop.h"
#include "platform/posix/wait/wait.h"

namespace orvane_wait {

namespace {

constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "org.kde.kwin.Scripting";
constexpr const char* kScript = "org.kde.kwin.Script";
constexpr const char* kPath = "/org/orvane/Wait";
// Each script's name and file: "orvane-wait-kwin-PID(.js)", so that the
// next orvane-wait knows a leftover by its process.
constexpr std::string_view kScriptPrefix = "orvane-wait-kwin-";
// KWin loads and runs a script in milliseconds, but a log-in keeps it busy.
// The answers wait for it at most kTellWithinMs (well within the time
// orvane's --check gives them): windows are then said not to be seen here,
// until the script reports after all or is given up on, at kGiveUpAfterMs.
constexpr guint kTellWithinMs = 1000;
constexpr guint kGiveUpAfterMs = 10000;
constexpr int kCallTimeoutMs = kGiveUpAfterMs;
constexpr int kUnloadTimeoutMs = 1000;

constexpr const char* kMethods =
    "<node><interface name='org.orvane.Wait'>"
    "<method name='Window'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='Closed'><arg type='s' direction='in'/></method>"
    "<method name='Ready'/>"
    "<method name='Alive'/>"
    "</interface></node>";

// KWin 6 names the signals and the list after windows, KWin 5 after clients.
// Every value goes as text: numbers would reach the bus as doubles or ints
// depending on the version. @BUS@ and @NAME@ are orvane-wait's unique name
// and the script's.
constexpr std::string_view kScriptText = R"(// Tells orvane-wait of each window; unloads itself once that is gone.
(function () {
  var to = "@BUS@", path = "/org/orvane/Wait", face = "org.orvane.Wait";
  var added = workspace.windowAdded || workspace.clientAdded;
  var removed = workspace.windowRemoved || workspace.clientRemoved;
  function tell(w) {
    callDBus(to, path, face, "Window", String(w.internalId), String(w.pid || 0),
             String(w.resourceClass || ""), String(w.desktopFileName || ""));
  }
  function gone(w) { callDBus(to, path, face, "Closed", String(w.internalId)); }
  added.connect(tell);
  removed.connect(gone);
  var there = workspace.windowList ? workspace.windowList() : workspace.clientList();
  for (var i = 0; i < there.length; ++i) tell(there[i]);
  callDBus(to, path, face, "Ready");
  if (typeof QTimer === "undefined") return;  // the watch on orvane-wait needs one
  var unanswered = 0;
  var timer = new QTimer();
  timer.interval = 1000;
  timer.timeout.connect(function () {
    if (++unanswered > 3) {
      timer.stop();
      added.disconnect(tell);
      removed.disconnect(gone);
      callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", "@NAME@");
      return;
    }
    callDBus(to, path, face, "Alive", function () { unanswered = 0; });
  });
  timer.start();
})();
)";

struct KWin {
  GDBusConnection* bus = nullptr;
  std::string kwin;     // KWin's unique name: the only caller heard
  std::string name;     // the script's name
  std::string file;     // its file, while there is one
  bool loaded = false;  // KWin holds the script: to be unloaded
  bool settled = false;  // ready, or given up on; for good
  bool ready = false;
  guint tell_by = 0, give_up = 0;
} kwin;

// The reply to a call, or null where it failed (the error freed).
GVariant* Reply(GObject* source, GAsyncResult* result) {
  return g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
}

// A call to KWin, to the process whose name was looked up.
void CallKWin(const std::string& path, const char* interface, const char* method, GVariant* arguments,
              GAsyncReadyCallback done) {
  g_dbus_connection_call(kwin.bus, kwin.kwin.c_str(), path.c_str(), interface, method, arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, done, nullptr);
}

// The script taken back: its file removed, and KWin asked to unload it;
// waited for (briefly) when orvane-wait ends next.
void Unload(bool wait = false) {
  if (!kwin.file.empty()) ::unlink(kwin.file.c_str());
  kwin.file.clear();
  if (!kwin.loaded) return;
  kwin.loaded = false;
  auto* arguments = g_variant_new("(s)", kwin.name.c_str());
  if (!wait) {
    CallKWin("/Scripting", kScripting, "unloadScript", arguments, nullptr);
    return;
  }
  GVariant* reply = g_dbus_connection_call_sync(kwin.bus, kwin.kwin.c_str(), "/Scripting", kScripting, "unloadScript",
                                                arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kUnloadTimeoutMs,
                                                nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

// What KWin's windows can be told by, once it is not going to change.
void Settle(SourceState state) {
  if (kwin.settled) return;
  kwin.settled = true;
  kwin.ready = state == SourceState::ready;
  for (guint* timer : {&kwin.tell_by, &kwin.give_up}) {
    if (*timer != 0) g_source_remove(*timer);
    *timer = 0;
  }
  if (!kwin.ready) Unload();
  SourceSettled("kwin", state);
}

// Not heard from in time: KWin, once found, that does not run the script,
// or a bus that does not answer.
SourceState Silent() { return kwin.kwin.empty() ? SourceState::unavailable : SourceState::unreachable; }

// What the script says. Only KWin is heard: anyone else on the bus could
// otherwise make windows up. The windows there at load come before Ready
// and are kept; nothing is kept from a script given up on.
void Said(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
          GVariant* arguments, GDBusMethodInvocation* invocation, gpointer) {
  if (sender == nullptr || kwin.kwin != sender) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only KWin tells of windows");
    return;
  }
  const std::string_view said = method;
  const bool heard = kwin.ready || !kwin.settled;
  if (said == "Window" && heard) {
    const gchar *key = nullptr, *pid = nullptr, *resource_class = nullptr, *desktop_file = nullptr;
    g_variant_get(arguments, "(&s&s&s&s)", &key, &pid, &resource_class, &desktop_file);
    Window window;
    window.source = "kwin";
    window.key = key;
    const auto number = g_ascii_strtoll(pid, nullptr, 10);
    window.pid = number > 0 && number <= G_MAXINT32 ? static_cast<pid_t>(number) : 0;
    window.app_id = resource_class;
    window.desktop_id = desktop_file;
    window.seen_ns = MonotonicNs();
    Seen(window);
  } else if (said == "Closed" && heard) {
    const gchar* key = nullptr;
    g_variant_get(arguments, "(&s)", &key);
    Gone("kwin", key);
  } else if (said == "Ready") {
    Settle(SourceState::ready);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Whether `pid` is an orvane-wait that runs now (one that ended, waiting
// to be reaped, does not): its script is its own.
bool WaitRuns(pid_t pid) {
  const auto stat = StatOf(pid);
  return stat && stat->name == "orvane-wait" && stat->state != 'Z';
}

// Scripts left by an orvane-wait that was killed: unloaded, before ours is
// loaded (the calls keep their order), and their files removed.
void RemoveLeftovers(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto file = entry.path().filename().string();
    if (!file.starts_with(kScriptPrefix) || !file.ends_with(".js")) continue;
    const auto stem = file.substr(0, file.size() - 3);
    const auto digits = std::string_view(stem).substr(kScriptPrefix.size());
    if (digits.empty() || digits.size() > 9 || !std::ranges::all_of(digits, Digit)) continue;
    const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    if (pid == ::getpid() || WaitRuns(pid)) continue;
    CallKWin("/Scripting", kScripting, "unloadScript", g_variant_new("(s)", stem.c_str()), nullptr);
    std::filesystem::remove(entry.path(), error);
  }
}

// The script, with this connection's name in it; false where it cannot be written.
bool WriteScript(const std::filesystem::path& folder) {
  const gchar* unique = g_dbus_connection_get_unique_name(kwin.bus);
  const std::string me = unique != nullptr ? unique : "";
  // A unique name is ':' and digits and dots; anything else stays out of the script's text.
  if (me.empty() || !std::ranges::all_of(me, [](char c) { return c == ':' || c == '.' || Digit(c); })) return false;
  std::string text(kScriptText);
  for (const auto& [token, value] : {std::pair<std::string_view, std::string>{"@BUS@", me}, {"@NAME@", kwin.name}}) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
      text.replace(at, token.size(), value);
    }
  }
  const auto file = (folder / (kwin.name + ".js")).string();
  ::unlink(file.c_str());  // a leftover of an earlier process of the same number
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  kwin.file = file;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Plasma 6 shows a loaded script at /Scripting/ScriptN, Plasma 5 at /N.
void Run(gint32 id, bool plasma6) {
  std::string path = plasma6 ? "/Scripting/Script" : "/";
  path += std::to_string(id);
  g_dbus_connection_call(
      kwin.bus, kwin.kwin.c_str(), path.c_str(), kScript, "run", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto id = GPOINTER_TO_INT(data);
        if (GVariant* reply = Reply(source, result)) {
          g_variant_unref(reply);  // Ready comes from the script itself
        } else if (id >= 0) {
          Run(id, false);
        } else {
          Settle(SourceState::unreachable);
        }
      },
      // The id again for Plasma 5's path; -1 once both were tried.
      GINT_TO_POINTER(plasma6 ? id : -1));
}

void Loaded(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = Reply(source, result);
  gint32 id = -1;
  if (reply != nullptr) {
    g_variant_get(reply, "(i)", &id);
    g_variant_unref(reply);
  }
  if (id < 0) {
    Settle(SourceState::unreachable);  // refused
    return;
  }
  kwin.loaded = true;
  if (kwin.settled) {
    Unload();  // given up on meanwhile
    return;
  }
  Run(id, true);
}

void Owned(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = Reply(source, result);
  if (reply == nullptr) {
    Settle(SourceState::unavailable);  // no KWin on this bus
    return;
  }
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  kwin.kwin = owner;
  g_variant_unref(reply);
  if (kwin.settled) return;  // given up on meanwhile
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kMethods, nullptr);
  static const GDBusInterfaceVTable said{Said, nullptr, nullptr, {}};
  const auto registered = g_dbus_connection_register_object(kwin.bus, kPath, node->interfaces[0], &said, nullptr,
                                                            nullptr, nullptr);
  g_dbus_node_info_unref(node);
  if (registered == 0) {
    Settle(SourceState::unavailable);
    return;
  }
  const std::filesystem::path folder = g_get_user_runtime_dir();
  RemoveLeftovers(folder);
  kwin.name = std::string(kScriptPrefix) + std::to_string(::getpid());
  if (!WriteScript(folder)) {
    Settle(SourceState::unavailable);
    return;
  }
  CallKWin("/Scripting", kScripting, "loadScript", g_variant_new("(ss)", kwin.file.c_str(), kwin.name.c_str()),
           Loaded);
}

void Connected(GObject*, GAsyncResult* result, gpointer) {
  kwin.bus = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (kwin.bus == nullptr || kwin.settled) {
    Settle(SourceState::unavailable);
    return;
  }
  g_dbus_connection_call(kwin.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", kKWin), G_VARIANT_TYPE("(s)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, Owned, nullptr);
}

}  // namespace

void StartKWin() {
  // KWin on X is seen through the X server; its scripts matter on Wayland.
  const auto address = orvane::platform::posix::SessionBusAddress();
  if (!orvane::platform::posix::HasWayland() || address.empty()) {
    Settle(SourceState::unavailable);
    return;
  }
  kwin.tell_by = g_timeout_add(kTellWithinMs, [](gpointer) {
    kwin.tell_by = 0;
    SourceSettled("kwin", Silent());  // for now: Ready may still come
    return G_SOURCE_REMOVE;
  }, nullptr);
  kwin.give_up = g_timeout_add(kGiveUpAfterMs, [](gpointer) {
    kwin.give_up = 0;
    Settle(Silent());
    return G_SOURCE_REMOVE;
  }, nullptr);
  // A connection of its own, made without blocking: a bus that never
  // answers must not hold up the other sources' answers.
  g_dbus_connection_new_for_address(address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, nullptr, Connected, nullptr);
}

void StopKWin() {
  Unload(true);
  // What was sent without a wait (a leftover's unloading) leaves before the process does.
  if (kwin.bus != nullptr) g_dbus_connection_flush_sync(kwin.bus, nullptr, nullptr);
}

}  // namespace orvane_wait
