#!/usr/bin/env python3
"""Regular-expression cases answered by PostgreSQL 15, written as a table.

Makes a fixed list of hand-picked cases plus seeded random ones (ARE, ERE
and BRE through flags and embedded options, captures, replacement,
positions, splitting, SIMILAR TO), runs each as one query on a PostgreSQL 15
server and writes tests/sql_regex/data/differential.tsv, which the engine's
tests replay without a server.

    generate.py --host /tmp/pgsock --port 5432 [--user postgres] [--count 1400]

A throwaway server (apt-get install postgresql-15), as user postgres:

    initdb -D /tmp/pg/data -E UTF8 --locale=C -A trust
    pg_ctl -D /tmp/pg/data -o "-k /tmp/pg -c listen_addresses= -c fsync=off" start

The C locale keeps character classes and case folding to ASCII, as the
engine has them.

Table lines: expected, kind, name, then the arguments. Fields escape
backslash, tab and line feed as \\\\, \\t, \\n; a null is \\N. Arguments are
"t:text" or "i:integer"; expected is "v:rendered value" or
"e:SQLSTATE message". Kinds: "fn" (scalar function), "rows" (set-returning
function: its rows joined by line feeds), "op" (~ ~* !~ !~*), "similar"
(name "similar"/"not similar", optional escape) and "substring" (two or three
arguments).
"""
import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "sql_regex", "data", "differential.tsv")

FIXED = [
    ("substring", "substring", ["t:XY1234Z", "t:Y*([0-9]{1,3})"]),
    ("substring", "substring", ["t:XY1234Z", "t:Y*?([0-9]{1,3})"]),
    ("fn", "regexp_replace", ["t:abc", "t:(b)", "t:[\\1\\&\\\\\\2]"]),
    ("fn", "regexp_split_to_array", ["t:a,b,", "t:,"]),
    ("rows", "regexp_matches", ["t:ab", "t:x*", "t:g"]),
    ("fn", "regexp_count", ["t:abc", "t:"]),
    ("fn", "regexp_count", ["t:abc", "t:x", "i:10"]),
    ("fn", "regexp_instr", ["t:abcabc", "t:b", "i:1", "i:2"]),
    ("fn", "regexp_instr", ["t:abcabc", "t:b", "i:1", "i:2", "i:1"]),
    ("fn", "regexp_replace", ["t:abc", "t:", "t:X"]),
    ("fn", "regexp_replace", ["t:abc", "t:", "t:X", "t:g"]),
    ("fn", "regexp_replace", ["t:aaa", "t:a", "t:b", "i:1", "i:2"]),
    ("fn", "regexp_replace", ["t:aaa", "t:a", "t:b", "i:1", "i:0"]),
    ("fn", "regexp_match", ["t:abc", "t:b", "t:g"]),
    ("rows", "regexp_matches", ["t:abc", "t:b", "t:z"]),
    ("fn", "regexp_split_to_array", ["t:abc", "t:"]),
    ("fn", "regexp_split_to_array", ["t:", "t:x"]),
    ("fn", "regexp_match", ["t:abcd", "t:(a|ab)(c|bcd)(d*)"]),
    ("fn", "regexp_match", ["t:aabb", "t:(a+)(b*?)"]),
    ("fn", "regexp_match", ["t:ab", "t:((a)|b)+"]),
    ("fn", "regexp_match", ["t:ab", "t:a(?=(b))"]),
    ("op", "~", ["t:" + "a" * 20, "t:(a*)*b"]),
    ("fn", "regexp_count", ["t:abc", "t:b", "i:0"]),
    ("fn", "regexp_instr", ["t:abc", "t:b", "i:1", "i:1", "i:2"]),
    ("fn", "regexp_substr", ["t:abc", "t:b", "i:1", "i:0"]),
    ("fn", "regexp_substr", ["t:abc", "t:(b)", "i:1", "i:1", "t:", "i:-1"]),
    ("fn", "regexp_replace", ["t:abc", "t:b", "t:x", "i:1", "i:-1"]),
    ("fn", "regexp_split_to_array", ["t:abc", "t:b", "t:g"]),
    ("fn", "regexp_like", ["t:abc", "t:B", "t:g"]),
    ("similar", "similar", ["t:abc", "t:a", "t:ab"]),
    ("similar", "similar", ["t:abc", "t:#\"a#\"b#\"c#\"", "t:#"]),
    ("substring", "substring", ["t:foobar", "t:%#\"o_b#\"%", "t:#"]),
    ("substring", "substring", ["t:foobar", "t:#\"o_b#\"%", "t:#"]),
    ("substring", "substring", ["t:abc", "t:a#\"%", "t:#"]),
]

