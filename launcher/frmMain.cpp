#include "launcher/frmMain.h"

#include "launcher/check.h"
#include "launcher/report.h"
#include "launcher/text.h"
#include "launcher/words.h"

namespace orvane {

void frmMain::AnswerOptions() {
  if (!options_.usage_error.empty()) {
    roles_.run.WriteError(words::UsageError(options_.usage_error), true);
    main_.EndProgram(ExitStatus::usage_error);
  }
  if (options_.help) {
    roles_.run.WriteOutput(UsageText());
    main_.EndProgram(ExitStatus::launched_all);
  }
  if (options_.version) {
    roles_.run.WriteOutput(std::string(kVersion) + "\n");
    main_.EndProgram(ExitStatus::launched_all);
  }
  if (options_.report) ShowReport();
}

void frmMain::ShowReport() {
  // Of the given list's runs alone, when a list is given.
  const auto arguments = roles_.run.ArgumentString();
  const auto list = arguments.empty() ? std::string() : std::string(SplitFields(arguments).front());
  int wanted = *options_.report;
  for (const auto& name : roles_.records.Runs()) {
    const auto [text, error] = roles_.records.Read(name);
    const auto run = error ? std::nullopt : ReadRecord(text);
    if (!run || (!list.empty() && run->list != list) || --wanted > 0) continue;
    const auto quoting = roles_.files.PathQuoting();
    roles_.run.WriteOutput(options_.json ? text : options_.svg ? ReportSvg(*run) : ReportText(*run, quoting));
    main_.EndProgram(ExitStatus::launched_all);
  }
  roles_.run.WriteError(words::NoSuchRun(*options_.report, list, roles_.records.Folder(), roles_.files.PathQuoting()),
                        true);
  main_.EndProgram(ExitStatus::no_such_run);
}

void frmMain::Refuse(std::string_view message, const std::string& detail, ExitStatus status) {
  if (options_.check) {
    roles_.run.WriteError(std::string(message) + "\n" + (detail.empty() ? "" : detail + "\n"), true);
  } else {
    roles_.run.ShowMessage(words::kAppTitle, message, detail);
  }
  main_.EndProgram(status);
}

void frmMain::RefuseEmptyList() {
  Refuse(words::kListEmpty,
         words::WhyEmpty(main_.strListPath, main_.LinesRead(), main_.ReadError(), roles_.files.PathQuoting()),
         ExitStatus::list_empty);
}

void frmMain::Load() {
  const auto began = roles_.run.Now();
  AnswerOptions();
  if (roles_.run.ArgumentString().empty()) Refuse(words::kNoArguments, {}, ExitStatus::no_arguments);
  main_.ParseArguments();
  if (!main_.ListFileUsable(main_.strListPath)) {
    Refuse(words::kListFileUnusable,
           words::WhyUnusable(main_.strListPath, main_.ListFileFound(), roles_.run.GuideLocation(),
                              roles_.files.PathQuoting()),
           ExitStatus::list_file_unusable);
  }
  if (options_.check) CheckList();
  main_.LoadLaunchList();
  if (main_.strCommands.empty()) RefuseEmptyList();
  // With settling, each pause is the least wait before the next program.
  if (options_.settle) roles_.run.tmrDelay().HoldTicksWhileSwamped(*options_.settle);
  main_.Record().Begin(began, main_.strListPath);
  // The first program starts now; the timer is enabled only after the last
  // message box start-up can show, so no tick can arrive during start-up.
  main_.intNextIndex = 0;
  if (main_.FollowsPrograms()) roles_.readiness.FollowPrograms();
  auto& timer = roles_.run.tmrDelay();
  if (!main_.ConditionsOf(0).empty()) {
    // A first program that waits for something: the first tick starts it.
    timer.SetInterval(kFirstWaitsFor);
    main_.HoldForConditions(0);
  } else {
    main_.LaunchNext(main_.intNextIndex);
  }
  timer.SetEnabled(true);
}

void frmMain::CheckList() {
  ListCheck check(roles_, options_);
  main_.LoadLaunchList([&](int line, const ListLine& what) { check.Note(line, what, main_.intDefaultSecs); });
  if (main_.strCommands.empty()) RefuseEmptyList();
  const auto report = check.Make(main_);
  roles_.run.WriteOutput(options_.json ? RenderJson(report) : RenderText(report));
  main_.EndProgram(report.problems.empty() ? ExitStatus::launched_all : ExitStatus::check_found_problems);
}

void frmMain::tmrDelay_Timer() { main_.LaunchNext(main_.intNextIndex); }

void frmMain::NoWindow(std::error_code why) {
  roles_.run.ShowMessage(words::kAppTitle, words::NoWindow(why), {});
  main_.EndProgram(ExitStatus::no_main_window);
}

}  // namespace orvane
