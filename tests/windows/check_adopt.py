#!/usr/bin/env python3
"""--adopt and --restore under Wine: Run values of the user and the machine
(and its 32-bit view) and Startup-folder shortcuts, written by the test; after
adopting, each adopted entry switched off as Task Manager does it, the list
written and orvane's own Run value there, which starts the list when run as
Windows runs it; after restoring, every value and file as it was.

    check_adopt.py ORVANE_EXE STAMP_EXE DETACHED_EXE SHORTCUT_EXE WORK_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check
import xsession

RUN = r"Software\Microsoft\Windows\CurrentVersion\Run"
APPROVED = r"Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, env):
        self.env = env

    def run(self, *command, timeout=120):
        return subprocess.run(["wine", *command], env=self.env, capture_output=True, text=True, timeout=timeout)

    def reg(self, *arguments):
        return self.run("reg", *arguments)

    def values(self, key, view=None):
        """A key's values: name -> (type, data), as reg query shows them."""
        ran = self.reg("query", key, *(["/reg:" + view] if view else []))
        values = {}
        for line in ran.stdout.splitlines():
            match = re.match(r"^    (.+?)    (REG_\w+)    ?(.*)$", line.rstrip("\r"))
            if match:
                values[match.group(1)] = (match.group(2), match.group(3))
        return values

    def unix(self, path):
        return subprocess.run(["winepath", "-u", path], env=self.env, capture_output=True, text=True).stdout.strip()

    def made(self, folder):
        self.run("cmd", "/c", "mkdir", folder)
        return folder

    def expand(self, variable):
        return self.run("cmd", "/c", "echo", f"%{variable}%").stdout.strip()


def state(wine, folders):
    """Every value the adoption may touch, and every file of the Startup
    folders."""
    snapshot = {}
    for hive in ("HKCU", "HKLM"):
        for key in (RUN, APPROVED + r"\Run", APPROVED + r"\Run32", APPROVED + r"\StartupFolder"):
            snapshot[(hive, key, None)] = wine.values(f"{hive}\\{key}")
    snapshot[("HKLM", RUN, "32")] = wine.values(f"HKLM\\{RUN}", "32")
    for folder in folders:
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                snapshot[(folder, name)] = f.read()
    return snapshot


