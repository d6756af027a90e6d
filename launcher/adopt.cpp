#include "launcher/adopt.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "launcher/delays.h"
#include "launcher/json.h"
#include "launcher/manifest.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

namespace {

using platform::StartupChange;
using platform::StartupEntry;

// Each adopted line's pause where the command line gives no default.
constexpr std::int64_t kAdoptedPauseMs = 2000;

}  // namespace

bool AListCanWait(std::int64_t delay_s) {
  return delay_s * 1000 <= std::int64_t{kMaxSlots - 2} * kFallbackDelayMs + kMaxDelayMs;
}

std::string WhyNoLineStarts(const StartupEntry& entry, const platform::CommandLookup& found,
                            platform::Programs& programs, platform::Examiner& examiner) {
  if (entry.trouble != StartupEntry::Trouble::none) return words::EntryTrouble(entry);
  if (auto unfit = words::ListCannotHold(entry.command, programs.LongestCommand()); !unfit.empty()) return unfit;
  // A document, or a path whose variables the system never expands: the
  // line would fail where the desktop starts something.
  if (const auto why = examiner.CanRun(found); why.trouble != platform::CommandTrouble::none) {
    return words::NoLineRuns(words::CommandProblem(found, why, programs.LongestCommand()));
  }
  return {};
}

std::vector<std::string> WaysItStarts(const std::string& list, const std::vector<StartupEntry>& entries,
                                      const std::vector<platform::OtherStart>& others, platform::ListFiles& files) {
  const auto starts_list = [&](const std::string& given) {
    const auto fields = SplitFields(given);
    return !fields.empty() && !fields.front().empty() && files.AbsolutePath(std::string(fields.front())) == list;
  };
  std::vector<std::string> ways;
  for (const auto& entry : entries) {
    const auto given = OrvaneArguments(entry.words);
    if (given && entry.off == StartupEntry::Off::none && starts_list(*given)) ways.push_back(entry.where);
  }
  for (const auto& other : others) {
    if (starts_list(other.arguments)) ways.push_back(other.where);
  }
  return ways;
}

// --- Adopting -------------------------------------------------------------------------

