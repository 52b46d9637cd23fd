// Excel formula trees into spreadsheet expressions: references, operators,
// the function table and the walk over an imported workbook.
#include <algorithm>

#include "document/exchange/sheet/excel_formulas.h"
#include "document/exchange/sheet/formulas.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

namespace node = rt::node;

// ---- Builders --------------------------------------------------------------------

FormulaTranslation f_vxl_ok(rt::Value expression, std::string kind) {
  return {std::move(expression), std::move(kind), {}};
}
// The kind "any" matters on failure too: f_vxi_translate_all then falls back to a default kind
// instead of taking one from a formula that was not translated.
FormulaTranslation f_vxi_fail(std::string reason) { return {node::absent(), "any", std::move(reason)}; }

namespace {

using Entries = std::vector<std::pair<const char*, rt::Value>>;

// Every expression node is a map whose first entry is "op", followed by the operands in the order
// given.
rt::Value op_map(const char* op, Entries entries = {}) {
  rt::ValueList pairs{node::pair(node::text("op"), node::symbol(op))};
  for (auto& [key, value] : entries) pairs.push_back(node::pair(node::text(key), std::move(value)));
  return node::map(std::move(pairs));
}
rt::Value literal(rt::Value value) { return op_map("literal", {{"value", std::move(value)}}); }
rt::Value unary_op(const char* op, rt::Value a) { return op_map(op, {{"a", std::move(a)}}); }
rt::Value binary_op(const char* op, rt::Value a, rt::Value b) {
  return op_map(op, {{"a", std::move(a)}, {"b", std::move(b)}});
}
rt::Value terms_op(const char* op, rt::ValueList terms) {
  return op_map(op, {{"terms", node::seq(std::move(terms))}});
}

// An integer node for scale 0, else a decimal fraction.
rt::Value number_node(const Decimal& d) {
  // The exponent is the negated scale: 1.25, held as 125 with scale 2, becomes exponent -2 and
  // mantissa 125.
  if (d.scale == 0) return node::integer(d.unscaled);
  return node::decimal(rt::Value::integer(-d.scale), d.unscaled);
}

// An empty result means the error has no counterpart, and f_vxi_translate then refuses the
// formula, as for #REF!.
std::string error_word(const std::string& text) {
  if (text == "#DIV/0!") return "div-zero";
  if (text == "#N/A") return "na";
  if (text == "#NUM!") return "num";
  if (text == "#VALUE!") return "value";
  return {};
}

// Other kinds, "error" and the empty one included, become "any", which f_vxi_accept lets through
// but comparisons refuse.
std::string kind_type(const std::string& kind) {
  if (kind == "number" || kind == "text" || kind == "boolean" || kind == "date") return kind;
  return "any";
}

bool one_of(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The sheet entry is written only for a sheet other than the formula's own, so a name without one
// is local. `sheet` must be a valid index by then.
rt::Value named(const TranslationContext& context, int64_t sheet, const std::string& key) {
  rt::ValueList pairs{node::pair(node::text("name"), node::symbol(key))};
  if (sheet != context.sheet) {
    const std::string& sheet_key = context.workbook->sheets[static_cast<size_t>(sheet)].key;
    pairs.push_back(node::pair(node::text("sheet"), node::symbol(sheet_key)));
  }
  return node::map(std::move(pairs));
}

// `range.column` must not be null; callers test it first and otherwise report `range.reason`.
rt::Value column_ref(const TranslationContext& context, const ColumnRange& range) {
  return named(context, range.sheet, range.column->key);
}

// The column is left unset, which is how callers recognise a failure.
ColumnRange range_failure(std::string reason) {
  ColumnRange r;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

// ---- References ------------------------------------------------------------------

int64_t f_vxi_sheet_index(const TranslationContext& context, const std::string& name) {
  // A reference without a sheet name means the formula's own sheet. Other names match without
  // regard to ASCII case, and -1 means the sheet was not imported.
  if (name.empty()) return context.sheet;
  std::string upper = f_vxi_upper(name);
  const auto& sheets = context.workbook->sheets;
  for (size_t i = 0; i < sheets.size(); ++i)
    if (f_vxi_upper(sheets[i].name) == upper) return static_cast<int64_t>(i);
  return -1;
}

const ImportColumn* f_vxi_column_at(const ImportSheet& sheet, int64_t column) {
  for (const auto& c : sheet.layout.columns)
    if (c.column == column) return &c;
  return nullptr;
}

// Axis 0 is the column and axis 1 the row. Depending on where it points, a reference becomes a
// field of the current row, the value of the row before, a named single cell, or a refusal with
// its reason.
FormulaTranslation f_vxi_ref(const TranslationContext& context, const FormulaTree& ref) {
  int64_t s = f_vxi_sheet_index(context, ref.text);
  if (s < 0) return f_vxi_fail("it reads a sheet that is not imported");
  const ImportSheet& sheet = context.workbook->sheets[static_cast<size_t>(s)];
  int64_t c = f_vxi_resolve(ref.axes[0], context.column);
  int64_t r = f_vxi_resolve(ref.axes[1], context.row);
  const ImportColumn* column = f_vxi_column_at(sheet, c);
  const SheetLayout& layout = sheet.layout;
  bool in_rows = r >= layout.first_row && r < layout.first_row + layout.rows;
  bool own = s == context.sheet;
  // In column mode one expression stands for all rows of the column, so a relative row has a
  // meaning only at offset 0 (the same row) or -1 (the row before). An absolute row names the same
  // cell on every row and goes on to the checks below.
  if (context.column_mode && !ref.axes[1].absolute) {
    if (column && in_rows && own && ref.axes[1].value == 0)
      return f_vxl_ok(op_map("field", {{"of", named(context, s, column->key)}}), column->kind);
    // This is the shape of a running total, where a row adds to the one above it. It needs a first
    // row that differs, since that row has nothing before it. The prior value starts from a
    // literal 0, hence the demand for a number column.
    if (column && own && ref.axes[1].value == -1 && context.first_row_differs) {
      if (column->kind != "number")
        return f_vxi_fail("it reads the row before in a column that does not hold numbers");
      rt::Value of = node::map({node::pair(node::text("name"), node::symbol(column->key))});
      return f_vxl_ok(op_map("prior", {{"of", of}, {"initial", literal(node::integer(0))}}), "number");
    }
    if (column && in_rows && own) return f_vxi_fail("it reads another row of a column");
    return f_vxi_fail("it reads a different cell on each row");
  }
  // A fixed row inside an imported column, such as $B$5, has no name of its own to refer to. Only
  // cells placed outside the columns do.
  if (column && in_rows) return f_vxi_fail("it reads one row of a column");
  // The kind comes from the stored cell, not from `placed->kind`, which f_vxi_translate_all fills
  // in as it goes. The answer is therefore the same whichever cell is translated first.
  if (const PlacedCell* placed = f_vxi_named_cell(layout, c, r))
    return f_vxl_ok(op_map("cell", {{"of", named(context, s, placed->key)}}), kind_type(placed->cell.kind));
  return f_vxi_fail("it reads an empty cell, which Excel treats as zero");
}

// An empty table name, as in [Qty], means the table of the formula's own sheet. A sheet is matched
// by its first table only, and the column is then found by its header, ignoring ASCII case.
ColumnRange f_vxi_table_column(const TranslationContext& context, const FormulaTree& table) {
  std::string upper = f_vxi_upper(table.text);
  const auto& sheets = context.workbook->sheets;
  int64_t found = -1;
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].tables.empty()) continue;
    bool own = upper.empty() && static_cast<int64_t>(i) == context.sheet;
    if (own || (!upper.empty() && f_vxi_upper(sheets[i].tables[0]) == upper)) found = static_cast<int64_t>(i);
  }
  if (found < 0) return range_failure("it reads a table that is not imported as columns");
  std::string column = f_vxi_upper(table.column);
  for (const auto& c : sheets[static_cast<size_t>(found)].layout.columns)
    if (f_vxi_upper(c.header) == column) return ColumnRange{found, &c, {}};
  return range_failure("it reads a table column that is not imported as a column");
}

