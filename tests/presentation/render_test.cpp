// The render entry, view elements, substitution, repetition and interface
// library expansion, through run and f_pr_render.
#include <gtest/gtest.h>

#include "document/rich/spelling/spelling.h"
#include "presentation/presentation.h"
#include "presentation/render.h"
#include "tests/presentation/helpers.h"
#include "value/runtime.h"

namespace {

using namespace testing_presentation;
using rt::Value;

// Calls the entry with the two-item argument list, so no local libraries take part; render_with
// further down passes the third item. The Value comes back whole, letting callers look at a single
// entry or at the order of the entries.
Value render(const char* view, const char* subject) {
  return presentation::f_pr_render(Value::list({node(view), node(subject)}));
}
// Prints the "surface" entry alone, so a test compares notation text and does not depend on
// status, conforms or other entries beside it. The subject defaults to an empty map, for views
// that read nothing from it.
std::string surface(const char* view, const char* subject = "{ }") {
  return show(presentation::f_pr_get(render(view, subject), "surface"));
}
// The rendered value is dropped because the message alone matters here. An empty string from
// failure means that nothing was thrown, so a render that unexpectedly succeeds shows up as a
// mismatch with the expected message.
std::string render_failure(const char* view, const char* subject = "{ }") {
  return failure([&] { render(view, subject); });
}
// Walks the pairs in stored order and does not sort, since the order of the output entries is
// itself under test. Each key is copied into its own std::string, so the result does not depend on
// the map staying alive.
std::vector<std::string> keys(const Value& map) {
  std::vector<std::string> out;
  for (const Value& pair : presentation::node_items(map)) out.emplace_back(presentation::f_pr_text(presentation::pair_key(pair)));
  return out;
}

TEST(Render, ArgumentChecks) {
  // One item and four items bracket the accepted counts: two is what render passes and three is
  // what render_with passes.
  EXPECT_EQ(failure([] { presentation::f_pr_render(Value::list({node("{ }")})); }),
            "render expects view, subject, and optional local libraries");
  EXPECT_EQ(failure([] { presentation::f_pr_render(Value::list({node("{ }"), node("{ }"), node("{ }"), node("{ }")})); }),
            "render expects view, subject, and optional local libraries");
  // These three go one step further each: a view that is no block, a block with an unknown
  // codomain, then a known codomain without usable content. The last one spells the codomain as a
  // string and still gets past the codomain check, since the complaint is about the element.
  EXPECT_EQ(render_failure("[ 1 ]"), "render expects blocks");
  EXPECT_EQ(render_failure("{ emits \"graph\" }"), "unknown codomain");
  EXPECT_EQ(render_failure("{ emits \"interface\" }"), "expected presentation element");
}

TEST(Render, OutputEntriesInOrder) {
  // The defaults cover four outcomes: a key that the render sets itself, a reference that
  // resolves, one whose subject field does not exist, and a string that merely looks like a path.
  Value out = render(R"({ emits :interface, at 2026-01-05T09:00:00Z, state { open false },
                          defaults { status "mine", name -> @subject.name, gone -> @subject.nope,
                                     plain "subject.name" },
                          content [ ] })",
                     R"({ title "T", name "N" })");
  // The defaults lead in written order and "gone" is left out because its reference finds nothing.
  // The rest follows a fixed order and not the view's: state comes before at, although the view
  // writes at first.
  EXPECT_EQ(keys(out), (std::vector<std::string>{"status", "name", "plain", "state", "at", "title", "conforms", "surface"}));
  // The view's default "mine" loses to :draft, yet the key keeps the first place that the defaults
  // gave it.
  EXPECT_EQ(show(presentation::f_pr_get(out, "status")), ":draft");
  EXPECT_EQ(show(presentation::f_pr_get(out, "name")), "\"N\"");
  // A quoted path stays text; it takes the arrow form to make a reference, as the name entry
  // shows.
  EXPECT_EQ(show(presentation::f_pr_get(out, "plain")), "\"subject.name\"");
  EXPECT_EQ(show(presentation::f_pr_get(out, "conforms")), "-> @vocab/ui/v0");
  EXPECT_EQ(show(presentation::f_pr_get(out, "surface")), "[]");
  // An annotated title is not copied.
  EXPECT_FALSE(presentation::f_pr_has(render("{ emits :document, content [ ] }", "{ title @t \"T\" }"), "title"));
  // With no defaults and no title the output still has a status. A document puts its result under
  // "content", where an interface uses "surface".
  EXPECT_EQ(keys(render("{ emits :document, content [ ] }", "{ }")),
            (std::vector<std::string>{"status", "conforms", "content"}));
}

