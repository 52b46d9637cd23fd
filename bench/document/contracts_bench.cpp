// Validation of a large rich document against the built-in catalog: a
// subject of 10,000 blocks (paragraphs of runs, identified paragraphs and
// sections with children), validated on its own and checked as a document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/contracts/catalog.h"
#include "document/contracts/check.h"
#include "document/contracts/validate.h"
#include "document/records/contract.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

// Builds one large rich document in memory and times two ways of checking it: the validator alone,
// given a contract and the document's subject, and the document check, given the whole document
// and expectations derived from it. Small builders make the runs, paragraphs and identified blocks
// that rich_document mixes in a fixed pattern. Each benchmark runs its call once before the timed
// loop and aborts on any diagnostic, so the figures are for a conforming document.
Value map(std::initializer_list<std::pair<const char*, Value>> entries) {
  ValueList pairs;
  for (const auto& [k, v] : entries) pairs.push_back(node::pair(node::text(k), v));
  return node::map(std::move(pairs));
}

Value runs(int i) {
  std::string text = "Run ";
  text += std::to_string(i);
  text += " of text";
  Value run = map({{"kind", node::symbol("text")}, {"text", node::text(text)}});
  return node::seq({run, node::text(" and a plain tail.")});
}

Value paragraph(int i) { return map({{"block", node::symbol("paragraph")}, {"content", runs(i)}}); }

// Wraps the block as an annotated pair, identity list first and block second. The id comes from
// the caller's loop index, so no two blocks of a document share one.
Value identified(Value block, int i) {
  std::string id = "b";
  id += std::to_string(i);
  Value identity = node::seq({node::tagged(node::kTagIdentifier, node::text(id))});
  return node::tagged(node::kTagAnnotated, node::seq({identity, std::move(block)}));
}

// Top-level blocks until `count` blocks are made, children included.
Value rich_document(int count) {
  ValueList content;
  int made = 0;
  for (int i = 0; made < count; ++i) {
    // A section counts as three blocks, itself and two children, and is made only if all three
    // fit. Ten steps make 12 blocks, so a count of 10,000 gives 833 sections among 8,334 top-level
    // blocks. With a count of 10, step 9 has 9 made and falls through to a plain paragraph.
    if (i % 10 == 9 && made + 3 <= count) {
      content.push_back(map({{"block", node::symbol("section")},
                             {"name", runs(i)},
                             {"children", node::seq({paragraph(i), paragraph(i + 1)})}}));
      made += 3;
    } else if (i % 4 == 3) {
      content.push_back(identified(paragraph(i), i));
      ++made;
    } else {
      content.push_back(paragraph(i));
      ++made;
    }
  }
  Value subject = map({{"conforms", node::tagged(node::kTagReference, node::text("vocab/rich-document/v0"))},
                       {"title", node::text("A long report")},
                       {"status", node::symbol("draft")},
                       {"at", node::tagged(node::kTagTemporal, node::text("2024-05-01"))},
                       {"locale", map({{"language", node::text("en")}, {"direction", node::symbol("ltr")}})},
                       {"flow", node::symbol("reflowable")},
                       {"defaults", map({})},
                       {"content", node::seq(std::move(content))}});
  return map({{"report", subject}});
}

Value rich_contract() {
  // The contract is taken by position, so this relies on the rich document's entry being first in
  // the catalog.
  Value catalog = velmar::f_vc_catalog();
  return velmar::records::catalog_entry::contract(catalog.items().front());
}

void require_clean(const Value& diagnostics) {
  if (diagnostics.items().empty()) return;
  std::fprintf(stderr, "benchmark document does not conform: %zu findings\n", diagnostics.items().size());
  std::abort();
}

void BM_ValidateRichDocument(benchmark::State& state) {
  Value document = rich_document(static_cast<int>(state.range(0)));
  // The document map holds a single pair, "report", whose value is the subject that the validator
  // takes.
  Value arguments = Value::list({rich_contract(), node::pair_value(node::map_pairs(document)[0])});
  require_clean(velmar::f_vocabulary_validate(arguments));
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vocabulary_validate(arguments));
}
BENCHMARK(BM_ValidateRichDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CheckRichDocument(benchmark::State& state) {
  Value document = rich_document(static_cast<int>(state.range(0)));
  // Expectations are derived once, outside the loop, so the timing covers the check alone.
  Value expectations = velmar::f_vc_expectations(document);
  require_clean(velmar::records::check_result::diagnostics(velmar::f_vc_check(document, expectations)));
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vc_check(document, expectations));
}
BENCHMARK(BM_CheckRichDocument)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
