"""A real systemd user manager of the test's own, as a log-in has one, on a
machine that runs none: in a private mount namespace, a tmpfs over
/run/systemd with /run/systemd/system in it (what systemd looks at to
believe it was booted with systemd), and `systemd --user` in a control
group of its own under this process's, so that it manages that group alone
and never the machine's. The session bus is the manager's own dbus.socket,
as at a log-in, and the manager is on it before anything else starts.

    with UserManager(work) as manager:
        manager.systemctl("start", "x.service")

The script must run in a private mount namespace: `private_mounts()` runs
it again in one (as root, which is how CI runs)."""

import os
import shutil
import signal
import subprocess
import sys
import time

GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
SYSTEMD = "/usr/lib/systemd/systemd"
BUS_SOCKET = "/usr/lib/systemd/user/dbus.socket"


def missing():
    """Why no user manager can be made here; empty when one can."""
    if os.geteuid() != 0:
        return "not root: a user manager of the test's own needs a mount namespace and a control group"
    for tool in ("unshare", "dbus-daemon", "dbus-send", "systemctl", SYSTEMD, GENERATOR, BUS_SOCKET):
        if not shutil.which(tool) and not os.path.exists(tool):
            return f"missing {tool}"
    return ""


def private_mounts():
    """Runs this script again in a private mount namespace, once."""
    if os.environ.get("ORVANE_PRIVATE_MOUNTS") == "1":
        return
    os.environ["ORVANE_PRIVATE_MOUNTS"] = "1"
    os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable, *sys.argv])


def _hierarchies():
    """The control-group folders this process is in, for the hierarchies
    systemd manages: the unified one and, on hybrid systems, name=systemd."""
    mounts = {}
    for line in open("/proc/self/mountinfo"):
        fields = line.split()
        separator = fields.index("-")
        kind, options = fields[separator + 1], fields[separator + 3]
        if kind == "cgroup2":
            mounts["0::"] = fields[4]
        elif kind == "cgroup" and "name=systemd" in options:
            mounts["name=systemd"] = fields[4]
    folders = []
    for line in open("/proc/self/cgroup"):
        number, controllers, path = line.rstrip("\n").split(":", 2)
        key = "0::" if number == "0" else controllers
        if key in mounts:
            folders.append(os.path.join(mounts[key], path.lstrip("/")))
    return folders


class UserManager:
    def __init__(self, work):
        self.work = work
        self.runtime = os.path.join(work, "runtime")
        self.config = os.path.join(work, "config")
        self.groups = []
        self.manager = None
        self.env = dict(os.environ)

    def __enter__(self):
        try:
            return self._start()
        except BaseException:
            self.__exit__()
            raise

    def _start(self):
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(os.path.join(self.config, "systemd", "user"))
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/systemd"], check=True)
        os.makedirs("/run/systemd/system")
        # A group of our own: the manager takes the group it starts in as
        # the one it manages, as user@UID.service is for a real one.
        for folder in _hierarchies():
            group = os.path.join(folder, f"orvane-test-{os.getpid()}")
            os.mkdir(group)
            self.groups.append(group)
            with open(os.path.join(group, "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))
        address = f"unix:path={self.runtime}/bus"
        self.env.update(XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=address,
                        XDG_CONFIG_HOME=self.config, XDG_CONFIG_DIRS=os.path.join(self.work, "no-config"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_DATA_DIRS"):
            self.env.pop(name, None)
        self.manager = subprocess.Popen([SYSTEMD, "--user"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "systemd.log"), "w"))
        self._wait(lambda: self.systemctl("is-system-running").stdout.strip() in ("running", "degraded"),
                   "the user manager")
        self._wait(lambda: subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                           "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                                           "string:org.freedesktop.systemd1"], env=self.env,
                                          capture_output=True).returncode == 0, "the manager on the session bus")
        self.systemctl("set-environment", f"DBUS_SESSION_BUS_ADDRESS={address}", f"PATH={os.environ['PATH']}",
                       check=True)
        return self

    def _wait(self, ready, what, within=30):
        deadline = time.monotonic() + within
        while not ready():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{what} did not come up")
            time.sleep(0.05)

    def systemctl(self, *args, check=False):
        return subprocess.run(["systemctl", "--user", *args], env=self.env, capture_output=True, text=True,
                              check=check, timeout=60)

    def start_autostart(self, name, exec_line):
        """Starts `exec_line` as a session starts an autostart entry: the
        entry, systemd's generator over it, and its unit started. Returns
        the unit's name."""
        autostart = os.path.join(self.config, "autostart")
        os.makedirs(autostart, exist_ok=True)
        with open(os.path.join(autostart, f"{name}.desktop"), "w") as entry:
            entry.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={exec_line}\n")
        generated = os.path.join(self.work, "generated")
        shutil.rmtree(generated, ignore_errors=True)
        os.makedirs(generated)
        subprocess.run([GENERATOR, generated, generated, generated], env=self.env, check=True)
        unit = f"app-{name}@autostart.service"
        shutil.copy(os.path.join(generated, unit), os.path.join(self.config, "systemd", "user", unit))
        self.systemctl("daemon-reload", check=True)
        self.systemctl("start", "--no-block", unit, check=True)
        return unit

    def group_of(self, pid):
        """The unified control group of `pid` (name=systemd's on hybrid
        systems), relative to the manager's own."""
        for line in open(f"/proc/{pid}/cgroup"):
            number, controllers, path = line.rstrip("\n").split(":", 2)
            if controllers == "name=systemd" or (number == "0" and path != "/"):
                marker = f"/orvane-test-{os.getpid()}"
                return path.split(marker, 1)[1] if marker in path else path
        return ""

    def __exit__(self, *exc):
        if self.manager:
            self.manager.send_signal(signal.SIGTERM)
            try:
                self.manager.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.manager.kill()
        # Whatever is left in our groups (programs the tests started) ends.
        for group in self.groups:
            for folder, _, _ in os.walk(group, topdown=False):
                try:
                    for pid in open(os.path.join(folder, "cgroup.procs")).read().split():
                        if int(pid) != os.getpid():
                            os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        time.sleep(0.2)
        for group in self.groups:
            # Back to the group we came from, then the test's own removed.
            with open(os.path.join(os.path.dirname(group), "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))
            for folder, _, _ in os.walk(group, topdown=False):
                try:
                    os.rmdir(folder)
                except OSError:
                    pass
        subprocess.run(["umount", "/run/systemd"], stderr=subprocess.DEVNULL)
        return False
