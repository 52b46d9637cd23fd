/*
 * Drives the document through its command entry point, f_velmar, and checks the state or the view
 * each command answers. A test opens a small workbook or report, applies edits, and reads the
 * result back by path or through the "grid" and "fields" views. States are values: an edit answers
 * a new state and leaves the earlier one usable, so many cases start from the same opened state.
 * The "-reusing" commands also take a record or memo from an earlier call, and are compared with
 * the plain commands for content and by identity for sharing.
 */
#include <gtest/gtest.h>

#include "document/kernel/paths.h"
#include "document/records/generated/values.h"
#include "document/records/sheet.h"
#include "document/records/state.h"
#include "document/sheet/recalc.h"
#include "document/sheet/view.h"
#include "document/velmar.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar::records;
using namespace velmar;

// Opening passes a null state, since there is none yet, and keeps only the state of the step that
// comes back.
Value open(const Value& document) { return step::state(f_velmar(L({T("open"), Value(), L({document, Value()})}))); }
// Answers whatever the command gives. For an edit that is a step, which after() unwraps to its
// state; for a view such as "grid" it is the view itself.
Value run(const Value& state, const char* name, Value arguments) { return f_velmar(L({T(name), state, arguments})); }
Value after(const Value& state, const char* name, Value arguments) { return step::state(run(state, name, arguments)); }
// Sequence positions are written as text too, so "1" in a path selects the second item of a
// sequence.
Value at(const Value& state, std::initializer_list<const char*> steps) {
  rt::ValueList path;
  for (const char* s : steps) path.push_back(T(s));
  return vk_path(state::document(state), Value::list(std::move(path)));
}
int64_t revision(const Value& state) { return state::revision(state).as_native(); }

// price (number), units (typed 16-bit array), total = price * units.
Value book() {
  // The stored totals below agree with this formula: 1.5 * 2 = 3.0 and 2 * 3 = 6. The scale counts
  // as well, so the first is held as 30 with exponent -1 and not as 3.
  Value total = ex("multiply", {{"terms", terms({field("price"), field("units")})}});
  // Built by hand because its values are one tagged byte string and not a sequence of nodes. The
  // four bytes hold two entries, which the grid shows as 2 and 3.
  Value units = node::map({entry("at", I(1)), entry("type", sym("number")),
                           entry("values", node::tagged(65, node::bytes_hex("00020003")))});
  Value s = sheet(0, 2,
                  {entry("price", column(0, "number", {dec(-1, 15), I(2)})), entry("units", units),
                   entry("total", column(2, "number", {dec(-1, 30), I(6)}, total))},
                  {entry("note", cell(7, 5, "text", node::text("hi")))});
  return node::map({entry("book", spreadsheet({entry("s", s)}))});
}

// The row travels as text, just as the input does, so its spelling is checked by the command. For
// the "cells" collection the row has no effect, and the note edits pass "ignored".
Value cell_args(const char* collection, const char* key, const char* row, const char* input) {
  return L({T("book"), T("s"), T(collection), T(key), T(row), T(input)});
}

