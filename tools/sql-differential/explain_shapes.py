#!/usr/bin/env python3
"""Checks the COSTS OFF table of tests/sql_executor/explain_test.cpp
(TEST(Explain, PlanShapes)) against PostgreSQL 15: each case's statement
runs under EXPLAIN (COSTS OFF) after the test's own setup, and a case whose
text differs from PostgreSQL's must have a comment above it (or above the
group it belongs to) saying what PostgreSQL does instead. Prints the cases
that differ without a comment of their own, each with PostgreSQL's text
(VERBOSE=1 prints every case), and the count of cases whose text is
PostgreSQL's. Needs what generate.py needs.

Usage: explain_shapes.py [TEST_FILE]
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402

LITERAL = r'"((?:[^"\\]|\\.)*)"'


def unescape(text):
    return bytes(text, "utf-8").decode("unicode_escape")


def cases_of(source):
    body = source[source.index("TEST(Explain, PlanShapes)"):]
    body = body[:body.index("\n}\n")]
    setup = [unescape(s) for s in re.findall(r'e\.run\(' + LITERAL + r'\)', body)]
    cases = []
    pattern = r'((?://[^\n]*\n\s*)*)\{' + LITERAL + r',\s*((?:' + LITERAL + r'\s*)+)\}'
    for m in re.finditer(pattern, body):
        text = "".join(unescape(t) for t in re.findall(LITERAL, m.group(3)))
        cases.append((unescape(m.group(2)), text, bool(m.group(1).strip())))
    return setup, cases


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_executor/explain_test.cpp")
    setup, cases = cases_of(open(path, encoding="utf-8").read())
    same = 0
    with generate.Server() as pg:
        for sql in setup:
            code, _, err = pg.psql(sql)
            assert code == 0, err
        for sql, text, commented in cases:
            code, out, err = pg.psql("EXPLAIN (COSTS OFF) " + sql)
            want = out.rstrip("\n") if code == 0 else err.strip()
            if want == text:
                same += 1
            if os.environ.get("VERBOSE") or (want != text and not commented):
                print(f"-- {sql}\n   {'same' if want == text else 'differs'}"
                      f"{'' if commented else ', no comment'}; PostgreSQL:\n{want}\n")
    print(f"{same} of {len(cases)} cases print PostgreSQL 15's text")


if __name__ == "__main__":
    main()
