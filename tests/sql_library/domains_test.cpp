// CREATE DOMAIN, ALTER DOMAIN and the places a value enters a domain:
// through the real psql over velmar-pg-bridge against what PostgreSQL 15
// printed (tools/sql-differential/domains.py records domains.tsv), and
// through the library entry where the engine's rule is its own (the list in
// domains.py) or where the stored records are what is tested.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
TEST(Domains, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("domains.tsv");
}
#endif

Value live_type(LibraryEngine& e, const char* name) {
  Value found;
  for (const Value& t : list_items(e.db, db::kTypes)) {
    if (get(t, type::kName).text_view() == name && int_at(t, type::kStamps.xmax) == 0) found = t;
  }
  return found;
}

std::string check_names(LibraryEngine& e, const char* domain_name) {
  std::string out;
  const Value fields = get(live_type(e, domain_name), type::kFields);
  for (const Value& c : list_items(fields, domain::kChecks)) {
    out += (out.empty() ? "" : " ") + std::string(get(c, domain_constraint::kName).text_view());
  }
  return out;
}

TEST(Domains, RulesOfTheEngineItself) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE DOMAIN loose AS int NOT NULL NULL", "[] CREATE DOMAIN"},
      {"SELECT NULL::loose IS NULL", "[[t]] SELECT 1"},
      {"CREATE DOMAIN strict AS int NULL NOT NULL", "[] CREATE DOMAIN"},
      {"SELECT NULL::strict", "23502 domain strict does not allow null values"},
      {"CREATE DOMAIN bad AS serial", "42601 serial types cannot be used as the base of a domain"},
      {"CREATE DOMAIN bad AS int[]", "[] CREATE DOMAIN"},
      {"CREATE TYPE mood AS ENUM ('a')", "[] CREATE TYPE"},
      {"ALTER DOMAIN mood SET NOT NULL", "42809 \"mood\" is not a domain"},
      {"CREATE DOMAIN d AS int", "[] CREATE DOMAIN"},
      {"ALTER DOMAIN d ADD CONSTRAINT c CHECK (VALUE > 0)", "[] ALTER DOMAIN"},
      {"ALTER DOMAIN d ADD CONSTRAINT c CHECK (VALUE < 9)", "[] ALTER DOMAIN"},
      {"SELECT 9::d", "23514 value for domain d violates check constraint \"c\""},
      {"CREATE TYPE pair AS (a d, b text)", "[] CREATE TYPE"},
      {"SELECT ROW(1, 'x')::pair", "[[(1,x)]] SELECT 1"},
      {"SELECT ROW(9, 'x')::pair", "23514 value for domain d violates check constraint \"c\""},
  });
  EXPECT_EQ(check_names(e, "d"), "c c");
  run_cases(e, {{"ALTER DOMAIN d DROP CONSTRAINT c", "[] ALTER DOMAIN"}, {"SELECT 9::d", "[[9]] SELECT 1"}});
  EXPECT_EQ(check_names(e, "d"), "");
}

