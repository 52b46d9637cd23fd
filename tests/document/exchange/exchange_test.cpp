// The exchange commands through the dispatcher: the import table, the
// download rows by subject kind (pixel art claimed by its companion), the
// text exports and every refusal of "export" and "import".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/records/generated/values.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "tests/support/documents.h"
#include "tests/support/failure.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using namespace test_support::documents;
using rt::Value;

Value T(std::string_view s) { return Value::text(s); }
Value L(std::initializer_list<Value> items) { return Value::list(items); }

Value call(const char* command, const Value& state, Value arguments) {
  return velmar::f_velmar(L({T(command), state, std::move(arguments)}));
}

// The command runs inside the closure so that its refusal can be caught, and the message is what
// comes back.
std::string failure_of(const char* command, const Value& state, const Value& arguments) {
  return test_support::failure([&] { call(command, state, arguments); });
}

// Opening answers with a step; the later commands need the state inside it.
Value opened(const Value& root) {
  return rt::item_at(call("open", Value(), L({root, Value()})), velmar::records::step::kState);
}

Value document_with(std::initializer_list<std::pair<std::string, Value>> subjects) {
  ValueList pairs;
  for (const auto& [key, subject] : subjects) pairs.push_back(entry(key, subject));
  return opened(node::map(std::move(pairs)));
}

// Joins one slot of each row with spaces, so a column of a table can be compared as a single text
// such as "tvrl xlsx csv". The slots come from the generated constants, not from numbers written
// here.
std::string texts(const Value& list, size_t slot) {
  std::string out;
  for (const Value& row : list.items()) {
    if (!out.empty()) out += ' ';
    out += rt::item_at(row, slot).text_view();
  }
  return out;
}

// Just the members that identify a database item. The download test expects such a subject to
// offer "tvrl" and nothing else.
Value database_subject() {
  return node::map({entry("version", node::integer(1)), entry("format", node::text("tavrel-pg-checkpoint")),
                    entry("identity", node::text("item-0123456789abcdef")), entry("title", node::text("Records"))});
}

TEST(Exchange, ImportTableListsEightRowsByImporter) {
  // The table needs no open document, so a null state will do.
  Value rows = call("import-formats", Value(), L({}));
  namespace in = velmar::rec::import_format;
  EXPECT_EQ(texts(rows, in::kImporter), "docx docx docx docx xlsx xlsx xlsx xlsx");
  EXPECT_EQ(texts(rows, in::kExtension), "docx docm dotx dotm xlsx xlsm xltx xltm");
  const ValueList& listed = rows.items();
  // The rows are indexed directly below, up to 5, so a shorter list has to end the test here.
  ASSERT_EQ(listed.size(), 8u);
  // Rows keep the order of the extensions above: index 5 is "xlsm" and index 1 is "docm".
  EXPECT_EQ(std::string(in::label(listed[5]).text_view()), "Excel macro-enabled workbook");
  EXPECT_EQ(std::string(in::media(listed[1]).text_view()), "application/vnd.ms-word.document.macroEnabled.12");
  // A new list each time: a caller's change does not reach the next answer.
  rt::r_append(rows, T("changed"));
  // The list from the first call now holds a ninth item. A shared table would show it here as
  // well.
  Value formats = call("import-formats", Value(), L({}));
  EXPECT_EQ(formats.items().size(), 8u);
}

