#!/usr/bin/env python3
"""Orvane's benchmarks, beside its peers, in one run.

Measures start to first launch, pacing, the cost of a long pause, peak
memory and the list reader, then prints a table with medians, spreads,
ratios against the floor measured in the same run, and whether each goal
was met. Run it through `./run bench`; see docs/performance.md.
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import races

MONOTONIC = time.CLOCK_MONOTONIC


def spawn_wait(argv):
    """Runs argv to its end."""
    os.waitpid(os.posix_spawn(argv[0], argv, os.environ), 0)


def read_stamps(path, count, timeout=10.0):
    """The stamps in path, once count of them are there."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path) as f:
                stamps = [int(line) for line in f if line.strip()]
        except FileNotFoundError:
            stamps = []
        if len(stamps) >= count or time.monotonic() > deadline:
            return stamps
        time.sleep(0.0005)


def quantile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def spread(values):
    """Interquartile range."""
    return quantile(values, 0.75) - quantile(values, 0.25)


def start_to_first_launch(args, work):
    out = os.path.join(work, "first.stamp")
    three = os.path.join(work, "three.list")
    with open(three, "w") as f:
        f.write(f"{args.stamp} {out}\n/bin/true|0.001\n/bin/true|0.001\n")
    contenders = {
        "direct exec": [args.stamp, out],
        "floor: static spawn": [args.floor, args.stamp, out],
        "orvane": [args.orvane, three],
        **{f"orvane: {name}": [path, three] for name, path in args.compare},
        "dash -c 'stamp &'": [shutil.which("dash"), "-c", f"{args.stamp} {out} &"],
        "bash -c 'stamp &'": [shutil.which("bash"), "-c", f"{args.stamp} {out} &"],
    }
    latency = {name: [] for name in contenders}
    names = list(contenders)
    for _ in range(args.runs):
        random.shuffle(names)  # no contender always runs after the same one
        for name in names:
            if os.path.exists(out):
                os.unlink(out)
            start = time.clock_gettime_ns(MONOTONIC)
            spawn_wait(contenders[name])
            stamps = read_stamps(out, 1)
            latency[name].append((stamps[0] - start) / 1e6)
    return latency, contenders


def footprint(args, contenders):
    """Peak resident memory in KiB, through a helper that forks (see rss.cpp)."""
    rss = {}
    for name, argv in contenders.items():
        rss[name] = [int(subprocess.run([args.rss] + argv, capture_output=True, text=True,
                                        check=True).stdout) for _ in range(args.footprint_runs)]
    return rss


def pacing(args, work):
    """Gap minus pause for each start of a 50-entry list with pauses of
    0.05 s, and the drift over the whole list, for orvane and for the floor
    (a static loop with the same schedule), run in turns."""
    log = os.path.join(work, "pacing.stamp")
    listing = os.path.join(work, "fifty.list")
    pause_ms = 50
    with open(listing, "w") as f:
        for i in range(50):
            f.write(f"{args.stamp} {log}|{pause_ms / 1000}\n")
    contenders = {"orvane": [args.orvane, listing],
                  **{f"orvane: {name}": [path, listing] for name, path in args.compare},
                  "floor": [args.pacer, "50", str(pause_ms), args.stamp, log]}
    deviations = {name: [] for name in contenders}
    drifts = {name: [] for name in contenders}
    for _ in range(args.pacing_runs):
        for name, argv in contenders.items():
            if os.path.exists(log):
                os.unlink(log)
            spawn_wait(argv)
            stamps = sorted(read_stamps(log, 50))
            gaps = [(b - a) / 1e6 for a, b in zip(stamps, stamps[1:])]
            deviations[name] += [gap - pause_ms for gap in gaps]
            drifts[name].append(((stamps[-1] - stamps[0]) / 1e6 - pause_ms * 49) / (pause_ms * 49) * 100)
    return deviations, drifts


def cost_of_waiting(args, work):
    """What one long pause costs orvane: its time on a CPU (nanoseconds, from
    the scheduler's own account in /proc/PID/schedstat) and its voluntary
    context switches, read 1 s into the pause and 1 s before its end."""
    listing = os.path.join(work, "wait.list")
    with open(listing, "w") as f:
        f.write(f"/bin/true\n/bin/true|{args.wait_seconds}\n")

    def sample(pid):
        with open(f"/proc/{pid}/schedstat") as f:
            cpu_ns = int(f.read().split()[0])
        with open(f"/proc/{pid}/status") as f:
            switches = int(next(line for line in f if line.startswith("voluntary_ctxt_switches")).split()[1])
        return cpu_ns, switches

    pid = os.posix_spawn(args.orvane, [args.orvane, listing], os.environ)
    start = time.monotonic()
    time.sleep(1)
    first = sample(pid)
    time.sleep(args.wait_seconds - 2)
    last = sample(pid)
    _, _, usage = os.wait4(pid, 0)
    elapsed = time.monotonic() - start
    whole_cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000
    return (last[0] - first[0]) / 1e6, last[1] - first[1], whole_cpu_ms, usage.ru_nvcsw, elapsed


