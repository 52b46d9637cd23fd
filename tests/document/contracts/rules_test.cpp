// The rule language: which contracts pass examination, which fault each
// malformed one reports, and the rule and depth budgets.
#include <string>

#include "document/contracts/rules.h"
#include "document/contracts/validate.h"
#include "support.h"

namespace contracts_test {
namespace {

using velmar::f_vocabulary_validate;

// The failure that examining the contract raises ("" when it passes); the
// value null is validated, so a passing contract yields diagnostics only.
std::string examine(const Value& contract) {
  // Both arguments travel in one list, contract first. The call's result is dropped, so findings
  // against the null value go unseen: {type: int} gives "" here although null is no integer. A
  // non-empty string therefore means that the contract itself was refused.
  return failure([&] { f_vocabulary_validate(L({contract, Null()})); });
}

// A sequence of n copies of one node (examination copies it apart).
Value Seq(size_t n, const Value& item) { return node::seq(ValueList(n, item)); }

// Each row puts one rule at the root and expects the exact message. Some rows pin the order of
// checks: bits 8 on a float is refused for its width, but in the last row, where no type stands
// beside it, for the missing float type. The bounds beyond 64 bits are 2^64 and 2^64 + 1; clamped
// to 64 bits or read as doubles they would be equal and pass, so the row needs an exact
// comparison.
TEST(ContractRules, OneRuleFaults) {
  // The definitions a and b name each other, and the row that uses them must pass. Examination
  // therefore has to end on a cycle of references, and may not treat the cycle as a fault.
  Value two_refs = M({{"a", Ref("b")}, {"b", Ref("a")}});
  struct Case {
    const char* name;
    Value rule;
    Value definitions;
    const char* fault;
  } cases[] = {
      {"empty rule", M({}), M({}), ""},
      {"ref", Ref("x"), M({{"x", M({})}}), ""},
      {"ref with type", M({{"ref", tx("x")}, {"type", sym("int")}}), M({{"x", M({})}}),
       "ref cannot have sibling rules"},
      {"unknown ref", Ref("y"), M({{"x", M({})}}), "unknown contract definition"},
      {"unknown ref in any-of", M({{"any-of", S({Ref("y")})}}), M({}), "unknown contract definition"},
      {"unknown ref in fields", M({{"fields", M({{"a", Ref("y")}})}, {"type", sym("map")}}), M({}),
       "unknown contract definition"},
      {"ref to a symbol", M({{"ref", sym("x")}}), M({{"x", M({})}}), "contract expected text"},
      {"mutual references", M({}), two_refs, ""},
      {"unknown key", M({{"whatever", I(1)}}), M({}), "unsupported contract rule"},
      {"type as text", M({{"type", tx("int")}}), M({}), "contract expected symbol"},
      {"unknown type", M({{"type", sym("integer")}}), M({}), "unsupported contract type"},
      {"any type", M({{"type", sym("any")}}), M({}), ""},
      {"empty any-of", M({{"any-of", S({})}}), M({}), "empty contract alternatives"},
      {"all-of as map", M({{"all-of", M({})}}), M({}), "contract alternatives must be sequence"},
      {"empty enum", M({{"enum", S({})}}), M({}), "empty contract enum"},
      {"enum as map", M({{"enum", M({})}}), M({}), "contract enum must be sequence"},
      {"negative int bound", M({{"min", I(-5)}, {"type", sym("int")}}), M({}), ""},
      {"negative text bound", M({{"min", I(-5)}, {"type", sym("text")}}), M({}), "negative cardinality"},
      {"bound without type", M({{"min", I(0)}}), M({}), "bound requires sized or integer type"},
      {"bound on float", M({{"max", I(0)}, {"type", sym("float")}}), M({}), "bound requires sized or integer type"},
      {"bound as text", M({{"min", tx("1")}, {"type", sym("seq")}}), M({}), "contract bound must be integer"},
      {"equal bounds", M({{"max", I(4)}, {"min", I(4)}, {"type", sym("text")}}), M({}), ""},
      {"inverted bounds", M({{"max", I(3)}, {"min", I(4)}, {"type", sym("text")}}), M({}), "inverted contract bounds"},
      {"inverted beyond 64 bits",
       M({{"max", Big("18446744073709551616")}, {"min", Big("18446744073709551617")}, {"type", sym("int")}}), M({}),
       "inverted contract bounds"},
      {"bits 8", M({{"bits", I(8)}, {"type", sym("float")}}), M({}), "bits must be 16, 32 or 64"},
      {"bits 128", M({{"bits", I(128)}, {"type", sym("float")}}), M({}), "bits must be 16, 32 or 64"},
      {"bits as text", M({{"bits", tx("16")}, {"type", sym("float")}}), M({}), "bits must be 16, 32 or 64"},
      {"bits 32", M({{"bits", I(32)}, {"type", sym("float")}}), M({}), ""},
      {"bits on int", M({{"bits", I(32)}, {"type", sym("int")}}), M({}), "bits requires float type"},
      {"form on any", M({{"form", sym("date")}}), M({}), "form requires text type"},
      {"unknown form", M({{"form", sym("week")}, {"type", sym("text")}}), M({}), "unknown form"},
      {"form as text", M({{"form", tx("date")}, {"type", sym("text")}}), M({}), "contract expected symbol"},
      {"octets on map", M({{"octets", I(3)}, {"type", sym("map")}}), M({}), "octets requires text type"},
      {"negative octets", M({{"octets", I(-1)}, {"type", sym("text")}}), M({}), "negative cardinality"},
      {"digits 0", M({{"digits", I(0)}}), M({}), "digits must be at least one"},
      {"places above digits", M({{"digits", I(1)}, {"places", I(2)}}), M({}), "places exceed digits"},
      {"places alone", M({{"places", I(0)}}), M({}), ""},
      {"digits on text", M({{"digits", I(3)}, {"type", sym("text")}}), M({}), "digits and places require a number"},
      {"digits on tagged", M({{"digits", I(3)}, {"type", sym("tagged")}}), M({}), ""},
      {"items without seq", M({{"items", M({})}}), M({}), "rule incompatible with type"},
      {"content on seq", M({{"content", M({})}, {"type", sym("seq")}}), M({}), "rule incompatible with type"},
      {"values on seq", M({{"type", sym("seq")}, {"values", M({})}}), M({}), "rule incompatible with type"},
      {"tag on any", M({{"tag", I(64)}}), M({}), "tag requires tagged type"},
      {"tag as text", M({{"tag", tx("64")}, {"type", sym("tagged")}}), M({}), "contract tag must be integer"},
      {"negative tag", M({{"tag", I(-1)}, {"type", sym("tagged")}}), M({}), "negative contract tag"},
      {"empty tuple", M({{"tuple", S({})}, {"type", sym("seq")}}), M({}), ""},
      {"tuple as map", M({{"tuple", M({})}, {"type", sym("seq")}}), M({}), "tuple requires sequence"},
      {"tuple and items", M({{"items", M({})}, {"tuple", S({M({})})}, {"type", sym("seq")}}), M({}),
       "tuple and items are exclusive"},
      {"empty unique-by", M({{"type", sym("seq")}, {"unique-by", S({})}}), M({}), ""},
      {"unique-by as text", M({{"type", sym("seq")}, {"unique-by", tx("id")}}), M({}), "unique-by requires sequence path"},
      {"boolean selector", M({{"type", sym("seq")}, {"unique-by", S({B(true)})}}), M({}), "invalid uniqueness selector"},
      {"negative selector", M({{"type", sym("seq")}, {"unique-by", S({tx("id"), I(-1)})}}), M({}),
       "negative selector index"},
      {"fields without map", M({{"fields", M({})}}), M({}), "fields require map"},
      {"closed without map", M({{"closed", B(true)}}), M({}), "closed requires map and boolean"},
      {"closed as text", M({{"closed", tx("yes")}, {"type", sym("map")}}), M({}), "closed requires map and boolean"},
      {"closed false", M({{"closed", B(false)}, {"type", sym("map")}}), M({}), ""},
      {"required without map", M({{"required", S({tx("a")})}}), M({}), "required requires map and sequence"},
      {"required twice", M({{"fields", M({{"a", M({})}})}, {"required", S({tx("a"), tx("a")})}, {"type", sym("map")}}),
       M({}), "duplicate required field"},
      {"required without fields", M({{"required", S({tx("a")})}, {"type", sym("map")}}), M({}),
       "required field must have a rule"},
      {"required outside fields", M({{"fields", M({{"a", M({})}})}, {"required", S({tx("b")})}, {"type", sym("map")}}),
       M({}), "required field must have a rule"},
      {"required symbol", M({{"fields", M({{"a", M({})}})}, {"required", S({sym("a")})}, {"type", sym("map")}}),
       M({}), "contract expected text"},
      {"field that is no rule", M({{"fields", M({{"a", I(5)}})}, {"type", sym("map")}}), M({}), "contract expected map"},
      {"alternative that is no rule", M({{"any-of", S({tx("x")})}}), M({}), "contract expected map"},
      // Of several faults the one met first is reported: the child pushed
      // last is examined first.
      {"last child first", M({{"any-of", S({M({{"type", sym("nope")}}), M({{"bits", I(8)}})})}}), M({}),
       "bits requires float type"},
  };
  // Contract gets the definitions in every row, even an empty map, so a contract without that key
  // is left to ContractFaults. EXPECT lets the remaining rows run after a mismatch, and the row
  // name says which one failed.
  for (const Case& c : cases) EXPECT_EQ(examine(Contract(c.rule, c.definitions)), c.fault) << c.name;
}

// These rows malform the contract around its rules. A missing root and a contract that is a
// sequence give the same message, so a change in how an absent root is read shows in the "no root"
// row alone. The doubled root is refused as a duplicate canonical key, not with the "duplicate
// contract key" that f_vv_keys raises in the Readers test.
TEST(ContractRules, ContractFaults) {
  // Built from a node pair because the key is an integer. The rule under it is valid and no
  // reference names it, so the name alone must cause the fault.
  Value numbered_name = node::map({node::pair(I(1), M({}))});
  struct Case {
    const char* name;
    Value contract;
    const char* fault;
  } cases[] = {
      {"third key", M({{"root", M({})}, {"extra", M({})}}), "unsupported contract rule"},
      {"no root", M({{"definitions", M({})}}), "contract expected map"},
      {"not a map", S({}), "contract expected map"},
      {"definitions as sequence", M({{"definitions", S({})}, {"root", M({})}}), "contract definitions must be map"},
      {"definition name not a text", M({{"definitions", numbered_name}, {"root", M({})}}), "contract expected text"},
      {"no definitions, no refs", M({{"root", M({{"type", sym("int")}})}}), ""},
      {"duplicate key", node::map({node::pair(tx("root"), M({})), node::pair(tx("root"), M({}))}),
       "duplicate canonical key"},
  };
  // The contract goes in as written, without the Contract builder, which would supply a
  // well-formed top level.
  for (const Case& c : cases) EXPECT_EQ(examine(c.contract), c.fault) << c.name;
}

// A rule whose any-of holds `n` empty alternatives: n + 1 rules.
Value Wide(size_t n) { return M({{"any-of", Seq(n, M({}))}}); }

// Rules nested `levels` deep below the top rule, through `items`.
Value Deep(int levels) {
  // The innermost rule is empty, so Deep(0) is a single rule and Deep(n) holds n + 1 rules.
  Value rule = M({});
  // The type has to accompany items at each level, since items without seq is itself a fault and
  // would hide the depth budget. Deep(2) gives {items: {items: {}, type: seq}, type: seq}.
  for (int i = 0; i < levels; ++i) rule = M({{"items", rule}, {"type", sym("seq")}});
  return rule;
}

// Two separate limits share one message, so each is tested with a contract that stays well inside
// the other: the wide ones are one level deep, and the deep ones hold at most 130 rules.
TEST(ContractRules, RuleAndDepthBudgets) {
  // 9999 alternatives and the rule that holds them make 10000, the largest count that passes.
  EXPECT_EQ(examine(Contract(Wide(9999))), "");
  // One more alternative makes 10001 rules.
  EXPECT_EQ(examine(Contract(Wide(10000))), "contract budget exceeded");
  // The count runs over the definitions and the root together.
  EXPECT_EQ(examine(Contract(Wide(4999), M({{"half", Wide(4999)}}))), "");
  // 5001 rules at the root and 5000 in the definition make 10001. The root never refers to "half",
  // so a definition counts whether or not it is used.
  EXPECT_EQ(examine(Contract(Wide(5000), M({{"half", Wide(4999)}}))), "contract budget exceeded");
  // The top rule is level 0, so 128 levels below it are still accepted.
  EXPECT_EQ(examine(Contract(Deep(128))), "");
  // With just 130 rules the count is far from its limit; the depth alone causes this fault.
  EXPECT_EQ(examine(Contract(Deep(129))), "contract budget exceeded");
}

// The first half checks that f_vv_check adds to the counter it is handed, and the second that
// f_vv_check_rule returns the child rules of one rule for a later look.
TEST(ContractRules, CheckCountsInTheCallersCounter) {
  Value counter = L({Value::native(7)});
  // Starting at 7 instead of 0 shows that the count is added to and not set. Wide(3) holds four
  // rules, so 7 becomes 11 in the caller's own list.
  velmar::f_vv_check(Wide(3), M({}), counter);
  EXPECT_TRUE(Same(counter, L({Value::native(11)})));
  // The children come back unexamined: the integer under items is no rule, yet it is returned and
  // not refused here. The alternatives precede the items child, and that order decides which fault
  // is met first when several children are malformed.
  EXPECT_TRUE(Same(velmar::f_vv_check_rule(M({{"any-of", S({M({}), Ref("x")})}, {"type", sym("seq")},
                                                {"items", I(1)}}),
                                             M({{"x", M({})}})),
                   L({M({}), Ref("x"), I(1)})));
}

TEST(ContractRules, Readers) {
  // The integer key stands before the text key, so a lookup of "a" has to pass over it.
  Value map = node::map({node::pair(I(1), tx("int key")), node::pair(tx("a"), tx("first"))});
  // f_vv_get tolerates the integer key, while f_vv_keys refuses the same map below.
  EXPECT_TRUE(Same(velmar::f_vv_get(map, T("a")), tx("first")));
  // A missing key yields the absent node and no failure, so a caller has to test for it.
  EXPECT_TRUE(Same(velmar::f_vv_get(map, T("b")), node::absent()));
  EXPECT_EQ(failure([&] { velmar::f_vv_get(S({}), T("a")); }), "contract expected map");
  // The key "a" is in the permitted list, so the repetition is the sole reason for the failure.
  EXPECT_EQ(failure([&] { velmar::f_vv_keys(node::map({node::pair(tx("a"), I(1)), node::pair(tx("a"), I(2))}),
                                            L({T("a")})); }),
            "duplicate contract key");
  EXPECT_EQ(failure([&] { velmar::f_vv_keys(map, L({T("a")})); }), "contract expected text");
  EXPECT_TRUE(rt::truth(velmar::f_vv_has(L({T("x"), T("y")}), T("y"))));
  // Looking for a number among texts answers false; a difference in kind is not a fault.
  EXPECT_FALSE(rt::truth(velmar::f_vv_has(L({T("x")}), Value::native(1))));
  // The result is the bare text that T builds, no longer a symbol node.
  EXPECT_TRUE(Same(velmar::f_vv_word(sym("ltr")), T("ltr")));
  // A tag around a text does not count as a symbol, even though its content spells the same word.
  EXPECT_EQ(failure([&] { velmar::f_vv_word(tag(70101, tx("ltr"))); }), "contract expected symbol");
  EXPECT_EQ(failure([&] { velmar::f_vv_text(sym("x")); }), "contract expected text");
}

}  // namespace
}  // namespace contracts_test
