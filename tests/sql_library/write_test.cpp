// Tables that keep data, through the library entry: CREATE TABLE with serial
// columns, defaults and constraints, INSERT with VALUES, DEFAULT, SELECT and
// RETURNING, every constraint violation with its SQLSTATE, message and
// detail, the sequence functions with their ranges, and the image round
// trip of rows and sequence positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_executor/library_fixture.h"
#include "tests/sql_library/cases.h"

namespace ex {
namespace {

// The id sequence advances once per inserted row whether the column is left out or written as
// DEFAULT, so the three inserts draw 1 and 2, then 3, then 4. The quoted '7' takes the int type of
// qty. The copy filters on qty = 5, which leaves out row 4 and gives 3 rows. currval still reports
// 4 at the end because the inserts into copy draw nothing from items_id_seq.
TEST(Writes, TablesKeepRowsWithDefaultsSerialsAndReturning) {
  // Each case pairs a statement with its expected answer: rows in brackets and the command tag,
  // with ~ for null, or on failure the SQLSTATE, the message and, after a bar, the detail. The
  // cases share one engine and run in order, so a step relies on the rows and sequence positions
  // left by those before it.
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE items (id bigserial PRIMARY KEY, name text NOT NULL, qty int DEFAULT 5, note text)",
       "[] CREATE TABLE"},
      {"INSERT INTO items (name) VALUES ('a'), ('b') RETURNING id, name, qty", "[[1,a,5],[2,b,5]] INSERT 0 2"},
      {"INSERT INTO items VALUES (DEFAULT, 'c', DEFAULT, 'x')", "[] INSERT 0 1"},
      {"INSERT INTO items (name, qty) VALUES ('d', '7') RETURNING *", "[[4,d,7,~]] INSERT 0 1"},
      {"SELECT id, name, qty, note FROM items ORDER BY id", "[[1,a,5,~],[2,b,5,~],[3,c,5,x],[4,d,7,~]] SELECT 4"},
      {"CREATE TABLE copy (id bigint, name text)", "[] CREATE TABLE"},
      {"INSERT INTO copy SELECT id, name FROM items WHERE qty = 5", "[] INSERT 0 3"},
      {"SELECT id, name FROM copy ORDER BY id", "[[1,a],[2,b],[3,c]] SELECT 3"},
      {"INSERT INTO copy SELECT id FROM items WHERE false", "[] INSERT 0 0"},
      {"SELECT currval('items_id_seq')", "[[4]] SELECT 1"},
  });
}

// INSERT ... SELECT writes each row as the scan reads it where nothing else
// writes the tables read, and answers as PostgreSQL 15 does either way: the
// SELECT sees none of the rows the statement adds (a table read into itself
// doubles once, a subquery of the select list counts the rows before the
// statement), a failing row midway leaves nothing written, and RETURNING,
// ON CONFLICT, partitions and a trigger that writes the source keep their
// answers.
TEST(Writes, InsertSelectWritesAsItReads) {
  // The source has 2000 rows so that failures come well into the scan. With id + 10, row 1500
  // becomes 1510 and breaks the check after 1499 good rows. The plain copy then collides at id 1.
  // The count of 3 afterwards shows that neither statement left a row. The scalar subquery returns
  // 3 for each of its three rows, so it does not count 5001 and 5002 as they go in.
  LibraryEngine e;
  // Row counts after the self-insert follow from src holding each id from 1 to 2000 twice. id <
  // 1500 gives 2 * 1499 = 2998 rows: 2 * 999 = 1998 below the bound at 1000 and 2 * 500 = 1000
  // from it upward. The logged insert takes 2 * 1000 = 2000 rows, and its trigger adds one echo
  // row to src for each, so src grows from 4000 to 6000 with 2000 echoes.
  run_cases(e, {
      {"CREATE TABLE src (id int, v text)", "[] CREATE TABLE"},
      {"INSERT INTO src SELECT g, 'v' || g FROM generate_series(1, 2000) g", "[] INSERT 0 2000"},
      {"CREATE TABLE dst (id int PRIMARY KEY, v text CHECK (v <> 'bad'), n int DEFAULT 9)", "[] CREATE TABLE"},
      {"INSERT INTO dst (id, v) SELECT id::bigint, v FROM src WHERE id <= 3 RETURNING *",
       "[[1,v1,9],[2,v2,9],[3,v3,9]] INSERT 0 3"},
      {"INSERT INTO dst (id, v) SELECT id + 10, CASE WHEN id = 1500 THEN 'bad' ELSE v END FROM src",
       "23514 new row for relation \"dst\" violates check constraint \"dst_v_check\" | Failing row contains (1510, bad, 9)."},
      {"INSERT INTO dst (id, v) SELECT id, v FROM src",
       "23505 duplicate key value violates unique constraint \"dst_pkey\" | Key (id)=(1) already exists."},
      {"SELECT count(*) FROM dst", "[[3]] SELECT 1"},
      {"INSERT INTO dst (id, v) SELECT id + 5000, (SELECT count(*) FROM dst)::text FROM src WHERE id <= 3 "
       "RETURNING id, v",
       "[[5001,3],[5002,3],[5003,3]] INSERT 0 3"},
      {"INSERT INTO dst (id, v) SELECT id, v FROM src WHERE id <= 5 ON CONFLICT DO NOTHING RETURNING id",
       "[[4],[5]] INSERT 0 2"},
      {"INSERT INTO dst (id, v) SELECT id, v FROM src WHERE id <= 2 ON CONFLICT (id) DO UPDATE "
       "SET v = excluded.v || '!' RETURNING id, v",
       "[[1,v1!],[2,v2!]] INSERT 0 2"},
      {"INSERT INTO src SELECT * FROM src", "[] INSERT 0 2000"},
      {"SELECT count(*), count(DISTINCT id) FROM src", "[[4000,2000]] SELECT 1"},
      {"CREATE TABLE p (id int, v text) PARTITION BY RANGE (id)", "[] CREATE TABLE"},
      {"CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (1000)", "[] CREATE TABLE"},
      {"CREATE TABLE p2 PARTITION OF p FOR VALUES FROM (1000) TO (3000)", "[] CREATE TABLE"},
      {"INSERT INTO p SELECT id, v FROM src WHERE id < 1500", "[] INSERT 0 2998"},
      {"SELECT (SELECT count(*) FROM p1), (SELECT count(*) FROM p2)", "[[1998,1000]] SELECT 1"},
      {"CREATE FUNCTION echo_row() RETURNS trigger LANGUAGE plpgsql AS "
       "$$ BEGIN INSERT INTO src VALUES (NEW.id + 100000, 'echo'); RETURN NEW; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE TABLE logged (id int, v text)", "[] CREATE TABLE"},
      {"CREATE TRIGGER echo AFTER INSERT ON logged FOR EACH ROW EXECUTE FUNCTION echo_row()", "[] CREATE TRIGGER"},
      {"INSERT INTO logged SELECT id, v FROM src WHERE id <= 1000", "[] INSERT 0 2000"},
      {"SELECT count(*), count(*) FILTER (WHERE v = 'echo') FROM src", "[[6000,2000]] SELECT 1"},
  });
}

