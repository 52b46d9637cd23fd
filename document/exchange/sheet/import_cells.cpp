// The value of one worksheet cell: shared strings, inline and rich text,
// the _xHHHH_ escapes, the number formats that make a number a date, numbers
// at Excel's 15 significant digits, serial days in the 1900 and 1904
// systems, dates written as text, error values and the cell's formula with
// shared formulas. Reading a value never refuses a cell: what cannot be
// read falls back and is counted as a notice.
#include <algorithm>
#include <iterator>
#include <limits>

#include "document/exchange/package/package.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "document/limits.h"
#include "document/sheet/sheet.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar::xlsx {

using rt::Value;
namespace node = rt::node;

// ---- Elements --------------------------------------------------------------------

std::string_view attr(const Value& e, std::string_view name) {
  // A missing attribute, an empty one and a node that is no element give the same empty view;
  // has_attr tells the first two apart. The view owns no text, so it must not outlive the element.
  if (!is_element(e)) return {};
  for (const Value& pair : records::xml_element::attributes_of(e).items())
    if (records::xml_attribute::name_of(pair).text_view() == name)
      return records::xml_attribute::value_of(pair).text_view();
  return {};
}

// An absent attribute reads as false, and so does any spelling besides these two, such as "TRUE".
bool attr_true(const Value& e, std::string_view name) {
  std::string_view v = attr(e, name);
  return v == "1" || v == "true";
}

bool has_attr(const Value& e, std::string_view name) {
  if (!is_element(e)) return false;
  for (const Value& pair : records::xml_element::attributes_of(e).items())
    if (records::xml_attribute::name_of(pair).text_view() == name) return true;
  return false;
}

// Looks at direct children and stops at the first match in document order. The result points at
// the child itself, so the element must stay alive while it is used.
const Value* child(const Value& e, std::string_view name) {
  if (!is_element(e)) return nullptr;
  for (const Value& c : children(e))
    if (is_element(c) && name_of(c) == name) return &c;
  return nullptr;
}

// Document order is kept, and f_vxi_date_styles relies on it: fonts, fills, borders and cell
// formats are referred to by their position among their siblings.
std::vector<const Value*> children_named(const Value& e, std::string_view name) {
  std::vector<const Value*> out;
  if (!is_element(e)) return out;
  for (const Value& c : children(e))
    if (is_element(c) && name_of(c) == name) out.push_back(&c);
  return out;
}

std::string text_of(const Value& n) {
  // The common case, an element holding one text node, needs no walk.
  if (is_element(n) && children(n).size() == 1 && records::xml_text::is(children(n)[0]))
    return std::string(records::xml_text::text_of(children(n)[0]).text_view());
  return std::string(f_vxp_text(n).text_view());
}

