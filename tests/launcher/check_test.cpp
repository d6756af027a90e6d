// --check, --help, --version and --verbose on the simulated platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/frmMain.h"
#include "launcher/options.h"
#include "launcher/version.h"
#include "platform/sim/sim_platform.h"
#include "tests/launcher/run_launcher.h"
#include "tests/support/messages.h"

namespace orvane {
namespace {

using testing::RunWith;
using sim::SimPlatform;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Every pause rule, and every problem a list line can have.
const std::string kEveryRule =
    "firefox --new-window|7\n"
    "* the mail client waits for the network\n"
    "thunderbird|2\n"
    "\n"
    "clock|abc\n"
    "backup|30.01\n"
    "sync|0,5\n"
    "notes|0.0125\n"
    "ls *.txt|1\n"
    "\tmixer|1\n"
    "firefx|1\n"
    "caf\xE9|1\n"
    "term\n"
    "radio|0.0005\n"
    "news|\n"
    "mail| -2\n"
    "* the end\n"
    "cp *.log /tmp\n";

void SetScene(SimPlatform& sim, const std::string& arguments) {
  sim.SetArgumentString(arguments);
  sim.AddFile("every.list", kEveryRule);
  sim.FailStart("firefx");
  // The fix text given here is what the summary quotes in brackets: "(chmod o-w)".
  sim.examiner.SetOthersCanChange("every.list", {{.path = "every.list",
                                                   .folder = false,
                                                   .who = platform::OthersCanChange::Who::everyone,
                                                   .id = 0,
                                                   .name = {},
                                                   .fix = "chmod o-w"}});
}

const std::string kSummary =
    "13 programs on 16 lines; the last starts at 85013 ms.\n"
    "14 problems:\n"
    "  the list file: every user can write to it (chmod o-w), and whoever can change the list runs programs as "
    "you at log-in\n"
    "  line 2: a comment line between programs waits 5 s, so line 3 and every line after it start 5 s later: move "
    "it below the last program, where it costs nothing\n"
    "  line 4: a blank line between programs waits 5 s, so line 5 and every line after it start 5 s later: move it "
    "below the last program, where it costs nothing, or take it out\n"
    "  line 5: the pause 'abc' is not a number, so it waits 10 s, the default: write seconds, such as 2 or 0.5\n"
    "  line 6: the pause '30.01' is longer than 30 s, so it waits 10 s, the default: for a longer pause, let the "
    "program wait itself (see the guide, II-B)\n"
    "  line 7: the pause '0,5' is written with a comma: write 0.5\n"
    "  line 9: a comment line between programs waits 5 s, so line 10 and every line after it start 5 s later: move "
    "it below the last program, where it costs nothing\n"
    "  line 9: the * in the command makes the line a comment: a command that needs a * goes in a script\n"
    "  line 10: the command begins with a tab: only spaces are trimmed\n"
    "  line 11: firefx: not found\n"
    "  line 12: the line is not valid UTF-8\n"
    "  line 14: the pause '0.0005' is shorter than 0.001 s, so it waits 10 s, the default: write 0.001 or more\n"
    "  line 16: the pause '-2' is no pause, so it waits 10 s, the default: to start right after the line before, "
    "write 0.001\n"
    "  line 18: the * in the command makes the line a comment: a command that needs a * goes in a script\n";

// Times traced with the default of 10 s. Comment, blank and bar-less lines wait 5 s; unusable or
// missing pauses wait 10 s. So: 0, 5000, 7000 (+2 s), 12000, 22000, 32000, 42000. Then 0.0125 s
// counts as 13 ms, giving 42013, then 47013, 48013, 49013, 50013, 55013, 65013, 75013 and 85013.
// Bytes that cannot be shown appear escaped, as \t and \xE9. A blank line separates the report
// from kSummary.
const std::string kExpected =
    "Checking 'every.list': a pause that is missing after its bar or unusable takes the default, 10 s.\n"
    "line 1, at 0 ms, first: starts at once\n"
    "    [firefox] [--new-window]\n"
    "    program: /sim/bin/firefox\n"
    "line 2, at 5000 ms, 5 s: a comment, nothing starts\n"
    "    problem: a comment line between programs waits 5 s, so line 3 and every line after it start 5 s later: "
    "move it below the last program, where it costs nothing\n"
    "line 3, at 7000 ms, 2 s from the list\n"
    "    [thunderbird]\n"
    "    program: /sim/bin/thunderbird\n"
    "line 4, at 12000 ms, 5 s: a blank line, nothing starts\n"
    "    problem: a blank line between programs waits 5 s, so line 5 and every line after it start 5 s later: move "
    "it below the last program, where it costs nothing, or take it out\n"
    "line 5, at 22000 ms, 10 s, the default from the command line: 'abc' is not a number\n"
    "    [clock]\n"
    "    program: /sim/bin/clock\n"
    "    problem: the pause 'abc' is not a number, so it waits 10 s, the default: write seconds, such as 2 or 0.5\n"
    "line 6, at 32000 ms, 10 s, the default from the command line: '30.01' is longer than 30 s\n"
    "    [backup]\n"
    "    program: /sim/bin/backup\n"
    "    problem: the pause '30.01' is longer than 30 s, so it waits 10 s, the default: for a longer pause, let the "
    "program wait itself (see the guide, II-B)\n"
    "line 7, at 42000 ms, 10 s, the default from the command line: '0,5' is written with a comma\n"
    "    [sync]\n"
    "    program: /sim/bin/sync\n"
    "    problem: the pause '0,5' is written with a comma: write 0.5\n"
    "line 8, at 42013 ms, 0.013 s from the list\n"
    "    [notes]\n"
    "    program: /sim/bin/notes\n"
    "line 9, at 47013 ms, 5 s: a comment, nothing starts\n"
    "    problem: a comment line between programs waits 5 s, so line 10 and every line after it start 5 s later: "
    "move it below the last program, where it costs nothing\n"
    "    problem: the * in the command makes the line a comment: a command that needs a * goes in a "
    "script\n"
    "line 10, at 48013 ms, 1 s from the list\n"
    "    [\\tmixer]\n"
    "    program: /sim/bin/\\tmixer\n"
    "    problem: the command begins with a tab: only spaces are trimmed\n"
    "line 11, at 49013 ms, 1 s from the list\n"
    "    [firefx]\n"
    "    problem: firefx: not found\n"
    "line 12, at 50013 ms, 1 s from the list\n"
    "    [caf\\xE9]\n"
    "    program: /sim/bin/caf\\xE9\n"
    "    problem: the line is not valid UTF-8\n"
    "line 13, at 55013 ms, 5 s: no bar on the line\n"
    "    [term]\n"
    "    program: /sim/bin/term\n"
    "line 14, at 65013 ms, 10 s, the default from the command line: '0.0005' is shorter than 0.001 s\n"
    "    [radio]\n"
    "    program: /sim/bin/radio\n"
    "    problem: the pause '0.0005' is shorter than 0.001 s, so it waits 10 s, the default: write 0.001 or more\n"
    "line 15, at 75013 ms, 10 s, the default from the command line: nothing after the bar\n"
    "    [news]\n"
    "    program: /sim/bin/news\n"
    "line 16, at 85013 ms, 10 s, the default from the command line: '-2' is no pause\n"
    "    [mail]\n"
    "    program: /sim/bin/mail\n"
    "    problem: the pause '-2' is no pause, so it waits 10 s, the default: to start right after the line before, "
    "write 0.001\n"
    "\n" + kSummary;

// The whole report is checked byte for byte. brief() holds the summary alone. --check must start
// nothing, must never enable the timer, and must end with check_found_problems because kSummary
// lists problems.
TEST(Check, ShowsTheScheduleEveryPauseRuleAndEveryProblem) {
  SimPlatform sim;
  SetScene(sim, "every.list|10");

  const auto outcome = RunWith(sim, {"--check"});

  EXPECT_EQ(sim.output(), kExpected);
  EXPECT_EQ(sim.brief(), kSummary);
  EXPECT_EQ(outcome.exit, ExitStatus::check_found_problems);
  EXPECT_THAT(sim.starts(), IsEmpty());
  EXPECT_FALSE(outcome.timer_ever_enabled);
}

// What --check says is what a run does: each program line's time is when
// the run starts it.
TEST(Check, ItsTimesAreTheRunsTimes) {
  // Two separate simulated platforms get the same scene, so the check and the real run (no
  // options) read the same list and defaults.
  SimPlatform check, run;
  SetScene(check, "every.list|10");
  SetScene(run, "every.list|10");
  RunWith(check, {"--check"});
  RunWith(run, {});

  // A program line's words follow it: "line N, at MS ms, ...\n    [".
  std::vector<long long> checked;
  const auto& output = check.output();
  for (auto at = output.find(", at "); at != std::string::npos; at = output.find(", at ", at + 1)) {
    const auto line_end = output.find('\n', at);
    if (output.compare(line_end + 1, 5, "    [") == 0) checked.push_back(std::stoll(output.substr(at + 5)));
  }
  // Each start's time, counted in the same milliseconds the check prints, must match the checked
  // times in order.
  std::vector<long long> started;
  for (const auto& start : run.starts()) started.push_back(start.at.count());
  EXPECT_EQ(checked, started);
}

TEST(Check, WithoutADefaultUnusablePausesTakeFiveSeconds) {
  SimPlatform sim;
  SetScene(sim, "every.list");
  RunWith(sim, {"--check"});
  EXPECT_THAT(sim.output(), HasSubstr("line 5, at 17000 ms, 5 s, as there is no default: 'abc' is not a number\n"));
}

// With --json, --check writes one JSON object per line in place of the text report.
TEST(Check, AsJsonLines) {
  SimPlatform sim;
  SetScene(sim, "every.list|10");
  RunWith(sim, {"--check", "--json"});

  std::vector<std::string> lines;
  // The output is split at each newline. Text after the last newline would be dropped, so every
  // object must end with one.
  for (std::size_t at = 0, end; (end = sim.output().find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(sim.output().substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 17u);  // one object per line up to the last program, then the summary
  // The first program waits for nothing, so pause_ms is 0. An empty problems array is written as
  // [], not left out.
  EXPECT_EQ(lines[0],
            R"({"line":1,"kind":"program","start_ms":0,"pause_ms":0,"pause":"first: starts at once",)"
            R"("command":"firefox --new-window","words":["firefox","--new-window"],"command_line":"",)"
            R"("program":"/sim/bin/firefox","problems":[]})");
  // A comment line has no words and a null program, yet it carries its own start_ms and pause_ms
  // of 5000.
  EXPECT_EQ(lines[1],
            R"({"line":2,"kind":"comment","start_ms":5000,"pause_ms":5000,)"
            R"("pause":"5 s: a comment, nothing starts","command":"","words":[],"command_line":"",)"
            R"("program":null,"problems":["a comment line between programs waits 5 s, so line 3 and every line )"
            R"(after it start 5 s later: move it below the last program, where it costs nothing"]})");
  EXPECT_EQ(lines[9],
            R"({"line":10,"kind":"program","start_ms":48013,"pause_ms":1000,"pause":"1 s from the list",)"
            R"("command":"\u0009mixer","words":["\u0009mixer"],"command_line":"","program":"/sim/bin/\u0009mixer",)"
            R"("problems":["the command begins with a tab: only spaces are trimmed"]})");
  EXPECT_THAT(lines[11], HasSubstr(R"("command":"caf\ufffd")"));
  EXPECT_THAT(lines[11], HasSubstr(R"("problems":["the line is not valid UTF-8"])"));
  // The summary object fills the per-line keys with nulls, except start_ms, which holds the last
  // program's start of 85013 ms.
  EXPECT_THAT(lines[16],
              ::testing::StartsWith(R"({"line":null,"kind":"summary","start_ms":85013,"pause_ms":null,)"
                                    R"("words":[],"problems":["the list file: every user can write to it (chmod o-w), and whoever can )"
                                    R"(change the list runs programs as you at log-in",)"));
  // These are the summary's counts, matching the text summary: 13 programs on 16 lines.
  EXPECT_THAT(lines[16], HasSubstr(R"(,"programs":13,"lines":16,"settle":false,"starts_at_login":[],"places":null})"));
}

TEST(Check, NamesTheLinesPastTheLastThatIsRead) {
  std::string list = "first\n";
  for (int line = 1; line < 32768; ++line) list += "* filler\n";
  list += "late\n\nlater|1\n";
  SimPlatform sim;
  sim.SetArgumentString("long.list");
  sim.AddFile("long.list", list);
  const auto outcome = RunWith(sim, {"--check"});
  EXPECT_THAT(sim.output(), HasSubstr("the list file: lines 32769 to 32771 are ignored: only the first 32768 "
                                      "lines are read (2 of them name a program)\n"));
  EXPECT_EQ(outcome.exit, ExitStatus::check_found_problems);
}

TEST(Check, ACleanListEndsWithZero) {
  SimPlatform sim;
  sim.SetArgumentString("good.list");
  sim.AddFile("good.list", "a\nb|1\n");
  EXPECT_EQ(RunWith(sim, {"--check"}).exit, ExitStatus::launched_all);
  EXPECT_THAT(sim.output(), HasSubstr("\n2 programs on 2 lines; the last starts at 1000 ms.\nNo problem found.\n"));
}

// The messages keep their statuses, on standard error only: never a box.
TEST(Check, ARefusedListIsToldOnStandardErrorOnly) {
  // A list that cannot be read gets list_file_unusable even under --check. No message box is
  // shown; the text goes to standard error after the prefix that OnStandardError builds from
  // kMessageB.
  SimPlatform sim;
  sim.SetArgumentString("missing.list");
  const auto outcome = RunWith(sim, {"--check"});
  EXPECT_EQ(outcome.exit, ExitStatus::list_file_unusable);
  EXPECT_THAT(sim.messages(), IsEmpty());
  EXPECT_EQ(sim.errors(), testing::OnStandardError(testing::kMessageB) +
                              "orvane: list file 'missing.list': not found. See Readme.txt, section II-C.\n");
}

// What a list can hold that --check used to pass, or show raw: each is now a
// problem, said once, and nothing of it reaches the terminal unescaped.
TEST(Check, NamesWhatWouldSurpriseAtLogIn) {
  // Each character is followed by a NUL byte, which makes UTF-16 without a byte-order mark. A NUL
  // follows the last newline too, so splitting at newlines gives a third line. That third line is
  // the "on 3 lines" the UTF-16 case expects.
  std::string utf16;
  for (const char c : std::string("firefox|2\nmail|1\n")) utf16 += std::string{c, '\0'};
  // Each case has a list named "l" and arguments that may add a default after a bar. Each expects
  // one problem, matched whole.
  const struct {
    const char* name;
    std::string arguments, list;
    std::string problem;  // one of the report's problems, whole
  } cases[] = {
      {"an escape sequence hiding a command", "l", "sh -c \"touch /tmp/x\" x\x1B[2K\x1B[5G[firefox\n",
       "line 1: the command holds a control character (\\e): a list shows and runs only what can be read"},
      {"a NUL byte", "l", std::string("a\0b c\n", 6),
       "line 1: the command holds a control character (\\x00): a list shows and runs only what can be read"},
      {"a line separator", "l", "a \xE2\x80\xA8" "b\n",
       "line 1: the command holds a control character (\\u2028): a list shows and runs only what can be read"},
      {"a pause over 30 s", "l", "a\nb|45\n",
       "line 2: the pause '45' is longer than 30 s, so it waits 5 s: for a longer pause, let the program wait "
       "itself (see the guide, II-B)"},
      {"a pause of 0 with a default", "l|3", "a\nb|0\n",
       "line 2: the pause '0' is no pause, so it waits 3 s, the default: to start right after the line before, "
       "write 0.001"},
      {"a negative pause", "l", "a\nb|-3\n",
       "line 2: the pause '-3' is no pause, so it waits 5 s: to start right after the line before, write 0.001"},
      {"a pause that is no number", "l", "a\nb|abc\n",
       "line 2: the pause 'abc' is not a number, so it waits 5 s: write seconds, such as 2 or 0.5"},
      // A sign or a point alone starts no number, whatever it looks like.
      {"a sign alone", "l", "a\nb|+\n",
       "line 2: the pause '+' is not a number, so it waits 5 s: write seconds, such as 2 or 0.5"},
      {"a point and a letter", "l", "a\nb|.x\n",
       "line 2: the pause '.x' is not a number, so it waits 5 s: write seconds, such as 2 or 0.5"},
      {"a default of a sign and a letter", "l|-x", "a\n",
       "the command line: the default '-x' on the command line is not a number, so there is none: write whole "
       "seconds from 1 to 30"},
      {"a default over 30 s", "l|45", "a\n",
       "the command line: the default '45' on the command line is outside 1\u201330 s, so there is none: write "
       "whole seconds from 1 to 30"},
      {"a default with a comma", "l|2,5", "a\n",
       "the command line: the default '2,5' on the command line reads as 2: a fraction takes a point, 2.5"},
      {"a default that is no number", "l|abc", "a\n",
       "the command line: the default 'abc' on the command line is not a number, so there is none: write whole "
       "seconds from 1 to 30"},
      {"a comment at the top", "l", "* my programs\nfirefox\nmail|1\n",
       "line 1: the list begins with a comment or a blank line, so its first program (line 2) starts at 5000 ms, "
       "not at once: give that program a pause of 0.001 (its line ending in |0.001), or move the comment below it"},
      {"a blank line at the top", "l", "\n\nfirefox|2\n",
       "line 1: the list begins with a comment or a blank line, so its first program (line 3) starts at 7000 ms, "
       "not at once: give that program a pause of 0.001 (its line ending in |0.001), or move the comment below it"},
      {"a comment written with #", "l", "a\n# b|1\n",
       "line 2: the command begins with #, which makes no comment here: a comment takes a *"},
      {"a ~ for the home folder", "l", "~/bin/clock\n",
       "line 1: the command begins with ~, which no shell turns into a home folder here: write the full path"},
      {"UTF-16 without its byte-order mark", "l", utf16,
       "the list file: it looks like UTF-16 without its byte-order mark (a NUL byte every other byte, on 3 lines): "
       "save it as UTF-8, or as UTF-16 with its byte-order mark"},
  };
  // For each case, the problem must be its own indented line in the report, and
  // check_found_problems must be the status.
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString(c.arguments);
    sim.AddFile("l", c.list);
    EXPECT_EQ(RunWith(sim, {"--check"}).exit, ExitStatus::check_found_problems) << c.name;
    EXPECT_THAT(sim.output(), HasSubstr("\n  " + c.problem + "\n")) << c.name;
    // Said once in the summary.
    const auto summary = sim.output().substr(sim.output().rfind("\n\n"));
    EXPECT_EQ(summary.find(c.problem), summary.rfind(c.problem)) << c.name;
    // Every byte on standard output and standard error must be a newline or printable. Control
    // bytes and DEL fail the test. Bytes from 0x80 up pass, so UTF-8 such as the en dash in the
    // default-range message is allowed through.
    for (const auto* text : {&sim.output(), &sim.errors()}) {
      for (const char c_byte : *text) {
        const auto byte = static_cast<unsigned char>(c_byte);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << c.name << ": a raw byte " << int(byte);
      }
    }
  }
}

