#include "platform/posix/measure/usage.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <string_view>
#include <vector>

#include "platform/posix/posix_platform.h"

namespace orvane::measure {

namespace {

// A file of /proc or of the cgroup file system, whole (all but the mount
// table are small); none when it cannot be read (the process or the group
// is gone).
std::optional<std::string> ReadSmall(const std::string& path, std::size_t most = std::size_t{16} << 10) {
  return orvane::platform::posix::ReadProcFile(path, most);
}

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The number after `key` ("key N" or "key: N" or "key=N") in `text`.
std::optional<std::int64_t> Field(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; (at = text.find(key, at)) != std::string_view::npos; at += key.size()) {
    if (at > 0 && text[at - 1] != '\n' && text[at - 1] != ' ') continue;
    auto rest = text.substr(at + key.size());
    if (rest.empty() || (rest[0] != ' ' && rest[0] != ':' && rest[0] != '=')) continue;
    rest.remove_prefix(rest.find_first_not_of(" :="));
    return Number(rest);
  }
  return std::nullopt;
}

// What /proc/PID/stat says, past the program's name (which may hold blanks
// and parentheses): the fields from the state on.
struct Stat {
  char state = '?';
  pid_t parent = 0;
  std::int64_t cpu_ticks = 0;  // utime + stime + cutime + cstime
  std::uint64_t started = 0;
  std::int64_t resident_pages = 0;
};

std::optional<Stat> ReadStat(pid_t pid) {
  const auto text = ReadSmall("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;  // fields[0] is the state, the stat's third
  std::string_view rest(*text);
  rest.remove_prefix(close + 1);
  for (std::size_t at = 0; at < rest.size();) {
    const auto start = rest.find_first_not_of(" \n", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(rest.find_first_of(" \n", start), rest.size());
    fields.push_back(rest.substr(start, end - start));
    at = end;
  }
  if (fields.size() < 22) return std::nullopt;
  Stat stat;
  stat.state = fields[0].empty() ? '?' : fields[0][0];
  stat.parent = static_cast<pid_t>(Number(fields[1]).value_or(0));
  for (const std::size_t field : {11u, 12u, 13u, 14u}) stat.cpu_ticks += Number(fields[field]).value_or(0);
  stat.started = static_cast<std::uint64_t>(Number(fields[19]).value_or(0));
  stat.resident_pages = Number(fields[21]).value_or(0);
  return stat;
}

std::int64_t TicksToNs(std::int64_t ticks) {
  static const std::int64_t per_second = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
  return ticks * 1'000'000'000 / per_second;
}

std::int64_t PageBytes() {
  static const std::int64_t bytes = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  return bytes;
}

void Add(std::optional<std::int64_t>& into, std::optional<std::int64_t> more) {
  if (more) into = into.value_or(0) + *more;
}

}  // namespace

std::optional<std::uint64_t> StartOf(pid_t pid) {
  const auto stat = ReadStat(pid);
  if (!stat) return std::nullopt;
  return stat->started;
}

ProcessTree::ProcessTree(ProcessId root) { processes_[root] = {}; }

void ProcessTree::FindChildren(pid_t pid) {
  const auto tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return;
  std::vector<pid_t> children;
  while (const dirent* task = ::readdir(folder)) {
    if (task->d_name[0] == '.') continue;
    const auto text = ReadSmall(tasks + "/" + task->d_name + "/children");
    if (!text) continue;
    std::string_view rest(*text);
    while (!rest.empty()) {
      const auto end = std::min(rest.find(' '), rest.size());
      if (const auto child = Number(rest.substr(0, end))) children.push_back(static_cast<pid_t>(*child));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  ::closedir(folder);
  for (const pid_t child : children) {
    const auto started = StartOf(child);
    if (started) processes_.try_emplace({child, *started}, Seen{pid, 0, std::nullopt, std::nullopt});
  }
}

Usage ProcessTree::Look() {
  Usage usage;
  std::map<pid_t, bool> present;
  // Those still there, then what they started since the last look; a new
  // one is read on this same look.
  for (bool found_more = true; found_more;) {
    found_more = false;
    for (auto& [id, seen] : processes_) {
      if (present.contains(id.pid)) continue;
      const auto stat = ReadStat(id.pid);
      if (!stat || stat->started != id.started) continue;
      present[id.pid] = true;
      seen.parent = stat->parent;
      seen.cpu_ticks = stat->cpu_ticks;
      const auto io = ReadSmall("/proc/" + std::to_string(id.pid) + "/io");
      seen.read_bytes = io ? Field(*io, "read_bytes") : std::nullopt;
      seen.written_bytes = io ? Field(*io, "write_bytes") : std::nullopt;
      usage.memory_bytes = usage.memory_bytes.value_or(0) + stat->resident_pages * PageBytes();
      usage.running = usage.running || stat->state != 'Z';
      const auto known = processes_.size();
      FindChildren(id.pid);
      // The map changed under the loop: start it again for the new ones.
      if (processes_.size() != known) {
        found_more = true;
        break;
      }
    }
  }
  // Those gone: reaped by a parent of the tree, they are in its figures
  // from now on; reaped elsewhere, they keep what they showed last.
  for (auto it = processes_.begin(); it != processes_.end();) {
    if (present.contains(it->first.pid)) {
      ++it;
      continue;
    }
    if (!present.contains(it->second.parent)) {
      lost_.cpu_ticks += it->second.cpu_ticks;
      Add(lost_.read_bytes, it->second.read_bytes);
      Add(lost_.written_bytes, it->second.written_bytes);
    }
    it = processes_.erase(it);
  }
  std::int64_t ticks = lost_.cpu_ticks;
  usage.read_bytes = lost_.read_bytes;
  usage.written_bytes = lost_.written_bytes;
  bool io_unknown = false;
  for (const auto& [id, seen] : processes_) {
    ticks += seen.cpu_ticks;
    io_unknown = io_unknown || !seen.read_bytes;
    Add(usage.read_bytes, seen.read_bytes);
    Add(usage.written_bytes, seen.written_bytes);
  }
  // A process whose storage figures may not be read leaves the tree's
  // unknown, not smaller.
  if (io_unknown) usage.read_bytes = usage.written_bytes = std::nullopt;
  usage.cpu_ns = TicksToNs(ticks);
  return usage;
}

Usage ControlGroup::Look() {
  const auto base = folder_ + "/";
  const auto cpu = ReadSmall(base + "cpu.stat");
  const auto procs = ReadSmall(base + "cgroup.procs");
  // The group goes once it is empty: what it showed last stands.
  if (!cpu || !procs) {
    last_.running = false;
    return last_;
  }
  Usage usage;
  if (const auto used = Field(*cpu, "usage_usec")) usage.cpu_ns = *used * 1000;
  if (const auto io = ReadSmall(base + "io.stat")) {
    // A line a device: "MAJ:MIN rbytes=N wbytes=N ...".
    usage.read_bytes = usage.written_bytes = 0;
    std::string_view rest(*io);
    while (!rest.empty()) {
      const auto end = std::min(rest.find('\n'), rest.size());
      const auto line = rest.substr(0, end);
      *usage.read_bytes += Field(line, "rbytes").value_or(0);
      *usage.written_bytes += Field(line, "wbytes").value_or(0);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  // Without the memory controller (a hybrid system's unified hierarchy),
  // memory is not told.
  if (const auto current = ReadSmall(base + "memory.current")) usage.memory_bytes = Number(*current);
  if (const auto peak = ReadSmall(base + "memory.peak")) usage.peak_bytes = Number(*peak);
  usage.running = procs->find_first_not_of(" \n") != std::string::npos;
  last_ = usage;
  return usage;
}

std::optional<std::string> ControlGroupFolder(pid_t pid) {
  const auto groups = ReadSmall("/proc/" + std::to_string(pid) + "/cgroup");
  const auto mounts = ReadSmall("/proc/self/mountinfo", std::size_t{1} << 20);
  if (!groups || !mounts) return std::nullopt;
  // The unified hierarchy's line: "0::/user.slice/...".
  const auto at = groups->starts_with("0::") ? 0 : groups->find("\n0::");
  if (at == std::string::npos) return std::nullopt;
  const auto begin = at == 0 ? 3 : at + 4;
  const auto path = groups->substr(begin, std::min(groups->find('\n', begin), groups->size()) - begin);
  // Where it is mounted: "ID PARENT MAJ:MIN ROOT MOUNT-POINT ... - cgroup2 ...".
  std::string_view rest(*mounts);
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const auto line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.find(" - cgroup2 ") == std::string_view::npos) continue;
    std::vector<std::string_view> fields;
    for (std::size_t from = 0; from < line.size() && fields.size() < 5;) {
      const auto space = std::min(line.find(' ', from), line.size());
      fields.push_back(line.substr(from, space - from));
      from = space + 1;
    }
    // A mount of a part of the hierarchy only (ROOT not "/") is not where
    // the whole path can be found.
    if (fields.size() < 5 || fields[3] != "/") continue;
    const auto folder = std::string(fields[4]) + (path == "/" ? "" : path);
    if (ReadSmall(folder + "/cpu.stat")) return folder;
  }
  return std::nullopt;
}

}  // namespace orvane::measure