// A number too large for int64_t is clamped by its sign instead of wrapping, so a huge index still
// fails the callers' bounds checks and cannot turn into a small valid one.
int64_t int_of(std::string_view text, int64_t fallback) {
  // Short decimal texts, the common case, are read in place.
  std::string_view digits = text.substr(text.starts_with('-') ? 1 : 0);
  // A lone "-" ends here too, because its sign has already been cut off.
  if (digits.empty()) return fallback;  // as f_vdi_int reads it
  // Eighteen digits reach at most 999,999,999,999,999,999, which int64_t holds, so the loop cannot
  // overflow. Longer texts, and those with other characters, go to f_vdi_int.
  if (digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    int64_t n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return text.starts_with('-') ? -n : n;
  }
  Value n = f_vdi_int(Value::text(text), Value::native(fallback));
  int64_t out = 0;
  if (rt::to_int64(n, out)) return out;
  return rt::is_negative(n) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// Gives column and row in that order; f_vxi_read_table takes a negative part as no address. A byte
// outside ASCII becomes one '?', so the length is kept and both paths below hand over the same
// characters.
std::pair<int64_t, int64_t> address_of(std::string_view text) {
  // The cast comes first because char may be signed: a byte such as 0xC3 would then be negative
  // and pass the test as ASCII.
  auto point = [](char c) { return static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : U'?'; };
  // A cell's own address, read once per cell, is short: it is widened on the stack.
  char32_t buffer[16];
  if (text.size() <= std::size(buffer)) {
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = point(text[i]);
    return f_vxi_address(std::u32string_view(buffer, text.size()));
  }
  std::u32string points(text.size(), U'?');
  for (size_t i = 0; i < text.size(); ++i) points[i] = point(text[i]);
  return f_vxi_address(points);
}

namespace {

Value T(std::string_view s) { return Value::text(s); }

// Shared by serial dates and dates written as text, so both report the loss in the same words.
const std::string kTimesOfDay = "Times of day are not kept: dates are whole days";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the default for an id: a custom format with the same id overrides it in f_vxi_date_styles.
bool built_in_date(int64_t id) {
  return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

Value magnitude(const Value& integer) { return rt::is_negative(integer) ? rt::negate(integer) : integer; }

// Counts decimal digits without the sign, so -120 gives 3. It goes through the text because the
// integer may not fit int64_t.
size_t digit_count(const Value& integer) {
  std::string digits = rt::integer_text(integer);
  return digits.size() - (digits[0] == '-' ? 1 : 0);
}

// The tree is const and held by shared_ptr, so all cells of a shared formula can point to one
// tree. The column reader compares these pointers to avoid spelling the same tree again.
std::shared_ptr<const FormulaTree> parsed(std::string_view text, int64_t column, int64_t row) {
  return std::make_shared<const FormulaTree>(f_vxi_parse_formula(text, column, row));
}

// A null result means the cell has no formula to keep and only its stored value counts. The shared
// list fills up as cells are read, so the cell that carries a shared formula's text must be read
// before the cells that refer to it.
std::shared_ptr<const FormulaTree> cell_formula(ImportWorkbook& workbook, const CellXml& c, int64_t column,
                                                int64_t row, SharedFormulas& shared) {
  const std::string& type = c.f_type;
  if (type == "dataTable") {
    workbook.notices.add("What-if data tables are imported as their values");
    return nullptr;
  }
  const std::string& text = c.f_text;
  if (type == "shared") {
    const std::string& si = c.f_si;
    // With text, the cell defines the shared formula. Without text it refers to one by index and
    // receives the tree as parsed at the defining cell's position.
    if (!text.empty()) {
      auto tree = parsed(text, column, row);
      shared.entries.emplace_back(si, tree);
      return tree;
    }
    // The first entry with the index wins, so a later definition under the same index serves its
    // own cell but not those that refer to it.
    for (const auto& [index, tree] : shared.entries)
      if (index == si) return tree;
    return nullptr;
  }
  if (text.empty()) return nullptr;
  return parsed(text, column, row);
}

}  // namespace

// ---- Texts -----------------------------------------------------------------------

std::string f_vxi_unescape(ImportWorkbook& workbook, std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // An escape is seven characters long, so i + 6 must still be inside the text before its
    // closing underscore is looked at.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int value = 0;
      bool ok = true;
      for (size_t k = 2; k < 6 && ok; ++k) {
        int d = hex_digit(text[i + k]);
        ok = d >= 0;
        value = value * 16 + d;
      }
      if (ok) {
        // Four hex digits reach at most 0xFFFF, so surrogates are the one range to catch here. A
        // surrogate pair written as two escapes gives two replacement characters.
        if (value >= 0xD800 && value <= 0xDFFF) {
          // No Unicode scalar: the text keeps a replacement character.
          workbook.notices.add("A text escape that names no character was read as U+FFFD");
          value = 0xFFFD;
        }
        rt::append_utf8(out, static_cast<uint32_t>(value));
        // Skipping the whole escape keeps the decoded character from starting another one: in
        // "_x005F_x000D_" the first seven characters give "_", the rest is copied, and the result
        // is the literal text "_x000D_".
        i += 7;
        continue;
      }
    }
    // Moves on by one character, so an escape may start right after a stray underscore: "__x0041_"
    // becomes "_A".
    out.push_back(text[i++]);
  }
  return out;
}

