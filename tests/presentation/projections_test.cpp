// Projections, the graph walk, structure inference, joins and the layered
// layout, with the worked examples of their rows.
#include <gtest/gtest.h>

#include "presentation/render.h"
#include "tests/presentation/helpers.h"

namespace {

using namespace testing_presentation;
namespace pr = presentation;
using rt::Value;

// Runs one projection outside a render, with the library's own limit and message instead of an
// unbounded budget. The view matters to joins that read their collection from it and is empty
// otherwise.
Value project(const char* definition, const char* subject, const char* view = "{ }") {
  rt::Budget work(pr::kWorkLimit, pr::kWorkMessage);
  return pr::f_pr_projection(node(definition), node(subject), node(view), work);
}

// "field=value" for the named fields of every row, rows joined by "; ".
std::string rows(const Value& projection, std::initializer_list<const char*> fields) {
  std::string out;
  for (const Value& row : pr::f_pr_list(projection)) {
    if (!out.empty()) out += "; ";
    bool first = true;
    for (const char* f : fields) {
      // A field the row lacks is left out, while one that holds null prints as "role=null", so the
      // expected texts tell the two apart.
      if (!pr::f_pr_has(row, f)) continue;
      // The space depends on whether a field has been printed yet, not on its place in the list,
      // so skipping the first field leaves no leading blank.
      out += (first ? "" : " ") + std::string(f) + "=" + show(pr::f_pr_get(row, f));
      first = false;
    }
  }
  return out;
}

TEST(Projections, MembersAndOrder) {
  // Members are produced in key order: a gets arrival 0 although b is written first. A block
  // spreads its fields into the row, so x is found directly; a plain value such as 1 is kept under
  // target.
  EXPECT_EQ(rows(project("{ start \"subject\" }", "{ b 1, a { x 2 } }"), {"key", "target", "x", "arrival", "ordinal"}),
            "key=\"a\" x=2 arrival=0 ordinal=0; key=\"b\" target=1 arrival=1 ordinal=1");
  // Sorting changes ordinal and the order of rows but keeps arrival, which still tells where a row
  // was produced: "c" came first and ends last.
  EXPECT_EQ(rows(project("{ start \"subject.m\", order { kind :sorted, by \"key\" } }", "{ m [ { key \"c\" }, { key \"a\" }, { key \"b\" } ] }"),
                 {"key", "arrival", "ordinal"}),
            "key=\"a\" arrival=1 ordinal=0; key=\"b\" arrival=2 ordinal=1; key=\"c\" arrival=0 ordinal=2");
  // Sizes compare as numbers; compared as text, "10" would come before "9".
  EXPECT_EQ(rows(project("{ start \"subject.m\", order { kind :sorted, by \"size\" } }", "{ m [ { size 10 }, { size 9 } ] }"),
                 {"size"}),
            "size=9; size=10");
  // The start collection is narrowed to the one member whose key stands at subject.owner, here p7.
  EXPECT_EQ(rows(project("{ start { from \"subject.people\", keyed-by \"subject.owner\" } }",
                         "{ owner \"p7\", people { p6 { }, p7 { n 1 } } }"),
                 {"key", "n"}),
            "key=\"p7\" n=1");
  // With :from but no :keyed-by there is no key to pick, and the result is empty instead of the
  // whole collection.
  EXPECT_EQ(rows(project("{ start { from \"subject.people\" } }", "{ people { p7 { } } }"), {"key"}), "");
  // An emitted path becomes a field under its full dotted name, not a nested block. The doc entry
  // is accepted without effect on the row.
  EXPECT_EQ(rows(project("{ start \"subject\", doc \"anything\", emit [ \"owner.name\", \"name\" ] }",
                         "{ a { owner { name \"P7\" } } }"),
                 {"owner.name"}),
            "owner.name=\"P7\"");
}

// Definitions the projection refuses, each with its exact message.
TEST(Projections, Failures) {
  struct Case {
    // All rows run on the same subject: n is a number and so no collection, and m holds two empty
    // blocks. Neither block has an id, so a tie on id cannot separate them. The start "subjects"
    // shows that the first path part must be the whole word subject.
    const char* definition;
    const char* message;
  } cases[] = {
      {"{ filter 1, start \"x\" }", "unsupported projection feature"},
      {"{ start \"subjects\" }", "projection must start in subject"},
      {"{ }", "projection must start in subject"},
      {"{ start \"subject\", infer \"shape\" }", "unsupported projection inference"},
      {"{ start \"subject.n\" }", "unsupported projection collection"},
      {"{ start \"subject\", order \"random\" }", "unsupported projection order"},
      {"{ start \"subject\", order { kind :sorted, up 1 } }", "unsupported order option"},
      {"{ start \"subject\", order { kind :sorted, tie \"ordinal\" } }", "circular ordinal tie"},
      {"{ start \"subject.m\", order { kind :sorted, tie \"id\" } }", "projection tie does not separate rows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { project(c.definition, "{ n 1, m [ { }, { } ] }"); }), c.message) << c.definition;
  }
  // The ordinal tie is circular for a sorted order, which would need the ordinals it is about to
  // assign. Document order does not raise on it.
  EXPECT_EQ(failure([] { project("{ start \"subject\", order { kind :document, tie \"ordinal\" } }", "{ }"); }), "");
}

// A walk starts from keys, looks each up in the :resolve collection and goes on along the :follow
// paths.
TEST(Projections, ReferenceWalk) {
  const char* entries = "entries { a { children [ \"b\", \"c\" ] }, b { children [ \"d\" ] }, c { }, d { } }";
  std::string subject = std::string("{ start { s \"a\" }, ") + entries + " }";
  // The deepest rows come first, so d at depth 2 leads and the start a ends the list. Within depth
  // 1, b stays before c, as a names them.
  EXPECT_EQ(rows(project("{ start \"subject.start\", resolve \"subject.entries\", follow [ \"children\" ] }", subject.c_str()),
                 {"key", "depth"}),
            "key=\"d\" depth=2; key=\"b\" depth=1; key=\"c\" depth=1; key=\"a\" depth=0");
  // Without :resolve the keys cannot be turned into entries, and the walk gives no rows.
  EXPECT_EQ(rows(project("{ start \"subject.start\", follow [ \"children\" ] }", subject.c_str()), {"key"}), "");
  // Here a and b point at each other; each appears once, so the walk ends.
  EXPECT_EQ(rows(project("{ start \"subject.start\", resolve \"subject.e\", follow [ \"next\" ] }",
                         "{ start { s \"a\" }, e { a { next \"b\" }, b { next \"a\" } } }"),
                 {"key", "depth"}),
            "key=\"b\" depth=1; key=\"a\" depth=0");
  // When the followed path passes through a list of blocks, the rows show those link blocks: to
  // and label are theirs, and there is no key. The order is by rising depth this time, unlike the
  // plain walk above.
  EXPECT_EQ(rows(project("{ start \"subject.start\", resolve \"subject.e\", follow [ \"links.to\" ] }",
                         "{ start { s \"a\" }, e { a { links [ { to \"b\", label \"x\" } ] }, "
                         "b { links [ { to \"a\", label \"y\" } ] } } }"),
                 {"depth", "to", "label", "key"}),
            "depth=0 to=\"b\" label=\"x\"; depth=1 to=\"a\" label=\"y\"");
  // Redirects stop after sixteen moves.
  std::string chain = "{ start { s \"k0\" }, e { ";
  // Builds a chain of redirects from k0 to k21, longer than the limit, so the stop comes from the
  // limit and not from the end of the chain. Sixteen moves from k0 lead to k16.
  for (int i = 0; i <= 20; ++i) chain += "k" + std::to_string(i) + " { moved-to \"k" + std::to_string(i + 1) + "\" }, ";
  chain += "} }";
  EXPECT_EQ(rows(project("{ start \"subject.start\", resolve \"subject.e\", peel [ \"moved-to\" ], follow [ \"x\" ] }",
                         chain.c_str()),
                 {"key"}),
            "key=\"k16\"");
}

TEST(Projections, TopologicalOrderKeepsCyclicRows) {
  const char* order = "{ start \"subject\", order :topological }";
  // Here a names b as its parent and still comes out ahead of it, so children go before their
  // parents.
  EXPECT_EQ(rows(project(order, "{ a { parents [ \"b\" ] }, b { }, c { } }"), {"key"}), "key=\"a\"; key=\"b\"; key=\"c\"");
  // Parents in a cycle: the ready row first, then the cyclic rows as produced.
  EXPECT_EQ(rows(project(order, "{ a { parents [ \"b\" ] }, b { parents [ \"a\" ] }, c { } }"), {"key"}),
            "key=\"c\"; key=\"a\"; key=\"b\"");
  // A row that is its own parent is a cycle of one and is kept as well.
  EXPECT_EQ(rows(project(order, "{ a { parents \"a\" } }"), {"key"}), "key=\"a\"");
  // Two rows with the same key collapse into one, and the later one, with v 2, is the one that
  // stays.
  EXPECT_EQ(rows(project("{ start \"subject.m\", order :topological }", "{ m [ { key \"a\", v 1 }, { key \"a\", v 2 } ] }"),
                 {"v"}),
            "v=2");
}

// A diamond from na through nb and nc to nd, with an extra edge from nb to nc marked as partner.
// Just the first edge has a role, and just na has a title.
const char* kGraph = R"({ root "na", people { na { title "A" }, nb { }, nc { }, nd { } },
  links [ { from -> @people/na, to -> @people/nb, role "r1" }, { from -> @people/na, to -> @people/nc },
          { from -> @people/nb, to -> @people/nd }, { from -> @people/nc, to -> @people/nd },
          { from -> @people/nb, to -> @people/nc, kind "partner" } ] })";

