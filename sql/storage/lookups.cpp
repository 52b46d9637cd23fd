// Names compare as whole texts; a name or OID of another kind matches
// nothing. A user range type's OID is 2^31 + 65536 n + its subtype's OID,
// so its family members (multirange, range array, multirange array) lie at
// +16384, +32768 and +49152, and the member kind is the OID's bits 14-15.
#include "sql/storage/lookups.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/storage/snapshot.h"
#include "sql/base/base.h"
#include "sql/storage/snapshot.h"
#include "value/budget.h"

namespace pg_library {
namespace {

// Each lookup starts a budget of its own, so the step limit bounds one walk and not the sum of a
// statement's walks.
rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "catalogue walk too long"); }

// Two nulls are not the same name: anything that is not text matches nothing, which is why
// f_mv_procs tests for a null name before it calls this.
bool same_name(const rt::Value& a, const rt::Value& b) {
  return a.is_text() && b.is_text() && a.text_view() == b.text_view();
}

bool same_int(const rt::Value& a, int64_t b) {
  int64_t x = 0;
  return a.is_int() && rt::to_int64(a, x) && x == b;
}

// Returns the first visible record in list order, or null. The name is compared first, so the
// stamps are read only for records that bear it.
rt::Value find_named(const rt::Value& ctx, size_t list, size_t name_slot, const StampSlots& at, const rt::Value& name) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : list_items(get(ctx, ctx::kDatabase), list)) {
    budget.spend();
    if (same_name(get(record, name_slot), name) && stamped_visible(ctx, record, at)) return record;
  }
  return rt::Value();
}

// The name without the pg_temp prefix, and whether it had one.
std::pair<std::string_view, bool> unprefixed(const rt::Value& name) {
  // The empty view returned for a non-text name looks like an empty name, so a caller must test
  // is_text itself, as find_on_path does. The views point into the name's own text and last no
  // longer than it does.
  if (!name.is_text()) return {std::string_view(), false};
  std::string_view n = name.text_view();
  if (!n.starts_with(kTempPrefix)) return {n, false};
  return {n.substr(kTempPrefix.size()), true};
}

// True when the session's search_path names pg_temp after public, so that
// a permanent relation hides a temporary one of its name.
bool temp_after_public(const rt::Value& ctx) {
  const rt::Value& session = get(ctx, ctx::kSession);
  if (!session.is_list() || record_items(session).size() <= sess::kSettings) return false;
  std::string_view path;
  for (const rt::Value& pair : list_items(session, sess::kSettings)) {
    const rt::Value& name = get(pair, setting_pair::kName);
    const rt::Value& value = get(pair, setting_pair::kValue);
    // A later pair of the same name replaces an earlier one. With no such setting the path stays
    // empty, the loop below does not run, and the answer is false.
    if (name.is_text() && name.text_view() == "search_path" && value.is_text()) path = value.text_view();
  }
  // Only the first mention of each schema counts. "public, pg_temp" gives public_at 0 and temp 1,
  // hence true; "pg_temp, public" gives 0 for temp and 1 for public_at, hence false. A path that
  // leaves either out is false as well, so the temporary relation then wins.
  int position = 0, temp = -1, public_at = -1;
  while (!path.empty()) {
    size_t comma = path.find(',');
    std::string_view item = path.substr(0, comma);
    path = comma == std::string_view::npos ? std::string_view() : path.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '"')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '"')) item.remove_suffix(1);
    if (item == "pg_temp" && temp < 0) temp = position;
    if (item == "public" && public_at < 0) public_at = position;
    ++position;
  }
  return temp >= 0 && public_at >= 0 && temp > public_at;
}

// Where a name resolves among records of a relation-like kind: the
// session's own temporary schema first, then the permanent one; a name in
// pg_temp finds the temporary schema's only. Another session's temporary
// records are never found.
rt::Value find_on_path(const rt::Value& ctx, size_t list, size_t name_slot, const StampSlots& at, size_t temp_slot,
                       const rt::Value& name) {
  auto [wanted, only_temp] = unprefixed(name);
  if (!name.is_text()) return rt::Value();
  rt::Value own = f_mv_own_temp(ctx);
  rt::Value permanent, temp;
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : list_items(get(ctx, ctx::kDatabase), list)) {
    budget.spend();
    const rt::Value& n = get(record, name_slot);
    if (!n.is_text() || n.text_view() != wanted || !stamped_visible(ctx, record, at)) continue;
    const rt::Value& schema = late_slot(record, temp_slot);
    // A null schema slot marks a permanent record. A record whose schema is neither null nor the
    // session's own sets neither candidate and is passed over.
    if (schema.is_null()) {
      if (only_temp || !permanent.is_null()) continue;
      // Without a temporary schema nothing later in the list could take precedence, so the first
      // visible permanent record is already the answer.
      if (own.is_null()) return record;
      permanent = record;
    } else if (!own.is_null() && rt::eq(schema, own)) {
      temp = record;
    }
    // A temporary match alone does not end the walk for a plain name: a permanent record further
    // on may still hide it, depending on search_path. With the pg_temp prefix there is no such
    // rival.
    if (!temp.is_null() && (!permanent.is_null() || only_temp)) break;
  }
  if (temp.is_null()) return permanent;
  // The settings are parsed only when both candidates exist. Under the pg_temp prefix permanent is
  // still null here, so search_path has no say.
  return permanent.is_null() || !temp_after_public(ctx) ? temp : permanent;
}

