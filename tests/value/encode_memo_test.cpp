// encode_remembering() against encode(): over a run of random edits of a
// frozen document (cells set, bad nodes put in, columns swapped, earlier
// versions brought back, old versions dropped so that their addresses are
// free again), every call answers the bytes or the failure a full encoding
// does; and a remembered node is judged again at the depth it stands.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
using test_support::failure;
using test_support::I;
using test_support::M;
using test_support::S;
using test_support::tx;

constexpr size_t kColumns = 6, kRows = 40;

Value cell(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return tx("t" + std::to_string(rng() % 1000));
    case 1: return rt::node::integer_text("123456789012345678901234567890" + std::to_string(rng() % 10));
    default: return I(static_cast<int64_t>(rng() % 100000));
  }
}

Value table(std::mt19937& rng) {
  ValueList columns;
  for (size_t c = 0; c < kColumns; ++c) {
    ValueList cells;
    for (size_t r = 0; r < kRows; ++r) cells.push_back(cell(rng));
    columns.push_back(rt::node::pair(tx("c" + std::to_string(c)),
                                     M({{"at", I(static_cast<int64_t>(c))}, {"cells", S(std::move(cells))},
                                        {"header", tx("H")}, {"kind", tx("k")}})));
  }
  return M({{"columns", rt::node::map(std::move(columns))}, {"a", I(1)}, {"b", I(2)}, {"title", tx("T")}});
}

namespace node = rt::node;
using test_support::at_key;
using test_support::with_entry;
using test_support::with_item;

// The document with new lists on the path to column c's cell r only.
Value with_cell(const Value& doc, size_t c, size_t r, Value v) {
  const Value& columns = at_key(doc, "columns");
  const std::string key = "c" + std::to_string(c);
  const Value& column = at_key(columns, key);
  Value cells = with_item(at_key(column, "cells"), r, std::move(v));
  return with_entry(doc, "columns", with_entry(columns, key, with_entry(column, "cells", std::move(cells))));
}

// Columns a and b under each other's keys: the same frozen nodes in a map
// whose keys now stand in another order.
Value swapped(const Value& doc, size_t a, size_t b) {
  const Value& columns = at_key(doc, "columns");
  const std::string key_a = "c" + std::to_string(a), key_b = "c" + std::to_string(b);
  Value va = at_key(columns, key_a), vb = at_key(columns, key_b);
  return with_entry(doc, "columns", with_entry(with_entry(columns, key_a, vb), key_b, va));
}

TEST(EncodeRemembering, AnswersAsAFullEncodingOverRandomEdits) {
  std::mt19937 rng(20261229);
  std::vector<Value> versions{table(rng)};
  Value doc = versions.back();
  for (int step = 0; step < 400; ++step) {
    switch (rng() % 10) {
      case 0: doc = with_cell(doc, rng() % kColumns, rng() % kRows, Value::list({Value::text("int")})); break;
      case 1: doc = versions[rng() % versions.size()]; break;
      case 2: doc = swapped(doc, rng() % kColumns, rng() % kColumns); break;
      case 3:
        versions.clear();
        doc = Value();
        doc = table(rng);  // made where the old nodes were freed
        break;
      default: doc = with_cell(doc, rng() % kColumns, rng() % kRows, cell(rng)); break;
    }
    rt::freeze(doc);
    versions.push_back(doc);
    std::string full, remembered;
    std::string full_failure = failure([&] { full = rt::encode(doc); });
    std::string remembered_failure = failure([&] { remembered = rt::encode_remembering(doc); });
    ASSERT_EQ(remembered_failure, full_failure) << "step " << step;
    ASSERT_EQ(remembered, full) << "step " << step;
  }
}

TEST(EncodeRemembering, JudgesARememberedNodeAtTheDepthItStands) {
  ValueList items;
  for (int64_t i = 0; i < 20; ++i) items.push_back(I(i));
  Value inner = S(std::move(items));
  rt::freeze(inner);
  Value shallow = S({inner});
  rt::freeze(shallow);
  EXPECT_EQ(rt::encode_remembering(shallow), rt::encode(shallow));
  // The same node one container past the depth limit.
  Value deep = inner;
  for (int i = 0; i < 4096; ++i) deep = S({deep});
  rt::freeze(deep);
  EXPECT_EQ(failure([&] { rt::encode_remembering(deep); }), "structural depth limit");
  EXPECT_EQ(failure([&] { rt::encode(deep); }), "structural depth limit");
}

}  // namespace
