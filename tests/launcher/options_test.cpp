/*
 * Checks ParseOptions, which reads leading words as options and returns them together with the
 * count of words it took; the remaining words form the list's argument string. A misuse ends up as
 * one message in usage_error rather than stopping the parse. The tables cover the option words,
 * the "--" end mark, known options typed after the list, bad seconds, modes that exclude each
 * other and options that need another. A last test ties the defaults printed by UsageText to the
 * constants the program uses.
 */
#include "launcher/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using std::chrono::milliseconds;

TEST(ParseOptions, TakesLeadingOptionsOnly) {
  const struct {
    std::vector<std::string_view> words;
    // "--" counts as taken, so {"--", "--help"} takes 1 and "--help" joins the argument string.
    std::size_t taken;  // the words after these form the argument string
    bool help, version, check, json, verbose;
    // In this table a bare --settle gives 30000 ms, --settle=2.5 gives 2500 ms and --settle=0
    // gives 0 ms; the value stays nullopt when --settle is absent or rejected.
    std::optional<milliseconds> settle;
    // An empty string means no misuse was found.
    std::string usage_error;
  } cases[] = {
      {{}, 0, false, false, false, false, false, std::nullopt, ""},
      {{"list|5"}, 0, false, false, false, false, false, std::nullopt, ""},
      {{"--check", "list|5"}, 1, false, false, true, false, false, std::nullopt, ""},
      {{"--check", "--json", "list"}, 2, false, false, true, true, false, std::nullopt, ""},
      {{"--verbose", "my", "list"}, 1, false, false, false, false, true, std::nullopt, ""},
      {{"--help"}, 1, true, false, false, false, false, std::nullopt, ""},
      {{"--version", "x"}, 1, false, true, false, false, false, std::nullopt, ""},
      {{"--settle", "l"}, 1, false, false, false, false, false, milliseconds(30000), ""},
      {{"--settle=2.5", "l"}, 1, false, false, false, false, false, milliseconds(2500), ""},
      {{"--settle=0", "l"}, 1, false, false, false, false, false, milliseconds(0), ""},
      // Only leading words are options; "--" ends them.
      {{"--", "--help"}, 1, false, false, false, false, false, std::nullopt, ""},
      {{"--check", "--", "--json"}, 2, false, false, true, false, false, std::nullopt, ""},
      {{"./--help"}, 0, false, false, false, false, false, std::nullopt, ""},
      {{"--", "-list"}, 1, false, false, false, false, false, std::nullopt, ""},
      {{"my", "list|2"}, 0, false, false, false, false, false, std::nullopt, ""},  // a path with a blank
      {{"my", "list", "-x"}, 0, false, false, false, false, false, std::nullopt, ""},
      // The short forms.
      {{"-h"}, 1, true, false, false, false, false, std::nullopt, ""},
      {{"-V"}, 1, false, true, false, false, false, std::nullopt, ""},
      // An option typed after the list would join the argument string and
      // run the list.
      {{"list", "--help"}, 0, false, false, false, false, false, std::nullopt,
       "'--help' comes after the list: options go before the list"},
      {{"list|5", "--check"}, 0, false, false, false, false, false, std::nullopt,
       "'--check' comes after the list: options go before the list"},
      {{"--", "list|5", "--check"}, 1, false, false, false, false, false, std::nullopt,
       "'--check' comes after the list: options go before the list"},
      {{"--verbose", "my", "list", "--settle=3"}, 1, false, false, false, false, true, std::nullopt,
       "'--settle=3' comes after the list: options go before the list"},
      {{"list", "-V"}, 0, false, false, false, false, false, std::nullopt,
       "'-V' comes after the list: options go before the list"},
      // Usage errors.
      {{"--frobnicate", "list"}, 1, false, false, false, false, false, std::nullopt,
       "unknown option '--frobnicate'"},
      {{"-v", "list"}, 1, false, false, false, false, false, std::nullopt, "unknown option '-v'"},
      {{"--json", "list"}, 1, false, false, false, true, false, std::nullopt, "--json goes with --check or --report"},
      {{"--settle=soon"}, 1, false, false, false, false, false, std::nullopt,
       "--settle takes seconds from 0 to 3600, not 'soon'"},
      {{"--settle=3601"}, 1, false, false, false, false, false, std::nullopt,
       "--settle takes seconds from 0 to 3600, not '3601'"},
      {{"--settle=-1"}, 1, false, false, false, false, false, std::nullopt,
       "--settle takes seconds from 0 to 3600, not '-1'"},
      {{"--settle="}, 1, false, false, false, false, false, std::nullopt,
       "--settle takes seconds from 0 to 3600, not ''"},
  };
  // After the first non-option word, a later known option such as -V or --check is reported, while
  // "-x" simply joins the argument string. Options taken before the list keep their effect, as
  // --verbose does. An unknown option or a bad value still counts as taken: {"--frobnicate",
  // "list"} takes 1.
  for (const auto& c : cases) {
    const auto [options, taken] = ParseOptions(c.words);
    std::string name;
    for (const auto word : c.words) name += std::string(word) + " ";
    EXPECT_EQ(taken, c.taken) << name;
    EXPECT_EQ(options.help, c.help) << name;
    EXPECT_EQ(options.version, c.version) << name;
    EXPECT_EQ(options.check, c.check) << name;
    EXPECT_EQ(options.json, c.json) << name;
    EXPECT_EQ(options.verbose, c.verbose) << name;
    EXPECT_EQ(options.settle, c.settle) << name;
    EXPECT_EQ(options.usage_error, c.usage_error) << name;
  }
}

