// Validation of a value against a contract: the walk over work items.
//
// The walk works on the canonical copies of the contract (compiled by
// examination) and of the value, and keeps three kinds of work item on one
// stack: a rule item (a rule, a value node, a path, a diagnostic list, a
// depth), a finding, and the "choice" that decides an any-of once all its
// alternatives are walked. Each expansion is pushed in reverse, so findings
// come out depth-first in the order the expansions list them.
//
// Two representations keep the walk cheap without changing any result:
// paths are nodes of a parent-linked arena, turned into lists only for the
// findings that reach the result; and the private list of an any-of
// alternative is a count of findings, since only its emptiness is ever read
// (its findings land before the choice that reads it is taken).
#include "document/contracts/validate.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "document/contracts/rules.h"
#include "document/kernel/paths.h"
#include "value/cancel.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

// Maximal number of references the up-front exclusion of an any-of
// alternative follows.
constexpr int kExclusionReferences = 32;

enum class StepKind : uint8_t { Key, Index, Content };

struct PathNode {
  int32_t parent;  // -1: the value itself
  StepKind kind;
  const Value* key;  // the key node of a Key step
  int64_t index;     // the position of an Index step
};

// The result list is list 0; list k > 0 is the private list k - 1.
constexpr int32_t kResult = 0;

struct Item {
  enum Kind : uint8_t { Rule, Error, Choice } kind;
  int32_t rule;   // Rule: the compiled rule
  int32_t list;   // Rule, Error: the diagnostic list; Choice: the any-of's own list
  int32_t path;
  int32_t depth;  // Rule
  const Value* value;
  const char* code;     // Error
  int32_t first;        // Choice: the first private list of the alternatives
  int32_t count;        // Choice: their number
};

struct Finding {
  int32_t path;
  const char* code;
};

struct Walk {
  const std::vector<CompiledRule>& rules;
  int64_t budget;
  int64_t counter = 0;
  std::vector<PathNode> paths;
  std::vector<uint32_t> privates;  // findings per private list
  std::vector<Finding> result;
  std::vector<Item> stack;
  std::vector<Item> expansion;
};

NodeKind node_kind_of(RuleType t) {
  switch (t) {
    case RuleType::Null: return NodeKind::Null;
    case RuleType::Bool: return NodeKind::Bool;
    case RuleType::Int: return NodeKind::Int;
    case RuleType::Float: return NodeKind::Float;
    case RuleType::Text: return NodeKind::Text;
    case RuleType::Bytes: return NodeKind::Bytes;
    case RuleType::Seq: return NodeKind::Seq;
    case RuleType::Map: return NodeKind::Map;
    case RuleType::Tagged: return NodeKind::Tagged;
    case RuleType::Any: break;
  }
  return NodeKind::Unknown;
}

// Whether a rule's type rules a value of kind `k` out.
bool type_refuses(const CompiledRule& r, NodeKind k) {
  return r.has_type && r.type != RuleType::Any && node_kind_of(r.type) != k;
}

// Nodes of canonical copies are equal exactly when their encodings are, so
// enum members are compared structurally. Symbols and other chains of
// tagged nodes are followed without a stack.
bool same_node(const Value* a, const Value* b) {
  while (true) {
    if (a->same(*b)) return true;
    const ValueList& x = a->items();
    const ValueList& y = b->items();
    if (x.size() != y.size() || x[0].text_view() != y[0].text_view()) return false;
    NodeKind k = node::kind_of(*a);
    if (k == NodeKind::Tagged) {
      if (x[1].text_view() != y[1].text_view()) return false;
      a = &x[2];
      b = &y[2];
      continue;
    }
    if (k == NodeKind::Seq || k == NodeKind::Map) return rt::deep_equal(*a, *b);
    for (size_t i = 1; i < x.size(); ++i) {
      if (x[i].kind() != y[i].kind() || !rt::eq(x[i], y[i])) return false;
    }
    return true;
  }
}

bool enum_has(const CompiledRule& r, const Value& v) {
  for (const Value& member : *r.enum_members) {
    if (same_node(&member, &v)) return true;
  }
  return false;
}

const Value* map_entry(const Value& map, std::string_view key) {
  for (const Value& entry : node::map_pairs(map)) {
    const Value& k = entry.items()[0];
    if (k.items()[0].text_view() == "text" && k.items()[1].text_view() == key) return &entry.items()[1];
  }
  return nullptr;
}

