// What the desktop starts at log-in, and changing it for --adopt and
// --restore: the freedesktop autostart entries, read by the orvane-autostart
// helper (GLib's own parsers); Orvane's entry; an enabled orvane.service;
// and files replaced whole, so that every change can be taken back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/paths.h"
#include "platform/posix/autostart/autostart_protocol.h"
#include "platform/posix/posix_platform.h"
#include "platform/run_names.h"

namespace orvane::platform::posix {

namespace {

// What the helper may take to read every entry, and the most it may say.
constexpr std::chrono::seconds kHelperAnswersWithin{10};
constexpr std::size_t kLongestAnswer = 64u << 20;
// An autostart entry or a list is small; a longer file is not read whole.
constexpr std::size_t kLongestFile = 16u << 20;

// $XDG_CONFIG_HOME, else ~/.config; empty when neither is absolute.
std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + (std::string_view(home) == "/" ? "" : "/") + ".config";
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Runs the helper `name` with `arguments` and returns what it wrote on
// standard output, once it has ended; it may take kHelperAnswersWithin.
Result<std::string> RunHelper(std::string_view name, std::vector<std::string> arguments, ProcessState& process) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {{}, LastError()};
  // Kept unreaped until waited for: a kill at the deadline reaches it alone.
  const Children::Held unreaped(process.children);
  SpawnSetup setup(process.signals_to_reset, -1, -1, out[1]);
  setup.Open(STDERR_FILENO, "/dev/null", O_WRONLY);
  const auto [child, failed] = SpawnHelper(name, std::move(arguments), setup);
  ::close(out[1]);
  if (failed) {
    ::close(out[0]);
    return {{}, failed};
  }
  std::string answer;
  std::error_code error;
  const auto deadline = MonotonicNow() + kHelperAnswersWithin;
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - MonotonicNow());
    pollfd readable{out[0], POLLIN, 0};
    const int polled = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      error = std::make_error_code(std::errc::timed_out);
      break;
    }
    const auto got = ::read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = LastError();
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.size() > kLongestAnswer) {
      error = std::make_error_code(std::errc::file_too_large);
      break;
    }
  }
  ::close(out[0]);
  if (error) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {std::move(answer), error};
}

// The records of orvane-autostart: fields "KEY=VALUE\0", a record ended by
// one more NUL.
std::vector<std::vector<std::pair<std::string_view, std::string_view>>> Records(std::string_view answer) {
  std::vector<std::vector<std::pair<std::string_view, std::string_view>>> records(1);
  while (!answer.empty()) {
    const auto end = answer.find('\0');
    if (end == std::string_view::npos) break;
    const auto field = answer.substr(0, end);
    answer.remove_prefix(end + 1);
    if (field.empty()) {
      records.emplace_back();
      continue;
    }
    const auto equals = field.find('=');
    if (equals != std::string_view::npos) records.back().emplace_back(field.substr(0, equals), field.substr(equals + 1));
  }
  if (records.back().empty()) records.pop_back();
  return records;
}

// A word of a list line's command that reaches the program unchanged:
// plain when it holds nothing the list's word splitting reads, else in
// single quotes (a quote in it written '\'').
std::string ListWord(const std::string& word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("%+,-./:=@_^").find(c) != std::string_view::npos;
  };
  if (!word.empty() && std::ranges::all_of(word, plain)) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A word of an Exec= value, by the desktop entry rules: in double quotes
// when it holds a reserved character (inside them \ " ` $ take a
// backslash), and every % doubled. Then the value's own escapes.
std::string ExecWord(const std::string& word) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = word.empty() || word.find_first_of(kReserved) != std::string::npos;
  for (const char c : word) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quote ? "\"" + quoted + "\"" : quoted;
}

std::string ValueEscaped(const std::string& value) {
  std::string escaped;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char c = value[at];
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == ' ' && at == 0) {
      escaped += "\\s";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// A value a desktop entry can hold: UTF-8, without control characters
// beyond the ones its escapes write.
bool FitsAnEntry(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 && byte != '\n' && byte != '\t' && byte != '\r') return false;
    if (byte == 0x7F) return false;
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return false;
    for (int more = 1; more < length; ++more) {
      if ((static_cast<unsigned char>(text[at + static_cast<std::size_t>(more)]) & 0xC0) != 0x80) return false;
    }
    at += static_cast<std::size_t>(length);
  }
  return true;
}

