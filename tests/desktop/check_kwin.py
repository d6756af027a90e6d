#!/usr/bin/env python3
"""Lines that wait for a window on KDE Plasma's Wayland session: a headless
KWin of the test's own, whose native windows orvane sees through a KWin
script of its own. Native GTK windows of the test's own come late, from a
process forked later, from a program that is not the one waited for, or
never; --check says windows are seen there; a KWin that never answers,
refuses the script or never hears from it leaves every cap as it is; and
no script stays loaded after a run, after its helper was killed, or at all
once its helper is gone.

KWin's installed binary carries a file capability that a sandbox may not
grant, so it runs from a plain copy (under its own name: its platform
plugin checks it). As root, the script runs itself again in a user
namespace of its own, as user 1000, on a private session bus.

    check_kwin.py ORVANE STAMP TEST_WINDOW SILENT_OWNER KWIN_STANDIN
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from checklist import check
from desktop_runs import CAP, check_output, desktop_test, end_programs, finish, run_list, session, start_compositor
from event_log import events

TOOLS = ("kwin_wayland", "dbus-run-session", "dbus-daemon", "gdbus", "unshare")
# Above a bound orvane keeps: what a started program's own start may add
# on a busy machine.
GENEROUS = 5.0
SCRIPTS = "orvane-wait-kwin-"


def gdbus(env, *arguments):
    return subprocess.run(["gdbus", "call", "--session", *arguments], env=env, capture_output=True, text=True,
                          timeout=30).stdout.strip()


def loaded(env, name):
    """Whether KWin holds a script of that name."""
    return gdbus(env, "--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                 "org.kde.kwin.Scripting.isScriptLoaded", name) == "(true,)"


class Scripts:
    """The scripts orvane-wait writes for KWin while a run goes on, by name:
    each file names its script and its orvane-wait."""

    def __init__(self, runtime):
        self.runtime, self.seen, self.done = runtime, set(), threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.wait(0.02):
            self.seen |= scripts_now(self.runtime)

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.seen


def scripts_now(runtime):
    return {os.path.basename(path)[:-3] for path in glob.glob(os.path.join(runtime, SCRIPTS + "*.js"))}


def new_scripts(runtime, before):
    """The scripts a run that has just begun loads: those not there `before`."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        names = sorted(scripts_now(runtime) - before)
        if names:
            return names
        time.sleep(0.02)
    return []


def helper_pid(name):
    return int(name[len(SCRIPTS):])