// Takes the text directly under the element and the first x:t of each run; other children, such as
// phonetic hints, add nothing. Escapes are decoded after joining, so one split between two runs is
// still recognised.
std::string f_vxi_rich_text(ImportWorkbook& workbook, const Value& element) {
  std::string joined;
  if (!is_element(element)) return joined;
  for (const Value& c : children(element)) {
    if (!is_element(c)) continue;
    if (name_of(c) == "x:t") {
      joined += text_of(c);
    } else if (name_of(c) == "x:r") {
      if (const Value* t = child(c, "x:t")) joined += text_of(*t);
    }
  }
  return f_vxi_unescape(workbook, joined);
}

// Cells refer to these strings by position, so an empty x:si still adds an entry; leaving it out
// would shift all later indexes. Nodes with another name take no index.
std::vector<Value> f_vxi_shared_strings(ImportWorkbook& workbook, const Value& relationships) {
  std::vector<Value> out;
  Value root = f_vdi_related_xml(workbook.parts, relationships, T("sharedStrings"));
  if (!is_element(root)) return out;
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& si : children(root)) {
    work.spend();
    if (is_element(si) && name_of(si) == "x:si") out.push_back(T(f_vxi_rich_text(workbook, si)));
  }
  return out;
}

// ---- Date styles -----------------------------------------------------------------

bool f_vxi_date_code(std::string_view code) {
  // Searched before the loop because the deciding letter can come later: in "mm:ss" the m is met
  // before the s that makes it minutes.
  bool time_letters = code.find_first_of("hHsS") != std::string_view::npos;
  enum { Plain, Escape, Quoted, Bracket } state = Plain;
  // Characters that are quoted, bracketed or escaped decide nothing, so "0 \d" is no date. Each
  // continue below belongs to this loop, which leaves the tests after the switch to plain
  // characters. The first section of the code settles the answer, since a semicolon ends the
  // search.
  for (char raw : code) {
    char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
    switch (state) {
      case Escape: state = Plain; continue;
      case Quoted: if (c == '"') state = Plain; continue;
      case Bracket: if (c == ']') state = Plain; continue;
      case Plain: break;
    }
    if (c == '"') state = Quoted;
    else if (c == '[') state = Bracket;
    else if (c == '\\') state = Escape;
    else if (c == ';') return false;
    else if (c == 'd' || c == 'y') return true;
    else if (c == 'm') return !time_letters;
  }
  return false;
}

namespace {

// A number format that shows no more than the number itself: General, the
// plain integer and fixed-point forms, and text.
bool plain_format(int64_t id, std::string_view code, bool custom) {
  if (!custom) return id == 0 || id == 1 || id == 2 || id == 49;
  if (code == "General" || code == "@") return true;
  if (code.empty() || code[0] != '0') return false;
  // Walks one zero, an optional point and more zeros, then asks whether the code is used up:
  // "0.00" ends at its length of 4 and is plain, while "0%" stops at 1 and is not.
  size_t i = 1;
  if (i < code.size() && code[i] == '.') ++i;
  while (i < code.size() && code[i] == '0') ++i;
  return i == code.size() && code != "0.";
}

// An element's children written out, less those named `skip`: two fonts
// that write the same differ in nothing the import would keep.
std::string written(const Value& e, std::string_view skip) {
  // Goes one level deep, writing names and attributes in document order, so the same settings in
  // another order count as a difference.
  std::string out;
  for (const Value& c : children(e)) {
    if (!is_element(c) || name_of(c) == skip) continue;
    out += std::string(name_of(c)) + "(";
    for (const Value& pair : records::xml_element::attributes_of(c).items())
      out += std::string(records::xml_attribute::name_of(pair).text_view()) + "=" +
             std::string(records::xml_attribute::value_of(pair).text_view()) + ";";
    out += ")";
  }
  return out;
}

}  // namespace