TEST(Render, DocumentsComeOutInCanonicalSpelling) {
  // The inline content mixes a reference, a plain string and a number, so resolving and turning
  // into text are both exercised: title "T" is filled in and 12 becomes "12".
  Value out = render("{ emits :document, content [ { block :paragraph, content [ -> @subject.title, \" \", 12 ] } ] }",
                     "{ title \"T\" }");
  // The expected side is the hand-resolved document passed through the same canonical speller, so
  // a change to that spelling does not break this test; a render that skipped the spelling step
  // would.
  EXPECT_EQ(show(presentation::f_pr_get(out, "content")),
            show(rich_document_spelling::f_rs_canonical(node("[ { block :paragraph, content [ \"T\", \" \", \"12\" ] } ]"), 0)));
  EXPECT_EQ(show(presentation::f_pr_get(out, "conforms")), "-> @vocab/rich-document/v0");
}

TEST(Render, PicturesNeedADecimalQuantum) {
  // A picture without any precision and one with the integer 1 give the same message: 1 and 1.0
  // are equal in value, but only the second is a decimal. Content is not looked at before this
  // check fails.
  EXPECT_EQ(render_failure("{ emits :picture, content 12 }"), "scene coordinate quantum must be a decimal");
  EXPECT_EQ(render_failure("{ emits :picture, space { width :fit }, precision { coordinate 1 } }"),
            "scene coordinate quantum must be a decimal");
  Value out = render("{ emits :picture, space { width :fit }, precision { coordinate 1.0 } }", "{ }");
  // Without series there are no marks, so the scene is empty, and with nothing to measure the
  // width stays :fit instead of becoming a number.
  EXPECT_EQ(show(presentation::f_pr_get(out, "scene")), "[]");
  EXPECT_EQ(show(presentation::f_pr_get(out, "space")), show(node("{ width :fit }")));
}

TEST(Render, RootShapes) {
  // A single element at the root is returned as it is, not wrapped in a list.
  EXPECT_EQ(surface("{ emits :interface, content { role :text } }"), show(node("{ role :text }")));
  EXPECT_EQ(surface("{ emits :interface, content -> @subject.items }", "{ items [ 1, 2 ] }"), "[ 1, 2 ]");
  // A missing reference at the root gives an empty surface and no failure.
  EXPECT_EQ(surface("{ emits :interface, content -> @subject.nope }"), "[]");
  // Lists referenced from the root list are spliced in, so two uses of [ 1, 2 ] give four items.
  // Inside an element's children a referenced list stays nested, as a row of the expansion table
  // shows.
  EXPECT_EQ(surface("{ emits :interface, content [ -> @subject.a, -> @subject.a ] }", "{ a [ 1, 2 ] }"),
            "[ 1, 2, 1, 2 ]");
}

// One row for both element tables. The content is pasted after "content" in an interface view, so
// it must be a complete value in notation.
struct Case {
  const char* content;
  const char* subject;
  // Holds the expected surface in ExpansionTable and the expected failure message in Failures.
  const char* surface;
};

