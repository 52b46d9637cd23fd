// Validation that remembers the frozen subtrees a contract's rules passed,
// against a fresh walk (f_vocabulary_validate keeps no memo): over random
// edits of a frozen table, some of which break the contract (a number past
// its maximum, a text too long, a cell of neither kind, a missing or an
// unknown field), earlier versions brought back and old versions dropped so
// that their addresses are free again, the findings are the same each time.
// Each column's cells are judged under an any-of of two sequence rules, so a
// remembered sequence is met under a rule that fails it as well as one that
// passes it.
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "document/contracts/validate.h"
#include "support.h"

namespace contracts_test {
namespace {


constexpr size_t kColumns = 6, kRows = 40;

Value table_contract() {
  Value numbers = M({{"items", M({{"max", I(1000)}, {"type", sym("int")}})}, {"type", sym("seq")}});
  Value texts = M({{"items", M({{"max", I(6)}, {"type", sym("text")}})}, {"type", sym("seq")}});
  // Two rules over the same sequence at the same depth, which the second
  // fails where the first passes (a number above 900).
  Value values = M({{"all-of", S({M({{"any-of", S({Ref("numbers"), Ref("texts")})}}),
                                  M({{"items", M({{"any-of", S({M({{"max", I(900)}, {"type", sym("int")}}),
                                                                M({{"type", sym("text")}})})}})},
                                     {"type", sym("seq")}})})}});
  Value column = M({{"closed", B(true)},
                    {"fields", M({{"at", M({{"type", sym("int")}})},
                                  {"header", M({{"type", sym("text")}})},
                                  {"kind", M({{"type", sym("text")}})},
                                  {"values", values}})},
                    {"required", S({tx("header"), tx("values")})},
                    {"type", sym("map")}});
  Value root = M({{"fields", M({{"columns", M({{"type", sym("map")}, {"values", Ref("column")}})},
                                {"title", M({{"type", sym("text")}})}})},
                  {"type", sym("map")}});
  return Contract(root, M({{"column", column}, {"numbers", numbers}, {"texts", texts}}));
}

// A cell, faulty (in one of four ways) once in `one_in`.
Value cell(std::mt19937& rng, bool text, unsigned one_in = 10) {
  switch (rng() % (4 * one_in)) {
    case 0: return I(5000);            // past the maximum
    case 1: return tx("far too long");  // past the maximum
    case 2: return B(true);            // neither kind
    case 3: return I(950);             // within the one maximum, past the other
    default: return text ? tx("t" + std::to_string(rng() % 100)) : I(static_cast<int64_t>(rng() % 1000));
  }
}

std::string column_key(size_t c) { return "c" + std::to_string(c); }

Value column_node(std::mt19937& rng, size_t c, size_t rows = kRows, unsigned one_in = 10) {
  ValueList cells;
  for (size_t r = 0; r < rows; ++r) cells.push_back(cell(rng, c % 2, one_in));
  return M({{"at", I(static_cast<int64_t>(c))}, {"header", tx("H")}, {"kind", tx(c % 2 ? "text" : "number")},
            {"values", S(std::move(cells))}});
}

// Columns of kRows cells, or of the given lengths with fewer faults.
Value table(std::mt19937& rng, const std::vector<size_t>& lengths = std::vector<size_t>(kColumns, kRows),
            unsigned one_in = 10) {
  ValueList columns;
  for (size_t c = 0; c < lengths.size(); ++c) {
    columns.push_back(node::pair(tx(column_key(c)), column_node(rng, c, lengths[c], one_in)));
  }
  return M({{"columns", node::map(std::move(columns))}, {"title", tx("T")}});
}

using test_support::at_key;
using test_support::with_entry;
using test_support::with_inserted;
using test_support::with_item;
using test_support::without_item;

Value with_column(const Value& doc, size_t c, Value column) {
  return with_entry(doc, "columns", with_entry(at_key(doc, "columns"), column_key(c), std::move(column)));
}
const Value& column_of(const Value& doc, size_t c) { return at_key(at_key(doc, "columns"), column_key(c)); }

Value with_cell(const Value& doc, size_t c, size_t r, Value v) {
  const Value& column = column_of(doc, c);
  const Value& cells = at_key(column, "values");
  return with_column(doc, c, with_entry(column, "values", with_item(cells, r, std::move(v))));
}

// Column c with a field dropped (the header, which is required) or an
// unknown one added.
Value with_field_changed(const Value& doc, size_t c, bool drop) {
  const Value& column = column_of(doc, c);
  ValueList pairs;
  for (const Value& p : node::map_pairs(column)) {
    if (!drop || node::payload(node::pair_key(p)).text_view() != "header") pairs.push_back(p);
  }
  if (!drop) {
    pairs.push_back(node::pair(tx("extra"), I(1)));
  }
  return with_column(doc, c, node::map(std::move(pairs)));
}

// Freezes the edited document, keeps it among the versions, and checks that
// the remembering validation finds what a fresh walk finds; counts the
// versions the contract refuses.
void check_edit(const Value& contract, Value& doc, std::vector<Value>& versions, int step, size_t& broken) {
  rt::freeze(doc);
  versions.push_back(doc);
  Value fresh = velmar::f_vocabulary_validate(L({contract, doc}));
  Value remembered = velmar::validate_encodable(contract, doc);
  ASSERT_TRUE(rt::deep_equal(remembered, fresh)) << "step " << step;
  if (!fresh.items().empty()) ++broken;
}

TEST(ValidationMemo, FindsWhatAFreshWalkFindsOverRandomEdits) {
  const Value contract = table_contract();
  std::mt19937 rng(20261229);
  std::vector<Value> versions{table(rng)};
  Value doc = versions.back();
  size_t broken = 0;
  for (int step = 0; step < 2000; ++step) {
    size_t c = rng() % kColumns;
    switch (rng() % 16) {
      case 0: doc = versions[rng() % versions.size()]; break;
      case 1:
        versions.clear();
        doc = Value();
        doc = table(rng);  // made where the old nodes were freed
        break;
      case 2:
        if (node::map_pairs(column_of(doc, c)).size() == 4) doc = with_field_changed(doc, c, rng() % 2);
        break;
      default: doc = with_cell(doc, c, rng() % kRows, cell(rng, c % 2)); break;
    }
    ASSERT_NO_FATAL_FAILURE(check_edit(contract, doc, versions, step, broken));
  }
  EXPECT_GT(broken, 500u);  // the edits broke the contract often enough to tell
}

// Columns shorter and longer than a run of the memo (sequences of 64 items
// and more are remembered in runs of 16 to 128), edited at the start, the
// middle, the end or anywhere: a cell replaced, put in or taken out, the
// cells turned about a place (the same nodes, each at another index), or
// the same cells in a new list.
TEST(ValidationMemo, FindsWhatAFreshWalkFindsOverEditsInsideLongSequences) {
  const Value contract = table_contract();
  const std::vector<size_t> lengths{10, 63, 64, 65, 200, 1500};
  std::mt19937 rng(20261230);
  std::vector<Value> versions{table(rng, lengths, 100)};
  Value doc = versions.back();
  size_t broken = 0;
  for (int step = 0; step < 600; ++step) {
    size_t c = rng() % lengths.size();
    const Value& column = column_of(doc, c);
    const Value& cells = at_key(column, "values");
    size_t n = node::seq_items(cells).size();
    size_t places[] = {0, n / 2, n == 0 ? 0 : n - 1, n == 0 ? 0 : rng() % n};
    size_t at = places[rng() % std::size(places)];
    Value next;
    switch (rng() % 10) {
      case 0: doc = versions[rng() % versions.size()]; break;
      case 1:
        versions.clear();
        doc = Value();
        doc = table(rng, lengths, 100);  // made where the old nodes were freed
        break;
      case 2: next = with_inserted(cells, rng() % 2 ? n : at, cell(rng, c % 2, 100)); break;
      case 3: next = n == 0 ? with_inserted(cells, 0, cell(rng, c % 2, 100)) : without_item(cells, at); break;
      case 4: {
        ValueList items = node::seq_items(cells);
        if (!items.empty()) std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(at), items.end());
        next = S(std::move(items));
        break;
      }
      case 5: next = S(node::seq_items(cells)); break;
      default: next = n == 0 ? with_inserted(cells, 0, cell(rng, c % 2, 100)) : with_item(cells, at, cell(rng, c % 2, 100)); break;
    }
    if (next.is_list()) doc = with_column(doc, c, with_entry(column, "values", std::move(next)));
    ASSERT_NO_FATAL_FAILURE(check_edit(contract, doc, versions, step, broken));
  }
  EXPECT_GT(broken, 100u);  // the edits broke the contract often enough to tell
}

}  // namespace
}  // namespace contracts_test
