// Excel formulas as an imported workbook holds them: every row of a
// 100,000-row column written with its own formula text (not shared), each
// parsed at its row and spelled to find that the rows agree, then one
// translation per column, as the import does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "document/exchange/sheet/formulas.h"

namespace {

void ParseAndSpellColumn(benchmark::State& state) {
  const int rows = 100000;
  std::vector<std::string> texts;
  texts.reserve(rows);
  for (int r = 2; r < rows + 2; ++r) {
    std::string n = std::to_string(r);
    texts.push_back("IF(B" + n + ">0,ROUND(B" + n + "*C" + n + ",2),SUM($D$2:$D$100001))");
  }
  for (auto _ : state) {
    size_t agreeing = 0;
    std::string first;
    for (int r = 0; r < rows; ++r) {
      velmar::FormulaTree tree = velmar::f_vxi_parse_formula(std::string_view(texts[static_cast<size_t>(r)]), 4, r + 1);
      std::string spelled = velmar::f_vxi_spell(&tree);
      if (r == 0) first = spelled;
      agreeing += spelled == first;
    }
    benchmark::DoNotOptimize(agreeing);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(ParseAndSpellColumn)->Unit(benchmark::kMillisecond);

}  // namespace
