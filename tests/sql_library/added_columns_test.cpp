// Columns added to tables that already hold rows: the stored rows are left
// as they were, narrower than the table, and every reader takes the missing
// columns as null, or as the constant default they were added with. Two
// databases run the same statements, one over tables given their columns
// afterwards by ADD COLUMN (partly inside a transaction with rows written
// before and after), one over tables made with them; every answer, notices
// included, is the same in both, also after each is reopened from its image
// alone and from its image with the journal since.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_library/cases.h"

namespace ex {
namespace {

// A database item with its last image and the journal written since.
struct Item {
  Value state;
  Value image;
  std::string journal;

  Item() {
    Value opened = f_pg_library(L({T("open"), Value(), T("postgres"), Value(), Value(), clock(), entropy()}));
    state = get(opened, library_result::kState);
  }
  Value call(const std::string& word, const std::string& sql) {
    Value result = f_pg_library(L({T(word.c_str()), state, T(sql.c_str()), Value::list(), clock(), entropy()}));
    const Value& durable = get(result, library_result::kDurable);
    if (!durable.is_null()) {
      EXPECT_FALSE(rt::truth(get(durable, durable::kFullImage))) << sql;
      journal += get(durable, durable::kJournal).bytes_view();
    }
    return get(result, library_result::kPayload);
  }
  void checkpoint() {
    image = get(f_pg_library(L({T("checkpoint"), state})), library_result::kPayload);
    journal.clear();
  }
  void reopen(bool with_journal) {
    if (!with_journal) checkpoint();
    Value opened = f_pg_library(L({T("open"), Value(), T("postgres"), image,
                                   with_journal ? Value::bytes(journal) : Value(), clock(), entropy()}));
    ASSERT_TRUE(get(get(opened, library_result::kPayload), report::kError).is_null());
    state = get(opened, library_result::kState);
    checkpoint();
  }
  // The answer and its notices, as cases.h writes them.
  std::string answer(const std::string& sql) {
    const bool word = sql == "begin" || sql == "commit" || sql == "rollback";
    Value rep = call(word ? sql : "query", word ? "" : sql);
    std::string out = answer_of(rep);
    const Value& notices = get(rep, report::kNotices);
    if (notices.is_list()) {
      for (const Value& n : record_items(notices)) out += " ! " + std::string(get(n, report_notice::kMessage).text_view());
    }
    return out;
  }
};

const char* const kTrigger =
    "CREATE FUNCTION seen() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "RAISE NOTICE '% old % new %', TG_OP, OLD, NEW; IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$";

// t and the partitioned pt are given their columns c and d late: part of
// t's rows come before the checkpoint, part in the transaction of the ADD.
const char* const kAdded[] = {
    "CREATE TABLE t (a int PRIMARY KEY, b text)",
    "INSERT INTO t SELECT g, 'r' || g FROM generate_series(1, 3) g",
    "CREATE INDEX t_b ON t (b)",
    "CREATE TABLE pt (a int, b text) PARTITION BY RANGE (a)",
    "CREATE TABLE pt_1 PARTITION OF pt FOR VALUES FROM (0) TO (4)",
    "CREATE TABLE pt_2 PARTITION OF pt FOR VALUES FROM (4) TO (100)",
    "INSERT INTO pt SELECT g, 'p' || g FROM generate_series(1, 6) g",
    "checkpoint",
    "begin",
    "INSERT INTO t SELECT g, 'r' || g FROM generate_series(4, 5) g",
    "ALTER TABLE t ADD COLUMN c int",
    "INSERT INTO t VALUES (6, 'r6', 2)",
    "ALTER TABLE t ADD COLUMN f int DEFAULT 5",
    "commit",
    "ALTER TABLE t ADD COLUMN g text DEFAULT ('x' || 'y')",
    "ALTER TABLE pt ADD COLUMN c int",
    "ALTER TABLE pt ADD COLUMN d text DEFAULT NULL",
    "ALTER TABLE pt ADD COLUMN k int NOT NULL DEFAULT 7",
};

const char* const kMade[] = {
    "CREATE TABLE t (a int PRIMARY KEY, b text, c int, f int DEFAULT 5, g text DEFAULT ('x' || 'y'))",
    "INSERT INTO t SELECT g, 'r' || g FROM generate_series(1, 5) g",
    "INSERT INTO t VALUES (6, 'r6', 2)",
    "CREATE INDEX t_b ON t (b)",
    "CREATE TABLE pt (a int, b text, c int, d text, k int NOT NULL DEFAULT 7) PARTITION BY RANGE (a)",
    "CREATE TABLE pt_1 PARTITION OF pt FOR VALUES FROM (0) TO (4)",
    "CREATE TABLE pt_2 PARTITION OF pt FOR VALUES FROM (4) TO (100)",
    "INSERT INTO pt SELECT g, 'p' || g FROM generate_series(1, 6) g",
    "checkpoint",
};

// The readers, in order; "image" and "journal" reopen both databases.
const char* const kReaders[] = {
    "journal",
    "SELECT * FROM t ORDER BY a",
    "SELECT t::text, row_to_json(t)::text, (t).c FROM t ORDER BY a",
    "SELECT a FROM t WHERE c IS NULL ORDER BY a",
    "SELECT tableoid::regclass::text, * FROM pt ORDER BY a",
    "SELECT pt::text FROM pt WHERE c IS NULL AND d IS NULL ORDER BY a",
    // Index builds, unique checks and constraints over the narrow rows.
    "CREATE INDEX t_c ON t (c)",
    "CREATE UNIQUE INDEX t_bc ON t (b, c)",
    "CREATE INDEX t_expr ON t ((coalesce(c, -a)))",
    "SELECT a FROM t WHERE c IS NULL ORDER BY a",
    "SELECT a FROM t WHERE coalesce(c, -a) = -2",
    "ALTER TABLE t ADD CONSTRAINT t_c_pos CHECK (c IS NULL OR c > 0)",
    "ALTER TABLE t ADD CONSTRAINT t_c_fk FOREIGN KEY (c) REFERENCES t (a)",
    "ALTER TABLE t ALTER COLUMN c SET NOT NULL",
    "ALTER TABLE t ADD CONSTRAINT t_c_key UNIQUE (c)",
    "INSERT INTO t VALUES (7, 'r1', NULL)",
    // The columns added with a constant default, as keys, in conditions,
    // joins and groups, and under later changes of their defaults.
    "CREATE INDEX t_f ON t (f)",
    "CREATE UNIQUE INDEX t_ag ON t (a, g)",
    "SELECT a, g FROM t WHERE f = 5 ORDER BY a",
    "SELECT f, g, count(*) FROM t GROUP BY f, g ORDER BY f",
    "SELECT count(*) FROM t x JOIN t y ON x.f = y.f",
    "SELECT count(*) FROM t x JOIN t y ON x.a = y.f",
    "ALTER TABLE t ADD CONSTRAINT t_f_pos CHECK (f > 0)",
    "ALTER TABLE t ALTER COLUMN f SET NOT NULL",
    "ALTER TABLE t ADD CONSTRAINT t_f_fk FOREIGN KEY (f) REFERENCES t (a)",
    "ALTER TABLE t DROP CONSTRAINT t_f_fk",
    "ALTER TABLE t ALTER COLUMN f SET DEFAULT 9",
    "ALTER TABLE t ALTER COLUMN g DROP DEFAULT",
    "INSERT INTO t (a, b) VALUES (8, 'r8')",
    "SELECT * FROM t ORDER BY a",
    "SELECT a, k FROM pt WHERE k = 7 ORDER BY a",
    "ALTER TABLE pt ALTER COLUMN k SET DEFAULT 8",
    "INSERT INTO pt (a, b) VALUES (7, 'p7')",
    "SELECT pt::text FROM pt ORDER BY a",
    // Another column after, then the image.
    "ALTER TABLE t ADD COLUMN d int",
    "ALTER TABLE t ADD COLUMN e text NOT NULL",
    "image",
    "SELECT * FROM t ORDER BY a",
    // Row triggers see OLD and NEW whole; RETURNING reads the new rows.
    kTrigger,
    "CREATE TRIGGER t_seen BEFORE UPDATE OR DELETE ON t FOR EACH ROW EXECUTE FUNCTION seen()",
    "UPDATE t SET d = a * 10 WHERE a % 2 = 0 RETURNING *",
    "UPDATE t SET b = b || '!' WHERE a = 3 RETURNING t::text",
    "DELETE FROM t WHERE a = 5 RETURNING *",
    "INSERT INTO t (a, b) VALUES (1, 'again') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING *",
    "UPDATE pt SET a = a + 3 WHERE a = 2 RETURNING tableoid::regclass::text, *",
    "UPDATE pt SET d = 'x' WHERE a = 5 RETURNING tableoid::regclass::text, *",
    "DELETE FROM pt WHERE a = 1 RETURNING *",
    "UPDATE t SET c = 3 WHERE a = 4",
    "DELETE FROM t WHERE a = 6",
    "SELECT * FROM t ORDER BY a",
    "journal",
    "SELECT * FROM t ORDER BY a",
    // Changes of the added columns themselves.
    "ALTER TABLE t ALTER COLUMN c TYPE bigint",
    "ALTER TABLE t ALTER COLUMN g TYPE varchar(5)",
    "ALTER TABLE t ALTER COLUMN d TYPE text USING coalesce(d::text, 'none')",
    "SELECT * FROM t ORDER BY a",
    "ALTER TABLE t DROP COLUMN b",
    "ALTER TABLE pt DROP COLUMN c",
    "SELECT * FROM t ORDER BY a",
    "SELECT t::text FROM t WHERE c IS NULL ORDER BY a",
    "SELECT tableoid::regclass::text, * FROM pt ORDER BY a",
    "image",
    "SELECT * FROM t ORDER BY a",
    "SELECT * FROM pt ORDER BY a",
};

void set_up(Item& item, const char* const* steps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    std::string sql = steps[i];
    if (sql == "checkpoint") {
      item.checkpoint();
      continue;
    }
    std::string got = item.answer(sql);
    EXPECT_TRUE(got.rfind("[] ", 0) == 0) << sql << ": " << got;
  }
}

TEST(AddedColumns, StoredRowsReadAsIfMadeWithTheColumns) {
  Item added, made;
  set_up(added, kAdded, std::size(kAdded));
  set_up(made, kMade, std::size(kMade));
  for (const char* reader : kReaders) {
    std::string sql = reader;
    if (sql == "image" || sql == "journal") {
      added.reopen(sql == "journal");
      made.reopen(sql == "journal");
      continue;
    }
    EXPECT_EQ(added.answer(sql), made.answer(sql)) << sql;
  }
}

// The rows' values themselves, so that a null read for every missing
// column in both databases is told from the right answer.
TEST(AddedColumns, MissingColumnsAreNullAndWrittenOnesKept) {
  Item item;
  set_up(item, kAdded, std::size(kAdded));
  EXPECT_EQ(item.answer("SELECT a, b, c FROM t ORDER BY a"),
            "[[1,r1,~],[2,r2,~],[3,r3,~],[4,r4,~],[5,r5,~],[6,r6,2]] SELECT 6");
  EXPECT_EQ(item.answer("SELECT count(*) FROM pt WHERE c IS NULL AND d IS NULL"), "[[6]] SELECT 1");
  EXPECT_EQ(item.answer("SELECT a, f, g FROM t ORDER BY a"),
            "[[1,5,xy],[2,5,xy],[3,5,xy],[4,5,xy],[5,5,xy],[6,5,xy]] SELECT 6");
  EXPECT_EQ(item.answer("SELECT count(*) FROM pt WHERE k = 7"), "[[6]] SELECT 1");
  item.reopen(true);
  EXPECT_EQ(item.answer("UPDATE t SET b = 'u' WHERE a = 2 RETURNING *"), "[[2,u,~,5,xy]] UPDATE 1");
  EXPECT_EQ(item.answer("SELECT a, b, c FROM t ORDER BY a"),
            "[[1,r1,~],[2,u,~],[3,r3,~],[4,r4,~],[5,r5,~],[6,r6,2]] SELECT 6");
  EXPECT_EQ(item.answer("ALTER TABLE t ALTER COLUMN c TYPE text USING coalesce(c::text, 'none')"), "[] ALTER TABLE");
  EXPECT_EQ(item.answer("SELECT a, c FROM t WHERE a > 4 ORDER BY a"), "[[5,none],[6,2]] SELECT 2");
}

// What PostgreSQL 15 answers where the stored rows' missing values meet
// other changes: a rolled-back ADD COLUMN leaves nothing for a column added
// again under the name, and a partition attached with its own narrow rows
// reads them as it did alone. A constant default is computed where a live
// row takes it: over an empty table a failing one is no error here.
TEST(AddedColumns, MissingValuesMeetRollbacksAndAttachedPartitions) {
  struct Case {
    const char* sql;
    const char* want;
  };
  const Case cases[] = {
      {"CREATE TABLE t (a int PRIMARY KEY, b text)", "[] CREATE TABLE"},
      {"INSERT INTO t SELECT g, 'r' || g FROM generate_series(1, 3) g", "[] INSERT 0 3"},
      {"begin", "[] BEGIN"},
      {"ALTER TABLE t ADD COLUMN h int DEFAULT 9", "[] ALTER TABLE"},
      {"rollback", "[] ROLLBACK"},
      {"ALTER TABLE t ADD COLUMN h int", "[] ALTER TABLE"},
      {"ALTER TABLE t ADD COLUMN f int DEFAULT 5", "[] ALTER TABLE"},
      {"SELECT a, h, f FROM t ORDER BY a", "[[1,~,5],[2,~,5],[3,~,5]] SELECT 3"},
      {"INSERT INTO t (a, b) VALUES (1, 'x') ON CONFLICT (a) DO UPDATE SET b = t.f::text || excluded.b RETURNING *",
       "[[1,5x,~,5]] INSERT 0 1"},
      {"ALTER TABLE t ALTER COLUMN f TYPE text USING (f * 10)::text", "[] ALTER TABLE"},
      {"SELECT a, f FROM t ORDER BY a", "[[1,50],[2,50],[3,50]] SELECT 3"},
      {"CREATE TABLE pp (a int, b text, f int DEFAULT 5) PARTITION BY RANGE (a)", "[] CREATE TABLE"},
      {"CREATE TABLE p1 (a int, b text)", "[] CREATE TABLE"},
      {"INSERT INTO p1 VALUES (1, 'one'), (2, 'two')", "[] INSERT 0 2"},
      {"ALTER TABLE p1 ADD COLUMN f int DEFAULT 6", "[] ALTER TABLE"},
      {"ALTER TABLE pp ATTACH PARTITION p1 FOR VALUES FROM (0) TO (10)", "[] ALTER TABLE"},
      {"CREATE TABLE p2 (a int, b text)", "[] CREATE TABLE"},
      {"INSERT INTO p2 VALUES (11, 'eleven')", "[] INSERT 0 1"},
      {"ALTER TABLE p2 ADD COLUMN f int", "[] ALTER TABLE"},
      {"ALTER TABLE pp ATTACH PARTITION p2 FOR VALUES FROM (10) TO (20)", "[] ALTER TABLE"},
      {"SELECT * FROM pp ORDER BY a", "[[1,one,6],[2,two,6],[11,eleven,~]] SELECT 3"},
      {"SELECT f FROM pp WHERE a = 1", "[[6]] SELECT 1"},
      {"SELECT f FROM pp WHERE a = 11", "[[~]] SELECT 1"},
      {"ALTER TABLE pp ADD COLUMN k int DEFAULT 3", "[] ALTER TABLE"},
      {"UPDATE pp SET a = 12 WHERE a = 1 RETURNING *", "[[12,one,6,3]] UPDATE 1"},
      {"SELECT tableoid::regclass::text, * FROM pp ORDER BY a",
       "[[p1,2,two,6,3],[p2,11,eleven,~,3],[p2,12,one,6,3]] SELECT 3"},
      {"CREATE TABLE em (a int)", "[] CREATE TABLE"},
      {"ALTER TABLE em ADD COLUMN c int DEFAULT 1 / 0", "[] ALTER TABLE"},
      {"INSERT INTO em VALUES (1, 0)", "[] INSERT 0 1"},
      {"ALTER TABLE em ADD COLUMN d int DEFAULT 1 / 0", "22012 division by zero"},
      {"CREATE TABLE ep (a int) PARTITION BY RANGE (a)", "[] CREATE TABLE"},
      {"CREATE TABLE ep_1 PARTITION OF ep FOR VALUES FROM (0) TO (10)", "[] CREATE TABLE"},
      {"ALTER TABLE ep ADD COLUMN c int DEFAULT 1 / 0", "[] ALTER TABLE"},
      {"INSERT INTO ep VALUES (1)", "22012 division by zero"},
      {"ALTER TABLE ep ADD COLUMN d int DEFAULT 2 * 3", "[] ALTER TABLE"},
      {"INSERT INTO ep (a, c) VALUES (2, 0)", "[] INSERT 0 1"},
      {"ALTER TABLE ep ADD COLUMN e int DEFAULT 1 / 0", "22012 division by zero"},
      {"ALTER TABLE ep ADD COLUMN f int DEFAULT 2 + 2", "[] ALTER TABLE"},
      {"SELECT * FROM ep", "[[2,0,6,4]] SELECT 1"},
  };
  Item item;
  for (const Case& c : cases) {
    EXPECT_EQ(item.answer(c.sql), c.want) << c.sql;
  }
  item.reopen(true);
  EXPECT_EQ(item.answer("SELECT tableoid::regclass::text, * FROM pp ORDER BY a"),
            "[[p1,2,two,6,3],[p2,11,eleven,~,3],[p2,12,one,6,3]] SELECT 3");
}

}  // namespace
}  // namespace ex
