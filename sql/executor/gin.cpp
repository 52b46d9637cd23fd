// GIN entries and their lookups. A GIN index keeps, per key position, one
// entry tree whose entries are [[GIN entry], row version]: the entry of a
// jsonb key is a text ("K" and a key, "S" and a string member value, "N"
// and a normalised number, "Bt", "Bf", "Z"; or, under jsonb_path_ops, the
// key path "len:key..." then "|" and the scalar's code), the entry of an
// array key is an element (a null entry for an array without non-null
// elements). Entries of one value are distinct and in first-seen order.
// Documents are walked on explicit stacks; every walk and every lookup
// spends the executor's step budget. Lookups give candidates in ctid
// order; the caller still tests the operator on each one.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/limits.h"
#include "sql/catalog/catalog.h"
#include "sql/json/json.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

rt::Budget steps() { return rt::Budget(executor_limits::kSteps, executor_limits::kStepsMessage); }

const ValueList& payload_items(const Value& v) { return rec::jsonb::payload(v).items(); }

// A number's text without trailing zeros of its fraction: 1.50 and 1.5
// give one entry, 2.0 gives "2".
std::string number_text(const Value& numeric) {
  std::string s(rt::r_text(f_ty_num_text(numeric)).text_view());
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Distinct texts in first-seen order.
struct TextEntries {
  ValueList list;
  std::unordered_set<std::string> seen;
  void add(std::string entry) {
    if (seen.insert(entry).second) list.push_back(Value::text(entry));
  }
};

// One open container of a walk: its items, the next one, and (for paths)
// how many keys of the path lead to it.
struct Frame {
  const ValueList* items;
  bool object;
  size_t next;
  size_t depth;
};

void jsonb_ops_entries(const Value& document, TextEntries& out, rt::Budget& budget) {
  if (!jb_is_container(document)) {
    out.add(std::string(rt::r_text(f_dm_gin_scalar(document, true)).text_view()));
    return;
  }
  std::vector<Frame> stack{{&payload_items(document), jb_kind(document) == 'o', 0, 0}};
  while (!stack.empty()) {
    budget.spend();
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop_back();
      continue;
    }
    const Value& item = (*top.items)[top.next++];
    bool in_object = top.object;
    const Value& value = in_object ? rec::json_member::value(item) : item;
    if (in_object) out.add("K" + std::string(rec::json_member::key(item).text_view()));
    if (jb_is_container(value)) {
      stack.push_back({&payload_items(value), jb_kind(value) == 'o', 0, 0});
    } else {
      out.add(std::string(rt::r_text(f_dm_gin_scalar(value, !in_object)).text_view()));
    }
  }
}

// A key's length in code points: its UTF-8 bytes that start one.
size_t code_points(std::string_view text) {
  size_t n = 0;
  for (unsigned char b : text) n += (b & 0xC0) != 0x80;
  return n;
}

void path_entry(const std::vector<std::string>& path, size_t depth, const Value& scalar, TextEntries& out) {
  std::string entry;
  for (size_t i = 0; i < depth; ++i) {
    entry += std::to_string(code_points(path[i])) + ":" + path[i];
  }
  entry += "|";
  entry += rt::r_text(f_dm_gin_scalar(scalar, false)).text_view();
  out.add(std::move(entry));
}

void jsonb_path_entries(const Value& document, TextEntries& out, rt::Budget& budget) {
  std::vector<std::string> path;
  if (!jb_is_container(document)) {
    path_entry(path, 0, document, out);
    return;
  }
  std::vector<Frame> stack{{&payload_items(document), jb_kind(document) == 'o', 0, 0}};
  while (!stack.empty()) {
    budget.spend();
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop_back();
      continue;
    }
    const Value& item = (*top.items)[top.next++];
    size_t depth = top.depth;
    const Value& value = top.object ? rec::json_member::value(item) : item;
    if (top.object) {
      path.resize(depth);
      path.emplace_back(rec::json_member::key(item).text_view());
      ++depth;
    }
    if (jb_is_container(value)) {
      stack.push_back({&payload_items(value), jb_kind(value) == 'o', 0, depth});
    } else {
      path_entry(path, depth, value, out);
    }
  }
}

// The distinct non-null elements in first-seen order, or [null]: sorted
// positions find the repeats, so a long array costs O(n log n) compares.
Value array_entries(const Value& element_type, const Value& array, rt::Budget& budget) {
  const ValueList& elements = list_items(array, array_slot::kElements);
  std::vector<size_t> order;
  for (size_t i = 0; i < elements.size(); ++i) {
    budget.spend();
    if (!elements[i].is_null()) order.push_back(i);
  }
  if (order.empty()) return Value::list({Value()});
  TypeCompare compare = f_ty_start().compare;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    budget.spend();
    return type_compare(compare, element_type, elements[a], elements[b]) < 0;
  });
  std::vector<bool> repeat(elements.size(), false);
  for (size_t k = 1; k < order.size(); ++k) {
    budget.spend();
    if (type_compare(compare, element_type, elements[order[k - 1]], elements[order[k]]) == 0) repeat[order[k]] = true;
  }
  ValueList out;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!elements[i].is_null() && !repeat[i]) out.push_back(elements[i]);
  }
  return Value::list(std::move(out));
}

