#include "launcher/frmModes.h"

#include "launcher/adopt.h"
#include "launcher/check.h"
#include "launcher/report.h"
#include "launcher/suggest.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

// Each mode answers and returns its status; the program ends here alone,
// once every owner of a file, a lock or a change set has let go of it.
void frmModes::Load() { main_.EndProgram(Answer()); }

ExitStatus frmModes::Answer() {
  if (const auto answered = main_.AnswerOptions()) return *answered;
  switch (options_.mode()) {
    case Mode::report:
      return ShowReport();
    case Mode::check:
      break;
    case Mode::adopt:
    case Mode::restore:
      return AdoptOrRestore();
    case Mode::run:
      roles_.run.WriteError(words::UsageError("this program answers --check, --report, --adopt and --restore for "
                                              "orvane; run lists with orvane itself"),
                            true);
      return ExitStatus::usage_error;
  }
  if (roles_.run.ArgumentString().empty()) return Refuse(words::kNoArguments, {}, ExitStatus::no_arguments);
  main_.ParseArguments();
  if (!main_.ListFileUsable(main_.strListPath)) {
    return Refuse(words::kListFileUnusable, main_.WhyUnusable(), ExitStatus::list_file_unusable);
  }
  return CheckList();
}

ExitStatus frmModes::AdoptOrRestore() {
  Adoption adoption(roles_, more_, options_, main_);
  // --restore with no list hands back every list's adoption.
  if (options_.restore && roles_.run.ArgumentString().empty()) return adoption.Restore();
  if (roles_.run.ArgumentString().empty()) return Refuse(words::kNoArguments, {}, ExitStatus::no_arguments);
  main_.ParseArguments();
  // The list may be missing (adopting makes it) or empty; not a folder, a
  // hidden file or a device, which no run would take.
  main_.ListFileUsable(main_.strListPath);
  using Is = platform::ListFileFacts::Is;
  const auto& found = main_.ListFileFound();
  // A ~ that reached orvane in quotes is no home folder: adopting would make
  // a folder named ~ and a list nothing reads at log-in.
  const bool quoted_tilde = found.is == Is::missing && main_.strListPath.starts_with('~');
  if (quoted_tilde || (found.is != Is::missing && (found.is != Is::file || found.hidden))) {
    return Refuse(words::kListFileUnusable, main_.WhyUnusable(), ExitStatus::list_file_unusable);
  }
  if (found.is == Is::file) {
    main_.LoadLaunchList();
    if (main_.ReadError()) return Refuse(words::kListEmpty, main_.WhyEmpty(), ExitStatus::list_empty);
  }
  return options_.adopt ? adoption.Adopt() : adoption.Restore();
}

ExitStatus frmModes::Refuse(std::string_view message, const std::string& detail, ExitStatus status) {
  roles_.run.WriteError(std::string(message) + "\n" + (detail.empty() ? "" : detail + "\n"), true);
  return status;
}

ExitStatus frmModes::CheckList() {
  ListCheck check(roles_, more_, options_);
  main_.LoadLaunchList([&](int line, const ListLine& what) { check.Note(line, what, main_.intDefaultSecs); });
  if (main_.strCommands.empty()) return Refuse(words::kListEmpty, main_.WhyEmpty(), ExitStatus::list_empty);
  const auto report = check.Make(main_);
  roles_.run.WriteOutput(options_.json ? RenderJson(report) : RenderText(report));
  // What the list's programs cost at log-in, once it says anything: one line.
  if (!options_.json && !options_.adopt) {
    const auto found = SuggestionsFor(KeptRuns());
    if (found && found->log_ins >= kLogInsToSuggest && (!found->changes.empty() || !found->notes.empty())) {
      roles_.run.WriteOutput(words::SuggestionsExist(found->log_ins, main_.strListPath, roles_.files.PathQuoting()));
    }
  }
  return report.problems.empty() ? ExitStatus::launched_all : ExitStatus::check_found_problems;
}

