// FROM-clause evaluation: the combined rows of the FROM items that satisfy
// WHERE. Items are evaluated in the order written, the earliest varying
// slowest, but for a catalogue that only a later item's rows can key (see
// join_order); a catalogue joined to few rows is scanned per row with the
// key that row fixes. WHERE conjuncts are split at AND and each runs as soon as every
// entry it reads is joined in (inside the first item's scan when that item
// is a plain entry), so later items never multiply rows an earlier
// conjunct would drop. A conjunct holding a subquery counts the entries its
// subqueries read too, and comes after the others placed with it. An EXISTS
// conjunct whose subquery filters its rows by conditions on the enclosing
// rows alone leaves those to an EXISTS of their own (the binder's
// f_ex_lifted_conjuncts, kept as query_record placed), so
// they run where the rows they read are joined, as PostgreSQL pulls such a
// subquery up into a semi-join. A CROSS JOIN's sides are items of their
// own (its conjuncts still wait for its last side), and a LATERAL subquery
// that reads only some earlier items runs once per run of rows sharing
// them, with the conjuncts it makes ready that read nothing else
// (grouped_lateral).
// f_ex_from_each makes the same rows in the same order as a streamed nested
// loop, for readers that take rows one by one (aggregates, projections):
// only the inner items' rows are held, so a large cross product is never;
// a RIGHT or FULL join, or a join to a LATERAL side, as the first item
// streams its own rows (f_ex_join_each), holding only its sides.
#include <algorithm>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/parser/parser.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/hash_join.h"
#include "sql/executor/internal/rows.h"
#include "sql/executor/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

bool has(const std::vector<int64_t>& set, int64_t i) {
  for (int64_t s : set) {
    if (s == i) return true;
  }
  return false;
}

// A WHERE conjunct with the entries it reads, or without (placed at the end).
struct Pending {
  Value expression;
  bool placeable;
  std::vector<int64_t> entries;
};

Pending pending_of(const Value& conjunct) {
  Value rtes = f_ex_conjunct_place(conjunct);
  Pending p{conjunct, !rtes.is_null(), {}};
  if (p.placeable) {
    for (const Value& r : record_items(rtes)) p.entries.push_back(int_of(r));
  }
  return p;
}

// The pending conjuncts of the query, those holding a subquery after the
// others (each group in WHERE order).
std::vector<Pending> pending_of_query(const Value& query) {
  std::vector<Pending> pending, later;
  Value conjuncts = f_ex_placed_conjuncts(query);
  for (const Value& c : record_items(conjuncts)) {
    (f_ex_holds_subquery(c) ? later : pending).push_back(pending_of(c));
  }
  for (Pending& p : later) pending.push_back(std::move(p));
  return pending;
}

bool ready(const Pending& p, const std::vector<int64_t>& joined) {
  if (!p.placeable) return false;
  for (int64_t e : p.entries) {
    if (!has(joined, e)) return false;
  }
  return true;
}

// The cross product of the current rows and an item's rows, current-major.
// When a pending equality conjunct links the two sides, the item's rows are
// hashed once and each current row meets only the rows with its key; the
// conjuncts still filter every produced row afterwards.
Value cross(const Value& ctx, const Value& query, const Value& item, const Value& current, const Value& rows,
            const std::vector<Pending>& pending, const std::vector<int64_t>& joined, const Value& environment,
            bool& hashed) {
  std::vector<int64_t> entries = entry_set(item);
  std::vector<int64_t> after(joined);
  after.insert(after.end(), entries.begin(), entries.end());
  Value linking = Value::list();
  for (const Pending& p : pending) {
    if (ready(p, after) && !ready(p, joined)) linking.items().push_back(p.expression);
  }
  const rt::ValueList& item_rows = record_items(rows);
  HashPlan plan = step_hash_plan(query, item, linking, joined);
  HashTable table = step_table(ctx, plan, item_rows, environment);
  if (f_ex_failed(ctx)) return Value::list();
  bool hashing = table.usable;
  hashed = hashing;
  RowSink out(ctx);
  auto all_of = [&](const Value& c) {
    for (const Value& r : item_rows) {
      if (!out.push(f_ex_merge_rows(c, r))) return false;
    }
    return true;
  };
  for (const Value& c : record_items(current)) {
    if (f_ex_failed(ctx)) return Value::list();
    if (!hashing) {
      if (!all_of(c)) return Value::list();
      continue;
    }
    Probe p = probe(ctx, plan, table, c, environment);
    if (p.all) {
      if (!all_of(c)) return Value::list();
    } else if (p.chain) {
      for (size_t n = 0; n < p.count; ++n) {
        if (!out.push(f_ex_merge_rows(c, item_rows[p.chain[n]]))) return Value::list();
      }
    }
  }
  if (f_ex_failed(ctx)) return Value::list();
  return out.take();
}

bool is_catalogue(const Value& query, const Value& item) {
  if (!text_is(get(item, tree::kTagSlot), bound::from_rte::kTag)) return false;
  const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(int_at(item, bound::from_rte::kIndex)));
  return text_is(get(entry, bound::range_table_entry::kKind), "virtual");
}

// Whether a conjunct reads the entries and at least one entry outside them,
// all of those among `others` (every other entry when `others` is null).
bool links(const Pending& p, const std::vector<int64_t>& entries, const std::vector<int64_t>* others) {
  if (!p.placeable) return false;
  bool inside = false, outside = false;
  for (int64_t e : p.entries) {
    if (has(entries, e)) {
      inside = true;
    } else if (others && !has(*others, e)) {
      return false;
    } else {
      outside = true;
    }
  }
  return inside && outside;
}