TEST(GraphWalk, Rows) {
  // All five edges are walked, partner included, so nc lies at depth 2 behind nb and nd at depth 3
  // behind nc. The start row has no reached-from and no role. For the others, reached-from is the
  // first entry of arrivals, and role is null where the edge gives none.
  EXPECT_EQ(rows(project(R"({ start { from "subject.people", keyed-by "subject.root" }, resolve "subject.people",
                              emit [ "title" ], via { edges "subject.links", from "from", to "to", carry [ "role" ] } })",
                         kGraph),
                 {"key", "depth", "reached-from", "title", "role", "arrivals"}),
            "key=\"na\" depth=0 title=\"A\"; key=\"nb\" depth=1 reached-from=\"na\" role=\"r1\" arrivals=[ \"na\" ]; "
            "key=\"nc\" depth=2 reached-from=\"nb\" role=null arrivals=[ \"nb\", \"na\" ]; "
            "key=\"nd\" depth=3 reached-from=\"nc\" role=null arrivals=[ \"nc\", \"nb\" ]");
  // Walking only untyped edges leaves the partner edge as a side link.
  EXPECT_EQ(rows(project(R"({ start { from "subject.people", keyed-by "subject.root" }, resolve "subject.people",
                              via { edges "subject.links", from "from", to "to", typed-by "kind", type "",
                                    beside "partner" } })",
                         kGraph),
                 {"key", "partner"}),
            "key=\"na\"; key=\"nb\" partner=[ \"nc\" ]; key=\"nc\" partner=[ \"nb\" ]; key=\"nd\"");
}

