// The docx import of a 200-page document and the export of a document of
// 5,000 blocks, both made here: paragraphs of about fifty words with bold
// and italic runs, a heading every twenty paragraphs, a bullet list and a
// table every hundred.
#include <benchmark/benchmark.h>

#include <string>

#include "document/exchange/word/word.h"
#include "document/records/word_import.h"
#include "value/runtime.h"

namespace {

using rt::Value;
Value T(std::string_view s) { return Value::text(s); }

// The number after each word starts at i * 7 % 97 and counts up, so paragraph 1 begins "Word7
// word8" and the text repeats only after 97 paragraphs. The spaces at the run edges need
// xml:space="preserve"; without it a reader may drop them and join "bold" to its neighbours.
std::string paragraph_xml(int i) {
  std::string words;
  for (int w = 0; w < 48; ++w) words += (w ? " word" : "Word") + std::to_string((i * 7 + w) % 97);
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + words + " </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>"
         "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\"> and italic.</w:t></w:r></w:p>";
}

// About ten paragraphs make a page.
Value package(int paragraphs) {
  std::string body;
  for (int i = 0; i < paragraphs; ++i) {
    // Heading levels cycle through 1, 2 and 3: i = 0 gives Heading1, 20 gives Heading2, 40 gives
    // Heading3 and 60 gives Heading1 again. The ids must match the styles made below.
    if (i % 20 == 0)
      body += "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(1 + (i / 20) % 3) + "\"/></w:pPr><w:r><w:t>Part " +
              std::to_string(i / 20) + "</w:t></w:r></w:p>";
    // Fires at i = 50, 150, 250 and so on, which for 2,000 paragraphs makes 20 lists and 20
    // tables.
    if (i % 100 == 50) {
      for (int k = 0; k < 3; ++k)
        body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>point " +
                std::to_string(k) + "</w:t></w:r></w:p>";
      // The two grid columns match the two cells of each row, and each cell wraps its text in a
      // paragraph, as the format requires.
      body += "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>";
      for (int r = 0; r < 4; ++r) body += "<w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>";
      body += "</w:tbl>";
    }
    // Added for every i, so headings, lists and tables come on top of the requested paragraphs and
    // replace none.
    body += paragraph_xml(i);
  }
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string styles = "<w:styles " + ns + ">";
  for (int n = 1; n <= 3; ++n)
    styles += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + std::to_string(n) + "\"><w:name w:val=\"heading " +
              std::to_string(n) + "\"/><w:rPr><w:b/></w:rPr></w:style>";
  styles += "</w:styles>";
  // Each part is a pair of name and text. The root relationships lead to word/document.xml, and
  // that part's own relationships lead to styles.xml, a target relative to the word folder.
  return Value::list({
      Value::list({T("_rels/.rels"), T(rels + "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>")}),
      Value::list({T("word/_rels/document.xml.rels"), T(rels + "<Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>")}),
      Value::list({T("word/document.xml"), T("<w:document " + ns + "><w:body>" + body + "</w:body></w:document>")}),
      Value::list({T("word/styles.xml"), T(styles)}),
  });
}

// At ten paragraphs a page, 2,000 make the 200 pages. The parts are ready before the loop and
// never zipped, so unpacking is not in the time.
void BM_ImportTwoHundredPages(benchmark::State& state) {
  Value parts = package(2000);
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vdi_import(parts, T("2026-01-02"), T("long.docx")));
}
BENCHMARK(BM_ImportTwoHundredPages)->Unit(benchmark::kMillisecond);

// The import that makes the document runs once, outside the timed loop. The blocks named below add
// up to 4,943; the tables alone add 184 rows and 368 cells, which carries the total past 5,000.
void BM_ExportFiveThousandBlocks(benchmark::State& state) {
  // 4,620 paragraphs, 231 sections, 46 lists and 46 tables, with their rows
  // and cells: well over 5,000 blocks.
  Value document = velmar::records::import_result::document(velmar::f_vdi_import(package(4620), T("2026-01-02"), T("d.docx")));
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vxd_export(document, T("report")));
}
BENCHMARK(BM_ExportFiveThousandBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
