// Validation: each rule key on values that pass and fail, the order and
// paths of findings, any-of decisions, and the work and depth budgets.
#include <string>

#include "document/contracts/rules.h"
#include "document/contracts/validate.h"
#include "support.h"

namespace contracts_test {
namespace {

using velmar::f_vocabulary_validate;

// Runs one rule against one value and returns the findings as a list, so an empty list means the
// value passed. The definitions map is what Ref names resolve against; cases without references
// leave it at the empty default.
Value validate(const Value& rule, const Value& value, const Value& definitions = M({})) {
  return f_vocabulary_validate(L({Contract(rule, definitions), value}));
}

// The argument is the bit pattern in hexadecimal, not a decimal number, so a case fixes width and
// bits exactly: eight digits for f32, sixteen for f64.
Value F32(const char* bits) { return node::float_bits("f32", bits); }
Value F64(const char* bits) { return node::float_bits("f64", bits); }
Value Bytes(std::string_view raw) { return node::bytes(raw); }

const Value kIntRule = M({{"type", sym("int")}});
const Value kTextRule = M({{"type", sym("text")}});

// Findings and their order are both checked. A failed type ends that rule at once, so a text
// judged by a map rule with required fields yields only "type". Other keys keep going: with any-of
// and enum both failing, both are reported, any-of first. The form key looks at the shape alone,
// so 2024-02-30 passes while 2024-2-03 does not.
TEST(Validation, EachRuleKey) {
  // Passed to every case in the table, though only the ones that use Ref("pos") read it.
  Value defs = M({{"pos", M({{"min", I(0)}, {"type", sym("int")}})}});
  // For {x: 1} this rule gives three findings: the missing a and b first, in the order of the
  // required list, then x, which closed refuses because fields does not name it.
  Value record = M({{"closed", B(true)},
                    {"fields", M({{"a", kIntRule}, {"b", kTextRule}})},
                    {"required", S({tx("a"), tx("b")})},
                    {"type", sym("map")}});
  // A wrong length does not stop the element checks. For [1, "x", "y"] the length is reported once
  // at the root, then index 1 fails its int rule; index 2 has no rule of its own and adds nothing.
  Value tuple = M({{"tuple", S({kIntRule, kIntRule})}, {"type", sym("seq")}});
  // The two failing cases each break one half: tag 1001 around bytes gives a finding at the root,
  // and tag 1000 around text gives one whose path steps into the content.
  Value tagged = M({{"content", M({{"type", sym("bytes")}})}, {"tag", I(1000)}, {"type", sym("tagged")}});
  // Both keys count the number as written. dec(-2, 1250) is 12.50, which has two places and four
  // digits, so it meets places 2 and exceeds digits 3. The trailing zero counts: under places 1
  // the same value fails, although 12.5 would be equal to it.
  Value number = M({{"digits", I(3)}, {"places", I(2)}});
  struct Case {
    const char* name;
    Value rule;
    // The text values are chosen so that counting units differ. "h\xc3\xa9\xc3\xa9" has three code
    // points in five bytes: it fails min 4, which a byte count would pass, and fails octets 3,
    // which a code point count would pass. The big integers lie just beyond 64 bits, so bounds
    // have to compare at full precision.
    Value value;
    // The complete list of findings in order. Each D pairs a path from the root with a code; an
    // empty path means the value itself, and an empty list means a pass.
    Value expected;
  } cases[] = {
      {"ref passes", Ref("pos"), I(1), L({})},
      {"ref fails", Ref("pos"), I(-1), L({D({}, "min")})},
      {"type passes", kIntRule, I(1), L({})},
      {"type fails", kIntRule, tx("1"), L({D({}, "type")})},
      {"any admits all", M({{"type", sym("any")}}), tag(7, Null()), L({})},
      {"enum passes", M({{"enum", S({sym("ltr"), sym("rtl")})}}), sym("rtl"), L({})},
      {"enum fails", M({{"enum", S({sym("ltr"), sym("rtl")})}}), sym("up"), L({D({}, "enum")})},
      {"enum compares whole values", M({{"enum", S({S({I(1), tx("a")})})}}), S({I(1), tx("a")}), L({})},
      {"any-of passes", M({{"any-of", S({kTextRule, kIntRule})}}), I(1), L({})},
      {"any-of fails once", M({{"any-of", S({kTextRule, kIntRule})}}), B(true), L({D({}, "any-of")})},
      {"all-of reports each member", M({{"all-of", S({kTextRule, kTextRule})}}), I(1),
       L({D({}, "type"), D({}, "type")})},
      {"all-of passes", M({{"all-of", S({kIntRule, Ref("pos")})}}), I(0), L({})},
      {"required and closed", record, M({{"x", I(1)}}),
       L({D({Key("a")}, "required"), D({Key("b")}, "required"), D({Key("x")}, "unknown-field")})},
      {"fields judge their entries", record, M({{"a", tx("no")}, {"b", tx("yes")}}), L({D({Key("a")}, "type")})},
      {"values", M({{"type", sym("map")}, {"values", kIntRule}}), M({{"a", I(1)}, {"b", tx("x")}}),
       L({D({Key("b")}, "type")})},
      {"closed with values", M({{"closed", B(true)}, {"fields", M({{"a", kIntRule}})}, {"type", sym("map")},
                                {"values", M({{"max", I(5)}, {"type", sym("int")}})}}),
       M({{"a", I(9)}, {"x", tx("t")}}),
       L({D({Key("a")}, "max"), D({Key("x")}, "unknown-field"), D({Key("x")}, "type")})},
      {"unknown non-text key", M({{"closed", B(true)}, {"type", sym("map")}}), node::map({node::pair(I(1), I(2))}),
       L({L({L({L({T("key"), I(1)})}), T("unknown-field")})})},
      {"items", M({{"items", kIntRule}, {"type", sym("seq")}}), S({I(1), tx("x"), I(2)}), L({D({Index(1)}, "type")})},
      {"tuple passes", tuple, S({I(1), I(2)}), L({})},
      {"tuple length", tuple, S({I(1), tx("x"), tx("y")}), L({D({}, "tuple-length"), D({Index(1)}, "type")})},
      {"min of text counts code points", M({{"min", I(4)}, {"type", sym("text")}}), tx("h\xc3\xa9\xc3\xa9"),
       L({D({}, "min")})},
      {"max of bytes", M({{"max", I(2)}, {"type", sym("bytes")}}), Bytes("abc"), L({D({}, "max")})},
      {"min of seq", M({{"min", I(1)}, {"type", sym("seq")}}), S({}), L({D({}, "min")})},
      {"max of map", M({{"max", I(0)}, {"type", sym("map")}}), M({{"a", I(1)}}), L({D({}, "max")})},
      {"int bounds", M({{"max", I(10)}, {"min", I(-10)}, {"type", sym("int")}}), I(-11), L({D({}, "min")})},
      {"big int bound", M({{"max", Big("18446744073709551616")}, {"type", sym("int")}}),
       Big("18446744073709551617"), L({D({}, "max")})},
      {"big int measure", M({{"min", I(0)}, {"type", sym("int")}}), Big("-18446744073709551617"), L({D({}, "min")})},
      {"bits", M({{"bits", I(16)}, {"type", sym("float")}}), F32("47800000"), L({D({}, "bits")})},
      {"bits pass", M({{"bits", I(64)}, {"type", sym("float")}}), F64("3fb999999999999a"), L({})},
      {"form", M({{"form", sym("date")}, {"type", sym("text")}}), tx("2024-2-03"), L({D({}, "form")})},
      {"form without calendar", M({{"form", sym("date")}, {"type", sym("text")}}), tx("2024-02-30"), L({})},
      {"octets", M({{"octets", I(3)}, {"type", sym("text")}}), tx("h\xc3\xa9"), L({})},
      {"octets fail", M({{"octets", I(3)}, {"type", sym("text")}}), tx("h\xc3\xa9\xc3\xa9"), L({D({}, "octets")})},
      {"places pass", M({{"places", I(2)}}), dec(-2, 1250), L({})},
      {"places fail", M({{"places", I(1)}}), dec(-2, 1250), L({D({}, "places")})},
      {"digits with places", number, dec(-2, 1250), L({D({}, "digits")})},
      {"places before digits", M({{"digits", I(2)}, {"places", I(1)}}), dec(-2, 12345),
       L({D({}, "places"), D({}, "digits")})},
      {"digits alone", M({{"digits", I(4)}}), dec(-2, 1250), L({})},
      {"digits of an integer", M({{"digits", I(2)}}), I(-123), L({D({}, "digits")})},
      {"digits of a text", M({{"digits", I(2)}}), tx("12"), L({D({}, "type")})},
      {"another tag is no number", M({{"places", I(2)}}), tag(1000, I(1)), L({D({}, "type")})},
      {"tag", tagged, tag(1001, Bytes("x")), L({D({}, "tag")})},
      {"content", tagged, tag(1000, tx("x")), L({D({Content()}, "type")})},
      {"tag passes", tagged, tag(1000, Bytes("x")), L({})},
      {"type stops the rule", M({{"required", S({tx("a")})}, {"fields", M({{"a", M({})}})}, {"type", sym("map")}}),
       tx("x"), L({D({}, "type")})},
      {"any-of before enum", M({{"any-of", S({kTextRule})}, {"enum", S({I(1)})}}), I(2),
       L({D({}, "any-of"), D({}, "enum")})},
      {"nested paths", M({{"fields", M({{"rows", M({{"items", kIntRule}, {"type", sym("seq")}})}})},
                          {"type", sym("map")}}),
       M({{"rows", S({I(1), I(2), tx("3")})}}), L({D({Key("rows"), Index(2)}, "type")})},
  };
  // The name is streamed into the message because all rows share this one line; a failed row does
  // not stop the later ones.
  for (const Case& c : cases) EXPECT_TRUE(Same(validate(c.rule, c.value, defs), c.expected)) << c.name;
}

TEST(Validation, UniqueBy) {
  Value rule = M({{"type", sym("seq")}, {"unique-by", S({tx("id")})}});
  // The ids are 1, 1, missing, 1. The first holder of a value gets no finding, and each later one
  // does, so indexes 1 and 3 are duplicates. The item without an id is reported as missing its key
  // and does not interrupt the comparison around it.
  Value items = S({M({{"id", I(1)}}), M({{"id", I(1)}}), M({{"other", I(1)}}), M({{"id", I(1)}})});
  EXPECT_TRUE(Same(validate(rule, items),
                   L({D({Index(1)}, "unique"), D({Index(2)}, "unique-key-missing"), D({Index(3)}, "unique")})));
  // An integer step in unique-by picks an element by position instead of a map entry. The third
  // item, [3], has no element 1, so its key is missing.
  Value by_position = M({{"type", sym("seq")}, {"unique-by", S({I(1)})}});
  EXPECT_TRUE(Same(validate(by_position, S({S({I(1), tx("a")}), S({I(2), tx("b")}), S({I(3)})})),
                   L({D({Index(2)}, "unique-key-missing")})));
  // An empty path selects the whole item, so two equal maps collide without any key being named.
  Value whole = M({{"type", sym("seq")}, {"unique-by", S({})}});
  EXPECT_TRUE(Same(validate(whole, S({M({{"a", I(1)}}), M({{"a", I(1)}})})), L({D({Index(1)}, "unique")})));
}

// A union of two kinds told apart by the enum of their `kind` field.
Value ShapeDefinitions() {
  // Builds one closed alternative: kind must be the single given symbol and the other field an
  // int. Nothing is listed under required, so an entry that is left out is not a failure here.
  auto member = [](const char* kind, const char* field) {
    return M({{"closed", B(true)},
              {"fields", M({{"kind", M({{"enum", S({sym(kind)})}})}, {field, M({{"type", sym("int")}})}})},
              {"type", sym("map")}});
  };
  return M({{"shape", M({{"any-of", S({Ref("shape/circle"), Ref("shape/square")})}})},
            {"shape/circle", member("circle", "radius")},
            {"shape/square", member("square", "side")}});
}

// However the alternatives fail, the caller sees one any-of finding at the root and none of the
// inner ones. In {kind: square, radius: 2} the circle is ruled out by its kind and the square by
// the unknown radius, yet neither reason appears in the result.
TEST(Validation, AnyOfRejectsAlternativesUpFront) {
  Value defs = ShapeDefinitions();
  struct Case {
    const char* name;
    Value value;
    Value expected;
  } cases[] = {
      {"one member fits", M({{"kind", sym("square")}, {"side", I(2)}}), L({})},
      {"the named member fails", M({{"kind", sym("square")}, {"radius", I(2)}}), L({D({}, "any-of")})},
      {"no member named", M({{"kind", sym("oval")}}), L({D({}, "any-of")})},
      {"every member rejected by type", tx("circle"), L({D({}, "any-of")})},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(validate(Ref("shape"), c.value, defs), c.expected)) << c.name;
}

// Running out of budget is an error that ends validation, not a finding. The failure helper gives
// the error's message, or an empty string when nothing was thrown, so each limit is pinned by a
// pair of runs: the last size that passes and the first that fails.
TEST(Validation, WorkAndDepthBudgets) {
  // A definition that names itself ends in the depth limit.
  EXPECT_EQ(failure([] { validate(Ref("loop"), I(1), M({{"loop", Ref("loop")}})); }), "validation budget exceeded");
  // A chain of 128 references reaches depth 128 and passes; 129 fail.
  auto chain = [](int n) {
    ValueList defs;
    for (int i = 1; i <= n; ++i) {
      // Every definition refers to the next and the last is an empty rule, so the chain ends by
      // itself and its length alone decides the depth.
      Value rule = i == n ? M({}) : Ref("d" + std::to_string(i + 1));
      defs.push_back(node::pair(tx("d" + std::to_string(i)), rule));
    }
    return node::map(std::move(defs));
  };
  EXPECT_EQ(failure([&] { validate(Ref("d1"), I(1), chain(128)); }), "");
  EXPECT_EQ(failure([&] { validate(Ref("d1"), I(1), chain(129)); }), "validation budget exceeded");

  // A scalar's budget is 100064 rule items: a root all-of of 20 references to
  // a 4998-member all-of costs 1 + 20 x 5000 items, plus one per further
  // empty member of the root.
  auto fan = [](size_t extra) {
    // Each reference costs 5000 items: one for itself, one for the all-of it leads to and 4998 for
    // the members. The work is counted again on every visit, although all 20 references share one
    // definition.
    ValueList members(20, Ref("wide"));
    members.insert(members.end(), extra, M({}));
    Value wide = M({{"all-of", node::seq(ValueList(4998, M({})))}});
    return Contract(M({{"all-of", node::seq(std::move(members))}}), M({{"wide", wide}}));
  };
  // Each of these values is one node, a bignum and a long text included.
  for (const Value& scalar : {I(1), Big("-18446744073709551617"), F64("3fb999999999999a"), tx(std::string(300, 'x')),
                              Bytes(std::string(70000, 'y'))}) {
    // The root and its references take 100001 items, so 63 extra members land exactly on 100064
    // and 64 go one over. The shown value is cut to 40 characters because the bytes value alone is
    // 70000 long.
    EXPECT_EQ(failure([&] { f_vocabulary_validate(L({fan(63), scalar})); }), "") << show(scalar).substr(0, 40);
    EXPECT_EQ(failure([&] { f_vocabulary_validate(L({fan(64), scalar})); }), "validation budget exceeded");
  }
  // Two more nodes, 128 more rule items.
  EXPECT_EQ(failure([&] { f_vocabulary_validate(L({fan(191), S({tag(1000, I(1))})})); }), "");
  // The sequence, the tag and its payload are three nodes, which raises the limit to 100192.
  // 100001 + 191 meets it exactly, and one more member exceeds it.
  EXPECT_EQ(failure([&] { f_vocabulary_validate(L({fan(192), S({tag(1000, I(1))})})); }), "validation budget exceeded");

  // Doubling definitions ask for 2^24 rule items; the walk stops at the budget.
  ValueList doubling;
  // Each x names the next one twice, so 25 small definitions unfold into 2^24 visits of x24.
  // Finishing the walk and checking the total afterwards would make this test very slow.
  for (int i = 0; i < 24; ++i) {
    Value next = Ref("x" + std::to_string(i + 1));
    doubling.push_back(node::pair(tx("x" + std::to_string(i)), M({{"all-of", S({next, next})}})));
  }
  doubling.push_back(node::pair(tx("x24"), M({})));
  EXPECT_EQ(failure([&] { validate(Ref("x0"), S({I(1), I(2)}), node::map(std::move(doubling))); }),
            "validation budget exceeded");
}

TEST(Validation, SizeAndSelection) {
  EXPECT_TRUE(Same(velmar::f_vv_size(I(1)), Value::native(1)));
  // seq, map, entry key and value, tagged and payload.
  EXPECT_TRUE(Same(velmar::f_vv_size(S({M({{"a", tag(4, I(1))}})})), Value::native(5)));
  // The item is {a: ["x", {b: 7}]}. The path a, 1, b reaches the 7. Index 2 is past the end of the
  // list and step 0 matches nothing in the map; both give absent instead of throwing.
  Value item = M({{"a", S({tx("x"), M({{"b", I(7)}})})}});
  EXPECT_TRUE(Same(velmar::f_vv_select(item, L({tx("a"), I(1), tx("b")})), I(7)));
  EXPECT_TRUE(Same(velmar::f_vv_select(item, L({tx("a"), I(2)})), node::absent()));
  EXPECT_TRUE(Same(velmar::f_vv_select(item, L({I(0)})), node::absent()));
  EXPECT_TRUE(Same(velmar::f_vv_select(item, L({})), item));
}

// Values reach validation in any entry order and hexadecimal case; the
// findings are those of their canonical copies.
TEST(Validation, ReadsTheValueAsItsCanonicalCopy) {
  Value closed = M({{"closed", B(true)}, {"type", sym("map")}});
  // Written out as a raw node so that the hexadecimal digits stay in upper case; it stands for the
  // same single byte as node::bytes("\xab").
  Value upper_bytes = L({T("bytes"), T("AB")});
  // The entries are deliberately out of order. The findings must come out as the integer key, the
  // bytes key, then the texts b and zz.
  Value mixed = node::map({node::pair(tx("zz"), I(1)), node::pair(upper_bytes, I(2)), node::pair(tx("b"), I(3)),
                           node::pair(I(1), I(4))});
  Value bytes_enum = M({{"enum", S({node::bytes("\xab")})}});
  Value map_enum = M({{"enum", S({M({{"a", I(1)}, {"b", I(2)}})})}});
  Value unique = M({{"type", sym("seq")}, {"unique-by", S({})}});
  struct Case {
    const char* name;
    Value rule;
    Value value;
    // Text keys sort by byte length first: b, then the two-byte zz and \xc3\xa9, then aaa. The
    // accented letter is one character but two bytes, and it follows zz because its first byte is
    // larger.
    Value expected;
  } cases[] = {
      {"entries in key order", closed, mixed,
       L({L({L({L({T("key"), I(1)})}), T("unknown-field")}),
          L({L({L({T("key"), node::bytes("\xab")})}), T("unknown-field")}), D({Key("b")}, "unknown-field"),
          D({Key("zz")}, "unknown-field")})},
      {"text keys by length, then bytes", closed, M({{"zz", I(1)}, {"\xc3\xa9", I(2)}, {"aaa", I(3)}, {"b", I(4)}}),
       L({D({Key("b")}, "unknown-field"), D({Key("zz")}, "unknown-field"), D({Key("\xc3\xa9")}, "unknown-field"),
          D({Key("aaa")}, "unknown-field")})},
      {"bytes in either case", bytes_enum, upper_bytes, L({})},
      {"maps in any order", map_enum, M({{"b", I(2)}, {"a", I(1)}}), L({})},
      {"unique whatever the order", unique, S({M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}})}),
       L({D({Index(1)}, "unique")})},
  };
  for (const Case& c : cases) {
    Value found = validate(c.rule, c.value);
    EXPECT_TRUE(Same(found, c.expected)) << c.name;
    // Validating the canonical copy must give the same findings, so a row cannot pass merely
    // because its expected list matches some other reading of the value.
    EXPECT_TRUE(Same(found, validate(c.rule, velmar::canonical_copy(c.value)))) << c.name;
  }
}

TEST(Validation, MalformedValueFails) {
  // The rule is empty and asks nothing of the value, so the error comes from reading the value's
  // kind and not from a rule key.
  EXPECT_EQ(failure([] { validate(M({}), L({T("absent")})); }), "unsupported value kind");
}

}  // namespace
}  // namespace contracts_test