TEST(Elements, ExpansionTable) {
  // Some rows fix how values degrade: a missing title becomes "", a bare subject reference stays a
  // reference, and children that are not a list become an empty list. Inline content becomes text
  // as written, so 12.50 keeps its last zero, and the nested [ "a", "b" ] is flattened.
  const Case cases[] = {
      // A condition on the subject stays, its references replaced.
      {"{ role :text, when [ :eq, -> @subject.n, 1 ] }", "{ n 1 }", "{ role :text, when [ :eq, 1, 1 ] }"},
      // Host state stays for the host.
      {"{ role :text, when -> @state.open }", "{ }", "{ role :text, when -> @state.open }"},
      {"{ role :text, value -> @subject.title }", "{ }", "{ role :text, value \"\" }"},
      {"{ role :text, value -> @subject }", "{ }", "{ role :text, value -> @subject }"},
      {"{ role :box, children { role :x } }", "{ }", "{ role :box, children [] }"},
      {"{ role :box, children [ -> @subject.a ] }", "{ a [ 1, 2 ] }", "{ role :box, children [ [ 1, 2 ] ] }"},
      {"{ role :p, content [ 12, 12.50, \"x\", [ \"a\", \"b\" ], :sym ] }", "{ }",
       "{ role :p, content [ \"12\", \"12.50\", \"x\", \"a\", \"b\", \"sym\" ] }"},
      // A list repetition binds the bare name to each item and name.ordinal to its position.
      {"{ role :list, each { of [ :if, true, -> @subject.tags, null ], as \"x\" }, "
       "children [ { role :text, value -> @x, n -> @x.ordinal } ] }",
       "{ tags [ \"a\", \"b\" ] }",
       "{ role :list, children [ { role :text, value \"a\", n 0 }, { role :text, value \"b\", n 1 } ] }"},
      // A map repetition: rows in key byte order, key and fields; the bare name stays.
      {"{ role :list, each { of [ :if, true, -> @subject.m, null ], as \"x\" }, "
       "children [ { k -> @x.key, s -> @x.size, t -> @x.target, bare -> @x } ] }",
       "{ m { b 1, a { name \"x\", size 3 } } }",
       "{ role :list, children [ { k \"a\", s 3, t \"\", bare -> @x }, { k \"b\", s \"\", t 1, bare -> @x } ] }"},
      // Sorted by size, numbers as numbers.
      {"{ role :list, each { of [ :if, true, -> @subject.m, null ], as \"x\", order { kind :sorted, by \"size\" } }, "
       "children [ { k -> @x.key } ] }",
       "{ m { a { size 10 }, b { size 9 }, c { size \"x\" } } }",
       "{ role :list, children [ { k \"b\" }, { k \"a\" }, { k \"c\" } ] }"},
      // Headers first; identifiers declared in a template take the row's suffix.
      {"{ role :list, each { of [ :if, true, -> @subject.tags, null ], as \"x\" }, "
       "children [ @cell { role :a, ref -> @cell, out -> @other }, { repeat \"header\", role :h } ] }",
       "{ tags [ \"a\", \"b\" ] }",
       "{ role :list, children [ { repeat \"header\", role :h }, @cell-0 { role :a, ref -> @cell-0, out -> @other }, "
       "@cell-1 { role :a, ref -> @cell-1, out -> @other } ] }"},
      // Nested collection operators bind "it" innermost.
      {"{ role :t, v [ :map, -> @subject.xs, [ :count, -> @it ] ] }", "{ xs [ [ 1 ], [ 1, 2 ] ] }",
       "{ role :t, v [ :map, [ [ 1 ], [ 1, 2 ] ], [ :count, -> @it ] ] }"},
      {"{ role :t, each { of [ :if, true, -> @subject.xs, null ], as \"row\" }, children [ "
       "{ v [ :count, -> @row ] } ] }",
       "{ xs [ [ 1 ], [ 1, 2 ] ] }", "{ role :t, children [ { v 1 }, { v 2 } ] }"},
  };
  for (const Case& c : cases) {
    std::string view = std::string("{ emits :interface, content ") + c.content + " }";
    // The comparison runs inside failure so that a throw in one row becomes a string and the loop
    // goes on to the next row. Both sides are printed by show, so spacing in the table does not
    // matter.
    std::string got = failure([&] { EXPECT_EQ(surface(view.c_str(), c.subject), show(node(c.surface))) << c.content; });
    // Reports a row that threw, which the comparison above would never have reached.
    EXPECT_EQ(got, "") << c.content;
  }
}