// Refused rows still use up serial values, and later expectations depend on that. The foreign key
// failure on c takes id 1 and the check failure takes id 2, which is why its detail reads (2, 1,
// 0). The next good rows are therefore 3, 4 and 5. Adding or removing a failing insert before them
// shifts these ids.
TEST(Writes, ViolationsReportPostgresStatesMessagesAndDetails) {
  LibraryEngine e;
  // The two (NULL, 1) rows both go in because a null in a unique key equals nothing, while a
  // second (1, 1) is refused. The primary key alone makes p.id not null, and REFERENCES p without
  // a column list points at that key. The last cases fail on names, column counts or types, and
  // the two count errors have separate messages depending on which side is longer.
  run_cases(e, {
      {"CREATE TABLE p (id int PRIMARY KEY, code text UNIQUE)", "[] CREATE TABLE"},
      {"CREATE TABLE c (id serial, pid int REFERENCES p, n int CHECK (n > 0), CONSTRAINT c_pid_n UNIQUE (pid, n))",
       "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1, 'a')", "[] INSERT 0 1"},
      {"INSERT INTO p VALUES (1, 'b')",
       "23505 duplicate key value violates unique constraint \"p_pkey\" | Key (id)=(1) already exists."},
      {"INSERT INTO p VALUES (2, 'a')",
       "23505 duplicate key value violates unique constraint \"p_code_key\" | Key (code)=(a) already exists."},
      {"INSERT INTO p VALUES (NULL, 'z')",
       "23502 null value in column \"id\" of relation \"p\" violates not-null constraint | Failing row contains "
       "(null, z)."},
      {"INSERT INTO c (pid, n) VALUES (9, 1)",
       "23503 insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\" | Key (pid)=(9) is not "
       "present in table \"p\"."},
      {"INSERT INTO c (pid, n) VALUES (1, 0)",
       "23514 new row for relation \"c\" violates check constraint \"c_n_check\" | Failing row contains (2, 1, 0)."},
      {"INSERT INTO c (pid, n) VALUES (1, 1), (NULL, 1), (NULL, 1)", "[] INSERT 0 3"},
      {"INSERT INTO c (pid, n) VALUES (1, 1)",
       "23505 duplicate key value violates unique constraint \"c_pid_n\" | Key (pid, n)=(1, 1) already exists."},
      {"SELECT id, pid, n FROM c ORDER BY id", "[[3,1,1],[4,~,1],[5,~,1]] SELECT 3"},
      {"INSERT INTO c (nosuch) VALUES (1)", "42703 column \"nosuch\" of relation \"c\" does not exist"},
      {"INSERT INTO c (n, n) VALUES (1, 1)", "42701 column \"n\" specified more than once"},
      {"INSERT INTO c (pid, n) VALUES (1)", "42601 INSERT has more target columns than expressions"},
      {"INSERT INTO c (pid) VALUES (1, 2)", "42601 INSERT has more expressions than target columns"},
      {"INSERT INTO c (n) VALUES (true)", "42804 column \"n\" is of type integer but expression is of type boolean"},
      {"INSERT INTO missing VALUES (1)", "42P01 relation \"missing\" does not exist"},
  });
}

// The untyped literals of an INSERT's plain SELECT list (a quoted text or
// NULL, under WITH too) take their column's type, as VALUES rows do; those
// of a set operation or a subquery are text first and are refused.
TEST(Writes, UntypedLiteralsOfTheSelectListTakeTheirColumnsType) {
  // Column order matters in these cases. The WITH statement names (d, a), so '{3}' becomes an int
  // array and 3 an int. 'x' for column a fails with 22P02, the error of integer input, which shows
  // that the literal was read as an integer and not first typed as text.
  LibraryEngine e;
  // Shared by the three refused forms, which each put a text value in the second column, b. An
  // explicit NULL::text is refused in the same way as a literal that became text inside a UNION or
  // a VALUES subquery.
  const char* refused = "42804 column \"b\" is of type date but expression is of type text";
  // The final SELECT returns only rows 1 to 5. Rows 6 to 9 belong to the refused statements, so
  // their absence shows that nothing was stored, not even the first branch of the UNION.
  run_cases(e, {
      {"CREATE TABLE t (a int, b date, c numeric, d int[])", "[] CREATE TABLE"},
      {"INSERT INTO t SELECT 1, NULL, NULL, NULL", "[] INSERT 0 1"},
      {"INSERT INTO t SELECT 2, '2020-01-01', '1.5', '{1,2}'", "[] INSERT 0 1"},
      {"INSERT INTO t (d, a) WITH w AS (SELECT 1) SELECT '{3}', 3 RETURNING a, d", "[[3,{3}]] INSERT 0 1"},
      {"INSERT INTO t VALUES (4, NULL, NULL, NULL), (5, '2020-01-02', '2', '{4}')", "[] INSERT 0 2"},
      {"INSERT INTO t SELECT 'x', NULL", "22P02 invalid input syntax for type integer: \"x\""},
      {"INSERT INTO t SELECT 6, NULL UNION ALL SELECT 7, '2020-01-03'", refused},
      {"INSERT INTO t SELECT * FROM (VALUES (8, NULL)) v", refused},
      {"INSERT INTO t SELECT 9, NULL::text", refused},
      {"SELECT a, b, c, d FROM t ORDER BY a", "[[1,~,~,~],[2,2020-01-01,1.5,{1,2}],[3,~,~,{3}],[4,~,~,~],"
                                             "[5,2020-01-02,2,{4}]] SELECT 5"},
  });
}