// f_vv_excludes: whether an any-of alternative cannot match the value by its
// type or by an enum-ruled field that the value holds.
bool excludes(const Walk& w, int32_t alternative, const Value& v, NodeKind k) {
  int32_t a = alternative;
  for (int followed = 0; w.rules[a].is_ref && followed < kExclusionReferences; ++followed) a = w.rules[a].ref;
  const CompiledRule& r = w.rules[a];
  if (r.is_ref) return false;
  if (type_refuses(r, k)) return true;
  if (k != NodeKind::Map) return false;
  for (const auto& [key, field] : r.enum_fields) {
    const Value* held = map_entry(v, key);
    if (held && !enum_has(w.rules[field], *held)) return true;
  }
  return false;
}

int32_t extend(Walk& w, int32_t path, StepKind kind, const Value* key, int64_t index) {
  w.paths.push_back({path, kind, key, index});
  return static_cast<int32_t>(w.paths.size() - 1);
}

// A finding of the current expansion: the result list keeps its place in
// the order; a private list only counts it.
void find(Walk& w, int32_t list, int32_t path, const char* code) {
  if (list != kResult) {
    ++w.privates[static_cast<size_t>(list - 1)];
    return;
  }
  w.expansion.push_back({Item::Error, -1, list, path, 0, nullptr, code, 0, 0});
}

void push_rule(Walk& w, int32_t rule, const Value* v, int32_t path, int32_t list, int32_t depth) {
  w.expansion.push_back({Item::Rule, rule, list, path, depth, v, nullptr, 0, 0});
}

// Compares a non-negative measure with an integer bound: -1, 0 or 1.
int compare_measure(int64_t measure, const Value& bound) {
  if (bound.is_native()) {
    int64_t b = bound.as_native();
    return measure < b ? -1 : measure > b ? 1 : 0;
  }
  return rt::is_negative(bound) ? 1 : -1;
}

// The measure of an "int" node as a runtime integer.
Value int_measure(const Value& v) {
  std::string_view digits = v.items()[1].text_view();
  if (digits.size() <= 15) {
    int64_t n = 0;
    size_t i = digits[0] == '-' ? 1 : 0;
    for (size_t j = i; j < digits.size(); ++j) n = n * 10 + (digits[j] - '0');
    return Value::native(i ? -n : n);
  }
  return rt::decimal_value(digits);
}

void test_bounds(Walk& w, const CompiledRule& r, const Value& v, NodeKind k, int32_t list, int32_t path) {
  if (!r.has_min && !r.has_max) return;
  int cmp_min = 0, cmp_max = 0;
  if (k == NodeKind::Int) {
    Value n = int_measure(v);
    if (r.has_min) cmp_min = rt::compare_integers(n, r.min);
    if (r.has_max) cmp_max = rt::compare_integers(n, r.max);
  } else {
    int64_t measure = 0;
    switch (k) {
      case NodeKind::Text: measure = static_cast<int64_t>(v.items()[1].text_object().points); break;
      case NodeKind::Bytes: measure = static_cast<int64_t>(v.items()[1].text_view().size() / 2); break;
      case NodeKind::Seq: measure = static_cast<int64_t>(node::seq_items(v).size()); break;
      case NodeKind::Map: measure = static_cast<int64_t>(node::map_pairs(v).size()); break;
      default: return;
    }
    if (r.has_min) cmp_min = compare_measure(measure, r.min);
    if (r.has_max) cmp_max = compare_measure(measure, r.max);
  }
  if (r.has_min && cmp_min < 0) find(w, list, path, "min");
  if (r.has_max && cmp_max > 0) find(w, list, path, "max");
}

void test_number(Walk& w, const CompiledRule& r, const Value& v, int32_t list, int32_t path) {
  Value shape = f_vv_number(v);
  if (shape.items().empty()) {
    find(w, list, path, "type");
    return;
  }
  const Value& whole = shape.items()[0];
  const Value& places = shape.items()[1];
  if (r.has_places && rt::compare_integers(places, r.places) > 0) find(w, list, path, "places");
  if (r.has_digits) {
    Value used = rt::r_add(whole, r.has_places ? r.places : places);
    if (rt::compare_integers(r.digits, used) < 0) find(w, list, path, "digits");
  }
}

// f_vv_select over canonical nodes; nullptr for ["absent"].
const Value* select(const Value& item, const ValueList& selectors) {
  const Value* current = &item;
  for (const Value& step : selectors) {
    NodeKind k = node::kind_of(*current);
    if (step.items()[0].text_view() == "text") {
      if (k != NodeKind::Map) return nullptr;
      current = map_entry(*current, step.items()[1].text_view());
    } else {
      int64_t position = 0;
      if (k != NodeKind::Seq || !rt::to_int64(int_node_value(step), position)) return nullptr;
      const ValueList& items = node::seq_items(*current);
      if (position >= static_cast<int64_t>(items.size())) return nullptr;
      current = &items[static_cast<size_t>(position)];
    }
    if (!current) return nullptr;
  }
  return current;
}

