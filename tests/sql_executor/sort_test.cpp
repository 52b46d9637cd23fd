// ORDER BY: where nulls go under each flag combination, code-point order of
// texts, stability of equal keys, the bounded heap giving exactly the
// merge sort's first n entries, and the inline keys ordering as the plain
// comparison of the entries' keys does.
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

// The sort holds the first key's order inline (integers whole, a text's
// first eight bytes) and compares the entries only where that cannot
// decide. Over random keys of every kind the sort must keep to it (see
// InlineKeysOrderAsThePlainComparisonSort).
Value random_key_value(std::mt19937& random, int64_t type) {
  uint32_t r = random();
  if (r % 7 == 0) return Value();
  if (type == oid::kFloat8) {
    static const char* const floats[] = {"NaN", "Infinity", "-Infinity", "0", "-0", "1.5", "-1.5", "1e300", "-1e-300"};
    Value conversion = f_ty_in(I(type), I(-1), T(floats[r / 7 % std::size(floats)]));
    EXPECT_TRUE(rt::truth(rec::conversion::ok(conversion)));
    return rec::conversion::value(conversion);
  }
  if (type == oid::kInt8) {
    switch (r / 7 % 4) {
      case 0: return I(int64_t(r / 28 % 9) - 4);
      case 1: return Value::integer((int64_t(1) << 60) + int64_t(r / 28 % 3));  // beyond the native range
      case 2: return Value::integer(-(int64_t(1) << 60) - int64_t(r / 28 % 3));
      default: return I((int64_t(r) << 21) - (int64_t(1) << 52));
    }
  }
  // Texts around the eight bytes the sort holds: empty, short, equal first
  // eight bytes, zero bytes, several-byte characters, long texts, and an
  // unpaired surrogate, which compares otherwise than its bytes.
  static const char* const fragments[] = {"", "a", "abcdefg", "abcdefgh", "abcdefgh", "é", "€x", "\xF0\x9F\x98\x80", "z",
                                        "B", " "};
  if (r / 7 % 40 == 0) return Value::text_utf16(r % 2 ? std::u16string(u"ab\xD800") : std::u16string(u"\xDC00"));
  std::string text;
  for (uint32_t n = r / 280 % 4; n > 0; --n) text += fragments[random() % std::size(fragments)];
  if (r / 7 % 13 == 0) text += std::string(1, '\0') + (r % 2 ? "x" : "");
  if (r / 7 % 17 == 0) text += std::string(40, 'q');
  return Value::text(text);
}

std::vector<int64_t> positions(const Value& sorted) {
  std::vector<int64_t> out;
  for (const Value& e : record_items(sorted)) out.push_back(int_of(get(e, b::result_entry::kValues)));
  return out;
}

TEST(Sort, InlineKeysOrderAsThePlainComparisonSort) {
  std::mt19937 random(29);
  const int64_t types[] = {oid::kInt8, oid::kInt8, kText, oid::kVarchar, oid::kFloat8};
  for (int round = 0; round < 300; ++round) {
    std::vector<int64_t> key_types;
    rt::ValueList keys;
    for (uint32_t k = 0, count = 1 + random() % 3; k < count; ++k) {
      int64_t type = types[random() % std::size(types)];
      key_types.push_back(type);
      keys.push_back(b::sort_key::make(T("out"), I(int64_t(k)), I(type), B(random() % 2), B(random() % 2)));
    }
    Value sort_keys = Value::list(std::move(keys));
    auto make = [&](uint32_t seed) {
      std::mt19937 values(seed);
      Value in = Value::list();
      for (int64_t i = 0; i < 200; ++i) {
        rt::ValueList row;
        for (int64_t type : key_types) row.push_back(random_key_value(values, type));
        in.items().push_back(L({I(i), Value::list(std::move(row))}));
      }
      return in;
    };
    uint32_t seed = random();
    Value in = make(seed);
    std::vector<Value> plain(record_items(in).begin(), record_items(in).end());
    std::stable_sort(plain.begin(), plain.end(), [&](const Value& a, const Value& b) {
      return f_ex_compare_keys(sort_keys, get(a, b::result_entry::kSortValues), get(b, b::result_entry::kSortValues)) < 0;
    });
    std::vector<int64_t> expected = positions(Value::list(rt::ValueList(plain.begin(), plain.end())));
    ASSERT_EQ(positions(f_ex_sort_entries(in, sort_keys)), expected) << "round " << round;
    // A list given up to the sort gives its entries over, in the same order.
    ASSERT_EQ(positions(f_ex_sort_entries(make(seed), sort_keys)), expected) << "round " << round;
    int64_t n = int64_t(random() % 200);
    std::vector<int64_t> first(expected.begin(), expected.begin() + n);
    ASSERT_EQ(positions(f_ex_top_entries(in, sort_keys, n)), first) << "round " << round << " top " << n;
  }
}