def read_log(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        return [line.split()[0] for line in f if line.strip()]


def main():
    orvane, stamp, detached, shortcut, work_dir = sys.argv[1:6]
    missing = xsession.missing_tools("wine", "wineboot", "wineserver", "winepath")
    if missing:
        return checklist.skip("missing " + " ".join(missing))
    work = tempfile.mkdtemp(prefix="orvane-windows-adopt-")
    try:
        with xsession.virtual_display() as display:
            env = dict(os.environ, DISPLAY=display,
                       WINEPREFIX=os.path.abspath(os.path.join(work_dir, "wineprefix-adopt")),
                       WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
            env.pop("WAYLAND_DISPLAY", None)
            wine = Wine(env)
            try:
                subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
                # One server for all the calls, rather than one started for
                # each; the processes Wine keeps beside it (services, the
                # desktop) started with no pipe of the test's to hold open.
                quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(["wineserver", "-p"], **quiet)
                subprocess.run(["wine", "cmd", "/c", "rem"], **quiet, timeout=120)
                adopt(wine, orvane, stamp, detached, shortcut, work)
                lock(wine, orvane, stamp, work)
            finally:
                subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


def adopt(wine, orvane, stamp, detached, shortcut, work):
    log = os.path.join(work, "log.txt")
    program = lambda name: f"{windows_path(stamp)} {windows_path(log)} {name}"
    # Made through Wine first, so that the Unix path is the one Wine finds
    # whatever the case it gave the folder (a second folder differing only
    # in case would leave which one Wine reads to chance).
    startup = r"\Microsoft\Windows\Start Menu\Programs\Startup"
    user_startup, common_startup = (wine.unix(wine.made(wine.expand(root) + startup))
                                    for root in ("APPDATA", "ProgramData"))
    for folder in (user_startup, common_startup):
        os.makedirs(folder, exist_ok=True)
    # What starts at log-in: the user's and the machine's Run values, one
    # switched off in Task Manager, a machine-wide 32-bit one, and shortcuts.
    wine.reg("add", f"HKCU\\{RUN}", "/v", "Mine", "/t", "REG_SZ", "/d", program("mine"), "/f")
    wine.reg("add", f"HKCU\\{RUN}", "/v", "Off", "/t", "REG_SZ", "/d", program("off"), "/f")
    wine.reg("add", f"HKCU\\{APPROVED}\\Run", "/v", "Off", "/t", "REG_BINARY", "/d", "030000000000000000000000", "/f")
    wine.reg("add", f"HKLM\\{RUN}", "/v", "Machine", "/t", "REG_SZ", "/d", program("machine"), "/f")
    wine.reg("add", f"HKLM\\{RUN}", "/v", "Old", "/t", "REG_SZ", "/d", program("old32"), "/f", "/reg:32")
    # A name in lower case (sorted as Windows sorts names), and one that
    # holds a backslash, as some vendors write them.
    wine.reg("add", f"HKCU\\{RUN}", "/v", "lower", "/t", "REG_SZ", "/d", program("lower"), "/f")
    wine.reg("add", f"HKCU\\{RUN}", "/v", "Vendor\\Agent", "/t", "REG_SZ", "/d", program("vendor"), "/f")
    made = subprocess.run(["wine", shortcut, windows_path(os.path.join(user_startup, "Linked.lnk")), windows_path(stamp),
                           f"{windows_path(log)} linked"], env=wine.env, capture_output=True)
    in_folder = subprocess.run(["wine", shortcut, windows_path(os.path.join(common_startup, "In folder.lnk")),
                                windows_path(stamp), f"{windows_path(log)} infolder", windows_path(work)],
                               env=wine.env, capture_output=True)
    # What a list line cannot start as the desktop does: a shortcut whose
    # window starts minimized, a document the shell opens with its program,
    # a REG_SZ path with a variable in it.
    minimized = subprocess.run(["wine", shortcut, windows_path(os.path.join(user_startup, "Small.lnk")),
                                windows_path(stamp), f"{windows_path(log)} small", "", "7"],
                               env=wine.env, capture_output=True)
    with open(os.path.join(work, "todo.txt"), "w") as f:
        f.write("a document\n")
    wine.reg("add", f"HKCU\\{RUN}", "/v", "Notes", "/t", "REG_SZ", "/d", windows_path(os.path.join(work, "todo.txt")),
             "/f")
    wine.reg("add", f"HKCU\\{RUN}", "/v", "Drive", "/t", "REG_SZ", "/d", r"%SystemDrive%\tools\agent.exe", "/f")
    check(minimized.returncode == 0, f"a minimized shortcut made ({minimized.returncode})")
    check(made.returncode == 0, f"a shortcut made in the user's Startup folder ({made.returncode})")
    check(in_folder.returncode == 0 and os.path.exists(os.path.join(common_startup, "In folder.lnk")),
          f"a shortcut made in the common Startup folder ({in_folder.returncode}, {common_startup!r})")
    folders = (user_startup, common_startup)
    before = state(wine, folders)
    listing = os.path.join(work, "login list.txt")

    keys = lambda: {key: wine.reg("query", key).returncode == 0
                    for key in (f"HKLM\\{APPROVED}\\Run", f"HKLM\\{APPROVED}\\Run32", f"HKLM\\{APPROVED}\\StartupFolder")}
    keys_before = keys()
    shown = wine.run(orvane, "--check", "--adopt", windows_path(listing))
    check(state(wine, folders) == before and keys() == keys_before and "Nothing was changed." in shown.stdout,
          f"--check --adopt changes nothing, not even an empty key ({shown.returncode}, {keys_before} {keys()}, "
          f"{shown.stdout!r} {shown.stderr!r})")

    adopted = wine.run(orvane, "--adopt", windows_path(listing))
    check(adopted.returncode == 0, f"--adopt: status {adopted.returncode} ({adopted.stdout!r} {adopted.stderr!r})")
    with open(listing, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines == [program("linked") + "|2", program("lower") + "|2", program("machine") + "|2",
                    program("mine") + "|2", program("old32") + "|2", program("vendor") + "|2"],
          f"the list: a line each, by name, the one switched off and the one in a folder of its own left alone {lines}")
    check("In folder.lnk" in adopted.stdout and "starts in the folder" in adopted.stdout,
          f"a shortcut that starts in a folder of its own is named {adopted.stdout!r}")
    said = lambda name, why: any(name in line and why in line for line in adopted.stdout.splitlines())
    check(said("Small.lnk", "its window starts minimized, which a list line cannot say"),
          f"a shortcut that starts minimized is left alone, named {adopted.stdout!r}")
    for name in ("Notes", "Drive"):
        check(said(f"\\{name}", "a list line would not start what the desktop starts"),
              f"the Run value {name} is left alone, named, as --check would flag its line {adopted.stdout!r}")
    switched = lambda hive, key, name: wine.values(f"{hive}\\{APPROVED}\\{key}").get(name, ("", ""))
    for hive, key, name in (("HKCU", "Run", "Mine"), ("HKLM", "Run", "Machine"), ("HKLM", "Run32", "Old"),
                            ("HKCU", "StartupFolder", "Linked.lnk"), ("HKCU", "Run", "Vendor\\Agent")):
        kind, data = switched(hive, key, name)
        check(kind == "REG_BINARY" and data.startswith("03000000") and len(data) == 24 and data[8:] != "0" * 16,
              f"{hive} {key} {name}: switched off as Task Manager does it ({kind} {data})")
    check(switched("HKCU", "Run", "Off")[1] == "030000000000000000000000", "the one switched off before stays so")
    registered = wine.values(f"HKCU\\{RUN}").get("Orvane", ("", ""))
    check(registered == ("REG_SZ", f"\"{windows_path(orvane)}\" \"{windows_path(listing)}\""),
          f"orvane's Run value: the program and the argument string in quotes {registered}")
    # Run as Windows runs it at log-in.
    if os.path.exists(log):
        os.remove(log)
    command_line = os.path.join(work, "run-value.txt")
    with open(command_line, "w", encoding="utf-8") as f:
        f.write(registered[1])
    ran = subprocess.run(["wine", detached, "@" + windows_path(command_line)], env=wine.env, capture_output=True,
                         timeout=120)
    deadline = time.monotonic() + 20
    while len(read_log(log)) < 6 and time.monotonic() < deadline:
        time.sleep(0.2)
    check(ran.returncode == 0 and read_log(log) == ["linked", "lower", "machine", "mine", "old32", "vendor"],
          f"the Run value starts the list ({ran.returncode}, {read_log(log)})")
    checked = wine.run(orvane, "--check", windows_path(listing))
    check(f"Started at log-in by HKCU\\{RUN}\\Orvane" in checked.stdout,
          f"--check names how the list starts at log-in {checked.stdout[-300:]!r}")

    again = state(wine, folders)
    twice = wine.run(orvane, "--adopt", windows_path(listing))
    check(twice.returncode == 0 and state(wine, folders) == again, f"adopting twice changes nothing {twice.stdout!r}")

    restored = wine.run(orvane, "--restore", windows_path(listing))
    check(restored.returncode == 0, f"--restore: status {restored.returncode} ({restored.stderr!r})")
    after = state(wine, folders)
    check(after == before, "after restoring every value and file is as it was "
                           f"{[key for key in set(after) | set(before) if after.get(key) != before.get(key)]}")
    check(os.path.exists(listing), "the list is kept")

    # A new list behind a linked folder (as Wine's Documents is): the list
    # adopting makes and the one restoring finds are named alike.
    os.makedirs(os.path.join(work, "real"))
    os.symlink(os.path.join(work, "real"), os.path.join(work, "linked"))
    linked_list = windows_path(os.path.join(work, "linked", "new login.txt"))
    adopted = wine.run(orvane, "--adopt", linked_list)
    restored = wine.run(orvane, "--restore", linked_list)
    after = state(wine, folders)
    check(adopted.returncode == 0 and restored.returncode == 0 and after == before,
          f"a new list behind a linked folder: adopted and handed back ({adopted.returncode} {restored.returncode} "
          f"{restored.stderr!r})")


def lock(wine, orvane, stamp, work):
    """One run of a list at a time: a second starts nothing and names the
    first; once the first has ended, the lock is gone."""
    log = os.path.join(work, "lock.txt")
    listing = os.path.join(work, "lock list.txt")
    # b waits for a file the test makes once the second run has ended, not
    # for a time that a slow start of Wine could outlast.
    go = os.path.join(work, "go")
    with open(listing, "w", newline="\r\n") as f:
        f.write(f"{windows_path(stamp)} {windows_path(log)} a\n"
                f"{windows_path(stamp)} {windows_path(log)} b|0.1|file={windows_path(go)}\n")
    first = subprocess.Popen(["wine", orvane, windows_path(listing)], env=wine.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while "a" not in read_log(log) and time.monotonic() < deadline:
        time.sleep(0.1)
    second = wine.run(orvane, windows_path(listing))
    check(second.returncode == 5 and "is being run already (orvane, process " in second.stderr,
          f"a second run of the list starts nothing ({second.returncode}, {second.stderr!r})")
    open(go, "w").close()
    ended = first.wait(timeout=60)
    # orvane ends as soon as it has started b; b writes its line a moment
    # later, and later still on a busy machine.
    deadline = time.monotonic() + 30
    while len(read_log(log)) < 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    check(ended == 0 and read_log(log) == ["a", "b"], f"the first runs its list once ({ended}, {read_log(log)})")
    third = wine.run(orvane, windows_path(listing))
    check(third.returncode == 0, f"once it has ended, the list runs again ({third.returncode}, {third.stderr!r})")


if __name__ == "__main__":
    sys.exit(main())