ERROR_PATTERNS = [
    "*a", "a**", "^*", "(?=a)*", "a)", "(a", "a{256}", "a{3,2}", "a{2", "a{,2}", "[z-a]", "[a-[:digit:]]",
    "[[:Alpha:]]", "[[:alpha:]", "[abc", "[[.ab.]]", "[[.space.]]", "[\\D]", "[\\y]", "[\\1]", "\\u004", "\\x",
    "\\c", "\\k", "(a)\\2", "(?)", "(?<=a)b", "(?z)x", "(?I)x", "(?e)(?:a)", "(?b)a\\{2\\}", "a\\", "a+?*",
    "(?b)\\{2\\}", "(?b)a**", "(?b)\\<*", "(?b)a\\)", "(?b)\\(a", "(?b)a\\{,2\\}", "(?b)a\\{256\\}", "(?e)a+?",
    "(?e)a*?", "a{2}{3}", "a*??", "\\y*", "(a)\\1*", "[[=e=]]", "[[.a.]-[.c.]]", "\\x000000411", "\\012",
    "\\08", "\\cA", "***=(?i)", "***:(?i)abc", "(?i)abc", "(?x)a b # c", "(?x)a\\ b", "(?x)[ ]", "(?q)a.b",
    "(?n)a.c", "(?s)a.c", "(?w)^b", "(?p)^b", "[]a]", "[^]a]", "[a-]", "[-a]", "[[:digit:]-z]", "[\\d_]",
    "[\\]]", "(?e)[\\]]", "(?e)\\w", "(?e)\\1", "(?b)*a", "(?b)^*a", "(?b)\\(*a\\)", "(?b)a$b", "(?b)\\(a$\\)",
    "(?b)a|b", "(?b)a+", "(?b)\\(a\\)\\1", "(?b)\\n", "\\mfoo\\M", "\\yfoo\\y", "(?!a).", "x{0}",
]

ARE_ATOMS = ["a", "b", "c", ".", "[ab]", "[^a]", "[a-c]", "[[:digit:]]", "[[:alpha:]]", "\\d", "\\w", "\\s",
             "\\W", "1", " ", "\\y", "\\m", "\\M", "^", "$", "\\A", "\\Z", "[[:upper:]]", "A", "B"]
ERE_ATOMS = ["a", "b", "c", ".", "[ab]", "[^a]", "[a-c]", "[[:digit:]]", "1", " ", "^", "$", "A"]
QUANTS = ["", "", "", "*", "+", "?", "{2}", "{1,2}", "{0,}"]
LAZY = ["*?", "+?", "??", "{1,2}?"]
SUBJECT_CHARS = "aabbc1 _A\nB-"
# Not quantified by the generator: PostgreSQL refuses a quantified word
# constraint, which this engine allows (see the test's intended differences).
CONSTRAINTS = ("^", "$", "\\A", "\\Z", "\\y", "\\m", "\\M", "\\<", "\\>")


def rand_are(r, depth, groups, flavour):
    """groups: [groups opened so far, numbers of the closed ones]; a
    back-reference names a closed group only (PostgreSQL refuses others)."""
    atoms = ARE_ATOMS if flavour == "a" else ERE_ATOMS
    atoms_out = []
    for _ in range(r.randint(1, 4)):
        roll = r.random()
        if roll < 0.2 and depth < 3:
            kind = r.random()
            if flavour == "a" and kind < 0.2:
                atom = "(?:" + rand_are(r, depth + 1, groups, flavour) + ")"
            elif flavour == "a" and kind < 0.28:
                atom = "(?" + r.choice("=!") + rand_are(r, depth + 1, [groups[0], []], flavour) + ")"
            else:
                groups[0] += 1
                number = groups[0]
                atom = "(" + rand_are(r, depth + 1, groups, flavour) + ")"
                groups[1].append(number)
        elif roll < 0.27 and groups[1] and flavour == "a":
            atom = "\\" + str(r.choice(groups[1]))
        else:
            atom = r.choice(atoms)
        if atom not in CONSTRAINTS and not atom.startswith("(?=") and not atom.startswith("(?!"):
            q = r.choice(QUANTS)
            if flavour == "a" and r.random() < 0.15:
                q = r.choice(LAZY)
            atom += q
        atoms_out.append(atom)
    s = "".join(atoms_out)
    if r.random() < 0.2:
        s += "|" + rand_are(r, depth + 1, groups, flavour)
    return s


