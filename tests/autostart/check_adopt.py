#!/usr/bin/env python3
"""--adopt and --restore on real files, with fixture folders given through
XDG_CONFIG_HOME, XDG_CONFIG_DIRS and XDG_CURRENT_DESKTOP: each Exec= case
read back as its exact words (through --check --json), each rule of which
entries start, and the result as a session sees it: systemd's autostart
generator and dex, before adopting, after it and after restoring. Then
adopting twice, a new entry, a user's edit, paths that are not UTF-8, two
adoptions at once, bounds, a read-only folder, a full disk (a small tmpfs)
and a kill at each step of the way.

    check_adopt.py ORVANE
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check

GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"


class Fixture:
    """A home, two machine folders of entries, a state folder and programs."""

    def __init__(self, orvane, root):
        self.orvane = orvane
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.user = os.path.join(self.config, "autostart")
        self.machine = [os.path.join(root, "xdg1"), os.path.join(root, "xdg2")]
        self.state = os.path.join(root, "state")
        self.bin = os.path.join(root, "bin")
        self.runtime = os.path.join(root, "runtime")
        for folder in [self.user, self.state, self.bin, self.runtime] + [os.path.join(m, "autostart") for m in self.machine]:
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.list = os.path.join(self.home, "login.list")
        for program in ("prog", "tray-app", "sync-app", "other"):
            self.program(program)

    def program(self, name):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
        return path

    def env(self, desktop="GNOME"):
        return dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_CONFIG_DIRS=":".join(self.machine),
                    XDG_STATE_HOME=self.state, XDG_RUNTIME_DIR=self.runtime, XDG_CURRENT_DESKTOP=desktop,
                    PATH=self.bin + ":/usr/bin:/bin", LANG="C.UTF-8")

    def entry(self, name, body, machine=0, user=False):
        folder = self.user if user else os.path.join(self.machine[machine], "autostart")
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
        return path

    def run(self, *arguments, desktop="GNOME", prefix=()):
        return subprocess.run(list(prefix) + [self.orvane, *arguments], capture_output=True, text=True,
                              env=self.env(desktop), timeout=60)

    def plan(self, *arguments, desktop="GNOME"):
        """--check --adopt --json, by kind."""
        ran = self.run("--check", "--adopt", "--json", *(arguments or (self.list,)), desktop=desktop)
        rows = [json.loads(line) for line in ran.stdout.splitlines() if line.strip()]
        return ran, rows

    def snapshot(self):
        """Every file and link under the home and the state folder, and the
        machine's folders (which adopting never touches)."""
        files = {}
        for top in [self.home, self.state] + self.machine:
            for folder, _, names in os.walk(top):
                for name in names:
                    path = os.path.join(folder, name)
                    if os.path.islink(path):
                        files[path] = ("link", os.readlink(path))
                    else:
                        with open(path, "rb") as f:
                            files[path] = (oct(os.stat(path).st_mode & 0o7777), f.read())
        return files

    def generated(self, desktop="GNOME"):
        """What systemd's generator makes of the entries: each unit file."""
        out = tempfile.mkdtemp(dir=self.root)
        subprocess.run([GENERATOR, out, out, out], env=self.env(desktop), capture_output=True, text=True)
        units = {}
        for folder, _, names in os.walk(out):
            for name in names:
                path = os.path.join(folder, name)
                units[os.path.relpath(path, out)] = os.readlink(path) if os.path.islink(path) else open(path).read()
        shutil.rmtree(out)
        return units

    def dex(self, desktop="GNOME"):
        ran = subprocess.run(["dex", "--autostart", "--dry-run", "--environment", desktop], env=self.env(desktop),
                             capture_output=True, text=True)
        return sorted(line for line in (ran.stdout + ran.stderr).splitlines() if line.startswith("Executing"))


def entry_text(exec_line, **keys):
    text = "[Desktop Entry]\nType=Application\nName=" + keys.pop("Name", "Some program") + "\n"
    if exec_line is not None:
        text += "Exec=" + exec_line + "\n"
    for key, value in keys.items():
        text += key.replace("_", "-") + "=" + value + "\n"
    return text


def unit_words(exec_start):
    """ExecStart= of a unit, split as systemd splits it: double quotes, the
    C escapes \\" \\\\, and %% for a %."""
    words, word, quoted, at, started = [], "", False, 0, False
    text = exec_start.lstrip(":-@+!")
    while at < len(text):
        c = text[at]
        if c == "\\" and at + 1 < len(text):
            word += text[at + 1]
            at += 2
            started = True
            continue
        if c == '"':
            quoted = not quoted
            started = True
        elif c == " " and not quoted:
            if started:
                words.append(word)
            word, started = "", False
        elif c == "%" and text[at + 1:at + 2] == "%":
            word += "%"
            at += 1
            started = True
        else:
            word += c
            started = True
        at += 1
    if started:
        words.append(word)
    return words


def exec_cases(fixture):
    """Each Exec= line and the words the session starts for it."""
    prog = os.path.join(fixture.bin, "prog")
    cases = [
        ("files dropped", "prog %U --x %f %F %u", {}, ["prog", "--x"]),
        ("path with blanks", f'"{fixture.program("my prog")}" --flag', {}, [os.path.join(fixture.bin, "my prog"), "--flag"]),
        ("quoting escapes", r'prog "a \\"b\\" \\$HOME \\\\ \\`x\\`"', {}, ["prog", 'a "b" $HOME \\ `x`']),
        ("percent", "prog 100%% %%U", {}, ["prog", "100%", "%U"]),
        ("general escapes", r"prog\sa\tb", {}, ["prog", "a", "b"]),
        ("tab in quotes", r'prog "a\tb"', {}, ["prog", "a\tb"]),
        ("single quote inside", "prog \"it's\"", {}, ["prog", "it's"]),
        ("not ASCII", 'prog "café ☕"', {}, ["prog", "café ☕"]),
        ("absolute", f"{prog} -v", {}, [prog, "-v"]),
    ]
    for number, (name, exec_line, keys, _) in enumerate(cases):
        fixture.entry(f"e{number:02d}.desktop", entry_text(exec_line, **keys))
    return [(name, f"e{number:02d}.desktop", words) for number, (name, _, _, words) in enumerate(cases)]


