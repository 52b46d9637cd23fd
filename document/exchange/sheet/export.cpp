// The xlsx export's package and model: the subject read once into the
// export model (sheets in ordinal order, columns in position order, cells
// in map order, Excel sheet names), then one worksheet part per sheet, the
// workbook part, the package's relationships, content types and core
// properties, and the styles part made from the registry the worksheets
// filled. Notices are plain sentences in the order they arise.
#include <algorithm>

#include "document/exchange/package/package.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "document/exchange/sheet/sheet.h"
#include "document/kernel/kernel.h"
#include "document/sheet/sheet.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
using namespace xlsx;

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kCoreType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

Value T(std::string_view s) { return Value::text(s); }
std::string S(const Value& v) { return std::string(v.text_view()); }
Value get(const Value& n, const char* key) { return f_vk_get(n, T(key)); }
std::string display(const Value& n, const char* key) { return S(f_vk_display(get(n, key))); }
std::string word(const Value& n, const char* key) { return S(f_ss_word(get(n, key))); }
// A node that f_ss_int does not turn into an integer, or one too large for 64 bits, fails the
// whole export, so callers need no check of their own.
int64_t integer(const Value& n) {
  Value i = f_ss_int(n);
  int64_t out = 0;
  if (!rt::to_int64(i, out)) rt::fail("expected integer");
  return out;
}

std::u32string points(std::string_view s) { return rt::text_code_points(T(s)); }
std::string utf8(const std::u32string& p) {
  std::string out;
  for (char32_t c : p) rt::append_utf8(out, static_cast<uint32_t>(c));
  return out;
}

// The longest prefix that takes at most `limit` UTF-16 units, the measure Excel uses for name
// lengths. A code point above U+FFFF takes two: with a limit of 31, thirty letters followed by an
// emoji keep only the letters, because the emoji would end at unit 32. Cutting by code point
// avoids splitting a surrogate pair.
std::u32string fit(const std::u32string& p, int64_t limit) {
  std::u32string out;
  int64_t units = 0;
  for (char32_t c : p) {
    units += c > 0xFFFF ? 2 : 1;
    if (units > limit) break;
    out.push_back(c);
  }
  return out;
}

std::u32string trim_spaces(std::u32string p) {
  while (!p.empty() && p.back() == U' ') p.pop_back();
  return p;
}

// Folds ASCII letters only. The bytes of longer UTF-8 sequences lie outside A to Z and pass
// unchanged, so the result stays valid UTF-8.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Sorts by key and leaves items with equal keys in the order they were read, so the same document
// gives the same workbook each time.
template <class T, class Key>
void stable_by(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// Fills everything but `name` and `rows`; f_vxl_model sets those two afterwards, because a name
// depends on the sheets before it.
ExportSheet read_sheet(const Value& key, const Value& sheet) {
  ExportSheet out;
  out.key = S(key);
  out.title = display(sheet, "title");
  const Value columns = f_ss_pairs(get(sheet, "columns"));
  for (const Value& pair : columns.items()) {
    const Value& c = node::pair_value(pair);
    ExportColumn column;
    column.key = S(node::payload(node::pair_key(pair)));
    column.at = integer(get(c, "at"));
    column.header = display(c, "header");
    column.type = word(c, "type");
    column.unit = word(c, "unit");
    column.values = read_vector(get(c, "values"));
    column.formula = get(c, "formula");
    // One column with a header is enough to give the sheet a header row, which moves all its data
    // down by one. With no header at all the data starts in Excel's row 1.
    if (!column.header.empty()) out.header_rows = 1;
    out.columns.push_back(std::move(column));
  }
  // From here on a column's index in the vector can differ from its `at`: columns at 0 and 3 have
  // the indices 0 and 1. Formula contexts use the index, cell addresses use `at`.
  stable_by(out.columns, [](const ExportColumn& c) { return c.at; });
  const Value cells = f_ss_pairs(get(sheet, "cells"));
  for (const Value& pair : cells.items()) {
    const Value& c = node::pair_value(pair);
    ExportCell cell;
    cell.key = S(node::payload(node::pair_key(pair)));
    Value at = get(c, "at");
    // The position is a sequence of exactly two integers, column first and then row, both counted
    // from 0. Any other shape fails the export.
    if (!node::is(at, node::NodeKind::Seq) || node::seq_items(at).size() != 2) rt::fail("expected integer");
    cell.column = integer(node::seq_items(at).front());
    cell.row = integer(node::seq_items(at).back());
    cell.type = word(c, "type");
    cell.unit = word(c, "unit");
    cell.value = read_value(get(c, "value"));
    cell.formula = get(c, "formula");
    out.cells.push_back(std::move(cell));
  }
  return out;
}

// Sheet i gets the id rId(i+1). f_vxl_export builds the workbook's relationships with the same
// numbering, and the two must stay in step, or a sheet entry would open another part.
std::string workbook_part(const ExportModel& model) {
  std::string out(f_vx_declaration().text_view());
  out += std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelationships +
         "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
  for (size_t i = 0; i < model.size(); ++i) {
    std::string n = std::to_string(i + 1);
    out += "<sheet name=\"" + S(f_vx_xml(T(model[i].name))) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
  }
  return out + "</sheets></workbook>";
}

// The target is relative to the part that owns the relationship: "worksheets/sheet1.xml" from the
// workbook, "xl/workbook.xml" from the package root. The type is a short word or, for the core
// properties, the full kCoreType.
Value relationship(const std::string& id, const std::string& type, const std::string& target) {
  return Value::list({T(id), T(type), T(target), Value::boolean(false)});
}

Value content_type(const std::string& part, const char* type) { return Value::list({T(part), T(type)}); }

}  // namespace

