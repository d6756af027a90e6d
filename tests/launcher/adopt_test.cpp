// Adopting the log-in and handing it back, on the simulated platform: which
// entries become lines and with what pauses, that every change is kept and
// undone whole, and that a stop half-way is finished by the next command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/adopt.h"
#include "launcher/text.h"
#include "platform/run_names.h"
#include "platform/sim/sim_platform.h"
#include "tests/launcher/run_launcher.h"

namespace orvane {
namespace {

using platform::StartupEntry;
using sim::SimPlatform;
using testing::RunWith;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::IsEmpty;

constexpr auto kList = "/sim/work/login.list";

// An entry that starts `command` (its words split at spaces).
StartupEntry Entry(const std::string& name, const std::string& command, bool users = false) {
  StartupEntry entry;
  entry.name = name;
  entry.users = users;
  entry.command = entry.written = command;
  for (std::size_t at = 0; at < command.size();) {
    const auto end = std::min(command.find(' ', at), command.size());
    if (end > at) entry.words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  entry.app_id = name.substr(0, name.find('.'));
  return entry;
}

class Adopt : public ::testing::Test {
 protected:
  testing::Outcome Do(std::vector<std::string_view> words, std::string argument = kList) {
    sim_.SetArgumentString(std::move(argument));
    return RunWith(sim_, std::move(words));
  }
  std::string List() const { return sim_.files.Contents(kList).value_or("(none)"); }
  std::string Manifest() { return sim_.files.ManifestOf(kList, false); }

  SimPlatform sim_;
};

TEST_F(Adopt, TakesWhatStartsAndLeavesWhatDoesNot) {
  using Off = StartupEntry::Off;
  using Trouble = StartupEntry::Trouble;
  const struct {
    const char* name;
    std::function<void(StartupEntry&)> make;
    bool adopted;
    bool named;  // left alone, and it still starts on its own
    std::string why;
  } cases[] = {
      {"plain", [](StartupEntry&) {}, true, false, ""},
      {"hidden", [](StartupEntry& e) { e.off = Off::hidden, e.off_key = "Hidden=true"; }, false, false,
       "it does not start: it is hidden (Hidden=true)"},
      {"not here", [](StartupEntry& e) { e.off = Off::not_in_this_desktop, e.off_key = "OnlyShowIn/NotShowIn"; },
       false, false, "it does not start in this desktop (OnlyShowIn/NotShowIn)"},
      {"try exec", [](StartupEntry& e) { e.off = Off::try_exec_missing; }, false, false,
       "it does not start: the program its TryExec names is not there"},
      {"no application", [](StartupEntry& e) { e.off = Off::not_an_application, e.off_key = "Type=Link"; }, false,
       false, "it does not start: it is no application (Type=Link)"},
      {"switched off",
       [](StartupEntry& e) { e.off = Off::switched_off, e.off_key = "X-GNOME-Autostart-enabled=false"; }, false,
       false, "it is switched off (X-GNOME-Autostart-enabled=false)"},
      {"systemd", [](StartupEntry& e) { e.off = Off::skipped_under_systemd, e.off_key = "X-systemd-skip=true"; },
       false, false, "it does not start: it is left to systemd (X-systemd-skip=true)"},
      {"desktop part",
       [](StartupEntry& e) { e.off = Off::desktop_part, e.off_key = "X-KDE-autostart-phase=1"; }, false, false,
       "it is part of the desktop's own start-up (X-KDE-autostart-phase=1)"},
      {"terminal", [](StartupEntry& e) { e.trouble = Trouble::terminal; }, false, true,
       "it runs in a terminal the desktop opens for it (Terminal=true), which a list line does not; it still "
       "starts on its own"},
      {"unreadable", [](StartupEntry& e) { e.trouble = Trouble::unreadable, e.detail = "no group"; }, false, true,
       "it cannot be read: no group; it still starts on its own"},
      {"unparsable", [](StartupEntry& e) { e.trouble = Trouble::unparsable, e.detail = "unmatched quote"; }, false,
       true, "its command cannot be split into words: unmatched quote; it still starts on its own"},
      {"a start condition",
       [](StartupEntry& e) {
         e.trouble = Trouble::condition,
         e.detail = "AutostartCondition=GSettings org.gnome.desktop.a11y.applications screen-reader-enabled";
       },
       false, true,
       "the session starts it only when its condition holds at log-in (AutostartCondition=GSettings "
       "org.gnome.desktop.a11y.applications screen-reader-enabled), which a list line does not check; it still "
       "starts on its own"},
      {"a working folder", [](StartupEntry& e) { e.trouble = Trouble::working_folder, e.detail = "/srv/x"; }, false,
       true, "it starts in the folder '/srv/x', which a list line cannot say; it still starts on its own"},
      {"link", [](StartupEntry& e) { e.trouble = Trouble::link; }, false, true,
       "it is a symbolic link, which adopting would replace with a file; it still starts on its own"},
      {"some desktops", [](StartupEntry& e) { e.trouble = Trouble::some_desktops, e.detail = "OnlyShowIn=KDE;"; },
       false, true,
       "it starts only in some desktops (OnlyShowIn=KDE;), and the list starts in every desktop of the account; it "
       "still starts on its own"},
      {"readers differ", [](StartupEntry& e) { e.trouble = Trouble::readers_differ, e.detail = "it sets Exec= twice"; },
       false, true,
       "the readers of autostart entries (GLib, systemd's generator, the desktops' own) differ on it: it sets Exec= "
       "twice; it is left as it is, for each to start as before"},
      // A document, or a path with variables a Run value never expands.
      {"no program a line runs", [](StartupEntry& e) { e = Entry(e.name, "notes.txt --flag"); }, false, true,
       "a list line would not start what the desktop starts (notes.txt: not found); it is left as it is, "
       "for the desktop to start"},
      {"a bar", [](StartupEntry& e) { e.command = "tee 'a|b'"; }, false, true,
       "its command holds a |, which ends a list line's command; it still starts on its own"},
      {"a star", [](StartupEntry& e) { e.command = "ls '*'"; }, false, true,
       "its command holds a *, which makes a list line a comment; it still starts on its own"},
      {"a line break", [](StartupEntry& e) { e.command = "echo 'a\nb'"; }, false, true,
       "its command holds a line break, which ends a list line; it still starts on its own"},
      {"no exact command", [](StartupEntry& e) { e.command.clear(); }, false, true,
       "no list line can start exactly its words; it still starts on its own"},
      {"adopted here", [](StartupEntry& e) { e.adopted_for = kList; }, false, false,
       "adopted into this list already"},
      {"adopted elsewhere", [](StartupEntry& e) { e.adopted_for = "/other.list"; }, false, false,
       "adopted into another list, '/other.list'"},
      {"orvane", [](StartupEntry& e) { e = Entry(e.name, "/usr/bin/orvane --settle /other.list"); }, false, false,
       "it starts orvane"},
  };
  for (const auto& c : cases) {
    SimPlatform sim;
    sim.programs.FailStart("notes.txt --flag");  // not there
    auto entry = Entry("entry.desktop", "program --flag");
    c.make(entry);
    sim.login.AddEntry(entry);
    sim.SetArgumentString(kList);
    // Named or not, an entry left alone is no problem of the list's.
    const auto outcome = RunWith(sim, {"--check", "--adopt"});
    EXPECT_EQ(outcome.exit, ExitStatus::launched_all) << c.name;
    RunWith(sim, {"--check", "--adopt", "--json"});
    EXPECT_EQ(c.named, sim.output().find("\"still_starts\":true") != std::string::npos) << c.name;
    RunWith(sim, {"--check", "--adopt"});
    if (c.adopted) {
      EXPECT_THAT(sim.output(), HasSubstr("line 1  program --flag|2\n")) << c.name;
    } else {
      EXPECT_THAT(sim.output(), HasSubstr("'" + sim.login.Entries(kList).first.front().where + "': " + c.why + "\n"))
          << c.name;
    }
    EXPECT_THAT(sim.output(), c.adopted ? HasSubstr("Nothing was changed.") : HasSubstr("Nothing to adopt"))
        << c.name;
  }
}

TEST_F(Adopt, WritesALineEachByNameWithItsPause) {
  auto tray = Entry("b-tray.desktop", "applet");
  tray.wants_tray = true;
  auto late = Entry("c-late.desktop", "late --now");
  late.delay_s = 12;
  auto later = Entry("d-later.desktop", "later");
  later.delay_s = 60;
  auto never = Entry("b-never.desktop", "never");
  never.delay_s = 2147483647;
  for (const auto& entry :
       {Entry("z-last.desktop", "last"), tray, Entry("a-first.desktop", "first"), late, later, never}) {
    sim_.login.AddEntry(entry);
  }
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  // The delayed go last, soonest first. c-late starts 12 s after the first
  // line: 2 s each for b-tray and z-last, then 8 s. d-later, 60 s, 48 s
  // after c-late: a pause is at most 30 s, so four empty lines (5 s each)
  // go before it, and it waits the longest pause, 30 s (50 s, never less).
  // No list waits 2^31 s: b-never stays as it was, named.
  EXPECT_EQ(List(), "first|2\napplet|2|tray\nlast|2\nlate --now|8\n\n\n\n\nlater|30\n");
  // A freshly adopted list has no problem of its own.
  EXPECT_EQ(Do({"--check"}).exit, ExitStatus::launched_all) << sim_.output();
  EXPECT_EQ(sim_.files.Contents("/sim/config/autostart/b-never.desktop"), std::nullopt);
  EXPECT_THAT(sim_.output(), HasSubstr("b-never.desktop': it asks to start 2147483647 s after log-in, longer than a "
                                       "list can wait before a line; it still starts on its own"));

  // A default on the command line is each line's pause.
  SimPlatform other;
  other.login.AddEntry(Entry("a.desktop", "a"));
  other.login.AddEntry(Entry("b.desktop", "b"));
  other.SetArgumentString(std::string(kList) + "|7");
  EXPECT_EQ(RunWith(other, {"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(other.files.Contents(kList), "a|7\nb|7\n");
  EXPECT_EQ(other.files.Contents("/sim/config/autostart/orvane.desktop"), "orvane /sim/work/login.list|7\n");
}

// Comment lines at the top of a list hold back every adopted line: said,
// with what they cost (they stay where they are: the list is the user's).
TEST_F(Adopt, SaysWhatTheListsCommentsCost) {
  sim_.AddFile(kList, "* my log-in list\n* one program a line\n");
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(List(), "* my log-in list\n* one program a line\na|2\n");
  EXPECT_THAT(sim_.output(), HasSubstr("the list's 2 comment or blank lines before the adopted lines hold them back: "
                                       "the first starts at 7 s, not 0 s; move them below the last line"));
}

TEST_F(Adopt, AListsLinesStayFirstAndUnchanged) {
  // Windows line ends, a last line without one, and a program an entry
  // starts too.
  sim_.AddFile(kList, "* mine\r\nfirst --mine|1\r\nalso");
  sim_.login.AddEntry(Entry("a.desktop", "also"));
  sim_.login.AddEntry(Entry("b.desktop", "new one"));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(List(), "* mine\r\nfirst --mine|1\r\nalso\r\nnew one|2\r\n");
  EXPECT_THAT(sim_.output(), HasSubstr("'/sim/xdg/autostart/a.desktop' starts what line 3 of the list starts: it is "
                                       "only stopped from starting on its own"));
  // Both are stopped, the one the list starts already too.
  for (const auto& entry : sim_.login.Entries(kList).first) {
    if (entry.name != "orvane.desktop") {
      EXPECT_EQ(entry.off, StartupEntry::Off::hidden) << entry.name;
    }
  }
}

TEST_F(Adopt, TwiceChangesNothingAndANewEntryAddsOnlyItself) {
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  const auto once = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim_.files.Snapshot(), once);
  EXPECT_THAT(sim_.output(), HasSubstr("Nothing to adopt into '/sim/work/login.list'."));

  sim_.login.AddEntry(Entry("b.desktop", "b"));  // a program installed since
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(List(), "a|2\nb|2\n");
  const auto manifest = ReadManifest(*sim_.files.Contents(Manifest()));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->done, (std::set<int>{1, 2}));
  EXPECT_EQ(manifest->list_before, std::nullopt);  // the list before the first adoption
}

TEST_F(Adopt, RestoreHandsEverythingBackButTheList) {
  sim_.login.AddEntry(Entry("mine.desktop", "mine", true));  // the user's own entry
  sim_.login.AddEntry(Entry("system.desktop", "system"));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_NE(sim_.files.Snapshot(), before);
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::launched_all);
  auto after = sim_.files.Snapshot();
  EXPECT_EQ(after.at(kList), "mine|2\nsystem|2\n");
  after.erase(kList);
  EXPECT_EQ(after, before);  // the manifest gone too
  EXPECT_THAT(sim_.output(), HasSubstr("The list is kept as it is. Its lines 1 to 2 start what the entries start"));
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::no_such_run);
  EXPECT_EQ(sim_.errors(), "orvane: nothing was adopted into '/sim/work/login.list', so there is nothing to hand back\n");
}

// A manifest whose kept bytes cannot be read back is damaged, not "the file
// was not there": --restore names it and touches nothing (it would delete
// the user's own entry).
TEST_F(Adopt, RestoreTouchesNothingWhenTheKeptBytesAreDamaged) {
  sim_.login.AddEntry(Entry("mine.desktop", "mine", true));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  const auto text = *sim_.files.Contents(Manifest());
  const struct {
    const char* name;
    std::string from, to;
  } damages[] = {
      {"a byte base64 has not", "\"before\":\"", "\"before\":\"!"},
      {"a kept file's bytes cut short", "\"before\":\"", "\"before\":\"A"},
      {"no bytes at all", "\"before\":", "\"was\":"},
  };
  for (const auto& damage : damages) {
    auto damaged = text;
    const auto at = damaged.find(damage.from);
    ASSERT_NE(at, std::string::npos) << damage.name;
    damaged.replace(at, damage.from.size(), damage.to);
    sim_.files.SetContents(Manifest(), damaged);
    const auto before = sim_.files.Snapshot();
    EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::not_changed) << damage.name;
    EXPECT_EQ(sim_.files.Snapshot(), before) << damage.name;
    EXPECT_THAT(sim_.errors(), HasSubstr("cannot be read; nothing was changed")) << damage.name;
  }
}

// A manifest that names a file adopting never changes (edited, or damaged)
// is never followed: neither --restore nor the next --adopt touches it.
TEST_F(Adopt, AManifestThatPointsElsewhereIsNeverFollowed) {
  sim_.login.AddEntry(Entry("mine.desktop", "mine", true));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  const auto text = *sim_.files.Contents(Manifest());
  for (const std::string elsewhere :
       {"/sim/config/autostart/../../notes.txt", "/sim/home/notes.txt", "/sim/config/autostart/sub/x.desktop"}) {
    auto edited = text;
    const std::string mine = "/sim/config/autostart/mine.desktop";
    // Its path as text and as bytes: the bytes are what is followed.
    edited.replace(edited.find(Base64(mine)), Base64(mine).size(), Base64(elsewhere));
    edited.replace(edited.find(mine), mine.size(), elsewhere);
    sim_.files.SetContents(Manifest(), edited);
    sim_.files.SetContents("/sim/home/notes.txt", "my notes\n");
    const auto before = sim_.files.Snapshot();
    for (const std::string_view command : {"--restore", "--adopt"}) {
      EXPECT_EQ(Do({command}).exit, ExitStatus::not_changed) << elsewhere << " " << command;
      EXPECT_EQ(sim_.files.Snapshot(), before) << elsewhere << " " << command;
      EXPECT_THAT(sim_.errors(), HasSubstr("which adopting never changes")) << elsewhere;
    }
  }
}

// A list that cannot be read (too large, not a file, no permission) is
// never taken for no list: the adopted lines would replace the user's.
TEST_F(Adopt, AListThatCannotBeReadIsNeverReplaced) {
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  sim_.files.SetContents(kList, "mine\n");
  sim_.login.FailRead(kList, std::make_error_code(std::errc::file_too_large));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::not_changed);
  EXPECT_EQ(sim_.files.Snapshot(), before);
  EXPECT_THAT(sim_.errors(), HasSubstr("the list '/sim/work/login.list' cannot be read (File too large)"));
  EXPECT_EQ(Do({"--check", "--adopt"}).exit, ExitStatus::check_found_problems);
  EXPECT_EQ(sim_.files.Snapshot(), before);
}