// True when a record counts among the names of the schema a name is made
// in: a plain name's permanent schema, or pg_temp's own temporary one.
bool in_scope(const rt::Value& ctx, const rt::Value& record, size_t temp_slot, bool temp_scope) {
  // Unlike find_on_path, which falls back from one schema to the other, this counts exactly one of
  // them, so a temporary and a permanent relation of the same name do not get in each other's way.
  const rt::Value& schema = late_slot(record, temp_slot);
  if (schema.is_null()) return !temp_scope;
  return temp_scope && rt::eq(schema, f_mv_own_temp(ctx));
}

// "live" over "pending" over "dead".
int rank(std::string_view state) { return state == "live" ? 2 : state == "pending" ? 1 : 0; }
// Indexed by what rank returns, so the order of the two must agree: "pending" ranks 1 and stands
// at index 1.
const char* kStates[] = {"dead", "pending", "live"};

}  // namespace

rt::Value f_mv_own_temp(const rt::Value& ctx) {
  const rt::Value& session = get(ctx, ctx::kSession);
  if (!session.is_list()) return rt::Value();
  return late_slot(session, sess::kTempNamespace);
}

// The new OID is written into the session record, where f_mv_own_temp finds it from then on; the
// database counter therefore moves only on the call that finds no schema yet.
rt::Value f_mv_take_temp(const rt::Value& ctx) {
  rt::Value own = f_mv_own_temp(ctx);
  if (!own.is_null()) return own;
  own = f_mv_next_oid(get(ctx, ctx::kDatabase));
  put(get(ctx, ctx::kSession), sess::kTempNamespace, own);
  return own;
}

// A permanent record has a null schema slot and belongs to no session, so it gives false.
bool f_mv_foreign_temp(const rt::Value& ctx, const rt::Value& record, size_t temp_slot) {
  const rt::Value& schema = late_slot(record, temp_slot);
  return !schema.is_null() && !rt::eq(schema, f_mv_own_temp(ctx));
}

rt::Value f_mv_find_table(const rt::Value& ctx, const rt::Value& name) {
  return find_on_path(ctx, db::kRelations, rel::kName, rel::kStamps, rel::kTempNamespace, name);
}
rt::Value f_mv_find_sequence(const rt::Value& ctx, const rt::Value& name) {
  return find_on_path(ctx, db::kSequences, seq::kName, seq::kStamps, seq::kTempNamespace, name);
}
rt::Value f_mv_find_type(const rt::Value& ctx, const rt::Value& name) {
  return find_named(ctx, db::kTypes, type::kName, type::kStamps, name);
}

rt::Value f_mv_table_by_oid(const rt::Value& ctx, const rt::Value& oid) {
  int64_t want = 0;
  if (!oid.is_int() || !rt::to_int64(oid, want)) return rt::Value();
  // Several versions of a relation can carry the same OID. A visible one wins wherever it stands
  // in the list; failing that, the last one whose state is not "dead" is returned, so a caller may
  // receive a version that the statement cannot see by name.
  rt::Value remembered;
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    budget.spend();
    if (!same_int(get(record, rel::kOid), want)) continue;
    if (stamped_visible(ctx, record, rel::kStamps)) return record;
    if (stamped_state(ctx, record, rel::kStamps).text_view() != "dead") remembered = record;
  }
  return remembered;
}

