// Statements that once answered "ok" with other rows than PostgreSQL 15,
// each with PostgreSQL 15's answer (or, where this engine cannot give that
// value, a refusal instead of a different one).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/sql_library/cases.h"

namespace {

TEST(PostgresAnswers, Conditions) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"SELECT 2 IS DISTINCT FROM 2, 2 IS DISTINCT FROM 3, NULL IS DISTINCT FROM 1, NULL IS DISTINCT FROM NULL",
       "[[f,t,t,f]] SELECT 1"},
      {"SELECT 2 IS NOT DISTINCT FROM 2, NULL IS NOT DISTINCT FROM NULL, NULL IS NOT DISTINCT FROM 1", "[[t,t,f]] SELECT 1"},
      {"SELECT a IS DISTINCT FROM b FROM (VALUES (1, 1), (1, 2), (NULL, 2)) v(a, b)", "[[f],[t],[t]] SELECT 3"},
  });
}

TEST(PostgresAnswers, DatesAndIntervals) {
  const char* kQualifier = "0A000 interval field qualifiers are not supported by this engine";
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      // An infinite bound has no next day: it keeps its inclusion.
      {"SELECT daterange('2000-01-01'::date, 'infinity'::date, '[]')::text", "[[[2000-01-01,infinity]]] SELECT 1"},
      {"SELECT daterange('-infinity'::date, '2000-01-01'::date, '()')::text", "[[(-infinity,2000-01-01)]] SELECT 1"},
      {"SELECT daterange('2000-01-01'::date, '2000-01-05'::date, '(]')::text", "[[[2000-01-02,2000-01-06)]] SELECT 1"},
      // An infinite date or timestamp has no calendar fields.
      {"SELECT extract(day FROM date 'infinity'), extract(dow FROM timestamp '-infinity')", "[[~,~]] SELECT 1"},
      {"SELECT extract(year FROM date 'infinity')", "0A000 numeric infinity is not supported by this engine"},
      {"SELECT extract(nosuch FROM date 'infinity')", "22023 unit \"nosuch\" not recognized for type date"},
      {"SELECT extract(microseconds FROM date '2020-01-01')",
       "0A000 unit \"microseconds\" not supported for type date"},
      {"SELECT extract(hour FROM date '2020-01-01')", "0A000 unit \"hour\" not supported for type date"},
      {"SELECT extract(day FROM date '2020-01-09')", "[[9]] SELECT 1"},
      // A field qualifier would change the value read.
      {"SELECT interval '3' day", kQualifier},
      {"SELECT '3'::interval hour", kQualifier},
      {"SELECT CAST('3' AS interval minute)", kQualifier},
      // A number without a unit is seconds only as the last item.
      {"SELECT interval '123 11'", "22007 invalid input syntax for type interval: \"123 11\""},
      {"SELECT interval '3 seconds 4'", "22007 invalid input syntax for type interval: \"3 seconds 4\""},
      {"SELECT interval '10:00 5'", "22007 invalid input syntax for type interval: \"10:00 5\""},
      {"SELECT interval '1 day 5', interval '3 4:00', interval '5'",
       "[[1 day 00:00:05,3 days 04:00:00,00:00:05]] SELECT 1"},
  });
}

TEST(PostgresAnswers, Definitions) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      // A column of a system column's name could never be read.
      {"ALTER TABLE t ADD COLUMN xmin int", "42701 column name \"xmin\" conflicts with a system column name"},
      {"CREATE TABLE u (ctid int)", "42701 column name \"ctid\" conflicts with a system column name"},
      {"ALTER TABLE t RENAME COLUMN a TO cmin", "42701 column name \"cmin\" conflicts with a system column name"},
      {"SELECT count(*) FROM pg_attribute WHERE attrelid = 't'::regclass AND attnum > 0", "[[1]] SELECT 1"},
      // Each iteration reads the previous rows once.
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT r.n + 1 FROM r, r r2 WHERE r.n < 3) SELECT * FROM r",
       "42P19 recursive reference to query \"r\" must not appear more than once"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT * FROM r", "[[1],[2],[3]] SELECT 3"},
  });
}

// Joins: SELECT * lists the USING columns first, each side of a join is
// only its own items, a USING name found twice on one side is refused, and
// so is an ON condition that reads an earlier comma-separated item.
TEST(PostgresAnswers, Joins) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE j1 (a int, b int, c text)", "[] CREATE TABLE"},
      {"CREATE TABLE j2 (a int, b int)", "[] CREATE TABLE"},
      {"CREATE TABLE j3 (b int, d int, a int)", "[] CREATE TABLE"},
      {"INSERT INTO j1 VALUES (1, 4, 'one'), (2, 3, 'two'), (3, 2, 'three')", "[] INSERT 0 3"},
      {"INSERT INTO j2 VALUES (1, -1), (2, 2), (3, 4)", "[] INSERT 0 3"},
      {"INSERT INTO j3 VALUES (2, 20, 1), (4, 40, 5)", "[] INSERT 0 2"},
      {"SELECT * FROM j1 JOIN j2 USING (b) ORDER BY b", "[[2,3,three,2],[4,1,one,3]] SELECT 2"},
      {"SELECT * FROM j1 t1 (x, y, z) JOIN j2 t2 (a, y) USING (y) ORDER BY 1", "[[2,3,three,2],[4,1,one,3]] SELECT 2"},
      {"SELECT * FROM j1 RIGHT JOIN j2 USING (b) ORDER BY b", "[[-1,~,~,1],[2,3,three,2],[4,1,one,3]] SELECT 3"},
      {"SELECT * FROM j1 JOIN j2 USING (b, a) ORDER BY 1", "[] SELECT 0"},
      {"SELECT * FROM j2 JOIN j3 USING (b), j1 WHERE j1.a = 1 ORDER BY 1",
       "[[2,2,20,1,1,4,one],[4,3,40,5,1,4,one]] SELECT 2"},
      {"SELECT j1.*, j2.* FROM j1 JOIN j2 USING (b) ORDER BY 1", "[[1,4,one,3,4],[3,2,three,2,2]] SELECT 2"},
      // The left side of the join is j2 alone, not the j3 before it.
      {"SELECT * FROM j3, j1 JOIN j2 USING (a) ORDER BY 1, 4", "[[2,20,1,1,4,one,-1],[2,20,1,2,3,two,2],"
       "[2,20,1,3,2,three,4],[4,40,5,1,4,one,-1],[4,40,5,2,3,two,2],[4,40,5,3,2,three,4]] SELECT 6"},
      {"SELECT * FROM j1 JOIN j2 USING (a) JOIN j3 USING (b)",
       "42702 common column name \"b\" appears more than once in left table"},
      {"SELECT * FROM j3 JOIN (SELECT * FROM j1, j2) s USING (b)",
       "42702 common column name \"b\" appears more than once in right table"},
      // PostgreSQL names the right table here.
      {"SELECT * FROM j1 JOIN j2 USING (c)", "42703 column \"c\" specified in USING clause does not exist in left table"},
      {"SELECT * FROM j1 JOIN j2 USING (ctid)",
       "42703 column \"ctid\" specified in USING clause does not exist in left table"},
      {"SELECT * FROM j1, j2 JOIN j3 ON j3.a = j1.a", "42P01 invalid reference to FROM-clause entry for table \"j1\""},
      {"SELECT * FROM j1, j2 LEFT JOIN j3 ON j3.a = j2.a AND j1.b > 0",
       "42P01 invalid reference to FROM-clause entry for table \"j1\""},
      {"SELECT count(*) FROM j1, j2 JOIN j3 ON j3.a = j2.a WHERE j1.a = j3.a", "[[1]] SELECT 1"},
  });
}

