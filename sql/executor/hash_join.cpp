// Equality joins by hash table (see internal/hash_join.h).
#include "sql/executor/internal/hash_join.h"

#include <algorithm>
#include <utility>

#include "sql/binder/binder.h"
#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/bigint.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

bool within(const Value& rtes, const std::vector<int64_t>& side) {
  if (rtes.is_null() || record_items(rtes).empty()) return false;
  for (const Value& r : record_items(rtes)) {
    bool found = false;
    for (int64_t s : side) found = found || s == int_of(r);
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool hashable_type(const Value& type) { return ex_typed_key_type(type); }

bool encode_key(std::string& out, const Value& v, const Value& type) { return ex_encode_typed_key(out, v, type); }

namespace {

// Whether a node yields values of the type: a float key's rank depends on
// its width, and a numeric's encoding is not an integer's.
bool of_type(const Value& node, const Value& type) {
  const Value& t = rt::item_at(node, bound::const_node::kType);
  return t.is_native() && t.as_native() == type.as_native();
}

}  // namespace

HashPlan hash_plan(const Value& conjuncts, const std::vector<int64_t>& l, const std::vector<int64_t>& r) {
  HashPlan plan;
  const rt::ValueList& list = record_items(conjuncts);
  for (size_t n = 0; n < list.size(); ++n) {
    const Value& c = list[n];
    if (!node_is(c) || node_tag(c) != bound::cmp::kTag || !text_is(get(c, bound::cmp::kOp), "=")) continue;
    const Value& type = get(c, bound::cmp::kComparisonType);
    if (!hashable_type(type)) continue;
    const Value& a = get(c, bound::cmp::kLeft);
    const Value& b = get(c, bound::cmp::kRight);
    bool typed = type.as_native() == oid::kFloat4 || type.as_native() == oid::kFloat8 ||
                 type.as_native() == oid::kNumeric;
    if (typed && (!of_type(a, type) || !of_type(b, type))) continue;
    Value ra = f_ex_conjunct_rtes(a), rb = f_ex_conjunct_rtes(b);
    if (within(ra, l) && within(rb, r)) {
      plan.left.push_back(a);
      plan.right.push_back(b);
      plan.conditions.push_back(c);
    } else if (within(ra, r) && within(rb, l)) {
      plan.left.push_back(b);
      plan.right.push_back(a);
      rt::ValueList swapped(record_items(c));
      std::swap(swapped[bound::cmp::kLeft], swapped[bound::cmp::kRight]);
      plan.conditions.push_back(Value::list(std::move(swapped)));
    } else {
      continue;
    }
    plan.types.push_back(type);
    plan.positions.push_back(n);
  }
  return plan;
}

HashPlan step_hash_plan(const Value& query, const Value& right_item, const Value& conjuncts,
                        const std::vector<int64_t>& left) {
  if (conjuncts.is_null() || f_ex_item_lateral(query, right_item)) return {};
  return hash_plan(conjuncts, left, entry_set(right_item));
}

namespace {

// The key of one row under the plan's expressions: no key when a value is
// null (no match is possible) or has no encoding.
enum class KeyResult { kKey, kNull, kUnhashable };

KeyResult row_key(const Value& ctx, const std::vector<Value>& expressions, const std::vector<Value>& types,
                  const Value& environment, std::string& key) {
  key.clear();
  for (size_t n = 0; n < expressions.size(); ++n) {
    Value v = ex_eval(ctx, expressions[n], environment);
    if (v.is_null()) return KeyResult::kNull;
    if (!encode_key(key, v, types[n])) return KeyResult::kUnhashable;
  }
  return KeyResult::kKey;
}

// The slot of a row's one value, or -1 for a row of no or several values.
int64_t lone_slot_of(const Value& row) {
  if (!row.is_list()) return -1;
  int64_t found = -1;
  const rt::ValueList& slots = row.items();
  for (size_t k = 0; k < slots.size(); ++k) {
    if (slots[k].is_null()) continue;
    if (found >= 0) return -1;
    found = int64_t(k);
  }
  return found;
}

// The table columns that the key expressions read straight from a held
// version, one per expression, as eval_var reads them; empty when one is
// not a plain column of the held entry.
std::vector<size_t> held_columns(const std::vector<Value>& expressions, int64_t entry) {
  std::vector<size_t> out;
  for (const Value& e : expressions) {
    if (!node_is(e) || node_tag(e) != bound::var::kTag || record_items(e).size() != bound::var::kSize) return {};
    const rt::ValueList& var = record_items(e);
    const Value &rte = var[bound::var::kRte], &up = var[bound::var::kLevelsUp], &column = var[bound::var::kColumn],
                &from_table = var[bound::var::kFromTable];
    if (!rte.is_native() || rte.as_native() != entry || !up.is_native() || up.as_native() != 0 ||
        !column.is_native() || column.as_native() < 0 || !from_table.is_bool() || !from_table.as_bool()) {
      return {};
    }
    out.push_back(kRowFirstValue + size_t(column.as_native()));
  }
  return out;
}

// The key of a held version read through held_columns: a column past the
// version's end (a row stored before the column was added) reads as null.
KeyResult version_key(const Value& version, const std::vector<size_t>& columns, const std::vector<Value>& types,
                      std::string& key) {
  key.clear();
  const rt::ValueList& items = record_items(version);
  for (size_t n = 0; n < columns.size(); ++n) {
    if (columns[n] >= items.size() || items[columns[n]].is_null()) return KeyResult::kNull;
    if (!encode_key(key, items[columns[n]], types[n])) return KeyResult::kUnhashable;
  }
  return KeyResult::kKey;
}

// How many rows ahead of the insertion the build reads the slots: the
// slots of rows hashed in random order miss the caches.
constexpr size_t kReadAhead = 16;

// Room for `more` bytes past the keys' end: a buffer of tens of megabytes
// that must grow is moved a stretch at a time, with probes between.
void room_for(HugeVector<char>& keys, size_t more, rt::Budget& probes) {
  if (keys.size() + more <= keys.capacity()) return;
  HugeVector<char> bigger;
  bigger.reserve(std::max(2 * keys.capacity(), keys.size() + more));
  for (size_t at = 0; at < keys.size(); at += rt::kCopyStretch) {
    const size_t step = std::min(keys.size() - at, rt::kCopyStretch);
    bigger.insert(bigger.end(), keys.begin() + ptrdiff_t(at), keys.begin() + ptrdiff_t(at + step));
    probes.spend(rt::Budget::kProbeInterval);
  }
  keys.swap(bigger);
}

}  // namespace

HashTable build_table(const Value& ctx, const HashPlan& plan, const rt::ValueList& right, const Value& query_env,
                      const HeldVersions& held) {
  HashTable table;
  // Slots for a key per row and the rows' keys and hashes made first.
  if (!f_ex_mem_charge(ctx, int64_t(right.size() * (4 * FlatKeys<HashTable::Run>::kSlotBytes +
                                                     sizeof(FlatKeys<HashTable::Run>::Entry) + 16)))) {
    return table;
  }
  // First every row's key and hash, then the insertions, each reading
  // ahead the slot of a later row.
  constexpr uint32_t kNoKey = UINT32_MAX;
  // Each pass over the rows probes, a stretch of rows at a time: a build
  // over millions of rows is long, and so is filling its arrays.
  constexpr size_t kStretch = 1024;
  rt::Budget probes = rt::Budget::unbounded();
  HugeVector<char> keys;
  HugeVector<uint32_t> key_end, entry_of;
  rt::grow_probing(key_end, right.size(), uint32_t(0), probes);
  rt::grow_probing(entry_of, right.size(), kNoKey, probes);
  HugeVector<uint64_t> hashes;
  rt::grow_probing(hashes, right.size(), uint64_t(0), probes);
  // The rows' lone values, taken while each row is at hand.
  HugeVector<Value> lone;
  rt::grow_probing(lone, right.size(), Value(), probes);
  int64_t lone_slot = held.entry >= 0 ? held.entry : right.empty() ? -1 : lone_slot_of(right[0]);
  Value environment = row_environment(held.entry >= 0 ? f_ex_blank_row(held.width) : Value(), query_env);
  Value& slot = held.entry >= 0 ? ref(ref(environment, bound::row_environment::kRow), size_t(held.entry))
                                : ref(environment, bound::row_environment::kRow);
  std::string key;
  std::vector<size_t> columns = held.entry >= 0 ? held_columns(plan.right, held.entry) : std::vector<size_t>();
  for (size_t i = 0; i < right.size(); ++i) {
    if (i % kStretch == 0) probes.spend(kStretch);
    KeyResult k;
    if (!columns.empty() && right[i].is_list()) {
      k = version_key(right[i], columns, plan.types, key);
    } else {
      slot = right[i];
      k = row_key(ctx, plan.right, plan.types, environment, key);
    }
    // Key bytes past 32-bit offsets are past any memory budget; the loop
    // takes over all the same.
    if (k == KeyResult::kUnhashable || keys.size() + key.size() > UINT32_MAX) {
      table.usable = false;
      return table;
    }
    if (k == KeyResult::kKey) {
      if (!f_ex_mem_charge(ctx, int64_t(key.size()))) return table;
      // Room as long as the first key (up to 64 bytes) for every row, then
      // more as needed.
      if (keys.empty()) keys.reserve(right.size() * std::clamp<size_t>(key.size(), 8, 64));
      room_for(keys, key.size(), probes);
      keys.insert(keys.end(), key.begin(), key.end());
      hashes[i] = FlatKeys<HashTable::Run>::hash(key);
      entry_of[i] = 0;
      if (held.entry >= 0) {
        lone[i] = right[i];
      } else if (lone_slot >= 0) {
        if (lone_slot_of(right[i]) == lone_slot) {
          lone[i] = record_items(right[i])[size_t(lone_slot)];
        } else {
          lone_slot = -1;
        }
      }
    }
    key_end[i] = uint32_t(keys.size());
  }
  table.keys.reserve(right.size());
  for (size_t i = 0; i < right.size(); ++i) {
    if (i % kStretch == 0) probes.spend(kStretch);
    if (i + kReadAhead < right.size()) table.keys.read_ahead(hashes[i + kReadAhead]);
    if (entry_of[i] == kNoKey) continue;
    uint32_t from = i ? key_end[i - 1] : 0;
    bool added = false;
    auto* e = table.keys.find_or_add(std::string_view(keys.data() + from, key_end[i] - from), hashes[i], added);
    if (!e) {
      table.usable = false;
      return table;
    }
    if (added) {
      e->payload.start = uint32_t(i);
      if (lone_slot >= 0) e->payload.lone = std::move(lone[i]);
    }
    ++e->payload.count;
    entry_of[i] = uint32_t(e - table.keys.entries().data());
  }
  // Each key of several rows gets its run after the runs of the keys
  // before it, and its rows are laid into it in right order; a key of one
  // row keeps the row in start.
  uint32_t next = 0;
  auto& entries = table.keys.entries();
  HugeVector<uint32_t> filled;
  rt::grow_probing(filled, entries.size(), uint32_t(0), probes);
  for (size_t n = 0; n < entries.size(); ++n) {
    if (n % kStretch == 0) probes.spend(kStretch);
    auto& e = entries[n];
    if (e.payload.count == 1) continue;
    e.payload.lone = Value();
    e.payload.start = next;
    next += e.payload.count;
  }
  rt::grow_probing(table.rows, next, uint32_t(0), probes);
  table.lone_slot = lone_slot;
  for (size_t i = 0; i < right.size(); ++i) {
    if (i % kStretch == 0) probes.spend(kStretch);
    if (entry_of[i] == kNoKey) continue;
    const HashTable::Run& run = entries[entry_of[i]].payload;
    if (run.count > 1) table.rows[run.start + filled[entry_of[i]]++] = uint32_t(i);
  }
  return table;
}

Probe probe(const Value& ctx, const HashPlan& plan, const HashTable& table, const Value& left_row,
            const Value& query_env) {
  return probe_in(ctx, plan, table, row_environment(left_row, query_env));
}

Probe probe_in(const Value& ctx, const HashPlan& plan, const HashTable& table, const Value& environment) {
  std::string key;
  Probe p;
  KeyResult k = row_key(ctx, plan.left, plan.types, environment, key);
  if (k == KeyResult::kUnhashable) {
    p.all = true;
  } else if (k == KeyResult::kKey) {
    p = probe_found(table, table.keys.find(key, FlatKeys<HashTable::Run>::hash(key)));
  }
  return p;
}

Probe probe_found(const HashTable& table, const FlatKeys<HashTable::Run>::Entry* entry) {
  Probe p;
  if (!entry) return p;
  const HashTable::Run& run = entry->payload;
  p.chain = run.count == 1 ? &run.start : table.rows.data() + run.start;
  p.count = run.count;
  if (run.count == 1 && table.lone_slot >= 0) p.lone = &run.lone;
  return p;
}

HashTable step_table(const Value& ctx, const HashPlan& plan, const rt::ValueList& right, const Value& query_env,
                     const HeldVersions& held) {
  if (plan.left.empty() || right.size() < 2) {
    HashTable none;
    none.usable = false;
    return none;
  }
  return build_table(ctx, plan, right, query_env, held);
}

void release_table(HashTable& table) {
  auto& entries = table.keys.entries();
  constexpr size_t kStretch = 1024;
  for (size_t n = 0; n < entries.size(); ++n) {
    if (n % kStretch == 0) rt::pause_point();
    entries[n].payload.lone = Value();
  }
  table = HashTable();
}

std::vector<int64_t> entry_set(const Value& item) {
  std::vector<int64_t> out;
  Value set = f_ex_rte_set(item);
  for (const Value& v : record_items(set)) out.push_back(int_of(v));
  return out;
}

}  // namespace pg_library
