"""The logs that stamps and fixtures append to: "EVENT MONOTONIC_NS ...",
a line each."""

import os


def events(log):
    """Each EVENT in `log` and its monotonic time in seconds (the first of each)."""
    found = {}
    if os.path.exists(log):
        for line in open(log).read().splitlines():
            name, ns = line.split()[:2]
            found.setdefault(name, int(ns) / 1e9)
    return found
