#!/usr/bin/env python3
"""Lines that wait for what their program needs, with real processes on a
virtual X display and a private session bus: a status notifier watcher whose
host registers late, an XEmbed tray manager that comes late, a program that
maps its window late behind a shell wrapper, a bus name claimed late, a file
made late, a program that ends late. In each the next program starts after
the event and within 1 s of it; with the event never coming, it starts at
the cap.

    dbus-run-session -- check_readiness.py ORVANE STAMP FIXTURE
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check
from event_log import events
import xsession

# The most a start may come after its event, and how late after the cap a
# start that waited for nothing that came may be: generous, for a busy
# machine, yet a start that waited the cap (3 s) is never taken for one that
# came on its event (at 0.8 s, so by 1.8 s).
WITHIN = 1.0
CAP = 3.0


def end_fixtures(log):
    """Ends the fixtures that `log` names, so that no tray or bus name of
    theirs serves a later case."""
    if not os.path.exists(log):
        return
    for line in open(log).read().splitlines():
        fields = line.split()
        if fields[0] == "fixture":
            try:
                os.kill(int(fields[2]), signal.SIGTERM)
            except ProcessLookupError:
                pass


def run_list(orvane, work, name, lines, env, extra=()):
    """Runs a list of `lines` with a cap of CAP s; returns (status, standard error)."""
    path = os.path.join(work, name + ".list")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    # Into a file: the programs inherit it and outlive orvane, so a pipe
    # would not end with orvane.
    with open(path + ".errors", "w+") as errors:
        result = subprocess.run([orvane, "--verbose", "--no-record", f"--wait-at-most={CAP}", *extra, path],
                                env=env, stdout=subprocess.DEVNULL, stderr=errors, timeout=60)
        errors.seek(0)
        return result.returncode, errors.read()


def case(orvane, stamp, work, env, name, first, condition, event):
    """`first` makes `event` (or never does, when `event` is None); the next
    line waits for `condition`. Checks when the next program started."""
    slug = "".join(c if c.isalnum() else "-" for c in name)
    log = os.path.join(work, slug + ".log")
    first = first.replace("LOG", shlex.quote(log))
    began = time.monotonic()
    status, errors = run_list(orvane, work, slug, [first, f"{stamp} {log} next|0.1|{condition}"], env)
    # A fixture that logs after orvane has ended has had its chance.
    time.sleep(0.2)
    seen = events(log, awaiting=("next",))
    end_fixtures(log)
    check(status == 0 and "next" in seen, f"{name}: orvane started every program ({status}, {errors!r})")
    if "next" not in seen:
        return
    if event is None:
        waited = seen["next"] - began
        check(0.1 + CAP <= waited < 0.1 + CAP + WITHIN, f"{name}: never ready, the next program starts at the cap "
                                                        f"({waited:.3f} s after orvane began)")
        check("to the cap" in errors, f"{name}: --verbose says the wait ran to the cap ({errors!r})")
    else:
        check(event in seen, f"{name}: the fixture logged {event} ({sorted(seen)})")
        if event in seen:
            after = seen["next"] - seen[event]
            check(0 <= after <= WITHIN, f"{name}: the next program starts after the event and within {WITHIN} s "
                                        f"of it ({after * 1000:.0f} ms)")
            check("until what it waits for held" in errors, f"{name}: --verbose says the wait ended by it")


def main():
    orvane, stamp, fixture = sys.argv[1:4]
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return checklist.skip("no session bus: run under dbus-run-session")
    if xsession.missing_tools():
        return checklist.skip(f"missing {xsession.missing_tools()}")
    work = tempfile.mkdtemp(prefix="orvane-readiness-")
    try:
        with xsession.virtual_display() as display:
            env = dict(os.environ, DISPLAY=display)
            env.pop("WAYLAND_DISPLAY", None)
            marker = os.path.join(work, "made-late")
            cases = [
                ("tray: a status notifier host registers late", f"{fixture} LOG watcher 800", "tray", "host"),
                ("tray: the watcher never gets a host", f"{fixture} LOG watcher 100000", "tray", None),
                ("tray: an XEmbed manager comes late", f"{fixture} LOG xembed 800", "tray", "xembed"),
                ("window: mapped late, by a child of a shell wrapper",
                 f"sh -c '{fixture} LOG window 800; true'", "window", "window"),
                ("window: never mapped", f"sh -c '{fixture} LOG window 100000; true'", "window", None),
                ("bus=NAME: claimed late", f"{fixture} LOG bus 800 org.example.OrvaneLate",
                 "bus=org.example.OrvaneLate", "bus"),
                ("bus=NAME: never claimed", f"{fixture} LOG bus 100000 org.example.OrvaneNever",
                 "bus=org.example.OrvaneNever", None),
                ("file=PATH: made late, in a folder made late too",
                 f"sh -c 'sleep 0.8; mkdir {marker}; {stamp} LOG file; touch {marker}/ready'",
                 f"file={marker}/ready", "file"),
                ("exit: the program before ends late", f"sh -c 'sleep 0.8; {stamp} LOG ended'", "exit", "ended"),
                ("exit: the program before outlives the cap", f"sh -c 'sleep 5'", "exit", None),
            ]
            for name, first, condition, event in cases:
                # Each fixture on its own bus name and display state: a
                # tray from one case must not serve the next.
                with xsession.virtual_display() as own_display:
                    env["DISPLAY"] = own_display
                    case(orvane, stamp, work, env, name, first, condition, event)
            # Without a display or a bus, what cannot be seen is said, and the cap applies.
            bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                                     "WAYLAND_DISPLAY")}
            bare["XDG_RUNTIME_DIR"] = work
            start = time.monotonic()
            status, errors = run_list(orvane, work, "bare", ["true", "true|0.1|window"], bare)
            took = time.monotonic() - start
            check(status == 0 and "cannot see whether window holds: there is no X display" in errors,
                  f"without a display, standard error says so ({errors!r})")
            check(CAP <= took < CAP + 1.5, f"... and the run waits the cap ({took:.2f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