def gone(pid):
    """Whether the process has ended (a zombie has: it waits to be reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def nothing_left(env, runtime, names, what):
    """After a run: each script it loaded unloaded, its file gone, its helper ended."""
    check(names, f"{what}: orvane-wait loaded a script")
    for name in names:
        deadline = time.monotonic() + 10
        while not gone(helper_pid(name)) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(gone(helper_pid(name)), f"{what}: orvane-wait has ended")
        check(not loaded(env, name) and not os.path.exists(os.path.join(runtime, name + ".js")),
              f"{what}: no script stays loaded, no file stays behind")


def window_cases(orvane, stamp, work, runtime, env, window):
    """Windows that come late, from a forked process, of another program, or never."""
    def log(name):
        return os.path.join(work, name + ".log")

    # Line 1's window has the app id line 2's will have, and comes first
    # (line 2 waits for it): it is not line 2's program's.
    scripts = Scripts(runtime)
    status, errors, _ = run_list(orvane, work, "late", [
        f"{window} {log('decoy')} late 0",
        f"{window} {log('late')} late 1000|0.1|window=late",
        f"{stamp} {log('next')} next|0.1|window"], env)
    late, nxt = events(log("late"), awaiting=("showing",)), events(log("next"), awaiting=("next",))
    if check(status == 0 and "next" in nxt and "showing" in late,
             f"window: every program started ({status}, {errors!r})"):
        check(nxt["next"] > late["showing"], "window: the next program starts after its program's window, not on "
              f"the other program's ({(nxt['next'] - late['showing']) * 1000:.0f} ms after it was shown)")
        check("until what it waits for held" in errors, "window: the wait ended by the window")
    end_programs(work)
    nothing_left(env, runtime, scripts.stop(), "window")

    # A window that is a process's forked later: window=ID counts it, and so
    # does window, the process being the program's.
    for condition in ("window=forked-id", "window"):
        name = "forked-" + condition.replace("=", "-")
        status, errors, _ = run_list(orvane, work, name, [
            f"{window} {log(name)} forked-id 800 fork",
            f"{stamp} {log(name + '-next')} next|0.1|{condition}"], env)
        shown, nxt = events(log(name), awaiting=("showing",)), events(log(name + "-next"), awaiting=("next",))
        if check(status == 0 and "next" in nxt and "showing" in shown,
                 f"{condition}: the forked window: every program started ({status}, {errors!r})"):
            check(nxt["next"] > shown["showing"] and "until what it waits for held" in errors,
                  f"{condition}: the next program starts on the forked process's window")
        end_programs(work)

    # Another program's window during the wait is not the program's.
    stranger = subprocess.Popen([window, log("stranger"), "stranger", "300"], env=env)
    try:
        status, errors, began = run_list(orvane, work, "never", [
            f"{window} {log('quiet')} quiet 60000",
            f"{stamp} {log('never')} next|0.1|window"], env)
        nxt = events(log("never"), awaiting=("next",))
        check("frame" in events(log("stranger"), awaiting=("frame",)), "never: the stranger's window was drawn")
        if check(status == 0 and "next" in nxt, f"never: every program started ({errors!r})"):
            waited = nxt["next"] - began
            check(0.1 + CAP <= waited < 0.1 + CAP + GENEROUS,
                  f"a window that never comes, another program's shown meanwhile: the cap ({waited:.2f} s)")
            check("to the cap" in errors, "never: --verbose says the wait ran to the cap")
    finally:
        stranger.terminate()
        stranger.wait()
        end_programs(work)


def spoofed_window(orvane, stamp, work, runtime, env):
    """Another program on the bus that tells orvane-wait of a window, as its
    KWin script would: not heard. The wait runs to its cap."""
    path = os.path.join(work, "spoofed.list")
    log = os.path.join(work, "spoofed.log")
    with open(path, "w") as f:
        f.write(f"true\n{stamp} {log} next|0.1|window=spoofed-id\n")
    began, before = time.monotonic(), scripts_now(runtime)
    run = subprocess.Popen([orvane, "--no-record", f"--wait-at-most={CAP}", path], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        names = new_scripts(runtime, before)
        if not check(len(names) == 1, f"spoofed: the run loaded a script ({names})"):
            return
        helper = helper_pid(names[0])
        listed = gdbus(env, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.ListNames")
        connections = [name.strip("' ") for name in listed.strip("([])").split(",") if name.strip("' ").startswith(":")]
        theirs = [name for name in connections
                  if gdbus(env, "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.GetConnectionUnixProcessID", name) == f"(uint32 {helper},)"]
        if not check(len(theirs) == 1, f"spoofed: orvane-wait's connection found ({theirs})"):
            return
        told = subprocess.run(["gdbus", "call", "--session", "--dest", theirs[0], "--object-path", "/org/orvane/Wait",
                               "--method", "org.orvane.Wait.Window", "{spoofed}", "0", "spoofed-id", ""], env=env,
                              capture_output=True, text=True, timeout=30)
        check(told.returncode != 0 and "AccessDenied" in told.stderr, f"spoofed: the call is refused ({told.stderr!r})")
        seen = events(log, awaiting=("next",))
        check("next" in seen and seen["next"] - began >= 0.1 + CAP, "spoofed: the wait runs to its cap")
    finally:
        run.wait(timeout=60)
    nothing_left(env, runtime, names, "spoofed")


def killed_helper(orvane, stamp, work, runtime, env):
    """orvane-wait killed half-way: its script is unloaded by the next one,
    and by itself without one."""
    for how in ("by the next run", "by itself"):
        path = os.path.join(work, "killed.list")
        with open(path, "w") as f:
            f.write(f"true\n{stamp} {os.path.join(work, 'killed.log')} next|0.1|window\n")
        before = scripts_now(runtime)
        run = subprocess.Popen([orvane, "--no-record", "--wait-at-most=20", path], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            names = new_scripts(runtime, before)
            if not check(len(names) == 1, f"killed {how}: the run loaded a script ({names})"):
                return
            name = names[0]
            deadline = time.monotonic() + 10
            while not loaded(env, name) and time.monotonic() < deadline:
                time.sleep(0.05)
            os.kill(helper_pid(name), signal.SIGKILL)
            check(loaded(env, name), f"killed {how}: the script is there when its helper is killed")
        finally:
            run.kill()
            run.wait()
        if how == "by the next run":
            text = check_output(orvane, work, env, "after-kill", ["true", "b|1|window"])
            check(not loaded(env, name) and not os.path.exists(os.path.join(runtime, name + ".js")),
                  f"the next run unloads a killed helper's script and removes its file ({text!r})")
        else:
            deadline = time.monotonic() + 30
            while loaded(env, name) and time.monotonic() < deadline:
                time.sleep(0.2)
            check(not loaded(env, name), "a script whose helper was killed unloads itself")
            os.remove(os.path.join(runtime, name + ".js"))


def misbehaving_kwin(orvane, stamp, work, runtime, env, owner, how):
    """On a bus of its own, a KWin (`owner`, a command) that never answers,
    refuses the script, or runs it and hears nothing: each wait keeps its
    cap, the run and --check (which ends soon) say why windows cannot be
    seen, and a script given up on is unloaded."""
    why = "KWin did not run the window script of orvane's helper"
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                           text=True)
    kwin = None
    try:
        other = dict(env, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
        kwin = subprocess.Popen(owner, env=other, stdout=subprocess.PIPE, text=True)
        if not check(kwin.stdout.readline().strip() == "ready", f"a KWin that {how} owns its name"):
            return
        log = os.path.join(work, "misbehaving.log")
        if os.path.exists(log):
            os.remove(log)
        scripts = Scripts(runtime)
        status, errors, began = run_list(orvane, work, "misbehaving", ["true", f"{stamp} {log} next|0.1|window"],
                                         other)
        seen = events(log, awaiting=("next",))
        if check(status == 0 and "next" in seen, f"a KWin that {how}: every program started ({errors!r})"):
            waited = seen["next"] - began
            check(0.1 + CAP <= waited < 0.1 + CAP + GENEROUS, f"a KWin that {how}: the wait keeps its cap "
                  f"({waited:.2f} s)")
            check(f"cannot see whether window holds: {why}" in errors, f"a KWin that {how}: the run says why")
        began = time.monotonic()
        text = check_output(orvane, work, other, "misbehaving-check", ["true", "b|1|window"])
        took = time.monotonic() - began
        check(took < 8 and "cannot be seen here: " + why in text, f"a KWin that {how}: --check ends and says why "
              f"({took:.1f} s, {text!r})")
        # Each helper takes its script back as it ends, a moment after orvane.
        for name in scripts.stop():
            deadline = time.monotonic() + 10
            while not gone(helper_pid(name)) and time.monotonic() < deadline:
                time.sleep(0.05)
        check(not scripts_now(runtime), f"a KWin that {how}: no script file stays")
        if how == "hears nothing from its script":
            kwin.terminate()
            said = kwin.communicate(timeout=30)[0]
            check(said.count("unloaded " + SCRIPTS) == 2, f"a script given up on is unloaded ({said!r})")
    finally:
        for process in (kwin, bus):
            if process is not None and process.poll() is None:
                process.terminate()
                process.wait()


def slow_kwin(orvane, stamp, work, env, standin):
    """A KWin whose script reports after the helper said windows cannot be
    seen (1.5 s, a KWin kept busy by the log-in): the wait ends on the window
    it then reports, before its cap."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                           text=True)
    kwin = None
    try:
        other = dict(env, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())
        kwin = subprocess.Popen([standin, "slow"], env=other, stdout=subprocess.PIPE, text=True)
        if not check(kwin.stdout.readline().strip() == "ready", "a slow KWin owns its name"):
            return
        log = os.path.join(work, "slow.log")
        status, errors, began = run_list(orvane, work, "slow", ["true", f"{stamp} {log} next|0.1|window=slow-id"],
                                         other)
        seen = events(log, awaiting=("next",))
        if check(status == 0 and "next" in seen, f"a slow KWin: every program started ({errors!r})"):
            check(seen["next"] - began < 0.1 + CAP and "until what it waits for held" in errors,
                  f"a slow KWin: the wait ends on the window its script reports late ({seen['next'] - began:.2f} s, "
                  f"{errors!r})")
    finally:
        for process in (kwin, bus):
            if process is not None:
                process.terminate()
                process.wait()