// Two shapes of area count as a column: a whole Excel column with absolute rows, or exactly the
// imported rows. With first_row 1 and 10 rows, the second shape is rows 1 to 10, that is B2:B11.
// The axes come as first column, first row, last column, last row.
ColumnRange f_vxi_range(const TranslationContext& context, const FormulaTree& tree) {
  if (tree.kind == TreeKind::Table) return f_vxi_table_column(context, tree);
  if (tree.kind != TreeKind::Area) return range_failure("it reads something other than a column");
  int64_t s = f_vxi_sheet_index(context, tree.text);
  if (s < 0) return range_failure("it reads a sheet that is not imported");
  const ImportSheet& sheet = context.workbook->sheets[static_cast<size_t>(s)];
  int64_t c1 = f_vxi_resolve(tree.axes[0], context.column), r1 = f_vxi_resolve(tree.axes[1], context.row);
  int64_t c2 = f_vxi_resolve(tree.axes[2], context.column), r2 = f_vxi_resolve(tree.axes[3], context.row);
  if (c1 != c2) return range_failure("it reads a range of several columns");
  const ImportColumn* column = f_vxi_column_at(sheet, c1);
  if (!column) return range_failure("it reads a range that is not a column");
  const SheetLayout& layout = sheet.layout;
  if (tree.axes[1].absolute && tree.axes[3].absolute && r1 == 0 && r2 == 1048575) {
    // Excel would include those other cells in its result, whereas the imported column does not
    // hold them, so the two could disagree.
    if (layout.cell_columns.contains(c1)) return range_failure("it reads a whole Excel column that holds other cells");
    return ColumnRange{s, column, {}};
  }
  if (r1 != layout.first_row || r2 != layout.first_row + layout.rows - 1)
    return range_failure("it reads part of a column");
  return ColumnRange{s, column, {}};
}

// ---- Function table --------------------------------------------------------------