// An array of a domain is refused wherever its type is named, since no
// element of one would be checked; a domain over an array is a domain.
TEST(Domains, ArraysOfDomainsAreRefusedEverywhere) {
  LibraryEngine e;
  run_cases(e, {{"CREATE DOMAIN pos AS int CHECK (VALUE > 0)", "[] CREATE DOMAIN"},
                {"CREATE TABLE t (id int)", "[] CREATE TABLE"}});
  const char* refused = "0A000 arrays of domains are not supported by this engine";
  run_cases(e, {
      {"CREATE TABLE u (a pos[])", refused},
      {"ALTER TABLE t ADD COLUMN a pos[]", refused},
      {"ALTER TABLE t ALTER COLUMN id TYPE pos[] USING ARRAY[id]", refused},
      {"SELECT ARRAY[-1]::pos[]", refused},
      {"SELECT NULL::pos[]", refused},
      {"CREATE TYPE holder AS (a pos[])", refused},
      {"CREATE DOMAIN many AS pos[]", refused},
      {"CREATE FUNCTION f(x pos[]) RETURNS int LANGUAGE sql AS 'SELECT 1'", refused},
      {"CREATE FUNCTION g() RETURNS pos[] LANGUAGE sql AS 'SELECT NULL'", refused},
      {"CREATE FUNCTION h() RETURNS TABLE (a pos[]) LANGUAGE sql AS 'SELECT NULL'", refused},
      {"CREATE DOMAIN ints AS int[] CHECK (cardinality(VALUE) > 0)", "[] CREATE DOMAIN"},
      {"SELECT ARRAY[1]::ints, '{}'::int[]::ints", "23514 value for domain ints violates check constraint \"ints_check\""},
      {"SELECT typname FROM pg_type WHERE typname IN ('u', 'holder', 'many', 'f', 'g', 'h')", "[] SELECT 0"},
  });
}

TEST(Domains, RecordsKeepTreesOidsAndGeneratedNames) {
  LibraryEngine e;
  run_cases(e, {{"CREATE DOMAIN pos AS int DEFAULT 1 CHECK (VALUE > 0) CONSTRAINT pos_check2 CHECK (VALUE < 100) "
                 "CHECK (VALUE <> 50)",
                 "[] CREATE DOMAIN"}});
  Value d = live_type(e, "pos");
  EXPECT_EQ(get(d, type::kKind).text_view(), "d");
  // The constraints take their OIDs before the domain takes its own.
  EXPECT_EQ(int_at(d, type::kOid), (int64_t{3} << 28) + int_at(e.db, db::kNextOid) - 1);
  EXPECT_EQ(check_names(e, "pos"), "pos_check pos_check2 pos_check1");
  const Value& fields = get(d, type::kFields);
  EXPECT_EQ(get(fields, domain::kDefaultText).text_view(), "1");
  EXPECT_EQ(get(get(fields, domain::kChecks).items().back(), domain_constraint::kText).text_view(), "VALUE <> 50");
}

// A refused ALTER DOMAIN appends no version; a skipped DROP CONSTRAINT
// neither; every other success appends one, undone with its transaction,
// and its commit takes the version it ended out of the catalogue.
TEST(Domains, AlterAppendsAVersionOnlyOnSuccess) {
  LibraryEngine e;
  run_cases(e, {{"CREATE DOMAIN d AS int", "[] CREATE DOMAIN"},
                {"CREATE TABLE t (v d)", "[] CREATE TABLE"},
                {"INSERT INTO t VALUES (5), (NULL)", "[] INSERT 0 2"}});
  size_t versions = list_items(e.db, db::kTypes).size();
  run_cases_with_notices(e, {
      {"ALTER DOMAIN d SET NOT NULL", "23502 column \"v\" of table \"t\" contains null values"},
      {"ALTER DOMAIN d ADD CHECK (VALUE > 10)",
       "23514 column \"v\" of table \"t\" contains values that violate the new constraint"},
      {"ALTER DOMAIN d ADD CHECK (nope > 1)", "42703 column \"nope\" does not exist"},
      {"ALTER DOMAIN d DROP CONSTRAINT IF EXISTS nope",
       "[] ALTER DOMAIN ! constraint \"nope\" of domain \"d\" does not exist, skipping"},
  });
  EXPECT_EQ(list_items(e.db, db::kTypes).size(), versions);
  auto word = [&](const char* w) { f_pg_library(L({T(w), e.state, T(""), Value::list(), clock(), entropy()})); };
  word("begin");
  run_cases(e, {{"ALTER DOMAIN d DROP NOT NULL", "[] ALTER DOMAIN"}});
  EXPECT_EQ(list_items(e.db, db::kTypes).size(), versions + 1);
  word("commit");
  EXPECT_EQ(list_items(e.db, db::kTypes).size(), versions);
  run_cases(e, {{"INSERT INTO t VALUES (NULL)", "[] INSERT 0 1"}});
}