// Modes that exclude each other, options that need another, and a run's
// options beside a mode that runs nothing: each rule of the table.
TEST(Options, SaysWhatDoesNotGoTogether) {
  // Modes that run nothing need no list, as --report shows. --check still accepts a run's options
  // such as --settle and --verbose, while --adopt, --restore and --report refuse them. The pair
  // named in a conflict does not follow the typed order: "--restore --report" is reported as
  // '--report' and '--restore'.
  const struct {
    std::vector<std::string_view> words;
    std::string usage_error;
  } cases[] = {
      {{"--check", "--adopt", "--json", "l"}, ""},
      {{"--report", "--json"}, ""},
      {{"--report", "--svg"}, ""},
      {{"--restore", "--force", "l"}, ""},
      {{"--check", "--settle", "--wait-at-most=3600", "--verbose", "l"}, ""},
      {{"--adopt", "--restore", "l"}, "'--adopt' and '--restore' do not go together"},
      {{"--report", "--adopt", "l"}, "'--report' and '--adopt' do not go together"},
      {{"--restore", "--report"}, "'--report' and '--restore' do not go together"},
      {{"--report", "--check"}, "'--check' and '--report' do not go together"},
      {{"--check", "--restore", "l"}, "'--check' and '--restore' do not go together"},
      {{"--report", "--svg", "--json"}, "'--json' and '--svg' do not go together"},
      {{"--force", "l"}, "--force goes with --restore"},
      {{"--adopt", "--force", "l"}, "--force goes with --restore"},
      {{"--svg", "l"}, "--svg goes with --report"},
      {{"--adopt", "--json", "l"}, "--json goes with --check or --report"},
      {{"--report", "--verbose"}, "'--verbose' goes with a run of the list, not with --report"},
      {{"--adopt", "--settle=2", "l"}, "'--settle' goes with a run of the list, not with --adopt"},
      {{"--restore", "--no-notify", "l"}, "'--no-notify' goes with a run of the list, not with --restore"},
      {{"--adopt", "--wait-at-most=3", "l"}, "'--wait-at-most' goes with a run of the list, not with --adopt"},
      {{"--report", "--no-record"}, "'--no-record' goes with a run of the list, not with --report"},
      {{"--wait-at-most=3601", "l"}, "--wait-at-most takes seconds from 0 to 3600, not '3601'"},
      {{"--measure=601", "l"}, "--measure takes seconds from 0 to 600, not '601'"},
      {{"--report", "--measure=5"}, "'--measure' goes with a run of the list, not with --report"},
  };
  // Only usage_error is compared here; the taken count and the flags go unchecked.
  for (const auto& c : cases) {
    std::string name;
    for (const auto word : c.words) name += std::string(word) + " ";
    EXPECT_EQ(ParseOptions(c.words).first.usage_error, c.usage_error) << name;
  }
}

// The help's numbers are the ones the program goes by.
TEST(Options, HelpSaysTheDefaultsTheProgramUses) {
  // Continuation lines are indented: compare with blanks run together.
  std::string help;
  // Each blank or newline becomes one blank unless the last kept character is already a blank, and
  // leading ones are dropped, so "(default\n    N)" compares as "(default N)"; tabs and all other
  // characters are copied unchanged.
  for (const char c : UsageText()) {
    if (c == '\n' || c == ' ') {
      if (!help.empty() && help.back() != ' ') help += ' ';
    } else {
      help += c;
    }
  }
  // The phrases are built from kDefaultSettle, kDefaultWaitAtMost and kDefaultMeasure, so changing
  // a default without updating the help fails here.
  for (const std::string& said : {
           "at most SECONDS more (default " + std::to_string(kDefaultSettle.count()) + ")",
           "wait at most SECONDS (default " + std::to_string(kDefaultWaitAtMost.count()) + ")",
           "after its start (default " + std::to_string(kDefaultMeasure.count()) + ";",
       }) {
    // A phrase that is absent, or split differently, is printed so the mismatch is easy to find.
    EXPECT_NE(help.find(said), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace orvane
