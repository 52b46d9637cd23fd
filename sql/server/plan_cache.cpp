// The plans a session keeps for statement texts it runs again. A plan is
// made as Bind makes it (the checks on, as the session's role) and serves a
// later Bind of the same text with the same parameter types while nothing
// it was made under has moved: the catalogue stamp (every definition,
// privilege, policy and role change moves it), the session's settings (the
// role, search_path and the zone and styles that literals are read with),
// its user, and the transaction's read-only flag and isolation. Planning
// reads no rows and evaluates nothing, so a plan made under the same
// definitions and settings is the plan planning would make again.
#include <algorithm>

#include "sql/server/server.h"
#include "sql/storage/storage.h"

#ifndef VELMAR_PLAN_CACHE
#define VELMAR_PLAN_CACHE 1
#endif

namespace pg_library {
namespace {

using rt::Value;
namespace kp = kept_plan_slot;

// Plans kept per session; a statement mix larger than this replans the
// least recently used.
constexpr size_t kKeptPlans = 64;

bool same_scalar(const Value& a, const Value& b) {
  if (a.same(b) || (a.is_null() && b.is_null())) return true;
  if (a.is_native() && b.is_native()) return a.as_native() == b.as_native();
  if (a.is_text() && b.is_text()) return a.text_view() == b.text_view();
  if (a.is_bool() && b.is_bool()) return rt::truth(a) == rt::truth(b);
  return rt::deep_equal(a, b);
}

bool same_types(const Value& kept, const Value& types) {
  const rt::ValueList& a = record_items(kept);
  const rt::ValueList& b = record_items(types);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_scalar(a[i], b[i])) return false;
  }
  return true;
}

// The settings list is changed in place by SET; the kept copy is the
// pairs as they were.
bool same_settings(const Value& kept, const Value& session) {
  const rt::ValueList& a = record_items(kept);
  const rt::ValueList& b = list_items(session, sess::kSettings);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_scalar(rt::item_at(a[i], setting_pair::kName), rt::item_at(b[i], setting_pair::kName)) ||
        !same_scalar(rt::item_at(a[i], setting_pair::kValue), rt::item_at(b[i], setting_pair::kValue))) {
      return false;
    }
  }
  return true;
}

bool current(const Value& state, const Value& session, const Value& entry) {
  return same_scalar(get(entry, kp::kStamp), get(state, server::kCatalogueStamp)) &&
         same_scalar(get(entry, kp::kUser), get(session, sess::kUser)) &&
         same_scalar(get(entry, kp::kReadOnly), get(session, sess::kReadOnly)) &&
         same_scalar(get(entry, kp::kIsolation), get(session, sess::kIsolation)) &&
         same_settings(get(entry, kp::kSettings), session);
}

// A text the shape cache made (its literals in place of a shape's) is one
// of many of that shape, mostly seen once: its plan is not kept.
bool keeps(const Value& state, const Value& text) {
  if (!bool_at(state, server::kKeepsPlans) || !text.is_text() || text.text_view().empty()) return false;
  const Value& last = get(state, server::kLastShaped);
  return !(last.is_list() && get(last, last_shaped_slot::kText).text_view() == text.text_view());
}

// The entry's place in the session's list, or -1.
int64_t find(const Value& session, const Value& text, const Value& types) {
  const Value& cache = get(session, sess::kPlanCache);
  if (!cache.is_list()) return -1;
  const rt::ValueList& entries = cache.items();
  std::string_view t = text.text_view();
  for (size_t i = entries.size(); i-- > 0;) {
    const Value& e = entries[i];
    if (get(e, kp::kText).text_view() == t && same_types(get(e, kp::kTypes), types)) return int64_t(i);
  }
  return -1;
}

}  // namespace

bool f_sv_plan_cache_default() { return VELMAR_PLAN_CACHE != 0; }

Value f_sv_kept_plan(const Value& state, const Value& session, const Value& text, const Value& types) {
  if (!keeps(state, text)) return Value();
  int64_t at = find(session, text, types);
  if (at < 0) return Value();
  rt::ValueList& entries = list_items(session, sess::kPlanCache);
  Value entry = entries[size_t(at)];
  if (!current(state, session, entry)) {
    entries.erase(entries.begin() + at);
    return Value();
  }
  // The most recently used last.
  std::rotate(entries.begin() + at, entries.begin() + at + 1, entries.end());
  return get(entry, kp::kPlan);
}

void f_sv_keep_plan(const Value& state, const Value& session, const Value& text, const Value& types,
                    const Value& plan) {
  if (!keeps(state, text) || plan.is_null()) return;
  if (!get(session, sess::kPlanCache).is_list()) put(session, sess::kPlanCache, Value::list());
  rt::ValueList& entries = list_items(session, sess::kPlanCache);
  int64_t at = find(session, text, types);
  if (at >= 0) entries.erase(entries.begin() + at);
  if (entries.size() >= kKeptPlans) entries.erase(entries.begin());
  entries.push_back(Value::list({text, Value::list(rt::ValueList(record_items(types))), plan,
                                 get(state, server::kCatalogueStamp), f_u_pairs_copy(get(session, sess::kSettings)),
                                 get(session, sess::kUser), get(session, sess::kReadOnly),
                                 get(session, sess::kIsolation)}));
}

}  // namespace pg_library
