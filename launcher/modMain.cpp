#include "launcher/modMain.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "launcher/conditions.h"
#include "launcher/delays.h"
#include "launcher/manifest.h"
#include "launcher/text.h"
#include "launcher/version.h"
#include "launcher/words.h"

namespace orvane {

std::optional<ExitStatus> modMain::AnswerOptions() {
  if (!options_.usage_error.empty()) {
    roles_.run.WriteError(words::UsageError(options_.usage_error), true);
    return ExitStatus::usage_error;
  }
  if (options_.help) {
    roles_.run.WriteOutput(UsageText());
    return ExitStatus::launched_all;
  }
  if (options_.version) {
    roles_.run.WriteOutput(std::string(kVersion) + "\n");
    return ExitStatus::launched_all;
  }
  return std::nullopt;
}

void modMain::ParseArguments() {
  const auto arguments = roles_.run.ArgumentString();
  const auto fields = SplitFields(arguments);
  strListPath = std::string(fields.at(0));
  if (fields.size() > 1) intDefaultSecs = DefaultSeconds(fields[1]);
}

bool modMain::ListFileUsable(const std::string& path) {
  list_file_ = roles_.files.Examine(path);
  if (list_file_.probed_name.empty() && !list_file_.probe_error) return false;
  // When the probe could not look, opening the file decides.
  return list_file_.length.value_or(0) != 0;
}

std::string modMain::WhyUnusable() const {
  return words::WhyUnusable(strListPath, list_file_, roles_.run.GuideLocation(), roles_.files.PathQuoting());
}

std::string modMain::WhyEmpty() const {
  return words::WhyEmpty(strListPath, lines_read_, read_error_, roles_.files.PathQuoting());
}

void modMain::LoadLaunchList(const LineNote& note) {
  int line = -1;
  ListLineReader reader(roles_.programs.LongestCommand(), static_cast<bool>(note));
  read_error_ = roles_.files.ReadLines(strListPath, [&](std::string_view piece, bool line_ends) {
    reader.Add(piece);
    if (!line_ends) return true;
    auto& entry = reader.EndLine();
    if (++line >= kMaxSlots) {
      if (note) note(line, entry);
      return static_cast<bool>(note);
    }
    lines_read_ = line + 1;
    comments_.push_back(entry.comment);
    if (note) note(line, entry);
    if (!entry.names_program) return true;
    const auto slot = static_cast<std::size_t>(line);
    strCommands.resize(slot + 1);
    intDelays.resize(slot + 1);
    blnTooLong.resize(slot + 1);
    strCommands[slot] = std::move(entry.command);
    intDelays[slot] = ChooseDelay(entry.pause, intDefaultSecs).ms;
    blnTooLong[slot] = entry.too_long;
    if (!entry.conditions.empty()) {
      if (auto known = ReadConditions(entry.conditions).known; !known.empty()) conditions_[slot] = std::move(known);
    }
    return true;
  });
  // Running half a list would start programs the user may not want without
  // the rest: a list that cannot be read to its end counts as empty.
  if (read_error_) {
    conditions_.clear();
    strCommands.clear();
    intDelays.clear();
    blnTooLong.clear();
  }
  comments_.resize(strCommands.size());
}

const std::vector<platform::Condition>& modMain::ConditionsOf(std::size_t slot) const {
  static const std::vector<platform::Condition> kNone;
  const auto found = conditions_.find(slot);
  return found == conditions_.end() ? kNone : found->second;
}

bool modMain::FollowsPrograms() const {
  using Kind = platform::Condition::Kind;
  for (const auto& [slot, conditions] : conditions_) {
    for (const auto& condition : conditions) {
      if (condition.kind == Kind::window || condition.kind == Kind::exit) return true;
    }
  }
  return false;
}

bool modMain::WaitsForWindows() const {
  return std::ranges::any_of(conditions_, [](const auto& slot) {
    return std::ranges::any_of(slot.second, [](const auto& c) { return c.kind == platform::Condition::Kind::window; });
  });
}

void modMain::LearnAdoptedLines(const std::string& absolute) {
  const auto manifest_path = roles_.files.ManifestOf(absolute, false);
  if (manifest_path.empty()) return;
  // A manifest is small; one that cannot be read adds no names.
  std::string text;
  constexpr std::size_t kMostRead = 1u << 20;
  roles_.files.ReadLines(manifest_path, [&](std::string_view piece, bool line_ends) {
    text.append(piece);
    if (line_ends) text += '\n';
    return text.size() <= kMostRead;
  });
  const auto manifest = text.size() <= kMostRead ? ReadManifest(text) : std::nullopt;
  if (!manifest) return;
  constexpr std::string_view kEntrySuffix = ".desktop";
  for (const auto& line : manifest->lines) {
    if (line.number <= 0) continue;
    const auto slot = static_cast<std::size_t>(line.number - 1);
    if (!line.app_id.empty()) adopted_ids_[slot] = line.app_id;
    auto entry = line.entry;
    if (entry.ends_with(kEntrySuffix)) entry.resize(entry.size() - kEntrySuffix.size());
    if (!entry.empty()) adopted_entries_[slot] = std::move(entry);
  }
}

namespace {

// The name of the file that runs, or of the first word where none was found.
std::string ProgramFileName(const platform::CommandLookup& found) {
  return FileName(!found.program.empty() ? found.program : !found.words.empty() ? found.words.front() : std::string());
}

}  // namespace

platform::CommandLookup modMain::LookUpSlot(std::size_t slot) {
  auto found = roles_.programs.LookUp(strCommands[slot]);
  const auto entry = adopted_entries_.find(slot);
  found.app_id = entry != adopted_entries_.end() ? entry->second : ProgramFileName(found);
  found.description = words::PlaceDescription(found.app_id, found.command);
  return found;
}

void modMain::HoldForConditions(std::size_t slot) {
  const auto& conditions = ConditionsOf(slot);
  if (conditions.empty()) return;
  roles_.run.Holds().NextTickUntil({conditions, last_started_, last_started_names_}, options_.wait_at_most);
}

platform::Result<std::uint64_t> modMain::StartSlot(std::size_t slot) {
  // A command longer than the system takes is not even split: it cannot start.
  if (blnTooLong[slot]) return {0, std::make_error_code(std::errc::argument_list_too_long)};
  // Looked up during the pause before it, when it was found then; else now.
  auto found = looked_up_ && looked_up_->first == slot && !looked_up_->second.program.empty()
                   ? std::move(looked_up_->second)
                   : LookUpSlot(slot);
  looked_up_.reset();
  auto started = roles_.programs.Start(found);
  if (!started.second) {
    last_started_names_.clear();
    if (auto name = ProgramFileName(found); !name.empty()) last_started_names_.push_back(std::move(name));
    if (const auto adopted = adopted_ids_.find(slot); adopted != adopted_ids_.end()) {
      last_started_names_.push_back(adopted->second);
    }
  }
  return started;
}

void modMain::RecordTurn(std::size_t slot, std::chrono::milliseconds started,
                         const platform::Result<std::uint64_t>& start) {
  if (planned_.empty()) planned_ = PlannedStarts(intDelays);
  Turn turn;
  turn.slot = slot;
  turn.kind = KindOfLine(!strCommands[slot].empty(), comments_[slot]);
  turn.command = strCommands[slot];
  turn.planned_ms = planned_[slot];
  turn.started_ms = (started - record_.BeganAt()).count();
  turn.pause_ms = slot == 0 ? 0 : WaitBefore(intDelays[slot]).count();
  if (options_.settle && slot > 0) turn.settled_ms = roles_.run.Holds().LastHeldBack().count();
  if (!ConditionsOf(slot).empty()) {
    turn.conditions = ConditionsOf(slot);
    turn.wait = roles_.run.Holds().LastWait();
  }
  if (turn.kind == LineKind::program) {
    turn.error = start.second;
    if (!start.second) {
      turn.pid = start.first;
      turn.placement = roles_.programs.LastPlacement();
    }
  }
  record_.Add(turn);
}

void modMain::ReportStart(std::size_t slot, std::error_code error) {
  ReportWait(slot);
  if (error) {
    if (failed_starts_++ == 0) {
      first_failure_ = "line " + std::to_string(slot + 1) + ": " +
                       words::CommandShown(strCommands[slot], blnTooLong[slot]) + ": " + error.message();
    }
    roles_.run.WriteError(words::StartFailed(slot + 1, strCommands[slot], blnTooLong[slot], error), false);
  } else if (options_.verbose) {
    const auto settled = options_.settle && slot > 0 ? std::optional(roles_.run.Holds().LastHeldBack()) : std::nullopt;
    roles_.run.WriteError(
        words::Started(roles_.run.Now() - *first_step_at_, slot + 1, strCommands[slot], settled), false);
  }
}

void modMain::LaunchNext(std::int16_t& index) {
  const auto now = roles_.run.Now();
  if (!first_step_at_) first_step_at_ = now;
  const auto slot = static_cast<std::size_t>(index);
  // A program that cannot be started uses up its slot: the next one still
  // starts on time, and the run ends with a status that says so.
  platform::Result<std::uint64_t> start;
  const bool names_program = !strCommands[slot].empty();
  if (names_program) {
    start = StartSlot(slot);
    if (!start.second) last_started_ = start.first;
  }
  // Counted in int: after a list of 32768 slots, the next index does not fit.
  const int next = index + 1;
  auto& timer = roles_.run.tmrDelay();
  if (next >= static_cast<int>(strCommands.size())) {
    timer.SetEnabled(false);
    if (names_program) ReportStart(slot, start.second);
    RecordTurn(slot, now, start);
    if (failed_starts_ > 0 || capped_waits_ > 0) NotifyAtTheEnd();
    EndProgram(failed_starts_ > 0 ? ExitStatus::some_not_started : ExitStatus::launched_all);
  }
  index = static_cast<std::int16_t>(next);
  // Nothing but the start comes between the start and the next wait: what
  // the step tells and records takes nothing from the schedule.
  timer.SetInterval(WaitBefore(intDelays[static_cast<std::size_t>(index)]));
  HoldForConditions(static_cast<std::size_t>(index));
  if (names_program) ReportStart(slot, start.second);
  RecordTurn(slot, now, start);
  // The next program is looked for and made ready while its pause runs, so
  // that its tick only lets it run.
  const auto upcoming = static_cast<std::size_t>(index);
  if (!strCommands[upcoming].empty() && !blnTooLong[upcoming]) {
    auto found = LookUpSlot(upcoming);
    if (!found.program.empty()) roles_.programs.Prepare(found);
    looked_up_.emplace(upcoming, std::move(found));
  }
}

void modMain::ReportWait(std::size_t slot) {
  const auto& conditions = ConditionsOf(slot);
  if (conditions.empty()) return;
  const auto wait = roles_.run.Holds().LastWait();
  if (!wait) return;
  // What the system cannot look at is said whatever the options: the wait
  // ran to its cap for it.
  for (std::size_t i = 0; i < conditions.size() && i < wait->looks.size(); ++i) {
    if (wait->looks[i].state == platform::Looked::State::cannot_tell) {
      roles_.run.WriteError(words::CannotTell(slot + 1, ConditionText(conditions[i]), wait->looks[i]), false);
    }
  }
  if (options_.verbose) roles_.run.WriteError(words::Waited(slot + 1, wait->waited, Unmet(conditions, *wait)), false);
  // A line that waited its whole cap made the log-in that much slower: told
  // at the end, as a failed start is.
  if (wait->Capped() && capped_waits_++ == 0) {
    first_capped_wait_ = words::CappedWait(slot + 1, strCommands[slot], wait->waited, Unmet(conditions, *wait));
  }
}

void modMain::NotifyAtTheEnd() {
  auto& notices = roles_.notices;
  if (!options_.notify.value_or(!notices.ErrorsAreRead())) return;
  notices.Notify(words::NoticeSummary(failed_starts_, capped_waits_),
                 words::NoticeBody(first_failure_, first_capped_wait_));
}

// A run ends at once after its last start, which must cost the log-in
// nothing more: this is the one place it ends, from the last step or from
// a form's start-up, and nothing that owns a resource is alive here that
// the system does not take back (the list's lock goes with the process).
void modMain::EndProgram(ExitStatus status) {
  record_.End(static_cast<int>(status));
  roles_.run.UnloadAndExit(static_cast<int>(status));
  // The compiler cannot see through the virtual call; no backend returns.
  std::abort();
}

}  // namespace orvane
