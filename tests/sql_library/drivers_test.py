"""PostgreSQL's Python drivers against the engine through velmar-pg-bridge.

psycopg2 (libpq, text parameters interpolated by the driver), psycopg 3
(server-side parameters, binary results, Describe of a DECLAREd cursor),
asyncpg (its own protocol code: named portals fetched across Syncs, binary
everywhere) and SQLAlchemy's reflection on top of psycopg2 and asyncpg.
The expected values are PostgreSQL 15's answers to the same calls.

    python3 drivers_test.py BRIDGE      (BRIDGE: the velmar-pg-bridge binary)
    python3 drivers_test.py --port N    (a running server, PostgreSQL 15 to
                                         check the expectations)
"""

import asyncio
import datetime
import decimal
import itertools
import os
import subprocess
import sys
import threading
import time
import unittest

import asyncpg
import psycopg
import psycopg2
import sqlalchemy
from psycopg.types import TypeInfo
from sqlalchemy.ext.asyncio import create_async_engine

BRIDGE = None
PORT = None
_names = itertools.count(1)


def setUpModule():
    global BRIDGE, PORT
    if sys.argv[1] == "--port":
        PORT = int(sys.argv[2])
        return
    BRIDGE = subprocess.Popen([sys.argv[1], "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = BRIDGE.stdout.readline()
    if not line.startswith("listening on 127.0.0.1:"):
        BRIDGE.kill()
        raise RuntimeError("the bridge did not start: " + line)
    PORT = int(line.rsplit(":", 1)[1])


def tearDownModule():
    if BRIDGE is None:
        return
    BRIDGE.terminate()
    status = BRIDGE.wait(30)
    if status != 0:
        raise RuntimeError(f"the bridge ended with status {status}")


def dsn():
    return f"host=127.0.0.1 port={PORT} dbname=postgres user=postgres sslmode=disable"


# Runs for a minute or more here and in PostgreSQL, so only a cancel or a
# timeout ends it within the tests' patience.
LONG_QUERY = "select count(*) from generate_series(1, 20000) a, generate_series(1, 20000) b"
# Seconds a cancelled statement may take to end.
PROMPT = 10


def fresh(prefix):
    """A table name no other test uses (they share one engine or server)."""
    return f"{prefix}_{os.getpid()}_{next(_names)}"


# Values a driver sends and reads back unchanged, with the SQL type of the
# column that stores them.
ROUND_TRIPS = [
    ("int4", 7),
    ("int8", -(2**62)),
    ("text", "o'k \"quoted\" \\ é"),
    ("text", None),
    ("float8", 0.1),
    ("numeric", decimal.Decimal("12345678901234567890.000000001")),
    ("bool", True),
    ("date", datetime.date(1999, 1, 8)),
    ("timestamp", datetime.datetime(2024, 2, 29, 23, 59, 58, 123456)),
    ("bytea", b"\x00\xff\x10"),
    ("int4[]", [1, None, 3]),
    ("text[]", ["a", "b c", ""]),
]


class Psycopg2(unittest.TestCase):
    def setUp(self):
        self.conn = psycopg2.connect(dsn())
        self.addCleanup(self.conn.close)

    def test_parameters_round_trip(self):
        cur = self.conn.cursor()
        for sql_type, value in ROUND_TRIPS:
            with self.subTest(sql_type=sql_type, value=value):
                cur.execute(f"select %s::{sql_type}", (value,))
                got = cur.fetchone()[0]
                self.assertEqual(bytes(got) if isinstance(got, memoryview) else got, value)

    def test_named_cursor_fetches_in_steps(self):
        table = fresh("p2c")
        cur = self.conn.cursor()
        cur.execute(f"create table {table} (a int)")
        cur.execute(f"insert into {table} select generate_series(1, 25)")
        named = self.conn.cursor(name="steps")
        named.itersize = 4
        named.execute(f"select a from {table} order by a")
        self.assertEqual([r[0] for r in named], list(range(1, 26)))
        named.close()
        self.conn.commit()

    def test_error_leaves_the_connection_usable(self):
        cur = self.conn.cursor()
        with self.assertRaises(psycopg2.errors.DivisionByZero) as raised:
            cur.execute("select 1 / 0")
        self.assertEqual(raised.exception.diag.message_primary, "division by zero")
        with self.assertRaises(psycopg2.errors.InFailedSqlTransaction):
            cur.execute("select 1")
        self.conn.rollback()
        cur.execute("select 2")
        self.assertEqual(cur.fetchone(), (2,))


    def test_cancel_and_statement_timeout_end_a_long_query(self):
        self.conn.autocommit = True
        cur = self.conn.cursor()
        threading.Timer(0.3, self.conn.cancel).start()
        started = time.monotonic()
        with self.assertRaises(psycopg2.errors.QueryCanceled) as raised:
            cur.execute(LONG_QUERY)
        self.assertLess(time.monotonic() - started, PROMPT)
        self.assertEqual(raised.exception.diag.message_primary, "canceling statement due to user request")
        cur.execute("set statement_timeout = 200")
        with self.assertRaises(psycopg2.errors.QueryCanceled) as raised:
            cur.execute(LONG_QUERY)
        self.assertEqual(raised.exception.diag.message_primary, "canceling statement due to statement timeout")
        # Inside a block the transaction fails and rolls back; the session goes on.
        self.conn.autocommit = False
        cur.execute(f"create table {fresh('p2t')} (a int)")
        with self.assertRaises(psycopg2.errors.QueryCanceled):
            cur.execute(LONG_QUERY)
        self.conn.rollback()
        cur.execute("reset statement_timeout")
        cur.execute("select 3")
        self.assertEqual(cur.fetchone(), (3,))
        # A timeout set earlier in the same Query holds for the statements after it.
        self.conn.commit()
        self.conn.autocommit = True
        started = time.monotonic()
        with self.assertRaises(psycopg2.errors.QueryCanceled) as raised:
            cur.execute("set statement_timeout = 200; select 1; " + LONG_QUERY)
        self.assertLess(time.monotonic() - started, PROMPT)
        self.assertEqual(raised.exception.diag.message_primary, "canceling statement due to statement timeout")
        cur.execute("reset statement_timeout")


    def test_lock_and_statement_timeouts_end_a_lock_wait(self):
        # Nothing else reaches the server while the second session waits: the
        # timeout alone must end the wait. Should it not, the holder lets go
        # after PROMPT seconds and the update goes through, failing the test.
        table = fresh("p2l")
        holder = psycopg2.connect(dsn())
        self.addCleanup(holder.close)
        hold = holder.cursor()
        hold.execute(f"create table {table} (id int primary key, v int)")
        hold.execute(f"insert into {table} values (1, 1)")
        holder.commit()
        hold.execute(f"update {table} set v = 2 where id = 1")
        release = threading.Timer(PROMPT, holder.rollback)
        release.start()
        self.addCleanup(release.cancel)
        cur = self.conn.cursor()
        for setting, sqlstate, message in [
            ("lock_timeout", "55P03", "canceling statement due to lock timeout"),
            ("statement_timeout", "57014", "canceling statement due to statement timeout"),
        ]:
            with self.subTest(setting=setting):
                cur.execute(f"set {setting} = 300")
                with self.assertRaises(psycopg2.errors.OperationalError) as raised:
                    cur.execute(f"update {table} set v = 3 where id = 1")
                self.assertEqual(raised.exception.pgcode, sqlstate)
                self.assertEqual(raised.exception.diag.message_primary, message)
                self.conn.rollback()
                cur.execute(f"reset {setting}")
                self.conn.commit()


    def test_constraint_violations_name_their_objects(self):
        parent, child = fresh("p2p"), fresh("p2k")
        cur = self.conn.cursor()
        cur.execute(f"create table {parent} (id int primary key, v int constraint {parent}_pos check (v > 0), "
                    f"w text not null)")
        cur.execute(f"create table {child} (p int constraint {child}_fk references {parent})")
        cur.execute(f"insert into {parent} values (1, 1, 'a')")
        cur.execute(f"insert into {child} values (1)")
        domain = fresh("p2d")
        cur.execute(f"create domain {domain} as int not null constraint {domain}_pos check (value > 0)")
        self.conn.commit()
        # A domain's failure names the domain's schema and data type, not a table.
        for sql, sqlstate, constraint in [(f"select (-1)::{domain}", "23514", f"{domain}_pos"),
                                          (f"select null::{domain}", "23502", None)]:
            with self.subTest(sql=sql):
                with self.assertRaises(psycopg2.Error) as raised:
                    cur.execute(sql)
                self.conn.rollback()
                diag = raised.exception.diag
                self.assertEqual((diag.sqlstate, diag.schema_name, diag.datatype_name, diag.constraint_name,
                                  diag.table_name), (sqlstate, "public", domain, constraint, None))
        cases = [
            (f"insert into {parent} values (1, 1, 'b')", "23505", None, f"{parent}_pkey", parent),
            (f"insert into {parent} values (2, 0, 'b')", "23514", None, f"{parent}_pos", parent),
            (f"insert into {parent} values (3, 1, null)", "23502", "w", None, parent),
            (f"insert into {child} values (9)", "23503", None, f"{child}_fk", child),
            (f"delete from {parent}", "23503", None, f"{child}_fk", child),
            ("select 1 / 0", "22012", None, None, None),
        ]
        for sql, sqlstate, column, constraint, table in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(psycopg2.Error) as raised:
                    cur.execute(sql)
                self.conn.rollback()
                diag = raised.exception.diag
                self.assertEqual((diag.sqlstate, diag.column_name, diag.constraint_name, diag.table_name),
                                 (sqlstate, column, constraint, table))
                self.assertEqual(diag.schema_name, "public" if table else None)


class Psycopg3(unittest.TestCase):
    def setUp(self):
        self.conn = psycopg.connect(dsn())
        self.addCleanup(self.conn.close)

    def test_parameters_round_trip_in_text_and_binary(self):
        for binary in (False, True):
            for sql_type, value in ROUND_TRIPS:
                with self.subTest(binary=binary, sql_type=sql_type, value=value):
                    got = self.conn.execute(f"select %s::{sql_type}", (value,), binary=binary).fetchone()[0]
                    self.assertEqual(got, value)

    def test_server_cursor_fetches_across_syncs(self):
        table = fresh("p3c")
        self.conn.execute(f"create table {table} (a int, b text)")
        self.conn.execute(f"insert into {table} select g, 'r' || g from generate_series(1, 10) g")
        with self.conn.cursor(name="p3steps") as cur:
            cur.itersize = 3
            cur.execute(f"select a, b from {table} where a > %s order by a", (2,))
            self.assertEqual([d.name for d in cur.description], ["a", "b"])
            self.assertEqual(cur.fetchmany(2), [(3, "r3"), (4, "r4")])
            self.assertEqual(cur.fetchone(), (5, "r5"))
            self.assertEqual([r[0] for r in cur], [6, 7, 8, 9, 10])
        self.conn.commit()

    def test_type_info_resolves_names_through_a_regtype_parameter(self):
        cases = [("int4", 23, 1007), ("integer", 23, 1007), ("text[]", 1009, 0), ("numeric", 1700, 1231)]
        for name, oid, array_oid in cases:
            with self.subTest(name=name):
                info = TypeInfo.fetch(self.conn, name)
                self.assertIsNotNone(info)
                self.assertEqual((info.oid, info.array_oid), (oid, array_oid))
        self.assertIsNone(TypeInfo.fetch(self.conn, "no_such_type"))
        self.conn.rollback()

    def test_more_prepared_statements_than_the_cache_keeps(self):
        # psycopg prepares a query it has run prepare_threshold times and
        # sends DEALLOCATE for the oldest one past prepared_max.
        self.conn.prepare_threshold = 0
        self.conn.prepared_max = 100
        for n in range(130):
            self.assertEqual(self.conn.execute(f"select {n} + %s", (1,)).fetchone()[0], n + 1)
        # The cache's 100 and the counting query itself, prepared to run.
        names = self.conn.execute("select count(*), bool_and(not from_sql) from pg_prepared_statements").fetchone()
        self.assertEqual(names, (101, True))
        row = self.conn.execute(
            "select statement, parameter_types::text from pg_prepared_statements where statement like 'select 129 %'"
        ).fetchone()
        self.assertEqual(row, ("select 129 + $1", "{smallint}"))
        self.conn.rollback()
        # By hand, on a connection whose driver prepares nothing itself.
        with psycopg.connect(dsn(), prepare_threshold=None) as conn:
            for name in (b"one", b"two", b"three"):
                conn.pgconn.prepare(name, b"select 1")
            conn.execute("deallocate one")
            conn.execute("deallocate prepare two")
            self.assertEqual(conn.execute("select name from pg_prepared_statements").fetchall(), [("three",)])
            conn.execute("deallocate all")
            self.assertEqual(conn.execute("select count(*) from pg_prepared_statements").fetchone()[0], 0)
            with self.assertRaises(psycopg.errors.InvalidSqlStatementName):
                conn.execute("deallocate one")

    def test_reg_parameters(self):
        cases = [
            ("select %s::regclass::oid", "pg_class", 1259),
            ("select %s::regtype::oid", "character varying", 1043),
            ("select %s::regtype::oid", "23", 23),
            ("select %s::regnamespace::oid", "pg_catalog", 11),
        ]
        for sql, argument, expected in cases:
            with self.subTest(sql=sql, argument=argument):
                self.assertEqual(self.conn.execute(sql, (argument,)).fetchone()[0], expected)
        with self.assertRaises(psycopg.errors.UndefinedTable):
            self.conn.execute("select %s::regclass", ("no_such_table",))
        self.conn.rollback()


class Asyncpg(unittest.TestCase):
    def run_async(self, body, ssl=False):
        async def go():
            # ssl=None is asyncpg's default, "prefer": each connection, its
            # cancel connections too, first sends an SSLRequest.
            conn = await asyncpg.connect(host="127.0.0.1", port=PORT, user="postgres", database="postgres", ssl=ssl)
            try:
                return await body(conn)
            finally:
                await conn.close()

        return asyncio.run(go())

    def test_parameters_round_trip(self):
        async def body(conn):
            for sql_type, value in ROUND_TRIPS:
                with self.subTest(sql_type=sql_type, value=value):
                    self.assertEqual(await conn.fetchval(f"select $1::{sql_type}", value), value)

        self.run_async(body)

    def test_cursor_fetches_a_named_portal_across_syncs(self):
        table = fresh("apc")

        async def body(conn):
            await conn.execute(f"create table {table} (a int)")
            await conn.execute(f"insert into {table} select generate_series(1, 12)")
            async with conn.transaction():
                streamed = [r["a"] async for r in conn.cursor(f"select a from {table} order by a", prefetch=5)]
                cur = await conn.cursor(f"select a from {table} where a > $1 order by a", 8)
                first = [r["a"] for r in await cur.fetch(2)]
                # MOVE through the portal asyncpg opened, then fetch on.
                moved = await cur.forward(1)
                rest = [r["a"] for r in await cur.fetch(10)]
            return streamed, first, moved, rest

        streamed, first, moved, rest = self.run_async(body)
        self.assertEqual(streamed, list(range(1, 13)))
        self.assertEqual((first, moved, rest), ([9, 10], 1, [12]))

    def test_timeout_cancels_the_statement_and_keeps_the_connection(self):
        async def body(conn):
            started = time.monotonic()
            # asyncpg's own timeout sends a CancelRequest.
            with self.assertRaises(asyncio.TimeoutError):
                await conn.fetchval(LONG_QUERY, timeout=0.3)
            # The cancel has landed once the connection answers again.
            self.assertEqual(await conn.fetchval("select 'next'"), "next")
            self.assertLess(time.monotonic() - started, PROMPT)
            await conn.execute("set statement_timeout = '200ms'")
            with self.assertRaises(asyncpg.QueryCanceledError) as raised:
                await conn.fetchval(LONG_QUERY)
            self.assertEqual(str(raised.exception), "canceling statement due to statement timeout")
            return await conn.fetchval("select 'after'")

        for ssl in (False, None):
            with self.subTest(ssl=ssl):
                self.assertEqual(self.run_async(body, ssl), "after")

    def test_prepared_statement_and_its_errors(self):
        async def body(conn):
            statement = await conn.prepare("select $1::int * 2")
            self.assertEqual([await statement.fetchval(n) for n in (1, 21)], [2, 42])
            with self.assertRaises(asyncpg.DivisionByZeroError):
                await conn.fetchval("select 1 / $1::int", 0)
            table = fresh("apu")
            await conn.execute(f"create table {table} (a int primary key)")
            await conn.execute(f"insert into {table} values (1)")
            with self.assertRaises(asyncpg.UniqueViolationError) as raised:
                await conn.execute(f"insert into {table} values ($1)", 1)
            error = raised.exception
            self.assertEqual((error.schema_name, error.table_name, error.constraint_name),
                             ("public", table, f"{table}_pkey"))
            self.assertEqual(await conn.fetchval("select 'after'"), "after")

        self.run_async(body)

    def test_index_reflection_reads_operator_classes(self):
        table = fresh("apo")

        async def body(conn):
            await conn.execute(f"create table {table} (a int primary key, b text, c int8)")
            await conn.execute(f"create unique index {table}_bc on {table} (b, c desc)")
            return await conn.fetch(
                "select c.relname, o.opcname, o.opcdefault, a.amname, o.opcintype::regtype::text as input"
                " from pg_index i join pg_class c on c.oid = i.indexrelid"
                " join pg_opclass o on o.oid = i.indclass[0] join pg_am a on a.oid = o.opcmethod"
                " where i.indrelid = $1::regclass order by 1",
                table,
            )

        rows = [tuple(r) for r in self.run_async(body)]
        self.assertEqual(rows, [(f"{table}_bc", "text_ops", True, "btree", "text"),
                                (f"{table}_pkey", "int4_ops", True, "btree", "integer")])


class SqlAlchemyReflection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = fresh("sar")
        engine = sqlalchemy.create_engine(f"postgresql+psycopg2://postgres@127.0.0.1:{PORT}/postgres")
        with engine.begin() as conn:
            conn.execute(sqlalchemy.text(f"create table {cls.table} (id int primary key, name text not null, n int8)"))
            conn.execute(sqlalchemy.text(f"create index {cls.table}_name on {cls.table} (name)"))
            conn.execute(sqlalchemy.text(f"create unique index {cls.table}_nn on {cls.table} (name, n desc)"))
        engine.dispose()

    def expect_reflection(self, inspector):
        self.assertIn(self.table, inspector.get_table_names())
        columns = [(c["name"], str(c["type"]), c["nullable"]) for c in inspector.get_columns(self.table)]
        self.assertEqual(columns, [("id", "INTEGER", False), ("name", "TEXT", False), ("n", "BIGINT", True)])
        self.assertEqual(inspector.get_pk_constraint(self.table),
                         {"constrained_columns": ["id"], "name": f"{self.table}_pkey"})
        indexes = [(i["name"], i["unique"], i["column_names"]) for i in inspector.get_indexes(self.table)]
        self.assertEqual(sorted(indexes), [(f"{self.table}_name", False, ["name"]),
                                           (f"{self.table}_nn", True, ["name", "n"])])

    def test_on_psycopg2(self):
        engine = sqlalchemy.create_engine(f"postgresql+psycopg2://postgres@127.0.0.1:{PORT}/postgres")
        try:
            self.expect_reflection(sqlalchemy.inspect(engine))
        finally:
            engine.dispose()

    def test_on_asyncpg(self):
        async def go():
            engine = create_async_engine(f"postgresql+asyncpg://postgres@127.0.0.1:{PORT}/postgres")
            try:
                async with engine.connect() as conn:
                    await conn.run_sync(lambda sync: self.expect_reflection(sqlalchemy.inspect(sync)))
            finally:
                await engine.dispose()

        asyncio.run(go())


class ScramLogins(unittest.TestCase):
    """A bridge of its own that asks for SCRAM: a role made with a password
    signs in through each driver with it and is refused 28P01 without it."""

    @classmethod
    def setUpClass(cls):
        if BRIDGE is None:
            raise unittest.SkipTest("needs a bridge it starts itself")
        cls.bridge = subprocess.Popen([sys.argv[1], "--port", "0", "--auth", "scram-sha-256", "--user",
                                       "postgres:secret"], stdout=subprocess.PIPE, text=True)
        cls.port = int(cls.bridge.stdout.readline().rsplit(":", 1)[1])
        with psycopg2.connect(host="127.0.0.1", port=cls.port, user="postgres", password="secret",
                              dbname="postgres") as conn:
            conn.autocommit = True
            conn.cursor().execute("create role alice login password 'pencil'")

    @classmethod
    def tearDownClass(cls):
        cls.bridge.terminate()
        cls.bridge.wait(30)

    def test_each_driver_signs_in_with_the_password(self):
        args = dict(host="127.0.0.1", port=self.port, user="alice", dbname="postgres")
        with psycopg2.connect(password="pencil", **args) as conn:
            cur = conn.cursor()
            cur.execute("select current_user")
            self.assertEqual(cur.fetchone(), ("alice",))
        with psycopg.connect(password="pencil", **args) as conn:
            self.assertEqual(conn.execute("select current_user").fetchone(), ("alice",))

        async def go():
            conn = await asyncpg.connect(host="127.0.0.1", port=self.port, user="alice", password="pencil",
                                         database="postgres")
            try:
                return await conn.fetchval("select current_user")
            finally:
                await conn.close()

        self.assertEqual(asyncio.run(go()), "alice")

    def test_a_wrong_password_is_refused(self):
        with self.assertRaises(psycopg2.OperationalError) as raised:
            psycopg2.connect(host="127.0.0.1", port=self.port, user="alice", password="wrong", dbname="postgres")
        self.assertIn('password authentication failed for user "alice"', str(raised.exception))

        async def go():
            await asyncpg.connect(host="127.0.0.1", port=self.port, user="alice", password="wrong",
                                  database="postgres")

        with self.assertRaises(asyncpg.InvalidPasswordError):
            asyncio.run(go())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