AdoptionPlan Adoption::Plan(const std::vector<StartupEntry>& entries) {
  AdoptionPlan plan;
  plan.list = list_;
  auto& login = more_.login;
  std::error_code list_unread;
  std::tie(plan.list_before, list_unread) = login.Read(list_);
  if (list_unread) {
    // Taken for "no list", the user's lines would be lost to the adopted ones.
    plan.refused = words::ListUnread(list_, list_unread, roles_.files.PathQuoting());
    return plan;
  }

  // How the list starts at log-in already, and what else starts orvane.
  const auto arguments =
      list_ + (UsableDefault(main_.intDefaultSecs) ? "|" + std::to_string(main_.intDefaultSecs) : std::string());
  const auto ways = WaysItStarts(list_, entries, login.OtherStarts(), roles_.files);
  for (const auto& way : ways) plan.notes.push_back(words::StartsAlready(way, roles_.files.PathQuoting()));
  const bool registered = !ways.empty();
  std::optional<StartupChange> registration;
  if (!registered) {
    auto registering = login.Registering(arguments);
    auto& change = registering.change;
    if (registering.trouble != platform::Registration::Trouble::none) {
      plan.refused = words::CannotRegister(registering, roles_.files.PathQuoting());
    } else if (change.before && change.before != change.after) {
      // Orvane's entry is one of a name: it may start another list, or be
      // the user's own; neither is replaced.
      const auto there = std::ranges::find(entries, FileName(change.target), &StartupEntry::name);
      const auto other = there != entries.end() ? OrvaneArguments(there->words) : std::nullopt;
      plan.refused = words::RegistrationTaken(change.target, other, roles_.files.PathQuoting());
      plan.refused_status = ExitStatus::conflict;
    } else if (!change.before) {
      registration = std::move(change);
    }
  }

  // The list's own program lines, by their words: an entry that starts the
  // same is only stopped.
  std::vector<std::vector<std::string>> listed;
  for (const auto& command : main_.strCommands) {
    listed.push_back(command.empty() ? std::vector<std::string>() : roles_.programs.LookUp(command).words);
  }

  // The lines, in the order of the entries' names, each with its pause.
  const auto pause_ms =
      UsableDefault(main_.intDefaultSecs) ? std::int64_t{main_.intDefaultSecs} * 1000 : kAdoptedPauseMs;
  auto delays = main_.intDelays;
  delays.resize(static_cast<std::size_t>(main_.LinesRead()), 0);
  std::string added;
  std::vector<StartupChange> stops;
  // An entry's delay promises only that it starts no earlier: the delayed
  // go after the others, soonest first, so that none holds back the rest.
  auto in_order = entries;
  std::ranges::stable_sort(in_order, {}, [](const StartupEntry& entry) {
    return std::pair(entry.delay_s.has_value(), entry.delay_s.value_or(0));
  });
  for (const auto& entry : in_order) {
    using Off = StartupEntry::Off;
    const auto left = [&](std::string why, bool named) { plan.left.push_back({entry, std::move(why), named}); };
    if (entry.adopted_for == list_) {
      left(words::AdoptedAlready(), false);
      continue;
    }
    if (!entry.adopted_for.empty()) {
      left(words::AdoptedFor(entry.adopted_for, roles_.files.PathQuoting()), false);
      continue;
    }
    if (OrvaneArguments(entry.words)) {
      left(words::StartsOrvane(), false);
      continue;
    }
    if (entry.off != Off::none) {
      left(words::EntryOff(entry), false);
      continue;
    }
    const auto found = roles_.programs.LookUp(entry.command);
    if (auto why = WhyNoLineStarts(entry, found, roles_.programs, more_.examiner); !why.empty()) {
      left(std::move(why), true);
      continue;
    }
    auto [stop, error] = login.Stopping(entry, list_);
    if (error) {
      left(words::CannotStop(error), true);
      continue;
    }
    // An entry of orvane's own entry's name (another package's) is hidden
    // by orvane's entry itself, as any file of the user's of a name hides
    // the machine's: its stop would overwrite orvane's entry.
    if (!registration || stop.target != registration->target) stops.push_back(std::move(stop));
    plan.stopped.push_back(entry.where);
    const auto same = std::ranges::find(listed, entry.words);
    if (same != listed.end()) {
      plan.notes.push_back(words::ListedAlready(entry.where, static_cast<int>(same - listed.begin()) + 1,
                                                roles_.files.PathQuoting()));
      continue;
    }
    AdoptedLine line;
    line.entry = entry;
    auto pause = pause_ms;
    if (entry.delay_s) {
      const std::int64_t wanted = std::int64_t{*entry.delay_s} * 1000;
      if (delays.empty()) {
        line.note = words::DelayNotKept(*entry.delay_s);
      } else {
        // A pause is at most 30 s; each empty line before it waits 5 s more.
        auto need = wanted - PlannedStarts(delays).back();
        const auto empty_lines =
            need > kMaxDelayMs ? (need - kMaxDelayMs + kFallbackDelayMs - 1) / kFallbackDelayMs : 0;
        if (std::ssize(delays) + empty_lines + 1 > kMaxSlots) {
          // The entry is not stopped: it keeps starting as it did.
          stops.pop_back();
          plan.stopped.pop_back();
          left(words::DelayTooLong(*entry.delay_s), true);
          continue;
        }
        added.append(static_cast<std::size_t>(empty_lines), '\n');
        delays.insert(delays.end(), static_cast<std::size_t>(empty_lines), 0);
        // Behind empty lines, the longest pause: what a list writes to wait
        // longer (--check takes such lines for that). It starts at most 5 s
        // later than it asked, never earlier.
        pause = empty_lines > 0 ? std::int64_t{kMaxDelayMs} : std::max(pause, need);
      }
    }
    delays.push_back(static_cast<std::int16_t>(pause));
    line.number = static_cast<int>(delays.size());
    line.text = entry.command + "|" + SecondsText(pause) + (entry.wants_tray ? "|tray" : "");
    line.words = found.words;
    added += line.text + "\n";
    plan.lines.push_back(std::move(line));
  }

  // The list's own comment and blank lines before the adopted ones each
  // hold them back: said, with what it costs, as they stay where they are.
  const auto existing = static_cast<std::size_t>(main_.LinesRead());
  const auto is_empty = [&](std::size_t slot) {
    return slot < existing && (slot >= main_.strCommands.size() || main_.strCommands[slot].empty());
  };
  if (!plan.lines.empty()) {
    std::vector<std::int16_t> without;
    std::size_t empty = 0;
    for (std::size_t slot = 0; slot < delays.size(); ++slot) {
      if (is_empty(slot)) {
        ++empty;
      } else {
        without.push_back(delays[slot]);
      }
    }
    const auto first = static_cast<std::size_t>(plan.lines.front().number - 1);
    const auto costs = PlannedStarts(delays)[first], would = PlannedStarts(without)[first - empty];
    if (empty > 0 && costs > would) plan.notes.push_back(words::CostlyComments(empty, costs, would));
  }

  // The list, its lines first and unchanged; then orvane's entry; then the
  // stops: a run stopped half-way starts a program twice rather than not
  // at all, and the next --adopt or --restore finishes.
  auto text = plan.list_before.value_or(std::string());
  const std::string_view end_of_line = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  if (!added.empty()) {
    if (!text.empty() && !text.ends_with('\n') && !text.ends_with('\r')) text += end_of_line;
    if (end_of_line != "\n") {
      std::string crlf;
      for (const char c : added) crlf += c == '\n' ? std::string(end_of_line) : std::string(1, c);
      added = crlf;
    }
    plan.list_after = text + added;
    plan.changes.push_back({list_, plan.list_before, plan.list_after});
  } else {
    plan.list_after = text;
  }
  // Orvane's entry, once the list names a program to start.
  if (registration && (!plan.lines.empty() || !stops.empty() || !main_.strCommands.empty())) {
    plan.registered = registration->target;
    plan.changes.push_back(std::move(*registration));
  }
  for (auto& stop : stops) plan.changes.push_back(std::move(stop));
  return plan;
}