// A foreign key's columns must compare with the referenced key's by its
// equality: within the integers, within the floats, or after widening to
// the referenced type; and the check compares the widened value.
TEST(Writes, ForeignKeysTakeOnlyTypesTheReferencedKeyCompares) {
  // The tables are named after their types: pi, pn and pf hold an int, numeric or float8 key, and
  // a referencing table carries the type of f followed by that of p. Each key holds the single
  // value 1, so an insert of 1 passes only if it matches 1.0 after widening.
  LibraryEngine e;
  // Builds the expected refusal from the referencing table's name, the type of f and the type of
  // p. The column names f and p and the suffix _f_fkey are fixed in the text, so a table checked
  // through this helper must use those column names and the default constraint name.
  auto refused = [](const char* name, const char* mine, const char* theirs) {
    return std::string("42804 foreign key constraint \"") + name + "_f_fkey\" cannot be implemented | Key columns "
           "\"f\" and \"p\" are of incompatible types: " + mine + " and " + theirs + ".";
  };
  // The accepted pairs are int8 and int2 against int, int against numeric and float8, and numeric
  // against float8. The failing insert of 2 into fif shows that the widened comparison still looks
  // for a matching row and does not merely accept the type.
  run_cases(e, {
      {"CREATE TABLE pi (p int PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE pn (p numeric PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE pf (p float8 PRIMARY KEY)", "[] CREATE TABLE"},
      {"INSERT INTO pi VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO pn VALUES (1.0)", "[] INSERT 0 1"},
      {"INSERT INTO pf VALUES (1.0)", "[] INSERT 0 1"},
      {"CREATE TABLE fi8 (f int8 REFERENCES pi)", "[] CREATE TABLE"},
      {"CREATE TABLE fi2 (f int2 REFERENCES pi)", "[] CREATE TABLE"},
      {"CREATE TABLE fin (f int REFERENCES pn)", "[] CREATE TABLE"},
      {"CREATE TABLE fif (f int REFERENCES pf)", "[] CREATE TABLE"},
      {"CREATE TABLE fnf (f numeric REFERENCES pf)", "[] CREATE TABLE"},
      {"INSERT INTO fin VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO fif VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO fnf VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO fif VALUES (2)",
       "23503 insert or update on table \"fif\" violates foreign key constraint \"fif_f_fkey\" | Key (f)=(2) is not "
       "present in table \"pf\"."},
  });
  // The direction of the reference matters: int may reference numeric, but numeric may not
  // reference int, since the value would have to narrow to the key's type. The two float8 cases
  // below fail for the same reason.
  EXPECT_EQ(answer(e, "CREATE TABLE fni (f numeric REFERENCES pi)"), refused("fni", "numeric", "integer"));
  EXPECT_EQ(answer(e, "CREATE TABLE ffi (f float8 REFERENCES pi)"), refused("ffi", "double precision", "integer"));
  EXPECT_EQ(answer(e, "CREATE TABLE ffn (f float8 REFERENCES pn)"), refused("ffn", "double precision", "numeric"));
  // Text and varchar do not widen to a number, so they are refused against either numeric key,
  // even though a text such as '1' could be read as one.
  EXPECT_EQ(answer(e, "CREATE TABLE fti (f text REFERENCES pi)"), refused("fti", "text", "integer"));
  EXPECT_EQ(answer(e, "CREATE TABLE fvn (f varchar REFERENCES pn)"), refused("fvn", "character varying", "numeric"));
  // ALTER COLUMN TYPE keeps every key through the column comparable, on
  // either side.
  EXPECT_EQ(answer(e, "ALTER TABLE fin ALTER COLUMN f TYPE float8"),
            refused("fin", "double precision", "numeric"));
  // Two keys depend on pi.p, from fi8 and fi2, and either would break. The message names fi8, the
  // one created first, and gives the referencing type before the new type of p.
  EXPECT_EQ(answer(e, "ALTER TABLE pi ALTER COLUMN p TYPE text"), refused("fi8", "bigint", "text"));
  // Widening p to bigint stays within the integers, so the int8 and int2 columns still compare
  // with it and the change goes through.
  EXPECT_EQ(answer(e, "ALTER TABLE pi ALTER COLUMN p TYPE bigint"), "[] ALTER TABLE");
  // The refused change of fin.f to float8 must leave the table usable: inserting 1 still finds 1.0
  // in pn.
  EXPECT_EQ(answer(e, "INSERT INTO fin VALUES (1)"), "[] INSERT 0 1");
}

// The same names are tried again after each refusal, so a statement that failed but left a table
// behind would make the next one answer 42P07 instead of its own error. The closing SELECT
// confirms that t was not created by any of its attempts.
TEST(Writes, CreateTableRefusesWhatItCannotKeep) {
  LibraryEngine e;
  // Temporary and unlogged tables are accepted, but ON COMMIT is refused on an ordinary table. IF
  // NOT EXISTS on the existing k answers with the normal tag and no error. The foreign key cases
  // cover three separate failures: incompatible types, an unknown referenced column and an unknown
  // referenced table.
  run_cases(e, {
      {"CREATE TABLE t (a int, a text)", "42701 column \"a\" specified more than once"},
      {"CREATE TABLE t (a int PRIMARY KEY, b int PRIMARY KEY)", "42P16 multiple primary keys for table \"t\" are not allowed"},
      {"CREATE TABLE t (a int) ON COMMIT DROP", "42P16 ON COMMIT can only be used on temporary tables"},
      {"CREATE TEMP TABLE tt (a int)", "[] CREATE TABLE"},
      {"CREATE UNLOGGED TABLE ut (a int)", "[] CREATE TABLE"},
      {"CREATE TABLE k (id text PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE r (kid int REFERENCES k)",
       "42804 foreign key constraint \"r_kid_fkey\" cannot be implemented | Key columns \"kid\" and \"id\" are of "
       "incompatible types: integer and text."},
      {"CREATE TABLE r (kid int REFERENCES k (nosuch))",
       "42703 column \"nosuch\" referenced in foreign key constraint does not exist"},
      {"CREATE TABLE r (kid text REFERENCES nosuch)", "42P01 relation \"nosuch\" does not exist"},
      {"CREATE TABLE k (x int)", "42P07 relation \"k\" already exists"},
      {"CREATE TABLE IF NOT EXISTS k (x int)", "[] CREATE TABLE"},
      {"CREATE TABLE t (a int CHECK (a))", "42804 argument of CHECK must be type boolean, not type integer"},
      {"CREATE TABLE t (a int, CHECK (a > 0), PRIMARY KEY (b))", "42703 column \"b\" named in key does not exist"},
      {"SELECT * FROM t", "42P01 relation \"t\" does not exist"},
  });
}

