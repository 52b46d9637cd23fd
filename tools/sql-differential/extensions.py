#!/usr/bin/env python3
"""Runs scripts of CREATE EXTENSION, DROP EXTENSION and the functions of
pgcrypto and uuid-ossp through psql on PostgreSQL 15, started in a
temporary folder, and writes what psql printed as a table that
tests/sql_library/extensions_test.cpp replays through psql on the engine's
bridge (same line format as writes.py). Name-based UUIDs are also checked
here against Python's uuid module before the table is written.

Usage: extensions.py [output file]   (default: tests/sql_library/extensions.tsv)

Needs what writes.py needs (postgresql-15 server binaries, psql, root), and
the postgresql-contrib extensions that postgresql-15 ships.

Intended differences from PostgreSQL, left out of the scripts and tested in
tests/sql_library/extensions_test.cpp instead:
  - DROP EXTENSION plpgsql fails with 0A000 "dropping plpgsql is not
    supported by this engine".
  - An unknown extension's refusal has no detail naming a control file.
"""

import os
import sys
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import writes  # noqa: E402

SCRIPTS = {
    "extensions": [
        "CREATE EXTENSION plpgsql;",
        "CREATE EXTENSION IF NOT EXISTS plpgsql;",
        "SELECT digest('abc', 'sha256');",
        "CREATE EXTENSION pgcrypto VERSION '1.2';",
        "CREATE EXTENSION pgcrypto VERSION '1.3';",
        "CREATE EXTENSION pgcrypto;",
        "SELECT encode(digest('abc', 'sha256'), 'hex');",
        "SELECT encode(digest('abc'::bytea, 'md5'), 'hex'), encode(digest('', 'sha1'), 'hex');",
        "SELECT encode(hmac('what do ya want for nothing?', 'Jefe', 'sha256'), 'hex');",
        "SELECT encode(hmac('data', 'key', 'md5'), 'hex');",
        "SELECT digest('abc', 'nope');",
        "SELECT length(gen_random_bytes(16));",
        "SELECT length(gen_random_uuid()::text);",
        "SELECT uuid_generate_v4();",
        "SELECT crypt('password', '$2a$06$abcdefghijklmnopqrstuu'), crypt('password', '$1$saltsalt');",
        "SELECT crypt('password', 'ab'), crypt('password', '_J9..salt'), crypt('x', '$9$abc');",
        "SELECT crypt('x', '$2x$04$abcdefghijklmnopqrstuu'), crypt('x', '$2b$04$abcdefghijklmnopqrstuu');",
        "SELECT crypt('x', '_J9..$$$$'), crypt('x', '$1$ab$cd'), crypt('pässword', '$1$saltsalt');",
        "SELECT crypt('x', '');",
        "SELECT crypt('x', 'a');",
        "SELECT crypt('x', '$2a$03$abcdefghijklmnopqrstuu');",
        "SELECT crypt('x', '_.....abc');",
        "SELECT gen_salt('md5') ~ '^\\$1\\$[./0-9A-Za-z]{8}$', left(gen_salt('bf'), 7), left(gen_salt('BF', 8), 7);",
        "SELECT length(gen_salt('des')), left(gen_salt('xdes'), 5), left(gen_salt('xdes', 1001), 5), gen_salt('bf', NULL);",
        "SELECT h = crypt('secret', h), h = crypt('other', h) FROM (SELECT crypt('secret', gen_salt('bf', 4)) h) s;",
        "SELECT gen_salt('foo');",
        "SELECT gen_salt('bf', 32);",
        "SELECT gen_salt('xdes', 1000);",
        "SELECT gen_salt('md5', 5);",
        'CREATE EXTENSION "uuid-ossp";',
        "SELECT uuid_generate_v5(uuid_ns_dns(), 'example.com'), uuid_generate_v3(uuid_ns_url(), 'http://x');",
        "SELECT uuid_nil(), uuid_ns_oid(), uuid_ns_x500();",
        "SELECT length(uuid_generate_v4()::text), uuid_generate_v4() <> uuid_generate_v4();",
        "BEGIN;",
        'DROP EXTENSION "uuid-ossp";',
        "SELECT uuid_generate_v4();",
        "ROLLBACK;",
        "SELECT uuid_generate_v5(uuid_ns_oid(), 'x');",
        "DROP EXTENSION pgcrypto, missing_one;",
        "SELECT encode(digest('a', 'sha1'), 'hex');",
        "DROP EXTENSION IF EXISTS missing_one;",
        'DROP EXTENSION pgcrypto, "uuid-ossp";',
        "SELECT uuid_nil();",
    ],
}

# The name-based UUIDs the script asks for, from Python's own uuid module.
EXPECTED = [
    str(uuid.uuid5(uuid.NAMESPACE_DNS, "example.com")),
    str(uuid.uuid3(uuid.NAMESPACE_URL, "http://x")),
    str(uuid.uuid5(uuid.NAMESPACE_OID, "x")),
]


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/sql_library/extensions.tsv")
    writes.record(SCRIPTS, "x_", target)
    with open(target, encoding="utf-8") as f:
        text = f.read()
    for expected in EXPECTED:
        if expected not in text:
            sys.exit(f"PostgreSQL did not print {expected}, which Python's uuid gives")


if __name__ == "__main__":
    main()
