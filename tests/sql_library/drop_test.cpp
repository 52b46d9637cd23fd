// DROP of tables, sequences and indexes with their dependents, and the
// maintenance statements, through the library entry. Views and partitions
// have no CREATE statement yet: the tests give tables a view definition or
// partition information in place, as those statements will record them, to
// drive the dependency walk.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"

namespace ex {
namespace {

// Finds the live record of a relation by name. make_view and make_partition write through the
// Value returned here and the engine then acts on what they wrote, so it has to refer to the
// stored record, not to a detached copy.
Value relation_named(LibraryEngine& e, const char* name) {
  for (const Value& r : list_items(e.db, db::kRelations)) {
    // A non-zero xmax marks a version that some transaction has ended. Without this test an ended
    // version of the same name could be returned, and a change made through it would not reach the
    // live relation.
    if (get(r, rel::kName).text_view() == name && int_at(r, rel::kStamps.xmax) == 0) return r;
  }
  // ADD_FAILURE records the failure but does not stop the test, and unlike ASSERT_* it may be used
  // in a function that returns a value. The caller goes on with an empty Value, so later failures
  // may only follow from this one.
  ADD_FAILURE() << "no relation " << name;
  return Value();
}

// Counts stored row versions, not the rows a query sees: versions left dead by an UPDATE count
// until a vacuum removes them. The vacuum test below depends on that difference.
size_t row_count(const Value& relation) { return list_items(relation, rel::kRows).size(); }

// Makes the table a view of that kind over the relations named.
void make_view(LibraryEngine& e, const char* name, const char* kind, std::initializer_list<const char*> over) {
  Value depends = Value::list();
  // Dependencies are kept as OIDs in the order given, so the relations in over must exist before
  // this call.
  for (const char* o : over) depends.items().push_back(get(relation_named(e, o), rel::kOid));
  // The fields go by position. The text SELECT 1 names no relation, so the dependencies that DROP
  // reports for these views can come only from the OID list at the end. Kind "v" is reported as a
  // view and "m" as a materialized view.
  put(relation_named(e, name), rel::kView, L({T(kind), T("SELECT 1"), Value(), Value::boolean(true), Value(), depends}));
}

void make_partition(LibraryEngine& e, const char* parent, const char* child) {
  Value p = relation_named(e, parent);
  // The parent's entry does not name its partitions. The link is the parent OID written into the
  // child below, so a DROP of the parent has to find its partitions from their side.
  put(p, rel::kPartition, L({T("parent"), T("list"), L({I(0)})}));
  put(relation_named(e, child), rel::kPartition, L({T("child"), get(p, rel::kOid), Value()}));
}

// The cases share one engine, so each relies on what the earlier ones left. The failed DROP of b
// and missing must leave b in place for the count after it. Once a is dropped with CASCADE, b
// accepts 99 because its foreign key is gone. The sequence a_id_seq goes with its serial column,
// but s, which b merely uses in a default, outlives b: the insert took 1, so nextval gives 2.
// Naming one relation twice, or a table that references itself, is no obstacle to a drop.
TEST(Drop, TablesWithNoticesKeysAndOwnedSequences) {
  LibraryEngine e;
  // In the expected texts " ! " comes before each notice and " | " before the detail of an error
  // or notice.
  run_cases_with_notices(e, {
      {"CREATE TABLE a (id serial PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE SEQUENCE s", "[] CREATE SEQUENCE"},
      {"CREATE TABLE b (id int DEFAULT nextval('s'), aid int REFERENCES a)", "[] CREATE TABLE"},
      {"DROP TABLE b, missing", "42P01 table \"missing\" does not exist"},
      {"SELECT count(*) FROM b", "[[0]] SELECT 1"},
      {"DROP TABLE a",
       "2BP01 cannot drop table a because other objects depend on it | constraint b_aid_fkey on table b depends on "
       "table a"},
      {"DROP VIEW a", "42809 \"a\" is not a view"},
      {"DROP INDEX a_pkey", "2BP01 cannot drop index a_pkey because constraint a_pkey on table a requires it"},
      {"DROP INDEX IF EXISTS nope", "[] DROP INDEX ! index \"nope\" does not exist, skipping"},
      {"DROP INDEX nope", "42704 index \"nope\" does not exist"},
      {"DROP TABLE a CASCADE", "[] DROP TABLE ! drop cascades to constraint b_aid_fkey on table b"},
      {"SELECT nextval('a_id_seq')", "42P01 relation \"a_id_seq\" does not exist"},
      {"INSERT INTO b VALUES (DEFAULT, 99) RETURNING *", "[[1,99]] INSERT 0 1"},
      {"DROP TABLE IF EXISTS a, b, c",
       "[] DROP TABLE ! table \"a\" does not exist, skipping ! table \"c\" does not exist, skipping"},
      {"SELECT nextval('s')", "[[2]] SELECT 1"},
      {"DROP SEQUENCE s, s", "[] DROP SEQUENCE"},
      {"DROP SEQUENCE s", "42P01 sequence \"s\" does not exist"},
      {"CREATE TABLE self (id int PRIMARY KEY, up int REFERENCES self)", "[] CREATE TABLE"},
      {"DROP TABLE self, self", "[] DROP TABLE"},
      {"DROP TABLE IF EXISTS self", "[] DROP TABLE ! table \"self\" does not exist, skipping"},
  });
}

// The graph is t to p and q, then q to m. Breadth first, q is met from t and is reported as
// depending on table t; a depth-first walk would reach it through p and give view p as the reason.
// Although q has two paths from t, it is listed once.
TEST(Drop, ViewsDependOnTablesBreadthFirst) {
  LibraryEngine e;
  for (const char* sql : {"CREATE TABLE t (a int)", "CREATE TABLE p (a int)", "CREATE TABLE q (a int)",
                          "CREATE TABLE m (a int)"}) {
    // Stops the test at once if a table is not made, since make_view would otherwise go on with an
    // empty record.
    ASSERT_EQ(answer(e, sql), "[] CREATE TABLE");
  }
  make_view(e, "p", "v", {"t"});
  // The list puts p before t, yet the message expected for q gives table t: the order of the walk
  // decides the reason, not the order of this list.
  make_view(e, "q", "v", {"p", "t"});
  make_view(e, "m", "m", {"q"});
  // The refused drops change nothing, so the CASCADE still finds all three dependents and puts
  // them into one notice, with the list in its detail. The last two cases then show that p and m
  // are really gone.
  run_cases_with_notices(e, {
      {"DROP TABLE t",
       "2BP01 cannot drop table t because other objects depend on it | view p depends on table t\nview q depends on "
       "table t\nmaterialized view m depends on view q"},
      {"DROP TABLE m", "42809 \"m\" is not a table"},
      {"DROP VIEW q",
       "2BP01 cannot drop view q because other objects depend on it | materialized view m depends on view q"},
      {"DROP TABLE t CASCADE",
       "[] DROP TABLE ! drop cascades to 3 other objects | drop cascades to view p\ndrop cascades to view q\ndrop "
       "cascades to materialized view m"},
      {"DROP VIEW IF EXISTS p", "[] DROP VIEW ! view \"p\" does not exist, skipping"},
      {"DROP MATERIALIZED VIEW m", "42P01 materialized view \"m\" does not exist"},
  });
}

// Views that depend on each other go together when one DROP names them all,
// in any order; every name is checked for its kind before anything goes.
TEST(Drop, RelationsNamedTogetherDoNotHoldEachOther) {
  LibraryEngine e;
  // When several relations are named, the error lists the dependents outside the statement: v3 is
  // reported, but not that v2 rests on v1. The refused DROP of v1 and t must leave v1 in place, or
  // the next DROP of all three views would fail. For DROP TABLE t, v1 the wrong kind of v1 is
  // reported, not its dependence on t. In the partitioned cases the error names the key of c and
  // says nothing of the clone on b1.
  run_cases_with_notices(e, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE VIEW v1 AS SELECT * FROM t", "[] CREATE VIEW"},
      {"CREATE VIEW v2 AS SELECT * FROM v1", "[] CREATE VIEW"},
      {"CREATE VIEW v3 AS SELECT * FROM v2", "[] CREATE VIEW"},
      {"DROP VIEW v1, v2",
       "2BP01 cannot drop desired object(s) because other objects depend on them | view v3 depends on view v2"},
      {"DROP VIEW v1, t", "42809 \"t\" is not a view"},
      {"DROP VIEW v1, v3, v2", "[] DROP VIEW"},
      {"SELECT count(*) FROM pg_class WHERE relname LIKE 'v_'", "[[0]] SELECT 1"},
      {"CREATE VIEW v1 AS SELECT * FROM t", "[] CREATE VIEW"},
      {"CREATE VIEW v2 AS SELECT * FROM v1", "[] CREATE VIEW"},
      {"DROP VIEW v2, v1", "[] DROP VIEW"},
      {"CREATE VIEW v1 AS SELECT * FROM t", "[] CREATE VIEW"},
      {"DROP TABLE t, v1", "42809 \"v1\" is not a table"},
      {"DROP VIEW v1", "[] DROP VIEW"},
      {"DROP TABLE t", "[] DROP TABLE"},
      {"CREATE TABLE a (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE b (id int REFERENCES a)", "[] CREATE TABLE"},
      {"CREATE TABLE c (id int REFERENCES a)", "[] CREATE TABLE"},
      {"DROP TABLE a, b",
       "2BP01 cannot drop desired object(s) because other objects depend on them | constraint c_id_fkey on table c "
       "depends on table a"},
      {"DROP TABLE a, b, c", "[] DROP TABLE"},
      // A partitioned table's key is cloned onto its partitions; the clones
      // go with the table the statement names, in either order.
      {"CREATE TABLE a (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE b (id int REFERENCES a) PARTITION BY RANGE (id)", "[] CREATE TABLE"},
      {"CREATE TABLE b1 PARTITION OF b FOR VALUES FROM (MINVALUE) TO (MAXVALUE)", "[] CREATE TABLE"},
      {"CREATE TABLE c (id int REFERENCES a)", "[] CREATE TABLE"},
      {"DROP TABLE a, b",
       "2BP01 cannot drop desired object(s) because other objects depend on them | constraint c_id_fkey on table c "
       "depends on table a"},
      {"DROP TABLE c, a, b", "[] DROP TABLE"},
      {"CREATE TABLE a (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE b (id int REFERENCES a) PARTITION BY RANGE (id)", "[] CREATE TABLE"},
      {"CREATE TABLE b1 PARTITION OF b FOR VALUES FROM (MINVALUE) TO (MAXVALUE)", "[] CREATE TABLE"},
      {"DROP TABLE b, a", "[] DROP TABLE"},
      {"SELECT count(*) FROM pg_class WHERE relname IN ('a', 'b', 'b1')", "[[0]] SELECT 1"},
  });
}

// A foreign key rests on the first unique key made over the columns it
// references: when that key is a unique index, DROP INDEX takes it only
// with CASCADE, which ends the foreign key; a later index over the same
// columns goes freely. A partitioned table's key is named once, not again
// for each partition's clone.
TEST(Drop, AUniqueIndexHoldsTheForeignKeysThatRestOnIt) {
  // The table pk stays empty, so inserting 5 into fk succeeds only because CASCADE has ended the
  // foreign key. That row has to be deleted before the key is added again, as it would have no
  // match in pk.
  LibraryEngine e;
  // Adding UNIQUE (a) later does not free pk_a, because the foreign key still rests on the earlier
  // index. The key of fk2 lists (b, a) while pk_ab is over (a, b), so columns are matched whatever
  // their order. The index pk_a2 goes without CASCADE, being made after pk_a. In the last case a
  // table's reference to itself does hold its index, although it does not hold the table against
  // DROP TABLE.
  run_cases_with_notices(e, {
      {"CREATE TABLE pk (a int, b int)", "[] CREATE TABLE"},
      {"CREATE UNIQUE INDEX pk_a ON pk (a)", "[] CREATE INDEX"},
      {"CREATE INDEX pk_b ON pk (b)", "[] CREATE INDEX"},
      {"CREATE TABLE fk (a int REFERENCES pk (a))", "[] CREATE TABLE"},
      {"DROP INDEX pk_b", "[] DROP INDEX"},
      {"DROP INDEX pk_a",
       "2BP01 cannot drop index pk_a because other objects depend on it | constraint fk_a_fkey on table fk depends on "
       "index pk_a"},
      {"DROP INDEX pk_a CASCADE", "[] DROP INDEX ! drop cascades to constraint fk_a_fkey on table fk"},
      {"INSERT INTO fk VALUES (5) RETURNING a", "[[5]] INSERT 0 1"},
      {"DELETE FROM fk", "[] DELETE 1"},
      {"CREATE UNIQUE INDEX pk_a ON pk (a)", "[] CREATE INDEX"},
      {"ALTER TABLE fk ADD FOREIGN KEY (a) REFERENCES pk (a)", "[] ALTER TABLE"},
      {"ALTER TABLE pk ADD UNIQUE (a)", "[] ALTER TABLE"},
      {"DROP INDEX pk_a",
       "2BP01 cannot drop index pk_a because other objects depend on it | constraint fk_a_fkey on table fk depends on "
       "index pk_a"},
      {"CREATE UNIQUE INDEX pk_ab ON pk (a, b)", "[] CREATE INDEX"},
      {"CREATE TABLE fk2 (a int, b int, FOREIGN KEY (b, a) REFERENCES pk (b, a))", "[] CREATE TABLE"},
      {"DROP INDEX pk_ab",
       "2BP01 cannot drop index pk_ab because other objects depend on it | constraint fk2_b_a_fkey on table fk2 "
       "depends on index pk_ab"},
      {"CREATE TABLE fkp (a int REFERENCES pk (a)) PARTITION BY LIST (a)", "[] CREATE TABLE"},
      {"CREATE TABLE fkp1 PARTITION OF fkp FOR VALUES IN (1)", "[] CREATE TABLE"},
      {"DROP INDEX pk_a",
       "2BP01 cannot drop index pk_a because other objects depend on it | constraint fk_a_fkey on table fk depends on "
       "index pk_a\nconstraint fkp_a_fkey on table fkp depends on index pk_a"},
      {"CREATE UNIQUE INDEX pk_a2 ON pk (a)", "[] CREATE INDEX"},
      {"DROP INDEX pk_a2", "[] DROP INDEX"},
      {"CREATE TABLE self (id int, parent int)", "[] CREATE TABLE"},
      {"CREATE UNIQUE INDEX self_id ON self (id)", "[] CREATE INDEX"},
      {"ALTER TABLE self ADD FOREIGN KEY (parent) REFERENCES self (id)", "[] ALTER TABLE"},
      {"DROP INDEX self_id",
       "2BP01 cannot drop index self_id because other objects depend on it | constraint self_parent_fkey on table "
       "self depends on index self_id"},
  });
}

TEST(Drop, PartitionsPassThroughTheDependencyWalk) {
  LibraryEngine e;
  // The tables start out unrelated, and pt1 gets its row before r refers to it, so that the
  // foreign key is met when r is filled.
  run_cases(e, {
      {"CREATE TABLE pt (id int)", "[] CREATE TABLE"},
      {"CREATE TABLE pt1 (id int PRIMARY KEY, n serial)", "[] CREATE TABLE"},
      {"CREATE TABLE pv (id int)", "[] CREATE TABLE"},
      {"CREATE TABLE r (x int REFERENCES pt1)", "[] CREATE TABLE"},
      {"INSERT INTO pt1 (id) VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO r VALUES (1)", "[] INSERT 0 1"},
  });
  // Comes after the statements above because both tables must exist to be looked up. From here on
  // dropping pt also takes pt1.
  make_partition(e, "pt", "pt1");
  // The view is over the partition, not over pt, so the walk can reach it only by passing through
  // pt1.
  make_view(e, "pv", "v", {"pt1"});
  // The partition is not listed as a dependent itself; what hangs on it is, with pt1 as the
  // reason. After the CASCADE its serial sequence is gone too, and r takes 2, a value pt1 never
  // held, because the foreign key has ended.
  run_cases_with_notices(e, {
      {"DROP TABLE pt",
       "2BP01 cannot drop table pt because other objects depend on it | view pv depends on table pt1\n"
       "constraint r_x_fkey on table r depends on table pt1"},
      {"DROP TABLE pt CASCADE",
       "[] DROP TABLE ! drop cascades to view pv ! drop cascades to constraint r_x_fkey on table r"},
      {"SELECT count(*) FROM pt1", "42P01 relation \"pt1\" does not exist"},
      {"SELECT nextval('pt1_n_seq')", "42P01 relation \"pt1_n_seq\" does not exist"},
      {"INSERT INTO r VALUES (2) RETURNING x", "[[2]] INSERT 0 1"},
  });
}

// A composite type with an attribute of a table's row type holds the table
// as DROP TYPE would; CASCADE through the attribute is refused by the engine
// (PostgreSQL drops the attribute) and the failed statement keeps every
// dependent, the other columns of that type included.
TEST(Drop, CascadeThroughACompositeAttributeOfTheRowTypeIsRefused) {
  LibraryEngine e;
  // The insert into u shows that column x survived the refused CASCADE; "~" stands for a null.
  // Once c is dropped, u still depends on the row type of t, but naming both tables in one DROP
  // lets them go together.
  run_cases_with_notices(e, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE TABLE u (id int, x t)", "[] CREATE TABLE"},
      {"CREATE TYPE c AS (z t)", "[] CREATE TYPE"},
      {"DROP TABLE t CASCADE",
       "0A000 DROP TYPE ... CASCADE through a composite type's attribute is not supported by this engine"},
      {"INSERT INTO u VALUES (1, NULL) RETURNING id, x", "[[1,~]] INSERT 0 1"},
      {"DROP TABLE t", "2BP01 cannot drop table t because other objects depend on it | column x of table u depends on "
                       "type t\ncolumn z of composite type c depends on type t"},
      {"DROP TYPE c", "[] DROP TYPE"},
      {"DROP TABLE t, u", "[] DROP TABLE"},
  });
}