void expand_map(Walk& w, const CompiledRule& r, const Value& v, int32_t list, int32_t path, int32_t depth) {
  for (const Value* key : r.required) {
    if (!map_entry(v, key->items()[1].text_view())) {
      find(w, list, extend(w, path, StepKind::Key, key, 0), "required");
    }
  }
  if (!r.has_fields && !r.closed && r.values < 0) return;
  for (const Value& entry : node::map_pairs(v)) {
    const Value& key = entry.items()[0];
    const Value& value = entry.items()[1];
    int32_t s = extend(w, path, StepKind::Key, &key, 0);
    int32_t field = -1;
    if (r.has_fields && key.items()[0].text_view() == "text") {
      std::string_view name = key.items()[1].text_view();
      for (const auto& [k, rule] : r.fields) {
        if (k == name) {
          field = rule;
          break;
        }
      }
    }
    if (field >= 0) {
      push_rule(w, field, &value, s, list, depth + 1);
    } else if (r.closed) {
      find(w, list, s, "unknown-field");
    }
    if (r.values >= 0) push_rule(w, r.values, &value, s, list, depth + 1);
  }
}

void expand_seq(Walk& w, const CompiledRule& r, const Value& v, int32_t list, int32_t path, int32_t depth) {
  const ValueList& items = node::seq_items(v);
  if (r.has_tuple && items.size() != r.tuple.size()) find(w, list, path, "tuple-length");
  if (r.items < 0 && !r.has_tuple && !r.unique_by) return;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t s = extend(w, path, StepKind::Index, nullptr, static_cast<int64_t>(i));
    if (r.items >= 0) push_rule(w, r.items, &items[i], s, list, depth + 1);
    if (r.has_tuple && i < r.tuple.size()) push_rule(w, r.tuple[i], &items[i], s, list, depth + 1);
    if (!r.unique_by) continue;
    const Value* part = select(items[i], *r.unique_by);
    if (!part) {
      find(w, list, s, "unique-key-missing");
      continue;
    }
    if (!seen.insert(rt::encode(*part)).second) find(w, list, s, "unique");
  }
}

// f_vv_expand: the work items of one rule item, into w.expansion.
void expand(Walk& w, const Item& item) {
  const CompiledRule& r = w.rules[static_cast<size_t>(item.rule)];
  const Value& v = *item.value;
  const int32_t list = item.list;
  const int32_t path = item.path;
  const int32_t depth = item.depth;
  if (r.is_ref) {
    push_rule(w, r.ref, &v, path, list, depth + 1);
    return;
  }
  const NodeKind k = node::kind_of(v);
  if (type_refuses(r, k)) {
    find(w, list, path, "type");
    return;
  }
  if (!r.any_of.empty()) {
    auto first = static_cast<int32_t>(w.privates.size() + 1);
    for (int32_t alternative : r.any_of) {
      w.privates.push_back(0);
      auto own = static_cast<int32_t>(w.privates.size());
      if (excludes(w, alternative, v, k)) {
        ++w.privates.back();  // "excluded"
      } else {
        push_rule(w, alternative, &v, path, own, depth + 1);
      }
    }
    w.expansion.push_back(
        {Item::Choice, -1, list, path, 0, nullptr, nullptr, first, static_cast<int32_t>(r.any_of.size())});
  }
  for (int32_t member : r.all_of) push_rule(w, member, &v, path, list, depth + 1);
  if (r.enum_members && !enum_has(r, v)) find(w, list, path, "enum");
  test_bounds(w, r, v, k, list, path);
  if (r.bits && k == NodeKind::Float) {
    std::string_view width = v.items()[1].text_view();
    int bits = width == "f16" ? 16 : width == "f32" ? 32 : 64;
    if (bits > r.bits) find(w, list, path, "bits");
  }
  if (k == NodeKind::Text) {
    const Value& text = v.items()[1];
    if (!r.form.empty() && !vv_form(text.text_view(), r.form)) find(w, list, path, "form");
    if (r.has_octets && compare_measure(static_cast<int64_t>(text.text_view().size()), r.octets) > 0) {
      find(w, list, path, "octets");
    }
  }
  if (r.has_places || r.has_digits) test_number(w, r, v, list, path);
  if (k == NodeKind::Tagged) {
    if (!r.tag.empty() && v.items()[1].text_view() != r.tag) find(w, list, path, "tag");
    if (r.content >= 0) {
      push_rule(w, r.content, &v.items()[2], extend(w, path, StepKind::Content, nullptr, 0), list, depth + 1);
    }
  }
  if (k == NodeKind::Map) expand_map(w, r, v, list, path, depth);
  if (k == NodeKind::Seq) expand_seq(w, r, v, list, path, depth);
}