// An aggregate belongs to the nearest query level whose columns its
// arguments, ORDER BY and FILTER read (also through a subquery inside them),
// or, reading none, to its own: that query aggregates, and the subquery
// reads the aggregate's value for the current group.
TEST(PostgresAnswers, AggregatesOfAnEnclosingQuery) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE tt (a int, b int, c int)", "[] CREATE TABLE"},
      {"INSERT INTO tt VALUES (1, 10, 0), (2, 20, 1), (3, 30, 2), (4, 40, 1)", "[] INSERT 0 4"},
      {"SELECT (SELECT max(o.a)) FROM tt o", "[[4]] SELECT 1"},
      {"SELECT (SELECT count(*) FILTER (WHERE o.c <> 0) FROM tt i WHERE i.a = 1) FROM tt o", "[[3]] SELECT 1"},
      {"SELECT (SELECT max((SELECT i.b FROM tt i WHERE i.a = o.a))) FROM tt o", "[[40]] SELECT 1"},
      {"SELECT (SELECT string_agg(o.a::text, ',' ORDER BY o.a DESC)) FROM tt o", "[[4,3,2,1]] SELECT 1"},
      {"SELECT (SELECT max(o.a) FROM tt i) FROM tt o",
       "21000 more than one row returned by a subquery used as an expression"},
      {"SELECT o.c, (SELECT i.a + sum(o.b) FROM tt i WHERE i.a = 1) FROM tt o GROUP BY o.c ORDER BY 1",
       "[[0,11],[1,61],[2,31]] SELECT 3"},
      {"SELECT o.c, (SELECT count(*) FROM tt i WHERE i.a <= max(o.a)) FROM tt o GROUP BY o.c ORDER BY 1",
       "[[0,1],[1,4],[2,3]] SELECT 3"},
      {"SELECT o.c FROM tt o GROUP BY o.c HAVING (SELECT sum(o.b)) > 20 ORDER BY 1", "[[1],[2]] SELECT 2"},
      {"SELECT (SELECT (SELECT sum(x.a) + sum(y.a)) FROM tt y WHERE y.a = 2) FROM tt x", "[[12]] SELECT 1"},
      // An inner aggregate may hold one of an enclosing level, not one of its own.
      {"SELECT (SELECT sum(i.b + max(o.a)) FROM tt i) FROM tt o", "[[116]] SELECT 1"},
      {"SELECT (SELECT sum(max(o.a))) FROM tt o", "42803 aggregate function calls cannot be nested"},
      {"SELECT sum((SELECT max(o.a))) FROM tt o", "42803 aggregate function calls cannot be nested"},
      {"SELECT * FROM tt o WHERE (SELECT max(o.a)) > 0", "42803 aggregate functions are not allowed in WHERE"},
      {"SELECT (SELECT max(o.a) FROM tt i WHERE i.a = o.b) FROM tt o",
       "42803 subquery uses ungrouped column \"o.b\" from outer query"},
      {"SELECT (SELECT sum(i.b + o.a) FROM tt i) FROM tt o GROUP BY o.c",
       "42803 subquery uses ungrouped column \"o.a\" from outer query"},
      // Arguments reading the subquery's own rows, or nothing, stay its aggregates.
      {"SELECT (SELECT max(i.b + o.a) FROM tt i) FROM tt o ORDER BY 1", "[[41],[42],[43],[44]] SELECT 4"},
      {"SELECT (SELECT count(*)) FROM tt o", "[[1],[1],[1],[1]] SELECT 4"},
      {"CREATE VIEW v AS SELECT o.c, (SELECT max(o.a) + count(*) FROM tt i WHERE i.b > sum(o.b) - 100) AS m "
       "FROM tt o GROUP BY o.c",
       "[] CREATE VIEW"},
      {"SELECT * FROM v ORDER BY 1", "[[0,5],[1,8],[2,7]] SELECT 3"},
      {"SELECT pg_get_viewdef('v')",
       "[[ SELECT o.c,\n    ( SELECT (max(o.a) + count(*))\n           FROM tt i\n          WHERE (i.b > (sum(o.b) - "
       "100))) AS m\n   FROM tt o\n  GROUP BY o.c;]] SELECT 1"},
  });
}

// A NULL or quoted literal of a plain SELECT arm takes the other arm's type.
TEST(PostgresAnswers, SetOperationsTypeUntypedLiterals) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"SELECT 1 UNION SELECT NULL ORDER BY 1", "[[1],[~]] SELECT 2"},
      {"SELECT 3 UNION ALL SELECT NULL UNION ALL SELECT '2'", "[[3],[~],[2]] SELECT 3"},
      {"SELECT x, pg_typeof(x) FROM (SELECT 1.5 AS x EXCEPT SELECT '1.5' UNION SELECT NULL) s", "[[~,numeric]] SELECT 1"},
      {"SELECT date '2020-01-01' UNION SELECT '2020-01-02' ORDER BY 1", "[[2020-01-01],[2020-01-02]] SELECT 2"},
      {"SELECT 1 UNION SELECT 'a'", "22P02 invalid input syntax for type integer: \"a\""},
      // A nested set operation or VALUES has already settled on text.
      {"SELECT NULL UNION SELECT NULL UNION SELECT 1", "42804 UNION types text and integer cannot be matched"},
      {"SELECT 1 UNION VALUES (NULL)", "42804 UNION types integer and text cannot be matched"},
  });
}

// An OID that names nothing answers null; a catalogue's OID is a relation.
TEST(PostgresAnswers, PrivilegeInquiryByOid) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE ROLE r", "[] CREATE ROLE"},
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE SEQUENCE s", "[] CREATE SEQUENCE"},
      {"SELECT has_table_privilege(1, 'select'), has_table_privilege('r', 1, 'select'), "
       "has_sequence_privilege(1, 'usage'), has_any_column_privilege(1, 'select'), "
       "has_column_privilege(1, 1::int2, 'select')",
       "[[~,~,~,~,~]] SELECT 1"},
      {"SELECT has_table_privilege('r', 1259, 'select'), has_table_privilege('r', 1259, 'insert'), "
       "has_table_privilege('r', 't'::regclass::oid, 'select'), has_sequence_privilege('r', 's'::regclass::oid, "
       "'usage'), has_table_privilege('t'::regclass::oid, 'select')",
       "[[t,f,f,f,t]] SELECT 1"},
      // The text of a quoted element is the quoted text alone.
      {"SELECT '{{\"1 2\" x},{3}}'::text[]",
       "22P02 malformed array literal: \"{{\"1 2\" x},{3}}\" | Unexpected array element."},
  });
}