TEST(Maintenance, NotifyVacuumAndAnalyze) {
  LibraryEngine e;
  std::string c63(63, 'c'), c64(64, 'c'), two_byte;
  // Each pass adds one character of two bytes, giving 32 characters but 64 bytes. The name is
  // refused just like c64, so the limit of 63 counts bytes, not characters.
  for (int i = 0; i < 32; ++i) two_byte += "\xc3\xa9";
  // The c_str() pointers refer to temporary strings that live until the end of this whole call.
  // Moving the list into a named variable would leave them dangling. The payload cases sit on both
  // sides of the limit: 7999 bytes pass and 8000 do not.
  run_cases(e, {
      {"LISTEN jobs", "[] LISTEN"},
      {"LISTEN jobs", "[] LISTEN"},
      {"NOTIFY jobs", "[] NOTIFY"},
      {"NOTIFY jobs, 'x'", "[] NOTIFY"},
      {"NOTIFY \"\"", "42601 zero-length delimited identifier at or near \"\"\"\""},
      {("NOTIFY " + c63).c_str(), "[] NOTIFY"},
      {("NOTIFY " + c64).c_str(), "22023 channel name too long"},
      {("NOTIFY \"" + two_byte + "\"").c_str(), "22023 channel name too long"},
      {("NOTIFY jobs, '" + std::string(7999, 'p') + "'").c_str(), "[] NOTIFY"},
      {("NOTIFY jobs, '" + std::string(8000, 'p') + "'").c_str(), "22023 payload string too long"},
      {"SELECT pg_notify('', 'x')", "22023 channel name cannot be empty"},
      {"UNLISTEN *", "[] UNLISTEN"},
      {"UNLISTEN nobody", "[] UNLISTEN"},
      {"CREATE TABLE t (id int PRIMARY KEY, v int)", "[] CREATE TABLE"},
      {"INSERT INTO t SELECT g, 0 FROM generate_series(1, 3000) AS g", "[] INSERT 0 3000"},
      {"ANALYZE missing", "42P01 relation \"missing\" does not exist"},
      {"VACUUM t, missing", "42P01 relation \"missing\" does not exist"},
      // 999 dead of 3999 versions: the commit leaves them.
      {"UPDATE t SET v = 1 WHERE id <= 999", "[] UPDATE 999"},
  });
  // An UPDATE adds a new version and keeps the old one: 3000 + 999 = 3999.
  EXPECT_EQ(row_count(relation_named(e, "t")), 3999u);
  // 1000 more dead (1999 of 4999): the commit vacuums.
  EXPECT_EQ(answer(e, "UPDATE t SET v = 2 WHERE id <= 1000"), "[] UPDATE 1000");
  // The second UPDATE brought the count to 4999, and removing the 1999 dead versions leaves one
  // version for each of the 3000 rows.
  EXPECT_EQ(row_count(relation_named(e, "t")), 3000u);
  EXPECT_EQ(answer(e, "UPDATE t SET v = 3 WHERE id = 5"), "[] UPDATE 1");
  EXPECT_EQ(answer(e, "VACUUM ANALYZE t"), "[] VACUUM");
  EXPECT_EQ(row_count(relation_named(e, "t")), 3000u);
  // Vacuuming must not disturb live rows or the key. Ids 1001 to 3000 keep 0, which makes 2000;
  // ids 1 to 1000 have 2, except id 5, which has 3. The refused duplicate shows that the primary
  // key still finds id 5 after its older versions were removed.
  run_cases(e, {
      {"SELECT v, count(*) FROM t GROUP BY v ORDER BY v", "[[0,2000],[2,999],[3,1]] SELECT 3"},
      {"SELECT v FROM t WHERE id = 5", "[[3]] SELECT 1"},
      {"INSERT INTO t VALUES (5, 0)",
       "23505 duplicate key value violates unique constraint \"t_pkey\" | Key (id)=(5) already exists."},
  });
}

}  // namespace
}  // namespace ex