namespace {

bool true_literal(const FormulaTree& t) { return t.kind == TreeKind::Bool && t.flag; }
// A zero serves as FALSE here, as in the last argument of VLOOKUP or MATCH. Testing the unscaled
// value accepts 0.0 as well.
bool false_literal(const FormulaTree& t) {
  return (t.kind == TreeKind::Bool && !t.flag) || (t.kind == TreeKind::Num && is_zero(t.number.unscaled));
}
// A whole-number literal that fits in 64 bits (larger ones are refused as
// the shapes that need them would be anyway).
std::optional<int64_t> whole_number(const FormulaTree& t) {
  // The digit cap has to come before std::stoll, which throws on a number that does not fit.
  if (t.kind != TreeKind::Num || t.number.scale != 0) return std::nullopt;
  if (digit_count(t.number.unscaled) > 15) return int64_t{999999999999999};
  return std::stoll(decimal_text(t.number));
}
std::string two(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// `failure` holds the first argument that could not be translated. `items` then stops short of it,
// so callers must check `failure` before indexing.
struct Arguments {
  std::vector<FormulaTranslation> items;
  std::optional<FormulaTranslation> failure;
};
Arguments translate_arguments(const TranslationContext& context, const std::vector<FormulaTree>& arguments) {
  Arguments out;
  for (const auto& a : arguments) {
    FormulaTranslation t = f_vxi_translate(context, a);
    if (!t.ok()) {
      out.failure = std::move(t);
      return out;
    }
    out.items.push_back(std::move(t));
  }
  return out;
}

// `over` and `where` are read as columns and not translated as values. `where`, when given, is a
// true/false column that picks rows one for one, so it must lie in the same sheet as `over`. The
// result is a number for each of the operations passed here.
FormulaTranslation aggregate(const TranslationContext& context, const char* op, const FormulaTree& over,
                             const FormulaTree* where) {
  ColumnRange range = f_vxi_range(context, over);
  if (!range.column) return f_vxi_fail(range.reason);
  Entries entries{{"over", column_ref(context, range)}};
  if (where) {
    ColumnRange condition = f_vxi_range(context, *where);
    if (!condition.column) return f_vxi_fail(condition.reason);
    if (condition.column->kind != "boolean")
      return f_vxi_fail("it selects rows by something other than a true/false column");
    if (condition.sheet != range.sheet) return f_vxi_fail("it selects rows by a column of another sheet");
    entries.emplace_back("where", column_ref(context, condition));
  }
  // "count" and "rows" are left out because they take a column of any kind.
  if (one_of(op, {"min", "max", "sum", "product", "mean"}) && range.column->kind != "number")
    return f_vxi_fail("it aggregates a column that does not hold numbers");
  return f_vxl_ok(op_map(op, std::move(entries)), "number");
}

// The row found in `in` is the row read from `take`, which makes sense only when both are columns
// of one sheet. The result has the kind of the column taken from.
FormulaTranslation lookup(const TranslationContext& context, const FormulaTree& key, const FormulaTree& in,
                          const FormulaTree& take) {
  FormulaTranslation k = f_vxi_translate(context, key);
  if (!k.ok()) return k;
  ColumnRange from = f_vxi_range(context, in);
  if (!from.column) return f_vxi_fail(from.reason);
  ColumnRange to = f_vxi_range(context, take);
  if (!to.column) return f_vxi_fail(to.reason);
  if (from.sheet != to.sheet) return f_vxi_fail("it looks up in one sheet and takes from another");
  return f_vxl_ok(
      op_map("lookup", {{"key", k.expression}, {"in", column_ref(context, from)}, {"take", column_ref(context, to)}}),
      to.column->kind);
}

FormulaTranslation vlookup(const TranslationContext& context, const std::vector<FormulaTree>& args) {
  // The caller passes three or four arguments, and the size test comes first so that args[3] is
  // not read when absent. Leaving it out asks Excel for an approximate match.
  if (args.size() == 3 || !false_literal(args[3])) return f_vxi_fail("it uses an approximate VLOOKUP");
  auto number = whole_number(args[2]);
  if (args[1].kind != TreeKind::Area || !number)
    return f_vxi_fail("it uses VLOOKUP over something other than a fixed table");
  const FormulaTree& table = args[1];
  // The table is cut into two single-column areas over the same rows. For VLOOKUP(x, $A$2:$C$11,
  // 3, FALSE), `in` becomes $A$2:$A$11, and `take` moves its column from 0 to 0 + 3 - 1 = 2,
  // giving $C$2:$C$11.
  FormulaTree in = table;
  in.axes[2] = table.axes[0];
  FormulaTree take = in;
  take.axes[0].value = table.axes[0].value + *number - 1;
  take.axes[2] = take.axes[0];
  // Column 0 would land left of the table and must be refused by itself, since the second test
  // looks only at the right edge. There a request for column 4 of A:C resolves to 3, past 2.
  if (*number == 0 ||
      f_vxi_resolve(take.axes[0], context.column) > f_vxi_resolve(table.axes[2], context.column))
    return f_vxi_fail("it uses VLOOKUP beyond its table");
  return lookup(context, args[0], in, take);
}

FormulaTranslation index_match(const TranslationContext& context, const FormulaTree& result,
                               const FormulaTree& match) {
  if (match.kind != TreeKind::Call || match.text != "MATCH" || match.children.size() != 3)
    return f_vxi_fail("it uses INDEX other than with an exact MATCH");
  if (!false_literal(match.children[2])) return f_vxi_fail("it uses an approximate MATCH");
  const FormulaTree* key = &match.children[0];
  const FormulaTree* in = &match.children[1];
  // MATCH(TRUE, EXACT(column, key), 0) is the case-sensitive way to write an exact match, and it
  // means the same lookup with key and column in swapped places.
  if (true_literal(*key) && in->kind == TreeKind::Call && in->text == "EXACT" && in->children.size() == 2) {
    // `key` must be taken first, while `in` still points at the EXACT call.
    key = &in->children[1];
    in = &in->children[0];
  }
  return lookup(context, *key, *in, result);
}

// The caller guarantees three arguments. They have to be literals because the result is a fixed
// date and not an operation computed later.
FormulaTranslation date(const std::vector<FormulaTree>& args) {
  int64_t ymd[3];
  for (size_t i = 0; i < 3; ++i) {
    auto n = whole_number(args[i]);
    if (!n) return f_vxi_fail("it builds a date from values that are not fixed whole numbers");
    ymd[i] = *n;
  }
  if (ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31 || ymd[0] < 1000 || ymd[0] > 9999)
    return f_vxi_fail("it builds a date Excel would roll over");
  // The year has four digits by now and `two` pads the rest, so DATE(2024,3,5) becomes 2024-03-05.
  std::string text = std::to_string(ymd[0]) + "-" + two(ymd[1]) + "-" + two(ymd[2]);
  return f_vxl_ok(literal(node::tagged(node::kTagTemporal, node::text(text))), "date");
}

// The places are read from the tree `args[1]` and not from its translation, because the scale must
// be a literal whole number. A minus sign arrives as a Neg node around the number, so it is
// unwrapped by hand; -0 passes as 0.
FormulaTranslation rounding(const std::string& name, const std::vector<FormulaTree>& args,
                            const FormulaTranslation& number) {
  const FormulaTree& places = args[1];
  std::optional<int64_t> n;
  bool negative = false;
  if (places.kind == TreeKind::Neg && places.children[0].kind == TreeKind::Num) {
    n = whole_number(places.children[0]);
    negative = true;
  } else {
    n = whole_number(places);
  }
  if (!n) return f_vxi_fail("it uses " + name + " to a varying place");
  if (negative && *n != 0) return f_vxi_fail("it uses " + name + " to a place before the decimal point");
  // ROUND and ROUNDDOWN differ only in the rounding symbol.
  return f_vxl_ok(op_map("round", {{"a", number.expression},
                                   {"scale", node::integer(*n)},
                                   {"rounding", node::symbol(name == "ROUND" ? "half-up" : "down")}}),
                  "number");
}

struct Named {
  const char* name;
  const char* op;
};
// These take exactly one column. COUNT is absent because it needs a check on the column's kind
// first.
constexpr Named kAggregates[] = {{"SUM", "sum"}, {"PRODUCT", "product"}, {"MIN", "min"},   {"MAX", "max"},
                                 {"AVERAGE", "mean"}, {"COUNTA", "count"}, {"ROWS", "rows"}};
// These are accepted as (column, true/false column, TRUE), as in SUMIFS(B2:B11, C2:C11, TRUE).
constexpr Named kConditional[] = {{"SUMIFS", "sum"}, {"AVERAGEIFS", "mean"}, {"MINIFS", "min"}, {"MAXIFS", "max"}};
struct Single {
  const char* name;
  const char* op;
  const char* kind;
};
// The third field is the kind of the result, whatever the kind of the argument.
constexpr Single kSingles[] = {{"NOT", "not", "boolean"},  {"ISERROR", "is-error", "boolean"},
                               {"ABS", "absolute", "number"}, {"YEAR", "year", "number"},
                               {"MONTH", "month", "number"}, {"DAY", "day", "number"},
                               {"LEN", "length", "number"}};

template <class Table>
const auto* find(const Table& table, const std::string& name) {
  for (const auto& row : table)
    if (name == row.name) return &row;
  // The cast gives both returns the same pointer type, which the deduced return type requires; a
  // bare nullptr would not compile.
  return static_cast<decltype(&table[0])>(nullptr);
}

rt::ValueList expressions(const std::vector<FormulaTranslation>& items) {
  rt::ValueList out;
  for (const auto& t : items) out.push_back(t.expression);
  return out;
}

}  // namespace

// The order of the tests matters. Functions that read columns are handled first, on their raw
// trees, because f_vxi_translate refuses a range as a value. Only functions that work on plain
// values reach the point where all arguments are translated at once.
FormulaTranslation f_vxi_function(const TranslationContext& context, const std::string& name,
                                  const std::vector<FormulaTree>& args) {
  const size_t n = args.size();
  // The count test lets a SUM of several arguments fall through to the plain addition further
  // down.
  if (const auto* a = find(kAggregates, name); a && n == 1) return aggregate(context, a->op, args[0], nullptr);
  // Excel's COUNT counts only numbers. Over a column that holds numbers it agrees with "count", so
  // other columns are refused.
  if (name == "COUNT" && n == 1) {
    ColumnRange range = f_vxi_range(context, args[0]);
    if (!range.column) return f_vxi_fail(range.reason);
    if (range.column->kind != "number") return f_vxi_fail("it counts numbers in a column that does not hold them");
    return aggregate(context, "count", args[0], nullptr);
  }
  if (const auto* c = find(kConditional, name); c && n == 3) {
    if (!true_literal(args[2])) return f_vxi_fail("it uses " + name + " with a condition other than TRUE");
    return aggregate(context, c->op, args[0], &args[1]);
  }
  // The column serves as both subject and condition: the rows where it is true are counted.
  if (name == "COUNTIF" && n == 2 && true_literal(args[1])) return aggregate(context, "rows", args[0], &args[0]);
  // The criterion "<>" alone matches cells that are not empty, so COUNTIFS(flags, TRUE, column,
  // "<>") is a count of the third argument where the first is true.
  if (name == "COUNTIFS" && n == 4 && true_literal(args[1]) && args[3].kind == TreeKind::Str && args[3].text == "<>")
    return aggregate(context, "count", args[2], &args[0]);
  if (name == "SUM" && n >= 2) {
    Arguments all = translate_arguments(context, args);
    if (all.failure) return *all.failure;
    for (const auto& t : all.items)
      if (t.kind != "number") return f_vxi_fail("it sums something other than numbers");
    return f_vxl_ok(terms_op("add", expressions(all.items)), "number");
  }
  if (name == "INDEX" && n == 2) return index_match(context, args[0], args[1]);
  if (name == "VLOOKUP" && (n == 3 || n == 4)) return vlookup(context, args);
  // The literal is the 1-based sheet row of the column's first row: with first_row 1 it is 2, the
  // number ROW() shows there.
  if (name == "ROW" && n == 0) {
    if (!context.column_mode) return f_vxi_fail("it uses ROW outside a column");
    int64_t first = context.workbook->sheets[static_cast<size_t>(context.sheet)].layout.first_row + 1;
    return f_vxl_ok(terms_op("add", {op_map("row"), literal(node::integer(first))}), "number");
  }
  // These names would be refused below in any case; testing them here gives a reason that says
  // why.
  if (one_of(name, {"TODAY", "NOW", "RAND", "RANDBETWEEN", "RANDARRAY", "OFFSET", "INDIRECT", "CELL", "INFO"}))
    return f_vxi_fail("it uses " + name + ", whose result is not fixed by the workbook");
  if (name == "DATE" && n == 3) return date(args);
  // FIND gives an error when the text is absent, so ISNUMBER around it asks whether one text
  // contains another. FIND takes the sought text first, which is why the operands change places.
  if (name == "ISNUMBER" && n == 1 && args[0].kind == TreeKind::Call && args[0].text == "FIND" &&
      args[0].children.size() == 2) {
    Arguments find_args = translate_arguments(context, args[0].children);
    if (find_args.failure) return *find_args.failure;
    return f_vxl_ok(op_map("contains", {{"a", find_args.items[1].expression}, {"find", find_args.items[0].expression}}),
                    "boolean");
  }
  // Testing the name before the arguments makes an unknown function the reported reason, and not
  // some trouble inside its arguments. A known name with the wrong number of arguments ends at the
  // last line of this function.
  if (!one_of(name, {"IF", "AND", "OR", "NOT", "ISERROR", "ABS", "YEAR", "MONTH", "DAY", "LEN", "IFERROR", "MOD",
                     "EXACT", "ROUND", "ROUNDDOWN", "CONCAT", "CONCATENATE"}))
    return f_vxi_fail("Velmar has no equivalent of " + name);
  Arguments all = translate_arguments(context, args);
  if (all.failure) return *all.failure;
  const auto& t = all.items;
  if (name == "IF" && (n == 2 || n == 3)) {
    // Without a third argument, Excel's IF gives FALSE when the test fails.
    FormulaTranslation otherwise = n == 3 ? t[2] : f_vxl_ok(literal(node::boolean(false)), "boolean");
    // Branches of different kinds, as in IF(x, 1, "a"), leave the result "any", which a comparison
    // around it refuses.
    std::string kind = t[1].kind == otherwise.kind ? t[1].kind : "any";
    return f_vxl_ok(op_map("if", {{"test", t[0].expression}, {"then", t[1].expression}, {"else", otherwise.expression}}),
                    kind);
  }
  if ((name == "AND" || name == "OR") && n >= 1) {
    // A single condition needs no "and" or "or" node and passes through, marked as boolean.
    if (n == 1) return f_vxl_ok(t[0].expression, "boolean");
    return f_vxl_ok(terms_op(name == "AND" ? "and" : "or", expressions(t)), "boolean");
  }
  if (const auto* s = find(kSingles, name); s && n == 1) return f_vxl_ok(unary_op(s->op, t[0].expression), s->kind);
  if (name == "IFERROR" && n == 2)
    return f_vxl_ok(op_map("on-error", {{"a", t[0].expression}, {"else", t[1].expression}}),
                    t[0].kind == t[1].kind ? t[0].kind : "any");
  if (name == "MOD" && n == 2) return f_vxl_ok(binary_op("modulo", t[0].expression, t[1].expression), "number");
  if (name == "EXACT" && n == 2) return f_vxl_ok(binary_op("equal", t[0].expression, t[1].expression), "boolean");
  if ((name == "ROUND" || name == "ROUNDDOWN") && n == 2) return rounding(name, args, t[0]);
  if (name == "CONCAT" || name == "CONCATENATE") {
    if (n < 2) return f_vxi_fail("it uses " + name + " with one argument");
    for (const auto& x : t)
      if (x.kind != "text") return f_vxi_fail("it joins a number or date to text, which Excel spells its own way");
    return f_vxl_ok(terms_op("concat", expressions(t)), "text");
  }
  return f_vxi_fail("Velmar has no equivalent of " + name);
}

// ---- Nodes and operators ---------------------------------------------------------

namespace {

// The kinds of the operands choose the operation, because Excel uses the same + and - for numbers
// and dates. When both sides fail, the left reason is the one reported.
FormulaTranslation operation(const TranslationContext& context, const FormulaTree& tree) {
  FormulaTranslation left = f_vxi_translate(context, tree.children[0]);
  if (!left.ok()) return left;
  FormulaTranslation right = f_vxi_translate(context, tree.children[1]);
  if (!right.ok()) return right;
  const std::string& op = tree.text;
  const rt::Value& a = left.expression;
  const rt::Value& b = right.expression;
  if (op == "+") {
    if (left.kind == "date" && right.kind == "number")
      return f_vxl_ok(op_map("days-after", {{"a", a}, {"days", b}}), "date");
    // "days-after" wants the date in "a", so 3 + date has its operands swapped.
    if (left.kind == "number" && right.kind == "date")
      return f_vxl_ok(op_map("days-after", {{"a", b}, {"days", a}}), "date");
    return f_vxl_ok(terms_op("add", {a, b}), "number");
  }
  if (op == "-") {
    // The operands are reversed: in end - start, "a" receives the start and "b" the end.
    if (left.kind == "date" && right.kind == "date") return f_vxl_ok(binary_op("days-between", b, a), "number");
    // Taking days off a date is adding a negated number of days.
    if (left.kind == "date" && right.kind == "number")
      return f_vxl_ok(op_map("days-after", {{"a", a}, {"days", unary_op("negate", b)}}), "date");
    return f_vxl_ok(binary_op("subtract", a, b), "number");
  }
  if (op == "*") return f_vxl_ok(terms_op("multiply", {a, b}), "number");
  if (op == "/") return f_vxl_ok(binary_op("divide", a, b), "number");
  if (op == "^") return f_vxl_ok(binary_op("power", a, b), "number");
  if (op == "&") {
    if (left.kind == "text" && right.kind == "text") return f_vxl_ok(terms_op("concat", {a, b}), "text");
    return f_vxi_fail("it joins a number or date to text, which Excel spells its own way");
  }
  // Only comparisons are left from here on. A kind of "any" is refused as well, since the value
  // might turn out to be text.
  if (left.kind == "text" || right.kind == "text") return f_vxi_fail("it compares text, which Excel does ignoring case");
  if (left.kind == "any" || right.kind == "any") return f_vxi_fail("it compares values whose type is not known");
  if (op == "=") return f_vxl_ok(binary_op("equal", a, b), "boolean");
  // "equal" and "less" are the only comparisons used, and the other four are built by swapping or
  // negating. a <= b becomes not (b < a): for 3 <= 3, 3 < 3 is false and the result is true.
  if (op == "<>") return f_vxl_ok(unary_op("not", binary_op("equal", a, b)), "boolean");
  if (op == "<") return f_vxl_ok(binary_op("less", a, b), "boolean");
  if (op == ">") return f_vxl_ok(binary_op("less", b, a), "boolean");
  if (op == "<=") return f_vxl_ok(unary_op("not", binary_op("less", b, a)), "boolean");
  if (op == ">=") return f_vxl_ok(unary_op("not", binary_op("less", a, b)), "boolean");
  return f_vxi_fail("it could not be read");
}

}  // namespace

// Operands and arguments come back through here, so the recursion follows the tree. The first
// failure travels up unchanged and becomes the reason for the whole formula.
FormulaTranslation f_vxi_translate(const TranslationContext& context, const FormulaTree& tree) {
  switch (tree.kind) {
    case TreeKind::Num:
      return f_vxl_ok(literal(number_node(tree.number)), "number");
    case TreeKind::Str:
      return f_vxl_ok(literal(node::text(tree.text)), "text");
    case TreeKind::Bool:
      return f_vxl_ok(literal(node::boolean(tree.flag)), "boolean");
    case TreeKind::Err: {
      std::string word = error_word(tree.text);
      if (word.empty()) return f_vxi_fail("it holds an error Velmar does not have");
      // An error value fits wherever any kind is expected, hence "any".
      return f_vxl_ok(literal(node::symbol(word)), "any");
    }
    case TreeKind::Bad:
      // The tree's text is itself the reason.
      return f_vxi_fail(tree.text);
    case TreeKind::Missing:
      return f_vxi_fail("it leaves out an argument");
    case TreeKind::Ref:
      return f_vxi_ref(context, tree);
    case TreeKind::Area:
      return f_vxi_fail("it uses a range outside a function that reads a column");
    case TreeKind::Table: {
      // The flag marks a table column read on the current row. That has a meaning only while a
      // column of the same sheet is being translated; without the flag the node stands for the
      // whole column.
      if (!tree.flag) return f_vxi_fail("it uses a table column outside a function that reads one");
      ColumnRange range = f_vxi_table_column(context, tree);
      if (!range.column) return f_vxi_fail(range.reason);
      if (!context.column_mode || range.sheet != context.sheet)
        return f_vxi_fail("it reads this row of a table from outside the table");
      return f_vxl_ok(op_map("field", {{"of", column_ref(context, range)}}), range.column->kind);
    }
    case TreeKind::Neg: {
      FormulaTranslation x = f_vxi_translate(context, tree.children[0]);
      if (!x.ok()) return x;
      return f_vxl_ok(unary_op("negate", x.expression), "number");
    }
    case TreeKind::Pct: {
      FormulaTranslation x = f_vxi_translate(context, tree.children[0]);
      if (!x.ok()) return x;
      // One with scale 2 is 0.01, so 5% becomes 5 times 0.01.
      Decimal hundredth{rt::Value::integer(1), 2};
      return f_vxl_ok(terms_op("multiply", {x.expression, literal(number_node(hundredth))}), "number");
    }
    case TreeKind::Op:
      return operation(context, tree);
    case TreeKind::Call:
      return f_vxi_function(context, tree.text, tree.children);
  }
  return f_vxi_fail("it could not be read");
}

// ---- The workbook ----------------------------------------------------------------

namespace {

// Cells named in one notice line; the rest are counted.
constexpr size_t kNamedRuns = 8;
// Runs looked back through for one that a cell continues: cells come row by
// row, so a run of one column waits behind those of the other columns.
constexpr size_t kOpenRuns = 16;

// New sentences go to the end, so notices keep the order in which they first came up. The count
// starts at 0 and callers raise it. The reference is good only until another entry is added, since
// the vector may then move.
ImportNotices::Entry& entry_for(std::vector<ImportNotices::Entry>& entries, const std::string& sentence) {
  for (ImportNotices::Entry& e : entries)
    if (e.sentence == sentence) return e;
  entries.push_back({sentence, 0, {}});
  return entries.back();
}

// An Excel reference: the sheet name in apostrophes (doubled inside) unless
// it is a plain word, then "!", the column letters and the 1-based row.
std::string reference(const ImportNotices::Run& run) {
  // Rows 1 to 10 of column 1 in a sheet called Q1 Data give 'Q1 Data'!B2:B11. A single cell has no
  // second half. A name that is empty or starts with a digit goes in apostrophes.
  const std::string& name = run.sheet;
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
               std::all_of(name.begin(), name.end(), [](char c) {
                 return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
               });
  std::string out;
  if (plain) {
    out = name;
  } else {
    out = "'";
    for (char c : name) out += c == '\'' ? std::string("''") : std::string(1, c);
    out += "'";
  }
  std::string letters = f_vxl_column(run.column);
  out += "!" + letters + std::to_string(run.first + 1);
  if (run.last > run.first) out += ":" + letters + std::to_string(run.last + 1);
  return out;
}

std::string named_cells(const std::vector<ImportNotices::Run>& runs) {
  size_t shown = std::min(runs.size(), kNamedRuns);
  int64_t more = 0;
  // The remainder is counted in cells, not runs: two unnamed runs of 5 cells and 1 cell give "and
  // 6 more cells".
  for (size_t i = shown; i < runs.size(); ++i) more += runs[i].last - runs[i].first + 1;
  std::string out;
  for (size_t i = 0; i < shown; ++i) {
    // The last name is joined with "and" only when no remainder follows, because the remainder
    // brings its own.
    if (i > 0) out += more == 0 && i + 1 == shown ? " and " : ", ";
    out += reference(runs[i]);
  }
  if (more > 0) out += " and " + std::to_string(more) + (more == 1 ? " more cell" : " more cells");
  return out;
}

}  // namespace

void ImportNotices::add(const std::string& sentence) { ++entry_for(entries, sentence).count; }

// The search runs from the newest run backwards. With cells arriving as B2, C2, B3, C3, the cell
// B3 steps past the run of C and extends that of B, leaving B2:B3 and C2:C3. A cell that continues
// none of the runs searched starts its own.
void ImportNotices::add_at(const std::string& sentence, const CellPlace& at) {
  Entry& e = entry_for(entries, sentence);
  ++e.count;
  for (size_t back = 0; back < std::min(e.cells.size(), kOpenRuns); ++back) {
    Run& run = e.cells[e.cells.size() - 1 - back];
    if (run.column == at.column && run.last + 1 == at.row && run.sheet == at.sheet) {
      run.last = at.row;
      return;
    }
  }
  e.cells.push_back({std::string(at.sheet), at.column, at.row, at.row});
}

// A line reads like "sentence, in Sheet1!B2:B11 (10)". The number counts every report of the
// sentence, and the places are left out when none were recorded.
std::vector<std::string> ImportNotices::lines() const {
  std::vector<std::string> out;
  for (const Entry& e : entries) {
    std::string where = e.cells.empty() ? "" : ", in " + named_cells(e.cells);
    out.push_back(e.sentence + where + " (" + std::to_string(e.count) + ")");
  }
  return out;
}

// On refusal a notice is recorded and the caller leaves the expression alone, so the cell or
// column keeps its stored value. A kind of "any" is let through, since nothing is known that
// contradicts the expected one.
bool f_vxi_accept(ImportWorkbook& workbook, const FormulaTranslation& translation, const std::string& expected) {
  if (!translation.ok()) {
    workbook.notices.add("A formula keeps only its value where " + translation.reason);
    return false;
  }
  if (translation.kind != expected && translation.kind != "any") {
    workbook.notices.add("A formula keeps only its value where Excel shows its result as another kind of value");
    return false;
  }
  return true;
}

// Expressions are written into the workbook in place, and the returned list names each formula
// that succeeded. In an entry, the flag tells whether the last index points into the layout's
// columns or its cells.
std::vector<TranslatedFormula> f_vxi_translate_all(ImportWorkbook& workbook) {
  std::vector<TranslatedFormula> out;
  for (size_t s = 0; s < workbook.sheets.size(); ++s) {
    ImportSheet& sheet = workbook.sheets[s];
    SheetLayout& layout = sheet.layout;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      ImportColumn& column = layout.columns[i];
      if (!column.formula) continue;
      // When the first row differs, the shared formula begins one row lower, and its relative
      // references have to be resolved from that row.
      TranslationContext context{&workbook,       static_cast<int64_t>(s), true, column.column,
                                 layout.first_row + (column.first_row_differs ? 1 : 0), column.first_row_differs};
      FormulaTranslation t = f_vxi_translate(context, *column.formula);
      // A column of formulas without stored values takes the formula's kind.
      if (column.kind.empty()) column.kind = t.ok() && t.kind != "any" ? t.kind : "text";
      if (!f_vxi_accept(workbook, t, column.kind)) continue;
      column.expression = t.expression;
      out.push_back({sheet.key + "." + column.key, true, s, i});
    }
    for (size_t i = 0; i < layout.cells.size(); ++i) {
      PlacedCell& placed = layout.cells[i];
      if (!placed.cell.formula) continue;
      // Outside column mode the formula sits in one place, so relative references resolve to fixed
      // cells just as absolute ones do.
      TranslationContext context{&workbook, static_cast<int64_t>(s), false, placed.column, placed.row, false};
      FormulaTranslation t = f_vxi_translate(context, *placed.cell.formula);
      const std::string& stored = placed.cell.kind;
      // The kind is settled before the formula is accepted, so that a cell whose formula is
      // refused still has one. The stored kind wins, then the formula's, then a default: "number"
      // for a stored error and "text" otherwise.
      if (kind_type(stored) != "any") {
        placed.kind = stored;
      } else if (t.kind != "any" && !t.kind.empty()) {
        placed.kind = t.kind;
      } else {
        placed.kind = stored == "error" ? "number" : "text";
      }
      if (!f_vxi_accept(workbook, t, placed.kind)) continue;
      placed.expression = t.expression;
      out.push_back({sheet.key + "." + placed.key, false, s, i});
    }
  }
  return out;
}

