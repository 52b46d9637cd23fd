// Views over projections: conditions decided at render time or reduced for
// the host, repetitions over projection rows with nesting and activation,
// figures; and the value helpers everything reads through.
#include <gtest/gtest.h>

#include "presentation/presentation.h"
#include "presentation/render.h"
#include "tests/presentation/helpers.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using rt::Value;

// Five rows in key order a to e, with n counting 1 to 5 and d giving depths 0, 1, 1, 2, 0. Read as
// a tree by d, b and c sit under a, d sits under c, and e returns to the top level. Tests that
// pass no subject of their own depend on both the count of five and this shape.
const char* kSubject = R"({ items { a { n 1, d 0 }, b { n 2, d 1 }, c { n 3, d 1 }, d { n 4, d 2 }, e { n 5, d 0 } } })";

// Wraps the content in a view whose one projection, rows, starts at subject.items, renders it, and
// returns the printed "surface" entry of the result. Comparisons are made on printed text, so
// expected values go through show(node(...)) as well, which removes differences of spacing.
std::string surface(const std::string& content, const char* subject = kSubject) {
  std::string view = "{ emits :interface, projections { rows { start \"subject.items\" } }, content " + content + " }";
  Value out = pr::f_pr_render(Value::list({node(view), node(subject)}));
  return show(pr::f_pr_get(out, "surface"));
}

TEST(Views, ConditionsOverProjections) {
  // The count is 5, so the first condition holds and the element stays without its "when", while
  // the second compares with 4 and its element is dropped.
  EXPECT_EQ(surface("[ { role :a, when [ :eq, [ :count, -> @projections.rows ], 5 ] }, "
                    "{ role :b, when [ :eq, [ :count, -> @projections.rows ], 4 ] } ]"),
            show(node("[ { role :a } ]")));
  // One false operand settles the :and although -> @state.on has no value here, so the element
  // goes. In the next case the comparison is true and cannot settle it: it is replaced by true and
  // the state reference is left for the host.
  EXPECT_EQ(surface("[ { role :a, when [ :and, [ :eq, [ :count, -> @projections.rows ], 4 ], -> @state.on ] } ]"), "[]");
  EXPECT_EQ(surface("[ { role :a, when [ :and, [ :eq, [ :count, -> @projections.rows ], 5 ], -> @state.on ] } ]"),
            show(node("[ { role :a, when [ :and, true, -> @state.on ] } ]")));
}

TEST(Views, RepetitionOverProjectionNests) {
  // The depths 0, 1, 1, 2, 0 put b and c in a list inside a, d in a list inside c, and e beside a.
  // Each nested list takes its name from the row that holds it, hence "a" and "c". The header
  // comes out once, ahead of the rows, and is not repeated in the nested lists.
  EXPECT_EQ(surface("{ role :tree, each { of -> @projections.rows, as \"r\", nest { by \"d\", name -> @r.key } }, "
                    "children [ { repeat \"header\", role :h }, { role :item, label -> @r.key } ] }"),
            show(node(R"({ role :tree, children [ { repeat "header", role :h },
              { role :item, label "a", children [ { role :list, children [
                  { role :item, label "b" },
                  { role :item, label "c", children [ { role :list, children [ { role :item, label "d" } ], name "c" } ] } ],
                name "a" } ] },
              { role :item, label "e" } ] })")));
  // Nesting by n fails on the first row, whose n is 1 and not 0.
  EXPECT_EQ(failure([] { surface("{ each { of -> @projections.rows, as \"r\", nest { by \"n\" } }, children [ { role :x } ] }"); }),
            "nest must begin at depth zero");
  // Here the first row is at depth 0, but the second goes straight to 2 with no row at depth 1 to
  // hold it.
  EXPECT_EQ(failure([] {
              surface("{ each { of -> @projections.rows, as \"r\", nest { by \"d\" } }, children [ { role :x } ] }",
                      "{ items { a { d 0 }, b { d 2 } } }");
            }),
            "nest depth rises by more than one");
}

