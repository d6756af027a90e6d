// The windows every source has seen, and what they answer to the questions
// about windows. A window counts for a program when a source says its
// process is the program's (itself, one of its session, or a descendant:
// orvane starts each program in a session of its own); where no source
// shows the processes of native windows (the foreign-toplevel protocol
// alone), when it was first seen after the program started and its app id
// names the program. A window told when the source was first read counts
// so too: orvane asks from its first start on, so only the first program's
// window can be among those.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/posix/desktop.h"
#include "platform/posix/wait/wait.h"
#include "platform/posix/wait/wait_protocol.h"

namespace orvane_wait {

namespace {

namespace protocol = orvane::wait_protocol;

std::map<std::pair<std::string, std::string>, Window> windows;  // by source and key
std::map<std::string, SourceState> sources;                      // by name, once started
bool started = false;

struct ProgramQuestion {
  pid_t pid = 0;
  std::int64_t since_ns = 0;
  std::vector<std::string> names;
  std::string last;  // the answer given, to say each change once
};
std::map<std::string, ProgramQuestion> program_questions;  // by question
std::map<std::string, std::string> id_questions;           // question -> ID
std::map<std::string, std::string> last_answers;           // id and "windows" questions -> answer given
std::set<std::string> sight_questions;                     // "windows"

bool Ready(const std::string& source) {
  const auto found = sources.find(source);
  return found != sources.end() && found->second == SourceState::ready;
}

bool AllSettled() {
  return std::ranges::all_of(sources, [](const auto& source) { return source.second != SourceState::unknown; });
}

// What no window seen can tell of the programs asked about: empty when
// windows can be seen here, else why not ("cannot ...").
std::string Blind() {
  const bool native = Ready("sway") || Ready("hyprland") || Ready("toplevel") || Ready("kwin");
  if (native) return {};
  const auto unreachable = [](const char* source) { return sources[source] == SourceState::unreachable; };
  if ((unreachable("sway") || unreachable("hyprland")) && !Ready("x")) {
    return protocol::Cannot(protocol::kDesktopUnreachable);
  }
  // KWin is there, and its script did not run: the one way to its windows.
  if (unreachable("kwin")) return protocol::Cannot(protocol::kKWinRefused);
  if (orvane::platform::posix::HasWayland()) {
    // A Wayland desktop that shows other programs' windows only when they
    // draw through its X server (XWayland), as GNOME's does.
    return protocol::Cannot(Ready("x") ? protocol::kWaylandXOnly : protocol::kWayland);
  }
  return Ready("x") ? std::string() : protocol::Cannot(protocol::kNoDisplay);
}

// Whether `pid` is the program's: itself, of its session, or a descendant.
bool OfProgram(pid_t pid, pid_t program) {
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (pid == program) return true;
    const auto stat = StatOf(pid);
    if (!stat) return false;
    if (stat->session == program) return true;
    pid = stat->parent;
  }
  return false;
}

// Whether a source tells the process of every window, native ones too.
bool ByProcess() { return Ready("sway") || Ready("hyprland") || Ready("kwin"); }

bool Counts(const Window& window, const ProgramQuestion& question) {
  if (window.pid != 0) return OfProgram(window.pid, question.pid);
  return !ByProcess() && window.seen_ns >= question.since_ns &&
         std::ranges::find(question.names, window.app_id) != question.names.end();
}

// Whether windows can be seen here: "yes" with their processes, "app-id"
// without, or why not.
std::string Sight() {
  const auto blind = Blind();
  if (!blind.empty()) return blind;
  return std::string(ByProcess() || !Ready("toplevel") ? protocol::kYes : protocol::kAppId);
}

// The answer for a window: seen, not seen, or why none can be (`blind`).
std::string Seen(bool seen, const std::string& blind) {
  return seen ? std::string(protocol::kYes) : blind.empty() ? std::string(protocol::kNo) : blind;
}

void Tell(const std::string& question, const std::string& answer, std::string& last) {
  if (answer == last) return;
  last = answer;
  Answer(question, answer);
}

// Each question's answer as things stand; said when it changed.
void AnswerAll() {
  if (!AllSettled()) return;
  const auto blind = Blind();
  // Named, not bound: a lambda may not capture a structured binding in
  // every compiler we build with.
  for (auto& pair : program_questions) {
    auto& asked = pair.second;
    if (asked.last == protocol::kYes) continue;
    const bool seen = std::ranges::any_of(windows, [&](const auto& entry) { return Counts(entry.second, asked); });
    Tell(pair.first, Seen(seen, blind), asked.last);
  }
  for (const auto& pair : id_questions) {
    const auto& id = pair.second;
    const bool seen = std::ranges::any_of(
        windows, [&](const auto& entry) { return entry.second.app_id == id || entry.second.desktop_id == id; });
    Tell(pair.first, Seen(seen, blind), last_answers[pair.first]);
  }
  for (const auto& question : sight_questions) Tell(question, Sight(), last_answers[question]);
}

void StartSources() {
  if (started) return;
  started = true;
  // Settled as unknown first: each answers once it knows.
  for (const char* source : {"x", "sway", "hyprland", "toplevel", "kwin"}) sources[source] = SourceState::unknown;
  StartX();
  StartSway();
  StartHyprland();
  StartToplevels();
  StartKWin();
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::optional<ProcessStat> StatOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // "PID (NAME) STATE PARENT GROUP SESSION ...": the name may hold anything, ')' too.
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessStat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  long parent = 0, group = 0, session = 0;
  fields >> stat.state >> parent >> group >> session;
  if (!fields) return std::nullopt;
  stat.parent = static_cast<pid_t>(parent);
  stat.session = static_cast<pid_t>(session);
  return stat;
}

std::int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Seen(const Window& window) {
  auto& kept = windows[{window.source, window.key}];
  const bool known = !kept.source.empty();
  const auto first_seen = kept.seen_ns;
  kept = window;
  if (known) kept.seen_ns = first_seen;
  AnswerAll();
}

void Gone(const std::string& source, const std::string& key) { windows.erase({source, key}); }

void SourceSettled(const std::string& source, SourceState state) {
  sources[source] = state;
  AnswerAll();
}

void AskWindow(const std::string& question) {
  StartSources();
  const auto words = Words(question);
  if (words.empty()) return;
  if (words[0] == protocol::kWindow && words.size() >= 3) {
    ProgramQuestion asked;
    asked.pid = static_cast<pid_t>(std::strtol(words[1].c_str(), nullptr, 10));
    asked.since_ns = std::strtoll(words[2].c_str(), nullptr, 10);
    asked.names.assign(words.begin() + 3, words.end());
    if (asked.pid > 0) program_questions.emplace(question, std::move(asked));
  } else if (words[0] == protocol::kWindowId && words.size() == 2) {
    id_questions.emplace(question, words[1]);
  } else if (words[0] == protocol::kWindows) {
    sight_questions.insert(question);
  }
  AnswerAll();
}

}  // namespace orvane_wait
