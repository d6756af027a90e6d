// orvane-autostart: reads the desktop's autostart entries for orvane, which
// links no GLib itself. Desktop entries are read with GLib's GKeyFile (the
// file and the escapes of its values) and g_shell_parse_argv (the quoting of
// Exec=), the parsers the desktops themselves use; nothing here parses them
// by hand.
//
//   orvane-autostart MARK CONFIG
//
// Looks at CONFIG/autostart (orvane's answer for the user's folder:
// $XDG_CONFIG_HOME when absolute, else ~/.config), then
// at each folder of $XDG_CONFIG_DIRS (by default /etc/xdg) + /autostart, in
// order; the first file of a name wins and hides its namesakes. For each
// winner it writes one record, as autostart_protocol.h says.
//
// Exits 0 once all is written; 2 on a wrong command line.
#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/autostart/autostart_protocol.h"

namespace {

namespace autostart = orvane::autostart;

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

void Field(std::string& record, const char* key, const std::string& value) {
  record += key;
  record += '=';
  record += value;
  record += '\0';
}

// A text value with the general escapes (\s \n \t \r \\) undone; none when
// the key is missing.
bool Text(GKeyFile* file, const char* key, std::string& value) {
  gchar* text = g_key_file_get_string(file, kGroup, key, nullptr);
  if (text == nullptr) return false;
  value = text;
  g_free(text);
  return true;
}

bool LocaleText(GKeyFile* file, const char* key, std::string& value) {
  gchar* text = g_key_file_get_locale_string(file, kGroup, key, nullptr, nullptr);
  if (text == nullptr) return false;
  value = text;
  g_free(text);
  return true;
}

bool True(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  g_clear_error(&error);
  return value != FALSE;
}

bool False(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  const bool is_false = error == nullptr && value == FALSE;
  g_clear_error(&error);
  return is_false;
}

std::string Quoted(const std::string& text) {
  gchar* quoted = g_shell_quote(text.c_str());
  std::string result = quoted;
  g_free(quoted);
  return result;
}

// Whether the entry is shown in the desktop XDG_CURRENT_DESKTOP names, as
// GLib decides it: the first of its desktops that OnlyShowIn or NotShowIn
// names decides; otherwise an entry with OnlyShowIn is not shown.
bool ShownHere(GKeyFile* file) {
  gchar** only = g_key_file_get_string_list(file, kGroup, "OnlyShowIn", nullptr, nullptr);
  gchar** never = g_key_file_get_string_list(file, kGroup, "NotShowIn", nullptr, nullptr);
  const char* current = g_getenv("XDG_CURRENT_DESKTOP");
  gchar** desktops = g_strsplit(current != nullptr ? current : "", ":", 0);
  bool shown = only == nullptr;
  for (gchar** desktop = desktops; *desktop != nullptr; ++desktop) {
    if (**desktop == '\0') continue;
    if (only != nullptr && g_strv_contains(only, *desktop)) {
      shown = true;
      break;
    }
    if (never != nullptr && g_strv_contains(never, *desktop)) {
      shown = false;
      break;
    }
  }
  g_strfreev(desktops);
  g_strfreev(only);
  g_strfreev(never);
  return shown;
}

// The keys that decide whether an entry starts. Only "true" and "false"
// mean the same to every reader: GLib refuses "True" and "yes", systemd's
// generator takes them as true, and others differ again.
constexpr const char* kSwitches[] = {"Hidden", "X-GNOME-Autostart-enabled", "X-systemd-skip",
                                     "X-GNOME-HiddenUnderSystemd", "Terminal"};

// Why the session's readers of entries would read this one differently;
// empty when they agree. The readers differ where the rules leave room:
// a key or the group twice (systemd's generator takes the first, GLib and
// others the last), a switch that is neither true nor false, an unquoted #
// (a comment to GLib's shell rules, a word to the generator's), and field
// codes other than the files' and %%.
std::string Disagreement(GKeyFile* file, const std::string& contents) {
  // Twice: from the text itself, as GKeyFile keeps only one of each.
  std::vector<std::string> keys;
  int groups = 0;
  bool in_group = false;
  std::size_t at = 0;
  while (at < contents.size()) {
    auto end = contents.find('\n', at);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(at, end - at);
    at = end + 1;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    if (line.front() == '[') {
      in_group = line.starts_with(std::string("[") + kGroup + "]");
      if (in_group && ++groups > 1) return std::string("it has the [") + kGroup + "] group twice";
      continue;
    }
    if (!in_group) continue;
    auto key = line.substr(0, line.find('='));
    key.erase(key.find_last_not_of(" \t") + 1);
    if (std::ranges::find(keys, key) != keys.end()) return "it sets " + key + "= twice";
    keys.push_back(std::move(key));
  }
  for (const char* key : kSwitches) {
    gchar* value = g_key_file_get_value(file, kGroup, key, nullptr);
    if (value == nullptr) continue;
    const std::string text = value;
    g_free(value);
    if (text != "true" && text != "false") return std::string(key) + "=" + text + " is neither true nor false";
  }
  std::string exec;
  if (!Text(file, "Exec", exec)) return {};
  // %f %F %u %U as words of their own are dropped by every reader, and %%
  // is a %; GLib fills in %c %i %k and drops the rest, the generator drops
  // them all but keeps a code inside a word, others keep them as written.
  for (std::size_t code = exec.find('%'); code != std::string::npos; code = exec.find('%', code + 2)) {
    const char letter = code + 1 < exec.size() ? exec[code + 1] : ' ';
    if (letter == '%') continue;
    const auto blank = [&](std::size_t i) { return i >= exec.size() || exec[i] == ' ' || exec[i] == '\t'; };
    const bool alone = (code == 0 || blank(code - 1)) && blank(code + 2);
    if (alone && std::string_view("fFuU").find(letter) != std::string_view::npos) continue;
    return std::string("its Exec= holds %") + letter + ", which the readers fill in differently";
  }
  // A # that GLib's split takes for a comment: the words change when each
  // # is something else.
  std::string masked = exec;
  std::ranges::replace(masked, '#', '\x01');
  gchar** plain = nullptr;
  gchar** hidden = nullptr;
  bool cut = false;
  if (g_shell_parse_argv(exec.c_str(), nullptr, &plain, nullptr) &&
      g_shell_parse_argv(masked.c_str(), nullptr, &hidden, nullptr)) {
    for (gchar** word = hidden; *word != nullptr; ++word) std::replace(*word, *word + std::strlen(*word), '\x01', '#');
    cut = g_strv_equal(plain, hidden) == FALSE;
  }
  g_strfreev(plain);
  g_strfreev(hidden);
  return cut ? "its Exec= holds a # that starts a comment to some readers" : std::string();
}

// Exec= with its field codes expanded, as GLib's own launcher expands them
// before it splits the line.
std::string Expanded(GKeyFile* file, const std::string& exec, const std::string& path) {
  std::string expanded;
  for (std::size_t at = 0; at < exec.size(); ++at) {
    if (exec[at] != '%' || at + 1 == exec.size()) {
      expanded += exec[at];
      continue;
    }
    std::string value;
    switch (exec[++at]) {
      case 'i':
        if (LocaleText(file, "Icon", value)) expanded += "--icon " + Quoted(value);
        break;
      case 'c':
        if (LocaleText(file, "Name", value)) expanded += Quoted(value);
        break;
      case 'k':
        expanded += Quoted(path);
        break;
      case '%':
        expanded += '%';
        break;
      default:  // %f %F %u %U: no file at log-in; %d %D %n %N %v %m: deprecated
        break;
    }
  }
  return expanded;
}

// An entry is small: more than this is no entry of a desktop's.
constexpr std::size_t kLongestEntry = 1u << 20;

// What the entry file at `path` holds, read as the session reads it (a link
// followed), but never blocking (a FIFO), and bounded (a link to
// /dev/zero): only a regular file, at most kLongestEntry bytes. Says in
// `why` what keeps it from being read, and whether the session cannot open
// it either (`missing`, a link to nothing).
bool ReadEntryFile(const std::string& path, std::string& text, std::string& why, bool& missing) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    missing = errno == ENOENT;
    why = missing ? "it links to a file that is not there" : std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool read_whole = false;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "it is not a regular file";
  } else {
    char buffer[16384];
    for (;;) {
      const auto got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = std::strerror(errno);
        break;
      }
      if (got == 0) {
        read_whole = true;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() > kLongestEntry) {
        why = "it is larger than 1 MiB, which no desktop entry is";
        break;
      }
    }
  }
  ::close(fd);
  return read_whole;
}

