#!/usr/bin/env python3
"""Writes fuzz seed inputs from the SQL of the project's own tests.

Reads the string literals of tests/sql_*/*.cpp (adjacent literals joined,
raw strings included), the statement columns of the .tsv tables and the
statements of the .sql files under tests/, and the string constants of
tools/sql-differential/*.py. A text whose first word is an SQL command is
a statement; the dollar-quoted bodies of DO blocks and of functions in
LANGUAGE plpgsql, and the literals of tests/sql_procedural/ that begin
like a block, are procedural bodies.

Usage: extract.py SQL_DIR BODY_DIR

Writes each distinct statement to SQL_DIR and each distinct body to
BODY_DIR, one file each named by the SHA-1 of its content (libFuzzer's
naming). The output is meant as the second directory of a libFuzzer merge
(fuzz_sql_parse -merge=1 fuzz/corpus/sql_parse SQL_DIR), which keeps only
the inputs that add coverage, so the committed corpus stays small.
"""

import ast
import hashlib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

COMMANDS = {
    "ABORT", "ALTER", "ANALYZE", "BEGIN", "CALL", "CHECKPOINT", "CLOSE", "CLUSTER",
    "COMMENT", "COMMIT", "COPY", "CREATE", "DEALLOCATE", "DECLARE", "DELETE", "DISCARD",
    "DO", "DROP", "END", "EXECUTE", "EXPLAIN", "FETCH", "GRANT", "IMPORT", "INSERT",
    "LISTEN", "LOCK", "MERGE", "MOVE", "NOTIFY", "PREPARE", "REASSIGN", "REFRESH",
    "REINDEX", "RELEASE", "RESET", "REVOKE", "ROLLBACK", "SAVEPOINT", "SECURITY",
    "SELECT", "SET", "SHOW", "START", "TABLE", "TRUNCATE", "UNLISTEN", "UPDATE",
    "VACUUM", "VALUES", "WITH",
}
# Longer texts are test fixtures (generated scripts, bulk data), not statements.
MAX_LENGTH = 4000
TSV_STATEMENT_TAGS = {"S", "Q", "SETUP"}

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?"}
CPP_LITERAL = re.compile(
    r'R"([^(\s]{0,16})\((.*?)\)\1"'  # raw string
    r'|"((?:[^"\\\n]|\\.)*)"',  # ordinary string
    re.S,
)
DOLLAR_BODY = re.compile(r"\$([A-Za-z_][A-Za-z_0-9]*|)\$(.*?)\$\1\$", re.S)
SINGLE_QUOTED = re.compile(r"'((?:[^']|'')*)'", re.S)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                m = re.match(r"[0-9a-fA-F]{1,2}", text[i + 2 :])
                if m:
                    out.append(chr(int(m.group(0), 16)))
                    i += 2 + len(m.group(0))
                    continue
            out.append(ESCAPES.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def cpp_literals(source):
    """The string literals of a C++ source, adjacent ones joined."""
    # Drop line comments so that quotes inside them do not pair up.
    source = re.sub(r"(?m)^\s*//.*$", "", source)
    literals, last_end = [], None
    for m in CPP_LITERAL.finditer(source):
        text = m.group(2) if m.group(2) is not None else unescape(m.group(3))
        if last_end is not None and source[last_end : m.start()].strip() == "":
            literals[-1] += text
        else:
            literals.append(text)
        last_end = m.end()
    return literals


def python_strings(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    return [n.value for n in ast.walk(tree) if isinstance(n, ast.Constant) and isinstance(n.value, str)]


def split_script(text):
    """Statements of a script, split at the semicolons outside quotes,
    dollar quotes and comments."""
    found, start, i = [], 0, 0
    while i < len(text):
        c = text[i]
        if c == "'" or c == '"':
            end = text.find(c, i + 1)
            while end != -1 and text.startswith(c, end + 1):
                end = text.find(c, end + 2)
            i = len(text) if end == -1 else end + 1
            continue
        if c == "-" and text.startswith("--", i):
            end = text.find("\n", i)
            i = len(text) if end == -1 else end + 1
            continue
        if c == "$":
            m = re.match(r"\$([A-Za-z_][A-Za-z_0-9]*)?\$", text[i:])
            if m and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
                end = text.find(m.group(0), i + len(m.group(0)))
                i = len(text) if end == -1 else end + len(m.group(0))
                continue
        if c == ";":
            found.append(text[start:i + 1])
            start = i + 1
        i += 1
    found.append(text[start:])
    return [p.strip() for p in found if p.strip().strip(";").strip()]


def is_statement(text):
    words = text.lstrip("( \n\t").split(None, 1)
    return len(text) <= MAX_LENGTH and bool(words) and words[0].upper().rstrip(";") in COMMANDS and len(text) >= 6


def bodies(statement):
    """The procedural bodies quoted in a DO block or a plpgsql function."""
    head = statement.lstrip().upper()
    if not (head.startswith("DO") or "PLPGSQL" in head):
        return []
    found = [m.group(2) for m in DOLLAR_BODY.finditer(statement) if m.group(2).strip()]
    for m in SINGLE_QUOTED.finditer(statement):
        body = m.group(1).replace("''", "'")
        if looks_like_block(body):
            found.append(body)
    return found


def looks_like_block(text):
    t = text.lstrip().upper()
    return len(text) <= MAX_LENGTH and (t.startswith("BEGIN") or t.startswith("DECLARE") or t.startswith("<<"))


def collect():
    statements, block_bodies = [], []

    def add_text(text):
        text = text.strip()
        if not text:
            return
        for one in split_script(text):
            if is_statement(one):
                statements.append(one)
                block_bodies.extend(bodies(one))

    tests = os.path.join(ROOT, "tests")
    for area in sorted(os.listdir(tests)):
        if not area.startswith("sql_"):
            continue
        folder = os.path.join(tests, area)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name.endswith(".cpp") or name.endswith(".h"):
                with open(path, encoding="utf-8", errors="replace") as f:
                    for literal in cpp_literals(f.read()):
                        add_text(literal)
                        if area == "sql_procedural" and looks_like_block(literal):
                            block_bodies.append(literal)
    for folder, _, names in sorted(os.walk(tests)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if name.endswith(".tsv"):
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        fields = line.rstrip("\n").split("\t")
                        if len(fields) >= 2 and fields[0] in TSV_STATEMENT_TAGS:
                            add_text(fields[1])
                        elif fields and is_statement(fields[0]):
                            add_text(fields[0])
            elif name.endswith(".sql"):
                with open(path, encoding="utf-8", errors="replace") as f:
                    add_text(f.read())
    differential = os.path.join(ROOT, "tools", "sql-differential")
    for name in sorted(os.listdir(differential)):
        path = os.path.join(differential, name)
        if name.endswith(".py"):
            for text in python_strings(path):
                add_text(text)
        elif name.endswith(".sql"):
            with open(path, encoding="utf-8", errors="replace") as f:
                add_text(f.read())
    return statements, block_bodies


def write_all(texts, folder):
    os.makedirs(folder, exist_ok=True)
    seen = set()
    for text in texts:
        data = text.encode("utf-8", errors="replace")
        digest = hashlib.sha1(data).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        with open(os.path.join(folder, digest), "wb") as f:
            f.write(data)
    return len(seen)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    statements, block_bodies = collect()
    print("statements:", write_all(statements, sys.argv[1]))
    print("bodies:", write_all(block_bodies, sys.argv[2]))


if __name__ == "__main__":
    main()
