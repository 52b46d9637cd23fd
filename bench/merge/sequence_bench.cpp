// Merge benchmarks: a rich document of 5,000 identified blocks edited on
// both sides, 100 changes each (block edits, insertions and deletions, and
// both sides' words in the title), merged as a round does up to its check
// request (the host's answer to the check and the rest of the round are not
// timed); and the patch of theirs to the result proved both ways.
// Target: the round under 200 ms. Beside it, a bounded inner work: the side
// order of a sequence of 100,000 survivors, which a choice runs (the text
// merge at its limits is in text_bench.cpp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "notation/layouts.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

constexpr int kBlocks = 5000;

Value entry(const char* key, Value v) { return node::pair(node::text(key), std::move(v)); }

Value block(const std::string& id, const std::string& words) {
  Value bold = node::map({entry("kind", node::symbol("text")), entry("text", node::text("some bold")),
                          entry("format", node::map({entry("weight", node::integer(700))}))});
  Value paragraph = node::map({entry("block", node::symbol("paragraph")),
                               entry("content", node::seq({node::text(words), bold}))});
  return node::tagged(node::kTagAnnotated,
                      node::seq({node::seq({node::tagged(node::kTagIdentifier, node::text(id))}), paragraph}));
}

Value canonical(const Value& v) { return document_merge::rec::input::node(document_merge::f_dm_input(v)); }

// One side's 100 changes at the block numbers that leave `phase` modulo 50:
// 80 edits, 10 insertions after a block, 10 deletions; and a title word.
Value document(int phase, const char* side) {
  ValueList blocks;
  int changes = 0;
  for (int i = 0; i < kBlocks; ++i) {
    const std::string id = "b" + std::to_string(i);
    const std::string words = "Paragraph " + std::to_string(i) + " holds plain text";
    if (phase < 0 || i % 50 != phase) {
      blocks.push_back(block(id, words));
      continue;
    }
    const int k = changes++;
    if (k % 10 == 8) {
      blocks.push_back(block(id, words));
      blocks.push_back(block(std::string(side) + std::to_string(i), "A new paragraph"));
    } else if (k % 10 != 9) {
      blocks.push_back(block(id, words + " edited by " + side));
    }
  }
  std::string title = "A large document";
  if (phase == 0) title = "Ours: " + title;
  if (phase == 25) title += " (theirs)";
  Value subject = node::map({entry("conforms", node::tagged(node::kTagReference, node::text("vocab/rich-document/v0"))),
                             entry("title", node::text(title)), entry("content", node::seq(std::move(blocks)))});
  return canonical(node::map({entry("report", subject)}));
}

Value policy() {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/assets/merge/rich-document-merge-v0.tvrl");
  std::stringstream s;
  s << in.rdbuf();
  Value parsed = text::parse(s.str());
  return canonical(text::document_root(parsed));
}

// A stand-in for the host's SHA-256: 64 hexadecimal digits from the bytes.
Value digest(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  std::string out;
  for (int round_of_mixing = 0; round_of_mixing < 4; ++round_of_mixing) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char chunk[17];
    std::snprintf(chunk, sizeof chunk, "%016llx", static_cast<unsigned long long>(h));
    out += chunk;
  }
  return Value::text(out);
}

struct Inputs {
  Value base = document(-1, ""), ours = document(0, "o"), theirs = document(25, "t"), rules = policy();
  Value request() const {
    std::string bytes[4];
    const Value* nodes[4] = {&base, &ours, &theirs, &rules};
    ValueList digests, encodings;
    for (int i = 0; i < 4; ++i) {
      bytes[i] = rt::encode(*nodes[i]);
      digests.push_back(digest(bytes[i]));
      encodings.push_back(Value::bytes(bytes[i]));
    }
    return Value::list({Value::text("merge"), base, ours, theirs, rules, node::absent(), node::seq({}),
                        Value::text("theirs"), Value::list(), Value::list(std::move(digests)),
                        Value::list(std::move(encodings))});
  }
};

const Inputs& inputs() {
  static const Inputs kInputs;
  return kInputs;
}

void BM_MergeRichDocumentToCheckRequest(benchmark::State& state) {
  const Value request = inputs().request();
  for (auto _ : state) {
    Value answer = document_merge::f_dm_resolve(request);
    if (rt::item_at(answer, document_merge::answer_slot::kKind).text_view() != "effect") state.SkipWithError("the round did not reach its check request");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_MergeRichDocumentToCheckRequest)->Unit(benchmark::kMillisecond);

void BM_PatchRichDocument(benchmark::State& state) {
  const Value answer = document_merge::f_dm_resolve(inputs().request());
  const Value result = document_merge::rec::check_request::merged(document_merge::rec::effect::request(answer));
  const Value& theirs = inputs().theirs;
  for (auto _ : state) {
    Value ops = document_merge::f_dp_diff(theirs, result, Value::text(""), Value::list(), 0);
    Value run = document_merge::f_dp_run(theirs, ops);
    Value back = document_merge::f_dp_apply(
        result, node::map({entry("ops", node::seq(ValueList(document_merge::rec::run::inverse(run).items())))}));
    if (!document_merge::f_dp_equal(back, theirs)) state.SkipWithError("the inverse did not give theirs back");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_PatchRichDocument)->Unit(benchmark::kMillisecond);

// Ours reverses the base and theirs adds a member after every tenth.
void BM_OrderSide(benchmark::State& state) {
  const int n = 100000;
  ValueList base, ours, theirs, survivors;
  for (int i = 0; i < n; ++i) {
    const Value key = Value::text("k" + std::to_string(i));
    base.push_back(key);
    theirs.push_back(key);
    survivors.push_back(key);
    if (i % 10 == 0) {
      const Value added = Value::text("t" + std::to_string(i));
      theirs.push_back(added);
      survivors.push_back(added);
    }
  }
  for (size_t i = base.size(); i-- > 0;) ours.push_back(base[i]);
  const Value b = Value::list(std::move(base)), o = Value::list(std::move(ours)), t = Value::list(std::move(theirs));
  const Value s = Value::list(std::move(survivors));
  for (auto _ : state) {
    Value order = document_merge::f_dm_order_side("ours", b, o, t, s);
    benchmark::DoNotOptimize(order);
  }
}
BENCHMARK(BM_OrderSide)->Unit(benchmark::kMillisecond);

}  // namespace
