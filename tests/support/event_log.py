"""The logs that stamps and fixtures append to: "EVENT MONOTONIC_NS ...",
a line each."""

import os
import time


def events(log, awaiting=(), timeout=20):
    """Each EVENT in `log` and its monotonic time in seconds (the first of
    each). With `awaiting`, first waits (up to `timeout` s) until those are
    there: orvane ends as soon as it has started its last program, which
    logs a moment later, and later still on a busy machine."""
    deadline = time.monotonic() + timeout
    while True:
        found = {}
        if os.path.exists(log):
            for line in open(log).read().splitlines():
                fields = line.split()
                if len(fields) >= 2:
                    found.setdefault(fields[0], int(fields[1]) / 1e9)
        if all(name in found for name in awaiting) or time.monotonic() >= deadline:
            return found
        time.sleep(0.05)
