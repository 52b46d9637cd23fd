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

// Visits a document in stored order: on_key(key, depth) for each member
// key before its value, on_scalar(scalar, in_object, depth) for each
// scalar, depth counting the member keys on the way down to it (a scalar
// document is a scalar outside any object, at depth 0).
template <typename OnKey, typename OnScalar>
void walk_document(const Value& document, rt::Budget& budget, OnKey on_key, OnScalar on_scalar) {
  if (!jb_is_container(document)) {
    on_scalar(document, false, size_t{0});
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
    size_t depth = top.depth;
    const Value& value = in_object ? rec::json_member::value(item) : item;
    if (in_object) on_key(rec::json_member::key(item).text_view(), depth++);
    if (jb_is_container(value)) {
      stack.push_back({&payload_items(value), jb_kind(value) == 'o', 0, depth});
    } else {
      on_scalar(value, in_object, depth);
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

void jsonb_ops_entries(const Value& document, TextEntries& out, rt::Budget& budget) {
  walk_document(
      document, budget, [&](std::string_view key, size_t) { out.add("K" + std::string(key)); },
      [&](const Value& scalar, bool in_object, size_t) {
        out.add(std::string(rt::r_text(f_dm_gin_scalar(scalar, !in_object)).text_view()));
      });
}

void jsonb_path_entries(const Value& document, TextEntries& out, rt::Budget& budget) {
  std::vector<std::string> path;
  walk_document(
      document, budget,
      [&](std::string_view key, size_t depth) {
        path.resize(depth);
        path.emplace_back(key);
      },
      [&](const Value& scalar, bool, size_t depth) { path_entry(path, depth, scalar, out); });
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
  TypeCompare compare = compare_values;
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
  return f_ty_is_array(key_type) ? f_ty_elem(key_type) : num(oid::kText);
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
  if (!f_dm_gin_is_jsonb(key_type)) {
    // A key whose column changed to a type of neither kind has no entries;
    // no operator reaches such an index.
    if (!f_ty_is_array(key_type)) return Value::list();
    return array_entries(f_dm_gin_entry_type(key_type), value, budget);
  }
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
  TypeCompare compare = compare_values;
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
  TypeCompare compare = compare_values;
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

// ---- jsonpath operators ------------------------------------------------------------------
//
// @? and @@ become a query over entries: an entry, every child (and), any
// child (or), or no restriction. The translation walks the path's nodes
// within kPathDepth levels; a deeper path restricts nothing, which the
// recheck makes safe.

constexpr int kPathDepth = 64;

struct GinQuery {
  enum Kind { kNone, kEntry, kAnd, kOr } kind = kNone;  // kNone: no restriction
  std::string entry;
  std::vector<GinQuery> children;
};

GinQuery entry_query(std::string entry) {
  GinQuery q;
  q.kind = GinQuery::kEntry;
  q.entry = std::move(entry);
  return q;
}

// Restrictions dropped; none left restricts nothing; one stands alone.
GinQuery all_of(std::vector<GinQuery> children) {
  std::vector<GinQuery> kept;
  for (GinQuery& c : children) {
    if (c.kind != GinQuery::kNone) kept.push_back(std::move(c));
  }
  if (kept.size() == 1) return std::move(kept.front());
  GinQuery q;
  if (!kept.empty()) {
    q.kind = GinQuery::kAnd;
    q.children = std::move(kept);
  }
  return q;
}

// Any child without restriction makes the whole unrestricted.
GinQuery any_of(std::vector<GinQuery> children) {
  for (const GinQuery& c : children) {
    if (c.kind == GinQuery::kNone) return {};
  }
  if (children.size() == 1) return std::move(children.front());
  GinQuery q;
  q.kind = GinQuery::kOr;
  q.children = std::move(children);
  return q;
}

namespace jp = rec::jp_node;

Value jp_operand(const Value& node, size_t slot);

std::string_view jp_kind(const Value& node) {
  if (!node.is_list() || node.items().empty()) return {};
  const Value& k = rt::item_at(node, jp::kKind);
  return k.is_text() ? k.text_view() : std::string_view();
}

// A node's operand in `slot`, or null for a node without one: predicates
// and constants differ in their operand counts.
Value jp_operand(const Value& node, size_t slot) {
  return node.is_list() && slot < node.items().size() ? node.items()[slot] : Value();
}

bool jp_const(const Value& node) {
  std::string_view k = jp_kind(node);
  return (k == jp::kTagNum || k == jp::kTagStr || k == jp::kTagBool || k == jp::kTagNull) &&
         jp_operand(node, jp::kNext).is_null();
}

struct JsonPathGin {
  bool path_ops;

  // A value at the key path equal to the constant.
  GinQuery scalar(const std::vector<std::string>& keys, bool exact, const Value& constant) const {
    std::string_view k = jp_kind(constant);
    Value operand = jp_operand(constant, jp::kFirst);
    Value value = k == jp::kTagNum    ? jb_number(operand)
                  : k == jp::kTagStr  ? jb_string(operand)
                  : k == jp::kTagBool ? (rt::truth(operand) ? jb_true() : jb_false())
                                      : jb_null();
    if (path_ops) {
      if (!exact) return {};
      TextEntries one;
      path_entry(keys, keys.size(), value, one);
      return entry_query(std::string(one.list.front().text_view()));
    }
    if (k == jp::kTagStr) {
      std::string text(operand.text_view());
      std::vector<GinQuery> either;
      either.push_back(entry_query("S" + text));
      either.push_back(entry_query("K" + text));
      return any_of(std::move(either));
    }
    return entry_query(std::string(rt::r_text(f_dm_gin_scalar(value, false)).text_view()));
  }

  // The query of a path, and the key path and exactness at its end.
  GinQuery path(const Value& node, std::vector<std::string>& keys, bool& exact, const Value* constant,
                int depth) const {
    std::string_view head = jp_kind(node);
    if (depth > kPathDepth || (head != jp::kTagRoot && head != jp::kTagCurrent)) {
      keys.clear();
      exact = false;
      return {};
    }
    if (head == jp::kTagRoot) {
      keys.clear();
      exact = true;
    }
    std::vector<GinQuery> conditions;
    bool stopped = false;
    int steps = 0;
    for (Value at = jp_operand(node, jp::kNext); !at.is_null() && !stopped; at = jp_operand(at, jp::kNext)) {
      if (++steps > kPathDepth) return {};
      std::string_view k = jp_kind(at);
      if (k == jp::kTagKey) {
        keys.emplace_back(rt::r_text(jp_operand(at, jp::kFirst)).text_view());
        if (!path_ops) conditions.push_back(entry_query("K" + keys.back()));
      } else if (k == jp::kTagAnykey || k == jp::kTagAny) {
        exact = false;
      } else if (k == jp::kTagFilter) {
        conditions.push_back(predicate(jp_operand(at, jp::kFirst), keys, exact, depth + 1));
      } else if (k != jp::kTagAnyarray && k != jp::kTagIndex) {
        stopped = true;
      }
    }
    if (constant != nullptr && !stopped) conditions.push_back(scalar(keys, exact, *constant));
    return all_of(std::move(conditions));
  }

  GinQuery path_only(const Value& node, const std::vector<std::string>& keys, bool exact, const Value* constant,
                     int depth) const {
    std::vector<std::string> own = keys;
    return path(node, own, exact, constant, depth);
  }

  GinQuery predicate(const Value& node, const std::vector<std::string>& keys, bool exact, int depth) const {
    if (depth > kPathDepth) return {};
    std::string_view k = jp_kind(node);
    Value first = jp_operand(node, jp::kFirst);
    if (k == jp::kTagAnd || k == jp::kTagOr) {
      std::vector<GinQuery> both;
      both.push_back(predicate(first, keys, exact, depth + 1));
      both.push_back(predicate(jp_operand(node, jp::kSecond), keys, exact, depth + 1));
      return k == jp::kTagAnd ? all_of(std::move(both)) : any_of(std::move(both));
    }
    if (k == jp::kTagExists || k == jp::kTagStarts || k == jp::kTagRegex) {
      return path_only(first, keys, exact, nullptr, depth + 1);
    }
    if (k != jp::kTagCmp) return {};
    Value left = jp_operand(node, jp::kSecond);
    Value right = jp_operand(node, jp::kThird);
    if (first.is_text() && first.text_view() == "==") {
      if (jp_const(right)) return path_only(left, keys, exact, &right, depth + 1);
      if (jp_const(left)) return path_only(right, keys, exact, &left, depth + 1);
    }
    std::vector<GinQuery> both;
    both.push_back(path_only(left, keys, exact, nullptr, depth + 1));
    both.push_back(path_only(right, keys, exact, nullptr, depth + 1));
    return all_of(std::move(both));
  }
};

GinQuery jsonpath_query(const Value& jsonpath, const Value& opclass, bool predicate_check) {
  JsonPathGin gin{opclass.is_text() && opclass.text_view() == "jsonb_path_ops"};
  const Value& expression = rec::jsonpath::expression(jsonpath);
  if (predicate_check) return gin.predicate(expression, {}, true, 0);
  std::string_view head = jp_kind(expression);
  if (head != jp::kTagRoot && head != jp::kTagCurrent) return {};
  std::vector<std::string> keys;
  bool exact = true;
  return gin.path(expression, keys, exact, nullptr, 0);
}

// The rows a query matches, in ctid order (a superset where an "and"
// reads only its rarest entry); the query is restricted, so never kNone.
ValueList query_rows(const Value& tree, const GinQuery& q, int depth) {
  if (q.kind == GinQuery::kEntry) {
    Value rows = f_dm_gin_rarest(tree, Value::list({Value::text(q.entry)}));
    return record_items(rows);
  }
  if (depth > 4 * kPathDepth) rt::fail("GIN query too deep");
  if (q.kind == GinQuery::kOr) {
    std::unordered_set<int64_t> have;
    ValueList out;
    for (const GinQuery& c : q.children) {
      for (const Value& v : query_rows(tree, c, depth + 1)) {
        if (have.insert(ctid_of(v)).second) out.push_back(v);
      }
    }
    sort_by_ctid(out);
    return out;
  }
  // An "and": its entries through one rarest-entry read, then the other
  // children narrow the rows.
  ValueList entries;
  for (const GinQuery& c : q.children) {
    if (c.kind == GinQuery::kEntry) entries.push_back(Value::text(c.entry));
  }
  bool started = !entries.empty();
  ValueList out;
  if (started) {
    Value rows = f_dm_gin_rarest(tree, Value::list(std::move(entries)));
    out = record_items(rows);
  }
  for (const GinQuery& c : q.children) {
    if (c.kind == GinQuery::kEntry) continue;
    ValueList rows = query_rows(tree, c, depth + 1);
    if (!started) {
      out = std::move(rows);
      started = true;
      continue;
    }
    std::unordered_set<int64_t> ctids;
    for (const Value& v : rows) ctids.insert(ctid_of(v));
    ValueList kept;
    for (const Value& v : out) {
      if (ctids.count(ctid_of(v))) kept.push_back(v);
    }
    out = std::move(kept);
  }
  return out;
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
    std::string_view op = rt::r_text(bound::gin_condition::op(condition)).text_view();
    const Value& tree = rt::item_at(get(index, cons::kIndex), position);
    Value found;
    if (op == "@?" || op == "@@") {
      GinQuery q = jsonpath_query(operand, f_ca_gin_opclass(index, position), op == "@@");
      if (q.kind == GinQuery::kNone) continue;
      found = Value::list(query_rows(tree, q, 0));
    } else {
      GinAsk ask = ask_of(op, key_type, f_ca_gin_opclass(index, position), operand);
      if (ask.kind == GinAsk::kNone) return Value::list();
      if (ask.kind == GinAsk::kEvery) continue;
      // Every candidate is tested again by the caller, so an "all" lookup
      // reads only its rarest entry's rows rather than proving the others.
      found = ask.all ? f_dm_gin_rarest(tree, ask.entries) : f_dm_gin_lookup(tree, ask.entries, false);
    }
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
