// The plans a session keeps for statement texts it runs again. A plan is
// made as Bind makes it (the checks on, as the session's role) and serves a
// later Bind of the same text with the same parameter types while nothing
// it was made under has moved: the catalogue stamp (every definition,
// privilege, policy and role change moves it), the session's settings (the
// role, search_path and the zone and styles that literals are read with),
// its user, and the transaction's read-only flag and isolation. Planning
// reads no rows and evaluates nothing, so a plan made under the same
// definitions and settings is the plan planning would make again.
//
// The texts of one shape (statements that differ only in the digits of
// their integer literals, sql/parser/shape.cpp) share one plan. Binding
// types an int literal by its value only as int4, int8 or numeric, and
// chooses by a literal's value only where ctx value_reads notes it (an
// ORDER BY or GROUP BY position, a partition pruned to); elsewhere a plan
// holds the literal as a constant node. So when the plans of two texts of a
// shape with int4 literals, each of another value in the second, differ
// only in constants that hold the literals' values, neither chose by them,
// and the plan of any text of the shape whose literals are int4 too is the
// kept one with its literals' values at those constants. The kept plan takes
// each text's values where they lie once no portal holds the lists on the
// way to them; a portal still running it for an earlier text keeps its own.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "sql/binder/generated/nodes.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/server/limits.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/list_moving.h"

#ifndef VELMAR_PLAN_CACHE
#define VELMAR_PLAN_CACHE 1
#endif

namespace pg_library {
namespace {

using rt::Value;
namespace kp = kept_plan_slot;

// Plans kept per session: kPlanSets sets of kPlanWays places, a text's set
// chosen by its hash, the most recently used first in each set.
// A mix whose texts fill a set replans the least recently used of it.
constexpr size_t kPlanSets = 32;
constexpr size_t kPlanWays = 4;
constexpr size_t kKeptPlans = kPlanSets * kPlanWays;

// The first place of the set of a text's hash, or of its text.
size_t plan_set(int64_t hash) { return static_cast<size_t>(static_cast<uint64_t>(hash) % kPlanSets) * kPlanWays; }
size_t plan_set(std::string_view text) {
  // Eight bytes at a step: a text's set is chosen at every Parse.
  uint64_t h = 0x9e3779b97f4a7c15ull ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  // The tail: the last eight bytes (overlapping the words taken) when the
  // text has as many, so that no copy of a variable length is made.
  uint64_t w = 0;
  if (text.size() >= 8) {
    std::memcpy(&w, text.data() + text.size() - 8, 8);
  } else {
    std::memcpy(&w, text.data(), text.size());
  }
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  return plan_set(static_cast<int64_t>(h ^ (h >> 32)));
}

bool holds_places(const Value& cache) { return cache.is_list() && cache.items().size() == kKeptPlans; }

bool same_scalar(const Value& a, const Value& b) {
  if (a.same(b) || (a.is_null() && b.is_null())) return true;
  if (a.is_native() && b.is_native()) return a.as_native() == b.as_native();
  if (a.is_text() && b.is_text()) return a.text_view() == b.text_view();
  if (a.is_bool() && b.is_bool()) return rt::truth(a) == rt::truth(b);
  return rt::deep_equal(a, b);
}

// Most slots are the very values they were when the entry was made.
inline bool same_value(const Value& a, const Value& b) { return a.same(b) || same_scalar(a, b); }

bool same_types(const Value& kept, const Value& types) {
  const rt::ValueList& a = record_items(kept);
  const rt::ValueList& b = record_items(types);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_value(a[i], b[i])) return false;
  }
  return true;
}

// The settings list is changed in place by SET; the kept copy is the
// pairs as they were.
bool same_settings(const Value& kept, const Value& session) {
  const rt::ValueList& a = record_items(kept);
  const rt::ValueList& b = list_items(session, sess::kSettings);
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n == 0) return true;
  const Value* x = &a[0];
  const Value* y = &b[0];
  for (size_t i = 0; i < n; ++i) {
    const rt::ValueList& p = record_items(x[i]);
    const rt::ValueList& q = record_items(y[i]);
    if (p.size() < setting_pair::kSize || q.size() < setting_pair::kSize) return false;
    if (!same_value(p[setting_pair::kName], q[setting_pair::kName]) ||
        !same_value(p[setting_pair::kValue], q[setting_pair::kValue])) {
      return false;
    }
  }
  return true;
}

