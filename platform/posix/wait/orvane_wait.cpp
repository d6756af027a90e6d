// orvane-wait: watches the desktop for orvane, which links no D-Bus, X or
// Wayland library itself. Started at most once per run, when a line first
// waits for the tray, a bus name or a window; it ends when orvane does (its
// standard input closes).
//
// Asked on standard input and answering on standard output, as
// wait_protocol.h says: at once where it can, then again at each change,
// from the bus's, the X server's and the compositor's own events.
#include <gio/gio.h>
#include <glib-unix.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/posix/desktop.h"
#include "platform/posix/wait/wait.h"
#include "platform/posix/wait/wait_protocol.h"

namespace orvane_wait {

void Answer(const std::string& question, const std::string& answer) {
  std::printf("%s %s\n", question.c_str(), answer.c_str());
  std::fflush(stdout);
}

}  // namespace orvane_wait

namespace {

using orvane_wait::Answer;
namespace protocol = orvane::wait_protocol;

GMainLoop* loop = nullptr;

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
  const auto question = protocol::Asking(protocol::kBus, name);
  if (Bus() == nullptr) {
    Answer(question, protocol::Cannot(protocol::kNoSessionBus));
    return;
  }
  // The watch asks whether the name has an owner only after subscribing to
  // its changes, so no change falls between the two. The question is the
  // watch's to keep, and to free with it.
  g_bus_watch_name_on_connection(
      bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        Answer(*static_cast<std::string*>(data), std::string(protocol::kYes));
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        Answer(*static_cast<std::string*>(data), std::string(protocol::kNo));
      },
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
    const auto now = host || manager     ? std::string(protocol::kYes)
                     : can_bus || can_x ? std::string(protocol::kNo)
                                        : protocol::Cannot(protocol::kNoDesktop);
    if (now != last) Answer(std::string(protocol::kTray), now);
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

void WatchTray() {
  if (tray.asked) return;
  tray.asked = true;
  WatchStatusNotifier();
  if (orvane_wait::ConnectX()) {
    tray.can_x = true;
    tray.manager = orvane_wait::WatchXTray([](bool owned) {
      tray.manager = owned;
      tray.Tell();
    });
  }
  tray.Tell();
}

// --- Questions ------------------------------------------------------------------------

std::string pending;

void Ask(const std::string& line) {
  const auto asks = [&](std::string_view question) { return line.starts_with(std::string(question) + " "); };
  if (line == protocol::kTray) {
    WatchTray();
  } else if (asks(protocol::kBus)) {
    WatchBusName(line.substr(protocol::kBus.size() + 1));
  } else if (line == protocol::kWindows || asks(protocol::kWindow) || asks(protocol::kWindowId)) {
    orvane_wait::AskWindow(line);
  }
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

// A signal to end reaches the loop through this pipe. A loop held up by a
// desktop that never answers cannot take it: the alarm ends the process then.
int ending[2] = {-1, -1};
constexpr unsigned kEndWithinSeconds = 2;

void Ending(int) {
  ::alarm(kEndWithinSeconds);
  const char byte = 0;
  [[maybe_unused]] const auto written = ::write(ending[1], &byte, 1);
}

}  // namespace

int main() {
  // Ends with orvane even if its end left standard input open elsewhere.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() == 1) return 0;
  std::signal(SIGPIPE, SIG_IGN);
  loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Questions, nullptr);
  // Ended by orvane's end (the signal above) or by hand: the loop takes
  // back what a source left in the desktop.
  if (::pipe2(ending, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_unix_fd_add(ending[0], G_IO_IN, [](gint, GIOCondition, gpointer) {
      g_main_loop_quit(loop);
      return G_SOURCE_REMOVE;
    }, nullptr);
    struct sigaction action {};
    action.sa_handler = Ending;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  }
  g_main_loop_run(loop);
  orvane_wait::StopKWin();
  return 0;
}
