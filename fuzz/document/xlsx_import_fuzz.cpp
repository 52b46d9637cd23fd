// Fuzzes the xlsx import and, over what it imports, the xlsx export. The
// input is up to four parts separated by NUL bytes: a worksheet, the shared
// strings, the styles and a table part of a package whose relationships
// name them all. An import either fails with one of the reader's or the
// importer's own sentences or gives a document that passed the vocabulary
// check (a vocabulary or consistency failure is a fault of the import); its
// export then writes parts the XML reader reads back, and importing that
// export again succeeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/exchange/package/xml.h"
#include "document/exchange/sheet/sheet.h"
#include "document/records/generated/values.h"
#include "fuzz/support/package_input.h"
#include "value/runtime.h"

namespace {

using rt::Value;
Value T(std::string_view s) { return Value::text(s); }

bool known_refusal(std::string_view m) {
  return fuzz_support::xml_refusal(m) || m == "This Excel workbook is too large to import" || m == "This Excel workbook has no worksheets";
}

using fuzz_support::relationship;

Value package(const std::vector<std::string_view>& pieces) {
  static const char* kNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                 "xl/tables/table1.xml"};
  const std::string open = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  rt::ValueList rows{
      Value::list({T("_rels/.rels"), T(open + relationship("r", "officeDocument", "xl/workbook.xml") + "</Relationships>")}),
      Value::list({T("xl/workbook.xml"),
                   T("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                     "<sheet name=\"Sales\" sheetId=\"1\" r:id=\"s\"/></sheets></workbook>")}),
      Value::list({T("xl/_rels/workbook.xml.rels"),
                   T(open + relationship("s", "worksheet", "worksheets/sheet1.xml") +
                     relationship("ss", "sharedStrings", "sharedStrings.xml") + relationship("st", "styles", "styles.xml") +
                     "</Relationships>")}),
      Value::list({T("xl/worksheets/_rels/sheet1.xml.rels"),
                   T(open + relationship("t", "table", "../tables/table1.xml") + "</Relationships>")}),
  };
  return fuzz_support::with_pieces(std::move(rows), kNames, pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> pieces = fuzz_support::pieces(data, size, 4);
  if (!fuzz_support::utf8_pieces(pieces)) return 0;
  Value imported;
  try {
    imported = velmar::f_vxi_import(package(pieces), T("2026-01-02"), T("fuzz.xlsx"));
  } catch (const rt::ArgumentError& e) {
    // A sheet part that is missing or empty leaves the workbook without sheets.
    if (!known_refusal(e.message())) {
      std::fprintf(stderr, "unexpected refusal: %s\n", e.message().c_str());
      std::abort();
    }
    return 0;
  }
  Value document = rt::r_get(imported, Value::native(velmar::rec::import_answer::kDocument));
  Value exported = velmar::f_vxl_export(document, T("spreadsheet"));
  rt::ValueList rows;
  const Value parts = rt::r_list(rt::r_get(exported, Value::native(velmar::rec::export_result::kContent)));
  for (const Value& part : parts.items()) {
    velmar::f_vxp_parse(rt::r_get(part, Value::native(velmar::rec::package_part::kContent)));  // every written part reads back
    rows.push_back(part);
  }
  velmar::f_vxi_import(Value::list(std::move(rows)), T("2026-01-02"), T("again.xlsx"));
  return 0;
}