TEST(GraphWalk, WorkedExample) {
  // The same diamond without the partner edge, with ends given as plain texts instead of
  // references.
  const char* subject = R"({ root "na", people { na { }, nb { }, nc { }, nd { } },
    links [ { from "na", to "nb" }, { from "na", to "nc" }, { from "nb", to "nd" }, { from "nc", to "nd" } ] })";
  // The walk goes down before it goes across: nd follows nb directly, ahead of nc. It is listed
  // once, at depth 2, and its second way in is recorded in arrivals.
  EXPECT_EQ(rows(project(R"({ start { from "subject.people", keyed-by "subject.root" }, resolve "subject.people",
                              via { edges "subject.links", from "from", to "to" } })",
                         subject),
                 {"key", "depth", "reached-from", "arrivals"}),
            "key=\"na\" depth=0; key=\"nb\" depth=1 reached-from=\"na\" arrivals=[ \"na\" ]; "
            "key=\"nd\" depth=2 reached-from=\"nb\" arrivals=[ \"nb\", \"nc\" ]; "
            "key=\"nc\" depth=1 reached-from=\"na\" arrivals=[ \"na\" ]");
}

TEST(Structure, Kinds) {
  // The smallest case: a number becomes one row of kind value, with its text and no children.
  EXPECT_EQ(rows(project("{ start \"subject\", infer \"structure\" }", "{ a 1 }"),
                 {"key", "name", "path", "depth", "kind", "text", "count"}),
            "key=\"a\" name=\"a\" path=\"a\" depth=0 kind=\"value\" text=\"1\" count=0");
  // Makes a text of 81 characters with a sentence break in it, which is classed as prose and not
  // as a plain value.
  std::string prose(78, 'x');
  prose += ". y";
  // One member for each kind. The blocks in t share the keys a and b and make a table; those in s
  // have six and three keys and make a sequence; c holds three blocks and is a collection.
  std::string subject = "{ t [ { a 1, b 2 }, { a 3, b { } } ], s [ { a 1, b 1, c 1, d 1, e 1, f 1 }, { a 1, b 1, c 1 } ], "
                        "g [ :x, :y ], l [ \"t\", 1, true ], p \"" + prose + "\", c { x { k 1 }, y { k 2 }, z { k 3 } } }";
  // Rows follow key order, with descendants straight after their parent. A table, tags or a list
  // opens no rows below itself, since its content is in columns, cells and items; a sequence opens
  // numbered rows from s.1. A block inside a table cell shows as an ellipsis, and true in a list
  // has an empty text.
  EXPECT_EQ(rows(project("{ start \"subject\", infer \"structure\" }", subject.c_str()), {"path", "kind", "columns", "cells", "items"}),
            "path=\"c\" kind=\"collection\" columns=[] cells=[] items=[]; "
            "path=\"c.x\" kind=\"block\" columns=[] cells=[] items=[]; path=\"c.x.k\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"c.y\" kind=\"block\" columns=[] cells=[] items=[]; path=\"c.y.k\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"c.z\" kind=\"block\" columns=[] cells=[] items=[]; path=\"c.z.k\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"g\" kind=\"tags\" columns=[] cells=[] items=[ \"x\", \"y\" ]; "
            "path=\"l\" kind=\"list\" columns=[] cells=[] items=[ \"t\", \"1\", \"\" ]; "
            "path=\"p\" kind=\"prose\" columns=[] cells=[] items=[]; "
            "path=\"s\" kind=\"sequence\" columns=[] cells=[] items=[]; "
            "path=\"s.1\" kind=\"block\" columns=[] cells=[] items=[]; path=\"s.1.a\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"s.1.b\" kind=\"value\" columns=[] cells=[] items=[]; path=\"s.1.c\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"s.1.d\" kind=\"value\" columns=[] cells=[] items=[]; path=\"s.1.e\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"s.1.f\" kind=\"value\" columns=[] cells=[] items=[]; path=\"s.2\" kind=\"block\" columns=[] cells=[] items=[]; "
            "path=\"s.2.a\" kind=\"value\" columns=[] cells=[] items=[]; path=\"s.2.b\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"s.2.c\" kind=\"value\" columns=[] cells=[] items=[]; "
            "path=\"t\" kind=\"table\" columns=[ \"a\", \"b\" ] cells=[ [ \"1\", \"2\" ], [ \"3\", \"\u2026\" ] ] items=[]");
  // Rows stop below depth 31.
  std::string deep = "1";
  // Forty nested blocks, more than the walk goes down. Depths 0 to 31 give the 32 rows expected.
  for (int i = 0; i < 40; ++i) deep = "{ k " + deep + " }";
  EXPECT_EQ(pr::f_pr_list(project("{ start \"subject\", infer \"structure\" }", deep.c_str())).size(), 32u);
}

