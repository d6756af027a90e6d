#!/usr/bin/env python3
"""Each program in a systemd scope of its own, under a real user manager of
the test's own (tests/support/user_manager.py), with orvane started as a
session starts its autostart entry (systemd's generator, its unit):

- each program, and what it forks at once, is in app-orvane-NAME-RANDOM.scope
  in app.slice, and orvane's unit ends when orvane does;
- a stop or a kill of orvane's unit half-way touches no program started;
- killing one program's scope ends that program alone;
- `exit` still sees the program before end;
- with the session's graphical-session.target active, its stop (log-out)
  ends the programs;
- the record, --report and --check say where programs run;

and, without a manager that answers (no bus, a bus without systemd, a name
owner that never answers), programs start on time in orvane's own group,
and the record says why.

    check_scopes.py ORVANE STAMP SILENT_OWNER
"""

import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check
from event_log import events
import user_manager
from user_manager import UserManager

SCOPE = re.compile(r"^/app\.slice/app-orvane-(?P<id>[^/]+)-[0-9a-f]{8}\.scope$")


def wait_until(ready, within=20):
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        value = ready()
        if value:
            return value
        time.sleep(0.05)
    return ready()


def alive(pid):
    try:
        # A zombie is gone for our purpose.
        return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def end(*pids):
    for pid in pids:
        try:
            if pid:
                os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Programs:
    """Scripts for lists: each notes its process id and, from a child it
    forks at once, that child's control group; then runs until ended."""

    def __init__(self, work, stamp):
        self.work, self.stamp = work, stamp
        self.log = os.path.join(work, "events.log")

    def make(self, name, then="exec sleep 600"):
        path = os.path.join(self.work, name)
        with open(path, "w") as script:
            script.write(f"#!/bin/sh\n(cat /proc/self/cgroup > {self.work}/{name}.child) &\n"
                         f"echo $$ > {self.work}/{name}.pid\n{self.stamp} {self.log} {name}\n{then}\n")
        os.chmod(path, 0o755)
        return path

    def pid(self, name, within=20):
        path = os.path.join(self.work, f"{name}.pid")
        if not wait_until(lambda: os.path.exists(path) and open(path).read().strip(), within):
            return None
        return int(open(path).read())

    def child_group(self, name):
        path = os.path.join(self.work, f"{name}.child")
        wait_until(lambda: os.path.exists(path) and open(path).read())
        for line in open(path).read().splitlines():
            number, controllers, group = line.split(":", 2)
            if controllers == "name=systemd" or number == "0":
                return group
        return ""

    def reset(self):
        for name in os.listdir(self.work):
            if name.endswith((".pid", ".child", ".log")):
                os.remove(os.path.join(self.work, name))


def helpers_left(mark):
    """The orvane-scope helpers still running that our runs started: those
    whose environment holds `mark` (other tests run beside this one)."""
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open(f"/proc/{pid}/comm").read().strip() == "orvane-scope" and \
                    mark.encode() in open(f"/proc/{pid}/environ", "rb").read().split(b"\0"):
                left.append(int(pid))
        except OSError:
            pass
    return left