def write_list(path, lines):
    """A realistic list: commands with arguments and pauses, commands without,
    comments and blank lines."""
    rng = random.Random(8)
    with open(path, "w") as f:
        for i in range(lines):
            kind = rng.random()
            if kind < 0.55:
                f.write(f"/usr/bin/app{i} --profile 'Work {i % 7}' --quiet|{rng.choice(['0.5', '1', '2.25', '10'])}\n")
            elif kind < 0.75:
                f.write(f"/opt/tools/sync-{i} -d /home/user/data\n")
            elif kind < 0.9:
                f.write(f"* /usr/bin/disabled{i} --later|3\n")
            else:
                f.write("\n")


def instructions(argv):
    """Instructions executed by argv, counted by callgrind."""
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def reader(args, work):
    full = os.path.join(work, "32768.list")
    half = os.path.join(work, "16384.list")
    empty = os.path.join(work, "empty.list")
    write_list(full, 32768)
    with open(full) as f:
        lines = f.readlines()
    with open(half, "w") as f:
        f.writelines(lines[:16384])
    open(empty, "w").close()
    result = {"bytes": os.path.getsize(full)}
    if shutil.which("valgrind"):
        ours = instructions([args.reader, full]) - instructions([args.reader, empty])
        ours_half = instructions([args.reader, half]) - instructions([args.reader, empty])
        wc = instructions(["/usr/bin/wc", "-l", full]) - instructions(["/usr/bin/wc", "-l", empty])
        result.update(ours=ours, ours_half=ours_half, wc=wc)
    fastest, slots = subprocess.run([args.reader, full, "50"], capture_output=True, text=True,
                                    check=True).stdout.split()
    result.update(read_ms=int(fastest) / 1e6, slots=int(slots))
    wc_times = []
    for _ in range(50):
        start = time.perf_counter_ns()
        subprocess.run(["/usr/bin/wc", "-l", full], stdout=subprocess.DEVNULL, check=True)
        wc_times.append((time.perf_counter_ns() - start) / 1e6)
    result["wc_process_ms"] = min(wc_times)
    return result