// Multiranges are adjacent when one ends where the other starts.
TEST(PostgresAnswers, MultirangeAdjacency) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"SELECT array_agg(g ORDER BY g) FROM (SELECT g, int4multirange(int4range(g, g + 50)) AS ir "
       "FROM generate_series(0, 1000, 50) g) s WHERE ir -|- int4multirange(int4range(100,200), int4range(400,500))",
       "[[{50,500}]] SELECT 1"},
      {"SELECT int4range(200,250) -|- int4multirange(int4range(100,200), int4range(400,500)), "
       "int4multirange(int4range(100,200), int4range(400,500)) -|- int4range(500,600)",
       "[[f,t]] SELECT 1"},
  });
}

// Where this engine answers otherwise by design, PostgreSQL 15's answer
// beside each case.
TEST(PostgresAnswers, AnswersThatDifferByDesign) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"SELECT date '99-01-08'", "22008 date/time field value out of range: \"99-01-08\""},
      // PostgreSQL: f, yet t for 'xa' and for '$()' alone: the empty group
      // matches at the end of the text, where every start is tried.
      {"SELECT 'a' ~ '$()|^\\1', 'xa' ~ '$()|^\\1', 'a' ~ '$()'", "[[t,t,t]] SELECT 1"},
      // PostgreSQL: double precision.
      {"SELECT pg_typeof(date_part('year', date '2020-01-01'))", "[[numeric]] SELECT 1"},
  });
}

// An index made ON ONLY a partitioned table stays on the parent: the
// partitions that exist then neither get a copy nor check their rows
// against it; a partition made later gets its copy.
TEST(PostgresAnswers, IndexOnOnlyTheParent) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE pp (a int, b int) PARTITION BY RANGE (a)", "[] CREATE TABLE"},
      {"CREATE TABLE pp1 PARTITION OF pp FOR VALUES FROM (0) TO (10)", "[] CREATE TABLE"},
      {"CREATE UNIQUE INDEX ppi ON ONLY pp (a)", "[] CREATE INDEX"},
      {"CREATE INDEX ppe ON ONLY pp ((1 / b))", "[] CREATE INDEX"},
      {"INSERT INTO pp VALUES (1, 0), (1, 1), (1, 1)", "[] INSERT 0 3"},
      {"SELECT count(*) FROM pg_class WHERE relname LIKE 'pp1%'", "[[1]] SELECT 1"},
      {"CREATE TABLE pp2 PARTITION OF pp FOR VALUES FROM (10) TO (20)", "[] CREATE TABLE"},
      {"INSERT INTO pp VALUES (11, 0)", "22012 division by zero"},
      {"INSERT INTO pp VALUES (12, 1), (12, 1)",
       "23505 duplicate key value violates unique constraint \"pp2_a_idx\" | Key (a)=(12) already exists."},
      {"SELECT a, b FROM pp ORDER BY a, b", "[[1,0],[1,1],[1,1]] SELECT 3"},
  });
  // Not yet on every partition, the index arbitrates no ON CONFLICT: the
  // error of a target no index matches (its words are upserts.tsv's).
  EXPECT_EQ(ex::answer(engine, "INSERT INTO pp VALUES (1, 5) ON CONFLICT (a) DO NOTHING").substr(0, 6), "42P10 ");
  ex::run_cases(engine, {
      {"INSERT INTO pp VALUES (1, 5) ON CONFLICT DO NOTHING", "[] INSERT 0 1"},
      {"INSERT INTO pp VALUES (12, 5) ON CONFLICT DO NOTHING", "[] INSERT 0 1"},
      {"INSERT INTO pp VALUES (12, 6) ON CONFLICT DO NOTHING", "[] INSERT 0 0"},
  });
}

// NULLIF has the type its first argument is compared as: kept where the
// equality takes it as it is (integers, floats, dates and timestamps, name
// and text of any mix), text for a varchar compared as text.
TEST(PostgresAnswers, NullifTakesTheComparedType) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"SELECT pg_typeof(nullif('a'::varchar, 'b')), pg_typeof(nullif('a'::varchar(3), 'b'::varchar)), "
       "pg_typeof(nullif('a'::varchar, 'b'::text)), pg_typeof(nullif('a'::char(2), 'b'))",
       "[[text,text,text,character]] SELECT 1"},
      {"SELECT pg_typeof(nullif(1::int2, 2)), pg_typeof(nullif(1::int2, 2::int8)), pg_typeof(nullif(1::int8, 2::int2)), "
       "pg_typeof(nullif(1::float4, 2::float8)), pg_typeof(nullif(1::int2, 2.5)), pg_typeof(nullif(1::int2, 1::float8))",
       "[[smallint,smallint,bigint,real,numeric,double precision]] SELECT 1"},
      {"SELECT pg_typeof(nullif('2020-01-01'::date, '2020-01-01'::timestamp)), "
       "nullif('2020-01-01'::date, '2020-01-02'::timestamp), nullif('2020-01-01'::date, '2020-01-01'::timestamp), "
       "pg_typeof(nullif('a'::name, 'b'::text))",
       "[[date,2020-01-01,~,name]] SELECT 1"},
      {"SELECT nullif(3::int2, 3::int8), nullif(3::int2, 4::int8)", "[[~,3]] SELECT 1"},
      {"SELECT pg_typeof(nullif('a'::varchar(3), 'b'::char(2))), pg_typeof(nullif('a'::char(2), 'b'::varchar)), "
       "nullif('a '::varchar, 'a'::char(3)) IS NULL",
       "[[character,character,t]] SELECT 1"},
  });
}

// A varchar compared with a bpchar compares as bpchar, trailing spaces not
// counting; text with bpchar stays a text comparison.
TEST(PostgresAnswers, VarcharMeetsBpcharAsBpchar) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"SELECT 'a '::varchar = 'a'::char(2), 'a'::char(2) = 'a '::varchar, 'a'::char(3) = 'a  '::varchar(5), "
       "'a '::varchar < 'a'::char(2), 'b'::varchar > 'a '::char(3), 'a '::text = 'a'::char(2)",
       "[[t,t,t,f,t,f]] SELECT 1"},
      {"CREATE TABLE vc (v varchar(5), c char(3))", "[] CREATE TABLE"},
      {"INSERT INTO vc VALUES ('a ', 'a'), ('b', 'b  '), ('c', 'x')", "[] INSERT 0 3"},
      {"CREATE INDEX vc_v ON vc (v)", "[] CREATE INDEX"},
      {"CREATE INDEX vc_c ON vc (c)", "[] CREATE INDEX"},
      {"SELECT v FROM vc WHERE v = c ORDER BY v", "[[a ],[b]] SELECT 2"},
      {"SELECT v FROM vc WHERE v = 'a'::char(1)", "[[a ]] SELECT 1"},
      {"SELECT c FROM vc WHERE c = 'b '::varchar", "[[b  ]] SELECT 1"},
      {"SELECT count(*) FROM vc a JOIN vc b ON a.v = b.c", "[[2]] SELECT 1"},
  });
}

