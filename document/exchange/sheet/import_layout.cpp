// Which block of a sheet becomes columns (its first Excel Table, or a header
// row of texts and the rows below it), which of its Excel columns become
// typed spreadsheet columns with at most one shared formula, where every
// other cell goes as a single cell, and the keys of sheets, columns and
// cells. What does not fit stays as single cells or values, with a notice.
//
// Bounds: a table's range is cut where it would give more than
// kImportTableCells cells past the sheet's last row with cells; every other
// loop runs over cells that were read.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "document/exchange/package/package.h"
#include "document/exchange/sheet/internal/xlsx.h"
#include "value/budget.h"
#include "value/runtime.h"
#include "value/utf8.h"

namespace velmar::xlsx {

using rt::Value;

namespace {

// Cells of a table layout (data rows × columns) that lie below every row
// holding cells; beyond it the range is cut to the sheet's rows.
constexpr int64_t kImportTableCells = 10'000'000;
// Cells of one sheet's columns (data rows × columns), each a value node of
// the document: checked before the columns are read.
constexpr int64_t kImportLayoutCells = 30'000'000;

// The column's cells are changed in place (numbers spelled as text).
ImportCell* cell_at(ImportSheet& sheet, int64_t column, int64_t row) {
  return const_cast<ImportCell*>(f_vxi_cell_at(sheet, column, row));
}

int64_t row_count(const ImportSheet& sheet) { return static_cast<int64_t>(sheet.row_index.size()); }

bool plain_text(const ImportCell* c) { return c->kind == "text" && !c->formula; }

// A header row's columns, asked of every cell of the rows below it.
std::unordered_set<int64_t> header_set(const ImportSheet& sheet, int64_t row) {
  std::vector<int64_t> columns = f_vxi_header_columns(sheet, row);
  return {columns.begin(), columns.end()};
}

bool rows_blank(const std::vector<ImportCell*>& cells) {
  return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const ImportCell* c) { return c && c->kind == "blank"; });
}

struct Candidate {
  int64_t column;
  std::string header;
};

bool read_column(ImportWorkbook& workbook, ImportSheet& sheet, const Candidate& candidate, int64_t first,
                 int64_t last, ImportColumn& out) {
  std::vector<ImportCell*> cells;
  std::vector<std::string> kinds;
  // The distinct spellings, up to three: the rules below ask only for one,
  // two or more than two.
  std::vector<std::string> spellings;
  std::vector<std::string> row_spelling;  // per row, "" without a formula
  std::shared_ptr<const FormulaTree> first_tree;
  bool every_row = true;
  const FormulaTree* last_tree = nullptr;
  std::string last_spelling;
  for (int64_t row = first; row <= last; ++row) {
    ImportCell* c = cell_at(sheet, candidate.column, row);
    cells.push_back(c);
    if (c && c->kind != "blank" && c->kind != "error" &&
        std::find(kinds.begin(), kinds.end(), c->kind) == kinds.end())
      kinds.push_back(c->kind);
    if (!c || !c->formula) {
      every_row = false;
      row_spelling.emplace_back();
      continue;
    }
    if (!first_tree) first_tree = c->formula;
    // Shared formulas share their tree: spell each tree once.
    if (c->formula.get() != last_tree) {
      last_tree = c->formula.get();
      last_spelling = f_vxi_spell(last_tree);
    }
    if (spellings.size() < 3 && std::find(spellings.begin(), spellings.end(), last_spelling) == spellings.end())
      spellings.push_back(last_spelling);
    row_spelling.push_back(last_spelling);
  }
  if (kinds.size() == 2 && (kinds[0] == "text" || kinds[1] == "text")) {
    std::string other = kinds[0] == "text" ? kinds[1] : kinds[0];
    if (f_vxi_spelled_values(cells, other)) {
      workbook.notices.add("Numbers and dates stored as text in a column of them are read as values");
      kinds = {other};
    }
  }
  if (kinds.size() > 1) {
    workbook.notices.add("Columns mixing numbers, text, dates or true/false are imported as single cells");
    return false;
  }
  out = ImportColumn{};
  out.column = candidate.column;
  out.header = candidate.header;
  out.kind = kinds.empty() ? "text" : kinds[0];

  out.formula = first_tree;
  size_t rows = cells.size();
  if (spellings.size() == 2 && every_row && rows >= 3) {
    const std::string& second = row_spelling[1];
    bool rest = row_spelling[0] != second;
    for (size_t i = 2; i < rows && rest; ++i) rest = row_spelling[i] == second;
    if (rest) {
      out.formula = cells[1]->formula;
      out.first_row_differs = true;
      spellings = {second};
    }
  }
  if (spellings.size() > 1 || (spellings.size() == 1 && !every_row)) {
    workbook.notices.add("Columns whose rows hold different formulas keep their values");
    out.formula = nullptr;
  }
  // Formulas without stored values (as openpyxl writes them) leave the type
  // to the translation.
  if (out.formula && kinds.empty() && rows_blank(cells)) out.kind.clear();
  return true;
}

