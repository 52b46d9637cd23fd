// Subquery expressions: EXISTS, scalar, ARRAY, IN and row subqueries. The
// subquery runs in the executor (its re-entry f_ex_run_query) with the
// current environment as its parent, so a correlated
// subquery reads the outer row, and each evaluation runs it to the end
// before anything else of the node is looked at. A subquery that reads no
// column of an enclosing query gives the same rows for every outer row: a
// plan run keeps them after the first evaluation (ctx slot once), as an
// initial plan would. A correlated EXISTS or IN that reads the outer row
// only through equalities of its own columns with the outer row's values
// (its hashed form) runs once without them after a few outer rows, and each
// later row probes the key values it found: an EXISTS a hash table of their
// encodings, an IN the same of their encodings and of each key's values
// and whether a null is among them, as
// PostgreSQL's hashed SubPlan and semi-join do: an outer key that is null
// matches no row.
#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/expressions/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/speed.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pg_library::expr {
namespace {

using rt::Value;

constexpr std::string_view kTooManyRows = "more than one row returned by a subquery used as an expression";

const Value& first_value(const Value& row) {
  static const Value kNull;
  const rt::ValueList& values = record_items(row);
  return values.empty() ? kNull : values.front();
}

// A subquery value converted to the comparison type; false after recording
// the failed conversion.
bool to_comparison_type(const Value& ctx, Value& v, const Value& from, const Value& to) {
  if (v.is_null() || small(from) == small(to)) return true;
  v = ex_convert(ctx, v, from, to, false);
  return !f_ex_failed(ctx);
}

const Value& column_type(const Value& query, size_t i) {
  static const Value kNone = Value::integer(0);
  const rt::ValueList& types = record_items(bound::query_record::types(query));
  return i < types.size() ? types[i] : kNone;
}

// One subquery row (null: no row) against the row's values.
Value rowsub_cmp(const Value& ctx, const Value& node, const rt::ValueList& values, const Value& row) {
  std::string_view op = rt::r_text(bound::sublink::op(node)).text_view();
  const rt::ValueList& types = record_items(bound::sublink::comparison_type(node));
  const Value& query = bound::sublink::query(node);
  bool equality = op == "=" || op == "<>";
  bool saw_null = false;
  for (size_t i = 0; i < values.size(); ++i) {
    Value right = row.is_null() ? Value() : (i < record_items(row).size() ? row.items()[i] : Value());
    if (values[i].is_null() || right.is_null()) {
      if (!equality) return Value();
      saw_null = true;
      continue;
    }
    if (!to_comparison_type(ctx, right, column_type(query, i), types[i])) return Value();
    int c = ex_compare_values(ctx, types[i], values[i], right);
    if (f_ex_failed(ctx)) return Value();
    if (c != 0) return boolean(equality ? op == "<>" : f_ex_cmp_result(op, c));
  }
  if (saw_null) return Value();
  return boolean(op == "=" || op == "<=" || op == ">=");
}

// The operand row is evaluated only when the subquery gives a row: over
// none a comparison with the row is null, ANY false and ALL true.
Value eval_rowsub(const Value& ctx, const Value& node, const Value& rows, const Value& env, int depth) {
  const rt::ValueList& result = record_items(rows);
  std::string_view combination = rt::r_text(bound::sublink::combination(node)).text_view();
  bool target = combination == "any";
  bool negated = rt::truth(bound::sublink::negated(node));
  if (result.empty()) return combination == "scalar" ? Value() : boolean(negated ? target : !target);
  rt::ValueList values;
  for (const Value& item : record_items(bound::sublink::operand(node))) values.push_back(eval(ctx, item, env, depth));
  if (f_ex_failed(ctx)) return Value();
  if (combination == "scalar") {
    if (result.size() > 1) {
      fail(ctx, "21000", kTooManyRows);
      return Value();
    }
    return rowsub_cmp(ctx, node, values, result.front());
  }
  bool saw_null = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : result) {
    budget.spend();
    Value r = rowsub_cmp(ctx, node, values, row);
    if (f_ex_failed(ctx)) return Value();
    if (r.is_null()) saw_null = true;
    else if (r.as_bool() == target) return boolean(target != negated);
  }
  if (saw_null) return Value();
  return boolean(negated ? target : !target);
}

// Over no rows IN is false and NOT IN true without the operand, which
// PostgreSQL compares row by row: it is evaluated only when a row comes.
Value eval_in_sub(const Value& ctx, const Value& node, const Value& rows, const Value& env, int depth) {
  const rt::ValueList& result = record_items(rows);
  bool negated = rt::truth(bound::sublink::negated(node));
  if (result.empty()) return boolean(negated);
  Value left = eval(ctx, bound::sublink::operand(node), env, depth);
  if (left.is_null()) return Value();
  const Value& type = bound::sublink::comparison_type(node);
  const Value& from = column_type(bound::sublink::query(node), 0);
  bool found = false, saw_null = false;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : result) {
    budget.spend();
    Value v = first_value(row);
    if (v.is_null()) {
      saw_null = true;
      continue;
    }
    if (!to_comparison_type(ctx, v, from, type)) return Value();
    if (ex_compare_values(ctx, type, left, v) == 0) found = true;
    if (f_ex_failed(ctx)) return Value();
  }
  return f_ex_in_result(found, saw_null, negated);
}

// The index of a plan run's kept entries: the position of each node's first
// entry, by the node's list, over the entries up to `covered`; those
// appended since are taken in at the next find. Open addressing over a
// power of two slots, at most half full: a statement's subqueries are found
// once per row each.
struct OnceIndex final : rt::HostObject {
  struct Slot {
    const rt::ValueList* key = nullptr;
    size_t at = 0;
  };
  std::vector<Slot> slots = std::vector<Slot>(16);
  size_t count = 0;
  size_t covered = 1;

  size_t home(const rt::ValueList* key) const {
    uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (slots.size() - 1);
  }
  const Slot* find(const rt::ValueList* key) const {
    for (size_t i = home(key);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i].key == key) return &slots[i];
      if (slots[i].key == nullptr) return nullptr;
    }
  }
  // Keeps the first position of a key.
  void add(const rt::ValueList* key, size_t at) {
    if (2 * (count + 1) > slots.size()) {
      std::vector<Slot> old(slots.size() * 2);
      old.swap(slots);
      count = 0;
      for (const Slot& s : old) {
        if (s.key != nullptr) add(s.key, s.at);
      }
    }
    size_t i = home(key);
    for (; slots[i].key != nullptr; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i].key == key) return;
    }
    slots[i] = {key, at};
    ++count;
  }
};

// The kept entry [node, rows, IN probe] of this plan run for the node (rows
// null: the subquery reads an enclosing row), made on the first evaluation;
// null outside a plan run.
Value* kept_entry(const Value& ctx, const Value& node, const Value& query) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null()) return nullptr;
  rt::ValueList& entries = f_ex_once_entries(slot);
  int64_t at = f_ex_once_find(entries, node);
  if (at >= 0) return &entries[size_t(at)];
  Value rows = f_ex_reads_enclosing(query) ? Value() : Value::boolean(false);
  entries.push_back(Value::list({node, std::move(rows), Value()}));
  return &entries.back();
}

Value* kept_entry(const Value& ctx, const Value& node) { return kept_entry(ctx, node, bound::sublink::query(node)); }