// The settings pairs are most often of the very names and values kept.
bool same_settings_at_once(const Value& kept, const Value& settings) {
  if (!kept.is_list() || !settings.is_list()) return false;
  const rt::ValueList& a = kept.items();
  const rt::ValueList& b = settings.items();
  const size_t n = a.size();
  if (n != b.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    const Value& p = a[i];
    const Value& q = b[i];
    if (!p.is_list() || !q.is_list()) return false;
    const rt::ValueList& x = p.items();
    const rt::ValueList& y = q.items();
    if (x.size() < setting_pair::kSize || y.size() < setting_pair::kSize ||
        !x[setting_pair::kName].same(y[setting_pair::kName]) || !x[setting_pair::kValue].same(y[setting_pair::kValue])) {
      return false;
    }
  }
  return true;
}

bool current(const Value& state, const Value& session, const Value& entry) {
  const rt::ValueList& e = record_items(entry);
  const rt::ValueList& s = record_items(session);
  if (e.size() != kp::kSize || s.size() != sess::kSize) return false;
  const Value* slots = s.data();
  const Value* kept = e.data();
  if (kept[kp::kStamp].same(get(state, server::kCatalogueStamp)) && kept[kp::kUser].same(slots[sess::kUser]) &&
      kept[kp::kReadOnly].same(slots[sess::kReadOnly]) && kept[kp::kIsolation].same(slots[sess::kIsolation]) &&
      same_settings_at_once(kept[kp::kSettings], slots[sess::kSettings])) {
    return true;
  }
  return same_value(e[kp::kStamp], get(state, server::kCatalogueStamp)) && same_value(e[kp::kUser], slots[sess::kUser]) &&
         same_value(e[kp::kReadOnly], slots[sess::kReadOnly]) &&
         same_value(e[kp::kIsolation], slots[sess::kIsolation]) && same_settings(e[kp::kSettings], session);
}

bool keeps(const Value& state, const Value& text) {
  return bool_at(state, server::kKeepsPlans) && text.is_text() && !text.text_view().empty();
}

// The last_shaped record when the shape cache made this text (its literals
// in place of a shape's), else null.
const Value& shaped_of(const Value& state, std::string_view text) {
  static const Value none;
  const Value& last = get(state, server::kLastShaped);
  if (last.is_list() && get(last, last_shaped_slot::kText).text_view() == text) return last;
  return none;
}
const Value& shaped_of(const Value& state, const Value& text) { return shaped_of(state, text.text_view()); }

bool made_by_shape(const Value& state, std::string_view text) {
  const Value& last = get(state, server::kLastShaped);
  if (!last.is_list()) return false;
  const Value& made = get(last, last_shaped_slot::kText);
  return made.is_text() && made.text_view() == text;
}

// The place of a text's entry: the set of a shaped text's key by the hash
// its last_shaped record carries, else that of the text.
struct Place {
  std::string_view text;
  size_t first;
  bool shaped;
};

Place text_place(const Value& text) { return {text.text_view(), plan_set(text.text_view()), false}; }

Place key_place(const Value& shaped) {
  return {get(shaped, last_shaped_slot::kKey).text_view(),
          plan_set(get(shaped, last_shaped_slot::kHash).as_native()), true};
}

// The entry's place in the session's list, or -1: an entry of one text, or
// of a shape key for a shaped place.
int64_t find(const Value& session, const Place& place, const Value& types) {
  const Value& cache = get(session, sess::kPlanCache);
  if (!holds_places(cache)) return -1;
  const rt::ValueList& entries = cache.items();
  const auto [text, first, shaped] = place;
  for (size_t i = first; i < first + kPlanWays; ++i) {
    if (entries[i].is_null()) continue;
    const rt::ValueList& e = record_items(entries[i]);
    if (e.size() != kp::kSize || e[kp::kText].text_view() != text) continue;
    if (e[kp::kSites].is_null() == shaped || !same_types(e[kp::kTypes], types)) continue;
    return int64_t(i);
  }
  return -1;
}