void place_cells(ImportWorkbook& workbook, ImportSheet& sheet) {
  SheetLayout& layout = sheet.layout;
  const int64_t header = layout.header_row, first = layout.first_row, n = layout.rows;
  std::unordered_set<int64_t> columns;
  for (const ImportColumn& c : layout.columns) columns.insert(c.column);
  int64_t last_used = n - 1;
  std::vector<const ImportCell*> aside;
  for (const ImportCell& cell : sheet.cells) {
    bool in_columns = columns.contains(cell.column);
    if (in_columns && cell.row >= first && cell.row < first + n) continue;
    if (in_columns && cell.row == header) continue;
    if (cell.row >= first) {
      PlacedCell placed;
      placed.column = cell.column;
      placed.row = cell.row;
      placed.position = cell.row - first;
      placed.cell = cell;
      layout.cells.push_back(std::move(placed));
      last_used = std::max(last_used, cell.row - first);
    } else {
      aside.push_back(&cell);
    }
  }
  for (const ImportCell* cell : aside) {
    PlacedCell placed;
    placed.column = cell->column;
    placed.row = cell->row;
    placed.position = last_used + 2 + cell->row;
    placed.cell = *cell;
    layout.cells.push_back(std::move(placed));
  }
  if (!aside.empty())
    workbook.notices.add(
        "Cells above a sheet's table are moved below it, because Velmar draws a sheet's columns from its first row");
  f_vxi_index_cells(layout);
}

}  // namespace

// ---- Excel Tables ----------------------------------------------------------------

bool f_vxi_read_table(ImportWorkbook& workbook, const std::string& part, ExcelTable& out) {
  Value root = f_vxp_parse(f_vdi_part(workbook.parts, Value::text(part)));
  std::string_view ref = attr(root, "ref");
  size_t colon = ref.find(':');
  if (colon == std::string_view::npos || ref.find(':', colon + 1) != std::string_view::npos) return false;
  auto [c1, r1] = address_of(ref.substr(0, colon));
  auto [c2, r2] = address_of(ref.substr(colon + 1));
  if (c1 < 0 || r1 < 0 || c2 < 0 || r2 < 0) return false;
  out = ExcelTable{};
  out.name = std::string(attr(root, "displayName"));
  out.first_column = c1;
  out.first_row = r1;
  out.last_column = c2;
  out.last_row = r2;
  out.header_rows = int_of(attr(root, "headerRowCount"), 1);
  out.totals_rows = int_of(attr(root, "totalsRowCount"), 0);
  if (const Value* columns = child(root, "x:tableColumns"))
    for (const Value* c : children_named(*columns, "x:tableColumn"))
      out.columns.push_back(f_vxi_unescape(workbook, attr(*c, "name")));
  if (out.totals_rows > 0) workbook.notices.add("Table total rows are imported as single cells");
  return true;
}

// ---- Layout ----------------------------------------------------------------------

int64_t f_vxi_header_row(const ImportSheet& sheet) {
  rt::Budget work = rt::Budget::unbounded();
  for (int64_t row = 0; row + 1 < row_count(sheet); ++row) {
    work.spend();
    std::vector<const ImportCell*> cells = f_vxi_row_cells(sheet, row);
    if (cells.empty() || !std::all_of(cells.begin(), cells.end(), plain_text)) continue;
    std::unordered_set<int64_t> columns = header_set(sheet, row);
    auto within = [&](const ImportCell* c) { return columns.contains(c->column); };
    std::vector<const ImportCell*> below = f_vxi_row_cells(sheet, row + 1);
    if (std::none_of(below.begin(), below.end(), within)) continue;
    bool value_below = std::any_of(below.begin(), below.end(),
                                   [&](const ImportCell* c) { return within(c) && !plain_text(c); });
    bool labels = cells.size() >= 2 && std::all_of(below.begin(), below.end(), within);
    if (value_below || labels) return row;
  }
  return -1;
}