TEST(Views, RepetitionOverProjectionActivates) {
  // With a key the element is emitted once, not once per row. Its "on" is substituted for each row
  // and filed under that row's key in "activated", which takes the place of "on".
  EXPECT_EQ(surface("{ role :chart, each { of -> @projections.rows, as \"r\", key -> @r.key }, "
                    "on { press { select -> @r.n } } }",
                    "{ items { a { n 1 }, b { n 2 } } }"),
            show(node("{ role :chart, activated { a { press { select 1 } }, b { press { select 2 } } } }")));
  // No keyed row: "on" stays as substituted, no "activated".
  EXPECT_EQ(surface("{ role :chart, each { of -> @projections.rows, as \"r\" }, on { press 1 } }", "{ items { } }"),
            show(node("{ role :chart, on { press 1 } }")));
}

TEST(Views, Figures) {
  // A mark's name is its "within" and its key joined by a slash, as in "boxes/a". The second
  // repetition's key resolves to nothing on both rows, so no "labels/" entry appears.
  EXPECT_EQ(surface("{ role :figure, source \"s\", on { tap { open -> @r.key } }, "
                    "each [ { of -> @projections.rows, within \"boxes\", as \"r\", key -> @r.key }, "
                    "{ of -> @projections.rows, within \"labels\", as \"r\", key -> @r.missing } ] }",
                    "{ items { a { }, b { } } }"),
            show(node("{ role :figure, source \"s\", activated { \"boxes/a\" { tap { open \"a\" } }, "
                      "\"boxes/b\" { tap { open \"b\" } } } }")));
  struct Case {
    const char* each;
    const char* message;
  } cases[] = {
      {"[ { of -> @projections.rows, within \"x\", key -> @r.key, as \"r\" }, "
       "{ of -> @projections.rows, within \"x\", key -> @r.key, as \"r\" } ]",
       "a mark is claimed twice"},
      {"[ { of \"subject.items\", within \"x\" } ]", "a figure's repetition walks a projection"},
      {"[ { of -> @projections.none, within \"x\" } ]", "unknown projection"},
      {"[ { of -> @projections.rows } ]", "a figure's repetition names the collection it is :within"},
      {"[ { of -> @projections.rows, within \"x\", sort 1 } ]", "unsupported repetition option"},
      {"[ 1 ]", "expected list"},
  };
  // The subject has a single row, a, so in the first case both repetitions claim the mark "x/a".
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { surface(std::string("{ role :figure, each ") + c.each + " }", "{ items { a { } } }"); }),
              c.message)
        << c.each;
  }
}

// Substitution shares what it does not change instead of copying it.
TEST(Views, SubstitutionSharesUnchangedValues) {
  rt::Budget work(pr::kWorkLimit, pr::kWorkMessage);
  pr::Render r{node("{ t \"T\" }"), node("{ }"), work};
  Value plain = node("{ a [ 1, 2 ], b { c \"x\" } }");
  // same() tests identity, so an equal copy would fail here.
  EXPECT_TRUE(pr::f_pr_sub(r, plain, "", pr::null_node(), 0).same(plain));
  Value mixed = node("{ a -> @subject.t, b { c \"x\" } }");
  Value out = pr::f_pr_sub(r, mixed, "", pr::null_node(), 0);
  EXPECT_FALSE(out.same(mixed));
  // Only the map around the changed entry is rebuilt; the untouched b is the very value of the
  // input.
  EXPECT_TRUE(pr::f_pr_get(out, "b").same(pr::f_pr_get(mixed, "b")));
  EXPECT_EQ(show(pr::f_pr_get(out, "a")), "\"T\"");
}

TEST(ValueHelpers, Paths) {
  Value seq = node("[ { k 1 }, { j 2 }, { k 3 } ]");
  // A name applied to a list is read from each item, and an item without it gives null, so
  // positions are kept. A number picks one item, counted from zero.
  EXPECT_EQ(show(pr::f_pr_path(seq, "k")), "[ 1, null, 3 ]");
  EXPECT_EQ(show(pr::f_pr_path(seq, "1")), show(node("{ j 2 }")));
  EXPECT_EQ(show(pr::f_pr_path(seq, "k.1")), "null");
  EXPECT_EQ(show(pr::f_pr_path(seq, "2.k")), "3");
  // A leading plus is accepted in an index, but -1 does not count back from the end.
  EXPECT_EQ(show(pr::f_pr_path(seq, "+2.k")), "3");
  EXPECT_EQ(show(pr::f_pr_path(seq, "-1")), "null");
  Value zero_key = node("{ \"0\" 5, a.b 6, a { b 7 } }");
  // A path does not find the map key "0", while f_pr_row_field takes its whole argument as one
  // key. So "a.b" is 6 as a row field and 7 as a path, which goes through a to b.
  EXPECT_EQ(show(pr::f_pr_path(zero_key, "0")), "null");
  EXPECT_EQ(show(pr::f_pr_row_field(zero_key, "0")), "5");
  EXPECT_EQ(show(pr::f_pr_row_field(zero_key, "a.b")), "6");
  EXPECT_EQ(show(pr::f_pr_path(zero_key, "a.b")), "7");
  Value subject = node("{ a { b 1 } }");
  // The leading "subject" is optional, and alone it gives the subject itself, not a copy. An empty
  // path gives null.
  EXPECT_EQ(show(pr::f_pr_resolve(subject, "subject.a.b")), "1");
  EXPECT_EQ(show(pr::f_pr_resolve(subject, "a.b")), "1");
  EXPECT_TRUE(pr::f_pr_resolve(subject, "subject").same(subject));
  EXPECT_EQ(show(pr::f_pr_resolve(subject, "")), "null");
}