// The order the FROM items are joined in: as written, except that a
// catalogue which no condition links to the items before it, but one links
// to a later item, comes after the others, so that their rows key its scan
// instead of it being built whole. Never past a LATERAL item, which may
// read it.
std::vector<size_t> join_order(const Value& query, const rt::ValueList& items, const std::vector<Pending>& pending) {
  std::vector<size_t> order, later;
  std::vector<int64_t> before;
  bool lateral = false;
  for (const Value& item : items) lateral = lateral || f_ex_item_lateral(query, item);
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<int64_t> entries = entry_set(items[i]);
    if (i > 0 && !lateral && is_catalogue(query, items[i])) {
      bool linked_before = false, linked_after = false;
      for (const Pending& p : pending) {
        linked_before = linked_before || links(p, entries, &before);
        linked_after = linked_after || links(p, entries, nullptr);
      }
      if (!linked_before && linked_after) {
        later.push_back(i);
        continue;
      }
    }
    before.insert(before.end(), entries.begin(), entries.end());
    order.push_back(i);
  }
  order.insert(order.end(), later.begin(), later.end());
  return order;
}

// A catalogue item joined to few rows: its scan built per row with the key
// that the linking conditions fix from that row, each of its rows merged
// into the row. Null when no condition gives such a key.
Value keyed_catalogue(const Value& ctx, const Value& query, const Value& current, const Value& item,
                      const std::vector<Pending>& pending, const std::vector<int64_t>& joined,
                      const Value& environment) {
  std::vector<int64_t> entries = entry_set(item);
  Value linking = Value::list(), outer = Value::list();
  for (const Pending& p : pending) {
    if (links(p, entries, &joined)) linking.items().push_back(p.expression);
  }
  for (int64_t e : joined) outer.items().push_back(num(e));
  int64_t index = int_at(item, bound::from_rte::kIndex);
  const Value& range_table = get(query, bound::query_record::kRangeTable);
  if (linking.items().empty()) return Value();
  Value path = f_ex_plan_access(ctx, range_table, index, linking, outer);
  if (path.is_null() || f_ex_failed(ctx)) return Value();
  int64_t width = int64_t(record_items(range_table).size());
  RowSink out(ctx);
  for (const Value& c : record_items(current)) {
    Value values = f_ex_catalog_scan(ctx, query, environment, index, width, path, c);
    if (f_ex_failed(ctx)) return Value::list();
    for (const Value& v : record_items(values)) {
      rt::ValueList copy(record_items(c));
      copy[size_t(index)] = v;
      if (!out.push(Value::list(std::move(copy)))) return Value::list();
    }
  }
  return out.take();
}

// ---- The streamed nested loop --------------------------------------------------------------

// One level of the streamed loop: a FROM item (or the right leaf of a join
// flattened into the list) with its rows held, or probed per combination
// through its index path, and the conditions to test on the rows it adds.
struct Level {
  Value item;
  std::vector<int64_t> entries;
  Value condition;        // a join's ON condition, or null
  bool keep_left = false;  // LEFT JOIN: an unmatched combination goes on null-extended
  Value path;             // an index join's path: candidates per combination
  bool per_base = false;  // a LATERAL entry's rows, made for each combination
  // A per_base entry of one listed row (f_ex_one_listed_row): its values
  // for the combination, evaluated in listed_env, whose parent's row is
  // the combination; null when its WHERE dropped the row.
  int64_t listed = -1;
  Value listed_values, listed_env, outer_env;
  int64_t probed = -1;    // the probed entry
  rt::ValueList conditions;  // the WHERE conjuncts placed here
  Value rows;
  // A plain table entry's level holds its versions, each standing for the
  // combined row with the version in slot `held.entry`.
  HeldVersions held;
  HashPlan plan;
  HashTable table;
  bool hashing = false;
  // The ON conjuncts besides the hash keys: a key's equal encodings are
  // equal values, so a combination from a hash chain is tested on these.
  rt::ValueList residual;
  // Where the loop is in this level for the current combination.
  Value base, candidates;
  const uint32_t* chain = nullptr;  // the probe's run of held rows, or null
  const Value* lone = nullptr;      // the probe's one held row's lone value (HashTable::lone)
  size_t next = 0, count = 0;
  bool matched = false, null_done = false;
  Value combined, env;
  // Rows held but not read yet: read and hashed when the level is first
  // opened, so that a loop whose earlier levels give no row reads none.
  bool unread = false;
  Value keys;
  std::vector<int64_t> before;
  // The lookup ProbeAhead made already for the version in slot
  // `handed_slot` of the next base, when that slot holds `handed_version`.
  const void* handed_version = nullptr;
  const FlatKeys<HashTable::Run>::Entry* handed_entry = nullptr;
  int64_t handed_slot = -1;
};

bool right_is_catalogue(const Value& query, const Value& join) {
  const Value& right = get(join, bound::from_join::kRight);
  return is_catalogue(query, right);
}

// Whether FROM item i is `FROM a, LATERAL (...)`'s second: made for each
// row of the first, as the rows built whole make it, so that its level
// runs per row and a LIMIT above stops the loop.
bool lateral_after_one(const Value& query, size_t i) {
  const rt::ValueList& items = list_items(query, bound::query_record::kFrom);
  return i == 1 && items.size() == 2 && text_is(get(items[1], tree::kTagSlot), bound::from_rte::kTag) &&
         f_ex_item_lateral(query, items[1]);
}

