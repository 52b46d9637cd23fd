// Fuzzes the xlsx import and, over what it imports, the xlsx export. The
// input is up to four parts separated by NUL bytes: a worksheet, the shared
// strings, the styles and a table part of a package whose relationships
// name them all. An import either fails with one of the reader's or the
// importer's own sentences or gives a document that passed the vocabulary
// check (a vocabulary or consistency failure is a fault of the import); its
// export then writes parts the XML reader reads back, and importing that
// export again succeeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/exchange/package/xml.h"
#include "document/exchange/sheet/sheet.h"
#include "value/runtime.h"

namespace {

using rt::Value;
Value T(std::string_view s) { return Value::text(s); }

bool known_refusal(std::string_view m) {
  static constexpr std::string_view kKnown[] = {
      "This file is not well-formed XML",
      "This file holds no XML element",
      "This file nests its elements too deeply to be read",
      "This file is too large to read",
      "This Excel workbook is too large to import",
  };
  for (std::string_view k : kKnown)
    if (m == k) return true;
  return false;
}

std::string rel(const char* id, const char* type, const char* target) {
  return std::string("<Relationship Id=\"") + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type + "\" Target=\"" +
         target + "\"/>";
}

Value package(const std::vector<std::string_view>& pieces) {
  static const char* kNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                 "xl/tables/table1.xml"};
  const std::string open = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  rt::ValueList rows{
      Value::list({T("_rels/.rels"), T(open + rel("r", "officeDocument", "xl/workbook.xml") + "</Relationships>")}),
      Value::list({T("xl/workbook.xml"),
                   T("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                     "<sheet name=\"Sales\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>")}),
      Value::list({T("xl/_rels/workbook.xml.rels"),
                   T(open + rel("s", "worksheet", "worksheets/sheet1.xml") +
                     rel("ss", "sharedStrings", "sharedStrings.xml") + rel("st", "styles", "styles.xml") +
                     "</Relationships>")}),
      Value::list({T("xl/worksheets/_rels/sheet1.xml.rels"),
                   T(open + rel("t", "table", "../tables/table1.xml") + "</Relationships>")}),
  };
  for (size_t i = 0; i < pieces.size() && i < 4; ++i) rows.push_back(Value::list({T(kNames[i]), T(pieces[i])}));
  return Value::list(std::move(rows));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (pieces.size() < 4) {
    size_t nul = input.find('\0', start);
    pieces.push_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  for (std::string_view p : pieces)
    if (!rt::utf8_valid(p)) return 0;
  Value imported;
  try {
    imported = velmar::f_vxi_import(package(pieces), T("2026-01-02"), T("fuzz.xlsx"));
  } catch (const rt::ArgumentError& e) {
    // A sheet part that is missing or empty leaves the workbook without sheets.
    if (!known_refusal(e.message()) && e.message() != "This Excel workbook has no worksheets") std::abort();
    return 0;
  }
  Value document = rt::r_get(imported, Value::native(0));
  Value exported = velmar::f_vxl_export(document, T("spreadsheet"));
  rt::ValueList rows;
  const Value parts = rt::r_list(rt::r_get(exported, Value::native(1)));
  for (const Value& part : parts.items()) {
    velmar::f_vxp_parse(rt::r_get(part, Value::native(1)));  // every written part reads back
    rows.push_back(part);
  }
  velmar::f_vxi_import(Value::list(std::move(rows)), T("2026-01-02"), T("again.xlsx"));
  return 0;
}
