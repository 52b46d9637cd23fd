#!/usr/bin/env python3
"""Replays a regression script of PostgreSQL's own test suite (a .sql file
kept outside this repository) through psql, once on PostgreSQL 15 and once
on the engine's bridge, and prints how many of its statements printed the
same thing on both: the pass rate.

Usage: regress_rate.py BRIDGE_BINARY [--setup SETUP.sql] FILE.sql...
(VERBOSE=1 prints each difference; BRIDGE_PORT=n runs the bridge on that
port instead of a free one; STATUS=1 compares only each statement's status,
success or the SQLSTATEs of its errors, and prints as a second figure the
statements with the same status whose output still differs; TIMEOUT=s sets
statement_timeout on both servers; JOBS=n replays n files at once; TIMES=r
times every statement with psql's \\timing on both servers and lists those
that took more than r times PostgreSQL's time, PostgreSQL's counted as at
least FLOOR_MS milliseconds, default 1, so that round-trip noise of fast
statements is not a finding)

A setup script makes the tables a regression file reads that earlier files
of PostgreSQL's suite would have made (regress_setup_*.sql beside this
script are ours); it runs at the start of the same session on both servers
and its statements are not counted.

Each file runs in one psql session per server, on a fresh database and a
fresh bridge. Statements are separated by an \\echo marker, so each one's
output is compared on its own; psql's "LINE n:" excerpts are dropped as in
writes.py. psql meta-commands other than \\echo, and COPY ... FROM stdin
with its data, are left out of both runs. Needs what writes.py needs.
"""

import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

MARK = "---velmar-statement-"


