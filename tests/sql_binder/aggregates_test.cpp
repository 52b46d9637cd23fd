// Aggregate descriptors as grouping reads them: name, coerced arguments,
// flags, result and argument types, and the ORDER BY and FILTER slots that
// only a call with either carries; and the result types of each aggregate.
#include "fixture.h"

namespace binder_test {
namespace {

namespace qr = bound::query_record;
namespace ad = bound::aggregate_descriptor;

// One table with a column for each argument type under test, so that a call's column alone selects
// its result type.
struct Fixture {
  Db db;
  Fixture() { db.table("t", {{"i", oid::kInt4}, {"s", oid::kInt2}, {"n", oid::kNumeric}, {"f", oid::kFloat4},
                             {"v", oid::kVarchar}}); }
  // Gives the first aggregate descriptor of the select list, or null when binding failed or found
  // no aggregate. It checks with EXPECT because a fatal ASSERT cannot be used in a function that
  // returns a value.
  Value first(const std::string& select_list) {
    Analysis a = analyze(db, "SELECT " + select_list + " FROM t");
    EXPECT_EQ(a.sqlstate(), "") << select_list << ": " << a.message();
    if (a.query.is_null() || qr::aggregates(a.query).items().empty()) return Value();
    return qr::aggregates(a.query).items().front();
  }
};

TEST(Aggregates, DescriptorsHoldFlagsTypesAndTheLongFormOnlyWhenAsked) {
  Fixture f;
  Value star = f.first("count(*)");
  // A call with neither ORDER BY nor FILTER has the short form, so the long slots must not be read
  // from it.
  EXPECT_EQ(star.items().size(), ad::kSize);
  EXPECT_EQ(ad::name(star).text_view(), "count");
  EXPECT_TRUE(ad::arguments(star).items().empty());
  EXPECT_TRUE(rt::truth(ad::star(star)));
  EXPECT_EQ(int_of(ad::type(star)), oid::kInt8);
  EXPECT_EQ(int_of(ad::argument_type(star)), 0);

  Value distinct = f.first("count(DISTINCT i)");
  EXPECT_TRUE(rt::truth(ad::distinct(distinct)));
  EXPECT_EQ(int_of(ad::argument_type(distinct)), oid::kInt4);

  Value filtered = f.first("sum(i) FILTER (WHERE i > 0)");
  ASSERT_EQ(filtered.items().size(), ad::kLongSize);
  // One clause is enough for the long form; the slot of the absent one is then an empty list for
  // ORDER BY or null for FILTER.
  EXPECT_TRUE(ad::order_by(filtered).items().empty());
  EXPECT_EQ(tag_of_node(ad::filter(filtered)), "cmp");

  Value ordered = f.first("array_agg(i ORDER BY s DESC)");
  ASSERT_EQ(ordered.items().size(), ad::kLongSize);
  EXPECT_TRUE(ad::filter(ordered).is_null());
  const Value& key = ad::order_by(ordered).items().front();
  EXPECT_TRUE(rt::truth(bound::sort_key::descending(key)));
  // DESC with no NULLS clause puts nulls first.
  EXPECT_TRUE(rt::truth(bound::sort_key::nulls_first(key)));

  // The descriptor holds the name bool_and for every, so grouping never meets the alias.
  EXPECT_EQ(ad::name(f.first("every(i > 0)")).text_view(), "bool_and");
  Analysis twice = analyze(f.db, "SELECT sum(i), sum(i) FROM t");
  // Equal calls are not merged: each keeps its own descriptor.
  EXPECT_EQ(qr::aggregates(twice.query).items().size(), 2u);
}

TEST(Aggregates, ResultTypesFollowTheArgumentType) {
  Fixture f;
  // Integer sums widen: int2 and int4 to int8, int8 to numeric. A bare quoted literal has no type
  // yet, so sum takes it as numeric and min as text.
  struct Case {
    const char* call;
    int64_t result;
  } cases[] = {
      {"sum(s)", oid::kInt8},        {"sum(i)", oid::kInt8},     {"sum(i::int8)", oid::kNumeric},
      {"sum(n)", oid::kNumeric},     {"sum(f)", oid::kFloat4},   {"avg(i)", oid::kNumeric},
      {"avg(f)", oid::kFloat8},      {"sum('1')", oid::kNumeric}, {"min('b')", oid::kText},
      {"array_agg('x')", 1009},      {"string_agg(v, ',')", oid::kText}, {"bool_or(i > 0)", oid::kBool},
  };
  for (const Case& c : cases) {
    Value d = f.first(c.call);
    // Stops the test here, since the next line reads a slot of the descriptor.
    ASSERT_FALSE(d.is_null()) << c.call;
    EXPECT_EQ(int_of(ad::type(d)), c.result) << c.call;
  }
  // string_agg(DISTINCT v ... ORDER BY v): v is compared after its coercion to text.
  Analysis a = analyze(f.db, "SELECT string_agg(DISTINCT v, ',' ORDER BY v) FROM t");
  EXPECT_EQ(a.sqlstate(), "42P10");
}

}  // namespace
}  // namespace binder_test
