#include "launcher/frmMain.h"

#include "launcher/check.h"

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

// A path exactly as received, in single quotes so that blanks and quotes
// show; a quote in it is written '\''.
std::string Quoted(std::string_view path) {
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string_view Reason(platform::ListFileTrouble trouble) {
  using platform::ListFileTrouble;
  switch (trouble) {
    case ListFileTrouble::not_found: return "not found";
    case ListFileTrouble::directory: return "a directory, not a file";
    case ListFileTrouble::not_regular: return "not a regular file (a device, pipe or socket)";
    case ListFileTrouble::hidden: return "a hidden file";
    case ListFileTrouble::empty: return "empty";
    case ListFileTrouble::no_permission: return "no permission to read it";
    case ListFileTrouble::unreadable:
    case ListFileTrouble::none: break;
  }
  return "it cannot be read";
}

// With the message's text as it stands, for standard error.
std::string LineFeeds(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) != "\r\n") shown += text[at];
  }
  return shown;
}

}  // namespace

void frmMain::AnswerOptions() {
  using platform::ExitStatus;
  if (!options_.usage_error.empty()) {
    platform_.WriteError("orvane: " + options_.usage_error + "\nTry 'orvane --help' for more information.\n",
                         true);
    main_.EndProgram(ExitStatus::usage_error);
  }
  if (options_.help) {
    platform_.WriteOutput(UsageText(), {});
    main_.EndProgram(ExitStatus::launched_all);
  }
  if (options_.version) {
    platform_.WriteOutput(std::string(kVersion) + "\n", {});
    main_.EndProgram(ExitStatus::launched_all);
  }
}

void frmMain::Refuse(std::string_view message, const std::string& detail, platform::ExitStatus status) {
  if (options_.check) {
    platform_.WriteError(LineFeeds(message) + "\n" + (detail.empty() ? "" : detail + "\n"), true);
  } else {
    platform_.ShowMessage(kAppTitle, message, detail);
  }
  main_.EndProgram(status);
}

std::string frmMain::WhyUnusable() const {
  const auto& path = main_.strListPath;
  const auto trouble = platform_.DescribeListFile(path);
  std::string why = "orvane: list file " + Quoted(path) + ": " + std::string(Reason(trouble));
  if (trouble == platform::ListFileTrouble::hidden) {
    const auto name = path.substr(path.find_last_of("/\\") + 1);
    why += name.starts_with('.') ? " (its name starts with a dot)" : " (marked hidden or system)";
  }
  // What people most often get wrong in the path itself.
  if (path.starts_with('~')) why += "; a ~ in quotes is no home folder: write the full path";
  if (path.starts_with('"') || path.starts_with('\'')) why += "; quotes that reach orvane are part of the path";
  if (path.ends_with(' ')) why += "; the path ends with a blank, perhaps the one before the bar";
  if (path.starts_with(' ')) why += "; the path begins with a blank";
  return why + ". See " + platform_.GuideLocation() + ", section II-C.";
}

std::string frmMain::WhyEmpty() const {
  const auto path = Quoted(main_.strListPath);
  if (const auto error = main_.ReadError()) {
    return "orvane: list file " + path + " could not be read to its end: " + error.message() + ".";
  }
  const auto lines = main_.LinesRead();
  return "orvane: list file " + path + ": none of its " + std::to_string(lines) +
         (lines == 1 ? " line" : " lines") +
         " names a program: each is empty, a comment, or has only spaces before its bar.";
}

void frmMain::Load() {
  using platform::ExitStatus;
  AnswerOptions();
  if (platform_.ArgumentString().empty()) Refuse(kNoArguments, {}, ExitStatus::no_arguments);
  main_.ParseArguments();
  if (!main_.ListFileUsable(main_.strListPath)) {
    Refuse(kListFileUnusable, WhyUnusable(), ExitStatus::list_file_unusable);
  }
  if (options_.check) CheckList();
  main_.LoadLaunchList();
  if (main_.strCommands.empty()) Refuse(kListEmpty, WhyEmpty(), ExitStatus::list_empty);
  // With settling, each pause is the least wait before the next program.
  if (options_.settle) platform_.tmrDelay().HoldTicksWhileSwamped(*options_.settle);
  // The first program starts now; the timer is enabled only after the last
  // message box start-up can show, so no tick can arrive during start-up.
  main_.intNextIndex = 0;
  main_.LaunchNext(main_.intNextIndex);
  platform_.tmrDelay().SetEnabled(true);
}

void frmMain::CheckList() {
  using platform::ExitStatus;
  ListCheck check(platform_, options_);
  main_.LoadLaunchList([&](int line, const ListLine& what) { check.Note(line, what, main_.intDefaultSecs); });
  if (main_.strCommands.empty()) Refuse(kListEmpty, WhyEmpty(), ExitStatus::list_empty);
  const auto report = check.Make(main_);
  platform_.WriteOutput(report.text, report.brief);
  main_.EndProgram(report.problems ? ExitStatus::check_found_problems : ExitStatus::launched_all);
}

void frmMain::tmrDelay_Timer() { main_.LaunchNext(main_.intNextIndex); }

}  // namespace orvane
