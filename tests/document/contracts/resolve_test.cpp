// Contract-guided paths through unions, references and annotations, and
// the canonical rebuild along a path.
#include <string>

#include "document/contracts/resolve.h"
#include "document/contracts/rules.h"
#include "document/records/generated/values.h"
#include "fixture.h"

namespace contracts_test {
namespace {

using namespace velmar;

// Answer of a step that doesn't fit the kind of value it is applied to, as opposed to an absent
// value, where the step fits but nothing is there.
Value Wrong() { return L({T("wrong")}); }
Value RuleOf(Value rule) { return L({T("rule"), rule}); }
// Covers the answers that carry no rule: `closed` when the contract admits nothing at the place,
// `none` when it allows the place without ruling it, and `unknown` when the rule at hand can't
// tell.
Value Lookup(const char* kind) { return L({T(kind)}); }

Value Definitions() {
  const Value canonical = velmar::canonical_copy(TestContract());
  // The result is returned by value, so it outlives the local copy that the pointer refers into.
  // The dereference relies on the contract having a `definitions` entry.
  return *vv_find(canonical, "definitions");
}

// Positions are given as text. In a sequence of three, "2" is the last item and "3" is merely
// absent, but "-1" and "01" fail, the latter because a leading zero is no valid spelling. A step
// does not look through an annotation, even if the map inside has the key.
TEST(PathResolution, ValueSteps) {
  Value seq = S({I(1), I(2), I(3)});
  struct Case {
    const char* name;
    Value node;
    Value step;
    Value expected;
  } cases[] = {
      {"missing key", M({}), KeyStep("a"), node::absent()},
      {"present key", M({{"a", I(1)}}), KeyStep("a"), I(1)},
      {"index on a map", M({}), IndexStep("0"), Wrong()},
      {"key on a sequence", seq, KeyStep("a"), Wrong()},
      {"position at the end", seq, IndexStep("3"), node::absent()},
      {"last position", seq, IndexStep("2"), I(3)},
      {"any other first item is an index", seq, L({T("position"), T("1")}), I(2)},
      {"below an annotation", Annotated(S({sym("id")}), M({{"a", I(1)}})), KeyStep("a"), Wrong()},
      {"below a symbol", sym("x"), IndexStep("0"), Wrong()},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(f_vb_get_step(c.node, c.step), c.expected)) << c.name;
  EXPECT_EQ(failure([&] { f_vb_get_step(seq, IndexStep("-1")); }), "index out of bounds");
  EXPECT_EQ(failure([&] { f_vb_get_step(seq, IndexStep("01")); }), "invalid integer spelling");
}

// The chain starts with the subject and gains one value per step. Missing keys are filled with
// empty containers: `p` becomes a map because a key step follows it, and `q`, the last one, takes
// the kind given as the third argument. Descending into a text stops with `wrong` and the chain
// reached so far. Positions are not filled in, so an index past the end fails.
TEST(PathResolution, Descents) {
  Value subject = M({{"a", tx("x")}});
  Value two_missing = L({KeyStep("p"), KeyStep("q")});
  EXPECT_TRUE(Same(f_vb_descend(subject, two_missing, T("seq")), L({T("ok"), L({subject, M({}), S({})})})));
  EXPECT_TRUE(Same(f_vb_descend(subject, two_missing, T("map")), L({T("ok"), L({subject, M({}), M({})})})));
  EXPECT_TRUE(Same(f_vb_descend(subject, L({KeyStep("a"), KeyStep("b")}), T("map")),
                   L({T("wrong"), L({subject, tx("x")})})));
  EXPECT_EQ(failure([&] { f_vb_descend(M({{"s", S({})}}), L({KeyStep("s"), IndexStep("0")}), T("map")); }),
            "an index past the end is not created");
}

// Definitions d0 ... dn, each referring to the next, dn the empty rule.
Value Chain(int n) {
  ValueList defs;
  // The bound is inclusive: Chain(n) holds n + 1 definitions and n refs between them, to which a
  // caller's Ref("d0") adds one more.
  for (int i = 0; i <= n; ++i) {
    defs.push_back(node::pair(tx("d" + std::to_string(i)), i == n ? M({}) : Ref("d" + std::to_string(i + 1))));
  }
  return node::map(std::move(defs));
}

TEST(PathResolution, SettlingReferences) {
  EXPECT_TRUE(Same(f_vb_settle(Ref("d0"), Chain(126)), M({})));  // 127 references
  // Here 128 references have to be followed, one more than above, and the chain has no cycle at
  // all. The limit is on the number of references, so a long chain gives the same message as a
  // real loop.
  EXPECT_EQ(failure([] { f_vb_settle(Ref("d0"), Chain(127)); }), "contract reference loop");
  EXPECT_EQ(failure([] { f_vb_settle(Ref("a"), M({{"a", Ref("a")}})); }), "contract reference loop");
  EXPECT_EQ(failure([] { f_vb_settle(Ref("b"), M({{"a", M({})}})); }), "unknown contract definition");
  EXPECT_EQ(failure([] { f_vb_settle(M({{"ref", sym("a")}}), M({})); }), "contract expected text");
}

// For keys, a named field wins, then `values` covers the rest even in a closed map, and only
// without both does `closed` decide. For positions, the tuple rules its own length and `items`
// whatever lies beyond, so position 5 after a one-item tuple gets the `items` rule, while position
// 2 after a two-item tuple without `items` is `closed`. Asking for a key of a sequence, or a
// position of a map, gives `unknown`.
TEST(PathResolution, RulesOfPlaces) {
  Value int_rule = M({{"type", sym("int")}});
  Value closed_values = M({{"closed", B(true)}, {"fields", M({{"a", int_rule}})}, {"type", sym("map")},
                           {"values", M({})}});
  Value tuple = M({{"tuple", S({int_rule, M({})})}, {"type", sym("seq")}});
  Value both = M({{"items", int_rule}, {"tuple", S({M({})})}, {"type", sym("seq")}});
  Value defs = M({{"x", closed_values}});
  EXPECT_TRUE(Same(f_vb_child(closed_values, defs, T("a")), RuleOf(int_rule)));
  EXPECT_TRUE(Same(f_vb_child(closed_values, defs, T("zz")), RuleOf(M({}))));
  EXPECT_TRUE(Same(f_vb_child(Ref("x"), defs, T("zz")), RuleOf(M({}))));
  EXPECT_TRUE(Same(f_vb_child(M({{"closed", B(true)}, {"type", sym("map")}}), defs, T("a")), Lookup("closed")));
  EXPECT_TRUE(Same(f_vb_child(M({{"type", sym("map")}}), defs, T("a")), Lookup("none")));
  EXPECT_TRUE(Same(f_vb_child(tuple, defs, T("a")), Lookup("unknown")));
  EXPECT_TRUE(Same(f_vb_child(M({{"any-of", S({M({})})}}), defs, T("a")), Lookup("unknown")));
  EXPECT_EQ(failure([&] { f_vb_child(M({{"closed", tx("yes")}}), defs, T("a")); }), "expected boolean");
  EXPECT_TRUE(Same(f_vb_item(tuple, defs, Value::native(1)), RuleOf(M({}))));
  EXPECT_TRUE(Same(f_vb_item(tuple, defs, Value::native(2)), Lookup("closed")));
  EXPECT_TRUE(Same(f_vb_item(both, defs, Value::native(5)), RuleOf(int_rule)));
  EXPECT_TRUE(Same(f_vb_item(M({{"type", sym("seq")}}), defs, Value::native(0)), Lookup("none")));
  EXPECT_TRUE(Same(f_vb_item(closed_values, defs, Value::native(0)), Lookup("unknown")));
}

// Narrowing picks a member by the symbol under the discriminator key. If that key is missing, its
// symbol is unknown or the value is annotated, the union stays as it was, so the caller gets a
// usable rule in each case.
TEST(PathResolution, UnionsNarrowByTheirDiscriminator) {
  Value defs = Definitions();
  // The answer names the discriminator key, then pairs each symbol with the definition it selects.
  EXPECT_TRUE(Same(f_vb_variant_kinds(Ref("block"), defs),
                   L({T("kind"), L({L({T("para"), T("block/para")}), L({T("rule"), T("block/rule")})})})));
  EXPECT_TRUE(Same(f_vb_narrow(Ref("block"), defs, Rule(1)), Ref("block/rule")));
  EXPECT_TRUE(Same(f_vb_narrow(Ref("block"), defs, M({{"text", tx("x")}})), Ref("block")));
  EXPECT_TRUE(Same(f_vb_narrow(Ref("block"), defs, M({{"kind", sym("oval")}})), Ref("block")));
  EXPECT_TRUE(Same(f_vb_narrow(Ref("block"), defs, Annotated(S({}), Rule(1))), Ref("block")));
  // A block that keeps the union has no rule for its keys.
  EXPECT_TRUE(Same(f_vb_child(f_vb_narrow(Ref("block"), defs, M({})), defs, T("width")), Lookup("unknown")));

  // Builds a map rule whose `kind` admits a single symbol, so the cases below differ just in how
  // the union refers to its members.
  auto member = [](const char* kind) { return M({{"fields", M({{"kind", M({{"enum", S({sym(kind)})}})}})}, {"type", sym("map")}}); };
  struct Case {
    const char* name;
    Value definitions;
  } never[] = {
      {"a member outside the prefix", M({{"u", M({{"any-of", S({Ref("u/a"), Ref("other")})}})},
                                         {"u/a", member("a")}, {"other", member("other")}})},
      {"one member", M({{"u", M({{"any-of", S({Ref("u/a")})}})}, {"u/a", member("a")}})},
      {"members disagree", M({{"u", M({{"any-of", S({Ref("u/a"), Ref("u/b")})}})}, {"u/a", member("a")},
                              {"u/b", member("a")}})},
      {"an inline union", M({{"u", M({{"any-of", S({member("a"), member("b")})}})}})},
  };
  // An empty list says that the union has no usable discriminator. All of these unions are valid
  // as alternatives; they just can't be told apart by one key.
  for (const Case& c : never) EXPECT_TRUE(Same(f_vb_variant_kinds(Ref("u"), c.definitions), L({}))) << c.name;
  // Written inline rather than behind a ref, a union never narrows either.
  EXPECT_TRUE(Same(f_vb_variant_kinds(M({{"any-of", S({Ref("block/para"), Ref("block/rule")})}}), defs), L({})));
}

// The path is followed in the contract and in the subject side by side, since a union can narrow
// only by the value found there. blocks[1] holds a rule block, so its `width` has a rule;
// blocks[7] holds nothing, so the union stays and `width` below it is `unknown`. Once a step
// reaches a `closed` place the remaining steps don't change the answer.
TEST(PathResolution, Locate) {
  Value defs = Definitions();
  Value subject = velmar::canonical_copy(TestSubject());
  struct Case {
    const char* name;
    Value path;
    Value expected;
  } cases[] = {
      {"the root", L({}), RuleOf(Ref("doc"))},
      {"a field", L({KeyStep("title")}), RuleOf(M({{"min", I(1)}, {"type", sym("text")}}))},
      {"a block narrowed by its value", L({KeyStep("blocks"), IndexStep("1")}), RuleOf(Ref("block/rule"))},
      {"through the narrowed block", L({KeyStep("blocks"), IndexStep("1"), KeyStep("width")}),
       RuleOf(M({{"type", sym("int")}}))},
      {"a missing block keeps the union", L({KeyStep("blocks"), IndexStep("7")}), RuleOf(Ref("block"))},
      {"below a missing block", L({KeyStep("blocks"), IndexStep("7"), KeyStep("width")}), Lookup("unknown")},
      {"leaving the contract", L({KeyStep("nope"), IndexStep("0"), KeyStep("x")}), Lookup("closed")},
      {"a missing stretch follows the contract", L({KeyStep("nested"), KeyStep("k")}), RuleOf(Ref("block"))},
      {"a tagged place has no keys", L({KeyStep("mark"), KeyStep("x")}), Lookup("unknown")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(f_vb_locate(Ref("doc"), defs, c.path, subject), c.expected)) << c.name;
  }
}

TEST(Rebuilding, AlongAPath) {
  Value subject = velmar::canonical_copy(M({{"title", tx("t")}, {"content", S({I(0), I(1), I(2)})}}));
  // Two steps, `content` and position 2: item 2 is replaced, all else equal.
  Value path = L({KeyStep("content"), IndexStep("2")});
  // For this path the chain is the subject, the `content` sequence and the old item 2. Rebuilding
  // puts the new value into a new sequence and that sequence into a new subject.
  Value chain = rt::item_at(f_vb_descend(subject, path, T("map")), velmar::rec::descent::kChain);
  Value rebuilt = f_vb_rebuild(chain, path, tx("x"));
  EXPECT_TRUE(Same(rebuilt, velmar::canonical_copy(M({{"title", tx("t")}, {"content", S({I(0), I(1), tx("x")})}}))));

  // A new key lands at its canonical place, not at the end.
  Value map = velmar::canonical_copy(M({{"bb", I(1)}, {"ccc", I(2)}}));
  // With an empty chain and path nothing is replaced, and what remains is the canonical ordering
  // of the given value.
  Value grown = f_vb_rebuild(L({}), L({}), f_vb_with(map, T("a"), I(0)));
  EXPECT_TRUE(Same(grown, M({{"a", I(0)}, {"bb", I(1)}, {"ccc", I(2)}})));
  // Without the rebuild a new key sits at the end, so edits have to pass through f_vb_rebuild
  // before their order can be relied on.
  EXPECT_TRUE(Same(f_vb_with(map, T("a"), I(0)), M({{"bb", I(1)}, {"ccc", I(2)}, {"a", I(0)}})));

  EXPECT_TRUE(Same(f_vb_remove_at(S({I(0), I(1), I(2)}), Value::native(0)), S({I(1), I(2)})));
  // Removing a missing key and replacing a position past the end both leave the content as it is
  // and do not fail, so a caller that needs to know must test for presence first.
  EXPECT_TRUE(Same(f_vb_without(map, T("zz")), map));
  EXPECT_TRUE(Same(f_vb_replace_at(S({I(0)}), Value::native(5), I(9)), S({I(0)})));
  // Keys of other kinds are never matched.
  Value numbered = node::map({node::pair(I(1), tx("one"))});
  // The integer key 1 and the text "1" are different keys, so nothing is removed.
  EXPECT_TRUE(Same(f_vb_without(numbered, T("1")), numbered));
}

TEST(Rebuilding, SharesNoListWithItsInputs) {
  Value inner = M({{"x", I(1)}});
  Value subject = M({{"a", inner}, {"b", S({I(1)})}});
  Value node = M({{"y", I(2)}});
  // Written by hand with one container for the one step. Unlike a chain from f_vb_descend it lacks
  // the old value at the end of the path, which the rebuild can do without.
  Value chain = L({subject});
  Value rebuilt = f_vb_rebuild(chain, L({KeyStep("a")}), node);
  EXPECT_TRUE(Same(rebuilt, M({{"a", M({{"y", I(2)}})}, {"b", S({I(1)})}})));
  const Value& a = *vv_find(rebuilt, "a");
  const Value& b = *vv_find(rebuilt, "b");
  // Both the inserted node and the sibling `b`, which the path doesn't touch, have to be copies.
  // Otherwise a later change to an input list could show up in the rebuilt document.
  EXPECT_FALSE(a.same(node));
  EXPECT_FALSE(b.same(*vv_find(subject, "b")));
  // The second item must be the list of pairs; a text in its place fails before an entry is added.
  EXPECT_EQ(failure([] { f_vb_with(L({T("map"), T("x")}), T("a"), I(1)); }), "expected list");
}

}  // namespace
}  // namespace contracts_test