// A clause the engine would read and not keep is refused; the forms that
// mean what the engine does anyway are kept.
TEST(Writes, ClausesThatWouldBeDroppedAreRefused) {
  // The cases after each refusal check that it had no effect. The count of 2 shows that the
  // refused TRUNCATE removed nothing, and the later id of 3 shows that the accepted one emptied
  // the table without moving the sequence back, since 1 and 2 had been drawn.
  LibraryEngine e;
  // ASC NULLS LAST and DESC NULLS FIRST are the default null positions for their directions, so
  // both are accepted and pg_indexes prints the index without them, as (a, b DESC). The refused
  // index statements must leave no entry there, as the expected answer has exactly one row. ON
  // UPDATE accepts CASCADE and SET NULL but not SET DEFAULT.
  run_cases(e, {
      {"CREATE TABLE t (id serial, a int, b int)", "[] CREATE TABLE"},
      {"CREATE INDEX ON t (a) INCLUDE (b)", "0A000 CREATE INDEX ... INCLUDE is not supported by this engine"},
      {"CREATE INDEX ON t (a NULLS FIRST)", "0A000 NULLS FIRST in an ascending index is not supported by this engine"},
      {"CREATE INDEX ON t (a DESC NULLS LAST)",
       "0A000 NULLS LAST in a descending index is not supported by this engine"},
      {"CREATE INDEX ON t (a ASC NULLS LAST, b DESC NULLS FIRST)", "[] CREATE INDEX"},
      {"SELECT indexdef FROM pg_indexes WHERE tablename = 't'",
       "[[CREATE INDEX t_a_b_idx ON public.t USING btree (a, b DESC)]] SELECT 1"},
      {"INSERT INTO t (a) VALUES (1), (2)", "[] INSERT 0 2"},
      {"TRUNCATE t RESTART IDENTITY", "0A000 TRUNCATE ... RESTART IDENTITY is not supported by this engine"},
      {"SELECT count(*) FROM t", "[[2]] SELECT 1"},
      {"TRUNCATE TABLE t CONTINUE IDENTITY RESTRICT", "[] TRUNCATE TABLE"},
      {"INSERT INTO t (a) VALUES (3) RETURNING id", "[[3]] INSERT 0 1"},
      {"CREATE TABLE k (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE c (kid int REFERENCES k ON UPDATE CASCADE)", "[] CREATE TABLE"},
      {"CREATE TABLE n (kid int REFERENCES k ON UPDATE SET NULL)", "[] CREATE TABLE"},
      {"CREATE TABLE d (kid int REFERENCES k ON UPDATE SET DEFAULT)",
       "0A000 ON UPDATE SET DEFAULT is not supported by this engine"},
  });
}

