// pg_get_partition_constraintdef: the condition a partition's bound puts on
// its rows, printed the way PostgreSQL prints it, after the conditions of
// the partitions above it. A list bound compares its key with each value, a
// range bound compares the key columns in order (columns whose bounds are
// equal become equalities, the rest one lexicographic test per side), a hash
// bound calls satisfies_hash_partition and a default partition negates what
// its siblings accept. The text is made from the stored bounds at each call;
// nothing is kept. A table that is not a partition, or a default partition
// with no siblings, gives null.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

std::string text(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string_view tag(const Value& record) { return rt::r_text(get(record, tree::kTagSlot)).text_view(); }

struct Key {
  std::string name;  // the quoted column name
  Value type;
  Value typmod;
};

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string constant(const Key& key, const Value& v) { return f_ca_bound_constant(key.type, key.typmod, v, true); }

// The key as a comparison reads it: varchar compares as text.
std::string operand(const Key& key) {
  return int_of(key.type) == oid::kVarchar ? "(" + key.name + ")::text" : key.name;
}

std::string test(const Key& key, std::string_view op, const Value& v) {
  return "(" + operand(key) + " " + std::string(op) + " " + constant(key, v) + ")";
}

// Conditions joined by a word, parenthesized when there are several.
std::string joined(const std::vector<std::string>& parts, std::string_view word) {
  if (parts.size() == 1) return parts[0];
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " + std::string(word) + " " : "") + parts[i];
  return out + ")";
}

std::string not_null(const Key& key) { return "(" + key.name + " IS NOT NULL)"; }

// key = v, or key = ANY (ARRAY[...]) for several values.
std::string equals_any(const Key& key, const std::vector<Value>& values) {
  if (values.size() == 1) return test(key, "=", values[0]);
  std::string array;
  for (const Value& v : values) array += (array.empty() ? "" : ", ") + constant(key, v);
  return "(" + operand(key) + " = ANY (ARRAY[" + array + "]))";
}

// One side of a range bound from column `from` on: (k1 > v1) OR ((k1 = v1)
// AND (k2 > v2)) … with the last test inclusive or not as the bound ends.
// Nothing when the side is unbounded at `from`.
void range_side(const std::vector<Key>& keys, const rt::ValueList& bound, size_t from, bool lower,
                std::vector<std::string>& out) {
  size_t end = from;
  while (end < bound.size() && end < keys.size() && tag(bound[end]) == bound_datum::kTagV) ++end;
  if (end == from) return;
  bool inclusive = lower ? (end == bound.size() || tag(bound[end]) == bound_datum::kTagMin)
                         : (end < bound.size() && tag(bound[end]) == bound_datum::kTagMax);
  std::string_view strict = lower ? ">" : "<";
  std::string_view last = lower ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
  std::vector<std::string> arms;
  for (size_t p = from; p < end; ++p) {
    std::vector<std::string> arm;
    for (size_t q = from; q < p; ++q) arm.push_back(test(keys[q], "=", get(bound[q], bound_datum::kValue)));
    arm.push_back(test(keys[p], p + 1 == end ? last : strict, get(bound[p], bound_datum::kValue)));
    arms.push_back(joined(arm, "AND"));
  }
  out.push_back(joined(arms, "OR"));
}

// A range bound's tests without the NOT NULL ones.
std::vector<std::string> range_tests(const std::vector<Key>& keys, const Value& bound) {
  const rt::ValueList& lower = list_items(bound, stored_range::kLower);
  const rt::ValueList& upper = list_items(bound, stored_range::kUpper);
  std::vector<std::string> out;
  size_t j = 0;
  while (j < keys.size() && j < lower.size() && j < upper.size() && tag(lower[j]) == bound_datum::kTagV &&
         tag(upper[j]) == bound_datum::kTagV &&
         compare_values(keys[j].type, get(lower[j], bound_datum::kValue), get(upper[j], bound_datum::kValue)) == 0) {
    out.push_back(test(keys[j], "=", get(lower[j], bound_datum::kValue)));
    ++j;
  }
  range_side(keys, lower, j, true, out);
  range_side(keys, upper, j, false, out);
  return out;
}

// Range bounds in the order of their lower ends (MINVALUE first).
int compare_lower(const std::vector<Key>& keys, const Value& a, const Value& b) {
  const rt::ValueList& x = list_items(a, stored_range::kLower);
  const rt::ValueList& y = list_items(b, stored_range::kLower);
  for (size_t i = 0; i < x.size() && i < y.size() && i < keys.size(); ++i) {
    auto rank = [](const Value& d) { return tag(d) == bound_datum::kTagMin ? 0 : tag(d) == bound_datum::kTagV ? 1 : 2; };
    int rx = rank(x[i]), ry = rank(y[i]);
    if (rx != ry) return rx < ry ? -1 : 1;
    if (rx != 1) continue;
    int c = compare_values(keys[i].type, get(x[i], bound_datum::kValue), get(y[i], bound_datum::kValue));
    if (c != 0) return c;
  }
  return 0;
}

std::vector<Value> children_of(const Value& tables, const Value& parent_oid) {
  std::vector<Value> out;
  for (const Value& t : tables.items()) {
    const Value& info = get(t, rel::kPartition);
    if (!info.is_list() || tag(info) != "child" || !rt::eq(get(info, image_partition::kParent), parent_oid)) continue;
    out.push_back(t);
  }
  return out;
}

// The negation of what the default partition's siblings accept; false when
// it has none.
bool default_tests(const std::vector<Key>& keys, const std::string& strategy, const std::vector<Value>& siblings,
                   std::vector<std::string>& out) {
  std::vector<Value> bounds;
  for (const Value& s : siblings) {
    const Value& bound = get(get(s, rel::kPartition), image_partition::kBound);
    if (tag(bound) != stored_default::kTag) bounds.push_back(bound);
  }
  if (bounds.empty() || keys.empty()) return false;
  if (strategy == "l") {
    std::vector<Value> values;
    bool null = false;
    for (const Value& b : bounds) {
      for (const Value& v : list_items(b, stored_list::kValues)) {
        if (v.is_null()) null = true;
        else values.push_back(v);
      }
    }
    std::sort(values.begin(), values.end(),
              [&](const Value& a, const Value& b) { return compare_values(keys[0].type, a, b) < 0; });
    std::vector<std::string> accepted;
    if (null) accepted.push_back("(" + keys[0].name + " IS NULL)");
    if (!values.empty()) accepted.push_back(equals_any(keys[0], values));
    if (!null) accepted.insert(accepted.begin(), not_null(keys[0]));
    out.push_back("(NOT " + joined(accepted, null ? "OR" : "AND") + ")");
    return true;
  }
  if (strategy != "r") return false;
  std::sort(bounds.begin(), bounds.end(), [&](const Value& a, const Value& b) { return compare_lower(keys, a, b) < 0; });
  std::vector<std::string> arms;
  for (const Value& b : bounds) {
    std::vector<std::string> tests = range_tests(keys, b);
    if (!tests.empty()) arms.push_back(joined(tests, "AND"));
  }
  if (arms.empty()) return false;
  std::vector<std::string> accepted;
  for (const Key& k : keys) accepted.push_back(not_null(k));
  accepted.push_back(joined(arms, "OR"));
  out.push_back("(NOT " + joined(accepted, "AND") + ")");
  return true;
}

// The tests of one partition's own bound; false when it has none.
bool own_tests(const Value& tables, const Value& parent, const Value& partition, std::vector<std::string>& out) {
  const Value& info = get(parent, rel::kPartition);
  std::string strategy = text(get(info, image_partition::kStrategy));
  const rt::ValueList& columns = list_items(parent, rel::kColumns);
  std::vector<Key> keys;
  for (const Value& k : record_items(get(info, image_partition::kKeys))) {
    int64_t i = int_of(k);
    if (i < 0 || size_t(i) >= columns.size()) return false;
    const Value& c = columns[size_t(i)];
    keys.push_back({text(f_ca_quote_ident(get(c, column::kName))), get(c, column::kType), get(c, column::kTypmod)});
  }
  const Value& bound = get(get(partition, rel::kPartition), image_partition::kBound);
  std::string_view form = tag(bound);
  if (form == stored_default::kTag) return default_tests(keys, strategy, children_of(tables, get(parent, rel::kOid)), out);
  if (form == stored_hash::kTag) {
    std::string call = "satisfies_hash_partition('" + text(rt::r_integer_text(get(parent, rel::kOid))) + "'::oid, " +
                       text(rt::r_integer_text(get(bound, stored_hash::kModulus))) + ", " +
                       text(rt::r_integer_text(get(bound, stored_hash::kRemainder)));
    for (const Key& k : keys) call += ", " + k.name;
    out.push_back(call + ")");
    return true;
  }
  if (form == stored_list::kTag) {
    if (keys.empty()) return false;
    std::vector<Value> values;
    bool null = false;
    for (const Value& v : list_items(bound, stored_list::kValues)) {
      if (v.is_null()) null = true;
      else values.push_back(v);
    }
    if (!null) {
      out.push_back(not_null(keys[0]));
      out.push_back(equals_any(keys[0], values));
      return true;
    }
    std::vector<std::string> either{"(" + keys[0].name + " IS NULL)"};
    if (!values.empty()) either.push_back(equals_any(keys[0], values));
    out.push_back(joined(either, "OR"));
    return true;
  }
  if (form != stored_range::kTag) return false;
  for (const Key& k : keys) out.push_back(not_null(k));
  for (std::string& t : range_tests(keys, bound)) out.push_back(std::move(t));
  return true;
}

const Value* by_oid(const Value& tables, const Value& oid) {
  for (const Value& t : tables.items()) {
    if (rt::eq(get(t, rel::kOid), oid)) return &t;
  }
  return nullptr;
}

}  // namespace

