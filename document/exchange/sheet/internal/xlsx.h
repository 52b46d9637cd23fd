// The steps of the xlsx import and export that their files share: element
// access over the XML reader's trees by views, the cell reader, the layout
// and keys of a sheet, and the export model with its worksheet writer. The
// folder's callers use document/exchange/sheet/sheet.h only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/exchange/sheet/excel_formulas.h"
#include "document/exchange/sheet/formulas.h"
#include "document/records/xml.h"
#include "value/budget.h"
#include "value/value.h"

namespace velmar::xlsx {

// ---- Elements --------------------------------------------------------------------

inline bool is_element(const rt::Value& n) { return records::xml_element::is(n); }
inline std::string_view name_of(const rt::Value& e) { return records::xml_element::name_of(e).text_view(); }
inline const rt::ValueList& children(const rt::Value& e) { return records::xml_element::children_of(e).items(); }
// Over a temporary, readers copy out and what would point into it is refused.
const rt::ValueList& children(const rt::Value&& e) = delete;
std::string_view attr(const rt::Value& e, std::string_view name);
bool has_attr(const rt::Value& e, std::string_view name);
// Whether the attribute is "1" or "true", as the file formats spell a true flag.
bool attr_true(const rt::Value& e, std::string_view name);
// The first child element of that name, or nullptr.
const rt::Value* child(const rt::Value& e, std::string_view name);
const rt::Value* child(const rt::Value&& e, std::string_view name) = delete;
std::vector<const rt::Value*> children_named(const rt::Value& e, std::string_view name);
// All text beneath a node.
std::string text_of(const rt::Value& node);
// f_vdi_int over a view; a number beyond 64 bits gives the extreme of its sign.
int64_t int_of(std::string_view text, int64_t fallback);
// f_vxi_address over a view (a code point above 127 reads as no letter or digit).
std::pair<int64_t, int64_t> address_of(std::string_view text);

// ---- Cells -----------------------------------------------------------------------

std::vector<rt::Value> f_vxi_shared_strings(ImportWorkbook& workbook, const rt::Value& relationships);
std::string f_vxi_rich_text(ImportWorkbook& workbook, const rt::Value& element);
std::string f_vxi_unescape(ImportWorkbook& workbook, std::string_view text);
// By cell style number: whether the style shows a date; with `losses`, also
// what of the style the import drops (kLost* bits).
std::vector<bool> f_vxi_date_styles(const rt::Value& parts, const rt::Value& relationships,
                                    std::vector<uint8_t>* losses = nullptr);
bool f_vxi_date_code(std::string_view code);
struct SharedFormulas {
  std::vector<std::pair<std::string, std::shared_ptr<const FormulaTree>>> entries;
};
// A worksheet cell as its element holds it: its first attributes r, t and
// s, all text beneath its first v child and beneath its first f child with
// that f's t and si, and its first is child as a tree (null when none).
struct CellXml {
  std::string r, t, s;
  bool has_v = false, has_f = false;
  std::string v, f_type, f_si, f_text;
  rt::Value inline_string;
};
// false when the element holds neither a value nor a formula.
bool f_vxi_read_cell(ImportWorkbook& workbook, const CellXml& c, const CellPlace& at, SharedFormulas& shared,
                     ImportCell& out);

// The rows and cells of one worksheet as they are read, in document order,
// into the sheet's cells and row index. Rows outside Excel's 1..1,048,576
// and cells past column XFD are left out with a notice.
class SheetCells {
 public:
  SheetCells(ImportWorkbook& workbook, ImportSheet& sheet) : workbook_(workbook), sheet_(sheet) {}
  void row(std::string_view r);
  void cell(const CellXml& c);
  // Puts the cells in row order, keeps the first of two at one place and
  // builds the row index.
  void finish();

 private:
  ImportWorkbook& workbook_;
  ImportSheet& sheet_;
  SharedFormulas shared_;
  int64_t previous_ = 0, rows_ = 0, number_ = 0, column_ = 0;
  bool skipping_ = false, ordered_ = true;
  rt::Budget work_ = rt::Budget::unbounded();
};

// Reads a worksheet part in one pass: the rows and cells of its first
// sheetData into `cells`, the rest of the part into the tree it returns
// (its root element, with that sheetData left empty). Refuses and replaces
// as f_vxp_parse does.
rt::Value f_vxi_stream_sheet(std::string_view text, SheetCells& cells);
// The same reading over the root of a parsed worksheet part.
void f_vxi_tree_sheet(const rt::Value& root, SheetCells& cells);
Decimal f_vxi_fifteen(const Decimal& d);
Decimal f_vxi_trimmed(const Decimal& d);
// Both name the cell in the notice when a time of day is lost.
std::string f_vxi_serial_date(ImportWorkbook& workbook, const Decimal& n, const CellPlace& at);
std::string f_vxi_iso_date(ImportWorkbook& workbook, std::string_view text, const CellPlace& at);
std::string f_vxi_error(ImportWorkbook& workbook, std::string_view text);
rt::Value f_vxi_number_node(const Decimal& d);

// The vocabulary check of a converted workbook, as f_vdi_require_vocabulary
// with the import's sentence, reading each column's values once per form.
void f_vxi_require_vocabulary(const rt::Value& document);

// ---- Layout and keys -------------------------------------------------------------

bool f_vxi_read_table(ImportWorkbook& workbook, const std::string& part, ExcelTable& out);
void f_vxi_structure(ImportWorkbook& workbook, ImportSheet& sheet);
int64_t f_vxi_header_row(const ImportSheet& sheet);
void f_vxi_names(ImportWorkbook& workbook);
std::string f_vxi_slug(std::string_view text);
std::string f_vxi_column_letters(int64_t column);
std::string f_vxi_cell_type(const PlacedCell& placed, std::string_view hint);

// ---- Export ----------------------------------------------------------------------

struct StyleEntry {
  std::string key, code;
  bool bold = false;
};
using StyleRegistry = std::vector<StyleEntry>;

using ExportModel = std::vector<ExportSheet>;

ExportModel f_vxl_model(const rt::Value& subject, std::vector<std::string>& notices);
std::string f_vxl_sheet_name(const std::string& title, int64_t position, std::vector<std::string>& used);
// Moves single cells that the import would read as one more data row.
void f_vxl_keep_cells_apart(ExportModel& model, int64_t scale, const std::string& rounding,
                            std::vector<std::string>& notices);
std::string f_vxl_sheet(const ExportModel& model, size_t sheet, int64_t scale, const std::string& rounding,
                        StyleRegistry& registry, std::vector<std::string>& notices);
std::string f_vxl_styles(const StyleRegistry& registry);
size_t f_vxl_style(StyleRegistry& registry, const std::string& key, const std::string& code, bool bold);
size_t f_vxl_number_style(StyleRegistry& registry, int64_t scale, const std::string& unit);
std::string f_vxl_text(std::string_view text);

}  // namespace velmar::xlsx