// A key, check, column or index given to a partitioned table reaches every
// partition, those made later included; a unique key that leaves out a
// partition key column could not hold across partitions and is refused.
TEST(Writes, PartitionedTablesTakeKeysOnlyWhereEveryPartitionGetsThem) {
  // p1 exists before the keys are added and p2 is made after them, so the two partitions test both
  // routes: adding to present partitions and copying to a new one. Later steps use rows 1 and 2 in
  // p1 and row 150 in p2, and the order of the statements decides which partition an error names.
  LibraryEngine e;
  // One expected text serves the index, the table constraint and the column constraint, because
  // the rule is the same for each. A key on v or u alone lacks id, whereas (v, id) and (id, v)
  // both pass: the partition column may stand at any place in the key.
  const char* lacks =
      "0A000 unique constraint on partitioned table must include all partitioning columns | UNIQUE constraint on "
      "table \"p\" lacks column \"id\" which is part of the partition key.";
  // The catalog lists 3 constraints on each of 3 relations, 9 in all. The check keeps the parent's
  // name on the partitions, while keys take the partition's own, so the duplicate error names
  // p1_pkey. Adding the check id > 1 fails on stored row 1. The foreign key first fails on row
  // 150, which must be deleted before it can be added. With v dropped, SELECT * gives id and w,
  // and w is 7 from its default.
  run_cases(e, {
      {"CREATE TABLE p (id int PRIMARY KEY, v text) PARTITION BY RANGE (id)", "[] CREATE TABLE"},
      {"CREATE TABLE p1 PARTITION OF p FOR VALUES FROM (0) TO (100)", "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1, 'a'), (2, 'a')", "[] INSERT 0 2"},
      {"CREATE UNIQUE INDEX ON p (v)", lacks},
      {"ALTER TABLE p ADD UNIQUE (v)", lacks},
      {"ALTER TABLE p ADD COLUMN u int UNIQUE", lacks},
      {"CREATE UNIQUE INDEX ON p (v, id)", "[] CREATE INDEX"},
      {"ALTER TABLE p ADD UNIQUE (id, v)", "[] ALTER TABLE"},
      {"ALTER TABLE p ADD CHECK (id > 1)",
       "23514 check constraint \"p_id_check\" of relation \"p1\" is violated by some row"},
      {"ALTER TABLE p ADD CHECK (id > 0)", "[] ALTER TABLE"},
      {"ALTER TABLE p ADD COLUMN w int DEFAULT 7", "[] ALTER TABLE"},
      {"CREATE TABLE p2 PARTITION OF p FOR VALUES FROM (100) TO (200)", "[] CREATE TABLE"},
      {"SELECT conrelid::regclass::text, conname FROM pg_constraint WHERE contype <> 'f' ORDER BY 1, 2",
       "[[p,p_id_check],[p,p_id_v_key],[p,p_pkey],[p1,p1_id_v_key],[p1,p1_pkey],[p1,p_id_check],"
       "[p2,p2_id_v_key],[p2,p2_pkey],[p2,p_id_check]] SELECT 9"},
      {"SELECT tablename, indexname FROM pg_indexes WHERE indexname LIKE '%v_id_idx' ORDER BY 1",
       "[[p,p_v_id_idx],[p1,p1_v_id_idx],[p2,p2_v_id_idx]] SELECT 3"},
      {"INSERT INTO p VALUES (150, 'b')", "[] INSERT 0 1"},
      {"CREATE TABLE r (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"INSERT INTO r VALUES (1), (2)", "[] INSERT 0 2"},
      {"ALTER TABLE p ADD FOREIGN KEY (id) REFERENCES r",
       "23503 insert or update on table \"p2\" violates foreign key constraint \"p_id_fkey\" | Key (id)=(150) is "
       "not present in table \"r\"."},
      {"DELETE FROM p WHERE id = 150", "[] DELETE 1"},
      {"ALTER TABLE p ADD FOREIGN KEY (id) REFERENCES r", "[] ALTER TABLE"},
      {"INSERT INTO p VALUES (3, 'c')",
       "23503 insert or update on table \"p1\" violates foreign key constraint \"p_id_fkey\" | Key (id)=(3) is "
       "not present in table \"r\"."},
      {"ALTER TABLE p DROP COLUMN v", "[] ALTER TABLE"},
      {"SELECT * FROM p ORDER BY id", "[[1,7],[2,7]] SELECT 2"},
      {"INSERT INTO p VALUES (1) ON CONFLICT (id) DO UPDATE SET w = 8", "[] INSERT 0 1"},
      {"SELECT * FROM p ORDER BY id", "[[1,8],[2,7]] SELECT 2"},
      {"INSERT INTO p VALUES (1)",
       "23505 duplicate key value violates unique constraint \"p1_pkey\" | Key (id)=(1) already exists."},
      {"ALTER TABLE p DROP COLUMN id",
       "42P16 cannot drop column \"id\" because it is part of the partition key of relation \"p\""},
  });
}

// A range side may end in MINVALUE or MAXVALUE, but no finite value (nor
// the other marker) may follow one; a refused bound makes no partition.
TEST(Writes, RangeBoundsRefuseValuesAfterAnUnboundedOne) {
  // Three key columns are needed to place a marker first, in the middle and last. The name r1 is
  // tried by each refused CREATE and then used for an ordinary table, which works only if none of
  // those attempts left a partition behind.
  LibraryEngine e;
  // The first marker in a bound decides the message. (MINVALUE, MINVALUE, MAXVALUE) gives this one
  // although it ends in MAXVALUE, and (MAXVALUE, MINVALUE, MINVALUE) gives the other.
  const char* after_min = "42804 every bound following MINVALUE must also be MINVALUE";
  const char* after_max = "42804 every bound following MAXVALUE must also be MAXVALUE";
  // ATTACH PARTITION goes through the same rule as PARTITION OF. The empty pg_inherits shows that
  // the refused attach did not link r1 either. The last attach is accepted because each side has
  // only its own marker after the first one, and the catalog prints the bound back as written.
  run_cases(e, {
      {"CREATE TABLE r (a int, b int, c int) PARTITION BY RANGE (a, b, c)", "[] CREATE TABLE"},
      {"CREATE TABLE r1 PARTITION OF r FOR VALUES FROM (MINVALUE, 1, 1) TO (1, 1, 1)", after_min},
      {"CREATE TABLE r1 PARTITION OF r FOR VALUES FROM (MINVALUE, MINVALUE, MAXVALUE) TO (1, 1, 1)", after_min},
      {"CREATE TABLE r1 PARTITION OF r FOR VALUES FROM (1, 1, 1) TO (1, MAXVALUE, 1)", after_max},
      {"CREATE TABLE r1 PARTITION OF r FOR VALUES FROM (0, 0, 0) TO (MAXVALUE, MINVALUE, MINVALUE)", after_max},
      {"CREATE TABLE r1 (a int, b int, c int)", "[] CREATE TABLE"},
      {"ALTER TABLE r ATTACH PARTITION r1 FOR VALUES FROM (MINVALUE, 0, MINVALUE) TO (0, 0, 0)", after_min},
      {"SELECT count(*) FROM pg_inherits", "[[0]] SELECT 1"},
      {"ALTER TABLE r ATTACH PARTITION r1 FOR VALUES FROM (MINVALUE, MINVALUE, MINVALUE) TO (0, MAXVALUE, MAXVALUE)",
       "[] ALTER TABLE"},
      {"SELECT pg_get_expr(relpartbound, oid) FROM pg_class WHERE relname = 'r1'",
       "[[FOR VALUES FROM (MINVALUE, MINVALUE, MINVALUE) TO (0, MAXVALUE, MAXVALUE)]] SELECT 1"},
  });
}

// Hash partitioning takes only key types that rows can be hashed by; any
// other is refused when the table is made, not when a row is routed.
TEST(Writes, HashPartitioningRefusesKeyTypesWithoutARowHash) {
  // In hn the first key column is an int and only the second is refused, so the check has to look
  // at each key column and not just the first.
  LibraryEngine e;
  // The pg_class count of 0 shows that the refused tables leave no entry. With MODULUS 1 the
  // remainder is 0 for any hash, so the insert into ht exercises hashing of a text and a date
  // without depending on the hash value itself.
  run_cases(e, {
      {"CREATE TABLE ha (a int[]) PARTITION BY HASH (a)",
       "0A000 hash partitioning on type integer[] is not supported by this engine"},
      {"CREATE TABLE hn (k int, a numeric) PARTITION BY HASH (k, a)",
       "0A000 hash partitioning on type numeric is not supported by this engine"},
      {"SELECT count(*) FROM pg_class WHERE relname IN ('ha', 'hn')", "[[0]] SELECT 1"},
      {"CREATE TABLE ht (k text, d date) PARTITION BY HASH (k, d)", "[] CREATE TABLE"},
      {"CREATE TABLE ht0 PARTITION OF ht FOR VALUES WITH (MODULUS 1, REMAINDER 0)", "[] CREATE TABLE"},
      {"INSERT INTO ht VALUES ('x', '2024-01-02')", "[] INSERT 0 1"},
  });
}

// The ON DELETE and ON UPDATE rules of each foreign key, as stored.
std::string rules(LibraryEngine& e, const char* table) {
  // Collects two letters per foreign key with no separator, in the order the constraints are
  // stored, so the result can be read only in pairs.
  std::string out;
  for (const Value& r : list_items(e.db, db::kRelations)) {
    if (std::string(get(r, rel::kName).text_view()) != table) continue;
    for (const Value& c : list_items(r, rel::kConstraints)) {
      // A table's constraint list also holds other kinds, such as checks and unique keys, and only
      // entries of kind "f" carry the reference read below.
      if (std::string(get(c, cons::kKind).text_view()) != "f") continue;
      const Value& ref = get(c, cons::kReferences);
      // The delete rule comes before the update rule, whatever order the SQL gave them in.
      out += std::string(get(ref, fk_ref::kOnDelete).text_view()) + std::string(get(ref, fk_ref::kOnUpdate).text_view());
    }
  }
  return out;
}

TEST(Writes, ForeignKeysKeepBothTheirDeleteAndUpdateRules) {
  // The three keys cover a delete rule alone, an update rule alone and both together. The last one
  // writes ON UPDATE before ON DELETE to check that the rules are not stored by position.
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE p (id int PRIMARY KEY, code int UNIQUE)", "[] CREATE TABLE"},
      {"CREATE TABLE c (a int REFERENCES p ON DELETE SET NULL, b int REFERENCES p (code) ON UPDATE RESTRICT, "
       "d bigint REFERENCES p ON UPDATE NO ACTION ON DELETE CASCADE)",
       "[] CREATE TABLE"},
  });
  // Read in pairs: column a gives "na" (SET NULL on delete, the default NO ACTION on update), b
  // gives "ar" (default on delete, RESTRICT on update) and d gives "ca" (CASCADE on delete, NO
  // ACTION on update).
  EXPECT_EQ(rules(e, "c"), "naarca");
}

// IS JSON has no form in PostgreSQL 15; it prints in the form later
// releases use, the negation as NOT around the predicate.
TEST(Writes, IsJsonChecksPrintBack) {
  // The definitions are ordered by their printed text, so the negated check on u comes first: its
  // text goes on with NOT, and the capital N sorts before the lowercase column names.
  LibraryEngine e;
  // The inserted object is valid JSON and fails only through WITH UNIQUE KEYS, since "a" appears
  // twice. The other four columns are null, and a check whose result is null passes, so the error
  // can name only j_t_check.
  run_cases(e, {
      {"CREATE TABLE j (t text CHECK (t IS JSON OBJECT WITH UNIQUE KEYS), u text CHECK (u IS NOT JSON), "
       "v jsonb CHECK (v IS JSON ARRAY), w json CHECK (w IS JSON SCALAR), x text CHECK (x IS JSON))",
       "[] CREATE TABLE"},
      {"SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'j'::regclass ORDER BY 1",
       "[[CHECK ((NOT (u IS JSON)))],[CHECK ((t IS JSON OBJECT WITH UNIQUE KEYS))],[CHECK ((v IS JSON ARRAY))],"
       "[CHECK ((w IS JSON SCALAR))],[CHECK ((x IS JSON))]] SELECT 5"},
      {"INSERT INTO j (t) VALUES ('{\"a\": 1, \"a\": 2}')",
       "23514 new row for relation \"j\" violates check constraint \"j_t_check\" | Failing row contains "
       "({\"a\": 1, \"a\": 2}, null, null, null, null)."},
  });
}

