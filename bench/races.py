#!/usr/bin/env python3
"""The races of waiting for the desktop, on X and on Wayland: at each
log-in the event (a window mapped, a tray host registered) comes at a random
moment 0.5 to 3 s in, and the next line waits for it. Measures how long
after the event the next program starts, and the CPU orvane and its helper
spend per second while waiting for an event that never comes.

bench.py runs the X races itself (races.x_races) and this script for the
Wayland ones (sway, KWin), in a user namespace of its own (sway will not
run as root) on a private session bus; it prints its figures as JSON.

    races.py --orvane ORVANE --stamp STAMP --desktop FIXTURE --native-window WINDOW --runs N
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from event_log import events  # noqa: E402
from sway_windows import WindowLog  # noqa: E402


def run_list(orvane, path, lines, env, cap=10):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([orvane, "--no-record", f"--wait-at-most={cap}", path], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def stamped(path, timeout=5):
    """When bench_stamp ran with `path` (monotonic seconds); none if it did not."""
    deadline = time.monotonic() + timeout
    while True:
        if os.path.exists(path) and open(path).read().strip():
            return int(open(path).read().split()[0]) / 1e9
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.01)


def race(runs, one):
    """`one(run, delay)` for each random log-in; returns the medians and
    spreads of what it measured (ms), and how many measured nothing."""
    rng = random.Random(23)
    delays = [rng.uniform(0.5, 3.0) for _ in range(runs)]
    after = [ms for ms in (one(run, delay) for run, delay in enumerate(delays)) if ms is not None]
    if not after:
        return {"median_ms": None, "missed": runs}
    after.sort()
    return {"median_ms": statistics.median(after), "p90_ms": after[int(0.9 * (len(after) - 1))],
            "missed": runs - len(after)}


def cpu_while_waiting(orvane, work, condition, env, seconds=8, beside=None):
    """CPU ms per second of orvane and of its helper while a line waits for
    `condition` that never comes (the scheduler's account); with `beside`,
    that process's too (the desktop's part)."""
    listing = os.path.join(work, "never.list")
    with open(listing, "w") as f:
        f.write(f"sleep 30\n/bin/true|0.001|{condition}\n")
    pid = os.posix_spawn(orvane, [orvane, "--no-record", f"--wait-at-most={seconds + 4}", listing], env)
    time.sleep(1.5)

    def helper():
        try:
            children = open(f"/proc/{pid}/task/{pid}/children").read().split()
        except OSError:
            return None
        for child in children:
            try:
                if open(f"/proc/{child}/comm").read().strip() == "orvane-wait":
                    return int(child)
            except OSError:
                pass
        return None

    def ran(process):
        try:
            return int(open(f"/proc/{process}/schedstat").read().split()[0])
        except (OSError, TypeError):
            return None

    waiter = helper()
    first = (ran(pid), ran(waiter), ran(beside))
    time.sleep(seconds)
    last = (ran(pid), ran(waiter), ran(beside))
    os.waitpid(pid, 0)
    subprocess.run(["pkill", "-f", "sleep 30"], stderr=subprocess.DEVNULL)
    per_second = [(b - a) / 1e6 / seconds if a is not None and b is not None else None for a, b in zip(first, last)]
    return {"orvane": per_second[0], "helper": per_second[1], "beside": per_second[2]}


def x_window_race(args, work, env):
    """A window mapped late on X (the desktop fixture); the next line waits for it."""
    def one(run, delay):
        log = os.path.join(work, f"xwindow-{run}.log")
        run_list(args.orvane, os.path.join(work, "xwindow.list"),
                 [f"{args.desktop} {log} window {int(delay * 1000)}", f"{args.stamp} {log}.next|0.001|window"], env)
        began = stamped(log + ".next")
        subprocess.run(["pkill", "-f", f"{args.desktop} {log}"], stderr=subprocess.DEVNULL)
        came = events(log).get("window")
        return (began - came) * 1000 if began is not None and came is not None else None
    return race(args.runs, one)


def tray_race(args, work, env):
    """A status notifier host registers late (the desktop fixture's watcher)."""
    def one(run, delay):
        log = os.path.join(work, f"tray-{run}.log")
        watcher = subprocess.Popen([args.desktop, log, "watcher", str(int(delay * 1000))], env=env)
        run_list(args.orvane, os.path.join(work, "tray.list"), ["/bin/true", f"{args.stamp} {log}.next|0.001|tray"],
                 env)
        began = stamped(log + ".next")
        watcher.terminate()
        watcher.wait()
        came = events(log).get("host")
        return (began - came) * 1000 if began is not None and came is not None else None
    return race(args.runs, one)


def x_races(args, work, env):
    """The X figures: bench.py's own display and bus in `env`."""
    return {"window": x_window_race(args, work, env), "window_cpu": cpu_while_waiting(args.orvane, work, "window", env)}


# --- Wayland ----------------------------------------------------------------------

def wayland_window_race(args, work, env, sway_env, name):
    """foot maps its window late; the next line waits for it. Its program
    is a script named as foot's app id, as a desktop that shows no process
    needs."""
    programs = os.path.join(work, "programs")
    os.makedirs(programs, exist_ok=True)
    hold = os.path.join(programs, "hold")
    with open(hold, "w") as f:
        f.write("#!/bin/sh\nexec sleep 30\n")
    os.chmod(hold, 0o755)
    program = os.path.join(programs, "race")
    windows = WindowLog(sway_env)
    time.sleep(0.3)

    def one(run, delay):
        log = os.path.join(work, f"{name}-{run}.log")
        with open(program, "w") as f:
            f.write(f"#!/bin/sh\nsleep {delay:.3f}\n{args.stamp} {log}.launch\nexec foot -a race -- {hold}\n")
        os.chmod(program, 0o755)
        run_list(args.orvane, os.path.join(work, "window.list"), [program, f"{args.stamp} {log}.next|0.001|window"],
                 env)
        began = stamped(log + ".next")
        launched = stamped(log + ".launch", timeout=0)
        came = windows.first("race", launched) if launched is not None else None
        subprocess.run(["pkill", "-f", programs + "/"], stderr=subprocess.DEVNULL)
        time.sleep(0.1)
        return (began - came) * 1000 if began is not None and came is not None else None

    try:
        return race(args.runs, one)
    finally:
        windows.close()


def kwin_window_race(args, work, env):
    """A native window (GTK) maps late on KWin; the next line waits for it.
    Measured from the window's first frame, as the program tells it."""
    programs = os.path.join(work, "programs")
    os.makedirs(programs, exist_ok=True)

    def one(run, delay):
        log = os.path.join(work, f"kwin-{run}.log")
        run_list(args.orvane, os.path.join(work, "kwin.list"),
                 [f"{args.native_window} {log} race {int(delay * 1000)}", f"{args.stamp} {log}.next|0.001|window"],
                 env)
        began = stamped(log + ".next")
        came = events(log, awaiting=("frame",), timeout=5).get("frame")
        subprocess.run(["pkill", "-f", f"{args.native_window} {log}"], stderr=subprocess.DEVNULL)
        time.sleep(0.1)
        return (began - came) * 1000 if began is not None and came is not None else None

    return race(args.runs, one)


def kwin(args, work, base):
    """The KWin figures, on a headless KWin run from a plain copy (the
    installed one carries a file capability a sandbox may not grant)."""
    copy = os.path.join(work, "bin", "kwin_wayland")
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy(shutil.which("kwin_wayland"), copy)
    env = dict(base, KWIN_COMPOSE="Q")
    options = subprocess.run([copy, "--help"], env=env, capture_output=True, text=True).stdout
    command = [copy, "--virtual", "--no-lockscreen", "--width", "1280", "--height", "800", "--socket", "kw0"]
    command += [option for option in ("--no-global-shortcuts", "--no-kactivities") if option in options]
    compositor = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(base["XDG_RUNTIME_DIR"], "kw0")) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(1)  # its scripting on the bus
        env = dict(base, WAYLAND_DISPLAY="kw0", GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
        result = {"window_kwin": kwin_window_race(args, work, env)}
        cpu = cpu_while_waiting(args.orvane, work, "window", env, beside=compositor.pid)
        result["window_kwin_cpu"] = {"orvane": cpu["orvane"], "helper": cpu["helper"]}
        # KWin's own part: while the wait goes on, beside KWin alone as long.
        alone = int(open(f"/proc/{compositor.pid}/schedstat").read().split()[0])
        time.sleep(8)
        alone = (int(open(f"/proc/{compositor.pid}/schedstat").read().split()[0]) - alone) / 1e6 / 8
        result["window_kwin_cpu"]["kwin"] = None if cpu["beside"] is None else cpu["beside"] - alone
        return result
    finally:
        compositor.terminate()
        compositor.wait()


def wayland(args):
    work = tempfile.mkdtemp(prefix="orvane-races-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    base = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK")}
    base.update(XDG_RUNTIME_DIR=runtime, HOME=work, LANG="C.UTF-8", WLR_BACKENDS="headless",
                WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
    config = os.path.join(work, "sway.conf")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 800x600\n")
    sway = subprocess.Popen(["sway", "-c", config], env=base, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, "wayland-1")) and time.monotonic() < deadline:
            time.sleep(0.05)
        sockets = [name for name in os.listdir(runtime) if name.startswith("sway-ipc.")]
        env = dict(base, WAYLAND_DISPLAY="wayland-1", SWAYSOCK=os.path.join(runtime, sockets[0]))
        toplevels = {k: v for k, v in env.items() if k != "SWAYSOCK"}
        figures = {
            "tray": tray_race(args, work, env),
            "tray_cpu": cpu_while_waiting(args.orvane, work, "tray", env),
            "window_ipc": wayland_window_race(args, work, env, env, "ipc"),
            "window_toplevel": wayland_window_race(args, work, toplevels, env, "toplevel"),
            "window_cpu": cpu_while_waiting(args.orvane, work, "window", env),
        }
    finally:
        sway.terminate()
        sway.wait()
    try:
        return dict(figures, **kwin(args, work, base))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--stamp", required=True)
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--native-window", required=True)
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    json.dump(wayland(args), sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