// Reduces the OID of an array or of a range's family member to that of the stored type, then looks
// for a visible record of it. Unlike f_mv_table_by_oid there is no fallback to an invisible
// version.
rt::Value f_mv_type_by_oid(const rt::Value& ctx, const rt::Value& oid) {
  int64_t want = 0;
  if (!oid.is_int() || !rt::to_int64(oid, want)) return rt::Value();
  // The range band must be tested first, because its OIDs also lie above kArrayOffset.
  if (want >= kRangeBase) {
    // The quotient modulo 4 is the member kind, and taking off that many steps leads back to the
    // range itself. For n = 1 and subtype OID 23 the range is 2147549207; its multirange
    // 2147565591 gives 131077, kind 1, and loses 16384. This holds only while subtype OIDs stay
    // below 16384, since a larger one would spill into the kind bits.
    want -= ((want / kRangeFamilyStep) % 4) * kRangeFamilyStep;
  } else if (want >= kArrayOffset) {
    // An array type has no record of its own here: 1073758208 is looked up as its element type
    // 16384.
    want -= kArrayOffset;
  }
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : list_items(get(ctx, ctx::kDatabase), db::kTypes)) {
    budget.spend();
    if (same_int(get(record, type::kOid), want) && stamped_visible(ctx, record, type::kStamps)) return record;
  }
  return rt::Value();
}

rt::Value f_mv_procs(const rt::Value& ctx, const rt::Value& name) {
  rt::Value out = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& record : list_items(get(ctx, ctx::kDatabase), db::kProcs)) {
    budget.spend();
    // A null name selects the visible routines of every name. All matches are collected, not just
    // the first, as routines may share a name.
    if (!name.is_null() && !same_name(get(record, proc::kName), name)) continue;
    if (stamped_visible(ctx, record, proc::kStamps)) out.items().push_back(record);
  }
  return out;
}

rt::Value f_mv_extension(const rt::Value& ctx, const rt::Value& name) {
  // Answered before the walk, so a stored record called plpgsql would not be reached. The list is
  // built anew on each call, and a change made to it is not kept.
  if (name.is_text() && name.text_view() == "plpgsql") {
    return rt::Value::list({num(ext::kPlpgsqlOid), rt::Value::text("plpgsql"), rt::Value::text("1.0"), num(1), num(0),
                            num(0), num(0)});
  }
  return find_named(ctx, db::kExtensions, ext::kName, ext::kStamps, name);
}

rt::Value f_mv_relation_state(const rt::Value& ctx, const rt::Value& name) {
  const rt::Value& database = get(ctx, ctx::kDatabase);
  auto [wanted, temp_scope] = unprefixed(name);
  rt::Value plain = temp_scope ? rt::Value::text(wanted) : name;
  // Starts at "dead", so a name that no record bears reads the same as one whose versions are all
  // dead. Each fold can only raise it: one dead and one pending version together give "pending".
  int best = 0;
  rt::Budget budget = walk_budget();
  auto fold = [&](const rt::Value& state) { best = std::max(best, rank(state.text_view())); };
  for (const rt::Value& relation : list_items(database, db::kRelations)) {
    budget.spend();
    if (!in_scope(ctx, relation, rel::kTempNamespace, temp_scope)) continue;
    // The states are read only for a relation or index of that name.
    const bool named = same_name(get(relation, rel::kName), plain);
    bool index_named = false;
    // This first pass compares names alone, whatever the constraint's kind, to spare most
    // relations the reading of their stamps. The kind is checked in the second pass.
    for (const rt::Value& c : list_items(relation, rel::kConstraints)) {
      budget.spend();
      if (same_name(get(c, cons::kName), plain)) index_named = true;
    }
    if (!named && !index_named) continue;
    rt::Value own = stamped_state(ctx, relation, rel::kStamps);
    if (named) fold(own);
    // The keys of a dead relation go with it: their names are not counted, whatever their own
    // stamps say.
    if (own.text_view() == "dead" || !index_named) continue;
    for (const rt::Value& c : list_items(relation, rel::kConstraints)) {
      std::string_view kind = rt::r_text(get(c, cons::kKind)).text_view();
      // Only constraints of these three kinds take up a name among relations; one of another kind
      // may share its name with a table.
      if ((kind == "p" || kind == "u" || kind == "i") && same_name(get(c, cons::kName), plain)) {
        fold(stamped_state(ctx, c, cons::kStamps));
      }
    }
  }
  for (const rt::Value& sequence : list_items(database, db::kSequences)) {
    budget.spend();
    if (!in_scope(ctx, sequence, seq::kTempNamespace, temp_scope)) continue;
    if (same_name(get(sequence, seq::kName), plain)) fold(stamped_state(ctx, sequence, seq::kStamps));
  }
  return rt::Value::text(kStates[best]);
}