// The distinct key encodings an EXISTS or IN probes, in an open-addressed table
// (a power of two of slots, at most half full, linear probing), so that a
// probe reads one slot run instead of a binary search's scattered keys.
// Keys that are all one word under one tag (an integer's 'i' or a float's
// 'f' and its rank's eight bytes) are held as the words themselves, kEmpty
// marking a free slot (no native integer or float rank is kEmpty), so that
// a probe reads one cell run; eight consecutive integers share a line of
// cells. Other keys are slots of [top 32 bits of the hash, key number + 1]
// with the keys beside them, end to end in one buffer.
struct ExistsKeys final : rt::HostObject {
  static constexpr int64_t kEmpty = INT64_MIN;
  bool integers = true;  // the keys are words under word_tag
  char word_tag = 'i';
  std::vector<int64_t> cells;  // integers: the keys and kEmpty
  std::vector<uint64_t> slots;  // other keys
  std::string bytes;  // the other keys' bytes
  std::vector<size_t> ends = {0};  // where each key starts, then the last's end
  // Filling millions of keys is long: the fills and the adds probe.
  rt::Budget probes = rt::Budget::unbounded();

  std::string_view key_at(uint32_t number) const {
    return std::string_view(bytes).substr(ends[number], ends[number + 1] - ends[number]);
  }
  // Room for `n` keys of `size` bytes in all.
  void reserve(size_t n, size_t size) {
    slots.clear();
    rt::grow_probing(slots, capacity_for(n), uint64_t(0), probes);
    ends.reserve(n + 1);
    bytes.reserve(size);
  }

  // Eight consecutive integers share a cache line of cells, so that keys
  // probed in order (a scan's serial column) mostly hit a line just read;
  // the lines themselves are spread by a mixed hash.
  static uint64_t mix(int64_t n) {
    uint64_t h = uint64_t(n >> 3) * 0x9e3779b97f4a7c15ULL;
    return ((h ^ (h >> 29)) << 3) | uint64_t(n & 7);
  }
  // Float ranks mostly end in zero bits: their cells are spread by every bit.
  static uint64_t spread(int64_t n) {
    uint64_t h = uint64_t(n);
    h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
    h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
  }
  uint64_t cell_hash(int64_t n) const { return word_tag == 'i' ? mix(n) : spread(n); }
  static size_t capacity_for(size_t n) {
    size_t c = 8;
    while (c < 2 * n) c *= 2;
    return c;
  }
  static bool word_key(std::string_view key, char tag, int64_t& n) {
    if (key.size() != 1 + sizeof n || key[0] != tag) return false;
    std::memcpy(&n, key.data() + 1, sizeof n);
    return true;
  }
  // A fresh table of cells for `n` integers.
  void reserve_cells(size_t n) {
    cells.clear();
    rt::grow_probing(cells, capacity_for(n), kEmpty, probes);
  }
  void add_integer(int64_t n) {
    probes.spend();
    const size_t mask = cells.size() - 1;
    for (size_t at = cell_hash(n) & mask;; at = (at + 1) & mask) {
      if (cells[at] == n) return;
      if (cells[at] == kEmpty) {
        cells[at] = n;
        return;
      }
    }
  }
  // Adds a key to a table reserved for it.
  void add_key(std::string_view key) {
    probes.spend();
    const size_t mask = slots.size() - 1;
    uint64_t h = rt::speed::hash_bytes(key);
    for (size_t at = h & mask;; at = (at + 1) & mask) {
      uint64_t s = slots[at];
      if (s == 0) {
        bytes.append(key);
        ends.push_back(bytes.size());
        slots[at] = (h >> 32 << 32) | uint64_t(ends.size() - 1);
        return;
      }
      if (s >> 32 == h >> 32 && key_at(uint32_t(s) - 1) == key) return;
    }
  }
  // Holds every key of `pending` as a word when each is one under the
  // same tag; false (nothing added) otherwise.
  template <class Pending>
  bool add_words(const Pending& pending) {
    const size_t n = pending.count();
    if (n == 0 || pending.key(0).empty()) return false;
    const char tag = pending.key(0)[0];
    if (tag != 'i' && tag != 'f') return false;
    int64_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      probes.spend();
      if (!word_key(pending.key(i), tag, w) || w == kEmpty) return false;
    }
    integers = true;
    word_tag = tag;
    reserve_cells(n);
    for (size_t i = 0; i < n; ++i) {
      word_key(pending.key(i), tag, w);
      add_integer(w);
    }
    return true;
  }
  // Adds every key of `pending` (PendingKeys) to the empty table.
  template <class Pending>
  void add_keys(const Pending& pending) {
    if (add_words(pending)) return;
    integers = false;
    reserve(pending.count(), pending.bytes.size());
    for (size_t i = 0; i < pending.count(); ++i) add_key(pending.key(i));
  }
  bool contains(std::string_view key) const {
    if (integers) {
      int64_t n = 0;
      if (!word_key(key, word_tag, n) || n == kEmpty) return false;
      const size_t mask = cells.size() - 1;
      for (size_t at = cell_hash(n) & mask;; at = (at + 1) & mask) {
        if (cells[at] == n) return true;
        if (cells[at] == kEmpty) return false;
      }
    }
    const size_t mask = slots.size() - 1;
    uint64_t h = rt::speed::hash_bytes(key);
    for (size_t at = h & mask;; at = (at + 1) & mask) {
      uint64_t s = slots[at];
      if (s == 0) return false;
      if (s >> 32 == h >> 32 && key_at(uint32_t(s) - 1) == key) return true;
    }
  }
};

// Whether the node yields values of the type, as the type's key encoding
// reads them: a float's rank depends on its width, and a numeric's
// encoding is not an integer's.
bool yields(const Value& node, const Value& type) {
  const Value& t = rt::item_at(node, bound::const_node::kType);
  return t.is_native() && type.is_native() && t.as_native() == type.as_native();
}

// Whether equal values of the type always have one encoding, whichever of
// the node and the values compared it is read from.
bool keyed_by_encoding(const Value& node, const Value& type) {
  if (!ex_typed_key_type(type)) return false;
  int64_t t = small(type);
  bool typed = t == oid::kFloat4 || t == oid::kFloat8 || t == oid::kNumeric;
  return !typed || yields(node, type);
}

// Keys encoded end to end before a table is sized for them: a key is
// appended to `bytes`, then ended, or dropped.
struct PendingKeys {
  std::string bytes;
  std::vector<size_t> ends = {0};
  void end_key() { ends.push_back(bytes.size()); }
  void drop_key() { bytes.resize(ends.back()); }
  size_t count() const { return ends.size() - 1; }
  std::string_view key(size_t i) const { return std::string_view(bytes).substr(ends[i], ends[i + 1] - ends[i]); }
};

// An IN list probed by many rows: its values converted to the comparison
// type, [values, saw null, set]. For a type whose values' equality is that
// of their encodings (keyed_by_encoding for the operand) the values are
// kept as they come and the set holds their encodings, so that a probe is
// one hash lookup; otherwise, or when `sorted`, they are sorted by the
// type's order, so that each probe is a binary search with the same
// comparison a scan would make.
Value make_in_probe(const Value& ctx, const Value& node, const Value& rows, bool sorted = false) {
  const Value& type = bound::sublink::comparison_type(node);
  const Value& from = column_type(bound::sublink::query(node), 0);
  rt::ValueList values;
  values.reserve(record_items(rows).size());
  bool saw_null = false;
  bool encoded = keyed_by_encoding(bound::sublink::operand(node), type);
  // Integers, dates and times that are all native sort by their words.
  bool natives = type.is_native() && f_ty_compares_as_integer(type.as_native());
  PendingKeys keys;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    budget.spend();
    Value v = first_value(row);
    if (v.is_null()) {
      saw_null = true;
      continue;
    }
    if (!to_comparison_type(ctx, v, from, type)) return Value();
    natives = natives && v.is_native();
    if (encoded) {
      encoded = ex_encode_typed_key(keys.bytes, v, type);
      keys.end_key();
    }
    values.push_back(std::move(v));
  }
  Value holder;
  if (encoded && !sorted) {
    auto* set = new ExistsKeys;
    holder = Value::host(set);
    set->add_keys(keys);
  } else {
    // Each comparison probes: the sort of millions of values is long.
    if (natives) {
      std::sort(values.begin(), values.end(), [&](const Value& a, const Value& b) {
        budget.spend();
        return a.as_native() < b.as_native();
      });
    } else {
      std::sort(values.begin(), values.end(), [&](const Value& a, const Value& b) {
        budget.spend();
        return !f_ex_failed(ctx) && ex_compare_values(ctx, type, a, b) < 0;
      });
    }
    if (f_ex_failed(ctx)) return Value();
  }
  return Value::list({Value::list(std::move(values)), Value::boolean(saw_null), holder});
}