TEST(SheetCommands, CellEditsRecalculate) {
  Value state = open(book());
  // Row 1 becomes 2.50 * 3 = 7.50, with the scale of the price carried into the total, while row 0
  // keeps its 3.0.
  Value edited = after(state, "cell", cell_args("columns", "price", "1", "2.50"));
  EXPECT_TRUE(rt::deep_equal(at(edited, {"book", "sheets", "s", "columns", "total", "values"}),
                             node::seq({dec(-1, 30), dec(-2, 750)})));
  EXPECT_EQ(revision(edited), revision(state) + 1);
  // The typed array became a sequence of int nodes before the write.
  Value units = after(state, "cell", cell_args("columns", "units", "0", "4"));
  EXPECT_TRUE(rt::deep_equal(at(units, {"book", "sheets", "s", "columns", "units", "values"}), node::seq({I(4), I(3)})));
  // Typing below the last row grows the sheet (blank units make the new totals
  // "value"); clearing there changes nothing.
  Value grown = after(state, "cell", cell_args("columns", "price", "3", "1"));
  EXPECT_TRUE(rt::deep_equal(at(grown, {"book", "sheets", "s", "rows"}), I(4)));
  EXPECT_TRUE(rt::deep_equal(at(grown, {"book", "sheets", "s", "columns", "total", "values"}),
                             node::seq({dec(-1, 30), I(6), sym("value"), sym("value")})));
  // The same state comes back, not an equal copy, so no revision is spent on an edit without
  // effect.
  Value untouched = after(state, "cell", cell_args("columns", "price", "7", ""));
  EXPECT_TRUE(untouched.same(state));
  Value note = after(state, "cell", cell_args("cells", "note", "ignored", "bye"));
  EXPECT_TRUE(rt::deep_equal(at(note, {"book", "sheets", "s", "cells", "note", "value"}), node::text("bye")));

  // The first case shows an order: "abc" is no number either, yet the refusal is about the
  // calculated column. The row limit is met at its first bad value, 1048576, because the last of
  // 1,048,576 rows counted from 0 is 1048575. A much larger row gets the same message as that one.
  struct Refusal {
    Value arguments;
    const char* message;
  } refusals[] = {
      {cell_args("columns", "total", "0", "abc"), "Edit the formula, not a calculated value"},
      {cell_args("columns", "price", "-1", "1"), "Invalid row"},
      {cell_args("columns", "price", "01", "1"), "invalid integer spelling"},
      {cell_args("columns", "price", "0", "x"), "Use decimal digits without grouping separators"},
      {cell_args("columns", "price", "1048576", "1"), "Choose a row within the first 1,048,576 rows"},
      {cell_args("columns", "price", "999999999999", "1"), "Choose a row within the first 1,048,576 rows"},
      {cell_args("columns", "price", "0", "1e999999999"), "Use decimal digits without grouping separators"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { run(state, "cell", r.arguments); }), r.message);
  // The last row a sheet may have is accepted.
  EXPECT_NO_THROW(after(state, "cell", cell_args("columns", "price", "1048575", "1")));
}

TEST(SheetCommands, StaleValuesClearAfterWriteBack) {
  // A stored result of 1.5 where the formula now computes 1.50.
  Value formula = binary("divide", field("a"), lit(1));
  Value stale = node::map({entry("book", spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {dec(-1, 15)})),
                                                                                entry("b", column(1, "number", {dec(-1, 15)}, formula))}))}))});
  // Recalculates the workbook and joins the diagnostic codes, each followed by ";". An empty
  // string therefore means that there were no diagnostics.
  auto codes = [](const Value& document) {
    std::string out;
    Value result = f_spreadsheet_calculate(vk_get(document, "book"));
    Value diagnostics_list = calculation::diagnostics(result);
    for (const Value& d : diagnostics_list.items()) out += std::string(sheet_diagnostic::code(d).text_view()) + ";";
    return out;
  };
  EXPECT_EQ(codes(stale), "stale-value;");
  // Column a is given the value it already had. The edit still recalculates and writes column b
  // back as 1.50, which removes the diagnostic.
  Value state = after(open(stale), "cell", cell_args("columns", "a", "0", "1.5"));
  EXPECT_EQ(codes(state::document(state)), "");
  EXPECT_TRUE(rt::deep_equal(at(state, {"book", "sheets", "s", "columns", "b", "values"}), node::seq({dec(-2, 150)})));
}

