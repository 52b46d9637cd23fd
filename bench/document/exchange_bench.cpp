// Reading the main part of a long word-processing document: about 200 pages
// of paragraphs with formatted runs, references and a table every page,
// the size that the docx import must read well within a second.
#include <benchmark/benchmark.h>

#include <string>

#include "document/exchange/package/xml.h"
#include "value/value.h"

namespace {

std::string long_document(int pages) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
  for (int page = 0; page < pages; ++page) {
    for (int p = 0; p < 12; ++p) {
      xml += "<w:p><w:pPr><w:pStyle w:val=\"BodyText\"/><w:spacing w:after=\"120\" w:line=\"276\"/></w:pPr>";
      for (int r = 0; r < 4; ++r)
        xml += "<w:r><w:rPr><w:b w:val=\"" + std::to_string(r & 1) +
               "\"/><w:sz w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">Words of the report &amp; its "
               "findings, page " + std::to_string(page) + ". </w:t></w:r>";
      xml += "</w:p>";
    }
    xml += "<w:tbl>";
    for (int row = 0; row < 3; ++row) {
      xml += "<w:tr>";
      for (int c = 0; c < 3; ++c) xml += "<w:tc><w:p><w:r><w:t>cell &#233;</w:t></w:r></w:p></w:tc>";
      xml += "</w:tr>";
    }
    xml += "</w:tbl>";
  }
  return xml + "</w:body></w:document>";
}

void BM_XmlReadLongDocument(benchmark::State& state) {
  rt::Value text = rt::Value::text(long_document(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vxp_parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.text_view().size()));
}
BENCHMARK(BM_XmlReadLongDocument)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