Value probe_in(const Value& ctx, const Value& node, const Value& probe, const Value& left) {
  const Value& type = bound::sublink::comparison_type(node);
  const rt::ValueList& values = record_items(in_probe::values(probe));
  bool found = false;
  std::string key;
  if (const ExistsKeys* set = rt::host_as<ExistsKeys>(in_probe::set(probe))) {
    if (ex_encode_typed_key(key, left, type)) {
      found = set->contains(key);
    } else {
      for (size_t i = 0; i < values.size() && !found && !f_ex_failed(ctx); ++i) {
        found = ex_compare_values(ctx, type, left, values[i]) == 0;
      }
    }
  } else {
    auto at = std::lower_bound(values.begin(), values.end(), left, [&](const Value& a, const Value& b) {
      return !f_ex_failed(ctx) && ex_compare_values(ctx, type, a, b) < 0;
    });
    found = at != values.end() && !f_ex_failed(ctx) && ex_compare_values(ctx, type, *at, left) == 0;
  }
  if (f_ex_failed(ctx)) return Value();
  return f_ex_in_result(found, rt::truth(in_probe::saw_null(probe)), rt::truth(bound::sublink::negated(node)));
}

Value subquery_rows(const Value& ctx, const Value& node, const Value& env) {
  Value* kept = kept_entry(ctx, node);
  if (kept != nullptr && get(*kept, once_entry::kRows).is_list()) return get(*kept, once_entry::kRows);
  bool keep = kept != nullptr && !get(*kept, once_entry::kRows).is_null();
  Value rows = f_ex_run_query(ctx, bound::sublink::query(node), env);
  if (f_ex_failed(ctx)) return Value();
  // Found again: the list may have grown while the subquery ran its own.
  if (keep) put(*kept_entry(ctx, node), once_entry::kRows, rows);
  return rows;
}

// EXISTS needs one row: where the subquery's rows stream, only the first is
// made (an endless recursion under it ends there). A subquery run once per
// statement keeps that row, all its EXISTS reads. False when they do not
// stream or the statement holds its rows already.
bool first_row(const Value& ctx, const Value& node, const Value& env, Value& found) {
  Value* kept = kept_entry(ctx, node);
  if (kept != nullptr && get(*kept, once_entry::kRows).is_list()) return false;
  bool keep = kept != nullptr && !get(*kept, once_entry::kRows).is_null();
  if (!f_ex_first_row(ctx, bound::sublink::query(node), env, found)) return false;
  if (keep && !f_ex_failed(ctx)) {
    put(*kept_entry(ctx, node), once_entry::kRows, found.is_null() ? Value::list() : Value::list({found}));
  }
  return true;
}

bool tag_is(const Value& v, std::string_view tag) {
  return v.is_list() && !v.items().empty() && v.items().front().is_text() && v.items().front().text_view() == tag;
}

int64_t levels_of(const Value& node) {
  const Value* levels = &bound::agg::levels_up(node);
  if (tag_is(node, bound::var::kTag)) levels = &bound::var::levels_up(node);
  if (tag_is(node, bound::wholerow::kTag)) levels = &bound::wholerow::levels_up(node);
  return levels->is_native() ? levels->as_native() : 0;
}

// Whether the tree (a query when is_query, else an expression of the query
// it sits in) reads a row of a query around that one.
bool reads_outside(const Value& root, bool is_query) {
  return f_ex_walk_levels(root, is_query, [](const Value& node, int64_t depth) { return levels_of(node) > depth; });
}

// A call whose value may differ between two evaluations: running the
// subquery once would then change how often it is made.
bool volatile_call(const Value& root) {
  std::vector<Value> stack{root};
  rt::Budget budget = rt::Budget::unbounded();
  while (!stack.empty()) {
    budget.spend();
    Value n = std::move(stack.back());
    stack.pop_back();
    if (tag_is(n, bound::ufunc::kTag)) return true;
    if (tag_is(n, bound::func::kTag) && bound::func::name(n).is_text() &&
        f_ex_volatile_key(bound::func::name(n).text_view())) {
      return true;
    }
    f_ex_operands(n, stack);
  }
  return false;
}

// Whether the expression reads a row of its own query level.
bool reads_own(const Value& expression) {
  return f_ex_walk_levels(expression, false,
                          [](const Value& node, int64_t depth) { return levels_of(node) == depth; });
}

// An own column, or an expression of the enclosing rows alone.
bool key_side(const Value& v, bool own) {
  if (own) return tag_is(v, bound::var::kTag) && levels_of(v) == 0;
  return reads_outside(v, false) && !reads_own(v) && !volatile_call(v);
}

// A copy of an EXISTS's condition on its own and enclosing rows in which
// each own column reads the column of the one entry of a row of values
// instead, the column's read appended to `reads` at its first use; null
// when it holds what that cannot stand for: a subquery, a whole row or a
// system column of its own.
Value residual_over_reads(const Value& condition, Value& reads) {
  // Looked at before it is copied: a subquery's record holds the plan
  // run's caches, which are not copied.
  std::vector<Value> stack{condition};
  rt::Budget look = rt::Budget::unbounded();
  while (!stack.empty()) {
    look.spend();
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::sublink::kTag) || tag_is(top, bound::quant::kTag)) return Value();
    if (tag_is(top, bound::wholerow::kTag) && levels_of(top) == 0) return Value();
    if (tag_is(top, bound::var::kTag) && levels_of(top) == 0 &&
        (record_items(top).size() < bound::var::kSize || small(bound::var::column(top)) < 0)) {
      return Value();
    }
    f_ex_operands(top, stack);
  }
  Value copy = rt::message_copy(condition);
  stack.push_back(copy);
  // A node shared inside the copy is rewritten once.
  std::unordered_set<const void*> rewritten;
  rt::Budget budget = rt::Budget::unbounded();
  while (!stack.empty()) {
    budget.spend();
    Value top = std::move(stack.back());
    stack.pop_back();
    if (top.object() != nullptr && !rewritten.insert(top.object()).second) continue;
    if (tag_is(top, bound::var::kTag) && levels_of(top) == 0) {
      rt::ValueList& read = reads.items();
      size_t at = 0;
      while (at < read.size() && !(rt::eq(bound::var::rte(read[at]), bound::var::rte(top)) &&
                                   rt::eq(bound::var::column(read[at]), bound::var::column(top)) &&
                                   rt::eq(bound::var::from_table(read[at]), bound::var::from_table(top)))) {
        ++at;
      }
      if (at == read.size()) read.push_back(Value::list(rt::ValueList(record_items(top))));
      rt::ValueList& slots = top.items();
      slots[bound::var::kRte] = Value::integer(0);
      slots[bound::var::kColumn] = Value::integer(int64_t(at));
      slots[bound::var::kFromTable] = Value::boolean(false);
      continue;
    }
    f_ex_operands(top, stack);
  }
  return copy;
}

