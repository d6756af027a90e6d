#include "launcher/words.h"

namespace orvane::words {

namespace {

using platform::CommandTrouble;
using platform::ListFileFacts;

std::string_view Reason(const ListFileFacts& found) {
  using Is = ListFileFacts::Is;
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

}  // namespace

std::string Quoted(std::string_view path) {
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandShown(std::string_view command, bool too_long) {
  constexpr std::size_t kShown = 120;
  if (!too_long && command.size() <= kShown) return std::string(command);
  return std::string(command.substr(0, kShown)) + "...";
}

std::string Guide(const std::string& installed) {
  return installed.empty() ? "Readme.txt (or man orvane)" : installed;
}

std::string WhyUnusable(const std::string& path, const ListFileFacts& found, const std::string& guide) {
  std::string why = "orvane: list file " + Quoted(path) + ": " + std::string(Reason(found));
  if (found.is == ListFileFacts::Is::file && found.hidden) {
    const auto name = path.substr(path.find_last_of("/\\") + 1);
    why += name.starts_with('.') ? " (its name starts with a dot)" : " (marked hidden or system)";
  }
  // What people most often get wrong in the path itself.
  if (path.starts_with('~')) why += "; a ~ in quotes is no home folder: write the full path";
  if (path.starts_with('"') || path.starts_with('\'')) why += "; quotes that reach orvane are part of the path";
  if (path.ends_with(' ')) why += "; the path ends with a blank, perhaps the one before the bar";
  if (path.starts_with(' ')) why += "; the path begins with a blank";
  return why + ". See " + Guide(guide) + ", section II-C.";
}

std::string WhyEmpty(const std::string& path, int lines, std::error_code error) {
  if (error) {
    return "orvane: list file " + Quoted(path) + " could not be read to its end: " + error.message() + ".";
  }
  return "orvane: list file " + Quoted(path) + ": none of its " + std::to_string(lines) +
         (lines == 1 ? " line" : " lines") +
         " names a program: each is empty, a comment, or has only spaces before its bar.";
}

std::string StartFailed(std::size_t line, std::string_view command, bool too_long, std::error_code error) {
  return "orvane: line " + std::to_string(line) + ": cannot start " + CommandShown(command, too_long) + ": " +
         error.message() + "\n";
}

std::string Started(std::chrono::milliseconds after, std::size_t line, std::string_view command,
                    std::optional<std::chrono::milliseconds> settling_added) {
  return "orvane: +" + std::to_string(after.count()) + " ms: line " + std::to_string(line) + ": started " +
         CommandShown(command) +
         (settling_added ? " (settling added " + std::to_string(settling_added->count()) + " ms)" : "") + "\n";
}

std::string UsageError(std::string_view what) {
  return "orvane: " + std::string(what) + "\nTry 'orvane --help' for more information.\n";
}

std::string NoWindow(std::error_code why) {
  return "Orvane cannot run: the system did not let it create its hidden window (" + why.message() +
         "), without which no pause can end.\r\nNo program was started...Ending";
}

std::string CommandProblem(const platform::CommandLookup& found, CommandTrouble trouble,
                           std::size_t longest_command) {
  const std::string name = found.words.empty() ? found.command_line : found.words.front();
  switch (trouble) {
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
  }
  return {};
}

std::string OthersCanChangeProblem(const platform::OthersCanChange& other) {
  using Who = platform::OthersCanChange::Who;
  const auto fix = other.fix.empty() ? std::string() : " (" + other.fix + ")";
  std::string who;
  switch (other.who) {
    case Who::owner: who = "user " + std::to_string(other.id) + " owns it and can change it"; break;
    case Who::group: who = "group " + std::to_string(other.id) + " can write to it" + fix; break;
    case Who::everyone: who = "every user can write to it" + fix; break;
  }
  if (other.folder) {
    return "its folder '" + other.path + "': " + who + ", and so can replace the list with one of their own";
  }
  return who + ", and whoever can change the list runs programs as you at log-in";
}

std::string SwampedMeans(const platform::SwampedRule& rule) {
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

}  // namespace orvane::words