std::error_code Adoption::Apply(const std::vector<StartupChange>& changes, std::string& failed, ChangeSet& set) {
  for (const auto& change : changes) {
    if (const auto error = set.Change(change.target, change.before, change.after)) {
      failed = change.target;
      return error;
    }
  }
  return {};
}

ExitStatus Adoption::FailAfter(const std::string& failed, std::error_code why, ChangeSet& set,
                               bool nothing_changed_words, bool first_records_the_rest) {
  const auto quoting = roles_.files.PathQuoting();
  // What could not be put back is still recorded in the manifest, which
  // therefore stays as it is: --restore hands it back.
  const auto stuck = set.Undo(first_records_the_rest);
  if (!stuck.empty()) return Fail(words::NotUndone(failed, why, stuck, shown_, quoting), ExitStatus::not_undone);
  const auto status = why == platform::ChangedMeanwhile() ? ExitStatus::conflict : ExitStatus::not_changed;
  const auto nothing = nothing_changed_words ? words::NothingChanged() : std::string();
  return Fail(words::NotChanged(failed, why, quoting) + nothing, status);
}

std::string Adoption::Outside(const Manifest& manifest) {
  for (const auto& change : manifest.changes) {
    const auto& target = change.change.target;
    if (change.list ? target != list_ : !more_.login.MayChange(target)) return target;
  }
  return {};
}

std::optional<ExitStatus> Adoption::FinishPending(Manifest& manifest) {
  const int batch = manifest.LastBatch();
  if (batch == 0 || manifest.done.contains(batch)) return std::nullopt;
  std::vector<StartupChange> rest;
  for (const auto& change : manifest.changes) {
    if (change.batch != batch) continue;
    more_.login.ClearLeftovers(change.change.target);
    const auto [now, error] = more_.login.Read(change.change.target);
    if (!error && now == change.change.before && now != change.change.after) rest.push_back(change.change);
  }
  std::string failed;
  ChangeSet set(more_.login);
  if (const auto error = Apply(rest, failed, set)) return FailAfter(failed, error, set, false);
  manifest.done.insert(batch);
  const auto finished = WriteManifest(manifest);
  if (const auto error = set.Change(manifest_, manifest_text_, finished)) {
    return FailAfter(manifest_, error, set, false);
  }
  manifest_text_ = finished;
  set.Commit();
  roles_.run.WriteError(words::FinishedPending(list_, roles_.files.PathQuoting()), false);
  return std::nullopt;
}

