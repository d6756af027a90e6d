"""Running lists on a desktop of a test's own: its compositor, a list run
as a user would with a cap of CAP s, --check's words, and the end of what
the lists left running."""

import os
import subprocess
import time

CAP = 3.0


def start_compositor(command, runtime, name, env):
    """Starts a compositor whose socket is `name` in `runtime`; returns it
    once the socket is there."""
    log = open(os.path.join(runtime, name + ".log"), "w")
    process = subprocess.Popen(command, env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    socket = os.path.join(runtime, name)
    deadline = time.monotonic() + 20
    while not os.path.exists(socket) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    return process if os.path.exists(socket) else None


def run_list(orvane, work, name, lines, env, extra=()):
    """Runs a list of `lines` with a cap of CAP s; returns (status, standard
    error, when it began)."""
    path = os.path.join(work, name + ".list")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    began = time.monotonic()
    # Into a file: the programs inherit it and outlive orvane, so a pipe
    # would not end with orvane.
    with open(path + ".errors", "w+") as errors:
        result = subprocess.run([orvane, "--verbose", "--no-record", f"--wait-at-most={CAP}", *extra, path],
                                env=env, stdout=errors, stderr=errors, timeout=60)
        errors.seek(0)
        return result.returncode, errors.read(), began


def end_programs(work):
    """Ends what the lists left running (windows, panels): what runs a file
    of the test's programs folder (never the compositors)."""
    subprocess.run(["pkill", "-f", os.path.join(work, "programs") + "/"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    time.sleep(0.2)


def check_output(orvane, work, env, name, lines):
    """What --check says of a list of `lines`."""
    path = os.path.join(work, name + ".list")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return subprocess.run([orvane, "--check", path], env=env, capture_output=True, text=True, timeout=60).stdout
