#!/usr/bin/python3
"""The same checks with PostgreSQL's own clients against the engine and PostgreSQL 15.

    /usr/bin/python3 tools/client-conformance/conformance.py BRIDGE [--only CLIENT]... [--ports PG,BRIDGE]

BRIDGE is the velmar-pg-bridge binary. The script starts the bridge and a
throwaway PostgreSQL 15 (as the user "postgres" when run as root), gives
both the same schema, runs every check of psql 15, psycopg2, psycopg 3,
asyncpg, SQLAlchemy and node-pg against each and prints the two answers
side by side. A difference is allowed only where EXPECTED names it with
its reason; any other difference makes the exit status 1. Both listen on
free loopback ports unless --ports names them. A client that is
not installed is reported and left out; without PostgreSQL 15 or any
client the script exits 77 (skipped). Run it with Debian's interpreter,
where the driver packages live.
"""

import asyncio
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

PG_BIN = "/usr/lib/postgresql/15/bin"
SKIPPED = 77
# Runs for a minute or more, so only a cancel or a timeout ends it soon.
LONG_QUERY = "select count(*) from generate_series(1, 20000) a, generate_series(1, 20000) b"
# Seconds a cancelled statement may take to end.
PROMPT = 10

# The schema both servers get before the checks, through psql.
SCHEMA = """
create table items (id int primary key, label text not null unique, price numeric(8,2) default 0);
create index items_price on items (price);
create table accounts (id int generated always as identity primary key, owner text, balance int);
create sequence tickets start 5;
create view cheap as select id, label from items where price < 10;
create type mood as enum ('sad', 'ok', 'happy');
create type pair as (a int, b text);
create domain positive as int constraint positive_check check (value > 0);
create table measured (id int primary key, amount positive, feeling mood);
create function twice(x int) returns int language sql as 'select 2 * x';
create table events (id int, at date not null) partition by range (at);
create table events_2026 partition of events for values from ('2026-01-01') to ('2027-01-01');
insert into items values (1, 'pen', 2.50), (2, 'ink', 12.00);
insert into accounts (owner, balance) values ('ann', 10), ('bob', 20);
"""

# Differences the engine's design decides, by (client, check): each reason
# quotes the rule that decides it.
EXPECTED = {
    ("psql", r"\dt+"): 'relation sizes are folded to a constant: "pg_relation_size of any relation 0"',
    ("psql", r"\di+"): 'relation sizes are folded to a constant: "pg_relation_size of any relation 0"',
    ("psql", r"\dn+"): '"pg_description returns no rows, with or without user objects"',
    ("psql", r"\dx"): '"pg_description returns no rows, with or without user objects"',
    ("psql", r"\dL"): '"pg_description returns no rows, with or without user objects"',
    ("psql", "server_version"): 'the reported settings give server_version "16.0"',
    ("psql", r"\dC bigint"): 'pg_cast is not among the producers: "any name not listed | no rows (an empty list)"',
    ("psql", r"\dA"): 'the access methods are "`pg_am`: four fixed rows" (heap, btree, hash, gin)',
    ("psql", r"\dAc"): 'the access methods are "`pg_am`: four fixed rows" (heap, btree, hash, gin)',
    ("psql", r"\dAf"): 'pg_opfamily is not among the producers: "any name not listed | no rows (an empty list)"',
    ("psql", r"\dAp"): 'pg_amproc is not among the producers: "any name not listed | no rows (an empty list)"',
    ("psql", r"\dAo"): 'regoperator is not a type: the reg types are "regproc, regclass, regtype, regnamespace, '
                        'regrole"',
    ("psql", r"\dF"): 'the text-search catalogues are not among the producers: "any name not listed | no rows"',
    ("psql", r"\dFd"): 'the text-search catalogues are not among the producers: "any name not listed | no rows"',
    ("psql", r"\dFp"): 'the text-search catalogues are not among the producers: "any name not listed | no rows"',
    ("psql", r"\dFt"): 'the text-search catalogues are not among the producers: "any name not listed | no rows"',
    ("psql", r"\dconfig"): 'the settings are "the settings table, a list of 37 `settings_row`"',
    ("psql", r"\do ||"): 'pg_operator is not among the producers: "any name not listed | no rows (an empty list)"',
}


def is_root():
    return os.geteuid() == 0


