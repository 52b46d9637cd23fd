// Checked transactions: every refusal with its path, the all-or-nothing
// commit, and the faults that end a transaction.
#include "document/contracts/rules.h"
#include "document/records/contract.h"
#include "document/contracts/transaction.h"
#include "fixture.h"

namespace contracts_test {
namespace {

using namespace velmar::records;
using velmar::f_vb_transaction;

// An edit is a list: its name, the path of the container, then its operands. The key is a bare
// text here because set works on maps alone, while replace and remove take a whole step that may
// be a key or an index.
Value Set(Value path, std::string_view key, Value value) { return L({T("set"), path, T(key), value}); }
// Append has no step; the path names the sequence itself, and the new item's position follows from
// its length.
Value Append(Value path, Value value) { return L({T("append"), path, value}); }
Value Replace(Value path, Value step, Value value) { return L({T("replace"), path, step, value}); }
Value Remove(Value path, Value step) { return L({T("remove"), path, step}); }
// The empty path stands for the subject itself, so Set(Path({}), "open", v) writes a top-level
// key.
Value Path(std::initializer_list<Value> steps) { return L(steps); }

// Each row makes one edit that is refused with findings, not with a failure. Set and replace are
// opposites: set on the existing title gives set-twice, and replace on the missing open gives
// absent. A finding carries the place the edit aims at, so an item appended to the two blocks is
// reported at index 2, the position it would have taken.
TEST(Transactions, EachRefusalWithItsPath) {
  Value subject = TestSubject();
  // The pair holds one item here, which leaves the tuple's second place free. The text appended to
  // it is then judged by that place's rule and fails at index 1 with "type"; on the ordinary
  // subject the pair is already full and the same kind of edit stops at "tuple-length".
  Value short_pair = velmar::canonical_copy(M({{"conforms", Reference("v")}, {"title", tx("t")}, {"pair", S({I(1)})}}));
  struct Case {
    const char* name;
    Value subject;
    Value edit;
    Value expected;
  } cases[] = {
      {"set conforms", subject, Set(Path({}), "conforms", Reference("x")), L({D({Key("conforms")}, "conforms-reserved")})},
      {"replace conforms", subject, Replace(Path({}), KeyStep("conforms"), Reference("x")),
       L({D({Key("conforms")}, "conforms-reserved")})},
      {"remove conforms", subject, Remove(Path({}), KeyStep("conforms")), L({D({Key("conforms")}, "conforms-reserved")})},
      {"path leaves the contract", subject, Set(Path({KeyStep("nope")}), "x", I(1)), L({D({Key("nope")}, "unknown-field")})},
      {"key outside a closed map", subject, Set(Path({}), "nope", I(1)), L({D({Key("nope")}, "unknown-field")})},
      {"set below a text", subject, Set(Path({KeyStep("title")}), "x", I(1)), L({D({Key("title")}, "not-a-map")})},
      {"set through a text", subject, Set(Path({KeyStep("title"), KeyStep("sub")}), "x", I(1)),
       L({D({Key("title"), Key("sub")}, "not-a-map")})},
      {"set below a sequence", subject, Set(Path({KeyStep("blocks")}), "x", I(1)), L({D({Key("blocks")}, "not-a-map")})},
      {"replace a key of a text", subject, Replace(Path({KeyStep("title")}), KeyStep("x"), I(1)),
       L({D({Key("title")}, "not-a-map")})},
      {"remove a key of a sequence", subject, Remove(Path({KeyStep("blocks")}), KeyStep("x")),
       L({D({Key("blocks")}, "not-a-map")})},
      {"replace a position of a map", subject, Replace(Path({KeyStep("meta")}), IndexStep("0"), tx("x")),
       L({D({Key("meta")}, "not-a-map")})},
      {"set twice", subject, Set(Path({}), "title", tx("Again")), L({D({Key("title")}, "set-twice")})},
      {"replace a missing key", subject, Replace(Path({}), KeyStep("open"), M({})), L({D({Key("open")}, "absent")})},
      {"remove past the end", subject, Remove(Path({KeyStep("blocks")}), IndexStep("2")),
       L({D({Key("blocks"), Index(2)}, "absent")})},
      {"remove a required key", subject, Remove(Path({}), KeyStep("title")), L({D({Key("title")}, "required")})},
      {"append to a text", subject, Append(Path({KeyStep("title")}), tx("x")), L({D({Key("title")}, "not-a-sequence")})},
      {"append past a tuple", subject, Append(Path({KeyStep("pair")}), I(3)), L({D({Key("pair")}, "tuple-length")})},
      {"append judged by the tuple", short_pair, Append(Path({KeyStep("pair")}), tx("3")),
       L({D({Key("pair"), Index(1)}, "type")})},
      {"set judged by its field", subject, Set(Path({}), "open", tx("x")), L({D({Key("open")}, "type")})},
      {"set judged by values", subject, Set(Path({KeyStep("meta")}), "b", I(1)), L({D({Key("meta"), Key("b")}, "type")})},
      {"findings behind the target", subject, Set(Path({KeyStep("nested")}), "k", M({{"kind", sym("para")}})),
       L({D({Key("nested"), Key("k"), Key("text")}, "required")})},
      {"append judged by the variant", subject, Append(Path({KeyStep("blocks")}), M({{"kind", sym("para")}})),
       L({D({Key("blocks"), Index(2), Key("text")}, "required")})},
      // The rule of a replaced place belongs to the variant standing there.
      {"replace judged by the old variant", subject, Replace(Path({KeyStep("blocks")}), IndexStep("1"), Para("b")),
       L({D({Key("blocks"), Index(1), Key("kind")}, "enum"), D({Key("blocks"), Index(1), Key("text")}, "unknown-field")})},
      {"edit inside an annotated value", M({{"mark", Annotated(S({sym("id")}), M({}))}}),
       Set(Path({KeyStep("mark")}), "x", I(1)), L({D({Key("mark")}, "not-a-map")})},
  };
  for (const Case& c : cases) {
    // A transaction of a single edit, so no earlier edit can have changed what this one meets.
    Value result = f_vb_transaction(TestContract(), c.subject, L({c.edit}));
    EXPECT_EQ(transaction_result::diagnostics(result), c.expected) << c.name;
    // A refused edit must hand back the starting subject. The comparison is with its canonical
    // copy because some rows pass a subject that has not been put in canonical form.
    EXPECT_EQ(transaction_result::subject(result), velmar::canonical_copy(c.subject)) << c.name;
  }
}

// The result is a list of three: the committed subject, the diagnostics, and the subject with the
// accepted edits applied. The first and third agree when nothing is found and part ways when there
// are findings. Edits run in order on the outcome of those before them: after index 0 is removed
// from the two blocks, the append lands behind the one that is left.
TEST(Transactions, AcceptedEditsAndTheFinalValidation) {
  Value canonical = velmar::canonical_copy(TestSubject());
  struct Case {
    const char* name;
    Value edits;
    Value current;  // the subject after the accepted edits
  } cases[] = {
      {"no edits", L({}), canonical},
      {"replace a title", L({Replace(Path({}), KeyStep("title"), tx("New"))}),
       velmar::canonical_copy(M({{"title", tx("New")},
                                 {"conforms", Reference("vocab/test/v0")},
                                 {"blocks", S({Para("a"), Rule(2)})},
                                 {"pair", S({I(1), I(2)})},
                                 {"meta", M({{"a", tx("x")}})}}))},
      {"set creates the maps along its path", L({Set(Path({KeyStep("open"), KeyStep("deep")}), "x", I(1))}),
       velmar::canonical_copy(M({{"title", tx("Notes")},
                                 {"conforms", Reference("vocab/test/v0")},
                                 {"blocks", S({Para("a"), Rule(2)})},
                                 {"pair", S({I(1), I(2)})},
                                 {"meta", M({{"a", tx("x")}})},
                                 {"open", M({{"deep", M({{"x", I(1)}})}})}}))},
      {"remove and append",
       L({Remove(Path({KeyStep("blocks")}), IndexStep("0")), Append(Path({KeyStep("blocks")}), Para("z"))}),
       velmar::canonical_copy(M({{"title", tx("Notes")},
                                 {"conforms", Reference("vocab/test/v0")},
                                 {"blocks", S({Rule(2), Para("z")})},
                                 {"pair", S({I(1), I(2)})},
                                 {"meta", M({{"a", tx("x")}})}}))},
  };
  for (const Case& c : cases) {
    Value result = f_vb_transaction(TestContract(), TestSubject(), c.edits);
    // The same expected value stands first and last, so this checks both that the edits were
    // applied and that they were committed.
    EXPECT_TRUE(Same(result, L({c.current, L({}), c.current}))) << c.name;
  }

  // Append to a missing key creates the sequence; the final validation then
  // finds the missing title.
  Value bare = M({{"conforms", Reference("v")}});
  Value result = f_vb_transaction(TestContract(), bare, L({Append(Path({KeyStep("blocks")}), Rule(1))}));
  // What the edits alone produce, before the final validation has its say.
  Value appended = velmar::canonical_copy(M({{"conforms", Reference("v")}, {"blocks", S({Rule(1)})}}));
  // The append was accepted by itself, yet the finding about the whole subject prevents the
  // commit: the first element is still the bare map, and the third shows the new blocks.
  EXPECT_TRUE(Same(result, L({velmar::canonical_copy(bare), L({D({Key("title")}, "required")}), appended})));
}

// A refusal does not end the transaction. Of the four edits, the first and third are accepted and
// the second and fourth refused; the later ones are still tried, and their findings are collected
// in the order of the edits.
TEST(Transactions, RefusedEditsLeaveTheStartingCopy) {
  Value canonical = velmar::canonical_copy(TestSubject());
  Value edits = L({Replace(Path({}), KeyStep("title"), tx("One")), Set(Path({}), "nope", I(1)),
                   Remove(Path({}), KeyStep("meta")), Remove(Path({}), KeyStep("title"))});
  Value result = f_vb_transaction(TestContract(), TestSubject(), edits);
  // The accepted edits show here, with the title "One" and no meta, although neither reaches the
  // committed subject.
  Value current = velmar::canonical_copy(M({{"title", tx("One")},
                                            {"conforms", Reference("vocab/test/v0")},
                                            {"blocks", S({Para("a"), Rule(2)})},
                                            {"pair", S({I(1), I(2)})}}));
  // The first element is the untouched starting copy, old title and meta included: one refused
  // edit is enough to hold back the accepted ones too.
  EXPECT_TRUE(Same(result, L({canonical, L({D({Key("nope")}, "unknown-field"), D({Key("title")}, "required")}),
                              current})));
}

// These cases raise a failure and so return no result at all, unlike refusals, which come back as
// diagnostics.
TEST(Transactions, Faults) {
  Value subject = TestSubject();
  auto run = [&](Value target, Value edits) {
    return failure([&] { f_vb_transaction(TestContract(), target, edits); });
  };
  // The replace before the unknown edit is valid, so the failure must end the call even after an
  // edit was accepted.
  EXPECT_EQ(run(subject, L({Replace(Path({}), KeyStep("title"), tx("x")), L({T("rename")})})), "unknown edit");
  EXPECT_EQ(run(tx("x"), L({Set(Path({}), "a", I(1))})), "a block is a map");
  EXPECT_EQ(run(subject, L({Append(Path({}), I(1))})), "a block is a map; append needs a sequence");
  // The two blocks have indexes 0 and 1. An index past the end within the path raises a failure,
  // whereas the same index as the final step of a remove is an ordinary "absent" finding.
  EXPECT_EQ(run(subject, L({Set(Path({KeyStep("blocks"), IndexStep("2")}), "x", I(1))})),
            "an index past the end is not created");
  // "-1" is a well-spelled integer, so it gets as far as the range check.
  EXPECT_EQ(run(subject, L({Replace(Path({KeyStep("blocks")}), IndexStep("-1"), Rule(1))})), "index out of bounds");
  // "01" fails earlier, on its leading zero, although it would name an existing block.
  EXPECT_EQ(run(subject, L({Replace(Path({KeyStep("blocks")}), IndexStep("01"), Rule(1))})),
            "invalid integer spelling");
  // The edit lacks its fourth element, the value, so the message concerns the edit's own list and
  // not a position in the subject.
  EXPECT_EQ(run(subject, L({L({T("set"), Path({}), T("a")})})), "index out of bounds");
  // With an edit to carry out, a missing root gets this message of its own; without edits, at the
  // end of this test, the validation reports it as "contract expected map".
  EXPECT_EQ(failure([&] { f_vb_transaction(M({{"definitions", M({})}}), subject, L({Remove(Path({}), KeyStep("meta"))})); }),
            "contract has no root");
  EXPECT_EQ(failure([&] { f_vb_transaction(Contract(M({}), S({})), subject, L({Remove(Path({}), KeyStep("meta"))})); }),
            "contract definitions must be map");
  // Without edits nothing is prepared: a subject that is no map is reported
  // by the validation, and a missing root fails as validation fails.
  EXPECT_TRUE(Same(f_vb_transaction(TestContract(), tx("x"), L({})), L({tx("x"), L({D({}, "type")}), tx("x")})));
  EXPECT_EQ(failure([&] { f_vb_transaction(M({}), subject, L({})); }), "contract expected map");
}

// The map with the value at `key` replaced.
Value with(const Value& map, std::string_view key, Value value) {
  // The pairs are copied into a local list, so the given map stays as it was. A key that does not
  // occur changes nothing and raises nothing; callers must name one that exists. Keys are read as
  // text.
  ValueList pairs = node::map_pairs(map);
  for (Value& pair : pairs)
    if (node::payload(node::pair_key(pair)).text_view() == key) pair = node::pair(tx(std::string(key).c_str()), value);
  return node::map(std::move(pairs));
}

// Edits judge by the contract they are given, whatever contracts the
// edits before them used: two contracts that differ in one rule take turns.
TEST(Transactions, EachEditJudgesByItsOwnContract) {
  // The subject and the edit stay the same throughout, so a difference in the findings can come
  // from the contract alone.
  Value subject = TestSubject();
  Value edits = L({Set(Path({}), "open", tx("x"))});
  const Value contract = TestContract();
  // The pointer from vv_find is dereferenced without a check, so this relies on the test contract
  // having definitions, a doc among them, and fields within doc.
  Value defs = *velmar::vv_find(contract, "definitions");
  Value doc = *velmar::vv_find(defs, "doc");
  Value fields = with(*velmar::vv_find(doc, "fields"), "open", M({{"type", sym("text")}}));
  // The contract is rebuilt from the inside out: the changed fields go into doc, doc into the
  // definitions, and those into a new contract. All other rules stay equal.
  Value relaxed = Contract(Ref("doc"), with(defs, "doc", with(doc, "fields", fields)));
  // The second round matters most: the strict contract then runs just after the relaxed one. Had a
  // rule for "open" been kept from that call, the text "x" would pass and the expected finding
  // would be missing.
  for (int round = 0; round < 2; ++round) {
    Value strict = f_vb_transaction(TestContract(), subject, edits);
    EXPECT_TRUE(Same(transaction_result::diagnostics(strict), L({D({Key("open")}, "type")}))) << round;
    Value loose = f_vb_transaction(relaxed, subject, edits);
    EXPECT_TRUE(Same(transaction_result::diagnostics(loose), L({}))) << round;
  }
}

// The same narrowed rule (a sequence of references) over two contracts'
// definitions that differ in what it names: each edit is judged by its own
// contract's.
TEST(Transactions, EachEditReadsItsOwnContractsDefinitions) {
  Value subject = TestSubject();
  // The whole sequence is replaced, so its new item is judged through the reference to "block",
  // not by a rule written out in the field.
  Value edits = L({Replace(Path({}), KeyStep("blocks"), S({Para("q")}))});
  const Value contract = TestContract();
  Value defs = *velmar::vv_find(contract, "definitions");
  // Just the definition of "block" changes, to an integer; the rule for blocks that refers to it
  // is the same in both contracts. Rules compared without their definitions would look alike.
  Value numbers_only = Contract(Ref("doc"), with(defs, "block", M({{"type", sym("int")}})));
  for (int round = 0; round < 2; ++round) {
    Value refused = f_vb_transaction(numbers_only, subject, edits);
    // This asks for at least one finding and leaves open which, since a map where an integer is
    // due is all that the case needs.
    EXPECT_FALSE(Same(transaction_result::diagnostics(refused), L({}))) << round;
    Value kept = f_vb_transaction(TestContract(), subject, edits);
    EXPECT_TRUE(Same(transaction_result::diagnostics(kept), L({}))) << round;
  }
}

TEST(Transactions, CallerValuesUnchanged) {
  Value subject = TestSubject();
  Value value = Para("q");
  Value edits = L({Append(Path({KeyStep("blocks")}), value)});
  Value result = f_vb_transaction(TestContract(), subject, edits);
  // Comparing with a freshly built subject shows a change made in place, which comparing the value
  // with itself could not.
  EXPECT_TRUE(Same(subject, TestSubject()));
  EXPECT_TRUE(Same(value, Para("q")));
  // The committed subject shares no list with the value that was appended.
  Value committed = transaction_result::subject(result);
  // The new item is at index 2, behind the two existing blocks. The reference points into the
  // committed subject, which is why that is held in a local.
  const Value& appended = node::seq_items(*velmar::vv_find(committed, "blocks"))[2];
  // This tests identity, not content: the appended block has to be a separate copy, so that a
  // later change to the caller's value cannot reach the committed subject.
  EXPECT_FALSE(appended.same(value));
}

}  // namespace
}  // namespace contracts_test
