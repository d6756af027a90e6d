/*
 * Simulated platform roles for tests, all held in memory and run on one virtual clock. SimRunTime
 * raises the window's Load and then its timer ticks, jumping the clock to the next due tick or to
 * the next moment a held tick's condition comes to hold. Ending the program throws ProgramEnded,
 * which Run catches. SimPrograms stamps starts with that clock, and SimReadiness times `window`
 * and `exit` conditions from a program's start. SimLogIn keeps startup entries as files in
 * SimFiles and keeps each file's former text until Commit, so Undo can put it back. SimRecords
 * keeps run records in a map, pruning old runs on Begin.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>

#include "platform/box_text.h"
#include "platform/run_names.h"
#include "platform/text_lines.h"

namespace orvane::sim {

// --- SimRunTime ------------------------------------------------------------------

Outcome SimRunTime::Run(platform::WindowEvents& window, int max_ticks) {
  Outcome outcome;
  try {
    // Load runs inside the try, so an UnloadAndExit during Load ends the run with its status and
    // no ticks.
    window.Load();
    // The loop stops when nothing is due, for example with the timer off, or at the tick limit;
    // `exit` then stays empty.
    for (auto due = schedule_.Due(); due && outcome.ticks < max_ticks; due = schedule_.Due()) {
      auto wake = std::chrono::duration_cast<Millis>(*due);
      // A held tick also wakes when a condition it waits for comes to hold.
      if (schedule_.AwaitingConditions() && readiness_ != nullptr) {
        // Waking at the earlier time lets a held tick be taken once its condition holds: with a
        // tick due at 5000 ms and a condition holding from 1200 ms, the clock moves to 1200 ms.
        if (const auto change = readiness_->NextChange(awaited_, now_)) wake = std::min(wake, *change);
      }
      // The max keeps the virtual clock from running backwards when a due time has already passed.
      now_ = std::max(now_, wake);
      // A tick that is not taken is not counted, and the loop asks the schedule again.
      if (!schedule_.TakeAt(now_)) continue;  // held back: a look at the machine
      ++outcome.ticks;
      // The handler may throw ProgramEnded through UnloadAndExit, which leaves the loop at once.
      window.tmrDelay_Timer();
    }
  } catch (const ProgramEnded& ended) {
    // `ended_at` below still records the clock at the moment the program ended.
    outcome.exit = ended.status;
  }
  outcome.ended_at = now_;
  outcome.timer_ever_enabled = timer_ever_enabled_;
  return outcome;
}

void SimRunTime::ShowMessage(std::string_view caption, std::string_view text, std::string_view detail) {
  // Nothing is shown; each message is only recorded with the virtual time it came at.
  messages_.push_back({now_, std::string(caption), std::string(text), std::string(detail)});
}

void SimRunTime::WriteOutput(std::string_view text) { output_ += platform::WithLineFeeds(text); }

// The must-be-seen flag is ignored; every error is appended to the same buffer.
void SimRunTime::WriteError(std::string_view text, bool) {
  if (log_) log_->Add("write an error");
  errors_ += platform::WithLineFeeds(text);
}

void SimRunTime::UnloadAndExit(int status) {
  // The timer is switched off at the current virtual time before the throw unwinds the running
  // handler back to Run.
  schedule_.SetEnabled(false, now_);
  throw ProgramEnded{status};
}

void SimRunTime::SetEnabled(bool enabled) {
  if (log_) log_->Add(enabled ? "timer on" : "timer off");
  schedule_.SetEnabled(enabled, now_);
  // This flag stays true once set, even if the timer is switched off later.
  timer_ever_enabled_ = timer_ever_enabled_ || enabled;
}

void SimRunTime::SetInterval(Millis interval) {
  if (log_) log_->Add("timer " + std::to_string(interval.count()) + " ms");
  schedule_.SetInterval(interval, now_);
}

// Ticks are held while the pressure gauge reports the machine swamped, for at most `most`;
// `pressure_` asks the preferred gauge and then the fallback.
void SimRunTime::WhileSwamped(Millis most) { schedule_.HoldWhileSwamped(pressure_, most); }

void SimRunTime::NextTickUntil(const platform::Awaited& awaited, Millis most) {
  // Only the latest wait is kept for Watch and Run to read; `awaits_` keeps every wait, in order.
  awaited_ = awaited;
  awaits_.push_back(awaited);
  schedule_.HoldNextTick(watch_, most);
}

std::vector<platform::Looked> SimRunTime::Watch::Look() {
  std::vector<platform::Looked> looks;
  for (const auto& condition : run_.awaited_.conditions) {
    // Without a readiness, every condition counts as holding, so the held tick is let go at the
    // next look.
    looks.push_back(run_.readiness_ != nullptr ? run_.readiness_->LookAt(condition, run_.awaited_.program, run_.now_)
                                               : platform::Looked{.state = platform::Looked::State::holds, .why = {}, .error = {}});
  }
  return looks;
}

void SimRunTime::SetPressure(PressureScript preferred, PressureScript fallback) {
  preferred_.script = std::move(preferred);
  fallback_.script = std::move(fallback);
}

std::optional<bool> SimRunTime::ScriptedGauge::Look(Time now) {
  // Without a script this source cannot tell, which lets the fallback gauge answer.
  if (!script) return std::nullopt;
  // The first look spans no time; each later one covers the time since the previous look: looks at
  // 1000 ms and 3000 ms ask the script about 1000 to 3000.
  const auto from = last_.value_or(now);
  last_ = now;
  return script(std::chrono::duration_cast<Millis>(from), std::chrono::duration_cast<Millis>(now));
}

// --- SimFiles --------------------------------------------------------------------

void SimFiles::AddFile(const std::string& path, std::string contents) {
  // Paths are exact map keys with no normalising; adding again replaces the entry, even a
  // directory.
  entries_[path] = Entry{.directory = false, .hidden = false, .contents = std::move(contents)};
}

void SimFiles::AddHiddenFile(const std::string& path, std::string contents) {
  entries_[path] = Entry{.directory = false, .hidden = true, .contents = std::move(contents)};
}

void SimFiles::AddDirectory(const std::string& path) {
  entries_[path] = Entry{.directory = true, .hidden = false, .contents = {}};
}

const SimFiles::Entry* SimFiles::Find(const std::string& path) const {
  const auto found = entries_.find(path);
  return found == entries_.end() ? nullptr : &found->second;
}

platform::ListFileFacts SimFiles::Examine(const std::string& path) {
  using Is = platform::ListFileFacts::Is;
  // Every examination counts as a file access, even of a missing or failing path.
  ++file_accesses_;
  platform::ListFileFacts found;
  const auto* entry = Find(path);
  // A failing probe only sets the probe error; the facts below are still filled in from the entry.
  if (failing_probes_.contains(path)) {
    found.probe_error = std::make_error_code(std::errc::io_error);
  } else if (entry != nullptr && !entry->directory && !entry->hidden) {
    // The name is what follows the last slash or backslash: "dir/list.txt" gives "list.txt"; with
    // no separator, npos + 1 wraps to 0 and gives the whole path.
    found.probed_name = path.substr(path.find_last_of("/\\") + 1);
  }
  if (entry == nullptr) {
    found.is = Is::missing;
    return found;
  }
  found.is = entry->directory ? Is::directory : Is::file;
  found.hidden = entry->hidden;
  found.size = entry->contents.size();
  // `size` is set for every entry, but `length` only for a file that can be opened.
  if (!failing_opens_.contains(path) && !entry->directory) found.length = entry->contents.size();
  return found;
}

namespace {

void FeedInChunks(std::string_view contents, std::size_t chunk, const platform::LineSink& sink) {
  // A chunk size of 0 means the contents arrive in one piece.
  if (chunk == 0) chunk = contents.size() + 1;
  platform::LineSplitter splitter;
  for (std::size_t at = 0; at < contents.size(); at += chunk) {
    // Feed returns false once the sink stops, and Finish is then skipped.
    if (!splitter.Feed(contents.substr(at, chunk), sink)) return;
  }
  splitter.Finish(sink);
}

}  // namespace

std::error_code SimFiles::ReadLines(const std::string& path, const platform::LineSink& sink) {
  ++file_accesses_;
  const auto* entry = Find(path);
  // A failing open, a missing path and a directory all give the same error.
  if (failing_opens_.contains(path) || entry == nullptr || entry->directory) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  const auto failing = failing_reads_.find(path);
  if (failing == failing_reads_.end()) {
    FeedInChunks(entry->contents, read_chunk_, sink);
    return {};
  }
  // The read after the last allowed line fails, even at the end of the file.
  std::size_t delivered = 0;
  bool stopped_by_sink = false;
  // Only complete lines are counted. With a limit of 1 and "a\nb\n", the piece "a" goes through,
  // and the next piece is refused, which stops the splitter.
  FeedInChunks(entry->contents, read_chunk_, [&](std::string_view piece, bool line_ends) {
    if (delivered == failing->second) return false;
    if (line_ends) ++delivered;
    stopped_by_sink = !sink(piece, line_ends);
    return !stopped_by_sink;
  });
  // A sink that stops reading on its own is a success, not a read failure.
  if (stopped_by_sink) return {};
  return std::make_error_code(std::errc::io_error);
}

// --- SimPrograms -----------------------------------------------------------------

platform::CommandLookup SimPrograms::LookUp(const std::string& command) {
  if (log_) log_->Add("look up " + command);
  platform::CommandLookup found;
  found.command = command;
  // Words are split at single spaces, and runs of spaces give no empty words: "a  b" gives "a" and
  // "b".
  for (std::size_t at = 0; at < command.size();) {
    const auto end = std::min(command.find(' ', at), command.size());
    if (end > at) found.words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  if (found.words.empty()) {
    found.trouble = platform::CommandTrouble::no_words;
    found.error = std::make_error_code(std::errc::invalid_argument);
  } else if (failing_starts_.contains(command) || command.size() > longest_command_ ||
             (found_from_.contains(command) && clock_.now() < found_from_.at(command))) {
    found.trouble = platform::CommandTrouble::not_found;
    found.error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else {
    found.program = "/sim/bin/" + found.words.front();
  }
  return found;
}

void SimPrograms::Prepare(const platform::CommandLookup& found) {
  if (log_) log_->Add("prepare " + found.command);
  prepares_.push_back({clock_.now(), found.command});
}

platform::Result<std::uint64_t> SimPrograms::Start(const platform::CommandLookup& found) {
  if (log_) log_->Add("start " + found.command);
  // Failed starts are recorded too, with `started` false.
  starts_.push_back({clock_.now(), found.command, !found.error, found.app_id});
  if (found.error) return {0, found.error};
  last_placement_ = placement_;
  if (!placement_.scope.empty()) last_placement_.scope = "app-orvane-" + found.app_id + "-sim.scope";
  // The count includes failed starts, so the first record is process 1000, and StartedAt maps pid
  // − 1000 back to its record.
  return {999 + starts_.size(), {}};
}

std::optional<Millis> SimPrograms::StartedAt(std::uint64_t pid) const {
  // Ids below 1000 or past the last record have no start time.
  if (pid < 1000 || pid - 1000 >= starts_.size()) return std::nullopt;
  return starts_[pid - 1000].at;
}

// --- SimReadiness ------------------------------------------------------------------

std::optional<Millis> SimReadiness::HoldsAt(const platform::Condition& condition,
                                            std::optional<std::uint64_t> program) const {
  using Kind = platform::Condition::Kind;
  // `window` and `exit` are timed from the program's start; every other kind is timed from zero.
  const bool about_program = condition.kind == Kind::window || condition.kind == Kind::exit;
  // With no program before, there is nothing to wait for.
  if (about_program && !program) return Millis(0);
  const auto found = script_.find(Key(condition));
  // A condition that is not scripted holds from time 0.
  if (found == script_.end()) return Millis(0);
  // NeverHolds and CannotTell both leave `from` empty, which means never.
  if (!found->second.from) return std::nullopt;
  if (!about_program) return *found->second.from;
  // A program started at 2000 ms with HoldsFrom 500 ms holds from 2500 ms; an unknown pid counts
  // as started at 0.
  return programs_.StartedAt(*program).value_or(Millis(0)) + *found->second.from;
}

platform::Looked SimReadiness::LookAt(const platform::Condition& condition, std::optional<std::uint64_t> program,
                                      Millis now) const {
  using State = platform::Looked::State;
  const auto found = script_.find(Key(condition));
  // A scripted cannot-tell wins over any timing.
  if (found != script_.end() && found->second.cannot != platform::Looked::Why::none) {
    return {.state = State::cannot_tell, .why = found->second.cannot, .error = {}};
  }
  const auto at = HoldsAt(condition, program);
  // A condition that never holds reads as not_yet at every time.
  return {.state = at && *at <= now ? State::holds : State::not_yet, .why = {}, .error = {}};
}

std::optional<Millis> SimReadiness::NextChange(const platform::Awaited& awaited, Millis now) const {
  std::optional<Millis> next;
  for (const auto& condition : awaited.conditions) {
    const auto at = HoldsAt(condition, awaited.program);
    // Only times strictly after `now` count, so conditions already holding or never holding add
    // nothing; the result is empty when nothing changes later.
    if (at && *at > now) next = std::min(next.value_or(*at), *at);
  }
  return next;
}

std::vector<platform::Looked> SimReadiness::LookNow(const std::vector<platform::Condition>& conditions) {
  using Kind = platform::Condition::Kind;
  std::vector<platform::Looked> looks;
  for (const auto& condition : conditions) {
    // With no program, the answer for `window` and `exit` is only used to see whether it says
    // cannot_tell.
    auto looked = LookAt(condition, std::nullopt, clock_.now());
    // About a program not started yet: whether it can be seen at all.
    if ((condition.kind == Kind::window || condition.kind == Kind::exit) &&
        looked.state != platform::Looked::State::cannot_tell) {
      // A condition about a program not started yet holds unless it is scripted as cannot_tell.
      looked.state = platform::Looked::State::holds;
      looked.by_app_id = condition.kind == Kind::window && by_app_id_;
    }
    looks.push_back(looked);
  }
  ++look_nows_;
  return looks;
}

std::string SimFiles::AbsolutePath(const std::string& path) {
  // Relative paths are joined onto /sim/work/ as they are, with no resolving of "..".
  return path.starts_with('/') ? path : "/sim/work/" + path;
}

platform::ListLock SimFiles::HoldRun(const std::string& absolute) {
  using State = platform::ListLock::State;
  // A lock held by another run is reported before any scripted lock failure, together with that
  // run's pid.
  if (const auto other = elsewhere_.find(absolute); other != elsewhere_.end()) {
    return {State::busy, other->second, std::make_error_code(std::errc::resource_unavailable_try_again)};
  }
  if (const auto failing = unlockable_.find(absolute); failing != unlockable_.end()) {
    return {State::unavailable, std::nullopt, failing->second};
  }
  // Held locks are only recorded here, never released.
  held_.insert(absolute);
  return {State::held, std::nullopt, {}};
}

platform::ListLock SimFiles::HoldAdoptions() {
  using State = platform::ListLock::State;
  if (adopting_elsewhere_) return {State::busy, adopting_elsewhere_, {}};
  return {State::held, std::nullopt, {}};
}

std::optional<std::string> SimFiles::Contents(const std::string& path) const {
  const auto* entry = Find(path);
  // A directory reads as having no contents, just like a missing path.
  if (entry == nullptr || entry->directory) return std::nullopt;
  return entry->contents;
}

void SimFiles::SetContents(const std::string& path, const std::optional<std::string>& contents) {
  if (contents) {
    // The entry becomes a plain visible file, even where a directory or hidden file was before.
    entries_[path] = Entry{.directory = false, .hidden = false, .contents = *contents};
  } else {
    entries_.erase(path);
  }
}

std::map<std::string, std::string> SimFiles::Snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& [path, entry] : entries_) {
    if (!entry.directory) files[path] = entry.contents;
  }
  return files;
}

// --- SimLogIn ----------------------------------------------------------------------

void SimLogIn::AddEntry(platform::StartupEntry entry) {
  // The entry's file gets the text "entry NAME\n" in its folder.
  entry.where = std::string(entry.users ? kUserFolder : kMachineFolder) + entry.name;
  files_.SetContents(entry.where, "entry " + entry.name + "\n");
  entries_.push_back(std::move(entry));
}

platform::Result<std::vector<platform::StartupEntry>> SimLogIn::Entries(const std::string&) {
  std::vector<platform::StartupEntry> entries;
  // The first of each name, the user's folder first; a stopped entry reads
  // as hidden, and as adopted for the list it names.
  for (auto entry : entries_) {
    const auto user = std::string(kUserFolder) + entry.name;
    const auto text = files_.Contents(user);
    // A machine entry with a same-named file in the user's folder is reported from the user's
    // folder.
    if (!entry.users && text) entry.where = user;
    if (text && text->starts_with("stopped for ")) {
      entry.off = platform::StartupEntry::Off::hidden;
      entry.off_key = "Hidden=true";
      // 12 is the length of "stopped for "; the list is the rest of the first line, so "stopped
      // for a.txt\n..." gives "a.txt".
      entry.adopted_for = text->substr(12, text->find('\n') - 12);
    } else if (!text && entry.users) {
      continue;  // removed by the user
    }
    entries.push_back(std::move(entry));
  }
  // Orvane's own: an entry that starts orvane.
  const auto registered = std::string(kUserFolder) + "orvane.desktop";
  if (const auto text = files_.Contents(registered); text && text->starts_with("orvane ")) {
    platform::StartupEntry own;
    own.name = "orvane.desktop";
    own.where = registered;
    // 7 is the length of "orvane "; the argument runs to the end of the first line.
    own.words = {"/sim/bin/orvane", text->substr(7, text->find('\n') - 7)};
    own.command = "/sim/bin/orvane '" + own.words[1] + "'";
    own.written = own.command;
    entries.push_back(std::move(own));
  }
  // Entries are sorted by name with std::ranges::sort, which does not keep the order of equal
  // names.
  std::ranges::sort(entries, {}, &platform::StartupEntry::name);
  return {std::move(entries), {}};
}

platform::Registration SimLogIn::Registering(const std::string& arguments) {
  const auto target = std::string(kUserFolder) + "orvane.desktop";
  platform::Registration registration;
  // The expected text is what the file holds now, which is empty when there is no file yet.
  registration.change = {target, files_.Contents(target), "orvane " + arguments + "\n"};
  return registration;
}

platform::Result<platform::StartupChange> SimLogIn::Stopping(const platform::StartupEntry& entry,
                                                           const std::string& mark) {
  const auto target = std::string(kUserFolder) + entry.name;
  const auto before = files_.Contents(target);
  // The stop line goes in front of the file's current text, or in front of the entry's own text
  // when the user's folder has no such file.
  return {{target, before, "stopped for " + mark + "\n" + before.value_or("entry " + entry.name + "\n")}, {}};
}

platform::Result<std::optional<std::string>> SimLogIn::Read(const std::string& target) {
  if (const auto failing = failing_reads_.find(target); failing != failing_reads_.end()) {
    return {std::nullopt, failing->second};
  }
  return {files_.Contents(target), {}};
}

std::error_code SimLogIn::Change(const std::string& target, const std::optional<std::string>& expected,
                                const std::optional<std::string>& content) {
  // Checks run in a fixed order: scripted failure, kill countdown, meanwhile action, then the
  // comparison; a scripted failure does not count down.
  if (const auto failing = failing_.find(target); failing != failing_.end()) return failing->second;
  // After EndAtChange(2), the first change counts down to 1 and goes through; the second throws
  // before the file is touched.
  if (end_at_ && --*end_at_ == 0) throw ProgramEnded{-9};  // as when the process is killed
  // The meanwhile action is extracted from the map, so it runs only once.
  if (const auto meanwhile = meanwhile_.extract(target)) meanwhile.mapped()();
  // The change is made only if the file still holds `expected`, where empty means no file.
  if (files_.Contents(target) != expected) return platform::ChangedMeanwhile();
  // The former text is kept for Undo and ClearLeftovers until Commit clears it.
  kept_.emplace_back(target, files_.Contents(target));
  files_.SetContents(target, content);
  return {};
}

std::error_code SimLogIn::Undo(const std::string& target) {
  if (const auto failing = failing_undos_.find(target); failing != failing_undos_.end()) {
    return failing->second;
  }
  // The newest kept text for the target is put back first.
  const auto found = std::find_if(kept_.rbegin(), kept_.rend(), [&](const auto& kept) { return kept.first == target; });
  if (found == kept_.rend()) return std::make_error_code(std::errc::invalid_argument);
  files_.SetContents(target, found->second);
  // `std::next(found).base()` points at the same element as the reverse iterator `found`.
  kept_.erase(std::next(found).base());
  return {};
}

platform::Result<std::vector<std::string>> SimFiles::Adoptions() {
  std::vector<std::string> manifests;
  for (const auto& [path, contents] : Snapshot()) {
    if (path.starts_with("/sim/state/orvane/adopted/") && path.ends_with(".jsonl")) manifests.push_back(path);
  }
  return {manifests, {}};
}

std::string SimFiles::ManifestOf(const std::string& absolute, bool) {
  // The second argument is ignored; the manifest's name comes from the list's key.
  return "/sim/state/orvane/adopted/" + platform::ListKey(absolute) + ".jsonl";
}

// --- SimRecords --------------------------------------------------------------------

std::error_code SimRecords::Begin(std::string_view line, std::size_t keep) {
  if (log_) log_->Add("begin the record");
  if (failure_) return failure_;
  auto runs = Runs().first;
  // The new run's number comes from the existing run names.
  current_ = platform::RunName(platform::NextRunNumber(runs));
  records_[current_] = std::string(line);
  // The new run goes first, in newest-first order, so pruning counts it and keeps `current_`.
  runs.insert(runs.begin(), current_);
  for (const auto& old : platform::RunsToPrune(runs, current_, keep)) records_.erase(old);
  return {};
}

std::error_code SimRecords::Measure(int line, std::uint64_t pid, const std::string& scope, Millis window) {
  if (log_) log_->Add("measure line " + std::to_string(line));
  if (measure_failure_) return measure_failure_;
  measured_.push_back({line, pid, scope, window});
  return {};
}

std::error_code SimRecords::Append(std::string_view line) {
  if (log_) log_->Add("record");
  // With PruneAfter(2), two appends succeed; the third erases the record first and fails. The
  // counter then goes below zero, so the erase happens once.
  if (prune_after_ && (*prune_after_)-- == 0) records_.erase(current_);
  // Appending without a successful Begin, or after pruning, fails as a missing file.
  if (current_.empty() || !records_.contains(current_)) {
    return std::make_error_code(std::errc::no_such_file_or_directory);
  }
  records_[current_] += line;
  return {};
}

platform::Result<std::vector<std::string>> SimRecords::Runs() {
  std::vector<std::string> runs;
  for (const auto& [name, text] : records_) runs.push_back(name);
  // The map gives runs in name order; SortNewestFirst reorders them.
  platform::SortNewestFirst(runs);
  return {runs, {}};
}

platform::Result<std::string> SimRecords::Read(const std::string& run) {
  const auto found = records_.find(run);
  if (found == records_.end()) return {{}, std::make_error_code(std::errc::no_such_file_or_directory)};
  return {found->second, {}};
}

// --- SimExaminer and SimPlatform -------------------------------------------------

std::vector<platform::OthersCanChange> SimExaminer::WhoElseCanChange(const std::string& path) {
  const auto found = others_.find(path);
  // A path that is not scripted gives no one else.
  return found == others_.end() ? std::vector<platform::OthersCanChange>{} : found->second;
}

// The brief is the whole output passed through BoxText.
std::string SimPlatform::brief() const { return platform::BoxText(output()); }

}  // namespace orvane::sim