TEST(SheetCommands, FormulaBuilder) {
  Value state = open(book());
  // Replaces the formula of the total column and recalculates it: 1.5 - 2 = -0.5 and 2 - 3 = -1.
  Value built = after(state, "formula", L({T("book"), T("s"), T("columns"), T("total"), T("subtract"), T("price"), T("units")}));
  EXPECT_TRUE(rt::deep_equal(at(built, {"book", "sheets", "s", "columns", "total", "values"}), node::seq({dec(-1, -5), I(-1)})));
  Value grid = run(built, "grid", L({T("book")}));
  // The list is held in a named value so that it outlives the reference to its items taken next.
  const Value grid_columns = grid_sheet::columns(grid.items().front());
  const rt::ValueList& columns = grid_columns.items();
  EXPECT_EQ(grid_column::formula(columns.at(2)), T("(price - units)"));
  Value added = after(state, "formula", L({T("book"), T("s"), T("columns"), T("total"), T("add"), T("price"), T("units")}));
  Value regrid = run(added, "grid", L({T("book")}));
  const Value regrid_columns = grid_sheet::columns(regrid.items().front());
  const rt::ValueList& recolumns = regrid_columns.items();
  EXPECT_EQ(grid_column::formula(recolumns.at(2)), T("(price + units)"));
  // The book has no columns "a" and "b", but the message is about the operation, so that is
  // checked before the names are looked up. The next case uses a supported operation and fails on
  // the unknown name.
  EXPECT_EQ(failure([&] { run(state, "formula", L({T("book"), T("s"), T("columns"), T("total"), T("power"), T("a"), T("b")})); }),
            "Unsupported builder operation");
  EXPECT_EQ(failure([&] { run(state, "formula", L({T("book"), T("s"), T("columns"), T("total"), T("add"), T("zz"), T("b")})); }),
            "name-unknown");
}

TEST(SheetCommands, GridView) {
  Value grid = run(open(book()), "grid", L({T("book")}));
  const Value& s = grid.items().front();
  EXPECT_EQ(grid_sheet::key(s), T("s"));
  EXPECT_EQ(grid_sheet::title(s), T("Sheet"));
  // Flattens each column to key, type, calculated flag and row texts, so one comparison covers
  // order and content. The typed array must show the same kind of texts as a plain sequence, and
  // 3.0 must keep its zero.
  std::string columns;
  Value sheet_columns = grid_sheet::columns(s);
  for (const Value& c : sheet_columns.items()) {
    columns += std::string(grid_column::key(c).text_view()) + ":" + std::string(grid_column::type(c).text_view()) +
               ":" + (grid_column::calculated(c).as_bool() ? "calc" : "plain") + ":";
    Value texts_list = grid_column::texts(c);
    for (const Value& v : texts_list.items()) columns += std::string(v.text_view()) + ",";
    columns += ";";
  }
  EXPECT_EQ(columns, "price:number:plain:1.5,2,;units:number:plain:2,3,;total:number:calc:3.0,6,;");
  Value cells_list = grid_sheet::cells(s);
  Value note = cells_list.items().front();
  EXPECT_EQ(grid_cell::key(note), T("note"));
  EXPECT_EQ(grid_cell::text(note), T("hi"));
  EXPECT_FALSE(grid_cell::calculated(note).as_bool());
}