// The FROM items as levels, each inner or LEFT join whose right side is a
// plain entry or a subtree flattened into its left spine, then its right
// side; other joins, and one whose right side is LATERAL, stay one level,
// streamed when first (f_ex_join_each), else built whole.
std::vector<Level> flatten(const Value& query) {
  std::vector<Level> levels;
  const rt::ValueList& items = list_items(query, bound::query_record::kFrom);
  for (size_t position = 0; position < items.size(); ++position) {
    const Value& item = items[position];
    // `l JOIN LATERAL r ON c`, r one row made from the rows before:
    // r's level first, then l's, tested with c and hashed on it.
    if (f_ex_one_row_lateral_join(query, item)) {
      Level row, left;
      row.item = get(item, bound::from_join::kRight);
      row.per_base = true;
      left.item = get(item, bound::from_join::kLeft);
      left.condition = get(item, bound::from_join::kCondition);
      levels.push_back(std::move(row));
      levels.push_back(std::move(left));
      continue;
    }
    std::vector<Value> spine;
    Value at = item;
    while (text_is(get(at, tree::kTagSlot), bound::from_join::kTag)) {
      const Value& type = get(at, bound::from_join::kJoinType);
      if (!(text_is(type, "inner") || text_is(type, "left")) || right_is_catalogue(query, at) ||
          f_ex_item_lateral(query, get(at, bound::from_join::kRight))) {
        break;
      }
      spine.push_back(at);
      at = get(at, bound::from_join::kLeft);
    }
    Level leaf;
    leaf.item = at;
    leaf.per_base = spine.empty() && lateral_after_one(query, position);
    levels.push_back(std::move(leaf));
    for (size_t i = spine.size(); i-- > 0;) {
      const Value& join = spine[i];
      Level l;
      l.item = get(join, bound::from_join::kRight);
      l.condition = get(join, bound::from_join::kCondition);
      l.keep_left = text_is(get(join, bound::from_join::kJoinType), "left");
      l.path = get(join, bound::from_join::kAccessPath);
      if (!l.path.is_null()) l.probed = int_at(l.item, bound::from_rte::kIndex);
      levels.push_back(std::move(l));
    }
  }
  for (Level& l : levels) l.entries = entry_set(l.item);
  return levels;
}

bool reads_only(const Value& c, int64_t entry) {
  Value rtes = f_ex_conjunct_rtes(c);
  if (rtes.is_null() || record_items(rtes).empty()) return false;
  for (const Value& r : record_items(rtes)) {
    if (int_of(r) != entry) return false;
  }
  return true;
}

// The WHERE conjuncts on an inner level's own entry (`own`, the others in
// `rest`) that may leave versions out of its hash table before it is built:
// no combination with a version they drop passes. Only when every condition
// the level tests is a plain comparison, so that no condition's error or
// evaluation is skipped that the loop would have made.
bool unjoinable_filters(const Level& l, int64_t entry, rt::ValueList& own, rt::ValueList& rest) {
  if (l.keep_left || entry < 0 || l.conditions.empty()) return false;
  for (const Value& c : l.conditions) {
    if (!f_ex_plain_comparison(c)) return false;
    (reads_only(c, entry) ? own : rest).push_back(c);
  }
  if (own.empty()) return false;
  const rt::ValueList& on = record_items(l.keys);
  for (size_t n = 0; n < on.size(); ++n) {
    bool key = std::find(l.plan.positions.begin(), l.plan.positions.end(), n) != l.plan.positions.end();
    if (!key && !f_ex_plain_comparison(on[n])) return false;
  }
  return true;
}

// Starts the level over the combination `base`: its candidates are its held
// rows, the hash chain of base's key, or the index path's versions.
void read_level(const Value& ctx, const Value& query, Level& l, const Value& environment) {
  l.unread = false;
  int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
  l.plan = step_hash_plan(query, l.item, l.keys, l.before);
  if (text_is(get(l.item, tree::kTagSlot), bound::from_rte::kTag)) {
    int64_t index = int_at(l.item, bound::from_rte::kIndex);
    // A level that hashes takes from its scan only the versions its own
    // filters keep.
    rt::ValueList own, rest;
    if (!l.plan.left.empty() && unjoinable_filters(l, index, own, rest)) {
      l.rows = f_ex_scan_versions_where(ctx, query, environment, index, width, own);
      if (!l.rows.is_null()) l.conditions = std::move(rest);
    } else {
      l.rows = f_ex_scan_versions(ctx, query, environment, index, width);
    }
    if (!l.rows.is_null()) l.held = {index, width};
  }
  if (l.held.entry < 0) l.rows = f_ex_join_rows(ctx, query, environment, l.item, Value());
  if (f_ex_failed(ctx)) return;
  l.table = step_table(ctx, l.plan, record_items(l.rows), environment, l.held);
  if (f_ex_failed(ctx)) return;
  l.hashing = l.table.usable;
  if (!l.hashing || l.condition.is_null()) return;
  const rt::ValueList& on = record_items(l.keys);
  for (size_t n = 0; n < on.size(); ++n) {
    if (std::find(l.plan.positions.begin(), l.plan.positions.end(), n) == l.plan.positions.end()) {
      l.residual.push_back(on[n]);
    }
  }
}

// Whether the base's slot holds the version whose lookup was handed over.
bool handed_here(const Level& l, const Value& base) {
  if (!base.is_list() || l.handed_slot < 0 || size_t(l.handed_slot) >= base.items().size()) return false;
  return base.items()[size_t(l.handed_slot)].object() == l.handed_version;
}

// `base_env`, when not null, is a row environment that reads `base`.
void open_level(const Value& ctx, const Value& query, Level& l, const Value& base, const Value* base_env,
                const Value& environment) {
  if (l.unread) read_level(ctx, query, l, environment);
  l.base = base;
  l.next = 0;
  l.matched = l.null_done = false;
  l.chain = nullptr;
  l.lone = nullptr;
  if (!l.path.is_null()) {
    const Value& entry = get(get(query, bound::query_record::kRangeTable), size_t(l.probed));
    const Value& relation = get(entry, bound::range_table_entry::kSource);
    Value found = f_ex_index_candidates(ctx, l.path, row_environment(base, environment));
    TableFilter filter(ctx, relation, get(entry, bound::range_table_entry::kSecurityFilter),
                       f_ex_ssi_scan(ctx, relation, l.path), true);
    l.candidates = Value::list();
    for (const Value& version : record_items(found)) {
      if (filter.keeps(version)) l.candidates.items().push_back(version);
    }
    l.count = record_items(l.candidates).size();
    return;
  }
  if (l.listed >= 0) {
    ref(l.outer_env, bound::row_environment::kRow) = base;
    l.listed_values = f_ex_listed_row(ctx, query, l.item, l.listed_env);
    l.count = l.listed_values.is_null() || f_ex_failed(ctx) ? 0 : 1;
    return;
  }
  if (l.per_base) l.rows = f_ex_join_rows(ctx, query, environment, l.item, base);
  l.count = record_items(l.rows).size();
  if (!l.hashing) return;
  Probe p;
  if (l.handed_version && handed_here(l, base)) {
    p = probe_found(l.table, l.handed_entry);
  } else {
    p = base_env ? probe_in(ctx, l.plan, l.table, *base_env) : probe(ctx, l.plan, l.table, base, environment);
  }
  l.handed_version = nullptr;
  if (p.all) return;
  l.chain = p.chain;
  l.count = p.count;
  l.lone = p.lone;
}