// A sequence that runs past its end either fails or cycles. s stops at 3, and the failed nextval
// leaves currval at 3. setval with false makes the next call return the given value itself, here
// 1, and not 2. d counts down from its maximum: 0, -2, -4, and as -6 would pass the minimum of -5,
// it starts again at 0.
TEST(Sequences, RangesCycleAndSetval) {
  LibraryEngine e;
  // Bounds must differ, so a minimum equal to the maximum is refused. currval tells an unknown
  // sequence (42P01) from one that has not been used in this session (55000). The name in
  // nextval('Fresh') is folded to lower case like an unquoted identifier. smallserial caps its
  // sequence at the int2 maximum of 32767, so after setval to that value the next default fails.
  run_cases(e, {
      {"CREATE SEQUENCE s MAXVALUE 3", "[] CREATE SEQUENCE"},
      {"SELECT nextval('s'), nextval('s'), nextval('s')", "[[1,2,3]] SELECT 1"},
      {"SELECT nextval('s')", "2200H nextval: reached maximum value of sequence \"s\" (3)"},
      {"SELECT currval('s')", "[[3]] SELECT 1"},
      {"SELECT setval('s', 10)", "22003 setval: value 10 is out of bounds for sequence \"s\" (1..3)"},
      {"SELECT setval('s', 1, false), nextval('s')", "[[1,1]] SELECT 1"},
      {"CREATE SEQUENCE d INCREMENT -2 MINVALUE -5 MAXVALUE 0 CYCLE", "[] CREATE SEQUENCE"},
      {"SELECT nextval('d'), nextval('d'), nextval('d'), nextval('d')", "[[0,-2,-4,0]] SELECT 1"},
      {"CREATE SEQUENCE bad MINVALUE 5 MAXVALUE 5", "22023 MINVALUE (5) must be less than MAXVALUE (5)"},
      {"CREATE SEQUENCE bad START 9 MAXVALUE 5", "22023 START value (9) cannot be greater than MAXVALUE (5)"},
      {"CREATE SEQUENCE bad INCREMENT 0", "22023 INCREMENT must not be zero"},
      {"SELECT currval('fresh')", "42P01 relation \"fresh\" does not exist"},
      {"CREATE SEQUENCE fresh", "[] CREATE SEQUENCE"},
      {"SELECT currval('fresh')", "55000 currval of sequence \"fresh\" is not yet defined in this session"},
      {"SELECT nextval('Fresh')", "[[1]] SELECT 1"},
      {"ALTER SEQUENCE fresh OWNED BY t.a", "0A000 ALTER SEQUENCE ... OWNED BY is not supported by this engine"},
      {"CREATE TABLE small (id smallserial)", "[] CREATE TABLE"},
      {"SELECT setval('small_id_seq', 32767)", "[[32767]] SELECT 1"},
      {"INSERT INTO small DEFAULT VALUES",
       "2200H nextval: reached maximum value of sequence \"small_id_seq\" (32767)"},
  });
}

// The durable journal bytes of one query, "" when it left none; a step that
// asks for a full image fails the test (row changes journal).
std::string journal_of(const Value& result) {
  // A null here means that the query had nothing to store, which is a valid outcome and gives an
  // empty string.
  const Value& durable = get(result, library_result::kDurable);
  if (durable.is_null()) return "";
  // EXPECT does not stop the function, so the journal bytes are still read and returned after this
  // check has failed.
  EXPECT_FALSE(rt::truth(get(durable, durable::kFullImage))) << "a row change asked for a full image";
  const Value& bytes = get(durable, durable::kJournal);
  // The bytes are copied into the string, so the result does not depend on the lifetime of the
  // value they came from.
  return bytes.is_bytes() ? std::string(bytes.bytes_view()) : "";
}

TEST(Writes, ImageAndJournalKeepRowsAndSequencePositions) {
  // This engine makes the history and stays open as the reference. Whatever the reopened engine
  // answers later is compared with it, so both must receive the same statements from that point
  // on.
  LibraryEngine a;
  run_cases(a, {
      {"CREATE TABLE items (id bigserial PRIMARY KEY, name text UNIQUE, n int CHECK (n > 0))", "[] CREATE TABLE"},
      {"CREATE TABLE tags (item bigint REFERENCES items, tag text)", "[] CREATE TABLE"},
      {"CREATE SEQUENCE s INCREMENT 5 MAXVALUE 100 CYCLE", "[] CREATE SEQUENCE"},
      {"INSERT INTO items (name, n) VALUES ('a', 1), ('b', 2)", "[] INSERT 0 2"},
      {"SELECT nextval('s')", "[[1]] SELECT 1"},
  });
  // The image is taken before the writes below, when items holds ids 1 and 2 and s stands at 1.
  // What happens after it can reach the second engine only through the journal.
  Value image = get(f_pg_library(L({T("checkpoint"), a.state})), library_result::kPayload);
  std::string journal;
  // These statements cover an insert that draws a serial, a multi-row insert under a foreign key,
  // and sequence calls that write no row. The last one moves s to 6 and then 11, a change that
  // would be lost if only row writes were journaled.
  for (const char* sql : {"INSERT INTO items (name, n) VALUES ('c', 3)", "INSERT INTO tags VALUES (3, 'x'), (1, 'y')",
                          "SELECT nextval('s'), nextval('s')"}) {
    // The query goes to the library entry directly because the durable part of its result is
    // needed as well as the answer. No state is taken back from the result: later queries on
    // a.state see these rows, so the call changes that state in place.
    Value r = f_pg_library(L({T("query"), a.state, T(sql), Value::list(), clock(), entropy()}));
    EXPECT_TRUE(get(get(r, library_result::kPayload), report::kError).is_null()) << sql;
    // Pieces are joined in the order the statements ran. That order matters on replay, since the
    // tag for item 3 refers to the item inserted by the statement before it.
    journal += journal_of(r);
  }
  EXPECT_FALSE(journal.empty());
  LibraryEngine b;
  // Opening takes the image and the journal together and returns a new state, which replaces the
  // one the fixture made.
  b.state = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value::bytes(journal), clock(), entropy()})),
                library_result::kState);
  // The list mixes reads with writes. nextval should continue from 11 to 16, and 'd' should get id
  // 4. The last three inserts break the unique name, the foreign key and the check in turn, which
  // shows that the constraints came back along with the rows.
  for (const char* sql :
       {"SELECT id, name, n FROM items ORDER BY id", "SELECT item, tag FROM tags ORDER BY tag", "SELECT nextval('s')",
        "INSERT INTO items (name, n) VALUES ('d', 4) RETURNING id", "INSERT INTO items (name, n) VALUES ('a', 5)",
        "INSERT INTO tags VALUES (9, 'z')", "INSERT INTO items (name, n) VALUES ('e', 0)"}) {
    // Both engines run each statement once, so their sequences and rows stay in step even though
    // several statements write or fail.
    EXPECT_EQ(answer(b, sql), answer(a, sql)) << sql;
  }
  // The ids come from three sources: 1 and 2 from the image, 3 from the journal and 4 from the
  // insert after opening. The fixed text also catches a case where both engines agree on a wrong
  // answer.
  EXPECT_EQ(answer(b, "SELECT id FROM items ORDER BY id"), "[[1],[2],[3],[4]] SELECT 4");
}