// A grid view over the record of the one before it is the view "grid"
// gives, and shares what the edit did not touch: a column whose node is
// unchanged keeps its record, a changed column the texts of its unchanged
// rows. A record of any other shape lends nothing.
TEST(SheetCommands, GridViewOverTheEarlierOneSharesWhatDidNotChange) {
  namespace reused = velmar::rec::reused_view;
  // Copies the items out, because the list they come from is local to the lambda. The copies can
  // still be compared with same(), which the identity checks below depend on.
  auto columns = [](const Value& view) {
    Value held = grid_sheet::columns(view.items().front());
    return rt::ValueList(held.items());
  };
  auto texts = [&](const Value& view, size_t column) {
    Value held = grid_column::texts(columns(view)[column]);
    return rt::ValueList(held.items());
  };
  // The steps build on each other, so each expectation is relative to the view just before it. The
  // third edit names only price but grows the sheet from two rows to four, which is why the units
  // record is not kept either, while the two earlier price rows keep their texts. The note edit
  // touches no column, so all four rows are kept.
  struct Step {
    const char* what;
    Value arguments;  // a "cell" edit of the state before
    bool price_kept, units_kept;
    size_t price_rows_kept;  // rows of the price column that keep their texts
  } steps[] = {
      {"price row 1", cell_args("columns", "price", "1", "2.50"), false, true, 1},
      {"units row 0", cell_args("columns", "units", "0", "4"), true, false, 2},
      {"a row below", cell_args("columns", "price", "3", "1"), false, false, 2},
      {"the note", cell_args("cells", "note", "ignored", "bye"), true, true, 4},
  };
  Value state = open(book());
  // With a null record there is nothing to share, so this first view is built in full and supplies
  // the record for the first step.
  Value made = run(state, "grid-reusing", L({T("book"), Value()}));
  ASSERT_TRUE(rt::deep_equal(reused::view(made), run(state, "grid", L({T("book")}))));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Value before = reused::view(made);
    state = after(state, "cell", step.arguments);
    // The record must come from the latest view and be passed on each time, or the comparison
    // would run against an older state than the one in "before".
    made = run(state, "grid-reusing", L({T("book"), reused::record(made)}));
    Value view = reused::view(made);
    // The plain "grid" of the same state is the measure for content. Sharing is tested apart from
    // it, since a wrongly kept record could be identical to the old one and still be out of date.
    EXPECT_TRUE(rt::deep_equal(view, run(state, "grid", L({T("book")}))));
    EXPECT_EQ(columns(view)[0].same(columns(before)[0]), step.price_kept);
    EXPECT_EQ(columns(view)[1].same(columns(before)[1]), step.units_kept);
    size_t kept = 0;
    // Stops at the shorter list, because the third step has two rows before and four after.
    for (size_t r = 0; r < texts(view, 0).size() && r < texts(before, 0).size(); ++r)
      kept += texts(view, 0)[r].same(texts(before, 0)[r]) ? 1 : 0;
    EXPECT_EQ(kept, step.price_rows_kept);
  }
  // Another book of the same keys: its nodes are not this book's.
  Value alike = node::map({entry("book", spreadsheet({entry("s", sheet(0, 1, {entry("price", column(0, "number", {I(9)}))}))}))});
  Value other = reused::record(run(open(alike), "grid-reusing", L({T("book"), Value()})));
  // The lists are wrong at different depths, so a reader of the record has to check each level
  // before using it. The last record is well formed but belongs to the other book, whose keys
  // match this one; matching by key alone would show a price of 9.
  for (const Value& earlier : {T("record"), L({}), L({L({}), L({T("x")})}), L({L({L({T("s")})}), L({L({})})}), other})
    EXPECT_TRUE(rt::deep_equal(reused::view(run(state, "grid-reusing", L({T("book"), earlier}))),
                               run(state, "grid", L({T("book")}))));
}

// "cell-reusing" gives the state "cell" gives, failures included, and
// answers a memo that the next edit takes; anything else lends nothing.
TEST(SheetCommands, CellEditsOverTheMemoOfTheOneBefore) {
  Value state = open(book());
  Value memo;
  // The fifth and sixth edits are refused, one for a calculated column and one for a bad number.
  // The seventh then shows that a refusal leaves both the state and the memo fit for the next
  // edit.
  Value edits[] = {cell_args("columns", "price", "1", "2.50"), cell_args("columns", "units", "0", "4"),
                   cell_args("columns", "price", "3", "1"),    cell_args("cells", "note", "ignored", "bye"),
                   cell_args("columns", "total", "0", "1"),    cell_args("columns", "price", "0", "x"),
                   cell_args("columns", "price", "0", "7")};
  for (const Value& arguments : edits) {
    Value full;
    std::string refused = failure([&] { full = run(state, "cell", arguments); });
    Value made;
    // Compares the messages of both commands; when neither refuses, both are empty.
    EXPECT_EQ(failure([&] { made = run(state, "cell-reusing", L({arguments, memo})); }), refused);
    // A refused edit gives no step, so state and memo stay as the last accepted edit left them.
    if (!refused.empty()) continue;
    EXPECT_TRUE(rt::deep_equal(rec::reused_step::step(made), full));
    if (!memo.is_null()) {
      // The memo passed in is the one handed back, by identity: from the second accepted edit on,
      // one memo serves the whole chain.
      EXPECT_TRUE(rec::reused_step::memo(made).same(memo));
    }
    memo = rec::reused_step::memo(made);
    // Taken from the plain command, so an error in the reusing one cannot carry over into the
    // state both start from next.
    state = step::state(full);
  }
  // The loop only compares the two commands with each other; this pins the actual text of the
  // refusal.
  EXPECT_EQ(failure([&] { run(state, "cell", cell_args("columns", "total", "0", "1")); }),
            "Edit the formula, not a calculated value");
  // Null, a text and an empty list are no memos. The edit still works from the full state, and a
  // new host value is answered as the memo.
  for (const Value& earlier : {Value(), T("memo"), L({})}) {
    Value made = run(state, "cell-reusing", L({edits[0], earlier}));
    EXPECT_TRUE(rt::deep_equal(rec::reused_step::step(made), run(state, "cell", edits[0])));
    EXPECT_TRUE(rec::reused_step::memo(made).is_host());
  }
}

