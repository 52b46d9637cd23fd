/*
 * Tests recalculation of a workbook's formulas: the findings it reports, the order and values it
 * computes, and the write-back that stores results in a new workbook. Small hand-built books fix
 * the exact findings and stored numbers. The later tests pass a memo from one calculation to the
 * next and require the same outcome as a calculation without it, first over random books and
 * edits, then on one book where the reused parts are checked directly. The memo is shared state:
 * both calculating and writing back use it, so the order of those calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include "document/kernel/maps.h"
#include "document/kernel/paths.h"
#include "document/records/sheet.h"
#include "document/sheet/recalc.h"
#include "document/sheet/writeback.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar::records;
using namespace velmar;

// Joins the findings as code@place in the order reported, so a test fixes their number and order
// as well as their content.
std::string diagnostics(const Value& subject) {
  std::string out;
  Value result = f_spreadsheet_calculate(subject);
  Value diagnostics_list = calculation::diagnostics(result);
  for (const Value& d : diagnostics_list.items()) {
    out += std::string(sheet_diagnostic::code(d).text_view()) + "@" + std::string(sheet_diagnostic::where(d).text_view()) +
           ";";
  }
  return out;
}

rt::ValueList numbers(std::initializer_list<int64_t> ns) {
  rt::ValueList out;
  for (int64_t n : ns) out.push_back(I(n));
  return out;
}

TEST(Recalculation, StructureFindings) {
  Value total = field("price");
  // Each subject breaks a rule or sits just inside one. A cell at row 7 below a five-row column is
  // free, while row 4 is occupied. In a number column, a null and the symbol "na" pass, but a text
  // and a date are reported. Of two sheets or columns claiming the same place, the later one is
  // named.
  struct Case {
    const char* name;
    Value subject;
    // Empty when the book is acceptable. Numbers are compared together with their scale: a stored
    // 1.5 is stale when the division by 1 gives 1.50, although the two are equal in value.
    const char* expected;
  } cases[] = {
      {"equal ordinals", spreadsheet({entry("a", sheet(0, 0, {})), entry("b", sheet(0, 0, {}))}), "sheet-ordinal@b;"},
      {"ordinal out of range", spreadsheet({entry("a", sheet(0, 0, {})), entry("b", sheet(5, 0, {}))}),
       "sheet-ordinal@sheets;"},
      {"column types",
       spreadsheet({entry("s", sheet(0, 4, {entry("n", column(0, "number",
                                                              {node::text("x"), node::tagged(node::kTagTemporal, node::text("2024-01-01")),
                                                               node::null(), sym("na")}))}))}),
       "column-type@s.n;column-type@s.n;"},
      {"column length", spreadsheet({entry("s", sheet(0, 2, {entry("n", column(0, "number", {I(1)}))}))}),
       "column-length@s.n;"},
      {"free cell below the table",
       spreadsheet({entry("s", sheet(0, 5, {entry("c", column(2, "number", numbers({1, 2, 3, 4, 5})))},
                                     {entry("x", cell(2, 7, "number", I(1)))}))}),
       ""},
      {"occupied cell",
       spreadsheet({entry("s", sheet(0, 5, {entry("c", column(2, "number", numbers({1, 2, 3, 4, 5})))},
                                     {entry("x", cell(2, 4, "number", I(1)))}))}),
       "cell-occupied@s.x;"},
      {"collisions",
       spreadsheet({entry("s", sheet(0, 0, {entry("c", column(0, "number", {})), entry("d", column(0, "number", {}))},
                                     {entry("c", cell(1, 0, "number", I(1))), entry("e", cell(1, 0, "number", I(1)))}))}),
       "column-position@s.d;name-collision@s.c;cell-occupied@s.e;"},
      {"mutual fields",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("b"))),
                                            entry("b", column(1, "number", {I(1)}, field("a")))}))}),
       "cycle@workbook;"},
      {"self field", spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("a")))}))}),
       "cycle@workbook;"},
      {"row in a cell",
       spreadsheet({entry("s", sheet(0, 0, {}, {entry("x", cell(0, 0, "number", I(0), ex("row")))}))}),
       "row-context@s.x;"},
      {"column of another sheet",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("p")))})),
                    entry("t", sheet(1, 1, {entry("p", column(0, "number", {I(1)}))}))}),
       "name-unknown@s.a;"},
      {"field across sheets",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, ex("field", {{"of", ref("t", "p")}})))})),
                    entry("t", sheet(1, 1, {entry("p", column(0, "number", {I(1)}))}))}),
       "not-a-column@s.a;"},
      {"where not boolean",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)})),
                                            entry("b", column(1, "number", {I(1)})),
                                            entry("t", column(2, "number", {I(1)},
                                                              ex("sum", {{"over", ref("a")}, {"where", ref("b")}})))}))}),
       "not-a-column@s.t;"},
      {"stale scale",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {dec(-1, 15)})),
                                            entry("b", column(1, "number", {dec(-1, 15)},
                                                              binary("divide", field("a"), lit(1))))}))}),
       "stale-value@s.b;"},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostics(c.subject), c.expected) << c.name;
}

TEST(Recalculation, OrderValuesAndPrior) {
  // A running total: the prior row's result plus this row's price, with 0 used before the first
  // row. Prices 1, 2 and 3 give 1, 1+2=3 and 3+3=6.
  Value running = ex("add", {{"terms", terms({ex("prior", {{"of", node::map({})}, {"initial", lit(0)}}), field("price")})}});
  // The total column stands before the price it depends on, so the order of calculation has to
  // differ from the order of the columns.
  Value book = spreadsheet({entry("s", sheet(0, 3, {entry("total", column(0, "number", {I(0), I(0), I(0)}, running)),
                                                    entry("price", column(1, "number", {I(1), I(2), I(3)}))}))});
  Value result = f_spreadsheet_calculate(book);
  std::string labels;
  Value labels_list = calculation::labels(result);
  for (const Value& l : labels_list.items()) labels += std::string(l.text_view()) + ";";
  EXPECT_EQ(labels, "s.price;s.total;");
  std::string outputs;
  Value output_list = calculation::outputs(result), value_list = calculation::values(result);
  // Outputs cover formula columns only, so the first one is the total, even though price comes
  // first in the order.
  Value first_output = labelled::value(output_list.items().front());
  for (const Value& v : first_output.items()) outputs += std::string(sheet_value::payload(v).text_view()) + ";";
  EXPECT_EQ(outputs, "1;3;6;");
  // Values cover plain columns too: two columns of three rows make six.
  EXPECT_EQ(value_list.items().size(), 6u);
  // Labels of single values hold the sheet, then the column position and the row, so price at
  // position 1 and row 0 is "s.1,0".
  EXPECT_EQ(labelled::label(value_list.items().front()), T("s.1,0"));
  // The node list keeps the column order of the book; only the calculation puts price first.
  Value nodes_list = f_ss_nodes(book);
  EXPECT_EQ(read_slot(nodes_list.items().front(), calc_node::kName), T("total"));

  Value plain = spreadsheet({entry("s", sheet(0, 2, {entry("a", column(0, "number", {I(1), I(2)}))}))});
  Value none = f_spreadsheet_calculate(plain);
  Value no_outputs = calculation::outputs(none), no_values = calculation::values(none);
  EXPECT_TRUE(no_outputs.items().empty());
  EXPECT_EQ(no_values.items().size(), 2u);
}

TEST(Recalculation, WriteBackClearsStaleValues) {
  Value formula = binary("divide", field("a"), lit(1));
  // The three rows of b are stale for different reasons: 1.5 has the wrong scale, 0 should be
  // 2.00, and the last 0 should be a symbol because its input is null.
  Value book = spreadsheet({entry("s", sheet(0, 3, {entry("a", column(0, "number", {dec(-1, 15), I(2), node::null()})),
                                                    entry("b", column(1, "number", {dec(-1, 15), I(0), I(0)}, formula))}))});
  EXPECT_EQ(diagnostics(book), "stale-value@s.b;stale-value@s.b;stale-value@s.b;");
  Value written = f_vk_recalculate(book);
  EXPECT_EQ(diagnostics(written), "");
  Value values = vk_path(written, L({T("sheets"), T("s"), T("columns"), T("b"), T("values")}));
  // The division gives two decimal places, so 1.5 becomes 150 with exponent -2 and 2 becomes 200.
  // The null input gives the symbol "value", which is stored like a result and does not stop the
  // write-back.
  EXPECT_TRUE(rt::deep_equal(values, node::seq({dec(-2, 150), dec(-2, 200), sym("value")})));
  // The subject given is unchanged, and a second write-back changes nothing.
  EXPECT_EQ(diagnostics(book), "stale-value@s.b;stale-value@s.b;stale-value@s.b;");
  // Once written, the stored results agree with the formulas, so writing back again is a fixed
  // point.
  EXPECT_TRUE(rt::deep_equal(f_vk_recalculate(written), written));
  // A cell that divides by zero stores the symbol.
  Value cells = spreadsheet({entry("s", sheet(0, 0, {}, {entry("x", cell(0, 0, "number", I(0), binary("divide", lit(1), lit(0))))}))});
  EXPECT_TRUE(rt::deep_equal(vk_path(f_vk_recalculate(cells), L({T("sheets"), T("s"), T("cells"), T("x"), T("value")})),
                             sym("div-zero")));
}

// Unlike the calculation, which lists its findings, write-back fails on a book it cannot compute,
// with the finding's code as the message. A result of the wrong type shows only after computing
// and fails with a message of its own.
TEST(Recalculation, WriteBackRefusals) {
  Value cyclic = spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("a")))}))});
  EXPECT_EQ(failure([&] { f_vk_recalculate(cyclic); }), "cycle");
  Value unknown = spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("zz")))}))});
  EXPECT_EQ(failure([&] { f_vk_recalculate(unknown); }), "name-unknown");
  // A text result in a number column cannot be stored.
  Value typed = spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, lit(node::text("x"))))}))});
  EXPECT_EQ(failure([&] { f_vk_recalculate(typed); }), "Recalculation did not validate");
}

// Keys with "." make two nodes share the label "a.b.c"; each result still
// goes to its own column.
TEST(Recalculation, ResultsGoToTheirOwnNodeWhateverTheKeys) {
  // Sheet "a.b" with column "c" and sheet "a" with column "b.c" both join to "a.b.c". The formulas
  // 1 and 2 differ, so a result sent to the wrong column by its label would be noticed.
  Value book = spreadsheet({entry("a.b", sheet(0, 1, {entry("c", column(0, "number", {I(0)}, lit(1)))})),
                            entry("a", sheet(1, 1, {entry("b.c", column(0, "number", {I(0)}, lit(2)))}))});
  Value written = f_vk_recalculate(book);
  EXPECT_TRUE(rt::deep_equal(vk_path(written, L({T("sheets"), T("a.b"), T("columns"), T("c"), T("values")})),
                             node::seq({I(1)})));
  EXPECT_TRUE(rt::deep_equal(vk_path(written, L({T("sheets"), T("a"), T("columns"), T("b.c"), T("values")})),
                             node::seq({I(2)})));
}

}  // namespace

// ---- Recalculation over the memo of earlier ones ----------------------------------

namespace memo_test {

using velmar::CalcMemo;

// A fixed sequence, so that every run makes the same workbooks and edits.
struct Random {
  uint64_t state = 0x76ca1c;
  // The product wraps modulo 2^64, which is well defined for unsigned numbers. The result comes
  // from the high bits because the low bits of such a generator repeat after short periods. The
  // bound n must not be zero, as it is a divisor.
  uint32_t below(uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33) % n;
  }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

const char* const kSheets[] = {"s", "t"};
const int64_t kRows[] = {9, 4};  // long enough that a one-row edit leaves a delta
const char* const kColumns[] = {"a", "b", "c", "d"};  // numbers; "f" is a boolean column
const char* const kCells[] = {"x", "y"};

Value stored_value(Random& r) {
  // Seven of the twelve outcomes are plain integers, so most formulas have something to compute.
  // The others bring in nulls, differing scales, a symbol and, about once in 120 draws, a text
  // that a number column may not hold.
  switch (r.below(12)) {
    case 0: return node::null();
    case 1: return dec(-1, r.below(40));
    case 2: return dec(-2, 150);  // 1.50
    case 3: return sym("na");
    case 4: return r.chance(10) ? node::text("q") : I(1);  // a text in a number column
    default: return I(r.below(20));
  }
}

// An explicit sheet is drawn from both, so it may also name the sheet the formula is in. Without
// other_sheet a qualified name is still made in 2 percent of cases, which keeps the refusal of
// fields from other sheets within reach.
Value named(Random& r, const char* const* names, size_t count, bool other_sheet) {
  if (r.chance(2)) return ref("zz");  // names nothing
  const char* name = names[r.below(static_cast<uint32_t>(count))];
  return r.chance(other_sheet ? 25 : 2) ? ref(kSheets[r.below(2)], name) : ref(name);
}

// Formulas over literals, fields, cells, aggregates and lookups over whole
// columns (of either sheet), prior, row and the arithmetic and logic
// operations; references may name nothing or form cycles. A cell's formula
// seldom uses the row operations, which a cell may not.
Value expression(Random& r, int depth, bool in_cell) {
  // From depth 3 on, only literals, fields and cells can be picked. None of these calls expression
  // again, so the recursion ends.
  uint32_t pick = depth >= 3 ? r.below(3) : r.below(13);
  // Field, prior and row become a sum over a column in 95 percent of cell formulas. The rest are
  // let through so that their findings are compared as well, without spoiling nearly every book.
  if (in_cell && (pick == 1 || pick == 9 || pick == 10) && !r.chance(5)) pick = 3;
  switch (pick) {
    case 0: return lit(static_cast<int64_t>(r.below(10)));
    case 1: return ex("field", {{"of", named(r, kColumns, 4, false)}});
    case 2: return ex("cell", {{"of", named(r, kCells, 2, true)}});
    case 3: return ex("sum", {{"over", named(r, kColumns, 4, true)}});
    case 4: return ex("count", {{"over", named(r, kColumns, 4, false)}, {"where", ref("f")}});
    case 5: return ex("max", {{"over", named(r, kColumns, 4, true)}});
    case 6:
      return ex("add", {{"terms", terms({expression(r, depth + 1, in_cell), expression(r, depth + 1, in_cell)})}});
    case 7: return binary("divide", expression(r, depth + 1, in_cell), expression(r, depth + 1, in_cell));
    case 8: return binary("subtract", expression(r, depth + 1, in_cell), expression(r, depth + 1, in_cell));
    case 9: return ex("prior", {{"of", node::map({})}, {"initial", expression(r, depth + 1, in_cell)}});
    case 10: return ex("row");
    case 11:
      return ex("if", {{"test", binary("less", expression(r, depth + 1, in_cell), expression(r, depth + 1, in_cell))},
                       {"then", expression(r, depth + 1, in_cell)},
                       {"else", expression(r, depth + 1, in_cell)}});
    default:
      return ex("lookup", {{"key", expression(r, depth + 1, in_cell)},
                           {"in", named(r, kColumns, 4, false)},
                           {"take", named(r, kColumns, 4, false)}});
  }
}

Value random_book(Random& r) {
  rt::ValueList sheets;
  for (int s = 0; s < 2; ++s) {
    rt::ValueList columns;
    for (int64_t c = 0; c < 4; ++c) {
      rt::ValueList values;
      for (int64_t row = 0; row < kRows[s]; ++row) values.push_back(stored_value(r));
      // The stored values are random even under a formula, so a new book usually starts with stale
      // results. An empty Value leaves the column without a formula.
      columns.push_back(entry(kColumns[c], column(c, "number", values, r.chance(25) ? expression(r, 0, false) : Value())));
    }
    rt::ValueList flags;
    for (int64_t row = 0; row < kRows[s]; ++row) flags.push_back(node::boolean(r.chance(50)));
    columns.push_back(entry("f", column(4, "boolean", flags)));
    rt::ValueList cells;
    for (int64_t c = 0; c < 2; ++c) {
      // The cells stand at positions 6 and 7, clear of the columns at 0 to 4, so they never
      // collide with the table. Their formulas start at depth 1 and are therefore shallower than
      // those of columns.
      cells.push_back(entry(kCells[c], cell(6 + c, 0, "number", stored_value(r), r.chance(40) ? expression(r, 1, true) : Value())));
    }
    sheets.push_back(entry(kSheets[s], sheet(s, kRows[s], columns, cells)));
  }
  return spreadsheet(sheets);
}

Value at(std::initializer_list<const char*> steps) {
  rt::ValueList path;
  for (const char* s : steps) path.push_back(T(s));
  return Value::list(std::move(path));
}

// One edit of the kinds a user makes, each sharing what it does not change.
Value random_edit(Random& r, const Value& book) {
  int s = static_cast<int>(r.below(2));
  const char* sheet_key = kSheets[s];
  const char* column_key = kColumns[r.below(4)];
  const char* cell_key = kCells[r.below(2)];
  Value column_path = at({"sheets", sheet_key, "columns", column_key});
  Value cell_path = at({"sheets", sheet_key, "cells", cell_key});
  Value values_path = at({"sheets", sheet_key, "columns", column_key, "values"});
  Value values = vk_path(book, values_path);
  // This is a separate list to change; the edited values go back through vk_replace, which returns
  // the new book.
  rt::ValueList items = node::seq_items(values);
  switch (r.below(10)) {
    case 0:
    case 1:
    case 2:
    case 9: {
      // A value typed into a row, or below the last one.
      size_t row = r.chance(3) || items.empty() ? items.size() : r.below(static_cast<uint32_t>(items.size()));
      if (row == items.size()) {
        // Appending lengthens this column alone and leaves the sheet's row count as it was, so the
        // book gets a column-length finding until case 7 takes the value off again.
        items.push_back(stored_value(r));
      } else {
        // The row may belong to a formula column; the typed value then replaces a computed result
        // and is stale unless it happens to match.
        items[row] = stored_value(r);
      }
      return vk_replace(book, values_path, node::seq(std::move(items)));
    }
    case 3: return vk_replace(book, at({"sheets", sheet_key, "cells", cell_key, "value"}), stored_value(r));
    case 4: return vk_replace(book, column_path, vg_put(vk_path(book, column_path), "formula", expression(r, 0, false)));
    case 5: return vk_replace(book, column_path, vg_without(vk_path(book, column_path), "formula"));
    case 6: return vk_replace(book, cell_path, vg_put(vk_path(book, cell_path), "formula", expression(r, 1, true)));
    case 7:
      // A column longer than its sheet loses its last value; else the
      // column's values come in a new sequence.
      for (int t = 0; t < 2; ++t) {
        for (const char* key : kColumns) {
          Value path = at({"sheets", kSheets[t], "columns", key, "values"});
          Value longer = vk_path(book, path);
          rt::ValueList shorter = node::seq_items(longer);
          if (static_cast<int64_t>(shorter.size()) <= kRows[t]) continue;
          shorter.pop_back();
          // Returns after the first column that is too long, so a book with several of them needs
          // several such edits to become regular again.
          return vk_replace(book, path, node::seq(std::move(shorter)));
        }
      }
      // The contents are equal but the sequence is new, which tests that the memo gives the right
      // answer when an unchanged column no longer is the same object.
      return vk_replace(book, values_path, node::seq(std::move(items)));
    default:
      return vk_replace(book, at({"sheets", sheet_key, "cells", cell_key}),
                        vg_without(vk_path(book, cell_path), "formula"));
  }
}

// Numbers print as digits and scale, so 1.50 is "150e-2" and 1.5 is "15e-1". A reused result that
// differs only in scale therefore fails the comparison.
std::string shown(const SValue& v) {
  switch (v.kind) {
    case VKind::Blank: return "_";
    case VKind::Number: return rt::integer_text(v.data) + "e-" + std::to_string(v.scale);
    case VKind::Boolean: return v.truth ? "true" : "false";
    default: return std::string(v.data.text_view());
  }
}

// The findings and every computed value of a calculation.
std::string described(const Calculation& c) {
  std::string out;
  for (const Value& d : c.diagnostics) {
    out += std::string(sheet_diagnostic::code(d).text_view()) + "@" + std::string(sheet_diagnostic::where(d).text_view()) + ";";
  }
  // Walks the nodes in calculation order and prints each index, so a different order shows up even
  // when the values agree. Nodes without a computed list are passed over.
  for (int32_t i : c.order) {
    if (!c.computed[static_cast<size_t>(i)]) continue;
    out += "|" + std::to_string(i) + ":";
    for (const SValue& v : *c.computed[static_cast<size_t>(i)]) out += shown(v) + ",";
  }
  return out;
}

}  // namespace memo_test

// Random workbooks and random edits: after every edit, a calculation and a
// write-back over the memo that the earlier ones left give exactly what a
// full one gives, findings, results and failures alike.
TEST(Recalculation, OverTheMemoEqualsAFullOneAfterEveryEdit) {
  using namespace memo_test;
  // The generator lives outside the rounds, so each round continues the sequence and gets a
  // different book.
  Random r;
  for (int round = 0; round < 60; ++round) {
    Value book = random_book(r);
    // Each round starts with an empty memo that then lives through all 30 edits, collecting what
    // both the calculations and the write-backs leave in it.
    CalcMemo memo;
    for (int edit = 0; edit < 30; ++edit) {
      book = random_edit(r, book);
      std::string full, reused;
      // On failure the description stays empty, so the failure texts are compared first; otherwise
      // two different failures would look like equal results.
      std::string full_failure = failure([&] { full = described(calculate(book, CalcOptions{true, nullptr})); });
      std::string reused_failure = failure([&] { reused = described(calculate(book, CalcOptions{true, &memo})); });
      ASSERT_EQ(reused_failure, full_failure) << round << "/" << edit;
      ASSERT_EQ(reused, full) << round << "/" << edit;
      Value full_book, reused_book;
      full_failure = failure([&] { full_book = f_vk_recalculate(book); });
      // Runs over the memo just used by the calculation of the same book, so write-back is tested
      // right after that use as well as across edits.
      reused_failure = failure([&] { reused_book = recalculate_reusing(book, memo); });
      ASSERT_EQ(reused_failure, full_failure) << round << "/" << edit;
      // After a failed write-back the edited book is kept, so later edits start from a broken book
      // and may repair it. This takes the memo through failures and back to success.
      if (!full_failure.empty()) {
        continue;
      }
      ASSERT_TRUE(rt::deep_equal(reused_book, full_book)) << round << "/" << edit;
      // The next edit starts from the written results, so stored and computed values agree again
      // except where that edit changes them.
      book = reused_book;
    }
  }
}

// An edit recomputes the formulas that depend on it, transitively, and
// reads again only the column it changed.
TEST(Recalculation, OverTheMemoAnEditRecomputesOnlyWhatDependsOnIt) {
  Value plus_one = ex("add", {{"terms", terms({field("a"), lit(1)})}});
  Value twice = ex("multiply", {{"terms", terms({field("b"), lit(2)})}});
  Value other = ex("sum", {{"over", ref("c")}});
  // Column b depends on a, and d depends on b, while e depends only on c. Editing a must reach b
  // and d through the chain and leave c and e alone.
  Value book = spreadsheet({entry("s", sheet(0, 2, {entry("a", column(0, "number", {I(1), I(2)})),
                                                    entry("b", column(1, "number", {I(0), I(0)}, plus_one)),
                                                    entry("d", column(2, "number", {I(0), I(0)}, twice)),
                                                    entry("c", column(3, "number", {I(5), I(6)})),
                                                    entry("e", column(4, "number", {I(0), I(0)}, other))}))});
  CalcMemo memo;
  // Writing back first brings the stored results up to date: b becomes 2, 3 and d becomes 4, 6.
  // The edit below is then the only change between the two calculations.
  book = recalculate_reusing(book, memo);
  // Kept until the end because its lists are compared with the later ones and handed to the memo
  // to ask what changed between them.
  Calculation before = calculate(book, CalcOptions{true, &memo});
  // The last path step is a row index, so the second value of a goes from 2 to 7.
  Value edited = vk_replace(book, L({T("sheets"), T("s"), T("columns"), T("a"), T("values"), T("1")}), I(7));
  Calculation after = calculate(edited, CalcOptions{true, &memo});
  ASSERT_EQ(after.nodes.size(), 5u);
  // Node order: a, b, d, c, e.
  EXPECT_NE(after.nodes[0].stored, before.nodes[0].stored);
  EXPECT_NE(after.computed[1], before.computed[1]);
  EXPECT_NE(after.computed[2], before.computed[2]);
  EXPECT_EQ(after.nodes[3].stored, before.nodes[3].stored);
  EXPECT_EQ(after.computed[4], before.computed[4]);
  // Row 1 follows the whole chain: 7 plus 1 is 8, times 2 is 16, with scale 0.
  EXPECT_EQ(memo_test::shown((*after.computed[2])[1]), "16e-0");
  // The row-wise formulas were evaluated again at the edited row alone: the
  // memo knows each new result list as the old one changed at row 1.
  for (size_t node : {0u, 1u, 2u}) {
    // Column a has no formula, so its list is the stored one; b and d are read from the computed
    // results.
    const StoredValues& now = node == 0 ? after.nodes[0].stored : after.computed[node];
    const StoredValues& then = node == 0 ? before.nodes[0].stored : before.computed[node];
    // A null delta would mean that the memo does not know how the two lists are related, so it is
    // ruled out before the rows are read.
    const CalcMemo::Delta* delta = memo.delta(now, then);
    ASSERT_NE(delta, nullptr) << node;
    EXPECT_EQ(delta->rows, std::vector<uint32_t>{1}) << node;
  }
}
