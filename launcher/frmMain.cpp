#include "launcher/frmMain.h"

#include "launcher/words.h"

namespace orvane {

ExitStatus frmMain::Refuse(std::string_view message, const std::string& detail, ExitStatus status) {
  roles_.run.ShowMessage(words::kAppTitle, message, detail);
  return status;
}

// A start-up that ends the run returns its status; the run ends here alone.
void frmMain::Load() {
  if (const auto ended = StartUp()) main_.EndProgram(*ended);
}

std::optional<ExitStatus> frmMain::StartUp() {
  const auto began = roles_.run.Now();
  if (const auto answered = main_.AnswerOptions()) return answered;
  if (roles_.run.ArgumentString().empty()) return Refuse(words::kNoArguments, {}, ExitStatus::no_arguments);
  main_.ParseArguments();
  if (!main_.ListFileUsable(main_.strListPath)) {
    return Refuse(words::kListFileUnusable, main_.WhyUnusable(), ExitStatus::list_file_unusable);
  }
  main_.LoadLaunchList();
  if (main_.strCommands.empty()) return Refuse(words::kListEmpty, main_.WhyEmpty(), ExitStatus::list_empty);
  // One run of a list at a time: a second one (a log-in that starts the list
  // two ways) would start every program twice.
  const auto path = roles_.files.AbsolutePath(main_.strListPath);
  main_.Record().Begin(began, main_.strListPath, path);
  if (const auto lock = roles_.files.HoldRun(path); lock.state == platform::ListLock::State::busy) {
    roles_.run.WriteError(words::AlreadyRunning(main_.strListPath, lock.holder, roles_.files.PathQuoting()), false);
    return ExitStatus::already_running;
  } else if (lock.state == platform::ListLock::State::unavailable) {
    // The run goes on, as a log-in needs its programs, but not in silence.
    roles_.run.WriteError(words::NoRunLock(main_.strListPath, lock.error, roles_.files.PathQuoting()), false);
    main_.Record().Unlocked(lock.error);
  }
  // With settling, each pause is the least wait before the next program.
  if (options_.settle) roles_.run.Holds().WhileSwamped(*options_.settle);
  // The first program starts now; the timer is enabled only after the last
  // message box start-up can show, so no tick can arrive during start-up.
  main_.intNextIndex = 0;
  // Only what needs the adopted entries' names reads them before the first
  // start: a place of its own for each program, a window known by its entry.
  if (main_.WaitsForWindows() || roles_.programs.GivesPlaces()) main_.LearnAdoptedLines(path);
  if (main_.FollowsPrograms()) roles_.readiness.FollowPrograms(main_.WaitsForWindows());
  auto& timer = roles_.run.tmrDelay();
  if (!main_.ConditionsOf(0).empty()) {
    // A first program that waits for something: the first tick starts it.
    timer.SetInterval(kFirstWaitsFor);
    main_.HoldForConditions(0);
  } else {
    main_.LaunchNext(main_.intNextIndex);
  }
  timer.SetEnabled(true);
  return std::nullopt;
}

void frmMain::tmrDelay_Timer() { main_.LaunchNext(main_.intNextIndex); }

void frmMain::NoWindow(std::error_code why) {
  main_.EndProgram(Refuse(words::NoWindow(why), {}, ExitStatus::no_main_window));
}

}  // namespace orvane
