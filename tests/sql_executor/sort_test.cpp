// ORDER BY: where nulls go under each flag combination, code-point order of
// texts, stability of equal keys, and the bounded heap giving exactly the
// merge sort's first n entries.
#include <random>

#include "tests/sql_executor/fixture.h"

namespace ex {
namespace {

Value key(int64_t type, bool descending, bool nulls_first) {
  return b::sort_key::make(T("out"), I(0), I(type), B(descending), B(nulls_first));
}

// Entries [values, keys]; the value is the input position, so the output
// order shows which entry went where.
Value entries_of(std::vector<Value> keys) {
  Value out = Value::list();
  for (size_t i = 0; i < keys.size(); ++i) out.items().push_back(L({I(int64_t(i)), L({keys[i]})}));
  return out;
}

std::string order(const Value& sorted) {
  std::string s;
  for (const Value& e : record_items(sorted)) s += std::to_string(int_of(get(e, b::result_entry::kValues)));
  return s;
}

TEST(Sort, NullsFollowTheirFlagAndTiesKeepInputOrder) {
  Value in = entries_of({I(2), Value(), I(1), I(2), Value()});
  struct Case {
    bool descending, nulls_first;
    const char* expected;
  } cases[] = {
      {false, false, "20314"},  // ORDER BY x
      {true, true, "14032"},    // DESC
      {true, false, "03214"},   // DESC NULLS LAST
      {false, true, "14203"},   // NULLS FIRST
  };
  for (const Case& c : cases) {
    Value keys = L({key(kInt, c.descending, c.nulls_first)});
    EXPECT_EQ(order(f_ex_sort_entries(in, keys)), c.expected) << c.descending << c.nulls_first;
    for (int64_t n = 0; n <= 5; ++n) {
      EXPECT_EQ(order(f_ex_top_entries(in, keys, n)), std::string(c.expected).substr(0, size_t(n)));
    }
  }
}

TEST(Sort, TextsOrderByCodePointAndBpcharIgnoresTrailingSpaces) {
  Value texts = entries_of({T("a"), T("B"), T("é"), T("Z")});
  EXPECT_EQ(order(f_ex_sort_entries(texts, L({key(kText, false, false)}))), "1302");
  Value padded = entries_of({T("x  "), T("w"), T("x")});
  EXPECT_EQ(order(f_ex_sort_entries(padded, L({key(oid::kBpchar, false, false)}))), "102");
}

TEST(Sort, TopEntriesMatchTheSortOnManyEqualKeys) {
  std::mt19937 random(7);
  std::vector<Value> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(random() % 5 == 0 ? Value() : I(int64_t(random() % 7)));
  Value in = entries_of(keys);
  Value sort_keys = L({key(kInt, true, false)});
  const Value sorted = f_ex_sort_entries(in, sort_keys);
  const rt::ValueList& full = record_items(sorted);
  for (int64_t n : {1, 2, 17, 100, 299}) {
    const Value top_entries = f_ex_top_entries(in, sort_keys, n);
    const rt::ValueList& top = record_items(top_entries);
    ASSERT_EQ(top.size(), size_t(n));
    for (size_t i = 0; i < top.size(); ++i) EXPECT_TRUE(top[i].same(full[i])) << n << " at " << i;
  }
}

// One integer key sorts in a word array of its own; a second key, null in
// every entry, sends the same entries through the general merge sort. Both
// must give one order under every flag, with nulls, ties and wide values.
TEST(Sort, IntegerKeysSortAsTheGeneralSortDoes) {
  std::mt19937 random(11);
  Value in = Value::list();
  for (int64_t i = 0; i < 2000; ++i) {
    uint32_t r = random();
    Value k = r % 9 == 0 ? Value() : I(r % 3 == 0 ? int64_t(r % 50) - 25 : (int64_t(r) << 20) - (int64_t(1) << 40));
    in.items().push_back(L({I(i), L({k, Value()})}));
  }
  for (int64_t type : {int64_t(kInt), int64_t(oid::kInt8), int64_t(oid::kDate)}) {
    for (bool descending : {false, true}) {
      for (bool nulls_first : {false, true}) {
        Value one = L({key(type, descending, nulls_first)});
        Value two = L({key(type, descending, nulls_first), key(type, false, false)});
        EXPECT_EQ(order(f_ex_sort_entries(in, one)), order(f_ex_sort_entries(in, two)))
            << type << descending << nulls_first;
        EXPECT_EQ(order(f_ex_top_entries(in, one, 1500)), order(f_ex_top_entries(in, two, 1500)));
      }
    }
  }
}

TEST(Sort, TopCountIsKnownOnlyForFixedLimits) {
  Db db;
  Value ctx = db.reader();
  auto count = [&](Value limit, Value offset) {
    Value q = f_ex_new_query();
    put(q, b::query_record::kLimit, limit);
    put(q, b::query_record::kOffset, offset);
    return f_ex_top_count(ctx, q, Value());
  };
  Value eight = lit(I(5), oid::kInt8);
  EXPECT_EQ(count(eight, lit(I(3), oid::kInt8)), 8);
  EXPECT_EQ(count(b::retype::make(I(oid::kInt8), lit(I(5))), Value()), 5);
  EXPECT_EQ(count(lit(Value(), oid::kInt8), Value()), -1);   // LIMIT NULL
  EXPECT_EQ(count(lit(I(-1), oid::kInt8), Value()), -1);     // refused later with 2201W
  EXPECT_EQ(count(var(0, 0, oid::kInt8, 1), Value()), -1);   // an outer column
  EXPECT_EQ(count(eight, var(0, 0, oid::kInt8, 1)), -1);
  EXPECT_EQ(count(Value(), Value()), -1);
}

}  // namespace
}  // namespace ex
