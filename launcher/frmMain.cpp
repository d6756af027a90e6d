#include "launcher/frmMain.h"

namespace orvane {

namespace {

// The user's guide, Readme.txt, has the section these texts point to.
constexpr std::string_view kNoArguments =
    "No command line information was providede.\r\n"
    "Please read the 'Readme.txt' file, Section II-C for further "
    "information...Ending";
constexpr std::string_view kListFileUnusable =
    "The file you specified in the command line does not exist...did you "
    "give the correct and full path of file?\r\n"
    "Please refer to section II-C of the 'Readme.txt' file...Ending";
constexpr std::string_view kListEmpty =
    "That file you specified did not even contain 1 line of data...who you "
    "trying to fool? :)...Ending";

}  // namespace

void frmMain::Load() {
  using platform::ExitStatus;
  if (platform_.ArgumentString().empty()) {
    platform_.ShowMessage(kAppTitle, kNoArguments);
    main_.EndProgram(ExitStatus::no_arguments);
  }
  main_.ParseArguments();
  if (!main_.ListFileUsable(main_.strListPath)) {
    platform_.ShowMessage(kAppTitle, kListFileUnusable);
    main_.EndProgram(ExitStatus::list_file_unusable);
  }
  main_.LoadLaunchList();
  if (main_.strCommands.empty()) {
    platform_.ShowMessage(kAppTitle, kListEmpty);
    main_.EndProgram(ExitStatus::list_empty);
  }
  // The first program starts now; the timer is enabled only after the last
  // message box start-up can show, so no tick can arrive during start-up.
  main_.intNextIndex = 0;
  main_.LaunchNext(main_.intNextIndex);
  platform_.tmrDelay().SetEnabled(true);
}

void frmMain::tmrDelay_Timer() { main_.LaunchNext(main_.intNextIndex); }

}  // namespace orvane
