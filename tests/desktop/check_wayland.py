#!/usr/bin/env python3
"""Lines that wait for a window or the tray on real Wayland desktops, each
the test's own: sway, headless, with foot as the native program that maps
its window late, seen through sway's IPC and, with the IPC out of orvane's
reach, through the foreign-toplevel protocol; waybar as a late tray; and
weston, which shows no windows, where --check says so and a run waits the
cap and says why.

sway refuses to run as root: as root, the script runs itself again in a user
namespace of its own, as user 1000, on a private session bus.

    check_wayland.py ORVANE STAMP
"""

import json
import os
import subprocess
import sys
import threading
import time

from checklist import check
from event_log import events
from desktop_runs import CAP, check_output, desktop_test, end_programs, finish, run_list, session, start_compositor
from sway_windows import WindowLog

TOOLS = ("sway", "swaymsg", "foot", "weston", "waybar", "dbus-run-session", "dbus-send", "dbus-monitor", "unshare")
# As in the X tests: generous for a busy machine, yet a start that waited
# the cap is never taken for one that came on its event.
# Above a bound orvane keeps: what a started program's own start may add
# on a busy machine.
GENEROUS = 5.0


def script(work, name, body):
    """A program of the test's own named `name`: what a window is known by
    where a desktop shows no process."""
    path = os.path.join(work, "programs", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)
    return path


def sway_cases(orvane, stamp, work, env, sway_env, how):
    """The window cases on sway, orvane in `env`; `how` names the way it
    sees windows. The test watches sway's IPC (`sway_env`) for when each
    window came."""
    windows = WindowLog(sway_env)
    slug = "".join(c if c.isalnum() else "-" for c in how)
    log = os.path.join(work, slug + ".log")  # one for the `how`: the programs' scripts are its own
    # What foot runs names the test's folder, for end_programs.
    hold = script(work, "hold", "exec sleep 30")
    foot = f"exec foot -a {{id}} -- {hold}"
    late = script(work, "late", f"sleep 1; {stamp} {log} launch; " + foot.format(id="late"))
    other = script(work, "late-other", foot.format(id="late"))
    by_id = script(work, "starter", f"sleep 0.8; {stamp} {log} launch-id; " + foot.format(id="orvane-id"))
    try:
        # Line 1's window, with the same app id, comes first (line 2 waits
        # for it, however slowly foot starts): it is not line 2's program's.
        status, errors, _ = run_list(orvane, work, how + "-window",
                                     [other, f"{late}|0.1|window=late", f"{stamp} {log} next|0.1|window"], env)
        seen = events(log, awaiting=("next",))
        if check(status == 0 and "next" in seen and "launch" in seen,
                 f"{how}: window: every program started ({status}, {errors!r})"):
            # Line 1's window came first; line 2's program maps its own a
            # second later, after its stamp: the next program starting after
            # that stamp, its wait ended by what it waited for, started on
            # the window (however late the test hears of the window).
            came = windows.first("late", seen["launch"])
            check(seen["next"] > seen["launch"] and came is not None,
                  f"{how}: window: not on the other program's window, which came first "
                  f"({(seen['next'] - seen['launch']) * 1000:.0f} ms after the program's start)")
            check("until what it waits for held" in errors, f"{how}: window: the wait ended by the window")
        end_programs(work)

        status, errors, _ = run_list(orvane, work, how + "-id",
                                     [by_id, f"{stamp} {log} next-id|0.1|window=orvane-id"], env)
        seen = events(log, awaiting=("next-id",))
        came = windows.first("orvane-id", seen.get("launch-id", 0))
        check(status == 0 and "next-id" in seen and "launch-id" in seen and came is not None,
              f"{how}: window=ID: every program started and the window came ({status}, {errors!r})")
        if "next-id" in seen and came is not None:
            check(seen["next-id"] > seen["launch-id"] and "until what it waits for held" in errors,
                  f"{how}: window=ID: the next program starts on the window, after its program's stamp")
        end_programs(work)

        status, errors, began = run_list(orvane, work, how + "-never",
                                         [script(work, "quiet", "exec sleep 5"), f"{stamp} {log} next-never|0.1|window"], env)
        seen = events(log, awaiting=("next-never",))
        if check(status == 0 and "next-never" in seen, f"{how}: never: every program started ({errors!r})"):
            waited = seen["next-never"] - began
            check(0.1 + CAP <= waited < 0.1 + CAP + GENEROUS,
                  f"{how}: a window that never comes: the cap ({waited:.2f} s)")
            check("to the cap" in errors, f"{how}: never: --verbose says the wait ran to the cap")
        end_programs(work)
    finally:
        windows.close()