// What PostgreSQL would drop through a composite attribute is refused here,
// before anything is ended; two columns of one table go in one cascade, the
// second ALTER TABLE seeing the first's result.
TEST(Domains, DropTypeCascadesTheEngineWay) {
  LibraryEngine e;
  run_cases_with_notices(e, {
      {"CREATE TYPE mood AS ENUM ('a')", "[] CREATE TYPE"},
      {"CREATE TYPE pair AS (m mood, n int)", "[] CREATE TYPE"},
      {"DROP TYPE mood", "2BP01 cannot drop type mood because other objects depend on it | column m of composite "
                         "type pair depends on type mood"},
      {"DROP TYPE mood CASCADE",
       "0A000 DROP TYPE ... CASCADE through a composite type's attribute is not supported by this engine"},
      {"DROP TYPE pair, mood", "[] DROP TYPE"},
      {"CREATE TYPE mood AS ENUM ('a')", "[] CREATE TYPE"},
      {"CREATE TABLE t (id int, a mood, b mood)", "[] CREATE TABLE"},
      {"DROP TYPE mood CASCADE",
       "[] DROP TYPE ! drop cascades to 2 other objects | drop cascades to column a of table t\n"
       "drop cascades to column b of table t"},
      {"SELECT * FROM t", "[] SELECT 0"},
  });
}

// A routine whose rows are of a domain, or of a composite with domain
// fields, checks each row as it is read, in FROM and in a select list alike:
// no row the domain refuses reaches the caller, and none is lost. The SQL
// routines answer as PostgreSQL does, which adds a CONTEXT line the recorded
// tables would compare. A procedural row of base-typed fields (ROW(-2, 'x'))
// is refused by PostgreSQL for its types; rows here hold a domain's field
// as its base type, so its values meet the domain instead.
TEST(Domains, RoutineRowsMeetTheirDomains) {
  LibraryEngine e;
  const char* refused = "23514 value for domain pos violates check constraint \"pos_check\"";
  run_cases(e, {
      {"CREATE DOMAIN pos AS int CHECK (VALUE > 0)", "[] CREATE DOMAIN"},
      {"CREATE TYPE pt AS (a pos, b text)", "[] CREATE TYPE"},
      {"CREATE FUNCTION t2() RETURNS TABLE (x pos) LANGUAGE sql AS 'SELECT 4 UNION ALL SELECT 5'",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION t1() RETURNS TABLE (x pos) LANGUAGE sql AS 'SELECT 4 UNION ALL SELECT -5'",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION s1() RETURNS SETOF pos LANGUAGE sql AS 'SELECT 3 UNION ALL SELECT -1'", "[] CREATE FUNCTION"},
      {"CREATE FUNCTION p1() RETURNS SETOF pt LANGUAGE plpgsql AS 'BEGIN RETURN NEXT ROW(-2, ''x''); END'",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION q1() RETURNS SETOF pt LANGUAGE plpgsql AS 'BEGIN RETURN QUERY SELECT -2, ''x''; END'",
       "[] CREATE FUNCTION"},
      {"CREATE FUNCTION r1() RETURNS pt LANGUAGE plpgsql AS 'BEGIN RETURN ROW(-2, ''x''); END'", "[] CREATE FUNCTION"},
      {"SELECT * FROM t2()", "[[4],[5]] SELECT 2"},
      {"SELECT t2(), pg_typeof(t2())", "[[4,pos],[5,pos]] SELECT 2"},
      {"SELECT * FROM t1()", refused},
      {"SELECT t1()", refused},
      {"SELECT * FROM s1()", refused},
      {"SELECT s1()", refused},
      {"SELECT * FROM p1()", refused},
      {"SELECT * FROM q1()", refused},
      {"SELECT r1()", refused},
  });
}

}  // namespace
}  // namespace ex
