// encode_remembering() against encode(): over a run of random edits of a
// frozen document (cells set, bad nodes put in, columns swapped, earlier
// versions brought back, old versions dropped so that their addresses are
// free again), every call answers the bytes or the failure a full encoding
// does; and a remembered node is judged again at the depth it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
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
using test_support::with_inserted;
using test_support::with_item;
using test_support::without_item;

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

// Lists shorter and longer than a run of the memo (64 items and more are
// kept in runs of 16 to 128), of cells and of small containers.
constexpr size_t kListLengths[] = {10, 63, 64, 65, 200, 1500};

Value item(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0: return S({cell(rng), cell(rng)});
    case 1: return M({{"v", cell(rng)}});
    default: return cell(rng);
  }
}

Value lists(std::mt19937& rng) {
  ValueList pairs;
  for (size_t n : kListLengths) {
    ValueList items;
    for (size_t i = 0; i < n; ++i) items.push_back(item(rng));
    pairs.push_back(rt::node::pair(tx("l" + std::to_string(n)), S(std::move(items))));
  }
  return rt::node::map(std::move(pairs));
}

// An edit of one list at its start, its middle, its end or anywhere: an item
// replaced (now and then by a bad node), put in or taken out; the items
// turned about a place (the same nodes, each at another index); or the same
// items in a new list.
Value edited(const Value& doc, std::mt19937& rng) {
  const std::string key = "l" + std::to_string(kListLengths[rng() % std::size(kListLengths)]);
  const Value& list = at_key(doc, key);
  size_t n = node::seq_items(list).size();
  size_t places[] = {0, n / 2, n == 0 ? 0 : n - 1, n == 0 ? 0 : rng() % n};
  size_t at = places[rng() % std::size(places)];
  Value next;
  switch (rng() % 8) {
    case 0: next = with_inserted(list, rng() % 2 ? n : at, item(rng)); break;
    case 1:
    case 2: next = n == 0 ? with_inserted(list, 0, item(rng)) : without_item(list, at); break;
    case 3: {
      ValueList items = node::seq_items(list);
      if (!items.empty()) std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(at), items.end());
      next = S(std::move(items));
      break;
    }
    case 4: next = S(node::seq_items(list)); break;
    case 5:
      if (n != 0 && rng() % 4 == 0) {
        next = with_item(list, at, Value::list({Value::text("int")}));
        break;
      }
      [[fallthrough]];
    default: next = n == 0 ? with_inserted(list, 0, item(rng)) : with_item(list, at, item(rng)); break;
  }
  return with_entry(doc, key, std::move(next));
}

// The failure of a decode with its offset.
std::string decode_failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::ProgramError& e) {
    return e.message() + " at " + (e.offset().is_native() ? std::to_string(e.offset().as_native()) : "?");
  }
  return "";
}

TEST(EncodeRemembering, AnswersAsAFullEncodingOverEditsInsideLongLists) {
  std::mt19937 rng(20261230);
  std::vector<Value> versions{lists(rng)};
  std::vector<std::string> outputs;
  Value doc = versions.back();
  for (int step = 0; step < 600; ++step) {
    switch (rng() % 12) {
      case 0: doc = versions[rng() % versions.size()]; break;
      case 1:
        versions.clear();
        doc = Value();
        doc = lists(rng);  // made where the old nodes were freed
        break;
      default: doc = edited(doc, rng); break;
    }
    rt::freeze(doc);
    versions.push_back(doc);
    // Now and then another version is encoded first, as a document's check
    // encodes it before the codec's check encodes it and decodes that.
    if (rng() % 3 == 0) failure([&] { rt::encode_remembering(versions[rng() % versions.size()]); });
    std::string full, remembered;
    std::string full_failure = failure([&] { full = rt::encode(doc); });
    std::string remembered_failure = failure([&] { remembered = rt::encode_remembering(doc); });
    ASSERT_EQ(remembered_failure, full_failure) << "step " << step;
    ASSERT_EQ(remembered, full) << "step " << step;
    if (!full_failure.empty() || rng() % 6 == 0) continue;
    // The decode of what was just written (not after every encoding), now
    // and then of bytes written before or of bytes broken at one place.
    std::string input = full;
    if (rng() % 8 == 0 && !outputs.empty()) input = outputs[rng() % outputs.size()];
    if (rng() % 8 == 0) input[rng() % input.size()] ^= static_cast<char>(1 + rng() % 255);
    outputs.push_back(full);
    Value plain, taken;
    std::string plain_failure = decode_failure([&] { plain = rt::decode(input); });
    ASSERT_EQ(decode_failure([&] { taken = rt::decode_remembering(input); }), plain_failure) << "step " << step;
    if (plain_failure.empty()) {
      ASSERT_EQ(rt::encode(taken), rt::encode(plain)) << "step " << step;
    }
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

TEST(EncodeRemembering, JudgesARememberedRunAtTheDepthItStands) {
  // The items of a long list, each a container, first shallow and then in a
  // new list whose items lie one container past the depth limit.
  ValueList items;
  for (int64_t i = 0; i < 300; ++i) items.push_back(S({I(i)}));
  Value shallow = S({S(items)});
  rt::freeze(shallow);
  std::string bytes = rt::encode_remembering(shallow);
  EXPECT_EQ(bytes, rt::encode(shallow));
  EXPECT_EQ(rt::encode(rt::decode_remembering(bytes)), bytes);
  Value deep = S(items);
  for (int i = 0; i < 4095; ++i) deep = S({deep});
  rt::freeze(deep);
  EXPECT_EQ(failure([&] { rt::encode_remembering(deep); }), "structural depth limit");
  EXPECT_EQ(failure([&] { rt::encode(deep); }), "structural depth limit");
}

}  // namespace
