"""A list of named checks for the test scripts: each prints one line, and
the script's exit status says whether any failed. Also how a script skips:
on a developer's machine a missing tool may skip a test, with its reason;
under CI (CI=true) it fails the run instead."""

import os

failures = []

# The version the build is of (the project's, handed over by ctest); the
# scripts are run by ctest alone.
VERSION = os.environ["ORVANE_VERSION"]

# What ctest takes as "skipped" (SKIP_RETURN_CODE).
SKIPPED = 77


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def status():
    """The exit status for the script: 1 when any check failed."""
    return 1 if failures else 0


def skip(reason):
    """The exit status for a script that cannot run here, after saying why."""
    if os.environ.get("CI") == "true":
        print(f"FAIL  not run, and CI runs every test: {reason}", flush=True)
        return 1
    print(f"skipped: {reason}", flush=True)
    return SKIPPED