// What a file holds; none when it is not there. A link is not followed
// unless `follow` (an entry adopting replaces must be the file itself).
Result<std::optional<std::string>> ReadWhole(const std::string& path, bool follow = false) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return {std::nullopt, {}};
    return {std::nullopt, LastError()};
  }
  struct stat info {};
  std::optional<std::string> text;
  std::error_code error;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
  } else {
    text.emplace();
    char buffer[16384];
    for (;;) {
      const auto got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error = LastError();
      if (got <= 0) break;
      text->append(buffer, static_cast<std::size_t>(got));
      if (text->size() > kLongestFile) {
        error = std::make_error_code(std::errc::file_too_large);
        break;
      }
    }
  }
  ::close(fd);
  if (error) return {std::nullopt, error};
  return {std::move(text), {}};
}

// Flushes a folder, so that a rename in it survives a crash.
std::error_code SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  const bool synced = ::fsync(fd) == 0;
  const auto error = synced ? std::error_code() : LastError();
  ::close(fd);
  return error;
}

// The argument string a systemd unit's ExecStart= gives orvane; none when
// it does not start orvane.
std::optional<std::string> UnitArguments(const std::string& unit) {
  // Enabled, a unit is a link in a .wants folder: read as systemd reads it.
  const auto [text, error] = ReadWhole(unit, true);
  if (error || !text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    auto line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.starts_with("ExecStart=")) continue;
    line.remove_prefix(10);
    // The unit's specifiers that a list path takes: %h (home) and %%.
    std::string command;
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line[at] == '%' && at + 1 < line.size()) {
        const char specifier = line[++at];
        if (specifier == 'h') {
          const char* home = std::getenv("HOME");
          command += home != nullptr ? home : "";
        } else if (specifier == '%') {
          command += '%';
        }
        continue;
      }
      command += line[at];
    }
    auto [words, unsplit] = SplitCommandWords(command);
    if (unsplit || words.empty()) return std::nullopt;
    // The unit's prefixes for how it runs the program (-@:+!) name none.
    auto& program = words.front();
    while (!program.empty() && std::string_view("-@:+!").find(program.front()) != std::string_view::npos) {
      program.erase(0, 1);
    }
    return OrvaneArguments(words);
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<StartupEntry>> PosixLogIn::Entries(const std::string& mark) {
  // The user's folder as orvane writes it, by the base-directory rules (a
  // relative XDG_CONFIG_HOME is ignored): the helper reads that one.
  const auto [answer, error] = RunHelper("orvane-autostart", {mark, ConfigHome()}, process_);
  if (error) return {{}, error};
  std::vector<StartupEntry> entries;
  stopped_.clear();
  for (const auto& record : Records(answer)) {
    StartupEntry entry;
    entry.users = false;
    std::string type;
    bool link = false, has_exec = false;
    using Off = StartupEntry::Off;
    using Trouble = StartupEntry::Trouble;
    const auto off = [&](Off why, std::string key) {
      if (entry.off == Off::none) entry.off = why, entry.off_key = std::move(key);
    };
    const auto trouble = [&](Trouble why, std::string_view detail) {
      if (entry.trouble == Trouble::none) entry.trouble = why, entry.detail = detail;
    };
    for (const auto& [key, value] : record) {
      if (key == autostart::kName) entry.name = value;
      else if (key == autostart::kPath) entry.where = value;
      else if (key == autostart::kUser) entry.users = true;
      else if (key == autostart::kLink) link = true;
      else if (key == autostart::kUnreadable) trouble(Trouble::unreadable, value);
      else if (key == autostart::kMissing) off(Off::missing, std::string(value));
      else if (key == autostart::kType) type = value;
      else if (key == autostart::kHidden) off(Off::hidden, "Hidden=true");
      else if (key == autostart::kShown) off(Off::not_in_this_desktop, "OnlyShowIn/NotShowIn");
      else if (key == autostart::kDesktops) entry.desktops = (entry.desktops ? *entry.desktops + " " : "") + std::string(value);
      else if (key == autostart::kDiffers) trouble(Trouble::readers_differ, value);
      else if (key == autostart::kTryExec) off(Off::try_exec_missing, "TryExec");
      else if (key == autostart::kGnomeEnabled) off(Off::switched_off, "X-GNOME-Autostart-enabled=false");
      else if (key == autostart::kSystemdSkip) off(Off::skipped_under_systemd, "X-systemd-skip=true");
      else if (key == autostart::kGnomePhase) off(Off::desktop_part, "X-GNOME-Autostart-Phase=" + std::string(value));
      else if (key == autostart::kKdePhase && (value == "0" || value == "1")) {
        off(Off::desktop_part, "X-KDE-autostart-phase=" + std::string(value));
      } else if (key == autostart::kHiddenUnderSystemd) off(Off::desktop_part, "X-GNOME-HiddenUnderSystemd=true");
      else if (key == autostart::kTerminal) trouble(Trouble::terminal, "Terminal=true");
      else if (key == autostart::kCondition) trouble(Trouble::condition, value);
      else if (key == autostart::kFolder) trouble(Trouble::working_folder, value);
      else if (key == autostart::kExec) has_exec = true, entry.written = value;
      else if (key == autostart::kExecError) trouble(Trouble::unparsable, value);
      else if (key == autostart::kWord) entry.words.emplace_back(value);
      else if (key == autostart::kTray) entry.wants_tray = true;
      else if (key == autostart::kDelay) entry.delay_s = std::atoi(std::string(value).c_str());
      else if (key == autostart::kAppId) entry.app_id = value;
      else if (key == autostart::kAdoptedFor) entry.adopted_for = value;
      else if (key == autostart::kStopped) stopped_[entry.name] = value;
    }
    if (!entry.desktops) entry.desktops = "";
    // The list starts in every desktop: an entry for some only would start
    // in the others too.
    if (!entry.desktops->empty()) trouble(Trouble::some_desktops, *entry.desktops);
    if (entry.trouble != Trouble::unreadable) {
      if (type != "Application") off(Off::not_an_application, "Type=" + type);
      if (!has_exec) trouble(Trouble::no_command, "");
      else if (entry.words.empty() && entry.trouble == Trouble::none) trouble(Trouble::no_command, "");
    }
    // Replacing a link would leave the file it points to, and lose the link.
    if (link && entry.users && entry.adopted_for.empty()) trouble(Trouble::link, "");
    if (!entry.words.empty()) {
      for (const auto& word : entry.words) entry.command += (entry.command.empty() ? "" : " ") + ListWord(word);
    }
    entries.push_back(std::move(entry));
  }
  return {std::move(entries), {}};
}

