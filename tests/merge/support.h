// Shared by the merge tests: the builders, notation sources read as value
// nodes, and a fresh round record.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "notation/layouts.h"
#include "notation/text.h"
#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "tests/support/values.h"

namespace merge_test {

using namespace test_support;
namespace rec = document_merge::rec;
namespace cf = document_merge::conflict_slot;

// The root value of a notation source, through the codec once.
inline rt::Value doc(std::string_view source) {
  rt::Value parsed = text::parse(source);
  rt::Value root = text::document_root(parsed);
  return rec::input::node(document_merge::f_dm_input(root));
}

inline document_merge::Context round(bool no_base, rt::Value blocks = rt::Value::list(),
                                     rt::Value choices = rt::Value::list()) {
  return document_merge::f_dm_context(no_base, blocks, choices, document_merge::f_dm_limits());
}

inline rt::Value doc_map(rt::ValueList pairs) { return rt::node::map(std::move(pairs)); }

using document_merge::Context;

inline rt::Value absent() { return rt::node::absent(); }

// The whole document merged from the root, as the round calls it.
inline rt::Value merge_root(document_merge::Context& context, const rt::Value& base, const rt::Value& ours,
                            const rt::Value& theirs) {
  return document_merge::f_dm_merge(context, base, ours, theirs, rt::Value::list(), rt::Value::text(""),
                                    rt::Value::list(), rt::Value(), rt::Value(), rt::Value::list());
}

// A small deterministic generator for the property tests.
struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Two to four random lower-case words: lines of them share few code points.
inline std::string words(Random& r) {
  std::string out;
  for (int w = 0, n = 2 + r.below(3); w < n; ++w) {
    if (w) out += " ";
    for (int i = 0, length = 3 + r.below(8); i < length; ++i) out += static_cast<char>('a' + r.below(26));
  }
  return out;
}

// The text of a shipped merge policy asset ("" when it cannot be read).
inline std::string asset(const std::string& name) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/assets/merge/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The policy blocks of the three shipped assets, handed over as one map as
// the worker does.
inline rt::Value shipped_policies() {
  rt::ValueList subjects;
  for (const char* name : {"rich-document-merge-v0.tvrl", "spreadsheet-merge-v0.tvrl", "graphic-merge-v0.tvrl"}) {
    const rt::Value document = doc(asset(name));
    for (const rt::Value& pair : rt::node::map_pairs(document)) subjects.push_back(pair);
  }
  rt::Value limits = document_merge::f_dm_limits();
  return document_merge::f_dm_policies(rt::node::map(std::move(subjects)), limits);
}

inline const rt::Value& slot_of(const document_merge::Context& context, size_t which) { return context.get(which); }

}  // namespace merge_test