// Numeric keys: equal values at other scales keep input order, NaN sorts
// above every number, unscaled values past 64 bits, negatives; the sort and
// the bounded heap order them as the type's own comparison does.
TEST(Sort, NumericKeysOrderAsTheTypeComparesThem) {
  // The last three hold unscaled values past 64 bits; a third of the rounds
  // draw them too (the others sort through the inline words alone).
  static const char* const texts[] = {"1.5",    "1.50",  "1.500", "-1.5", "-1.50", "0",    "0.00", "-0.001",
                                      "2",      "2.25",  "2.250", "NaN",  "99",    "-99",  "0.01", "0.010",
                                      "9.99", "9.990", "-2.25", "1000000000000000", "-1000000000000000",
                                      "0.0000000000000000001", "-0.0000000000000000001", "12345.6789012345678",
                                      "10000.00000000000000000000", "-10000.00000000000000000000",
                                      "123456789012345678901234.5"};
  std::mt19937 random(41);
  for (int round = 0; round < 120; ++round) {
    const size_t drawn = std::size(texts) - (round % 3 == 0 ? 0 : 3);
    const bool descending = random() % 2, nulls_first = random() % 2;
    Value sort_keys = L({key(oid::kNumeric, descending, nulls_first)});
    Value in = Value::list();
    for (int64_t i = 0; i < 300; ++i) {
      uint32_t r = random();
      Value v;
      if (r % 9 != 0) {
        Value conversion = f_ty_in(I(oid::kNumeric), I(-1), T(texts[r / 9 % drawn]));
        v = rec::conversion::value(conversion);
      }
      in.items().push_back(L({I(i), L({v})}));
    }
    std::vector<Value> plain(record_items(in).begin(), record_items(in).end());
    std::stable_sort(plain.begin(), plain.end(), [&](const Value& a, const Value& b) {
      const Value& x = record_items(get(a, b::result_entry::kSortValues))[0];
      const Value& y = record_items(get(b, b::result_entry::kSortValues))[0];
      if (x.is_null() || y.is_null()) return !x.is_null() == !nulls_first && x.is_null() != y.is_null();
      int c = compare_values(I(oid::kNumeric), x, y);
      return descending ? c > 0 : c < 0;
    });
    std::vector<int64_t> expected = positions(Value::list(rt::ValueList(plain.begin(), plain.end())));
    ASSERT_EQ(positions(f_ex_sort_entries(in, sort_keys)), expected) << "round " << round;
    int64_t n = int64_t(random() % 300);
    std::vector<int64_t> first(expected.begin(), expected.begin() + n);
    ASSERT_EQ(positions(f_ex_top_entries(in, sort_keys, n)), first) << "round " << round << " top " << n;
  }
}

// Entries whose keys already stand in order keep their places, ties and
// nulls included, under every flag; entries one move away from that order
// are sorted as the plain comparison sorts them.
TEST(Sort, EntriesInOrderStayAndNearlyInOrderAreSorted) {
  std::mt19937 random(41);
  for (int64_t type : {int64_t(kInt), int64_t(kText)}) {
    for (bool descending : {false, true}) {
      for (bool nulls_first : {false, true}) {
        SCOPED_TRACE(std::to_string(type) + (descending ? " desc" : " asc") + (nulls_first ? " nulls first" : ""));
        Value first_key = L({key(type, descending, nulls_first)});
        Value sort_keys = L({key(type, descending, nulls_first), key(kInt, false, false)});
        // Keys in their sorted order, with ties in the first key that the
        // second decides.
        std::vector<Value> rows;
        for (int64_t i = 0; i < 400; ++i) {
          uint32_t r = random();
          Value first = r % 11 == 0 ? Value() : type == kInt ? I(int64_t(r % 60) - 30) : Value::text(std::to_string(r % 60));
          rows.push_back(L({first, I(int64_t(random() % 1000))}));
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const Value& a, const Value& b) { return f_ex_compare_keys(sort_keys, a, b) < 0; });
        auto sorted_as_plain = [&](std::vector<Value> in) {
          Value entries = Value::list();
          for (size_t i = 0; i < in.size(); ++i) entries.items().push_back(L({I(int64_t(i)), in[i]}));
          std::vector<Value> plain(record_items(entries).begin(), record_items(entries).end());
          std::stable_sort(plain.begin(), plain.end(), [&](const Value& a, const Value& b) {
            return f_ex_compare_keys(sort_keys, get(a, b::result_entry::kSortValues),
                                     get(b, b::result_entry::kSortValues)) < 0;
          });
          EXPECT_EQ(positions(f_ex_sort_entries(entries, sort_keys)),
                    positions(Value::list(rt::ValueList(plain.begin(), plain.end()))));
        };
        std::vector<int64_t> identity(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) identity[i] = int64_t(i);
        Value entries = Value::list();
        for (size_t i = 0; i < rows.size(); ++i) entries.items().push_back(L({I(int64_t(i)), rows[i]}));
        EXPECT_EQ(positions(f_ex_sort_entries(entries, sort_keys)), identity);
        sorted_as_plain(rows);
        // Two neighbours whose order only the second key decides.
        size_t tie = 0;
        while (tie + 2 < rows.size() && !(f_ex_compare_keys(first_key, rows[tie], rows[tie + 1]) == 0 &&
                                          f_ex_compare_keys(sort_keys, rows[tie], rows[tie + 1]) < 0)) {
          ++tie;
        }
        struct Move {
          size_t from, to;
        };
        for (Move m : {Move{0, 1}, Move{tie, tie + 1}, Move{rows.size() / 2, rows.size() / 2 + 7},
                       Move{rows.size() - 2, rows.size() - 1}, Move{rows.size() - 1, 0}, Move{0, rows.size() - 1}}) {
          SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.to));
          std::vector<Value> moved = rows;
          Value v = moved[m.from];
          moved.erase(moved.begin() + ptrdiff_t(m.from));
          moved.insert(moved.begin() + ptrdiff_t(m.to), v);
          sorted_as_plain(moved);
        }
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