int64_t ctid_of(const Value& version) { return int_at(version, row::kCtid); }

void sort_by_ctid(ValueList& versions) {
  std::sort(versions.begin(), versions.end(),
            [](const Value& a, const Value& b) { return ctid_of(a) < ctid_of(b); });
}

}  // namespace

bool f_dm_gin_is_jsonb(const Value& key_type) { return key_type.is_native() && key_type.as_native() == oid::kJsonb; }

Value f_dm_gin_entry_type(const Value& key_type) {
  if (f_dm_gin_is_jsonb(key_type)) return num(oid::kText);
  Value element = f_ty_elem(key_type);
  return element.is_null() ? num(oid::kText) : element;
}

Value f_dm_gin_scalar(const Value& scalar, bool key_like) {
  switch (jb_kind(scalar)) {
    case 's':
      return Value::text(std::string(key_like ? "K" : "S") + std::string(rec::jsonb::payload(scalar).text_view()));
    case 'n': return Value::text("N" + number_text(rec::jsonb::payload(scalar)));
    case 't': return Value::text("Bt");
    case 'f': return Value::text("Bf");
    default: return Value::text("Z");
  }
}

Value f_dm_gin_entries(const Value& key_type, const Value& opclass, const Value& value) {
  rt::Budget budget = steps();
  if (!f_dm_gin_is_jsonb(key_type)) return array_entries(f_dm_gin_entry_type(key_type), value, budget);
  TextEntries out;
  if (opclass.is_text() && opclass.text_view() == "jsonb_path_ops") {
    jsonb_path_entries(value, out, budget);
  } else {
    jsonb_ops_entries(value, out, budget);
  }
  return Value::list(std::move(out.list));
}

namespace {

Value postings(const Value& tree, const Value& entry, TypeCompare compare) {
  Value key = Value::list({entry}), one = num(1), yes = Value::boolean(true);
  return f_bt_range(tree, key, one, yes, key, one, yes, compare);
}

// The rows having the entry, in ctid order, when fewer than `cap`; else
// null, after reading no more than `cap` of them.
Value rows_below(const Value& tree, const Value& entry, size_t cap, TypeCompare compare, rt::Budget& budget) {
  struct Collect {
    ValueList rows;
    size_t cap;
    rt::Budget* budget;
  } collect{{}, cap, &budget};
  f_bt_visit_equal(
      tree, Value::list({entry}), 1,
      [](void* c, const Value& v) {
        auto* k = static_cast<Collect*>(c);
        k->budget->spend();
        k->rows.push_back(v);
        return k->rows.size() < k->cap;
      },
      &collect, compare);
  if (collect.rows.size() >= cap) return Value();
  return Value::list(std::move(collect.rows));
}

// The rows of a rare entry and its position: every entry is read up to a
// cap that grows eightfold, and the first to fall short of it is taken, so
// its rows are at most eight times the rarest entry's, and a rare entry
// beside one that every document has ("Ka") is found by reading little
// more than its own rows. Values are tried before keys, which documents
// share more often.
Value rare_rows(const Value& tree, const ValueList& entries, TypeCompare compare, rt::Budget& budget,
                size_t& position) {
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto is_key = [&](size_t i) { return entries[i].is_text() && entries[i].text_view().starts_with("K"); };
  std::stable_partition(order.begin(), order.end(), [&](size_t i) { return !is_key(i); });
  for (size_t cap = 128;; cap = cap > SIZE_MAX / 8 ? SIZE_MAX : cap * 8) {
    for (size_t i : order) {
      Value rows = rows_below(tree, entries[i], cap, compare, budget);
      if (!rows.is_null()) {
        position = i;
        return rows;
      }
    }
  }
}

}  // namespace

Value f_dm_gin_lookup(const Value& tree, const Value& entries, bool all) {
  TypeCompare compare = f_ty_start().compare;
  const ValueList& wanted = record_items(entries);
  if (wanted.empty()) return Value::list();
  rt::Budget budget = steps();
  ValueList result;
  if (all) {
    // The rarest entry's rows, each then looked up under every other entry
    // by its ctid: a common entry is never read whole.
    size_t rarest = 0;
    Value rows = rare_rows(tree, wanted, compare, budget, rarest);
    for (const Value& v : record_items(rows)) {
      bool everywhere = true;
      for (size_t i = 0; i < wanted.size() && everywhere; ++i) {
        budget.spend();
        if (i != rarest) everywhere = f_bt_holds(tree, Value::list({wanted[i]}), get(v, row::kCtid), compare);
      }
      if (everywhere) result.push_back(v);
    }
  } else {
    std::unordered_set<int64_t> have;
    for (const Value& entry : wanted) {
      Value rows = postings(tree, entry, compare);
      for (const Value& v : record_items(rows)) {
        budget.spend();
        if (have.insert(ctid_of(v)).second) result.push_back(v);
      }
    }
  }
  sort_by_ctid(result);
  return Value::list(std::move(result));
}