// A file changed or deleted since adopting: --restore hands nothing back
// and keeps every original, saying what starts now; --force puts each back
// and keeps what a changed one held beside it.
TEST_F(Adopt, AFileChangedSinceAdoptingLosesNothing) {
  const std::string a = "/sim/config/autostart/a.desktop", b = "/sim/config/autostart/b.desktop";
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  sim_.login.AddEntry(Entry("b.desktop", "b", true));
  sim_.login.AddEntry(Entry("c.desktop", "c"));
  const auto original = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  const std::string edited = "the user's own words\n";
  sim_.files.SetContents(a, edited);
  sim_.files.SetContents(b, std::nullopt);
  const auto adopted = sim_.files.Snapshot();

  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::conflict);
  EXPECT_EQ(sim_.files.Snapshot(), adopted);
  EXPECT_THAT(sim_.errors(), HasSubstr("'" + a + "' was changed after adopting; it starts its program by itself "
                                       "now, and line 1 of the list starts it too: twice\n"));
  EXPECT_THAT(sim_.errors(), HasSubstr("'" + b + "' was deleted after adopting; it does not start its program by "
                                       "itself, line 2 of the list does\n"));
  EXPECT_THAT(sim_.errors(), HasSubstr("'orvane --restore --force '/sim/work/login.list'' puts each file back"));

  EXPECT_EQ(Do({"--restore", "--force"}).exit, ExitStatus::launched_all);
  EXPECT_THAT(sim_.output(), HasSubstr("  '" + a + "' in '" + a + ".orvane-edited'\n"));
  auto after = sim_.files.Snapshot();
  EXPECT_EQ(after.at(a + ".orvane-edited"), edited);
  after.erase(a + ".orvane-edited");
  after.erase(kList);  // the list is the user's to keep
  EXPECT_EQ(after, original);
}