// The next combination of the level that passes its conditions, in
// l.combined; false when the level is done for its base.
bool advance(const Value& ctx, Level& l, rt::Budget& budget) {
  // l.env reads l.combined, refilled in place for each candidate.
  rt::ValueList& combined = l.combined.items();
  while (l.next < l.count) {
    budget.spend();
    size_t i = l.next++;
    combined = record_items(l.base);
    if (!l.path.is_null()) {
      combined[size_t(l.probed)] = record_items(l.candidates)[i];
    } else if (l.listed >= 0) {
      combined[size_t(l.listed)] = l.listed_values;
    } else if (l.lone) {
      if (size_t(l.table.lone_slot) < combined.size()) combined[size_t(l.table.lone_slot)] = *l.lone;
    } else if (l.held.entry >= 0) {
      const Value& version = record_items(l.rows)[l.chain ? l.chain[i] : i];
      if (size_t(l.held.entry) < combined.size()) combined[size_t(l.held.entry)] = version;
    } else {
      const rt::ValueList& right = record_items(record_items(l.rows)[l.chain ? l.chain[i] : i]);
      for (size_t k = 0; k < right.size() && k < combined.size(); ++k) {
        if (!right[k].is_null()) combined[k] = right[k];
      }
    }
    bool on = l.chain ? ex_all_true(ctx, l.residual, l.env) : l.condition.is_null() || ex_true(ctx, l.condition, l.env);
    if (!on) {
      if (f_ex_failed(ctx)) return false;
      continue;
    }
    l.matched = true;
    if (ex_all_true(ctx, l.conditions, l.env)) return true;
    if (f_ex_failed(ctx)) return false;
  }
  if (!l.keep_left || l.matched || l.null_done) return false;
  l.null_done = true;
  combined = record_items(l.base);
  return ex_all_true(ctx, l.conditions, l.env);
}

// Reads ahead, as the first entry's table is scanned, of the hash probe
// each version will make at the first hashed level: the slots of the key of
// the version three ahead, the entry of the one two ahead, the matched row
// of the next one, whose lookup its probe then takes instead of making its
// own. Only keys that are plain column reads of the version, directly or
// through a column of a listed row, are read: nothing is evaluated early,
// so every answer and error stays as it is.
class ProbeAhead {
 public:
  ProbeAhead(const Value& query, std::vector<Level>& levels, int64_t entry)
      : query_(query), levels_(levels), entry_(entry) {
    if (levels.size() >= 2 && levels[1].unread) {
      probed_ = 1;
    } else if (levels.size() >= 3 && levels[1].listed >= 0 && levels[2].unread) {
      probed_ = 2;
    }
  }
  bool usable() const { return probed_ > 0; }

  void operator()(const rt::ValueList& versions, size_t i) {
    Level& l = levels_[probed_];
    if (dead_ || l.unread) return;
    if (!resolved_ && !resolve(l)) return;
    const FlatKeys<HashTable::Run>& keys = l.table.keys;
    // The lookup of this version, made at the previous one, goes to its probe.
    if (const Found& now = found_[i % kRing]; now.row == i + 1) {
      l.handed_version = versions[i].object();
      l.handed_entry = now.entry;
      l.handed_slot = entry_;
    }
    Ahead& far = ring_[(i + 3) % kRing];
    far.has = i + 3 < versions.size() && key_of(versions[i + 3], far.key);
    if (far.has) {
      far.hash = FlatKeys<HashTable::Run>::hash(far.key);
      keys.read_ahead(far.hash);
    }
    if (const Ahead& mid = ring_[(i + 2) % kRing]; mid.has) keys.read_ahead_entry(mid.hash);
    Found& next = found_[(i + 1) % kRing];
    next.row = 0;
    if (const Ahead& near = ring_[(i + 1) % kRing]; near.has && i + 1 < versions.size()) {
      const auto* e = keys.find(near.key, near.hash);
      next = {i + 2, e};
      if (e && e->payload.count == 1 && l.table.lone_slot >= 0) rt::speed::prefetch(e->payload.lone.object());
    }
  }

 private:
  struct Column {
    int64_t column = 0;
    bool from_table = false;
  };
  struct Ahead {
    std::string key;
    uint64_t hash = 0;
    bool has = false;
  };
  static constexpr size_t kRing = 4;
  // A version's lookup: `row` is its number plus one (0: none).
  struct Found {
    size_t row = 0;
    const FlatKeys<HashTable::Run>::Entry* entry = nullptr;
  };