std::vector<OtherStart> PosixLogIn::OtherStarts() {
  std::vector<OtherStart> starts;
  const auto config = ConfigHome();
  // An enabled unit is linked into a .wants folder of the user's units (or
  // the machine's units for every user).
  for (const auto& units : {config.empty() ? std::string() : config + "/systemd/user", std::string("/etc/systemd/user")}) {
    if (units.empty()) continue;
    for (const auto* wants : {"graphical-session.target.wants", "default.target.wants", "xdg-desktop-autostart.target.wants"}) {
      const auto link = units + "/" + wants + "/orvane.service";
      if (::access(link.c_str(), F_OK) != 0) continue;
      if (auto arguments = UnitArguments(link)) starts.push_back({link, std::move(*arguments)});
    }
  }
  return starts;
}

Registration PosixLogIn::Registering(const std::string& arguments) {
  Registration registration;
  using Trouble = Registration::Trouble;
  const auto config = ConfigHome();
  const auto orvane = OrvaneProgram();
  if (config.empty()) {
    registration.trouble = Trouble::no_folder;
    return registration;
  }
  if (orvane.empty()) {
    registration.trouble = Trouble::no_program;
    return registration;
  }
  for (const auto& text : {orvane, arguments}) {
    if (!FitsAnEntry(text)) {
      registration.trouble = Trouble::not_text;
      return registration;
    }
    // Written as the desktop entry rules say, these still reach systemd's
    // autostart generator (the reader of entries in most sessions now) as
    // escapes that it takes for C escapes, and the entry starts nothing.
    if (const auto at = text.find_first_of("\\$`"); at != std::string::npos) {
      registration.trouble = Trouble::misread;
      registration.detail = text.substr(at, 1);
      return registration;
    }
  }
  auto& change = registration.change;
  change.target = config + "/autostart/orvane.desktop";
  // The installed orvane by its absolute path: a session's PATH often lacks
  // ~/.local/bin, and the entry would then start nothing, silently.
  change.after = "[Desktop Entry]\n"
                 "Type=Application\n"
                 "Name=Orvane\n"
                 "Comment=Starts the programs of a list one after another\n"
                 "Exec=" + ValueEscaped(ExecWord(orvane) + " " + ExecWord(arguments)) + "\n"
                 "Terminal=false\n"
                 "NoDisplay=true\n"
                 "X-GNOME-Autostart-enabled=true\n";
  auto [before, error] = Read(change.target);
  if (error) {
    registration.trouble = Trouble::failed;
    registration.error = error;
    return registration;
  }
  change.before = std::move(before);
  return registration;
}

Result<StartupChange> PosixLogIn::Stopping(const StartupEntry& entry, const std::string&) {
  const auto config = ConfigHome();
  const auto stopped = stopped_.find(entry.name);
  if (config.empty() || stopped == stopped_.end()) return {{}, std::make_error_code(std::errc::no_such_file_or_directory)};
  StartupChange change;
  // An entry of the same name in the user's folder, which hides the
  // machine's; the user's own entry is replaced in its place.
  change.target = config + "/autostart/" + entry.name;
  change.after = stopped->second;
  auto [before, error] = Read(change.target);
  if (error) return {{}, error};
  change.before = std::move(before);
  return {std::move(change), {}};
}

