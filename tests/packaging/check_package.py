#!/usr/bin/env python3
"""Installs Orvane into scratch roots, plainly and as a Debian package, and
checks what lands there: the files, the manual page, the log-in examples.

    check_package.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import checklist
from checklist import VERSION, check


def run(*argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def xdg_exec_arguments(value):
    """Splits a desktop entry's Exec value by the XDG rules: first the string
    escapes of the file format, then quoting with double quotes, inside which
    a backslash escapes one of " ` $ \\."""
    unescaped, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
            i += 2
        else:
            unescaped += value[i]
            i += 1
    words, word, quoted, in_word, i = [], "", False, False, 0
    while i < len(unescaped):
        c = unescaped[i]
        if quoted:
            if c == "\\" and i + 1 < len(unescaped) and unescaped[i + 1] in '"`$\\':
                word += unescaped[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                word += c
        elif c == '"':
            quoted, in_word = True, True
        elif c == " ":
            if in_word:
                words.append(word)
            word, in_word = "", False
        else:
            if c in "\t\n'\\><~|&;$*?#`":
                raise ValueError(f"reserved character {c!r} outside quotes")
            word += c
            in_word = True
        i += 1
    if quoted:
        raise ValueError("unbalanced quote")
    if in_word:
        words.append(word)
    return words


def desktop_exec(path):
    with open(path) as f:
        for line in f:
            if line.startswith("Exec="):
                return line[len("Exec="):].rstrip("\n")
    return None


# Each by its own name: ./run installs the package behind each one.
TOOLS = ("man", "desktop-file-validate", "systemd-analyze", "cpack", "lintian", "dpkg-deb", "dpkg", "help2man",
         "dpkg-shlibdeps", "objdump")
# Where the helpers' libraries are, as the loader finds them.
LIBRARY_FOLDERS = [folder for folder in subprocess.run(["sh", "-c", "ldconfig -v 2>/dev/null | grep -v '^\\s'"],
                                                       capture_output=True, text=True).stdout.replace(":", "").split()]

# The options, as --help must show them.
OPTIONS = {"--check", "--json", "--verbose", "--settle", "--no-record", "--measure", "--report", "--suggest", "--svg", "--notify", "--no-notify",
           "--wait-at-most", "--adopt", "--restore", "--force", "--help", "--version"}


def main():
    build, source = sys.argv[1], sys.argv[2]
    # The desktop dialog is built only where GTK's development files were.
    dialog = [f"libexec/orvane/{helper}" for helper in ("orvane-dialog", "orvane-notify", "orvane-wait", "orvane-scope",
                                                         "orvane-measure")
              if os.path.exists(os.path.join(build, helper))]
    helpers = [os.path.join(build, helper) for helper in ("orvane-autostart", "orvane-dialog", "orvane-notify",
                                                          "orvane-wait", "orvane-scope", "orvane-measure")
               if os.path.exists(os.path.join(build, helper))]
    scratch = tempfile.mkdtemp(prefix="orvane-package-")
    try:
        # A plain installation under any prefix.
        prefix = os.path.join(scratch, "prefix")
        result = run("cmake", "--install", build, "--prefix", prefix)
        check(result.returncode == 0, "cmake --install to a scratch prefix")
        for path in ["bin/orvane", *dialog, "share/doc/orvane/Readme.txt", "share/doc/orvane/examples/morning.list",
                     "share/doc/orvane/examples/orvane-autostart.desktop",
                     "share/doc/orvane/examples/orvane.service", "share/man/man1/orvane.1.gz"]:
            check(os.path.isfile(os.path.join(prefix, path)), f"installed {path}")
        check(os.access(os.path.join(prefix, "bin/orvane"), os.X_OK), "bin/orvane is executable")
        check(run(os.path.join(prefix, "bin/orvane")).returncode == 64, "the installed orvane runs")
        check(not os.path.exists(os.path.join(prefix, "share/lintian")),
              "a plain installation has no lintian overrides: they are the Debian package's")

        # --help in the shape that tools read: bash-completion takes the long
        # options from it, help2man makes a manual page of it.
        orvane = os.path.join(prefix, "bin/orvane")
        shown = set(re.findall(r"^\s+(?:-[a-zA-Z], )?(--[a-z][a-z-]*)", run(orvane, "--help").stdout, re.M))
        check(shown == OPTIONS, f"--help lists each option at the start of its line {sorted(shown)}")
        made = run("help2man", "--no-info", "--no-discard-stderr", orvane)
        check(made.returncode == 0 and ".SH DESCRIPTION" in made.stdout and f"orvane {VERSION}" in made.stdout
              and all("\\fB\\-\\-" + o[2:].replace("-", "\\-") in made.stdout for o in OPTIONS),
              f"help2man makes a manual page with every option {made.stderr!r}")
        guide = run(orvane, "--check", "/nonexistent/list").stderr
        check(os.path.join(prefix, "share/doc/orvane/Readme.txt") in guide,
              f"installed, a refused list points to the installed guide {guide!r}")

        manual = run("man", "--warnings", "-l", os.path.join(prefix, "share/man/man1/orvane.1.gz"),
                     env=dict(os.environ, MANWIDTH="80"))
        check(manual.returncode == 0 and manual.stderr == "", f"man -l renders without warnings {manual.stderr!r}")
        check(all(section in manual.stdout for section in ("OPTIONS", "JSON OUTPUT", "EXIT STATUS", "DIAGNOSTICS"))
              and all(status in manual.stdout for status in ("64", "65", "66")),
              "the manual page has its sections")

        # The log-in examples.
        desktop = os.path.join(prefix, "share/doc/orvane/examples/orvane-autostart.desktop")
        validate = run("desktop-file-validate", desktop)
        check(validate.returncode == 0 and validate.stdout + validate.stderr == "",
              f"desktop-file-validate accepts the autostart entry {validate.stdout + validate.stderr!r}")
        argv = xdg_exec_arguments(desktop_exec(desktop))
        check(argv == [os.path.join(prefix, "bin/orvane"), "/home/ann/.config/orvane/login list.txt|5"],
              f"the Exec line names the installed orvane and hands it one argument string: {argv}")

        service = os.path.join(prefix, "share/doc/orvane/examples/orvane.service")
        # verify wants the program it names to exist: point it at ours.
        copy = os.path.join(scratch, "orvane.service")
        with open(service) as f, open(copy, "w") as out:
            out.write(f.read().replace("/usr/bin/orvane", os.path.join(prefix, "bin/orvane")))
        verify = run("systemd-analyze", "verify", copy)
        check(verify.returncode == 0 and verify.stdout + verify.stderr == "",
              f"systemd-analyze verifies the user unit {verify.stdout + verify.stderr!r}")
        with open(service) as f:
            exec_start = [l for l in f if l.startswith("ExecStart=")][0][len("ExecStart="):].strip()
        check(shlex.split(exec_start) == [os.path.join(prefix, "bin/orvane"), "%h/.config/orvane/login.list|5"],
              f"the unit names the orvane installed with it and hands it one argument string {exec_start!r}")

        # The Windows logon task parses and hands orvane its argument string.
        task = ElementTree.parse(os.path.join(source, "examples/orvane-logon-task.xml"))
        ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
        check(task.find(".//t:Exec/t:Arguments", ns).text == "C:\\Users\\Ann\\Documents\\login.txt|5"
              and task.find(".//t:Settings/t:Priority", ns).text == "4", "the logon task example")

        # The Debian package.
        packages = os.path.join(scratch, "packages")
        result = run("cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages)
        debs = [f for f in os.listdir(packages) if f.endswith(".deb")] if os.path.isdir(packages) else []
        check(result.returncode == 0 and len(debs) == 1 and debs[0].startswith(f"orvane_{VERSION}_"),
              f"cpack builds the package {debs}")
        if not debs:
            return
        deb = os.path.join(packages, debs[0])
        lint = run("lintian", "--allow-root", deb)
        errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
        check(lint.returncode == 0 and not errors, f"lintian finds no error {errors}")
        for line in lint.stdout.splitlines():
            print("      lintian: " + line)

        root = os.path.join(scratch, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for d in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, d))
        open(os.path.join(admin, "status"), "w").close()
        fields = run("dpkg-deb", "-f", deb, "Depends", "Recommends").stdout
        check("Depends: libc6" in fields and "gtk" not in fields.split("Recommends")[0],
              f"the package requires only the C library {fields!r}")
        # Every library a helper links is recommended, by its package.
        recommends = fields.split("Recommends:")[-1] if "Recommends:" in fields else ""
        recommended = {word.split()[0] for word in recommends.split(",") if word.strip()}
        needed = set()
        for helper in helpers:
            for line in run("objdump", "-p", helper).stdout.splitlines():
                if line.split()[:1] == ["NEEDED"]:
                    library = next((os.path.join(folder, line.split()[1]) for folder in LIBRARY_FOLDERS
                                    if os.path.exists(os.path.join(folder, line.split()[1]))), None)
                    # Under a merged /usr, dpkg knows a library by one of its two paths.
                    owner = next((run("dpkg", "-S", path).stdout for path in
                                  ([library, os.path.realpath(library)] if library else [])
                                  if run("dpkg", "-S", path).returncode == 0), "")
                    needed.add(owner.split(":")[0] if owner else line.split()[1])
        needed.discard("libc6")
        check(needed and needed <= recommended,
              f"the package recommends each library the helpers link: {sorted(needed - recommended)} missing")
        # The scratch root knows no other package: its dependencies are the host's.
        install = run("dpkg", f"--root={root}", "--force-script-chrootless", "--force-depends", "-i", deb)
        check(install.returncode == 0, f"dpkg -i into a scratch root {install.stderr.strip()!r}")
        for path in ["usr/bin/orvane", *("usr/" + d for d in dialog), "usr/share/doc/orvane/copyright", "usr/share/doc/orvane/changelog.gz",
                     "usr/share/man/man1/orvane.1.gz", "usr/share/lintian/overrides/orvane"]:
            check(os.path.isfile(os.path.join(root, path)), f"the package installs /{path}")
        # An adoption into a list by a user (root, whose home is in the
        # scratch root): removing the package hands it back first, and
        # stops while it cannot.
        home = os.path.join(root, "root")
        machine = os.path.join(scratch, "xdg")
        os.makedirs(os.path.join(machine, "autostart"))
        with open(os.path.join(machine, "autostart", "tool.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Tool\nExec=true --tool\n")
        user_env = {"HOME": home, "PATH": "/usr/bin:/bin", "XDG_CONFIG_DIRS": machine}
        login_list = os.path.join(home, "login.list")
        adopted = subprocess.run([os.path.join(root, "usr/bin/orvane"), "--adopt", login_list], env=user_env,
                                 capture_output=True, text=True)
        override = os.path.join(home, ".config", "autostart", "tool.desktop")
        check(adopted.returncode == 0 and os.path.isfile(override), f"an adoption ({adopted.stderr!r})")
        kept = open(override).read()
        with open(override, "a") as f:
            f.write("# edited\n")
        refused = run("dpkg", f"--root={root}", "--force-script-chrootless", "--remove", "orvane")
        check(refused.returncode != 0 and os.path.isfile(os.path.join(root, "usr/bin/orvane"))
              and "orvane --restore --force" in refused.stderr,
              f"an adoption that cannot be handed back stops the removal ({refused.stderr[-300:]!r})")
        with open(override, "w") as f:
            f.write(kept)
        remove = run("dpkg", f"--root={root}", "--force-script-chrootless", "--purge", "orvane")
        check(not os.path.exists(override) and not os.path.exists(os.path.join(home, ".config", "autostart",
                                                                                "orvane.desktop")),
              "removing the package hands the adoption back first")
        shutil.rmtree(home)
        left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, "usr")) for f in files]
        check(remove.returncode == 0 and left == [], f"dpkg --purge removes every file {left}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        sys.exit(checklist.skip("missing " + " ".join(missing)))
    main()
    sys.exit(checklist.status())