// A partition bound that its column's type cannot take is reported at the
// value, where it starts.
TEST(PostgresAnswers, PartitionBoundErrorsPointAtTheValue) {
  ex::LibraryEngine engine;
  ASSERT_EQ(engine.run("CREATE TABLE pb (a int) PARTITION BY RANGE (a)"), "[] [] CREATE TABLE");
  ASSERT_EQ(engine.run("CREATE TABLE pl (a int) PARTITION BY LIST (a)"), "[] [] CREATE TABLE");
  struct Refused {
    const char* sql;
    const char* want;
    const char* position;
  };
  const char* kCast = "42804 specified value cannot be cast to type integer for column \"a\"";
  for (const Refused& c : {
           Refused{"CREATE TABLE pb1 PARTITION OF pb FOR VALUES FROM (1) TO ('2020-01-01'::date)", kCast, "58"},
           Refused{"CREATE TABLE pl1 PARTITION OF pl FOR VALUES IN (1, 'x'::text)", kCast, "52"},
           Refused{"CREATE TABLE pl2 PARTITION OF pl FOR VALUES IN (1, true)", kCast, "52"},
           Refused{"CREATE TABLE pb2 PARTITION OF pb FOR VALUES FROM ('a') TO (10)",
                   "22P02 invalid input syntax for type integer: \"a\"", "51"},
       }) {
    rt::Value rep = engine.report(c.sql);
    const rt::Value& error = pg_library::get(rep, pg_library::report::kError);
    ASSERT_FALSE(error.is_null()) << c.sql;
    EXPECT_EQ(ex::error_text(error), c.want) << c.sql;
    EXPECT_EQ(pg_library::get(error, pg_library::report_error::kPosition).text_view(), c.position) << c.sql;
  }
}

// ON CONFLICT DO UPDATE runs the referential actions of the keys it
// changed once the statement's rows are written: NO ACTION passes when a
// later row holds the old key again, RESTRICT never does.
TEST(PostgresAnswers, UpsertKeyChangesAreCheckedAfterTheStatement) {
  const char* kStill = "23503 update or delete on table \"pk\" violates foreign key constraint \"%s_x_fkey\" on table "
                       "\"%s\" | Key (a)=(%d) is still referenced from table \"%s\".";
  auto still = [&](const char* table, int key) {
    char out[256];
    std::snprintf(out, sizeof out, kStill, table, table, key, table);
    return std::string(out);
  };
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE pk (a int PRIMARY KEY, b int)", "[] CREATE TABLE"},
      {"CREATE TABLE fn (x int REFERENCES pk)", "[] CREATE TABLE"},
      {"CREATE TABLE fr (x int REFERENCES pk ON UPDATE RESTRICT)", "[] CREATE TABLE"},
      {"INSERT INTO pk VALUES (1, 0), (2, 0)", "[] INSERT 0 2"},
      {"INSERT INTO fn VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO fr VALUES (2)", "[] INSERT 0 1"},
      {"INSERT INTO pk VALUES (1, 0), (1, 5) ON CONFLICT (a) DO UPDATE SET a = 3", "[] INSERT 0 2"},
      {"SELECT * FROM pk ORDER BY a", "[[1,5],[2,0],[3,0]] SELECT 3"},
  });
  EXPECT_EQ(ex::answer(engine, "INSERT INTO pk VALUES (1, 0) ON CONFLICT (a) DO UPDATE SET a = 4"), still("fn", 1));
  EXPECT_EQ(ex::answer(engine, "INSERT INTO pk VALUES (2, 0), (2, 5) ON CONFLICT (a) DO UPDATE SET a = 5"),
            still("fr", 2));
  EXPECT_EQ(ex::answer(engine, "SELECT * FROM pk ORDER BY a"), "[[1,5],[2,0],[3,0]] SELECT 3");
}

// Grouped by every column of a table's primary key, the table's other
// columns are grouped too, in the query itself, in its sublinks and in a
// LATERAL subquery; a unique key or part of the primary key is not enough.
TEST(PostgresAnswers, GroupingByThePrimaryKeyGroupsItsTable) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE tp (a int PRIMARY KEY, b int)", "[] CREATE TABLE"},
      {"CREATE TABLE tq (a int, b int, c int, PRIMARY KEY (a, b))", "[] CREATE TABLE"},
      {"CREATE TABLE tu (a int UNIQUE NOT NULL, b int)", "[] CREATE TABLE"},
      {"INSERT INTO tp VALUES (1, 10), (2, 20)", "[] INSERT 0 2"},
      {"INSERT INTO tq VALUES (1, 1, 5), (1, 2, 6), (2, 1, 7)", "[] INSERT 0 3"},
      {"SELECT a, b, (SELECT tp.b + 1) FROM tp GROUP BY a ORDER BY 1", "[[1,10,11],[2,20,21]] SELECT 2"},
      {"SELECT t1.a, s.* FROM tp t1, LATERAL (SELECT (SELECT t1.b + t2.b) AS x FROM tp t2 GROUP BY t2.a) s "
       "ORDER BY 1, 2",
       "[[1,20],[1,30],[2,30],[2,40]] SELECT 4"},
      {"SELECT tq, c + 1 FROM tq GROUP BY b, a HAVING c > 5 ORDER BY c", "[[(1,2,6),7],[(2,1,7),8]] SELECT 2"},
      {"SELECT t1.c, count(*) FROM tq t1 JOIN tq t2 ON t1.a = t2.a GROUP BY t1.a, t1.b ORDER BY 1",
       "[[5,2],[6,2],[7,1]] SELECT 3"},
      {"SELECT a, c FROM tq GROUP BY a",
       "42803 column \"tq.c\" must appear in the GROUP BY clause or be used in an aggregate function"},
      {"SELECT t1.c, t2.c FROM tq t1 JOIN tq t2 ON t1.a = t2.a GROUP BY t1.a, t1.b",
       "42803 column \"t2.c\" must appear in the GROUP BY clause or be used in an aggregate function"},
      {"SELECT a, b FROM tu GROUP BY a",
       "42803 column \"tu.b\" must appear in the GROUP BY clause or be used in an aggregate function"},
      {"SELECT a, (SELECT tu.b) FROM tu GROUP BY a", "42803 subquery uses ungrouped column \"tu.b\" from outer query"},
  });
}