TEST(ValueHelpers, NumbersTextsAndOrder) {
  struct Number {
    const char* text;
    bool ok;
    int64_t value;
  } numbers[] = {
      {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0}, {"+5", true, 5},
      {"005", true, 5},  {"-", false, 0},   {"+", false, 0},  {"1.5", false, 0}, {"1e3", false, 0},
      {"-0", true, 0},   {"", false, 0},    {" 1", false, 0}, {"\u0661", false, 0},
  };
  for (const Number& c : numbers) {
    std::optional<int64_t> got = pr::f_pr_number(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (got) {
      EXPECT_EQ(*got, c.value) << c.text;
    }
  }
  // Integers beyond 64 bits keep their low 64 bits: INT64_MAX + 1 wraps to INT64_MIN, 2^64 + 1
  // gives 1, and -2^64 gives 0.
  EXPECT_EQ(pr::f_pr_i64(rt::r_add(Value::integer(INT64_MAX), Value::integer(1))), INT64_MIN);
  EXPECT_EQ(pr::f_pr_i64(rt::r_add(rt::r_shift_left(Value::integer(1), Value::integer(64)), Value::integer(1))), 1);
  EXPECT_EQ(pr::f_pr_i64(rt::negate(rt::r_shift_left(Value::integer(1), Value::integer(64)))), 0);
  EXPECT_EQ(pr::f_pr_text(node("@u :sym")), "sym");
  EXPECT_EQ(pr::f_pr_text(node("12")), "12");
  EXPECT_EQ(pr::f_pr_text(node("1.5")), "");
  EXPECT_EQ(pr::f_pr_text(node("true")), "");
  auto split = pr::f_pr_split("a..b", '.');
  EXPECT_EQ((std::vector<std::string>(split.begin(), split.end())), (std::vector<std::string>{"a", "", "b"}));
  std::vector<std::string> order;
  // The order goes by character code, not by language rules: Z before a, and the non-ASCII letter
  // last.
  for (const Value& p : pr::f_pr_sorted_pairs(node("{ a 1, \u00e4 2, Z 3 }"))) order.emplace_back(pr::f_pr_text(pr::pair_key(p)));
  EXPECT_EQ(order, (std::vector<std::string>{"Z", "a", "\u00e4"}));
  Value m = pr::map_node();
  pr::node_items(m).push_back(rt::node::pair(pr::symbol_node("b"), pr::int_node(1)));
  pr::f_pr_set(m, "a", pr::int_node(2));
  // The key b was put in as a symbol, and sorting refuses the map for it even though its text
  // could be compared.
  EXPECT_EQ(failure([&] { pr::f_pr_sorted_pairs(m); }), "presentation requires text map keys");
  // A symbol key is matched by its text and kept.
  pr::f_pr_set(m, "b", pr::int_node(9));
  EXPECT_TRUE(pr::has_tag(pr::pair_key(pr::node_items(m)[0]), pr::kSymbol));
  EXPECT_EQ(show(pr::f_pr_get(m, "b")), "9");
  EXPECT_EQ(pr::node_items(m).size(), 2u);
  Value bound = node("@bound 5");
  // With true the @bound annotation is not carried over to the new value; with false it is.
  EXPECT_EQ(show(pr::f_pr_anns(bound, pr::int_node(6), true)), "6");
  EXPECT_EQ(show(pr::f_pr_anns(bound, pr::int_node(6), false)), "@bound 6");
}

}  // namespace