// An index built over stored rows (edge values of each key type, dead and
// aborted versions among them) gives the rows a table without indexes
// gives, before later writes and after them.
TEST(Writes, IndexesBuiltOverStoredRowsAnswerAsTheScan) {
  // The two engines receive the same data, and only the second gets indexes. The plain one serves
  // as the expected answer, so no large result has to be written out here.
  LibraryEngine plain, indexed;
  for (LibraryEngine* e : {&plain, &indexed}) {
    // The moduli differ per column, so nulls, NaN, signed zeros, infinities, empty and long texts
    // and equal numerics of different scale occur in many combinations. The DELETE and the UPDATE
    // each touch one id in ten, 300 of 3000. The last insert divides by zero at i = 3, after rows
    // for i = 1 and 2, so it ends as an aborted write.
    run_cases(*e, {
        {"CREATE TABLE e (id int, f float8, t text, n numeric, a int, b int)", "[] CREATE TABLE"},
        {"INSERT INTO e SELECT i, CASE i % 9 WHEN 0 THEN 'NaN' WHEN 1 THEN '-0' WHEN 2 THEN '0' "
         "WHEN 3 THEN 'Infinity' WHEN 4 THEN '-Infinity' WHEN 5 THEN NULL ELSE ((i % 37) / 3.0)::text END::float8, "
         "CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN repeat('x', 300) || (i % 5) WHEN 2 THEN '' "
         "WHEN 3 THEN 'abcdefgh' || (i % 3) ELSE md5((i % 50)::text) END, "
         "CASE i % 6 WHEN 0 THEN NULL WHEN 1 THEN 1.0 WHEN 2 THEN 1.00 ELSE (i % 17) * 1.5 END, "
         "CASE WHEN i % 11 = 0 THEN NULL ELSE i % 13 END, (i * 7) % 29 FROM generate_series(1, 3000) i",
         "[] INSERT 0 3000"},
        {"DELETE FROM e WHERE id % 10 = 3", "[] DELETE 300"},
        {"UPDATE e SET a = a + 1, f = -f WHERE id % 10 = 4", "[] UPDATE 300"},
        {"INSERT INTO e SELECT 9000 + i, 1, 'abcdefgh1', 1, 5 / (i - 3), 5 FROM generate_series(1, 5) i",
         "22012 division by zero"},
    });
  }
  // The indexes are built only now, over rows that are already deleted, updated or aborted. They
  // cover a descending key, a two-column key with mixed directions, an expression combined with a
  // column, and a unique key.
  run_cases(indexed, {
      {"CREATE INDEX e_f ON e (f)", "[] CREATE INDEX"},
      {"CREATE INDEX e_t ON e (t DESC NULLS FIRST)", "[] CREATE INDEX"},
      {"CREATE INDEX e_n ON e (n)", "[] CREATE INDEX"},
      {"CREATE INDEX e_ab ON e (a, b DESC)", "[] CREATE INDEX"},
      {"CREATE INDEX e_l ON e (lower(t), a)", "[] CREATE INDEX"},
      {"CREATE UNIQUE INDEX e_id ON e (id)", "[] CREATE INDEX"},
  });
  // Each query ends its ordering with id. Many rows share f, t or n, and without that tie-break
  // the two engines could return equal rows in different orders, or cut them differently at a
  // LIMIT, and still both be right.
  const char* queries[] = {
      "SELECT id FROM e WHERE f = 'NaN' ORDER BY id",
      "SELECT id, f FROM e WHERE f = 0 ORDER BY id",
      "SELECT id, f FROM e WHERE f > 3 ORDER BY f, id",
      "SELECT id, f FROM e WHERE f < -1 ORDER BY f DESC, id LIMIT 30",
      "SELECT id FROM e WHERE t = 'abcdefgh1' ORDER BY id",
      "SELECT id, t FROM e WHERE t > 'x' ORDER BY t DESC NULLS FIRST, id LIMIT 20",
      "SELECT id, n FROM e WHERE n = 1 ORDER BY id",
      "SELECT a, b, id FROM e WHERE a = 5 ORDER BY a, b DESC, id",
      "SELECT id FROM e WHERE lower(t) = '' AND a = 3 ORDER BY id",
      "SELECT id FROM e WHERE id BETWEEN 2990 AND 3005 ORDER BY id",
  };
  // Runs the whole query list on both engines and compares the texts. The label tells a failure
  // right after the build from one after the later writes.
  auto same = [&](const char* when) {
    for (const char* sql : queries) EXPECT_EQ(answer(indexed, sql), answer(plain, sql)) << when << ": " << sql;
  };
  same("after the build");
  // The new rows reuse edge values that the queries look for: -0, an empty text, 1.0 and a = 5.
  // The delete count is 300 from ids 1 to 3000 plus 4 from 4001 to 4040 (4005, 4015, 4025 and
  // 4035), so it removes entries made by the build as well as entries added afterwards.
  for (LibraryEngine* e : {&plain, &indexed}) {
    run_cases(*e, {
        {"INSERT INTO e SELECT 4000 + i, '-0', '', 1.0, 5, i FROM generate_series(1, 40) i", "[] INSERT 0 40"},
        {"DELETE FROM e WHERE id % 10 = 5", "[] DELETE 304"},
    });
  }
  // A second pass with the same queries, as the first one could pass even if writes did not keep
  // the finished indexes up to date.
  same("after later writes");
}

