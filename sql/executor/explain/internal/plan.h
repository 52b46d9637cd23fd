// EXPLAIN's internals: the plan tree derived from a statement plan
// (tree.cpp), the scans and estimates of tables (scans.cpp), the texts of
// conditions and headings (texts.cpp) and the text, JSON, YAML and XML
// renderings (formats.cpp). The engine keeps no physical plan: the tree
// names, in PostgreSQL's words, the steps the executor takes over a
// query_record, in the order it takes them.
//
// Estimates are integer formulas over the catalogue and the row versions
// the statement sees; costs are in units of 1/10000 of the printed cost and
// saturate instead of wrapping. Every builder returns null once the
// statement has failed; nesting spends the statement's nesting budget.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sql/executor/explain/explain.h"
#include "value/runtime.h"

namespace pg_library::explain {

using rt::Value;

// One query level for the texts: the aliases and column names of its
// range-table entries and its aggregate calls.
struct Level {
  rt::ValueList aliases;
  std::vector<rt::ValueList> names;
  Value aggregates;
};
// The current query first, then the enclosing ones outwards.
using Levels = std::vector<Level>;

// A sublink printed as "(SubPlan n)" whose tree is not attached yet.
struct PendingSubplan {
  int64_t number;
  Value query;
  Levels levels;
};

// A text slot's text, "" for anything else.
inline std::string text_of(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
// Whether a node is a tagged record with that tag.
inline bool tag_is(const Value& node, std::string_view tag) {
  return node.is_list() && !node.items().empty() && node.items().front().is_text() &&
         node.items().front().text_view() == tag;
}

// Whether a flag slot holds true (null and any other value are false).
inline bool on(const Value& v) { return v.is_bool() && v.as_bool(); }

// A query level being drawn, with the "CTE name" plans of the WITH
// queries it holds, to attach to its top node as InitPlans.
struct CteFrame {
  size_t depth;  // the size of its Levels
  std::vector<Value> plans;
};

// The state of one EXPLAIN run.
struct Context {
  Value ctx;
  Value options;
  int64_t row_count = -1;
  int64_t last_subplan = 0;
  std::vector<PendingSubplan> pending;
  // The WITH queries the statement reads more than once: the executor runs
  // each once, so each is drawn once, its references as CTE Scans.
  std::vector<const rt::ValueList*> shared_ctes;
  std::vector<std::pair<const rt::ValueList*, Value>> drawn_ctes;  // and their plans
  std::vector<CteFrame> frames;

  bool analyze() const { return on(explain_options::analyze(options)); }
  bool verbose() const { return on(explain_options::verbose(options)); }
  bool costs() const { return on(explain_options::costs(options)); }
  bool summary() const { return on(explain_options::summary(options)); }
  bool timing() const { return on(explain_options::timing(options)); }
};

struct Estimate {
  int64_t startup = 0, total = 0, rows = 1, width = 0;
};

// Saturating integer arithmetic of the estimates.
int64_t add(int64_t a, int64_t b);
int64_t mul(int64_t a, int64_t b);

// ---- Nodes (tree.cpp) ------------------------------------------------------------------------

Value f_xp_node(std::string_view type, const std::string& heading);
void shared_ctes(const Value& root, bool is_query, std::vector<const rt::ValueList*>& seen,
                 std::vector<const rt::ValueList*>& shared);
void f_xp_child(const Value& parent, const Value& child, std::string_view relationship);
Estimate estimate_of(const Value& node);
void store_estimate(const Value& node, const Estimate& e);
void add_structured(const Value& node, std::string_view name, Value value);
void add_shown(const Value& node, std::string_view name, Value value);
// Sets the node's actual value under ANALYZE: "never" for no loops.
void f_xp_act(const Context& x, const Value& node, int64_t total_rows, int64_t loops);

// ---- Texts (texts.cpp) -----------------------------------------------------------------------

Level f_xp_level(const Value& query);
std::string f_xp_text_of(Context& x, const Levels& levels, const Value& expression, bool qualify);
// Whether columns of the current level print qualified: under VERBOSE or
// with more than one range-table entry.
bool qualified(const Context& x, const Value& query);
void f_xp_props_text(Context& x, const Levels& levels, const Value& node, std::string_view name,
                     const rt::ValueList& conditions, bool qualify);
std::string f_xp_rel_head(const Context& x, const Value& name, const Value& alias);
void f_xp_rel_fields(const Context& x, const Value& node, const Value& name, const Value& alias);
std::string quoted(const Value& name);

// ---- Table scans and estimates (scans.cpp) ------------------------------------------------------

int64_t f_xp_sel(const Value& condition);
int64_t f_xp_sel_list(const rt::ValueList& conditions);
int64_t f_xp_width(const rt::ValueList& types);
int64_t f_xp_table_width(const Value& relation);
int64_t f_xp_log2(int64_t n);
Value f_xp_table_scan(Context& x, const Value& relation, const Value& alias, const Value& path, const Levels& levels,
                      const rt::ValueList& conditions, bool qualify);

// ---- Renderings (formats.cpp) -----------------------------------------------------------------

std::string f_xp_cost_text(int64_t cost);
// The rows of the result: one per line in text, one document otherwise.
Value f_xp_render(const Context& x, const Value& root);

}  // namespace pg_library::explain
