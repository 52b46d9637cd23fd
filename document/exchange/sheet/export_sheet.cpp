// One worksheet part of the xlsx export and the style registry that all
// worksheets of one export share. Every value becomes one cell (blanks leave
// theirs out): numbers with a format of their own scale and unit, dates as
// serials, booleans and errors typed, texts inline; what Excel cannot hold
// exactly is written as text, and a formula Excel cannot compute alike
// leaves its cell a value. Each loss is counted per column or cell and told
// in one notice. The sheet's size is checked before its rows are made.
#include <algorithm>
#include <cctype>

#include "document/exchange/package/package.h"
#include "document/exchange/sheet/formulas.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar::xlsx {

using rt::Value;

namespace {

// Excel's worksheet limits: 2^20 rows, 2^14 columns, and 32767 UTF-16 units of text in a cell.
constexpr int64_t kExcelRows = 1048576;
constexpr int64_t kExcelColumns = 16384;
constexpr int64_t kExcelCellText = 32767;

Value T(std::string_view s) { return Value::text(s); }

// Collects what one column or single cell lost, for one call of note. `with_formula` counts the
// values that should have had a formula, `without` those that went out without it, and `reason`
// keeps the first cause met, so a notice names a single cause even if several applied.
struct CellTally {
  int64_t without = 0, with_formula = 0;
  std::string reason;
  int64_t numbers = 0, dates = 0;
};

// An empty text means that the cell gets its value only; `array` then has no meaning.
struct CellFormula {
  std::string text;
  bool array = false;
};

// An empty `xml` means that no cell is written. `text_kind` is "number" or "date" when such a
// value had to go out as text, otherwise empty.
struct CellOutput {
  std::string xml;
  std::string text_kind;
};

using RowCells = std::vector<std::pair<int64_t, std::string>>;

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which is one for each
// code point.
int64_t code_points(std::string_view s) {
  int64_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A lead byte of 0xF0 or more starts a four-byte sequence, which is a surrogate pair in UTF-16 and
// counts two; other lead bytes count one. An "é" followed by an emoji has 6 bytes and 3 units.
int64_t utf16_length(std::string_view s) {
  int64_t n = 0;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Tells whether the text at i has the form _xHHHH_, seven characters that Excel reads as one
// escaped character. The caller has already seen the underscore at i; the size check keeps i + 6
// inside the text.
bool escape_like(std::string_view s, size_t i) {
  if (i + 6 >= s.size() || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

std::string style_attribute(size_t style) { return style > 0 ? " s=\"" + std::to_string(style) + "\"" : ""; }

// The text stands in the cell itself, so the package needs no shared strings part. Without
// xml:space="preserve" leading and trailing spaces could be lost.
std::string inline_cell(const std::string& address, size_t style, std::string_view text) {
  return "<c r=\"" + address + "\"" + style_attribute(style) + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
         f_vxl_text(text) + "</t></is></c>";
}

// UTF-8 never takes fewer bytes than UTF-16 takes units, so a text of at most 32767 bytes fits and
// the slower count is skipped. A text that is too long fails the export instead of being cut.
void check_text(const std::string& address, std::string_view text) {
  if (static_cast<int64_t>(text.size()) > kExcelCellText && utf16_length(text) > kExcelCellText)
    rt::fail("A text value at " + address + " is longer than an Excel cell holds");
}

// The given style is used for booleans, errors and texts; numbers and dates register a format of
// their own. Whenever a value falls back to inline text its formula is dropped, which count() then
// recognizes by `text_kind`.
CellOutput write_cell(const std::string& address, size_t style, const SValue& value, const std::string& unit,
                      const CellFormula& formula, StyleRegistry& registry) {
  if (value.kind == VKind::Blank) return {};
  std::string f;
  if (!formula.text.empty()) {
    std::string escaped(f_vx_xml(T(formula.text)).text_view());
    // An array formula needs the range it fills; here that is just its own cell.
    f = formula.array ? "<f t=\"array\" ref=\"" + address + "\">" + escaped + "</f>" : "<f>" + escaped + "</f>";
  }
  auto placed = [&](size_t s, const char* type, const std::string& v) {
    return "<c r=\"" + address + "\"" + style_attribute(s) + type + ">" + f + "<v>" + v + "</v></c>";
  };
  switch (value.kind) {
    case VKind::Number: {
      Decimal d = value.number();
      std::string text = decimal_text(d);
      if (f_vxl_exact(d)) return {placed(f_vxl_number_style(registry, d.scale, unit), "", text), ""};
      // Excel computes a formula's result itself: the value beside it is
      // only a cache, held as Excel holds it, at 15 digits (a quotient has
      // more). The format keeps the result's own places.
      if (!formula.text.empty()) {
        // For a quotient such as 0.33333333333333333333 the cached value has 15 digits while the
        // format still shows 20 places. If even the shortened value is not exact for Excel, the
        // number goes out as text below.
        Decimal held = f_vxi_fifteen(d);
        if (f_vxl_exact(held)) return {placed(f_vxl_number_style(registry, d.scale, unit), "", decimal_text(held)), ""};
      }
      return {inline_cell(address, f_vxl_style(registry, "@", "@", false), text), "number"};
    }
    case VKind::Date: {
      int64_t serial = f_vxl_serial(value.data.text_view());
      // A serial of zero or less marks a date that Excel's calendar cannot show, and the date's
      // own text is written in its place.
      if (serial > 0)
        return {placed(f_vxl_style(registry, "yyyy-mm-dd", "yyyy-mm-dd", false), "", std::to_string(serial)), ""};
      return {inline_cell(address, f_vxl_style(registry, "@", "@", false), value.data.text_view()), "date"};
    }
    case VKind::Boolean: return {placed(style, " t=\"b\"", value.truth ? "1" : "0"), ""};
    case VKind::Error: return {placed(style, " t=\"e\"", f_vxl_error(value.data.text_view())), ""};
    case VKind::Text:
      check_text(address, value.data.text_view());
      // A formula's text result belongs in the v element with the type "str"; an inline string is
      // only for cells without a formula.
      if (!formula.text.empty()) return {placed(style, " t=\"str\"", f_vxl_text(value.data.text_view())), ""};
      return {inline_cell(address, style, value.data.text_view()), ""};
    case VKind::Blank: break;
  }
  return {};
}

// Translates the formula for one value. A failure is entered in the tally and gives an empty
// formula, so the caller writes the plain value. The context is copied so that the array flag
// belongs to this value alone and does not carry over to the next one.
CellFormula instance(const FormulaContext& context, const Value& formula, const SValue& value, CellTally& tally) {
  bool array = false;
  FormulaContext own = context;
  own.array = &array;
  ExcelFormula translated = f_vxl_cell_formula(own, formula, value);
  if (translated.ok()) return {translated.text, array};
  ++tally.without;
  if (tally.reason.empty()) tally.reason = translated.reason;
  return {};
}

void count(CellTally& tally, const CellOutput& output, const CellFormula& formula) {
  if (output.text_kind == "number") ++tally.numbers;
  if (output.text_kind == "date") ++tally.dates;
  // The formula was translated, but write_cell had to write text and left it out. instance()
  // returns an empty formula for the failures it has counted itself, so no cell is counted twice.
  if (!formula.text.empty() && !output.text_kind.empty()) {
    ++tally.without;
    if (tally.reason.empty()) tally.reason = "its result is written as text";
  }
}

// The three kinds of loss are independent, and one column can give up to three notices. A tally
// without losses gives none.
void note(std::vector<std::string>& notices, const std::string& title, const std::string& name,
          const CellTally& tally) {
  std::string prefix = "“" + title + "” › " + name + ": ";
  if (tally.without > 0)
    notices.push_back(prefix + "Excel receives values without the formula in " + std::to_string(tally.without) +
                      " of " + std::to_string(tally.with_formula) + " cell(s), because " + tally.reason + ".");
  if (tally.numbers > 0)
    notices.push_back(prefix + std::to_string(tally.numbers) +
                      " number(s) with more than 15 significant digits are written as text, because Excel would "
                      "round them.");
  if (tally.dates > 0)
    notices.push_back(prefix + std::to_string(tally.dates) +
                      " date(s) outside Excel's calendar (1 March 1900 to 9999) are written as text.");
}

// Width of the longest line, in code points: "ab\nabcd" gives 4. The part after the last line
// break counts as a line too, and an empty text gives 0.
int64_t text_width(std::string_view text) {
  int64_t widest = 0;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    widest = std::max(widest, code_points(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return widest;
    start = end + 1;
  }
}

// Widens a column to fit one value. The number 12.50 with the unit kg needs 5 + 1 characters, plus
// 2 + 1 for the unit and its space, so 9. Code points stand in for characters; the real glyph
// widths are not known here.
void measure(std::vector<int64_t>& widths, int64_t column, const SValue& value, const std::string& unit) {
  int64_t w = 0;
  switch (value.kind) {
    case VKind::Number:
      w = static_cast<int64_t>(decimal_text(value.number()).size()) + 1;
      if (!unit.empty()) w += code_points(unit) + 1;
      break;
    case VKind::Date: w = code_points(value.data.text_view()); break;
    case VKind::Boolean:
    case VKind::Error: w = 7; break;
    case VKind::Text: w = text_width(value.data.text_view()); break;
    case VKind::Blank: w = 0; break;
  }
  // Even a blank raises its column to 8, so a width of 0 means that nothing was measured there.
  // The cap of 60 keeps one long text from stretching the column.
  w = std::clamp<int64_t>(w, 8, 60);
  int64_t& kept = widths[static_cast<size_t>(column)];
  kept = std::max(kept, w);
}

// Keeps a row's cells in ascending column order, which the worksheet format expects. Single cells
// arrive after all columns, so one to the left of a column has to be inserted before it.
void place(RowCells& row, int64_t column, std::string xml) {
  auto at = std::upper_bound(row.begin(), row.end(), column,
                             [](int64_t c, const std::pair<int64_t, std::string>& p) { return c < p.first; });
  row.insert(at, {column, std::move(xml)});
}

}  // namespace

// Escapes a text for XML and for Excel's own _xHHHH_ notation. Both are needed: XML has no way to
// write most control characters, and Excel would decode a text that merely looks like an escape.
std::string f_vxl_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // Only the underscore is escaped, and the rest follows as ordinary characters. The literal
    // text _x0041_ becomes _x005F_x0041_, which Excel shows as typed instead of as the letter A.
    if (b == '_' && escape_like(text, i)) {
      out += "_x005F_";
      ++i;
      continue;
    }
    if (b < 0x80) {
      // An XML parser turns a bare carriage return into a line feed, so it is escaped although XML
      // allows it.
      if (b == '\r' || !f_vx_xml_char(b)) {
        out += "_x" + std::string(f_vx_hex4(Value::native(b)).text_view()) + "_";
      } else if (b == '&') {
        out += "&amp;";
      } else if (b == '<') {
        out += "&lt;";
      } else if (b == '>') {
        out += "&gt;";
      } else {
        out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    // A sequence cut off at the end of the text must not carry the index past it.
    n = std::min(n, text.size() - i);
    std::u32string point = rt::text_code_points(T(text.substr(i, n)));
    int64_t c = point.empty() ? 0xFFFD : static_cast<int64_t>(point[0]);
    // XML 1.0 permits everything from U+10000 up, so four hex digits are enough for the code
    // points escaped here.
    if (!f_vx_xml_char(c)) {
      out += "_x" + std::string(f_vx_hex4(Value::native(c)).text_view()) + "_";
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

// Returns the index of the style with this key and adds it if it is new. The key alone decides:
// for a known key, `code` and `bold` are ignored. Cells already written refer to these indices, so
// entries may only be appended.
size_t f_vxl_style(StyleRegistry& registry, const std::string& key, const std::string& code, bool bold) {
  for (size_t i = 0; i < registry.size(); ++i)
    if (registry[i].key == key) return i;
  registry.push_back({key, code, bold});
  return registry.size() - 1;
}

// A scale of 2 with the unit kg gives the code 0.00" kg", so the cell stays a number while showing
// its unit. The code is also the key, which lets columns and sheets with the same scale and unit
// share one style.
size_t f_vxl_number_style(StyleRegistry& registry, int64_t scale, const std::string& unit) {
  std::string code = "0";
  if (scale > 0) code += "." + std::string(static_cast<size_t>(scale), '0');
  // A quote or backslash would break the quoted part of the format code, so the number is then
  // shown without its unit.
  if (!unit.empty() && unit.find_first_of("\"\\") == std::string::npos) code += "\" " + unit + "\"";
  return f_vxl_style(registry, code, code, false);
}

// The import reads a sheet without an Excel Table as its header row and the
// rows below it down to the first row that has no cell under a header or
// that sums the rows above. Single cells right under the data (a table's
// total row, imported as such cells) would be read back as one more data row,
// turning the columns' formulas into values; they are written one row lower,
// with an empty row between, unless that row already reads as a totals row.
void f_vxl_keep_cells_apart(ExportModel& model, int64_t scale, const std::string& rounding,
                            std::vector<std::string>& notices) {
  for (size_t index = 0; index < model.size(); ++index) {
    ExportSheet& sheet = model[index];
    if (sheet.header_rows != 1 || sheet.columns.empty()) continue;
    int64_t rows = sheet.rows;
    // `rows` becomes the index of the first row below the data, counted without the header row.
    for (const ExportColumn& c : sheet.columns) rows = std::max(rows, static_cast<int64_t>(c.values.size()));
    auto under_header = [&](int64_t column) {
      return std::any_of(sheet.columns.begin(), sheet.columns.end(),
                         [&](const ExportColumn& c) { return c.at == column && !c.header.empty(); });
    };
    bool touches = false, totals = false;
    // One past the lowest row in use, needed to see whether there is room for one more.
    int64_t last = rows;
    ComputedReads reads;
    FormulaContext context{&model, static_cast<int64_t>(index), -1, scale, rounding, -1, nullptr, -1, &reads};
    for (size_t i = 0; i < sheet.cells.size(); ++i) {
      const ExportCell& c = sheet.cells[i];
      last = std::max(last, c.row + 1);
      if (c.row != rows) continue;
      if (under_header(c.column) && c.value.kind != VKind::Blank) touches = true;
      if (rt::node::is(c.formula, rt::node::NodeKind::Absent)) continue;
      // The tally is thrown away: the formula is translated here only to look at what it reads.
      // f_vxl_sheet translates it again and reports the losses.
      CellTally tally;
      context.cell = static_cast<int64_t>(i);
      CellFormula formula = instance(context, c.formula, c.value, tally);
      if (formula.text.empty()) continue;
      // The added 1 stands for the header row, since the model counts rows from the first data
      // row.
      FormulaTree tree = f_vxi_parse_formula(std::string_view(formula.text), c.column, c.row + 1);
      if (f_vxi_reads_above(&tree, c.row + 1, 1)) totals = true;
    }
    // When the extra row would pass Excel's last one, the cells stay where they are, so the move
    // itself cannot make a sheet too large.
    if (!touches || totals || last + 1 + sheet.header_rows > kExcelRows) continue;
    // Everything at or below the first free row moves by one, so distances among these cells stay
    // the same. With 10 data rows, cells in rows 10 and 12 go to 11 and 13 and row 10 is left
    // empty. Cells beside the data do not move.
    for (ExportCell& c : sheet.cells)
      if (c.row >= rows) ++c.row;
    notices.push_back("“" + sheet.title +
                      "”: the cells right under the columns are written one row lower, so that they are not read "
                      "back as a row of the columns.");
  }
}

// Finds the sheet's extent, gathers the finished cells by row, columns first and single cells
// second, and then joins them into the part. New styles and notices go into the lists shared by
// all worksheets, so the order of calls decides their order.
std::string f_vxl_sheet(const ExportModel& model, size_t index, int64_t scale, const std::string& rounding,
                        StyleRegistry& registry, std::vector<std::string>& notices) {
  const ExportSheet& sheet = model[index];
  const int64_t h = sheet.header_rows;
  int64_t rows = sheet.rows, columns = 0;
  for (const ExportColumn& c : sheet.columns) {
    rows = std::max(rows, static_cast<int64_t>(c.values.size()));
    columns = std::max(columns, c.at + 1);
  }
  for (const ExportCell& c : sheet.cells) {
    rows = std::max(rows, c.row + 1);
    columns = std::max(columns, c.column + 1);
  }
  // Checked before the rows are allocated, so a huge declared row count fails with a message
  // instead of exhausting memory. A negative count fails as well.
  if (rows + h > kExcelRows || columns > kExcelColumns || rows < 0)
    rt::fail("Sheet “" + sheet.title + "” is larger than an Excel worksheet");
  // Negative positions would not show up in the maxima above, yet they are used as indices into
  // `widths` and `cells`.
  for (const ExportColumn& c : sheet.columns)
    if (c.at < 0) rt::fail("Sheet “" + sheet.title + "” is larger than an Excel worksheet");
  for (const ExportCell& c : sheet.cells)
    if (c.column < 0 || c.row < 0) rt::fail("Sheet “" + sheet.title + "” is larger than an Excel worksheet");

  // Indexed by worksheet row: with a header, entry 0 is the header row and data row r is entry r +
  // 1.
  std::vector<RowCells> cells(static_cast<size_t>(rows + h));
  std::vector<int64_t> widths(static_cast<size_t>(columns), 0);
  // Decisions kept here hold only for the current sheet and an unchanged model, so each call
  // starts with an empty set.
  ComputedReads reads;
  FormulaContext context{&model, static_cast<int64_t>(index), -1, scale, rounding, -1, nullptr, -1, &reads};
  if (h == 1) {
    size_t header = f_vxl_style(registry, "header", "", true);
    for (const ExportColumn& c : sheet.columns) {
      if (c.header.empty()) continue;
      SValue text = SValue::text(T(c.header));
      measure(widths, c.at, text, "");
      std::string address = f_vxl_column(c.at) + "1";
      // The columns are sorted by position, so appending already keeps the header row in order.
      cells[0].emplace_back(c.at, write_cell(address, header, text, "", {}, registry).xml);
    }
  }
  for (size_t p = 0; p < sheet.columns.size(); ++p) {
    const ExportColumn& c = sheet.columns[p];
    bool has_formula = !rt::node::is(c.formula, rt::node::NodeKind::Absent);
    CellTally tally;
    std::string letters = f_vxl_column(c.at);
    for (size_t r = 0; r < c.values.size(); ++r) {
      const SValue& value = c.values[r];
      CellFormula formula;
      if (has_formula) {
        ++tally.with_formula;
        context.row = static_cast<int64_t>(r);
        // The context takes the column's index in the vector, not its place on the worksheet; the
        // address comes from `at`.
        context.column = static_cast<int64_t>(p);
        formula = instance(context, c.formula, value, tally);
      }
      // Excel counts rows from 1, so with a header the value at r = 0 stands in row 2.
      std::string address = letters + std::to_string(static_cast<int64_t>(r) + 1 + h);
      CellOutput output = write_cell(address, 0, value, c.unit, formula, registry);
      count(tally, output, formula);
      measure(widths, c.at, value, c.unit);
      if (!output.xml.empty()) place(cells[r + static_cast<size_t>(h)], c.at, std::move(output.xml));
    }
    note(notices, sheet.title, c.header.empty() ? c.key : c.header, tally);
  }
  // A single cell has no own row or column, and -1 says so. Without the reset its formula would be
  // translated as if it stood in the last value of the last column.
  context.row = -1;
  context.column = -1;
  for (size_t i = 0; i < sheet.cells.size(); ++i) {
    const ExportCell& c = sheet.cells[i];
    CellTally tally;
    CellFormula formula;
    if (!rt::node::is(c.formula, rt::node::NodeKind::Absent)) {
      ++tally.with_formula;
      context.cell = static_cast<int64_t>(i);
      formula = instance(context, c.formula, c.value, tally);
    }
    std::string address = f_vxl_column(c.column) + std::to_string(c.row + 1 + h);
    CellOutput output = write_cell(address, 0, c.value, c.unit, formula, registry);
    count(tally, output, formula);
    measure(widths, c.column, c.value, c.unit);
    if (!output.xml.empty()) place(cells[static_cast<size_t>(c.row + h)], c.column, std::move(output.xml));
    note(notices, sheet.title, c.key, tally);
  }

  std::string out(f_vx_declaration().text_view());
  // The format fixes the order of the elements: sheetViews, then cols, then sheetData.
  out += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  if (h == 1)
    out += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
           "state=\"frozen\"/></sheetView></sheetViews>";
  // A cols element must hold at least one col, so it is left out when no width was measured.
  if (std::any_of(widths.begin(), widths.end(), [](int64_t w) { return w > 0; })) {
    out += "<cols>";
    for (size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] <= 0) continue;
      std::string n = std::to_string(i + 1);
      // Two characters are added as a margin, so widths in the file run from 10 to 62.
      out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + std::to_string(widths[i] + 2) +
             "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
  }
  out += "<sheetData>";
  for (size_t r = 0; r < cells.size(); ++r) {
    // Rows without cells are skipped; the r attribute gives each remaining row its place, so gaps
    // are preserved.
    if (cells[r].empty()) continue;
    out += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (const auto& [column, xml] : cells[r]) out += xml;
    out += "</row>";
  }
  out += "</sheetData></worksheet>";
  return out;
}

}  // namespace velmar::xlsx