// --restore with no list hands back every list's adoption (as the
// uninstallers ask), each whatever became of the others.
TEST_F(Adopt, RestoreWithoutAListHandsBackEveryList) {
  EXPECT_EQ(Do({"--restore"}, "").exit, ExitStatus::no_such_run);
  EXPECT_THAT(sim_.errors(), HasSubstr("nothing was adopted into any list"));
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  // A program installed since, adopted into a second list that a systemd
  // unit starts.
  const std::string other = "/sim/work/other.list";
  sim_.login.AddEntry(Entry("b.desktop", "b"));
  before["/sim/xdg/autostart/b.desktop"] = *sim_.files.Contents("/sim/xdg/autostart/b.desktop");
  sim_.login.SetOtherStarts({{"/sim/config/systemd/user/default.target.wants/orvane.service", other}});
  EXPECT_EQ(Do({"--adopt"}, other).exit, ExitStatus::launched_all);
  ASSERT_EQ(sim_.files.Adoptions().first.size(), 2u);

  EXPECT_EQ(Do({"--restore"}, "").exit, ExitStatus::launched_all);
  EXPECT_TRUE(sim_.files.Adoptions().first.empty());
  auto after = sim_.files.Snapshot();
  after.erase(kList);
  after.erase(other);
  EXPECT_EQ(after, before);
}

