// The contract commands of the dispatcher over the built-in catalog: new
// documents of each vocabulary pass the check and write back, and a changed
// document is refused with a message that names the path.
#include <string>

#include "document/contracts/catalog.h"
#include "document/contracts/rules.h"
#include "document/records/contract.h"
#include "document/velmar.h"
#include "support.h"

namespace contracts_test {
namespace {

using namespace velmar::records;
using velmar::f_velmar;

// The dispatcher reads a request by position: command, a default Value, argument list. The middle
// item must stay even though these tests put nothing in it, or the arguments would move to the
// wrong place.
Value Command(const char* command, std::initializer_list<Value> arguments) {
  return f_velmar(L({T(command), Value(), L(arguments)}));
}

Value NewItem(const char* kind) { return Command("new-item", {T(kind), T("Plans"), T("2024-05-01")}); }

// The document with one entry of its subject replaced.
Value Changed(const Value& document, std::string_view key, const Value& value) {
  // Only the first entry is read and the result holds that entry alone, so the document needs at
  // least one subject and any further ones would be dropped. That suits documents from NewItem,
  // whose expectations below name one subject each.
  const Value& entry = node::map_pairs(document)[0];
  ValueList pairs = node::map_pairs(node::pair_value(entry));
  for (Value& p : pairs) {
    // Keys are read as text without a kind test, so the subject must have text keys only. A key
    // that isn't found changes nothing, which would leave a case with an unmodified document.
    if (node::payload(node::pair_key(p)).text_view() == key) p = node::pair(tx(key), value);
  }
  return node::map({node::pair(node::pair_key(entry), node::map(std::move(pairs)))});
}

// The kind asked for and the subject key can differ: "document" produces a subject named "report".
// `catalog_entry` is a position in the built-in catalog and `codes` the length of the report's
// open list, so reordering the catalog or changing the codes it leaves open means updating this
// table.
TEST(ContractCommands, NewDocumentsOfEachVocabularyPass) {
  struct Case {
    const char* kind;
    const char* subject;
    size_t catalog_entry;
    size_t codes;
  } cases[] = {{"document", "report", 0, 86}, {"spreadsheet", "spreadsheet", 1, 14}, {"graphic", "graphic", 2, 17}};
  // Kept in a local for the whole test because `entry` is a reference into its items.
  const Value catalog = velmar::f_vc_catalog();
  for (const Case& c : cases) {
    const Value& entry = catalog.items()[c.catalog_entry];
    Value document = NewItem(c.kind);
    Value expectations = Command("expectations", {document});
    // Vocabulary and pin are read from the catalog and not written out, so a contract that changes
    // along with its pin does not break this comparison.
    EXPECT_EQ(expectations, L({L({T(c.subject), catalog_entry::vocabulary(entry), catalog_entry::pin(entry)})}))
        << c.kind;
    Value check = Command("check-document", {document, expectations});
    EXPECT_EQ(check_result::diagnostics(check), L({})) << c.kind;
    const Value reports = check_result::reports(check);
    Value report = reports.items().front();
    EXPECT_EQ(subject_report::outcome(report), T("contract")) << c.kind;
    const Value open = subject_report::open(report);
    EXPECT_EQ(open.items().size(), c.codes) << c.kind;
    // Writing must return the same content that the check holds as its document, so what was
    // checked is what gets saved.
    Value written = Command("write-document", {document, expectations});
    EXPECT_EQ(written, check_result::document(check)) << c.kind;
    // Preparing returns the written document together with a boolean that tells whether it deeply
    // equals the one passed in. The expected boolean is computed from the two values, so the test
    // doesn't assume that a new document is already in its written form.
    EXPECT_TRUE(Same(Command("prepare-document", {document, expectations}),
                     L({written, Value::boolean(rt::deep_equal(written, document))})))
        << c.kind;
  }
}

TEST(ContractCommands, RefusedSavesNameThePath) {
  Value report = NewItem("document");
  // Taken from the unchanged document on purpose. Derived after the change, the expectations would
  // follow the new `conforms` and the "another vocabulary" case would have nothing to disagree
  // with.
  Value expectations = Command("expectations", {report});
  Value sheet = NewItem("spreadsheet");
  Value sheet_expectations = Command("expectations", {sheet});
  struct Case {
    const char* name;
    Value document;
    Value expectations;
    const char* message;
  } cases[] = {
      {"empty title", Changed(report, "title", tx("")), expectations,
       "Document cannot be saved: report.title (min). Your draft is retained."},
      {"another vocabulary", Changed(report, "conforms", Reference("vocab/graphic/v0")), expectations,
       "Document cannot be saved: report.conforms (conforms-wrong). Your draft is retained."},
      {"an unknown status", Changed(sheet, "status", sym("lost")), sheet_expectations,
       "Document cannot be saved: spreadsheet.status (enum). Your draft is retained."},
      {"a stale pin", report, L({L({T("report"), T("vocab/rich-document/v0"), T(std::string(64, '0'))})}),
       "Document cannot be saved: report (contract-pin-mismatch). Your draft is retained."},
  };
  for (const Case& c : cases) {
    // Both commands must refuse with the same message, so preparing a document can't succeed where
    // writing it would fail.
    for (const char* command : {"write-document", "prepare-document"}) {
      EXPECT_EQ(failure([&] { Command(command, {c.document, c.expectations}); }), c.message) << c.name;
    }
  }
}

// An unavailable vocabulary makes the command fail, while an incomplete or refused construction
// returns normally with its findings in the result. Callers therefore have to look at the
// diagnostics as well as catch failures.
TEST(ContractCommands, ConstructionTransaction) {
  Value begin = M({{"conforms", Reference("vocab/graphic/v0")}});
  EXPECT_EQ(failure([&] { Command("construction-transaction", {T("vocab/ui/v0"), begin, L({})}); }),
            "Construction contract unavailable");
  // A begin subject alone lacks the required keys of the graphic root.
  Value result = Command("construction-transaction", {T("vocab/graphic/v0"), begin, L({})});
  EXPECT_EQ(transaction_result::subject(result), velmar::canonical_copy(begin));
  Value diagnostics_list = transaction_result::diagnostics(result);
  EXPECT_FALSE(diagnostics_list.items().empty());
  // The operation sets `conforms` at the root, which is reserved. The result holds that one
  // finding alone, although the same begin subject without operations already has findings of its
  // own: a refused operation is reported without those of the root.
  Value refused = Command("construction-transaction",
                          {T("vocab/graphic/v0"), begin, L({L({T("set"), L({}), T("conforms"), tx("x")})})});
  EXPECT_EQ(transaction_result::diagnostics(refused), L({D({Key("conforms")}, "conforms-reserved")}));
}

// Sends the same three-item requests through `run` and expects the same kind of answers. The last
// request leaves out the expectations, so reading the second argument fails.
TEST(ContractCommands, ThroughTheHostEntry) {
  Value document = NewItem("graphic");
  Value expectations = velmar::run(L({T("expectations"), Value(), L({document})}));
  Value check = velmar::run(L({T("check-document"), Value(), L({document, expectations})}));
  EXPECT_EQ(check_result::diagnostics(check), L({}));
  EXPECT_EQ(failure([] { velmar::run(L({T("check-document"), Value(), L({M({})})})); }), "index out of bounds");
}

}  // namespace
}  // namespace contracts_test
