#!/usr/bin/env python3
"""The three messages as desktop dialogs, under Xvfb: each appears captioned
"Orvane" with its text (read back from a screenshot of the window by OCR), a
key dismisses it, and orvane then ends with its status. Without a display, or
with one that cannot be reached or never answers, the message goes to
standard error only and orvane ends in bounded time. The dialog never
outlives orvane.

    check_dialogs.py ORVANE SCREENSHOT_DIR
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check
import xsession
from message_box import MESSAGES, check_message_box

# How long orvane gives the dialog to appear (platform/posix/dialog.h).
DIALOG_APPEARS_WITHIN = 10


def dialog_case(name, message, argv, key, env, shots):
    error = check_message_box(check, name, message, argv, env, os.path.join(shots, f"dialog-{name}.png"), key)
    if error is not None:
        # B and C say on the next line which file, and what is the matter.
        detail = "" if message == "A" else "orvane: list file '"
        text = MESSAGES[message][0]
        check(error.startswith(text + "\n" + detail) and error.count("\n") == text.count("\n") + 1 + bool(detail),
              f"{name}: the text is on standard error too, then the line that says why {error!r}")


def headless_case(name, argv, env, status, within=5):
    start = time.monotonic()
    try:
        run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        check(False, f"{name}: orvane ends by itself (still running after 60 s)")
        return
    took = time.monotonic() - start
    check(run.returncode == status and run.stderr.startswith(MESSAGES["B"][0] + "\n") and took < within,
          f"{name}: standard error only, and the end within {within} s ({run.returncode}, {took:.2f} s)")


def processes(name):
    """The pids of the processes called `name` that are still alive."""
    alive = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm, state = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2]
        if comm == name and state != "Z":
            alive.append(int(pid))
    return alive


def children(parent):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == parent:
            found.append(int(pid))
    return found


def silent_display_case(orvane, missing_list, env):
    """An X server that accepts connections and never answers: the helper
    blocks in connecting, and orvane must not wait for it for ever."""
    number = next(n for n in range(90, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                  and not os.path.exists(f"/tmp/.X{n}-lock"))
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    path = f"/tmp/.X11-unix/X{number}"
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(16)
    try:
        headless_case("a display that never answers", [orvane, missing_list], dict(env, DISPLAY=f":{number}"), 66,
                      within=DIALOG_APPEARS_WITHIN + 10)
        time.sleep(0.5)
        check(processes("orvane-dialog") == [], "a display that never answers: no dialog helper is left behind")
    finally:
        listener.close()
        os.unlink(path)


def dies_with_orvane_case(orvane, missing_list, desktop):
    process = subprocess.Popen([orvane, missing_list], env=desktop, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = xsession.find_window(desktop, "Orvane", lambda: process.poll() is None)
    helpers = children(process.pid)
    check(window is not None and len(helpers) == 1, f"the dialog is up, shown by one helper {helpers}")
    process.kill()
    process.wait()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and processes("orvane-dialog"):
        time.sleep(0.1)
    check(processes("orvane-dialog") == [], "killing orvane ends its dialog too")


def main():
    orvane, shots = sys.argv[1], sys.argv[2]
    missing = xsession.missing_tools()
    if missing:
        return checklist.skip("missing " + " ".join(missing))
    work = tempfile.mkdtemp(prefix="orvane-desktop-")
    try:
        with xsession.virtual_display() as display:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            desktop = dict(env, DISPLAY=display)
            comments = os.path.join(work, "comments.list")
            with open(comments, "w") as f:
                f.write("* nothing to start\n\n")
            missing_list = os.path.join(work, "missing.list")
            dialog_case("A", "A", [orvane], "Return", desktop, shots)
            dialog_case("B", "B", [orvane, missing_list], "Return", desktop, shots)
            dialog_case("C", "C", [orvane, comments + "|5"], "Return", desktop, shots)
            dialog_case("B-escape", "B", [orvane, missing_list], "Escape", desktop, shots)
            dies_with_orvane_case(orvane, missing_list, desktop)
            headless_case("--check on a desktop", [orvane, "--check", missing_list], desktop, 66)
            headless_case("no display", [orvane, missing_list], env, 66)
            headless_case("a display nobody answers", [orvane, missing_list], dict(env, DISPLAY=":999"), 66)
            silent_display_case(orvane, missing_list, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
