// sway's IPC as a source of windows, through its documented socket
// ($SWAYSOCK): each message "i3-ipc", the payload's length and its type
// (32 bits each, in the machine's order), then a JSON payload. GET_TREE for
// the windows already there, SUBSCRIBE ["window"] for those that come; each
// window names its process ("pid") and its app id ("app_id", or the X
// class of an XWayland window). JSON is read with json-glib.
#include <glib-unix.h>
#include <json-glib/json-glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/wait/wait.h"

namespace orvane_wait {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kSubscribe = 2, kGetTree = 4, kWindowEvent = 0x80000003;
// More than any desktop's tree: a message that says it is longer is not sway's.
constexpr std::uint32_t kLongestMessage = 64u << 20;

int sway = -1;
std::string received;

bool Send(std::uint32_t type, std::string_view payload) {
  std::string message(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(&type), sizeof type);
  message.append(payload);
  for (std::string_view rest = message; !rest.empty();) {
    const auto sent = ::send(sway, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A container of sway's tree that is a window: it has a process.
void SeenContainer(JsonObject* container) {
  if (container == nullptr || !json_object_has_member(container, "pid")) return;
  const auto pid = json_object_get_int_member(container, "pid");
  if (pid <= 0) return;
  Window window;
  window.source = "sway";
  window.key = std::to_string(json_object_get_int_member(container, "id"));
  window.pid = static_cast<pid_t>(pid);
  JsonNode* app_id = json_object_get_member(container, "app_id");
  if (app_id != nullptr && JSON_NODE_HOLDS_VALUE(app_id)) {
    window.app_id = json_node_get_string(app_id);
  } else if (JsonNode* properties = json_object_get_member(container, "window_properties");
             properties != nullptr && JSON_NODE_HOLDS_OBJECT(properties)) {
    JsonObject* object = json_node_get_object(properties);
    if (json_object_has_member(object, "class")) window.app_id = json_object_get_string_member(object, "class");
  }
  window.seen_ns = MonotonicNs();
  Seen(window);
}

void Walk(JsonObject* node) {
  SeenContainer(node);
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!json_object_has_member(node, children)) continue;
    JsonArray* array = json_object_get_array_member(node, children);
    for (guint i = 0; array != nullptr && i < json_array_get_length(array); ++i) {
      if (JsonObject* child = json_array_get_object_element(array, i)) Walk(child);
    }
  }
}

void Handle(std::uint32_t type, std::string_view payload) {
  JsonParser* parser = json_parser_new();
  if (json_parser_load_from_data(parser, payload.data(), static_cast<gssize>(payload.size()), nullptr)) {
    JsonNode* root = json_parser_get_root(parser);
    JsonObject* object = root != nullptr && JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : nullptr;
    if (type == kGetTree && object != nullptr) {
      Walk(object);
      SourceSettled("sway", SourceState::ready);
    } else if (type == kWindowEvent && object != nullptr && json_object_has_member(object, "container")) {
      const char* change = json_object_get_string_member(object, "change");
      JsonObject* container = json_object_get_object_member(object, "container");
      if (change != nullptr && std::strcmp(change, "close") == 0) {
        Gone("sway", std::to_string(json_object_get_int_member(container, "id")));
      } else {
        SeenContainer(container);
      }
    }
  }
  g_object_unref(parser);
}

gboolean Readable(gint fd, GIOCondition, gpointer) {
  const auto gone = [fd] {
    // sway has gone, ended the connection or speaks no IPC: nothing more of it.
    SourceSettled("sway", SourceState::unavailable);
    ::close(fd);
    return G_SOURCE_REMOVE;
  };
  char buffer[65536];
  const auto got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (got <= 0) return gone();
  received.append(buffer, static_cast<std::size_t>(got));
  constexpr std::size_t kHeader = kMagic.size() + 8;
  while (received.size() >= kHeader) {
    std::uint32_t length = 0, type = 0;
    std::memcpy(&length, received.data() + kMagic.size(), sizeof length);
    std::memcpy(&type, received.data() + kMagic.size() + 4, sizeof type);
    if (!received.starts_with(kMagic) || length > kLongestMessage) return gone();
    if (received.size() < kHeader + length) break;
    Handle(type, std::string_view(received).substr(kHeader, length));
    received.erase(0, kHeader + length);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void StartSway() {
  const char* path = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path == nullptr || *path == '\0' || std::strlen(path) >= sizeof address.sun_path) {
    SourceSettled("sway", SourceState::unavailable);
    return;
  }
  std::strcpy(address.sun_path, path);
  sway = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sway < 0 || ::connect(sway, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !Send(kSubscribe, "[\"window\"]") || !Send(kGetTree, "")) {
    if (sway >= 0) ::close(sway);
    SourceSettled("sway", SourceState::unavailable);
    return;
  }
  // Ready once the tree has come: the windows already there first.
  g_unix_fd_add(sway, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Readable, nullptr);
}

}  // namespace orvane_wait