  // The column of the first entry that a variable reads, `levels` up.
  bool column_read(const Value& e, int64_t levels, Column& out) const {
    if (!node_is(e) || node_tag(e) != bound::var::kTag || record_items(e).size() < bound::var::kSize) return false;
    // A column with a missing value is read through the evaluator.
    if (record_items(e).size() > bound::var::kMissing) return false;
    const rt::ValueList* var = &record_items(e);
    const Value &rte = (*var)[bound::var::kRte], &up = (*var)[bound::var::kLevelsUp],
                &column = (*var)[bound::var::kColumn], &from_table = (*var)[bound::var::kFromTable];
    if (!rte.is_native() || !up.is_native() || up.as_native() != levels || !column.is_native() ||
        column.as_native() < 0 || !from_table.is_bool()) {
      return false;
    }
    out = {column.as_native(), from_table.as_bool()};
    if (rte.as_native() == entry_) return true;
    // A column of the listed row, itself a column read of the first entry.
    const Level& listed = levels_[1];
    if (levels != 0 || probed_ != 2 || rte.as_native() != listed.listed || out.from_table) return false;
    const Value& q = get(get(get(query_, bound::query_record::kRangeTable), size_t(listed.listed)),
                         bound::range_table_entry::kPayload);
    const Value& rows = get(q, bound::query_record::kValuesRows);
    if (!rows.is_list() || rows.items().size() != 1 || !rows.items().front().is_list()) return false;
    const rt::ValueList& values = rows.items().front().items();
    if (size_t(out.column) >= values.size()) return false;
    return column_read(values[size_t(out.column)], 1, out) && out.from_table;
  }
  bool resolve(const Level& l) {
    resolved_ = true;
    dead_ = !l.hashing;
    for (const Value& e : l.plan.left) {
      Column c;
      if (dead_ || !column_read(e, 0, c)) {
        dead_ = true;
        return false;
      }
      columns_.push_back(c);
    }
    dead_ = dead_ || columns_.empty();
    types_ = &l.plan.types;
    return !dead_;
  }
  // The probe key of a version, as row_key makes it from the same values.
  bool key_of(const Value& version, std::string& key) const {
    key.clear();
    for (size_t n = 0; n < columns_.size(); ++n) {
      const Column& c = columns_[n];
      if (!version.is_list()) return false;
      const size_t at = size_t(c.column) + (c.from_table ? kRowFirstValue : 0);
      if (at >= version.items().size()) return false;
      const Value& v = version.items()[at];
      if (v.is_null() || !encode_key(key, v, (*types_)[n])) return false;
    }
    return true;
  }

  const Value& query_;
  std::vector<Level>& levels_;
  int64_t entry_;
  size_t probed_ = 0;
  bool resolved_ = false, dead_ = false;
  std::vector<Column> columns_;
  const std::vector<Value>* types_ = nullptr;
  Ahead ring_[kRing];
  Found found_[kRing];
};

}  // namespace

bool f_ex_from_each(const Value& ctx, const Value& query, const Value& environment, const RowVisitor& visit) {
  if (counted(query)) return false;
  const rt::ValueList& items = list_items(query, bound::query_record::kFrom);
  // A first item that is a join is read whole or streamed by its level,
  // whatever LATERAL entries it holds (flatten stops at them).
  for (size_t i = 0; i < items.size(); ++i) {
    const Value& item = items[i];
    if (i == 0 && text_is(get(item, tree::kTagSlot), bound::from_join::kTag)) continue;
    if (f_ex_item_lateral(query, item) && !f_ex_one_row_lateral_join(query, item) && !lateral_after_one(query, i)) {
      return false;
    }
  }
  std::vector<Pending> pending = pending_of_query(query);
  // A catalogue that join_order would move, or key per row, is left to
  // the rows built whole.
  for (size_t i = 1; i < items.size(); ++i) {
    if (is_catalogue(query, items[i])) return false;
  }
  std::vector<Level> levels = flatten(query);
  if (levels.empty()) return false;
  int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
  // Each WHERE conjunct is tested at the first level that joins every entry
  // it reads.
  std::vector<int64_t> joined;
  std::vector<std::vector<int64_t>> before(levels.size());
  for (size_t k = 0; k < levels.size(); ++k) {
    before[k] = joined;
    joined.insert(joined.end(), levels[k].entries.begin(), levels[k].entries.end());
    Value linking = Value::list();
    for (Pending& p : pending) {
      if (p.expression.is_null() || !ready(p, joined)) continue;
      levels[k].conditions.push_back(p.expression);
      linking.items().push_back(p.expression);
      p.expression = Value();
    }
    if (k == 0) continue;
    Level& l = levels[k];
    l.combined = f_ex_blank_row(width);
    l.env = row_environment(l.combined, environment);
    if (l.per_base && f_ex_one_listed_row(query, l.item)) {
      l.listed = int_at(l.item, bound::from_rte::kIndex);
      l.outer_env = row_environment(Value(), environment);
      l.listed_env = empty_environment(l.outer_env);
    }
    if (!l.path.is_null() || l.per_base) continue;
    // A join level hashes on its ON condition; a comma level on the
    // conjuncts placed at it.
    l.keys = l.condition.is_null() ? (l.keep_left ? Value() : linking) : f_ex_conjuncts(l.condition);
    l.before = before[k];
    l.unread = true;
  }
  for (const Pending& p : pending) {
    if (!p.expression.is_null()) levels.back().conditions.push_back(p.expression);
  }
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  // The levels' held rows and hash tables go between pause points once the
  // loop ends: at millions of rows each count is a cache miss of its own.
  auto done = [&levels] {
    for (Level& l : levels) {
      release_probing(l.rows);
      release_table(l.table);
    }
    return true;
  };
  // Every combination an outer row starts, depth first, each level's rows
  // in order: the rows of a nested loop, never held.
  auto inner = [&](const Value& outer) {
    if (levels.size() == 1) return visit(outer) && !f_ex_failed(ctx);
    open_level(ctx, query, levels[1], outer, nullptr, environment);
    size_t k = 1;
    while (k > 0) {
      if (f_ex_failed(ctx)) return false;
      Level& l = levels[k];
      if (!advance(ctx, l, budget)) {
        if (f_ex_failed(ctx)) return false;
        --k;
        continue;
      }
      if (k + 1 == levels.size()) {
        if (!visit(l.combined) || f_ex_failed(ctx)) return false;
        continue;
      }
      open_level(ctx, query, levels[k + 1], l.combined, &l.env, environment);
      if (f_ex_failed(ctx)) return false;
      ++k;
    }
    return true;
  };
  const Level& first = levels.front();
  if (text_is(get(first.item, tree::kTagSlot), bound::from_rte::kTag)) {
    int64_t index = int_at(first.item, bound::from_rte::kIndex);
    ProbeAhead ahead(query, levels, index);
    ScanAhead hint = [&ahead](const rt::ValueList& versions, size_t i) { ahead(versions, i); };
    f_ex_scan_each(ctx, query, environment, index, width, Value::list(rt::ValueList(first.conditions)), inner,
                   ahead.usable() ? &hint : nullptr);
    return done();
  }
  Value env = row_environment(Value(), environment);
  Value& slot = ref(env, bound::row_environment::kRow);
  auto outer = [&](const Value& row) {
    slot = row;
    if (!ex_all_true(ctx, first.conditions, env)) return !f_ex_failed(ctx);
    return inner(row);
  };
  // A RIGHT or FULL join first, or one to a LATERAL side, streams its
  // rows; any other item is built.
  if (f_ex_join_each(ctx, query, environment, first.item, outer)) return done();
  Value rows = f_ex_join_rows(ctx, query, environment, first.item, Value());
  if (f_ex_failed(ctx)) return done();
  for (const Value& row : record_items(rows)) {
    if (!outer(row)) break;
  }
  release_probing(rows);
  return done();
}

