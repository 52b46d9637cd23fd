#include <gtest/gtest.h>

#include "document/kernel/paths.h"
#include "document/records/sheet.h"
#include "document/sheet/recalc.h"
#include "document/sheet/writeback.h"
#include "support.h"

namespace {

using namespace sheet_test;
using namespace velmar::records;
using namespace velmar;

std::string diagnostics(const Value& subject) {
  std::string out;
  Value result = f_spreadsheet_calculate(subject);
  Value diagnostics_list = calculation::diagnostics(result);
  for (const Value& d : diagnostics_list.items()) {
    out += std::string(sheet_diagnostic::code(d).text_view()) + "@" + std::string(sheet_diagnostic::where(d).text_view()) +
           ";";
  }
  return out;
}

rt::ValueList numbers(std::initializer_list<int64_t> ns) {
  rt::ValueList out;
  for (int64_t n : ns) out.push_back(I(n));
  return out;
}

TEST(Recalculation, StructureFindings) {
  Value total = field("price");
  struct Case {
    const char* name;
    Value subject;
    const char* expected;
  } cases[] = {
      {"equal ordinals", spreadsheet({entry("a", sheet(0, 0, {})), entry("b", sheet(0, 0, {}))}), "sheet-ordinal@b;"},
      {"ordinal out of range", spreadsheet({entry("a", sheet(0, 0, {})), entry("b", sheet(5, 0, {}))}),
       "sheet-ordinal@sheets;"},
      {"column types",
       spreadsheet({entry("s", sheet(0, 4, {entry("n", column(0, "number",
                                                              {node::text("x"), node::tagged(node::kTagTemporal, node::text("2024-01-01")),
                                                               node::null(), sym("na")}))}))}),
       "column-type@s.n;column-type@s.n;"},
      {"column length", spreadsheet({entry("s", sheet(0, 2, {entry("n", column(0, "number", {I(1)}))}))}),
       "column-length@s.n;"},
      {"free cell below the table",
       spreadsheet({entry("s", sheet(0, 5, {entry("c", column(2, "number", numbers({1, 2, 3, 4, 5})))},
                                     {entry("x", cell(2, 7, "number", I(1)))}))}),
       ""},
      {"occupied cell",
       spreadsheet({entry("s", sheet(0, 5, {entry("c", column(2, "number", numbers({1, 2, 3, 4, 5})))},
                                     {entry("x", cell(2, 4, "number", I(1)))}))}),
       "cell-occupied@s.x;"},
      {"collisions",
       spreadsheet({entry("s", sheet(0, 0, {entry("c", column(0, "number", {})), entry("d", column(0, "number", {}))},
                                     {entry("c", cell(1, 0, "number", I(1))), entry("e", cell(1, 0, "number", I(1)))}))}),
       "column-position@s.d;name-collision@s.c;cell-occupied@s.e;"},
      {"mutual fields",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("b"))),
                                            entry("b", column(1, "number", {I(1)}, field("a")))}))}),
       "cycle@workbook;"},
      {"self field", spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("a")))}))}),
       "cycle@workbook;"},
      {"row in a cell",
       spreadsheet({entry("s", sheet(0, 0, {}, {entry("x", cell(0, 0, "number", I(0), ex("row")))}))}),
       "row-context@s.x;"},
      {"column of another sheet",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("p")))})),
                    entry("t", sheet(1, 1, {entry("p", column(0, "number", {I(1)}))}))}),
       "name-unknown@s.a;"},
      {"field across sheets",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, ex("field", {{"of", ref("t", "p")}})))})),
                    entry("t", sheet(1, 1, {entry("p", column(0, "number", {I(1)}))}))}),
       "not-a-column@s.a;"},
      {"where not boolean",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)})),
                                            entry("b", column(1, "number", {I(1)})),
                                            entry("t", column(2, "number", {I(1)},
                                                              ex("sum", {{"over", ref("a")}, {"where", ref("b")}})))}))}),
       "not-a-column@s.t;"},
      {"stale scale",
       spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {dec(-1, 15)})),
                                            entry("b", column(1, "number", {dec(-1, 15)},
                                                              binary("divide", field("a"), lit(1))))}))}),
       "stale-value@s.b;"},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostics(c.subject), c.expected) << c.name;
}

