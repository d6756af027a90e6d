#!/usr/bin/env python3
"""The Windows installer under Wine, silent as an administrator would run
it: installed for the user with /S /LOGIN, it puts the program under
%LOCALAPPDATA%\\Programs\\Orvane (on the user's PATH and in App Paths),
the guide in the Start menu, an entry in the installed-programs list and a
log-in list made from the commented example, which starts at log-on (the
user's Run key) once it names a program, each read back with `wine reg
query`; a list the user has is kept. Uninstalled silently, it first hands back what
--adopt took over (and refuses, keeping everything, while it cannot);
nothing of it is left but the user's list and records.

    check_installer.py SETUP_EXE WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import VERSION, check

UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane"
RUN = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APP_PATH = r"HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\orvane.exe"
APPROVED = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"


def reg_query(env, key, value=None):
    """The data of `value` under `key` (or of the key's values), as `wine
    reg query` prints them; none when there is no such value or key."""
    argv = ["wine", "reg", "query", key] + (["/v", value] if value else [])
    run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        return None
    if value is None:
        return run.stdout
    for line in run.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) >= 2 and fields[0].lower() == value.lower():
            return fields[2] if len(fields) == 3 else ""
    return None


def wait_until(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.2)
    return condition()


def main():
    setup, work_dir = sys.argv[1:3]
    missing = [tool for tool in ("wine", "wineboot", "wineserver") if not shutil.which(tool)]
    if missing:
        return checklist.skip("missing " + " ".join(missing))
    if not os.path.isfile(setup):
        check(False, f"the installer was built (is makensis installed?): {setup}")
        return checklist.status()
    prefix = tempfile.mkdtemp(prefix="orvane-installer-", dir=os.path.abspath(work_dir))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    try:
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
        users = os.path.join(prefix, "drive_c", "users")
        user = next(name for name in os.listdir(users) if name.lower() != "public")
        home = os.path.join(users, user)
        local = os.path.join(home, "AppData", "Local")
        roaming = os.path.join(home, "AppData", "Roaming")
        installed = os.path.join(local, "Programs", "Orvane")
        wine_installed = "C:\\users\\{0}\\AppData\\Local\\Programs\\Orvane".format(user)
        start_menu = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs", "Orvane")
        records = os.path.join(local, "Orvane")
        login = os.path.join(roaming, "Orvane", "login.txt")

        run = subprocess.run(["wine", setup, "/S", "/LOGIN"], env=env, capture_output=True, timeout=300)
        check(run.returncode == 0, f"the silent install ends well ({run.returncode})")
        for name in ("orvane.exe", "orvane-notify.exe", "orvane-measure.exe", "Readme.txt", "login-windows.txt", "orvane-logon-task.xml",
                     "Uninstall.exe"):
            check(os.path.isfile(os.path.join(installed, name)), f"installed: {name}, for the user alone")
        check(os.path.isfile(os.path.join(start_menu, "Orvane guide.lnk")), "the guide is in the Start menu")
        entry = reg_query(env, UNINSTALL) or ""
        check("DisplayName" in entry and "Orvane" in entry and "Uninstall.exe" in entry and VERSION in entry,
              f"the installed-programs list has Orvane, its version and uninstaller ({entry!r})")
        made = open(login, encoding="utf-8").read() if os.path.exists(login) else ""
        check(made.startswith("* Your log-in list") and all(line.startswith("*") for line in made.splitlines()),
              "the log-in list is made from the commented example")
        # A list of comments alone would show its message at every log-on.
        check(reg_query(env, RUN, "Orvane") is None, "a list that names no program is not started at log-on")
        # orvane by the name its messages give, where cmd and the Run dialog look.
        path = reg_query(env, r"HKCU\Environment", "Path") or ""
        app_path = reg_query(env, APP_PATH) or ""
        check("programs\\orvane" in path.lower() and "orvane.exe" in app_path.lower(),
              f"orvane is on the user's PATH and in App Paths ({path!r}, {app_path!r})")
        typed = subprocess.run(["wine", "cmd", "/c", "orvane --restore"], env=env, capture_output=True, text=True,
                               timeout=120)
        check("nothing was adopted into any list" in typed.stderr,
              f"'orvane --restore' typed in cmd runs it ({typed.returncode} {typed.stderr!r})")
        # The user's own list and records, which an uninstall keeps.
        with open(login, "w", newline="\r\n") as f:
            f.write("C:\\Windows\\notepad.exe\n")
        os.makedirs(records, exist_ok=True)
        with open(os.path.join(records, "run-0000000001.jsonl"), "w") as f:
            f.write("{}\n")
        # Installed again: the user's list stays as it is, and names a
        # program now, so it starts at log-on.
        subprocess.run(["wine", setup, "/S", "/LOGIN"], env=env, capture_output=True, timeout=300)
        check(open(login).read().startswith("C:\\Windows\\notepad.exe"), "installing again keeps the user's list")
        value = reg_query(env, RUN, "Orvane")
        expected = '"C:\\users\\{0}\\AppData\\Local\\Programs\\Orvane\\orvane.exe" ' \
                   '"C:\\users\\{0}\\AppData\\Roaming\\Orvane\\login.txt"'.format(user)
        check(value is not None and value.lower() == expected.lower(),
              f"the Run value starts Orvane with the log-in list, the path in quotes ({value!r})")

        # A program of the user's that --adopt took into the list: the
        # uninstaller hands it back first, and refuses while it cannot.
        subprocess.run(["wine", "reg", "add", RUN, "/v", "Tool", "/d", "C:\\windows\\system32\\cmd.exe /c rem",
                        "/f"], env=env, capture_output=True, timeout=120)
        orvane = os.path.join(installed, "orvane.exe")
        wine_login = "C:\\users\\{0}\\AppData\\Roaming\\Orvane\\login.txt".format(user)
        adopted = subprocess.run(["wine", orvane, "--adopt", wine_login], env=env, capture_output=True, timeout=120)
        switch = reg_query(env, APPROVED, "Tool")
        check(adopted.returncode == 0 and switch is not None and switch.startswith("03"),
              f"adopted into the installer's list, the user's Run value switched off ({adopted.returncode} {switch!r})")
        # Switched on again by hand meanwhile: the restore cannot hand it back
        # unasked, so the uninstaller (run in place, to be waited for) keeps
        # everything.
        subprocess.run(["wine", "reg", "add", APPROVED, "/v", "Tool", "/t", "REG_BINARY",
                        "/d", "020000000000000000000000", "/f"], env=env, capture_output=True, timeout=120)
        refused = subprocess.run(["wine", os.path.join(installed, "Uninstall.exe"), "/S", "_?=" + wine_installed],
                                 env=env, capture_output=True, timeout=300)
        check(refused.returncode == 75 and os.path.isfile(orvane) and reg_query(env, UNINSTALL) is not None,
              f"an adoption that cannot be handed back: the uninstaller refuses, nothing removed ({refused.returncode})")
        forced = subprocess.run(["wine", orvane, "--restore", "--force"], env=env, capture_output=True, timeout=120)
        check(forced.returncode == 0 and reg_query(env, APPROVED, "Tool") is None,
              f"--restore --force hands it back ({forced.returncode} {forced.stderr[-300:]!r})")
        # Adopted again, and uninstalled: handed back first.
        subprocess.run(["wine", orvane, "--adopt", wine_login], env=env, capture_output=True, timeout=120)
        check(reg_query(env, APPROVED, "Tool") is not None, "adopted again")

        subprocess.run(["wine", os.path.join(installed, "Uninstall.exe"), "/S"], env=env, capture_output=True,
                       timeout=300)
        # The uninstaller runs from a copy of itself, and is not waited for.
        gone = wait_until(lambda: not os.path.exists(installed))
        check(gone, f"uninstalled: the program's folder is gone ({os.listdir(installed) if not gone else ''})")
        check(not os.path.exists(start_menu), "uninstalled: the Start-menu folder is gone")
        check(reg_query(env, UNINSTALL) is None, "uninstalled: the installed-programs entry is gone")
        check(reg_query(env, RUN, "Orvane") is None, "uninstalled: the Run value is gone")
        check("programs\\orvane" not in (reg_query(env, r"HKCU\Environment", "Path") or "").lower()
              and reg_query(env, APP_PATH) is None, "uninstalled: orvane is off the PATH and out of App Paths")
        check(reg_query(env, APPROVED, "Tool") is None and reg_query(env, RUN, "Tool") is not None,
              "uninstalled: what --adopt switched off is on again")
        check(os.path.exists(login) and os.path.exists(os.path.join(records, "run-0000000001.jsonl")),
              "uninstalled: the user's list and records are kept")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