ExitStatus Adoption::Fail(const std::string& what, ExitStatus status) {
  roles_.run.WriteError(what, true);
  return status;
}

std::optional<ExitStatus> Adoption::HoldLocks() {
  const auto quoting = roles_.files.PathQuoting();
  // The entries and orvane's own are every list's: one --adopt or
  // --restore of the user's at a time.
  using State = platform::ListLock::State;
  if (const auto lock = roles_.files.HoldAdoptions(); lock.state == State::busy) {
    return Fail(words::AdoptingElsewhere(lock.holder), ExitStatus::already_running);
  } else if (lock.state == State::unavailable) {
    // The lock is in the state folder, which must be the user's alone.
    return Fail(words::NoStateFolder(roles_.records.Folder(), lock.error, quoting), ExitStatus::not_changed);
  }
  // No run of the list meanwhile, which would read it half-adopted.
  if (const auto lock = roles_.files.HoldRun(list_); lock.state == State::busy) {
    return Fail(words::BeingChanged(shown_, lock.holder, quoting), ExitStatus::already_running);
  }
  return std::nullopt;
}

ExitStatus Adoption::Adopt() {
  shown_ = main_.strListPath;
  list_ = roles_.files.AbsolutePath(shown_);
  const auto quoting = roles_.files.PathQuoting();
  Manifest manifest;
  if (!options_.check) {
    if (const auto stopped = HoldLocks()) return *stopped;
    manifest_ = roles_.files.ManifestOf(list_, true);
    if (manifest_.empty()) {
      return Fail(words::NoStateFolder(roles_.records.Folder(), {}, quoting), ExitStatus::not_changed);
    }
    // What a run killed while writing the manifest left beside it.
    more_.login.ClearLeftovers(manifest_);
    const auto [text, unread] = more_.login.Read(manifest_);
    if (unread) return Fail(words::NotRead(manifest_, unread, quoting), ExitStatus::not_changed);
    manifest_text_ = text;
    if (text) {
      auto read = ReadManifest(*text);
      if (!read) return Fail(words::ManifestDamaged(manifest_, quoting), ExitStatus::not_changed);
      manifest = std::move(*read);
      if (const auto outside = Outside(manifest); !outside.empty()) {
        return Fail(words::ManifestOutside(manifest_, outside, quoting), ExitStatus::not_changed);
      }
      if (const auto stopped = FinishPending(manifest)) return *stopped;
    }
  }
  const auto [entries, unread] = more_.login.Entries(list_);
  if (unread) {
    return Fail(words::EntriesUnread(unread), unread == std::errc::no_such_file_or_directory ? ExitStatus::part_missing
                                                                                      : ExitStatus::not_changed);
  }
  auto plan = Plan(entries);
  if (options_.check) {
    roles_.run.WriteOutput(options_.json ? AdoptionJson(plan) : AdoptionText(plan, false, quoting));
    // An entry left alone is named, and no problem of the list's.
    return plan.refused.empty() ? ExitStatus::launched_all : ExitStatus::check_found_problems;
  }
  if (!plan.refused.empty()) {
    roles_.run.WriteOutput(AdoptionText(plan, false, quoting));
    return Fail(plan.refused + "\n", plan.refused_status);
  }
  if (plan.changes.empty()) {
    roles_.run.WriteOutput(AdoptionText(plan, true, quoting));
    return ExitStatus::launched_all;
  }

  // The manifest first: whatever happens next, it says how to hand back.
  const int batch = manifest.LastBatch() + 1;
  if (batch == 1) {
    manifest.list = list_;
    manifest.list_before = plan.list_before;
  }
  for (const auto& change : plan.changes) manifest.changes.push_back({batch, change.target == list_, change});
  for (const auto& line : plan.lines) {
    manifest.lines.push_back({batch, line.number, line.entry.name, line.entry.where, line.entry.app_id});
  }
  const auto pending = WriteManifest(manifest);
  manifest.done.insert(batch);
  const auto finished = WriteManifest(manifest);
  // What adopting keeps, --restore must be able to read back.
  if (finished.size() > kLongestManifest) {
    roles_.run.WriteOutput(AdoptionText(plan, false, quoting));
    return Fail(words::TooBigToKeep(finished.size(), kLongestManifest), ExitStatus::not_changed);
  }
  std::string failed = manifest_;
  ChangeSet set(more_.login);
  auto error = set.Change(manifest_, manifest_text_, pending);
  if (!error) error = Apply(plan.changes, failed, set);
  if (!error) {
    failed = manifest_;
    error = set.Change(manifest_, pending, finished);
  }
  if (error) return FailAfter(failed, error, set, true, true);
  set.Commit();
  roles_.run.WriteOutput(AdoptionText(plan, true, quoting));
  return ExitStatus::launched_all;
}