def tray_case(orvane, stamp, work, env):
    """waybar, started late, hosts the tray: the next program starts once it does."""
    config = script(work, "bar.json", "")
    with open(config, "w") as f:
        json.dump({"layer": "top", "modules-right": ["tray"]}, f)
    style = script(work, "bar.css", "")
    with open(style, "w") as f:
        f.write("* { font-family: monospace; font-size: 10px; }\n")
    log = os.path.join(work, "tray.log")
    # The host's registration, as the bus tells it.
    registered = {}
    monitor = subprocess.Popen(["dbus-monitor", "--session", "type='signal',member='StatusNotifierHostRegistered'"],
                               env=env, stdout=subprocess.PIPE, text=True)

    listening = threading.Event()

    def read():
        for line in monitor.stdout:
            if "member=StatusNotifierHostRegistered" in line and "path=/org/orvane/probe" in line:
                listening.set()
            elif "member=StatusNotifierHostRegistered" in line:
                registered.setdefault("host", time.monotonic())

    threading.Thread(target=read, daemon=True).start()
    # The monitor listens once it shows a signal of the test's own.
    deadline = time.monotonic() + 30
    while not listening.wait(0.2) and time.monotonic() < deadline:
        subprocess.run(["dbus-send", "--session", "--type=signal", "/org/orvane/probe",
                        "org.kde.StatusNotifierWatcher.StatusNotifierHostRegistered"], env=env)
    check(listening.is_set(), "the test's bus monitor listens")
    bar = script(work, "bar", f"sleep 0.8; {stamp} {log} bar; NO_AT_BRIDGE=1 exec waybar -c {config} -s {style}")
    try:
        status, errors, _ = run_list(orvane, work, "tray", [bar, f"{stamp} {log} next|0.1|tray"], env)
        seen = events(log, awaiting=("next", "bar"))
        check(status == 0 and "next" in seen and "bar" in seen, f"tray: every program started ({errors!r})")
        if "next" in seen and "bar" in seen:
            check(seen["next"] > seen["bar"], "tray: the next program starts after the panel started")
            # The host came (as the bus tells the test, a little late on a
            # busy machine), and the wait ended by it, short of its cap.
            deadline = time.monotonic() + 10  # what the bus said may reach the test's reader late
            while registered.get("host") is None and time.monotonic() < deadline:
                time.sleep(0.05)
            check(registered.get("host") is not None, "tray: waybar's host registered")
            check("until what it waits for held" in errors, f"tray: the wait ended by the host ({errors[-300:]!r})")
    finally:
        monitor.terminate()
        end_programs(work)


def inside(orvane, stamp):
    work, runtime, base = session("orvane-wayland-", WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                  WLR_RENDERER="pixman")
    config = os.path.join(work, "sway.conf")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 800x600\n")
    sway = weston = None
    try:
        sway = start_compositor(["sway", "-c", config], runtime, "wayland-1", base)
        if not check(sway is not None, "sway started headless"):
            return
        sockets = [name for name in os.listdir(runtime) if name.startswith("sway-ipc.")]
        env = dict(base, WAYLAND_DISPLAY="wayland-1", SWAYSOCK=os.path.join(runtime, sockets[0]))
        sway_cases(orvane, stamp, work, env, env, "sway's IPC")
        # The IPC out of orvane's reach: what the compositor shows of its toplevels.
        toplevels = dict(env)
        toplevels.pop("SWAYSOCK")
        sway_cases(orvane, stamp, work, toplevels, env, "foreign toplevels")
        text = check_output(orvane, work, toplevels, "check-toplevel", ["foot", "b|1|window"])
        check("waits for the window of line 1's program, foot: can be seen here by app id" in text,
              f"--check says windows are seen by app id there ({text!r})")
        tray_case(orvane, stamp, work, env)

        weston = start_compositor(["weston", "--backend=headless-backend.so", "--socket=wayland-w", "--idle-time=0"],
                                  runtime, "wayland-w", base)
        if check(weston is not None, "weston started headless"):
            bare = dict(base, WAYLAND_DISPLAY="wayland-w")
            text = check_output(orvane, work, bare, "check-weston", ["true", "b|1|window"])
            check("'window' cannot be seen here (this Wayland desktop does not show one program the windows of "
                  "another)" in text and "or give it a pause" in text,
                  f"weston: --check says window cannot be seen there, and what to write instead ({text!r})")
            log = os.path.join(work, "weston.log")
            status, errors, began = run_list(orvane, work, "weston", ["true", f"{stamp} {log} next|0.1|window"],
                                             bare)
            seen = events(log, awaiting=("next",))
            if check(status == 0 and "next" in seen, f"weston: every program started ({errors!r})"):
                waited = seen["next"] - began
                check(0.1 + CAP <= waited < 0.1 + CAP + GENEROUS, f"weston: the run waits the cap ({waited:.2f} s)")
                check("cannot see whether window holds: this Wayland desktop does not show one program the "
                      "windows of another; it waited the cap" in errors, f"weston: the run says why ({errors!r})")
    finally:
        for compositor in (sway, weston):
            if compositor is not None:
                compositor.terminate()
                compositor.wait()
        finish(work)


def main():
    orvane, stamp = (os.path.abspath(path) for path in sys.argv[1:3])
    return desktop_test(orvane, TOOLS, "ORVANE_WAYLAND_INSIDE", lambda: inside(orvane, stamp))


if __name__ == "__main__":
    sys.exit(main())
