// Catalogue changes reach the journal as records, not as full images: a
// database item that runs DDL, beside and inside transactions with DML, and
// is closed without a checkpoint reopens from its image and journal with
// the same catalogue and rows (compared by the text image of both engines),
// and a journal cut at any record boundary, or one byte short of it, opens
// to the state the engine had after that record's step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sql/library/library.h"
#include "sql/storage/image.h"
#include "sql/storage/storage.h"
#include "tests/sql_server/wire_client.h"
#include "value/cbor.h"
#include "value/node.h"

namespace pg_library {
namespace {

using rt::Value;

Value entropy() { return Value::bytes(std::string(32, '\x2a')); }
Value clock() { return Value::integer(1765000000000000); }
Value T(std::string_view s) { return Value::text(s); }

Value call(std::initializer_list<Value> items) { return f_pg_library(Value::list(items)); }

std::string dump(const Value& state) {
  return std::string(f_im_checkpoint(state, T("text")).bytes_view());
}

std::string error_of(const Value& result) {
  const Value& e = get(get(result, library_result::kPayload), report::kError);
  return e.is_null() ? "" : std::string(get(e, report_error::kSqlstate).text_view());
}

// A database item kept as a host keeps it in files: an image and the
// journal records appended since, with the dump after every record.
struct Item {
  Value state;
  Value image;
  std::string journal;
  std::vector<size_t> ends;          // the journal's length after each record
  std::vector<std::string> dumps;    // the engine's dump at each end
  std::string image_dump;