// --- Handing back ------------------------------------------------------------------

std::optional<ExitStatus> Adoption::HandingBack(const Manifest& manifest, std::vector<HandBack>& files) {
  // Newest change first, so that a file changed twice ends as it first was.
  for (auto change = manifest.changes.rbegin(); change != manifest.changes.rend(); ++change) {
    if (change->list) continue;  // the list is the user's to keep
    const auto& [target, before, after] = change->change;
    auto file = std::ranges::find(files, target, &HandBack::target);
    if (file == files.end()) {
      auto [now, unread] = more_.login.Read(target);
      if (unread) return Fail(words::NotRead(target, unread, roles_.files.PathQuoting()), ExitStatus::not_changed);
      files.push_back({target, now, now, false});
      file = std::prev(files.end());
    }
    // Each change of it, back to the first: what it held before adopting.
    if (file->goal != after && file->goal != before) file->edited = true;
    file->goal = before;  // never made, handed back already, or made now
  }
  return std::nullopt;
}

ExitStatus Adoption::Restore() {
  if (!main_.strListPath.empty()) return RestoreList(roles_.files.AbsolutePath(main_.strListPath), main_.strListPath);
  // No list named: every list's adoption of the user's, as an uninstaller
  // needs; each is handed back whatever became of the others.
  const auto [manifests, unread] = roles_.files.Adoptions();
  const auto quoting = roles_.files.PathQuoting();
  if (unread) return Fail(words::NotRead(roles_.records.Folder(), unread, quoting), ExitStatus::not_changed);
  std::optional<ExitStatus> worst;
  for (const auto& manifest : manifests) {
    const auto [text, error] = more_.login.Read(manifest);
    const auto read = text && !error ? ReadManifest(*text) : std::nullopt;
    const auto status = read ? RestoreList(read->list, read->list)
                             : Fail(words::ManifestDamaged(manifest, quoting), ExitStatus::not_changed);
    if (!worst || *worst == ExitStatus::launched_all) worst = status;
  }
  if (!worst) return Fail(words::NothingAdopted(), ExitStatus::no_such_run);
  return *worst;
}

