#!/usr/bin/env python3
"""The three messages as desktop dialogs, under Xvfb: each appears captioned
"Orvane" with its text (read back from a screenshot of the window by OCR), a
key dismisses it, and orvane then ends with its status. Without a display, or
with one that cannot be reached, the message goes to standard error only and
orvane ends at once.

    check_dialogs.py ORVANE SCREENSHOT_DIR

Exits 77 (skipped) when Xvfb, xdotool, xprop, ImageMagick or tesseract is
missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import checklist  # noqa: E402
from checklist import check  # noqa: E402
import xsession  # noqa: E402
from message_box import MESSAGES, check_message_box  # noqa: E402

SKIPPED = 77


def dialog_case(name, message, argv, key, env, shots):
    error = check_message_box(check, name, message, argv, env, os.path.join(shots, f"dialog-{name}.png"), key)
    if error is not None:
        check(error == MESSAGES[message][0] + "\n", f"{name}: the text is on standard error too")


def headless_case(name, argv, env, status):
    start = time.monotonic()
    run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=30)
    took = time.monotonic() - start
    check(run.returncode == status and run.stderr == MESSAGES["B"][0] + "\n" and took < 5,
          f"{name}: standard error only, and the end at once ({run.returncode}, {took:.2f} s)")


def main():
    orvane, shots = sys.argv[1], sys.argv[2]
    missing = xsession.missing_tools()
    if missing:
        print("skipped: missing " + " ".join(missing))
        return SKIPPED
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
            headless_case("no display", [orvane, missing_list], env, 66)
            headless_case("a display nobody answers", [orvane, missing_list], dict(env, DISPLAY=":999"), 66)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