TEST(Elements, Failures) {
  // The order of the checks is part of what is fixed. An unknown projection alone gives "unknown
  // projection", but with sort 1 beside it the option is refused first. In the tie row both
  // entries have id 1, so the tie cannot put them in a definite order.
  const Case cases[] = {
      {"-> @state.x", "{ }", "unsupported element reference"},
      {"-> @subject", "{ }", "unsupported element reference"},
      {"12", "{ }", "expected presentation element"},
      {"{ series [ ] }", "{ }", "scene generation is not supported"},
      {"{ each { as \"x\" } }", "{ }", "unsupported repetition source"},
      {"{ each { of \"subject.items\" } }", "{ }", "unsupported repetition source"},
      {"{ each { of -> @projections.none } }", "{ }", "unknown projection"},
      {"{ each { of -> @projections.none, sort 1 } }", "{ }", "unsupported repetition option"},
      {"{ content [ null ] }", "{ }", "unsupported inline run value"},
      {"{ v { each { of -> @projections.p } } }", "{ }", "projection repetition in a value position"},
      {"{ role :list, each { of [ :if, true, { a 1 }, null ], order { kind :random } } }", "{ }",
       "unsupported repetition order"},
      {"{ role :list, each { of [ :if, true, { a 1 }, null ], order { tie \"ordinal\" } } }", "{ }",
       "circular ordinal tie"},
      {"{ role :list, each { of [ :if, true, { a 1 }, null ], order { up 1 } } }", "{ }", "unsupported order option"},
      {"{ role :list, each { of [ :if, true, { a { id 1 }, b { id 1 } }, null ], order { kind :sorted, tie \"id\" } } }",
       "{ }", "repetition tie does not separate rows"},
      {"{ each [ ] }", "{ }", "a sequence of repetitions is on a :figure only"},
      {"{ role :figure, each [ ], children [ ] }", "{ }", "a figure over several collections draws no children"},
  };
  for (const Case& c : cases) {
    std::string view = std::string("{ emits :interface, content ") + c.content + " }";
    // The surface field is the message here.
    EXPECT_EQ(render_failure(view.c_str(), c.subject), c.surface) << c.content;
  }
  std::string deep = "{ role :x }";
  // Each pass adds one element and its children list around the text so far, so the leaf ends up
  // under 64 parents.
  for (int i = 0; i < 64; ++i) deep = "{ children [ " + deep + " ] }";
  // Without a scene block preparation passes the view through; the elements refuse the nesting.
  EXPECT_EQ(render_failure(("{ emits :interface, content " + deep + " }").c_str()), "presentation depth limit");
}

TEST(Elements, NestedRepetitionsResolveBothNames) {
  // The inner source -> @o.inner can be resolved only once the outer row is bound, and the inner
  // template must still see the outer name. With n 1 outside and n 2 inside, a takes 1 and b takes
  // 2; a mix-up of the two scopes would swap or repeat them.
  EXPECT_EQ(surface("{ emits :interface, content { each { of [ :if, true, -> @subject.outer, null ], as \"o\" }, "
                    "children [ { each { of -> @o.inner, as \"i\" }, children [ { a -> @o.n, b -> @i.n } ] } ] } }",
                    "{ outer [ { n 1, inner [ { n 2 } ] } ] }"),
            show(node("{ children [ { children [ { a 1, b 2 } ] } ] }")));
}

TEST(Elements, WorkLimitStopsMultiplyingRepetitions) {
  // Ten nested repetitions over ten items each would render 10^10 nodes.
  std::string content = "{ role :leaf }";
  // Each pass wraps the former content, so r0 is the innermost name and r9 the outermost. Distinct
  // names keep the levels from hiding one another.
  for (int i = 0; i < 10; ++i) {
    content = "{ each { of [ :if, true, -> @subject.ten, null ], as \"r" + std::to_string(i) + "\" }, children [ " +
              content + " ] }";
  }
  // Ten levels stay within the depth limit, so the message shows that the amount of work stops the
  // render, not the nesting.
  EXPECT_EQ(render_failure(("{ emits :interface, content " + content + " }").c_str(),
                           "{ ten [ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 ] }"),
            "presentation work limit");
}

// The third list item carries the local libraries, keyed by the name that a view's uses entry
// refers to. The subject is empty because these tests feed values through parameters.
Value render_with(const char* view, const char* libraries) {
  return presentation::f_pr_render(Value::list({node(view), node("{ }"), node(libraries)}));
}