Value path_list(const Walk& w, int32_t path) {
  static const Value& key = node::interned("key");
  static const Value& index = node::interned("index");
  static const Value& content = node::interned("content");
  size_t length = 0;
  for (int32_t p = path; p >= 0; p = w.paths[static_cast<size_t>(p)].parent) ++length;
  ValueList steps(length);
  for (int32_t p = path; p >= 0; p = w.paths[static_cast<size_t>(p)].parent) {
    const PathNode& step = w.paths[static_cast<size_t>(p)];
    Value& out = steps[--length];
    switch (step.kind) {
      case StepKind::Key: out = Value::list({key, *step.key}); break;
      case StepKind::Index: out = Value::list({index, Value::native(step.index)}); break;
      case StepKind::Content: out = Value::list({content}); break;
    }
  }
  return Value::list(std::move(steps));
}

// f_vv_visit from the root rule over the value copy.
Value visit(const CompiledContract& contract, const Value& value, int64_t budget) {
  Walk w{contract.rules, budget, 0, {}, {}, {}, {}, {}};
  w.stack.push_back({Item::Rule, contract.root, kResult, -1, 0, &value, nullptr, 0, 0});
  while (!w.stack.empty()) {
    Item item = w.stack.back();
    w.stack.pop_back();
    switch (item.kind) {
      case Item::Error: w.result.push_back({item.path, item.code}); break;
      case Item::Choice: {
        bool met = false;
        for (int32_t i = 0; i < item.count && !met; ++i) met = w.privates[static_cast<size_t>(item.first + i - 1)] == 0;
        if (met) break;
        if (item.list == kResult) {
          w.result.push_back({item.path, "any-of"});
        } else {
          ++w.privates[static_cast<size_t>(item.list - 1)];
        }
        break;
      }
      case Item::Rule: {
        ++w.counter;
        if (item.depth > kValidationDepthBudget || w.counter > w.budget) rt::fail("validation budget exceeded");
        if ((w.counter & 1023) == 0) rt::cancellation_point();
        w.expansion.clear();
        expand(w, item);
        w.stack.insert(w.stack.end(), w.expansion.rbegin(), w.expansion.rend());
        break;
      }
    }
  }
  ValueList out;
  out.reserve(w.result.size());
  for (const Finding& f : w.result) out.push_back(Value::list({path_list(w, f.path), Value::text(f.code)}));
  return Value::list(std::move(out));
}

int64_t node_count(const Value& value) {
  int64_t count = 0;
  std::vector<const Value*> stack{&value};
  while (!stack.empty()) {
    const Value* n = stack.back();
    stack.pop_back();
    ++count;
    switch (node::kind_of(*n)) {
      case NodeKind::Seq:
        for (const Value& item : node_items(*n)) stack.push_back(&item);
        break;
      case NodeKind::Map:
        for (const Value& entry : node_items(*n)) {
          stack.push_back(&entry_value(entry));
          stack.push_back(&entry_key(entry));
        }
        break;
      case NodeKind::Tagged:
        if (n->items().size() < 3) rt::fail("index out of bounds");
        stack.push_back(&n->items()[2]);
        break;
      default: break;
    }
  }
  return count;
}

Value validate(const CompiledContract& contract, const Value& value_copy) {
  int64_t budget = kValidationBaseBudget + kValidationNodeBudget * node_count(value_copy);
  return visit(contract, value_copy, budget);
}

}  // namespace

Value validate_canonical(const Value& contract, const Value& value_copy) {
  Value contract_copy = canonical_copy(contract);
  CompiledContract compiled = examine_contract(contract_copy);
  return validate(compiled, value_copy);
}

Value f_vocabulary_validate(const Value& arguments) {
  Value contract_copy = canonical_copy(rt::r_get(arguments, Value::native(0)));
  const Value value = rt::r_get(arguments, Value::native(1));
  CompiledContract compiled = examine_contract(contract_copy);
  return validate(compiled, canonical_copy(value));
}

Value f_vv_size(const Value& value) { return Value::integer(node_count(value)); }

Value f_vv_select(const Value& item, const Value& steps) {
  Value current = item;
  for (const Value& step : rt::r_list(steps).items()) {
    NodeKind k = node::kind_of(current);
    std::string_view key;
    if (text_node(step, key)) {
      if (k != NodeKind::Map) return node::absent();
      const Value* found = vv_find(current, key);
      if (!found) return node::absent();
      current = *found;
      continue;
    }
    int64_t position = 0;
    if (k != NodeKind::Seq || !rt::to_int64(int_node_value(step), position)) return node::absent();
    const ValueList& items = node_items(current);
    if (position < 0 || position >= static_cast<int64_t>(items.size())) return node::absent();
    Value next = items[static_cast<size_t>(position)];
    current = std::move(next);
  }
  return current;
}

}  // namespace velmar