// Moves the place `at` to the first of its set.
void to_front(rt::ValueList& entries, size_t at) {
  const size_t first = at - at % kPlanWays;
  std::rotate(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.begin() + static_cast<std::ptrdiff_t>(at),
              entries.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

// The current entry at `text` (moved to the first place of its set, the
// most recently used), or null; a stale one is dropped.
Value take(const Value& state, const Value& session, const Place& place, const Value& types) {
  int64_t at = find(session, place, types);
  if (at < 0) return Value();
  rt::ValueList& entries = list_items(session, sess::kPlanCache);
  Value entry = entries[size_t(at)];
  if (!current(state, session, entry)) {
    entries[size_t(at)] = Value();
    return Value();
  }
  to_front(entries, size_t(at));
  return entry;
}

// Keeps the plan in the place of the text's entry, else in a free place of
// its set, else in that of the set's least recently used; then first.
void keep(const Value& state, const Value& session, const Value& text, const Place& place, const Value& types,
          const Value& plan, const Value& sites) {
  if (!holds_places(get(session, sess::kPlanCache))) put(session, sess::kPlanCache, rt::list_of_nulls(kKeptPlans));
  rt::ValueList& entries = list_items(session, sess::kPlanCache);
  int64_t found = find(session, place, types);
  size_t at = place.first + kPlanWays - 1;
  if (found >= 0) {
    at = size_t(found);
  } else {
    for (size_t i = at + 1 - kPlanWays; i < at; ++i) {
      if (entries[i].is_null()) at = i;
    }
  }
  entries[at] = Value::list({text, Value::list(rt::ValueList(record_items(types))), plan,
                             get(state, server::kCatalogueStamp), f_u_pairs_copy(get(session, sess::kSettings)),
                             get(session, sess::kUser), get(session, sess::kReadOnly), get(session, sess::kIsolation),
                             sites, Value()});
  to_front(entries, at);
}

// Whether the entry at place i is one of this text (not a shape's) with
// these types and a kept statement.
bool holds_statement(const rt::ValueList& entries, size_t i, std::string_view text, std::span<const int64_t> types) {
  if (entries[i].is_null()) return false;
  const rt::ValueList& e = record_items(entries[i]);
  if (e.size() != kp::kSize || e[kp::kStatement].is_null() || !e[kp::kSites].is_null() ||
      e[kp::kText].text_view() != text) {
    return false;
  }
  const rt::ValueList& kept = record_items(e[kp::kTypes]);
  if (kept.size() != types.size()) return false;
  for (size_t t = 0; t < types.size(); ++t) {
    if (!kept[t].is_native() || kept[t].as_native() != types[t]) return false;
  }
  return true;
}

// The place of the entry of one text (not a shape's) with these types and
// a kept statement, or -1: the guessed place first, then the text's set.
int64_t find_statement(const Value& session, std::string_view text, std::span<const int64_t> types, int64_t guess) {
  const Value& cache = get(session, sess::kPlanCache);
  if (!holds_places(cache)) return -1;
  const rt::ValueList& entries = cache.items();
  if (guess >= 0 && guess < int64_t(kKeptPlans) && holds_statement(entries, size_t(guess), text, types)) return guess;
  const size_t first = plan_set(text);
  for (size_t i = first; i < first + kPlanWays; ++i) {
    if (holds_statement(entries, i, text, types)) return int64_t(i);
  }
  return -1;
}

bool int4_values(const Value& values) {
  for (const Value& v : record_items(values)) {
    if (!v.is_native() || v.as_native() < INT32_MIN || v.as_native() > INT32_MAX) return false;
  }
  return true;
}

bool tagged(const rt::ValueList& items, size_t size, std::string_view tag) {
  return items.size() == size && items[tree::kTagSlot].is_text() && items[tree::kTagSlot].text_view() == tag;
}

// The place of a node's literal value: the value slot of an int4 or int8
// constant or of an int literal, or 0 for any other node.
size_t value_slot(const rt::ValueList& items) {
  if (tagged(items, bound::const_node::kSize, bound::const_node::kTag)) {
    const Value& type = items[bound::const_node::kType];
    bool integer = type.is_native() && (type.as_native() == oid::kInt4 || type.as_native() == oid::kInt8);
    return integer ? bound::const_node::kValue : 0;
  }
  if (tagged(items, tree::lit::kSize, tree::lit::kTag)) {
    const Value& kind = items[tree::lit::kKind];
    return kind.is_text() && kind.text_view() == "int" ? tree::lit::kValue : 0;
  }
  return 0;
}

// Walks the plans of two texts of a shape together: true when they differ
// only in constants each holding one literal's value in both (values_a in
// the first, values_b in the second), each literal found; `sites` gets the
// [steps, literal] of each such constant.
bool literal_sites(const Value& a, const Value& b, const Value& values_a, const Value& values_b, Value& sites) {
  const rt::ValueList& va = record_items(values_a);
  const rt::ValueList& vb = record_items(values_b);
  std::vector<bool> found(va.size(), false);
  struct Frame {
    const rt::ValueList* xs;
    const rt::ValueList* ys;
    size_t next;
  };
  if (!a.is_list() || !b.is_list() || a.items().size() != b.items().size()) return false;
  std::vector<Frame> stack{{&a.items(), &b.items(), 0}};
  std::vector<int64_t> path;  // the index taken in each frame but the last
  int64_t nodes = 0;
  sites = Value::list();
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.xs->size()) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    size_t i = f.next++;
    const Value& x = (*f.xs)[i];
    const Value& y = (*f.ys)[i];
    if (x.same(y)) continue;
    if (++nodes > server_limits::kShapePlanNodes) return false;
    if (x.is_list() != y.is_list()) return false;
    if (!x.is_list()) {
      if (!rt::deep_equal(x, y)) return false;
      continue;
    }
    const rt::ValueList& xs = x.items();
    const rt::ValueList& ys = y.items();
    if (xs.size() != ys.size()) return false;
    size_t slot = value_slot(xs);
    if (slot != 0 && value_slot(ys) == slot && xs[slot].is_native() && ys[slot].is_native() &&
        xs[slot].as_native() != ys[slot].as_native()) {
      bool same_rest = true;
      for (size_t j = 0; j < xs.size() && same_rest; ++j) same_rest = j == slot || rt::deep_equal(xs[j], ys[j]);
      int64_t literal = -1;
      for (size_t k = 0; k < va.size() && same_rest; ++k) {
        if (va[k].as_native() != xs[slot].as_native() || vb[k].as_native() != ys[slot].as_native()) continue;
        if (literal >= 0) return false;  // two literals of the same values: which one is not known
        literal = int64_t(k);
      }
      if (literal < 0) return false;
      found[size_t(literal)] = true;
      Value steps = Value::list();
      for (int64_t p : path) steps.items().push_back(Value::integer(p));
      steps.items().push_back(Value::integer(int64_t(i)));
      sites.items().push_back(Value::list({steps, Value::integer(literal)}));  // shape_site
      continue;
    }
    path.push_back(int64_t(i));
    stack.push_back({&xs, &ys, 0});
  }
  for (bool f : found) {
    if (!f) return false;  // a literal the plan does not hold as a constant
  }
  return true;
}

