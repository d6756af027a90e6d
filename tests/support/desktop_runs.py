"""Running lists on a desktop of a test's own: the test's user, folder and
session, its compositor, a list run as a user would with a cap of CAP s,
--check's words, and the end of what the lists left running."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import checklist

CAP = 3.0
# What names a desktop of the caller's own, left out of the test's session.
DESKTOP_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK", "HYPRLAND_INSTANCE_SIGNATURE",
                     "XDG_SESSION_TYPE")


def missing(orvane, tools):
    """What a desktop test needs and this machine lacks: `tools` not on the
    path, or orvane-wait beside `orvane`; empty when nothing."""
    lacking = [tool for tool in tools if not shutil.which(tool)]
    if not os.access(os.path.join(os.path.dirname(orvane), "orvane-wait"), os.X_OK):
        lacking.append("orvane-wait")
    return lacking


def desktop_test(orvane, tools, marker, checks):
    """A desktop test's whole run: skipped where `tools` or orvane-wait are
    missing; else `checks()` as the desktop's user (run_as_desktop_user);
    the exit status."""
    lacking = missing(orvane, tools)
    if lacking:
        return checklist.skip(f"missing {lacking}")
    outside = run_as_desktop_user(marker)
    if outside is not None:
        return outside
    checks()
    return checklist.status()


def run_as_desktop_user(marker):
    """Runs this script again as a user of its own (compositors will not
    run as root: as root, user 1000 in a user namespace of its own) on a
    session bus of its own; returns its exit status. None in that run,
    which the environment variable `marker` names."""
    if os.environ.get(marker) == "1":
        return None
    command = ["dbus-run-session", "--", sys.executable, *sys.argv]
    if os.geteuid() == 0:
        command = ["unshare", "-U", "--map-user=1000", "--map-group=1000", *command]
    return subprocess.run(command, env=dict(os.environ, **{marker: "1"})).returncode


def session(prefix, **extra):
    """A folder of the test's own with a runtime folder in it, and the
    session's environment there, with no desktop yet: (work, runtime, env)."""
    work = tempfile.mkdtemp(prefix=prefix)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES}
    env.update(XDG_RUNTIME_DIR=runtime, HOME=work, XDG_STATE_HOME=os.path.join(work, "state"), LANG="C.UTF-8",
               **extra)
    return work, runtime, env


def finish(work):
    """Ends what the lists left running and removes the test's folder (kept,
    when a check failed, with ORVANE_KEEP set)."""
    end_programs(work)
    if checklist.failures and os.environ.get("ORVANE_KEEP"):
        print(f"kept {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)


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