  explicit Item(const Value& from_image = Value()) {
    Value opened = call({T("open"), Value(), T("postgres"), from_image, Value(), clock(), entropy()});
    state = get(opened, library_result::kState);
    image = from_image;
  }
  void checkpoint() {
    image = get(call({T("checkpoint"), state}), library_result::kPayload);
    image_dump = dump(state);
    journal.clear();
    ends.clear();
    dumps.clear();
  }
  void keep(const Value& result, std::string_view what) {
    const Value& durable = get(result, library_result::kDurable);
    if (durable.is_null()) return;
    ASSERT_FALSE(rt::truth(get(durable, durable::kFullImage))) << what << " asked for a full image";
    journal += get(durable, durable::kJournal).bytes_view();
    ends.push_back(journal.size());
    dumps.push_back(dump(state));
  }
  // A statement, or one of the words "begin", "commit", "rollback".
  Value run(std::string_view sql) {
    Value result;
    if (sql == "begin" || sql == "commit" || sql == "rollback") {
      result = call({T(sql), state, T(""), Value::list(), clock(), entropy()});
    } else {
      result = call({T("query"), state, T(sql), Value::list(), clock(), entropy()});
    }
    keep(result, sql);
    return result;
  }
  size_t record_size_of(std::string_view sql) {
    size_t before = journal.size();
    EXPECT_EQ(error_of(run(sql)), "") << sql;
    return journal.size() - before;
  }
  Value reopen(size_t journal_bytes) const {
    Value opened = call({T("open"), Value(), T("postgres"), image, Value::bytes(journal.substr(0, journal_bytes)),
                         clock(), entropy()});
    EXPECT_TRUE(get(get(opened, library_result::kPayload), report::kError).is_null());
    return get(opened, library_result::kState);
  }
};

Value query(const Value& state, std::string_view sql) {
  return call({T("query"), state, T(sql), Value::list(), clock(), entropy()});
}

// Each step is a statement or a transaction word; `error` is the SQLSTATE
// the step must answer with, "" for success.
struct Step {
  const char* sql;
  const char* error;
};

const Step kSteps[] = {
    {"CREATE TABLE a (id int PRIMARY KEY, note text)", ""},
    {"INSERT INTO a SELECT g, 'n' || g FROM generate_series(1, 40) g", ""},
    {"CREATE INDEX a_note ON a (note)", ""},
    {"ALTER TABLE a ADD COLUMN extra int DEFAULT 7", ""},
    // DDL inside a transaction with DML before and after it.
    {"begin", ""},
    {"INSERT INTO a VALUES (100, 'x')", ""},
    {"ALTER TABLE a RENAME COLUMN note TO remark", ""},
    {"UPDATE a SET extra = 8 WHERE id < 10", ""},
    {"DELETE FROM base WHERE x > 90", ""},
    {"commit", ""},
    {"CREATE FUNCTION plus_one(int) RETURNS int AS 'SELECT $1 + 1' LANGUAGE sql IMMUTABLE", ""},
    {"CREATE ROLE reader", ""},
    {"GRANT SELECT ON a TO reader", ""},
    // A rolled-back transaction of DDL and DML leaves nothing.
    {"begin", ""},
    {"DROP TABLE base", ""},
    {"CREATE TABLE gone (x int)", ""},
    {"INSERT INTO gone VALUES (1)", ""},
    {"rollback", ""},
    // DML on an untouched table in the transaction that creates another.
    {"begin", ""},
    {"DELETE FROM base WHERE x % 2 = 0", ""},
    {"CREATE TABLE d (y int)", ""},
    {"INSERT INTO d VALUES (5), (6)", ""},
    {"commit", ""},
    {"ALTER TABLE base ALTER COLUMN x TYPE bigint", ""},
    {"INSERT INTO base VALUES (1001)", ""},
    {"CREATE SEQUENCE s START 10", ""},
    {"SELECT nextval('s')", ""},
    {"begin", ""},
    {"CREATE TABLE b (x bigint, y bigint)", ""},
    {"INSERT INTO b SELECT x, x * 2 FROM base WHERE x < 20", ""},
    {"commit", ""},
    {"CREATE UNIQUE INDEX b_x ON b (x)", ""},
    {"ALTER TABLE a DROP COLUMN extra", ""},
    {"CREATE VIEW big AS SELECT x FROM base WHERE x > 50", ""},
    {"CREATE TYPE mood AS ENUM ('sad', 'ok')", ""},
    {"CREATE TABLE moods (m mood)", ""},
    {"INSERT INTO moods VALUES ('ok')", ""},
    {"REVOKE SELECT ON a FROM reader", ""},
    {"DROP ROLE reader", ""},
    {"TRUNCATE d", ""},
    {"DROP TABLE a", ""},
    // A failed DDL statement changes nothing.
    {"CREATE TABLE b (x int)", "42P07"},
    {"INSERT INTO b VALUES (1)", "23505"},
    {"CREATE INDEX base_x ON base (x)", ""},
    // Left open when the item closes: not durable.
    {"begin", ""},
    {"CREATE TABLE pending (x int)", ""},
};

// The item's base table, in the image, with 100 rows.
Item base_item() {
  Item item;
  EXPECT_EQ(error_of(item.run("CREATE TABLE base (x int, label text)")), "");
  EXPECT_EQ(error_of(item.run("INSERT INTO base SELECT g, 'row ' || g FROM generate_series(1, 100) g")), "");
  item.checkpoint();
  return item;
}

TEST(CatalogueJournal, DdlReopensFromTheJournalWithoutAnImage) {
  Item item = base_item();
  for (const Step& s : kSteps) EXPECT_EQ(error_of(item.run(s.sql)), s.error) << s.sql;
  ASSERT_FALSE(item.dumps.empty());
  const std::string committed = item.dumps.back();
  const std::string image_before = std::string(item.image.bytes_view());
  item.keep(call({T("close"), item.state, clock()}), "close");
  EXPECT_EQ(std::string(item.image.bytes_view()), image_before) << "nothing asked for a checkpoint";

  Value again = item.reopen(item.journal.size());
  EXPECT_EQ(dump(again), committed);
  // The indexes were built again over the rows the journal left.
  EXPECT_EQ(error_of(query(again, "INSERT INTO b VALUES (3, 0)")), "23505");
  EXPECT_EQ(error_of(query(again, "INSERT INTO b VALUES (1000, 0)")), "");
  Value found = query(again, "SELECT count(*) FROM base WHERE x = 1001");
  EXPECT_TRUE(rt::deep_equal(get(get(found, library_result::kPayload), report::kRows), Value::list({Value::list({T("1")})})));
  EXPECT_EQ(error_of(query(again, "SELECT * FROM pending")), "42P01");
  EXPECT_EQ(error_of(query(again, "SELECT plus_one(1), nextval('s')")), "");
}

TEST(CatalogueJournal, ACutJournalOpensToTheStateOfItsLastWholeRecord) {
  Item item = base_item();
  for (const Step& s : kSteps) item.run(s.sql);
  ASSERT_GT(item.ends.size(), 20u);
  for (size_t k = 0; k < item.ends.size(); ++k) {
    const size_t end = item.ends[k];
    EXPECT_EQ(dump(item.reopen(end)), item.dumps[k]) << "record " << k;
    const std::string& before = k == 0 ? item.image_dump : item.dumps[k - 1];
    EXPECT_EQ(dump(item.reopen(end - 1)), before) << "record " << k << " torn";
  }
}

// A DDL statement's record holds the catalogue and what the statement
// wrote, never the rows of the tables it left alone.
TEST(CatalogueJournal, ARecordDoesNotGrowWithTheRowsOfOtherTables) {
  struct Sizes {
    size_t create_index, create_table, rewrite, options, rename, drop;
  };
  auto sizes = [](int rows) {
    Item item;
    item.run("CREATE TABLE big (x int, pad text)");
    item.run("CREATE TABLE small (x int)");
    item.run("INSERT INTO small VALUES (1), (2)");
    item.run("INSERT INTO big SELECT g, repeat('p', 40) FROM generate_series(1, " + std::to_string(rows) + ") g");
    item.checkpoint();
    Sizes s;
    s.create_index = item.record_size_of("CREATE INDEX big_x ON big (x)");
    s.create_table = item.record_size_of("CREATE TABLE other (y int)");
    s.rewrite = item.record_size_of("ALTER TABLE small ADD COLUMN z int DEFAULT 3");
    // An ALTER of the loaded table that leaves its stored values alone.
    s.options = item.record_size_of("ALTER TABLE big SET (fillfactor = 70)");
    s.rename = item.record_size_of("ALTER TABLE big RENAME COLUMN pad TO filler");
    // The rows a transaction deleted from a table it then dropped.
    for (const char* sql : {"begin", "DELETE FROM big", "DROP TABLE big"}) item.run(sql);
    s.drop = item.record_size_of("commit");
    return s;
  };
  Sizes few = sizes(10), many = sizes(2000);
  // Only the tables' next ctids differ, by a few bytes each.
  EXPECT_LT(many.create_index, few.create_index + 16);
  EXPECT_LT(many.create_table, few.create_table + 16);
  EXPECT_LT(many.rewrite, few.rewrite + 16);
  EXPECT_LT(many.options, few.options + 16);
  EXPECT_LT(many.rename, few.rename + 16);
  EXPECT_LT(many.drop, few.drop + 16);
  EXPECT_LT(many.create_index, 20000u);
}

// ALTERs that leave the stored values alone, among DML of the same
// transactions and rewrites that change the values: the journal notes the
// row changes of such a table one by one, and carries a rewritten one
// whole. Every record reopens to the live state, from the image it follows
// and from a checkpoint taken midway.
const Step kMetadataSteps[] = {
    {"CREATE TABLE pt (id int, note text) PARTITION BY RANGE (id)", ""},
    {"CREATE TABLE pt_1 PARTITION OF pt FOR VALUES FROM (1) TO (101)", ""},
    {"INSERT INTO pt SELECT x, label FROM base", ""},
    {"ALTER TABLE pt_1 SET (parallel_workers = 0)", ""},
    {"ALTER TABLE base SET (fillfactor = 70)", ""},
    // Rows written before and after the ALTER in its transaction, the
    // ALTER's table among them: deleted, updated, inserted again.
    {"begin", ""},
    {"INSERT INTO base VALUES (200, 'new')", ""},
    {"DELETE FROM base WHERE x = 5", ""},
    {"ALTER TABLE base RENAME COLUMN label TO tag", ""},
    {"DELETE FROM base WHERE x = 200", ""},
    {"UPDATE base SET tag = 'changed' WHERE x < 4", ""},
    {"ALTER TABLE base ALTER COLUMN x SET STATISTICS 50", ""},
    {"INSERT INTO base VALUES (201, 'later')", ""},
    {"commit", ""},
    {"ALTER TABLE base RESET (fillfactor)", ""},
    {"ALTER TABLE base RENAME TO renamed", ""},
    // A rewrite of the values after a metadata ALTER in one transaction.
    {"begin", ""},
    {"ALTER TABLE renamed SET (fillfactor = 50)", ""},
    {"DELETE FROM renamed WHERE x = 6", ""},
    {"ALTER TABLE renamed ADD COLUMN extra int DEFAULT 9", ""},
    {"INSERT INTO renamed VALUES (202, 'third', 1)", ""},
    {"commit", ""},
    // A rolled-back metadata ALTER leaves the rows it held as they were.
    {"begin", ""},
    {"ALTER TABLE renamed SET (fillfactor = 60)", ""},
    {"DELETE FROM renamed WHERE x < 50", ""},
    {"rollback", ""},
    {"DELETE FROM renamed WHERE x = 7", ""},
    {"CREATE TABLE pt_2 (id int, note text)", ""},
    {"INSERT INTO pt_2 VALUES (150, 'attached')", ""},
    {"checkpoint", ""},
    {"ALTER TABLE pt ATTACH PARTITION pt_2 FOR VALUES FROM (101) TO (201)", ""},
    {"CREATE TABLE pt_3 PARTITION OF pt FOR VALUES FROM (201) TO (301)", ""},
    {"begin", ""},
    {"INSERT INTO pt VALUES (250, 'routed'), (160, 'second')", ""},
    {"ALTER TABLE pt DETACH PARTITION pt_1", ""},
    {"DELETE FROM pt_1 WHERE id > 90", ""},
    {"UPDATE pt SET note = 'seen' WHERE id = 150", ""},
    {"commit", ""},
    {"ALTER TABLE pt_1 RENAME TO loose", ""},
    {"INSERT INTO loose VALUES (500, 'outside')", ""},
    {"begin", ""},
    {"DELETE FROM pt_2 WHERE id = 150", ""},
    {"INSERT INTO loose VALUES (501, 'dropped')", ""},
    {"ALTER TABLE pt DETACH PARTITION pt_2", ""},
    {"DROP TABLE loose", ""},
    {"INSERT INTO pt_2 VALUES (151, 'left')", ""},
    {"commit", ""},
};

TEST(CatalogueJournal, MetadataAltersReopenToTheLiveStateAfterEveryRecord) {
  Item item = base_item();
  for (const Step& s : kMetadataSteps) {
    if (std::string_view(s.sql) == "checkpoint") {
      item.checkpoint();
      continue;
    }
    EXPECT_EQ(error_of(item.run(s.sql)), s.error) << s.sql;
  }
  ASSERT_GE(item.ends.size(), 5u);
  for (size_t k = 0; k < item.ends.size(); ++k) {
    EXPECT_EQ(dump(item.reopen(item.ends[k])), item.dumps[k]) << "record " << k << " after the checkpoint";
  }
  // The same steps without the checkpoint: every record from the first image.
  Item whole = base_item();
  for (const Step& s : kMetadataSteps) {
    if (std::string_view(s.sql) != "checkpoint") whole.run(s.sql);
  }
  for (size_t k = 0; k < whole.ends.size(); ++k) {
    EXPECT_EQ(dump(whole.reopen(whole.ends[k])), whole.dumps[k]) << "record " << k;
  }
  EXPECT_EQ(whole.dumps.back(), item.dumps.back());
  Value again = whole.reopen(whole.journal.size());
  Value counted = query(again, "SELECT count(*), sum(x) FROM renamed");
  Value live = query(whole.state, "SELECT count(*), sum(x) FROM renamed");
  EXPECT_TRUE(rt::deep_equal(get(get(counted, library_result::kPayload), report::kRows),
                             get(get(live, library_result::kPayload), report::kRows)));
}

// The commits of one step share its record: a row change noted before a
// later commit of the same step rewrote its table is among that table's
// carried rows already, and replay writes it once.
TEST(CatalogueJournal, ACommitBeforeARewriteInTheSameStepIsReplayedOnce) {
  server_test::Harness h;
  h.open(1);
  h.send(1, server_test::query("CREATE TABLE t (a int)"));
  h.send(1, server_test::query("INSERT INTO t VALUES (0)"));
  Value image = f_im_checkpoint(h.state, T("binary"));
  f_im_durable(h.state);
  std::string journal;
  for (const char* sql : {"INSERT INTO t VALUES (1); COMMIT; ALTER TABLE t ADD COLUMN b int DEFAULT 2; "
                          "INSERT INTO t VALUES (3, 4)",
                          "DELETE FROM t WHERE a = 0; COMMIT; CREATE INDEX t_a ON t (a); COMMIT; "
                          "INSERT INTO t VALUES (5, 6)"}) {
    EXPECT_EQ(server_test::summary(h.send(1, server_test::query(sql))).find("E:"), std::string::npos) << sql;
    Value durable = f_im_durable(h.state);
    ASSERT_TRUE(durable.is_list()) << sql;
    ASSERT_FALSE(rt::truth(get(durable, durable::kFullImage))) << sql;
    journal += get(durable, durable::kJournal).bytes_view();
  }
  server_test::Harness again;
  f_im_restore(again.state, image);
  f_im_replay(again.state, Value::bytes(journal));
  EXPECT_EQ(dump(again.state), dump(h.state));
  again.open(1);
  const std::string read = server_test::query("SELECT a, b FROM t ORDER BY a");
  EXPECT_EQ(server_test::summary(again.send(1, read)), server_test::summary(h.send(1, read)));
}

// Row versions of every width a table can give them (one, a few, more than
// a version gathers on the stack, more than fit beside a list's header), of arrays and of rows stored before ADD COLUMN, written before
// and after a checkpoint, updated and deleted: the item reopens from its
// image and journal, and from a later image alone, with the same rows, and
// reads them alike.
TEST(CatalogueJournal, RowsOfEveryWidthReopenAsTheyWere) {
  auto wide = [](const char* name, int columns) {
    std::string create = std::string("CREATE TABLE ") + name + " (";
    std::string insert = std::string("INSERT INTO ") + name + " SELECT ";
    for (int c = 0; c < columns; ++c) {
      create += (c ? ", c" : "c") + std::to_string(c) + (c % 3 == 2 ? " text" : " int");
      insert += (c ? ", " : "") + (c % 3 == 2 ? "'t' || g || '.' || " + std::to_string(c) : "g * " + std::to_string(c + 1));
    }
    return std::vector<std::string>{create + ")", insert + " FROM generate_series(1, 5) g"};
  };
  std::vector<std::string> before = {
      "CREATE TABLE one (x int PRIMARY KEY)",
      "INSERT INTO one SELECT g FROM generate_series(1, 6) g",
      "CREATE TABLE arr (id int, tags text[], m int[])",
      "INSERT INTO arr VALUES (1, ARRAY['a', 'b'], ARRAY[1, 2]), (2, NULL, '{}'), (3, '{x}', ARRAY[[1, 2], [3, 4]])",
      "CREATE TABLE narrow (id int PRIMARY KEY, v text)",
      "INSERT INTO narrow SELECT g, 'v' || g FROM generate_series(1, 5) g",
  };
  for (const char* name : {"w14", "w15", "w62", "w70"}) {
    for (std::string& sql : wide(name, std::atoi(name + 1))) before.push_back(sql);
  }
  const std::vector<std::string> after = {
      "ALTER TABLE narrow ADD COLUMN d int DEFAULT 9",
      "ALTER TABLE narrow ADD COLUMN e text",
      "INSERT INTO narrow VALUES (6, 'v6', 1, 'e6')",
      "UPDATE narrow SET e = 'u' || id WHERE id % 2 = 0",
      "CREATE UNIQUE INDEX narrow_d ON narrow (id, d)",
      "DELETE FROM one WHERE x > 4",
      "UPDATE one SET x = x + 10 WHERE x = 2",
      "UPDATE arr SET tags = tags || 'z'::text WHERE id < 3",
      "UPDATE w62 SET c0 = -c0, c61 = c61 + 1 WHERE c1 > 4",
      "DELETE FROM w70 WHERE c0 = 3",
      "INSERT INTO w70 SELECT * FROM w70 WHERE c0 = 2",
      "UPDATE w14 SET c13 = 0",
      "INSERT INTO w15 (c0, c14) VALUES (99, 98)",
  };
  const char* reads[] = {
      "SELECT * FROM one ORDER BY x",
      "SELECT id, tags, m, array_length(tags, 1) FROM arr ORDER BY id",
      "SELECT * FROM narrow ORDER BY id",
      "SELECT n FROM narrow n ORDER BY id",
      "SELECT * FROM w14 ORDER BY c0",
      "SELECT * FROM w15 ORDER BY c0",
      "SELECT c0, c1, c60, c61 FROM w62 ORDER BY c0",
      "SELECT w70 FROM w70 ORDER BY c0",
  };
  Item item;
  for (const std::string& sql : before) ASSERT_EQ(error_of(item.run(sql)), "") << sql;
  item.checkpoint();
  for (const std::string& sql : after) ASSERT_EQ(error_of(item.run(sql)), "") << sql;
  const std::string committed = dump(item.state);
  std::vector<Value> answers;
  for (const char* sql : reads) {
    Value result = query(item.state, sql);
    ASSERT_EQ(error_of(result), "") << sql;
    answers.push_back(get(get(result, library_result::kPayload), report::kRows));
  }
  auto same_answers = [&](const Value& state, const char* how) {
    for (size_t i = 0; i < answers.size(); ++i) {
      Value result = query(state, reads[i]);
      EXPECT_TRUE(rt::deep_equal(get(get(result, library_result::kPayload), report::kRows), answers[i]))
          << how << ": " << reads[i];
    }
  };
  Value reopened = item.reopen(item.journal.size());
  EXPECT_EQ(dump(reopened), committed);
  same_answers(reopened, "from the image and journal");
  item.checkpoint();
  Value imaged = item.reopen(0);
  EXPECT_EQ(dump(imaged), committed);
  same_answers(imaged, "from the later image");
  // The reopened item writes on: its keys were built over the rows it read.
  EXPECT_EQ(error_of(query(imaged, "INSERT INTO one VALUES (12)")), "23505");
  EXPECT_EQ(error_of(query(imaged, "INSERT INTO narrow VALUES (7, 'v7')")), "");
}


namespace catalogue_bytes {

namespace node = rt::node;

// The catalogue node of a journal record (its 4-byte length aside).
Value record_catalogue(std::string_view record) {
  Value map = rt::decode(record.substr(4));
  const Value* found = node::map_find(map, "catalogue");
  return found ? *found : Value();
}

// The tables whose rows a record's catalogue carries.
CarriedTables carried_of(const Value& catalogue, std::vector<std::string>& names) {
  CarriedTables carried;
  for (const Value& database : node::seq_items(*node::map_find(catalogue, "databases"))) {
    const Value name = node::payload(*node::map_find(database, "name"));
    for (const Value& table : node::seq_items(*node::map_find(database, "tables"))) {
      if (node::is(*node::map_find(table, "rows"), node::NodeKind::Null)) continue;
      names.emplace_back(name.text_view());
      const std::string oid(node::payload(*node::map_find(table, "oid")).text_view());
      carried.tables.emplace_back(std::string_view(), std::stoll(oid));
    }
  }
  for (size_t i = 0; i < names.size(); ++i) carried.tables[i].first = names[i];
  std::sort(carried.tables.begin(), carried.tables.end());
  return carried;
}

// DDL of every kind over a catalogue of many tables, views, sequences,
// indexes, partitions and roles, with DML and transactions between, so that
// most entries of a record are those of the record before and some are
// changed under the same relation.
std::vector<std::string> workload() {
  std::vector<std::string> sql = {
      "CREATE ROLE r1", "CREATE ROLE r2 LOGIN", "CREATE SEQUENCE q START 5",
      "CREATE TABLE pt (k int, v text) PARTITION BY RANGE (k)",
      "CREATE TABLE pt_1 PARTITION OF pt FOR VALUES FROM (0) TO (100)",
  };
  for (int i = 0; i < 40; ++i) sql.push_back("CREATE TABLE t" + std::to_string(i) + " (id int PRIMARY KEY, v text)");
  const std::vector<std::string> more = {
      "INSERT INTO t2 VALUES (1, 'a'), (2, 'b')",
      "SELECT nextval('q')",
      "ALTER SEQUENCE q INCREMENT 2",
      "ALTER TABLE t2 ADD COLUMN c int DEFAULT 3",
      "CREATE INDEX t5_v ON t5 (v)",
      "ALTER TABLE t0 RENAME COLUMN v TO w",
      "ALTER TABLE t1 ADD CONSTRAINT pos CHECK (id > 0)",
      "CREATE VIEW v1 AS SELECT id, v FROM t2 WHERE id > 1",
      "GRANT SELECT ON t8 TO r1",
      "begin",
      "ALTER TABLE t8 ADD COLUMN d text",
      "INSERT INTO t8 VALUES (1, 'x', 'y')",
      "CREATE TABLE t_in (x int)",
      "commit",
      "begin",
      "ALTER TABLE t11 ADD COLUMN gone int",
      "CREATE INDEX t14_v ON t14 (v)",
      "rollback",
      "ALTER TABLE t11 ALTER COLUMN v SET DEFAULT 'dflt'",
      "ALTER TABLE t14 SET (fillfactor = 70)",
      "CREATE TABLE pt_2 (k int, v text)",
      "ALTER TABLE pt ATTACH PARTITION pt_2 FOR VALUES FROM (100) TO (200)",
      "INSERT INTO pt VALUES (5, 'p'), (150, 'q')",
      "ALTER TABLE t1 DROP CONSTRAINT pos",
      "DROP INDEX t5_v",
      "DROP TABLE t17",
      "DROP VIEW v1",
      "CREATE MATERIALIZED VIEW mv AS SELECT id FROM t2",
      "ALTER ROLE r2 SET search_path = public",
      "GRANT r1 TO r2",
      "ALTER TABLE t20 ALTER COLUMN id TYPE bigint",
      "CREATE TABLE t17 (id int PRIMARY KEY, v text)",
      "ALTER TABLE t2 DROP COLUMN c",
      "REVOKE SELECT ON t8 FROM r1",
      "CREATE TABLE after_all (x int REFERENCES t2 (id))",
      // Column, index, policy, trigger, owner, type, domain and partition
      // changes whose tables the record writes without their rows.
      "CREATE TABLE dk0 (id int, v text, n int)",
      "CREATE TABLE dk1 (id int PRIMARY KEY, v text)",
      "ALTER TABLE dk0 ALTER COLUMN v SET NOT NULL",
      "ALTER TABLE dk0 ALTER COLUMN v DROP NOT NULL",
      "ALTER TABLE dk0 RENAME TO dk0r",
      "CREATE INDEX dk1_v ON dk1 (v)",
      "ALTER INDEX dk1_v RENAME TO dk1_vv",
      "ALTER TABLE dk1 ENABLE ROW LEVEL SECURITY",
      "CREATE POLICY dp1 ON dk1 USING (id > 0)",
      "CREATE FUNCTION dtrg() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$",
      "CREATE TRIGGER dtr1 BEFORE INSERT ON dk1 FOR EACH ROW EXECUTE FUNCTION dtrg()",
      "ALTER TABLE dk1 ALTER COLUMN v SET STATISTICS 200",
      "TRUNCATE dk1",
      "INSERT INTO dk1 VALUES (1, 'a'), (2, 'b')",
      "ALTER TABLE dk1 OWNER TO r1",
      "CREATE TYPE dmood AS ENUM ('sad', 'ok')",
      "CREATE TABLE dk2 (id int, m dmood)",
      "ALTER TYPE dmood ADD VALUE 'happy'",
      "CREATE DOMAIN dposint AS int CHECK (VALUE > 0)",
      "CREATE TABLE dk3 (id dposint)",
      "ALTER DOMAIN dposint ADD CONSTRAINT small CHECK (VALUE < 1000)",
      "ALTER TABLE dk2 ADD PRIMARY KEY (id)",
      "ALTER TABLE dk1 ALTER COLUMN v DROP DEFAULT",
      "CREATE UNIQUE INDEX dk2_m ON dk2 (m, id)",
      "CREATE TABLE dk4 (id int)",
      "CREATE TABLE dk5 (id int)",
      "ALTER TABLE dk1 RESET (fillfactor)",
      "ANALYZE dk1",
      "ALTER TABLE dk1 DISABLE TRIGGER dtr1",
      "ALTER TABLE dk1 FORCE ROW LEVEL SECURITY",
      "ALTER POLICY dp1 ON dk1 USING (id > 1)",
      "DROP POLICY dp1 ON dk1",
      "DROP TRIGGER dtr1 ON dk1",
      "CREATE TABLE dpt (k int) PARTITION BY LIST (k)",
      "CREATE TABLE dpt_1 PARTITION OF dpt FOR VALUES IN (1)",
      "ALTER TABLE dpt DETACH PARTITION dpt_1",
      "GRANT UPDATE (v) ON dk1 TO r1",
      "ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO r1",
  };
  sql.insert(sql.end(), more.begin(), more.end());
  return sql;
}

// Whether a record's catalogue, if it has one, is with its tables named by
// OID put back (`entries`: those of the records before it) the encoding of
// the catalogue node built whole from `state`; false when it has none.
bool matches_whole(const Value& state, std::string_view record, const std::string& what, ReplayedEntries& entries) {
  Value catalogue = record_catalogue(record);
  if (catalogue.is_null()) return false;
  // The decoder reads canonical bytes only: the record's span is these.
  EXPECT_NE(record.find(rt::encode(catalogue)), std::string_view::npos) << what;
  Value expanded = f_im_expand_catalogue(state, catalogue, entries);
  std::vector<std::string> names;
  CarriedTables carried = carried_of(expanded, names);
  const std::string whole = rt::encode(f_im_catalogue(state, carried));
  EXPECT_TRUE(rt::encode(expanded) == whole) << what;
  return true;
}

// The tables of a record's catalogue named by OID alone, and those written
// whole.
std::pair<size_t, size_t> named_and_whole(const Value& catalogue) {
  std::pair<size_t, size_t> counts;
  for (const Value& database : node::seq_items(*node::map_find(catalogue, "databases"))) {
    for (const Value& table : node::seq_items(*node::map_find(database, "tables"))) {
      ++(node::is(table, node::NodeKind::Int) ? counts.first : counts.second);
    }
  }
  return counts;
}

// Every catalogue record's catalogue is byte for byte the encoding of the
// catalogue node built whole from the state the record was made in, and the
// journal replays to the state after each record.
TEST(CatalogueJournal, ARecordsCatalogueIsTheWholeCatalogueEncoded) {
  Item item = base_item();
  size_t catalogue_records = 0;
  ReplayedEntries entries;
  for (const std::string& sql : workload()) {
    const size_t before = item.journal.size();
    EXPECT_EQ(error_of(item.run(sql)), "") << sql;
    if (item.journal.size() == before) continue;
    if (matches_whole(item.state, std::string_view(item.journal).substr(before), sql, entries)) ++catalogue_records;
  }
  EXPECT_GT(catalogue_records, 60u);
  for (size_t k = 0; k < item.ends.size(); ++k) {
    EXPECT_EQ(dump(item.reopen(item.ends[k])), item.dumps[k]) << "record " << k;
  }
}

// Sessions' statements, each by its connection.
using SessionSteps = std::vector<std::pair<int64_t, const char*>>;

// Changes that another session's open transaction makes to a table whose
// entry a record names by OID are left out of the records written
// meanwhile and are in the one its commit writes, and a rollback leaves
// the entry as it was, though the table's record stays the same value
// between them: every record is the whole catalogue, and the journal
// replays to the live state.
struct SessionCase {
  const char* what;
  SessionSteps steps;
};

const SessionCase kSessionCases[] = {
    {"a constraint",
     {{1, "CREATE TABLE t (a int); CREATE TABLE u (x int)"},
      {1, "BEGIN; ALTER TABLE t ADD CONSTRAINT pos CHECK (a > 0)"},
      {2, "CREATE TABLE w (x int)"},
      {1, "COMMIT"},
      {2, "CREATE TABLE w2 (x int)"},
      {1, "BEGIN; ALTER TABLE t DROP CONSTRAINT pos"},
      {2, "CREATE TABLE w3 (x int)"},
      {1, "ROLLBACK"},
      {2, "CREATE TABLE w4 (x int)"}}},
    // The third session's snapshot keeps the ended versions in the catalogue.
    {"a drop and an index",
     {{1, "CREATE TABLE t (a int PRIMARY KEY); CREATE TABLE u (x int); CREATE TABLE v (y int)"},
      {1, "CREATE INDEX v_y ON v (y)"},
      {3, "BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT count(*) FROM u"},
      {1, "BEGIN; DROP TABLE u"},
      {2, "CREATE TABLE w (x int)"},
      {1, "ROLLBACK"},
      {2, "CREATE TABLE w2 (x int)"},
      {1, "BEGIN; DROP TABLE u; DROP INDEX v_y"},
      {2, "CREATE TABLE w3 (x int)"},
      {1, "COMMIT"},
      {2, "CREATE TABLE w4 (x int)"},
      {1, "BEGIN; CREATE TABLE later (z int)"},
      {2, "INSERT INTO t VALUES (1); CREATE TABLE w5 (x int)"},
      {1, "COMMIT"},
      {3, "COMMIT"},
      {2, "CREATE TABLE w6 (x int)"}}},
};

TEST(CatalogueJournal, AnOpenTransactionsChangeShowsInTheRecordOfItsCommit) {
  for (const SessionCase& c : kSessionCases) {
    server_test::Harness h;
    for (int64_t conn : {1, 2, 3}) h.open(conn);
    Value image = f_im_checkpoint(h.state, T("binary"));
    f_im_durable(h.state);
    std::string journal;
    size_t catalogue_records = 0;
    ReplayedEntries entries;
    for (const auto& [conn, sql] : c.steps) {
      EXPECT_EQ(server_test::summary(h.send(conn, server_test::query(sql))).find("E:"), std::string::npos)
          << c.what << ": " << sql;
      Value durable = f_im_durable(h.state);
      if (!durable.is_list()) continue;
      const size_t before = journal.size();
      journal += get(durable, durable::kJournal).bytes_view();
      if (matches_whole(h.state, std::string_view(journal).substr(before), sql, entries)) ++catalogue_records;
    }
    EXPECT_GE(catalogue_records, 5u) << c.what;
    server_test::Harness again;
    f_im_restore(again.state, image);
    f_im_replay(again.state, Value::bytes(journal));
    EXPECT_EQ(dump(again.state), dump(h.state)) << c.what;
  }
}

// A record names by OID the tables whose entries the record before it
// wrote, whether an earlier record or the image holds them: the journal
// reopens to the live state from the image before those records and from
// a later one that left them in the journal, and a journal replayed onto
// an image without the tables it names fails to open.
TEST(CatalogueJournal, TablesNamedByOidReopenFromEveryImage) {
  Item item = base_item();
  const Value empty_image = item.image;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(error_of(item.run("CREATE TABLE n" + std::to_string(i) + " (id int PRIMARY KEY, v text)")), "");
  }
  EXPECT_EQ(error_of(item.run("INSERT INTO n3 VALUES (1, 'a'), (2, 'b')")), "");
  // An image taken while the journal goes on, as when a host stops between
  // writing an image and cutting its journal.
  const Value later_image = get(call({T("checkpoint"), item.state}), library_result::kPayload);
  const std::string later_dump = dump(item.state);
  const size_t kept_until = item.journal.size();
  const char* const after[] = {"CREATE TABLE m (x int)", "ALTER TABLE n3 ADD COLUMN z int DEFAULT 7",
                               "INSERT INTO n5 VALUES (5, 'e')", "DROP TABLE n7",
                               "CREATE INDEX n2_v ON n2 (v)", "ALTER TABLE n4 RENAME TO n4r"};
  size_t named_records = 0;
  for (const char* sql : after) {
    const size_t before = item.journal.size();
    EXPECT_EQ(error_of(item.run(sql)), "") << sql;
    Value catalogue = record_catalogue(std::string_view(item.journal).substr(before));
    if (catalogue.is_null()) continue;
    auto [named, whole] = named_and_whole(catalogue);
    EXPECT_GE(named, 10u) << sql;
    EXPECT_LE(whole, 3u) << sql;
    ++named_records;
  }
  EXPECT_GE(named_records, 5u);
  const std::string live = dump(item.state);
  for (const Value& image : {empty_image, later_image}) {
    Value opened =
        call({T("open"), Value(), T("postgres"), image, Value::bytes(item.journal), clock(), entropy()});
    ASSERT_TRUE(get(get(opened, library_result::kPayload), report::kError).is_null());
    EXPECT_EQ(dump(get(opened, library_result::kState)), live);
  }
  // The records after the later image alone, onto it and onto an image
  // that lacks their tables.
  const std::string tail = item.journal.substr(kept_until);
  Value onto_later = call({T("open"), Value(), T("postgres"), later_image, Value::bytes(tail), clock(), entropy()});
  ASSERT_TRUE(get(get(onto_later, library_result::kPayload), report::kError).is_null());
  EXPECT_EQ(dump(get(onto_later, library_result::kState)), live);
  EXPECT_NE(later_dump, live);
  EXPECT_ANY_THROW(call({T("open"), Value(), T("postgres"), empty_image, Value::bytes(tail), clock(), entropy()}));
}

}  // namespace catalogue_bytes

}  // namespace
}  // namespace pg_library
