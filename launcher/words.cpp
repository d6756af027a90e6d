/*
 * Builds the messages orvane shows to people, each from facts handed in by the platform layer or
 * the records. Shown is the common filter: it walks a text with NextCharacter and Escape and
 * writes control characters, C1 controls, line and paragraph separators and malformed bytes as
 * escapes, so that text from lists, paths, entries or the system reaches the terminal without
 * acting on it. Quoted wraps shown paths for a POSIX shell or for Windows, and most messages name
 * paths and lists through it. A small table maps Shared values to keys and back for the records.
 */
#include "launcher/words.h"

#include <cstdio>
#include <utility>

#include "launcher/delays.h"
#include "launcher/text.h"

namespace orvane::words {

namespace {

using platform::CommandTrouble;
using platform::ListFileFacts;

// The kind of entry is checked first; for a regular file, hidden comes before empty, and a file
// that is neither falls back to the unreadable wording.
std::string_view Reason(const ListFileFacts& found) {
  using Is = ListFileFacts::Is;
  // Permission denied gets its own wording; every other failure to read gets the general one.
  const std::string_view unreadable = found.denied ? "no permission to read it" : "it cannot be read";
  switch (found.is) {
    case Is::missing: return "not found";
    case Is::directory: return "a directory, not a file";
    case Is::other: return "not a regular file (a device, pipe or socket)";
    case Is::unknown: return unreadable;
    case Is::file: break;
  }
  if (found.hidden) return "a hidden file";
  if (found.size == 0) return "empty";
  return unreadable;
}

// The escape of one character Shown writes as such; empty for the rest.
std::string Escape(const Utf8Character& character) {
  char escaped[12];
  // For malformed bytes, the code is the single byte NextCharacter stepped over, so each bad byte
  // shows as \xNN.
  if (!character.valid) {
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(character.code));
    return escaped;
  }
  const auto code = character.code;
  // Common control characters get their C escapes; 0x1B gets \e.
  switch (code) {
    case 0x07: return "\\a";
    case 0x08: return "\\b";
    case 0x09: return "\\t";
    case 0x0A: return "\\n";
    case 0x0B: return "\\v";
    case 0x0C: return "\\f";
    case 0x0D: return "\\r";
    case 0x1B: return "\\e";
    default: break;
  }
  // Other C0 controls and DEL show as two hex digits.
  if (code < 0x20 || code == 0x7F) {
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(code));
    return escaped;
  }
  if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
    return escaped;
  }
  // An empty result means the character is shown as written.
  return {};
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  // Example: "a", ESC, "[" becomes a\e[ and a lone 0xFF byte becomes \xFF; everything else is
  // copied byte for byte.
  while (!text.empty()) {
    const auto character = NextCharacter(text);
    const auto escaped = Escape(character);
    shown += escaped.empty() ? text.substr(0, character.length) : std::string_view(escaped);
    text.remove_prefix(character.length);
  }
  return shown;
}

// The escape of the first character Shown would escape, tabs excepted; malformed bytes are stepped
// over, not reported; empty when there is none.
std::string FirstControl(std::string_view text) {
  while (!text.empty()) {
    const auto character = NextCharacter(text);
    if (character.valid && character.code != '\t') {
      if (auto escaped = Escape(character); !escaped.empty()) return escaped;
    }
    text.remove_prefix(character.length);
  }
  return {};
}