// Identifiers are kept whole (70 bytes here), but the catalogue's name
// columns show them cut to 63 bytes, as name values are, so that they equal
// the names they are compared with.
TEST(PostgresAnswers, LongIdentifiersInTheCatalogueAreNames) {
  const std::string table = std::string(60, 't') + "0123456789";
  const std::string column = std::string(62, 'c') + "\u00e9" + "x";
  const std::string cut_table = table.substr(0, 63), cut_column = column.substr(0, 62);
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {("CREATE TABLE " + table + " (" + column + " int)").c_str(), "[] CREATE TABLE"},
      {("SELECT relname = '" + cut_table + "', length(relname) FROM pg_class WHERE relname LIKE 'tttt%'").c_str(),
       "[[t,63]] SELECT 1"},
      {("SELECT count(*) FROM pg_class WHERE relname = '" + table + "'").c_str(), "[[1]] SELECT 1"},
      {("SELECT count(*) FROM pg_class WHERE relname = '" + cut_table + "'").c_str(), "[[1]] SELECT 1"},
      {("SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'").c_str(), "[[1]] SELECT 1"},
      {("SELECT attname = '" + cut_column + "' FROM pg_attribute WHERE attrelid = '" + table +
        "'::regclass AND attnum > 0")
           .c_str(),
       "[[t]] SELECT 1"},
  });
}

// current_schema is the first schema of the search path that exists, null

// A name the engine makes for a constraint, index or serial sequence fits in
// a name's 63 bytes, as PostgreSQL makes it: the longer of the table's and
// the columns' part is cut first, on a character boundary, and a second
// name of the same stem numbers its label. Made whole, names that agreed in
// their first 63 bytes showed alike in the catalogue and could not be named.
TEST(PostgresAnswers, GeneratedNamesFitInAName) {
  const std::string column = "a_very_very_long_column_name_to_exceed_63_characters";
  const std::string other = "very_very_long_column_name_to_exceed_63_characters";
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "\u00e9";
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {("CREATE TABLE long_name_table (" + column + " int, " + other + " int)").c_str(), "[] CREATE TABLE"},
      {("ALTER TABLE long_name_table ADD UNIQUE (" + column + ")").c_str(), "[] ALTER TABLE"},
      {("ALTER TABLE long_name_table ADD UNIQUE (" + column + ")").c_str(), "[] ALTER TABLE"},
      {("ALTER TABLE long_name_table ADD CHECK (" + column + " > 0)").c_str(), "[] ALTER TABLE"},
      {("ALTER TABLE long_name_table ADD CHECK (" + column + " > 0)").c_str(), "[] ALTER TABLE"},
      {("CREATE INDEX ON long_name_table (" + column + ", " + other + ")").c_str(), "[] CREATE INDEX"},
      {("CREATE INDEX ON long_name_table (" + column + ", " + other + ")").c_str(), "[] CREATE INDEX"},
      {"SELECT conname FROM pg_constraint WHERE conrelid = 'long_name_table'::regclass ORDER BY 1",
       "[[long_name_table_a_very_very_long_column_name_to_exceed_63__key1],"
       "[long_name_table_a_very_very_long_column_name_to_exceed_63_c_key],"
       "[long_name_table_a_very_very_long_column_name_to_exceed_63_check],"
       "[long_name_table_a_very_very_long_column_name_to_exceed_6_check1]] SELECT 4"},
      {"SELECT relname FROM pg_class WHERE relname LIKE 'long_name_table_%idx%' ORDER BY 1",
       "[[long_name_table_a_very_very_long_column_name_to_exceed_63__idx1],"
       "[long_name_table_a_very_very_long_column_name_to_exceed_63_c_idx]] SELECT 2"},
      {"ALTER TABLE long_name_table DROP CONSTRAINT long_name_table_a_very_very_long_column_name_to_exceed_63__key1",
       "[] ALTER TABLE"},
      {"DROP INDEX long_name_table_a_very_very_long_column_name_to_exceed_63__idx1", "[] DROP INDEX"},
      // Two-byte characters are not split: 62 bytes, not 63.
      {("CREATE TABLE \"" + accented + "\" (x int PRIMARY KEY)").c_str(), "[] CREATE TABLE"},
      {("SELECT conname, octet_length(conname) FROM pg_constraint WHERE conrelid = '\"" + accented + "\"'::regclass")
           .c_str(),
       ("[[" + accented.substr(0, 58) + "_pkey,63]] SELECT 1").c_str()},
      // A serial column's sequence takes the next free number.
      {"CREATE SEQUENCE sq_id_seq", "[] CREATE SEQUENCE"},
      {"CREATE TABLE sq (id serial, n int)", "[] CREATE TABLE"},
      {"SELECT pg_get_serial_sequence('sq', 'id')", "[[public.sq_id_seq1]] SELECT 1"},
      {"INSERT INTO sq (n) VALUES (1) RETURNING id", "[[1]] INSERT 0 1"},
      {"CREATE DOMAIN dd AS int CHECK (VALUE > 0) CHECK (VALUE < 10)", "[] CREATE DOMAIN"},
      {"SELECT conname FROM pg_constraint WHERE contypid = 'dd'::regtype ORDER BY 1", "[[dd_check],[dd_check1]] SELECT 2"},
  });
}

