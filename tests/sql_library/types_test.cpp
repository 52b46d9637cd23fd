// CREATE TYPE and ALTER TYPE: through the real psql over velmar-pg-bridge
// against what PostgreSQL 15 printed (tools/sql-differential/create_types.py
// records types.tsv), and through the library entry where the engine's
// rule is its own (the list in create_types.py).
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
TEST(UserTypes, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("types.tsv");
}
#endif

Value type_named(LibraryEngine& e, const char* name) {
  Value found;
  for (const Value& t : list_items(e.db, db::kTypes)) {
    if (get(t, type::kName).text_view() == name && int_at(t, type::kStamps.xmax) == 0) found = t;
  }
  return found;
}

// The sort keys of an enum's labels, as "label=unscaled/scale".
std::string keys_of(LibraryEngine& e, const char* name) {
  std::string out;
  const Value type = type_named(e, name);
  for (const Value& l : list_items(type, type::kFields)) {
    const Value& key = get(l, enum_label::kOrder);
    out += (out.empty() ? "" : " ") + std::string(get(l, enum_label::kLabel).text_view()) + "=" +
           rt::integer_text(get(key, pg_library::rec::numeric::kUnscaled)) + "/" +
           rt::integer_text(get(key, pg_library::rec::numeric::kScale));
  }
  return out;
}

TEST(UserTypes, EnumLabelsTakeMidpointKeysThatNeverChange) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')", "[] CREATE TYPE"},
      {"ALTER TYPE mood ADD VALUE 'meh' BEFORE 'ok'", "[] ALTER TYPE"},
      {"ALTER TYPE mood ADD VALUE 'x' BEFORE 'meh'", "[] ALTER TYPE"},
      {"ALTER TYPE mood ADD VALUE 'first' BEFORE 'sad'", "[] ALTER TYPE"},
      {"ALTER TYPE mood ADD VALUE 'last'", "[] ALTER TYPE"},
      {"ALTER TYPE mood ADD VALUE 'y' AFTER 'happy'", "[] ALTER TYPE"},
  });
  EXPECT_EQ(keys_of(e, "mood"), "first=0/0 sad=1/0 x=125/2 meh=15/1 ok=2/0 happy=3/0 y=35/1 last=4/0");
  // The enum functions order by the same decimal keys.
  run_cases(e, {{"SELECT enum_first(NULL::mood), enum_last(NULL::mood), enum_range('x'::mood, 'ok'::mood)",
                 "[[first,last,{x,meh,ok}]] SELECT 1"},
                // A text reaches an enum only through an explicit cast, read by the enum's input.
                {"SELECT 'ok'::text::mood = 'ok'::mood, ('m' || 'eh')::mood < 'ok', 'ok'::varchar::mood",
                 "[[t,t,ok]] SELECT 1"},
                {"SELECT 'nope'::text::mood", "22P02 invalid input value for enum mood: \"nope\""},
                {"CREATE TABLE moods (m mood)", "[] CREATE TABLE"},
                {"INSERT INTO moods SELECT 'ok'::text", "42804 column \"m\" is of type mood but expression is of type text"}});
  size_t versions = list_items(e.db, db::kTypes).size();
  run_cases_with_notices(e, {{"ALTER TYPE mood ADD VALUE IF NOT EXISTS 'ok'",
                              "[] ALTER TYPE ! enum label \"ok\" already exists, skipping"}});
  EXPECT_EQ(list_items(e.db, db::kTypes).size(), versions);
}

// A constant beside an enum column is read once a statement, each
// statement from the labels as they stand: a renamed label answers by its
// new name at once, and its old one is refused.
TEST(UserTypes, EnumConstantsReadTheLabelsOfTheirStatement) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TYPE feel AS ENUM ('sad', 'ok', 'happy')", "[] CREATE TYPE"},
      {"CREATE TABLE feels (m feel)", "[] CREATE TABLE"},
      {"INSERT INTO feels SELECT (ARRAY['sad', 'ok', 'happy'])[g % 3 + 1]::feel FROM generate_series(1, 3000) g",
       "[] INSERT 0 3000"},
      {"SELECT count(*), count(*) FILTER (WHERE m = 'ok'), count(*) FILTER (WHERE m > 'sad'), min(m), max(m) "
       "FROM feels WHERE m <> 'happy'",
       "[[2000,1000,1000,sad,ok]] SELECT 1"},
      {"SELECT count(*) FROM feels WHERE m = 'nope'", "22P02 invalid input value for enum feel: \"nope\""},
      {"ALTER TYPE feel RENAME VALUE 'ok' TO 'fine'", "[] ALTER TYPE"},
      {"SELECT count(*) FROM feels WHERE m = 'fine'", "[[1000]] SELECT 1"},
      {"SELECT count(*) FROM feels WHERE m = 'ok'", "22P02 invalid input value for enum feel: \"ok\""},
      {"SELECT m, count(*) FROM feels WHERE m IN ('fine', 'sad') GROUP BY m ORDER BY m",
       "[[sad,1000],[fine,1000]] SELECT 2"},
  });
}

