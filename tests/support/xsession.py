"""A virtual X display for tests, and reading a window back as a person
would see it: its title, and its text by OCR of a screenshot."""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time

# Each by its own name: ./run installs the package behind each one.
TOOLS = ("Xvfb", "xdotool", "xprop", "import", "tesseract")


def missing_tools(*more):
    """The X tools, and the caller's own, that are not on PATH."""
    return [tool for tool in TOOLS + more if not shutil.which(tool)]


@contextlib.contextmanager
def virtual_display():
    """Runs Xvfb on a free display for the `with` block; yields ':N'."""
    xvfb, display = start_xvfb()
    try:
        yield display
    finally:
        xvfb.terminate()
        xvfb.wait()


def start_xvfb():
    """Starts Xvfb on a free display; returns (process, ':N')."""
    read, write = os.pipe()
    # -noreset: by default the server resets whenever its last client leaves,
    # and refuses connections meanwhile; between two cases nobody is connected.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        return xvfb, ":" + f.readline().strip()


def find_window(env, title, alive, timeout=30):
    """The first window whose title is exactly `title`, while alive() holds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and alive():
        found = subprocess.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def window_title(env, window):
    line = subprocess.run(["xprop", "-id", window, "WM_NAME"], env=env, capture_output=True, text=True).stdout
    match = re.match(r'WM_NAME\(\w+\) = "(.*)"', line.strip())
    return match.group(1) if match else None


def read_window(env, window, screenshot):
    """Saves a screenshot of the window and returns its text lines by OCR,
    less a last line that is only the OK button's label. (Buttons are left
    to the eye: OCR reads their small framed labels too unreliably.)"""
    subprocess.run(["import", "-window", window, screenshot], env=env, check=True)
    with tempfile.TemporaryDirectory() as work:
        # OCR reads small screen text better enlarged.
        large = os.path.join(work, "large.png")
        subprocess.run(["import", "-window", window, "-resize", "300%", large], env=env, check=True)
        text = subprocess.run(["tesseract", large, "-"], capture_output=True, text=True).stdout
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    if lines and lines[-1].upper() == "OK":
        lines.pop()
    return lines


def press(env, window, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=env, check=True)


def words(text):
    """Text reduced to lower-case words, for comparing what OCR read."""
    return " ".join(re.sub(r"[^a-z0-9]+", " ", text.lower()).split())
