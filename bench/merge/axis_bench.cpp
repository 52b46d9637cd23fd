// A whole merge conversation over a 20,000-row spreadsheet under the
// shipped spreadsheet policy: 500 cells changed on each side, in different
// rows, merged by row identity, checked, diffed and verified both ways.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "merge/merge.h"
#include "notation/layouts.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

namespace node = rt::node;

// The changed rows lie seven apart, so the last of the 500 comes 499 * 7 = 3,493 rows after the
// first; kRows must leave room for that.
constexpr int kRows = 20000, kColumns = 4, kChanges = 500;

rt::Value policy() {
  // The asset beside this file's checkout: <root>/bench/merge/ -> <root>/assets/merge/.
  const std::string here = __FILE__;
  // Cuts the path before its last "/bench/": "/src/bench/merge/axis_bench.cpp" leads to "/src".
  // This is the path the compiler was given, so the source tree has to be there at run time.
  std::ifstream in(here.substr(0, here.rfind("/bench/")) + "/assets/merge/spreadsheet-merge-v0.tvrl");
  std::stringstream s;
  s << in.rdbuf();
  return text::document_root(text::parse(s.str()));
}

// Column c of row k holds k * 10 + c, plus `bump` in the changed rows of
// the changed column.
rt::Value sheet(int changed_column, int first_changed, int64_t bump) {
  rt::ValueList ids;
  for (int k = 0; k < kRows; ++k) ids.push_back(node::text("r" + std::to_string(k)));
  rt::ValueList columns;
  for (int c = 0; c < kColumns; ++c) {
    rt::ValueList values;
    for (int k = 0; k < kRows; ++k) {
      int64_t v = int64_t{k} * 10 + c;
      // With first_changed 3 the changed rows are 3, 10, 17 and so on to 3,496; row 3,503 would be
      // the 501st and keeps its value. A changed_column of -1 matches no column, which gives the
      // base.
      if (c == changed_column && k >= first_changed && (k - first_changed) % 7 == 0 &&
          (k - first_changed) / 7 < kChanges) {
        v += bump;
      }
      values.push_back(node::integer(v));
    }
    columns.push_back(node::pair(node::text(std::string(1, static_cast<char>('A' + c))),
                                 node::map({node::pair(node::text("values"), node::seq(std::move(values)))})));
  }
  const rt::Value s1 = node::map({node::pair(node::text("identities"), node::seq(std::move(ids))),
                                  node::pair(node::text("rows"), node::integer(kRows)),
                                  node::pair(node::text("columns"), node::map(std::move(columns)))});
  const rt::Value book = node::map(
      {node::pair(node::text("conforms"), node::tagged(node::kTagReference, node::text("vocab/spreadsheet/v0"))),
       node::pair(node::text("sheets"), node::map({node::pair(node::text("s1"), s1)}))});
  return rt::item_at(document_merge::f_dm_input(node::map({node::pair(node::text("book"), book)})), document_merge::rec::input::kNode);
}

void BM_MergeSpreadsheet20000Rows(benchmark::State& state) {
  // Ours changes column A in rows that leave 3 modulo 7, theirs column C in rows that leave 5, so
  // no row is changed on both sides. Both bumps exceed the largest base value, 199,993.
  const rt::Value base = sheet(-1, 0, 0), ours = sheet(0, 3, 1000000), theirs = sheet(2, 5, 2000000);
  const rt::Value rules = policy();
  // One fixed value of SHA-256's 32 bytes answers every hash request, which keeps real hashing out
  // of the time.
  const rt::Value digest = rt::Value::bytes(std::string(32, '\x5a'));
  for (auto _ : state) {
    rt::Value answer = document_merge::f_document_merge(rt::Value::list(
        {rt::Value::text("merge"), base, ours, theirs, rules, rt::Value::text("theirs"), rt::Value::list()}));
    // The merge hands back a request and a continuation at each effect and goes on when resumed
    // with the reply; an answer of another kind ends the loop.
    while (document_merge::rec::effect::kind(answer).text_view() == "effect") {
      const rt::Value& request = document_merge::rec::effect::request(answer);
      // Any request but sha256 is taken as the check, and is passed by returning its merged
      // document unchanged.
      const rt::Value reply =
          document_merge::rec::reply::word(request).text_view() == "sha256"
              ? rt::Value::list({rt::Value::text("ok"), digest})
              : rt::Value::list({rt::Value::text("ok"), document_merge::rec::check_request::merged(request), rt::Value::text("contract")});
      answer = document_merge::f_document_merge(
          rt::Value::list({rt::Value::text("resume"), document_merge::rec::effect::continuation(answer), reply}));
    }
    if (document_merge::rec::outcome::word(document_merge::rec::done::result(answer)).text_view() != "resolved") {
      // SkipWithError() does not leave the loop by itself, hence the break.
      state.SkipWithError("the merge did not resolve");
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_MergeSpreadsheet20000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