// The entry's plan with each site's constant holding its literal's value,
// written where only the entry holds the lists on the way (a portal still
// running the plan for an earlier text keeps its values: those lists are
// copied into the entry first).
const Value& with_values(const Value& entry, const Value& values) {
  const rt::ValueList& v = record_items(values);
  Value& plan = record_items(entry)[kp::kPlan];
  for (const Value& site : list_items(entry, kp::kSites)) {
    const rt::ValueList& steps = shape_site::steps(site).items();
    Value& node = f_ps_owned_path(plan, steps, steps.size());
    node.items()[value_slot(node.items())] = v[size_t(shape_site::literal(site).as_native())];
  }
  return plan;
}

}  // namespace

bool f_sv_plan_cache_default() { return VELMAR_PLAN_CACHE != 0; }

Value f_sv_kept_plan(const Value& state, const Value& session, const Value& text, const Value& types) {
  if (!keeps(state, text)) return Value();
  const Value& shaped = shaped_of(state, text);
  if (shaped.is_null()) {
    Value entry = take(state, session, text_place(text), types);
    return entry.is_null() ? Value() : get(entry, kp::kPlan);
  }
  const Value& values = get(shaped, last_shaped_slot::kValues);
  if (!int4_values(values)) return Value();
  Value entry = take(state, session, key_place(shaped), types);
  if (entry.is_null()) return Value();
  return with_values(entry, values);
}