def inside(orvane, stamp, test_window, silent_owner, standin):
    work, runtime, base = session("orvane-kwin-", KWIN_COMPOSE="Q")
    # A plain copy, under its own name.
    kwin_copy = os.path.join(work, "bin", "kwin_wayland")
    os.makedirs(os.path.dirname(kwin_copy))
    shutil.copy(shutil.which("kwin_wayland"), kwin_copy)
    # The windows' program under the test's programs folder, for end_programs.
    window = os.path.join(work, "programs", "window")
    os.makedirs(os.path.dirname(window))
    os.symlink(test_window, window)
    kwin = None
    try:
        command = [kwin_copy, "--virtual", "--no-lockscreen", "--width", "1280", "--height", "800", "--socket", "kw0"]
        options = subprocess.run([kwin_copy, "--help"], env=base, capture_output=True, text=True).stdout
        command += [option for option in ("--no-global-shortcuts", "--no-kactivities") if option in options]
        kwin = start_compositor(command, runtime, "kw0", base)
        if not check(kwin is not None, "KWin started headless"):
            return
        env = dict(base, WAYLAND_DISPLAY="kw0", GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        deadline = time.monotonic() + 20
        while "org.kde.kwin.Scripting" not in gdbus(env, "--dest", "org.kde.KWin", "--object-path", "/Scripting",
                                                    "--method", "org.freedesktop.DBus.Introspectable.Introspect") \
                and time.monotonic() < deadline:
            time.sleep(0.1)

        text = check_output(orvane, work, env, "check", ["true", "b|1|window", "c|1|window=org.kde.dolphin"])
        check("waits for the window of line 1's program, true: can be seen here" in text
              and "cannot be seen" not in text, f"--check says windows can be seen on KWin ({text!r})")
        window_cases(orvane, stamp, work, runtime, env, window)
        spoofed_window(orvane, stamp, work, runtime, env)
        killed_helper(orvane, stamp, work, runtime, env)
        for owner, how in (([silent_owner, "org.kde.KWin"], "never answers"),
                           ([standin, "refuse"], "refuses the script"),
                           ([standin, "mute"], "hears nothing from its script")):
            misbehaving_kwin(orvane, stamp, work, runtime, env, owner, how)
        slow_kwin(orvane, stamp, work, env, standin)
    finally:
        if kwin is not None:
            kwin.terminate()
            kwin.wait()
        finish(work)


def main():
    orvane, stamp, test_window, silent_owner, standin = (os.path.abspath(path) for path in sys.argv[1:6])
    return desktop_test(orvane, TOOLS, "ORVANE_KWIN_INSIDE",
                        lambda: inside(orvane, stamp, test_window, silent_owner, standin))


if __name__ == "__main__":
    sys.exit(main())