ExitStatus Adoption::RestoreList(const std::string& list, const std::string& shown) {
  list_ = list;
  shown_ = shown;
  const auto quoting = roles_.files.PathQuoting();
  if (const auto stopped = HoldLocks()) return *stopped;
  manifest_ = roles_.files.ManifestOf(list_, false);
  if (!manifest_.empty()) more_.login.ClearLeftovers(manifest_);
  const auto [text, unread] = manifest_.empty() ? platform::Result<std::optional<std::string>>{}
                                                : more_.login.Read(manifest_);
  if (unread) return Fail(words::NotRead(manifest_, unread, quoting), ExitStatus::not_changed);
  if (!text) return Fail(words::NoAdoption(shown_, quoting), ExitStatus::no_such_run);
  const auto manifest = ReadManifest(*text);
  if (!manifest) return Fail(words::ManifestDamaged(manifest_, quoting), ExitStatus::not_changed);
  if (const auto outside = Outside(*manifest); !outside.empty()) {
    return Fail(words::ManifestOutside(manifest_, outside, quoting), ExitStatus::not_changed);
  }

  // What a command killed half-way may have left beside each file goes
  // first, all of it: once this command changes a file, what it keeps beside
  // it to put it back is its own.
  for (const auto& change : manifest->changes) more_.login.ClearLeftovers(change.change.target);
  std::vector<HandBack> files;
  if (const auto stopped = HandingBack(*manifest, files)) return *stopped;
  std::vector<int> lines;
  for (const auto& line : manifest->lines) lines.push_back(line.number);

  // A file changed since adopting holds what the user made of it, and the
  // manifest the only copy of what it held before: neither is lost. Without
  // --force nothing is handed back, and the adoption stands whole.
  const bool edited = std::ranges::any_of(files, &HandBack::edited);
  if (edited && !options_.force) {
    const auto [entries, no_entries] = more_.login.Entries(list_);
    std::string told;
    for (const auto& file : files) {
      if (!file.edited) continue;
      const auto name = FileName(file.target);
      const auto entry = std::ranges::find(entries, name, &platform::StartupEntry::name);
      const bool starts_itself = !no_entries && entry != entries.end() && entry->where == file.target &&
                                 entry->off == platform::StartupEntry::Off::none && entry->adopted_for.empty();
      const auto line = std::ranges::find(manifest->lines, name, &Manifest::Line::entry);
      told += words::EditedSince(file.target, file.now.has_value(), starts_itself,
                                 line != manifest->lines.end() ? line->number : 0, quoting);
    }
    return Fail(told + words::RestoreForce(shown_, quoting), ExitStatus::conflict);
  }

  // Entries first and orvane's own last (newest change first): a command
  // stopped half-way starts a program twice rather than not at all.
  ChangeSet set(more_.login);
  std::vector<std::string> handed_back;
  std::vector<std::pair<std::string, std::string>> kept_beside;
  for (const auto& file : files) {
    if (file.goal == file.now) continue;
    if (file.edited && file.now) {
      const auto copy = FreeCopyName(file.target);
      if (copy.empty()) return FailAfter(file.target, std::make_error_code(std::errc::file_exists), set, true);
      if (const auto error = set.Change(copy, std::nullopt, file.now)) return FailAfter(copy, error, set, true);
      kept_beside.emplace_back(file.target, copy);
    }
    if (const auto error = set.Change(file.target, file.now, file.goal)) {
      return FailAfter(file.target, error, set, true);
    }
    handed_back.push_back(file.target);
  }
  // The list is the user's to keep, unless it still starts at log-in
  // another way (the installer's Run value, a systemd unit): its adopted
  // lines would then start each handed-back entry's program a second time.
  // Unchanged since adopting, it is put back as it was before.
  ListAfterRestore list_after;
  if (!lines.empty()) {
    const auto [entries, unread_entries] = more_.login.Entries(list_);
    for (const auto& way : WaysItStarts(list_, unread_entries ? std::vector<platform::StartupEntry>() : entries,
                                        more_.login.OtherStarts(), roles_.files)) {
      const bool ours = std::ranges::any_of(manifest->changes, [&](const auto& c) { return c.change.target == way; });
      if (!ours) list_after.other_ways.push_back(way);
    }
    const auto adopted = std::ranges::find_if(manifest->changes.rbegin(), manifest->changes.rend(),
                                              [](const Manifest::Change& c) { return c.list; });
    const auto [list_now, list_unread] = more_.login.Read(list_);
    if (!list_after.other_ways.empty() && adopted != manifest->changes.rend() && !list_unread &&
        list_now == adopted->change.after) {
      if (const auto error = set.Change(list_, list_now, manifest->list_before)) {
        return FailAfter(list_, error, set, true);
      }
      list_after.put_back = true;
    }
  }
  if (const auto error = set.Change(manifest_, text, std::nullopt)) return FailAfter(manifest_, error, set, true);
  set.Commit();
  roles_.run.WriteOutput(RestoredText(list_, handed_back, kept_beside, lines, list_after, quoting));
  return ExitStatus::launched_all;
}

std::string Adoption::FreeCopyName(const std::string& target) {
  const auto base = more_.login.EditedCopyOf(target);
  for (int number = 1; number <= 100; ++number) {
    auto name = number == 1 ? base : base + "-" + std::to_string(number);
    const auto [there, unread] = more_.login.Read(name);
    if (!unread && !there) return name;
  }
  return {};
}

}  // namespace orvane
