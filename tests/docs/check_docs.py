#!/usr/bin/env python3
"""The options and exit statuses orvane's --help lists, made from the one
table the parser reads, are each in the manual page, the guide and the
README, so that none of them drifts from the program.

    check_docs.py ORVANE SOURCE_DIR
"""

import os
import re
import subprocess
import sys

import checklist
from checklist import check


def section(text, start, end):
    """The part of `text` from the line matching `start` to the next
    matching `end`."""
    found = re.search(start, text, re.M)
    if not found:
        return ""
    rest = text[found.end():]
    stop = re.search(end, rest, re.M)
    return rest[:stop.start()] if stop else rest


def main():
    orvane, source = sys.argv[1:3]
    usage = subprocess.run([orvane, "--help"], capture_output=True, text=True).stdout
    options = sorted(set(re.findall(r"^\s+(?:-[a-zA-Z], )?(--[a-z][a-z-]*)", usage, re.M)))
    # Each status and its words, its lines joined.
    table = usage.split("Exit status:\n", 1)[-1].split("\n\n", 1)[0]
    meanings = {number: " ".join(words.split())
                for number, words in re.findall(r"^\s+(\d+)  (.*(?:\n      .*)*)", table, re.M)}
    statuses = list(meanings)
    check(len(options) > 10 and len(statuses) > 8, f"--help lists options {options} and statuses {statuses}")
    read = lambda name: open(os.path.join(source, name), encoding="utf-8").read()
    manual, guide, readme = read("docs/orvane.1"), read("Readme.txt"), read("README.md")
    manual_options = section(manual, r"^\.SH OPTIONS", r"^\.SH ")
    guide_options = section(guide, r"^II-C\. ", r"^II-D\. ")
    for option in options:
        escaped = option.replace("-", "\\-")
        check(re.search(r"^\.B[RI]? .*" + re.escape(escaped) + r"\b", manual_options, re.M) is not None,
              f"the manual page's OPTIONS name {option}")
        check(re.search(re.escape(option) + r"\b", guide_options) is not None, f"the guide's II-C names {option}")
        check(f"`{option}" in readme, f"README names {option}")
    manual_statuses = section(manual, r"^\.SH EXIT STATUS", r"^\.SH ")
    guide_statuses = section(guide, r"^III\. ", r"^IV\. |\Z")
    for status in statuses:
        check(re.search(r"^\.B " + status + r"$", manual_statuses, re.M) is not None,
              f"the manual page's EXIT STATUS has {status}")
        check(re.search(r"^  status " + status + r" ", guide_statuses, re.M) is not None,
              f"the guide's section III has status {status}")
        row = re.search(r"^\| " + status + r" \| (.*) \|$", readme, re.M)
        check(row is not None and row.group(1).replace("`", "") == meanings[status],
              f"README's table has status {status} in --help's words: {row and row.group(1)!r}")
    # None documents a status the program does not have.
    check(sorted(re.findall(r"^\.B (\d+)$", manual_statuses, re.M)) == sorted(statuses),
          "the manual page's EXIT STATUS has no other status")
    check(sorted(re.findall(r"^  status (\d+) ", guide_statuses, re.M)) == sorted(statuses),
          "the guide's section III has no other status")
    check(sorted(re.findall(r"^\| (\d+) \|", readme, re.M)) == sorted(statuses), "README's table has no other status")
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
