// What --check shows: the schedule a run of the list would follow, line by
// line, with where each pause comes from, what each command would hand the
// system, and the problems found.
//
// The check reads the list as a run does, then looks each program up with
// the run's own lookup and times each line with the run's own schedule
// (`PlannedStarts`). What it found is a `CheckReport`, which two renderers
// turn into text or JSON lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/conditions.h"
#include "launcher/delays.h"
#include "launcher/list_lines.h"
#include "launcher/modMain.h"
#include "launcher/options.h"
#include "platform/platform.h"

namespace orvane {

// One line of the list up to its last program, as the check found it.
struct CheckedLine {
  int number = 0;  // from 1
  LineKind kind = LineKind::blank;
  std::int64_t start_ms = 0;
  std::int64_t pause_ms = 0;
  std::string pause;    // how long, and where the pause comes from, in words
  std::string command;  // as written; empty but for programs
  bool too_long = false;
  platform::CommandLookup found;  // program lines: what a start hands the system
  platform::Runnable why;         // ... and what the system would say of it
  // What the program waits for, as written, and how each looks now.
  std::vector<std::string> conditions;
  std::vector<std::string> conditions_now;
  // `window`: the line of the program whose window it is, and its file's name.
  int window_of = 0;
  std::string window_of_name;
  std::vector<std::string> problems;
};

struct CheckReport {
  std::string list_path;
  std::int16_t default_secs = 0;  // as given; only 1 to 30 counts
  std::vector<CheckedLine> lines;
  // Every problem, each led by its line or "the list file".
  std::vector<std::string> problems;
  int programs = 0;
  std::int64_t last_start_ms = 0;
  // With --settle: pauses are the least wait, and what that means here.
  bool settle = false;
  std::string settle_note;
  // With lines that wait for something: what that means for their times.
  std::string waits_note;
  // Where its programs would run beside orvane here, in words.
  platform::Placement places;
  std::string places_note;
  // Where the list is started at log-in; why that cannot be told, if so.
  std::vector<std::string> starts_at_login;
  std::string login_note;
  // In which desktops an autostart entry of them starts the list, in words.
  std::string desktops_note;
};

class ListCheck {
 public:
  ListCheck(platform::Roles roles, platform::ModeRoles more, const Options& options)
      : roles_(roles), more_(more), options_(options) {}

  // Hears each line as the list is read (modMain::LoadLaunchList).
  void Note(int line, const ListLine& what, std::int16_t default_secs);

  // The report on the list `state` read, once it has read it.
  CheckReport Make(const modMain& state);

 private:
  struct Line {
    bool names_program = false;
    bool comment = false;
    bool star_in_command = false;
    bool valid_utf8 = true;
    bool looks_utf16 = false;
    bool has_pause = false;
    std::string pause_shown;
    DelayChoice delay;
    LineConditions conditions;
    bool conditions_cut = false;
  };

  // The problems of a line; `checked` is a program line's as checked, none
  // for other lines; `first_slot`: its pause is never waited for.
  std::vector<std::string> LineProblems(const Line& line, const CheckedLine* checked, bool first_slot);
  // Looks a program line's command up as the run would, and asks what the
  // system would say of starting it.
  void LookUp(CheckedLine& line);

  // A program line's conditions as they are `now`; their problems.
  std::vector<std::string> CheckConditions(const Line& line, CheckedLine& checked, const CheckedLine* program_before,
                                           const std::map<platform::Condition, platform::Looked>& now);

  // What is wrong with the default on the command line; empty when nothing.
  std::string DefaultProblem() const;
  // How the list starts at log-in, and what starts beside it there: the
  // list's problems with the log-in.
  void CheckLogIn(const modMain& state, CheckReport& report);

  platform::Roles roles_;
  platform::ModeRoles more_;
  const Options& options_;
  std::vector<Line> lines_;
  bool utf16_ = false;  // the file looks like UTF-16: its lines mean nothing one by one
  int ignored_lines_ = 0, ignored_programs_ = 0;
};

// The report as people read it, and as one JSON object per line.
std::string RenderText(const CheckReport& report);
std::string RenderJson(const CheckReport& report);

}  // namespace orvane