std::string Entry(const std::string& name, const std::string& path, bool user, const char* mark) {
  std::string record;
  Field(record, autostart::kName, name);
  Field(record, autostart::kPath, path);
  if (user) Field(record, autostart::kUser, "1");
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) Field(record, autostart::kLink, "1");
  std::string contents, why;
  bool missing = false;
  if (!ReadEntryFile(path, contents, why, missing)) {
    // The session cannot read it either: it starts nothing.
    Field(record, missing ? autostart::kMissing : autostart::kUnreadable, why);
    return record + '\0';
  }
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (contents.find('\0') != std::string::npos) {
    g_set_error_literal(&error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE, "the file holds a NUL byte");
  } else {
    g_key_file_load_from_data(file, contents.data(), contents.size(),
                              static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                              &error);
  }
  if (error == nullptr && !g_key_file_has_group(file, kGroup)) {
    g_set_error_literal(&error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND, "no [Desktop Entry] group");
  }
  if (error != nullptr) {
    Field(record, autostart::kUnreadable, error->message);
    g_error_free(error);
    g_key_file_free(file);
    return record + '\0';
  }

  std::string value;
  Field(record, autostart::kType, Text(file, "Type", value) ? value : std::string());
  if (True(file, "Hidden")) Field(record, autostart::kHidden, "1");
  if (!ShownHere(file)) Field(record, autostart::kShown, "0");
  for (const char* key : {"OnlyShowIn", "NotShowIn"}) {
    if (Text(file, key, value)) Field(record, autostart::kDesktops, std::string(key) + "=" + value);
  }
  if (const auto why = Disagreement(file, contents); !why.empty()) Field(record, autostart::kDiffers, why);
  if (Text(file, "TryExec", value)) {
    gchar* found = g_find_program_in_path(value.c_str());
    if (found == nullptr) Field(record, autostart::kTryExec, "missing");
    g_free(found);
  }
  if (False(file, "X-GNOME-Autostart-enabled")) Field(record, autostart::kGnomeEnabled, "0");
  if (True(file, "X-systemd-skip")) Field(record, autostart::kSystemdSkip, "1");
  if (Text(file, "X-GNOME-Autostart-Phase", value)) Field(record, autostart::kGnomePhase, value);
  if (Text(file, "X-KDE-autostart-phase", value)) Field(record, autostart::kKdePhase, value);
  if (True(file, "X-GNOME-HiddenUnderSystemd")) Field(record, autostart::kHiddenUnderSystemd, "1");
  if (True(file, "Terminal")) Field(record, autostart::kTerminal, "1");
  // What the session checks at each log-in before it starts the entry.
  for (const char* key : {"AutostartCondition", "X-GNOME-Autostart-Condition", "X-KDE-autostart-condition"}) {
    if (Text(file, key, value) && !value.empty()) Field(record, autostart::kCondition, std::string(key) + "=" + value);
  }
  if (Text(file, "Path", value) && !value.empty()) Field(record, autostart::kFolder, value);
  if (Text(file, "Exec", value)) {
    Field(record, autostart::kExec, value);
    gint argc = 0;
    gchar** argv = nullptr;
    GError* parse = nullptr;
    if (g_shell_parse_argv(Expanded(file, value, path).c_str(), &argc, &argv, &parse)) {
      for (gint word = 0; word < argc; ++word) Field(record, autostart::kWord, argv[word]);
      g_strfreev(argv);
    } else {
      Field(record, autostart::kExecError, parse->message);
      g_error_free(parse);
    }
  } else if (g_key_file_has_key(file, kGroup, "Exec", nullptr)) {
    // There, but no text GLib takes: its bytes, not a missing command.
    Field(record, autostart::kExecError, "its Exec= value is not UTF-8 text, as a desktop entry's values must be");
  }
  if (True(file, "X-LXQt-Need-Tray") || (Text(file, "X-KDE-autostart-after", value) && value == "panel")) {
    Field(record, autostart::kTray, "1");
  }
  GError* no_delay = nullptr;
  const gint delay = g_key_file_get_integer(file, kGroup, "X-GNOME-Autostart-Delay", &no_delay);
  if (no_delay == nullptr && delay > 0) Field(record, autostart::kDelay, std::to_string(delay));
  g_clear_error(&no_delay);
  if (Text(file, "StartupWMClass", value) && !value.empty()) {
    Field(record, autostart::kAppId, value);
  } else {
    Field(record, autostart::kAppId, name.substr(0, name.size() - std::strlen(".desktop")));
  }
  if (Text(file, "X-Orvane-Adopted-For", value)) Field(record, autostart::kAdoptedFor, value);

  g_key_file_set_boolean(file, kGroup, "Hidden", TRUE);
  g_key_file_set_string(file, kGroup, "X-Orvane-Adopted-For", mark);
  gsize length = 0;
  gchar* stopped = g_key_file_to_data(file, &length, nullptr);
  Field(record, autostart::kStopped, std::string(stopped, length));
  g_free(stopped);
  g_key_file_free(file);
  return record + '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The folders in order, the user's first (as orvane names it, the one it
  // writes to; none without a home); the first file of a name wins.
  std::vector<std::pair<std::string, bool>> folders;
  if (argv[2][0] == '/') folders.emplace_back(std::string(argv[2]) + "/autostart", true);
  for (const gchar* const* folder = g_get_system_config_dirs(); *folder != nullptr; ++folder) {
    folders.emplace_back(std::string(*folder) + "/autostart", false);
  }
  std::map<std::string, std::pair<std::string, bool>> winners;  // by name, so in a fixed order
  for (const auto& [folder, user] : folders) {
    GDir* entries = g_dir_open(folder.c_str(), 0, nullptr);
    if (entries == nullptr) continue;
    while (const gchar* name = g_dir_read_name(entries)) {
      if (g_str_has_suffix(name, ".desktop") && !winners.contains(name)) {
        winners.emplace(name, std::pair(folder + "/" + name, user));
      }
    }
    g_dir_close(entries);
  }
  for (const auto& [name, where] : winners) {
    const auto record = Entry(name, where.first, where.second, argv[1]);
    std::fwrite(record.data(), 1, record.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