void f_vxi_structure(ImportWorkbook& workbook, ImportSheet& sheet) {
  int64_t header = -1, first = 0, last = -1;
  std::vector<Candidate> candidates;
  if (!sheet.excel_tables.empty()) {
    if (sheet.excel_tables.size() > 1)
      workbook.notices.add(
          "Only the first Excel Table on a sheet becomes columns; the others are imported as single cells");
    const ExcelTable& table = sheet.excel_tables[0];
    first = table.first_row;
    if (table.header_rows > 0) {
      header = table.first_row;
      first = table.first_row + 1;
    }
    last = table.last_row - table.totals_rows;
    for (size_t i = 0; i < table.columns.size(); ++i)
      candidates.push_back({table.first_column + static_cast<int64_t>(i), table.columns[i]});
    // Rows below every row with cells hold nothing: a hostile range stops there.
    int64_t width = std::max<int64_t>(1, static_cast<int64_t>(candidates.size()));
    int64_t beyond = last - std::max(first, row_count(sheet)) + 1;
    if (beyond > 0 && beyond > kImportTableCells / width) last = std::max(first, row_count(sheet)) - 1;
  } else {
    header = f_vxi_header_row(sheet);
    if (header >= 0) {
      first = header + 1;
      last = first;
      std::unordered_set<int64_t> columns = header_set(sheet, header);
      while (last + 1 < row_count(sheet) && f_vxi_row_touches(sheet, last + 1, columns) &&
             !f_vxi_totals_row(sheet, last + 1, first))
        ++last;
      for (const ImportCell* c : f_vxi_row_cells(sheet, header))
        candidates.push_back({c->column, std::string(c->value.text_view())});
    }
  }
  if (last >= first &&
      static_cast<int64_t>(candidates.size()) > kImportLayoutCells / (last - first + 1))
    rt::fail("This Excel workbook is too large to import");
  SheetLayout layout;
  for (const Candidate& candidate : candidates) {
    ImportColumn column;
    if (read_column(workbook, sheet, candidate, first, last, column)) layout.columns.push_back(std::move(column));
  }
  if (layout.columns.empty()) {
    header = -1;
    first = 0;
    last = -1;
  }
  layout.header_row = header;
  layout.first_row = first;
  layout.rows = std::max<int64_t>(0, last - first + 1);
  sheet.layout = std::move(layout);
  place_cells(workbook, sheet);
}

// ---- Keys ------------------------------------------------------------------------

std::string f_vxi_slug(std::string_view text) {
  std::u32string out;
  bool hyphen = false;
  for (char32_t c : rt::text_code_points(Value::text(text))) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(c - 'A' + 'a');
      hyphen = false;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c > 127) {
      out.push_back(c);
      hyphen = false;
    } else if (!out.empty() && !hyphen) {
      out.push_back('-');
      hyphen = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.size() > 40) out.resize(40);
  while (!out.empty() && out.back() == '-') out.pop_back();
  std::string utf8;
  for (char32_t c : out) rt::append_utf8(utf8, static_cast<uint32_t>(c));
  return utf8;
}

std::string f_vxi_column_letters(int64_t column) {
  std::string letters = f_vxl_column(column);
  for (char& c : letters) c = static_cast<char>(c - 'A' + 'a');
  return letters;
}

std::string f_vxi_cell_type(const PlacedCell& placed, std::string_view hint) {
  const std::string& kind = placed.cell.kind;
  if (kind == "number" || kind == "text" || kind == "boolean" || kind == "date") return kind;
  if (!hint.empty() && hint != "any") return std::string(hint);
  return kind == "error" ? "number" : "text";
}

void f_vxi_names(ImportWorkbook& workbook) {
  // Unique keys are looked up in a set; the list order is the keys' order.
  // Keys are never given back, so a suffix once found taken stays taken:
  // each key's search goes on from the suffix it last reached, and n cells
  // of one label cost n tries, not n²/2.
  struct Keys {
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int64_t> next_suffix;
    std::string make(const std::string& key) {
      std::string candidate = key;
      if (taken.contains(candidate)) {
        int64_t& k = next_suffix.try_emplace(key, 2).first->second;
        for (candidate = key + "-" + std::to_string(k); taken.contains(candidate);)
          candidate = key + "-" + std::to_string(++k);
      }
      taken.insert(candidate);
      return candidate;
    }
  };
  Keys sheets;
  for (size_t n = 0; n < workbook.sheets.size(); ++n) {
    ImportSheet& sheet = workbook.sheets[n];
    std::string slug = f_vxi_slug(sheet.name);
    sheet.key = sheets.make(slug.empty() ? "sheet-" + std::to_string(n + 1) : slug);
    Keys used;
    for (ImportColumn& column : sheet.layout.columns) {
      std::string key = f_vxi_slug(column.header);
      column.key = used.make(key.empty() ? "column-" + f_vxi_column_letters(column.column) : key);
    }
    for (PlacedCell& placed : sheet.layout.cells) {
      std::string key;
      if (placed.cell.kind != "text" && placed.column > 0) {
        const PlacedCell* label = f_vxi_named_cell(sheet.layout, placed.column - 1, placed.row);
        if (label && label->cell.kind == "text" && !label->cell.formula) key = f_vxi_slug(label->cell.value.text_view());
      }
      if (key.empty()) key = f_vxi_column_letters(placed.column) + std::to_string(placed.row + 1);
      placed.key = used.make(key);
    }
  }
}

}  // namespace velmar::xlsx
