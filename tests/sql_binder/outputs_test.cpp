// Output columns of a SELECT: star expansion, USING merging, the default
// names ("?column?" rules), types (unknown becomes text), typmods and
// origins.
#include "fixture.h"

namespace binder_test {
namespace {

namespace qr = bound::query_record;

// Copies each text view into an owned string, so the result compares directly with a vector of
// expected names and does not lean on the list's storage.
std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.items()) out.emplace_back(v.text_view());
  return out;
}

std::vector<int64_t> ints(const Value& list) {
  std::vector<int64_t> out;
  for (const Value& v : list.items()) out.push_back(int_of(v));
  return out;
}

struct Fixture {
  Db db;
  Value a, b, c, d;
  // Table a is created first, and the whole-row case below expects its row type under the literal
  // OID 16385, so creating something ahead of it can break that case.
  Fixture() {
    a = db.table("a", {{"x", oid::kInt4}, {"y", oid::kText}});
    b = db.table("b", {{"x", oid::kInt4}, {"z", oid::kInt4}});
    c = db.table("c", {{"x", oid::kInt4}});
    // The dropped column sits between k and v, so v is the third stored column but the second one
    // a star shows. The star cases and the origins test both rely on that gap.
    d = db.table("d", {{"k", oid::kInt4}, {"gone", oid::kInt4, true}, {"v", oid::kText}});
  }
};

// An empty names list means the names are not checked for that case. The types are compared for
// each case, written as type OIDs such as 23 for int4 and 25 for text.
struct OutputCase {
  const char* sql;
  std::vector<std::string> names;
  std::vector<int64_t> types;
};

TEST(Outputs, NamesAndTypes) {
  const OutputCase cases[] = {
      {"SELECT 1 AS a, NULL::text AS b", {"a", "b"}, {23, 25}},
      {"SELECT 1, 'a', NULL", {"?column?", "?column?", "?column?"}, {23, 25, 25}},
      {"SELECT x::int8, 1::int, '{1}'::integer[], 'x'::varchar(3) FROM a", {"x", "int4", "int4", "varchar"},
       {20, 23, 1007, 1043}},
      {"SELECT (SELECT x FROM a), (SELECT x AS w FROM a), (SELECT 1)", {"x", "w", "?column?"}, {23, 23, 23}},
      {"SELECT ARRAY[1], ARRAY(SELECT 1), EXISTS (SELECT 1), CASE WHEN true THEN 1 END",
       {"array", "array", "exists", "case"}, {1007, 1007, 16, 23}},
      // CASE is named after its ELSE result when that has a name of its own.
      {"SELECT CASE WHEN true THEN 1 ELSE x END, CASE WHEN true THEN 1 ELSE length(y)::int END, "
       "CASE WHEN true THEN 1 ELSE 2::int END, CASE WHEN true THEN 1 ELSE CASE WHEN false THEN 2 ELSE x END END "
       "FROM a",
       {"x", "length", "case", "x"}, {23, 23, 23, 23}},
      {"SELECT 2147483647, 2147483648, -2147483648, 9223372036854775808, 1.5", {}, {23, 20, 23, 1700, 1700}},
      {"SELECT 1 + 2.5, 7 / 2, 2 ^ 3, 1.5::float4 * 2, 1.5::float4 * 2.5, 2::int2 + 3::int2, '1' + 2, -'5'",
       {},
       {1700, 23, 701, 700, 701, 21, 23, 1700}},
      {"SELECT 1 || 'a', 'a' = 'b', 1 IN (1, 2.0), x BETWEEN 1 AND 3 FROM a", {}, {25, 16, 16, 16}},
      {"SELECT CASE WHEN true THEN 1 ELSE 2.5 END, CASE WHEN true THEN 'a' END", {"case", "case"}, {1700, 25}},
      // A CASE takes its ELSE's name when that is a column, function,
      // subquery, ARRAY or EXISTS name; a cast's type name does not count.
      {"SELECT CASE WHEN true THEN 1 ELSE x END, CASE WHEN true THEN 1 ELSE abs(x) END, "
       "CASE WHEN true THEN 1 ELSE 2::int END, CASE WHEN true THEN 1 ELSE CASE WHEN false THEN 2 ELSE x END END, "
       "CASE WHEN true THEN 1 ELSE (SELECT 5) END, CASE WHEN true THEN 1 ELSE x + 1 END, "
       "CASE WHEN true THEN ARRAY[1] ELSE ARRAY[2] END FROM a",
       {"x", "abs", "case", "x", "?column?", "case", "array"},
       {23, 23, 23, 23, 23, 23, 1007}},
      {"SELECT * FROM a", {"x", "y"}, {23, 25}},
      {"SELECT * FROM a, b", {"x", "y", "x", "z"}, {23, 25, 23, 23}},
      {"SELECT * FROM a JOIN b USING (x)", {"x", "y", "z"}, {23, 25, 23}},
      {"SELECT b.* FROM a JOIN b USING (x)", {"x", "z"}, {23, 23}},
      // The USING columns come first, as PostgreSQL lists them.
      {"SELECT * FROM b JOIN a USING (x)", {"x", "z", "y"}, {23, 23, 25}},
      {"SELECT * FROM a t (p, q) JOIN b u (q, p) USING (p)", {"p", "q", "q"}, {23, 25, 23}},
      {"SELECT * FROM a, b JOIN c USING (x)", {"x", "y", "x", "z"}, {23, 25, 23, 23}},
      {"SELECT * FROM a AS u(p)", {"p", "y"}, {23, 25}},
      {"SELECT * FROM d", {"k", "v"}, {23, 25}},
      {"SELECT d.* FROM d", {"k", "v"}, {23, 25}},
      {"SELECT s.* FROM (SELECT 1 AS one, 'two') s", {"one", "?column?"}, {23, 25}},
      {"SELECT (ROW(1, 'a')).*", {"f1", "f2"}, {23, 25}},
      {"SELECT (ROW(1, 'a')).f2, a FROM a", {"f2", "a"}, {25, 16385}},
      {"SELECT ctid, xmin, cmax, tableoid FROM a", {"ctid", "xmin", "cmax", "tableoid"}, {27, 28, 29, 26}},
      {"SELECT $3", {"?column?"}, {25}},
      {"VALUES (1, 'a'), (2, 'b')", {"column1", "column2"}, {23, 25}},
      {"VALUES (1), (1.5), ('7')", {"column1"}, {1700}},
      {"SELECT 1 AS a UNION SELECT 2.5 ORDER BY a LIMIT 1", {"a"}, {1700}},
      {"SELECT x FROM a INTERSECT ALL SELECT z FROM b EXCEPT SELECT 1", {"x"}, {23}},
  };
  for (const OutputCase& c : cases) {
    // Each case gets its own database, so no case depends on what ran before it.
    Fixture f;
    Analysis an = analyze(f.db, c.sql);
    // A failed analysis ends the test here, because the lookups below read slots of the query
    // record.
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    if (!c.names.empty()) {
      EXPECT_EQ(texts(qr::names(an.query)), c.names) << c.sql;
    }
    EXPECT_EQ(ints(qr::types(an.query)), c.types) << c.sql;
    // The name count is the yardstick: types, typmods and origins are parallel lists with one
    // entry per output column.
    size_t n = qr::names(an.query).items().size();
    for (size_t slot : {qr::kTypes, qr::kTypmods, qr::kOrigins}) {
      EXPECT_EQ(get(an.query, slot).items().size(), n) << c.sql << " slot " << slot;
    }
    // A set operation or a VALUES list keeps no output expressions of its own. VALUES (1, 'a'),
    // (2, 'b') reports two names and two types but zero outputs, while SELECT * FROM a has two of
    // each.
    bool own_rows = qr::set_operation(an.query).is_null() && qr::values_rows(an.query).is_null();
    EXPECT_EQ(qr::outputs(an.query).items().size(), own_rows ? n : 0) << c.sql;
  }
}