TEST(Recalculation, OrderValuesAndPrior) {
  Value running = ex("add", {{"terms", terms({ex("prior", {{"of", node::map({})}, {"initial", lit(0)}}), field("price")})}});
  Value book = spreadsheet({entry("s", sheet(0, 3, {entry("total", column(0, "number", {I(0), I(0), I(0)}, running)),
                                                    entry("price", column(1, "number", {I(1), I(2), I(3)}))}))});
  Value result = f_spreadsheet_calculate(book);
  std::string labels;
  Value labels_list = calculation::labels(result);
  for (const Value& l : labels_list.items()) labels += std::string(l.text_view()) + ";";
  EXPECT_EQ(labels, "s.price;s.total;");
  std::string outputs;
  Value output_list = calculation::outputs(result), value_list = calculation::values(result);
  Value first_output = labelled::value(output_list.items().front());
  for (const Value& v : first_output.items()) outputs += std::string(sheet_value::payload(v).text_view()) + ";";
  EXPECT_EQ(outputs, "1;3;6;");
  EXPECT_EQ(value_list.items().size(), 6u);
  EXPECT_EQ(labelled::label(value_list.items().front()), T("s.1,0"));
  Value nodes_list = f_ss_nodes(book);
  EXPECT_EQ(read_slot(nodes_list.items().front(), calc_node::kName), T("total"));

  Value plain = spreadsheet({entry("s", sheet(0, 2, {entry("a", column(0, "number", {I(1), I(2)}))}))});
  Value none = f_spreadsheet_calculate(plain);
  Value no_outputs = calculation::outputs(none), no_values = calculation::values(none);
  EXPECT_TRUE(no_outputs.items().empty());
  EXPECT_EQ(no_values.items().size(), 2u);
}

TEST(Recalculation, WriteBackClearsStaleValues) {
  Value formula = binary("divide", field("a"), lit(1));
  Value book = spreadsheet({entry("s", sheet(0, 3, {entry("a", column(0, "number", {dec(-1, 15), I(2), node::null()})),
                                                    entry("b", column(1, "number", {dec(-1, 15), I(0), I(0)}, formula))}))});
  EXPECT_EQ(diagnostics(book), "stale-value@s.b;stale-value@s.b;stale-value@s.b;");
  Value written = f_vk_recalculate(book);
  EXPECT_EQ(diagnostics(written), "");
  Value values = vk_path(written, L({T("sheets"), T("s"), T("columns"), T("b"), T("values")}));
  EXPECT_TRUE(rt::deep_equal(values, node::seq({dec(-2, 150), dec(-2, 200), sym("value")})));
  // The subject given is unchanged, and a second write-back changes nothing.
  EXPECT_EQ(diagnostics(book), "stale-value@s.b;stale-value@s.b;stale-value@s.b;");
  EXPECT_TRUE(rt::deep_equal(f_vk_recalculate(written), written));
  // A cell that divides by zero stores the symbol.
  Value cells = spreadsheet({entry("s", sheet(0, 0, {}, {entry("x", cell(0, 0, "number", I(0), binary("divide", lit(1), lit(0))))}))});
  EXPECT_TRUE(rt::deep_equal(vk_path(f_vk_recalculate(cells), L({T("sheets"), T("s"), T("cells"), T("x"), T("value")})),
                             sym("div-zero")));
}

TEST(Recalculation, WriteBackRefusals) {
  Value cyclic = spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("a")))}))});
  EXPECT_EQ(failure([&] { f_vk_recalculate(cyclic); }), "cycle");
  Value unknown = spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, field("zz")))}))});
  EXPECT_EQ(failure([&] { f_vk_recalculate(unknown); }), "name-unknown");
  // A text result in a number column cannot be stored.
  Value typed = spreadsheet({entry("s", sheet(0, 1, {entry("a", column(0, "number", {I(1)}, lit(node::text("x"))))}))});
  EXPECT_EQ(failure([&] { f_vk_recalculate(typed); }), "Recalculation did not validate");
}

// Keys with "." make two nodes share the label "a.b.c"; each result still
// goes to its own column.
TEST(Recalculation, ResultsGoToTheirOwnNodeWhateverTheKeys) {
  Value book = spreadsheet({entry("a.b", sheet(0, 1, {entry("c", column(0, "number", {I(0)}, lit(1)))})),
                            entry("a", sheet(1, 1, {entry("b.c", column(0, "number", {I(0)}, lit(2)))}))});
  Value written = f_vk_recalculate(book);
  EXPECT_TRUE(rt::deep_equal(vk_path(written, L({T("sheets"), T("a.b"), T("columns"), T("c"), T("values")})),
                             node::seq({I(1)})));
  EXPECT_TRUE(rt::deep_equal(vk_path(written, L({T("sheets"), T("a"), T("columns"), T("b.c"), T("values")})),
                             node::seq({I(2)})));
}

}  // namespace