TEST(InterfaceLibraries, Expansion) {
  // The library "other" has no derivations and is still accepted, because it conforms to a
  // different vocabulary; a vocab/ui/v0 library without derivations is refused in the failure
  // table below.
  const char* libs = R"({ kit { conforms "vocab/ui/v0", derived {
      card { params { title 1 }, body { role :card, title -> @params.title, children [ -> @params.rows ] } } } },
      other { conforms "vocab/x/v0" } })";
  const char* view = R"({ emits :interface, uses [ -> @kit, -> @other ],
      content { role -> @derived.card, with { title "T", rows [ { role :a }, { role :b } ] } } })";
  // The values under "with" replace the parameter references: title becomes "T", and the two rows
  // are spliced into children, not nested as one list. The rows parameter is passed although
  // params does not list it.
  EXPECT_EQ(show(presentation::f_pr_get(render_with(view, libs), "surface")),
            show(node("{ role :card, title \"T\", children [ { role :a }, { role :b } ] }")));
  // Without libraries the use stays as written.
  EXPECT_EQ(show(presentation::f_pr_get(presentation::f_pr_render(Value::list({node(view), node("{ }")})), "surface")),
            show(node("{ role -> @derived.card, with { title \"T\", rows [ { role :a }, { role :b } ] } }")));
}

TEST(InterfaceLibraries, Failures) {
  // Each row gives the view, the libraries map and the message. Using kit twice is ambiguous
  // because both uses bring in a derivation named a. The last row shows that the value beside a
  // declared parameter is no default: p 1 is declared, the use passes nothing, and the render
  // fails.
  struct LibCase {
    const char* view;
    const char* libraries;
    const char* message;
  } cases[] = {
      {"{ emits :interface, uses [ -> @none ], content { } }", "{ }", "missing UI library"},
      {"{ emits :interface, uses [ \"kit\" ], content { } }", "{ kit { } }", "UI uses expects library reference"},
      {"{ emits :interface, uses [ -> @kit ], content { } }", "{ kit { conforms \"vocab/ui/v0\" } }",
       "UI library has no derivations"},
      {"{ emits :interface, uses [ -> @kit, -> @kit ], content { } }",
       "{ kit { conforms \"vocab/ui/v0\", derived { a { body { } } } } }", "ambiguous UI library derivation"},
      {"{ emits :interface, content { role -> @state.x } }", "{ }", "unknown UI role reference"},
      {"{ emits :interface, derived { a { body { role -> @derived.a } } }, content { role -> @derived.a } }", "{ }",
       "cycle among UI derivations"},
      {"{ emits :interface, content { role -> @derived.a } }", "{ }", "undeclared UI derivation"},
      {"{ emits :interface, derived { a { } }, content { role -> @derived.a } }", "{ }", "UI derivation has no body"},
      {"{ emits :interface, derived { a { params { p 1 }, body { } } }, content { role -> @derived.a } }", "{ }",
       "missing UI parameter"},
  };
  for (const LibCase& c : cases) {
    // The view is added to the output because several rows differ in it by a word or two.
    EXPECT_EQ(failure([&] { render_with(c.view, c.libraries); }), c.message) << c.view;
  }
}

TEST(InterfaceLibraries, DerivationsUsedTwiceMeetTheWorkLimit) {
  // d0 uses d1 twice, d1 uses d2 twice, ...: 2^40 nodes within the nesting limits.
  std::string derived;
  // Writes d0 to d39, each with two uses of its successor, so the text grows by one entry per step
  // while the expansion doubles.
  for (int i = 0; i < 40; ++i) {
    std::string next = "{ role -> @derived.d" + std::to_string(i + 1) + " }";
    derived += "d" + std::to_string(i) + " { body { children [ " + next + ", " + next + " ] } }, ";
  }
  // Ends the chain with a plain leaf; otherwise d39 would refer to an undeclared derivation and
  // the test could fail for that reason.
  derived += "d40 { body { role :leaf } }";
  std::string view = "{ emits :interface, derived { " + derived + " }, content { role -> @derived.d0 } }";
  // There is no cycle here, since each derivation refers only to a later one, so the cycle check
  // cannot end the expansion and the work limit has to.
  EXPECT_EQ(failure([&] { render_with(view.c_str(), "{ }"); }), "presentation work limit");
}

TEST(Render, RunCopiesHostListsBothWays) {
  Value view = node("{ emits :interface, content { role :text, n 5 } }");
  // Goes through run, the outer entry, where the other tests call f_pr_render directly. The
  // surface is therefore passed through r_import before it is printed and compared.
  Value out = presentation::run(Value::list({view, node("{ }")}));
  EXPECT_EQ(show(rt::r_import(presentation::f_pr_get(out, "surface"))), show(node("{ role :text, n 5 }")));
}

}  // namespace
