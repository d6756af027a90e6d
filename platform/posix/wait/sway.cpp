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
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "platform/posix/wait/json_fields.h"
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
  const auto pid = IntMember(container, "pid");
  const auto id = IntMember(container, "id");
  if (!pid || *pid <= 0 || *pid > INT32_MAX || !id) return;
  Window window;
  window.source = "sway";
  window.key = std::to_string(*id);
  window.pid = static_cast<pid_t>(*pid);
  if (auto app_id = TextMember(container, "app_id")) {
    window.app_id = std::move(*app_id);
  } else if (auto window_class = TextMember(ObjectMember(container, "window_properties"), "class")) {
    window.app_id = std::move(*window_class);  // an XWayland window
  }
  window.seen_ns = MonotonicNs();
  Seen(window);
}

// The tree is as deep as its text, which Parsed bounds.
void Walk(JsonObject* node) {
  SeenContainer(node);
  for (const char* children : {"nodes", "floating_nodes"}) {
    JsonArray* array = ArrayMember(node, children);
    for (guint i = 0; array != nullptr && i < json_array_get_length(array); ++i) {
      if (JsonObject* child = ObjectElement(array, i)) Walk(child);
    }
  }
}

void Handle(std::uint32_t type, std::string_view payload) {
  JsonParser* parser = json_parser_new();
  JsonNode* root = Parsed(parser, payload);
  JsonObject* object = root != nullptr && JSON_NODE_HOLDS_OBJECT(root) ? json_node_get_object(root) : nullptr;
  if (type == kGetTree) {
    // A tree that cannot be read: sway's windows cannot be told, the other
    // sources' still can.
    if (object != nullptr) Walk(object);
    SourceSettled("sway", object != nullptr ? SourceState::ready : SourceState::unavailable);
  } else if (type == kWindowEvent && object != nullptr) {
    JsonObject* container = ObjectMember(object, "container");
    if (TextMember(object, "change") == "close") {
      if (const auto id = IntMember(container, "id")) Gone("sway", std::to_string(*id));
    } else {
      SeenContainer(container);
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
    // The session names sway's socket, and nothing answers there.
    SourceSettled("sway", SourceState::unreachable);
    return;
  }
  // Ready once the tree has come: the windows already there first.
  g_unix_fd_add(sway, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), Readable, nullptr);
}

}  // namespace orvane_wait