ExitStatus frmModes::ShowReport() {
  // Of the given list's runs alone, when a list is given: the same file
  // however it is named, as the run recorded it.
  const auto arguments = roles_.run.ArgumentString();
  const auto list = arguments.empty() ? std::string() : std::string(SplitFields(arguments).front());
  const auto path = list.empty() ? std::string() : roles_.files.AbsolutePath(list);
  if (options_.suggest && list.empty()) {
    roles_.run.WriteError(words::UsageError("--suggest needs the list: orvane --report --suggest LISTFILE"), true);
    return ExitStatus::usage_error;
  }
  int wanted = *options_.report;
  const auto [runs, unreadable] = roles_.records.Runs();
  if (unreadable) {
    roles_.run.WriteError(words::RecordsUnreadable(roles_.records.Folder(), unreadable, roles_.files.PathQuoting()),
                          true);
    return ExitStatus::no_such_run;
  }
  const auto quoting = roles_.files.PathQuoting();
  const auto kept = KeptRuns();
  if (options_.suggest) return ShowSuggestions(kept);
  const auto show = [&](const std::string& text, const RecordedRun& run, const std::vector<std::string>& refused) {
    // The kept runs of the same list: what each program cost across log-ins.
    std::vector<RecordedRun> history;
    for (const auto& [other_text, other] : kept) {
      if (SameList(other, run.list, run.path)) history.push_back(other);
    }
    auto shown = options_.json ? RecordJson(text) : options_.svg ? ReportSvg(run) : ReportText(run, quoting, history);
    if (!options_.json && !options_.svg) {
      for (const auto& when : refused) shown += words::RefusedSince(when);
    }
    roles_.run.WriteOutput(shown);
    return ExitStatus::launched_all;
  };
  // A run refused because the list was running already started nothing:
  // the run it deferred to is the one to show, the refusal a note to it.
  std::vector<std::string> refused;
  std::optional<std::pair<std::string, RecordedRun>> only_refused;
  for (const auto& [text, read] : kept) {
    const auto* run = &read;
    if (!list.empty() && !SameList(*run, list, path)) continue;
    if (run->status == static_cast<int>(ExitStatus::already_running) && run->lines.empty()) {
      if (wanted == 1) refused.push_back(run->started);
      if (!only_refused) only_refused.emplace(text, *run);
      continue;
    }
    if (--wanted > 0) continue;
    return show(text, *run, refused);
  }
  if (only_refused && *options_.report == 1) return show(only_refused->first, only_refused->second, {});
  roles_.run.WriteError(words::NoSuchRun(*options_.report, list, roles_.records.Folder(), roles_.files.PathQuoting()),
                        true);
  return ExitStatus::no_such_run;
}

std::vector<std::pair<std::string, RecordedRun>> frmModes::KeptRuns() {
  std::vector<std::pair<std::string, RecordedRun>> kept;
  for (const auto& name : roles_.records.Runs().first) {
    const auto [text, error] = roles_.records.Read(name);
    if (auto run = error ? std::nullopt : ReadRecord(text)) kept.emplace_back(text, std::move(*run));
  }
  return kept;
}

std::optional<Suggestions> frmModes::SuggestionsFor(const std::vector<std::pair<std::string, RecordedRun>>& kept) {
  const auto path = roles_.files.AbsolutePath(main_.strListPath);
  std::vector<RecordedRun> history;
  for (const auto& [text, run] : kept) {
    if (run.path == path) history.push_back(run);
  }
  std::vector<std::string> lines(1);
  const auto error = roles_.files.ReadLines(main_.strListPath, [&](std::string_view piece, bool line_ends) {
    lines.back() += piece;
    if (line_ends) lines.emplace_back();
    return true;
  });
  if (error) return std::nullopt;
  if (lines.back().empty()) lines.pop_back();
  return Suggest(history, lines);
}

ExitStatus frmModes::ShowSuggestions(const std::vector<std::pair<std::string, RecordedRun>>& kept) {
  main_.ParseArguments();
  if (!main_.ListFileUsable(main_.strListPath)) {
    return Refuse(words::kListFileUnusable, main_.WhyUnusable(), ExitStatus::list_file_unusable);
  }
  const auto found = SuggestionsFor(kept);
  if (!found) return Refuse(words::kListFileUnusable, main_.WhyUnusable(), ExitStatus::list_file_unusable);
  roles_.run.WriteOutput(SuggestionsText(*found, main_.strListPath, roles_.files.PathQuoting()));
  return ExitStatus::launched_all;
}

void frmModes::NoWindow(std::error_code why) {
  roles_.run.ShowMessage(words::kAppTitle, words::NoWindow(why), {});
  main_.EndProgram(ExitStatus::no_main_window);
}

}  // namespace orvane
