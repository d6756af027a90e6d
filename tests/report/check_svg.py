#!/usr/bin/env python3
"""--report --svg draws a recorded run: for a 5-line and a 50-line list, the
picture is well-formed XML with a row for every line, and rsvg-convert
renders it to PNG without a word of complaint. The PNGs stay in PICTURE_DIR
for a person to look at.

    check_svg.py ORVANE PICTURE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import checklist
from checklist import check

SVG = "{http://www.w3.org/2000/svg}"


def main():
    orvane, pictures = sys.argv[1:3]
    if not shutil.which("rsvg-convert"):
        return checklist.skip("missing rsvg-convert")
    work = tempfile.mkdtemp(prefix="orvane-svg-")
    try:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        for lines in (5, 50):
            listing = os.path.join(work, f"{lines}.list")
            with open(listing, "w") as f:
                for line in range(lines):
                    if line == 2:
                        f.write("/nonexistent/program|0.02\n")
                    else:
                        f.write(f"true --line '{line} <&>'" + ("|0.02" if line else "") + "\n")
            subprocess.run([orvane, listing], env=env, stderr=subprocess.DEVNULL, timeout=60)
            svg = subprocess.run([orvane, "--report", "--svg", listing], env=env, capture_output=True, text=True,
                                 timeout=60)
            check(svg.returncode == 0, f"{lines} lines: --report --svg ({svg.returncode}, {svg.stderr!r})")
            try:
                root = ElementTree.fromstring(svg.stdout)
                texts = [element.text or "" for element in root.iter(SVG + "text")]
                rows = [text for text in texts if "true --line" in text or "/nonexistent/program" in text]
                check(root.tag == SVG + "svg" and len(rows) == lines,
                      f"{lines} lines: well-formed, a row for each line ({len(rows)})")
                check(any("No such file or directory" in text for text in texts),
                      f"{lines} lines: the failed start is named")
            except ElementTree.ParseError as error:
                check(False, f"{lines} lines: well-formed XML ({error})")
            source = os.path.join(work, f"report-{lines}.svg")
            with open(source, "w") as f:
                f.write(svg.stdout)
            png = os.path.join(pictures, f"report-{lines}.png")
            rendered = subprocess.run(["rsvg-convert", source, "-o", png], capture_output=True, text=True, timeout=60)
            check(rendered.returncode == 0 and rendered.stderr == "" and os.path.getsize(png) > 0,
                  f"{lines} lines: rsvg-convert renders it to {png} ({rendered.stderr!r})")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
