#!/usr/bin/env python3
"""Figure 10: what a scope of its own costs each start. The same list (a
program that stamps the time, then STEPS - 1 more, PAUSE s apart) run in
turns with no user manager and under a real one of the benchmark's own
(tests/support/user_manager.py), where each program gets its scope; each
step's lateness is its gap to the step before less its pause. Prints the
figures as JSON for bench.py. As root (a mount namespace, a control group).

    scopes.py --orvane ORVANE --stamp STAMP [--compare NAME=PATH] [--runs N]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import user_manager  # noqa: E402
from bench import read_stamps  # noqa: E402
from user_manager import UserManager  # noqa: E402

STEPS = 20
PAUSE_MS = 100


def idle(manager):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        units = manager.systemctl("list-units", "--plain", "--no-legend", "--all", "app-orvane-*").stdout
        if not units.strip() and manager.systemctl("list-jobs", "--no-legend").stdout.strip() == "":
            break
        time.sleep(0.05)
    time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--stamp", required=True)
    parser.add_argument("--compare", action="append", default=[], type=lambda v: tuple(v.split("=", 1)))
    parser.add_argument("--runs", type=int, default=10, help="at most 20: the runs a state folder keeps")
    args = parser.parse_args()
    why = user_manager.missing()
    if why:
        print(json.dumps({"missing": why}))
        return 0
    user_manager.private_mounts()
    work = tempfile.mkdtemp(prefix="orvane-bench-scopes-")
    try:
        log = os.path.join(work, "stamps")
        listing = os.path.join(work, "steps.list")
        with open(listing, "w") as f:
            for _ in range(STEPS):
                f.write(f"{args.stamp} {log}|{PAUSE_MS / 1000}\n")
        with UserManager(os.path.join(work, "manager")) as manager:
            # Recorded, as at a log-in, each in a state folder of its own (a
            # folder keeps 20 runs); the record also says where each ran.
            def state(name):
                return {"XDG_STATE_HOME": os.path.join(work, "state-" + name)}
            alone = {k: v for k, v in manager.env.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
            contenders = {"orvane, no user manager": (args.orvane, alone | state("alone")),
                          "orvane, user manager (a scope each)": (args.orvane, manager.env | state("scoped")),
                          **{f"orvane: {name}, user manager": (path, manager.env | state(name))
                             for name, path in args.compare}}
            first = {name: [] for name in contenders}
            late = {name: [] for name in contenders}
            names = list(contenders)
            for _ in range(args.runs):
                random.shuffle(names)
                for name in names:
                    # Each run as at a log-in: the manager done with the
                    # scopes of the run before (on hybrid control groups
                    # their removal takes it tens of milliseconds).
                    idle(manager)
                    program, env = contenders[name]
                    if os.path.exists(log):
                        os.unlink(log)
                    began = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
                    subprocess.run([program, listing], env=env, check=True, stdout=subprocess.DEVNULL)
                    stamps = sorted(read_stamps(log, STEPS))
                    if len(stamps) != STEPS:
                        raise RuntimeError(f"{name}: {len(stamps)} of {STEPS} programs stamped")
                    first[name].append((stamps[0] - began) / 1e6)
                    late[name] += [(b - a) / 1e6 - PAUSE_MS for a, b in zip(stamps, stamps[1:])]
            # That the programs really had scopes: the records say so.
            folder = os.path.join(work, "state-scoped", "orvane")
            lines = [line for name in os.listdir(folder) if name.endswith(".jsonl")
                     for line in open(os.path.join(folder, name))]
            scoped = sum('"scope":' in line and '"shared":' not in line for line in lines)
            moved = sum('"shared":"late"' in line for line in lines)
        print(json.dumps({"first": first, "late": late, "steps": STEPS, "pause_ms": PAUSE_MS,
                          "scoped": scoped, "moved_after_start": moved}))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