def measuring(state):
    """The orvane-measure helpers that measure for runs recorded in `state`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            words = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
            if os.path.basename(words[0]) == b"orvane-measure" and words[1].startswith(state.encode()):
                found.append(int(pid))
        except (OSError, IndexError):
            pass
    return found


def write_list(work, name, lines):
    path = os.path.join(work, name)
    with open(path, "w") as listing:
        listing.write("\n".join(lines) + "\n")
    return path


def records(state):
    """The lines of the newest record in `state`."""
    folder = os.path.join(state, "orvane")
    runs = sorted(f for f in os.listdir(folder) if f.endswith(".jsonl")) if os.path.isdir(folder) else []
    if not runs:
        return []
    return [json.loads(line) for line in open(os.path.join(folder, runs[-1])) if line.strip()]


def under_manager(orvane, stamp, work):
    programs = Programs(work, stamp)
    state = os.path.join(work, "state")
    with UserManager(work) as manager:
        manager.systemctl("set-environment", f"XDG_STATE_HOME={state}", check=True)
        names = ["alpha", "beta", "gamma"]
        for name in names:
            programs.make(name)
        listing = write_list(work, "scopes.list", [os.path.join(work, "alpha"), os.path.join(work, "beta") + "|0.2",
                                                   os.path.join(work, "gamma") + "|0.2"])
        unit = manager.start_autostart("orvane", f"{orvane} {listing}")

        # Each program, and what it forked at once, in its own scope.
        pids = {name: programs.pid(name) for name in names}
        check(all(pids.values()), f"every program started ({pids})")
        scopes = {}
        for name, pid in pids.items():
            if not pid:
                continue
            group = manager.group_of(pid)
            matched = SCOPE.match(group)
            check(matched is not None and matched.group("id") == name,
                  f"{name} runs in app-orvane-{name}-RANDOM.scope in app.slice ({group})")
            scopes[name] = group.rsplit("/", 1)[-1]
            child = programs.child_group(name)
            check(child.endswith(group), f"what {name} forked at once is in its scope too ({child})")
        check(len(set(scopes.values())) == len(scopes), "each program has a scope of its own")

        # Orvane's unit ends with orvane: no program keeps it alive.
        state_now = wait_until(lambda: manager.systemctl("is-active", unit).stdout.strip() in ("inactive", "failed")
                               and manager.systemctl("is-active", unit).stdout.strip(), within=10)
        check(state_now == "inactive", f"{unit} ended when orvane did ({state_now})")
        check(all(alive(pid) for pid in pids.values() if pid), "the programs run on after orvane's unit ended")
        status = manager.systemctl("status", scopes.get("alpha", "none")).stdout
        check("alpha" in status and "active (running)" in status,
              "systemctl --user status shows a program's scope")

        # What measures the programs left orvane's unit too: a scope of its
        # own in background.slice.
        helpers = measuring(state)
        check(len(helpers) == 1, f"one orvane-measure measures the run ({helpers})")
        group = manager.group_of(helpers[0]) if helpers else ""
        check(re.match(r"^/background\.slice/app-orvane-measure-[0-9]+\.scope$", group) is not None,
              f"orvane-measure runs in a scope of its own in background.slice ({group})")

        # The record, --report and --check.
        lines = [line for line in records(state) if "line" in line]
        check([line.get("scope") for line in lines] == [scopes.get(name) for name in names],
              f"the record names each program's scope ({[line.get('scope') for line in lines]})")
        report = subprocess.run([orvane, "--report"], env=manager.env | {"XDG_STATE_HOME": state},
                                capture_output=True, text=True)
        check(all(f"in {scope}" in report.stdout for scope in scopes.values()),
              f"--report names each program's scope ({report.stdout!r})")
        checked = subprocess.run([orvane, "--check", listing], env=manager.env, capture_output=True, text=True)
        check("Each program gets a place of its own: a systemd scope" in checked.stdout,
              f"--check says each program gets a scope ({checked.stdout[-300:]!r})")
        as_json = subprocess.run([orvane, "--check", "--json", listing], env=manager.env, capture_output=True,
                                 text=True)
        summary = json.loads(as_json.stdout.splitlines()[-1]) if as_json.stdout else {}
        check(summary.get("places") == "scope", f"--check --json says \"scope\" ({summary.get('places')!r})")

        # Measured from its own scope: its whole tree, as the kernel counts it.
        measured_state = os.path.join(work, "state-measured")
        listing = write_list(work, "measured.list", [f"sh -c '{stamp} {programs.log} m; sleep 1'"])
        subprocess.run([orvane, "--measure=3", listing], env=manager.env | {"XDG_STATE_HOME": measured_state},
                       timeout=60)
        figures = wait_until(lambda: [line for line in records(measured_state) if "measured" in line], within=30)
        check(len(figures or []) == 1 and figures[0].get("source") == "scope"
              and isinstance(figures[0].get("cpu_ms"), int) and figures[0].get("ended_ms") is not None,
              f"a program in its scope is measured from it ({figures})")

        # Killing one program's scope ends that program alone.
        manager.systemctl("kill", "--signal=SIGKILL", scopes.get("alpha", "none"))
        check(wait_until(lambda: not alive(pids["alpha"]), within=10), "killing alpha's scope ends alpha")
        check(alive(pids["beta"]) and alive(pids["gamma"]), "... and no other program")
        end(*pids.values())

        # A stop or a kill of orvane's unit half-way: the programs started stay.
        for how, command in (("stopped", ["stop", unit]), ("killed", ["kill", "--signal=SIGKILL", unit])):
            programs.reset()
            listing = write_list(work, "half.list", [os.path.join(work, "alpha"), os.path.join(work, "beta") + "|0.2",
                                                     os.path.join(work, "gamma") + "|30"])
            manager.systemctl("reset-failed", unit)
            unit = manager.start_autostart("orvane", f"{orvane} {listing}")
            half = {name: programs.pid(name) for name in ("alpha", "beta")}
            check(all(half.values()), f"{how}: the first two programs started")
            time.sleep(0.2)
            manager.systemctl(*command)
            wait_until(lambda: manager.systemctl("is-active", unit).stdout.strip() != "active", within=10)
            time.sleep(0.5)
            check(all(pid and alive(pid) for pid in half.values()),
                  f"{how} half-way, orvane's unit touches no program started")
            check(not os.path.exists(os.path.join(work, "gamma.pid")), f"{how}: the rest of the list never starts")
            end(*half.values())

        # `exit` still sees the program before end.
        programs.reset()
        short = programs.make("short", then=f"sleep 1; {stamp} {programs.log} short-ended")
        after = programs.make("after")
        listing = write_list(work, "exit.list", [short, after + "|0.1|exit"])
        manager.systemctl("reset-failed", unit)
        unit = manager.start_autostart("orvane", f"{orvane} {listing}")
        seen = events(programs.log, awaiting=("short-ended", "after"))
        check("after" in seen and "short-ended" in seen and seen["after"] >= seen["short-ended"],
              f"exit: the next program waits for the one before to end ({seen}; "
              f"{manager.systemctl('status', unit).stdout[-600:]!r})")
        after_pid = programs.pid("after")
        check(after_pid is not None and SCOPE.match(manager.group_of(after_pid)) is not None,
              "exit: ... and runs in its own scope")
        end(after_pid)

        # Held and then let go, a program gets what posix_spawn gives it
        # elsewhere: a session of its own and only descriptors 0, 1 and 2
        # (orvane given a fifth without close-on-exec); one that cannot run
        # is told at its turn, and the next still starts in its scope.
        programs.reset()
        not_executable = os.path.join(work, "not-executable")
        open(not_executable, "w").close()
        listing = write_list(work, "state.list", [f"{stamp} {programs.log} first",
                                                  f"{not_executable}|0.1", f"{stamp} {programs.log} last|0.1"])
        leaked = os.open("/dev/null", os.O_RDONLY)
        os.dup2(leaked, 5, inheritable=True)
        state_run = os.path.join(work, "state-direct")
        result = subprocess.run([orvane, listing], env=manager.env | {"XDG_STATE_HOME": state_run},
                                capture_output=True, text=True, pass_fds=(5,), timeout=60)
        os.close(5)
        os.close(leaked)
        check(result.returncode == 1 and "line 2: cannot start" in result.stderr and "Permission denied" in
              result.stderr, f"a program that cannot run is told at its turn ({result.returncode}, {result.stderr!r})")
        stamped = {}
        wait_until(lambda: len(open(programs.log).read().splitlines()) >= 2 if os.path.exists(programs.log) else 0)
        for line in open(programs.log).read().splitlines():
            fields = line.split()
            stamped[fields[0]] = fields
        for name in ("first", "last"):
            fields = stamped.get(name)
            check(fields is not None and fields[2] == fields[3] and fields[4] == "0,1,2",
                  f"{name}: a session of its own and only 0, 1 and 2 ({fields})")
        lines = [line for line in records(state_run) if "line" in line]
        check([bool(line.get("scope")) for line in lines] == [True, False, True] and "error" in lines[1],
              f"the program after one that could not run still gets its scope ({lines})")

        # Log-out: the session's target stops, and with it the programs.
        session = os.path.join(work, "config", "systemd", "user", "session.service")
        with open(session, "w") as unit_file:
            unit_file.write("[Unit]\nWants=graphical-session.target\nBefore=graphical-session.target\n"
                            "[Service]\nExecStart=/bin/sleep 600\n")
        manager.systemctl("daemon-reload", check=True)
        manager.systemctl("start", "session.service", check=True)
        target = wait_until(lambda: manager.systemctl("is-active", "graphical-session.target").stdout.strip() ==
                            "active", within=10)
        check(target, "the session's graphical-session.target is active")
        programs.reset()
        listing = write_list(work, "session.list", [os.path.join(work, "alpha"), os.path.join(work, "beta") + "|0.1"])
        manager.systemctl("reset-failed", unit)
        unit = manager.start_autostart("orvane", f"{orvane} {listing}")
        session_pids = [programs.pid("alpha"), programs.pid("beta")]
        check(all(session_pids), "the programs of the session started")
        manager.systemctl("stop", "session.service", "graphical-session.target")
        check(wait_until(lambda: not any(pid and alive(pid) for pid in session_pids), within=15),
              "at log-out (graphical-session.target stopped) the programs end")


def fallbacks(orvane, stamp, silent_owner, work):
    """Without a manager that answers: on time, in orvane's own group."""
    programs = Programs(work, stamp)
    for name in ("one", "two"):
        programs.make(name, then="exit 0")
    listing = write_list(work, "fallback.list", [os.path.join(work, "one"), os.path.join(work, "two") + "|0.2"])
    runtime = os.path.join(work, "fallback-runtime")
    os.makedirs(os.path.join(runtime, "systemd"), mode=0o700)
    # Where a manager would keep its socket: a file, so that orvane asks.
    open(os.path.join(runtime, "systemd", "private"), "w").close()
    address = f"unix:path={runtime}/bus"
    mark = f"ORVANE_SCOPES_TEST={os.getpid()}"
    base = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
    base[mark.split("=")[0]] = mark.split("=")[1]
    bus = subprocess.Popen(["dbus-daemon", "--session", f"--address={address}", "--nofork", "--nopidfile"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner = None
    try:
        wait_until(lambda: os.path.exists(os.path.join(runtime, "bus")))
        with_bus = base | {"XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": address}
        cases = [("no session bus", base, "no-manager", None),
                 ("a bus without systemd", with_bus, "no-manager", None),
                 ("a name owner that never answers", with_bus, "no-answer", "silent")]
        for name, env, shared, silent in cases:
            if silent:
                owner = subprocess.Popen([silent_owner, "org.freedesktop.systemd1"], env=env, stdout=subprocess.PIPE,
                                         text=True)
                check(owner.stdout.readline().strip() == "ready", f"{name}: the owner holds the name")
            programs.reset()
            state = os.path.join(work, "state-" + shared + ("-silent" if silent else ""))
            began = time.monotonic()
            result = subprocess.run([orvane, listing], env=env | {"XDG_STATE_HOME": state}, capture_output=True,
                                    text=True, timeout=60)
            took = time.monotonic() - began
            check(result.returncode == 0, f"{name}: orvane ran ({result.returncode}, {result.stderr!r})")
            lines = [line for line in records(state) if "line" in line]
            check([line.get("shared") for line in lines] == [shared, shared],
                  f"{name}: the record says the programs shared orvane's group, {shared} ({lines})")
            if len(lines) == 2:
                # The first waits at most the bound on the first answer; the
                # rest keep their schedule (generous, for a busy machine).
                check(lines[0]["started_ms"] < 1500 and 200 <= lines[1]["started_ms"] - lines[0]["started_ms"] < 1200,
                      f"{name}: on time ({lines[0]['started_ms']} ms, {lines[1]['started_ms']} ms)")
            check(took < 10, f"{name}: orvane ended without waiting on the manager ({took:.1f} s)")
            for program in ("one", "two"):
                pid = programs.pid(program)
                group = open(f"{work}/{program}.child").read() if pid else ""
                check(pid is not None and "app-orvane" not in group, f"{name}: {program} started, unscoped")
            report = subprocess.run([orvane, "--report"], env=env | {"XDG_STATE_HOME": state}, capture_output=True,
                                    text=True)
            check("started in orvane's own control group" in report.stdout,
                  f"{name}: --report says so ({report.stdout[-200:]!r})")
            gone = wait_until(lambda: not helpers_left(mark), within=5)
            check(gone, f"{name}: no orvane-scope is left behind ({helpers_left(mark)})")
            if owner:
                owner.kill()
                owner.wait()
                owner = None
    finally:
        if owner:
            owner.kill()
        bus.kill()
        bus.wait()


def main():
    orvane, stamp, silent_owner = (os.path.abspath(path) for path in sys.argv[1:4])
    why = user_manager.missing()
    if why:
        return checklist.skip(why)
    user_manager.private_mounts()
    work = tempfile.mkdtemp(prefix="orvane-scopes-")
    try:
        manager_work = os.path.join(work, "manager")
        os.makedirs(manager_work)
        under_manager(orvane, stamp, manager_work)
        fallback = os.path.join(work, "fallback")
        os.makedirs(fallback)
        fallbacks(orvane, stamp, silent_owner, fallback)
    finally:
        subprocess.run(["rm", "-rf", work])
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