// ---- Rows and spelled values -----------------------------------------------------

std::vector<const ImportCell*> f_vxi_row_cells(const ImportSheet& sheet, int64_t row) {
  // Each entry of row_index is a half-open range of positions in sheet.cells. A row outside the
  // index gives an empty list. The pointers lead into sheet.cells and last only as long as that
  // vector is unchanged.
  std::vector<const ImportCell*> out;
  if (row < 0 || static_cast<size_t>(row) >= sheet.row_index.size()) return out;
  auto [first, end] = sheet.row_index[static_cast<size_t>(row)];
  for (size_t i = first; i < end && i < sheet.cells.size(); ++i) out.push_back(&sheet.cells[i]);
  return out;
}

namespace {

// Columns and rows are bounded by Excel's (16,384 and 1,048,576): one word holds both.
uint64_t place_key(int64_t column, int64_t row) {
  // The row is narrowed to 32 bits before it is widened, so that a row of -1 does not spread its
  // sign over the column's half. Column 2, row 5 gives 2 * 2^32 + 5 = 8589934597.
  return (static_cast<uint64_t>(column) << 32) ^ static_cast<uint64_t>(static_cast<uint32_t>(row));
}

}  // namespace

// Must run again after layout.cells changes: f_vxi_named_cell looks up positions in that vector
// through this index, and the check for whole Excel columns reads cell_columns.
void f_vxi_index_cells(SheetLayout& layout) {
  layout.cell_at.clear();
  layout.cell_columns.clear();
  for (size_t i = 0; i < layout.cells.size(); ++i) {
    const PlacedCell& placed = layout.cells[i];
    layout.cell_at.emplace(place_key(placed.column, placed.row), i);
    layout.cell_columns.insert(placed.column);
  }
}

