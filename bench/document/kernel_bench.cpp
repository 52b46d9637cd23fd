// Kernel benchmarks: folder edits on a large, deep organisation (every edit
// checks the whole tree twice), the push of an edit into the history, and
// the making of a new item.
#include <benchmark/benchmark.h>

#include <string>

#include "document/kernel/state.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
namespace node = rt::node;

Value T(const std::string& s) { return Value::text(s); }

// `chains` parent chains of `depth` folders each: folder c-d sits in c-(d-1).
Value deep_organisation(int chains, int depth) {
  rt::ValueList folders;
  for (int c = 0; c < chains; ++c) {
    for (int d = 0; d < depth; ++d) {
      std::string parent = d == 0 ? "" : "folder-" + std::to_string(c) + "-" + std::to_string(d - 1);
      Value folder = node::map({node::pair(node::text("name"), node::text("Folder " + std::to_string(d))),
                                node::pair(node::text("parent"), node::text(parent))});
      folders.push_back(node::pair(node::text("folder-" + std::to_string(c) + "-" + std::to_string(d)), folder));
    }
  }
  Value subject = node::map({node::pair(node::text("version"), node::integer(1)),
                             node::pair(node::text("folders"), node::map(std::move(folders))),
                             node::pair(node::text("items"), node::map({})),
                             node::pair(node::text("name"), node::text("velmar/organisation/v0"))});
  return node::map({node::pair(node::text("workspace"), subject)});
}

Value edit(const Value& document, const char* operation, const std::string& identity, const std::string& destination) {
  return velmar::f_velmar(Value::list({T("organisation-edit"), Value(),
                                       Value::list({document, T(operation), T(identity), T(destination), T("New")})}));
}

// 10,000 folders nested 1,000 deep: creating a folder at the bottom of a chain.
void BM_OrganisationCreateDeep(benchmark::State& state) {
  Value document = deep_organisation(10, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(edit(document, "create", "folder-new", "folder-9-999"));
}
BENCHMARK(BM_OrganisationCreateDeep)->Unit(benchmark::kMillisecond);

// Moving a whole chain under the bottom of another one.
void BM_OrganisationMoveDeep(benchmark::State& state) {
  Value document = deep_organisation(10, 1000);
  for (auto _ : state) benchmark::DoNotOptimize(edit(document, "move-folder", "folder-0-0", "folder-9-999"));
}
BENCHMARK(BM_OrganisationMoveDeep)->Unit(benchmark::kMillisecond);

// The refused move of a chain's root below its own bottom (a cycle).
void BM_OrganisationRefusedCycle(benchmark::State& state) {
  Value document = deep_organisation(10, 1000);
  for (auto _ : state) {
    try {
      edit(document, "move-folder", "folder-0-0", "folder-0-999");
    } catch (const rt::ArgumentError&) {
    }
  }
}
BENCHMARK(BM_OrganisationRefusedCycle)->Unit(benchmark::kMillisecond);

// One edit entering a full history: the undo stack is trimmed and shared.
void BM_PushIntoFullHistory(benchmark::State& state) {
  Value s = velmar::records::step::state(
      velmar::f_velmar(Value::list({T("open"), Value(), Value::list({deep_organisation(1, 10), Value()})})));
  for (int i = 0; i < 100; ++i) s = velmar::f_vk_push(s, deep_organisation(1, 10));
  Value next = deep_organisation(1, 10);
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_vk_push(s, next));
}
BENCHMARK(BM_PushIntoFullHistory);

// A new rich document through its construction contract: its figure beside
// the 2 ms a new item may take.
void BM_NewItem(benchmark::State& state) {
  Value request = Value::list({T("new-item"), Value(), Value::list({T("document"), T("Plan"), T("2024-05-01T10:00:00Z")})});
  for (auto _ : state) benchmark::DoNotOptimize(velmar::f_velmar(request));
  state.counters["target_ms"] = 2;
}
BENCHMARK(BM_NewItem)->Unit(benchmark::kMillisecond);

}  // namespace