def rand_bre(r, groups, depth=0):
    atoms_out = []
    for _ in range(r.randint(1, 4)):
        roll = r.random()
        if roll < 0.2 and depth < 2:
            groups[0] += 1
            number = groups[0]
            atom = "\\(" + rand_bre(r, groups, depth + 1) + "\\)"
            groups[1].append(number)
        elif roll < 0.27 and groups[1]:
            atom = "\\" + str(r.choice(groups[1]))
        else:
            atom = r.choice(["a", "b", ".", "[ab]", "[^a]", "+", "?", "|", "{", "\\<", "\\>", "^", "$", "*"])
        if atom not in CONSTRAINTS:
            atom += r.choice(["", "", "*", "\\{1,2\\}", "\\{2\\}"])
        atoms_out.append(atom)
    return "".join(atoms_out)


def rand_subject(r):
    return "".join(r.choice(SUBJECT_CHARS) for _ in range(r.randint(0, 9)))


def rand_pattern(r):
    roll = r.random()
    if roll < 0.55:
        return rand_are(r, 0, [0, []], "a")
    if roll < 0.75:
        return "(?e)" + rand_are(r, 0, [0, []], "e")
    if roll < 0.9:
        return "(?b)" + rand_bre(r, [0, []])
    return r.choice(ERROR_PATTERNS)


def rand_flags(r):
    return "".join(r.choice("iinpwsxqbecmt") for _ in range(r.randint(0, 2)))


def rand_similar(r):
    fragments = ["a", "b", "%", "_", "(a|b)", "[ab]", "[^a]", "a*", "b+", "c?", "{1,2}", ".", "#\"", "\\%", "[]a]"]
    return "".join(r.choice(fragments) for _ in range(r.randint(1, 4)))


def random_case(r):
    subject, pattern = rand_subject(r), rand_pattern(r)
    kind = r.random()
    s, p = "t:" + subject, "t:" + pattern
    if kind < 0.12:
        return ("op", r.choice(["~", "~*", "!~", "!~*"]), [s, p])
    if kind < 0.3:
        return ("fn", "regexp_match", [s, p] + ([("t:" + rand_flags(r))] if r.random() < 0.4 else []))
    if kind < 0.42:
        return ("rows", "regexp_matches", [s, p, "t:" + r.choice(["g", "", "gi", "g" + rand_flags(r)])])
    if kind < 0.52:
        repl = r.choice(["X", "[\\1]", "<\\&>", "\\\\", "\\2\\1", "\\0"])
        extra = r.choice([[], ["t:g"], ["i:1", "i:2"], ["i:2", "i:0", "t:i"]])
        return ("fn", "regexp_replace", [s, p, "t:" + repl] + extra)
    if kind < 0.6:
        return ("fn", "regexp_count", [s, p] + r.choice([[], ["i:2"], ["i:1", "t:i"]]))
    if kind < 0.67:
        return ("fn", "regexp_instr", [s, p] + r.choice([[], ["i:1", "i:2"], ["i:1", "i:1", "i:1"],
                                                         ["i:1", "i:1", "i:0", "t:", "i:1"]]))
    if kind < 0.74:
        return ("fn", "regexp_substr", [s, p] + r.choice([[], ["i:1", "i:2"], ["i:1", "i:1", "t:", "i:1"]]))
    if kind < 0.8:
        return ("fn", r.choice(["regexp_split_to_array"]), [s, p])
    if kind < 0.84:
        return ("rows", "regexp_split_to_table", [s, p])
    if kind < 0.87:
        return ("substring", "substring", [s, p])
    if kind < 0.9:
        return ("fn", "regexp_like", [s, p, "t:" + rand_flags(r)])
    sim = rand_similar(r)
    if kind < 0.96:
        args = [s, "t:" + sim] + ([r.choice(["t:#", "t:", "t:\\"])] if r.random() < 0.5 else [])
        return ("similar", r.choice(["similar", "not similar"]), args)
    return ("substring", "substring", [s, "t:" + sim, "t:#"])