TEST(Joins, DirectInverseAndOrder) {
  // The row names p7 by reference. Both b and c list p7 as a member, but just c has a lead, so the
  // last join below can show which team was matched.
  const char* subject = R"({ rows [ { key "p7", owner -> @people/p7 } ],
    people { p7 { name "Pat" } },
    teams { a { members [ { who -> @people/p1 } ] }, b { members [ { who -> @people/p7 } ] },
            c { lead "L", members [ { who -> @people/p7 } ] } } })";
  // Without :take the joined field is null; with an unknown collection it is absent. The joins
  // with :naming search the other way, for a team whose members name the row. The first match, b,
  // decides: b has no lead, so that field is absent and the "L" of c is not used.
  EXPECT_EQ(rows(project(R"({ start "subject.rows", join {
                 person { keyed-by "owner", from "subject.people", take "name" },
                 id { keyed-by "owner", from "subject.people", take "key" },
                 bare { keyed-by "owner", from "subject.people" },
                 none { keyed-by "key", from "subject.nobody", take "name" },
                 team { keyed-by "key", from "subject.teams", naming { in "members", by "who" }, take "key" },
                 lead { keyed-by "key", from "subject.teams", naming { in "members", by "who" }, take "lead" } } })",
                         subject),
                 {"person", "id", "bare", "none", "team", "lead"}),
            "person=\"Pat\" id=\"p7\" bare=null team=\"b\"");
  // From the view when the collection is not a subject path.
  EXPECT_EQ(rows(project(R"({ start "subject.rows", join { person { keyed-by "owner", from "people", take "name" } } })",
                         subject, "{ people { p7 { name \"View\" } } }"),
                 {"person"}),
            "person=\"View\"");
  EXPECT_EQ(pr::f_pr_last("vocab/people/p7"), "p7");
  EXPECT_EQ(pr::f_pr_last("@people.p7"), "p7");
  // A slash takes precedence over a dot: everything after the last slash is kept, dots included. A
  // dot divides where there is no slash, as in the case before.
  EXPECT_EQ(pr::f_pr_last("people/p7.b"), "p7.b");
  // A trailing separator leaves an empty name, not the part before it.
  EXPECT_EQ(pr::f_pr_last("a/b/"), "");
  EXPECT_EQ(pr::f_pr_last("@"), "");
  // The join a reads a field that b produces, so b has to run first although a is written first.
  Value chained = node("{ a { keyed-by \"b.id\" }, b { keyed-by \"owner\" } }");
  // The result holds views, so chained stays in a local while they are read, and they are copied
  // to strings for the comparison.
  std::vector<std::string_view> order = pr::f_pr_join_order(chained);
  EXPECT_EQ((std::vector<std::string>(order.begin(), order.end())), (std::vector<std::string>{"b", "a"}));
  // Two joins that need each other cannot be ordered; both are kept in written order instead of
  // raising.
  Value mutual = node("{ a { keyed-by \"b.x\" }, b { keyed-by \"a.y\" } }");
  order = pr::f_pr_join_order(mutual);
  EXPECT_EQ((std::vector<std::string>(order.begin(), order.end())), (std::vector<std::string>{"a", "b"}));
}