def statements(text):
    """The file's SQL statements, split at semicolons outside quotes,
    dollar quotes and comments."""
    out, cur, i, n = [], [], 0, len(text)
    quote = None  # "'", '"' or a dollar tag
    skip_copy_data = False
    lines = text.split("\n")
    body = []
    for line in lines:
        if skip_copy_data:
            if line == "\\.":
                skip_copy_data = False
            continue
        if not cur and not quote and line.lstrip().startswith("\\"):
            continue
        # A COPY ... FROM stdin line goes with its data; the lines before it
        # are other statements and stay.
        # (A trailing "-- fail" comment does not hide the statement's end.)
        code = line.split("--", 1)[0].rstrip()
        if "from stdin" in code.lower() and code.endswith(";") and code.lower().lstrip().startswith("copy"):
            skip_copy_data = True
            continue
        body.append(line)
    text = "\n".join(body)
    n = len(text)
    while i < n:
        c = text[i]
        if quote:
            if quote in ("'", '"'):
                cur.append(c)
                if c == quote:
                    quote = None
                i += 1
                continue
            if text.startswith(quote, i):
                cur.append(quote)
                i += len(quote)
                quote = None
                continue
            cur.append(c)
            i += 1
            continue
        if text.startswith("--", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if c in ("'", '"'):
            quote = c
        elif c == "$":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            if j < n and text[j] == "$" and not text[i + 1:j][:1].isdigit():
                quote = text[i:j + 1]
                cur.append(quote)
                i = j + 1
                continue
        if c == ";":
            s = "".join(cur).strip()
            if s:
                out.append(s + ";")
            cur = []
            i += 1
            continue
        cur.append(c)
        i += 1
    return out


def script_of(stmts, setup=()):
    lines = list(setup)
    if os.environ.get("TIMES"):
        # Each server reads its time zones at the first statement that
        # needs them, once; that is paid before the timed statements.
        lines.append("SELECT now()::text IS NULL;")
        lines.append("\\timing on")
    for k, s in enumerate(stmts):
        lines.append(f"\\echo {MARK}{k}")
        lines.append(s)
    lines.append(f"\\echo {MARK}end")
    return "\n".join(lines) + "\n"


def split(output, count, times=None):
    """Each statement's printed lines, in statement order (None where a
    statement printed no marker); with times, a dict filled with each
    statement's milliseconds as psql's \\timing printed them."""
    parts, cur, at = {}, [], None
    for line in writes.clean(output):
        if times is not None and line.startswith("Time: ") and line.split()[2:3] == ["ms"]:
            if at is not None:
                times[at] = times.get(at, 0.0) + float(line.split()[1])
            continue
        if line.startswith(MARK):
            if at is not None:
                parts[at] = cur
            at, cur = line[len(MARK):], []
            continue
        # psql prefixes errors with the input line, which differs between runs
        if line.startswith("psql:<stdin>:"):
            line = line.split(": ", 1)[1] if ": " in line else line
        cur.append(line)
    if at is not None:
        parts[at] = cur
    return [parts.get(str(k)) for k in range(count)]


def verbosity():
    return "sqlstate" if os.environ.get("STATUS") else "default"


def status(lines):
    """A statement's status: its errors' SQLSTATEs, or ok."""
    if lines is None:
        return None
    errors = tuple(l.split()[1] for l in lines if l.startswith("ERROR:  ") and len(l.split()) > 1)
    return errors or "ok"


def psql(args, script):
    r = subprocess.run(["psql", "-X", "-A", "-P", "null=~", "-v", "VERBOSITY=" + verbosity(), "-f", "-"] + args,
                       input=script, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def on_bridge(binary, script):
    port = os.environ.get("BRIDGE_PORT") or str(free_port())
    bridge = subprocess.Popen([binary, "--port", port], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        bridge.stdout.readline()
        return psql(["-h", "127.0.0.1", "-p", port, "-U", "postgres", "-d", "postgres"], script)
    finally:
        bridge.terminate()
        bridge.wait()


def replay(pg, binary, path, setup):
    stmts = statements(open(path, encoding="utf-8").read())
    script = script_of(stmts, setup)
    # The whole file name: collate.icu.utf8 and collate.linux.utf8 must not
    # share a database when files replay at once.
    name = "rr_" + os.path.splitext(os.path.basename(path))[0].replace("-", "_").replace(".", "_")
    pg.psql("postgres", [f"CREATE DATABASE {name};"])
    timed = bool(os.environ.get("TIMES"))
    want_ms, got_ms = ({}, {}) if timed else (None, None)
    want = split(psql(["-h", pg.dir, "-U", "postgres", "-d", name], script), len(stmts), want_ms)
    got = split(on_bridge(binary, script), len(stmts), got_ms)
    by_status = bool(os.environ.get("STATUS"))
    lines = []
    same = differ = 0
    for k, (w, g) in enumerate(zip(want, got)):
        if w is None:
            continue
        agree = status(w) == status(g) if by_status else w == g
        same += agree
        differ += agree and by_status and w != g
        if os.environ.get("VERBOSE") and (not agree or (by_status and w != g)):
            lines.append(f"-- {stmts[k][:100]}\n   want {w}\n   got  {g}")
    slow = 0
    if timed:
        ratio, floor = float(os.environ["TIMES"]), float(os.environ.get("FLOOR_MS", "1"))
        for k in range(len(stmts)):
            w, g = want_ms.get(str(k)), got_ms.get(str(k))
            if w is None or g is None or g <= ratio * max(w, floor):
                continue
            slow += 1
            text = " ".join(stmts[k].split())[:100]
            lines.append(f"slow {os.path.basename(path)} #{k}: {g:.1f} ms against {w:.1f} ms "
                         f"({g / max(w, 0.001):.0f}x): {text}")
    line = (f"{os.path.basename(path)}: {same}/{len(stmts)} statements "
            f"{'with the same status' if by_status else 'print the same'} "
            f"({100.0 * same / max(1, len(stmts)):.1f}%)")
    if by_status:
        line += f", {differ} of them printing otherwise"
    if timed:
        line += f", {slow} over {os.environ['TIMES']}x PostgreSQL's time"
    lines.append(line)
    return "\n".join(lines), same, len(stmts)


def main():
    from concurrent.futures import ThreadPoolExecutor
    binary, files = sys.argv[1], sys.argv[2:]
    setup = []
    if files[:1] == ["--setup"]:
        setup = statements(open(files[1], encoding="utf-8").read())
        files = files[2:]
    if os.environ.get("TIMEOUT"):
        setup = [f"SET statement_timeout = '{os.environ['TIMEOUT']}s';"] + setup
    total = count = 0
    with writes.Server() as pg, ThreadPoolExecutor(int(os.environ.get("JOBS", "1"))) as pool:
        for text, same, n in pool.map(lambda f: replay(pg, binary, f, setup), files):
            print(text, flush=True)
            total, count = total + same, count + n
    if len(files) > 1:
        print(f"all: {total}/{count} ({100.0 * total / max(1, count):.1f}%)")


if __name__ == "__main__":
    main()
