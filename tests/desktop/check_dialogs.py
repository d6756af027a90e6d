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

import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402

SKIPPED = 77
MESSAGE_A = ("No command line information was providede.\n"
             "Please read the 'Readme.txt' file, Section II-C for further information...Ending")
MESSAGE_B = ("The file you specified in the command line does not exist...did you give the correct "
             "and full path of file?\nPlease refer to section II-C of the 'Readme.txt' file...Ending")
MESSAGE_C = ("That file you specified did not even contain 1 line of data...who you trying to fool? "
             ":)...Ending")

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


def dialog_case(name, argv, expected_text, status, key, env, shots):
    orvane = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    window = xsession.find_window(env, "Orvane", lambda: orvane.poll() is None)
    check(window is not None, f"{name}: a dialog appears")
    if window is None:
        orvane.kill()
        orvane.wait()
        return
    time.sleep(0.3)  # let it draw
    check(orvane.poll() is None, f"{name}: orvane waits while the dialog is open")
    title = xsession.window_title(env, window)
    check(title == "Orvane", f"{name}: captioned Orvane ({title!r})")

    lines = xsession.read_window(env, window, os.path.join(shots, f"dialog-{name}.png"))
    text_read = " ".join(lines)
    similarity = difflib.SequenceMatcher(None, xsession.words(text_read), xsession.words(expected_text)).ratio()
    check(similarity > 0.95, f"{name}: the text reads back ({similarity:.3f}: {text_read!r})")

    xsession.press(env, window, key)
    try:
        orvane.wait(timeout=10)
    except subprocess.TimeoutExpired:
        orvane.kill()
        orvane.wait()
    error = orvane.stderr.read()
    check(orvane.returncode == status, f"{name}: {key} dismisses it and orvane ends with {status} "
                                       f"({orvane.returncode})")
    check(error == expected_text + "\n", f"{name}: the text is on standard error too")


def headless_case(name, argv, env, status):
    start = time.monotonic()
    run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=30)
    took = time.monotonic() - start
    check(run.returncode == status and run.stderr == MESSAGE_B + "\n" and took < 5,
          f"{name}: standard error only, and the end at once ({run.returncode}, {took:.2f} s)")


def main():
    orvane, shots = sys.argv[1], sys.argv[2]
    missing = xsession.missing_tools()
    if missing:
        print("skipped: missing " + " ".join(missing))
        return SKIPPED
    work = tempfile.mkdtemp(prefix="orvane-desktop-")
    xvfb, display = xsession.start_xvfb()
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        desktop = dict(env, DISPLAY=display)
        comments = os.path.join(work, "comments.list")
        with open(comments, "w") as f:
            f.write("* nothing to start\n\n")
        missing_list = os.path.join(work, "missing.list")
        dialog_case("A", [orvane], MESSAGE_A, 64, "Return", desktop, shots)
        dialog_case("B", [orvane, missing_list], MESSAGE_B, 66, "Return", desktop, shots)
        dialog_case("C", [orvane, comments + "|5"], MESSAGE_C, 65, "Return", desktop, shots)
        dialog_case("B-escape", [orvane, missing_list], MESSAGE_B, 66, "Escape", desktop, shots)
        headless_case("no display", [orvane, missing_list], env, 66)
        headless_case("a display nobody answers", [orvane, missing_list], dict(env, DISPLAY=":999"), 66)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