// ---- Layered layout ----

std::vector<Value> layout(const char* rows_notation, const char* adjacent = "") {
  std::vector<Value> rows;
  // Held in a local so that the parsed list lives as long as the loop over it.
  Value list = node(rows_notation);
  for (const Value& row : pr::f_pr_list(list)) rows.push_back(row);
  rt::Budget work(pr::kWorkLimit, pr::kWorkMessage);
  // The layout writes its fields into the rows in place, which is why the vector is filled first
  // and returned afterwards. The adjacent text names the field that lists a row's side neighbours;
  // empty means none.
  pr::f_pl_layout(rows, adjacent, work);
  return rows;
}

// Wraps a copy of the vector in a sequence node so that the row printer above can be reused.
std::string fields(const std::vector<Value>& list, std::initializer_list<const char*> names) {
  return rows(pr::seq_node(rt::ValueList(std::vector<Value>(list))), names);
}

TEST(Layout, ParentOverTwoChildren) {
  auto laid = layout(R"([ { key "P", depth 0 }, { key "X", depth 1, reached-from "P", arrivals [ "P" ] },
                          { key "Y", depth 1, reached-from "P", arrivals [ "P" ] } ])");
  // The children take slots 0 and 1, and the parent is centred over them at (0 + 1) / 2 = 0.5.
  // Place is measured from the middle of the band, so the children stand at -0.5 and 0.5 and the
  // lone parent at 0.
  EXPECT_EQ(fields(laid, {"key", "generation", "rank", "slot", "centre", "band", "place"}),
            "key=\"P\" generation=0 rank=0 slot=0 centre=0.5 band=0 place=0e0; "
            "key=\"X\" generation=1 rank=0 slot=0 centre=0e0 band=1 place=-0.5; "
            "key=\"Y\" generation=1 rank=1 slot=1 centre=1e0 band=1 place=0.5");
}