// A LIMIT reads a subquery, a UNION ALL and a WITH query only as far as
// its rows need, as PostgreSQL's Limit pulls them: the third row here
// divides by zero, so a query that made it failed where PostgreSQL answers.
TEST(PostgresAnswers, LimitsReadOnlyTheRowsTheyNeed) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE lt (k int)", "[] CREATE TABLE"},
      {"INSERT INTO lt SELECT generate_series(1, 5)", "[] INSERT 0 5"},
      {"SELECT * FROM (SELECT 10 / (3 - k) AS x FROM lt) s LIMIT 2", "[[5],[10]] SELECT 2"},
      {"SELECT * FROM (SELECT 10 / (3 - k) AS x FROM lt UNION ALL SELECT 0) s LIMIT 2", "[[5],[10]] SELECT 2"},
      {"SELECT 10 / (3 - k) FROM lt UNION ALL SELECT 0 LIMIT 2", "[[5],[10]] SELECT 2"},
      {"SELECT 10 / (3 - k) FROM lt UNION ALL SELECT 0 LIMIT 1 OFFSET 1", "[[10]] SELECT 1"},
      {"WITH c AS (SELECT 10 / (3 - k) AS x FROM lt) SELECT * FROM c LIMIT 2", "[[5],[10]] SELECT 2"},
      {"SELECT * FROM (SELECT 10 / (3 - k) FROM lt UNION ALL SELECT 0) s LIMIT 3", "22012 division by zero"},
      // A sorted view read under a LIMIT keeps only the rows the LIMIT takes.
      {"CREATE VIEW lv AS SELECT k, 100 / k AS h FROM lt ORDER BY k DESC", "[] CREATE VIEW"},
      {"SELECT * FROM lv LIMIT 2", "[[5,20],[4,25]] SELECT 2"},
      {"SELECT k * 10 FROM lv LIMIT 2 OFFSET 1", "[[40],[30]] SELECT 2"},
      {"SELECT * FROM lv WHERE k < 4 LIMIT 2", "[[3,33],[2,50]] SELECT 2"},
      {"SELECT * FROM (SELECT k FROM lt ORDER BY k DESC LIMIT 4 OFFSET 1) s LIMIT 2", "[[4],[3]] SELECT 2"},
      {"SELECT h FROM lv LIMIT 9", "[[20],[25],[33],[50],[100]] SELECT 5"},
      // Its LIMIT walks an index in order; the view's other reads are whole.
      {"CREATE INDEX lt_k ON lt (k)", "[] CREATE INDEX"},
      {"SELECT k FROM lv LIMIT 2 OFFSET 1", "[[4],[3]] SELECT 2"},
      {"SELECT (SELECT sum(k) FROM (SELECT * FROM lv LIMIT 2) s), (SELECT sum(k) FROM lv), (SELECT min(k) FROM lv)",
       "[[9,15,1]] SELECT 1"},
      {"DROP INDEX lt_k", "[] DROP INDEX"},
      // A LATERAL item after one other is made for each of its rows as they come.
      {"SELECT * FROM lt, LATERAL (SELECT 10 / (3 - lt.k) AS x) l LIMIT 2", "[[1,5],[2,10]] SELECT 2"},
      {"SELECT * FROM lt, LATERAL (SELECT b.k AS x FROM lt b WHERE b.k * 10 / (3 - lt.k) > 0 LIMIT 1) l LIMIT 2",
       "[[1,1],[2,1]] SELECT 2"},
      {"SELECT * FROM lt a, LATERAL (SELECT b.k FROM lt b WHERE b.k >= a.k ORDER BY b.k DESC LIMIT 2) l WHERE l.k < 5",
       "[[1,4],[2,4],[3,4],[4,4]] SELECT 4"},
      // Branches of other types are converted as they come.
      {"SELECT * FROM (SELECT k FROM lt WHERE k < 3 UNION ALL SELECT 2.5 UNION ALL SELECT 10 / (3 - k) FROM lt) s "
       "LIMIT 3",
       "[[1],[2],[2.5]] SELECT 3"},
      // A branch deep in a chain of unions takes each union's types in turn.
      {"SELECT x FROM ((SELECT 0.5::float4 AS x UNION ALL SELECT 0.1::numeric) UNION ALL SELECT 0.2::float8) s",
       "[[0.5],[0.10000000149011612],[0.2]] SELECT 3"},
      {"SELECT count(*), sum(x) FROM (SELECT 1 AS x UNION ALL SELECT 2 UNION ALL SELECT 4::int8 UNION ALL SELECT 5.5 "
       "UNION ALL (SELECT 6 UNION ALL SELECT 0.1::float4)) s",
       "[[6,18.6]] SELECT 1"},
      {"WITH c AS (SELECT k FROM lt UNION ALL SELECT 10 / (3 - k) FROM lt) SELECT * FROM c LIMIT 6",
       "[[1],[2],[3],[4],[5],[5]] SELECT 6"},
      // A WITH query read whole serves its other references; one read in
      // part is made again for them.
      {"WITH c AS (SELECT k FROM lt) SELECT count(*) FROM c a, c b", "[[25]] SELECT 1"},
      {"WITH c AS (SELECT k FROM lt) SELECT (SELECT count(*) FROM (SELECT * FROM c LIMIT 2) s), (SELECT count(*) FROM c)",
       "[[2,5]] SELECT 1"},
      {"WITH c AS (SELECT k FROM lt) SELECT (SELECT count(*) FROM c), (SELECT count(*) FROM (SELECT * FROM c LIMIT 2) s)",
       "[[5,2]] SELECT 1"},
      {"WITH c AS (SELECT k FROM lt) SELECT k, (SELECT c.k FROM c WHERE c.k > lt.k LIMIT 1) FROM lt",
       "[[1,2],[2,3],[3,4],[4,5],[5,~]] SELECT 5"},
      // INSERT ... SELECT of a UNION ALL over its own table reads the rows of before.
      {"INSERT INTO lt SELECT * FROM (SELECT k FROM lt UNION ALL SELECT k + 10 FROM lt) s", "[] INSERT 0 10"},
      {"SELECT count(*), sum(k) FROM lt", "[[15,95]] SELECT 1"},
  });
}
// when none does; current_schemas(true) adds pg_catalog first unless the
// path names it.
TEST(PostgresAnswers, CurrentSchemaFollowsTheSearchPath) {
  ex::LibraryEngine engine;
  const char* kAsk = "SELECT current_schema, current_schemas(true), current_schemas(false)";
  ex::run_cases(engine, {
      {kAsk, "[[public,{pg_catalog,public},{public}]] SELECT 1"},
      {"SET search_path TO nosuch_schema", "[] SET"},
      {kAsk, "[[~,{pg_catalog},{}]] SELECT 1"},
      {"SET search_path TO pg_catalog", "[] SET"},
      {kAsk, "[[pg_catalog,{pg_catalog},{pg_catalog}]] SELECT 1"},
      {"SET search_path TO nosuch_schema, information_schema, public", "[] SET"},
      {kAsk, "[[information_schema,{pg_catalog,information_schema,public},{information_schema,public}]] SELECT 1"},
      {"SET search_path TO ''", "[] SET"},
      {"SELECT current_schema IS NULL", "[[t]] SELECT 1"},
      {"RESET search_path", "[] RESET"},
      {"SELECT current_schema", "[[public]] SELECT 1"},
  });
}

// Nodes carry a domain's base type, but pg_typeof names the domain an
// expression keeps: a cast to it, a column of it, and COALESCE, CASE,
// GREATEST, VALUES and set operations whose inputs all have it.
TEST(PostgresAnswers, TypeOfDomainValues) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE DOMAIN di AS int4", "[] CREATE DOMAIN"},
      {"CREATE DOMAIN dia AS int[]", "[] CREATE DOMAIN"},
      {"CREATE TABLE dt (x di, y dia)", "[] CREATE TABLE"},
      {"INSERT INTO dt VALUES (1, '{1}')", "[] INSERT 0 1"},
      {"SELECT pg_typeof(4::di), pg_typeof('{1,2,3}'::dia), pg_typeof(x), pg_typeof(y), pg_typeof(x + 1), "
       "pg_typeof(y[1]), pg_typeof(x::int4), pg_typeof(x::text) FROM dt",
       "[[di,dia,di,dia,integer,integer,integer,text]] SELECT 1"},
      {"SELECT pg_typeof(coalesce(4::di, 7::di)), pg_typeof(coalesce(4::di, 7)), pg_typeof(greatest(4::di, 5::di)), "
       "pg_typeof(CASE WHEN true THEN 4::di ELSE 5::di END), pg_typeof(NULLIF(4::di, 3::di))",
       "[[di,integer,di,di,integer]] SELECT 1"},
      {"SELECT pg_typeof(v) FROM (VALUES (1::di), (2::di)) t(v)", "[[di],[di]] SELECT 2"},
      {"SELECT pg_typeof(u) FROM (SELECT 1::di UNION SELECT 2) t(u)", "[[integer],[integer]] SELECT 2"},
      {"WITH w AS (SELECT x FROM dt) SELECT pg_typeof(x), pg_typeof((SELECT x FROM dt)) FROM w",
       "[[di,di]] SELECT 1"},
  });
}

