"""Checking one of orvane's message boxes on a virtual display, as a person
would meet it: it appears captioned "Orvane" with its text while orvane
waits, a key dismisses it, and orvane then ends with its status."""

import difflib
import subprocess
import time

import xsession

# The three messages and the status orvane ends with after each.
MESSAGES = {
    "A": ("No command line information was providede.\n"
          "Please read the 'Readme.txt' file, Section II-C for further information...Ending", 64),
    "B": ("The file you specified in the command line does not exist...did you give the correct "
          "and full path of file?\nPlease refer to section II-C of the 'Readme.txt' file...Ending", 66),
    "C": ("That file you specified did not even contain 1 line of data...who you trying to fool? "
          ":)...Ending", 65),
}


def check_message_box(check, name, message, argv, env, screenshot, key="Return", timeout=30, detail=""):
    """Runs argv, checks its message box for `message` (a key of MESSAGES, or
    the pair of a text and the status orvane then ends with), and below it
    `detail` if given, and dismisses it with `key`. Returns what orvane wrote
    to standard error."""
    text, status = MESSAGES[message] if isinstance(message, str) else message
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    window = xsession.find_window(env, "Orvane", lambda: process.poll() is None, timeout)
    check(window is not None, f"{name}: a message box appears")
    if window is None:
        process.kill()
        process.communicate()
        return None
    time.sleep(0.5)  # let it draw
    check(process.poll() is None, f"{name}: orvane waits while the box is open")
    title = xsession.window_title(env, window)
    check(title == "Orvane", f"{name}: captioned Orvane ({title!r})")
    read = xsession.words(" ".join(xsession.read_window(env, window, screenshot)))
    # The message is the program's own text and must read back nearly whole;
    # the detail holds a temporary folder's random name in small type, which
    # OCR gets wrong more often, so it is held to a looser bar.
    head, tail = read[:len(xsession.words(text))], read[len(xsession.words(text)):]
    similarity = difflib.SequenceMatcher(None, head, xsession.words(text)).ratio()
    check(similarity > 0.9, f"{name}: the text reads back ({similarity:.3f}: {read!r})")
    if detail:
        similarity = difflib.SequenceMatcher(None, tail, xsession.words(detail)).ratio()
        check(similarity > 0.75, f"{name}: below it, the detail reads back ({similarity:.3f})")
    else:
        check(len(tail) < 12, f"{name}: nothing follows the text ({tail!r})")
    xsession.press(env, window, key)
    try:
        _, error = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        _, error = process.communicate()
    check(process.returncode == status, f"{name}: {key} dismisses it and orvane ends with {status} "
                                        f"({process.returncode})")
    return error
