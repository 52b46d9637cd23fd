/*
 * Creates documents with the "new-item" command and compares them with templates written out by
 * hand, both as values and as encoded bytes. The small helpers build nodes, the template functions
 * assemble them into whole documents, and the tests feed the same title and time stamp to both
 * sides. Because order is compared too, a key that moves in a template or in the command breaks
 * the match. The later tests cover which bad input is reported first, and send a new document
 * through "open" and "observe" as an editor would.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/contracts/check.h"
#include "document/contracts/transaction.h"
#include "document/kernel/new_item.h"
#include "document/records/contract.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "value/cbor.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;
using namespace velmar::records;

// A fixed time, passed to the command and also written into the templates by head(). The command
// takes its time from the caller, so the results can be compared byte for byte.
const char* const kStamp = "2024-05-01T10:00:00Z";

Value sym(const char* word) { return node::symbol(word); }
Value ref(const char* target) { return node::tagged(node::kTagReference, node::text(target)); }
Value num(int64_t n) { return node::integer(n); }
// The exponent to base ten comes first and the mantissa second: dec(-1, 15) is 1.5 and dec(-4, 1)
// is 0.0001.
Value dec(int64_t exponent, int64_t mantissa) { return node::decimal(N(exponent), N(mantissa)); }
// An annotated node holds a list of annotations followed by the value. The unit is the one
// annotation here, so 12 pt is written as [[pt], 12].
Value quantity(Value number, const char* unit) {
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({sym(unit)}), std::move(number)}));
}
Value m(std::initializer_list<Value> entries) { return node::map(ValueList(entries)); }

// The subject keys every new item starts with.
ValueList head(const char* vocabulary, const char* title) {
  // Templates append their own keys behind these four. Inserting one in between would change the
  // encoded bytes, even though the map would hold the same entries.
  return {entry("conforms", ref(vocabulary)), entry("title", node::text(title)), entry("status", sym("draft")),
          entry("at", node::tagged(node::kTagTemporal, node::text(kStamp)))};
}
Value document_of(const char* subject, ValueList keys) {
  return m({entry(subject, node::map(std::move(keys)))});
}

// The templates, written out with every nested map in canonical key order
// (shorter keys first, then byte order) and the subject's keys in the order
// they are set.
Value rich_template(const char* title) {
  ValueList keys = head("vocab/rich-document/v0", title);
  keys.push_back(entry("flow", sym("reflowable")));
  keys.push_back(entry("locale", m({entry("language", node::text("en")), entry("direction", sym("ltr"))})));
  // Canonical order at work: size has four letters and comes first, then colour, family and weight
  // with six each in byte order, and line-height last with eleven.
  keys.push_back(entry("defaults", m({entry("size", quantity(num(12), "pt")), entry("colour", node::text("#26342e")),
                                       entry("family", sym("sans")), entry("weight", num(400)),
                                       entry("line-height", quantity(dec(-1, 15), "em"))})));
  // The flow starts with one paragraph that holds a single empty text. An empty content sequence
  // would not match.
  keys.push_back(entry("content", node::seq({m({entry("block", sym("paragraph")),
                                                 entry("content", node::seq({node::text("")}))})})));
  return document_of("report", std::move(keys));
}

Value spreadsheet_template(const char* title) {
  // The position is stored in the column as well as being implied by its letter: A is 0, B is 1
  // and C is 2. A new column has no values.
  auto column = [](int64_t at, const char* header, const char* type) {
    return m({entry("at", num(at)), entry("type", sym(type)), entry("header", node::text(header)),
              entry("values", node::seq({}))});
  };
  // The sheet has three columns but zero rows, in keeping with the empty value lists of the
  // columns and the empty identities.
  Value sheet = m({entry("rows", num(0)), entry("title", node::text("Sheet 1")),
                   entry("columns", m({entry("A", column(0, "A", "text")), entry("B", column(1, "B", "number")),
                                       entry("C", column(2, "C", "number"))})),
                   entry("ordinal", num(0)), entry("identities", node::seq({}))});
  // These subject keys show the other ordering rule: sheets stands last although it is shorter
  // than summary and arithmetic, because the subject keeps the order in which keys are set.
  ValueList keys = head("vocab/spreadsheet/v0", title);
  keys.push_back(entry("summary", node::text("An editable workbook of entered values and calculations.")));
  keys.push_back(entry("arithmetic", m({entry("scale", num(2)), entry("rounding", sym("half-even"))})));
  keys.push_back(entry("sheets", m({entry("sheet1", sheet)})));
  return document_of("spreadsheet", std::move(keys));
}

Value graphic_template(const char* title) {
  ValueList keys = head("vocab/graphic/v0", title);
  // The y axis points down, so larger y values lie lower on the 1200 by 800 space. The unit is a
  // plain symbol here, not an annotation on the numbers.
  keys.push_back(entry("space", m({entry("unit", sym("user")), entry("width", num(1200)), entry("height", num(800)),
                                    entry("y-axis", sym("down"))})));
  // Coordinates have a precision of 0.0001, written as an exact decimal so that no binary rounding
  // enters the document.
  keys.push_back(entry("precision", m({entry("rounding", sym("half-even")), entry("coordinate", dec(-4, 1))})));
  keys.push_back(entry("scene", node::seq({})));
  return document_of("graphic", std::move(keys));
}

// Kind and title are passed as values and not as C strings, so that the refusal cases can hand in
// a number where text belongs.
Value new_item(const Value& kind, const Value& title, const char* stamp = kStamp) {
  return velmar::f_velmar(L({T("new-item"), Value(), L({kind, title, T(stamp)})}));
}

TEST(NewItems, MatchTheTemplatesAndValidate) {
  struct Case {
    const char* kind;
    Value expected;
    // The subject key is not always the kind: a "document" is stored under "report", while the
    // other two use their own names.
    const char* subject;
    const char* vocabulary;
  } cases[] = {
      {"document", rich_template("Quarterly report"), "report", "vocab/rich-document/v0"},
      {"spreadsheet", spreadsheet_template("Quarterly report"), "spreadsheet", "vocab/spreadsheet/v0"},
      {"graphic", graphic_template("Quarterly report"), "graphic", "vocab/graphic/v0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Value made = new_item(T(c.kind), T("Quarterly report"));
    // The same values in the same in-memory order, and so the same bytes.
    EXPECT_EQ(made, c.expected);
    EXPECT_EQ(rt::encode(made), rt::encode(c.expected));
    // Nothing random, no clock: a second call gives the same document.
    EXPECT_EQ(rt::encode(new_item(T(c.kind), T("Quarterly report"))), rt::encode(made));
    // It conforms to its vocabulary in the catalog.
    Value expectations = velmar::f_vc_expectations(made);
    // Stops the test if there is not exactly one expectation, since the lines below take the first
    // item and an empty list has none.
    ASSERT_EQ(expectations.items().size(), 1u);
    EXPECT_EQ(expectation::subject(expectations.items().front()), T(c.subject));
    EXPECT_EQ(expectation::vocabulary(expectations.items().front()), T(c.vocabulary));
    Value checked = velmar::f_vc_check(made, expectations);
    EXPECT_EQ(check_result::diagnostics(checked), L({}));
  }
}

TEST(NewItems, Refusals) {
  // The limit counts characters, not storage units. These 160 characters take 640 bytes in UTF-8
  // and 320 units in UTF-16, and must still be accepted, while 161 plain letters are one too many.
  std::string longest;
  for (int i = 0; i < 160; ++i) longest += "\U0001F4C4";  // outside the Basic Multilingual Plane
  std::string too_long(161, 't');
  // The rows also fix the order of the checks. An unknown kind with an empty title reports the
  // title, and the kind is reported only once the title is good. Only the last row overrides the
  // stamp: an empty one passes these first checks and is then refused by the contract.
  struct Case {
    Value kind;
    Value title;
    // A null message means that the call must succeed; it is compared as the empty text that
    // failure() gives when nothing is thrown.
    const char* message;
    const char* stamp = kStamp;
  } cases[] = {
      {T("document"), T(longest.c_str()), nullptr},
      {T("document"), T("   "), nullptr},  // blank titles are refused by the dialog, not here
      {T("document"), T(too_long.c_str()), "Enter a title of 1 to 160 characters"},
      {T("document"), T(""), "Enter a title of 1 to 160 characters"},
      {T("folder"), T(""), "Enter a title of 1 to 160 characters"},  // the title is tested first
      {T("folder"), T("x"), "Unknown document type"},
      {N(1), T("x"), "Unknown document type"},
      {T("pixelart"), T(""), "Enter a title of 1 to 160 characters"},
      {T("document"), N(5), "expected text"},
      // The contract refuses what it does not accept, naming the first finding.
      {T("graphic"), T("x"), "Document cannot be saved: at (min). Your draft is retained.", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { new_item(c.kind, c.title, c.stamp); }), c.message ? c.message : "");
  }
}

// A new item opens in an editor and is observed with its kind and title.
TEST(NewItems, OpenAndObserve) {
  struct Case {
    const char* kind;
    const char* subject;
    const char* observed;
  } cases[] = {{"document", "report", "document"}, {"spreadsheet", "spreadsheet", "spreadsheet"},
               {"graphic", "graphic", "graphic"}};
  for (const Case& c : cases) {
    // Opening gives back a step, and the state inside it goes into the second slot of the next
    // message, the slot that creating and opening leave empty. Observing therefore depends on the
    // open before it.
    Value opened = velmar::f_velmar(L({T("open"), Value(), L({new_item(T(c.kind), T("Plan")), Value()})}));
    Value observed = velmar::f_velmar(L({T("observe"), step::state(opened), L({})}));
    EXPECT_EQ(observation::subjects(observed), L({L({T(c.subject), T(c.observed), T("Plan")})})) << c.kind;
    // The document has only been created and opened, with no save in between, so the status must
    // say that it is not stored.
    EXPECT_EQ(observation::status(observed), T("Not saved on this device"));
  }
}

TEST(NewItems, BeginSubjectIsCanonical) {
  // The vocabulary is named with a leading "@" here, but the stored reference does not have it:
  // "@vocab/graphic/v0" becomes a reference to "vocab/graphic/v0". The new subject holds just this
  // one key.
  Value begin = velmar::f_vb_begin(T("@vocab/graphic/v0"));
  EXPECT_TRUE(rt::deep_equal(begin, m({entry("conforms", ref("vocab/graphic/v0"))})));
  EXPECT_EQ(failure([] { velmar::f_vc_create(T("x"), T("vocab/none/v0"), m({})); }),
            "Construction contract unavailable");
}

}  // namespace