// A list that starts at log-in another way (the installer's Run value, a
// systemd unit) would start each handed-back entry's program a second
// time: unchanged since adopting, it is put back as it was; changed, it is
// kept, and its adopted lines named.
TEST_F(Adopt, AListThatStillStartsAtLogInIsPutBack) {
  for (const bool changed : {false, true}) {
    SimPlatform sim;
    sim.AddFile(kList, "mine\n");
    sim.login.AddEntry(Entry("a.desktop", "a"));
    sim.login.SetOtherStarts({{"/sim/config/systemd/user/default.target.wants/orvane.service", kList}});
    const auto before = sim.files.Snapshot();
    sim.SetArgumentString(kList);
    EXPECT_EQ(RunWith(sim, {"--adopt"}).exit, ExitStatus::launched_all);
    EXPECT_EQ(sim.files.Contents(kList), "mine\na|2\n");
    if (changed) sim.files.SetContents(kList, "mine\na|2\nmore\n");
    EXPECT_EQ(RunWith(sim, {"--restore"}).exit, ExitStatus::launched_all);
    auto after = sim.files.Snapshot();
    if (!changed) {
      EXPECT_EQ(after, before);
      EXPECT_THAT(sim.output(), HasSubstr("The list still starts at log-in through "
                                          "'/sim/config/systemd/user/default.target.wants/orvane.service', so it is "
                                          "put back as it was before adopting"));
    } else {
      EXPECT_EQ(sim.files.Contents(kList), "mine\na|2\nmore\n");
      EXPECT_THAT(sim.output(), HasSubstr("and was changed since adopting, so it is kept: its lines 2 to 2 start "
                                          "what the entries start again, a second time: take them out now."));
    }
  }
}