bool PosixLogIn::MayChange(const std::string& target) {
  // Every entry adopting changes or writes is in the user's own folder, by
  // its plain name: no other folder, no '..'.
  const auto config = ConfigHome();
  const auto folder = config + "/autostart/";
  if (config.empty() || !target.starts_with(folder)) return false;
  const std::string_view name = std::string_view(target).substr(folder.size());
  return name.find('/') == std::string_view::npos && name.size() > std::string_view(".desktop").size() &&
         name.ends_with(".desktop");
}

Result<std::optional<std::string>> PosixLogIn::Read(const std::string& target) { return ReadWhole(target); }

std::error_code PosixLogIn::Change(const std::string& target, const std::optional<std::string>& expected,
                                  const std::optional<std::string>& content) {
  const auto folder = FolderOf(target);
  const auto backup = folder + "/." + NameOf(target) + ".orvane-before";  // see ClearLeftovers
  struct stat info {};
  const bool there = ::lstat(target.c_str(), &info) == 0;
  if (!there && errno != ENOENT) return LastError();
  if (there != expected.has_value()) return ChangedMeanwhile();
  // What is replaced stays, under another name, until Commit: taking it back
  // is a rename, which needs no room on the disk.
  if (there) {
    ::unlink(backup.c_str());  // left by a change that was stopped half-way
    if (::link(target.c_str(), backup.c_str()) != 0) return LastError();
    // The file kept is the one replaced: it must hold what was read.
    const auto [held, unread] = ReadWhole(backup);
    if (unread || held != expected) {
      ::unlink(backup.c_str());
      return unread ? unread : ChangedMeanwhile();
    }
  }
  Kept kept{target, backup, there};
  if (!content) {
    if (there && ::unlink(target.c_str()) != 0) {
      const auto error = LastError();
      ::unlink(backup.c_str());
      return error;
    }
  } else {
    if (const auto error = MakeFolders(folder, 0755)) return error;
    // The user's file keeps its mode; a new one is the user's to read.
    const mode_t mode = there ? info.st_mode & 07777 : (target.ends_with(".desktop") ? 0644 : 0600);
    const auto temporary = folder + "/." + NameOf(target) + ".orvane-new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    std::error_code error = fd < 0 ? LastError() : std::error_code();
    if (!error) {
      error = WriteWhole(fd, *content);
      if (!error && ::fchmod(fd, mode) != 0) error = LastError();
      if (!error && ::fsync(fd) != 0) error = LastError();
      if (::close(fd) != 0 && !error) error = LastError();
      // A file that was not there is made only if it still is not: a link
      // fails where a rename would replace what appeared meanwhile.
      if (!error && !there && ::link(temporary.c_str(), target.c_str()) != 0) {
        error = errno == EEXIST ? ChangedMeanwhile() : LastError();
      }
      if (!error && there && ::rename(temporary.c_str(), target.c_str()) != 0) error = LastError();
      ::unlink(temporary.c_str());
    }
    if (error) {
      if (there) ::unlink(backup.c_str());
      return error;
    }
  }
  kept_.push_back(std::move(kept));
  // The change is in place for every reader from here on: a folder that
  // cannot be flushed puts at risk only what a crash of the machine keeps,
  // and the change is reported as made, so that it is taken back with the
  // rest if need be.
  SyncFolder(folder);
  return {};
}

std::error_code PosixLogIn::Undo(const std::string& target) {
  const auto found = std::find_if(kept_.rbegin(), kept_.rend(), [&](const Kept& kept) { return kept.target == target; });
  if (found == kept_.rend()) return std::make_error_code(std::errc::invalid_argument);
  // A missing copy is a lost original, never a success; a missing target is
  // what taking back a new file wants.
  if (found->there ? ::rename(found->backup.c_str(), target.c_str()) != 0
                   : ::unlink(target.c_str()) != 0 && errno != ENOENT) {
    return LastError();
  }
  kept_.erase(std::next(found).base());
  SyncFolder(FolderOf(target));
  return {};
}

void PosixLogIn::Commit() {
  for (const auto& kept : kept_) {
    if (kept.there) ::unlink(kept.backup.c_str());
  }
  kept_.clear();
}

void PosixLogIn::ClearLeftovers(const std::string& target) {
  const auto beside = FolderOf(target) + "/." + NameOf(target);
  ::unlink((beside + ".orvane-new").c_str());
  ::unlink((beside + ".orvane-before").c_str());
}

}  // namespace orvane::platform::posix
