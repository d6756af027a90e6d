#!/usr/bin/env python3
"""orvane.exe under Wine, on a virtual display: it starts the programs of a
list in order and on time (a missing one skipped and reported, an unquoted
path with blanks and non-ASCII letters found), ends at once after a single
entry, and shows each of its three messages in a box captioned "Orvane" that
a key dismisses, after which it ends with its status. --help, --version and
--check write to the console they are started from, and without one (as
from a shortcut) show their text in a box. Lines wait for the program
before's end and window.

    check_windows.py ORVANE_EXE STAMP_EXE DETACHED_EXE WORK_DIR LATE_EXE
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import checklist
from checklist import VERSION, check
import xsession
from message_box import MESSAGES, check_message_box


def windows_path(path):
    """The path as Windows programs under Wine see it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_stamps(log, count, timeout=20):
    deadline = time.monotonic() + timeout
    stamps = {}
    while time.monotonic() < deadline:
        if os.path.exists(log):
            with open(log) as f:
                stamps = {name: int(ns) for name, ns in (line.split() for line in f if line.strip())}
        if len(stamps) >= count:
            break
        time.sleep(0.1)
    return stamps


def latest_record(env):
    """The lines of orvane.exe's latest recorded run, parsed: what orvane
    did by its own clock, however late its programs got the processor."""
    local = subprocess.run(["wine", "cmd", "/c", "echo %LOCALAPPDATA%"], env=env, capture_output=True, text=True,
                           timeout=120).stdout.strip()
    folder = subprocess.run(["winepath", "-u", local + "\\Orvane"], env=env, capture_output=True, text=True,
                            timeout=120).stdout.strip()
    runs = sorted(name for name in os.listdir(folder) if re.fullmatch(r"run-\d{10}\.jsonl", name)) \
        if folder and os.path.isdir(folder) else []
    if not runs:
        return []
    with open(os.path.join(folder, runs[-1]), encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def started_ms(record):
    """Each line's start, by line number, from a record."""
    return {line["line"]: line["started_ms"] for line in record if "started_ms" in line}


def timeline(orvane, stamp, env, work):
    spaced = os.path.join(work, "Tools \u00e9")
    os.makedirs(spaced)
    shutil.copy(stamp, os.path.join(spaced, "stamp copy.exe"))
    log = windows_path(os.path.join(work, "log.txt"))
    listing = os.path.join(work, "list.txt")
    with open(listing, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(f"{windows_path(stamp)} {log} a\n"
                f"{windows_path(stamp)} {log} b|0.3\n"
                f"C:\\nonexistent\\program.exe|0.2\n"
                f"{windows_path(os.path.join(spaced, 'stamp copy.exe'))} {log} d|0.4\n")
    run = subprocess.run(["wine", orvane, windows_path(listing)], env=env, capture_output=True, text=True,
                         timeout=120)
    check(run.returncode == 1, f"a list with a missing program runs to its end with status 1 ({run.returncode})")
    # Orvane's own lines: Wine's background processes, started by the first
    # command of a prefix, inherit its standard error and may write there.
    ours = [line for line in run.stderr.splitlines() if line.startswith("orvane:")]
    check(len(ours) == 1 and ours[0].startswith("orvane: line 3: cannot start C:\\nonexistent\\program.exe: "),
          f"the missing program is reported on standard error {run.stderr!r}")
    stamps = read_stamps(os.path.join(work, "log.txt"), 3)
    check(sorted(stamps, key=stamps.get) == ["a", "b", "d"],
          f"the programs start in order, the missing one skipped, the spaced path found ({sorted(stamps)})")
    # Never early, by orvane's own record; the programs' stamps, taken once
    # each got the processor, bound it from above, generously.
    steps = started_ms(latest_record(env))
    check(len(steps) == 4 and steps[2] - steps[1] >= 300 - 1 and steps[4] - steps[2] >= 600 - 1,
          f"b starts 0.3 s after a, d 0.2 + 0.4 s after b, by orvane's record ({steps})")
    if len(stamps) == 3:
        ab, bd = (stamps["b"] - stamps["a"]) / 1e6, (stamps["d"] - stamps["b"]) / 1e6
        check(ab < 300 + 3000 and bd < 600 + 3000, f"... and not much later by the programs' stamps ({ab:.0f}, "
                                                    f"{bd:.0f} ms)")


def single_entry(orvane, stamp, env, work):
    log = os.path.join(work, "single.txt")
    listing = os.path.join(work, "single.list")
    with open(listing, "w", newline="\r\n") as f:
        f.write(f"{windows_path(stamp)} {windows_path(log)} only|8\n")
    run = subprocess.run(["wine", orvane, windows_path(listing)], env=env, capture_output=True, timeout=120)
    ended = [line.get("ended_ms") for line in latest_record(env) if line.get("run") == "end"]
    check(run.returncode == 0 and ended and ended[0] < 8000,
          f"a single entry starts and ends without its pause, by orvane's record ({ended} ms)")
    check("only" in read_stamps(log, 1), "the single entry started")


def options(orvane, detached, env, work, work_dir):
    """The options, from a console and, through `detached`, as from a shortcut."""
    listing = os.path.join(work, "check.list")
    with open(listing, "w", newline="\r\n") as f:
        f.write("C:\\windows\\system32\\hostname.exe\nC:\\nonexistent\\program.exe|0,5\n")
    version = subprocess.run(["wine", orvane, "--version"], env=env, capture_output=True, text=True, timeout=120)
    check(version.returncode == 0 and version.stdout == f"orvane {VERSION}\n",
          f"--version writes to the console it was started from {version.stdout!r}")
    help_text = subprocess.run(["wine", orvane, "--help"], env=env, capture_output=True, text=True, timeout=120)
    check(help_text.returncode == 0 and help_text.stdout.startswith("Usage: orvane [OPTION]..."), "--help too")
    checked = subprocess.run(["wine", orvane, "--check", windows_path(listing) + "|3"], env=env, capture_output=True,
                             text=True, timeout=120)
    check(checked.returncode == 3 and "    program: C:\\windows\\system32\\hostname.exe\n" in checked.stdout
          and "line 2: C:\\nonexistent\\program.exe: not found where Windows looks" in checked.stdout
          and "line 2: the pause '0,5' is written with a comma: write 0.5" in checked.stdout,
          f"--check finds programs as CreateProcess does, and the list's problems ({checked.returncode})")
    # The guide's way to open a document: Explorer is found, and gets the
    # path as one argument. (Wine's Explorer does not open documents by their
    # type, so the opening itself is not checked here.)
    document = os.path.join(work, "document.list")
    with open(document, "w", newline="\r\n") as f:
        f.write('explorer.exe "C:\\Users\\Ann\\Documents\\plan.pdf"\n')
    opened = subprocess.run(["wine", orvane, "--check", windows_path(document)], env=env, capture_output=True,
                            text=True, timeout=120)
    found = re.search(r"^    program: (.*)$", opened.stdout, re.M)
    check(opened.returncode == 0 and "    [explorer.exe] [C:\\Users\\Ann\\Documents\\plan.pdf]\n" in opened.stdout
          and found is not None and found.group(1).lower().endswith("\\explorer.exe"),
          f"explorer.exe opens a document: found, with the path as one argument {opened.stdout!r}")
    unknown = subprocess.run(["wine", orvane, "--bogus", "x"], env=env, capture_output=True, text=True, timeout=120)
    check(unknown.returncode == 2 and "unknown option '--bogus'" in unknown.stderr, "an unknown option is a usage error")
    # An option typed after the list, as its own token, is refused rather than run.
    late = subprocess.run(["wine", orvane, windows_path(listing) + "|3", "--check"], env=env, capture_output=True,
                          text=True, timeout=120)
    check(late.returncode == 2 and "'--check' comes after the list: options go before the list" in late.stderr,
          f"an option after the list is a usage error ({late.returncode}, {late.stderr!r})")
    # A file Windows finds but cannot run as a program.
    fake = os.path.join(work, "fake.exe")
    with open(fake, "w") as f:
        f.write("this is text, not a program\n")
    faked = os.path.join(work, "fake.list")
    with open(faked, "w", newline="\r\n") as f:
        f.write(windows_path(fake) + "\n")
    not_program = subprocess.run(["wine", orvane, "--check", windows_path(faked)], env=env, capture_output=True,
                                 text=True, timeout=120)
    check(not_program.returncode == 3 and ": not a program this system can run" in not_program.stdout,
          f"--check names a file that is not a Windows program ({not_program.returncode}, {not_program.stdout!r})")
    # Without a console, a box: the version, and the check's summary and problems.
    check_message_box(check, "--version from a shortcut", (f"orvane {VERSION}", 0),
                      ["wine", detached, windows_path(orvane), "--version"], env,
                      os.path.join(work_dir, "windows-version.png"), timeout=60)
    brief = ("2 programs on 2 lines; the last starts at 3000 ms.\n2 problems:\n"
             "line 2: C:\\nonexistent\\program.exe: not found where Windows looks\n"
             "line 2: the pause '0,5' is written with a comma: write 0.5")
    check_message_box(check, "--check from a shortcut", (brief, 3),
                      ["wine", detached, windows_path(orvane), "--check", windows_path(listing) + "|3"], env,
                      os.path.join(work_dir, "windows-check.png"), timeout=60)


class ProcessorTimes:
    """The processor times Wine reads (GetSystemTimes comes from /proc/stat),
    the test's own: a file bound over /proc/stat in a mount namespace of the
    test's own, whose counters a thread moves on as the test says, quiet or
    swamped, whatever else runs on the machine."""

    TICK = 0.05

    def __init__(self, work):
        self.path = os.path.join(work, "stat")
        with open("/proc/stat") as f:
            self.rest = "".join(line for line in f if not line.startswith("cpu"))
        self.cpus = os.cpu_count()
        self.busy, self.idle = 0, 0
        self.swamped = False
        self.stop = threading.Event()
        self.write()
        self.thread = threading.Thread(target=self.move, daemon=True)
        self.thread.start()

    def write(self):
        # Counters of a fixed width: the file keeps its size, so that a
        # reader never sees it half-written.
        line = lambda name, n: f"{name} {self.busy * n:020d} 0 0 {self.idle * n:020d} 0 0 0 0 0 0\n"
        text = line("cpu", self.cpus) + "".join(line(f"cpu{i}", 1) for i in range(self.cpus)) + self.rest
        with open(self.path, "r+" if os.path.exists(self.path) else "w") as f:
            f.write(text)

    def move(self):
        while not self.stop.wait(self.TICK):
            if self.swamped:
                self.busy += 5
            else:
                self.idle += 5
            self.write()

    def wrapper(self):
        return ["unshare", "-rm", "sh", "-c", f"mount --bind '{self.path}' /proc/stat && exec \"$0\" \"$@\""]

    def close(self):
        self.stop.set()
        self.thread.join()


def settle(orvane, stamp, env, work):
    """--settle: on a quiet machine the second program starts on its pause;
    with every processor busy, it is held back, at most the cap. Quiet and
    busy are what the test's own processor times say."""
    log = os.path.join(work, "settle.txt")
    listing = os.path.join(work, "settle.list")
    with open(listing, "w", newline="\r\n") as f:
        f.write(f"{windows_path(stamp)} {windows_path(log)} a\n{windows_path(stamp)} {windows_path(log)} b|0.3\n")
    probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount --bind /dev/null /proc/stat"], capture_output=True)
    if probe.returncode != 0:
        check(False, f"a mount namespace of the test's own for --settle (unshare -rm): {probe.stderr!r}")
        return
    times = ProcessorTimes(work)
    gaps = {}
    try:
        for mode in ("quiet", "swamped"):
            if os.path.exists(log):
                os.unlink(log)
            times.swamped = mode == "swamped"
            run = subprocess.run([*times.wrapper(), "wine", orvane, "--settle=3", windows_path(listing)], env=env,
                                 capture_output=True, timeout=120)
            stamps = read_stamps(log, 2)
            check(run.returncode == 0 and len(stamps) == 2,
                  f"--settle, {mode}: both programs start ({run.returncode}, {sorted(stamps)}, {run.stderr!r})")
            record = latest_record(env)
            steps = started_ms(record)
            settled = [line.get("settled_ms", 0) for line in record if line.get("line") == 2]
            gaps[mode] = (steps[2] - steps[1] if len(steps) == 2 else 0, settled[0] if settled else 0)
    finally:
        times.close()
    # By orvane's own record: the gap, and what settling added to it.
    check(gaps["quiet"][0] >= 300 - 1 and gaps["quiet"][1] == 0,
          f"--settle, quiet: b on its pause ({gaps['quiet']} ms)")
    check(gaps["swamped"][0] >= 300 + 1500 and gaps["swamped"][1] >= 1500,
          f"--settle, swamped: b held back ({gaps['swamped']} ms against {gaps['quiet']} ms)")


def record(orvane, env, work):
    """The runs so far are recorded in %LOCALAPPDATA%\\Orvane, and --report
    shows the latest from a console."""
    local = subprocess.run(["wine", "cmd", "/c", "echo %LOCALAPPDATA%"], env=env, capture_output=True, text=True,
                           timeout=120).stdout.strip()
    folder = subprocess.run(["winepath", "-u", local + "\\Orvane"], env=env, capture_output=True, text=True,
                            timeout=120).stdout.strip()
    runs = sorted(os.listdir(folder)) if folder and os.path.isdir(folder) else []
    check(any(run.endswith(".jsonl") for run in runs), f"runs are recorded in %LOCALAPPDATA%\\Orvane ({local}: {runs})")
    report = subprocess.run(["wine", orvane, "--report"], env=env, capture_output=True, text=True, timeout=120)
    check(report.returncode == 0 and report.stdout.startswith("The run of ") and "\nEnded with status " in report.stdout,
          f"--report shows the latest run on the console ({report.returncode}, {report.stdout!r})")
    failed = subprocess.run(["wine", orvane, "--report", windows_path(os.path.join(work, "list.txt"))], env=env,
                            capture_output=True, text=True, timeout=120)
    check(failed.returncode == 0 and "C:\\nonexistent\\program.exe: could not start: " in failed.stdout,
          f"--report LISTFILE shows that list's run, with what could not start {failed.stdout!r}")


def readiness(orvane, stamp, late, env, work):
    """Lines that wait for the program before: its end (its process handle)
    and its window (its own, or that of a process it started), a window
    by its class (window=ID), and for a
    file made late, each seen within 0.5 s; the tray, as Wine provides it
    or not."""
    def run_list(name, first, condition, cap=2):
        log = os.path.join(work, f"ready-{name}.txt")
        listing = os.path.join(work, f"ready-{name}.list")
        with open(listing, "w", newline="\r\n") as f:
            f.write(f"{first.replace('LOG', windows_path(log))}\n"
                    f"{windows_path(stamp)} {windows_path(log)} next|0.1|{condition}\n")
        run = subprocess.run(["wine", orvane, f"--wait-at-most={cap}", "--verbose", windows_path(listing)], env=env,
                             capture_output=True, text=True, timeout=120)
        return run, log

    late_exe = windows_path(late)
    for name, first, condition, event in (
            ("exit", f"{late_exe} LOG exit 800", "exit", "ended"),
            ("window", f"{late_exe} LOG window 800", "window", "window"),
            ("window of a process it started", f"{late_exe} LOG launch 800", "window", "window"),
            ("window=ID, by its window class", f"{late_exe} LOG window 800", "window=OrvaneLateWindow", "window"),
            ("file", f"{late_exe} LOG file 800 {windows_path(os.path.join(work, 'made-late.flag'))}",
             f"file={windows_path(os.path.join(work, 'made-late.flag'))}", "file")):
        run, log = run_list(name.replace(" ", "-"), first, condition)
        stamps = read_stamps(log, 2)
        ok = run.returncode == 0 and "next" in stamps and event in stamps
        check(ok, f"{name}: both programs start and the event came ({run.returncode}, {sorted(stamps)})")
        if ok:
            # After the event (a stamp is never before its program's start),
            # and because of it: the wait held, short of its cap.
            after = (stamps["next"] - stamps[event]) / 1e6
            waited = [line.get("wait_ended") for line in latest_record(env) if line.get("line") == 2]
            check(0 <= after and waited == ["held"],
                  f"{name}: the next program starts after it, the wait ended by it ({after:.0f} ms, {waited})")
    # A program that never shows a window: the cap.
    began = time.monotonic()
    run, log = run_list("no-window", f"{late_exe} LOG exit 4000", "window")
    took = time.monotonic() - began
    check(run.returncode == 0 and "to the cap, without window" in run.stderr,
          f"a window that never comes: the next program starts at the cap ({took:.1f} s, {run.stderr!r})")
    # The tray: Wine has a taskbar only in some desktops; either way orvane
    # must agree with what a program sees.
    probe = os.path.join(work, "tray-probe.txt")
    subprocess.run(["wine", late, windows_path(probe), "tray", "0"], env=env, capture_output=True, timeout=120)
    has_tray = "tray" in read_stamps(probe, 1)
    run, log = run_list("tray", "cmd /c rem", "tray", cap=1)
    held = "until what it waits for held" in run.stderr
    check(run.returncode == 0 and held == has_tray,
          f"tray: waits {'not at all' if has_tray else 'the cap'}, as Wine {'has' if has_tray else 'has no'} "
          f"taskbar notification area ({run.stderr!r})")


def quoting(orvane, stamp, env, work):
    """The argument string as Windows' callers write it: in quotes, whole or
    around its path, from cmd (a batch file, as typed) and from Wine's own
    launcher, which quotes an argument with blanks; the bar as ^| in cmd."""
    spaced = os.path.join(work, "My Lists")
    os.makedirs(spaced, exist_ok=True)
    plain = os.path.join(work, "lists")
    os.makedirs(plain, exist_ok=True)
    log = os.path.join(work, "quoting.txt")

    def list_for(folder, name):
        path = os.path.join(folder, name + ".txt")
        with open(path, "w", newline="\r\n") as f:
            f.write(f"{windows_path(stamp)} {windows_path(log)} {name}\n")
        return windows_path(path)

    exe = windows_path(orvane)
    typed = {
        "whole string in quotes": f'"{exe}" "{list_for(spaced, "whole")}|5"',
        "path in quotes, then ^|": f'"{exe}" "{list_for(spaced, "path")}"^|5',
        "no quotes, ^|": f'"{exe}" {list_for(plain, "caret")}^|5',
    }
    batch = os.path.join(work, "typed.bat")
    with open(batch, "w", newline="\r\n") as f:
        f.write("@echo off\n" + "\n".join(typed.values()) + "\n")
    subprocess.run(["wine", "cmd", "/c", windows_path(batch)], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    # Wine's launcher puts the argument, which has a blank, in quotes.
    subprocess.run(["wine", orvane, list_for(spaced, "launcher") + "|5"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)
    stamps = read_stamps(log, 4)
    for name, line in (*typed.items(), ("from Wine's launcher", "")):
        key = {"whole string in quotes": "whole", "path in quotes, then ^|": "path", "no quotes, ^|": "caret",
               "from Wine's launcher": "launcher"}[name]
        check(key in stamps, f"quoting: {name} starts the list {line!r}")


def unquoted_program(orvane, stamp, env, work):
    """--check names a program path with blanks and no quotes: Windows starts
    the program, which takes the rest of its own path for arguments."""
    folder = os.path.join(work, "Tools x")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(stamp, os.path.join(folder, "write args.exe"))
    program = windows_path(os.path.join(folder, "write args.exe"))
    listing = os.path.join(work, "unquoted.list")
    with open(listing, "w", newline="\r\n") as f:
        f.write(f"{program}|2\n\"{program}\" a b|2\n")
    run = subprocess.run(["wine", orvane, "--check", windows_path(listing)], env=env, capture_output=True, text=True,
                         timeout=120)
    problem = (f"line 1: the program's path has blanks but no quotes: Windows starts {program}, which reads "
               f"[x\\write] [args.exe] as its arguments, the rest of its own path "
               f"among them; put the path in quotes: \"{program}\"")
    check(problem.lower() in run.stdout.lower() and "line 2: the program's path" not in run.stdout,
          f"--check names the unquoted path with blanks, and not the quoted one ({run.stdout!r})")


def ends_after_last_start(orvane, stamp, late, env, work):
    """With a start that failed, the balloon is shown by orvane-notify.exe:
    orvane.exe ends right after its last start, not seconds later; where
    Wine has a notification area, the helper outlives it, showing the
    balloon."""
    def run(name, first_line):
        log = os.path.join(work, f"{name}.txt")
        listing = os.path.join(work, f"{name}.list")
        with open(listing, "w", newline="\r\n") as f:
            f.write(f"{first_line}\n{windows_path(stamp)} {windows_path(log)} last|0.2\n")
        # No pipe of ours: what orvane.exe starts under Wine holds its
        # standard handles, and a pipe would end only with the balloon.
        ran = subprocess.run(["wine", orvane, "--notify", windows_path(listing)], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        return ran.returncode, read_stamps(log, 1)

    status, stamps = run("notify", "C:\\nonexistent\\program.exe")
    helper = subprocess.run(["pgrep", "-f", "orvane-notify.exe"], capture_output=True, text=True).stdout.split()
    check(status == 1 and "last" in stamps, f"the list runs to its end ({status})")
    # By orvane's own record: kept for its balloon, it would end 6 s after
    # its last start.
    record = latest_record(env)
    last = started_ms(record).get(2)
    ended = [line.get("ended_ms") for line in record if line.get("run") == "end"]
    check(last is not None and ended and ended[0] - last < 2000,
          f"orvane.exe ends right after its last start, not with the balloon ({last}, {ended} ms)")
    probe = os.path.join(work, "notify-tray-probe.txt")
    subprocess.run(["wine", late, windows_path(probe), "tray", "0"], env=env, capture_output=True, timeout=120)
    if "tray" in read_stamps(probe, 1):
        check(bool(helper), "orvane-notify.exe shows the balloon, outliving orvane.exe")
    subprocess.run(["pkill", "-f", "orvane-notify.exe"], capture_output=True)


def measure(orvane, env, work):
    """Each program is measured from a job object of its own by
    orvane-measure.exe, which adds a line for it to the record after
    orvane.exe has ended; a figure Wine does not tell is null ("not told"),
    never 0."""
    listing = os.path.join(work, "measured.list")
    with open(listing, "w", newline="\r\n") as f:
        f.write('cmd.exe /c "ping -n 3 127.0.0.1 > nul"\ncmd.exe /c exit|0.2\n')
    ran = subprocess.run(["wine", orvane, "--measure=5", windows_path(listing)], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, timeout=120)
    figures = []
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and len(figures) < 2:
        figures = [line for line in latest_record(env) if "measured" in line]
        time.sleep(0.2)
    check(ran.returncode == 0 and sorted(line["measured"] for line in figures) == [1, 2],
          f"orvane-measure.exe adds a line for each program to the record ({ran.returncode}, {figures})")
    named = ("cpu_ms", "read_bytes", "written_bytes", "peak_memory_bytes")
    check(all(line.get("source") == "job" and all(line.get(key) is None or line.get(key) > 0 for key in named)
              for line in figures),
          f"each from its job; what the system does not tell is null, never 0 ({figures})")
    ended = {line["measured"]: line.get("ended_ms") for line in figures}
    check(isinstance(ended.get(1), int) and ended[1] >= 1000 and isinstance(ended.get(2), int) and ended[2] < ended[1],
          f"the end of each is told: the job's processes ({ended})")
    report = subprocess.run(["wine", orvane, "--report"], env=env, capture_output=True, text=True, timeout=120)
    check("over its first 5 s (its job): " in report.stdout, f"--report shows the figures ({report.stdout!r})")


def main():
    orvane, stamp, detached, work_dir, late = sys.argv[1:6]
    missing = xsession.missing_tools("wine", "wineboot", "wineserver")
    if missing:
        return checklist.skip("missing " + " ".join(missing))
    work = tempfile.mkdtemp(prefix="orvane-windows-")
    try:
        with xsession.virtual_display() as display:
            # A prefix of its own: Wine's desktop must come up with this display.
            env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.abspath(os.path.join(work_dir, "wineprefix-e2e")),
                       WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            env.pop("WAYLAND_DISPLAY", None)
            try:
                subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
                timeline(orvane, stamp, env, work)
                single_entry(orvane, stamp, env, work)
                options(orvane, detached, env, work, work_dir)
                settle(orvane, stamp, env, work)
                record(orvane, env, work)
                readiness(orvane, stamp, late, env, work)
                quoting(orvane, stamp, env, work)
                unquoted_program(orvane, stamp, env, work)
                ends_after_last_start(orvane, stamp, late, env, work)
                measure(orvane, env, work)
                comments = os.path.join(work, "comments.list")
                with open(comments, "w", newline="\r\n") as f:
                    f.write("* nothing to start\n\n")
                missing = windows_path(os.path.join(work, "missing.list"))
                missing_spaced = windows_path(os.path.join(work, "no such folder", "missing.list"))
                # Below the message, after a blank line, the box says which file and why.
                for name, arguments, detail in (
                        ("A", [], ""),
                        ("B", [missing], f'orvane: list file "{missing}": not found. See Readme.txt (or man orvane), '
                                         "section II-C."),
                        # In quotes, as Wine's launcher puts a path with a blank: still not found.
                        ("B", [missing_spaced], f'orvane: list file "{missing_spaced}": not found. See Readme.txt (or '
                                                "man orvane), section II-C."),
                        ("C", [windows_path(comments) + "|5"],
                         f'orvane: list file "{windows_path(comments)}": none of its 2 lines names a program: each is '
                         "empty, a comment, or has only spaces before its bar.")):
                    text, status = MESSAGES[name]
                    check_message_box(check, name, (text, status), ["wine", orvane] + arguments, env,
                                      os.path.join(work_dir, f"windows-message-{name}.png"), timeout=60,
                                      detail=detail)
            finally:
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
