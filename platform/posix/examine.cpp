// What --check asks of the system beyond a run: whether a named program can
// run, and who else can change the list. None of it is needed to run a list.
//
// Users and groups are told by number: looking their names up would load
// the C library's name services into this static program.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/posix/posix_platform.h"
#include "platform/posix/pressure.h"

extern char** environ;

namespace orvane::platform::posix {

namespace {

// One entry of a POSIX access list as the kernel stores it in the
// system.posix_acl_access attribute: little-endian, after a 4-byte version.
struct AclEntry {
  std::uint16_t tag, permissions;
  std::uint32_t id;
};
constexpr std::uint16_t kAclUser = 0x02, kAclGroupObject = 0x04, kAclGroup = 0x08, kAclMask = 0x10;
constexpr std::uint16_t kAclWrite = 0x02;

std::vector<AclEntry> AccessList(const std::string& path) {
  std::array<unsigned char, 4096> raw{};
  const auto size = ::getxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size());
  std::vector<AclEntry> entries;
  if (size < 4) return entries;
  const auto number = [&](std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8u | raw[at + i];
    return value;
  };
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
    entries.push_back({static_cast<std::uint16_t>(number(at, 2)), static_cast<std::uint16_t>(number(at + 2, 2)),
                       number(at + 4, 4)});
  }
  return entries;
}

OthersCanChange Other(const std::string& path, bool folder, OthersCanChange::Who who, std::uint32_t id,
                      std::string fix) {
  OthersCanChange other;
  other.path = path;
  other.folder = folder;
  other.who = who;
  other.id = id;
  other.fix = std::move(fix);
  return other;
}

// Who besides the user and root can change the file or folder at `path`:
// its owner, when another; anyone its mode or its access list lets write.
// A group whose number is its owner's (the usual user private group) counts
// as the owner. With an access list, the mode's group bits are its mask,
// which bounds every entry but the owner's and the others'.
std::vector<OthersCanChange> OthersWhoCanWrite(const std::string& path, const struct stat& info, bool folder) {
  using Who = OthersCanChange::Who;
  std::vector<OthersCanChange> others;
  const auto me = ::geteuid();
  if (info.st_uid != me && info.st_uid != 0) {
    others.push_back(Other(path, folder, Who::owner, info.st_uid, "sudo chown " + std::to_string(me)));
  }
  if ((info.st_mode & S_IWOTH) != 0) others.push_back(Other(path, folder, Who::everyone, 0, "chmod o-w"));
  const auto entries = AccessList(path);
  std::uint16_t mask = 0xFFFF;
  for (const auto& entry : entries) {
    if (entry.tag == kAclMask) mask = entry.permissions;
  }
  const bool group_writes = (info.st_mode & S_IWGRP) != 0 &&
                            (entries.empty() || std::ranges::any_of(entries, [&](const AclEntry& entry) {
                              return entry.tag == kAclGroupObject && (entry.permissions & mask & kAclWrite) != 0;
                            }));
  if (group_writes && info.st_gid != info.st_uid) {
    others.push_back(Other(path, folder, Who::group, info.st_gid, "chmod g-w"));
  }
  for (const auto& entry : entries) {
    if ((entry.permissions & mask & kAclWrite) == 0) continue;
    if (entry.tag == kAclUser && entry.id != me && entry.id != 0) {
      others.push_back(Other(path, folder, Who::user, entry.id, "setfacl -x u:" + std::to_string(entry.id)));
    } else if (entry.tag == kAclGroup) {
      others.push_back(Other(path, folder, Who::group, entry.id, "setfacl -x g:" + std::to_string(entry.id)));
    }
  }
  return others;
}

// The folders above `path`, nearest first, up to the root.
std::vector<std::string> FoldersAbove(const std::string& path) {
  std::vector<std::string> folders;
  for (auto slash = path.find_last_of('/'); slash != std::string::npos && slash > 0;
       slash = path.find_last_of('/', slash - 1)) {
    folders.push_back(path.substr(0, slash));
  }
  folders.push_back("/");
  return folders;
}

// The absolute path with every symbolic link resolved; empty when there is none.
std::string Resolved(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  ::free(resolved);
  return result;
}