void f_sv_keep_plan(const Value& state, const Value& session, const Value& text, const Value& types,
                    const Value& plan) {
  // A text of a shape is one of many, mostly seen once: only its shape's
  // plan is kept (f_sv_keep_shaped_plan).
  if (!keeps(state, text) || plan.is_null() || !shaped_of(state, text).is_null() || f_dm_reads_cursor(plan)) return;
  keep(state, session, text, text_place(text), types, plan, Value());
}

int64_t f_sv_kept_entry(const Value& state, const Value& session, std::string_view text,
                        std::span<const int64_t> types, int64_t guess) {
  // A text the shape cache made keeps no statement of its own.
  if (!bool_at(state, server::kKeepsPlans) || text.empty() || made_by_shape(state, text)) return -1;
  return find_statement(session, text, types, guess);
}

Value f_sv_kept_statement(const Value& state, const Value& session, int64_t& place) {
  rt::ValueList& entries = list_items(session, sess::kPlanCache);
  const Value& entry = entries[size_t(place)];
  if (!current(state, session, entry)) return Value();
  Value found = entry;
  const size_t at = size_t(place);
  if (at % kPlanWays != 0) to_front(entries, at);
  place = int64_t(at - at % kPlanWays);
  return found;
}

void f_sv_keep_statement(const Value& state, const Value& session, const Value& text, const Value& types,
                         const Value& plan, const Value& statement) {
  if (!keeps(state, text) || plan.is_null() || !shaped_of(state, text).is_null()) return;
  int64_t at = find(session, text_place(text), types);
  if (at < 0) return;
  const Value& entry = record_items(get(session, sess::kPlanCache))[size_t(at)];
  if (get(entry, kp::kPlan).same(plan)) put(entry, kp::kStatement, statement);
}

Value f_sv_shape_probe(const Value& state, const Value& text, Value& probe_values) {
  if (!keeps(state, text)) return Value();
  const Value& shaped = shaped_of(state, text);
  if (shaped.is_null() || !int4_values(get(shaped, last_shaped_slot::kValues))) return Value();
  Shape shape, probe;
  if (!f_ps_shape(text.text_view(), shape) || !f_ps_probe_shape(shape, probe)) return Value();
  const Value& paths = get(shaped, last_shaped_slot::kPaths);
  probe_values = f_ps_shape_values(paths, probe);
  if (!int4_values(probe_values)) return Value();
  Value script = f_ps_reshape(get(shaped, last_shaped_slot::kScript), paths, probe);
  return get(list_items(script, tree::script::kStatements).front(), tree::statement::kTree);
}

void f_sv_keep_shaped_plan(const Value& state, const Value& session, const Value& text, const Value& types,
                           const Value& plan, const Value& probe_plan, const Value& probe_values) {
  if (!keeps(state, text) || plan.is_null() || probe_plan.is_null() || f_dm_reads_cursor(plan)) return;
  const Value& shaped = shaped_of(state, text);
  if (shaped.is_null()) return;
  Value sites;
  if (!literal_sites(plan, probe_plan, get(shaped, last_shaped_slot::kValues), probe_values, sites)) return;
  keep(state, session, get(shaped, last_shaped_slot::kKey), key_place(shaped), types, plan, sites);
}

}  // namespace pg_library