// Holds the shapes text can take: a bare text in a sequence, a text run with or without a format,
// a block whose whole content is one text, and a bare text directly in the top-level content. The
// caption is a text too, but it is not among the listed fields.
Value report() {
  Value run_bold = node::map({entry("kind", sym("text")), entry("text", node::text("bold")),
                              entry("format", node::map({entry("weight", I(700))}))});
  Value heading = node::map({entry("block", sym("section")), entry("name", node::seq({node::text("Intro"), run_bold})),
                             entry("children", node::seq({node::map({entry("block", sym("paragraph")),
                                                                      entry("content", node::text("Hello"))})}))});
  // An image between two texts gives no field, yet it keeps its position, so the paths in this
  // paragraph go from content/0 to content/2.
  Value image = node::map({entry("kind", sym("image"))});
  Value para = node::map({entry("block", sym("paragraph")),
                          entry("content", node::seq({node::text("a"), image,
                                                      node::map({entry("kind", sym("text")), entry("text", node::text("b"))})}))});
  Value subject = node::map({entry("title", node::text("Report")), entry("caption", node::text("plain")),
                             entry("content", node::seq({heading, para, node::text("bare")}))});
  return node::map({entry("doc", subject)});
}

std::string path_text(const Value& path) {
  std::string out;
  for (const Value& s : path.items()) out += std::string(s.text_view()) + "/";
  return out;
}