def read_work(path, count, timeout=60.0):
    """The "NAME START_NS END_NS" lines of the work helper, once `count` are there."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path) as f:
                done = {name: (int(start), int(end)) for name, start, end in (line.split() for line in f if line.strip())}
        except FileNotFoundError:
            done = {}
        if len(done) >= count or time.monotonic() > deadline:
            return done
        time.sleep(0.02)


def synthetic_login(args, work):
    """Six programs of about 1 s of one core's work each, 0.2 s apart, with
    fixed pauses and with --settle, in turns. Returns each program's time
    to ready (its start to the end of its work) alone and in each mode, and
    the time until all are ready (first start to last end)."""
    log = os.path.join(work, "login.work")

    def run(argv, names):
        if os.path.exists(log):
            os.unlink(log)
        spawn_wait(argv)
        done = read_work(log, len(names))
        ready = {name: (done[name][1] - done[name][0]) / 1e6 for name in names}
        all_ready = (max(end for _, end in done.values()) - min(start for start, _ in done.values())) / 1e6
        return ready, all_ready

    # Rounds of work that take one core about 1 s alone.
    rounds = 100
    for _ in range(3):
        ready, _ = run([args.work, "work", str(rounds), log, "alone"], ["alone"])
        rounds = max(1, round(rounds * 1000 / ready["alone"]))
    alone = [run([args.work, "work", str(rounds), log, "alone"], ["alone"])[0]["alone"] for _ in range(5)]

    names = [f"p{i + 1}" for i in range(6)]
    listing = os.path.join(work, "login.list")
    with open(listing, "w") as f:
        for i, name in enumerate(names):
            f.write(f"{args.work} work {rounds} {log} {name}" + ("|0.2" if i else "") + "\n")
    modes = {"fixed pauses": [args.orvane, listing], "--settle": [args.orvane, "--settle", listing]}
    results = {mode: {"ready": {name: [] for name in names}, "all": []} for mode in modes}
    for _ in range(args.settle_runs):
        for mode, argv in modes.items():
            time.sleep(1)  # the machine settles between runs
            ready, all_ready = run(argv, names)
            for name in names:
                results[mode]["ready"][name].append(ready[name])
            results[mode]["all"].append(all_ready)
    return statistics.median(alone), results


def quiet_timeline(args, work):
    """On a quiet machine: the span from the first to the last of 6 starts
    0.2 s apart, plain and with --settle, in turns (ms, medians)."""
    log = os.path.join(work, "quiet.stamp")
    listing = os.path.join(work, "quiet.list")
    with open(listing, "w") as f:
        for i in range(6):
            f.write(f"{args.stamp} {log}" + ("|0.2" if i else "") + "\n")
    spans = {"plain": [], "--settle": []}
    for _ in range(args.settle_runs):
        for mode, argv in (("plain", [args.orvane, listing]), ("--settle", [args.orvane, "--settle", listing])):
            if os.path.exists(log):
                os.unlink(log)
            spawn_wait(argv)
            stamps = sorted(read_stamps(log, 6))
            spans[mode].append((stamps[-1] - stamps[0]) / 1e6)
    return {mode: statistics.median(values) for mode, values in spans.items()}


def cost_of_settling(args, work):
    """What holding a tick back costs orvane: one pause of 0.01 s, then 30 s
    of settling while more hogs than processors swamp the machine. CPU time
    (scheduler's account) and wake-ups, read 1 s into the hold and 1 s
    before its end."""
    listing = os.path.join(work, "settle.list")
    with open(listing, "w") as f:
        f.write("/bin/true\n/bin/true|0.01\n")
    hogs = [subprocess.Popen([args.work, "spin", "34000"]) for _ in range(2 * os.cpu_count())]
    time.sleep(1)
    pid = os.posix_spawn(args.orvane, [args.orvane, "--settle=30", listing], os.environ)

    def sample():
        with open(f"/proc/{pid}/schedstat") as f:
            cpu_ns = int(f.read().split()[0])
        with open(f"/proc/{pid}/status") as f:
            switches = int(next(line for line in f if line.startswith("voluntary_ctxt_switches")).split()[1])
        return cpu_ns, switches

    time.sleep(1)
    first = sample()
    time.sleep(28)
    last = sample()
    start = time.monotonic()
    os.waitpid(pid, 0)
    for hog in hogs:
        hog.kill()
        hog.wait()
    seconds = 28
    return (last[0] - first[0]) / 1e6 / seconds, (last[1] - first[1]) / seconds


def private_desktop():
    """Xvfb and a session bus of the benchmark's own: (processes, env)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = ":" + f.readline().strip()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)
    env.pop("WAYLAND_DISPLAY", None)
    return [xvfb, bus], env


def fixture_events(log):
    """EVENT -> monotonic seconds, and the fixtures' process ids."""
    events, pids = {}, []
    if os.path.exists(log):
        for line in open(log).read().splitlines():
            name, ns, pid = line.split()[:3]
            events.setdefault(name, int(ns) / 1e9)
            if name == "fixture":
                pids.append(int(pid))
    return events, pids


def tray_race(args, work):
    """The tray race: at each log-in a status notifier host registers at a
    random moment 0.5 to 3 s in; a tray program, when it starts, looks for a
    tray once and loses its icon when there is none. Each way of starting it
    runs the same random log-ins. Returns per mode the icons lost, the times
    from log-in to icon and from tray to icon, and orvane's CPU ms per second
    waited."""
    processes, env = private_desktop()
    rng = random.Random(18)
    delays = [rng.uniform(0.5, 3.0) for _ in range(args.tray_runs)]
    modes = {"fixed 1 s pause": "|1", "fixed 3 s pause": "|3", "tray": "|0.001|tray"}
    results = {}
    try:
        for mode, tail in modes.items():
            result = {"lost": 0, "login_to_icon": [], "tray_to_icon": [], "cpu_per_s": []}
            for run, delay in enumerate(delays):
                log = os.path.join(work, f"tray-{len(results)}-{run}.log")
                listing = os.path.join(work, "tray.list")
                with open(listing, "w") as f:
                    f.write(f"/bin/true\n{args.desktop} {log} icon 0{tail}\n")
                began = time.monotonic()
                watcher = subprocess.Popen([args.desktop, log, "watcher", str(int(delay * 1000))], env=env)
                orvane = subprocess.Popen([args.orvane, "--no-record", listing], env=env)
                _, _, usage = os.wait4(orvane.pid, 0)
                ended = time.monotonic()
                deadline = time.monotonic() + 5
                while time.monotonic() < deadline:
                    events, _ = fixture_events(log)
                    if "icon" in events or "lost" in events:
                        break
                    time.sleep(0.01)
                watcher.terminate()
                watcher.wait()
                events, _ = fixture_events(log)
                if "icon" in events:
                    result["login_to_icon"].append((events["icon"] - began) * 1000)
                    if "host" in events:
                        result["tray_to_icon"].append((events["icon"] - events["host"]) * 1000)
                else:
                    result["lost"] += 1
                if mode == "tray":
                    cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000
                    result["cpu_per_s"].append(cpu_ms / max(ended - began, 0.001))
            results[mode] = result
        # A long wait for a tray that never comes: orvane's CPU time while
        # it waits, from the scheduler's account, 1 s in and 1 s before the cap.
        listing = os.path.join(work, "never.list")
        with open(listing, "w") as f:
            f.write("/bin/true\n/bin/true|0.001|tray\n")
        pid = os.posix_spawn(args.orvane, [args.orvane, "--no-record", "--wait-at-most=10", listing], env)
        time.sleep(1)
        with open(f"/proc/{pid}/schedstat") as f:
            first = int(f.read().split()[0])
        time.sleep(8)
        with open(f"/proc/{pid}/schedstat") as f:
            last = int(f.read().split()[0])
        os.waitpid(pid, 0)
        results["waiting"] = (last - first) / 1e6 / 8
    finally:
        for process in processes:
            process.terminate()
            process.wait()
    return results


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--stamp", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--rss", required=True)
    parser.add_argument("--pacer", required=True)
    parser.add_argument("--footprint-runs", type=int, default=30)
    parser.add_argument("--compare", action="append", default=[], type=lambda v: tuple(v.split("=", 1)),
                        metavar="NAME=PATH", help="another orvane to measure beside this one")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--pacing-runs", type=int, default=10)
    parser.add_argument("--wait-seconds", type=float, default=30)
    parser.add_argument("--work", required=True)
    parser.add_argument("--settle-runs", type=int, default=5)
    parser.add_argument("--desktop", help="the desktop fixture, for the tray race")
    parser.add_argument("--native-window", help="a native window of the benchmark's own, for the KWin race")
    parser.add_argument("--tray-runs", type=int, default=20)
    parser.add_argument("--races-runs", type=int, default=20)
    parser.add_argument("--windows", help="the Windows build (orvane.exe and its bench helpers), for figure 9")
    parser.add_argument("--wine-runs", type=int, default=10)
    parser.add_argument("--scope-runs", type=int, default=10)
    parser.add_argument("--measure-runs", type=int, default=5)
    parser.add_argument("--only", choices=["settle", "launch", "tray", "races", "wine", "scopes", "measure"],
                        help="run only these figures (launch: figure 1 and the footprint; races: figure 8; "
                             "wine: figure 9; scopes: figure 10; measure: figure 11)")
    args = parser.parse_args()

    rows = []
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as work:
        if args.only == "launch":
            footprint_rows(launch_figures(args, work, rows), rows)
        elif args.only == "tray":
            tray_figures(args, work, rows)
        elif args.only == "races":
            race_figures(args, work, rows)
        elif args.only == "wine":
            wine_figures(args, work, rows)
        elif args.only == "scopes":
            scope_figures(args, rows)
        elif args.only == "measure":
            measure_figures(args, work, rows)
        else:
            if args.only != "settle":
                main_figures(args, work, rows)
            settle_figures(args, work, rows)
            tray_figures(args, work, rows)
            race_figures(args, work, rows)
            scope_figures(args, rows)
            measure_figures(args, work, rows)
            if args.windows:
                wine_figures(args, work, rows)

    width = max(len(row[0]) for row in rows)
    print(f"| {'figure'.ljust(width)} | measured | goal |")
    print(f"|{'-' * (width + 2)}|---|---|")
    for name, value, goal in rows:
        print(f"| {name.ljust(width)} | {value} | {goal} |")


