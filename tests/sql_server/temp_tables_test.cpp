// Temporary tables: each session has its own pg_temp schema, searched
// first for relations; its tables, their keys and serial sequences are seen
// by no other session, never reach an image or a journal, go at the end of
// the session, and follow their ON COMMIT action. Expected answers are
// PostgreSQL 15's.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

// The first value of each data row, or the error's SQLSTATE.
std::string values(const std::vector<Msg>& ms) {
  std::string out;
  for (const Msg& m : ms) {
    if (m.type == 'E') return "E:" + field(m, 'C');
    if (m.type != 'D') continue;
    std::string all = first_values({m});
    out += (out.empty() ? "" : ",") + all.substr(2);
  }
  return out;
}

struct TwoSessions : Harness {
  TwoSessions() {
    open(1);
    open(2);
  }
  std::string ask(int64_t conn, const std::string& sql) { return values(send(conn, query(sql))); }
  std::string run(int64_t conn, const std::string& sql) { return summary(send(conn, query(sql))); }
};

TEST(TempTables, EachSessionSeesOnlyItsOwnUnderTheSameName) {
  TwoSessions h;
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE t (id serial PRIMARY KEY, v text)"), "C:CREATE TABLE Z:I");
  EXPECT_EQ(h.run(2, "CREATE TEMPORARY TABLE t (id serial PRIMARY KEY, v text)"), "C:CREATE TABLE Z:I");
  h.run(1, "INSERT INTO t (v) VALUES ('one'), ('two')");
  h.run(2, "INSERT INTO t (v) VALUES ('other')");
  EXPECT_EQ(h.ask(1, "SELECT v FROM t ORDER BY id"), "one,two");
  EXPECT_EQ(h.ask(2, "SELECT v || id FROM t"), "other1");
  EXPECT_EQ(h.ask(2, "SELECT currval('t_id_seq')"), "1");
  EXPECT_EQ(h.ask(2, "SELECT count(*) FROM pg_temp.t"), "1");
  // An index name is the session's own too.
  EXPECT_EQ(h.run(1, "CREATE INDEX ti ON t (v)"), "C:CREATE INDEX Z:I");
  EXPECT_EQ(h.run(2, "CREATE INDEX ti ON t (v)"), "C:CREATE INDEX Z:I");
  EXPECT_EQ(h.run(2, "DROP INDEX ti"), "C:DROP INDEX Z:I");
  EXPECT_EQ(h.run(2, "DROP INDEX ti"), "E:42704 Z:I");
  EXPECT_EQ(h.run(1, "DROP INDEX ti"), "C:DROP INDEX Z:I");

  // A third session has no such table, and a name in pg_temp finds no
  // permanent one.
  h.open(3);
  EXPECT_EQ(h.ask(3, "SELECT * FROM t"), "E:42P01");
  EXPECT_EQ(h.run(3, "CREATE TABLE t (a int)"), "C:CREATE TABLE Z:I");
  EXPECT_EQ(h.ask(3, "SELECT * FROM pg_temp.t"), "E:42P01");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM t"), "2");

  // The catalogues show each table in its session's schema.
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'pg_temp_%'"), "2");
  EXPECT_EQ(h.ask(1, "SELECT string_agg(c.relpersistence || ':' || (n.nspname LIKE 'pg_temp_%')::text, ',' "
                     "ORDER BY c.relpersistence) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                     "WHERE c.relname IN ('t', 't_pkey', 't_id_seq')"),
            "p:false,t:true,t:true,t:true,t:true,t:true,t:true");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM pg_class WHERE relname = 't' AND pg_table_is_visible(oid)"), "1");
  EXPECT_EQ(h.ask(1, "SELECT relnamespace::regnamespace::text LIKE 'pg_temp_%' FROM pg_class WHERE oid = 't'::regclass"),
            "t");
  EXPECT_EQ(h.ask(1, "SELECT string_agg(table_type || ':' || (table_schema LIKE 'pg_temp_%')::text, ',' "
                     "ORDER BY table_type, table_schema LIKE 'pg_temp_%') FROM information_schema.tables WHERE table_name = 't'"),
            "BASE TABLE:false,BASE TABLE:true,LOCAL TEMPORARY:true");
}

TEST(TempTables, ATempTableShadowsAPermanentOneOfItsName) {
  TwoSessions h;
  h.run(1, "CREATE TABLE t (a int PRIMARY KEY); INSERT INTO t VALUES (1)");
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE t (a int PRIMARY KEY)"), "C:CREATE TABLE Z:I");
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE t (b int)"), "E:42P07 Z:I");
  h.run(1, "INSERT INTO t VALUES (2), (3)");
  EXPECT_EQ(h.ask(1, "SELECT string_agg(a::text, ',' ORDER BY a) FROM t"), "2,3");
  EXPECT_EQ(h.ask(2, "SELECT string_agg(a::text, ',') FROM t"), "1");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM pg_class WHERE relname = 't' AND NOT pg_table_is_visible(oid)"), "1");
  EXPECT_EQ(h.ask(2, "SELECT 't'::regclass::text"), "t");
  // A search_path that names pg_temp after public finds the permanent one.
  h.run(1, "SET search_path = public, pg_temp");
  EXPECT_EQ(h.ask(1, "SELECT string_agg(a::text, ',') FROM t"), "1");
  h.run(1, "RESET search_path");
  // DROP finds the temporary one first, and the permanent one shows again.
  EXPECT_EQ(h.run(1, "DROP TABLE t"), "C:DROP TABLE Z:I");
  EXPECT_EQ(h.ask(1, "SELECT a FROM t"), "1");
}

TEST(TempTables, TheEndOfTheSessionDropsThem) {
  TwoSessions h;
  h.run(1, "CREATE TEMP TABLE gone (id serial PRIMARY KEY); CREATE INDEX ON gone (id); INSERT INTO gone DEFAULT VALUES");
  h.run(1, "CREATE TEMP VIEW gone_view AS SELECT * FROM gone");
  EXPECT_EQ(h.ask(2, "SELECT count(*) FROM pg_class WHERE relname LIKE 'gone%'"), "5");
  h.step("disconnect", 1, Value());
  EXPECT_EQ(h.ask(2, "SELECT count(*) FROM pg_class WHERE relname LIKE 'gone%'"), "0");
  EXPECT_EQ(h.ask(2, "SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'pg_temp_%'"), "0");
  // The names are free again, also for a new session's own table.
  h.open(1);
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE gone (id serial PRIMARY KEY)"), "C:CREATE TABLE Z:I");
  EXPECT_EQ(h.ask(1, "SELECT nextval('gone_id_seq')"), "1");
  // DISCARD ALL drops them too, as in PostgreSQL.
  EXPECT_EQ(h.run(1, "DISCARD ALL"), "C:DISCARD ALL Z:I");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM pg_class WHERE relname LIKE 'gone%'"), "0");
}

TEST(TempTables, NothingOfThemReachesTheImageOrTheJournal) {
  TwoSessions h;
  h.run(1, "CREATE TABLE kept (a int)");
  h.run(1, "CREATE TEMP TABLE scratch (id serial PRIMARY KEY, a int)");
  h.run(1, "GRANT SELECT ON scratch TO PUBLIC");
  h.run(1, "CREATE TEMP VIEW scratch_view AS SELECT a FROM scratch");
  h.run(1, "CREATE VIEW over_scratch AS SELECT a FROM scratch");
  Value image = pg_library::f_im_checkpoint(h.state, Value::text("binary"));
  pg_library::f_im_durable(h.state);
  std::string journal;
  for (const char* sql : {"INSERT INTO kept VALUES (1)", "INSERT INTO scratch (a) VALUES (7), (8)",
                          "SELECT nextval('scratch_id_seq')", "INSERT INTO kept SELECT a FROM scratch WHERE a = 8"}) {
    h.run(1, sql);
    Value d = pg_library::f_im_durable(h.state);
    if (!d.is_list()) continue;
    ASSERT_FALSE(rt::truth(rt::item_at(d, pg_library::durable::kFullImage))) << sql;
    journal += rt::item_at(d, pg_library::durable::kJournal).bytes_view();
  }
  Harness again;
  pg_library::f_im_restore(again.state, image);
  pg_library::f_im_replay(again.state, Value::bytes(journal));
  again.open(1);
  EXPECT_EQ(values(again.send(1, query("SELECT string_agg(a::text, ',' ORDER BY a) FROM kept"))), "1,8");
  EXPECT_EQ(values(again.send(1, query("SELECT count(*) FROM pg_class WHERE relname LIKE '%scratch%'"))), "0");
  EXPECT_EQ(values(again.send(1, query("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'pg_temp%'"))), "0");
  EXPECT_EQ(values(again.send(1, query("CREATE TEMP TABLE scratch (a int); SELECT 1"))), "1");
}

TEST(TempTables, OnCommitActions) {
  TwoSessions h;
  // ON COMMIT DROP: gone at the commit of its transaction, kept by none.
  h.run(1, "BEGIN; CREATE TEMP TABLE d (a serial) ON COMMIT DROP; INSERT INTO d DEFAULT VALUES");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM d"), "1");
  h.run(1, "COMMIT");
  EXPECT_EQ(h.ask(1, "SELECT * FROM d"), "E:42P01");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM pg_class WHERE relname LIKE 'd%'"), "0");
  // ON COMMIT DELETE ROWS: every commit empties it, its indexes too.
  h.run(1, "CREATE TEMP TABLE r (a int PRIMARY KEY) ON COMMIT DELETE ROWS");
  h.run(1, "INSERT INTO r VALUES (1)");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM r"), "0");
  h.run(1, "BEGIN; INSERT INTO r VALUES (1), (2)");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM r WHERE a = 2"), "1");
  h.run(1, "COMMIT");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM r"), "0");
  EXPECT_EQ(h.run(1, "INSERT INTO r VALUES (1)"), "C:INSERT 0 1 Z:I");
  // Kept rows may not reference rows a commit deletes.
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE keeps (a int REFERENCES r)"), "E:0A000 Z:I");
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE goes (a int REFERENCES r) ON COMMIT DELETE ROWS"), "C:CREATE TABLE Z:I");
  // A rolled-back ON COMMIT DROP table is gone with its transaction.
  h.run(1, "BEGIN; CREATE TEMP TABLE x (a int) ON COMMIT DROP; ROLLBACK");
  EXPECT_EQ(h.ask(1, "SELECT * FROM x"), "E:42P01");
  // A partitioned table's DELETE ROWS leaves its partitions' rows: each
  // partition keeps or deletes them by its own action.
  h.run(1, "CREATE TEMP TABLE parted (a int) PARTITION BY LIST (a) ON COMMIT DELETE ROWS");
  h.run(1, "CREATE TEMP TABLE parted_1 PARTITION OF parted FOR VALUES IN (1)");
  h.run(1, "CREATE TEMP TABLE parted_3 PARTITION OF parted FOR VALUES IN (3) ON COMMIT DELETE ROWS");
  EXPECT_EQ(h.run(1, "CREATE TABLE parted_2 PARTITION OF parted FOR VALUES IN (2)"), "E:42809 Z:I");
  h.run(1, "BEGIN; INSERT INTO parted VALUES (1), (3)");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM parted_1"), "1");
  h.run(1, "COMMIT");
  EXPECT_EQ(h.ask(1, "SELECT a FROM parted"), "1");
  // Its DROP takes them with it.
  h.run(1, "BEGIN; CREATE TEMP TABLE dparted (a int) PARTITION BY LIST (a) ON COMMIT DROP");
  h.run(1, "CREATE TEMP TABLE dparted_1 PARTITION OF dparted FOR VALUES IN (1); COMMIT");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM pg_class WHERE relname LIKE 'dparted%'"), "0");
  // PRESERVE ROWS keeps them, and only a temporary table takes the clause.
  h.run(1, "CREATE TEMP TABLE p (a int) ON COMMIT PRESERVE ROWS; INSERT INTO p VALUES (1)");
  EXPECT_EQ(h.ask(1, "SELECT count(*) FROM p"), "1");
  EXPECT_EQ(h.run(1, "CREATE TABLE q (a int) ON COMMIT DELETE ROWS"), "E:42P16 Z:I");
}

TEST(TempTables, RefusedAsPostgresRefusesThem) {
  TwoSessions h;
  h.run(1, "CREATE TABLE perm (a int PRIMARY KEY); CREATE TEMP TABLE tmp (a int PRIMARY KEY)");
  h.run(1, "CREATE TABLE parted (a int) PARTITION BY LIST (a)");
  struct Case {
    const char* sql;
    const char* state;
  };
  for (const Case& c : {Case{"CREATE TABLE f (a int REFERENCES tmp)", "42P16"},
                        Case{"CREATE TEMP TABLE f (a int REFERENCES perm)", "42P16"},
                        Case{"CREATE TEMP TABLE f PARTITION OF parted FOR VALUES IN (1)", "42809"},
                        Case{"CREATE MATERIALIZED VIEW m AS SELECT * FROM tmp", "0A000"},
                        Case{"CREATE TEMP SEQUENCE s", "42601"}}) {
    EXPECT_EQ(h.run(1, c.sql), std::string("E:") + c.state + " Z:I") << c.sql;
  }
  EXPECT_EQ(h.run(1, "CREATE TEMP TABLE f (a int REFERENCES tmp)"), "C:CREATE TABLE Z:I");
  // UNLOGGED makes a plain table that every session sees.
  h.run(1, "CREATE UNLOGGED TABLE u (a int)");
  EXPECT_EQ(h.ask(2, "SELECT relpersistence FROM pg_class WHERE relname = 'u'"), "p");
  // A view over a temporary table is temporary, with PostgreSQL's notice.
  EXPECT_EQ(h.run(1, "CREATE VIEW v AS SELECT * FROM tmp"), "N:00000 C:CREATE VIEW Z:I");
  EXPECT_EQ(h.ask(2, "SELECT * FROM v"), "E:42P01");
}

}  // namespace
}  // namespace server_test
