"""A list of named checks for the test scripts: each prints one line, and
the script's exit status says whether any failed."""

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def status():
    """The exit status for the script: 1 when any check failed."""
    return 1 if failures else 0