TEST(Layout, IsolatedRowsFillSquareBands) {
  auto laid = layout(R"([ { key "c" }, { key "a" }, { key "b" } ])");
  // Three unlinked rows fill bands two wide. The bands are filled in key order, so a and b share
  // band 0 and c sits alone in band 1, while slots and the returned order follow the input.
  EXPECT_EQ(fields(laid, {"key", "generation", "slot", "centre", "band", "place"}),
            "key=\"c\" generation=0 slot=0 centre=0e0 band=1 place=0e0; "
            "key=\"a\" generation=0 slot=1 centre=1e0 band=0 place=-0.5; "
            "key=\"b\" generation=0 slot=2 centre=2e0 band=0 place=0.5");
}

TEST(Layout, SweepOrdersByBarycentre) {
  auto laid = layout(R"([ { key "a" }, { key "b" }, { key "x", arrivals [ "b" ], reached-from "b" },
                          { key "y", arrivals [ "a" ], reached-from "a" } ])");
  // In input order x would stand left of y, and its link to b would cross the link from y to a.
  // The sweep puts each row under its parent, so y goes left and x right.
  EXPECT_EQ(fields(laid, {"key", "band", "place"}),
            "key=\"a\" band=0 place=-0.5; key=\"b\" band=0 place=0.5; key=\"x\" band=1 place=0.5; key=\"y\" band=1 place=-0.5");
}

TEST(Layout, CyclesSwitchGenerationsToDepth) {
  // The row a arrives from itself, so a longest chain has no end. Generations are then taken from
  // depth, 3 for a, and null for b, which has none.
  auto laid = layout(R"([ { key "a", depth 3, arrivals [ "a" ] }, { key "b" } ])");
  EXPECT_EQ(fields(laid, {"key", "generation"}), "key=\"a\" generation=3; key=\"b\" generation=null");
}

