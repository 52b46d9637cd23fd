// Faults the query generator (tools/query-fuzz) found, each cut down to the
// statements that show it; every expected answer is PostgreSQL 15's.
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"

namespace {

// A bound value takes the key column's type by assignment: an integer
// literal bounds a smallint key, a numeric one an integer key (rounded).
TEST(QueryFuzzFindings, PartitionBoundsTakeTheKeyTypeByAssignment) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE s (c smallint) PARTITION BY LIST (c)", "[] CREATE TABLE"},
      {"CREATE TABLE s0 PARTITION OF s FOR VALUES IN (-1, 2)", "[] CREATE TABLE"},
      {"CREATE TABLE s1 PARTITION OF s FOR VALUES IN (40000)", "22003 smallint out of range"},
      {"CREATE TABLE r (c smallint) PARTITION BY RANGE (c)", "[] CREATE TABLE"},
      {"CREATE TABLE r0 PARTITION OF r FOR VALUES FROM (MINVALUE) TO (-3)", "[] CREATE TABLE"},
      {"CREATE TABLE r1 PARTITION OF r FOR VALUES FROM (-3) TO (5)", "[] CREATE TABLE"},
      {"CREATE TABLE i (c integer) PARTITION BY LIST (c)", "[] CREATE TABLE"},
      {"CREATE TABLE i0 PARTITION OF i FOR VALUES IN (1.5)", "[] CREATE TABLE"},
      {"INSERT INTO s VALUES (-1), (2)", "[] INSERT 0 2"},
      {"INSERT INTO r VALUES (-7), (4)", "[] INSERT 0 2"},
      {"INSERT INTO i VALUES (2)", "[] INSERT 0 1"},
      {"SELECT tableoid::regclass, c FROM r ORDER BY c", "[[r0,-7],[r1,4]] SELECT 2"},
  });
}

// A row whose insert failed is in no index: an ALTER TABLE, which rebuilds
// the indexes, does not compute the key that failed the insert again.
TEST(QueryFuzzFindings, IndexesLeaveOutRowsOfFailedInserts) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a integer, b text)", "[] CREATE TABLE"},
      {"CREATE INDEX ON t ((a + 1))", "[] CREATE INDEX"},
      {"INSERT INTO t VALUES (2147483647, 'x')", "22003 integer out of range"},
      {"INSERT INTO t VALUES (1, 'y')", "[] INSERT 0 1"},
      {"INSERT INTO t VALUES (1, 'z'), (2147483647, 'w')", "22003 integer out of range"},
      {"ALTER TABLE t ENABLE ROW LEVEL SECURITY", "[] ALTER TABLE"},
      {"ALTER TABLE t ADD COLUMN c integer", "[] ALTER TABLE"},
      {"CREATE UNIQUE INDEX ON t (a)", "[] CREATE INDEX"},
      {"SELECT a, b, c FROM t WHERE a = 1", "[[1,y,~]] SELECT 1"},
      {"SELECT a, b FROM t WHERE a + 1 = 2", "[[1,y]] SELECT 1"},
  });
}

// x op ANY/ALL (SELECT ...) holds a query one level down, as EXISTS and IN
// do: a LATERAL side reading the left row only inside one runs per left
// row, an SQL function whose body holds one is not inlined, and an index
// expression refuses it.
TEST(QueryFuzzFindings, AnyAllSubqueriesAreQueriesOfTheirOwnLevel) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE a (x integer, k text)", "[] CREATE TABLE"},
      {"CREATE TABLE b (k text)", "[] CREATE TABLE"},
      {"CREATE TABLE c (s smallint)", "[] CREATE TABLE"},
      {"INSERT INTO a VALUES (1, 'p'), (5, 'q')", "[] INSERT 0 2"},
      {"INSERT INTO b VALUES ('p'), ('q')", "[] INSERT 0 2"},
      {"INSERT INTO c VALUES (6), (NULL)", "[] INSERT 0 2"},
      {"SELECT a.x, l.k FROM a JOIN LATERAL (SELECT b.k FROM b WHERE -1 < ANY (SELECT c.s FROM c WHERE a.x > 2)) "
       "AS l ON a.k = l.k",
       "[[5,q]] SELECT 1"},
      {"SELECT a.x, l.k FROM a JOIN LATERAL (SELECT b.k FROM b WHERE 6 <> ALL (SELECT c.s FROM c WHERE a.x > 2)) "
       "AS l ON a.k = l.k",
       "[[1,p]] SELECT 1"},
      {"SELECT a.x, l.k FROM a JOIN LATERAL (SELECT b.k FROM b WHERE 6 = ANY (SELECT c.s FROM c WHERE a.x > 2)) "
       "AS l ON a.k || '' = l.k ORDER BY 1",
       "[[5,q]] SELECT 1"},
      {"CREATE FUNCTION f(integer) RETURNS boolean LANGUAGE sql AS 'SELECT 2 < ANY (SELECT $1)'",
       "[] CREATE FUNCTION"},
      {"SELECT x, f(x) FROM a ORDER BY x", "[[1,f],[5,t]] SELECT 2"},
      {"CREATE INDEX ON a ((1 < ANY (SELECT 1)))", "0A000 cannot use subquery in index expression"},
      {"CREATE INDEX ON a ((x IN (SELECT 1)))", "0A000 cannot use subquery in index expression"},
  });
}

}  // namespace