// Both results are indexed by the position of the x:xf, which is what a cell's style number refers
// to. Entries are appended to losses without clearing it, so it has to arrive empty for the
// indexes to match. A null losses skips that work.
std::vector<bool> f_vxi_date_styles(const Value& parts, const Value& relationships, std::vector<uint8_t>* losses) {
  std::vector<bool> out;
  Value root = f_vdi_related_xml(parts, relationships, T("styles"));
  if (!is_element(root)) return out;
  std::vector<std::pair<int64_t, bool>> custom;
  std::vector<std::pair<int64_t, std::string>> codes;
  if (const Value* formats = child(root, "x:numFmts"))
    for (const Value* f : children_named(*formats, "x:numFmt")) {
      // A format without an id gets -1 whereas an x:xf without one gets 0, so the two do not match
      // each other by accident.
      custom.emplace_back(int_of(attr(*f, "numFmtId"), -1), f_vxi_date_code(attr(*f, "formatCode")));
      if (losses) codes.emplace_back(int_of(attr(*f, "numFmtId"), -1), std::string(attr(*f, "formatCode")));
    }
  const Value* xfs = child(root, "x:cellXfs");
  if (!xfs) return out;
  // Fonts that differ from the default in more than boldness, fills with a
  // pattern, borders with a line: what a cell shows that the import drops.
  std::vector<bool> fonts, fills, borders;
  if (losses) {
    std::string first;
    if (const Value* list = child(root, "x:fonts"))
      for (const Value* f : children_named(*list, "x:font")) {
        std::string w = written(*f, "x:b");
        // The first font serves as the default the others are compared with, so entry 0 is never
        // flagged.
        if (fonts.empty()) first = w;
        fonts.push_back(w != first);
      }
    if (const Value* list = child(root, "x:fills"))
      for (const Value* f : children_named(*list, "x:fill")) {
        const Value* pattern = child(*f, "x:patternFill");
        std::string_view type = pattern ? attr(*pattern, "patternType") : std::string_view("none");
        // fills.size() is the index about to be added, so entries 0 and 1 are never flagged: Excel
        // reserves them for no fill and its gray125 pattern.
        fills.push_back(fills.size() >= 2 && (child(*f, "x:gradientFill") || (type != "none" && !type.empty())));
      }
    if (const Value* list = child(root, "x:borders"))
      for (const Value* b : children_named(*list, "x:border")) {
        bool line = false;
        for (const Value& side : children(*b))
          if (is_element(side) && !attr(side, "style").empty() && attr(side, "style") != "none") line = true;
        borders.push_back(line);
      }
  }
  // An index outside the list counts as not flagged, so a style pointing at no font, fill or
  // border reports no loss for it.
  auto flagged = [](const std::vector<bool>& list, int64_t i) {
    return i >= 0 && static_cast<size_t>(i) < list.size() && list[static_cast<size_t>(i)];
  };
  rt::Budget work = rt::Budget::unbounded();
  for (const Value* xf : children_named(*xfs, "x:xf")) {
    int64_t id = int_of(attr(*xf, "numFmtId"), 0);
    // The loop below has no early exit, so a custom format replaces the built-in answer and the
    // last of several with one id wins. Id 14 redefined as "0.00" is therefore no date.
    bool date = built_in_date(id);
    for (const auto& [custom_id, flag] : custom) {
      work.spend();
      if (custom_id == id) date = flag;
    }
    // Pushed before the losses are looked at, so each x:xf has its entry in either mode.
    out.push_back(date);
    if (!losses) continue;
    uint8_t lost = 0;
    bool plain = plain_format(id, {}, false);
    for (const auto& [custom_id, code] : codes) {
      work.spend();
      if (custom_id == id) plain = plain_format(id, code, true);
    }
    if (!date && !plain) lost |= kLostNumberFormat;
    if (flagged(fonts, int_of(attr(*xf, "fontId"), 0)) || flagged(fills, int_of(attr(*xf, "fillId"), 0)) ||
        flagged(borders, int_of(attr(*xf, "borderId"), 0)))
      lost |= kLostLook;
    if (const Value* a = child(*xf, "x:alignment")) {
      std::string_view h = attr(*a, "horizontal"), v = attr(*a, "vertical");
      if (attr_true(*a, "wrapText") || attr_true(*a, "shrinkToFit") || (!h.empty() && h != "general") ||
          (!v.empty() && v != "bottom") || int_of(attr(*a, "textRotation"), 0) != 0 || int_of(attr(*a, "indent"), 0) != 0)
        lost |= kLostAlignment;
    }
    losses->push_back(lost);
  }
  return out;
}