// Generations are longest chains whatever order the keys sort in, and the
// limit bounds the chain itself.
TEST(Layout, GenerationChainLimitIsOrderFree) {
  // Makes a chain in which each row arrives from the one before. With keys_rise false the keys
  // fall along the chain, so the same shape is met in the opposite key order.
  auto chain = [](int length, bool keys_rise) {
    std::string rows = "[ ";
    for (int i = 0; i < length; ++i) {
      auto key = [&](int k) {
        char buf[16];
        // The padding to four digits makes text order agree with number order.
        std::snprintf(buf, sizeof buf, "k%04d", keys_rise ? k : length - k);
        return std::string(buf);
      };
      rows += "{ key \"" + key(i) + "\"";
      if (i > 0) rows += ", arrivals [ \"" + key(i - 1) + "\" ]";
      rows += " }, ";
    }
    return rows + "]";
  };
  for (bool rise : {true, false}) {
    EXPECT_EQ(failure([&] { layout(chain(300, rise).c_str()); }), "generation depth limit") << rise;
    std::vector<Value> laid;
    // A chain of 256 rows is accepted, and its generations run from 0 to 255.
    EXPECT_EQ(failure([&] { laid = layout(chain(256, rise).c_str()); }), "") << rise;
    // After a failure laid is empty, and reading its last element would be undefined.
    if (!laid.empty()) {
      EXPECT_EQ(show(pr::f_pr_get(laid.back(), "generation")), "255");
    }
  }
}

TEST(Layout, HostsAndAttachments) {
  // Two walked rows naming each other: the one with the greater key is hosted.
  auto laid = layout(R"([ { key "r" }, { key "a", reached-from "r", arrivals [ "r" ], side [ "b" ] },
                          { key "b", reached-from "r", arrivals [ "r" ], side [ "a" ] } ])", "side");
  // Each row names the other, yet both stay in generation 1 in separate slots, with a ahead of b.
  EXPECT_EQ(fields(laid, {"key", "generation", "slot"}), "key=\"r\" generation=0 slot=0; key=\"a\" generation=1 slot=0; key=\"b\" generation=1 slot=1");
  // A start row beside a walked row takes its generation.
  laid = layout(R"([ { key "r" }, { key "w", reached-from "r", arrivals [ "r" ] }, { key "s", side [ "w" ] } ])", "side");
  // As a start row, s would otherwise be in generation 0 like r; being beside w moves it to 1.
  EXPECT_EQ(fields(laid, {"key", "generation"}), "key=\"r\" generation=0; key=\"w\" generation=1; key=\"s\" generation=1");
}

TEST(Layout, DecimalCentres) {
  // Prints the quotient p / q as the decimal node the layout uses for centres.
  auto dec = [](int64_t p, int64_t q) { return show(pr::f_pl_decimal(Value::integer(p), Value::integer(q))); };
  EXPECT_EQ(dec(3, 4), "0.75");
  EXPECT_EQ(dec(0, 2), "0e0");
  EXPECT_EQ(dec(-2, 2), "-1e0");
  // A third has no finite decimal. Halving centres produces denominators that are powers of two,
  // so another denominator is an error and is not rounded.
  EXPECT_EQ(failure([&] { dec(1, 3); }), "centre is not dyadic");
  // The mantissa is exact where p * 5^k leaves 64 bits.
  Value d = pr::f_pl_decimal(Value::integer(1), Value::integer(int64_t{1} << 28));
  // 1 / 2^28 equals 5^28 / 10^28, so the mantissa is 5^28. That is about 3.7e19, beyond the
  // largest signed 64-bit value of about 9.2e18, and it must come out to the last digit.
  EXPECT_EQ(show(pr::f_pr_list(pr::tag_content(d))[1]), "37252902984619140625");
}

// No rows is valid input: nothing is raised and nothing is added.
TEST(Layout, EmptyRows) { EXPECT_TRUE(layout("[ ]").empty()); }

}  // namespace