namespace {

}  // namespace

Value f_ex_conjunct_rtes(const Value& expression) {
  rt::ValueList found;
  bool placeable = walk_nodes(expression, [&](const Value& e) {
    std::string_view tag = node_tag(e);
    if (tag == bound::const_node::kTag) return Visit::kSkip;
    if (tag == bound::var::kTag || tag == bound::wholerow::kTag) {
      const Value& r = get(e, bound::var::kRte);
      bool seen = false;
      for (const Value& f : found) seen = seen || (f.is_native() && r.is_native() && f.as_native() == r.as_native());
      if (int_at(e, bound::var::kLevelsUp) == 0 && !seen) found.push_back(r);
      return Visit::kSkip;
    }
    if (tag == bound::sublink::kTag) return Visit::kStop;
    if (tag == bound::quant::kTag && text_is(get(e, bound::quant::kSourceKind), "sub")) return Visit::kStop;
    return Visit::kDescend;
  });
  return placeable ? Value::list(std::move(found)) : Value();
}

namespace {

// The query levels out that a column reference or aggregate reads.
int64_t levels_of(const Value& node) {
  std::string_view tag = node_tag(node);
  size_t slot = tag == bound::var::kTag        ? bound::var::kLevelsUp
                : tag == bound::wholerow::kTag ? bound::wholerow::kLevelsUp
                                               : bound::agg::kLevelsUp;
  const Value& levels = get(node, slot);
  return levels.is_native() ? levels.as_native() : 0;
}

}  // namespace

Value f_ex_conjunct_place(const Value& expression) {
  Value rtes = f_ex_conjunct_rtes(expression);
  if (!rtes.is_null()) return rtes;
  rt::ValueList found;
  bool own_aggregate = false;
  f_ex_walk_levels(expression, false, [&](const Value& node, int64_t depth) {
    if (levels_of(node) != depth) return false;
    if (node_tag(node) == bound::agg::kTag) {
      own_aggregate = true;
      return true;
    }
    const Value& r = get(node, bound::var::kRte);
    for (const Value& f : found) {
      if (f.is_native() && r.is_native() && f.as_native() == r.as_native()) return false;
    }
    found.push_back(r);
    return false;
  });
  if (own_aggregate) return Value();
  return Value::list(std::move(found));
}

Value f_ex_placed_conjuncts(const Value& query) {
  namespace qr = bound::query_record;
  // EXPLAIN ANALYZE counts the subqueries it shows.
  if (record_items(query).size() == qr::kSize && get(query, qr::kPlaced).is_list() && !counted(query)) {
    return get(query, qr::kPlaced);
  }
  return f_ex_conjuncts(get(query, qr::kWhere));
}

bool f_ex_holds_subquery(const Value& expression) {
  // The common conjunct, a comparison of columns, parameters and constants,
  // is settled without the walk.
  // The builders' shared tag texts are met first; any other text of the
  // tag still counts.
  auto tagged = [](const Value& n, const Value& tag) {
    if (!n.is_list() || n.items().size() < 2) return false;
    const Value& t = n.items().front();
    return t.same(tag) || (t.is_text() && t.text_view() == tag.text_view());
  };
  auto leaf = [&tagged](const Value& n) {
    return tagged(n, bound::var::tag_value()) || tagged(n, bound::param::tag_value()) ||
           tagged(n, bound::const_node::tag_value());
  };
  if (tagged(expression, bound::cmp::tag_value()) && leaf(get(expression, bound::cmp::kLeft)) &&
      leaf(get(expression, bound::cmp::kRight))) {
    return false;
  }
  // The walk of f_ex_conjunct_rtes without its visitor and list: this runs
  // once per evaluation of every subquery over one entry.
  std::vector<Value> stack{expression};
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  while (!stack.empty()) {
    budget.spend();
    Value e = std::move(stack.back());
    stack.pop_back();
    if (!e.is_list()) continue;
    if (!f_ex_is_node(e)) {
      for (const Value& item : e.items()) stack.push_back(item);
      continue;
    }
    std::string_view tag = node_tag(e);
    if (tag == bound::const_node::kTag || tag == bound::var::kTag || tag == bound::wholerow::kTag) continue;
    if (tag == bound::sublink::kTag) return true;
    if (tag == bound::quant::kTag && text_is(get(e, bound::quant::kSourceKind), "sub")) return true;
    f_ex_operands(e, stack);
  }
  return false;
}

Value f_ex_item_key(const Value& item) {
  std::string key;
  Value set = f_ex_rte_set(item);
  for (const Value& index : record_items(set)) {
    if (!key.empty()) key += ",";
    key += std::to_string(int_of(index));
  }
  return Value::text(key);
}

Value f_ex_merge_rows(const Value& a, const Value& b) {
  rt::ValueList merged(record_items(a));
  const rt::ValueList& other = record_items(b);
  for (size_t i = 0; i < other.size() && i < merged.size(); ++i) {
    if (!other[i].is_null()) merged[i] = other[i];
  }
  return Value::list(std::move(merged));
}