// ---- Numbers and dates -----------------------------------------------------------

// The runtime's division and remainder take no negative dividend: the zeros
// come off the magnitude, and the sign goes back on.
Decimal f_vxi_trimmed(const Decimal& d) {
  // Only zeros after the decimal point go: 1500 at scale 2 becomes 150 at scale 1, then 15 at
  // scale 0, while 100 at scale 0 stays as it is.
  Decimal out{magnitude(d.unscaled), d.scale};
  const Value ten = Value::native(10);
  while (out.scale > 0 && !is_zero(out.unscaled) && is_zero(rt::r_mod(out.unscaled, ten))) {
    out.unscaled = rt::r_div(out.unscaled, ten);
    --out.scale;
  }
  // The loop leaves zero alone, so 0.000 gets its scale of 0 here.
  if (out.scale > 0 && is_zero(out.unscaled)) out.scale = 0;
  if (rt::is_negative(d.unscaled)) out.unscaled = rt::negate(out.unscaled);
  return out;
}

// Counts significant digits over the whole number, before and after the point. A number that
// already fits comes back unchanged, with its trailing zeros.
Decimal f_vxi_fifteen(const Decimal& d) {
  int64_t small = 0;
  if (rt::to_int64(d.unscaled, small) && small < 1'000'000'000'000'000 && small > -1'000'000'000'000'000) return d;
  size_t k = digit_count(d.unscaled);
  if (k <= 15) return d;
  int64_t drop = static_cast<int64_t>(k) - 15;
  // For 0.30000000000000004 the unscaled value has 17 digits at scale 17: two are dropped, leaving
  // 300000000000000 at scale 15, which is trimmed to 3 at scale 1, or 0.3.
  Value rounded = round_quotient(magnitude(d.unscaled), pow10(drop), Rounding::HalfUp);
  if (rt::is_negative(d.unscaled)) rounded = rt::negate(rounded);
  int64_t scale = d.scale - drop;
  if (scale >= 0) return f_vxi_trimmed(Decimal{rounded, scale});
  // More digits were dropped than stood after the point, so zeros fill the places again:
  // 12345678901234567 rounds to 123456789012346 at scale -2 and becomes 12345678901234600.
  return Decimal{rt::r_mul(rounded, pow10(-scale)), 0};
}