// A correlated subquery's rows by the values of the enclosing columns it
// reads, kept for this plan run: a subquery whose rows follow from those
// values alone (no volatile call, FROM function, WITH query, aggregate of
// an enclosing query or work table) runs once per distinct tuple of them.
// Values are told apart by their encoding: equal numbers of two scales are
// two keys. Where few tuples repeat, the memo is dropped.
// An IN sublink met again with kept rows probes their sorted values (as a
// subquery that reads no enclosing row does), made at the second meeting
// and kept beside the rows for the sublink it was made for.
struct SubqueryMemo final : rt::HostObject {
  bool usable = false;
  std::vector<Value> reads;  // the enclosing columns, as the sublink's level reads them
  std::unordered_map<std::string, Value> rows;
  Value probed_node;  // the IN sublink whose probes `probes` holds
  std::unordered_map<std::string, Value> probes;
  size_t held = 0;
  int64_t lookups = 0, hits = 0;
};

// A node that makes a tree's values depend on more than the rows the walk
// finds it reading: a volatile built-in, a user routine, a FROM function,
// an aggregate of an enclosing query, a WITH query, whose columns count
// their levels from where it is written, not from where it is read, or a
// plain FROM subquery that reads enclosing rows: it runs in the
// environment around the query that holds it, one level further out than
// the walk counts.
bool beyond_reads(const Value& n, int64_t depth) {
  namespace rte = bound::range_table_entry;
  if (tag_is(n, bound::ufunc::kTag)) return true;
  if (tag_is(n, bound::func::kTag)) {
    return bound::func::name(n).is_text() && f_ex_volatile_key(bound::func::name(n).text_view());
  }
  if (n.is_list() && n.items().size() == rte::kLongSize && rte::kind(n).is_text()) return true;
  if (n.is_list() && n.items().size() == rte::kSize && rte::kind(n).is_text()) {
    std::string_view kind = rte::kind(n).text_view();
    return kind == "func" || (kind == "sub" && f_ex_reads_enclosing(rte::payload(n)));
  }
  return tag_is(n, bound::agg::kTag) && n.items().size() > bound::agg::kLevelsUp && levels_of(n) > depth;
}

// A LATERAL subquery that reads no enclosing row at all is kept under the
// empty tuple.
bool memo_usable(const Value& query, std::vector<Value>& reads) {
  namespace qr = bound::query_record;
  OuterReads outside = f_ex_outer_reads(query);
  if (record_items(query).size() != qr::kSize || !qr::explain_counters(query).is_null() ||
      (qr::lock_targets(query).is_list() && !qr::lock_targets(query).items().empty()) ||
      outside == OuterReads::kWorkTable) {
    return false;
  }
  std::vector<std::string> seen;
  bool refused = f_ex_walk_nodes(query, true, [&](const Value& n, int64_t depth) {
    if (beyond_reads(n, depth)) return true;
    bool column = tag_is(n, bound::var::kTag), whole = tag_is(n, bound::wholerow::kTag);
    if (!column && !whole) return false;
    if (n.items().size() <= (column ? bound::var::kLevelsUp : bound::wholerow::kLevelsUp)) return false;
    int64_t up = levels_of(n) - depth - 1;
    if (up < 0) return false;
    // The read as the sublink's own level makes it: its level counted from there.
    if (column) {
      std::string at = std::to_string(up) + "." + std::to_string(small(bound::var::rte(n))) + "." +
                       std::to_string(small(bound::var::column(n))) + (rt::truth(bound::var::from_table(n)) ? "t" : "");
      if (std::find(seen.begin(), seen.end(), at) != seen.end()) return false;
      seen.push_back(std::move(at));
    }
    rt::ValueList slots(n.items());
    slots[column ? bound::var::kLevelsUp : bound::wholerow::kLevelsUp] = Value::integer(up);
    reads.push_back(Value::list(std::move(slots)));
    return false;
  });
  return !refused && (!reads.empty() || outside == OuterReads::kNone);
}

// The memo of this plan run for a subquery, made at its first evaluation
// (entry [query, memo, "memo"] of ctx slot once); null outside a plan run.
// `holder` keeps the memo alive while it is used.
SubqueryMemo* memo_of(const Value& ctx, const Value& query, Value& holder) {
  if (!ctx.is_list() || ctx.items().size() <= ctx::kOnce) return nullptr;
  Value& slot = ctx.items()[ctx::kOnce];
  if (slot.is_null()) return nullptr;
  rt::ValueList& entries = f_ex_once_entries(slot);
  if (int64_t at = f_ex_once_find(entries, query, "memo"); at >= 0) {
    const Value& kept = get(entries[size_t(at)], once_entry::kRows);
    if (SubqueryMemo* memo = rt::host_as<SubqueryMemo>(kept)) {
      holder = kept;
      return memo;
    }
  }
  auto* memo = new SubqueryMemo;
  holder = Value::host(memo);
  memo->usable = memo_usable(query, memo->reads);
  slot.items().push_back(Value::list({query, holder, Value::text("memo")}));
  return memo;
}