const PlacedCell* f_vxi_named_cell(const SheetLayout& layout, int64_t column, int64_t row) {
  auto found = layout.cell_at.find(place_key(column, row));
  return found == layout.cell_at.end() ? nullptr : &layout.cells[found->second];
}

// With column_order empty, the cells of each row must already be sorted by column. Otherwise
// column_order lists cell positions, sorted by column within each row's range, and the same bounds
// apply to it. A missing cell gives null.
const ImportCell* f_vxi_cell_at(const ImportSheet& sheet, int64_t column, int64_t row) {
  if (column < 0 || row < 0 || static_cast<size_t>(row) >= sheet.row_index.size()) return nullptr;
  // Called for every place of every column: a wide row is searched, not walked.
  auto [first, end] = sheet.row_index[static_cast<size_t>(row)];
  // The range is cut to the cells that exist, so the iterators built from it stay inside the
  // vector.
  end = std::min(end, sheet.cells.size());
  if (first >= end) return nullptr;
  const std::vector<ImportCell>& cells = sheet.cells;
  if (sheet.column_order.empty()) {
    auto at = std::lower_bound(cells.begin() + static_cast<std::ptrdiff_t>(first),
                               cells.begin() + static_cast<std::ptrdiff_t>(end), column,
                               [](const ImportCell& c, int64_t k) { return c.column < k; });
    // lower_bound stops at the first column not less than the one sought, so equality must still
    // be checked: in a row with columns 1 and 4, a search for 3 stops at 4 and gives null.
    return at != cells.begin() + static_cast<std::ptrdiff_t>(end) && at->column == column ? &*at : nullptr;
  }
  const std::vector<size_t>& order = sheet.column_order;
  auto at = std::lower_bound(order.begin() + static_cast<std::ptrdiff_t>(first),
                             order.begin() + static_cast<std::ptrdiff_t>(end), column,
                             [&](size_t i, int64_t k) { return cells[i].column < k; });
  return at != order.begin() + static_cast<std::ptrdiff_t>(end) && cells[*at].column == column ? &cells[*at] : nullptr;
}