namespace {

// The FROM items with each CROSS JOIN among them (an inner join with
// neither condition nor path) split into its sides, in order: the same
// rows in the same nested-loop order. `held` marks each side but the last
// of its tree: no WHERE conjunct runs at it, so that, as for the tree
// joined whole, every conjunct sees only rows of the whole tree; `sides`
// marks every side of a split tree, whose rows are not keyed or hashed by
// the conjuncts either.
rt::ValueList cross_join_sides(const Value& query, std::vector<bool>& held, std::vector<bool>& sides) {
  rt::ValueList items;
  struct Side {
    Value item;
    bool last;   // the last side of its tree, or a FROM item of its own
    bool split;  // a side of a CROSS JOIN
  };
  std::vector<Side> stack;
  const rt::ValueList& from = list_items(query, bound::query_record::kFrom);
  for (size_t i = from.size(); i-- > 0;) stack.push_back({from[i], true, false});
  while (!stack.empty()) {
    Side side = std::move(stack.back());
    stack.pop_back();
    const Value& item = side.item;
    if (text_is(get(item, tree::kTagSlot), bound::from_join::kTag) &&
        text_is(get(item, bound::from_join::kJoinType), "inner") && get(item, bound::from_join::kCondition).is_null() &&
        get(item, bound::from_join::kAccessPath).is_null()) {
      stack.push_back({get(item, bound::from_join::kRight), side.last, true});
      stack.push_back({get(item, bound::from_join::kLeft), false, true});
      continue;
    }
    items.push_back(side.item);
    held.push_back(!side.last);
    sides.push_back(side.split);
  }
  return items;
}

// The entries of this query level that a LATERAL subquery reads, or false
// when its rows may differ for equal reads (f_ex_follows_reads), it locks
// rows or reads a recursive query's work table.
bool lateral_reads(const Value& query, const Value& item, std::vector<int64_t>& reads) {
  namespace qr = bound::query_record;
  if (!text_is(get(item, tree::kTagSlot), bound::from_rte::kTag)) return false;
  const Value& entry = get(get(query, qr::kRangeTable), size_t(int_at(item, bound::from_rte::kIndex)));
  if (!text_is(get(entry, bound::range_table_entry::kKind), "latsub")) return false;
  const Value& sub = get(entry, bound::range_table_entry::kPayload);
  const Value& locks = get(sub, qr::kLockTargets);
  if (record_items(sub).size() != qr::kSize || !get(sub, qr::kExplainCounters).is_null() ||
      (locks.is_list() && !locks.items().empty()) || f_ex_outer_reads(sub) == OuterReads::kWorkTable ||
      !f_ex_follows_reads(sub, true)) {
    return false;
  }
  f_ex_walk_nodes(sub, true, [&](const Value& node, int64_t depth) {
    std::string_view tag = node_tag(node);
    if ((tag != bound::var::kTag && tag != bound::wholerow::kTag) || levels_of(node) != depth + 1) return false;
    int64_t e = int_at(node, bound::var::kRte);
    if (!has(reads, e)) reads.push_back(e);
    return false;
  });
  return true;
}

// A LATERAL item whose rows, and the first conjuncts its entries make
// ready, read only some of the entries joined before it (the key entries):
// FROM a, b, LATERAL (... a ...) c WHERE f(a, c). The current rows come in
// runs that share the rows of the key entries; for each run the item is
// evaluated once and those conjuncts filter its rows once, and the rows
// that pass are merged into each row of the run, in nested-loop order.
// Errors stay as the plain loop raises them: every run's item rows are
// made first, then each conjunct filters every run in turn, and a run's
// first row is the first that the plain loop tests with the same values.
// Only items and conjuncts whose values follow from the rows they read
// are taken; the conjuncts used leave `pending`. Null when the shape does
// not apply.
Value grouped_lateral(const Value& ctx, const Value& query, const Value& environment, const Value& item,
                      const Value& current, std::vector<Pending>& pending, const std::vector<int64_t>& joined) {
  std::vector<int64_t> keys;
  if (counted(query) || !lateral_reads(query, item, keys)) return Value();
  std::vector<int64_t> entries = entry_set(item), after(joined);
  after.insert(after.end(), entries.begin(), entries.end());
  // The conjuncts made ready here, while they may run before the others.
  std::vector<size_t> local;
  for (size_t n = 0; n < pending.size(); ++n) {
    const Pending& p = pending[n];
    if (!ready(p, after)) continue;
    // One held at the sides of a CROSS JOIN runs first, after the item.
    if (ready(p, joined) || !f_ex_follows_reads(p.expression, false)) break;
    local.push_back(n);
    for (int64_t e : p.entries) {
      if (!has(entries, e) && !has(keys, e)) keys.push_back(e);
    }
  }
  bool narrower = false;
  for (int64_t e : joined) narrower = narrower || !has(keys, e);
  if (local.empty() || !narrower) return Value();
  const rt::ValueList& rows = record_items(current);
  auto same_keys = [&](const Value& a, const Value& b) {
    for (int64_t e : keys) {
      if (!record_items(a)[size_t(e)].same(record_items(b)[size_t(e)])) return false;
    }
    return true;
  };
  // Each run: its first row and the item's rows for it, merged into it.
  struct Run {
    size_t first;
    std::vector<Value> item_rows, merged;
  };
  std::vector<Run> runs;
  std::vector<size_t> run_of(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (runs.empty() || !same_keys(rows[runs.back().first], rows[i])) {
      Run run{i, {}, {}};
      Value made;
      {
        MemoryScope scope(ctx);
        made = f_ex_join_rows(ctx, query, environment, item, rows[i]);
      }
      if (f_ex_failed(ctx)) return Value::list();
      for (const Value& r : record_items(made)) {
        run.item_rows.push_back(r);
        run.merged.push_back(f_ex_merge_rows(rows[i], r));
      }
      runs.push_back(std::move(run));
    }
    run_of[i] = runs.size() - 1;
  }
  Value env = row_environment(Value(), environment);
  Value& slot = ref(env, bound::row_environment::kRow);
  for (size_t n : local) {
    for (Run& run : runs) {
      size_t kept = 0;
      for (size_t j = 0; j < run.merged.size(); ++j) {
        slot = run.merged[j];
        bool pass = ex_true(ctx, pending[n].expression, env);
        if (f_ex_failed(ctx)) return Value::list();
        if (!pass) continue;
        run.item_rows[kept] = std::move(run.item_rows[j]);
        run.merged[kept] = std::move(run.merged[j]);
        ++kept;
      }
      run.item_rows.resize(kept);
      run.merged.resize(kept);
    }
  }
  std::vector<Pending> left;
  for (size_t n = 0; n < pending.size(); ++n) {
    if (std::find(local.begin(), local.end(), n) == local.end()) left.push_back(std::move(pending[n]));
  }
  pending.swap(left);
  RowSink out(ctx);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Run& run = runs[run_of[i]];
    for (size_t j = 0; j < run.item_rows.size(); ++j) {
      if (!out.push(i == run.first ? run.merged[j] : f_ex_merge_rows(rows[i], run.item_rows[j]))) {
        return Value::list();
      }
    }
  }
  return out.take();
}

}  // namespace