TEST(Exchange, DownloadRowsFollowTheSubjectKind) {
  namespace out = velmar::rec::export_format;
  // Made before the other subjects but opened on its own further down, since the answer to
  // "new-item" is a whole document.
  Value pixel = call("new-item", Value(), L({T("pixelart"), T("Sprite"), T("2026-01-01T00:00:00.000Z")}));
  Value state = document_with({{"report", richSubject(2)},
                               {"sheet", sheetSubject(2, 2)},
                               {"drawing", newSubject("graphic", {})},
                               {"db", database_subject()}});
  // Ids and extensions are expected separately because they can differ: the format "jpeg" is saved
  // as "jpg".
  struct Case {
    const char* subject;
    const char* ids;
    const char* extensions;
  } cases[] = {
      {"report", "tvrl docx pdf md", "tvrl docx pdf md"},
      {"sheet", "tvrl xlsx csv", "tvrl xlsx csv"},
      {"drawing", "tvrl svg png jpeg", "tvrl svg png jpg"},
      {"db", "tvrl", "tvrl"},
  };
  for (const Case& c : cases) {
    Value rows = call("export-formats", state, L({T(c.subject)}));
    EXPECT_EQ(texts(rows, out::kId), c.ids) << c.subject;
    EXPECT_EQ(texts(rows, out::kExtension), c.extensions) << c.subject;
  }
  Value sheet_rows = call("export-formats", state, L({T("sheet")}));
  // The csv row is the last one of a sheet's formats, as the table above has just checked.
  Value csv = sheet_rows.items().back();
  // Wrapping the row in a list of one lets texts() read its slots, giving media type, production
  // and scope in turn.
  EXPECT_EQ(texts(L({csv}), out::kMedia) + " " + texts(L({csv}), out::kProduction) + " " +
                texts(L({csv}), out::kScope),
            "text/csv;charset=utf-8 text sheet");

  // The item made by "new-item" holds the artwork and its pixel-art companion.
  Value pixel_state = opened(pixel);
  // The artwork's id is not known beforehand, so it is looked up among the observed subjects by
  // its kind.
  std::string artwork;
  const Value observed = call("observe", pixel_state, L({}));
  const Value subjects = velmar::records::observation::subjects(observed);
  for (const Value& row : subjects.items())
    if (velmar::records::subject_row::kind(row).text_view() == "graphic")
      artwork = velmar::records::subject_row::id(row).text_view();
  // With an empty id the next call would test an unknown subject instead of the artwork.
  ASSERT_FALSE(artwork.empty());
  // A plain "graphic" offered svg, png and jpeg above. With a pixel-art companion beside it, the
  // same kind of subject offers png as its one picture format.
  EXPECT_EQ(texts(call("export-formats", pixel_state, L({T(artwork)})), out::kId), "tvrl png");

  EXPECT_EQ(failure_of("export-formats", state, L({T("missing")})), "Select a document to download");
}

TEST(Exchange, TextExportsAndRefusals) {
  Value state = document_with({{"report", richSubject(2)}, {"sheet", sheetSubject(2, 2)}});
  // A report needs no options, so the list is empty; a csv export names its sheet there.
  Value md = call("export", state, L({T("report"), T("md"), L({})}));
  EXPECT_EQ(std::string(velmar::rec::export_result::form(md).text_view()), "text");
  EXPECT_NE(std::string(velmar::rec::export_result::content(md).text_view()).find(paragraphText(0)), std::string::npos);

  Value csv = call("export", state, L({T("sheet"), T("csv"), L({T("s")})}));
  EXPECT_EQ(std::string(velmar::rec::export_result::form(csv).text_view()), "text");
  // Eleven characters are exactly the header line: two quoted names of four, a comma and the CRLF
  // line end.
  EXPECT_EQ(std::string(velmar::rec::export_result::content(csv).text_view()).substr(0, 11), "\"C0\",\"C1\"\r\n");
  EXPECT_TRUE(velmar::rec::export_result::notices(csv).items().empty());

  // Options are part of the case because the first one has to name a sheet that does not exist,
  // which is a different refusal from an unavailable format.
  struct Case {
    const char* subject;
    const char* format;
    Value options;
    const char* message;
  } cases[] = {
      {"sheet", "csv", L({T("nope")}), "Choose a sheet to export"},
      {"report", "pdf", L({}), "This download format is not available for this document"},
      {"report", "tvrl", L({}), "This download format is not available for this document"},
      {"report", "csv", L({T("s")}), "This download format is not available for this document"},
      {"sheet", "md", L({}), "This download format is not available for this document"},
      {"missing", "md", L({}), "Select a document to download"},
  };
  // For a report, "pdf" and "tvrl" appear among the download rows, yet "export" refuses them just
  // as it refuses a format of another subject kind. An unknown subject is reported as such even
  // though "md" is a valid format.
  for (const Case& c : cases)
    EXPECT_EQ(failure_of("export", state, L({T(c.subject), T(c.format), c.options})), c.message) << c.format;

  // "docx" and "xlsx" reach their imports; extensions are no importers.
  EXPECT_EQ(failure_of("import", Value(), L({T("docx"), L({}), T("2026-03-05"), T("a.docx")})),
            "This is not a Word document: the package has no relationships");
  // The empty list stands for a package without parts. Getting the workbook message proves that
  // the importer was reached and looked into the package.
  EXPECT_EQ(failure_of("import", Value(), L({T("xlsx"), L({}), T("2026-03-05"), T("a.xlsx")})),
            "This is not an Excel workbook: the package has no relationships");
  // In the import table "xlsm" is an extension whose importer is "xlsx". Passed as an importer it
  // is refused by name, with no word about the package.
  EXPECT_EQ(failure_of("import", Value(), L({T("xlsm"), L({}), T("2026-03-05"), T("a.xlsm")})),
            "This file type cannot be imported");
}

}  // namespace
