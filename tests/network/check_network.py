#!/usr/bin/env python3
"""`network` in network namespaces of the test's own (unshare -rn): with no
default route the next program starts at the cap; with a default route over
an interface that is up it starts on its pause; with the route added late it
starts after the route came and within 1 s of it.

    check_network.py ORVANE STAMP
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import checklist
from checklist import check
from event_log import events

# Generous, for a busy machine, yet a start at the cap (3 s) is never taken
# for one that came on its event (the route at 0.8 s, so by 1.8 s).
WITHIN = 1.0
CAP = 3.0
# A veth pair, both ends up, with an address: routes can go over it.
LINK = ("ip link set lo up; ip link add v0 type veth peer name v1; ip link set v0 up; ip link set v1 up; "
        "ip addr add 10.9.0.2/24 dev v0")
ROUTE = "ip route add default via 10.9.0.1"


def case(orvane, stamp, work, name, setup, late):
    """Runs a list whose second line waits for the network, in a namespace
    made by `setup`, with `late` run in the background meanwhile."""
    slug = "".join(c if c.isalnum() else "-" for c in name)
    log = os.path.join(work, slug + ".log")
    listing = os.path.join(work, slug + ".list")
    with open(listing, "w") as f:
        f.write(f"true\n{stamp} {log} next|0.1|network\n")
    background = f"( {late} ) & " if late else ""
    script = (f"{setup}; {stamp} {log} began; {background}"
              f"{shlex.quote(orvane)} --verbose --no-record --wait-at-most={CAP} {shlex.quote(listing)}; wait")
    result = subprocess.run(["unshare", "-rn", "sh", "-c", script], capture_output=True, text=True, timeout=60)
    seen = events(log)
    check(result.returncode == 0 and "next" in seen, f"{name}: orvane ran ({result.returncode}, {result.stderr!r})")
    return seen, result.stderr


def main():
    orvane, stamp = sys.argv[1:3]
    missing = [tool for tool in ("unshare", "ip") if not shutil.which(tool)]
    if missing:
        return checklist.skip(f"missing {missing}")
    probe = subprocess.run(["unshare", "-rn", "sh", "-c", LINK], capture_output=True, text=True)
    if probe.returncode != 0:
        return checklist.skip(f"no network namespace with a veth pair here: {probe.stderr.strip()}")
    work = tempfile.mkdtemp(prefix="orvane-network-")
    try:
        seen, errors = case(orvane, stamp, work, "no default route", LINK, "")
        if "next" in seen:
            waited = seen["next"] - seen["began"]
            check(0.1 + CAP <= waited < 0.1 + CAP + WITHIN, f"no default route: the cap ({waited:.3f} s)")
            check("to the cap, without network" in errors, f"no default route: --verbose says so ({errors!r})")
        seen, errors = case(orvane, stamp, work, "a default route", f"{LINK}; {ROUTE}", "")
        if "next" in seen:
            waited = seen["next"] - seen["began"]
            check(waited < 0.1 + WITHIN, f"a default route: the pause alone ({waited:.3f} s)")
        seen, errors = case(orvane, stamp, work, "the route added late", LINK,
                            f"sleep 0.8; {stamp} {os.path.join(work, 'the-route-added-late.log')} route; {ROUTE}")
        if "next" in seen and "route" in seen:
            after = seen["next"] - seen["route"]
            check(0 <= after <= WITHIN, f"the route added late: the next program starts after it and within "
                                        f"{WITHIN} s ({after * 1000:.0f} ms)")
        # A default route over an interface that is down does not count:
        # the kernel keeps none, so the address's own route is all there is.
        seen, errors = case(orvane, stamp, work, "the interface down", f"{LINK}; {ROUTE}; ip link set v0 down", "")
        if "next" in seen:
            waited = seen["next"] - seen["began"]
            check(0.1 + CAP <= waited, f"the interface down: the cap ({waited:.3f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return checklist.status()


if __name__ == "__main__":
    sys.exit(main())