Value f_dm_gin_rarest(const Value& tree, const Value& entries) {
  TypeCompare compare = f_ty_start().compare;
  const ValueList& wanted = record_items(entries);
  if (wanted.empty()) return Value::list();
  rt::Budget budget = steps();
  size_t position = 0;
  return rare_rows(tree, wanted, compare, budget, position);
}

namespace {

// The lookup one condition asks for: entries and mode, or "every row"
// (the index cannot narrow it) or "no row".
struct GinAsk {
  enum Kind { kLookup, kEvery, kNone } kind = kEvery;
  Value entries;
  bool all = true;
};

Value key_entries(const ValueList& texts) {
  ValueList out;
  std::unordered_set<std::string> seen;
  for (const Value& t : texts) {
    if (t.is_null()) continue;
    std::string entry = "K" + std::string(t.text_view());
    if (seen.insert(entry).second) out.push_back(Value::text(entry));
  }
  return Value::list(std::move(out));
}

GinAsk ask_of(std::string_view op, const Value& key_type, const Value& opclass, const Value& operand) {
  GinAsk ask;
  ask.kind = GinAsk::kLookup;
  if (f_dm_gin_is_jsonb(key_type)) {
    if (op == "@>") {
      ask.entries = f_dm_gin_entries(key_type, opclass, operand);
      if (record_items(ask.entries).empty()) ask.kind = GinAsk::kEvery;
      return ask;
    }
    if (op == "?") {
      ask.entries = key_entries({operand});
      return ask;
    }
    ask.entries = key_entries(list_items(operand, array_slot::kElements));
    ask.all = op == "?&";
    if (record_items(ask.entries).empty()) ask.kind = ask.all ? GinAsk::kEvery : GinAsk::kNone;
    return ask;
  }
  const ValueList& elements = list_items(operand, array_slot::kElements);
  bool has_null = std::any_of(elements.begin(), elements.end(), [](const Value& e) { return e.is_null(); });
  ask.entries = f_dm_gin_entries(key_type, opclass, operand);
  bool none = record_items(ask.entries).size() == 1 && record_items(ask.entries).front().is_null();
  if (op == "@>") {
    if (none || has_null) ask.kind = GinAsk::kEvery;
    return ask;
  }
  if (op == "&&") {
    ask.all = false;
    if (none) ask.kind = GinAsk::kNone;
    return ask;
  }
  // "<@": an element-free row (the null entry) is contained in anything.
  ask.all = false;
  if (!none) ask.entries.items().push_back(Value());
  return ask;
}

}  // namespace

Value f_ex_gin_candidates(const Value& ctx, const Value& path, const Value& environment) {
  const Value& index = bound::access_path::index(path);
  const Value& relation = bound::access_path::relation(path);
  const Value& columns = get(index, cons::kColumns);
  const Value& table_columns = get(relation, rel::kColumns);
  bool narrowed = false;
  ValueList result;
  for (const Value& condition : list_items(path, bound::access_path::kGin)) {
    size_t position = size_t(int_of(bound::gin_condition::position(condition)));
    Value operand = ex_eval(ctx, bound::gin_condition::operand(condition), environment);
    if (f_ex_failed(ctx) || operand.is_null()) return Value::list();
    const Value& key_type = get(rt::item_at(table_columns, size_t(int_of(rt::item_at(columns, position)))), column::kType);
    GinAsk ask = ask_of(rt::r_text(bound::gin_condition::op(condition)).text_view(), key_type,
                        f_ca_gin_opclass(index, position), operand);
    if (ask.kind == GinAsk::kNone) return Value::list();
    if (ask.kind == GinAsk::kEvery) continue;
    // Every candidate is tested again by the caller, so an "all" lookup
    // reads only its rarest entry's rows rather than proving the others.
    const Value& tree = rt::item_at(get(index, cons::kIndex), position);
    Value found = ask.all ? f_dm_gin_rarest(tree, ask.entries) : f_dm_gin_lookup(tree, ask.entries, false);
    if (!narrowed) {
      result = record_items(found);
      narrowed = true;
    } else {
      std::unordered_set<int64_t> ctids;
      for (const Value& v : record_items(found)) ctids.insert(ctid_of(v));
      ValueList kept;
      for (const Value& v : result) {
        if (ctids.count(ctid_of(v))) kept.push_back(v);
      }
      result = std::move(kept);
    }
  }
  if (!narrowed) return get(relation, rel::kRows);
  return Value::list(std::move(result));
}

}  // namespace pg_library
