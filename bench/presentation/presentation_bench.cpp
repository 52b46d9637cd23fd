// Rendering through the presentation library: the built-in spreadsheet
// "sales" and the 10,000-row "grid-demo" through a sheet view (columns as
// projection rows, every value a cell), and the layered layout of a graph
// walk over 5,000 rows.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "notation/text.h"
#include "presentation/generated/records.h"
#include "presentation/presentation.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

namespace rec = presentation::records;

rt::Value root_entry(const std::string& source) {
  rt::Value document = text::parse(source);
  const rt::Value& root = rec::document_body::root(rec::document::body(document));
  return rec::pair::value(rec::node::payload(root).items().front());
}

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A sheet view: one projection row per column of the first sheet, a table
// whose cells repeat over each column's values.
rt::Value sheet_view(const std::string& sheet) {
  return root_entry("%tavrel 0 velmar/test/v0\nview { emits :interface, projections { columns { start \"subject.sheets." +
                    sheet +
                    ".columns\", order { kind :sorted, by \"at\" } } }, content { role :table, "
                    "each { of -> @projections.columns, as \"c\" }, children [ { role :column, header -> @c.header, "
                    "children [ { each { of -> @c.values, as \"v\" }, role :cells, children [ { role :cell, value -> @v } ] } ] } ] } }\n");
}

void render_item(benchmark::State& state, const std::string& path, const std::string& sheet) {
  std::string source = read(path);
  if (source.empty()) {
    state.SkipWithError("item file not found");
    return;
  }
  rt::Value item = root_entry(source);
  rt::Value arguments = rt::Value::list({sheet_view(sheet), item});
  for (auto _ : state) benchmark::DoNotOptimize(presentation::f_pr_render(arguments));
}

void BM_RenderSales(benchmark::State& state) {
  render_item(state, std::string(VELMAR_SOURCE_DIR) + "/assets/sales.tvrl", "regions");
}
BENCHMARK(BM_RenderSales)->Unit(benchmark::kMillisecond);

#ifdef VELMAR_GRID_DEMO
void BM_RenderGridDemo(benchmark::State& state) {
  std::string source = read(VELMAR_GRID_DEMO);
  rt::Value item = root_entry(source);
  // The demo's one sheet, whatever its key.
  const rt::Value* sheets = rt::node::map_find(item, "sheets");
  std::string sheet(rec::node::payload(rec::pair::key(rt::node::map_pairs(*sheets).front())).text_view());
  rt::Value arguments = rt::Value::list({sheet_view(sheet), item});
  for (auto _ : state) benchmark::DoNotOptimize(presentation::f_pr_render(arguments));
}
BENCHMARK(BM_RenderGridDemo)->Unit(benchmark::kMillisecond);
#endif

// A tree of 5,000 nodes, each below the node at half its index, with a
// second arrival from its left neighbour's parent every seventh node and
// a partner beside every tenth.
rt::Value walk_subject(int n) {
  std::string s = "%tavrel 0 velmar/test/v0\nsubject { root \"n0\", nodes { ";
  for (int i = 0; i < n; ++i) s += "n" + std::to_string(i) + " { }, ";
  s += "}, edges [ ";
  for (int i = 1; i < n; ++i) {
    s += "{ from \"n" + std::to_string((i - 1) / 2) + "\", to \"n" + std::to_string(i) + "\" }, ";
    if (i % 7 == 0 && i > 2) s += "{ from \"n" + std::to_string((i - 2) / 2) + "\", to \"n" + std::to_string(i) + "\" }, ";
    if (i % 10 == 0) s += "{ from \"n" + std::to_string(i) + "\", to \"n" + std::to_string(i - 1) + "\", kind \"partner\" }, ";
  }
  return root_entry(s + "] }\n");
}

void BM_LayeredLayout5000(benchmark::State& state) {
  rt::Value view = root_entry(
      "%tavrel 0 velmar/test/v0\nview { emits :interface, projections { tree { start { from \"subject.nodes\", "
      "keyed-by \"subject.root\" }, resolve \"subject.nodes\", via { edges \"subject.edges\", from \"from\", to \"to\", "
      "typed-by \"kind\", type \"\", beside \"partner\", adjacent \"partner\" } } }, content [ ] }\n");
  rt::Value arguments = rt::Value::list({view, walk_subject(5000)});
  for (auto _ : state) benchmark::DoNotOptimize(presentation::f_pr_render(arguments));
}
BENCHMARK(BM_LayeredLayout5000)->Unit(benchmark::kMillisecond);

}  // namespace
