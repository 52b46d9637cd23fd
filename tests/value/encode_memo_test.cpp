// encode_remembering() against encode(): over a run of random edits of a
// frozen document (cells set, bad nodes put in, columns swapped, earlier
// versions brought back, old versions dropped so that their addresses are
// free again), every call answers the bytes or the failure a full encoding
// does; and a remembered node is judged again at the depth it stands.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "value/cbor.h"
#include "value/generated/records.h"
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

// A copy of `list` with item i replaced; the other items are shared.
Value replaced(const Value& list, size_t i, Value item) {
  ValueList items = list.items();
  items[i] = std::move(item);
  return Value::list(std::move(items));
}

// The document with new lists on the path to column c's cell r only.
Value with_cell(const Value& doc, size_t c, size_t r, Value v) {
  namespace nd = rt::rec::node;
  const Value& top = doc.items()[nd::kPayload];
  const Value& columns_pair = top.items()[0];
  const Value& columns = columns_pair.items()[1];
  const Value& column_pair = columns.items()[nd::kPayload].items()[c];
  const Value& column = column_pair.items()[1];
  const Value& cells_pair = column.items()[nd::kPayload].items()[1];
  const Value& cells = cells_pair.items()[1];
  Value new_cells = replaced(cells, nd::kPayload, replaced(cells.items()[nd::kPayload], r, std::move(v)));
  Value new_column = replaced(column, nd::kPayload, replaced(column.items()[nd::kPayload], 1,
                                                            replaced(cells_pair, 1, new_cells)));
  Value new_columns = replaced(columns, nd::kPayload, replaced(columns.items()[nd::kPayload], c,
                                                              replaced(column_pair, 1, new_column)));
  return replaced(doc, nd::kPayload, replaced(top, 0, replaced(columns_pair, 1, new_columns)));
}

// Columns a and b under each other's keys: the same frozen nodes in a map
// whose keys now stand in another order.
Value swapped(const Value& doc, size_t a, size_t b) {
  namespace nd = rt::rec::node;
  const Value& top = doc.items()[nd::kPayload];
  const Value& columns = top.items()[0].items()[1];
  ValueList pairs = columns.items()[nd::kPayload].items();
  Value va = pairs[a].items()[1], vb = pairs[b].items()[1];
  pairs[a] = replaced(pairs[a], 1, vb);
  pairs[b] = replaced(pairs[b], 1, va);
  Value new_columns = replaced(columns, nd::kPayload, Value::list(std::move(pairs)));
  return replaced(doc, nd::kPayload, replaced(top, 0, replaced(top.items()[0], 1, new_columns)));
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