// Another --adopt or --restore of the user's, whatever its list, holds
// every change back; and so does a file changed between reading it and
// replacing it.
TEST_F(Adopt, OneAdoptionAtATime) {
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  const auto before = sim_.files.Snapshot();
  sim_.files.AdoptElsewhere(4343);
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::already_running);
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::already_running);
  EXPECT_EQ(sim_.files.Snapshot(), before);
  EXPECT_THAT(sim_.errors(), HasSubstr("another --adopt or --restore is changing what starts at log-in (orvane, "
                                       "process 4343)"));
}

TEST_F(Adopt, AFileChangedMeanwhileIsNeverReplaced) {
  SimPlatform sim;
  sim.login.AddEntry(Entry("a.desktop", "a", true));
  sim.login.AddEntry(Entry("b.desktop", "b", true));
  sim.SetArgumentString(kList);
  // Between reading the entries and changing them, another program writes
  // b.desktop: its words are kept, and all else is taken back.
  const std::string b = "/sim/config/autostart/b.desktop";
  const auto before = sim.files.Snapshot();
  sim.login.BeforeChange(b, [&] { sim.files.SetContents(b, "written meanwhile\n"); });
  EXPECT_EQ(RunWith(sim, {"--adopt"}).exit, ExitStatus::conflict);
  auto expected = before;
  expected[b] = "written meanwhile\n";
  EXPECT_EQ(sim.files.Snapshot(), expected);
  EXPECT_THAT(sim.errors(), HasSubstr("'" + b + "' cannot be written: it was changed meanwhile, by something else"));
}