def settle_figures(args, work, rows):
    print(f"settling: a synthetic log-in, {args.settle_runs} runs in each mode...", file=sys.stderr)
    alone, results = synthetic_login(args, work)
    rows.append(("**6. Settling: a synthetic log-in** (6 programs of ~1 s of one core, 0.2 s apart; "
                 "time to ready in ms, medians)", "", ""))
    rows.append(("  one program alone", f"{alone:.0f}", ""))
    for mode, result in results.items():
        medians = [statistics.median(values) for values in result["ready"].values()]
        rows.append((f"  {mode}: each program", " / ".join(f"{m:.0f}" for m in medians), ""))
        rows.append((f"  {mode}: the first / the slowest / all ready",
                     f"{medians[0]:.0f} / {max(medians):.0f} / {statistics.median(result['all']):.0f}", ""))
    settle = [statistics.median(values) for values in results["--settle"]["ready"].values()]
    fixed_all, settle_all = (statistics.median(results[m]["all"]) for m in ("fixed pauses", "--settle"))
    rows.append(("  goal: with --settle each <= 1.3x alone", f"{max(settle) / alone:.2f}x",
                 verdict(max(settle) <= 1.3 * alone)))
    rows.append(("  goal: with --settle all ready <= 1.1x fixed", f"{settle_all / fixed_all:.2f}x",
                 verdict(settle_all <= 1.1 * fixed_all)))
    print("settling: a quiet machine...", file=sys.stderr)
    spans = quiet_timeline(args, work)
    rows.append(("  quiet machine: 6 starts 0.2 s apart, span plain / --settle (ms)",
                 f"{spans['plain']:.1f} / {spans['--settle']:.1f}",
                 verdict(abs(spans["--settle"] - spans["plain"]) <= 20)))
    print("settling: 30 s held back on a swamped machine...", file=sys.stderr)
    cpu_ms, wakeups = cost_of_settling(args, work)
    rows.append(("  cost of settling: CPU ms / wake-ups per second held back", f"{cpu_ms:.3f} / {wakeups:.1f}",
                 verdict(cpu_ms < 1)))


