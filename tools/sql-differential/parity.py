#!/usr/bin/env python3
"""Records PostgreSQL 15's answers to casts between every pair of the
built-in types below, and to the operators of each type family over
same-typed, mixed numeric and unknown-literal operands, as a table that
tests/sql_executor/parity_test.cpp replays on the engine.

Usage: parity.py [output file]   (default: tests/sql_executor/parity.tsv)

Needs the postgresql-15 server binaries and psql, and root (see generate.py,
whose temporary server it uses). Every expression X is asked as
SELECT pg_typeof(X)::text, (X)::text with TimeZone UTC, so the answer is the
result type and the value's text, or the SQLSTATE of the error.

Output lines, tab-separated:
  Q  expression
  R  type|text               the answer
  E  sqlstate                the error instead

The expressions whose engine answer differs, on purpose or not yet mended,
are listed in tests/sql_executor/parity_differences.txt with the reason;
the test fails on any other difference and on a listed one that matches.
Domains are left out: CREATE DOMAIN is not built yet.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate import Server  # noqa: E402

# [type, a literal of it, a second literal]
TYPES = [
    ("smallint", "'2'", "'-3'"),
    ("integer", "'7'", "'-2'"),
    ("bigint", "'9000000000'", "'3'"),
    ("numeric", "'1.50'", "'-0.25'"),
    ("real", "'2.5'", "'0.1'"),
    ("double precision", "'-0.5'", "'1e10'"),
    ("text", "'abc'", "'10'"),
    ("character varying(5)", "'xy'", "'1.5'"),
    ("character(3)", "'ab'", "'t'"),
    ("boolean", "'t'", "'false'"),
    ("date", "'2024-01-31'", "'2000-02-29'"),
    ("time", "'12:30:00'", "'23:59:59.5'"),
    ("timestamp", "'2024-01-31 12:00:00'", "'1999-12-31 23:59:59'"),
    ("timestamp with time zone", "'2024-01-31 12:00:00+02'", "'2000-01-01 00:00:00+00'"),
    ("interval", "'1 day 02:00:00'", "'-3 hours'"),
    ("uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "'00000000-0000-0000-0000-000000000000'"),
    ("bytea", "'\\x0102'", "'abc'"),
    ("json", "'{\"a\": [1, 2]}'", "'3'"),
    ("jsonb", "'{\"b\": 1, \"a\": [1, 2]}'", "'[1, \"x\"]'"),
    ("point", "'(1,2)'", "'(3,-4)'"),
    ("box", "'(0,0),(2,2)'", "'(1,1),(3,3)'"),
    ("circle", "'<(0,0),2>'", "'<(1,1),1>'"),
    ("lseg", "'[(0,0),(1,1)]'", "'[(1,0),(0,1)]'"),
    ("int4range", "'[1,5)'", "'[3,9)'"),
    ("numrange", "'[1.5,2.5]'", "'(2,3)'"),
    ("daterange", "'[2024-01-01,2024-02-01)'", "'[2024-01-15,)'"),
    ("int4multirange", "'{[1,3), [5,7)}'", "'{[2,6)}'"),
    ("integer[]", "'{1,2,3}'", "'{3,4}'"),
    ("text[]", "'{a,b}'", "'{b,NULL}'"),
]

# Operators asked over two operands of the same type, where the family has them.
OPERATORS = ["+", "-", "*", "/", "%", "^", "=", "<>", "<", ">=", "||", "@>", "<@", "&&", "->", "->>", "?", "<<",
             ">>", "-|-", "&<", "&>", "<->", "#", "##", "@@"]
NUMERIC = ["smallint", "integer", "bigint", "numeric", "real", "double precision"]
MIXED_OPERATORS = ["+", "-", "*", "/", "%", "=", "<"]
# Operators across the types of one family.
FAMILIES = [
    (["date", "time", "timestamp", "timestamp with time zone", "interval"], ["+", "-", "<"]),
    (["point", "box", "circle", "lseg"], ["+", "-", "*", "/", "<->", "&&", "@>"]),
    (["int4range", "int4multirange"], ["@>", "<@", "&&", "+", "-", "*"]),
]
UNKNOWN = [
    "'1' + 1", "1 + '1'", "'1.5' + 1", "'a' || 1", "1 || 'a'", "'2024-01-31'::date + '1'", "'1' = 1",
    "'t' AND true", "'[1,2)'::int4range @> '1'", "'{1,2}'::int[] @> '{1}'", "'{\"a\":1}'::jsonb -> 'a'",
    "'{\"a\":1}'::jsonb ->> 'a'", "'(1,2)'::point + '(1,1)'", "'1 day' + '2024-01-31'::date",
    "'abc' LIKE 'a%'", "'a' < 'b'", "NULL + 1", "NULL || 'a'", "'1' + '1'", "- '1'",
    "ROW(1, 'a') = ROW(1, 'a')", "ROW(1, 2) < ROW(1, 3)", "ROW(1, NULL) = ROW(1, 2)", "ROW(1, 2) IS NULL",
    "(1, 'x') <> (1, 'y')", "ROW(1, 2) = ROW(1, 2, 3)",
]


# One expression's answer inside the server, errors caught: "type|text"
# (a NULL text as ~, line feeds as \n) or "E:" and the SQLSTATE.
PROBE = """CREATE FUNCTION probe(x text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text;
BEGIN
  EXECUTE 'SELECT pg_typeof(' || x || ')::text || ''|'' || coalesce((' || x || ')::text, ''~'')' INTO r;
  RETURN replace(r, E'\\n', '\\n');
EXCEPTION WHEN others THEN
  RETURN 'E:' || SQLSTATE;
END $$"""


def lit(type_name, literal):
    return f"{literal}::{type_name}"


def expressions():
    out = []
    for src, a, _ in TYPES:
        for dst, _, _ in TYPES:
            out.append(f"CAST({lit(src, a)} AS {dst})")
    for t, a, b in TYPES:
        for op in OPERATORS:
            out.append(f"{lit(t, a)} {op} {lit(t, b)}")
    for left in NUMERIC:
        for right in NUMERIC:
            if left == right:
                continue
            la = dict((n, x) for n, x, _ in TYPES)[left]
            rb = dict((n, y) for n, _, y in TYPES)[right]
            for op in MIXED_OPERATORS:
                out.append(f"{lit(left, la)} {op} {lit(right, rb)}")
    for group, operators in FAMILIES:
        for left in group:
            for right in group:
                la = dict((n, x) for n, x, _ in TYPES)[left]
                rb = dict((n, y) for n, _, y in TYPES)[right]
                for op in operators:
                    out.append(f"{lit(left, la)} {op} {lit(right, rb)}")
    for j in ("json", "jsonb"):
        for key in ("'a'", "1", "'{a,0}'::text[]"):
            for op in ("->", "->>", "#>", "#>>", "?"):
                out.append(f"{lit(j, dict((n, x) for n, x, _ in TYPES)[j])} {op} {key}")
    out.extend(UNKNOWN)
    return list(dict.fromkeys(out))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_executor/parity.tsv")
    lines = []
    asked = expressions()
    with Server() as pg:
        code, _, err = pg.psql(PROBE)
        assert code == 0, err
        array = "ARRAY[" + ", ".join("'" + x.replace("'", "''") + "'" for x in asked) + "]"
        code, out, err = pg.psql("SET TimeZone = 'UTC'; SELECT probe(x) FROM unnest(" + array +
                                 ") WITH ORDINALITY AS u(x, n) ORDER BY n")
        assert code == 0, err
    answers = out.rstrip("\n").split("\n")
    assert len(answers) == len(asked), (len(answers), len(asked))
    for x, a in zip(asked, answers):
        lines.append("\t".join(["Q", x]))
        lines.append("\t".join(["E", a[2:]]) if a.startswith("E:") else "\t".join(["R", a]))
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines) // 2} expressions written to {target}")


if __name__ == "__main__":
    main()
