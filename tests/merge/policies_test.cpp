// Reading policy documents, the questions the merges ask of them, and the
// three policy assets the program ships.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/merge/support.h"

namespace {

using namespace merge_test;
using document_merge::f_dm_policies;
namespace bs = document_merge::block_slot;

// The trailing newline lets a test's own entries start on the next line. The reader rejects a
// policy without this entry, so documents meant to get past that check include it.
const char* kConforms = "conforms -> @vocab/merge-policy/v0\n";

// A policy document of one policy whose body follows the conforms line.
rt::Value one_policy(const std::string& body) { return doc("p {\n" + std::string(kConforms) + body + "\n}"); }

// The limits arrive by value, yet BlocksAndLimits expects its own variable to show the lowered
// numbers, so a copied list value has to share its storage with the original. A call that omits
// the argument runs f_dm_limits() again, because a default argument is evaluated at each call.
rt::Value read(const rt::Value& document, rt::Value limits = document_merge::f_dm_limits()) {
  return f_dm_policies(document, limits);
}

// A failing row holds one mistake, since the message is compared whole and a second mistake might
// be reported in its place.
TEST(MergePolicies, ReaderFailures) {
  struct Case {
    std::string body;  // after the conforms line; "!" replaces the document
    const char* failure;
  };
  // In the ambiguous pair, the patterns "items" and :any both cover the path items, but one row
  // says identifier and the other atomic, so the reader has no single answer and fails while still
  // reading the block.
  const Case cases[] = {
      {"title [1, 2]\ndoc { any 1 }", ""},
      {"extra 1", "unknown policy key"},
      {"over \"x\"", "policy over must be a reference"},
      {"identities { a 1 }", "policy table must be a sequence"},
      {"identities [1]", "expected policy identity"},
      {"identities [{ at [\"items\"], by \"\" }]", "empty identity field"},
      {"identities [{ at [\"items\"], by :field }]", "unknown identity scheme"},
      {"identities [{ at [\"items\"] }]", "expected symbol"},
      {"identities [{ at [\"items\"], by :atomic, to 1 }]", "unknown policy identity key"},
      {"identities [{ by :atomic }]", "policy pattern must be a sequence"},
      {"identities [{ at [:nothing], by :atomic }]", "unknown policy pattern segment"},
      {"identities [{ at [1], by :atomic }]", "expected symbol"},
      {"derived [{ at [\"v\"] }]", "derived when must be a key"},
      {"derived [{ at [\"v\"], when \"\" }]", "derived when must be a key"},
      {"derived [{ at [\"v\"], if \"f\" }]", "unknown policy derived key"},
      {"text [{ at [\"t\"], by :lines }]", "unknown text policy"},
      {"limits { depth \"10\" }", "policy limit must be an integer"},
      {"limits { text 0 }", "policy limit must be positive"},
      {"limits { width 3 }", "unknown policy limits key"},
      {"axes [{ at [\"s\"], vectors [[\"v\"]] }]", "axis identities must be a key"},
      {"axes [{ at [\"s\"], identities \"ids\", count 1, vectors [[\"v\"]] }]", "axis count must be a key"},
      {"axes [{ at [\"s\"], identities \"ids\" }]", "an axis needs vectors"},
      {"axes [{ at [\"s\"], identities \"ids\", vectors [] }]", "an axis needs vectors"},
      {"axes [{ at [\"s\"], identities \"ids\", vectors { a 1 } }]", "policy table must be a sequence"},
      {"axes [{ at [\"s\"], identities \"ids\", vectors [[\"v\"]], anchors 1 }]", "policy table must be a sequence"},
      {"identities [{ at [\"items\"], by :identifier }, { at [:any], by :atomic }]", "policy pattern ambiguous"},
      {"identities [{ at [\"items\"], by :atomic }, { at [:any], by :atomic }]", ""},
  };
  // The bodies go through one_policy, so the conforms check has already been met and the failure
  // comes from the entry in the row.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { read(one_policy(c.body)); }), c.failure) << c.body;

  // Leaving conforms out gives the same message as naming another vocabulary.
  EXPECT_EQ(failure([] { read(doc("p { title \"x\" }")); }), "policy conforms to another vocabulary");
  EXPECT_EQ(failure([] { read(doc("p { conforms -> @vocab/other/v0 }")); }), "policy conforms to another vocabulary");
  // This policy has two mistakes, an unknown key and no conforms entry. The expected message fixes
  // which is reported: the unknown key.
  EXPECT_EQ(failure([] { read(doc("p { title \"x\", extra 1 }")); }), "unknown policy key");
  EXPECT_EQ(failure([] { read(doc("p [1]")); }), "expected policy");
  // An empty map is a document without policies and fails, while a sequence is not a policy
  // document at all. Absence is the valid way to have no policy and reads as an empty list of
  // blocks.
  EXPECT_EQ(failure([] { read(M({})); }), "policy document has no policy");
  EXPECT_EQ(failure([] { read(S({})); }), "expected policy document");
  EXPECT_EQ(read(absent()), L({}));
}

TEST(MergePolicies, BlocksAndLimits) {
  rt::Value blocks = read(one_policy(
      "over -> @vocab/x/v0\n"
      "identities [{ at [\"items\"], by \"name\" }, { at [\"refs\"], by :reference }]\n"
      "derived [[\"total\"], { at [:any, \"value\"], when \"formula\" }]\n"
      "text [{ at [\"body\"], by :hunks }]\n"
      "axes [{ at [\"s\"], identities \"ids\", count \"n\", vectors [[\"v\"]], anchors [[:any]] }]"));
  // This has to stop the test on a mismatch, because front() on an empty list is undefined
  // behaviour.
  ASSERT_EQ(blocks.items().size(), 1u);
  const rt::Value& b = blocks.items().front();
  // The @ is notation of the source text: the value read is a 70103 tag around the bare target.
  EXPECT_EQ(rt::item_at(b, bs::kOver), tag(70103, tx("vocab/x/v0")));
  // A row is a pair of pattern and rule, and a pattern is a list of segments. So at ["items"] with
  // by "name" becomes [[exact, items]] paired with [field, name], while a scheme written as a
  // symbol becomes a bare text such as reference.
  EXPECT_EQ(rt::item_at(b, bs::kIdentities), L({L({L({L({T("exact"), T("items")})}), L({T("field"), T("name")})}),
                                  L({L({L({T("exact"), T("refs")})}), T("reference")})}));
  // A bare pattern in the derived table is the short form of a row without a condition, so its
  // second item is null. The long form keeps the key named by when, here formula.
  EXPECT_EQ(rt::item_at(b, bs::kDerived), L({L({L({L({T("exact"), T("total")})}), rt::Value()}),
                                  L({L({L({T("any")}), L({T("exact"), T("value")})}), T("formula")})}));
  EXPECT_EQ(rt::item_at(b, bs::kText), L({L({L({L({T("exact"), T("body")})}), T("hunks")})}));
  // An axis rule has four items: the identities key, the count key, the vector patterns and the
  // anchor patterns. The last two are lists of whole patterns, hence one more level of nesting
  // than in at.
  EXPECT_EQ(rt::item_at(b, bs::kAxes), L({L({L({L({T("exact"), T("s")})}),
                                     L({T("ids"), T("n"), L({L({L({T("exact"), T("v")})})}), L({L({L({T("any")})})})})})}));

  // Limits only go down, the smallest wins, and the hunk budget has no key.
  rt::Value limits = document_merge::f_dm_limits();
  // Both policies are read in one call with one limits list, so the second block lowers what the
  // first one left.
  read(doc(std::string("a {\n") + kConforms + "limits { depth 300, conflicts 7 }\n}\nb {\n" + kConforms +
           "limits { depth 10, members 5, text 20 }\n}"),
       limits);
  // The order is depth, members, conflicts, text, hunks. Depth is the smaller of 300 and 10,
  // members 5 and text 20 come from b, conflicts 7 comes from a, and 2000 is the hunk budget no
  // policy can name.
  EXPECT_EQ(limits, L({N(10), N(5), N(7), N(20), N(2000)}));
}

rt::Value pattern(const std::string& items) {
  // The pattern is parsed as the value of a throwaway key p, then turned into the segment list
  // that the match and overlap functions take.
  return document_merge::f_dm_pattern(rt::node::map_get(doc("p " + items), "p"));
}
rt::Value mpath(std::initializer_list<rt::Value> segments) { return rt::Value::list(segments); }

// Matching starts at segment 0 of the pattern but at segment 1 of the path, because segment 0 is
// the key of the subject itself and patterns are written relative to it.
TEST(MergePolicies, PatternsMatchTheWholePathAfterTheSubject) {
  rt::Value member = tag(70102, tx("m1"));
  struct Case {
    const char* pattern;
    rt::Value path;
    bool matches;
  };
  // The :any segment covers zero or more path segments, so [:any] matches the subject alone as
  // well as a deep path. For [:any, "x", :any, "x"] against x, y, x, the first :any takes nothing
  // and the second takes y. With z at the end, the final "x" has nothing to match. A :member
  // segment needs a 70102 tag, a :key segment does not accept one, and an exact text does not
  // match a reference with the same text.
  const Case cases[] = {
      {"[:any]", mpath({tx("s")}), true},
      {"[:any]", mpath({tx("s"), tx("a"), member, tx("b")}), true},
      {"[]", mpath({tx("s")}), true},
      {"[]", mpath({tx("s"), tx("a")}), false},
      {"[\"items\", :member]", mpath({tx("s"), tx("items"), member}), true},
      {"[\"items\", :member]", mpath({tx("s"), tx("items")}), false},
      {"[\"items\", :member]", mpath({tx("s"), tx("items"), member, tx("x")}), false},
      {"[\"items\", :member]", mpath({tx("s"), tx("items"), tx("k")}), false},
      {"[:key]", mpath({tx("s"), member}), false},
      {"[\"a\"]", mpath({tx("s"), tag(70103, tx("a"))}), false},
      {"[:any, \"x\", :any, \"x\"]", mpath({tx("s"), tx("x"), tx("y"), tx("x")}), true},
      {"[:any, \"x\", :any, \"x\"]", mpath({tx("s"), tx("x"), tx("y"), tx("z")}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document_merge::f_dm_match_from(pattern(c.pattern), 0, c.path, 1), c.matches)
        << c.pattern << " " << show(c.path);
  }
  // Many "any" segments against a long path that almost matches: the table
  // decides it at once where a backtracking search would not finish.
  std::string many = "[";
  // The pattern asks for forty "x" segments with free gaps and then a "y", but the path has 200
  // "x" and no "y". A search that tried each placement would have to fail for every choice of 40
  // positions out of 200.
  for (int i = 0; i < 40; ++i) many += ":any, \"x\", ";
  many += "\"y\"]";
  rt::Value long_path = rt::Value::list({tx("s")});
  for (int i = 0; i < 200; ++i) long_path.items().push_back(tx("x"));
  EXPECT_FALSE(document_merge::f_dm_match_from(pattern(many), 0, long_path, 1));
}

// Two patterns meet when at least one path matches both. For [:any, "a"] and [:key, :any] that
// path is the single key a, with both :any segments empty. [:member, "a"] and [:any, "b"] cannot
// meet, because the last segment would have to be a and b at once.
TEST(MergePolicies, PatternOverlap) {
  struct Case {
    const char* a;
    const char* b;
    bool meet;
  };
  const Case cases[] = {
      {"[:any]", "[:member]", true},       {"[:key]", "[:member]", false},
      {"[\"a\"]", "[\"b\"]", false},       {"[:any, \"a\"]", "[:key, :any]", true},
      {"[]", "[:any, :any]", true},        {"[]", "[:any, :key]", false},
      {"[:key]", "[\"a\"]", true},         {"[:member, \"a\"]", "[:any, \"b\"]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document_merge::f_dm_meet_from(pattern(c.a), 0, pattern(c.b), 0), c.meet) << c.a << " " << c.b;
    // Overlap is symmetric, so the swapped arguments must give the same answer.
    EXPECT_EQ(document_merge::f_dm_meet_from(pattern(c.b), 0, pattern(c.a), 0), c.meet) << c.b << " " << c.a;
  }
}

TEST(MergePolicies, ScopesRulesAndDerivedPaths) {
  // Disagreeing rows over two vocabularies are read; they clash only for a
  // subject that conforms to both.
  std::string two = std::string("a {\n") + kConforms + "over -> @vocab/x/v0\nidentities [{ at [\"items\"], by :identifier }]\n}\n" +
                    "b {\n" + kConforms + "over -> @vocab/y/v0\nidentities [{ at [:any], by :atomic }]\n}";
  rt::Value blocks = read(doc(two));
  Context context = round(false, blocks);
  rt::Value x = M({{"conforms", tag(70103, tx("vocab/x/v0"))}});
  rt::Value y = M({{"conforms", tag(70103, tx("vocab/y/v0"))}});
  // The list holds the versions of one subject, and an absent version adds no vocabulary. Only
  // block a is over vocab/x/v0, so one block is left.
  rt::Value only_x = document_merge::f_dm_subject_policies(context, L({x, x, absent()}));
  ASSERT_EQ(only_x.items().size(), 1u);
  rt::Value items = mpath({tx("s"), tx("items")});
  // The :any row of block b would match this path too, but b was filtered out with its vocabulary,
  // so there is no clash.
  EXPECT_EQ(document_merge::f_dm_rule(only_x, items, bs::kIdentities, T("auto")), T("identifier"));
  EXPECT_EQ(document_merge::f_dm_rule(only_x, mpath({tx("s"), tx("other")}), bs::kIdentities, T("auto")), T("auto"));
  // Versions that name different vocabularies bring in the blocks of both, and now the two rows
  // disagree about items. The clash shows both when the whole table is checked and when a rule is
  // looked up for that path.
  rt::Value both = document_merge::f_dm_subject_policies(context, L({x, y, absent()}));
  EXPECT_EQ(both.items().size(), 2u);
  EXPECT_EQ(failure([&] { document_merge::f_dm_unambiguous(both, bs::kIdentities, true); }), "policy pattern ambiguous");
  EXPECT_EQ(failure([&] { document_merge::f_dm_rule(both, items, bs::kIdentities, T("auto")); }), "policy pattern ambiguous");
  // A subject without "conforms" gets only the blocks without "over".
  EXPECT_EQ(document_merge::f_dm_subject_policies(context, L({M({}), absent(), absent()})), L({}));

  rt::Value derived = read(one_policy("derived [[\"total\"], { at [:any, \"value\"], when \"formula\" }]"));
  rt::Value value = mpath({tx("s"), tx("cell"), tx("value")});
  rt::Value with_formula = M({{"formula", tx("=1")}, {"value", I(1)}});
  rt::Value plain = M({{"value", I(1)}});
  // The list holds the versions of the value that contains the path's last segment. The total row
  // has no condition, so it applies even when that list is empty.
  EXPECT_TRUE(document_merge::f_dm_derived(derived, mpath({tx("s"), tx("total")}), L({})));
  // One version with the formula key is enough to make the value derived, even if another version
  // has a plain value and a third is absent.
  EXPECT_TRUE(document_merge::f_dm_derived(derived, value, L({plain, absent(), with_formula})));
  EXPECT_FALSE(document_merge::f_dm_derived(derived, value, L({plain, plain, plain})));
  EXPECT_FALSE(document_merge::f_dm_derived(derived, value, L({})));
}

TEST(MergePolicies, ShippedPoliciesReadTogetherAndSayWhatEachKindNeeds) {
  // The worker hands the subjects of all three assets over as one map.
  rt::ValueList subjects;
  for (const char* name : {"rich-document-merge-v0.tvrl", "spreadsheet-merge-v0.tvrl", "graphic-merge-v0.tvrl"}) {
    std::string source = asset(name);
    ASSERT_FALSE(source.empty()) << name;
    rt::Value document = doc(source);
    // The pairs are gathered into one list and become a single map below, so the three assets are
    // read by one call and must not upset each other.
    for (const rt::Value& pair : rt::node::map_pairs(document)) subjects.push_back(pair);
  }
  rt::Value limits = document_merge::f_dm_limits();
  rt::Value blocks = f_dm_policies(doc_map(std::move(subjects)), limits);
  ASSERT_EQ(blocks.items().size(), 3u);
  // Limits can only go down, so equality here shows that none of the shipped policies lowers one.
  EXPECT_EQ(limits, document_merge::f_dm_limits());

  auto subject = [&](const char* vocabulary) {
    Context context = round(false, blocks);
    rt::Value s = M({{"conforms", tag(70103, tx(vocabulary))}});
    rt::Value own = document_merge::f_dm_subject_policies(context, L({s, s, s}));
    // A non-fatal check is needed here: the fatal ASSERT macros return without a value, which does
    // not compile in a lambda that returns one.
    EXPECT_EQ(own.items().size(), 1u) << vocabulary;
    for (size_t table : {bs::kIdentities, bs::kText, bs::kAxes}) document_merge::f_dm_unambiguous(own, table, true);
    return own;
  };
  rt::Value member = tag(70102, tx("b1"));
  rt::Value rich = subject("vocab/rich-document/v0");
  EXPECT_EQ(document_merge::f_dm_rule(rich, mpath({tx("r"), tx("content")}), bs::kIdentities, T("auto")),
            T("identifier"));
  // The fallback is whole, so the answer hunks can only come from a row of the policy's text
  // table.
  EXPECT_EQ(document_merge::f_dm_rule(rich, mpath({tx("r"), tx("content"), member, tx("content"), I(0)}), bs::kText,
                                      T("whole")),
            T("hunks"));

  rt::Value sheet = subject("vocab/spreadsheet/v0");
  rt::Value axis = document_merge::f_dm_rule(sheet, mpath({tx("b"), tx("sheets"), tx("s1")}), bs::kAxes, rt::Value());
  // The fallback is null, and the accessors below read items of a list, so the test must stop if
  // no axis row matched.
  ASSERT_TRUE(axis.is_list());
  EXPECT_EQ(rec::axis_rule::identities(axis), T("identities"));
  EXPECT_EQ(rec::axis_rule::count(axis), T("rows"));
  rt::Value column = M({{"formula", tx("=A1")}, {"values", S({})}});
  // The same path is asked twice with different columns. The values are derived while the column
  // has a formula, and ordinary data that can be merged when it has none.
  EXPECT_TRUE(document_merge::f_dm_derived(
      sheet, mpath({tx("b"), tx("sheets"), tx("s1"), tx("columns"), tx("c"), tx("values")}), L({column})));
  EXPECT_FALSE(document_merge::f_dm_derived(
      sheet, mpath({tx("b"), tx("sheets"), tx("s1"), tx("columns"), tx("c"), tx("values")}), L({M({})})));

  rt::Value graphic = subject("vocab/graphic/v0");
  EXPECT_EQ(document_merge::f_dm_rule(graphic, mpath({tx("g"), tx("scene")}), bs::kIdentities, T("auto")),
            L({T("field"), T("name")}));
  // A member matched by a field appears in a path as a segment made of the field's name and its
  // value. The rule for children has to match below such a segment as well, so nested shapes are
  // paired by name like those at the top.
  rt::Value shape = document_merge::f_dm_field_segment(T("name"), tx("box"));
  EXPECT_EQ(document_merge::f_dm_rule(graphic, mpath({tx("g"), tx("scene"), shape, tx("children")}), bs::kIdentities,
                                      T("auto")),
            L({T("field"), T("name")}));
}

}  // namespace