std::string Quoted(std::string_view path, platform::Quoting quoting) {
  // On Windows the shown path goes in double quotes as it is.
  if (quoting == platform::Quoting::windows) return "\"" + Shown(path) + "\"";
  std::string quoted = "'";
  // For a POSIX shell each ' becomes '\'' inside single quotes: it's becomes 'it'\''s'.
  for (const char c : Shown(path)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ShownList(const std::vector<std::string>& texts) {
  std::string joined;
  // Joined with ", "; an empty vector gives an empty text.
  for (const auto& text : texts) joined += (joined.empty() ? "" : ", ") + Shown(text);
  return joined;
}

std::string CommandShown(std::string_view command, bool too_long) {
  constexpr std::size_t kShown = 120;
  // The 120-byte limit applies to the command before escaping, so a shown command can be longer.
  if (!too_long && command.size() <= kShown) return Shown(command);
  // too_long adds "..." even when the given part fits, marking a command that was already cut.
  return Shown(CutAtCharacter(command, kShown)) + "...";
}

std::string Guide(const std::string& installed) {
  // An empty path falls back to the readme and the manual page.
  return installed.empty() ? "Readme.txt (or man orvane)" : installed;
}

std::string WhyUnusable(const std::string& path, const ListFileFacts& found, const std::string& guide,
                        platform::Quoting quoting) {
  std::string why = "orvane: list file " + Quoted(path, quoting) + ": " + std::string(Reason(found));
  // The reason for hiding is added only for a regular file: a leading dot, or otherwise the file's
  // hidden or system mark.
  if (found.is == ListFileFacts::Is::file && found.hidden) {
    const auto name = FileName(path);
    why += name.starts_with('.') ? " (its name starts with a dot)" : " (marked hidden or system)";
  }
  // What people most often get wrong in the path itself.
  if (path.starts_with('~')) why += "; a ~ in quotes is no home folder: write the full path";
  // Each hint is tested on its own, so several may be appended one after another.
  if (path.starts_with('"') || path.starts_with('\'')) why += "; quotes that reach orvane are part of the path";
  if (path.ends_with(' ')) why += "; the path ends with a blank, perhaps the one before the bar";
  if (path.starts_with(' ')) why += "; the path begins with a blank";
  // Every such message ends with where to read more.
  return why + ". See " + Guide(guide) + ", section II-C.";
}

std::string WhyEmpty(const std::string& path, int lines, std::error_code error, platform::Quoting quoting) {
  // A read error takes precedence over the count of lines that name no program.
  if (error) {
    return "orvane: list file " + Quoted(path, quoting) + " could not be read to its end: " + error.message() + ".";
  }
  // "line" or "lines" follows the count.
  return "orvane: list file " + Quoted(path, quoting) + ": none of its " + std::to_string(lines) +
         (lines == 1 ? " line" : " lines") +
         " names a program: each is empty, a comment, or has only spaces before its bar.";
}

std::string StartFailed(std::size_t line, std::string_view command, bool too_long, std::error_code error) {
  // The command is cut as CommandShown cuts it; the system's error text ends the line.
  return "orvane: line " + std::to_string(line) + ": cannot start " + CommandShown(command, too_long) + ": " +
         error.message() + "\n";
}

std::string Started(std::chrono::milliseconds after, std::size_t line, std::string_view command,
                    std::optional<std::chrono::milliseconds> settling_added) {
  // The settling part appears only when settling added time.
  return "orvane: +" + std::to_string(after.count()) + " ms: line " + std::to_string(line) + ": started " +
         CommandShown(command) +
         (settling_added ? " (settling added " + std::to_string(settling_added->count()) + " ms)" : "") + "\n";
}

std::string Waited(std::size_t line, std::chrono::milliseconds waited, const std::vector<std::string>& unmet) {
  std::string text = "orvane: line " + std::to_string(line) + ": waited " + std::to_string(waited.count()) + " ms";
  // No unmet condition means the wait ended because what it waited for held; otherwise it ran to
  // the cap, and the unmet ones are named.
  if (unmet.empty()) return text + ", until what it waits for held\n";
  return text + ", to the cap, without " + ShownList(unmet) + "\n";
}

std::string WhyCannotTell(const platform::Looked& looked) {
  using Why = platform::Looked::Why;
  // Each reason the platform gives has its own wording.
  switch (looked.why) {
    case Why::no_helper: return "the helper that watches the desktop (orvane-wait) is not installed";
    case Why::no_session_bus: return "there is no session bus";
    case Why::no_display: return "there is no X display";
    case Why::no_desktop: return "there is neither a session bus nor an X display";
    case Why::wayland: return "this Wayland desktop does not show one program the windows of another";
    case Why::wayland_x_only:
      return "this Wayland desktop shows other programs' windows only when they draw through X (XWayland), "
             "not those of native Wayland programs";
    case Why::desktop_unreachable:
      return "the desktop's socket that the session names (SWAYSOCK, or Hyprland's instance) does not answer";
    case Why::kwin_refused:
      return "KWin did not run the window script of orvane's helper (it refused it, or did not answer in time)";
    case Why::not_on_this_system: return "this system has no such thing";
    case Why::helper_stuck:
      return "the helper that watches the desktop (orvane-wait) did not take the question: the desktop does not answer it";
    case Why::helper_cannot_run:
      return "the helper that watches the desktop (orvane-wait) ended before it answered anything: it cannot run "
             "here (a library it needs may be missing)";
    case Why::no_answer: return "the desktop did not answer in time";
    // Only a failure carries the system's error text.
    case Why::failed: return "the system did not answer: " + looked.error.message();
    case Why::none: break;
  }
  // none, and anything outside the cases above, gets the general wording.
  return "the system cannot tell";
}

std::string CannotTell(std::size_t line, std::string_view condition, const platform::Looked& looked) {
  // The condition is shown escaped, as it came from the list.
  return "orvane: line " + std::to_string(line) + ": cannot see whether " + Shown(condition) +
         " holds: " + WhyCannotTell(looked) + "; it waited the cap\n";
}

std::string NoticeSummary(int failed, int capped) {
  // Failures to start take precedence: the summary speaks of capped waits only when nothing
  // failed.
  if (failed > 0) {
    return failed == 1 ? "Orvane: a program could not be started"
                       : "Orvane: " + std::to_string(failed) + " programs could not be started";
  }
  // One capped program reads "a program"; two read "2 programs".
  return capped == 1 ? "Orvane: a program waited for what never came"
                     : "Orvane: " + std::to_string(capped) + " programs waited for what never came";
}

std::string NoticeBody(std::string_view first_failure, std::string_view first_capped) {
  // With no capped wait the body is the first failure alone, with the remark that the others
  // started on time.
  if (first_capped.empty()) {
    return std::string(first_failure) + "\nThe others started on time. orvane --report shows the whole run.";
  }
  // The first failure, when there is one, goes above the first capped wait.
  return (first_failure.empty() ? "" : std::string(first_failure) + "\n") + std::string(first_capped) +
         "\norvane --report shows the whole run.";
}

std::string CappedWait(std::size_t line, std::string_view command, std::chrono::milliseconds waited,
                       const std::vector<std::string>& unmet) {
  // The wait is given in seconds through SecondsText.
  return "line " + std::to_string(line) + ": " + CommandShown(command) + " waited " + SecondsText(waited.count()) +
         " s for " + ShownList(unmet) + ", which never came, and started then";
}

std::string AlreadyRunning(const std::string& list, std::optional<std::uint64_t> holder, platform::Quoting quoting) {
  // The holder's process number is named when it is known.
  return "orvane: " + Quoted(list, quoting) + " is being run already" +
         (holder ? " (orvane, process " + std::to_string(*holder) + ")" : std::string()) +
         ": this run starts nothing, so that no program starts twice\n";
}

namespace {

using Shared = platform::Placement::Shared;

// One table serves both directions; none and not_on_this_system have no key, so SharedKey gives an
// empty key for them and SharedFromKey never returns them.
constexpr std::pair<Shared, std::string_view> kSharedKeys[] = {
    {Shared::no_manager, "no-manager"}, {Shared::no_answer, "no-answer"}, {Shared::late, "late"},
    {Shared::refused, "refused"},       {Shared::no_helper, "no-helper"},
};

}  // namespace

std::string_view SharedKey(Shared shared) {
  // A linear search over the short table; the first match wins.
  for (const auto& [value, key] : kSharedKeys) {
    if (value == shared) return key;
  }
  return {};
}

std::optional<Shared> SharedFromKey(std::string_view key) {
  for (const auto& [value, known] : kSharedKeys) {
    // An unknown key gives no value.
    if (known == key) return value;
  }
  return std::nullopt;
}

std::string WhyShared(Shared shared, std::string_view detail) {
  // The detail is added in parentheses only where `with` is used, for no_manager and refused; an
  // empty detail adds nothing.
  const auto with = [&](std::string text) { return detail.empty() ? text : text + " (" + Shown(detail) + ")"; };
  switch (shared) {
    case Shared::no_manager:
      return with("no systemd user manager answers on the session bus");
    case Shared::no_answer:
      return "the systemd user manager did not answer in time, and was not asked again";
    case Shared::late:
      return "the systemd user manager had not made its scope by its start: it moved in once made";
    case Shared::refused:
      return with("the systemd user manager refused a scope");
    case Shared::no_helper:
      return "orvane-scope, which asks the systemd user manager, is not installed";
    // These two need no explanation, so the text is empty.
    case Shared::none:
    case Shared::not_on_this_system:
      break;
  }
  return {};
}

std::string PlacesNote(const platform::Placement& here) {
  // Where places do not apply, there is no note at all.
  if (here.shared == Shared::not_on_this_system) return {};
  // With no reason to share, each program has its own scope.
  if (here.shared == Shared::none) {
    return "Each program gets a place of its own: a systemd scope, app-orvane-NAME-RANDOM.scope in app.slice, "
           "which 'orvane --report' names and 'systemctl --user status' shows.";
  }
  // Otherwise the note says why the programs share orvane's own control group.
  return "The programs share orvane's own control group here: " + WhyShared(here.shared, here.detail) + ".";
}

std::string PlaceDescription(std::string_view app_id, std::string_view command) {
  // The description is escaped first and then cut to 512 bytes at a character boundary.
  constexpr std::size_t kLongest = 512;
  return std::string(CutAtCharacter(Shown(std::string(app_id) + " started by orvane: " + std::string(command)),
                                    kLongest));
}

namespace {

// Why orvane's state folder cannot be used, as its checks say.
std::string StateFolderTrouble(std::error_code why) {
  // Permission denied and not-a-directory get the meanings these checks give them; any other error
  // gives its own message, and no error the general wording.
  if (why == std::errc::permission_denied) {
    return "another user owns it, or others can write to it: set HOME or XDG_STATE_HOME to a folder of your own";
  }
  if (why == std::errc::not_a_directory) return "it is a link or a file, not a folder";
  return why ? why.message() : std::string("it cannot be used");
}

}  // namespace

std::string NotRecorded(const std::string& folder, std::error_code why, platform::Quoting quoting) {
  // An empty folder means none could be named, which gets its own wording.
  if (folder.empty()) return "orvane: this run is not recorded: no state folder is named (set HOME or XDG_STATE_HOME)\n";
  return "orvane: this run is not recorded in " + Quoted(folder, quoting) + ": " + StateFolderTrouble(why) + "\n";
}

std::string RecordsUnreadable(const std::string& folder, std::error_code why, platform::Quoting quoting) {
  // The same explanations as for a run that is not recorded.
  return "orvane: the records in " + Quoted(folder, quoting) + " are not read: " + StateFolderTrouble(why) + "\n";
}

std::string RefusedSince(const std::string& when) {
  // The time is shown escaped, as it came from a record.
  return "A later run, begun " + Shown(when) + ", started nothing: the list was being run already (status 5).\n";
}

std::string NoSuchRun(int nth, const std::string& list, const std::string& folder, platform::Quoting quoting) {
  // The first run reads "no run", later ones "no run N"; an empty list name leaves out the "of".
  return "orvane: " + (nth == 1 ? std::string("no run") : "no run " + std::to_string(nth)) +
         (list.empty() ? "" : " of " + Quoted(list, quoting)) + " is recorded in " + Quoted(folder, quoting) + "\n";
}

std::string UsageError(std::string_view what) {
  // The problem text is shown escaped, followed by the usual pointer to --help.
  return "orvane: " + Shown(what) + "\nTry 'orvane --help' for more information.\n";
}

std::string PartMissing(std::string_view program, std::error_code why) {
  // The program name is used as given, without escaping.
  return "orvane: --check, --report, --adopt and --restore are answered by " + std::string(program) +
         ", which could not be started (it belongs beside orvane, or in libexec/orvane): " + why.message() + "\n";
}

std::string NoWindow(std::error_code why) {
  // The two sentences are separated by "\r\n".
  return "Orvane cannot run: the system did not let it create its hidden window (" + why.message() +
         "), without which no pause can end.\r\nNo program was started...Ending";
}

// --- Adopting the log-in ----------------------------------------------------------

std::string EntryOff(const platform::StartupEntry& entry) {
  using Off = platform::StartupEntry::Off;
  // Built once and used by most cases; try_exec_missing names no key, and missing uses the key as
  // its whole reason.
  const auto key = " (" + Shown(entry.off_key) + ")";
  switch (entry.off) {
    case Off::none: return {};
    case Off::hidden: return "it does not start: it is hidden" + key;
    case Off::not_in_this_desktop: return "it does not start in this desktop" + key;
    case Off::try_exec_missing: return "it does not start: the program its TryExec names is not there";
    case Off::not_an_application: return "it does not start: it is no application" + key;
    case Off::switched_off: return "it is switched off" + key;
    case Off::skipped_under_systemd: return "it does not start: it is left to systemd" + key;
    case Off::desktop_part: return "it is part of the desktop's own start-up" + key;
    case Off::missing: return "it does not start: " + Shown(entry.off_key);
  }
  return {};
}

std::string EntryTrouble(const platform::StartupEntry& entry) {
  using Trouble = platform::StartupEntry::Trouble;
  // A plain character pointer, so each case joins it only after a std::string.
  const auto still = "; it still starts on its own";
  switch (entry.trouble) {
    // Every trouble other than none and readers_differ ends by saying the entry still starts on
    // its own.
    case Trouble::none: return {};
    case Trouble::unreadable: return "it cannot be read: " + Shown(entry.detail) + still;
    case Trouble::no_command: return "it names no command" + std::string(still);
    case Trouble::unparsable: return "its command cannot be split into words: " + Shown(entry.detail) + still;
    case Trouble::terminal:
      return "it runs in a terminal the desktop opens for it (Terminal=true), which a list line does not" +
             std::string(still);
    case Trouble::link:
      return "it is a symbolic link, which adopting would replace with a file" + std::string(still);
    case Trouble::working_folder:
      return "it starts in the folder '" + Shown(entry.detail) + "', which a list line cannot say" + still;
    case Trouble::condition:
      return "the session starts it only when its condition holds at log-in (" + Shown(entry.detail) +
             "), which a list line does not check" + still;
    case Trouble::window_state:
      return "its window starts " + Shown(entry.detail) + ", which a list line cannot say" + still;
    case Trouble::some_desktops:
      return "it starts only in some desktops (" + Shown(entry.detail) +
             "), and the list starts in every desktop of the account" + still;
    case Trouble::readers_differ:
      // Here the entry is left for each reader to start as before.
      return "the readers of autostart entries (GLib, systemd's generator, the desktops' own) differ on it: " +
             Shown(entry.detail) + "; it is left as it is, for each to start as before";
  }
  return {};
}

std::string ListCannotHold(std::string_view command, std::size_t longest_command) {
  const auto still = "; it still starts on its own";
  // The checks run in this order and the first that applies decides: empty, a bar, a star, a line
  // break, then the length.
  if (command.empty()) return "no list line can start exactly its words" + std::string(still);
  if (command.find('|') != std::string_view::npos) {
    return "its command holds a |, which ends a list line's command" + std::string(still);
  }
  if (command.find('*') != std::string_view::npos) {
    return "its command holds a *, which makes a list line a comment" + std::string(still);
  }
  if (command.find_first_of("\n\r") != std::string_view::npos) {
    return "its command holds a line break, which ends a list line" + std::string(still);
  }
  if (command.size() > longest_command) {
    // The limit is given in bytes, as the caller passes it.
    return "its command is longer than the system can start (" + std::to_string(longest_command) + " bytes)" +
           still;
  }
  return {};
}

// The reasons below are short phrases for the lists of what adopting did or left.
std::string AdoptedAlready() { return "adopted into this list already"; }

std::string AdoptedFor(const std::string& list, platform::Quoting quoting) {
  return "adopted into another list, " + Quoted(list, quoting);
}

std::string StartsOrvane() { return "it starts orvane"; }

std::string CannotStop(std::error_code why) {
  // The system's error text is given in parentheses.
  return "it cannot be stopped from starting on its own (" + why.message() +
         "), so adopting it would start it twice; it still starts on its own";
}

std::string ListedAlready(const std::string& where, int line, platform::Quoting quoting) {
  // The other entry is named quoted; only its starting on its own is stopped.
  return Quoted(where, quoting) + " starts what line " + std::to_string(line) +
         " of the list starts: it is only stopped from starting on its own";
}

std::string DelayNotKept(int seconds) {
  // The first line of a list has no delay, so the delay asked for cannot be kept.
  return "it asks to start " + std::to_string(seconds) + " s after log-in, but the first line of a list starts at once";
}

std::string DelayTooLong(int seconds) {
  // Such an entry is left to start on its own.
  return "it asks to start " + std::to_string(seconds) + " s after log-in, longer than a list can wait before a "
         "line; it still starts on its own";
}

std::string CostlyComments(std::size_t lines, std::int64_t at, std::int64_t would) {
  // "line" takes an s unless there is exactly one; `at` and `would` are milliseconds shown as
  // seconds.
  return "the list's " + std::to_string(lines) + " comment or blank line" + (lines == 1 ? "" : "s") +
         " before the adopted lines hold them back: the first starts at " + SecondsText(at) + " s, not " +
         SecondsText(would) + " s; move them below the last line, where they cost nothing";
}

std::string StartsAlready(const std::string& where, platform::Quoting quoting) {
  // The existing way is named, and no second one is added.
  return "the list starts at log-in already, through " + Quoted(where, quoting) + ": orvane adds no second way";
}

std::string CannotRegister(const platform::Registration& registration, platform::Quoting quoting) {
  using Trouble = platform::Registration::Trouble;
  const std::string cannot = "orvane cannot write the entry that starts the list at log-in: ";
  // Every trouble shares the same opening; none gives an empty text.
  switch (registration.trouble) {
    case Trouble::none: return {};
    case Trouble::no_program: return cannot + "the orvane program is not where it is installed";
    case Trouble::no_folder: return cannot + "there is no folder for it (set HOME or XDG_CONFIG_HOME)";
    case Trouble::not_text:
      return cannot + "the list's path, or orvane's, is not text an entry can hold (UTF-8 without control "
                      "characters): give the list another path";
    case Trouble::misread:
      // The detail that would be misread is shown quoted.
      return cannot + "the list's path, or orvane's, holds " + Quoted(registration.detail, quoting) +
             ", which systemd's reader of autostart entries misreads, so the list would not start: give the list "
             "a path without it";
    case Trouble::failed: return cannot + registration.error.message();
  }
  return {};
}

std::string RegistrationTaken(const std::string& target, const std::optional<std::string>& other,
                              platform::Quoting quoting) {
  // When the entry is known to start another list, that list is named; otherwise the entry is
  // simply not orvane's.
  if (other) {
    return Quoted(target, quoting) + " starts another list at log-in (" + Quoted(*other, quoting) +
           "): adopt into that list, or remove the entry first";
  }
  return Quoted(target, quoting) + " is there already and is not orvane's: move it away first";
}

std::string BeingChanged(const std::string& list, std::optional<std::uint64_t> holder, platform::Quoting quoting) {
  // The holder's process number is named when it is known.
  return "orvane: " + Quoted(list, quoting) + " is being run or adopted into" +
         (holder ? " (orvane, process " + std::to_string(*holder) + ")" : std::string()) +
         ": try again once it is done\n";
}

std::string NoStateFolder(const std::string& folder, std::error_code why, platform::Quoting quoting) {
  // An empty folder means none could be named.
  if (folder.empty()) {
    return "orvane: there is no state folder to keep what adopting changes in (set HOME or XDG_STATE_HOME), so "
           "nothing was changed\n";
  }
  // The same explanations StateFolderTrouble gives for records.
  return "orvane: the state folder " + Quoted(folder, quoting) + " cannot keep what adopting changes (" +
         StateFolderTrouble(why) + "), so nothing was changed\n";
}

std::string ManifestDamaged(const std::string& manifest, platform::Quoting quoting) {
  // Nothing is changed when the record of what adopting changed cannot be read.
  return "orvane: " + Quoted(manifest, quoting) + ", where what adopting changed is kept, cannot be read; "
         "nothing was changed\n";
}

std::string EntriesUnread(std::error_code why) {
  // No such file here means the helper that reads the entries could not be found.
  if (why == std::errc::no_such_file_or_directory) {
    return "orvane: the autostart entries cannot be read: orvane-autostart, which reads them, is not installed "
           "(beside orvane, or in libexec/orvane)\n";
  }
  return "orvane: the autostart entries cannot be read: " + why.message() + "\n";
}

std::string NotChanged(const std::string& target, std::error_code why, platform::Quoting quoting) {
  // The system's error text ends the line.
  return "orvane: " + Quoted(target, quoting) + " cannot be written: " + why.message() + "\n";
}

std::string NotUndone(const std::string& failed, std::error_code why,
                      const std::vector<std::pair<std::string, std::error_code>>& stuck, const std::string& list,
                      platform::Quoting quoting) {
  // Opens with the write that failed, then names each file that could not be put back, then how to
  // hand everything back.
  std::string text = NotChanged(failed, why, quoting);
  for (const auto& [target, error] : stuck) {
    text += "orvane: " + Quoted(target, quoting) + " could not be put back (" + error.message() +
            "): it still holds what this command wrote\n";
  }
  return text + "orvane: what adopting changed is kept: 'orvane --restore " + Quoted(list, quoting) +
         "' hands it back once the cause is mended\n";
}

std::string ManifestOutside(const std::string& manifest, const std::string& target, platform::Quoting quoting) {
  // A manifest that names a file adopting never changes is taken as edited or damaged.
  return "orvane: " + Quoted(manifest, quoting) + ", where what adopting changed is kept, names " +
         Quoted(target, quoting) + ", which adopting never changes: it was edited or damaged; nothing was changed\n";
}

std::string NotRead(const std::string& target, std::error_code why, platform::Quoting quoting) {
  // Nothing is changed when a file cannot be read.
  return "orvane: " + Quoted(target, quoting) + " cannot be read: " + why.message() + "; nothing was changed\n";
}

std::string ListUnread(const std::string& list, std::error_code why, platform::Quoting quoting) {
  // The list would be replaced, so one that cannot be read blocks adopting.
  return "the list " + Quoted(list, quoting) + " cannot be read (" + why.message() +
         "), and adopting would replace what it holds: mend or move it first";
}

std::string AdoptingElsewhere(std::optional<std::uint64_t> holder) {
  // The holder's process number is named when it is known.
  return "orvane: another --adopt or --restore is changing what starts at log-in" +
         (holder ? " (orvane, process " + std::to_string(*holder) + ")" : std::string()) +
         ": try again once it is done; nothing was changed\n";
}

std::string TooBigToKeep(std::size_t size, std::size_t most) {
  // Both sizes are shown in whole KiB, rounded down: 1500 bytes shows as 1 KiB.
  return "orvane: what adopting would keep for --restore is " + std::to_string(size / 1024) +
         " KiB, more than the " + std::to_string(most / 1024) + " KiB --restore reads: nothing was changed\n";
}

std::string EditedSince(const std::string& target, bool there, bool starts_itself, int line,
                        platform::Quoting quoting) {
  // Whether the file is still there decides between changed and deleted.
  std::string text = "orvane: " + Quoted(target, quoting) +
                     (there ? " was changed after adopting" : " was deleted after adopting");
  // A line number above 0 adds what that means for the list line: its program starts twice, or it
  // starts only from the list.
  if (line > 0) {
    text += starts_itself ? "; it starts its program by itself now, and line " + std::to_string(line) +
                                " of the list starts it too: twice"
                          : "; it does not start its program by itself, line " + std::to_string(line) +
                                " of the list does";
  }
  return text + "\n";
}

std::string RestoreForce(const std::string& list, platform::Quoting quoting) {
  // Points to --force, which puts each file back and keeps a changed file's present contents
  // beside it.
  return "orvane: nothing was handed back, and what adopting changed is kept. 'orvane --restore --force " +
         Quoted(list, quoting) + "' puts each file back as it was before adopting, and keeps what a changed one "
         "holds now beside it\n";
}

std::string NoRunLock(const std::string& list, std::error_code why, platform::Quoting quoting) {
  // Without the lock a second run could start the same programs again.
  return "orvane: " + Quoted(list, quoting) + " cannot be locked (" + why.message() +
         "): a second run of it meanwhile would start its programs again\n";
}

// Messages for restoring when there is nothing, or only an unfinished adoption, to deal with.
std::string NothingChanged() { return "orvane: what had been changed is as it was: nothing was changed\n"; }

std::string FinishedPending(const std::string& list, platform::Quoting quoting) {
  return "orvane: an adoption into " + Quoted(list, quoting) + " had been stopped half-way: it is finished now\n";
}

std::string NoAdoption(const std::string& list, platform::Quoting quoting) {
  return "orvane: nothing was adopted into " + Quoted(list, quoting) + ", so there is nothing to hand back\n";
}

std::string NothingAdopted() { return "orvane: nothing was adopted into any list, so there is nothing to hand back\n"; }

std::string EmptySlot(bool comment, int next) {
  // The wait of an empty slot is kFallbackDelayMs, shown in seconds.
  const auto wait = SecondsText(kFallbackDelayMs) + " s";
  // Only a blank line gets the extra advice to take it out.
  return std::string(comment ? "a comment line" : "a blank line") + " between programs waits " + wait + ", so line " +
         std::to_string(next) + " and every line after it start " + wait +
         " later: move it below the last program, where it costs nothing" +
         (comment ? "" : ", or take it out");
}

std::string LogInUnread(std::error_code why) {
  // What starts at log-in is then not checked.
  return "What starts at log-in cannot be read here (" + why.message() + "), so it is not checked.";
}

std::string NoLineRuns(const std::string& problem) {
  // The problem text is used as given.
  return "a list line would not start what the desktop starts (" + problem +
         "); it is left as it is, for the desktop to start";
}

std::string ListDesktops(const std::string& desktops) {
  // An empty set of desktops means every desktop of the account.
  if (desktops.empty()) return "It starts the list in every desktop of this account.";
  return "It starts the list only in the desktops that its " + Shown(desktops) + " allows.";
}

std::string StartsTwice(const std::vector<std::string>& ways, platform::Quoting quoting) {
  std::string shown;
  // Each way is quoted and joined with ", ", and the count comes from the number of ways.
  for (const auto& way : ways) shown += (shown.empty() ? "" : ", ") + Quoted(way, quoting);
  return "it is started at log-in " + std::to_string(ways.size()) + " ways (" + shown +
         "): the second run starts nothing (status 5); keep one";
}

std::string WouldStartTwice(const std::vector<int>& lines, const std::string& list, platform::Quoting quoting) {
  std::string numbers;
  for (const int line : lines) numbers += (numbers.empty() ? "" : ", ") + std::to_string(line);
  // "line" takes an s when more than one line is named.
  return "The list does not start at log-in. Were it started there, line" + std::string(lines.size() > 1 ? "s " : " ") +
         numbers + " would start twice, beside entries that start on their own: orvane --adopt " +
         Quoted(list, quoting) + " takes them in.";
}

std::string StartsTwiceAtLogIn(const std::string& where, const std::string& program, const std::string& list,
                               bool adoptable, platform::Quoting quoting) {
  const auto twice =
      Quoted(where, quoting) + " starts " + Shown(program) + " on its own at log-in too, so it starts twice: ";
  // When the entry cannot be adopted, only taking the line out is suggested.
  if (!adoptable) return twice + "take this line out (adopting leaves that entry alone)";
  return twice + "orvane --adopt " + Quoted(list, quoting) + " takes the entry in (or take this line out)";
}

std::string StartsBeside(const std::string& where, const std::string& list, platform::Quoting quoting) {
  // The entry starts at the same moment as the list.
  return Quoted(where, quoting) + " starts on its own beside the list, at the same moment: orvane --adopt " +
         Quoted(list, quoting) + " takes it in";
}

std::string FieldCode(std::size_t word, std::string_view code) {
  // The word number is shown as given.
  return "word " + std::to_string(word) + ", " + Shown(code) +
         ", is a desktop entry's field code, which a list does not fill in: the program gets it as it is; leave "
         "it out (orvane --adopt writes such lines for you)";
}

std::string DesktopEscape(std::string_view escape) {
  // The suggested spelling is the escape without its first character.
  return "'" + Shown(escape) + "' looks like a desktop entry's escape, which splits the words otherwise in a "
         "list: write '" + Shown(escape.substr(1)) + "' (orvane --adopt writes such lines for you)";
}

std::string UnquotedProgramPath(std::string_view program, const std::vector<std::string>& arguments,
                                std::string_view quoted) {
  std::string given;
  // Each argument Windows would see is shown in brackets; with none, "nothing".
  for (const auto& argument : arguments) given += (given.empty() ? "[" : " [") + Shown(argument) + "]";
  return "the program's path has blanks but no quotes: Windows starts " + Shown(program) + ", which reads " +
         (given.empty() ? std::string("nothing") : given) + " as its arguments, the rest of its own path among "
         "them; put the path in quotes: " + Shown(quoted);
}

std::string CommandProblem(const platform::CommandLookup& found, const platform::Runnable& why,
                           std::size_t longest_command) {
  // The program is named by its first word, or by the whole command line when it split into no
  // words.
  const std::string name = Shown(found.words.empty() ? found.command_line : found.words.front());
  switch (why.trouble) {
    case CommandTrouble::none: return {};
    case CommandTrouble::quote_left_open: return "a quote is left open";
    case CommandTrouble::ends_with_backslash: return "the command ends with a backslash";
    case CommandTrouble::nul_byte: return "the command holds a NUL byte";
    case CommandTrouble::no_words: return "the command names no program: it has only blanks";
    case CommandTrouble::empty_name: return "the command names no program: its first word is empty";
    case CommandTrouble::too_long:
      return "the command is longer than the system can start (" + std::to_string(longest_command) + " bytes)";
    case CommandTrouble::not_found: return name + ": not found";
    case CommandTrouble::not_found_in_path: return name + ": not found in PATH";
    case CommandTrouble::not_found_by_search: return name + ": not found where Windows looks";
    case CommandTrouble::directory: return name + ": a directory, not a program";
    case CommandTrouble::not_executable: return name + ": not executable";
    case CommandTrouble::interpreter_missing:
      return name + ": its #! line names " + Shown(why.interpreter) + ", which is not there";
    case CommandTrouble::interpreter_cannot_run:
      return name + ": its #! line names " + Shown(why.interpreter) + ", which cannot run";
    case CommandTrouble::not_a_program:
      return name + ": not a program this system can run (a script needs a #! line naming its interpreter)";
    case CommandTrouble::word_too_long:
      // The word index is shown counting from 1.
      return "word " + std::to_string(why.word + 1) + " is " + std::to_string(why.size) +
             " bytes long, longer than the system takes for one word (" + std::to_string(why.limit) + ")";
    case CommandTrouble::arguments_too_long:
      return "the words and the environment take " + std::to_string(why.size) +
             " bytes, more than the system takes (" + std::to_string(why.limit) + ")";
  }
  return {};
}

std::string OthersCanChangeProblem(const platform::OthersCanChange& other) {
  using Who = platform::OthersCanChange::Who;
  // A suggested remedy is added in parentheses when the platform gives one.
  const auto fix = other.fix.empty() ? std::string() : " (" + other.fix + ")";
  std::string who;
  switch (other.who) {
    case Who::owner: who = "user " + std::to_string(other.id) + " owns it and can change it" + fix; break;
    case Who::user:
      // A user with a known name is named; otherwise by number.
      who = (other.name.empty() ? "user " + std::to_string(other.id) : Shown(other.name)) + " can write to it" + fix;
      break;
    case Who::group: who = "group " + std::to_string(other.id) + " can write to it" + fix; break;
    case Who::everyone: who = "every user can write to it" + fix; break;
  }
  // For a folder on the path, the danger is a list put in its place; for the list itself, whoever
  // can change it runs programs at log-in.
  if (other.folder) {
    return "the folder '" + Shown(other.path) + "' on its way: " + who +
           ", and so can put a list of their own in its place";
  }
  return who + ", and whoever can change the list runs programs as you at log-in";
}

std::string SwampedMeans(const platform::SwampedRule& rule) {
  // The threshold is a percentage of the time.
  const auto share = std::to_string(rule.percent) + "% of the time";
  switch (rule.looks) {
    case platform::SwampedRule::Looks::tasks_waiting:
      return "tasks wait for a CPU, the disk or memory more than " + share +
             " (Linux's pressure stall information; without it, more tasks can run than there are "
             "processors, or the processors wait for the disk)";
    case platform::SwampedRule::Looks::processors_busy:
      return "the processors are busy more than " + share;
  }
  return {};
}

std::string SuggestionsExist(int log_ins, std::string_view list, platform::Quoting quoting) {
  // Points to the --suggest report for this list.
  return "What its programs cost in " + std::to_string(log_ins) +
         " log-ins suggests changes to this list: orvane --report --suggest " + Quoted(list, quoting) + "\n";
}

}  // namespace orvane::words
