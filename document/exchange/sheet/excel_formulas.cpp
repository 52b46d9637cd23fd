// Spreadsheet expressions into Excel formula texts, one value at a time.
#include "document/exchange/sheet/excel_formulas.h"

#include "document/exchange/package/package.h"
#include "document/exchange/sheet/formulas.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

namespace node = rt::node;

// Translates expression trees into Excel formula text and refuses, with a reason, the cases it
// knows Excel would treat differently. f_vxl_cell_formula handles one value: it turns away blank
// and error results, calls the recursive f_vxl_expr and checks the length. The helpers resolve
// references against the export model and spell addresses. Before a formula may read a value,
// read_reason asks whether Excel can hold it; for a number with too many digits, excel_computes
// may translate that value's own formula in turn. The shared ComputedReads keeps those answers and
// limits how deep they nest.
ExcelFormula f_vxl_ok(std::string text, std::string kind) { return {std::move(text), std::move(kind), {}}; }
ExcelFormula f_vxl_fail(std::string reason) { return {{}, "any", std::move(reason)}; }

// Column letters have no zero digit, hence the n - 1 at each step. Index 0 gives "A", 25 gives
// "Z", and 26 gives "AA": n is 27, which yields "A" and leaves 1 for the next "A".
std::string f_vxl_column(int64_t index) {
  std::string letters;
  for (int64_t n = index + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

// Exact here means at most 15 significant decimal digits and a magnitude within Excel's range, not
// an exact binary value, so 0.1 passes. An unscaled 1234500 with scale 2 has 7 digits, of which 5
// are significant, and the exponent 7 - 1 - 2 = 4.
bool f_vxl_exact(const Decimal& number) {
  // Zero has no digit other than 0, so the search for the last one below would find nothing.
  if (is_zero(number.unscaled)) return true;
  std::string digits = rt::integer_text(number.unscaled);
  if (digits[0] == '-') digits.erase(0, 1);
  int64_t d = static_cast<int64_t>(digits.size());
  size_t last = digits.find_last_not_of('0');
  int64_t significant = static_cast<int64_t>(last + 1);
  int64_t exponent = d - 1 - number.scale;
  return significant <= 15 && exponent > -300 && exponent < 308;
}

// Gives Excel's day serial, or 0 for a date that is misspelled or too early. 25569 is the serial
// of 1970-01-01. Excel counts a 29 February 1900 that did not exist as 60, so serials agree with
// the calendar only from 61, which is 1900-03-01.
int64_t f_vxl_serial(std::string_view date) {
  // The spelling is tested first because the cuts at positions 0, 5 and 8 expect digits there.
  if (!f_vxi_spelled(date, "date")) return 0;
  auto number_at = [&](size_t at, size_t n) { return std::stoll(std::string(date.substr(at, n))); };
  rt::Value day = day_number(rt::Value::integer(number_at(0, 4)), rt::Value::integer(number_at(5, 2)),
                             rt::Value::integer(number_at(8, 2)));
  int64_t serial = std::stoll(rt::integer_text(day)) + 25569;
  return serial < 61 ? 0 : serial;
}

// Words other than the three listed become "#VALUE!", so a new error word needs its own line to
// show as anything else.
std::string f_vxl_error(std::string_view word) {
  if (word == "div-zero") return "#DIV/0!";
  if (word == "na") return "#N/A";
  if (word == "num") return "#NUM!";
  return "#VALUE!";
}

// An empty result means the value can be read. Text, booleans and error values pass without a
// test.
std::string f_vxl_unusable(const SValue& value) {
  if (value.kind == VKind::Blank) return "it reads a blank cell, which Excel treats as zero";
  if (value.kind == VKind::Number && !f_vxl_exact(value.number())) return "it reads a number Excel cannot hold exactly";
  if (value.kind == VKind::Date && f_vxl_serial(value.data.text_view()) == 0)
    return "it reads a date outside Excel's calendar";
  return {};
}

// Halves go away from zero in Excel's ROUND, and ROUNDDOWN cuts towards zero. Any other rounding
// word ends in the refusal.
ExcelFormula f_vxl_rounded(const std::string& text, int64_t scale, const std::string& rounding) {
  if (rounding == "half-up") return f_vxl_ok("ROUND(" + text + "," + std::to_string(scale) + ")", "number");
  if (rounding == "down") return f_vxl_ok("ROUNDDOWN(" + text + "," + std::to_string(scale) + ")", "number");
  return f_vxl_fail("Excel has no half-to-even rounding");
}

namespace {

std::string word(const rt::Value& v) { return std::string(word_of(v)); }

// Anything that is not a map gives absent, so calls can be nested without checks between them. The
// reference returned points into the map or to a static value, and holds as long as the expression
// does.
const rt::Value& get(const rt::Value& map, std::string_view key) {
  static const rt::Value absent = node::absent();
  if (node::kind_of(map) != node::NodeKind::Map) return absent;
  for (const auto& p : node::map_pairs(map)) {
    const rt::Value& k = node::pair_key(p);
    if (node::kind_of(k) == node::NodeKind::Text && node::payload(k).text_view() == key) return node::pair_value(p);
  }
  return absent;
}
// A key whose value is an absent node counts as missing too.
bool has(const rt::Value& map, std::string_view key) { return node::kind_of(get(map, key)) != node::NodeKind::Absent; }

// The column flag says which list position indexes: the sheet's columns or its single cells. A
// sheet of -1 means the reference was not found.
struct Target {
  int64_t sheet = -1;
  bool column = false;
  int64_t position = -1;
};

Target find(const FormulaContext& context, const rt::Value& reference) {
  const auto& model = *context.model;
  Target t;
  t.sheet = context.sheet;
  if (has(reference, "sheet")) {
    // Cleared so that an unknown sheet key is not mistaken for the formula's own sheet, which is
    // the default when the reference names none.
    t.sheet = -1;
    std::string key = word(get(reference, "sheet"));
    for (size_t i = 0; i < model.size(); ++i)
      if (model[i].key == key) t.sheet = static_cast<int64_t>(i);
    if (t.sheet < 0) return Target{};
  }
  std::string name = word(get(reference, "name"));
  const ExportSheet& sheet = model[static_cast<size_t>(t.sheet)];
  // Columns are searched before cells, so a column wins when both have the same key.
  for (size_t i = 0; i < sheet.columns.size(); ++i)
    if (sheet.columns[i].key == name) return Target{t.sheet, true, static_cast<int64_t>(i)};
  for (size_t i = 0; i < sheet.cells.size(); ++i)
    if (sheet.cells[i].key == name) return Target{t.sheet, false, static_cast<int64_t>(i)};
  return Target{};
}

// Nested decisions whether Excel computes a value read: each translates a
// whole expression on the stack. Deeper chains are decided as the writer
// reaches them, columns in order and rows in order, so they are met kept.
constexpr int kComputedReadDepth = 4;
// Compared with a length in UTF-16 units, and a little below the 8192 characters Excel accepts.
constexpr int64_t kExcelFormulaText = 8000;

using CellKey = std::tuple<int64_t, bool, int64_t, int64_t>;

// Must build the same key as excel_computes does for the same value, with row -1 for a single
// cell; otherwise answers recorded under one would not be found under the other.
CellKey own_key(const FormulaContext& context) {
  if (context.column >= 0) return {context.sheet, true, context.column, context.row};
  return {context.sheet, false, context.cell, -1};
}

// Whether Excel receives the formula of the value at `t` (in `row` of a
// column) and holds its result as a number: then a formula that reads the
// value reads what Excel itself computed.
bool excel_computes(const FormulaContext& context, const Target& t, int64_t row, const SValue& v) {
  const ExportSheet& sheet = (*context.model)[static_cast<size_t>(t.sheet)];
  const size_t at = static_cast<size_t>(t.position);
  const rt::Value& formula = t.column ? sheet.columns[at].formula : sheet.cells[at].formula;
  // A value without a formula is written as it stands, so Excel has nothing to compute.
  if (node::is(formula, node::NodeKind::Absent)) return false;
  ComputedReads& reads = *context.reads;
  const CellKey key{t.sheet, t.column, t.position, t.column ? row : -1};
  if (auto found = reads.cells.find(key); found != reads.cells.end()) return found->second;
  // This false is provisional. The cut flag tells the callers further out that their own answers
  // rest on it and must not be kept.
  if (reads.depth >= kComputedReadDepth) {
    reads.cut = true;
    return false;
  }
  const bool outer_cut = reads.cut;
  // Cleared for the nested translation so that afterwards it tells about this value alone; the
  // outer state is merged back at the end.
  reads.cut = false;
  reads.cells[key] = false;  // a formula that comes back to itself is not computed
  // The nested translation gets its own flag, so a text lookup inside it does not turn the formula
  // being written into an array formula.
  bool array = false;
  FormulaContext own{context.model, t.sheet, t.column ? row : -1, context.scale, context.rounding,
                     t.column ? t.position : -1, &array, t.column ? -1 : t.position, &reads};
  ++reads.depth;
  // The call replaces the provisional entry with its own verdict, which also covers whether the
  // result is held at 15 digits. The entry must therefore be read after the call, as the order of
  // the two operands ensures.
  bool computed = f_vxl_cell_formula(own, formula, v).ok() && reads.cells[key];
  --reads.depth;
  if (reads.cut) reads.cells.erase(key);  // decided without the whole chain: asked again later
  reads.cut = reads.cut || outer_cut;
  return computed;
}

// The reason the value at `t` cannot stand in Excel when a formula reads
// it, or "".
std::string read_reason(const FormulaContext& context, const Target& t, int64_t row, const SValue& v) {
  std::string why = f_vxl_unusable(v);
  if (why.empty() || v.kind != VKind::Number || context.reads == nullptr) return why;
  return excel_computes(context, t, row, v) ? std::string() : why;
}

// A sheet named Bob's becomes 'Bob''s'! because an apostrophe inside the quotes must be doubled.
// The formula's own sheet needs no prefix.
std::string prefix(const FormulaContext& context, int64_t sheet) {
  if (sheet == context.sheet) return {};
  std::string name;
  for (char c : (*context.model)[static_cast<size_t>(sheet)].name) {
    name += c;
    if (c == '\'') name += c;
  }
  return "'" + name + "'!";
}

// Rows count from 0 below the header, while Excel counts from 1 at the top. With one header row,
// column 2 and row 0 give "C2", or "$C$2" when absolute.
std::string address(const FormulaContext& context, int64_t sheet, int64_t column, int64_t row, bool absolute) {
  const ExportSheet& target = (*context.model)[static_cast<size_t>(sheet)];
  std::string dollar = absolute ? "$" : "";
  return prefix(context, sheet) + dollar + f_vxl_column(column) + dollar + std::to_string(row + 1 + target.header_rows);
}

// When reason is set, the other members are left at their defaults. The column pointer refers into
// the export model and is valid only as long as that is unchanged.
struct Range {
  std::string text, type, reason;
  int64_t filled = 0, count = 0;
  const ExportColumn* column = nullptr;
};

// The first reason a value of the column gives, or "": decided once per
// export for each column, since every cell of a column of totals asks.
std::string column_reason(const FormulaContext& context, const Target& t, const ExportColumn& c, bool inexact) {
  // Counting needs to know only whether cells are filled, so what they hold gives no reason.
  if (inexact) return {};
  const std::tuple<int64_t, int64_t, bool> key{t.sheet, t.position, inexact};
  if (context.reads != nullptr) {
    if (auto found = context.reads->columns.find(key); found != context.reads->columns.end()) return found->second;
  }
  const bool outer_cut = context.reads != nullptr && context.reads->cut;
  // The flag is saved, cleared and merged as in excel_computes: an answer reached through a cut
  // chain is passed on for now but not kept for the column.
  if (context.reads != nullptr) context.reads->cut = false;
  std::string why;
  // Blanks are skipped here because aggregates ignore them; callers for which a blank matters ask
  // holds_blank.
  for (size_t row = 0; row < c.values.size() && why.empty(); ++row)
    if (c.values[row].kind != VKind::Blank) why = read_reason(context, t, static_cast<int64_t>(row), c.values[row]);
  if (context.reads != nullptr) {
    if (!context.reads->cut) context.reads->columns[key] = why;
    context.reads->cut = context.reads->cut || outer_cut;
  }
  return why;
}

// Spells a whole column as an absolute range. A column placed at 1 with 10 values under one header
// row gives "$B$2:$B$11".
Range whole(const FormulaContext& context, const rt::Value& reference, bool inexact) {
  Range r;
  Target t = find(context, reference);
  if (t.sheet < 0 || !t.column) {
    r.reason = "it reads something other than a column";
    return r;
  }
  const ExportColumn& c = (*context.model)[static_cast<size_t>(t.sheet)].columns[static_cast<size_t>(t.position)];
  // Without values the last row would be -1, and the range would run upwards into the header.
  if (c.values.empty()) {
    r.reason = "it reads an empty column";
    return r;
  }
  r.reason = column_reason(context, t, c, inexact);
  if (!r.reason.empty()) return r;
  for (const SValue& v : c.values)
    if (v.kind != VKind::Blank) ++r.filled;
  r.count = static_cast<int64_t>(c.values.size());
  // The letters come from c.at, the column's place on the worksheet, not from t.position, its
  // index in the model.
  r.text = address(context, t.sheet, c.at, 0, true) + ":" + address(context, t.sheet, c.at, r.count - 1, true);
  r.type = c.type;
  r.column = &c;
  return r;
}

bool holds_blank(const Range& r) { return r.filled < r.count; }

ExcelFormula literal(const rt::Value& node_value) {
  SValue v = read_value(node_value);
  switch (v.kind) {
    case VKind::Number: {
      if (!f_vxl_exact(v.number())) return f_vxl_fail("it holds a number Excel cannot hold exactly");
      std::string text = decimal_text(v.number());
      // The parentheses keep the sign with the number inside any operator. The power case also
      // recognises a negative exponent by them.
      return f_vxl_ok(text[0] == '-' ? "(" + text + ")" : text, "number");
    }
    case VKind::Boolean:
      return f_vxl_ok(v.truth ? "TRUE" : "FALSE", "boolean");
    case VKind::Date: {
      std::string_view d = v.data.text_view();
      if (f_vxl_serial(d) == 0) return f_vxl_fail("it holds a date outside Excel's calendar");
      // Passing through a number drops leading zeros: "2024-03-05" becomes DATE(2024,3,5).
      auto number_at = [&](size_t at, size_t n) { return std::to_string(std::stoll(std::string(d.substr(at, n)))); };
      return f_vxl_ok("DATE(" + number_at(0, 4) + "," + number_at(5, 2) + "," + number_at(8, 2) + ")", "date");
    }
    case VKind::Error:
      // An error has no fixed type, so its kind is "any", which equal later refuses to compare.
      return f_vxl_ok(f_vxl_error(v.data.text_view()), "any");
    case VKind::Text: {
      // Tab and line breaks are refused as well, even though XML itself allows them.
      for (char32_t c : rt::text_code_points(v.data))
        if (c < 0x20 || !f_vx_xml_char(static_cast<int64_t>(c))) return f_vxl_fail("it holds text with control characters");
      // Excel limits a text literal inside a formula to 255 characters. The length is taken before
      // quotes are doubled.
      if (rt::text_utf16(v.data).size() > 255) return f_vxl_fail("it holds text longer than an Excel formula literal");
      std::string out = "\"";
      for (char c : v.data.text_view()) {
        out += c;
        // A quote inside an Excel literal is written twice.
        if (c == '"') out += c;
      }
      return f_vxl_ok(out + "\"", "text");
    }
    case VKind::Blank:
      break;
  }
  return f_vxl_fail("Excel formulas have no blank value");
}

// field and prior: the target column's value in `row`.
ExcelFormula read_column(const FormulaContext& context, const rt::Value& reference, int64_t row) {
  Target t;
  if (has(reference, "name")) {
    t = find(context, reference);
  } else {
    // A reference without a name means the column the formula stands in. A single cell's formula
    // has no column, so it is refused just below.
    t = Target{context.sheet, context.column >= 0, context.column};
  }
  if (t.sheet < 0 || !t.column) return f_vxl_fail("it reads something other than a column");
  const ExportColumn& c = (*context.model)[static_cast<size_t>(t.sheet)].columns[static_cast<size_t>(t.position)];
  if (row < 0 || row >= static_cast<int64_t>(c.values.size())) return f_vxl_fail("it reads beyond the end of a column");
  std::string why = read_reason(context, t, row, c.values[static_cast<size_t>(row)]);
  if (!why.empty()) return f_vxl_fail(why);
  // The address is relative, unlike the ranges of whole().
  return f_vxl_ok(address(context, t.sheet, c.at, row, false), c.type);
}

ExcelFormula aggregate(const FormulaContext& context, const rt::Value& e, const std::string& op) {
  // count and rows depend on which cells exist, not on their values, so numbers with too many
  // digits do not stop them.
  Range r = whole(context, get(e, "over"), op == "count" || op == "rows");
  if (!r.reason.empty()) return f_vxl_fail(r.reason);
  std::string w;
  bool where = has(e, "where");
  if (where) {
    Range c = whole(context, get(e, "where"), false);
    if (!c.reason.empty()) return f_vxl_fail(c.reason);
    // Excel's conditional functions need ranges of equal size and give an error otherwise.
    if (c.count != r.count) return f_vxl_fail("its columns differ in length");
    w = c.text;
  }
  auto number = [](std::string text) { return f_vxl_ok(std::move(text), "number"); };
  if (op == "sum") return number(where ? "SUMIFS(" + r.text + "," + w + ",TRUE)" : "SUM(" + r.text + ")");
  if (op == "product") {
    if (where) return f_vxl_fail("Excel has no filtered product");
    if (r.filled == 0) return f_vxl_fail("an empty product is one in Velmar and zero in Excel");
    return number("PRODUCT(" + r.text + ")");
  }
  if (op == "min" || op == "max") {
    std::string name = op == "min" ? "MIN" : "MAX";
    // MINIFS and MAXIFS came after the original file format, so the file must name them with
    // "_xlfn."; without it Excel shows a name error. The plain MIN and MAX take no such prefix.
    return number(where ? "_xlfn." + name + "IFS(" + r.text + "," + w + ",TRUE)" : name + "(" + r.text + ")");
  }
  // A mean can have endless decimals, so like a division it is rounded at once to the context's
  // scale.
  if (op == "mean")
    return f_vxl_rounded(where ? "AVERAGEIFS(" + r.text + "," + w + ",TRUE)" : "AVERAGE(" + r.text + ")",
                         context.scale, context.rounding);
  if (op == "count")
    return number(where ? "COUNTIFS(" + w + ",TRUE," + r.text + ",\"<>\")" : "COUNTA(" + r.text + ")");
  // Only rows gets this far. It counts blank cells too, hence ROWS instead of COUNTA.
  return number(where ? "COUNTIF(" + w + ",TRUE)" : "ROWS(" + r.text + ")");
}

ExcelFormula lookup(const FormulaContext& context, const rt::Value& e) {
  ExcelFormula key = f_vxl_expr(context, get(e, "key"));
  if (!key.ok()) return key;
  Range in = whole(context, get(e, "in"), false);
  if (!in.reason.empty()) return f_vxl_fail(in.reason);
  Range take = whole(context, get(e, "take"), false);
  if (!take.reason.empty()) return f_vxl_fail(take.reason);
  // Blanks are refused wherever they stand in the column, since the row that will match is not
  // known here.
  if (holds_blank(take)) return f_vxl_fail("it can take a blank cell, which Excel reads as zero");
  // MATCH by itself ignores case and reads "*" and "?" in text as wildcards. EXACT does neither,
  // but it has to run over the whole range, so the formula must be entered as an array formula.
  // The flag tells the caller so, if it gave one.
  if (in.type == "text") {
    if (holds_blank(in)) return f_vxl_fail("it matches text against blank cells");
    if (context.array) *context.array = true;
    return f_vxl_ok("INDEX(" + take.text + ",MATCH(TRUE,EXACT(" + in.text + "," + key.text + "),0))", take.type);
  }
  // The final 0 asks for an exact match; without it MATCH would assume sorted values.
  return f_vxl_ok("INDEX(" + take.text + ",MATCH(" + key.text + "," + in.text + ",0))", take.type);
}

// The opening text brings its own parenthesis, so three terms become "(a+b+c)" for add and
// "AND(a,b,c)" for and. The first term that fails ends the work and gives its reason.
ExcelFormula joined(const FormulaContext& context, const rt::Value& e, const std::string& open,
                    const std::string& separator, const std::string& kind) {
  const rt::Value& terms = get(e, "terms");
  std::string text = open;
  if (node::kind_of(terms) == node::NodeKind::Seq) {
    bool first = true;
    for (const auto& term : node::seq_items(terms)) {
      ExcelFormula t = f_vxl_expr(context, term);
      if (!t.ok()) return t;
      text += (first ? "" : separator) + t.text;
      first = false;
    }
  }
  return f_vxl_ok(text + ")", kind);
}

}  // namespace

// When reads is given, this also records under own_key whether other formulas may rely on the
// value. excel_computes looks up that entry right after the call, and values written earlier are
// found the same way by later ones.
ExcelFormula f_vxl_cell_formula(const FormulaContext& context, const rt::Value& formula, const SValue& value) {
  ExcelFormula out;
  if (value.kind == VKind::Blank) {
    out = f_vxl_fail("its result is blank");
  } else if (value.kind == VKind::Error) {
    out = f_vxl_fail("its result is an error value");
  } else {
    out = f_vxl_expr(context, formula);
    // Measured on the finished text, so nested parts count towards the limit together.
    if (out.ok() && f_vx_utf16_length(rt::Value::text(out.text)).as_native() > kExcelFormulaText)
      out = f_vxl_fail("the formula is longer than Excel allows");
  }
  // The worksheet writer writes the result beside the formula as a number
  // when Excel can hold it at 15 digits; a longer one goes as text.
  if (context.reads != nullptr)
    context.reads->cells[own_key(context)] =
        out.ok() && (value.kind != VKind::Number || f_vxl_exact(xlsx::f_vxi_fifteen(value.number())));
  return out;
}

// Works from the leaves up, and a failed operand passes its reason on unchanged. Results with
// operators come back in parentheses, so they can stand inside any other expression without regard
// to precedence.
ExcelFormula f_vxl_expr(const FormulaContext& context, const rt::Value& e) {
  const std::string op = word(get(e, "op"));
  if (op == "literal") return literal(get(e, "value"));
  // Gives the row counted from 0. With one header row the first value stands in sheet row 2, and
  // ROW()-2 is 0.
  if (op == "row")
    return f_vxl_ok("(ROW()-" + std::to_string(1 + (*context.model)[static_cast<size_t>(context.sheet)].header_rows) + ")",
                    "number");
  if (op == "field") return read_column(context, get(e, "of"), context.row);
  if (op == "prior") {
    // The first row has nothing above it and takes the initial expression. With one header row,
    // row 3 reads row 2, which is sheet row 4.
    if (context.row == 0) return f_vxl_expr(context, get(e, "initial"));
    return read_column(context, get(e, "of"), context.row - 1);
  }
  if (op == "cell") {
    Target t = find(context, get(e, "of"));
    if (t.sheet < 0 || t.column) return f_vxl_fail("it reads a column as a single cell");
    const ExportCell& c = (*context.model)[static_cast<size_t>(t.sheet)].cells[static_cast<size_t>(t.position)];
    // Single cells are kept under row -1, which is why no row is passed.
    std::string why = read_reason(context, t, -1, c.value);
    if (!why.empty()) return f_vxl_fail(why);
    return f_vxl_ok(address(context, t.sheet, c.column, c.row, true), c.type);
  }
  if (op == "sum" || op == "product" || op == "min" || op == "max" || op == "mean" || op == "count" || op == "rows")
    return aggregate(context, e, op);
  if (op == "lookup") return lookup(context, e);
  if (op == "if") {
    ExcelFormula test = f_vxl_expr(context, get(e, "test"));
    ExcelFormula then = f_vxl_expr(context, get(e, "then"));
    ExcelFormula otherwise = f_vxl_expr(context, get(e, "else"));
    // When several parts fail, the reason given is that of the first in the order test, then,
    // else.
    for (const ExcelFormula* f : {&test, &then, &otherwise})
      if (!f->ok()) return *f;
    return f_vxl_ok("IF(" + test.text + "," + then.text + "," + otherwise.text + ")",
                    then.kind == otherwise.kind ? then.kind : "any");
  }
  if (op == "add") return joined(context, e, "(", "+", "number");
  if (op == "multiply") return joined(context, e, "(", "*", "number");
  if (op == "and") return joined(context, e, "AND(", ",", "boolean");
  if (op == "or") return joined(context, e, "OR(", ",", "boolean");
  if (op == "concat") return joined(context, e, "(", "&", "text");
  if (op == "length" || op == "slice")
    return f_vxl_fail("Excel measures text in UTF-16 units and truncates out-of-range slices");
  if (op == "text-of") return f_vxl_fail("Excel spells numbers as text in the reader's locale");
  struct Unary {
    const char* op;
    const char* open;
    const char* close;
    const char* kind;
  };
  static const Unary kUnary[] = {{"is-error", "ISERROR(", ")", "boolean"}, {"not", "NOT(", ")", "boolean"},
                                 {"negate", "(-", ")", "number"},         {"absolute", "ABS(", ")", "number"},
                                 {"year", "YEAR(", ")", "number"},        {"month", "MONTH(", ")", "number"},
                                 {"day", "DAY(", ")", "number"}};
  for (const auto& u : kUnary) {
    if (op != u.op) continue;
    // The operand of each of these stands under "a". A negative literal brings its own
    // parentheses, so negate gives "(-(-3))" and not two adjacent signs.
    ExcelFormula a = f_vxl_expr(context, get(e, "a"));
    if (!a.ok()) return a;
    return f_vxl_ok(u.open + a.text + u.close, u.kind);
  }
  if (op == "round") {
    ExcelFormula a = f_vxl_expr(context, get(e, "a"));
    if (!a.ok()) return a;
    int64_t scale = context.scale;
    if (has(e, "scale")) {
      const rt::Value& s = get(e, "scale");
      // Excel rounds to at most a few hundred places; a longer scale text is no such scale.
      if (node::kind_of(s) != node::NodeKind::Int || node::payload(s).text_view().size() > 9)
        return f_vxl_fail("Excel has no equivalent for round");
      // At most nine characters are left at this point, so the conversion cannot overflow.
      scale = std::stoll(std::string(node::payload(s).text_view()));
    }
    std::string rounding = has(e, "rounding") ? word(get(e, "rounding")) : context.rounding;
    return f_vxl_rounded(a.text, scale, rounding);
  }
  const bool two = op == "on-error" || op == "contains" || op == "days-after" || op == "days-between" ||
                   op == "equal" || op == "less" || op == "subtract" || op == "modulo" || op == "divide" ||
                   op == "power";
  if (!two) return f_vxl_fail("Excel has no equivalent for " + op);
  // The second operand's key depends on the operation; the ones not singled out use "b".
  const char* second = op == "on-error" ? "else" : op == "contains" ? "find" : op == "days-after" ? "days" : "b";
  ExcelFormula a = f_vxl_expr(context, get(e, "a"));
  if (!a.ok()) return a;
  if (op == "power") {
    SValue exponent;
    const rt::Value& b_node = get(e, "b");
    // Only a literal is read. A computed exponent is refused, since its sign, on which the
    // rounding below depends, could not be known here.
    if (word(get(b_node, "op")) == "literal") exponent = read_value(get(b_node, "value"));
    if (exponent.kind != VKind::Number) return f_vxl_fail("its exponent is not a fixed whole number");
  }
  ExcelFormula b = f_vxl_expr(context, get(e, second));
  if (!b.ok()) return b;
  if (op == "on-error") return f_vxl_ok("IFERROR(" + a.text + "," + b.text + ")", a.kind == b.kind ? a.kind : "any");
  // FIND respects case and knows no wildcards, unlike SEARCH. It gives an error when the text is
  // not there, which ISNUMBER turns into FALSE. Excel takes the text sought first.
  if (op == "contains") return f_vxl_ok("ISNUMBER(FIND(" + b.text + "," + a.text + "))", "boolean");
  // Excel holds dates as day serials, so adding days and subtracting dates is plain arithmetic.
  if (op == "days-after") return f_vxl_ok("(" + a.text + "+" + b.text + ")", "date");
  // Counts from a to b, so the result is positive when b is the later date.
  if (op == "days-between") return f_vxl_ok("(" + b.text + "-" + a.text + ")", "number");
  if (op == "less") return f_vxl_ok("(" + a.text + "<" + b.text + ")", "boolean");
  if (op == "subtract") return f_vxl_ok("(" + a.text + "-" + b.text + ")", "number");
  if (op == "modulo") return f_vxl_ok("MOD(" + a.text + "," + b.text + ")", "number");
  if (op == "divide") return f_vxl_rounded("(" + a.text + "/" + b.text + ")", context.scale, context.rounding);
  if (op == "power") {
    std::string text = "(" + a.text + "^" + b.text + ")";
    // A negative exponent is a division, so it is rounded like one: with scale 2 and half-up, 2 to
    // the power -3 becomes ROUND((2^(-3)),2), which is 0.13.
    if (b.text[0] == '(') return f_vxl_rounded(text, context.scale, context.rounding);  // a negative literal
    return f_vxl_ok(text, "number");
  }
  // equal
  if (a.kind == "any" || b.kind == "any") return f_vxl_fail("Excel compares values of unknown type differently");
  // Excel's "=" ignores case between texts, while EXACT does not.
  if (a.kind == "text" && b.kind == "text") return f_vxl_ok("EXACT(" + a.text + "," + b.text + ")", "boolean");
  auto numeric = [](const std::string& k) { return k == "number" || k == "date"; };
  // As both are plain numbers to Excel, "=" could call a date and a number equal. Other unlike
  // kinds, such as text and number, go on to "=", which gives FALSE for them.
  if (a.kind != b.kind && numeric(a.kind) && numeric(b.kind))
    return f_vxl_fail("Excel treats a date as equal to its day number");
  return f_vxl_ok("(" + a.text + "=" + b.text + ")", "boolean");
}

}  // namespace velmar
