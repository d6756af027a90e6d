#!/usr/bin/env python3
"""A cap is a cap, whatever the desktop does: with a session bus and an X
display that accept connections and never answer, every line still starts
within its cap and the run ends; the notification helper gives up in a few
seconds; no session bus is ever started; --check ends soon and says it
cannot tell.

    check_caps.py ORVANE STAMP
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import checklist
from checklist import check
from event_log import events


class Silent:
    """A Unix socket that accepts every connection and never says a word."""

    def __init__(self, path):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(64)
        self.held = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.held.append(connection)


def helpers_of(bus):
    """The orvane-wait processes that run (not ended, waiting to be reaped)
    on the session bus at `bus`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        name, state = stat[stat.find("(") + 1:stat.rfind(")")], stat[stat.rfind(")") + 2]
        if name == "orvane-wait" and state != "Z" and f"DBUS_SESSION_BUS_ADDRESS=unix:path={bus}".encode() in environment:
            found.append(int(pid))
    return found


def bus_names(line, size):
    """Distinct bus names, each as long as a name may be, `size` bytes in all."""
    names, total, n = [], 0, 0
    while total < size:
        name = f"org.example.l{line}.n{n}." + "x" * 200
        names.append("bus=" + name)
        total += len(name) + 5
        n += 1
    return " ".join(names)


def main():
    orvane, stamp = sys.argv[1:3]
    helper = os.path.join(os.path.dirname(orvane), "orvane-wait")
    notify = os.path.join(os.path.dirname(orvane), "orvane-notify")
    if not (os.access(helper, os.X_OK) and os.access(notify, os.X_OK)):
        return checklist.skip("orvane-wait or orvane-notify was not built")
    work = tempfile.mkdtemp(prefix="orvane-caps-")
    try:
        bus = os.path.join(work, "bus")
        display = os.path.join(work, "x:0")  # libxcb takes a path to the server's socket
        Silent(bus)
        Silent(display)
        # A dbus-launch that says when it was asked to start a bus.
        fake = os.path.join(work, "bin")
        os.makedirs(fake)
        launched = os.path.join(work, "dbus-launch-ran")
        for name in ("dbus-launch", "dbus-daemon"):
            with open(os.path.join(fake, name), "w") as f:
                f.write(f"#!/bin/sh\necho \"$0 $*\" >>{launched}\nexit 1\n")
            os.chmod(os.path.join(fake, name), 0o755)
        silent = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus, DISPLAY=display,
                      XDG_STATE_HOME=os.path.join(work, "state"), PATH=fake + ":" + os.environ["PATH"])
        silent.pop("WAYLAND_DISPLAY", None)

        # Ten lines of 15 KB of bus names, then windows: far more than a pipe
        # holds, to a helper stuck on a bus that never answers.
        log = os.path.join(work, "stamps.log")
        listing = os.path.join(work, "many.list")
        with open(listing, "w") as f:
            f.write(f"{stamp} {log} first\n")
            for line in range(10):
                f.write(f"{stamp} {log} bus{line}|0.01|{bus_names(line, 15000)}\n")
            for line in range(40):
                f.write(f"{stamp} {log} window{line}|0.01|window tray\n")
            f.write(f"{stamp} {log} last|0.01\n")
        began = time.monotonic()
        try:
            ran = subprocess.run([orvane, "--wait-at-most=0.2", listing], env=silent, capture_output=True,
                                 text=True, timeout=60)
            status, errors = ran.returncode, ran.stderr
        except subprocess.TimeoutExpired:
            status, errors = None, "(still running after 60 s)"
        took = time.monotonic() - began
        # 51 pauses of 0.01 s and 50 caps of 0.2 s: 10.5 s, with room for a slow machine.
        check(status == 0 and took < 40, f"a desktop that never answers: every line starts within its cap "
                                         f"({status}, {took:.1f} s, {errors[-300:]!r})")
        seen = events(log, awaiting=("first", "last"))
        check("last" in seen and "first" in seen, f"the last program starts ({len(seen)} of 52)")
        # orvane-wait, held up by the desktop, still ends with orvane.
        deadline = time.monotonic() + 10
        while helpers_of(bus) and time.monotonic() < deadline:
            time.sleep(0.1)
        check(not helpers_of(bus), f"orvane-wait ends with orvane, however the desktop holds it up ({helpers_of(bus)})")
        if "cannot see whether" in errors:
            check("did not take" in errors or "did not answer" in errors,
                  f"a question the helper does not take cannot be told {errors[:300]!r}")

        # The notification helper's whole life is bounded.
        began = time.monotonic()
        try:
            ran = subprocess.run([notify, "Orvane: a program could not be started", "line 2: x"], env=silent,
                                 capture_output=True, timeout=60)
            status = ran.returncode
        except subprocess.TimeoutExpired:
            status = None
        took = time.monotonic() - began
        check(status is not None and took < 15, f"orvane-notify gives up on a bus that never answers ({took:.1f} s)")

        # No bus address, but a display: no session bus is started.
        runtime = os.path.join(work, "runtime")  # no bus socket in it
        os.makedirs(runtime)
        nobus = dict(silent, XDG_RUNTIME_DIR=runtime)
        nobus.pop("DBUS_SESSION_BUS_ADDRESS")
        small = os.path.join(work, "small.list")
        with open(small, "w") as f:
            f.write(f"true\n{stamp} {log} after|0.01|bus=org.example.Never\n")
        ran = subprocess.run([orvane, "--wait-at-most=0.5", small], env=nobus, capture_output=True, text=True,
                             timeout=60)
        check(not os.path.exists(launched), "without a bus address no session bus is started "
                                            f"({open(launched).read() if os.path.exists(launched) else ''!r})")
        check(ran.returncode == 0 and "there is no session bus" in ran.stderr,
              f"... and bus= cannot be told ({ran.returncode}, {ran.stderr!r})")

        # A helper that cannot run here (as when a library it needs is not
        # installed: the loader ends it, status 127, without a word) is
        # named as such, not as a desktop that did not answer.
        beside = os.path.join(work, "broken-helper")
        os.makedirs(beside)
        shutil.copy(orvane, beside)
        with open(os.path.join(beside, "orvane-wait"), "w") as f:
            f.write("#!/bin/sh\necho 'error while loading shared libraries' >&2\nexit 127\n")
        os.chmod(os.path.join(beside, "orvane-wait"), 0o755)
        ran = subprocess.run([os.path.join(beside, "orvane"), "--wait-at-most=0.5", small], env=silent,
                             capture_output=True, text=True, timeout=60)
        check(ran.returncode == 0 and "(orvane-wait) ended before it answered anything: it cannot run here" in ran.stderr
              and "Broken pipe" not in ran.stderr, f"a helper that cannot run is named ({ran.stderr!r})")

        # --check asks each question once, all at once, and ends soon.
        checked = os.path.join(work, "checked.list")
        with open(checked, "w") as f:
            for line in range(6):
                f.write(f"true|1|tray bus=org.example.Name{line % 2}\n")
        began = time.monotonic()
        ran = subprocess.run([orvane, "--check", checked], env=silent, capture_output=True, text=True, timeout=120)
        took = time.monotonic() - began
        check(took < 8, f"--check on a desktop that never answers ends soon ({took:.1f} s)")
        check(ran.returncode == 3 and "No problem found" not in ran.stdout and "cannot" in ran.stdout,
              f"... and says it cannot tell ({ran.returncode}, {ran.stdout[-400:]!r})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