// A PL/pgSQL variable holds values of its declared typmod, as an
// assignment converts them (numeric rounds or overflows with 22003, a text
// too long fails), and of its domain, whose checks run on every store; a
// function returning a domain gives its base value to the call's check.
TEST(PostgresAnswers, ProceduralVariablesKeepTypmodsAndDomains) {
  const char* kOverflow =
      "22003 numeric field overflow | A field with precision 4, scale 2 must round to an absolute value less than 10^2.";
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE FUNCTION ek(numeric) RETURNS numeric AS $$ DECLARE x numeric(4,2)[1]; BEGIN x[1] := $1; "
       "RETURN x[1]; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT ek(1.23456)", "[[1.23]] SELECT 1"},
      {"SELECT ek(121.00)", kOverflow},
      {"CREATE DOMAIN mynums AS numeric(4,2)[1]", "[] CREATE DOMAIN"},
      {"CREATE FUNCTION ed(numeric) RETURNS numeric AS $$ DECLARE x mynums; BEGIN x[1] := $1; "
       "RETURN x[1]; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT ed(1.23456)", "[[1.23]] SELECT 1"},
      {"SELECT ed(121.00)", kOverflow},
      {"CREATE FUNCTION ev(text) RETURNS text AS $$ DECLARE v varchar(3) := $1; n numeric(4,1) := 2.25; "
       "BEGIN RETURN v || n; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT ev('abc')", "[[abc2.3]] SELECT 1"},
      {"SELECT ev('abcd')", "22001 value too long for type character varying(3)"},
      {"CREATE DOMAIN pos AS int CHECK (VALUE > 0)", "[] CREATE DOMAIN"},
      {"CREATE FUNCTION ep(int) RETURNS pos AS $$ DECLARE d pos; BEGIN d := $1; RETURN d; END $$ "
       "LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT ep(3), pg_typeof(ep(3))", "[[3,pos]] SELECT 1"},
      {"SELECT ep(-1)", "23514 value for domain pos violates check constraint \"pos_check\""},
      {"CREATE FUNCTION er(int) RETURNS pos AS $$ BEGIN RETURN $1; END $$ LANGUAGE plpgsql",
       "[] CREATE FUNCTION"},
      {"SELECT er(2)", "[[2]] SELECT 1"},
      {"SELECT er(0)", "23514 value for domain pos violates check constraint \"pos_check\""},
  });
}

// The typmod a row description gives each column ([name, type, typmod]):
// a cast literal's, a column's through subqueries, VALUES, set operations
// and WITH, and the expressions that keep their input's, as PostgreSQL 15
// describes them; a cast without typmod and an operator drop it.
TEST(PostgresAnswers, RowDescriptionTypmods) {
  ex::LibraryEngine engine;
  ASSERT_EQ(engine.run("CREATE TABLE rt (v varchar(5), n numeric(6,2), a varchar(3)[])"), "[] [] CREATE TABLE");
  ex::Case cases[] = {
      {"SELECT 'x'::varchar(3) AS a, 'x'::char(2) AS c, '10:00'::time(2) AS t, '{a}'::varchar(2)[] AS e, "
       "1.5::numeric(5,2) AS b",
       "[[a,1043,7],[c,1042,6],[t,1083,2],[e,1015,6],[b,1700,327686]] [[x,x ,10:00:00,{a},1.50]] SELECT 1"},
      {"SELECT x FROM (VALUES ('a'::varchar(3)), ('b'::varchar(3))) t(x)", "[[x,1043,7]] [[a],[b]] SELECT 2"},
      {"SELECT x FROM (VALUES ('a'::varchar(3)), ('b'::varchar(4))) t(x)", "[[x,1043,-1]] [[a],[b]] SELECT 2"},
      {"SELECT v FROM rt UNION SELECT v FROM rt", "[[v,1043,9]] [] SELECT 0"},
      {"WITH w AS (SELECT v FROM rt) SELECT v FROM w", "[[v,1043,9]] [] SELECT 0"},
      {"SELECT (SELECT v FROM rt) AS sv, x FROM (SELECT n AS x FROM rt) s",
       "[[sv,1043,9],[x,1700,393222]] [] SELECT 0"},
      {"SELECT ARRAY[v] AS av, a[1] AS a1, greatest(v, v) AS g, coalesce(v, 'z') AS cv FROM rt",
       "[[av,1015,9],[a1,1043,7],[g,1043,9],[cv,1043,-1]] [] SELECT 0"},
      {"SELECT n::numeric AS nu, n::numeric(4,1) AS n41, n + 1 AS n1, v::varchar(2) AS vv, max(v) AS mv FROM rt "
       "GROUP BY v, n",
       "[[nu,1700,-1],[n41,1700,262149],[n1,1700,-1],[vv,1043,6],[mv,25,-1]] [] SELECT 0"},
  };
  for (const ex::Case& c : cases) EXPECT_EQ(engine.run(c.sql), c.want) << c.sql;
}

// An array type is named after its element with as many "_" before it as
// make the name free; a type taking a name an array holds moves the array
// on. The names are those of pg_type and name the array types in casts.
#define L63 "lllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllll"
TEST(PostgresAnswers, ArrayTypeNamesStayFree) {
  const char* kNames = "SELECT typname, typelem::regtype FROM pg_type WHERE typname LIKE '%foo' OR typname LIKE '%bar' "
                       "ORDER BY typname";
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE _foo (a int)", "[] CREATE TABLE"},
      {"CREATE TABLE foo (b int)", "[] CREATE TABLE"},
      {"CREATE TYPE bar AS ENUM ('x')", "[] CREATE TYPE"},
      {"CREATE TABLE _bar (y int)", "[] CREATE TABLE"},
      {kNames, "[[___bar,_bar],[___foo,foo],[__bar,bar],[__foo,_foo],[_bar,-],[_foo,-],[bar,-],[foo,-]] SELECT 8"},
      {"SELECT '{}'::___foo = '{}'::foo[], '{x}'::__bar, '___bar'::regtype, '__foo'::regtype",
       "[[t,{x},_bar[],_foo[]]] SELECT 1"},
      // The prefixed name is cut to 63 bytes.
      {"CREATE TABLE " L63 " (a int)", "[] CREATE TABLE"},
      {"SELECT typname = '_' || left('" L63 "', 62) FROM pg_type WHERE typelem = '" L63 "'::regtype",
       "[[t]] SELECT 1"},
  });
}
#undef L63

