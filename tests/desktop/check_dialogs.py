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
import re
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


def dialog_case(name, message, detail, argv, key, env, shots):
    """The box shows the message, and below it the detail (which file, and
    what is the matter); standard error has both."""
    text, status = MESSAGES[message]
    shown = text + ("\n" + detail if detail else "")
    error = check_message_box(check, name, (text, status), argv, env, os.path.join(shots, f"dialog-{name}.png"), key,
                              detail=detail)
    if error is not None:
        check(error == shown + "\n", f"{name}: the text is on standard error too, then the line that says why {error!r}")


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


def running():
    """(pid, name, state, parent) of every process, from /proc."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        yield int(pid), stat[stat.index("(") + 1:stat.rindex(")")], state, int(parent)


def alive(pids):
    """Those of `pids` still running."""
    return [pid for pid, _, state, _ in running() if pid in pids and state != "Z"]


def children(parent):
    return [pid for pid, _, _, ppid in running() if ppid == parent]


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
        start = time.monotonic()
        process = subprocess.Popen([orvane, missing_list], env=dict(env, DISPLAY=f":{number}"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        helpers = set()
        while process.poll() is None and time.monotonic() - start < 60:
            helpers |= set(children(process.pid))
            time.sleep(0.1)
        if process.poll() is None:
            process.kill()
        error = process.communicate()[1]
        took = time.monotonic() - start
        check(process.returncode == 66 and error.startswith(MESSAGES["B"][0] + "\n")
              and took < DIALOG_APPEARS_WITHIN + 10,
              f"a display that never answers: standard error only, and the end in bounded time "
              f"({process.returncode}, {took:.2f} s)")
        time.sleep(0.5)
        check(len(helpers) == 1 and alive(helpers) == [],
              f"a display that never answers: the helper that waited for it is ended {sorted(helpers)}")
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
    while time.monotonic() < deadline and alive(helpers):
        time.sleep(0.1)
    check(helpers != [] and alive(helpers) == [], "killing orvane ends its dialog too")


def long_path_case(orvane, work, desktop):
    """A message for a very long path: the box still fits the screen."""
    folder = work
    while len(folder) < 3000:
        folder = os.path.join(folder, "a-rather-long-folder-name-" + str(len(folder)))
    missing = os.path.join(folder, "missing.list")
    process = subprocess.Popen([orvane, missing], env=desktop, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = xsession.find_window(desktop, "Orvane", lambda: process.poll() is None)
    width = height = None
    if window is not None:
        time.sleep(0.5)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=desktop, capture_output=True,
                                  text=True).stdout
        found = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        width, height = (int(found.group(1)), int(found.group(2))) if found else (None, None)
        xsession.press(desktop, window, "Return")
    process.wait(timeout=30)
    check(width is not None and width <= 1024 and height <= 768,
          f"a 3000-character path: the box fits the 1024x768 screen ({width}x{height})")


def alone_case(orvane, desktop):
    """The dialog helper run by itself, given no descriptor 3: its box stays
    until it is dismissed."""
    helper = os.path.join(os.path.dirname(orvane), "orvane-dialog")
    process = subprocess.Popen([helper, "Orvane", "Run alone"], env=desktop, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, close_fds=True)
    window = xsession.find_window(desktop, "Orvane", lambda: process.poll() is None)
    time.sleep(4)
    still = process.poll() is None
    if window is not None:
        xsession.press(desktop, window, "Return")
    check(window is not None and still and process.wait(timeout=30) == 0,
          "orvane-dialog run alone keeps its box until it is dismissed")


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
            missing = f"orvane: list file '{missing_list}': not found. See Readme.txt (or man orvane), section II-C."
            empty = (f"orvane: list file '{comments}': none of its 2 lines names a program: each is empty, a comment, "
                     "or has only spaces before its bar.")
            dialog_case("A", "A", "", [orvane], "Return", desktop, shots)
            dialog_case("B", "B", missing, [orvane, missing_list], "Return", desktop, shots)
            dialog_case("C", "C", empty, [orvane, comments + "|5"], "Return", desktop, shots)
            dialog_case("B-escape", "B", missing, [orvane, missing_list], "Escape", desktop, shots)
            dies_with_orvane_case(orvane, missing_list, desktop)
            headless_case("--check on a desktop", [orvane, "--check", missing_list], desktop, 66)
            headless_case("no display", [orvane, missing_list], env, 66)
            headless_case("a display nobody answers", [orvane, missing_list], dict(env, DISPLAY=":999"), 66)
            silent_display_case(orvane, missing_list, env)
            long_path_case(orvane, work, desktop)
            alone_case(orvane, desktop)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
