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
#include "value/value.h"

namespace velmar::xlsx {

// ---- Elements --------------------------------------------------------------------

inline bool is_element(const rt::Value& n) { return records::xml_element::is(n); }
inline std::string_view name_of(const rt::Value& e) { return records::xml_element::name_of(e).text_view(); }
inline const rt::ValueList& children(const rt::Value& e) { return records::xml_element::children_of(e).items(); }
std::string_view attr(const rt::Value& e, std::string_view name);
bool has_attr(const rt::Value& e, std::string_view name);
// The first child element of that name, or nullptr.
const rt::Value* child(const rt::Value& e, std::string_view name);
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
std::vector<bool> f_vxi_date_styles(const rt::Value& parts, const rt::Value& relationships);
bool f_vxi_date_code(std::string_view code);
struct SharedFormulas {
  std::vector<std::pair<std::string, std::shared_ptr<const FormulaTree>>> entries;
};
// false when the element holds neither a value nor a formula.
bool f_vxi_read_cell(ImportWorkbook& workbook, const rt::Value& c, int64_t column, int64_t row,
                     SharedFormulas& shared, ImportCell& out);
Decimal f_vxi_fifteen(const Decimal& d);
Decimal f_vxi_trimmed(const Decimal& d);
std::string f_vxi_serial_date(ImportWorkbook& workbook, const Decimal& n);
std::string f_vxi_iso_date(ImportWorkbook& workbook, std::string_view text);
std::string f_vxi_error(ImportWorkbook& workbook, std::string_view text);
rt::Value f_vxi_number_node(const Decimal& d);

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
std::string f_vxl_sheet(const ExportModel& model, size_t sheet, int64_t scale, const std::string& rounding,
                        StyleRegistry& registry, std::vector<std::string>& notices);
std::string f_vxl_styles(const StyleRegistry& registry);
size_t f_vxl_style(StyleRegistry& registry, const std::string& key, const std::string& code, bool bold);
size_t f_vxl_number_style(StyleRegistry& registry, int64_t scale, const std::string& unit);
std::string f_vxl_text(std::string_view text);

}  // namespace velmar::xlsx