std::string f_ca_bound_constant(const Value& type, const Value& typmod, const Value& v, bool typed) {
  if (v.is_null()) return "NULL";
  std::string out = text(f_ty_out(type, v));
  int64_t t = int_of(type);
  if (t == oid::kInt4 && is_digits(out)) return out;
  if (t == oid::kBool) return out == "t" ? "true" : "false";
  if (t == oid::kNumeric) {
    size_t dot = out.find('.');
    if (dot != std::string::npos && is_digits(out.substr(0, dot)) && is_digits(out.substr(dot + 1))) return out;
  }
  std::string quoted = text(f_ca_quote_literal(Value::text(out)));
  return typed ? quoted + "::" + text(f_ty_display(type, typmod)) : quoted;
}

Value f_ca_partition_constraintdef(const Value& ctx, const Value& oid) {
  Value tables = f_ca_tables(ctx);
  // The partition and its ancestors, nearest first; a chain is as deep as
  // the partitions the catalogue holds, and a cycle cannot be stored.
  std::vector<const Value*> chain;
  const Value* at = by_oid(tables, oid);
  while (at && chain.size() <= tables.items().size()) {
    const Value& info = get(*at, rel::kPartition);
    if (!info.is_list() || tag(info) != "child") break;
    chain.push_back(at);
    at = by_oid(tables, get(info, image_partition::kParent));
  }
  if (chain.empty()) return Value();
  std::vector<std::string> tests;
  for (size_t i = chain.size(); i-- > 0;) {
    const Value* parent = by_oid(tables, get(get(*chain[i], rel::kPartition), image_partition::kParent));
    if (!parent) return Value();
    std::vector<std::string> own;
    if (!own_tests(tables, *parent, *chain[i], own) && i == 0 && tests.empty()) return Value();
    for (std::string& t : own) tests.push_back(std::move(t));
  }
  if (tests.empty()) return Value();
  return Value::text(joined(tests, "AND"));
}

}  // namespace pg_library
