// Fuzzes the docx import and, over what it imports, the docx export. The
// input is up to four parts separated by NUL bytes: the main part, the
// styles, the numbering and the footnotes of a package whose relationships
// name them all. An import either fails with one of the reader's or the
// importer's own sentences or gives a document that passed the vocabulary
// check (a vocabulary failure is a fault of the import); its export then
// writes parts the XML reader reads back, and importing that export again
// succeeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/exchange/package/xml.h"
#include "document/exchange/word/word.h"
#include "document/records/generated/values.h"
#include "document/records/word_import.h"
#include "fuzz/support/package_input.h"
#include "value/runtime.h"

namespace {

using rt::Value;
Value T(std::string_view s) { return Value::text(s); }

bool known_refusal(std::string_view m) {
  return fuzz_support::xml_refusal(m) || m == "This Word file has no document body" || m == "This Word file nests tables too deeply to import" || m == "This Word file nests its content too deeply to import" || m == "This Word file is too large to import";
}

using fuzz_support::relationship;

Value package(const std::vector<std::string_view>& pieces) {
  static const char* kNames[] = {"word/document.xml", "word/styles.xml", "word/numbering.xml", "word/footnotes.xml"};
  const std::string rels_open = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  rt::ValueList rows{
      Value::list({T("_rels/.rels"), T(rels_open + relationship("r", "officeDocument", "word/document.xml") + "</Relationships>")}),
      Value::list({T("word/_rels/document.xml.rels"),
                   T(rels_open + relationship("s", "styles", "styles.xml") + relationship("n", "numbering", "numbering.xml") +
                     relationship("f", "footnotes", "footnotes.xml") + relationship("i", "image", "media/p.png") +
                     relationship("h", "hyperlink", "https://example.test/") + "</Relationships>")}),
      Value::list({T("word/media/p.png"), T(""), T("89504e470d0a1a0a"), T(std::string(64, '0'))}),
  };
  return fuzz_support::with_pieces(std::move(rows), kNames, pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> pieces = fuzz_support::pieces(data, size, 4);
  if (!fuzz_support::utf8_pieces(pieces)) return 0;
  Value imported;
  try {
    imported = velmar::f_vdi_import(package(pieces), T("2026-01-02"), T("fuzz.docx"));
  } catch (const rt::ArgumentError& e) {
    if (!known_refusal(e.message())) std::abort();
    return 0;
  }
  Value exported = velmar::f_vxd_export(velmar::records::import_result::document(imported), T("report"));
  rt::ValueList rows;
  const Value parts = rt::r_list(rt::r_get(exported, Value::native(velmar::rec::export_result::kContent)));
  for (const Value& part : parts.items()) {
    if (rt::r_length(part).as_native() == 3) {  // a picture: [name, hex, "hex"]
      namespace pp = velmar::rec::package_part;
      rows.push_back(Value::list({rt::r_get(part, Value::native(pp::kPath)), T(""), rt::r_get(part, Value::native(pp::kContent)),
                                  T(std::string(64, '0'))}));
      continue;
    }
    velmar::f_vxp_parse(rt::r_get(part, Value::native(velmar::rec::package_part::kContent)));  // every written part reads back
    rows.push_back(part);
  }
  velmar::f_vdi_import(Value::list(std::move(rows)), T("2026-01-02"), T("again.docx"));
  return 0;
}
