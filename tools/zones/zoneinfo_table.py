#!/usr/bin/env python3
"""Writes the offsets Python's zoneinfo gives around every change of 50 zones
in 1900-2100, for the test that holds the engine's zone rules to them.

Changes are found by zoneinfo alone (a daily scan, then a bisection to the
second), not read from the zone files. Rows:

    U zone instant offset        offset in force at a Unix second
    L zone local offset          offset the engine must apply to a local time:
                                 in a gap the one before the change, in an
                                 overlap the one after it (the later instant),
                                 which is the smaller of the two folds

Usage: zoneinfo_table.py OUTPUT
"""
import datetime as dt
import os
import sys
from zoneinfo import ZoneInfo

ZONES = """
America/New_York America/Chicago America/Denver America/Phoenix America/Los_Angeles America/Anchorage
America/St_Johns America/Halifax America/Sao_Paulo America/Santiago America/Argentina/Buenos_Aires
America/Mexico_City America/Havana America/Caracas America/Bogota America/Asuncion America/Godthab
Pacific/Honolulu Pacific/Auckland Pacific/Chatham Pacific/Apia Pacific/Kiritimati Pacific/Norfolk
Europe/London Europe/Dublin Europe/Berlin Europe/Paris Europe/Moscow Europe/Istanbul Europe/Lisbon
Europe/Kyiv Europe/Minsk Africa/Casablanca Africa/Cairo Africa/Johannesburg Africa/Monrovia
Asia/Tehran Asia/Jerusalem Asia/Kolkata Asia/Kathmandu Asia/Shanghai Asia/Tokyo Asia/Pyongyang
Asia/Dhaka Asia/Gaza Australia/Sydney Australia/Lord_Howe Australia/Adelaide Antarctica/Troll
EST5EDT
""".split()

UTC = dt.timezone.utc
FIRST = int(dt.datetime(1900, 1, 1, tzinfo=UTC).timestamp())
LAST = int(dt.datetime(2100, 12, 31, tzinfo=UTC).timestamp())


def offset(zone, t):
    return int(dt.datetime.fromtimestamp(t, zone).utcoffset().total_seconds())


def local_offset(zone, local):
    wall = dt.datetime(1970, 1, 1) + dt.timedelta(seconds=local)
    a = wall.replace(tzinfo=zone).utcoffset().total_seconds()
    b = wall.replace(tzinfo=zone, fold=1).utcoffset().total_seconds()
    return int(min(a, b))


def changes(zone):
    t, prev = FIRST, offset(zone, FIRST)
    while t < LAST:
        nxt = t + 86400
        cur = offset(zone, nxt)
        if cur != prev:
            lo, hi = t, nxt  # offset(lo) == prev, offset(hi) != prev
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if offset(zone, mid) == prev:
                    lo = mid
                else:
                    hi = mid
            yield hi, prev, offset(zone, hi)
            prev = offset(zone, hi)
            t = hi
            continue
        t, prev = nxt, cur


def main():
    rows = []
    for name in ZONES:
        zone = ZoneInfo(name)
        for t, before, after in changes(zone):
            for u in (t - 1, t):
                rows.append("U %s %d %d" % (name, u, offset(zone, u)))
            for local in {t + before - 1, t + before, t + after - 1, t + after, t + (before + after) // 2}:
                rows.append("L %s %d %d" % (name, local, local_offset(zone, local)))
    tmp = sys.argv[1] + ".tmp"
    with open(tmp, "w") as fh:
        fh.write("\n".join(rows) + "\n")
    os.replace(tmp, sys.argv[1])


if __name__ == "__main__":
    main()
