// The structural merge: its decision order, the records it leaves in the
// round, choices, limits and properties over generated documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/merge/support.h"
#include "tests/support/cancel.h"
#include "value/cbor.h"

namespace {

using namespace merge_test;
namespace slot = document_merge::context_slot;

// [[path text, from]...] of the automatic resolutions.
rt::Value automatic(const Context& c) {
  rt::Value out = rt::Value::list();
  for (const rt::Value& a : c.get(slot::kAutomatic).items()) out.items().push_back(L({rec::automatic::at(a), rec::automatic::from(a)}));
  return out;
}
// [identifier...] of the conflicts.
rt::Value conflicts(const Context& c) {
  // Records keep the order in which the context holds them, so an expected list checks the order
  // of conflicts as well as their identifiers.
  rt::Value out = rt::Value::list();
  for (const rt::Value& a : c.get(slot::kConflicts).items()) out.items().push_back(rt::item_at(a, cf::kIdentifier));
  return out;
}

// Stands in the merged tree wherever a conflict was left unsettled, which lets an expected result
// be compared as one whole document.
rt::Value open() { return document_merge::f_dm_open(); }
bool has_kind_map(const rt::Value& node) { return document_merge::has_kind(node, "map"); }
// Whether any entry of a merged map is still open.
bool f_dm_is_open_at(const rt::Value& merged) {
  // Looks at direct entries and does not descend, so an open node inside a nested map goes
  // unnoticed. The choice cases below use flat documents, where this is enough.
  for (const rt::Value& pair : rt::node::map_pairs(merged)) {
    if (document_merge::f_dm_is_open(rt::node::pair_value(pair))) return true;
  }
  return false;
}
rt::Value root(const char* source) { return doc(source); }

TEST(StructuralMerge, MapsKeyByKey) {
  struct Case {
    const char *base, *ours, *theirs;
    rt::Value result, automatic, conflicts;
  };
  // An automatic record is made at the highest node that can be settled. With base "m { a 1 }" and
  // only ours changed, the whole document is taken from ours and the path is "". In the first row
  // both sides changed, so the merge goes down and records "a" from ours and "b" from theirs. A
  // key changed alike on both sides records "both", and a key removed by one side and untouched by
  // the other is simply gone from the result.
  const Case cases[] = {
      {"a 1\nb 1", "a 2\nb 1", "a 1\nb 2", root("a 2\nb 2"), L({L({T("\"a\""), T("ours")}), L({T("\"b\""), T("theirs")})}),
       L({})},
      {"a 1\nb 1", "a 2\nb 1", "a 2\nb 2", root("a 2\nb 2"), L({L({T("\"a\""), T("both")}), L({T("\"b\""), T("theirs")})}),
       L({})},
      {"a 1\nb 1", "b 1", "a 1\nb 2", root("b 2"), L({L({T("\"a\""), T("ours")}), L({T("\"b\""), T("theirs")})}), L({})},
      {"m { a 1 }", "m { a 2 }", "m { a 1 }", root("m { a 2 }"), L({L({T(""), T("ours")})}), L({})},
      {"a 1", "a 2", "a 3", M({{"a", open()}}), L({}), L({T("replacement:\"a\"")})},
      {"a 1", "b 0", "a 3\nb 0", M({{"a", open()}, {"b", I(0)}}), L({L({T("\"b\""), T("both")})}),
       L({T("deletion:\"a\"")})},
      {"z 0", "a 2\nz 0", "a 3\nz 0", M({{"a", open()}, {"z", I(0)}}), L({}), L({T("addition:\"a\"")})},
      // Canonical key order: shorter keys first, then by bytes.
      {"aa 1\nb 1\nab 1\nb0 1", "aa 2\nb 2\nab 2\nb0 2", "aa 3\nb 3\nab 3\nb0 3",
       M({{"b", open()}, {"aa", open()}, {"ab", open()}, {"b0", open()}}), L({}),
       L({T("replacement:\"b\""), T("replacement:\"aa\""), T("replacement:\"ab\""), T("replacement:\"b0\"")})},
      // Units: the same annotations merge inside; different ones conflict as annotations.
      {"w pt 12", "w pt 14", "w pt 12", root("w pt 14"), L({L({T(""), T("ours")})}), L({})},
      {"w pt 12\nx 1", "w pt 14\nx 2", "w pt 16\nx 1", M({{"w", open()}, {"x", I(2)}}),
       L({L({T("\"x\""), T("ours")})}), L({T("replacement:\"w\"")})},
      {"w pt 12", "w mm 12", "w pt 14", M({{"w", open()}}), L({}), L({T("annotation:\"w\"")})},
      {"w pt 12", "w pt 13", "w 14", M({{"w", open()}}), L({}), L({T("replacement:\"w\"")})},
      // Sequences that cannot be keyed: numbers, shared identifiers.
      {"s [1, 2]", "s [1, 3]", "s [0, 2]", M({{"s", open()}}), L({}), L({T("replacement:\"s\"")})},
      {"s [@a 1, @a 2]", "s [@a 1, @a 3]", "s [@a 0, @a 2]", M({{"s", open()}}), L({}), L({T("identity:\"s\"")})},
  };
  for (const Case& c : cases) {
    // Records accumulate in the context, so each case needs its own.
    Context context = round(false);
    rt::Value merged = merge_root(context, root(c.base), root(c.ours), root(c.theirs));
    EXPECT_EQ(merged, c.result) << c.base << " | " << c.ours << " | " << c.theirs;
    EXPECT_EQ(automatic(context), c.automatic) << c.base << " | " << c.ours << " | " << c.theirs;
    EXPECT_EQ(conflicts(context), c.conflicts) << c.base << " | " << c.ours << " | " << c.theirs;
  }
}

TEST(StructuralMerge, ConflictRecordsHoldTheThreeVersions) {
  Context context = round(false);
  // Three different values for one key force a conflict, and the record carries them in the order
  // base, ours, theirs. The last slot is an empty value here, whereas an order conflict over "s"
  // has the text of the sequence's path there.
  merge_root(context, root("s { a 1 }"), root("s { a 2 }"), root("s { a 3 }"));
  ASSERT_EQ(context.get(slot::kConflicts).items().size(), 1u);
  EXPECT_EQ(context.get(slot::kConflicts).items().front(),
            L({T("replacement:\"s\".\"a\""), T("replacement"), L({tx("s"), tx("a")}), T("\"s\".\"a\""), I(1), I(2), I(3),
               rt::Value()}));
}

TEST(StructuralMerge, WithoutABase) {
  Context context = round(true);
  // With no base, equal values such as "a" pass through without an automatic record. A key found
  // on one side alone, like "c" or "d", becomes a difference, because nothing tells an addition
  // from a deletion.
  rt::Value merged = merge_root(context, absent(), root("a 1\nb 2\nc 3"), root("a 1\nb 3\nd 4"));
  EXPECT_EQ(merged, M({{"a", I(1)}, {"b", open()}, {"c", open()}, {"d", open()}}));
  EXPECT_EQ(automatic(context), L({}));
  EXPECT_EQ(conflicts(context), L({T("difference:\"b\""), T("difference:\"c\""), T("difference:\"d\"")}));

  // Choosing base cannot be honoured when there is none: the choice is refused under the
  // identifier of the conflict it was meant to answer.
  Context with_choice = round(true, L({}), L({L({T("difference:\"b\""), T("base"), absent(), rt::Value::boolean(false)})}));
  merge_root(with_choice, absent(), root("b 2"), root("b 3"));
  EXPECT_EQ(with_choice.get(slot::kRefusals), L({L({T("choice-unavailable"), T("difference:\"b\"")})}));
}

rt::Value choice(const char* id, const char* take, rt::Value value = absent()) {
  // The final flag starts false and tells whether the choice has been used up; the merge sets it
  // when the choice answers a conflict.
  return L({T(id), T(take), value, rt::Value::boolean(false)});
}

TEST(StructuralMerge, ChoicesAnswerTheirConflicts) {
  struct Case {
    rt::Value choice;
    rt::Value result;
  };
  // A custom choice with an absent value removes the key. The last row names an addition while the
  // actual conflict is a replacement; the kind is part of the identifier, so the choice matches
  // nothing and "a" stays open.
  const Case cases[] = {
      {choice("replacement:\"a\"", "ours"), M({{"a", I(2)}, {"b", I(2)}})},
      {choice("replacement:\"a\"", "theirs"), M({{"a", I(3)}, {"b", I(2)}})},
      {choice("replacement:\"a\"", "base"), M({{"a", I(1)}, {"b", I(2)}})},
      {choice("replacement:\"a\"", "custom", I(9)), M({{"a", I(9)}, {"b", I(2)}})},
      {choice("replacement:\"a\"", "custom", absent()), M({{"b", I(2)}})},
      {choice("addition:\"a\"", "ours"), M({{"a", open()}, {"b", I(2)}})},
  };
  for (const Case& c : cases) {
    Context context = round(false, L({}), L({c.choice}));
    rt::Value merged = merge_root(context, root("a 1\nb 1"), root("a 2\nb 1"), root("a 3\nb 2"));
    EXPECT_EQ(merged, c.result) << show(c.choice);
    // Derived from the result: if "a" is still open the choice found no conflict, so nothing may
    // be listed as applied and one conflict must remain. "b" changes on one side only and never
    // adds a conflict.
    const bool used = !f_dm_is_open_at(merged);
    EXPECT_EQ(context.get(slot::kApplied).items().size(), used ? 1u : 0u) << show(c.choice);
    rt::Value open_conflicts = conflicts(context);
    EXPECT_EQ(open_conflicts.items().size(), used ? 0u : 1u) << show(c.choice);
  }
  // One choice answers one conflict once: the same identifier met again is recorded anew.
  Context context = round(false, L({}), L({choice("replacement:\"a\"", "ours")}));
  rt::Value base = root("a 1"), ours = root("a 2"), theirs = root("a 3");
  merge_root(context, base, ours, theirs);
  // The second merge shares the context, where the choice is already marked used, so the same
  // conflict now stays open and is recorded.
  merge_root(context, base, ours, theirs);
  EXPECT_EQ(conflicts(context), L({T("replacement:\"a\"")}));
  EXPECT_TRUE(rt::truth(rt::item_at(context.get(slot::kChoices).items().front(), document_merge::choice_slot::kUsed)));
}

TEST(StructuralMerge, CustomChoiceForAMemberMustKeepItsKey) {
  // A member merged under an identity expectation, as the sequence merge calls it.
  rt::Value segment = tag(70102, tx("p1"));
  rt::Value member_path = L({tx("s"), segment});
  // Calls f_dm_merge directly with 1, 2 and 3 as the versions, which always conflict, so the
  // custom value is consulted. The argument holding "identifier" and "p1" is the identity that
  // value has to carry.
  auto merge_member = [&](rt::Value custom) {
    Context context = round(false, L({}), L({choice("replacement:\"s\"[@\"p1\"]", "custom", custom)}));
    rt::Value merged = document_merge::f_dm_merge(context, I(1), I(2), I(3), member_path,
                                                  document_merge::f_dm_path_text(member_path), L({}), T("\"s\""),
                                                  L({T("identifier"), T("p1")}), L({}));
    return std::pair{merged, rt::Value(context.get(slot::kRefusals))};
  };
  // The custom value lists p1 among its identifiers, matching the expected identity, and is taken
  // over whole.
  rt::Value kept = tag(70101, S({S({segment}), I(5)}));
  EXPECT_EQ(merge_member(kept).first, kept);
  auto [merged, refusals] = merge_member(tag(70101, S({S({tag(70102, tx("p2"))}), I(5)})));
  // A value identified as p2 would put a different member in p1's place, so it is refused and the
  // node stays open instead of falling back to a side.
  EXPECT_EQ(merged, open());
  EXPECT_EQ(refusals, L({L({T("identity-changed"), T("replacement:\"s\"[@\"p1\"]")})}));
}

TEST(StructuralMerge, DerivedValuesKeepOursAndAreMarkedStale) {
  // The policy path leaves out the document's first key: ["c", "value"] applies to the node at
  // "s"."c"."value". The rule holds only where a "formula" entry stands beside the value.
  rt::Value blocks = document_merge::f_dm_policies(
      doc("p {\nconforms -> @vocab/merge-policy/v0\nderived [{ at [\"c\", \"value\"], when \"formula\" }]\n}"),
      document_merge::f_dm_limits());
  Context context = round(false, blocks);
  rt::Value merged = merge_root(context, root("s { c { formula \"=1\", value 1 } }"),
                                root("s { c { formula \"=1\", value 2 } }"), root("s { c { formula \"=1\", value 3 } }"));
  EXPECT_EQ(merged, root("s { c { formula \"=1\", value 2 } }"));
  EXPECT_EQ(conflicts(context), L({}));
  // Ours is kept without a conflict, and the path is listed as stale so that a caller can tell the
  // value needs recomputing.
  EXPECT_EQ(context.get(slot::kStale), L({L({tx("s"), tx("c"), tx("value")})}));
  // Without a formula the same change conflicts.
  Context plain = round(false, blocks);
  merge_root(plain, root("s { c { value 1 } }"), root("s { c { value 2 } }"), root("s { c { value 3 } }"));
  EXPECT_EQ(conflicts(plain), L({T("replacement:\"s\".\"c\".\"value\"")}));
}

TEST(StructuralMerge, AtomicSequencesAndNonTextKeysAreWholeValues) {
  rt::Value blocks = document_merge::f_dm_policies(
      doc("p {\nconforms -> @vocab/merge-policy/v0\nidentities [{ at [\"s\"], by :atomic }]\n}"),
      document_merge::f_dm_limits());
  Context context = round(false, blocks);
  // Ours edits member a and theirs edits member b, edits that matching by identity could keep
  // apart. Atomic treatment makes the sequence one value changed on both sides, hence a single
  // conflict at its own path.
  merge_root(context, root("d { s [@a 1, @b 1] }"), root("d { s [@a 2, @b 1] }"), root("d { s [@a 1, @b 2] }"));
  EXPECT_EQ(conflicts(context), L({T("replacement:\"d\".\"s\"")}));

  // Each side changes a different key, which would merge cleanly with text keys. Integer keys make
  // the map a whole value, so the conflict is reported at "m" and not below it.
  rt::Value int_keys = rt::node::map({rt::node::pair(I(1), I(1)), rt::node::pair(I(2), I(1))});
  rt::Value ours = rt::node::map({rt::node::pair(I(1), I(2)), rt::node::pair(I(2), I(1))});
  rt::Value theirs = rt::node::map({rt::node::pair(I(1), I(1)), rt::node::pair(I(2), I(2))});
  Context whole = round(false);
  merge_root(whole, M({{"m", int_keys}}), M({{"m", ours}}), M({{"m", theirs}}));
  EXPECT_EQ(conflicts(whole), L({T("replacement:\"m\"")}));
}

rt::Value nested(int depth, rt::Value leaf) {
  // Wraps from the inside out: nested(2, 1) gives { a { a 1 } }, so the leaf sits under exactly
  // `depth` keys.
  for (int i = 0; i < depth; ++i) leaf = M({{"a", leaf}});
  return leaf;
}

TEST(StructuralMerge, DepthAndConflictLimits) {
  Context fits = round(false);
  // All three leaves differ on purpose. Were two versions equal, the merge could settle at the
  // root and never reach the depth being tested.
  merge_root(fits, nested(256, I(1)), nested(256, I(2)), nested(256, I(3)));
  EXPECT_EQ(fits.get(slot::kConflicts).items().size(), 1u);
  Context deep = round(false);
  EXPECT_EQ(failure([&] { merge_root(deep, nested(257, I(1)), nested(257, I(2)), nested(257, I(3))); }),
            "merge depth limit exceeded");

  // Every key holds the same number, so merging maps made with 1, 2 and 3 yields exactly one
  // conflict per key.
  auto wide = [](int keys, int value) {
    rt::ValueList pairs;
    for (int i = 0; i < keys; ++i) pairs.push_back(entry("k" + std::to_string(i), I(value)));
    return rec::input::node(document_merge::f_dm_input(rt::node::map(std::move(pairs))));
  };
  Context most = round(false);
  // Exactly 100000 conflicts are still accepted; the limit is passed by the next one, which the
  // 100001 keys below provoke.
  merge_root(most, wide(100000, 1), wide(100000, 2), wide(100000, 3));
  EXPECT_EQ(most.get(slot::kConflicts).items().size(), 100000u);
  Context over = round(false);
  EXPECT_EQ(failure([&] { merge_root(over, wide(100001, 1), wide(100001, 2), wide(100001, 3)); }),
            "merge conflict limit exceeded");
}

TEST(StructuralMerge, MemberLimitFromAPolicy) {
  rt::Value limits = document_merge::f_dm_limits();
  rt::Value blocks =
      document_merge::f_dm_policies(doc("p {\nconforms -> @vocab/merge-policy/v0\nlimits { members 2 }\n}"), limits);
  // Built by hand rather than through round() so that the limits value given to f_dm_policies is
  // the one the context receives.
  Context context = document_merge::f_dm_context(false, blocks, L({}), limits);
  // Only the base, with three members, exceeds the limit of two, so the base counts towards it as
  // much as either side does.
  EXPECT_EQ(failure([&] { merge_root(context, root("s [1, 2, 3]"), root("s [1, 2]"), root("s [2]")); }),
            "merge member limit exceeded");
}

TEST(StructuralMerge, StopsWhenCancelled) {
  rt::ValueList b, o, t;
  for (int i = 0; i < 50000; ++i) {
    std::string k = "k" + std::to_string(i);
    b.push_back(entry(k, I(i)));
    // Ours negates even numbers and theirs alters multiples of three. So 2 changes in ours alone,
    // 3 in theirs alone, and 6 becomes -6 against -7, a conflict. That gives 8333 conflicts, well
    // below the conflict limit, which therefore cannot end the merge before cancellation does.
    o.push_back(entry(k, I(i % 2 ? i : -i)));
    t.push_back(entry(k, I(i % 3 ? i : -i - 1)));
  }
  // The inputs are finished before the cancellable part starts, leaving just the context and the
  // merge inside it.
  rt::Value base = rt::node::map(std::move(b)), ours = rt::node::map(std::move(o)), theirs = rt::node::map(std::move(t));
  Unwound outcome = cancel_while_running([&] {
    Context context = round(false);
    merge_root(context, base, ours, theirs);
  });
  EXPECT_EQ(outcome, Unwound::Cancelled) << describe(outcome);
}

// ---- Properties over generated documents ---------------------------------------

// A nested map of maps, sequences of numbers, texts and annotated numbers.
rt::Value generate(Random& r, int depth) {
  // At depth 0 the choice is restricted to the three leaf kinds, which ends the recursion.
  const int kind = depth == 0 ? r.below(3) : r.below(5);
  switch (kind) {
    case 0: return I(r.below(5));
    case 1: return tx(std::string(1, static_cast<char>('a' + r.below(4))));
    case 2: return tag(70101, S({S({sym(r.below(2) ? "pt" : "mm")}), I(r.below(3))}));
    case 3: {
      rt::ValueList items;
      for (int i = r.below(3); i > 0; --i) items.push_back(I(r.below(4)));
      return S(std::move(items));
    }
    default: {
      rt::ValueList pairs;
      // Between one and four keys, taken in order from "a", so a generated map is never empty and
      // has no duplicate keys.
      for (int i = 0, n = 1 + r.below(4); i < n; ++i) {
        pairs.push_back(entry(std::string(1, static_cast<char>('a' + i)), generate(r, depth - 1)));
      }
      return rt::node::map(std::move(pairs));
    }
  }
}

// Inputs and expected documents both take this form, so that comparing them with a merge result is
// not upset by a difference in representation.
rt::Value canonical(const rt::Value& node) { return rec::input::node(document_merge::f_dm_input(node)); }

// Replaces some leaves below `node`: only those under keys whose first
// letter is in `letters`, so two edits with disjoint letters never touch one node.
rt::Value edit(Random& r, const rt::Value& node, const std::string& letters, int depth) {
  // A leaf is redrawn about half the time, and the new one may equal the old, so an edit can turn
  // out to change nothing.
  if (!has_kind_map(node)) return r.below(2) ? generate(r, 0) : node;
  rt::ValueList pairs;
  for (const rt::Value& pair : rt::node::map_pairs(node)) {
    const rt::Value& key = rt::node::pair_key(pair);
    const std::string k(rt::node::payload(key).text_view());
    rt::Value value = rt::node::pair_value(pair);
    // The letters filter applies at the root alone, where the keys are s, t and u. Further down
    // every entry is visited, whatever its key.
    if (depth == 0 ? letters.find(k[0]) != std::string::npos : true) {
      // A root entry that is not a map is replaced outright by a value of depth 1, so a number may
      // become a map or a sequence. A map keeps its keys and has its leaves edited.
      value = depth == 0 ? (has_kind_map(value) ? edit(r, value, "abcd", 1) : generate(r, 1))
                         : edit(r, value, letters, depth + 1);
    }
    pairs.push_back(rt::node::pair(key, value));
  }
  return rt::node::map(std::move(pairs));
}

TEST(StructuralMerge, PropertiesOverGeneratedDocuments) {
  // The fixed seed produces the same documents on each run, so a failing round can be reproduced.
  Random r{0x9e3779b97f4a7c15ull};
  for (int round_number = 0; round_number < 300; ++round_number) {
    rt::Value base = canonical(M({{"s", generate(r, 3)}, {"t", generate(r, 3)}, {"u", generate(r, 3)}}));
    rt::Value x = canonical(edit(r, base, "su", 0));
    rt::Value y = canonical(edit(r, base, "t", 0));
    struct Case {
      rt::Value ours, theirs, expected;
    };
    // A side equal to the base yields the other side, and two identical sides yield that shared
    // version, in all cases without conflicts.
    const Case cases[] = {{x, base, x}, {base, y, y}, {x, x, x}};
    for (const Case& c : cases) {
      Context context = round(false);
      EXPECT_EQ(merge_root(context, base, c.ours, c.theirs), c.expected);
      EXPECT_EQ(context.get(slot::kConflicts).items().size(), 0u);
    }
    // Edits of different subjects merge to the document holding both.
    Context context = round(false);
    rt::Value merged = merge_root(context, base, x, y);
    EXPECT_EQ(conflicts(context), L({}));
    // "s" and "u" were open to edits in x and "t" in y, so the expected document takes each entry
    // from the version that could have changed it.
    EXPECT_EQ(merged, canonical(M({{"s", rt::node::map_get(x, "s")}, {"t", rt::node::map_get(y, "t")},
                                   {"u", rt::node::map_get(x, "u")}})));
    // Merging again gives the same bytes.
    Context again = round(false);
    // A fresh context keeps records of the first merge from influencing the second, and comparing
    // encodings checks the exact bytes.
    EXPECT_EQ(rt::encode(merge_root(again, base, x, y)), rt::encode(merged));
  }
}

}  // namespace
