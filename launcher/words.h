// What orvane says to its user from more than one place: the three
// messages, the lines that say why, and the words for what the platform
// found. Each report words the rest of what it shows beside the facts it
// lays out (check.cpp and check_report.cpp, report.cpp, adopt_report.cpp).
// So all English is in launcher/, the same on every platform, and a wording
// change or a translation touches this folder alone; a backend states facts,
// but for the short reasons a helper gives for an entry it cannot take
// (orvane-autostart), passed on as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

#include "platform/platform.h"

namespace orvane::words {

// The application title: the caption of every message box.
inline constexpr std::string_view kAppTitle = "Orvane";

// The three messages, exactly as users have always seen them, CR LF and all.
// "providede" and the joke of C are part of the program's voice, and scripts
// and screenshots match on them: keep them as they are.
inline constexpr std::string_view kNoArguments =
    "No command line information was providede.\r\n"
    "Please read the 'Readme.txt' file, Section II-C for further "
    "information...Ending";
inline constexpr std::string_view kListFileUnusable =
    "The file you specified in the command line does not exist...did you "
    "give the correct and full path of file?\r\n"
    "Please refer to section II-C of the 'Readme.txt' file...Ending";
inline constexpr std::string_view kListEmpty =
    "That file you specified did not even contain 1 line of data...who you "
    "trying to fool? :)...Ending";

// A text from outside (a list's line, a path, a word typed) as it may be
// shown on a terminal: control characters (C0, DEL, C1), the line and
// paragraph separators and bytes that are not UTF-8 are written as escapes
// (\e, \t, \x00, \u2028), so that no list can move the cursor, clear the
// screen or hide a command behind another.
std::string Shown(std::string_view text);
// Texts shown so, separated by commas.
std::string ShownList(const std::vector<std::string>& texts);
// Whether `text` holds a character that Shown escapes, but a tab; the first
// one, escaped, or empty.
std::string FirstControl(std::string_view text);

// A path exactly as received, Shown, in the quotes of this system's shell
// so that blanks and quotes show (POSIX: a quote in it is written '\'').
std::string Quoted(std::string_view path, platform::Quoting quoting);

// A command as reports show it: as written, cut short after 120 bytes at a
// character boundary, and Shown.
std::string CommandShown(std::string_view command, bool too_long = false);

// Where the guide is: the installed one, or the name that finds it.
std::string Guide(const std::string& installed);

// Why the list file at `path` is unusable, from what the look found, with
// the slips people most often make in a path and where the guide is.
std::string WhyUnusable(const std::string& path, const platform::ListFileFacts& found,
                        const std::string& guide, platform::Quoting quoting);
// Why a readable list has no slot: `lines` read, or the error that stopped
// the reading.
std::string WhyEmpty(const std::string& path, int lines, std::error_code error, platform::Quoting quoting);

// Reports of the run, for standard error.
std::string StartFailed(std::size_t line, std::string_view command, bool too_long, std::error_code error);
std::string Started(std::chrono::milliseconds after, std::size_t line, std::string_view command,
                    std::optional<std::chrono::milliseconds> settling_added);
// A line's wait for its conditions took `waited`; `unmet` did not hold
// when the cap ended it (empty: they all held).
std::string Waited(std::size_t line, std::chrono::milliseconds waited, const std::vector<std::string>& unmet);
// A condition the system could not look at, which never holds.
std::string CannotTell(std::size_t line, std::string_view condition, const platform::Looked& looked);
// Why a condition cannot be looked at here, in a few words.
std::string WhyCannotTell(const platform::Looked& looked);
std::string UsageError(std::string_view what);
// --check's line when a list's records suggest changes to it.
std::string SuggestionsExist(int log_ins, std::string_view list, platform::Quoting quoting);
// The program that answers the options (`program`) could not be started.
std::string PartMissing(std::string_view program, std::error_code why);
// Another run of the list (process `holder`, when known) holds its lock.
std::string AlreadyRunning(const std::string& list, std::optional<std::uint64_t> holder, platform::Quoting quoting);
// The record of this run could not be written to `folder` (empty: no
// folder is named for it).
// Where the programs run beside orvane: the key a record keeps for why they
// share orvane's control group (empty: they do not, or the system has no
// such places), the words for it, and --check's sentence.
std::string_view SharedKey(platform::Placement::Shared shared);
std::optional<platform::Placement::Shared> SharedFromKey(std::string_view key);
std::string WhyShared(platform::Placement::Shared shared, std::string_view detail);
std::string PlacesNote(const platform::Placement& here);
// What a program's place of its own says it is: one line of text, escaped
// and bounded.
std::string PlaceDescription(std::string_view app_id, std::string_view command);

std::string NotRecorded(const std::string& folder, std::error_code why, platform::Quoting quoting);
// --report: the state folder may not be read (`why`).
std::string RecordsUnreadable(const std::string& folder, std::error_code why, platform::Quoting quoting);
// --report: a later run, begun `when`, started nothing, as the list was
// being run already.
std::string RefusedSince(const std::string& when);
// --report: the `nth` latest run (of `list`, when not empty) is not recorded.
std::string NoSuchRun(int nth, const std::string& list, const std::string& folder, platform::Quoting quoting);
// The notification of a run in which programs could not start (the first
// told in `first_failure`), or lines waited their whole cap (the first told
// in `first_capped`); either may be empty.
std::string NoticeSummary(int failed, int capped);
std::string NoticeBody(std::string_view first_failure, std::string_view first_capped);
// How a line's wait ran to its cap, for the notification.
std::string CappedWait(std::size_t line, std::string_view command, std::chrono::milliseconds waited,
                       const std::vector<std::string>& unmet);
// The box when the system could not make the hidden window.
std::string NoWindow(std::error_code why);

// --- Adopting the log-in (--adopt, --restore) ----------------------------------

// Why an entry does not start here by itself, or why orvane cannot start it
// as the desktop does.
std::string EntryOff(const platform::StartupEntry& entry);
std::string EntryTrouble(const platform::StartupEntry& entry);
// What keeps a list line from holding `command`; empty when one can.
std::string ListCannotHold(std::string_view command, std::size_t longest_command);
std::string AdoptedAlready();
std::string AdoptedFor(const std::string& list, platform::Quoting quoting);
std::string StartsOrvane();
std::string CannotStop(std::error_code why);
std::string ListedAlready(const std::string& where, int line, platform::Quoting quoting);
std::string DelayNotKept(int seconds);
// An entry whose delay is longer than a list can wait (it stays as it is).
std::string DelayTooLong(int seconds);
// The list's `lines` comment and blank lines before the adopted ones start
// the first of them at `at` ms instead of `would` ms.
std::string CostlyComments(std::size_t lines, std::int64_t at, std::int64_t would);
std::string StartsAlready(const std::string& where, platform::Quoting quoting);
std::string CannotRegister(const platform::Registration& registration, platform::Quoting quoting);
// Orvane's entry at `target` is there already, for another list (its
// argument string) or as the user's own (none).
std::string RegistrationTaken(const std::string& target, const std::optional<std::string>& other,
                              platform::Quoting quoting);
std::string BeingChanged(const std::string& list, std::optional<std::uint64_t> holder, platform::Quoting quoting);
// The state folder `folder` (empty: none is named) cannot keep what
// adopting changes, for `why`.
std::string NoStateFolder(const std::string& folder, std::error_code why, platform::Quoting quoting);
std::string ManifestDamaged(const std::string& manifest, platform::Quoting quoting);
std::string EntriesUnread(std::error_code why);
std::string NotChanged(const std::string& target, std::error_code why, platform::Quoting quoting);
// What could not be put back after `failed` could not be written: each
// still holds what this command wrote; the manifest keeps the rest.
std::string NotUndone(const std::string& failed, std::error_code why,
                      const std::vector<std::pair<std::string, std::error_code>>& stuck, const std::string& list,
                      platform::Quoting quoting);
// A manifest that names `target`, which adopting never changes.
std::string ManifestOutside(const std::string& manifest, const std::string& target, platform::Quoting quoting);
// A file adopting must read first could not be read: nothing was changed.
std::string NotRead(const std::string& target, std::error_code why, platform::Quoting quoting);
// The list could not be read, so adopting would replace what it holds.
std::string ListUnread(const std::string& list, std::error_code why, platform::Quoting quoting);
std::string NothingChanged();
// Another --adopt or --restore holds the user's lock; or it cannot be taken.
std::string AdoptingElsewhere(std::optional<std::uint64_t> holder);
// The manifest adopting would write is longer than --restore reads.
std::string TooBigToKeep(std::size_t size, std::size_t most);
// A file --restore finds changed since adopting (`there`: not deleted):
// whether it starts its program by itself now, and the list's line that
// starts it (0: none); then how to hand it back all the same.
std::string EditedSince(const std::string& target, bool there, bool starts_itself, int line,
                        platform::Quoting quoting);
std::string RestoreForce(const std::string& list, platform::Quoting quoting);
// No lock keeps a second run of the list from starting its programs again.
std::string NoRunLock(const std::string& list, std::error_code why, platform::Quoting quoting);
std::string FinishedPending(const std::string& list, platform::Quoting quoting);
std::string NoAdoption(const std::string& list, platform::Quoting quoting);
// --restore with no list: no list of the user's was adopted into.
std::string NothingAdopted();

// --check: a comment (or blank) line between programs, before the program
// of line `next`.
std::string EmptySlot(bool comment, int next);

// --check on the log-in: what starts the list there, and beside it.
std::string LogInUnread(std::error_code why);
std::string StartsTwice(const std::vector<std::string>& ways, platform::Quoting quoting);
// Which desktops of the account an autostart entry starts the list in:
// `desktops` is its OnlyShowIn or NotShowIn as written, empty for all.
std::string ListDesktops(const std::string& desktops);
// Why adopting leaves an entry alone whose program a list line cannot run
// (`problem`, as --check says it).
std::string NoLineRuns(const std::string& problem);
// The lines of a list that does not start at log-in whose programs entries
// start on their own: were it started at log-in, they would start twice.
std::string WouldStartTwice(const std::vector<int>& lines, const std::string& list, platform::Quoting quoting);
std::string StartsTwiceAtLogIn(const std::string& where, const std::string& program, const std::string& list,
                               bool adoptable, platform::Quoting quoting);
std::string StartsBeside(const std::string& where, const std::string& list, platform::Quoting quoting);
// A desktop entry's field code (word `word`, from 1), or its escape, in a
// list's command: an Exec= line pasted.
std::string FieldCode(std::size_t word, std::string_view code);
std::string DesktopEscape(std::string_view escape);
// Windows: a command whose program's path has blanks and no quotes; what
// starts, what it gets for arguments, and the command with the path quoted.
std::string UnquotedProgramPath(std::string_view program, const std::vector<std::string>& arguments,
                                std::string_view quoted);

// What --check says of the platform's facts.
std::string CommandProblem(const platform::CommandLookup& found, const platform::Runnable& why,
                           std::size_t longest_command);
std::string OthersCanChangeProblem(const platform::OthersCanChange& who);
std::string SwampedMeans(const platform::SwampedRule& rule);

}  // namespace orvane::words