// The kernel reads this much of a file to tell how to run it (BINPRM_BUF_SIZE),
// and follows at most this many interpreters (BINPRM_MAX_RECURSION).
constexpr std::size_t kHeadSize = 256;
constexpr int kMostInterpreters = 4;
// The longest single word execve takes, with its NUL (MAX_ARG_STRLEN), and
// the kernel's cap on all words and the environment (a quarter of the stack
// limit, at most 3/4 of 8 MiB, at least 128 KiB).
constexpr std::size_t kLongestWord = 32 * 4096;
constexpr std::size_t kLeastArgumentSpace = 32 * 4096;
constexpr std::size_t kMostArgumentSpace = 6 * 1024 * 1024;

Runnable Because(CommandTrouble trouble, std::string interpreter = {}) {
  Runnable why;
  why.trouble = trouble;
  why.interpreter = std::move(interpreter);
  return why;
}

Runnable TooLong(CommandTrouble trouble, std::size_t word, std::size_t size, std::size_t limit) {
  auto why = Because(trouble);
  why.word = word;
  why.size = size;
  why.limit = limit;
  return why;
}

// The first bytes of a regular file; empty when it cannot be read.
std::string Head(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::array<char, kHeadSize> head{};
  const auto got = ::read(fd, head.data(), head.size());
  ::close(fd);
  return got > 0 ? std::string(head.data(), static_cast<std::size_t>(got)) : std::string();
}

// An ELF file's class, byte order and machine: bytes 4, 5 and 18-19.
struct ElfKind {
  unsigned char elf_class = 0, data = 0;
  unsigned machine = 0;
};

std::optional<ElfKind> ElfOf(std::string_view head) {
  if (head.size() < 20 || !head.starts_with("\x7F" "ELF")) return std::nullopt;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
  const bool little = byte(5) == 1;
  const unsigned low = little ? byte(18) : byte(19), high = little ? byte(19) : byte(18);
  return ElfKind{byte(4), byte(5), low | high << 8u};
}

// Whether this system runs an ELF file of `kind`: orvane's own kind, or the
// 32-bit kind its processor also runs.
bool RunsHere(const ElfKind& kind) {
  static const auto own = ElfOf(Head("/proc/self/exe"));
  if (!own) return true;  // cannot tell: not worth a false alarm
  constexpr unsigned kX86_64 = 62, kI386 = 3, kAarch64 = 183, kArm = 40;
  if (kind.data != own->data) return false;
  if (kind.machine == own->machine && kind.elf_class == own->elf_class) return true;
  return (own->machine == kX86_64 && kind.machine == kI386) || (own->machine == kAarch64 && kind.machine == kArm);
}

// Whether an ELF file holds all the headers the kernel reads: ones cut short
// do not run.
bool Whole(const std::string& path, std::string_view head, const ElfKind& kind) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const bool wide = kind.elf_class == 2;
  if (size < (wide ? 64u : 52u) || head.size() < (wide ? 64u : 52u)) return false;
  const auto number = [&](std::size_t at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      const auto b = static_cast<unsigned char>(head[kind.data == 1 ? at + bytes - 1 - i : at + i]);
      value = value << 8u | b;
    }
    return value;
  };
  const auto table = wide ? number(32, 8) : number(28, 4);
  const auto entry = wide ? number(54, 2) : number(42, 2);
  const auto count = wide ? number(56, 2) : number(44, 2);
  return table <= size && entry * count <= size - table;
}

// Other formats the kernel may run through an interpreter of the system's
// (binfmt_misc: Wine, qemu and the like): with any registered, no file can
// be called unrunnable from its first bytes alone.
bool OtherFormatsRun() {
  DIR* handlers = ::opendir("/proc/sys/fs/binfmt_misc");
  if (handlers == nullptr) return false;
  bool any = false;
  while (const dirent* entry = ::readdir(handlers)) {
    const std::string_view name = entry->d_name;
    any = any || (name != "." && name != ".." && name != "status" && name != "register");
  }
  ::closedir(handlers);
  return any;
}