// Fields over the record of an earlier list are the list "fields" gives;
// the entries of a top-level block that the edit left are the very entries
// before. A record of any other shape lends nothing.
TEST(SheetCommands, FieldsOverTheEarlierOnesKeepTheEntriesOfUntouchedBlocks) {
  namespace reused = velmar::rec::reused_view;
  Value state = open(report());
  Value made = run(state, "fields-reusing", L({T("doc"), Value()}));
  ASSERT_TRUE(rt::deep_equal(reused::view(made), run(state, "fields", L({T("doc")}))));
  // Points at the text "b" inside the second top-level block, so all the steps below change that
  // one block.
  Value path = L({T("doc"), T("content"), T("1"), T("content"), T("2"), T("text")});
  struct Step {
    const char* command;
    Value arguments;
    // The six entries are three from the heading block, two from the paragraph and one bare text.
    // Sharing works by whole top-level block, so the entry for "a" is remade along with the edited
    // "b", which gives 111001.
    std::string kept;  // per entry: whether it is the entry before
  } steps[] = {{"edit-text", L({path, T("c")}), "111001"}, {"bold", L({path}), "111001"}, {"undo", L({}), "111001"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Value before = reused::view(made);
    state = after(state, step.command, step.arguments);
    made = run(state, "fields-reusing", L({T("doc"), reused::record(made)}));
    Value fields = reused::view(made);
    EXPECT_TRUE(rt::deep_equal(fields, run(state, "fields", L({T("doc")}))));
    std::string kept;
    // An entry beyond the end of the earlier list counts as not kept.
    for (size_t i = 0; i < fields.items().size(); ++i)
      kept += i < before.items().size() && fields.items()[i].same(before.items()[i]) ? '1' : '0';
    EXPECT_EQ(kept, step.kept);
  }
  // A record of a spreadsheet, whose fields belong to another document.
  Value other = reused::record(run(open(book()), "fields-reusing", L({T("book"), Value()})));
  for (const Value& earlier : {T("record"), L({}), L({L({}), L({L({T("x"), N(9)})})}), other})
    EXPECT_TRUE(rt::deep_equal(reused::view(run(state, "fields-reusing", L({T("doc"), earlier}))),
                               run(state, "fields", L({T("doc")}))));
}

TEST(SheetCommands, FieldsAndTextEdits) {
  Value state = open(report());
  Value fields = run(state, "fields", L({T("doc")}));
  std::string listed;
  for (const Value& f : fields.items()) {
    listed += path_text(field_entry::path(f)) + " " + std::string(field_entry::label(f).text_view()) + " " +
              std::string(field_entry::text(f).text_view()) + (field_entry::bold(f).as_bool() ? " bold" : "") + "\n";
  }
  EXPECT_EQ(listed,
            "doc/content/0/name/0/ Heading Intro\n"
            "doc/content/0/name/1/text/ Heading bold bold\n"
            "doc/content/0/children/0/content/ paragraph Hello\n"
            "doc/content/1/content/0/ paragraph a\n"
            "doc/content/1/content/2/text/ paragraph b\n"
            "doc/content/2/ Table cell bare\n");
  Value path = L({T("doc"), T("content"), T("1"), T("content"), T("2"), T("text")});
  // Writing the text that is already there still counts as an edit and takes a revision, unlike a
  // rename to the same title, which answers the same state.
  Value same = after(state, "edit-text", L({path, T("b")}));
  EXPECT_EQ(revision(same), revision(state) + 1);
  Value bolded = after(state, "bold", L({path}));
  EXPECT_TRUE(rt::deep_equal(at(bolded, {"doc", "content", "1", "content", "2", "format", "weight"}), I(700)));
  // Bold is a toggle. The second call writes weight 400 and does not remove the format that the
  // first one added.
  Value unbolded = after(bolded, "bold", L({path}));
  EXPECT_TRUE(rt::deep_equal(at(unbolded, {"doc", "content", "1", "content", "2", "format", "weight"}), I(400)));
  // A bare text has no place for a format, so making it bold turns it into a run of kind "text" at
  // the same position.
  Value plain = after(state, "bold", L({L({T("doc"), T("content"), T("1"), T("content"), T("0")})}));
  EXPECT_EQ(word_of(at(plain, {"doc", "content", "1", "content", "0", "kind"})), "text");

  Value renamed = after(state, "rename-item", L({T("doc"), T("New title")}));
  EXPECT_TRUE(rt::deep_equal(at(renamed, {"doc", "title"}), node::text("New title")));
  EXPECT_TRUE(after(state, "rename-item", L({T("doc"), T("Report")})).same(state));
  // For "bold", a path must reach the text: stopping at the run one step above is refused. A
  // paragraph whose content is a single text is refused as well, although "fields" lists it. A
  // title of 161 characters is just past the limit, and one of blanks passes the length check but
  // gets its own message.
  struct Refusal {
    const char* name;
    Value arguments;
    const char* message;
  } refusals[] = {
      {"edit-text", L({L({T("doc"), T("caption")}), T("x")}), "This field is not safely editable"},
      {"edit-text", L({L({}), T("x")}), "Select a field"},
      {"bold", L({L({T("doc"), T("content"), T("1"), T("content"), T("2")})}), "Select an editable text run"},
      {"bold", L({L({T("doc"), T("content"), T("0"), T("children"), T("0"), T("content")})}),
       "Formatting this scalar field is not yet supported"},
      {"rename-item", L({T("doc"), T("")}), "Enter a title of 1 to 160 characters"},
      {"rename-item", L({T("doc"), Value::text(std::string(161, 'x'))}), "Enter a title of 1 to 160 characters"},
      {"rename-item", L({T("doc"), T(" \t ")}), "Enter a title"},
      {"rename-item", L({T("nothing"), T("x")}), "Select a document to rename"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(failure([&] { run(state, r.name, r.arguments); }), r.message) << r.name;
}

}  // namespace