class Postgres:
    """A throwaway PostgreSQL 15 on a free loopback port."""

    def __init__(self, port):
        self.port = port or free_port()

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="velmar-conformance-")
        self.data = os.path.join(self.dir, "data")
        if is_root():
            shutil.chown(self.dir, "postgres")
        self.as_owner(f"{PG_BIN}/initdb -D {self.data} -A trust -U postgres -E UTF8 --locale=C >/dev/null")
        self.as_owner(f"{PG_BIN}/pg_ctl -D {self.data} -w -l {self.dir}/log -o \"-p {self.port} -k {self.dir} "
                      f"-c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null")
        return self

    def as_owner(self, command):
        args = ["su", "postgres", "-c", command] if is_root() else ["sh", "-c", command]
        subprocess.run(args, check=True, capture_output=True)

    def __exit__(self, *exc):
        self.as_owner(f"{PG_BIN}/pg_ctl -D {self.data} -m fast stop >/dev/null")
        shutil.rmtree(self.dir, ignore_errors=True)


class Bridge:
    def __init__(self, binary, port):
        self.binary, self.port = binary, port

    def __enter__(self):
        self.process = subprocess.Popen([self.binary, "--port", str(self.port)], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on 127.0.0.1:"):
            self.process.kill()
            raise RuntimeError("the bridge did not start: " + line)
        self.port = int(line.rsplit(":", 1)[1])
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(30)


def free_port():
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dsn(port):
    return f"host=127.0.0.1 port={port} dbname=postgres user=postgres"


def attempt(out, name, check):
    """Runs one check; an error is its answer, and the others still run."""
    try:
        out[name] = check()
    except Exception as e:
        out[name] = error_text(e)


def error_text(e):
    """An error as its SQLSTATE and message, what every client shares."""
    state = getattr(e, "sqlstate", None) or getattr(e, "pgcode", None)
    if state is None and hasattr(e, "diag"):
        state = e.diag.sqlstate
    message = str(e).splitlines()[0] if str(e) else type(e).__name__
    return f"error {state}: {message}" if state else f"error: {message}"


# ---- psql -------------------------------------------------------------------------------------

PSQL_COMMANDS = [
    r"\d", r"\d items", r"\d+ items", r"\d accounts", r"\d tickets", r"\d cheap", r"\d events",
    r"\d+ events_2026", r"\dt", r"\dt+", r"\dt i*", r"\di", r"\di+", r"\ds", r"\dv", r"\dm", r"\dn", r"\dn+",
    r"\df twice", r"\dT mood", r"\dT pair", r"\dD", r"\du", r"\dg", r"\dx", r"\dX", r"\db", r"\dc", r"\dC bigint",
    r"\dO", r"\do ||", r"\dd", r"\dp accounts", r"\ddp", r"\dy", r"\dL", r"\des", r"\dew", r"\det", r"\deu",
    r"\dRp", r"\dRs", r"\l postgres", r"\dA", r"\dAc", r"\dAf", r"\dAo", r"\dAp", r"\dF", r"\dFd", r"\dFp",
    r"\dFt", r"\dl", r"\dP", r"\dE", r"\drds", r"\dconfig", r"\z accounts", r"\sf twice", r"\dD+", r"\dT+ mood",
]


def psql(port, *args):
    r = subprocess.run(["psql", "-X", "-h", "127.0.0.1", "-p", str(port), "-U", "postgres", "-d", "postgres",
                        "-v", "VERBOSITY=sqlstate", *args], capture_output=True, text=True, timeout=120)
    return (r.stdout + r.stderr).strip()


def psql_checks(port):
    out = {}
    for command in PSQL_COMMANDS:
        out[command] = psql(port, "-c", command)
    out["server_version"] = psql(port, "-A", "-t", "-c", "show server_version")
    out["domain check"] = psql(port, "-c", "insert into measured values (1, -1, 'ok')")
    out["prepared statements"] = psql(port, "-A", "-t", "-c", "select count(*) from pg_prepared_statements",
                                      "-c", "deallocate all", "-c", "deallocate nothing_here")
    out["format"] = psql(port, "-A", "-t", "-c",
                         "select format('%s|%I|%L|%%|%2$s|%-4s|', 'a', 'B c', null, 'x')")
    out["statement_timeout"] = psql(port, "-c", "set statement_timeout = '200ms'", "-c", LONG_QUERY)
    return out


# ---- psycopg2 ---------------------------------------------------------------------------------

ROUND_TRIPS = [
    ("int4", "7"), ("int8", "-4611686018427387904"), ("text", "o'k \"q\" é"), ("numeric", "12.50"),
    ("bool", "true"), ("date", "2026-12-28"), ("timestamptz", "2026-12-28 10:00:00+00"), ("bytea", "\\x00ff"),
    ("jsonb", '{"a": [1, null]}'), ("int4[]", "{1,NULL,3}"), ("interval", "1 day 02:00:00"),
]


def psycopg2_checks(port):
    import psycopg2

    out = {}
    conn = psycopg2.connect(dsn(port))
    conn.autocommit = True
    cur = conn.cursor()
    for sql_type, value in ROUND_TRIPS:
        cur.execute(f"select %s::{sql_type}::text", (value,))
        out[f"round trip {sql_type}"] = cur.fetchone()[0]
    for name, sql in [("unique violation", "insert into items values (3, 'pen')"),
                      ("domain check", "insert into measured values (1, -1, 'ok')"),
                      ("not null", "insert into items values (4, null)")]:
        try:
            cur.execute(sql)
            out[name] = "no error"
        except psycopg2.Error as e:
            d = e.diag
            out[name] = [d.sqlstate, d.message_primary, d.schema_name, d.table_name, d.column_name,
                         d.datatype_name, d.constraint_name]
    named = conn.cursor(name="steps")
    conn.autocommit = False
    named.itersize = 2
    named.execute("select id, label from items order by id")
    out["named cursor"] = [list(r) for r in named]
    conn.rollback()
    conn.autocommit = True
    started = time.monotonic()
    threading.Timer(0.3, conn.cancel).start()
    try:
        cur.execute(LONG_QUERY)
        out["cancel"] = "not cancelled"
    except psycopg2.Error as e:
        out["cancel"] = error_text(e) + (" promptly" if time.monotonic() - started < PROMPT else " late")
    conn.close()
    return out


# ---- psycopg 3 --------------------------------------------------------------------------------


def psycopg3_checks(port):
    import psycopg
    from psycopg.types.composite import CompositeInfo
    from psycopg.types.enum import EnumInfo

    out = {}
    with psycopg.connect(dsn(port), autocommit=True) as conn:
        for binary in (False, True):
            for sql_type, value in ROUND_TRIPS:
                row = conn.execute(f"select %s::{sql_type}::text", (value,), binary=binary).fetchone()
                out[f"round trip {sql_type} {'binary' if binary else 'text'}"] = row[0]
        # More statements than psycopg's cache keeps: it sends DEALLOCATE.
        conn.prepare_threshold = 0
        attempt(out, "130 prepared statements",
                lambda: [conn.execute(f"select {n} + %s", (1,)).fetchone()[0] for n in range(130)] == list(
                    range(1, 131)))
        attempt(out, "pg_prepared_statements", lambda: conn.execute(
            "select count(*), bool_and(not from_sql), min(parameter_types::text) from pg_prepared_statements"
        ).fetchone())
        conn.prepare_threshold = None
        info = CompositeInfo.fetch(conn, "pair")
        out["CompositeInfo"] = None if info is None else [info.field_names, info.field_types]
        enum = EnumInfo.fetch(conn, "mood")
        out["EnumInfo"] = None if enum is None else list(enum.labels)
        try:
            conn.execute("insert into measured values (1, -1, 'ok')")
            out["domain check"] = "no error"
        except psycopg.Error as e:
            d = e.diag
            out["domain check"] = [d.sqlstate, d.schema_name, d.datatype_name, d.constraint_name]
        with conn.transaction():
            with conn.cursor(name="p3steps") as cur:
                cur.itersize = 1
                cur.execute("select id from items where id > %s order by id", (0,))
                out["server cursor"] = [r[0] for r in cur]
        started = time.monotonic()
        threading.Timer(0.3, conn.cancel).start()
        try:
            conn.execute(LONG_QUERY)
            out["cancel"] = "not cancelled"
        except psycopg.Error as e:
            out["cancel"] = error_text(e) + (" promptly" if time.monotonic() - started < PROMPT else " late")
    return out


# ---- asyncpg ----------------------------------------------------------------------------------


def asyncpg_checks(port):
    import asyncpg

    async def go():
        out = {}
        # The default ssl ("prefer") sends an SSLRequest first, on the cancel
        # connection as well.
        conn = await asyncpg.connect(host="127.0.0.1", port=port, user="postgres", database="postgres")
        try:
            out["round trips"] = [await conn.fetchval(f"select $1::text::{t}::text", v) for t, v in ROUND_TRIPS]
            out["composite"] = list(await conn.fetchval("select row(1, 'x')::pair"))
            out["enum"] = await conn.fetchval("select 'happy'::mood")
            out["enum array"] = await conn.fetchval("select array['sad', 'ok']::mood[]")
            statement = await conn.prepare("select $1::int * 2")
            out["prepared"] = [await statement.fetchval(n) for n in (1, 21)]
            try:
                await conn.execute("insert into measured values (1, -1, 'ok')")
                out["domain check"] = "no error"
            except asyncpg.PostgresError as e:
                out["domain check"] = [e.sqlstate, e.schema_name, e.data_type_name, e.constraint_name]
            async with conn.transaction():
                out["cursor"] = [r["id"] async for r in conn.cursor("select id from items order by id",
                                                                    prefetch=1)]
            started = time.monotonic()
            try:
                await conn.fetchval(LONG_QUERY, timeout=0.5)
                out["timeout cancel"] = "not cancelled"
            except asyncio.TimeoutError:
                await conn.fetchval("select 1")
                out["timeout cancel"] = "cancelled " + ("promptly" if time.monotonic() - started < PROMPT else "late")
        finally:
            await conn.close()
        return out

    return asyncio.run(go())


# ---- SQLAlchemy -------------------------------------------------------------------------------


def sqlalchemy_checks(port):
    import sqlalchemy

    out = {}
    engine = sqlalchemy.create_engine(f"postgresql+psycopg2://postgres@127.0.0.1:{port}/postgres")
    try:
        meta = sqlalchemy.MetaData()
        meta.reflect(engine)
        out["reflected tables"] = sorted(meta.tables)
        accounts = meta.tables["accounts"]
        out["accounts columns"] = [[c.name, str(c.type), c.nullable, c.primary_key, c.server_default is not None,
                                    c.identity is not None] for c in accounts.columns]
        items = meta.tables["items"]
        out["items indexes"] = sorted([i.name, [c.name for c in i.columns], i.unique] for i in items.indexes)
        inspector = sqlalchemy.inspect(engine)
        out["schemas"] = sorted(inspector.get_schema_names())
        out["views"] = inspector.get_view_names()
        out["enums"] = inspector.get_enums()
        with engine.connect() as conn:
            rows = conn.execute(sqlalchemy.select(items.c.label).where(items.c.price > 1).order_by(items.c.id))
            out["select"] = [r[0] for r in rows]
    finally:
        engine.dispose()
    return out


# ---- node-pg ----------------------------------------------------------------------------------

NODE_SCRIPT = r"""
const { Client } = require('pg');
(async () => {
  const out = {};
  const client = new Client({ host: '127.0.0.1', port: Number(process.argv[1]), user: 'postgres',
                              database: 'postgres' });
  await client.connect();
  const fields = (e) => [e.code, e.schema, e.table, e.column, e.dataType, e.constraint];
  out['parameters'] = (await client.query('select $1::int + 1 as n, $2::text as t, $3::jsonb as j',
                                          [41, 'é', { a: 1 }])).rows;
  out['types'] = (await client.query(
      "select 12.5::numeric as n, true as b, '{1,2}'::int[] as a, '2026-12-28'::date::text as d")).rows;
  for (const [name, sql] of [['unique violation', "insert into items values (3, 'pen')"],
                             ['domain check', "insert into measured values (1, -1, 'ok')"]]) {
    try { await client.query(sql); out[name] = 'no error'; } catch (e) { out[name] = fields(e); }
  }
  const named = { name: 'doubled', text: 'select twice($1) as v', values: [4] };
  out['named statement'] = [(await client.query(named)).rows, (await client.query({ ...named, values: [5] })).rows];
  await client.query("set statement_timeout = '200ms'");
  try { await client.query(process.argv[2]); out['statement_timeout'] = 'not cancelled'; }
  catch (e) { out['statement_timeout'] = [e.code, e.message]; }
  await client.end();
  process.stdout.write(JSON.stringify(out));
})().catch((e) => { process.stdout.write(JSON.stringify({ failed: String(e) })); });
"""


def node_checks(port):
    r = subprocess.run(["node", "-e", NODE_SCRIPT, str(port), LONG_QUERY], capture_output=True, text=True,
                       timeout=120, env=dict(os.environ, NODE_PATH=node_path()))
    if r.returncode != 0:
        return {"node": r.stderr.strip().splitlines()[-1:]}
    return json.loads(r.stdout)


def node_path():
    # Debian's node-pg lives under /usr/share/nodejs; NODE_PATH may add others.
    paths = [p for p in os.environ.get("NODE_PATH", "").split(":") if p]
    return ":".join(paths + ["/usr/share/nodejs", "/usr/lib/nodejs"])


# ---- The run ----------------------------------------------------------------------------------


def have_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


def have_node_pg():
    if shutil.which("node") is None:
        return False
    r = subprocess.run(["node", "-e", "require('pg')"], capture_output=True, env=dict(os.environ, NODE_PATH=node_path()))
    return r.returncode == 0


CLIENTS = [
    ("psql", lambda: shutil.which("psql") is not None, psql_checks),
    ("psycopg2", lambda: have_module("psycopg2"), psycopg2_checks),
    ("psycopg3", lambda: have_module("psycopg"), psycopg3_checks),
    ("asyncpg", lambda: have_module("asyncpg"), asyncpg_checks),
    ("sqlalchemy", lambda: have_module("sqlalchemy") and have_module("psycopg2"), sqlalchemy_checks),
    ("node-pg", have_node_pg, node_checks),
]


def answers(run, port):
    try:
        return {k: json.dumps(v, default=str, ensure_ascii=False) for k, v in run(port).items()}
    except Exception as e:  # a client that fails as a whole is one answer
        return {"(whole run)": error_text(e)}


def shown(text, width=60):
    text = text.replace("\n", "⏎")
    return text if len(text) <= width else text[:width - 1] + "…"


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    bridge_binary = args[0]
    only = {args[i + 1] for i, a in enumerate(args) if a == "--only"}
    ports = [int(p) for i, a in enumerate(args) if a == "--ports" for p in args[i + 1].split(",")] or [0, 0]
    if not os.path.exists(f"{PG_BIN}/postgres"):
        print("skipped: PostgreSQL 15 is not installed (postgresql-15)")
        return SKIPPED
    clients = [(n, run) for n, present, run in CLIENTS if (not only or n in only) and present()]
    for n, present, _ in CLIENTS:
        if (not only or n in only) and not present():
            print(f"{n}: not installed, left out")
    if not clients:
        print("skipped: no client is installed")
        return SKIPPED
    unexpected = 0
    figures = []
    with Postgres(ports[0]) as pg, Bridge(bridge_binary, ports[1]) as bridge:
        for port in (pg.port, bridge.port):
            subprocess.run(["psql", "-X", "-q", "-h", "127.0.0.1", "-p", str(port), "-U", "postgres", "-d",
                            "postgres", "-f", "-"], input=SCHEMA, capture_output=True, text=True, check=True)
        for name, run in clients:
            want, got = answers(run, pg.port), answers(run, bridge.port)
            same = 0
            print(f"\n== {name}")
            for check in list(dict.fromkeys([*want, *got])):
                a, b = want.get(check, "(none)"), got.get(check, "(none)")
                reason = EXPECTED.get((name, check))
                if a == b:
                    same += 1
                    verdict = "same"
                elif reason:
                    verdict = "expected: " + reason
                else:
                    verdict = "DIFFERENT"
                    unexpected += 1
                print(f"{verdict[:9]:9}  {check:24}  postgres {shown(a)}")
                if a == b and reason:
                    print(f"{'':9}  {'':24}  (listed as an expected difference: the list can lose it)")
                if a != b:
                    print(f"{'':9}  {'':24}  bridge   {shown(b)}")
                    if verdict != "DIFFERENT":
                        print(f"{'':9}  {'':24}  ({reason})")
                    if os.environ.get("VERBOSE"):
                        print(f"--- postgres\n{a}\n--- bridge\n{b}")
            figures.append(f"{name} {same}/{len(set(want) | set(got))}")
    print("\nsame answers: " + ", ".join(figures))
    if unexpected:
        print(f"{unexpected} differences are not listed as expected")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