// The name is compared whole, with no pg_temp prefix taken off, and the strongest state among all
// records of that name is given.
rt::Value f_mv_type_state(const rt::Value& ctx, const rt::Value& name) {
  int best = 0;
  rt::Budget budget = walk_budget();
  for (const rt::Value& t : list_items(get(ctx, ctx::kDatabase), db::kTypes)) {
    budget.spend();
    if (same_name(get(t, type::kName), name)) best = std::max(best, rank(stamped_state(ctx, t, type::kStamps).text_view()));
  }
  return rt::Value::text(kStates[best]);
}

rt::Value f_mv_next_oid(const rt::Value& db) {
  // Copied out before put replaces the slot: a counter at 16384 hands out 16384 and is left at
  // 16385.
  rt::Value oid = get(db, db::kNextOid);
  put(db, db::kNextOid, rt::r_add(oid, num(1)));
  return oid;
}

rt::Value f_mv_float4_bits(double value) {
  // Beyond float4's range the value becomes an infinity, as a float4 cast
  // of the written number does.
  float narrow = std::abs(value) > std::numeric_limits<float>::max() ? (value < 0 ? -HUGE_VALF : HUGE_VALF)
                                                                      : static_cast<float>(value);
  // Going through an unsigned type keeps the integer non-negative even for a negative float: 100
  // is stored as 1120403456 and -1 as 3212836864.
  return rt::Value::integer(std::bit_cast<uint32_t>(narrow));
}

rt::Value f_mv_proc_option(const rt::Value& proc, size_t slot) {
  // The size is tested before the slot is read, since an older record may end before it.
  if (record_items(proc).size() > slot && !get(proc, slot).is_null()) return get(proc, slot);
  if (slot == proc::kParallel) return rt::Value::text("u");
  if (slot == proc::kCost) return f_mv_float4_bits(100);
  // The default depends on the routine: 1000 rows for one that returns a set, otherwise 0.
  if (slot == proc::kRows) return f_mv_float4_bits(rt::truth(get(proc, proc::kSet)) ? 1000 : 0);
  // Every other slot falls through to false, so a new option with a different default needs its
  // own line above.
  return rt::Value::boolean(false);
}

rt::Value f_mv_row_values(const rt::Value& relation, const rt::Value& version) {
  std::span<const rt::Value> values = f_mv_values(version);
  // The values are copied into a new list because f_mv_widen works in place and must not lengthen
  // the stored version.
  rt::Value wide = rt::list_copying(values.data(), values.size());
  if (values.size() < list_items(relation, rel::kColumns).size()) f_mv_widen(relation, wide.items());
  return wide;
}

const rt::Value& f_mv_value_at(const rt::Value& values, size_t n) {
  static const rt::Value kMissing;
  const rt::ValueList& items = record_items(values);
  // The result is a reference, either into the given list or to a static null, so it must not
  // outlive the list.
  return n < items.size() ? items[n] : kMissing;
}

const rt::Value& f_mv_missing(const rt::Value& relation, size_t n) {
  static const rt::Value kNull;
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  // A column number past the relation's own width gives null instead of an error.
  return n < columns.size() ? late_slot(columns[n], column::kMissing) : kNull;
}

bool f_mv_has_missing(const rt::Value& relation) {
  for (const rt::Value& c : list_items(relation, rel::kColumns)) {
    if (!late_slot(c, column::kMissing).is_null()) return true;
  }
  return false;
}

const rt::Value& f_mv_column_value(const rt::Value& relation, const rt::Value& values, size_t n) {
  const rt::ValueList& items = record_items(values);
  // Reads one column without building the widened list that f_mv_row_values makes. With four
  // columns and a version of three values, n = 2 comes from the version, n = 3 is the fourth
  // column's missing value, and n = 4 is null.
  return n < items.size() ? items[n] : f_mv_missing(relation, n);
}

const rt::Value& f_mv_column_value(const rt::Value& relation, std::span<const rt::Value> values, size_t n) {
  return n < values.size() ? values[n] : f_mv_missing(relation, n);
}

void f_mv_widen(const rt::Value& relation, rt::ValueList& values) {
  const size_t width = list_items(relation, rel::kColumns).size();
  // A list already as wide as the relation, or wider, is left as it is and never cut.
  if (values.size() >= width) return;
  // Must be read before the resize, after which the size is the new width. Going from 3 values to
  // 5 fills positions 3 and 4 and leaves the stored ones alone.
  const size_t from = values.size();
  values.resize(width);
  for (size_t n = from; n < width; ++n) values[n] = f_mv_missing(relation, n);
}

}  // namespace pg_library