def tray_figures(args, work, rows):
    print(f"the tray race: {args.tray_runs} log-ins in each mode...", file=sys.stderr)
    results = tray_race(args, work)
    rows.append((f"**7. The tray race** ({args.tray_runs} log-ins, a tray host at 0.5-3 s; icons lost, "
                 "log-in to icon and tray to icon in ms, medians)", "", ""))
    for mode in ("fixed 1 s pause", "fixed 3 s pause", "tray"):
        result = results[mode]
        shown = result["login_to_icon"]
        rows.append((f"  {mode}: lost / log-in to icon / tray to icon",
                     f"{result['lost']} of {args.tray_runs} / "
                     f"{statistics.median(shown) if shown else float('nan'):.0f} / "
                     f"{statistics.median(result['tray_to_icon']) if result['tray_to_icon'] else float('nan'):.0f}",
                     ""))
    tray = results["tray"]
    to_icon = statistics.median(tray["tray_to_icon"]) if tray["tray_to_icon"] else float("inf")
    rows.append(("  goal with tray: no icon lost; icon within 50 ms of the tray",
                 f"{tray['lost']} lost; {to_icon:.1f} ms", verdict(tray["lost"] == 0 and to_icon <= 50)))
    rows.append(("  orvane's CPU ms per second waited: whole runs with tray (median) / 8 s of waiting",
                 f"{statistics.median(tray['cpu_per_s']):.3f} / {results['waiting']:.3f}",
                 verdict(results["waiting"] < 1)))


