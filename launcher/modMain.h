// The launcher's shared state and routines: the command line, the list file,
// the launch slots, and the one way the program ends.
//
// One `modMain` lives for the whole run, owned by the main window; a test makes
// a fresh one. It reaches the system only through the platform's roles.
// Routines that touch files or start programs never report a failure to their
// caller: a step that fails is skipped and the routine goes on. A program
// that cannot be started is told to the user on standard error, though, and
// the run then ends with a status of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/list_lines.h"
#include "launcher/options.h"
#include "launcher/record.h"
#include "platform/platform.h"

namespace orvane {

// Slots are indexed by 16-bit line numbers: lines from this index on are not
// read.
inline constexpr int kMaxSlots = 32768;

class modMain {
 public:
  modMain(platform::Roles roles, const Options& options)
      : roles_(roles), options_(options), record_(roles, options) {}

  // The list file's path: the first field of the argument string, exactly as
  // written there (quotes and blanks included).
  std::string strListPath;
  // The default pause in whole seconds from the second field; 0 when there is
  // none. Only 1 to 30 has an effect.
  std::int16_t intDefaultSecs = 0;
  // The launch slots, one per line of the list file up to the last line that
  // names a program. An empty slot (blank or commented-out line) has empty
  // text and 0; a filled one has a non-blank command and 1 to 30000 ms.
  std::vector<std::string> strCommands;
  std::vector<std::int16_t> intDelays;
  // Grown with them: true for a slot whose command is longer than the system
  // can start. Only its beginning is kept, and it fails at its turn.
  std::vector<bool> blnTooLong;
  // The slot that the next launch step starts.
  std::int16_t intNextIndex = 0;

  // Answers a usage error, --help and --version, each of which ends the
  // program with the status returned; none when the options ask for none.
  std::optional<ExitStatus> AnswerOptions();

  // Splits the argument string into `strListPath` and `intDefaultSecs`.
  // Called only with a non-empty argument string.
  void ParseArguments();

  // True when `path` names a normal file from which a non-zero length was
  // read. Never reports an error; what the look found stays for the message
  // that says why (ListFileFound).
  bool ListFileUsable(const std::string& path);
  const platform::ListFileFacts& ListFileFound() const { return list_file_; }
  // The line after message B that says why the list file is unusable, and
  // the one after message C that says why it names no program.
  std::string WhyUnusable() const;
  std::string WhyEmpty() const;

  // Hears of each line of the list, by its index from 0: those past the
  // slots too, which a run never reads.
  using LineNote = std::function<void(int line, const ListLine& what)>;

  // Fills the slots from the file at `strListPath`, holding no line whole.
  // A file that cannot be read to its end leaves no slot. With `note`, the
  // whole file is read and each line examined (--check).
  void LoadLaunchList(const LineNote& note = {});
  // How many lines the last LoadLaunchList read, and the error that stopped
  // it early, if one did.
  int LinesRead() const { return lines_read_; }
  std::error_code ReadError() const { return read_error_; }

  // Starts the slot at `index` (a program that cannot be started uses up its
  // slot), advances `index`, then either arms the timer with the wait before
  // the next slot or, after the last slot, ends the program.
  void LaunchNext(std::int16_t& index);

  // Unloads the main window and ends the process; does not return.
  [[noreturn]] void EndProgram(ExitStatus status);

  // The record of this run, begun when the run begins (not for --check).
  RunRecord& Record() { return record_; }

  // What the program of `slot` waits for once its pause is over (the
  // conditions after its line's second bar); empty for most slots.
  const std::vector<platform::Condition>& ConditionsOf(std::size_t slot) const;
  // Whether some slot waits for a program's window or end; for a window.
  bool FollowsPrograms() const;
  bool WaitsForWindows() const;
  // The lines of the list at `absolute` that --adopt wrote, with the entry
  // each came from: its id names the program's place of its own, and where
  // a desktop shows windows without their process, a program's window is
  // known by its file's name or by that entry.
  void LearnAdoptedLines(const std::string& absolute);
  // Holds the timer's next tick, for `slot`, until its conditions hold.
  void HoldForConditions(std::size_t slot);

 private:
  platform::Result<std::uint64_t> StartSlot(std::size_t slot);
  // The program of `slot` looked up, with what the desktop knows it by (the
  // id of the entry it was adopted from, else its file's name).
  platform::CommandLookup LookUpSlot(std::size_t slot);
  void ReportStart(std::size_t slot, std::error_code error);
  // With conditions: what the system could not look at, and with
  // --verbose how long the wait took and how it ended.
  void ReportWait(std::size_t slot);
  void RecordTurn(std::size_t slot, std::chrono::milliseconds started, const platform::Result<std::uint64_t>& start);
  // After the last start, when programs could not start or lines waited
  // their whole cap, and nobody reads standard error: one notification for
  // the run.
  void NotifyAtTheEnd();

  platform::Roles roles_;
  const Options& options_;
  RunRecord record_;
  std::vector<bool> comments_;  // which lines were comments, for the record
  std::vector<std::int64_t> planned_;  // each slot's planned start, once the run has begun
  std::map<std::size_t, std::vector<platform::Condition>> conditions_;  // by slot, where there are any
  std::optional<std::uint64_t> last_started_;  // the nearest earlier program started
  std::vector<std::string> last_started_names_;  // ... and what its windows may be known by
  // The next slot's program, looked for during its pause.
  std::optional<std::pair<std::size_t, platform::CommandLookup>> looked_up_;
  // By slot, for lines --adopt wrote: what the entry's windows are known by,
  // and the entry's own id (its file's name without .desktop).
  std::map<std::size_t, std::string> adopted_ids_, adopted_entries_;
  platform::ListFileFacts list_file_;
  int lines_read_ = 0;
  std::error_code read_error_;
  std::optional<std::chrono::milliseconds> first_step_at_;
  // The programs that could not start, for the notification at the end.
  int failed_starts_ = 0;
  std::string first_failure_;
  // The lines that waited their whole cap for what they wait for.
  int capped_waits_ = 0;
  std::string first_capped_wait_;
};

}  // namespace orvane