// What drivers' catalogue reflection sends.
TEST(PostgresAnswers, Reflection) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE ser (id serial, b int)", "[] CREATE TABLE"},
      {"SELECT pg_get_serial_sequence('ser', 'id'), pg_get_serial_sequence('public.SER', 'ID')",
       "[[public.ser_id_seq,public.ser_id_seq]] SELECT 1"},
      {"SELECT pg_get_serial_sequence('ser', 'b'), pg_get_serial_sequence('nosuch', 'id')", "[[~,~]] SELECT 1"},
      {"SELECT relname FROM pg_class WHERE oid IN (1259)", "[[pg_class]] SELECT 1"},
      {"SELECT relname FROM pg_class WHERE oid IN (1259, 1247::oid) ORDER BY 1", "[[pg_class],[pg_type]] SELECT 2"},
      {"SELECT pg_typeof(coalesce(1, 2::oid)), 'pg_class'::regclass IN (1259)", "[[oid,t]] SELECT 1"},
      // Each key of an index names a pg_opclass row of the index's access method.
      {"CREATE TABLE opc (a int4, b text, c varchar, d int8, e numeric, f int4[], g jsonb, h uuid, i timestamptz, "
       "j int4range)",
       "[] CREATE TABLE"},
      {"CREATE INDEX opc_all ON opc (a, b, c, d, e, f, g, h, i, j)", "[] CREATE INDEX"},
      {"SELECT string_agg(o.opcname || ':' || o.opcintype, ' ' ORDER BY k.n) FROM pg_index x "
       "CROSS JOIN LATERAL unnest(x.indclass::oid[]) WITH ORDINALITY k(c, n) JOIN pg_opclass o ON o.oid = k.c "
       "JOIN pg_am m ON m.oid = o.opcmethod AND m.amname = 'btree' WHERE x.indexrelid = 'opc_all'::regclass",
       "[[int4_ops:23 text_ops:25 text_ops:25 int8_ops:20 numeric_ops:1700 array_ops:2277 jsonb_ops:3802 "
       "uuid_ops:2950 timestamptz_ops:1184 range_ops:3831]] SELECT 1"},
      // PostgreSQL also lists tsvector_ops, for a type this engine does not have.
      {"SELECT opcname, opcdefault, opckeytype FROM pg_opclass WHERE opcmethod = 2742 ORDER BY oid",
       "[[array_ops,t,2283],[jsonb_ops,t,25],[jsonb_path_ops,f,23]] SELECT 3"},
      // A role's name as stored; an OID no role has is named as such.
      {"CREATE ROLE \"Mixed Case\"", "[] CREATE ROLE"},
      {"SELECT pg_get_userbyid(oid), pg_get_userbyid(1259), pg_get_userbyid(0), pg_get_userbyid(4294967295) "
       "FROM pg_roles WHERE rolname = 'Mixed Case'",
       "[[Mixed Case,unknown (OID=1259),unknown (OID=0),unknown (OID=4294967295)]] SELECT 1"},
      // Only what the search path finds is the user's.
      {"SELECT pg_table_is_visible('information_schema.tables'::regclass), pg_table_is_visible('ser'::regclass), "
       "pg_table_is_visible('pg_class'::regclass), pg_table_is_visible(0)",
       "[[f,t,t,~]] SELECT 1"},
      {"SELECT count(*) FROM pg_class c WHERE pg_table_is_visible(c.oid) AND c.relnamespace = "
       "'information_schema'::regnamespace",
       "[[0]] SELECT 1"},
  });
}

// Valid statements this engine does not run are refused as such, never as
// a syntax error.
TEST(PostgresAnswers, StatementsThisEngineDoesNotRun) {
  ex::LibraryEngine engine;
  ex::run_cases(engine, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"COMMENT ON TABLE t IS 'x'", "0A000 COMMENT is not supported by this engine"},
      {"CREATE SCHEMA s", "0A000 CREATE SCHEMA is not supported by this engine"},
      {"DROP SCHEMA IF EXISTS s", "0A000 DROP SCHEMA is not supported by this engine"},
      {"ALTER SCHEMA s RENAME TO x", "0A000 ALTER SCHEMA is not supported by this engine"},
      {"CREATE DATABASE d", "0A000 CREATE DATABASE is not supported by this engine"},
      {"CREATE AGGREGATE a (int) (sfunc = int4pl, stype = int)",
       "0A000 CREATE AGGREGATE is not supported by this engine"},
      {"CREATE OR REPLACE RULE r AS ON INSERT TO t DO NOTHING", "0A000 CREATE RULE is not supported by this engine"},
      {"CREATE TEXT SEARCH CONFIGURATION c (COPY = simple)",
       "0A000 CREATE TEXT SEARCH is not supported by this engine"},
      {"CREATE FOREIGN TABLE f (a int) SERVER s", "0A000 CREATE FOREIGN is not supported by this engine"},
      {"ALTER SYSTEM SET work_mem = '1MB'", "0A000 ALTER SYSTEM is not supported by this engine"},
      {"CREATE TABLE u AS SELECT 1", "0A000 CREATE TABLE AS is not supported by this engine"},
      {"PREPARE p AS SELECT 1", "0A000 PREPARE is not supported by this engine"},
      {"PREPARE TRANSACTION 'x'", "0A000 PREPARE TRANSACTION is not supported by this engine"},
      {"LOCK TABLE t", "0A000 LOCK is not supported by this engine"},
      {"SECURITY LABEL ON TABLE t IS 'x'", "0A000 SECURITY LABEL is not supported by this engine"},
      // Forms that are run stay so.
      {"ALTER DATABASE postgres SET work_mem TO '1MB'", "[] ALTER DATABASE"},
      {"DROP EXTENSION IF EXISTS nosuch", "[] DROP EXTENSION"},
  });
}

// A result column is named as PostgreSQL names it.
TEST(PostgresAnswers, ColumnNames) {
  ex::LibraryEngine engine;
  EXPECT_EQ(engine.run("SELECT '{a}'::text[], '{1}'::integer[], 'x'::name, now() AT TIME ZONE 'UTC', "
                       "'{1}'::int4[]::text LIMIT 0"),
            "[[text,1009,-1],[int4,1007,-1],[name,19,-1],[timezone,1114,-1],[text,25,-1]] [] SELECT 0");
}

// A DROP of an object that does not exist points at no position, as in
// PostgreSQL: psql prints no LINE for it.
TEST(PostgresAnswers, ADropOfAMissingObjectPointsNowhere) {
  ex::LibraryEngine engine;
  for (const char* sql : {"DROP TABLE nosuch", "DROP VIEW nosuch", "DROP INDEX nosuch", "DROP SEQUENCE nosuch",
                          "DROP TABLE public.nosuch"}) {
    rt::Value rep = engine.report(sql);
    const rt::Value& error = pg_library::get(rep, pg_library::report::kError);
    ASSERT_FALSE(error.is_null()) << sql;
    EXPECT_NE(ex::error_text(error).find("\" does not exist"), std::string::npos) << sql;
    const rt::Value& position = pg_library::get(error, pg_library::report_error::kPosition);
    EXPECT_TRUE(position.is_null() || (position.is_text() && position.text_view().empty())) << sql;
  }
}

}  // namespace