TEST(Outputs, TypmodsAndOriginsNameTheTableColumn) {
  Fixture f;
  // The typmod has to be on the stored column before the analysis reads it. The last stored column
  // is v.
  put(list_items(f.d, rel::kColumns).back(), column::kTypmod, I(14));
  Analysis an = analyze(f.db, "SELECT v, d.k + 1, 'x'::varchar(3), s.k FROM d, (SELECT k FROM d) s");
  ASSERT_FALSE(an.query.is_null()) << an.message();
  // Here v passes on its stored 14, the sum has no modifier and gives -1, varchar(3) gives 3 + 4 =
  // 7, and s.k passes on the -1 of a plain int4.
  EXPECT_EQ(ints(qr::typmods(an.query)), (std::vector<int64_t>{14, -1, 7, -1})) << "a cast literal keeps its typmod";
  constexpr size_t kColumnV = 0, kSum = 1, kThroughSubquery = 3;
  // An origin is a pair of table OID and one-based column number, and a computed output has the
  // pair 0, 0. Position 2, the cast literal, is left unchecked.
  const rt::ValueList& origins = qr::origins(an.query).items();
  int64_t d_oid = int_of(get(f.d, rel::kOid));
  // With k as 1 and the dropped column as 2, v is 3, although SELECT * FROM d shows it second.
  EXPECT_EQ(ints(origins[kColumnV]), (std::vector<int64_t>{d_oid, 3})) << "dropped columns count";
  EXPECT_EQ(ints(origins[kSum]), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(ints(origins[kThroughSubquery]), (std::vector<int64_t>{0, 0})) << "through a subquery";
}

TEST(Outputs, UnknownOutputsAreRetypedAsText) {
  Fixture f;
  Analysis an = analyze(f.db, "SELECT 'a'");
  // The untyped literal is wrapped in a retype node, which accounts for the type 25 that the cases
  // above expect for a bare 'a'.
  const Value& node = qr::outputs(an.query).items().front();
  EXPECT_EQ(tag_of_node(node), "retype");
}

}  // namespace
}  // namespace binder_test
