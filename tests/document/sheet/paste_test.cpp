/*
 * Covers pasting from raw clipboard text through to the stored document. The parser is tested
 * alone first; the later tests go through the command entry point, where opening a small book
 * gives a state and each paste or undo gives a step that holds the next state. Several commands
 * start from the same opened state, so the tests rely on a command leaving its input state
 * unchanged. Sheets with row identities need new ones when they grow, and a separate query counts
 * them beforehand.
 */
#include <gtest/gtest.h>

#include "document/kernel/paths.h"
#include "document/records/state.h"
#include "document/sheet/paste.h"
#include "document/velmar.h"
#include "support.h"
#include "tests/support/values.h"

namespace {

using namespace sheet_test;
using namespace velmar;

// Brackets around each cell and a semicolon after each row keep empty cells and empty rows
// visible: "a\t" becomes [a][]; and not just a.
std::string rows_of(const Value& parsed) {
  std::string out;
  for (const Value& row : parsed.items()) {
    for (const Value& c : row.items()) out += "[" + std::string(c.text_view()) + "]";
    out += ";";
  }
  return out;
}

// A line end closes a row and does not open another, so one final newline adds nothing, while
// "a\n\n" has a second row of one empty cell. A quote has meaning only at the start of a cell; in
// a"b it is ordinary text. Within quotes, tabs and line ends belong to the cell, and a doubled
// quote stands for one.
TEST(GridPaste, ParsesClipboardText) {
  struct Case {
    const char* text;
    const char* rows;
  } cases[] = {
      {"1\t2\n3\t4\n", "[1][2];[3][4];"},
      {"1\t2\r\n3\t4\r\n", "[1][2];[3][4];"},
      {"1\t2\r3\t4", "[1][2];[3][4];"},
      {"\"a\tb\"\"c\"", "[a\tb\"c];"},
      {"\"x\ny\"\t\"\"", "[x\ny][];"},
      {"a\"b\tc", "[a\"b][c];"},
      {"one cell", "[one cell];"},
      {"a\t", "[a][];"},
      {"a\n\n", "[a];[];"},
      {"\xC3\xA9\t\xF0\x9F\x98\x80", "[\xC3\xA9][\xF0\x9F\x98\x80];"},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(f_vm_parse_tsv(T(c.text))), c.rows) << c.text;
  // Rows of unequal width are refused, not padded. In the last case the extra line end forms a row
  // with one empty cell, which does not match the two cells above it.
  struct Refusal {
    const char* text;
    const char* message;
  } refusals[] = {
      {"", "Clipboard is empty"},
      {"\"a\"b", "Unexpected text after a quoted clipboard cell"},
      {"\"open", "Unclosed clipboard quote"},
      {"1\t2\n3", "Clipboard rows must have the same number of cells"},
      {"1\t2\n\n", "Clipboard rows must have the same number of cells"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { f_vm_parse_tsv(T(r.text)); }), r.message) << r.text;
}

rt::ValueList nodes_of(std::initializer_list<int64_t> ns) {
  rt::ValueList out;
  for (int64_t n : ns) out.push_back(I(n));
  return out;
}

// A book with a number column, a text, boolean and date column, and a
// calculated total (number * 2); five rows, optionally with identities.
Value book(bool identities) {
  Value ids;
  if (identities) {
    rt::ValueList items;
    for (int i = 0; i < 5; ++i) items.push_back(node::text("row-" + std::to_string(i)));
    ids = node::seq(std::move(items));
  }
  // The stored totals 2 to 10 already agree with this formula, so a freshly opened book has no
  // stale result that could be mistaken for an effect of the paste.
  Value twice = ex("multiply", {{"terms", terms({field("n"), lit(2)})}});
  rt::ValueList blanks(5, node::null());
  // The numbers given to column are the paste positions used below. Position 4 is both the last
  // column and the calculated one, which lets the refusal cases reach either rule.
  Value s = sheet(0, 5,
                  {entry("n", column(0, "number", nodes_of({1, 2, 3, 4, 5}))),
                   entry("t", column(1, "text", rt::ValueList(5, node::text("")))),
                   entry("b", column(2, "boolean", blanks)), entry("d", column(3, "date", blanks)),
                   entry("total", column(4, "number", nodes_of({2, 4, 6, 8, 10}), twice))},
                  {}, ids);
  return node::map({entry("book", spreadsheet({entry("s", s)}))});
}

Value open(const Value& document) {
  Value f_velmar_list = f_velmar(L({T("open"), Value(), L({document, Value()})}));
  return records::step::state(f_velmar_list);
}
// Returns the raw result because its shape depends on the command: a paste or an undo gives a
// step, while "command-entropy" gives a plain number.
Value command(const Value& state, const char* name, Value arguments) {
  return f_velmar(L({T(name), state, arguments}));
}
// The state a command leaves.
Value state_after(const Value& state, const char* name, Value arguments) {
  Value step = command(state, name, std::move(arguments));
  return records::step::state(step);
}
Value column_values(const Value& state, const char* column) {
  return vk_path(records::state::document(state), L({T("book"), T("sheets"), T("s"), T("columns"), T(column), T("values")}));
}
// An empty text prints nothing before its comma and a null prints an underscore, so the two stay
// distinct. Kinds without a form of their own, such as tagged decimals, print just the kind's
// name.
std::string shown(const Value& seq) {
  std::string out;
  for (const Value& n : node::seq_items(seq)) {
    std::string kind(node::kind_item(n).text_view());
    out += kind == "int" || kind == "text" ? std::string(node::payload(n).text_view())
           : kind == "null"                ? "_"
           : kind == "bool"                ? (node::payload(n).as_bool() ? "T" : "F")
                                           : kind;
    out += ",";
  }
  return out;
}
// Ends with the clipboard text; a test that supplies new row identities appends them as a sixth
// item, itself a list.
Value paste_args(int64_t row, int64_t position, const char* text) {
  return L({T("book"), T("s"), N(row), N(position), T(text)});
}

TEST(GridPaste, PastesConvertsAndRecalculates) {
  Value state = open(book(false));
  // The three pasted rows fall on rows 3, 4 and 5 of a sheet that has rows 0 to 4. The third holds
  // only empty cells, so the sheet keeps five rows, while 7 and 8 give totals of 14 and 16.
  Value pasted = state_after(state, "grid-paste", paste_args(3, 0, "7\tx\ttrue\n8\t\tfalse\n\t\t\n"));
  EXPECT_EQ(shown(column_values(pasted, "n")), "1,2,3,7,8,");
  EXPECT_EQ(shown(column_values(pasted, "t")), ",,,x,,");
  EXPECT_EQ(shown(column_values(pasted, "b")), "_,_,_,T,F,");
  EXPECT_EQ(shown(column_values(pasted, "total")), "2,4,6,14,16,");
  // Rows beyond the sheet that hold only empty cells do not grow it.
  Value grown = state_after(state, "grid-paste", paste_args(4, 0, "9\n10\n\n"));
  EXPECT_EQ(shown(column_values(grown, "n")), "1,2,3,4,9,10,");
  EXPECT_EQ(shown(column_values(grown, "total")), "2,4,6,8,18,20,");
  // The row added by growth holds a null in the untouched text column, not an empty text as in the
  // older rows.
  EXPECT_EQ(shown(column_values(grown, "t")), ",,,,,_,");
  // One undo restores the whole paste, growth included.
  Value undone = state_after(grown, "undo", L({}));
  EXPECT_TRUE(rt::deep_equal(records::state::document(undone), records::state::document(state)));
  // A paste that changes no cell leaves the whole state as it was: no undo
  // step, no new revision.
  Value same = state_after(state, "grid-paste", paste_args(1, 0, "2\t\n3\t"));
  EXPECT_TRUE(rt::deep_equal(same, state));
  // Conversions by column type.
  Value decimals = state_after(state, "grid-paste", paste_args(0, 0, "-0.50\n12"));
  // The scale typed by the user is kept: "-0.50" is stored as -50 with exponent -2, not shortened
  // to -0.5.
  EXPECT_TRUE(rt::deep_equal(test_support::seq_copy(column_values(decimals, "n"))[0], dec(-2, -50)));
  // Compares a prefix of "tagged", which is enough to show that the first total has become a
  // decimal and is no longer an integer.
  EXPECT_EQ(shown(column_values(decimals, "total")).substr(0, 5), "tagge");
  // An empty cell is accepted in the date column and leaves it null, although any text there is
  // refused as read-only below.
  Value blanked = state_after(state, "grid-paste", paste_args(0, 3, ""
                                                                 "\n"));
  EXPECT_EQ(shown(column_values(blanked, "d")), "_,_,_,_,_,");
}

// Some cases break two rules and so fix which message wins. Two cells at position 4 overrun the
// sheet and also hit the calculated column, and the overrun is reported; row 2000000 would also
// need identities, but the row limit is reported. An empty cell over the calculated column is
// refused too.
TEST(GridPaste, RefusalsLeaveTheStateAlone) {
  Value state = open(book(true));
  Value before = records::state::document(state);
  struct Case {
    Value arguments;
    const char* message;
  } cases[] = {
      {paste_args(-1, 0, "1"), "Invalid paste position"},
      {paste_args(0, 4, "1\t2"), "Paste would extend past the last column"},
      {paste_args(4, 0, "1\n2"), "New rows require host-assigned identities"},
      {paste_args(0, 4, "x"), "Paste includes a calculated column; no cells were changed"},
      {paste_args(0, 4, ""
                        "\n"),
       "Paste includes a calculated column; no cells were changed"},
      {paste_args(0, 0, "1,000"), "Use decimal digits without grouping separators"},
      {paste_args(0, 0, "1.2.3"), "Only one decimal point is allowed"},
      {paste_args(0, 0, "-"), "Enter a number"},
      {paste_args(0, 2, "yes"), "Enter true or false"},
      {paste_args(0, 3, "2024-01-01"), "This value type is read-only in the comparison client"},
      {paste_args(2000000, 0, "1"), "Choose a row within the first 1,048,576 rows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { command(state, "grid-paste", c.arguments); }), c.message);
    // The comparison with the document taken at the start shows that no part of a refused paste
    // was applied.
    EXPECT_TRUE(rt::deep_equal(records::state::document(state), before));
  }
  // The paste needs one new row, and the appended identity "row-3" already belongs to an existing
  // row, so it cannot serve.
  Value duplicate = paste_args(4, 0, "1\n2");
  duplicate.items().push_back(L({T("row-3")}));
  EXPECT_EQ(failure([&] { command(state, "grid-paste", duplicate); }), "Duplicate or empty row identity");
}

// The count is how many rows the command would add to a sheet that has identities. Commands that
// add no rows, and sheets without identities, give zero.
TEST(GridPaste, EntropyCountsFreshIdentities) {
  Value with_ids = open(book(true));
  Value without = open(book(false));
  auto entropy = [](const Value& state, const char* word, Value arguments) {
    return command(state, "command-entropy", L({T(word), arguments})).as_native();
  };
  // Row 7 lies beyond rows 0 to 4, so storing a value there adds rows 5, 6 and 7 and needs three
  // identities. The same cell with empty text adds none.
  Value cell_args = L({T("book"), T("s"), T("columns"), T("n"), T("7"), T("1")});
  Value empty_cell = L({T("book"), T("s"), T("columns"), T("n"), T("7"), T("")});
  Value single = L({T("book"), T("s"), T("cells"), T("x"), T("7"), T("1")});
  EXPECT_EQ(entropy(with_ids, "grid-paste", paste_args(4, 0, "1\n2")), 1);
  // The values fill the existing rows 3 and 4; the empty third row would be row 5 but does not
  // grow the sheet.
  EXPECT_EQ(entropy(with_ids, "grid-paste", paste_args(3, 0, "1\n2\n\n")), 0);
  EXPECT_EQ(entropy(with_ids, "cell", cell_args), 3);
  EXPECT_EQ(entropy(with_ids, "cell", empty_cell), 0);
  EXPECT_EQ(entropy(with_ids, "cell", single), 0);
  EXPECT_EQ(entropy(with_ids, "undo", L({})), 0);
  EXPECT_EQ(entropy(without, "grid-paste", paste_args(4, 0, "1\n2")), 0);
  // The query applies the same refusals as the command itself, so bad input fails here, before an
  // identity is made.
  EXPECT_EQ(failure([&] { entropy(with_ids, "grid-paste", paste_args(0, 0, "")); }), "Clipboard is empty");
  EXPECT_EQ(failure([&] { entropy(with_ids, "cell", L({T("book"), T("s"), T("columns"), T("n"), T("99999999"), T("1")})); }),
            "Choose a row within the first 1,048,576 rows");
  // With the identity the host made, the paste goes through and keeps it.
  Value arguments = paste_args(4, 0, "1\n2");
  arguments.items().push_back(L({T("row-new")}));
  Value pasted = state_after(with_ids, "grid-paste", arguments);
  Value ids = vk_path(records::state::document(pasted), L({T("book"), T("sheets"), T("s"), T("identities")}));
  EXPECT_EQ(shown(ids), "row-0,row-1,row-2,row-3,row-4,row-new,");
}

}  // namespace