// The UTF-16 list is one problem, not one per line.
TEST(Check, AListInUtf16WithoutItsMarkIsOneProblem) {
  // This is the same UTF-16 bytes as above. The singular "1 problem:" heading shows that three
  // lines, each holding NULs, still give one problem.
  std::string utf16;
  for (const char c : std::string("firefox|2\nmail|1\n")) utf16 += std::string{c, '\0'};
  SimPlatform sim;
  sim.SetArgumentString("l");
  sim.AddFile("l", utf16);
  RunWith(sim, {"--check"});
  EXPECT_THAT(sim.output(), HasSubstr("\n1 problem:\n"));
}

// None of these words starts a program or touches a file, so file_accesses stays 0 even though
// "list" exists. Help and version end as launched_all; an unknown option ends as usage_error, with
// two lines on standard error and nothing on standard output.
TEST(Options, HelpVersionAndUsageErrorsStartNothing) {
  const struct {
    std::vector<std::string_view> words;
    ExitStatus status;
    std::string output, errors;
  } cases[] = {
      {{"--help", "list"}, ExitStatus::launched_all, std::string(UsageText()), ""},
      {{"--version"}, ExitStatus::launched_all, std::string(kVersion) + "\n", ""},
      {{"--frobnicate", "list"}, ExitStatus::usage_error, "",
       "orvane: unknown option '--frobnicate'\nTry 'orvane --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.AddFile("list", "a\n");
    EXPECT_EQ(RunWith(sim, c.words).exit, c.status) << c.words[0];
    EXPECT_EQ(sim.output(), c.output) << c.words[0];
    EXPECT_EQ(sim.errors(), c.errors) << c.words[0];
    EXPECT_THAT(sim.starts(), IsEmpty()) << c.words[0];
    EXPECT_EQ(sim.file_accesses(), 0) << c.words[0];
  }
}

TEST(Options, VerboseTellsEachStart) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", "a\n* later\nb|0.5\nmissing|1\n");
  sim.FailStart("missing");
  EXPECT_EQ(RunWith(sim, {"--verbose"}).exit, ExitStatus::some_not_started);
  EXPECT_EQ(sim.errors(),
            "orvane: +0 ms: line 1: started a\n"
            "orvane: +5500 ms: line 3: started b\n"
            "orvane: line 4: cannot start missing: No such file or directory\n");
}