namespace xlsx {

// Turns a title into a name Excel accepts: replace barred characters, trim the ends, cut to 31
// units, then number duplicates. `used` collects the lowercased names already given, so one vector
// has to serve all sheets of an export. `position` counts from 1 and appears only in the fallback
// name.
std::string f_vxl_sheet_name(const std::string& title, int64_t position, std::vector<std::string>& used) {
  std::u32string name;
  for (char32_t c : points(title)) {
    // Each barred character becomes one underscore, so "Q1/Q2" turns into "Q1_Q2". Control
    // characters and code points XML cannot carry are treated the same way.
    bool bad = c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']' || c < 0x20 ||
               !f_vx_xml_char(static_cast<int64_t>(c));
    name.push_back(bad ? U'_' : c);
  }
  // Excel refuses a sheet name that begins or ends with an apostrophe, so these go together with
  // the outer spaces.
  auto edge = [](char32_t c) { return c == U'\'' || c == U' '; };
  size_t from = 0, to = name.size();
  while (from < to && edge(name[from])) ++from;
  while (to > from && edge(name[to - 1])) --to;
  // The cut at 31 units can fall right after a word, which is why the spaces at the end are
  // trimmed once more.
  name = trim_spaces(fit(name.substr(from, to - from), 31));
  std::string base = utf8(name);
  // Excel reserves the name History in any case. Such a title, or one with nothing left after
  // trimming, becomes for example "Sheet 3" for the third sheet; this name still passes through
  // the duplicate check below.
  if (base.empty() || lower(base) == "history") base = "Sheet " + std::to_string(position);
  std::string candidate = base;
  // Each try starts again from `base`, giving "Data (2)" and then "Data (3)" rather than stacked
  // suffixes. The suffix is ASCII, so its byte size equals its UTF-16 units: " (2)" takes 4 and
  // leaves 27 for the base, " (10)" leaves 26. Names are compared in lower case because Excel
  // ignores case in sheet names.
  for (int64_t k = 2; std::find(used.begin(), used.end(), lower(candidate)) != used.end(); ++k) {
    std::string suffix = " (" + std::to_string(k) + ")";
    candidate = utf8(trim_spaces(fit(points(base), 31 - static_cast<int64_t>(suffix.size())))) + suffix;
  }
  used.push_back(lower(candidate));
  return candidate;
}

ExportModel f_vxl_model(const Value& subject, std::vector<std::string>& notices) {
  std::vector<std::pair<int64_t, Value>> sheets;
  const Value pairs = f_ss_pairs(get(subject, "sheets"));
  for (const Value& pair : pairs.items()) sheets.emplace_back(integer(get(node::pair_value(pair), "ordinal")), pair);
  // This order fixes the tab order, the part numbers and which of two equal titles keeps its name
  // without a suffix.
  stable_by(sheets, [](const auto& s) { return s.first; });
  ExportModel model;
  std::vector<std::string> used;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const Value& sheet = node::pair_value(sheets[i].second);
    ExportSheet out = read_sheet(node::payload(node::pair_key(sheets[i].second)), sheet);
    out.name = f_vxl_sheet_name(out.title, static_cast<int64_t>(i + 1), used);
    if (out.name != out.title)
      notices.push_back("Sheet “" + out.title + "” is named “" + out.name +
                        "” in Excel, which needs unique sheet names of up to 31 characters, without : \\ / ? * [ ] "
                        "and other than History.");
    Value charts = get(sheet, "charts");
    if (node::is(charts, node::NodeKind::Seq))
      notices.push_back("“" + out.title + "”: " + std::to_string(node::seq_items(charts).size()) +
                        " chart(s) are not included. Excel charts are not exported yet; the Tavrel download keeps "
                        "them.");
    // The declared count is only a lower bound: the worksheet grows when a column holds more
    // values or a cell lies further down.
    out.rows = integer(get(sheet, "rows"));
    model.push_back(std::move(out));
  }
  return model;
}