// Appends an encoding that tells apart any two values of different kind or
// content (floats by their bits); false for a value that has none.
bool append_exact(std::string& out, const Value& v) {
  auto sized = [&out](char kind, std::string_view bytes) {
    uint32_t length = uint32_t(bytes.size());
    out.push_back(kind);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(bytes);
  };
  switch (v.kind()) {
    case rt::Kind::Null:
      out.push_back('n');
      return true;
    case rt::Kind::Bool:
    case rt::Kind::Int:
    case rt::Kind::Text:
      return ex_encode_key(out, v);
    case rt::Kind::Bytes:
      sized('y', v.bytes_view());
      return true;
    case rt::Kind::Other: {
      double d = v.as_other();
      out.push_back('d');
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
      return true;
    }
    case rt::Kind::Big: {
      // A float's bit pattern is a big integer of 64 bits at most: its word.
      uint64_t word = 0;
      if (rt::to_uint64(v, word)) {
        out.push_back('u');
        out.append(reinterpret_cast<const char*>(&word), sizeof word);
        return true;
      }
      bool negative = rt::compare_integers(v, Value::integer(0)) < 0;
      sized(negative ? 'm' : 'p', rt::octets_little_endian(rt::integer_abs(v)));
      return true;
    }
    case rt::Kind::List: {
      uint32_t n = uint32_t(v.items().size());
      out.push_back('l');
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      for (const Value& item : v.items()) {
        if (!append_exact(out, item)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// One evaluation's use of the memo: the rows kept for the enclosing values
// it reads, or the place to keep the rows of its run.
class MemoLookup {
 public:
  MemoLookup(const Value& ctx, const Value& query, const Value& env, int depth) {
    memo_ = memo_of(ctx, query, holder_);
    if (memo_ == nullptr || !memo_->usable) {
      memo_ = nullptr;
      return;
    }
    for (const Value& read : memo_->reads) {
      if (!append_exact(key_, eval(ctx, read, env, depth))) {
        memo_ = nullptr;
        return;
      }
    }
  }
  bool found(Value& rows) {
    if (memo_ == nullptr) return false;
    ++memo_->lookups;
    auto at = memo_->rows.find(key_);
    if (at != memo_->rows.end()) {
      ++memo_->hits;
      rows = at->second;
      return true;
    }
    if (memo_->lookups >= expr_limits::kMemoTrial && memo_->hits * expr_limits::kMemoHitShare < memo_->lookups) {
      memo_->usable = false;
      memo_->rows.clear();
      memo_ = nullptr;
    }
    return false;
  }
  // The IN probe of the rows found for this key, made on first asking;
  // null after an error.
  Value in_probe(const Value& ctx, const Value& node, const Value& rows) {
    if (memo_ == nullptr || !memo_->usable) return make_in_probe(ctx, node, rows);
    if (!memo_->probed_node.same(node)) {
      memo_->probes.clear();
      memo_->probed_node = node;
    }
    auto at = memo_->probes.find(key_);
    if (at != memo_->probes.end()) return at->second;
    Value probe = make_in_probe(ctx, node, rows);
    if (!probe.is_null()) memo_->probes.emplace(key_, probe);
    return probe;
  }
  void keep(const Value& rows) {
    if (memo_ == nullptr || !memo_->usable) return;
    size_t n = record_items(rows).size();
    if (memo_->held + n > expr_limits::kMemoRows) return;
    memo_->held += n;
    memo_->rows.emplace(std::move(key_), rows);
  }

 private:
  Value holder_;
  SubqueryMemo* memo_ = nullptr;
  std::string key_;
};

// Whether the query's shape lets its WHERE alone decide whether it has rows.
bool plain_rows(const Value& q) {
  namespace qr = bound::query_record;
  auto empty = [](const Value& v) { return v.is_null() || (v.is_list() && v.items().empty()); };
  if (record_items(q).size() != qr::kSize) return false;
  if (!empty(qr::set_operation(q)) || !empty(qr::group_by(q)) || !empty(qr::aggregates(q)) ||
      rt::truth(qr::grouped(q)) || !qr::having(q).is_null() || !qr::limit(q).is_null() ||
      !qr::offset(q).is_null() || !empty(qr::srf_calls(q)) || !empty(qr::lock_targets(q)) ||
      !qr::values_rows(q).is_null()) {
    return false;
  }
  // A FROM subquery that reads enclosing rows would be run once for all.
  for (const Value& entry : record_items(qr::range_table(q))) {
    const Value& kind = bound::range_table_entry::kind(entry);
    if (!kind.is_text() || (kind.text_view() != "table" && kind.text_view() != "sub")) return false;
    if (kind.text_view() == "sub" && f_ex_reads_enclosing(bound::range_table_entry::payload(entry))) return false;
  }
  for (const Value& item : record_items(qr::from(q))) {
    if (tag_is(item, bound::from_join::kTag)) return false;
  }
  return true;
}

// Whether an access path's keys or bounds read an enclosing row. Its index
// and relation records (every entry and row of the table) are not walked.
bool path_reads_outside(const Value& path) {
  namespace ap = bound::access_path;
  const rt::ValueList& slots = record_items(path);
  if (slots.size() < ap::kSize) return reads_outside(path, false);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i != ap::kIndex && i != ap::kRelation && reads_outside(slots[i], false)) return true;
  }
  return false;
}

// The range table with the access paths that read an enclosing row (built
// from the equalities left out) dropped: those entries are scanned whole.
Value uncorrelated_range_table(const Value& range_table) {
  rt::ValueList entries;
  for (const Value& entry : record_items(range_table)) {
    const Value& path = bound::range_table_entry::access_path(entry);
    if (!path.is_list() || !path_reads_outside(path)) {
      entries.push_back(entry);
      continue;
    }
    rt::ValueList slots(record_items(entry));
    slots[bound::range_table_entry::kAccessPath] = Value();
    entries.push_back(Value::list(std::move(slots)));
  }
  return Value::list(std::move(entries));
}

// An EXISTS's rows by key, for a form with a residual: under each key's
// encoding, the values the residual reads of each of its rows.
struct ResidualRows final : rt::HostObject {
  std::unordered_map<std::string, std::vector<Value>> rows;
  // Spent at each row tested: a key of many rows may be tested at every
  // outer row, so the probes are counted across them.
  mutable rt::Budget tested = rt::Budget::unbounded();
};

// The residual rows of the form's query rows, rows with a null key left
// out: an empty list for none, null when a key value has no encoding.
Value residual_rows(const Value& ctx, const Value& form, const Value& env) {
  Value rows = f_ex_run_query(ctx, hashed_form::query(form), env);
  if (f_ex_failed(ctx)) return Value();
  const size_t n = record_items(hashed_form::outer_keys(form)).size();
  const rt::ValueList& types = record_items(hashed_form::types(form));
  auto* set = new ResidualRows;
  Value holder = Value::host(set);
  std::string key;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    budget.spend();
    const rt::ValueList& values = record_items(row);
    if (values.size() < n || types.size() < n) return Value();
    key.clear();
    bool null = false;
    for (size_t i = 0; i < n && !null; ++i) {
      null = values[i].is_null();
      if (!null && !ex_encode_typed_key(key, values[i], types[i])) return Value();
    }
    if (!null) set->rows[key].push_back(Value::list(rt::ValueList(values.begin() + ptrdiff_t(n), values.end())));
  }
  release_probing(rows);
  return set->rows.empty() ? Value::list() : holder;
}

// The EXISTS keys of the form's query rows, rows with a null left out: an
// empty list for none, null when a value has no encoding.
Value exists_keys(const Value& ctx, const Value& form, const Value& env) {
  Value rows = f_ex_run_query(ctx, hashed_form::query(form), env);
  if (f_ex_failed(ctx)) return Value();
  size_t n = record_items(hashed_form::outer_keys(form)).size();
  const rt::ValueList& list = record_items(rows);
  const rt::ValueList& types = record_items(hashed_form::types(form));
  PendingKeys encoded;
  std::vector<int64_t> integers;
  // A float's bits are not its key: only integer-like keys are held as integers.
  bool all_integers = n == 1 && !types.empty() && small(types[0]) != oid::kFloat4 && small(types[0]) != oid::kFloat8;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : list) {
    budget.spend();
    const rt::ValueList& values = record_items(row);
    if (all_integers && !values.empty() && (values[0].is_null() || values[0].is_native())) {
      if (!values[0].is_null()) integers.push_back(values[0].as_native());
      continue;
    }
    if (all_integers) {
      // Not integers after all: the ones so far join the other keys.
      all_integers = false;
      for (int64_t k : integers) {
        ex_encode_key(encoded.bytes, Value::integer(k));
        encoded.end_key();
      }
      integers.clear();
    }
    bool null = false;
    for (size_t i = 0; i < n && i < values.size(); ++i) {
      if (values[i].is_null()) null = true;
      else if (i >= types.size() || !ex_encode_typed_key(encoded.bytes, values[i], types[i])) return Value();
    }
    if (null) encoded.drop_key();
    else encoded.end_key();
  }
  // The form's rows go between pause points once keyed: at millions of
  // rows each is a cache miss of its own.
  release_probing(rows);
  if (integers.empty() && encoded.count() == 0) return Value::list();
  auto* set = new ExistsKeys;
  Value holder = Value::host(set);
  set->integers = all_integers;
  if (all_integers) {
    set->reserve_cells(integers.size());
    for (int64_t k : integers) {
      if (k != ExistsKeys::kEmpty) set->add_integer(k);
    }
  } else {
    set->add_keys(encoded);
  }
  return holder;
}

// The encodings of an IN's key rows of the form's query in a hash table,
// rows with a null key left out: each key alone, marking that its group
// has rows, and the key followed by its value ('\1' and the value's
// encoding) or by a null's mark ('\0'); an empty list for no rows, null
// when a value has no encoding. Encodings end where their type says, so a
// key never reads as the start of another.
Value in_keys(const Value& ctx, const Value& form, const Value& env) {
  Value rows = f_ex_run_query(ctx, hashed_form::query(form), env);
  if (f_ex_failed(ctx)) return Value();
  size_t n = record_items(hashed_form::outer_keys(form)).size();
  // The keys' types, then the IN value's (the comparison type): the form query's output types.
  const rt::ValueList& types = record_items(bound::query_record::types(hashed_form::query(form)));
  PendingKeys keys;
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& row : record_items(rows)) {
    budget.spend();
    const rt::ValueList& values = record_items(row);
    if (values.size() <= n || types.size() <= n) return Value();
    bool null = false;
    for (size_t i = 0; i < n; ++i) {
      if (values[i].is_null()) null = true;
      else if (!ex_encode_typed_key(keys.bytes, values[i], types[i])) return Value();
    }
    if (null) {
      keys.drop_key();
      continue;
    }
    std::string key = keys.bytes.substr(keys.ends.back());
    keys.end_key();
    keys.bytes += key;
    keys.bytes.push_back(values[n].is_null() ? '\0' : '\1');
    if (!values[n].is_null() && !ex_encode_typed_key(keys.bytes, values[n], types[n])) return Value();
    keys.end_key();
  }
  release_probing(rows);
  if (keys.count() == 0) return Value::list();
  auto* set = new ExistsKeys;
  Value holder = Value::host(set);
  set->add_keys(keys);
  return holder;
}

// An EXISTS or IN evaluated through its hashed probe: false when it runs
// as a query for this outer row (no hashed form, too few rows yet, a value
// without encoding). An IN's group of values is the rows of the outer
// row's key, as the subquery run for that row would give them.
bool hashed_sublink(const Value& ctx, const Value& node, const Value& env, int depth, Value& result) {
  bool in = rt::r_text(bound::sublink::kind(node)).text_view() == "in";
  Value* kept = kept_entry(ctx, node);
  if (kept == nullptr || !get(*kept, once_entry::kRows).is_null()) return false;
  Value probe = get(*kept, once_entry::kProbe);
  if (probe.is_null()) {
    Value form = f_ex_hashed_form(node);
    probe = Value::list({form.is_null() ? Value::boolean(false) : form, Value::integer(0), Value()});
    put(*kept, once_entry::kProbe, probe);
  }
  Value form = hashed_probe::form(probe);
  if (!form.is_list()) return false;
  int64_t evaluations = small(hashed_probe::evaluations(probe)) + 1;
  put(probe, hashed_probe::kEvaluations, Value::integer(evaluations));
  // EXPLAIN ANALYZE counts an EXISTS's form query, as it shows it, from
  // the first row, and an IN's own query, which it shows, at each row.
  bool counted = !bound::query_record::explain_counters(hashed_form::query(form)).is_null();
  if (counted && in) return false;
  if (evaluations <= expr_limits::kHashedSublinkAfter && !counted) return false;
  bool negated = in && rt::truth(bound::sublink::negated(node));
  const bool residual = record_items(form).size() > hashed_form::kResidual;
  if (hashed_probe::keys(probe).is_null()) {
    Value keys = residual ? residual_rows(ctx, form, env) : in ? in_keys(ctx, form, env) : exists_keys(ctx, form, env);
    if (f_ex_failed(ctx)) {
      result = Value();
      return true;
    }
    if (keys.is_null()) {
      put(probe, hashed_probe::kForm, Value::boolean(false));
      return false;
    }
    put(probe, hashed_probe::kKeys, keys);
  }
  // An outer row whose key finds no rows: false, for NOT IN true.
  const Value& keys = hashed_probe::keys(probe);
  if (keys.is_list() && keys.items().empty()) {
    result = boolean(negated);
    return true;
  }
  // The enclosing sides read their rows one level further out than the
  // subquery's own.
  Value frame = bound::row_environment::make(Value(), env, Value());
  if (!hashed_form::filter(form).is_null()) {
    Value passed = eval(ctx, hashed_form::filter(form), frame, depth);
    if (f_ex_failed(ctx)) {
      result = Value();
      return true;
    }
    if (!passed.is_bool() || !passed.as_bool()) {
      result = boolean(negated);
      return true;
    }
  }
  std::string key;
  const rt::ValueList& types = record_items(hashed_form::types(form));
  const rt::ValueList& outer_keys = record_items(hashed_form::outer_keys(form));
  for (size_t i = 0; i < outer_keys.size(); ++i) {
    const Value& e = outer_keys[i];
    Value v = eval(ctx, e, frame, depth);
    if (f_ex_failed(ctx)) {
      result = Value();
      return true;
    }
    if (v.is_null()) {
      result = boolean(negated);
      return true;
    }
    if (i >= types.size() || !ex_encode_typed_key(key, v, types[i])) return false;
  }
  if (residual) {
    // The rows of the key, until one passes the residual.
    const std::vector<Value>* rows = nullptr;
    const ResidualRows* candidates = rt::host_as<ResidualRows>(keys);
    if (candidates != nullptr) {
      auto found = candidates->rows.find(key);
      if (found != candidates->rows.end()) rows = &found->second;
    }
    bool passed = false, saw_null = false;
    if (rows != nullptr) {
      const Value& test = rt::item_at(form, hashed_form::kTest);
      const Value& compared = bound::sublink::comparison_type(node);
      // One frame for the key's rows, each row's values put in its entry.
      Value row = Value::list({Value()});
      Value at = bound::row_environment::make(row, env, Value());
      Value& entry = row.items().front();
      // An IN's operand is read at the first row that passes, as a run of
      // the subquery would read it; its value follows the residual's.
      Value left;
      bool left_read = false;
      std::string left_key, value_key;
      for (const Value& values : *rows) {
        candidates->tested.spend();
        entry = values;
        Value truth = eval(ctx, test, at, depth);
        if (f_ex_failed(ctx)) {
          result = Value();
          return true;
        }
        if (!truth.is_bool() || !truth.as_bool()) continue;
        if (!in) {
          passed = true;
          break;
        }
        if (!left_read) {
          left = eval(ctx, bound::sublink::operand(node), env, depth);
          if (f_ex_failed(ctx)) {
            result = Value();
            return true;
          }
          left_read = true;
          if (!left.is_null() && !ex_encode_typed_key(left_key, left, compared)) return false;
        }
        const Value& value = record_items(values).back();
        if (left.is_null() || value.is_null()) {
          saw_null = true;
          continue;
        }
        value_key.clear();
        if (!ex_encode_typed_key(value_key, value, compared)) return false;
        passed = value_key == left_key;
        if (passed) break;
      }
    }
    result = in ? f_ex_in_result(passed, saw_null, negated) : boolean(passed);
    return true;
  }
  const ExistsKeys* set = rt::host_as<ExistsKeys>(keys);
  if (!in) {
    result = boolean(set != nullptr && set->contains(key));
    return true;
  }
  if (set == nullptr || !set->contains(key)) {
    result = boolean(negated);
    return true;
  }
  // The operand only now: the outer row's key found rows.
  Value left = eval(ctx, bound::sublink::operand(node), env, depth);
  if (f_ex_failed(ctx)) {
    result = Value();
    return true;
  }
  if (left.is_null()) {
    result = Value();
    return true;
  }
  std::string null_mark = key + '\0', value = key + '\1';
  if (!ex_encode_typed_key(value, left, bound::sublink::comparison_type(node))) return false;
  result = f_ex_in_result(set->contains(value), set->contains(null_mark), negated);
  return true;
}

}  // namespace

Value in_sub_values(const Value& ctx, const Value& node, const Value& env) {
  Value rows = subquery_rows(ctx, node, env);
  if (f_ex_failed(ctx)) return Value();
  Value* kept = kept_entry(ctx, node);
  bool keep = kept != nullptr && get(*kept, once_entry::kRows).is_list();
  Value probe = keep ? get(*kept, once_entry::kProbe) : Value();
  // The index probes the values in order: a probe of unsorted values is made again, sorted.
  if (probe.is_null() || !in_probe::set(probe).is_null()) {
    probe = make_in_probe(ctx, node, rows, true);
    if (f_ex_failed(ctx) || probe.is_null()) return Value();
    if (keep) put(*kept_entry(ctx, node), once_entry::kProbe, probe);
  }
  const Value& type = bound::sublink::comparison_type(node);
  rt::ValueList distinct;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : record_items(in_probe::values(probe))) {
    probes.spend();
    if (!distinct.empty() && ex_compare_values(ctx, type, distinct.back(), v) == 0) continue;
    if (f_ex_failed(ctx)) return Value();
    distinct.push_back(v);
  }
  return Value::list(std::move(distinct));
}

Value eval_sublink(const Value& ctx, const Value& node, const Value& env, int depth) {
  std::string_view kind = rt::r_text(bound::sublink::kind(node)).text_view();
  // The kinds (exists, in, scalar, array, row) begin with letters of their
  // own: the evaluation of every row tells them by the first.
  const char letter = kind.empty() ? '\0' : kind.front();
  Value hashed;
  if ((letter == 'e' || letter == 'i') && hashed_sublink(ctx, node, env, depth, hashed)) return hashed;
  // A subquery may run once per row: what it holds is given back once its
  // rows are read.
  Value* kept = kept_entry(ctx, node);
  // The rows of a subquery that reads no enclosing row, once it has run.
  if (kept != nullptr && letter != 'i' && get(*kept, once_entry::kRows).is_list()) {
    const rt::ValueList& result = get(*kept, once_entry::kRows).items();
    if (letter == 's' && result.size() <= 1) return result.empty() ? Value() : first_value(result.front());
    if (letter == 'e') return boolean(!result.empty());
  }
  MemoryScope scope(ctx);
  Value rows;
  bool correlated = kept != nullptr && get(*kept, once_entry::kRows).is_null();
  std::optional<MemoLookup> memo;
  if (correlated) memo.emplace(ctx, bound::sublink::query(node), env, depth);
  bool found_kept = memo && memo->found(rows);
  if (found_kept && kind == "in") {
    // The scan would read the operand and then convert every row, as the
    // probe is made: the same answer and the same error.
    bool negated = rt::truth(bound::sublink::negated(node));
    if (record_items(rows).empty()) return boolean(negated);
    Value left = eval(ctx, bound::sublink::operand(node), env, depth);
    if (f_ex_failed(ctx)) return Value();
    if (left.is_null()) return Value();
    Value probe = memo->in_probe(ctx, node, rows);
    if (f_ex_failed(ctx) || probe.is_null()) return Value();
    return probe_in(ctx, node, probe, left);
  }
  if (!found_kept) {
    Value found;
    if (kind == "exists" && first_row(ctx, node, env, found)) {
      if (f_ex_failed(ctx)) return Value();
      if (memo) memo->keep(found.is_null() ? Value::list() : Value::list({found}));
      return boolean(!found.is_null());
    }
    rows = subquery_rows(ctx, node, env);
    if (f_ex_failed(ctx)) return Value();
    if (memo) memo->keep(rows);
  }
  const rt::ValueList& result = record_items(rows);
  if (kind == "exists") return boolean(!result.empty());
  if (kind == "scalar") {
    if (result.size() > 1) {
      fail(ctx, "21000", kTooManyRows);
      return Value();
    }
    return result.empty() ? Value() : first_value(result.front());
  }
  if (kind == "array") {
    rt::ValueList firsts;
    for (const Value& row : result) firsts.push_back(first_value(row));
    return f_ty_arr1(Value::list(std::move(firsts)));
  }
  if (kind == "row") return eval_rowsub(ctx, node, rows, env, depth);
  kept = kept_entry(ctx, node);
  if (kept == nullptr || !get(*kept, once_entry::kRows).is_list()) return eval_in_sub(ctx, node, rows, env, depth);
  bool negated = rt::truth(bound::sublink::negated(node));
  if (record_items(rows).empty()) return boolean(negated);
  Value left = eval(ctx, bound::sublink::operand(node), env, depth);
  if (f_ex_failed(ctx)) return Value();
  if (left.is_null()) return Value();
  if (get(*kept, once_entry::kProbe).is_null()) {
    Value probe = make_in_probe(ctx, node, rows);
    if (f_ex_failed(ctx)) return Value();
    kept = kept_entry(ctx, node);
    put(*kept, once_entry::kProbe, probe);
  }
  Value probe = get(*kept, once_entry::kProbe);
  return probe_in(ctx, node, probe, left);
}

}  // namespace pg_library::expr

namespace pg_library {

rt::ValueList& f_ex_once_entries(rt::Value& slot) {
  if (!slot.is_list()) slot = rt::Value::list(
        {rt::Value::list({rt::Value::host(new expr::OnceIndex), rt::Value(), rt::Value::text("index")})});
  return slot.items();
}

int64_t f_ex_once_find(rt::ValueList& entries, const rt::Value& node) {
  expr::OnceIndex* index =
      entries.empty() ? nullptr : rt::host_as<expr::OnceIndex>(get(entries.front(), once_entry::kNode));
  if (index == nullptr || !node.is_list()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (get(entries[i], once_entry::kNode).same(node)) return int64_t(i);
    }
    return -1;
  }
  for (; index->covered < entries.size(); ++index->covered) {
    const rt::Value& key = get(entries[index->covered], once_entry::kNode);
    if (key.is_list()) index->add(&key.items(), index->covered);
  }
  const expr::OnceIndex::Slot* found = index->find(&node.items());
  return found == nullptr ? -1 : int64_t(found->at);
}

int64_t f_ex_once_find(rt::ValueList& entries, const rt::Value& node, std::string_view kind) {
  const int64_t first = f_ex_once_find(entries, node);
  if (first < 0) return -1;
  for (size_t i = size_t(first); i < entries.size(); ++i) {
    if (!get(entries[i], once_entry::kNode).same(node)) continue;
    const rt::Value& probe = get(entries[i], once_entry::kProbe);
    if (probe.is_text() && probe.text_view() == kind) return int64_t(i);
  }
  return -1;
}

rt::Value f_ex_in_sub_values(const rt::Value& ctx, const rt::Value& node, const rt::Value& env) {
  return expr::in_sub_values(ctx, node, env);
}

bool f_ex_follows_reads(const rt::Value& root, bool root_is_query) {
  return !f_ex_walk_nodes(root, root_is_query, expr::beyond_reads);
}

rt::Value f_ex_correlated_rows(const rt::Value& ctx, const rt::Value& query, const rt::Value& env) {
  expr::MemoLookup memo(ctx, query, env, 0);
  rt::Value rows;
  if (memo.found(rows)) return rows;
  rows = f_ex_run_query(ctx, query, env);
  if (!f_ex_failed(ctx)) memo.keep(rows);
  return rows;
}

rt::Value* f_ex_correlated_scratch(const rt::Value& ctx, const rt::Value& node) {
  rt::Value* kept = expr::kept_entry(ctx, node, bound::quant::source(node));
  if (kept == nullptr || !get(*kept, once_entry::kRows).is_null()) return nullptr;
  return &kept->items()[once_entry::kProbe];
}

bool f_ex_kept_candidates(const rt::Value& ctx, const rt::Value& node, rt::Value& candidates) {
  rt::Value* kept = expr::kept_entry(ctx, node, bound::quant::source(node));
  if (kept == nullptr || !get(*kept, once_entry::kRows).is_list()) return false;
  candidates = get(*kept, once_entry::kRows);
  return true;
}

void f_ex_keep_candidates(const rt::Value& ctx, const rt::Value& node, const rt::Value& candidates) {
  rt::Value* kept = expr::kept_entry(ctx, node, bound::quant::source(node));
  if (kept != nullptr && !get(*kept, once_entry::kRows).is_null()) put(*kept, once_entry::kRows, candidates);
}

bool ex_encode_key(std::string& out, const rt::Value& v) {
  if (v.is_native()) {
    out.push_back('i');
    int64_t n = v.as_native();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    return true;
  }
  if (v.is_text()) {
    out.push_back('t');
    uint32_t len = uint32_t(v.text_view().size());
    out.append(reinterpret_cast<const char*>(&len), sizeof len);
    out.append(v.text_view());
    return true;
  }
  if (v.is_bool()) {
    out.push_back(v.as_bool() ? 'T' : 'F');
    return true;
  }
  return false;
}

namespace {

void append_word(std::string& out, int64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

// A numeric [unscaled, scale]: 'N' for NaN, 'Z' for zero, else the unscaled
// digits without trailing zeros and the power of ten they stand at, 'D'
// and both as words when the digits fit one, 'L', the power and the
// digits' text otherwise.
bool append_numeric_key(std::string& out, const rt::Value& v) {
  if (!v.is_list() || v.items().size() != rec::numeric::kSize) return false;
  const rt::Value& unscaled = rec::numeric::unscaled(v);
  const rt::Value& scale = rec::numeric::scale(v);
  if (!scale.is_native() || !unscaled.is_int()) return false;
  if (scale.as_native() < 0) {
    out.push_back('N');
    return true;
  }
  int64_t power = -scale.as_native();
  int64_t digits = 0;
  if (unscaled.is_native()) {
    digits = unscaled.as_native();
    if (digits == 0) {
      out.push_back('Z');
      return true;
    }
    while (digits % 10 == 0) digits /= 10, ++power;
  } else {
    std::string text = rt::integer_text(unscaled);
    size_t end = text.size();
    while (end > 1 && text[end - 1] == '0') --end, ++power;
    text.resize(end);
    auto [past, error] = std::from_chars(text.data(), text.data() + text.size(), digits);
    if (error != std::errc() || past != text.data() + text.size()) {
      out.push_back('L');
      append_word(out, power);
      uint32_t length = uint32_t(text.size());
      out.append(reinterpret_cast<const char*>(&length), sizeof length);
      out.append(text);
      return true;
    }
  }
  char key[1 + 2 * sizeof(int64_t)] = {'D'};
  std::memcpy(key + 1, &digits, sizeof digits);
  std::memcpy(key + 1 + sizeof digits, &power, sizeof power);
  out.append(key, sizeof key);
  return true;
}

}  // namespace

bool ex_typed_key_type(const rt::Value& type) {
  if (!type.is_native()) return false;
  switch (type.as_native()) {
    case oid::kInt2: case oid::kInt4: case oid::kInt8: case oid::kOid: case oid::kBool: case oid::kText:
    case oid::kVarchar: case oid::kName: case oid::kDate: case oid::kFloat4: case oid::kFloat8:
    case oid::kNumeric:
      return true;
    default:
      return false;
  }
}

bool ex_encode_typed_key(std::string& out, const rt::Value& v, const rt::Value& type) {
  if (type.is_native()) {
    int64_t t = type.as_native();
    if (t == oid::kFloat8 || t == oid::kFloat4) {
      uint64_t bits = 0;
      if (!v.is_int() || !rt::to_uint64(v, bits)) return false;
      out.push_back('f');
      append_word(out, f_ty_float_rank(t == oid::kFloat8, bits));
      return true;
    }
    if (t == oid::kNumeric) return append_numeric_key(out, v);
  }
  return ex_encode_key(out, v);
}

rt::Value f_ex_hashed_form(const rt::Value& node) {
  using rt::Value;
  namespace qr = bound::query_record;
  if (!expr::tag_is(node, bound::sublink::kTag)) return Value();
  std::string_view kind = rt::r_text(bound::sublink::kind(node)).text_view();
  if (kind != "exists" && kind != "in") return Value();
  const Value& q = bound::sublink::query(node);
  if (!expr::plain_rows(q) || !f_ex_reads_enclosing(q)) return Value();
  // An IN compares its subquery's value without conversion, by encoding.
  bool in = kind == "in";
  const Value& compared = bound::sublink::comparison_type(node);
  const rt::ValueList& outputs = record_items(qr::outputs(q));
  Value value = in && !outputs.empty() ? outputs.front() : Value();
  if (in && (!expr::keyed_by_encoding(bound::sublink::operand(node), compared) ||
             expr::small(expr::column_type(q, 0)) != expr::small(compared) ||
             expr::volatile_call(value))) {
    return Value();
  }
  Value kept, filter, residual, test, inner = Value::list(), outer = Value::list(), types = Value::list();
  auto conjoin = [](Value& chain, const Value& c) {
    chain = chain.is_null() ? c : bound::and_node::make(Value::integer(oid::kBool), chain, c);
  };
  Value conjuncts = f_ex_conjuncts(qr::where(q));
  for (const Value& c : record_items(conjuncts)) {
    bool outside = expr::reads_outside(c, false);
    if (!outside || !expr::reads_own(c)) {
      if (expr::volatile_call(c)) return Value();
      conjoin(outside ? filter : kept, c);
      continue;
    }
    bool key = expr::tag_is(c, bound::cmp::kTag) && bound::cmp::op(c).is_text() &&
               bound::cmp::op(c).text_view() == "=" &&
               expr::keyed_by_encoding(bound::cmp::left(c), bound::cmp::comparison_type(c)) &&
               expr::keyed_by_encoding(bound::cmp::right(c), bound::cmp::comparison_type(c));
    bool own_left = false, own_right = false;
    if (key) {
      const Value& l = bound::cmp::left(c);
      const Value& r = bound::cmp::right(c);
      own_left = expr::key_side(l, true) && expr::key_side(r, false);
      own_right = !own_left && expr::key_side(r, true) && expr::key_side(l, false);
    }
    if (!own_left && !own_right) {
      // Any other condition on both rows is tested on each row of the key.
      if (expr::volatile_call(c)) return Value();
      conjoin(residual, c);
      continue;
    }
    const Value& l = bound::cmp::left(c);
    const Value& r = bound::cmp::right(c);
    inner.items().push_back(own_left ? l : r);
    outer.items().push_back(own_left ? r : l);
    types.items().push_back(bound::cmp::comparison_type(c));
  }
  Value output_types = Value::list(rt::ValueList(record_items(types)));
  if (!residual.is_null()) {
    // Without a key there is nothing to hash by.
    if (record_items(inner).empty()) return Value();
    Value reads = Value::list();
    test = expr::residual_over_reads(residual, reads);
    if (test.is_null()) return Value();
    inner = Value::list(rt::ValueList(record_items(inner)));
    for (const Value& v : record_items(reads)) {
      inner.items().push_back(v);
      output_types.items().push_back(bound::var::type(v));
    }
  }
  rt::ValueList slots(record_items(q));
  slots[qr::kRangeTable] = expr::uncorrelated_range_table(qr::range_table(q));
  slots[qr::kWhere] = kept;
  if (in) {
    output_types.items().push_back(compared);
    inner = Value::list(rt::ValueList(record_items(inner)));
    inner.items().push_back(value);
  }
  slots[qr::kOutputs] = inner;
  rt::ValueList names, typmods, origins;
  for (size_t i = 0; i < inner.items().size(); ++i) {
    names.push_back(Value::text("?column?"));
    typmods.push_back(Value::integer(-1));
    origins.push_back(bound::output_origin::make(Value::integer(0), Value::integer(0)));
  }
  slots[qr::kNames] = Value::list(std::move(names));
  slots[qr::kTypes] = output_types;
  slots[qr::kTypmods] = Value::list(std::move(typmods));
  slots[qr::kOrigins] = Value::list(std::move(origins));
  slots[qr::kSortKeys] = Value::list();
  slots[qr::kDistinct] = Value::boolean(false);
  slots[qr::kScan] = Value();
  slots[qr::kPlaced] = Value();
  Value query = Value::list(std::move(slots));
  if (expr::reads_outside(query, true) || f_ex_outer_reads(query) == OuterReads::kWorkTable) return Value();
  if (!residual.is_null()) return Value::list({query, outer, types, filter, residual, test});
  return Value::list({query, outer, types, filter});
}

}  // namespace pg_library