def windows_path(path):
    """The path as Windows programs under Wine see it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_pacing(args, work):
    """Under Wine: 30 starts 50 ms apart, from orvane.exe and from the floor
    (a program that starts the same command line with the same schedule on a
    high-resolution waitable timer), in turns, for each shape of list a user
    writes; each step's lateness (gap - pause, ms). Then orvane.exe's CPU
    time during a long pause."""
    windows = args.windows
    exe = {name: os.path.join(windows, path) for name, path in
           (("orvane", "orvane.exe"), ("stamp", "bench/bench_stamp.exe"), ("pacer", "bench/bench_pacer.exe"))}
    processes, env = private_desktop()
    env.update(WINEPREFIX=os.path.join(os.path.abspath(windows), "wineprefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    log = os.path.join(work, "wine-pacing.txt")
    steps, pause_ms = 30, 50
    # The same program in a folder with blanks on drive C:, as Windows
    # users keep them, named in quotes.
    blanks = os.path.join(env["WINEPREFIX"], "drive_c", "wa2 dir", "my tools")
    os.makedirs(blanks, exist_ok=True)
    shutil.copy(exe["stamp"], os.path.join(blanks, "stamp.exe"))
    shutil.copy(os.path.join(windows, "bench/bench_stamp_console.exe"), os.path.join(blanks, "argv.exe"))
    quoted = r'"C:\wa2 dir\my tools\stamp.exe"'
    shapes = {
        # name: the program as the line names it, the argument string's
        # default pause, orvane's options
        "a plain path, no default, no record": (windows_path(exe["stamp"]), "", ["--no-record"]),
        "a quoted path with blanks, a default, no record": (quoted, "|1", ["--no-record"]),
        "a quoted path with blanks, a default, the record on": (quoted, "|1", []),
        "the same, a console program": (quoted.replace("stamp.exe", "argv.exe"), "|1", []),
    }
    contenders = {}
    for shape, (program, default, options) in shapes.items():
        listing = os.path.join(work, f"wine-pacing-{len(contenders)}.list")
        with open(listing, "w", newline="\r\n") as f:
            for i in range(steps):
                f.write(f"{program} {windows_path(log)} s{i}|{pause_ms / 1000}\n")
        contenders[f"orvane.exe; {shape}"] = ["wine", exe["orvane"], *options, windows_path(listing) + default]
        contenders[f"floor; {shape}"] = ["wine", exe["pacer"], str(steps), str(pause_ms), program,
                                         windows_path(log), "s"]
    contenders["floor with a hidden window, as orvane.exe has; a plain path"] = [
        "wine", exe["pacer"], "--window", str(steps), str(pause_ms), windows_path(exe["stamp"]), windows_path(log), "s"]
    listing = os.path.join(work, "wine-waiting.list")
    late = {name: [] for name in contenders}
    # A run's slope: its creation times fitted to a line against the step,
    # less the pause; what each step adds on average, one figure a run.
    slopes = {name: [] for name in contenders}
    try:
        # One wineserver for the whole benchmark: none starts with a
        # contender. Nothing of Wine's writes into a pipe of ours, which a
        # wineserver it started would hold open.
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        processes.insert(0, subprocess.Popen(["wineserver", "-p", "-f"], env=env, **quiet))
        subprocess.run(["wineboot", "-i"], env=env, timeout=300, **quiet)
        def stamped(argv, count):
            """Runs `argv`; the creation times (ns) its `count` stamps logged."""
            if os.path.exists(log):
                os.unlink(log)
            subprocess.run(argv, env=env, timeout=120, **quiet)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                stamps = sorted(int(line.split()[1]) for line in open(log)) if os.path.exists(log) else []
                if len(stamps) >= count:
                    break
                time.sleep(0.05)
            return stamps

        for _ in range(args.wine_runs):
            for name, argv in contenders.items():
                stamps = stamped(argv, steps)
                late[name] += [(b - a) / 1e6 - pause_ms for a, b in zip(stamps, stamps[1:])]
                if len(stamps) > 1:
                    slopes[name].append(statistics.linear_regression(range(len(stamps)),
                                                                     [s / 1e6 for s in stamps]).slope - pause_ms)
        # The measuring helper is started in the first pause: the steps of a
        # short list with the record on, beside the same orvane.exe in a
        # folder without the helper.
        alone = os.path.join(work, "wine-alone")
        os.makedirs(alone, exist_ok=True)
        shutil.copy(exe["orvane"], alone)
        short = os.path.join(work, "wine-helper.list")
        with open(short, "w", newline="\r\n") as f:
            for i in range(4):
                f.write(f"{windows_path(exe['stamp'])} {windows_path(log)} s{i}{'|0.5' if i else ''}\n")
        helper = {"with the measuring helper": [], "without it": []}
        for _ in range(args.wine_runs):
            for name, orvane in zip(helper, (exe["orvane"], os.path.join(alone, "orvane.exe"))):
                stamps = stamped(["wine", orvane, "--measure=2", windows_path(short)], 4)
                if len(stamps) == 4:
                    helper[name].append([(b - a) / 1e6 - 500 for a, b in zip(stamps, stamps[1:])])
                time.sleep(2.5)  # the helper's window over
        # A long pause: orvane.exe's CPU time 2 s into it, over 8 s.
        with open(listing, "w", newline="\r\n") as f:
            f.write(f"{windows_path(exe['stamp'])} {windows_path(log)} a\n"
                    f"{windows_path(exe['stamp'])} {windows_path(log)} b|14\n")
        waiting = subprocess.Popen(["wine", exe["orvane"], "--no-record", windows_path(listing)], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        found = subprocess.run(["pgrep", "-f", "orvane.exe"], capture_output=True, text=True).stdout.split()
        pids = [pid for pid in found if int(pid) != waiting.pid]
        def ran():
            total = 0
            for pid in pids:
                try:
                    total += int(open(f"/proc/{pid}/schedstat").read().split()[0])
                except OSError:
                    pass
            return total
        first = ran()
        time.sleep(8)
        cpu = (ran() - first) / 1e6 / 8
        waiting.wait(timeout=60)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for process in processes:
            process.terminate()
            process.wait()
    return late, slopes, cpu, helper


def wine_figures(args, work, rows):
    """Figure 9: pacing under Wine, beside its floor."""
    print(f"pacing under Wine: {args.wine_runs} runs of 30 starts each way...", file=sys.stderr)
    late, slopes, cpu, helper = wine_pacing(args, work)
    rows.append((f"**9. Pacing under Wine** ({args.wine_runs} x 30 starts 50 ms apart; a step's lateness, gap - "
                 "pause, ms: median / p90 / max; the creation times' slope less the pause, median of the runs)",
                 "", ""))
    for name, values in late.items():
        rows.append((f"  {name}", f"{statistics.median(values):.2f} / {quantile(values, 0.9):.2f} / "
                                  f"{max(values):.2f}; {statistics.median(slopes[name]):.2f}", ""))
    # Each shape beside its own floor, run in the same turns.
    for name in late:
        if not name.startswith("orvane.exe; "):
            continue
        shape = name[len("orvane.exe; "):]
        added = statistics.median(late[name]) - statistics.median(late[f"floor; {shape}"])
        rows.append((f"  goal: at most 1 ms a step later than the floor (medians); {shape}", f"{added:+.2f} ms",
                     verdict(added <= 1)))
    rows.append(("  orvane.exe's CPU ms per second in a long pause; goal: none to speak of", f"{cpu:.3f}",
                 verdict(cpu < 1)))
    for name, runs in helper.items():
        steps = list(zip(*runs))
        rows.append((f"  the record on, 4 starts 0.5 s apart, {name}: steps 2 / 3 / 4 late by, ms (median, "
                     f"{len(runs)} runs)", " / ".join(f"{statistics.median(step):.1f}" for step in steps), ""))


def race_figures(args, work, rows):
    """Figure 8: the next program after its event, on X and on Wayland."""
    print(f"the races on X and Wayland: {args.races_runs} log-ins each...", file=sys.stderr)
    processes, env = private_desktop()
    settings = argparse.Namespace(orvane=os.path.abspath(args.orvane), stamp=os.path.abspath(args.stamp),
                                  desktop=os.path.abspath(args.desktop), native_window=os.path.abspath(args.native_window),
                                  runs=args.races_runs)
    try:
        x = races.x_races(settings, work, env)
    finally:
        for process in processes:
            process.terminate()
            process.wait()
    # sway will not run as root: a user of its own, on a bus of its own.
    command = ["dbus-run-session", "--", sys.executable, os.path.join(os.path.dirname(__file__), "races.py"),
               "--orvane", settings.orvane, "--stamp", settings.stamp, "--desktop", settings.desktop,
               "--native-window", settings.native_window,
               "--runs", str(args.races_runs)]
    if os.geteuid() == 0:
        command = ["unshare", "-U", "--map-user=1000", "--map-group=1000", *command]
    wayland = json.loads(subprocess.run(command, capture_output=True, text=True, check=True).stdout)

    def shown(result):
        if result["median_ms"] is None:
            return f"none of {args.races_runs}"
        return f"{result['median_ms']:.1f} / {result['p90_ms']:.1f}; missed {result['missed']}"

    def cpu(result):
        helper = "-" if result["helper"] is None else f"{result['helper']:.3f}"
        return f"{result['orvane']:.3f} / {helper}"

    rows.append((f"**8. Waiting on X and on Wayland** ({args.races_runs} log-ins each, the event at 0.5-3 s; "
                 "next start after it in ms, median / p90)", "", ""))
    timed = [("X (Xvfb): window", x["window"]), ("Wayland (sway): tray, a status notifier host", wayland["tray"]),
             ("Wayland (sway): window, through its IPC", wayland["window_ipc"]),
             ("Wayland (sway): window, by the foreign-toplevel protocol", wayland["window_toplevel"]),
             ("Wayland (KWin): window, through a KWin script (after its first frame)", wayland["window_kwin"])]
    for name, result in timed:
        rows.append((f"  {name}", shown(result), ""))
    rows.append(("  goal: each within 50 ms of its event (median), none missed", "",
                 verdict(all(r["median_ms"] is not None and r["median_ms"] <= 50 and r["missed"] == 0
                             for _, r in timed))))
    waits = [("X: window", x["window_cpu"]), ("Wayland: tray", wayland["tray_cpu"]),
             ("Wayland: window", wayland["window_cpu"]), ("KWin: window", wayland["window_kwin_cpu"])]
    for name, result in waits:
        rows.append((f"  CPU ms per second waited for what never comes, orvane / orvane-wait: {name}", cpu(result),
                     ""))
    kwin = wayland["window_kwin_cpu"].get("kwin")
    rows.append(("  what KWin spends beside, for orvane's script, CPU ms per second",
                 "-" if kwin is None else f"{kwin:.3f}", ""))
    rows.append(("  goal: orvane under 1 ms per second", "",
                 verdict(all(result["orvane"] is not None and result["orvane"] < 1 for _, result in waits))))


def scope_figures(args, rows):
    """Figure 10: each step under a real user manager, a scope each, beside
    the same list with no manager (and beside the build before)."""
    print(f"scopes: {args.scope_runs} runs of each under a user manager of our own...", file=sys.stderr)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scopes.py")
    compare = [f"--compare={name}={path}" for name, path in args.compare]
    result = json.loads(subprocess.run([sys.executable, script, "--orvane", args.orvane, "--stamp", args.stamp,
                                        f"--runs={args.scope_runs}", *compare], capture_output=True, text=True,
                                       check=True).stdout)
    if "missing" in result:
        rows.append(("**10. A scope each**", f"not measured: {result['missing']}", ""))
        return
    rows.append((f"**10. A scope each** ({result['steps']} x {result['pause_ms'] / 1000:g} s under a real user "
                 f"manager, {args.scope_runs} runs; ms: first launch median / p90; each later step's lateness "
                 "median / p90)", "", ""))
    for name in result["first"]:
        first, late = result["first"][name], result["late"][name]
        rows.append((f"  {name}", f"{statistics.median(first):.2f} / {quantile(first, 0.9):.2f}; "
                     f"{statistics.median(late):.3f} / {quantile(late, 0.9):.3f}", ""))
    alone = statistics.median(result["late"]["orvane, no user manager"])
    scoped = statistics.median(result["late"]["orvane, user manager (a scope each)"])
    expected = args.scope_runs * result["steps"]
    rows.append(("  programs in their scope from their start / moved in after it (of those under the manager)",
                 f"{result['scoped']} / {result['moved_after_start']} of {expected}",
                 verdict(result["scoped"] + result["moved_after_start"] == expected)))
    rows.append(("  goal: at most 2 ms added a step (median)", f"{scoped - alone:+.3f} ms",
                 verdict(scoped - alone <= 2)))


def measure_figures(args, work, rows):
    """Figure 11: what measuring costs: orvane-measure's CPU over its
    window, with a list of programs that each run two processes all along."""
    programs, window = 10, 10
    print(f"measuring: {args.measure_runs} runs of {programs} programs measured for {window} s...", file=sys.stderr)
    listing = os.path.join(work, "measured.list")
    with open(listing, "w") as f:
        for i in range(programs):
            f.write(f"sh -c 'sleep {window + 5}; true'{'|0.1' if i else ''}\n")
    shares, lifetimes = [], []
    for run in range(args.measure_runs):
        state = os.path.join(work, f"measure-state-{run}")
        began = time.monotonic()
        subprocess.run([args.orvane, f"--measure={window}", listing], env=dict(os.environ, XDG_STATE_HOME=state),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

        def helper():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    words = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
                    if os.path.basename(words[0]) == b"orvane-measure" and words[1].startswith(state.encode()):
                        return pid
                except (OSError, IndexError):
                    pass
            return None

        pid = helper()
        ran_ns = 0
        while pid is not None:
            try:
                # Ended, it may wait a while as a zombie for whoever reaps it.
                if open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] == "Z":
                    break
                ran_ns = int(open(f"/proc/{pid}/schedstat").read().split()[0])
            except OSError:
                break
            time.sleep(0.05)
        lifetime = time.monotonic() - began
        shares.append(ran_ns / 1e9 / lifetime * 100)
        lifetimes.append(lifetime)
        record = open(os.path.join(state, "orvane", os.listdir(os.path.join(state, "orvane"))[0])).read()
        for line in record.splitlines():
            fields = json.loads(line)
            if "pid" in fields:
                subprocess.run(["pkill", "-P", str(fields["pid"])])
    rows.append((f"**11. Measuring** ({args.measure_runs} runs of {programs} programs of two processes each, "
                 f"--measure={window})", "", ""))
    rows.append(("  orvane-measure's life from orvane's start, s: median", f"{statistics.median(lifetimes):.2f}", ""))
    share = statistics.median(shares)
    rows.append(("  its CPU over its life, % of one processor (median); goal: at most 1 %", f"{share:.2f} %",
                 verdict(share <= 1)))


def launch_figures(args, work, rows):
    """Figure 1 and the footprint: what a change to the start path moves."""
    print(f"start to first launch: {args.runs} runs of each contender...", file=sys.stderr)
    latency, contenders = start_to_first_launch(args, work)
    rss = footprint(args, contenders)
    floor = statistics.median(latency["floor: static spawn"])
    rows.append(("**1. Start to first launch** (ms, median / IQR / ratio to floor)", "", ""))
    for name, values in latency.items():
        median = statistics.median(values)
        rows.append((f"  {name}", f"{median:.3f} / {spread(values):.3f} / {median / floor:.2f}x", ""))
    ours = statistics.median(latency["orvane"])
    dash = statistics.median(latency["dash -c 'stamp &'"])
    rows.append(("  goal: orvane <= 1.05x floor and below dash", f"{ours / floor:.2f}x, dash {dash / floor:.2f}x",
                 verdict(ours <= 1.05 * floor and ours < dash)))
    return rss


def footprint_rows(rss, rows):
    rows.append(("**4. Footprint** (peak resident memory, KiB, median / IQR)", "", ""))
    for name, values in rss.items():
        rows.append((f"  {name}", f"{statistics.median(values):.0f} / {spread(values):.0f}", ""))
    ours = statistics.median(rss["orvane"])
    rows.append(("  goal: orvane <= dash, and at most 1 MiB", f"{ours:.0f} KiB",
                 verdict(ours <= statistics.median(rss["dash -c 'stamp &'"]) and ours <= 1024)))


def main_figures(args, work, rows):
    rss = launch_figures(args, work, rows)
    print("pacing: 50 entries of 0.05 s...", file=sys.stderr)
    deviations, drifts = pacing(args, work)
    rows.append(("**2. Pacing** (50 x 0.05 s, |gap - pause| in ms: median / p99 / max; drift)", "", ""))
    for name in deviations:
        absolute = [abs(d) for d in deviations[name]]
        label = "floor: static loop, same schedule" if name == "floor" else name
        rows.append((f"  {label}", f"{statistics.median(absolute):.3f} / {quantile(absolute, 0.99):.3f} / "
                     f"{max(absolute):.3f}; drift {statistics.median(drifts[name]):.2f}% "
                     f"(worst {max(drifts[name]):.2f}%)", ""))
    absolute = [abs(d) for d in deviations["orvane"]]
    rows.append(("  goal: median < 0.5, p99 < 2, drift < 1%", "",
                 verdict(statistics.median(absolute) < 0.5 and quantile(absolute, 0.99) < 2
                         and max(drifts["orvane"]) < 1)))

    print(f"cost of waiting: one {args.wait_seconds} s pause...", file=sys.stderr)
    wait_cpu, wait_switches, whole_cpu, whole_switches, elapsed = cost_of_waiting(args, work)
    rows.append((f"**3. Cost of waiting** (one {args.wait_seconds:g} s pause)", "", ""))
    rows.append((f"  during the wait ({args.wait_seconds - 2:g} s of it): CPU time / voluntary switches",
                 f"{wait_cpu:.3f} ms / {wait_switches}", verdict(wait_cpu < 1 and wait_switches <= 5)))
    rows.append(("  whole run: CPU time / voluntary switches / elapsed",
                 f"{whole_cpu:.3f} ms / {whole_switches} / {elapsed:.3f} s", ""))

    footprint_rows(rss, rows)

    print("reader: 32768 lines...", file=sys.stderr)
    r = reader(args, work)
    rows.append((f"**5. Reader** (32768 lines, {r['bytes'] / 1024:.0f} KiB, {r['slots']} slots)", "", ""))
    rows.append(("  in-process read, fastest of 50 (ms)", f"{r['read_ms']:.3f}", ""))
    rows.append(("  whole `wc -l` process, fastest of 50 (ms)", f"{r['wc_process_ms']:.3f}", ""))
    if "ours" in r:
        rows.append(("  instructions: reader / `wc -l` counting",
                     f"{r['ours']:,} / {r['wc']:,} = {r['ours'] / r['wc']:.1f}x",
                     verdict(r["ours"] <= 3 * r["wc"])))
        rows.append(("  instructions: 16384 lines / 32768 lines", f"{r['ours_half'] / r['ours']:.3f}",
                     verdict(0.45 <= r["ours_half"] / r["ours"] <= 0.55)))


if __name__ == "__main__":
    main()