def literal(arg):
    if arg == "n":
        return "NULL"
    tag, value = arg[0], arg[2:]
    if tag == "i":
        return value
    return "'" + value.replace("'", "''") + "'::text"


def query(case):
    kind, name, args = case
    lits = [literal(a) for a in args]
    if kind == "fn":
        return "SELECT %s(%s)::text" % (name, ", ".join(lits))
    if kind == "rows":
        return ("SELECT string_agg(coalesce(r::text, 'NULL'), E'\\n' ORDER BY n) FROM %s(%s) WITH ORDINALITY AS t(r, n)"
                % (name, ", ".join(lits)))
    if kind == "op":
        return "SELECT (%s %s %s)::text" % (lits[0], name, lits[1])
    if kind == "similar":
        neg = "NOT " if name == "not similar" else ""
        esc = " ESCAPE " + lits[2] if len(lits) > 2 else ""
        return "SELECT (%s %sSIMILAR TO %s%s)::text" % (lits[0], neg, lits[1], esc)
    if len(lits) == 2:
        return "SELECT substring(%s FROM %s)" % (lits[0], lits[1])
    return "SELECT substring(%s SIMILAR %s ESCAPE %s)" % (lits[0], lits[1], lits[2])


WRAPPER = r"""
CREATE OR REPLACE FUNCTION pg_temp.rx_case(q text) RETURNS text LANGUAGE plpgsql AS $f$
DECLARE r text;
BEGIN
  EXECUTE q INTO r;
  IF r IS NULL THEN RETURN 'n'; END IF;
  RETURN 'v:' || r;
EXCEPTION WHEN OTHERS THEN
  RETURN 'e:' || SQLSTATE || ' ' || SQLERRM;
END $f$;
"""


def escape_field(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--port", default="5432")
    ap.add_argument("--user", default="postgres")
    ap.add_argument("--count", type=int, default=1400)
    ap.add_argument("--seed", type=int, default=47)
    a = ap.parse_args()
    r = random.Random(a.seed)
    cases = list(FIXED) + [("fn", "regexp_match", ["t:" + rand_subject(r), "t:" + p]) for p in ERROR_PATTERNS]
    seen = set()
    while len(cases) < a.count + len(FIXED) + len(ERROR_PATTERNS):
        c = random_case(r)
        key = repr(c)
        if key not in seen:
            seen.add(key)
            cases.append(c)
    script = [WRAPPER, "\\pset format unaligned", "\\pset tuples_only on"]
    for i, c in enumerate(cases):
        q = query(c)
        assert "$Q$" not in q
        script.append("SELECT %d, encode(convert_to(pg_temp.rx_case($Q$%s$Q$), 'UTF8'), 'hex');" % (i, q))
    out = subprocess.run(["psql", "-X", "-q", "-h", a.host, "-p", a.port, "-U", a.user, "-d", "postgres",
                          "-v", "ON_ERROR_STOP=1", "-F", "\t"],
                         input="\n".join(script), capture_output=True, text=True, check=True).stdout
    answers = {}
    for line in out.splitlines():
        if "|" in line and "\t" not in line:
            idx, hexed = line.split("|", 1)
        elif "\t" in line:
            idx, hexed = line.split("\t", 1)
        else:
            continue
        answers[int(idx)] = bytes.fromhex(hexed).decode("utf-8")
    if len(answers) != len(cases):
        sys.exit("expected %d answers, got %d" % (len(cases), len(answers)))
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("# PostgreSQL 15 answers, made by tools/regex-differential/generate.py; do not edit.\n")
        for i, (kind, name, args) in enumerate(cases):
            f.write("\t".join(escape_field(x) for x in [answers[i], kind, name] + args) + "\n")
    print("wrote %d cases to %s" % (len(cases), os.path.relpath(OUT)))


if __name__ == "__main__":
    main()
