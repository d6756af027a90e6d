// What --check shows: the schedule a run of the list would follow, line by
// line, with where each pause comes from, what each command would hand the
// system, and the problems found, as text or as JSON lines.
#pragma once

#include <string>
#include <vector>

#include "launcher/delays.h"
#include "launcher/list_lines.h"
#include "launcher/modMain.h"
#include "launcher/options.h"
#include "platform/platform.h"

namespace orvane {

class ListCheck {
 public:
  ListCheck(platform::Platform& platform, const Options& options)
      : platform_(platform), options_(options) {}

  // Hears each line as the list is read (modMain::LoadLaunchList).
  void Note(int line, const ListLine& what, std::int16_t default_secs);

  struct Report {
    std::string text;   // the whole report
    std::string brief;  // its summary and problems, where the whole cannot be shown
    bool problems = false;
  };
  // The report on the list `state` read, once it has read it.
  Report Make(const modMain& state);

 private:
  struct Line {
    bool names_program = false;
    bool comment = false;
    bool star_in_command = false;
    bool valid_utf8 = true;
    bool has_pause = false;
    std::string pause_shown;
    DelayChoice delay;
  };
  struct Problem {
    int line;  // from 1; 0 for the file itself
    std::string text;
  };

  // `found`: what CheckCommand said of a program line's command, looked up
  // once by the caller; null when the line names no program.
  std::vector<std::string> LineProblems(const Line& line, const std::string& command, bool too_long,
                                        const platform::CommandCheck* found);

  platform::Platform& platform_;
  const Options& options_;
  std::vector<Line> lines_;
  std::vector<Problem> later_problems_;  // of lines past the last program
  int ignored_lines_ = 0, ignored_programs_ = 0;
};

// A text as a JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace orvane
