// The document check over a small catalog of hand-written contracts:
// expectations, shape and catalog findings, validation findings behind the
// subject's key, outcomes, and the refused-save message.
#include <string>

#include "document/contracts/check.h"
#include "document/contracts/rules.h"
#include "document/records/contract.h"
#include "fixture.h"

namespace contracts_test {
namespace {

using namespace velmar::records;
using namespace velmar;

// The pins are 64 characters long and differ from each other, so a case can pair a known
// vocabulary with the other pin to force a mismatch. The parentheses matter: with braces the
// initializer-list constructor would win and give a two-character string.
const std::string kPinA(64, 'a');
const std::string kPinB(64, 'b');

// Contracts: the fixture's, one that admits everything and defines no
// codes, and one with a tagged value of integer content.
Value Catalog() {
  // This contract sets neither `closed` nor `required`, so a subject without `conforms` draws no
  // validation finding here. What it does fix is `mark`: tag 1000 around an integer, which lets a
  // case put a finding inside the tag's content.
  Value tagged = Contract(M({{"type", sym("map")},
                             {"fields", M({{"mark", M({{"content", M({{"type", sym("int")}})},
                                                        {"tag", I(1000)},
                                                        {"type", sym("tagged")}})}})}}));
  // An entry is positional: vocabulary, contract, pin, codes. The second and third entries share
  // kPinB, so a lookup has to tell them apart by vocabulary and not by pin.
  return L({L({T("vocab/test/v0"), TestContract(), T(kPinA), L({T("note-missing"), T("note-late")})}),
            L({T("vocab/empty/v0"), Contract(M({})), T(kPinB), L({})}),
            L({T("vocab/tagged/v0"), tagged, T(kPinB), L({T("mark-wrong")})})});
}

Value Doc(std::initializer_list<std::pair<std::string_view, Value>> subjects) { return M(subjects); }
// An expectation is positional too: subject key, vocabulary, pin. Building one by hand lets a case
// ask for something the document doesn't declare, such as a subject that is absent or a different
// pin.
Value E(const char* subject, const char* vocabulary, const std::string& pin) {
  return L({T(subject), T(vocabulary), T(pin)});
}
// Repeats the codes of the first catalog entry in the same order. Reports are compared as whole
// values, so a code added to that entry has to be added here as well.
Value Codes() { return L({T("note-missing"), T("note-late")}); }
// The last item, `open`, lists the codes that remain open. It is the full list of the contract's
// codes in the cases whose outcome is `none`, and it is empty when the outcome is `complete`.
Value Report(const char* subject, const char* vocabulary, const std::string& pin, const char* outcome, Value open) {
  return L({T(subject), T(vocabulary), T(pin), T(outcome), open});
}
// Swaps the reference under `conforms` and keeps every other entry in its position. It works on
// its own list of pairs. A subject without `conforms` comes back with the same entries, since
// nothing is added.
Value Declaring(const char* vocabulary, Value subject) {
  ValueList pairs = node::map_pairs(subject);
  for (Value& p : pairs) {
    // The kind test has to come first, because a key may be something other than text and its
    // payload is read as text right after.
    if (node::kind_of(node::pair_key(p)) == node::NodeKind::Text && node::payload(node::pair_key(p)).text_view() == "conforms") {
      p = node::pair(tx("conforms"), Reference(vocabulary));
    }
  }
  return node::map(std::move(pairs));
}

// Of the five subjects two give an expectation. `plain` has no `conforms`, `textual` holds a bare
// text where a reference is needed, and `foreign` names a vocabulary that the catalog lacks; all
// three are passed over without a failure. `wrapped` counts although both the subject and its
// reference are annotated.
TEST(DocumentCheck, Expectations) {
  Value doc = Doc({{"notes", TestSubject()},
                   {"plain", M({{"title", tx("x")}})},
                   {"textual", M({{"conforms", tx("vocab/test/v0")}})},
                   {"foreign", M({{"conforms", Reference("vocab/other/v0")}})},
                   {"wrapped", Annotated(S({sym("id")}),
                                         M({{"conforms", Annotated(S({sym("external")}), Reference("vocab/empty/v0"))}}))}});
  // The pins come from the catalog entries, as the document itself carries none: kPinA for the
  // test contract, kPinB for the empty one.
  EXPECT_TRUE(Same(expectations_in(Catalog(), doc),
                   L({E("notes", "vocab/test/v0", kPinA), E("wrapped", "vocab/empty/v0", kPinB)})));
  // An unknown or empty vocabulary name gives an empty list and not a failure, so callers have to
  // test for emptiness before they read a contract from the result.
  EXPECT_TRUE(Same(f_vc_contract(Catalog(), T("vocab/ui/v0")), L({})));
  EXPECT_TRUE(Same(f_vc_contract(Catalog(), T("")), L({})));
}

TEST(DocumentCheck, FindingsAndReports) {
  // The title has length 0 while the test contract asks for at least 1, so validation reports
  // `min` at notes.title.
  Value untitled = velmar::canonical_copy(M({{"conforms", Reference("vocab/test/v0")}, {"title", tx("")}}));
  // Two annotation layers separate the two readers of a subject. The shape check looks through one
  // layer and finds no map, hence `conforms-malformed`; validation looks through both and has
  // nothing to report.
  Value twice_wrapped = Annotated(S({sym("a")}), Annotated(S({sym("b")}), TestSubject()));
  // An `id` annotation around the reference makes the declaration malformed. The case pairs it
  // with the empty contract so that no validation finding mixes with that one.
  Value other_annotation = M({{"conforms", Annotated(S({sym("id")}), Reference("vocab/empty/v0"))}});
  // Lists are compared whole, so the order of findings counts: those about `conforms` come before
  // catalog or validation findings of the same subject. An unavailable contract or a wrong pin
  // leaves no report, whereas an absent subject still gets one with outcome `none`. For
  // "@vocab/test/v0" the declared name matches once the at sign is dropped, so there is no
  // `conforms-wrong`, but the catalog lookup uses the name as given and fails. Equal expectations
  // are not merged: two of them give two findings and two reports.
  struct Case {
    const char* name;
    Value document;
    Value expectations;
    Value diagnostics;
    Value reports;
  } cases[] = {
      {"no expectations", Doc({{"notes", TestSubject()}}), L({}), L({}), L({})},
      {"conforming", Doc({{"notes", TestSubject()}}), L({E("notes", "vocab/test/v0", kPinA)}), L({}),
       L({Report("notes", "vocab/test/v0", kPinA, "contract", Codes())})},
      {"complete without codes", Doc({{"any", M({{"conforms", Reference("vocab/empty/v0")}})}}),
       L({E("any", "vocab/empty/v0", kPinB)}), L({}), L({Report("any", "vocab/empty/v0", kPinB, "complete", L({}))})},
      {"subject absent", Doc({}), L({E("gone", "vocab/test/v0", kPinA)}), L({D({Key("gone")}, "subject-absent")}),
       L({Report("gone", "vocab/test/v0", kPinA, "none", Codes())})},
      {"vocabulary outside the catalog", Doc({{"notes", TestSubject()}}), L({E("notes", "vocab/other/v0", kPinA)}),
       L({D({Key("notes"), Key("conforms")}, "conforms-wrong"), D({Key("notes")}, "contract-unavailable")}), L({})},
      {"pin mismatch", Doc({{"notes", TestSubject()}}), L({E("notes", "vocab/test/v0", kPinB)}),
       L({D({Key("notes")}, "contract-pin-mismatch")}), L({})},
      {"leading at sign", Doc({{"notes", TestSubject()}}), L({E("notes", "@vocab/test/v0", kPinA)}),
       L({D({Key("notes")}, "contract-unavailable")}), L({})},
      {"validation behind the subject", Doc({{"notes", untitled}}), L({E("notes", "vocab/test/v0", kPinA)}),
       L({D({Key("notes"), Key("title")}, "min")}), L({Report("notes", "vocab/test/v0", kPinA, "none", Codes())})},
      {"conforms absent", Doc({{"notes", M({{"title", tx("t")}})}}), L({E("notes", "vocab/test/v0", kPinA)}),
       L({D({Key("notes"), Key("conforms")}, "conforms-absent"), D({Key("notes"), Key("conforms")}, "required")}),
       L({Report("notes", "vocab/test/v0", kPinA, "none", Codes())})},
      {"another vocabulary declared", Doc({{"notes", Declaring("vocab/empty/v0", TestSubject())}}),
       L({E("notes", "vocab/test/v0", kPinA)}), L({D({Key("notes"), Key("conforms")}, "conforms-wrong")}),
       L({Report("notes", "vocab/test/v0", kPinA, "none", Codes())})},
      {"subject not a map", Doc({{"s", tx("x")}}), L({E("s", "vocab/test/v0", kPinA)}),
       L({D({Key("s"), Key("conforms")}, "conforms-malformed"), D({Key("s")}, "type")}),
       L({Report("s", "vocab/test/v0", kPinA, "none", Codes())})},
      {"an annotation other than external", Doc({{"s", other_annotation}}), L({E("s", "vocab/empty/v0", kPinB)}),
       L({D({Key("s"), Key("conforms")}, "conforms-malformed")}),
       L({Report("s", "vocab/empty/v0", kPinB, "none", L({}))})},
      {"one layer for the shape, all for validation", Doc({{"notes", twice_wrapped}}),
       L({E("notes", "vocab/test/v0", kPinA)}), L({D({Key("notes"), Key("conforms")}, "conforms-malformed")}),
       L({Report("notes", "vocab/test/v0", kPinA, "none", Codes())})},
      {"one layer", Doc({{"notes", Annotated(S({sym("a")}), TestSubject())}}), L({E("notes", "vocab/test/v0", kPinA)}),
       L({}), L({Report("notes", "vocab/test/v0", kPinA, "contract", Codes())})},
      {"the same expectation twice", Doc({}), L({E("gone", "vocab/empty/v0", kPinB), E("gone", "vocab/empty/v0", kPinB)}),
       L({D({Key("gone")}, "subject-absent"), D({Key("gone")}, "subject-absent")}),
       L({Report("gone", "vocab/empty/v0", kPinB, "none", L({})), Report("gone", "vocab/empty/v0", kPinB, "none", L({}))})},
      {"inside a tagged value", Doc({{"t", M({{"mark", tag(1000, tx("x"))}})}}), L({E("t", "vocab/tagged/v0", kPinB)}),
       L({D({Key("t"), Key("conforms")}, "conforms-absent"), D({Key("t"), Key("mark"), Content()}, "type")}),
       L({Report("t", "vocab/tagged/v0", kPinB, "none", L({T("mark-wrong")}))})},
  };
  for (const Case& c : cases) {
    // One call yields all three parts compared below, and findings are returned as data. Failures
    // are kept for malformed arguments, as the last lines of the Writing test show.
    Value check = check_in(Catalog(), c.document, c.expectations);
    EXPECT_EQ(check_result::diagnostics(check), c.diagnostics) << c.name;
    EXPECT_EQ(check_result::reports(check), c.reports) << c.name;
    // The canonical document holds the same entries in the same order.
    EXPECT_EQ(check_result::document(check), c.document) << c.name;
    // Equal content is not enough: the result must be a value of its own, even when the input
    // needed no change, so that it shares no identity with the caller's document.
    EXPECT_FALSE(check_result::document(check).same(c.document)) << c.name;
  }
}

// A declaration reads as `id` with a name, `absent`, or `malformed`. Only a map without the key is
// `absent`; a subject that is no map is `malformed`. Annotations around the reference are accepted
// if each one is `external`, which includes none at all and the same one twice. The three-item
// payload is written as a raw tag because it breaks the two-part form of an annotated value.
TEST(DocumentCheck, Declarations) {
  struct Case {
    const char* name;
    Value subject;
    Value declared;
  } cases[] = {
      {"reference", M({{"conforms", Reference("v")}}), L({T("id"), T("v")})},
      {"external", M({{"conforms", Annotated(S({sym("external")}), Reference("v"))}}), L({T("id"), T("v")})},
      {"no annotations", M({{"conforms", Annotated(S({}), Reference("v"))}}), L({T("id"), T("v")})},
      {"two externals", M({{"conforms", Annotated(S({sym("external"), sym("external")}), Reference("v"))}}),
       L({T("id"), T("v")})},
      {"another annotation", M({{"conforms", Annotated(S({sym("external"), sym("x")}), Reference("v"))}}),
       L({T("malformed")})},
      {"three-item annotated payload", M({{"conforms", tag(70101, S({S({}), Reference("v"), I(1)}))}}),
       L({T("malformed")})},
      {"empty reference", M({{"conforms", Reference("")}}), L({T("malformed")})},
      {"a text", M({{"conforms", tx("v")}}), L({T("malformed")})},
      {"missing", M({{"title", tx("v")}}), L({T("absent")})},
      {"not a map", S({}), L({T("malformed")})},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(f_vb_declared(c.subject), c.declared)) << c.name;
  // Exactly one leading at sign is removed, so "@@x" becomes "@x" and not "x". Empty text passes
  // through unchanged.
  EXPECT_TRUE(Same(f_vb_name(T("@vocab/graphic/v0")), T("vocab/graphic/v0")));
  EXPECT_TRUE(Same(f_vb_name(T("@@x")), T("@x")));
  EXPECT_TRUE(Same(f_vb_name(T("")), T("")));
  EXPECT_EQ(failure([] { f_vb_name(Value::native(1)); }), "expected text");
  // With no findings the outcome depends on what is left of the codes: {a, b} less {a} leaves b,
  // which gives `contract`, while {a} less {a} leaves nothing, which gives `complete`.
  EXPECT_TRUE(Same(f_vb_outcome(L({}), L({T("a"), T("b")}), L({T("a")})), L({T("contract"), L({T("b")})})));
  EXPECT_TRUE(Same(f_vb_outcome(L({}), L({T("a")}), L({T("a")})), L({T("complete"), L({})})));
  EXPECT_EQ(failure([] { f_vb_expect(S({}), L({})); }), "a document is a map of subjects");
}

// A save runs the same check and returns the document if there are no findings. The entry `other`
// has no expectation, and it is carried into the result unchanged.
TEST(DocumentCheck, Writing) {
  Value doc = Doc({{"notes", TestSubject()}, {"other", tx("kept as it is")}});
  Value written = write_in(Catalog(), doc, L({E("notes", "vocab/test/v0", kPinA)}));
  EXPECT_TRUE(Same(written, doc));
  // The message writes keys with dots and positions in brackets. In the second case block 1 is
  // accepted, since the contract sets no lower bound on `width`, and the empty map at position 2
  // matches neither block kind. In the third the finding lies in the content of tag 1000, but the
  // content step isn't spelled out, so the path ends at t.mark.
  struct Case {
    Value document;
    Value expectation;
    const char* message;
  } refused[] = {
      {Doc({{"report", Declaring("vocab/empty/v0", TestSubject())}}), E("report", "vocab/test/v0", kPinA),
       "Document cannot be saved: report.conforms (conforms-wrong). Your draft is retained."},
      {Doc({{"notes", M({{"conforms", Reference("vocab/test/v0")}, {"title", tx("t")}, {"blocks", S({Para("a"), Rule(-1), M({})})}})}}),
       E("notes", "vocab/test/v0", kPinA), "Document cannot be saved: notes.blocks[2] (any-of). Your draft is retained."},
      {Doc({{"t", M({{"conforms", Reference("vocab/tagged/v0")}, {"mark", tag(1000, tx("x"))}})}}),
       E("t", "vocab/tagged/v0", kPinB), "Document cannot be saved: t.mark (type). Your draft is retained."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(failure([&] { write_in(Catalog(), c.document, L({c.expectation})); }), c.message);
  }
  // Malformed expectations fail outright and do not turn into findings: first a text in place of
  // the list, then an expectation that stops after its subject.
  EXPECT_EQ(failure([] { check_in(Catalog(), Doc({}), T("x")); }), "expected list");
  EXPECT_EQ(failure([] { check_in(Catalog(), Doc({}), L({L({T("a")})})); }), "index out of bounds");
}

}  // namespace
}  // namespace contracts_test