def check_exec(orvane, work):
    fixture = Fixture(orvane, os.path.join(work, "exec"))
    cases = exec_cases(fixture)
    unfit = {"a bar": ('prog "a|b"', "holds a |"), "a star": ("prog 'a*'", "holds a *"),
             "a line break": (r'prog "a\nb"', "holds a line break"),
             "unparsable": ('prog "unclosed', "cannot be split into words"),
             # Field codes the readers of entries fill in each their own way.
             "an icon": ("prog %i", "holds %i"), "a name": ("prog %c", "holds %c"), "its path": ("prog %k", "holds %k"),
             "deprecated codes": ("prog %d %m", "holds %d"), "a code in a word": ("prog a%ub", "holds %u")}
    for number, (name, (exec_line, _)) in enumerate(unfit.items()):
        fixture.entry(f"u{number:02d}.desktop", entry_text(exec_line))
    ran, rows = fixture.plan()
    lines = {row["entry"]: row for row in rows if row["kind"] == "line"}
    left = {row["entry"]: row for row in rows if row["kind"] == "left_alone"}
    check(ran.returncode == 0, f"--check --adopt names what stays on its own, no problem of the list's: status "
                               f"{ran.returncode} {ran.stderr!r}")
    for name, file, words in cases:
        got = lines.get(file, {}).get("words")
        check(got == words, f"Exec= {name}: {got!r} (wanted {words!r})")
    for number, (name, (_, why)) in enumerate(unfit.items()):
        row = left.get(f"u{number:02d}.desktop", {})
        check(why in row.get("why", "") and row.get("still_starts"), f"Exec= {name}: left alone, named: {row}")
    # The list it writes gives a run the same words.
    adopted = fixture.run("--adopt", fixture.list)
    check(adopted.returncode == 0, f"--adopt: status {adopted.returncode} {adopted.stderr!r}")
    checked = fixture.run("--check", "--json", fixture.list)
    run_words = [json.loads(line).get("words") for line in checked.stdout.splitlines()
                 if json.loads(line).get("kind") == "program"]
    check(run_words == [words for _, _, words in cases], f"--check --json of the list: the same words {run_words!r}")