// Entry i of the registry becomes xf number i, the number a cell's s attribute refers to. The
// registry must therefore be complete and keep its order, so this runs after the last worksheet is
// written.
std::string f_vxl_styles(const StyleRegistry& registry) {
  std::vector<int64_t> ids;
  std::string formats;
  // Excel keeps the format ids below 164 for its built-in formats, of which 49 is text and 0 is
  // General. A registry with the codes "", "0.00", "@" and "0.0" gets the ids 0, 164, 49 and 165,
  // with two custom formats.
  int64_t next = 164, custom = 0;
  for (const StyleEntry& e : registry) {
    if (e.code == "@") {
      ids.push_back(49);
    } else if (e.code.empty()) {
      ids.push_back(0);
    } else {
      ids.push_back(next);
      formats += "<numFmt numFmtId=\"" + std::to_string(next) + "\" formatCode=\"" + S(f_vx_xml(T(e.code))) + "\"/>";
      ++next;
      ++custom;
    }
  }
  std::string out(f_vx_declaration().text_view());
  out += std::string("<styleSheet xmlns=\"") + kMain + "\">";
  if (custom > 0) out += "<numFmts count=\"" + std::to_string(custom) + "\">" + formats + "</numFmts>";
  // Font 0 is the regular one and font 1 the bold one, which the fontId below picks. Excel expects
  // the first two fills to be "none" and "gray125", so both are present although cells use only
  // fill 0.
  out +=
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font><font><b/><sz "
      "val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
      "patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += "<cellXfs count=\"" + std::to_string(registry.size()) + "\">";
  for (size_t i = 0; i < registry.size(); ++i) {
    out += "<xf numFmtId=\"" + std::to_string(ids[i]) + "\" fontId=\"" + (registry[i].bold ? "1" : "0") +
           "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
    if (ids[i] != 0) out += " applyNumberFormat=\"1\"";
    if (registry[i].bold) out += " applyFont=\"1\"";
    out += "/>";
  }
  out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>";
  return out;
}

}  // namespace xlsx

// Steps depend on each other: the model is read, cells are moved apart, the worksheets are
// written, and only then is the styles part made. The result is the list of "package", the parts
// as pairs of path and content, and the notices.
Value f_vxl_export(const Value& document, const Value& subject_id) {
  Value subject = f_vk_get(document, subject_id);
  Value arithmetic = get(subject, "arithmetic");
  int64_t scale = integer(get(arithmetic, "scale"));
  std::string rounding = word(arithmetic, "rounding");
  std::vector<std::string> notices;
  ExportModel model = f_vxl_model(subject, notices);
  // Rows may change here, so it has to come before any worksheet is written: addresses and the
  // references in formulas are both taken from the model.
  f_vxl_keep_cells_apart(model, scale, rounding, notices);
  // The default style must be entry 0, because a cell without an s attribute uses xf 0 and
  // write_cell leaves the attribute out for that index.
  StyleRegistry registry{StyleEntry{}};
  rt::ValueList sheets, overrides{content_type("/xl/workbook.xml",
                                               "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"),
                                  content_type("/xl/styles.xml",
                                               "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"),
                                  content_type("/docProps/core.xml",
                                               "application/vnd.openxmlformats-package.core-properties+xml")};
  rt::ValueList workbook_relationships;
  for (size_t i = 0; i < model.size(); ++i) {
    std::string n = std::to_string(i + 1);
    std::string text = f_vxl_sheet(model, i, scale, rounding, registry, notices);
    sheets.push_back(Value::list({T("xl/worksheets/sheet" + n + ".xml"), T(text)}));
    overrides.push_back(content_type("/xl/worksheets/sheet" + n + ".xml",
                                     "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"));
    workbook_relationships.push_back(relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"));
  }
  // The styles part takes the next id after the sheets, rId4 in a workbook of three, so it cannot
  // collide with the ids used in workbook_part.
  workbook_relationships.push_back(relationship("rId" + std::to_string(model.size() + 1), "styles", "styles.xml"));
  rt::ValueList parts{
      Value::list({T("[Content_Types].xml"), f_vx_content_types(Value::list(std::move(overrides)))}),
      Value::list({T("_rels/.rels"),
                   f_vx_relationships(Value::list({relationship("rId1", "officeDocument", "xl/workbook.xml"),
                                                   relationship("rId2", kCoreType, "docProps/core.xml")}))}),
      Value::list({T("docProps/core.xml"),
                   f_vx_core_properties(f_vk_display(get(subject, "title")), f_vk_display(get(subject, "summary")))}),
      Value::list({T("xl/workbook.xml"), T(workbook_part(model))}),
      Value::list({T("xl/_rels/workbook.xml.rels"), f_vx_relationships(Value::list(std::move(workbook_relationships)))}),
      Value::list({T("xl/styles.xml"), T(f_vxl_styles(registry))}),
  };
  for (Value& s : sheets) parts.push_back(std::move(s));
  rt::ValueList texts;
  for (const std::string& n : notices) texts.push_back(T(n));
  return Value::list({T("package"), Value::list(std::move(parts)), Value::list(std::move(texts))});
}

}  // namespace velmar