// The columns come in stored order, which need not be ascending when the sheet uses column_order.
std::vector<int64_t> f_vxi_header_columns(const ImportSheet& sheet, int64_t row) {
  std::vector<int64_t> out;
  for (const ImportCell* c : f_vxi_row_cells(sheet, row)) out.push_back(c->column);
  return out;
}

bool f_vxi_row_touches(const ImportSheet& sheet, int64_t row, const std::unordered_set<int64_t>& columns) {
  for (const ImportCell* c : f_vxi_row_cells(sheet, row))
    if (columns.contains(c->column)) return true;
  return false;
}

// One cell whose formula reads the rows above it is enough. Cells without a formula pass a null
// tree to f_vxi_reads_above.
bool f_vxi_totals_row(const ImportSheet& sheet, int64_t row, int64_t first_row) {
  for (const ImportCell* c : f_vxi_row_cells(sheet, row))
    if (f_vxi_reads_above(c->formula.get(), row, first_row)) return true;
  return false;
}

// Any type other than "date" is read as a number. Dates must be spelled YYYY-MM-DD, and nullopt
// means the text is to stay text.
std::optional<rt::Value> f_vxi_spelled(std::string_view text, std::string_view type) {
  if (type == "date") {
    rt::Value t = rt::Value::text(text);
    // The length is checked first because the tests below index fixed byte positions up to 9.
    if (text.size() != 10 || rt::text_code_points(t).size() != 10) return std::nullopt;
    auto d = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
      if (!d(i)) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    int month = (text[5] - '0') * 10 + (text[6] - '0');
    int day = (text[8] - '0') * 10 + (text[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return t;
  }
  Decimal d;
  // The text must be exactly what the number prints as. 007 would come back as 7, so it is refused
  // and its spelling is not lost.
  if (f_vxi_decimal(text, d) != NumberRead::Ok || decimal_text(d) != text) return std::nullopt;
  return decimal_value(d);
}

// All or nothing: values are collected first and written only once every text cell has been read.
// For "12" and "n/a" as numbers the result is false and "12" stays text. Null entries and cells of
// other kinds are skipped, so a list with no text cells gives true and changes nothing.
bool f_vxi_spelled_values(const std::vector<ImportCell*>& cells, std::string_view type) {
  if (type != "number" && type != "date") return false;
  std::vector<std::pair<ImportCell*, rt::Value>> changes;
  for (ImportCell* c : cells) {
    if (!c || c->kind != "text") continue;
    auto value = f_vxi_spelled(c->value.text_view(), type);
    if (!value) return false;
    changes.emplace_back(c, std::move(*value));
  }
  for (auto& [c, value] : changes) {
    c->kind = std::string(type);
    c->value = std::move(value);
  }
  return true;
}

}  // namespace velmar