RULES = [
    # name, the entry's text, where, adopted, a part of the reason
    ("plain", entry_text("prog"), {}, True, ""),
    ("hidden", entry_text("prog", Hidden="true"), {}, False, "hidden (Hidden=true)"),
    ("only elsewhere", entry_text("prog", OnlyShowIn="KDE;"), {}, False, "in this desktop"),
    # The list starts in every desktop: an entry for some only is left to them.
    ("only here", entry_text("prog", OnlyShowIn="XFCE;GNOME;"), {}, False,
     "it starts only in some desktops (OnlyShowIn=XFCE;GNOME;)"),
    ("not here", entry_text("prog", NotShowIn="GNOME;"), {}, False, "in this desktop"),
    ("not shown, case-sensitive", entry_text("prog", NotShowIn="gnome;"), {}, False,
     "it starts only in some desktops (NotShowIn=gnome;)"),
    ("try exec missing", entry_text("prog", TryExec="/nonexistent/program"), {}, False, "TryExec"),
    ("try exec there", entry_text("prog", TryExec="prog"), {}, True, ""),
    ("a link", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.org\n", {}, False, "no application"),
    ("switched off", entry_text("prog", X_GNOME_Autostart_enabled="false"), {}, False, "switched off"),
    ("left to systemd", entry_text("prog", X_systemd_skip="true"), {}, False, "systemd"),
    ("a GNOME phase", entry_text("prog", X_GNOME_Autostart_Phase="Initialization"), {}, False, "own start-up"),
    ("KDE phase 1", entry_text("prog", X_KDE_autostart_phase="1"), {}, False, "own start-up"),
    ("KDE phase 2", entry_text("prog", X_KDE_autostart_phase="2"), {}, True, ""),
    ("hidden under systemd", entry_text("prog", X_GNOME_HiddenUnderSystemd="true"), {}, False, "own start-up"),
    ("a terminal", entry_text("prog", Terminal="true"), {}, False, "terminal"),
    # What the session checks at each log-in, and a folder of its own.
    ("a GSettings condition", entry_text("prog", AutostartCondition="GSettings org.gnome.desktop.a11y.applications "
                                                                     "screen-reader-enabled"), {}, False,
     "only when its condition holds at log-in (AutostartCondition=GSettings"),
    ("a GNOME condition", entry_text("prog", X_GNOME_Autostart_Condition="unless-exists firstlogin-done"), {}, False,
     "(X-GNOME-Autostart-Condition=unless-exists firstlogin-done)"),
    ("a KDE condition", entry_text("prog", X_KDE_autostart_condition="kdedrc:General:Enabled:true"), {}, False,
     "(X-KDE-autostart-condition=kdedrc:General:Enabled:true)"),
    ("a working folder", entry_text("prog", Path="/srv/work"), {}, False, "starts in the folder '/srv/work'"),
    ("not an entry", "this is no desktop entry\n", {}, False, "cannot be read"),
    ("no group", "[Something Else]\nExec=prog\n", {}, False, "cannot be read"),
    ("no command", entry_text(None), {}, False, "names no command"),
    ("orvane's own", entry_text("orvane /some/other.list"), {}, False, "starts orvane"),
    ("the user's own", entry_text("prog --mine"), {"user": True}, True, ""),
    # The first file of a name wins: the user's hides the machine's.
    ("hidden by the user", entry_text("prog"), {"shadow": entry_text("prog", Hidden="true")}, False, "hidden"),
    ("in the second folder", entry_text("prog"), {"machine": 1}, True, ""),
    ("hidden by the first folder", entry_text("prog"), {"machine": 1, "first": entry_text("prog", Hidden="true")},
     False, "hidden"),
]


def check_rules(orvane, work):
    fixture = Fixture(orvane, os.path.join(work, "rules"))
    names = {}
    for number, (name, text, where, _, _) in enumerate(RULES):
        file = f"r{number:02d}.desktop"
        names[name] = file
        fixture.entry(file, text, machine=where.get("machine", 0), user=where.get("user", False))
        if "shadow" in where:
            fixture.entry(file, where["shadow"], user=True)
        if "first" in where:
            fixture.entry(file, where["first"], machine=0)
    _, rows = fixture.plan()
    lines = {row["entry"] for row in rows if row["kind"] == "line"}
    left = {row["entry"]: row["why"] for row in rows if row["kind"] == "left_alone"}
    for name, _, _, adopted, why in RULES:
        file = names[name]
        if adopted:
            check(file in lines, f"rule {name}: adopted")
        else:
            check(why in left.get(file, ""), f"rule {name}: left alone ({left.get(file)!r})")
    # Tray and delay.
    tray = Fixture(orvane, os.path.join(work, "tray"))
    tray.entry("a.desktop", entry_text("tray-app", X_LXQt_Need_Tray="true"))
    tray.entry("b.desktop", entry_text("sync-app", X_GNOME_Autostart_Delay="7"))
    _, rows = tray.plan(tray.list + "|3")
    texts = [row["text"] for row in rows if row["kind"] == "line"]
    check(texts == ["tray-app|3|tray", "sync-app|7"], f"the tray and a delay: {texts}")


def two_exec_groups():
    return "[Desktop Entry]\nType=Application\nName=P\nExec=prog --first\n[Desktop Entry]\nExec=prog --second\n"


# Entries the readers of entries (GLib, systemd's generator, dex) may take
# differently: each is adopted only where they all start the same words,
# else left alone, so that every session starts what it started before.
READERS = [
    # name, the entry's text, None where adopted, else a part of why not
    ("plain", entry_text("prog --x"), None),
    ("a quoted #", entry_text('prog "#x" y'), None),
    ("files dropped", entry_text("prog %U --x"), None),
    ("Hidden=True", entry_text("prog", Hidden="True"), "Hidden=True is neither true nor false"),
    ("Hidden=yes", entry_text("prog", Hidden="yes"), "Hidden=yes is neither true nor false"),
    ("X-systemd-skip=yes", entry_text("prog", X_systemd_skip="yes"), "X-systemd-skip=yes is neither"),
    ("Exec twice", entry_text("prog --first") + "Exec=prog --second\n", "it sets Exec= twice"),
    ("the group twice", two_exec_groups(), "[Desktop Entry] group twice"),
    ("an unquoted #", entry_text("prog x #y z"), "a # that starts a comment"),
    ("%c", entry_text("prog %c"), "holds %c"),
    ("%i", entry_text("prog %i", Icon="some-icon"), "holds %i"),
    ("%k", entry_text("prog %k"), "holds %k"),
]


def check_readers(orvane, work):
    for number, (name, text, why) in enumerate(READERS):
        fixture = Fixture(orvane, os.path.join(work, "readers", f"r{number:02d}"))
        fixture.entry("r.desktop", text, user=True)
        unit, dex = fixture.generated(), fixture.dex()
        _, rows = fixture.plan()
        line = next((row for row in rows if row["kind"] == "line"), None)
        left = next((row for row in rows if row["kind"] == "left_alone"), {})
        adopted = fixture.run("--adopt", fixture.list)
        check(adopted.returncode == 0, f"readers, {name}: --adopt, status {adopted.returncode} {adopted.stderr!r}")
        if why is not None:
            check(line is None and why in left.get("why", ""), f"readers, {name}: left alone, named: {left}")
            check(fixture.generated() == unit and fixture.dex() == dex,
                  f"readers, {name}: the generator and dex start what they started before")
            continue
        start = [row for row in unit.get("app-r@autostart.service", "").splitlines() if row.startswith("ExecStart=")]
        words = unit_words(start[0][len("ExecStart="):]) if start else None
        ours = (line or {}).get("words", [""])
        # The generator writes the program as found in PATH.
        found = [shutil.which(ours[0], path=fixture.env()["PATH"])] + ours[1:]
        check(line is not None and found == words and dex == [f"Executing command: {' '.join(ours)}"],
              f"readers, {name}: adopted with the words the generator ({words}) and dex ({dex}) start: {line}")


def check_desktops(orvane, work):
    """Adopted under one desktop, every other desktop of the account starts
    what it started before: an entry for some desktops is left to them."""
    fixture = Fixture(orvane, os.path.join(work, "desktops"))
    fixture.entry("all.desktop", entry_text("prog"))
    fixture.entry("notkde.desktop", entry_text("other", NotShowIn="KDE;"))
    fixture.entry("xfce.desktop", entry_text("sync-app", OnlyShowIn="XFCE;"))
    desktops = ("XFCE", "KDE", "GNOME")
    before = {desktop: (fixture.generated(desktop), fixture.dex(desktop)) for desktop in desktops}
    adopted = fixture.run("--adopt", fixture.list, desktop="XFCE")
    check(adopted.returncode == 0, f"--adopt under XFCE: status {adopted.returncode} {adopted.stderr!r}")
    with open(fixture.list) as f:
        check(f.read() == "prog|2\n", "the list holds the entry for every desktop alone")
    for desktop in desktops:
        units, dexed = fixture.generated(desktop), fixture.dex(desktop)
        was_units, was_dexed = before[desktop]
        check({k: v for k, v in units.items() if "orvane" not in k} ==
              {k: v for k, v in was_units.items() if "app-all@" not in k},
              f"{desktop}: the generator starts the entries left alone as before, and orvane in place of the "
              f"adopted one ({sorted(units)})")
        check(sorted(line for line in dexed if "orvane" not in line) ==
              sorted(line for line in was_dexed if not line.endswith("/prog") and not line.endswith(" prog")),
              f"{desktop}: dex starts the entries left alone as before ({dexed})")
        check(any("orvane" in line for line in dexed), f"{desktop}: dex starts orvane ({dexed})")
    checked = fixture.run("--check", fixture.list, desktop="KDE")
    check("It starts the list in every desktop of this account." in checked.stdout,
          f"--check says which desktops the list starts in {checked.stdout[-500:]!r}")


def check_session(orvane, work):
    """As the session sees it: generator and dex before, after and back."""
    fixture = Fixture(orvane, os.path.join(work, "session"))
    fixture.entry("tray.desktop", entry_text("tray-app", X_LXQt_Need_Tray="true"))
    fixture.entry("sync.desktop", entry_text("sync-app --quiet"), user=True)
    fixture.entry("other.desktop", entry_text("other", Terminal="true"))
    fixture.entry("off.desktop", entry_text("prog", Hidden="true"))
    before = fixture.snapshot()
    generated, dexed = fixture.generated(), fixture.dex()
    check(sorted(generated) == ["app-other@autostart.service", "app-sync@autostart.service", "app-tray@autostart.service",
                                "xdg-desktop-autostart.target.wants/app-other@autostart.service",
                                "xdg-desktop-autostart.target.wants/app-sync@autostart.service",
                                "xdg-desktop-autostart.target.wants/app-tray@autostart.service"],
          f"before: the generator makes a unit for each entry that starts {sorted(generated)}")
    adopted = fixture.run("--adopt", fixture.list + "|4")
    check(adopted.returncode == 0, f"--adopt: status {adopted.returncode} {adopted.stderr!r}")
    units = fixture.generated()
    orvane_units = [name for name in units if name.startswith("app-orvane@")]
    check(sorted(units) == ["app-orvane@autostart.service", "app-other@autostart.service",
                            "xdg-desktop-autostart.target.wants/app-orvane@autostart.service",
                            "xdg-desktop-autostart.target.wants/app-other@autostart.service"],
          f"after adopting: a unit for orvane's entry alone among the adopted {sorted(units)}")
    if orvane_units:
        start = next(line for line in units["app-orvane@autostart.service"].splitlines() if line.startswith("ExecStart="))
        words = unit_words(start[len("ExecStart="):])
        check(words == [os.path.realpath(orvane), fixture.list + "|4"], f"its command is orvane with the list {words}")
    check(units["app-other@autostart.service"] == generated["app-other@autostart.service"],
          "the entry left alone is as it was")
    dex_adopted = fixture.dex()
    check(dex_adopted == sorted([f"Executing command: {os.path.realpath(orvane)} {fixture.list}|4"] +
                                [line for line in dexed if "other" in line]),
          f"dex starts orvane with the list, and the entry left alone as before {dex_adopted}")
    checked = fixture.run("--check", "--json", fixture.list)
    summary = json.loads(checked.stdout.splitlines()[-1])
    check(summary.get("starts_at_login") == [os.path.join(fixture.user, "orvane.desktop")]
          and not any("log-in" in problem for problem in summary.get("problems", [])),
          f"--check: the list starts at log-in one way, and nothing starts twice {checked.stdout[-400:]!r}")
    again = fixture.snapshot()
    twice = fixture.run("--adopt", fixture.list + "|4")
    check(twice.returncode == 0 and fixture.snapshot() == again, f"adopting twice changes nothing {twice.stdout!r}")
    restored = fixture.run("--restore", fixture.list)
    check(restored.returncode == 0, f"--restore: status {restored.returncode} {restored.stderr!r}")
    after = fixture.snapshot()
    check(after.pop(fixture.list, None) is not None and after == {k: v for k, v in before.items()},
          "after restoring every file is as it was, byte for byte, and the list is kept")
    check(fixture.generated() == generated, "after restoring the generator makes what it made before")
    check(fixture.dex() == dexed, f"after restoring dex starts what it started before {fixture.dex()}")
    checked = fixture.run("--check", fixture.list)
    check("so it starts twice" not in checked.stdout and "Were it started there, lines 1, 2 would start twice"
          in checked.stdout,
          f"--check after restoring: the list no longer starts at log-in, so nothing starts twice; a warning "
          f"for the day it does {checked.stdout[-600:]!r}")


def check_paths(orvane, work):
    """Orvane's entry for a list whose path holds what the rules escape."""
    fixture = Fixture(orvane, os.path.join(work, "paths"))
    fixture.entry("a.desktop", entry_text("prog"))
    folder = os.path.join(fixture.home, "my lists 100% 'mine' \"really\" — été")
    os.makedirs(folder)
    listed = os.path.join(folder, "log in.list")
    adopted = fixture.run("--adopt", listed + "|5")
    check(adopted.returncode == 0, f"--adopt into an odd path: status {adopted.returncode} {adopted.stderr!r}")
    entry = os.path.join(fixture.user, "orvane.desktop")
    valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check(valid.returncode == 0 and valid.stdout + valid.stderr == "",
          f"desktop-file-validate accepts orvane's entry {valid.stdout + valid.stderr!r}")
    read = subprocess.run([os.path.join(os.path.dirname(orvane), "orvane-autostart"), "x", fixture.config],
                          env=fixture.env(), capture_output=True)
    records = [dict(field.split(b"=", 1) for field in record.split(b"\0") if b"=" in field)
               for record in read.stdout.split(b"\0\0")]
    words = [[value.decode() for key, value in
              [tuple(field.split(b"=", 1)) for field in record.split(b"\0") if b"=" in field] if key == b"word"]
             for record in read.stdout.split(b"\0\0") if b"name=orvane.desktop" in record]
    check(words == [[os.path.realpath(orvane), listed + "|5"]], f"GLib reads back orvane with the list: {words}")
    units = fixture.generated()
    start = next((line for line in units.get("app-orvane@autostart.service", "").splitlines()
                  if line.startswith("ExecStart=")), "")
    check(unit_words(start[len("ExecStart="):]) == [os.path.realpath(orvane), listed + "|5"],
          f"the generator's unit starts orvane with the list: {start!r}")
    again = fixture.run("--adopt", listed + "|5")
    check("starts at log-in already" in again.stdout and again.returncode == 0,
          f"the entry is read back as starting the list: no second way {again.stdout!r}")
    del records
    # A path that systemd's reader of entries would misread: refused whole.
    bad = Fixture(orvane, os.path.join(work, "backslash"))
    bad.entry("a.desktop", entry_text("prog"))
    before = bad.snapshot()
    refused = bad.run("--adopt", os.path.join(bad.home, "a\\list"))
    check(refused.returncode == 73 and "misreads" in refused.stderr and bad.snapshot() == before,
          f"a backslash in the path: nothing changed, status {refused.returncode} {refused.stderr!r}")


def check_changes(orvane, work):
    """A new entry, a user's edit, and failures half-way."""
    fixture = Fixture(orvane, os.path.join(work, "changes"))
    fixture.entry("a.desktop", entry_text("prog"))
    fixture.entry("b.desktop", entry_text("other"), user=True)
    with open(fixture.list, "w") as f:
        f.write("* my own\nsync-app|1\n")
    before = fixture.snapshot()
    check(fixture.run("--adopt", fixture.list).returncode == 0, "--adopt into a list of the user's")
    with open(fixture.list) as f:
        check(f.read() == "* my own\nsync-app|1\nprog|2\nother|2\n", "its lines stay first and unchanged")
    installed = fixture.entry("c.desktop", entry_text("tray-app"))  # a program installed since
    before[installed] = fixture.snapshot()[installed]
    fixture.run("--adopt", fixture.list)
    with open(fixture.list) as f:
        check(f.read() == "* my own\nsync-app|1\nprog|2\nother|2\ntray-app|2\n", "a new entry adds only itself")
    # A user's edit (as sed -i makes it) and a deleted entry: --restore
    # hands nothing back and loses no original; --force puts each back and
    # keeps the edited file beside it.
    mine = os.path.join(fixture.user, "a.desktop")
    subprocess.run(["sed", "-i", "$a # changed by the user", mine], check=True)
    edited = open(mine).read()
    theirs = os.path.join(fixture.user, "b.desktop")
    os.remove(theirs)
    adopted = fixture.snapshot()
    refused = fixture.run("--restore", fixture.list)
    check(refused.returncode == 75 and fixture.snapshot() == adopted and mine in refused.stderr
          and f"'{theirs}' was deleted after adopting" in refused.stderr and "--restore --force" in refused.stderr,
          f"a file changed or deleted since: named, nothing handed back: {refused.returncode} {refused.stderr!r}")
    forced = fixture.run("--restore", "--force", fixture.list)
    after = fixture.snapshot()
    kept = after.pop(mine + ".orvane-edited", (None, b""))[1].decode()
    expected = dict(before)
    expected.pop(fixture.list)
    after.pop(fixture.list)
    check(forced.returncode == 0 and kept == edited and after == expected,
          f"--restore --force: all back, the edit kept beside ({forced.returncode} {forced.stderr!r} "
          f"{set(after) ^ set(expected)})")


def check_odd_bytes(orvane, work):
    """Paths are bytes: an entry's name and a config folder that are not
    UTF-8 are handed back exactly."""
    for name, config in (("name", None), ("config folder", b"conf\xfeig")):
        fixture = Fixture(orvane, os.path.join(work, "bytes-" + name.replace(" ", "-")))
        env = fixture.env()
        home = os.fsencode(fixture.home)
        user = os.path.join(home, config, b"autostart") if config else os.fsencode(fixture.user)
        os.makedirs(user, exist_ok=True)
        odd = os.path.join(user, b"bad\xff.desktop")
        with open(odd, "w") as f:
            f.write(entry_text("prog"))
        env = {os.fsencode(k): os.fsencode(v) for k, v in env.items()}
        if config:
            env[b"XDG_CONFIG_HOME"] = os.path.join(home, config)

        def run(*arguments):
            return subprocess.run([orvane, *arguments], capture_output=True, env=env, timeout=60)

        before = fixture.snapshot()
        adopted = run("--adopt", fixture.list)
        changed = fixture.snapshot() != before
        restored = run("--restore", fixture.list)
        after = fixture.snapshot()
        after.pop(fixture.list, None)
        check(adopted.returncode == 0 and changed and restored.returncode == 0 and after == before,
              f"a {name} that is not UTF-8: handed back exactly ({adopted.returncode} {restored.returncode} "
              f"{restored.stderr!r})")


def check_at_once(orvane, work):
    """Two adoptions into two lists at once, then both restores: every
    entry ends as it began, whichever ran first or was refused."""
    trials = 5
    back = 0
    for trial in range(trials):
        fixture = Fixture(orvane, os.path.join(work, f"once-{trial}"))
        for number in range(100):
            fixture.entry(f"e{number:03}.desktop", entry_text("prog"), user=number % 2 == 0)
        before = fixture.snapshot()
        lists = [fixture.list, fixture.list + ".b"]
        runs = [subprocess.Popen([orvane, "--adopt", path], env=fixture.env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True) for path in lists]
        statuses = sorted(run.wait(timeout=60) for run in runs)
        for path in lists:
            fixture.run("--restore", path)
        after = {path: value for path, value in fixture.snapshot().items() if path not in lists}
        # One adopts; the other waits its turn (5) or finds the log-in taken (75).
        back += after == before and statuses[0] == 0 and statuses[1] in (0, 5, 75)
    check(back == trials, f"two adoptions at once, then both restores: {back} of {trials} as they began")


def check_restore_all(orvane, work):
    """--restore without a list hands back every list's adoption: one list
    started by orvane's entry, another by an enabled orvane.service."""
    fixture = Fixture(orvane, os.path.join(work, "all"))
    fixture.entry("a.desktop", entry_text("prog"))
    before = fixture.snapshot()
    first = fixture.run("--adopt", fixture.list)
    second_list = fixture.list + ".b"
    # Enabled as systemctl enables it: a link in a .wants folder.
    units = os.path.join(fixture.config, "systemd", "user")
    wants = os.path.join(units, "default.target.wants")
    os.makedirs(wants)
    with open(os.path.join(units, "orvane.service"), "w") as f:
        f.write(f"[Service]\nExecStart={orvane} {second_list}\n")
    os.symlink(os.path.join(units, "orvane.service"), os.path.join(wants, "orvane.service"))
    installed = fixture.entry("b.desktop", entry_text("other"))  # a program installed since
    second = fixture.run("--adopt", second_list)
    manifests = os.listdir(os.path.join(fixture.state, "orvane", "adopted"))
    checked = fixture.run("--check", second_list)
    check(f"Started at log-in by {os.path.join(wants, 'orvane.service')}" in checked.stdout,
          f"--check sees the list started by the enabled unit, a link ({checked.stdout[-300:]!r})")
    restored = fixture.run("--restore")
    after = {path: value for path, value in fixture.snapshot().items()
             if path not in (fixture.list, second_list) and not path.startswith(os.path.join(fixture.config, "systemd"))}
    before[installed] = after.get(installed)
    check(first.returncode == 0 and second.returncode == 0 and len(manifests) == 2 and restored.returncode == 0
          and after == before,
          f"--restore without a list hands back both lists' adoptions ({first.returncode} {second.returncode} "
          f"{manifests} {restored.returncode} {restored.stderr!r} {set(after) ^ set(before)})")


def check_own_name(orvane, work):
    """Another package's orvane.desktop: orvane's own entry hides it, its
    program becomes a line, and orvane's entry stays whole."""
    fixture = Fixture(orvane, os.path.join(work, "own-name"))
    fixture.entry("orvane.desktop", entry_text("other --weather"))
    ran = fixture.run("--adopt", fixture.list)
    lines = open(fixture.list).read().splitlines() if os.path.exists(fixture.list) else []
    units = fixture.generated()
    start = next((line for line in units.get("app-orvane@autostart.service", "").splitlines()
                  if line.startswith("ExecStart=")), "")
    check(ran.returncode == 0 and lines == ["other --weather|2"] and fixture.list in start,
          f"another package's orvane.desktop: a line, and orvane's entry starts the list ({ran.returncode} {lines} "
          f"{start!r} {ran.stderr!r})")


def check_bad_entries(orvane, work):
    """One bad entry spoils nothing else: a FIFO, a link to /dev/zero, a
    101 MB file and a link to nothing are each named (or, the last, told
    as starting nothing), at once, and the good entry is adopted."""
    fixture = Fixture(orvane, os.path.join(work, "bad"))
    folder = os.path.join(fixture.machine[0], "autostart")
    fixture.entry("good.desktop", entry_text("prog"))
    os.mkfifo(os.path.join(folder, "fifo.desktop"))
    os.symlink("/dev/zero", os.path.join(folder, "zero.desktop"))
    with open(os.path.join(folder, "huge.desktop"), "w") as f:
        f.write(entry_text("other") + "# " + "x" * (101 << 20) + "\n")
    os.symlink(os.path.join(folder, "nothing-there"), os.path.join(folder, "dangling.desktop"))
    with open(os.path.join(folder, "latin1.desktop"), "wb") as f:
        f.write(entry_text("prog --caf\xe9").encode("latin-1"))
    began = time.monotonic()
    ran, rows = fixture.plan()
    took = time.monotonic() - began
    lines = [row["entry"] for row in rows if row["kind"] == "line"]
    left = {row["entry"]: (row["why"], row["still_starts"]) for row in rows if row["kind"] == "left_alone"}
    check(ran.returncode == 0 and lines == ["good.desktop"] and took < 10,
          f"bad entries spoil nothing else: the good one is adopted, at once ({ran.returncode} {lines} {took:.1f} s "
          f"{ran.stderr!r})")
    check("not a regular file" in left.get("fifo.desktop", ("", 0))[0]
          and "not a regular file" in left.get("zero.desktop", ("", 0))[0]
          and "larger than 1 MiB" in left.get("huge.desktop", ("", 0))[0],
          f"each bad entry is named for what it is ({left})")
    check("Exec= value is not UTF-8 text" in left.get("latin1.desktop", ("", 0))[0],
          f"a Latin-1 Exec= is named for its bytes ({left.get('latin1.desktop')})")
    check(left.get("dangling.desktop") == ("it does not start: it links to a file that is not there", False),
          f"a link to nothing starts nothing, and is told so ({left.get('dangling.desktop')})")


def check_one_folder(orvane, work):
    """A relative XDG_CONFIG_HOME, which the base-directory rules say to
    ignore: the folder read is the one written, ~/.config/autostart."""
    fixture = Fixture(orvane, os.path.join(work, "relative"))
    fixture.entry("mine.desktop", entry_text("prog"), user=True)
    decoy = os.path.join(fixture.root, "rel", "autostart")
    os.makedirs(decoy)
    with open(os.path.join(decoy, "decoy.desktop"), "w") as f:
        f.write(entry_text("other"))
    env = dict(fixture.env(), XDG_CONFIG_HOME="rel")
    ran = subprocess.run([orvane, "--adopt", fixture.list], env=env, cwd=fixture.root, capture_output=True, text=True,
                         timeout=60)
    lines = open(fixture.list).read().splitlines() if os.path.exists(fixture.list) else []
    stopped = open(os.path.join(fixture.user, "mine.desktop")).read()
    check(ran.returncode == 0 and lines == ["prog|2"] and "Hidden=true" in stopped
          and os.path.exists(os.path.join(fixture.user, "orvane.desktop")),
          f"a relative XDG_CONFIG_HOME: the folder read is the one written ({ran.returncode} {lines} {ran.stderr!r})")


def check_bounds(orvane, work):
    """A delay no list can hold leaves its entry alone at once; what adopting
    would keep beyond what --restore reads is refused before any change."""
    fixture = Fixture(orvane, os.path.join(work, "bounds"))
    fixture.entry("late.desktop", entry_text("prog", X_GNOME_Autostart_Delay="2147483647"))
    fixture.entry("soon.desktop", entry_text("other"))
    ran = fixture.run("--adopt", fixture.list)
    lines = open(fixture.list).read().splitlines() if os.path.exists(fixture.list) else []
    check(ran.returncode == 0 and lines == ["other|2"] and "longer than a list can wait" in ran.stdout
          and not os.path.exists(os.path.join(fixture.user, "late.desktop"))
          and os.path.exists(os.path.join(fixture.machine[0], "autostart", "late.desktop")),
          f"a delay of 2^31 s: left alone, named ({ran.returncode} {lines[:3]} {ran.stdout[-300:]!r})")

    # Eight entries of the user's of 900 KiB each: kept before and after,
    # in base64, more than --restore reads.
    big = Fixture(orvane, os.path.join(work, "big"))
    for number in range(8):
        big.entry(f"big{number}.desktop", entry_text("prog") + "# " + "x" * (900 << 10) + "\n", user=True)
    before = big.snapshot()
    ran = big.run("--adopt", big.list)
    check(ran.returncode == 73 and "--restore reads: nothing was changed" in ran.stderr and big.snapshot() == before,
          f"entries that would make a manifest too long to read back: refused before any change ({ran.returncode} "
          f"{ran.stderr[-200:]!r})")


def isolated(fixture, script):
    """Runs a shell `script` in a mount namespace of its own (unshare -rm)."""
    return subprocess.run(["unshare", "-rm", "sh", "-ec", script], capture_output=True, text=True,
                          env=fixture.env(), timeout=60)


# Every file under a folder, with its mode and a digest of what it holds.
LISTING = 'listing() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r stat -c "%n %a" && ' \
          'find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }'


def check_failures(orvane, work):
    fixture = Fixture(orvane, os.path.join(work, "readonly"))
    fixture.entry("a.desktop", entry_text("prog"))
    fixture.entry("b.desktop", entry_text("other"), user=True)
    before = fixture.snapshot()
    ran = isolated(fixture, f'mount --bind "{fixture.user}" "{fixture.user}"; '
                            f'mount -o remount,bind,ro "{fixture.user}"; "{orvane}" --adopt "{fixture.list}"')
    check(ran.returncode == 73 and "Read-only file system" in ran.stderr and fixture.snapshot() == before,
          f"a read-only autostart folder: nothing changed, status 73 ({ran.returncode} {ran.stderr!r})")

    # A state folder others may write to (as another user's HOME is, for
    # root) is named for what it is.
    shared = Fixture(orvane, os.path.join(work, "shared-state"))
    shared.entry("a.desktop", entry_text("prog"))
    os.makedirs(os.path.join(shared.state, "orvane"))
    os.chmod(os.path.join(shared.state, "orvane"), 0o777)
    before = shared.snapshot()
    ran = shared.run("--adopt", shared.list)
    check(ran.returncode == 73 and f"the state folder '{shared.state}/orvane'" in ran.stderr
          and "another user owns it, or others can write to it" in ran.stderr and shared.snapshot() == before,
          f"a state folder others may write to: named, nothing changed ({ran.returncode} {ran.stderr!r})")

    # A list adopting cannot read is never taken for no list: replaced by the
    # adopted lines, the user's own would be lost.
    unread = Fixture(orvane, os.path.join(work, "unread"))
    unread.entry("a.desktop", entry_text("prog"))
    with open(unread.list, "w") as f:
        f.write("mine|2\n" * (3 << 20))  # 21 MiB: more than adopting reads
    before = unread.snapshot()
    size = os.path.getsize(unread.list)
    ran = unread.run("--adopt", unread.list)
    check(ran.returncode == 73 and "cannot be read (File too large)" in ran.stderr and unread.snapshot() == before
          and os.path.getsize(unread.list) == size,
          f"a list over 16 MiB: refused, nothing changed ({ran.returncode} {ran.stderr[:200]!r})")

    # A manifest edited to name a file elsewhere is never followed.
    edited = Fixture(orvane, os.path.join(work, "edited"))
    mine = edited.entry("mine.desktop", entry_text("prog"), user=True)
    check(edited.run("--adopt", edited.list).returncode == 0, "an adoption to edit the manifest of")
    notes = os.path.join(edited.home, "notes.txt")
    with open(notes, "w") as f:
        f.write("my notes\n")
    manifests = [os.path.join(folder, name) for folder, _, names in os.walk(edited.state) for name in names
                 if name.endswith(".jsonl") and "adopted" in folder]
    check(len(manifests) == 1, f"one manifest ({manifests})")
    text = open(manifests[0]).read()
    elsewhere = os.path.join(os.path.dirname(mine), "..", "..", "notes.txt")
    with open(manifests[0], "w") as f:
        # The path as text and as bytes, which are what is followed.
        f.write(text.replace(base64.b64encode(mine.encode()).decode(), base64.b64encode(elsewhere.encode()).decode())
                .replace(json.dumps(mine)[1:-1], elsewhere))
    before = edited.snapshot()
    ran = edited.run("--restore", edited.list)
    check(ran.returncode == 73 and "which adopting never changes" in ran.stderr and edited.snapshot() == before
          and open(notes).read() == "my notes\n",
          f"a manifest that points elsewhere: refused, nothing changed ({ran.returncode} {ran.stderr!r})")

    # A full disk: the home on a tmpfs of four pages, two of them taken by
    # the user's entry and the list; the state folder is elsewhere.
    full = Fixture(orvane, os.path.join(work, "full"))
    full.entry("a.desktop", entry_text("prog"))
    full.entry("b.desktop", entry_text("other"))
    full.entry("c.desktop", entry_text("tray-app"), user=True)
    with open(full.list, "w") as f:
        f.write("sync-app\n")
    state = full.snapshot()
    state = {path: value for path, value in state.items() if not path.startswith(full.home)}
    keep = os.path.join(full.root, "keep")
    shutil.copytree(full.home, keep, symlinks=True)
    ran = isolated(full, f'{LISTING}; mount -t tmpfs -o size=16k,mode=755 tmpfs "{full.home}"; '
                         f'cp -a "{keep}/." "{full.home}/"; listing "{full.home}" >"{full.root}/before"; '
                         f'status=0; "{orvane}" --adopt "{full.list}" || status=$?; '
                         f'listing "{full.home}" >"{full.root}/after"; exit $status')
    home_before = open(os.path.join(full.root, "before")).read()
    home_after = open(os.path.join(full.root, "after")).read()
    after = {path: value for path, value in full.snapshot().items() if not path.startswith(full.home)}
    check(ran.returncode == 73 and "No space left on device" in ran.stderr and home_after == home_before
          and home_before.count("desktop") == 2 and after == state,
          f"a full disk: nothing changed, status 73 ({ran.returncode} {ran.stderr!r})")


def check_kills(orvane, work):
    """Killed at each rename and link: the next --restore hands all back, the
    next --adopt finishes."""
    root = os.path.join(work, "kill")

    def scene():
        shutil.rmtree(root, ignore_errors=True)
        fixture = Fixture(orvane, root)
        fixture.entry("a.desktop", entry_text("prog"))
        fixture.entry("b.desktop", entry_text("other"), user=True)
        with open(fixture.list, "w") as f:
            f.write("sync-app\n")
        return fixture

    clean = scene()
    original = clean.snapshot()
    clean.run("--adopt", clean.list)
    adopted = clean.snapshot()
    steps = 0
    for syscall in ("rename", "link"):
        for when in range(1, 8):
            for then in ("--restore", "--adopt"):
                fixture = scene()
                killed = fixture.run("--adopt", fixture.list, prefix=(
                    "strace", "-f", "-o", "/dev/null", "-e", f"inject={syscall}:signal=KILL:when={when}"))
                if killed.returncode != -9:
                    continue  # fewer such steps than `when`
                steps += 1
                fixture.run(then, fixture.list)
                now = fixture.snapshot()
                if then == "--adopt":
                    check(now == adopted, f"killed at {syscall} {when}: the next --adopt finishes")
                else:
                    # The list, once written, is the user's to keep.
                    kept = now.pop(fixture.list, None)
                    want = dict(original)
                    first = want.pop(fixture.list, None)
                    check(now == want and kept in (first, adopted.get(fixture.list)),
                          f"killed at {syscall} {when}: the next --restore hands all back")
    check(steps >= 16, f"killed at {steps} steps")


def main():
    orvane = sys.argv[1]
    missing = [tool for tool in ("unshare", "strace", "dex", "desktop-file-validate") if not shutil.which(tool)]
    if not os.access(GENERATOR, os.X_OK):
        missing.append(GENERATOR)
    if missing:
        return checklist.skip(f"missing {missing}")
    work = tempfile.mkdtemp(prefix="orvane-adopt-")
    try:
        check_exec(orvane, work)
        check_rules(orvane, work)
        check_readers(orvane, work)
        check_desktops(orvane, work)
        check_session(orvane, work)
        check_paths(orvane, work)
        check_changes(orvane, work)
        check_odd_bytes(orvane, work)
        check_at_once(orvane, work)
        check_restore_all(orvane, work)
        check_one_folder(orvane, work)
        check_own_name(orvane, work)
        check_bad_entries(orvane, work)
        check_bounds(orvane, work)
        check_failures(orvane, work)
        check_kills(orvane, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