// Paths are bytes: a name that is not UTF-8 is handed back by its own bytes.
TEST_F(Adopt, APathThatIsNotTextIsHandedBackExactly) {
  const std::string odd = "bad\xff.desktop";
  sim_.login.AddEntry(Entry(odd, "odd", true));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_NE(sim_.files.Contents("/sim/config/autostart/" + odd), before.at("/sim/config/autostart/" + odd));
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::launched_all);
  auto after = sim_.files.Snapshot();
  after.erase(kList);
  EXPECT_EQ(after, before);
}

// What adopting keeps must be what --restore can read: a manifest too long
// for it is refused before anything changes.
TEST_F(Adopt, NothingIsAdoptedThatCouldNotBeHandedBack) {
  sim_.login.AddEntry(Entry("huge.desktop", "huge", true));
  sim_.files.SetContents("/sim/config/autostart/huge.desktop", std::string(kLongestManifest / 2, 'x'));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::not_changed);
  EXPECT_EQ(sim_.files.Snapshot(), before);
  EXPECT_THAT(sim_.errors(), HasSubstr("KiB --restore reads: nothing was changed"));
}

// A change that fails half-way (a read-only folder, a full disk) takes back
// those made before it: all or nothing.
TEST_F(Adopt, AFailedChangeUndoesTheOthers) {
  sim_.AddFile(kList, "mine\n");
  sim_.login.AddEntry(Entry("a.desktop", "a", true));
  sim_.login.AddEntry(Entry("b.desktop", "b"));
  const auto before = sim_.files.Snapshot();
  for (const auto& [target, error] : std::vector<std::pair<std::string, std::errc>>{
           {"/sim/config/autostart/b.desktop", std::errc::read_only_file_system},
           {kList, std::errc::no_space_on_device},
           {Manifest(), std::errc::no_space_on_device}}) {
    sim_.login.FailChange(target, std::make_error_code(error));
    EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::not_changed) << target;
    EXPECT_EQ(sim_.files.Snapshot(), before) << target;
    EXPECT_THAT(sim_.errors(), HasSubstr("'" + target + "' cannot be written: ")) << target;
    EXPECT_THAT(sim_.errors(), HasSubstr("nothing was changed")) << target;
    sim_.login.FailChange(target, {});
  }
}

// A change that fails, after one that cannot then be put back: the command
// says exactly which file still holds what it wrote, keeps the manifest
// that records it (never "nothing was changed"), and --restore hands all
// back once the cause is mended.
TEST_F(Adopt, WhatCannotBePutBackIsNamedAndKeptForRestore) {
  sim_.AddFile(kList, "mine\n");
  sim_.login.AddEntry(Entry("a.desktop", "a", true));
  sim_.login.AddEntry(Entry("b.desktop", "b"));
  const auto before = sim_.files.Snapshot();
  sim_.login.FailChange("/sim/config/autostart/b.desktop", std::make_error_code(std::errc::read_only_file_system));
  sim_.login.FailUndo("/sim/config/autostart/a.desktop", std::make_error_code(std::errc::io_error));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::not_undone);
  EXPECT_THAT(sim_.errors(), HasSubstr("'/sim/config/autostart/a.desktop' could not be put back (Input/output "
                                       "error): it still holds what this command wrote\n"));
  EXPECT_THAT(sim_.errors(), HasSubstr("'orvane --restore '/sim/work/login.list'' hands it back"));
  EXPECT_THAT(sim_.errors(), Not(HasSubstr("nothing was changed")));
  ASSERT_TRUE(sim_.files.Contents(Manifest()));

  sim_.login.ClearFailures();
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim_.files.Snapshot(), before);
}

// The same in handing back: what was handed back before the failure and
// cannot be made adopted again is named; the manifest stays, and the next
// --restore finishes.
TEST_F(Adopt, ARestoreThatCannotFinishNamesWhatItLeft) {
  sim_.AddFile(kList, "mine\n");
  sim_.login.AddEntry(Entry("a.desktop", "a", true));
  sim_.login.AddEntry(Entry("b.desktop", "b"));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  const auto adopted = sim_.files.Snapshot();
  sim_.login.FailChange("/sim/config/autostart/a.desktop", std::make_error_code(std::errc::read_only_file_system));
  sim_.login.FailUndo("/sim/config/autostart/b.desktop", std::make_error_code(std::errc::io_error));
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::not_undone);
  EXPECT_THAT(sim_.errors(), HasSubstr("'/sim/config/autostart/b.desktop' could not be put back"));
  ASSERT_TRUE(sim_.files.Contents(Manifest()));

  sim_.login.ClearFailures();
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::launched_all);
  auto after = sim_.files.Snapshot();
  EXPECT_EQ(after.at(kList), adopted.at(kList));  // the list is the user's to keep
  after.erase(kList);
  auto expected = before;
  expected.erase(kList);
  EXPECT_EQ(after, expected);
}