// Why the file at `path` would not run, as the kernel decides at the start:
// missing, a folder, not executable, a script whose interpreter is missing
// or cannot run, or not a program for this machine.
Runnable ProgramTrouble(const std::string& path, int depth) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Because(CommandTrouble::not_found);
  if (S_ISDIR(info.st_mode)) return Because(CommandTrouble::directory);
  if (!S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) return Because(CommandTrouble::not_executable);
  const auto head = Head(path);
  if (head.starts_with("#!")) {
    // The interpreter: after "#!" and blanks, up to a blank or the line's end.
    const auto first = std::min(head.find_first_not_of(" \t", 2), head.size());
    const auto end = std::min(head.find_first_of(" \t\n", first), head.size());
    const auto interpreter = head.substr(first, end - first);
    if (interpreter.empty()) return Because(CommandTrouble::not_a_program);
    const auto inner = depth < kMostInterpreters ? ProgramTrouble(interpreter, depth + 1)
                                                 : Because(CommandTrouble::not_a_program);
    if (inner.trouble == CommandTrouble::none) return {};
    return Because(inner.trouble == CommandTrouble::not_found ? CommandTrouble::interpreter_missing
                                                              : CommandTrouble::interpreter_cannot_run,
                   interpreter);
  }
  if (const auto elf = ElfOf(head); elf && RunsHere(*elf)) {
    return Whole(path, head, *elf) ? Runnable{} : Because(CommandTrouble::not_a_program);
  }
  if (OtherFormatsRun()) return {};
  return Because(CommandTrouble::not_a_program);
}

// The space execve gives the words and the environment, with their pointers.
std::size_t ArgumentSpace() {
  rlimit stack{};
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY) return kMostArgumentSpace;
  return std::max(kLeastArgumentSpace, std::min<std::size_t>(kMostArgumentSpace, stack.rlim_cur / 4));
}

}  // namespace

Runnable PosixExaminer::CanRun(const CommandLookup& found) {
  if (found.program.empty() || found.trouble != CommandTrouble::none) return Because(found.trouble);
  if (auto why = ProgramTrouble(found.program, 0); why.trouble != CommandTrouble::none) return why;
  // The sizes execve checks: each word, then the words, the program's path
  // and the environment together, each with its NUL and its pointer.
  std::size_t total = found.program.size() + 1;
  for (std::size_t word = 0; word < found.words.size(); ++word) {
    const auto size = found.words[word].size() + 1;
    if (size > kLongestWord) {
      return TooLong(CommandTrouble::word_too_long, word, size - 1, kLongestWord - 1);
    }
    total += size + sizeof(char*);
  }
  for (char** variable = environ; *variable != nullptr; ++variable) total += std::strlen(*variable) + 1 + sizeof(char*);
  if (const auto limit = ArgumentSpace(); total > limit) {
    return TooLong(CommandTrouble::arguments_too_long, 0, total, limit);
  }
  return {};
}

std::vector<OthersCanChange> PosixExaminer::WhoElseCanChange(const std::string& path) {
  // The file as the kernel reaches it, after every link, and each folder
  // above it: whoever can change any of them can put another list in its
  // place. A folder with the sticky bit (/tmp) keeps others from renaming
  // or removing what they do not own, so there only the owner of the entry
  // below it counts. A link on the way is an entry of its own folder: the
  // folders above the path as typed count too.
  std::vector<OthersCanChange> others;
  const auto file = Resolved(path);
  if (file.empty()) return others;
  std::vector<std::string> chain{file};
  for (auto& folder : FoldersAbove(file)) chain.push_back(std::move(folder));
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    const auto slash = path.find_last_of('/');
    const auto typed_folder = Resolved(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    if (!typed_folder.empty()) {
      chain.push_back(typed_folder);
      for (auto& folder : FoldersAbove(typed_folder)) chain.push_back(std::move(folder));
    }
  }
  std::vector<std::string> seen;
  const auto me = ::geteuid();
  std::optional<uid_t> below_owner;  // the owner of the entry below a folder, along one chain
  for (std::size_t at = 0; at < chain.size(); ++at) {
    const auto& where = chain[at];
    // A new chain (the typed path's folders) starts below its first folder.
    if (at > 0 && where.size() > chain[at - 1].size()) below_owner = link.st_uid;
    struct stat info {};
    if (::stat(where.c_str(), &info) != 0) continue;
    const bool folder = at > 0;
    const bool protected_below = folder && (info.st_mode & S_ISVTX) != 0 && below_owner &&
                                 (*below_owner == me || *below_owner == 0);
    below_owner = info.st_uid;
    if (std::ranges::find(seen, where) != seen.end()) continue;
    seen.push_back(where);
    for (auto& other : OthersWhoCanWrite(where, info, folder)) {
      if (protected_below && other.who != OthersCanChange::Who::owner) continue;
      others.push_back(std::move(other));
    }
  }
  return others;
}

SwampedRule PosixExaminer::Swamped() {
  return {SwampedRule::Looks::tasks_waiting, static_cast<int>(kSwampedShare * 100)};
}

}  // namespace orvane::platform::posix