// An empty result means the serial is no date, and f_vxi_read_cell then keeps the cell as a
// number.
std::string f_vxi_serial_date(ImportWorkbook& workbook, const Decimal& n, const CellPlace& at) {
  Value days = n.unscaled;
  if (n.scale > 0) {
    days = rescale(n, 0, Rounding::Down).unscaled;
    // Scaling the whole days back up shows whether a fraction was cut: 45000.5 gives 450000
    // against 450005 and is noted, 45000.0 is not.
    if (!rt::deep_equal(rt::r_mul(days, pow10(n.scale)), n.unscaled)) workbook.notices.add_at(kTimesOfDay, at);
  }
  int64_t d = 0;
  // Days beyond any calendar year 9999 are no dates of Excel's either.
  if (!rt::to_int64(days, d) || d > 3'000'000 || d < -3'000'000) return {};
  // f_ss_date_text counts from 1970-01-01, which is serial 24107 in the 1904 system. Serial 0 is
  // 1904-01-01 there, so zero needs no refusal as it does below.
  if (workbook.date1904) return std::string(f_ss_date_text(Value::native(d - 24107)).text_view());
  // Excel's 1900 system counts a 29 February 1900 that never existed as serial 60. Serials before
  // it therefore need an offset one smaller: 59 gives 1900-02-28 and 61 gives 1900-03-01, two
  // neighbouring days.
  if (d < 1 || d == 60) return {};
  return std::string(f_ss_date_text(Value::native(d < 60 ? d - 25568 : d - 25569)).text_view());
}

std::string f_vxi_iso_date(ImportWorkbook& workbook, std::string_view text, const CellPlace& at) {
  if (text.size() < 10) return {};
  std::string_view head = text.substr(0, 10);
  if (rt::r_length(f_ss_date(Value::list({T("date"), T(head)}))).as_native() != 3) return {};
  // Whatever follows the first ten bytes counts as a time of day, so "2024-03-05T00:00:00" is
  // noted even though it is midnight.
  if (text.size() > 10) workbook.notices.add_at(kTimesOfDay, at);
  return std::string(head);
}

std::string f_vxi_error(ImportWorkbook& workbook, std::string_view text) {
  if (text == "#DIV/0!") return "div-zero";
  if (text == "#N/A") return "na";
  if (text == "#NUM!") return "num";
  if (text == "#VALUE!") return "value";
  workbook.notices.add("Excel errors Velmar does not have (such as #REF! and #NAME?) are imported as #VALUE!");
  return "value";
}

Value f_vxi_number_node(const Decimal& d) {
  // Whole numbers become integer nodes, so a decimal node has a scale other than 0.
  if (d.scale == 0) return node::integer(d.unscaled);
  // A sheet holds decimals by the hundred thousand: the texts of their tag
  // and of their common exponents are made once (immortal, so any thread
  // may share them) rather than for every node.
  constexpr int64_t kSharedExponents = 32;
  static const Value& tag = node::interned(std::to_string(node::kTagDecimal));
  static const std::vector<const Value*> exponents = [] {
    std::vector<const Value*> out;
    for (int64_t scale = 1; scale <= kSharedExponents; ++scale) out.push_back(&node::interned(std::to_string(-scale)));
    return out;
  }();
  // Entry scale - 1 holds the text of -scale, so 1.25, unscaled 125 at scale 2, uses entry 1,
  // "-2". Scales outside the shared range build their own exponent.
  if (d.scale < 1 || d.scale > kSharedExponents) return node::decimal(Value::integer(-d.scale), d.unscaled);
  Value exponent = Value::list({node::kind_text(node::NodeKind::Int), *exponents[static_cast<size_t>(d.scale - 1)]});
  return node::tagged(tag, node::seq({std::move(exponent), node::integer(d.unscaled)}));
}

// ---- Cells -----------------------------------------------------------------------