// A file changed by two adoptions, and a restore that fails at its end: the
// file is put back to what the second adoption made (what a restore keeps
// beside a file to put it back is never cleared while it may be needed).
TEST_F(Adopt, ARestoreThatFailsPutsBackAFileChangedTwice) {
  const std::string file = "/sim/config/autostart/a.desktop";
  sim_.AddFile(kList, "a|2\n");
  sim_.files.SetContents(file, "third\n");
  orvane::Manifest manifest;
  manifest.list = kList;
  manifest.changes = {{1, false, {file, "first\n", "second\n"}}, {2, false, {file, "second\n", "third\n"}}};
  manifest.done = {1, 2};
  sim_.files.SetContents(Manifest(), WriteManifest(manifest));
  sim_.login.FailChange(Manifest(), std::make_error_code(std::errc::read_only_file_system));
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::not_changed);
  EXPECT_EQ(sim_.files.Contents(file), "third\n");
  EXPECT_THAT(sim_.errors(), HasSubstr("nothing was changed"));
}

// Killed at any change, nothing is lost: the next --restore hands all back,
// and the next --adopt finishes what was begun.
TEST_F(Adopt, AKillHalfWayIsFinishedByTheNextCommand) {
  const auto scene = [](SimPlatform& sim) {
    sim.AddFile(kList, "mine\n");
    sim.login.AddEntry(Entry("a.desktop", "a", true));
    sim.login.AddEntry(Entry("b.desktop", "b"));
  };
  SimPlatform clean;
  scene(clean);
  const auto original = clean.files.Snapshot();
  clean.SetArgumentString(kList);
  RunWith(clean, {"--adopt"});
  const auto adopted = clean.files.Snapshot();
  // The manifest, the list, orvane's entry, two stops, the manifest again.
  for (int kill_at = 1; kill_at <= 6; ++kill_at) {
    for (const bool then_adopt : {false, true}) {
      SimPlatform sim;
      scene(sim);
      sim.SetArgumentString(kList);
      sim.login.EndAtChange(kill_at);
      EXPECT_EQ(RunWith(sim, {"--adopt"}).exit, static_cast<ExitStatus>(-9)) << kill_at;  // killed
      sim.login.EndAtChange(0);
      if (then_adopt) {
        EXPECT_EQ(RunWith(sim, {"--adopt"}).exit, ExitStatus::launched_all) << kill_at;
        EXPECT_EQ(sim.files.Snapshot(), adopted) << kill_at;
      } else {
        const auto handed_back = RunWith(sim, {"--restore"}).exit;
        EXPECT_TRUE(handed_back == ExitStatus::launched_all || (kill_at == 1 && handed_back == ExitStatus::no_such_run))
            << kill_at;
        auto after = sim.files.Snapshot();
        // The list, once written, is the user's to keep.
        if (after.at(kList) != original.at(kList)) {
          EXPECT_EQ(after.at(kList), adopted.at(kList)) << kill_at;
        }
        after[kList] = original.at(kList);
        EXPECT_EQ(after, original) << kill_at;
      }
    }
  }
}

TEST_F(Adopt, StartsTheListAtLogInOnce) {
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  // Started by a systemd unit already: no second way.
  sim_.login.SetOtherStarts({{"/sim/config/systemd/user/default.target.wants/orvane.service", kList}});
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim_.files.Contents("/sim/config/autostart/orvane.desktop"), std::nullopt);
  EXPECT_THAT(sim_.output(), HasSubstr("the list starts at log-in already, through "
                                       "'/sim/config/systemd/user/default.target.wants/orvane.service'"));

  // Orvane's entry, taken by another list: nothing is changed.
  SimPlatform other;
  other.login.AddEntry(Entry("a.desktop", "a"));
  other.files.SetContents("/sim/config/autostart/orvane.desktop", "orvane /sim/work/other.list\n");
  const auto before = other.files.Snapshot();
  other.SetArgumentString(kList);
  EXPECT_EQ(RunWith(other, {"--adopt"}).exit, ExitStatus::conflict);
  EXPECT_EQ(other.files.Snapshot(), before);
  EXPECT_THAT(other.errors(), HasSubstr("'/sim/config/autostart/orvane.desktop' starts another list at log-in "
                                        "('/sim/work/other.list'): adopt into that list, or remove the entry first"));
}

