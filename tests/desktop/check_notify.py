#!/usr/bin/env python3
"""The notification of failed starts, on a private session bus with a small
notification server of the test's own: a run with a program that cannot
start sends exactly one notification naming its line; a clean run, and a run
whose standard error is a terminal, send none (--notify and --no-notify force
either way); without a server or a session bus, nothing waits.

    dbus-run-session -- check_notify.py ORVANE SERVER
"""

import os
import pty
import shutil
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check


def notices(log, wait):
    """The notifications noted in `log`, once one is there or `wait` s have passed."""
    deadline = time.monotonic() + wait
    while True:
        lines = open(log).read().splitlines() if os.path.exists(log) else []
        if lines or time.monotonic() > deadline:
            return lines
        time.sleep(0.05)


def run(orvane, arguments, env, terminal=False):
    """Runs orvane, its standard error a pipe or a terminal; (status, seconds)."""
    start = time.monotonic()
    if terminal:
        leader, follower = pty.openpty()
        process = subprocess.run([orvane] + arguments, env=env, stdout=subprocess.DEVNULL, stderr=follower,
                                 timeout=60)
        os.close(follower)
        os.close(leader)
    else:
        process = subprocess.run([orvane] + arguments, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 timeout=60)
    return process.returncode, time.monotonic() - start


def main():
    orvane, server = sys.argv[1:3]
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        return checklist.skip("no session bus: run under dbus-run-session")
    work = tempfile.mkdtemp(prefix="orvane-notify-")
    try:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        failing = os.path.join(work, "failing.list")
        with open(failing, "w") as f:
            f.write("true\n/nonexistent/program --x|0.05\ntrue|0.05\n")
        clean = os.path.join(work, "clean.list")
        with open(clean, "w") as f:
            f.write("true\ntrue|0.05\n")
        # A command that reads as markup: it must reach the server as text.
        marked = os.path.join(work, "marked.list")
        with open(marked, "w") as f:
            f.write('true\n/nonexistent/<b>bold</b> "<a href=\'https://example.org\'>x</a>" <img src=y> R&D|0.05\n')
        log = os.path.join(work, "notices.log")
        serving = subprocess.Popen([server, log], stdout=subprocess.PIPE, text=True)
        try:
            check(serving.stdout.readline().strip() == "ready", "the test's notification server owns its name")
            cases = (
                ("a program that cannot start", [failing], False, 1),
                ("a clean run", [clean], False, 0),
                ("standard error on a terminal", [failing], True, 0),
                ("--notify, on a terminal", ["--notify", failing], True, 1),
                ("--no-notify", ["--no-notify", failing], False, 0),
            )
            for name, arguments, terminal, expected in cases:
                if os.path.exists(log):
                    os.unlink(log)
                status, _ = run(orvane, arguments, env, terminal)
                got = notices(log, 3 if expected else 1)
                check(status == (1 if arguments[-1] == failing else 0) and len(got) == expected,
                      f"{name}: {expected} notification(s) ({status}, {got})")
                if expected:
                    summary, body = got[0].split("\t", 1)
                    check(summary == "Orvane: a program could not be started"
                          and body.startswith("line 2: /nonexistent/program --x: No such file or directory")
                          and "orvane --report" in body, f"{name}: it names the line and the reason {got[0]!r}")
            if os.path.exists(log):
                os.unlink(log)
            run(orvane, ["--notify", marked], env)
            got = notices(log, 3)
            body = got[0].split("\t", 1)[1] if got else ""
            check("&lt;b&gt;bold&lt;/b&gt;" in body and "&lt;a href=" in body and "&lt;img src=y&gt;" in body
                  and "R&amp;D" in body and "<" not in body,
                  f"a command's <, > and & reach the server as text, not markup {body!r}")
        finally:
            serving.terminate()
            serving.wait()
        # Nobody serves notifications, or there is no bus at all: nothing waits.
        for name, environment in (("no notification server", env),
                                  ("no session bus", {k: v for k, v in env.items()
                                                      if k not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})):
            status, took = run(orvane, [failing], environment)
            check(status == 1 and took < 2, f"{name}: orvane ends at once with status 1 ({status}, {took:.2f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