// A start's report names the command as the list has it, escaped.
TEST(Options, ReportsOfStartsShowNothingRaw) {
  SimPlatform sim;
  sim.SetArgumentString("list");
  sim.AddFile("list", std::string("run\x1B[2J\na\0b|1\n", 14));
  sim.FailStart("run\x1B[2J");
  EXPECT_EQ(RunWith(sim, {"--verbose"}).exit, ExitStatus::some_not_started);
  EXPECT_EQ(sim.errors(),
            "orvane: line 1: cannot start run\\e[2J: No such file or directory\n"
            "orvane: +1000 ms: line 2: started a\\x00b\n");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// An Exec= line pasted into a list passes no check silently: its field
// codes reach the program as words, its escapes split the words otherwise.
TEST(Check, NamesWhatADesktopEntryWrites) {
  SimPlatform sim;
  sim.SetArgumentString("pasted.list");
  sim.AddFile("pasted.list", "viewer %U\nsh -c \"echo \\\\\"hi\\\\\"\"|1\nnotes %k --x|1\n");
  EXPECT_EQ(RunWith(sim, {"--check"}).exit, ExitStatus::check_found_problems);
  // Words are counted from 1 with the program as word 1, so %U is word 2.
  EXPECT_THAT(sim.output(), HasSubstr("line 1: word 2, %U, is a desktop entry's field code, which a list does not "
                                      "fill in: the program gets it as it is; leave it out"));
  EXPECT_THAT(sim.output(), HasSubstr("line 2: '\\\\\"' looks like a desktop entry's escape, which splits the words "
                                      "otherwise in a list: write '\\\"'"));
  EXPECT_THAT(sim.output(), HasSubstr("line 3: word 2, %k, is a desktop entry's field code"));
}

// How the list starts at log-in, and what starts beside it there.
TEST(Check, NamesWhatStartsTwiceAtLogIn) {
  // Builds a machine-wide entry (users false). Its command is its words joined by single spaces,
  // so {"mail", "--loud"} gives "mail --loud". Machine entries are reported under
  // /sim/xdg/autostart/.
  const auto entry = [](std::string name, std::vector<std::string> words) {
    platform::StartupEntry made;
    made.users = false;  // the machine's
    made.name = std::move(name);
    made.words = std::move(words);
    for (const auto& word : made.words) made.command += (made.command.empty() ? "" : " ") + word;
    return made;
  };
  SimPlatform sim;
  sim.SetArgumentString("/sim/work/login.list");
  sim.AddFile("/sim/work/login.list", "panel\nmail --quiet|2\nmail --loud|2\n");
  sim.login.AddEntry(entry("mail.desktop", {"mail"}));             // the program of line 2
  sim.login.AddEntry(entry("loud.desktop", {"mail", "--loud"}));   // the very words of line 3
  // An entry with Trouble::condition is one that adopting leaves alone. For it, the report advises
  // taking the list's line out instead of adopting.
  auto panel = entry("panel.desktop", {"panel"});                  // one adopting leaves alone
  panel.trouble = platform::StartupEntry::Trouble::condition;
  sim.login.AddEntry(panel);
  sim.login.AddEntry(entry("chat.desktop", {"chat"}));      // beside the list
  // This entry runs orvane on the list with a default of 5. Its empty desktops string is reported
  // as starting the list in every desktop of this account.
  auto mine = entry("mine.desktop", {"orvane", "/sim/work/login.list|5"});
  mine.desktops = "";
  sim.login.AddEntry(mine);
  // A systemd user unit starting the same list is the second way it starts at log-in, next to
  // mine.desktop.
  sim.login.SetOtherStarts({{"/sim/config/systemd/user/default.target.wants/orvane.service", "/sim/work/login.list"}});
  EXPECT_EQ(RunWith(sim, {"--check"}).exit, ExitStatus::check_found_problems);
  EXPECT_THAT(sim.output(), HasSubstr("Started at log-in by /sim/xdg/autostart/mine.desktop, "
                                      "/sim/config/systemd/user/default.target.wants/orvane.service.\n"));
  EXPECT_THAT(sim.output(), HasSubstr("the list file: it is started at log-in 2 ways"));
  EXPECT_THAT(sim.output(), HasSubstr("line 2: '/sim/xdg/autostart/mail.desktop' starts /sim/bin/mail on its own at "
                                      "log-in too, so it starts twice: orvane --adopt '/sim/work/login.list' takes "
                                      "the entry in"));
  EXPECT_THAT(sim.output(), HasSubstr("line 3: '/sim/xdg/autostart/loud.desktop' starts /sim/bin/mail"));
  EXPECT_THAT(sim.output(), HasSubstr("line 1: '/sim/xdg/autostart/panel.desktop' starts /sim/bin/panel on its own "
                                      "at log-in too, so it starts twice: take this line out (adopting leaves that "
                                      "entry alone)"));
  EXPECT_THAT(sim.output(), HasSubstr("It starts the list in every desktop of this account.\n"));
  // A list not adopted may have programs beside it; an adopted one is told
  // of entries that came since.
  EXPECT_THAT(sim.output(), ::testing::Not(HasSubstr("chat.desktop")));
  // An empty JSON object is written to the list's manifest, and the second check then names
  // chat.desktop, which the first check left out.
  sim.files.SetContents(sim.files.ManifestOf("/sim/work/login.list", false), "{}\n");
  RunWith(sim, {"--check"});
  EXPECT_THAT(sim.output(), HasSubstr("the log-in: '/sim/xdg/autostart/chat.desktop' starts on its own beside the "
                                      "list, at the same moment: orvane --adopt '/sim/work/login.list' takes it in"));
}

// A list that does not start at log-in (after --restore, its adopted lines
// are still there) starts nothing twice: a warning, not a problem.
TEST(Check, AListNotStartedAtLogInStartsNothingTwice) {
  SimPlatform sim;
  sim.SetArgumentString("/sim/work/login.list");
  sim.AddFile("/sim/work/login.list", "panel\nmail --quiet|2\n");
  platform::StartupEntry mail;
  mail.name = "mail.desktop";
  mail.words = {"mail"};
  mail.command = "mail";
  sim.login.AddEntry(mail);
  EXPECT_EQ(RunWith(sim, {"--check"}).exit, ExitStatus::launched_all);
  EXPECT_THAT(sim.output(), ::testing::Not(HasSubstr("so it starts twice")));
  EXPECT_THAT(sim.output(), HasSubstr("The list does not start at log-in. Were it started there, line 2 would start "
                                      "twice, beside entries that start on their own: orvane --adopt "
                                      "'/sim/work/login.list' takes them in."));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// What a pause and an empty line cost, said once, and only where they cost.
TEST(Check, NamesWhatAPauseOrAnEmptyLineCosts) {
  // Each case's expected problems are prefixes, compared in order with the summary's problem
  // lines. An empty vector means the summary must list none.
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> problems;  // each begins so
  } cases[] = {
      // The first line's pause is never waited for.
      {"the first line's pause", "a|45\nb|1\n", {}},
      {"a later line's pause", "a\nb|45\n", {"line 2: the pause '45' is longer than 30 s, so it waits 5 s:"}},
      {"a comment between programs", "a\n* note\nb|1\n",
       {"line 2: a comment line between programs waits 5 s, so line 3 and every line after it start 5 s later"}},
      {"comments after the last program cost nothing", "a\nb|1\n* note\n\n", {}},
      // Empty lines before the longest pause are the list's way to wait longer.
      {"a longer wait", "a\n\n\nb|30\n", {}},
      {"a comment before the longest pause", "a\n* wait\nb|30\n", {"line 2: a comment line between programs"}},
      {"a blank line before a shorter pause", "a\n\nb|29\n", {"line 2: a blank line between programs"}},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.SetArgumentString("list");
    sim.AddFile("list", c.list);
    RunWith(sim, {"--check"});
    std::vector<std::string> problems;
    // Finds the summary heading. "problems:\n" is 10 bytes and "1 problem:\n" is 11, so each
    // offset lands on the first problem line. With "No problem found." neither is found, from
    // stays npos, and no problems are read.
    const auto summary = sim.output().find("problems:\n");
    const auto one = sim.output().find("1 problem:\n");
    const auto from = summary != std::string::npos ? summary + 10 : one != std::string::npos ? one + 11 : std::string::npos;
    // Every line from the heading to the end of the output is taken as a problem. substr skips
    // each line's two-space indent.
    for (auto line = from; line != std::string::npos && line < sim.output().size();) {
      const auto end = sim.output().find('\n', line);
      problems.push_back(sim.output().substr(line + 2, end - line - 2));
      line = end + 1;
    }
    ASSERT_EQ(problems.size(), c.problems.size()) << c.name << "\n" << sim.output();
    for (std::size_t i = 0; i < problems.size(); ++i) {
      EXPECT_THAT(problems[i], ::testing::StartsWith(c.problems[i])) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvane
