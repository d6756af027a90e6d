#!/usr/bin/env python3
"""`window` and `window=ID` through Hyprland's IPC, with a stand-in of the
test's own for Hyprland's two documented sockets: ".socket.sock" answers
"j/clients" with each window's process and class; ".socket2.sock" tells
"openwindow>>..." when one comes. The program before maps its window late
(the stand-in says so 0.8 s after the program started); a window of another
process that comes first does not count; one that never comes: the cap;
data of the wrong types and nesting beyond any compositor's are passed over.

    check_hyprland.py ORVANE STAMP
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import checklist
from checklist import check
from event_log import events

WITHIN = 1.0
CAP = 3.0


class Hyprland:
    """Hyprland's sockets, with the windows the test makes."""

    def __init__(self, folder):
        self.clients = []
        self.raw = None  # an answer to send once instead of the clients
        self.listeners = []
        self.opened = {}  # class -> when it was told
        os.makedirs(folder)
        self.requests = self.listen(os.path.join(folder, ".socket.sock"), self.answer)
        self.events = self.listen(os.path.join(folder, ".socket2.sock"), self.listeners.append)

    def listen(self, path, serve):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        server.listen(16)

        def accept():
            while True:
                try:
                    connection, _ = server.accept()
                except OSError:
                    return
                serve(connection)

        threading.Thread(target=accept, daemon=True).start()
        return server

    def answer(self, connection):
        # One request a connection, then its end.
        request = connection.recv(1024).decode()
        if request == "j/clients":
            raw, self.raw = self.raw, None
            connection.sendall(raw if raw is not None else json.dumps(self.clients).encode())
        connection.close()

    def open_window(self, pid, window_class):
        address = f"{len(self.clients) + 0x1000:x}"
        self.clients.append({"address": "0x" + address, "pid": pid, "class": window_class, "title": window_class})
        self.opened[window_class] = time.monotonic()
        for listener in list(self.listeners):
            try:
                listener.sendall(f"openwindow>>{address},1,{window_class},{window_class}\n".encode())
            except OSError:
                self.listeners.remove(listener)

    def close(self):
        self.requests.close()
        self.events.close()