TEST_F(Adopt, CheckShowsAndChangesNothing) {
  sim_.login.AddEntry(Entry("a.desktop", "a --b"));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--check", "--adopt", "--json"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim_.files.Snapshot(), before);
  EXPECT_THAT(sim_.output(), HasSubstr("{\"kind\":\"line\",\"line\":1,\"text\":\"a --b|2\",\"command\":\"a --b\","
                                       "\"words\":[\"a\",\"--b\"],\"pause\":\"2\",\"conditions\":[],"
                                       "\"entry\":\"a.desktop\",\"from\":\"/sim/xdg/autostart/a.desktop\""));
  EXPECT_THAT(sim_.output(), HasSubstr("{\"kind\":\"change\",\"target\":\"/sim/config/autostart/a.desktop\","
                                       "\"action\":\"create\"}"));
}

// A machine entry of orvane's own entry's name (another package's): orvane's
// entry hides it, as a file of the user's of a name does, and its program
// becomes a line like any other; orvane's entry stays whole.
TEST_F(Adopt, AnEntryOfOrvanesNameIsHiddenByOrvanesEntry) {
  sim_.login.AddEntry(Entry("orvane.desktop", "weather --panel"));
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(List(), "weather --panel|2\n");
  EXPECT_EQ(sim_.files.Contents("/sim/config/autostart/orvane.desktop"), "orvane /sim/work/login.list\n");
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::launched_all);  // again: nothing to do
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::launched_all);
  EXPECT_EQ(sim_.files.Contents("/sim/config/autostart/orvane.desktop"), std::nullopt);
}

// A ~ in quotes reaches orvane as a folder named ~: refused, as a run
// refuses it, rather than adopted into a list no log-in reads.
TEST_F(Adopt, AQuotedTildeIsNoHomeFolder) {
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}, "~/login.list|3").exit, ExitStatus::list_file_unusable);
  EXPECT_EQ(sim_.files.Snapshot(), before);
  EXPECT_THAT(sim_.errors(), HasSubstr("a ~ in quotes is no home folder: write the full path"));
}

TEST_F(Adopt, NotWhileTheListRuns) {
  sim_.login.AddEntry(Entry("a.desktop", "a"));
  sim_.files.RunElsewhere(kList, 4242);
  const auto before = sim_.files.Snapshot();
  EXPECT_EQ(Do({"--adopt"}).exit, ExitStatus::already_running);
  EXPECT_EQ(Do({"--restore"}).exit, ExitStatus::already_running);
  EXPECT_EQ(sim_.files.Snapshot(), before);
  EXPECT_THAT(sim_.errors(), HasSubstr("is being run or adopted into (orvane, process 4242)"));
}

TEST(Manifest, ReadsBackWhatItWrites) {
  Manifest manifest;
  manifest.list = "/l";
  manifest.list_before = std::string("a\0b\xff\r\n", 6);
  manifest.changes.push_back({1, true, {"/l", manifest.list_before, "new"}});
  manifest.changes.push_back({2, false, {"/t", std::nullopt, std::string(1, '\0')}});
  manifest.lines.push_back({1, 3, "e.desktop", "/etc/xdg/autostart/e.desktop", "e"});
  manifest.done = {1};
  const auto read = ReadManifest(WriteManifest(manifest));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->list_before, manifest.list_before);
  ASSERT_EQ(read->changes.size(), 2u);
  EXPECT_TRUE(read->changes[0].list);
  EXPECT_EQ(read->changes[1].change.before, std::nullopt);
  EXPECT_EQ(read->changes[1].change.after, std::string(1, '\0'));
  EXPECT_EQ(read->lines[0].app_id, "e");
  EXPECT_EQ(read->done, std::set<int>{1});
  EXPECT_FALSE(ReadManifest("{\"not\":\"one\"}\n"));
}

// Paths keep their bytes; a manifest written before they were kept as
// bytes reads its paths' text.
TEST(Manifest, KeepsPathsAsBytes) {
  Manifest manifest;
  manifest.list = "/l\xfe";
  manifest.changes.push_back({1, false, {"/a/b\xff.desktop", std::nullopt, "x"}});
  const auto read = ReadManifest(WriteManifest(manifest));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->list, manifest.list);
  EXPECT_EQ(read->changes.at(0).change.target, "/a/b\xff.desktop");

  const auto older = ReadManifest(
      "{\"manifest\":\"orvane --adopt\",\"format\":1,\"list\":\"/l\",\"list_before\":null}\n"
      "{\"batch\":1,\"target\":\"/a/b.desktop\",\"list\":false,\"before\":null,\"after\":\"eA==\"}\n");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->list, "/l");
  EXPECT_EQ(older->changes.at(0).change.target, "/a/b.desktop");
  EXPECT_FALSE(ReadManifest("{\"manifest\":\"orvane --adopt\",\"list\":\"/l\",\"list_bytes\":\"!\","
                            "\"list_before\":null}\n"));
}

}  // namespace
}  // namespace orvane
