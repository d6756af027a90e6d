#!/usr/bin/env python3
"""Builds the Windows zip with CPack and checks what is in it: orvane.exe, a
GUI-subsystem program; the user's guide and the examples, with CR LF line
ends; all in one folder, Orvane. Unpacked into C:\\Program Files as the guide
says, every path under C:\\Program Files\\Orvane that the guide and the
examples name is there.

    check_zip.py BUILD_DIR
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

import checklist
from checklist import VERSION, check

INSTALLED = "C:\\Program Files\\Orvane\\"


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                             capture_output=True, text=True)
        archive = os.path.join(out, f"orvane-{VERSION}-windows-x64.zip")
        check(run.returncode == 0 and os.path.exists(archive), f"cpack builds orvane-{VERSION}-windows-x64.zip")
        if checklist.failures:
            print(run.stdout + run.stderr)
            return 1
        with zipfile.ZipFile(archive) as zip_file:
            names = sorted(n for n in zip_file.namelist() if not n.endswith("/"))
            check(names == ["Orvane/Readme.txt", "Orvane/login-windows.txt", "Orvane/orvane-logon-task.xml",
                            "Orvane/orvane-measure.exe", "Orvane/orvane-notify.exe", "Orvane/orvane.exe"],
                  f"the zip holds one folder, Orvane, with the program, the guide and the examples {names}")
            exe = zip_file.read("Orvane/orvane.exe")
            pe = struct.unpack_from("<I", exe, 0x3C)[0]
            subsystem = struct.unpack_from("<H", exe, pe + 24 + 68)[0]
            check(exe[:2] == b"MZ" and exe[pe:pe + 4] == b"PE\0\0" and subsystem == 2,
                  "orvane.exe is a Windows GUI program")
            texts = {}
            for name in names:
                if name.endswith(".exe"):
                    continue
                text = zip_file.read(name)
                check(text.count(b"\n") > 0 and text.count(b"\n") == text.count(b"\r\n"),
                      f"{name} has CR LF line ends")
                texts[name] = text.decode("utf-8")
            guide = texts["Orvane/Readme.txt"]
            check("II-C. The command line" in guide, "the guide has section II-C")
            check("into C:\\Program Files" in guide, "the guide says to unpack into C:\\Program Files")
            # Unpacked where the guide says, the paths it names are there.
            program_files = os.path.join(out, "Program Files")
            zip_file.extractall(program_files)
            named = set()
            for text in texts.values():
                named |= {m.rstrip(".,;:)\\") for m in re.findall(re.escape(INSTALLED) + r"[^\s\"<]+", text)}
            check(INSTALLED + "orvane.exe" in named, f"the guide and the examples name the program {sorted(named)}")
            for path in sorted(named):
                local = os.path.join(program_files, "Orvane", *path[len(INSTALLED):].split("\\"))
                check(os.path.isfile(local), f"{path} is there once unpacked")
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