def pid_from(path, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and open(path).read().strip():
            return int(open(path).read())
        time.sleep(0.01)
    return None


def run_list(orvane, work, name, lines, env):
    path = os.path.join(work, name + ".list")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    began = time.monotonic()
    with open(path + ".errors", "w+") as errors:
        result = subprocess.run([orvane, "--verbose", "--no-record", f"--wait-at-most={CAP}", path], env=env,
                                stdout=errors, stderr=errors, timeout=60)
        errors.seek(0)
        return result.returncode, errors.read(), began


def main():
    orvane, stamp = (os.path.abspath(path) for path in sys.argv[1:3])
    if not os.access(os.path.join(os.path.dirname(orvane), "orvane-wait"), os.X_OK):
        return checklist.skip("orvane-wait was not built")
    work = tempfile.mkdtemp(prefix="orvane-hyprland-")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    hyprland = Hyprland(os.path.join(runtime, "hypr", "orvane_test_1"))
    # A Wayland session whose compositor is Hyprland: nothing else to see it by.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SWAYSOCK")}
    env.update(XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-none", HYPRLAND_INSTANCE_SIGNATURE="orvane_test_1",
               XDG_STATE_HOME=os.path.join(work, "state"))
    log = os.path.join(work, "events.log")
    try:
        program = os.path.join(work, "program")
        with open(program, "w") as f:
            f.write(f"#!/bin/sh\necho $$ > \"$1\"\n{stamp} {log} \"started-$2\"\nexec sleep 30\n")
        os.chmod(program, 0o755)
        other_pid, own_pid = os.path.join(work, "other.pid"), os.path.join(work, "own.pid")

        def windows():
            # Another process's window first, of the same class; then the program's.
            other = pid_from(other_pid)
            own = pid_from(own_pid)
            if other is None or own is None:
                return
            hyprland.open_window(other, "late")
            time.sleep(0.8)
            hyprland.open_window(own, "late")
            time.sleep(0.8)
            hyprland.open_window(own, "orvane-id")

        threading.Thread(target=windows, daemon=True).start()
        status, errors, _ = run_list(orvane, work, "window", [
            f"{program} {other_pid} other", f"{program} {own_pid} own|0.5",
            f"{stamp} {log} next|0.1|window", f"{stamp} {log} next-id|0.1|window=orvane-id"], env)
        seen = events(log, awaiting=("next", "next-id"))
        if check(status == 0 and "next" in seen and "next-id" in seen, f"every program started ({errors!r})"):
            came = hyprland.opened.get("late")
            check(came is not None and 0 <= seen["next"] - came <= WITHIN,
                  f"window: the next program starts within {WITHIN} s of its program's window, not on the other's "
                  f"that came 0.8 s before it")
            came = hyprland.opened.get("orvane-id")
            check(came is not None and 0 <= seen["next-id"] - came <= WITHIN,
                  f"window=ID: the next program starts within {WITHIN} s of the window")

        status, errors, began = run_list(orvane, work, "never", [f"{program} {os.path.join(work, 'x.pid')} x",
                                                                 f"{stamp} {log} next-never|0.1|window"], env)
        seen = events(log, awaiting=("next-never",))
        if check(status == 0 and "next-never" in seen, f"never: every program started ({errors!r})"):
            waited = seen["next-never"] - began
            check(0.1 + CAP <= waited < 0.1 + CAP + WITHIN, f"a window that never comes: the cap ({waited:.2f} s)")
            check("cannot see" not in errors, f"never: Hyprland's windows can be seen ({errors!r})")

        # Clients of the wrong types, then an answer nested 100,000 deep:
        # nothing of either is a window, and orvane-wait stays up for the
        # window that comes after them.
        hyprland.clients[:0] = [{"address": 12, "pid": 1, "class": "x"}, {"address": None}, [1, 2], "text",
                                {"address": "0x1", "pid": "abc", "class": 3}, {"address": "0x2", "pid": 2 ** 40}]

        def hostile():
            own = pid_from(hostile_pid)
            if own is None:
                return
            hyprland.raw = b"[" * 100000 + b"]" * 100000
            hyprland.open_window(1, "deep")
            time.sleep(0.8)
            hyprland.open_window(own, "hostile")

        hostile_pid = os.path.join(work, "hostile.pid")
        threading.Thread(target=hostile, daemon=True).start()
        status, errors, _ = run_list(orvane, work, "hostile", [
            f"{program} {hostile_pid} hostile", f"{stamp} {log} next-hostile|0.1|window"], env)
        seen = events(log, awaiting=("next-hostile",))
        came = hyprland.opened.get("hostile")
        check(status == 0 and came is not None and "next-hostile" in seen and 0 <= seen["next-hostile"] - came <= WITHIN,
              f"data of the wrong types, nested 100,000 deep: passed over, and the window after it counts ({errors!r})")

        # A session that names a desktop's socket where nothing answers is
        # told so, not that there is no X display.
        broken = dict(env, SWAYSOCK=os.path.join(work, "no-sway.sock"), HYPRLAND_INSTANCE_SIGNATURE="gone")
        broken.pop("WAYLAND_DISPLAY")
        status, errors, _ = run_list(orvane, work, "broken", [f"{stamp} {log} first", f"{stamp} {log} then|0.1|window"],
                                     broken)
        check(status == 0 and "socket that the session names (SWAYSOCK, or Hyprland's instance) does not answer"
              in errors and "no X display" not in errors, f"a socket that does not answer is named ({errors!r})")
    finally:
        hyprland.close()
        subprocess.run(["pkill", "-f", work], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