// A unique index over rows that repeat a key names the first row, in stored
// order, whose key a live row before it holds: a deleted row does not
// count, rows with a null in the key are skipped, and the key is shown as
// that later row holds it (-0 beside 0, 1.00 beside 1.0).
TEST(Writes, UniqueIndexOverDuplicatesNamesTheFirstLaterRow) {
  // The values separate "first repeated row" from "first repeated key". x runs 5, 3, 5, 3, so row
  // 3 repeats 5 before row 4 repeats 3. y runs null, b, null, a, a, b: b appears first, but a is
  // repeated first, at row 5.
  LibraryEngine e;
  // After row 3 is deleted, 5 is held only once and the report moves to 3. (x, y) is then unique,
  // as the two rows with x = 3 differ in y. A primary key on y reports the duplicate although y
  // also holds a null, while k in w has a null and no duplicate and gives 23502. The last insert
  // conflicts only on id, so it is u_id that refuses it.
  run_cases(e, {
      {"CREATE TABLE u (id int, x int, y text, f float8, n numeric)", "[] CREATE TABLE"},
      {"INSERT INTO u VALUES (1, 5, NULL, 0, 1.0), (2, 3, 'b', '-0', 1.00), (3, 5, NULL, 1, 2), (4, 3, 'a', 2, 3), "
       "(5, 9, 'a', 3, 2.0), (6, 2, 'b', 4, 5)",
       "[] INSERT 0 6"},
      {"CREATE UNIQUE INDEX u_x ON u (x)", "23505 could not create unique index \"u_x\" | Key (x)=(5) is duplicated."},
      {"ALTER TABLE u ADD PRIMARY KEY (x)", "23505 could not create unique index \"u_pkey\" | Key (x)=(5) is duplicated."},
      {"CREATE UNIQUE INDEX u_y ON u (y)", "23505 could not create unique index \"u_y\" | Key (y)=(a) is duplicated."},
      {"CREATE UNIQUE INDEX u_f ON u (f)", "23505 could not create unique index \"u_f\" | Key (f)=(-0) is duplicated."},
      {"CREATE UNIQUE INDEX u_n ON u (n)", "23505 could not create unique index \"u_n\" | Key (n)=(1.00) is duplicated."},
      {"ALTER TABLE u ADD PRIMARY KEY (y)", "23505 could not create unique index \"u_pkey\" | Key (y)=(a) is duplicated."},
      {"DELETE FROM u WHERE id = 3", "[] DELETE 1"},
      {"CREATE UNIQUE INDEX u_x ON u (x)", "23505 could not create unique index \"u_x\" | Key (x)=(3) is duplicated."},
      {"ALTER TABLE u ADD PRIMARY KEY (x)", "23505 could not create unique index \"u_pkey\" | Key (x)=(3) is duplicated."},
      {"CREATE UNIQUE INDEX u_xy ON u (x, y)", "[] CREATE INDEX"},
      {"CREATE UNIQUE INDEX u_id ON u (id)", "[] CREATE INDEX"},
      {"CREATE TABLE w (k int, v int)", "[] CREATE TABLE"},
      {"INSERT INTO w VALUES (1, 1), (NULL, 2), (3, 3)", "[] INSERT 0 3"},
      {"ALTER TABLE w ADD PRIMARY KEY (k)", "23502 column \"k\" of relation \"w\" contains null values"},
      {"ALTER TABLE w ADD PRIMARY KEY (v)", "[] ALTER TABLE"},
      {"INSERT INTO w VALUES (4, 3)", "23505 duplicate key value violates unique constraint \"w_pkey\" | Key (v)=(3) already exists."},
      {"INSERT INTO u VALUES (4, 0, 'c', 7, 7)", "23505 duplicate key value violates unique constraint \"u_id\" | Key (id)=(4) already exists."},
  });
}

// A rewritten table (a dropped column, a changed type) and an index over an
// expression come back from the image with their keys enforced.
TEST(Writes, ImageKeepsRewrittenTablesAndExpressionIndexes) {
  // Dropping gone moves the later columns up, so rows written after it have three values: id, name
  // and n. The stored rows must match that shape once they are read back from the image.
  LibraryEngine a;
  run_cases(a, {
      {"CREATE TABLE t (id int PRIMARY KEY, gone text, name text, n text)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 'x', 'Ann', '5'), (2, 'y', 'Bob', '6')", "[] INSERT 0 2"},
      {"ALTER TABLE t DROP COLUMN gone, ALTER COLUMN n TYPE int USING n::int", "[] ALTER TABLE"},
      {"CREATE UNIQUE INDEX ON t (lower(name))", "[] CREATE INDEX"},
  });
  Value image = get(f_pg_library(L({T("checkpoint"), a.state})), library_result::kPayload);
  LibraryEngine b;
  // The journal argument is null here, so what the second engine knows comes from the image alone.
  b.state = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value(), clock(), entropy()})),
                library_result::kState);
  // n + 1 works only if n came back as an int and not as text. 'ANN' conflicts with the stored
  // 'Ann' through lower(name), and id 3 is still free afterwards for 'Cy', which brings the count
  // to 3.
  for (const char* sql : {"SELECT id, name, n + 1 FROM t ORDER BY id", "INSERT INTO t VALUES (3, 'ANN', 7)",
                          "INSERT INTO t VALUES (3, 'Cy', 7)", "SELECT count(*) FROM t"}) {
    EXPECT_EQ(answer(b, sql), answer(a, sql)) << sql;
  }
  // This is asked of the reopened engine alone, as a fixed check beside the comparison: 'bob' must
  // conflict with 'Bob' from the image. Only the SQLSTATE is looked for, so the generated index
  // name does not matter.
  EXPECT_NE(answer(b, "INSERT INTO t VALUES (4, 'bob', 1)").find("23505"), std::string::npos);
}

// Storage parameters of tables and indexes outlive a checkpoint; a table
// and an index without them come back without them.
TEST(Writes, ImageKeepsStorageParameters) {
  LibraryEngine a;
  // u gets a parameter and loses it again, so a RESET that left an empty list or the old value
  // behind would show up in the answer below. The storage options of t are set on the table and
  // not on its primary key.
  run_cases(a, {
      {"CREATE TABLE t (id int PRIMARY KEY, n int) WITH (fillfactor=70, autovacuum_enabled=off)", "[] CREATE TABLE"},
      {"CREATE INDEX t_n ON t (n) WITH (deduplicate_items=off)", "[] CREATE INDEX"},
      {"CREATE TABLE u (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"ALTER TABLE u SET (parallel_workers=2)", "[] ALTER TABLE"},
      {"ALTER TABLE u RESET (parallel_workers)", "[] ALTER TABLE"},
  });
  Value image = get(f_pg_library(L({T("checkpoint"), a.state})), library_result::kPayload);
  LibraryEngine b;
  b.state = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value(), clock(), entropy()})),
                library_result::kState);
  // t_pkey is included to show that the table's parameters are not reported for the index behind
  // its key, which must read as null.
  const char* sql = "SELECT relname, reloptions FROM pg_class WHERE relname IN ('t', 't_n', 't_pkey', 'u') ORDER BY 1";
  EXPECT_EQ(answer(b, sql), "[[t,{fillfactor=70,autovacuum_enabled=off}],[t_n,{deduplicate_items=off}],[t_pkey,~],"
                            "[u,~]] SELECT 4");
  // The fixed text above pins the reopened engine, and this line pins the original to the same
  // answer, so a checkpoint that altered the parameters in the running engine would also be
  // noticed.
  EXPECT_EQ(answer(b, sql), answer(a, sql));
}

}  // namespace
}  // namespace ex
