// Hyprland's IPC as a source of windows, through its documented sockets in
// $XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE (older versions: in
// /tmp/hypr/...): ".socket.sock" answers "j/clients" with each window's
// process ("pid") and class ("class"), a connection a request;
// ".socket2.sock" tells events a line each, "openwindow>>ADDRESS,..." and
// "closewindow>>ADDRESS" among them. JSON is read with json-glib.
#include <glib-unix.h>
#include <json-glib/json-glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "platform/posix/wait/json_fields.h"
#include "platform/posix/wait/wait.h"

namespace orvane_wait {

namespace {

std::string folder;  // where the two sockets are
std::string events;  // what the event socket said, up to a whole line
bool first_clients = true;

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Clients(const std::string& answer) {
  JsonParser* parser = json_parser_new();
  JsonNode* root = Parsed(parser, answer);
  JsonArray* clients = root != nullptr && JSON_NODE_HOLDS_ARRAY(root) ? json_node_get_array(root) : nullptr;
  for (guint i = 0; clients != nullptr && i < json_array_get_length(clients); ++i) {
    JsonObject* client = ObjectElement(clients, i);
    auto address = TextMember(client, "address");
    if (!address) continue;  // no window of Hyprland's
    Window window;
    window.source = "hyprland";
    window.key = std::move(*address);
    const auto pid = IntMember(client, "pid");
    window.pid = pid && *pid > 0 && *pid <= INT32_MAX ? static_cast<pid_t>(*pid) : 0;
    window.app_id = TextMember(client, "class").value_or("");
    window.seen_ns = MonotonicNs();
    Seen(window);
  }
  g_object_unref(parser);
  // Clients that cannot be read the first time: Hyprland's windows cannot
  // be told.
  if (first_clients) SourceSettled("hyprland", clients != nullptr ? SourceState::ready : SourceState::unavailable);
  first_clients = false;
}

// Asks for the clients on a connection of its own, and reads the answer as
// it comes (to the connection's end).
void AskClients() {
  const int fd = Connect(folder + "/.socket.sock");
  constexpr std::string_view kRequest = "j/clients";
  if (fd < 0 || ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) {
    if (fd >= 0) ::close(fd);
    if (first_clients) SourceSettled("hyprland", SourceState::unavailable);
    return;
  }
  g_unix_fd_add(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint readable, GIOCondition, gpointer data) -> gboolean {
        auto* answer = static_cast<std::string*>(data);
        char buffer[65536];
        const auto got = ::read(readable, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
        // More than any desktop's windows: read no further.
        constexpr std::size_t kLongestAnswer = 64u << 20;
        if (got > 0 && answer->size() < kLongestAnswer) {
          answer->append(buffer, static_cast<std::size_t>(got));
          return G_SOURCE_CONTINUE;
        }
        ::close(readable);
        Clients(*answer);
        delete answer;
        return G_SOURCE_REMOVE;
      },
      new std::string());
}

gboolean Events(gint fd, GIOCondition, gpointer) {
  char buffer[16384];
  const auto got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (got <= 0) {
    SourceSettled("hyprland", SourceState::unavailable);
    ::close(fd);
    return G_SOURCE_REMOVE;
  }
  events.append(buffer, static_cast<std::size_t>(got));
  // A line longer than any event: not Hyprland's; what it held is dropped.
  if (events.size() > (1u << 20) && events.find('\n') == std::string::npos) events.clear();
  for (auto end = events.find('\n'); end != std::string::npos; end = events.find('\n')) {
    const auto line = events.substr(0, end);
    events.erase(0, end + 1);
    if (line.starts_with("openwindow>>")) {
      AskClients();  // the event names no process: the clients do
    } else if (line.starts_with("closewindow>>")) {
      Gone("hyprland", "0x" + line.substr(13));
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void StartHyprland() {
  const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
  if (signature == nullptr || *signature == '\0' || std::strchr(signature, '/') != nullptr) {
    SourceSettled("hyprland", SourceState::unavailable);
    return;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  for (const auto& base : {runtime != nullptr ? std::string(runtime) + "/hypr" : std::string(), std::string("/tmp/hypr")}) {
    if (base.empty()) continue;
    const int fd = Connect(base + "/" + signature + "/.socket2.sock");
    if (fd < 0) continue;
    folder = base + "/" + signature;
    // Events first, then the clients: a window that comes in between is
    // told by both, never by neither.
    g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Events, nullptr);
    AskClients();
    return;
  }
  // The session names Hyprland's instance, and nothing answers for it.
  SourceSettled("hyprland", SourceState::unreachable);
}

}  // namespace orvane_wait