bool f_vxi_read_cell(ImportWorkbook& workbook, const CellXml& c, const CellPlace& at, SharedFormulas& shared,
                     ImportCell& out) {
  // Returns false for a cell with neither a value nor a formula, whatever its style. The formula
  // is read before the value because the steps below depend on whether there is one.
  const int64_t column = at.column, row = at.row;
  std::string_view t = c.t;
  int64_t style = int_of(c.s, 0);
  const std::string& v = c.v;
  bool has_value = c.has_v;
  // Clears what an earlier cell may have left in out, since not every branch sets every field.
  out = ImportCell{};
  out.column = column;
  out.row = row;
  if (c.has_f) out.formula = cell_formula(workbook, c, column, row, shared);

  if (t == "s") {
    out.kind = "text";
    // A missing or unreadable index becomes -1, and an index outside the list gives empty text, so
    // the cell is kept.
    int64_t index = int_of(v, -1);
    out.value = index >= 0 && static_cast<size_t>(index) < workbook.shared_strings.size()
                    ? workbook.shared_strings[static_cast<size_t>(index)]
                    : T("");
  } else if (t == "inlineStr") {
    out.kind = "text";
    out.value = T(c.inline_string.is_null() ? std::string() : f_vxi_rich_text(workbook, c.inline_string));
    // Inline text does not come from the value element, so has_v says nothing about it; without
    // this line the cell would be dropped or turned blank below.
    has_value = true;
  } else if (t == "str") {
    out.kind = "text";
    out.value = T(f_vxi_unescape(workbook, v));
  } else if (t == "b") {
    out.kind = "boolean";
    out.value = Value::boolean(v == "1" || v == "true");
  } else if (t == "e") {
    out.kind = "error";
    out.value = T(f_vxi_error(workbook, v));
  } else if (t == "d") {
    std::string date = f_vxi_iso_date(workbook, v, at);
    out.kind = "date";
    out.value = T(date);
    if (date.empty()) {
      // An empty date is no value of the vocabulary: the text is kept.
      workbook.notices.add("Dates written as text that are no dates are imported as text");
      out.kind = "text";
      out.value = T(f_vxi_unescape(workbook, v));
    }
  } else {
    // Takes cells with no type and those whose type matches none of the names above.
    Decimal n;
    NumberRead read = has_value ? f_vxi_decimal(v, n) : NumberRead::Unreadable;
    if (read == NumberRead::OutOfRange) {
      // A double ends near 1E308: such a text is no number Excel wrote.
      workbook.notices.add("Numbers beyond Excel's range are imported as #NUM!");
      out.kind = "error";
      out.value = T("num");
    } else if (read != NumberRead::Ok) {
      // Text that is no number counts as no value at all: the cell is dropped, or becomes blank if
      // it has a formula.
      has_value = false;
    } else {
      // The notice below is limited to cells without a formula; formula results are rounded to 15
      // digits as well, but without a word. The date conversion further down works from n, not
      // from the rounded r.
      Decimal r = f_vxi_fifteen(n);
      if (!out.formula && compare(r, n) != 0)
        workbook.notices.add("Numbers stored with more than Excel's 15 significant digits are read at 15");
      out.kind = "number";
      out.value = decimal_value(r);
      if (style >= 0 && static_cast<size_t>(style) < workbook.date_styles.size() &&
          workbook.date_styles[static_cast<size_t>(style)]) {
        std::string d = f_vxi_serial_date(workbook, n, at);
        if (!d.empty()) {
          out.kind = "date";
          out.value = T(d);
        }
      }
    }
  }
  // Overrides the kind set above, so a text or boolean cell without a value also ends here. With a
  // formula it stays as "blank", which the column reader uses to recognise formulas stored without
  // results.
  if (!has_value) {
    if (!out.formula) return false;
    out.kind = "blank";
    out.value = T("");
  }
  // Comes last because it needs the final kind: a number format is reported as lost only if the
  // cell is still a number, not when it became a date, text or error.
  if (style >= 0 && static_cast<size_t>(style) < workbook.style_losses.size()) {
    uint8_t lost = workbook.style_losses[static_cast<size_t>(style)];
    if ((lost & kLostNumberFormat) && out.kind == "number")
      workbook.notices.add("Number formats such as currency, percentages and thousands separators are not imported");
    if (lost & kLostLook) workbook.notices.add("Fonts, colours, fills and borders are not imported");
    if (lost & kLostAlignment) workbook.notices.add("Text wrapping and alignment are not imported");
  }
  return true;
}

}  // namespace velmar::xlsx
