#!/usr/bin/env python3
"""Builds the Windows zip with CPack and checks what is in it: orvane.exe, a
GUI-subsystem program; the user's guide and the examples, with CR LF line
ends.

    check_zip.py BUILD_DIR
"""

import os
import struct
import subprocess
import sys
import tempfile
import zipfile

import checklist
from checklist import check


def main():
    build = sys.argv[1]
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(["cpack", "-G", "ZIP", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                             capture_output=True, text=True)
        archive = os.path.join(out, "orvane-1.0.8-windows-x64.zip")
        check(run.returncode == 0 and os.path.exists(archive), "cpack builds orvane-1.0.8-windows-x64.zip")
        if checklist.failures:
            print(run.stdout + run.stderr)
            return 1
        with zipfile.ZipFile(archive) as zip_file:
            names = {os.path.basename(n): n for n in zip_file.namelist()}
            check(sorted(names) == ["Readme.txt", "login-windows.txt", "orvane-logon-task.xml", "orvane.exe"],
                  f"the zip holds the program, the guide and the examples {sorted(names)}")
            exe = zip_file.read(names["orvane.exe"])
            pe = struct.unpack_from("<I", exe, 0x3C)[0]
            subsystem = struct.unpack_from("<H", exe, pe + 24 + 68)[0]
            check(exe[:2] == b"MZ" and exe[pe:pe + 4] == b"PE\0\0" and subsystem == 2,
                  "orvane.exe is a Windows GUI program")
            for name in ("Readme.txt", "login-windows.txt", "orvane-logon-task.xml"):
                text = zip_file.read(names[name])
                check(text.count(b"\n") > 0 and text.count(b"\n") == text.count(b"\r\n"),
                      f"{name} has CR LF line ends")
            check(b"II-C. The command line" in zip_file.read(names["Readme.txt"]), "the guide has section II-C")
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