Value f_ex_from_rows(const Value& ctx, const Value& query, const Value& environment) {
  int64_t width = int64_t(list_items(query, bound::query_record::kRangeTable).size());
  Value current = Value::list({f_ex_blank_row(width)});
  std::vector<Pending> pending = pending_of_query(query);
  std::vector<int64_t> joined;
  bool first = true;
  // EXPLAIN ANALYZE: the rows reaching each item's step and those left
  // after its conditions; the last item's count waits for the conditions
  // that run at the end.
  bool counting = counted(query);
  size_t step = 0, last_position = 0;
  int64_t last_in = 0;
  // EXPLAIN ANALYZE counts the items as written. The sides of a CROSS JOIN
  // keep their order.
  std::vector<bool> held, sides;
  const rt::ValueList items =
      counting ? list_items(query, bound::query_record::kFrom) : cross_join_sides(query, held, sides);
  held.resize(items.size(), false);
  sides.resize(items.size(), false);
  std::vector<size_t> order;
  if (std::find(held.begin(), held.end(), true) == held.end()) {
    order = join_order(query, items, pending);
  } else {
    for (size_t i = 0; i < items.size(); ++i) order.push_back(i);
  }
  const std::vector<Pending> none;
  for (size_t position : order) {
    const Value& item = items[position];
    bool hold = held[position], side = sides[position];
    std::vector<int64_t> entries = entry_set(item);
    Value rows;
    int64_t rows_in = -1;
    if (f_ex_item_lateral(query, item) &&
        !(rows = f_ex_lateral_hash_rows(ctx, query, environment, item, current)).is_null()) {
      if (f_ex_failed(ctx)) return Value::list();
    } else if (f_ex_item_lateral(query, item) && !hold &&
               !(rows = grouped_lateral(ctx, query, environment, item, current, pending, joined)).is_null()) {
      if (f_ex_failed(ctx)) return Value::list();
    } else if (f_ex_item_lateral(query, item)) {
      RowSink out(ctx);
      for (const Value& c : record_items(current)) {
        // The item's rows for one row live only until merged: what they
        // charged is given back, and the merged rows charge their own.
        Value item_rows;
        {
          MemoryScope scope(ctx);
          item_rows = f_ex_join_rows(ctx, query, environment, item, c);
        }
        for (const Value& r : record_items(item_rows)) {
          if (!out.push(f_ex_merge_rows(c, r))) return Value::list();
        }
        if (f_ex_failed(ctx)) return Value::list();
      }
      rows = out.take();
    } else {
      bool pushed = false;
      if (first && !hold && text_is(get(item, tree::kTagSlot), bound::from_rte::kTag)) {
        Value now = Value::list();
        std::vector<Pending> later;
        for (Pending& p : pending) {
          if (ready(p, entries)) {
            now.items().push_back(p.expression);
          } else {
            later.push_back(std::move(p));
          }
        }
        pending.swap(later);
        if (!now.items().empty()) {
          int64_t entry = int_at(item, bound::from_rte::kIndex);
          int64_t scanned = counting ? scanned_rows(query, entry) : 0;
          rows = f_ex_scan_where(ctx, query, environment, entry, width, now);
          if (counting) rows_in = scanned_rows(query, entry) - scanned;
          pushed = true;
        }
      }
      if (!first && !side && is_catalogue(query, item) &&
          record_items(current).size() <= executor_limits::kKeyedCatalogueRows) {
        rows = keyed_catalogue(ctx, query, current, item, pending, joined, environment);
        pushed = !rows.is_null();
      }
      if (!pushed) rows = f_ex_join_rows(ctx, query, environment, item, Value());
      if (f_ex_failed(ctx)) return Value::list();
      bool hashed = false;
      if (!first && !pushed) {
        rows = cross(ctx, query, item, current, rows, side ? none : pending, joined, environment, hashed);
      }
      if (hashed) count_hashed_item(query, position);
    }
    if (f_ex_failed(ctx)) return Value::list();
    if (rows_in < 0) rows_in = int64_t(record_items(rows).size());
    joined.insert(joined.end(), entries.begin(), entries.end());
    std::vector<Pending> left;
    for (Pending& p : pending) {
      if (!hold && ready(p, joined)) {
        rows = f_ex_filter_rows(ctx, rows, p.expression, environment);
        if (f_ex_failed(ctx)) return Value::list();
      } else {
        left.push_back(std::move(p));
      }
    }
    pending.swap(left);
    current = rows;
    first = false;
    if (counting && step + 1 < items.size()) {
      count_item(query, position, rows_in, int64_t(record_items(rows).size()));
    }
    last_in = rows_in;
    last_position = position;
    ++step;
  }
  for (const Pending& p : pending) {
    current = f_ex_filter_rows(ctx, current, p.expression, environment);
    if (f_ex_failed(ctx)) return Value::list();
  }
  if (counting && step > 0) count_item(query, last_position, last_in, int64_t(record_items(current).size()));
  return current;
}

}  // namespace pg_library