TEST(UserTypes, RefusalsInTheEngineWording) {
  LibraryEngine e;
  std::string label63(63, 'a'), label64(64, 'a'), three21, three22;
  for (int i = 0; i < 21; ++i) three21 += "\xE2\x82\xAC";
  three22 = three21 + "\xE2\x82\xAC";
  run_cases(e, {
      {("CREATE TYPE l1 AS ENUM ('" + label63 + "', '" + three21 + "')").c_str(), "[] CREATE TYPE"},
      {("CREATE TYPE l2 AS ENUM ('" + label64 + "')").c_str(),
       ("42602 invalid enum label \"" + label64 + "\" | Labels must be 63 bytes or less.").c_str()},
      {("CREATE TYPE l3 AS ENUM ('" + three22 + "')").c_str(),
       ("42602 invalid enum label \"" + three22 + "\" | Labels must be 63 bytes or less.").c_str()},
      {"CREATE TYPE pair AS (a int, b text)", "[] CREATE TYPE"},
      // A text reads as a composite through an explicit cast as well.
      {"SELECT ('(1,' || 'q)')::pair, ('(2,z)'::text::pair).b", "[[(1,q),z]] SELECT 1"},
      {"SELECT '(x,q)'::text::pair", "22P02 invalid input syntax for type integer: \"x\""},
      {"ALTER TYPE pair ADD VALUE 'x'", "42809 \"pair\" is not an enum"},
      {"CREATE TYPE r3 AS RANGE (subtype = text, canonical = f)", "42883 function f(r3) does not exist"},
      {"CREATE TYPE r4 AS RANGE (subtype = pair)", "0A000 a range over pair is not supported by this engine"},
      {"CREATE TYPE r5 AS RANGE (subtype = jsonb)", "0A000 a range over jsonb is not supported by this engine"},
      {"CREATE TYPE r6 AS RANGE (subtype = int[])", "0A000 a range over integer[] is not supported by this engine"},
      {"CREATE TABLE holder (id int)", "[] CREATE TABLE"},
      {"ALTER TYPE pair RENAME TO holder", "42710 type \"holder\" already exists"},
      {"CREATE INDEX idx ON holder (id)", "[] CREATE INDEX"},
      {"ALTER TYPE pair RENAME TO idx", "[] ALTER TYPE"},
  });
  std::string oid = std::to_string((int64_t{1} << 29) + int_at(e.db, db::kNextOid));
  run_cases(e, {{"CREATE TYPE e AS ENUM ('a', 'a')",
                 ("23505 duplicate key value violates unique constraint \"pg_enum_typid_label_index\" | Key "
                  "(enumtypid, enumlabel)=(" + oid + ", a) already exists.")
                     .c_str()}});
}

// Range OIDs stay below 2^32 and are never those of a live range, also
// once the records of dropped ranges are gone, as after a restart.
TEST(UserTypes, RangeOidsAreUniqueAndFitThirtyTwoBits) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TYPE floatrange AS RANGE (subtype = float8)", "[] CREATE TYPE"},
      {"CREATE TYPE r2 AS RANGE (subtype = int4)", "[] CREATE TYPE"},
      {"SELECT '[1,3)'::r2 @> 2, '[1.5,2.5]'::floatrange", "[[t,[1.5,2.5]]] SELECT 1"},
      // A multirange OID reads back as the multirange's name.
      {"SELECT rngtypid::regtype, rngmultitypid::regtype FROM pg_range WHERE rngtypid >= 16384 ORDER BY 1",
       "[[floatrange,floatmultirange],[r2,r2_multirange]] SELECT 2"},
      // And the multirange's name is a type name wherever one is written.
      {"SELECT '{[1,3)}'::r2_multirange @> 2, pg_typeof('{}'::floatmultirange)", "[[t,floatmultirange]] SELECT 1"},
      {"CREATE TABLE spans (a r2_multirange, b floatmultirange[])", "[] CREATE TABLE"},
      {"INSERT INTO spans VALUES ('{[1,3),[5,7)}', ARRAY['{[1,2)}'::floatmultirange])", "[] INSERT 0 1"},
      {"SELECT a, b FROM spans", "[[{[1,3),[5,7)},{\"{[1,2)}\"}]] SELECT 1"},
      {"DROP TABLE spans", "[] DROP TABLE"},
  });
  EXPECT_EQ(int_at(type_named(e, "floatrange"), type::kOid), (int64_t{1} << 31) + 65536 + 701);
  EXPECT_EQ(get(get(type_named(e, "floatrange"), type::kFields), range_field::kMultirangeName).text_view(), "floatmultirange");
  EXPECT_EQ(get(get(type_named(e, "r2"), type::kFields), range_field::kMultirangeName).text_view(), "r2_multirange");
  int64_t live = int_at(type_named(e, "r2"), type::kOid);
  // The first range's record leaves the list, as a dropped one does not
  // come back from an image.
  rt::ValueList& types = list_items(e.db, db::kTypes);
  types.erase(types.begin());
  run_cases(e, {{"CREATE TYPE r3 AS RANGE (subtype = int4)", "[] CREATE TYPE"}});
  int64_t fresh = int_at(type_named(e, "r3"), type::kOid);
  EXPECT_NE(fresh, live);
  EXPECT_LT(fresh, int64_t{1} << 32);
}

}  // namespace
}  // namespace ex
