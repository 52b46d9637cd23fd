// Validation of a value against a contract: the walk over work items.
//
// The walk works on the canonical copy of the contract, compiled by
// examination, and on the value, and keeps three kinds of work item on one
// stack: a rule item (a rule, a value node, a path, a diagnostic list, a
// depth), a finding, and the "choice" that decides an any-of once all its
// alternatives are walked. Each expansion is pushed in reverse, so findings
// come out depth-first in the order the expansions list them.
//
// The walk reads the value itself, not a decoded copy: the copy fails
// exactly when encoding fails (the encoder makes every check the decoder
// would), and the walk sees the value as its canonical copy would be seen:
// map entries in the order of their encoded keys, and whole values compared
// by their encodings. Findings carry canonical copies of key nodes.
//
// Two representations keep the walk cheap without changing any result:
// paths are nodes of a parent-linked arena, turned into lists only for the
// findings that reach the result; and the private list of an any-of
// alternative is a count of findings, since only its emptiness is ever read
// (its findings land before the choice that reads it is taken).
//
// A cached contract also remembers which large frozen subtrees a rule at a
// depth has already passed without a finding (or, for the private list of
// an any-of, which only counts them, with how many), and the budget their
// walk spent: a frozen value never changes and the entry holds it alive, so
// its address is not reused, and a walk of it under that rule and depth adds
// the same to its list whatever list that is. Such a subtree is then only
// charged its budget, so a save after one edit walks the path to the edit
// and not the whole document, with the same findings and the same failures.
// Long frozen sequences are remembered so in runs of their items too (see
// value/remembered_spans.h), and so are the node counts that set the budget.
#include "document/contracts/validate.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/contracts/rules.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/arguments.h"
#include "document/records/generated/values.h"
#include "value/budget.h"
#include "value/cancel.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/remembered_spans.h"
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

// 32 bytes: the stack holds many of them.
struct Item {
  enum Kind : uint8_t { Rule, Error, Choice, Passed, RunStart, RunEnd };
  union {
    const Value* value;  // Rule
    const char* code;    // Error
  };
  int32_t rule;   // Rule: the compiled rule; Choice: the first private list of the alternatives; RunStart, RunEnd: the run's mark
  int32_t list;   // Rule, Error: the diagnostic list; Choice: the any-of's own list
  int32_t path;
  int32_t depth;  // Rule: the depth; Choice: the number of alternatives
  Kind kind;
};

Item rule_item(int32_t rule, const Value* v, int32_t path, int32_t list, int32_t depth) {
  Item item;
  item.kind = Item::Rule;
  item.value = v;
  item.rule = rule;
  item.list = list;
  item.path = path;
  item.depth = depth;
  return item;
}

Item error_item(int32_t list, int32_t path, const char* code) {
  Item item = rule_item(-1, nullptr, path, list, 0);
  item.kind = Item::Error;
  item.code = code;
  return item;
}

Item choice_item(int32_t list, int32_t path, int32_t first, int32_t count) {
  Item item = rule_item(first, nullptr, path, list, count);
  item.kind = Item::Choice;
  return item;
}

struct Finding {
  int32_t path;
  const char* code;
};

// The subtrees a contract's rules have passed: by the value's address, the
// rule and the depth of the rule item. A private list of an any-of only
// counts its findings, so a subtree walked for one is remembered too, with
// the number of findings it adds, which serves only private lists.
struct ValidationMemo {
  struct Key {
    const void* value;
    int32_t rule, depth;
    bool operator==(const Key& o) const { return value == o.value && rule == o.rule && depth == o.depth; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.value) ^ (static_cast<size_t>(k.rule) << 20) ^ static_cast<size_t>(k.depth);
    }
  };
  struct Entry {
    Value held;     // keeps the address from being reused
    int64_t spent;  // the budget the subtree's walk spent, its own item included
    uint64_t used;  // the last run that made or met it
    uint32_t found = 0;  // the findings it adds to a private list (none for the result)
  };
  std::unordered_map<Key, Entry, KeyHash> entries;
  // Runs of the items of long frozen sequences (see value/remembered_spans.h)
  // that a sequence's item rule passed, by their first item, the rule and
  // the depth of the items: they serve the very same items at that depth.
  struct RunEntry {
    Value held;  // the sequence the items were read from
    size_t from, count;
    int64_t spent;  // the budget the items' walks spent
    uint64_t used;
    uint32_t found = 0;  // as in Entry
  };
  using Runs = std::unordered_multimap<Key, RunEntry, KeyHash>;
  Runs runs;
  // The node counts of the large frozen subtrees and the runs the last
  // counts met, as above with rule and depth -1: a count depends on the
  // value alone.
  std::unordered_map<Key, Entry, KeyHash> counts;
  Runs run_counts;
  uint64_t run = 0;

  // Entries that no run over the contract met in the last few (a run per
  // subject of the contract's vocabulary) are of values that edits have
  // replaced; they go.
  static constexpr uint64_t kKeptRuns = 8;
  void sweep() {
    for (auto it = entries.begin(); it != entries.end();) {
      it = it->second.used + kKeptRuns < run ? entries.erase(it) : std::next(it);
    }
    for (auto it = runs.begin(); it != runs.end();) {
      it = it->second.used + kKeptRuns < run ? runs.erase(it) : std::next(it);
    }
    for (auto it = counts.begin(); it != counts.end();) {
      it = it->second.used + kKeptRuns < run ? counts.erase(it) : std::next(it);
    }
    for (auto it = run_counts.begin(); it != run_counts.end();) {
      it = it->second.used + kKeptRuns < run ? run_counts.erase(it) : std::next(it);
    }
  }
  // The entry of `in` at the rule and depth for a run of `items` from
  // `from` on whose items are the very same nodes, or null.
  static RunEntry* find_run(Runs& in, const ValueList& items, size_t from, int32_t rule, int32_t depth) {
    auto [first, end] = in.equal_range({items[from].object(), rule, depth});
    for (auto it = first; it != end; ++it) {
      RunEntry& e = it->second;
      if (e.count <= items.size() - from &&
          rt::same_items(node::seq_items(e.held).data() + e.from, items.data() + from, e.count)) {
        return &e;
      }
    }
    return nullptr;
  }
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

// The shared kind texts of the value model, in the order the walk meets
// them most often.
const NodeKind kCommonKinds[] = {NodeKind::Map, NodeKind::Text, NodeKind::Tagged, NodeKind::Seq, NodeKind::Int};
const rt::Object* const kCommonKindTexts[] = {
    node::kind_text(NodeKind::Map).object(), node::kind_text(NodeKind::Text).object(),
    node::kind_text(NodeKind::Tagged).object(), node::kind_text(NodeKind::Seq).object(),
    node::kind_text(NodeKind::Int).object()};

// The kind of a node of an encodable value. Nodes built by the value
// model's builders and by the decoder share the kind texts, so a pointer
// comparison decides the common case.
NodeKind kind(const Value& n) {
  if (!n.is_list() || n.items().empty()) return NodeKind::Unknown;
  const rt::Object* k = node::kind_item(n).object();
  for (size_t i = 0; i < std::size(kCommonKindTexts); ++i) {
    if (k == kCommonKindTexts[i]) return kCommonKinds[i];
  }
  return node::kind_of(n);
}

bool is_text_node(const Value& n) { return kind(n) == NodeKind::Text; }

// Hexadecimal payloads (bytes, float bits) may be written in either case.
bool same_hex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// Whether two encodable nodes have the same canonical encoding. Nodes
// without maps are compared structurally, hexadecimal payloads in either
// case; a map, whose entries may stand in any order, is compared by its
// encoding.
bool same_value(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending;
  const Value* x = &a;
  const Value* y = &b;
  while (true) {
    if (!x->same(*y)) {
      NodeKind kx = kind(*x);
      if (kx != kind(*y)) return false;
      const ValueList& p = x->items();
      const ValueList& q = y->items();
      switch (kx) {
        case NodeKind::Map: return rt::encode(a) == rt::encode(b);
        case NodeKind::Seq: {
          const ValueList& i = p[1].items();
          const ValueList& j = q[1].items();
          if (i.size() != j.size()) return false;
          for (size_t n = i.size(); n-- > 0;) pending.emplace_back(&i[n], &j[n]);
          break;
        }
        case NodeKind::Tagged:
          if (p[1].text_view() != q[1].text_view()) return false;
          x = &p[2];
          y = &q[2];
          continue;
        case NodeKind::Bytes:
          if (!same_hex(p[1].text_view(), q[1].text_view())) return false;
          break;
        case NodeKind::Float:
          if (p[1].text_view() != q[1].text_view() || !same_hex(p[2].text_view(), q[2].text_view())) return false;
          break;
        case NodeKind::Null: break;
        case NodeKind::Bool:
          if (p[1].as_bool() != q[1].as_bool()) return false;
          break;
        default:  // int and text: canonical texts
          if (p[1].text_view() != q[1].text_view()) return false;
          break;
      }
    }
    if (pending.empty()) return true;
    x = pending.back().first;
    y = pending.back().second;
    pending.pop_back();
  }
}

// The name of a symbol node (tag 70100 over a text node).
bool symbol_name(const Value& n, std::string_view& out) {
  if (kind(n) != NodeKind::Tagged || !node::tag_is(n, node::kTagSymbol)) return false;
  const Value& content = node::tag_content(n);
  if (!is_text_node(content)) return false;
  out = node::payload(content).text_view();
  return true;
}

// Enums of symbols only, by far the most common, compare names.
struct SymbolEnums {
  std::vector<std::pair<uint32_t, uint32_t>> range;  // per rule; empty when not all symbols
  std::vector<std::string_view> names;
};

SymbolEnums symbol_enums(const std::vector<CompiledRule>& rules) {
  SymbolEnums out;
  out.range.resize(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    if (!rules[i].enum_members) continue;
    auto begin = static_cast<uint32_t>(out.names.size());
    bool all = true;
    for (const Value& member : *rules[i].enum_members) {
      std::string_view name;
      if (!(all = symbol_name(member, name))) break;
      out.names.push_back(name);
    }
    if (!all) {
      out.names.resize(begin);
      continue;
    }
    out.range[i] = {begin, static_cast<uint32_t>(out.names.size())};
  }
  return out;
}

const Value* map_entry(const Value& map, std::string_view key) {
  for (const Value& entry : node::map_pairs(map)) {
    const Value& k = node::pair_key(entry);
    if (is_text_node(k) && node::payload(k).text_view() == key) return &node::pair_value(entry);
  }
  return nullptr;
}

// Values worth an entry: walking them costs far more than a lookup.
constexpr size_t kMemoSeqItems = 16;
constexpr size_t kMemoMapPairs = 4;

bool memoable(const Value& v) {
  if (!rt::is_frozen(v) || v.items().size() < 2) return false;
  switch (kind(v)) {
    case NodeKind::Seq: return node::seq_items(v).size() >= kMemoSeqItems;
    case NodeKind::Map: return node::map_pairs(v).size() >= kMemoMapPairs;
    default: return false;
  }
}

// The state of one walk; each large subtree entered under a memo keeps its
// mark (the budget left and its list's count of findings) until it is passed.
struct Mark {
  int64_t left;
  uint32_t found;
};

// A run of a sequence's items walked under a memo, from its start to its end.
struct RunMark {
  const Value* seq;
  size_t from, count;
  int32_t rule, depth, list;
  Mark mark;
};

struct Walk {
  const std::vector<CompiledRule>& rules;
  rt::Budget budget;  // "validation budget exceeded"
  std::vector<PathNode> paths;
  std::vector<uint32_t> privates;  // findings per private list
  std::vector<Finding> result;
  std::vector<Item> stack;
  std::vector<Item> expansion;
  std::vector<const Value*> entries;  // scratch: one map's entries in canonical order
  std::vector<int32_t> exclusion_target;
  // Scratch: the text-keyed entries of the value of one any-of (its first
  // entry for each key).
  std::vector<std::pair<std::string_view, const Value*>> held;
  SymbolEnums symbols;
  ValidationMemo* memo = nullptr;
  std::vector<Mark> marks;
  std::vector<RunMark> run_marks;
};

uint32_t found_in(const Walk& w, int32_t list) {
  return list == kResult ? static_cast<uint32_t>(w.result.size()) : w.privates[static_cast<size_t>(list - 1)];
}

// Whether a remembered walk that added `found` findings serves `list`, and
// if so the findings counted into it.
bool replay_findings(Walk& w, int32_t list, uint32_t found) {
  if (found == 0) return true;
  if (list == kResult) return false;
  w.privates[static_cast<size_t>(list - 1)] += found;
  return true;
}

bool enum_has(const Walk& w, int32_t rule, const Value& v) {
  auto [begin, end] = w.symbols.range[static_cast<size_t>(rule)];
  if (begin != end) {
    std::string_view name;
    if (!symbol_name(v, name)) return false;
    for (uint32_t i = begin; i < end; ++i) {
      if (w.symbols.names[i] == name) return true;
    }
    return false;
  }
  for (const Value& member : *w.rules[static_cast<size_t>(rule)].enum_members) {
    if (same_value(member, v)) return true;
  }
  return false;
}

// f_vv_excludes: whether an any-of alternative cannot match the value by its
// type or by an enum-ruled field that the value holds (read from `held`).
bool excludes(const Walk& w, int32_t alternative, NodeKind k) {
  const CompiledRule& r = w.rules[static_cast<size_t>(w.exclusion_target[static_cast<size_t>(alternative)])];
  if (r.is_ref) return false;
  if (type_refuses(r, k)) return true;
  if (k != NodeKind::Map) return false;
  for (const auto& [key, field] : r.enum_fields) {
    for (const auto& [name, value] : w.held) {
      if (name != key) continue;
      if (!enum_has(w, field, *value)) return true;
      break;
    }
  }
  return false;
}

// The rule each rule leads to after at most 32 references: what the
// exclusion of an any-of alternative reads.
std::vector<int32_t> exclusion_targets(const std::vector<CompiledRule>& rules) {
  std::vector<int32_t> targets(rules.size());
  for (size_t i = 0; i < rules.size(); ++i) {
    auto a = static_cast<int32_t>(i);
    for (int followed = 0; rules[static_cast<size_t>(a)].is_ref && followed < kExclusionReferences; ++followed) {
      a = rules[static_cast<size_t>(a)].ref;
    }
    targets[i] = a;
  }
  return targets;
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
  w.expansion.push_back(error_item(list, path, code));
}

void push_rule(Walk& w, int32_t rule, const Value* v, int32_t path, int32_t list, int32_t depth) {
  w.expansion.push_back(rule_item(rule, v, path, list, depth));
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
  std::string_view digits = node::payload(v).text_view();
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
      case NodeKind::Text: measure = static_cast<int64_t>(node::payload(v).text_object().points); break;
      case NodeKind::Bytes: measure = static_cast<int64_t>(node::payload(v).text_view().size() / 2); break;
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
  const Value& whole = rec::number_shape::whole(shape);
  const Value& places = rec::number_shape::places(shape);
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
    NodeKind k = kind(*current);
    if (is_text_node(step)) {
      if (k != NodeKind::Map) return nullptr;
      current = map_entry(*current, node::payload(step).text_view());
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

// Encoded text keys order by length, then by their UTF-8 bytes.
bool text_key_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The entries of a map in the order of their encoded keys, as its canonical
// copy holds them. Maps that are already in that order (every decoded map)
// are taken as they stand.
const std::vector<const Value*>& canonical_entries(Walk& w, const Value& map) {
  const ValueList& pairs = node::map_pairs(map);
  w.entries.clear();
  bool text_keys = true;
  bool ordered = true;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Value& key = node::pair_key(pairs[i]);
    w.entries.push_back(&pairs[i]);
    if (!is_text_node(key)) {
      text_keys = false;
    } else if (text_keys && i > 0 && is_text_node(node::pair_key(pairs[i - 1])) &&
               !text_key_less(node::payload(node::pair_key(pairs[i - 1])).text_view(), node::payload(key).text_view())) {
      ordered = false;
    }
  }
  if (text_keys && ordered) return w.entries;
  if (text_keys) {
    std::sort(w.entries.begin(), w.entries.end(), [](const Value* a, const Value* b) {
      return text_key_less(node::payload(node::pair_key(*a)).text_view(), node::payload(node::pair_key(*b)).text_view());
    });
    return w.entries;
  }
  std::vector<std::pair<std::string, const Value*>> keyed;
  for (const Value* entry : w.entries) keyed.emplace_back(rt::encode(node::pair_key(*entry)), entry);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) w.entries[i] = keyed[i].second;
  return w.entries;
}

void expand_map(Walk& w, const CompiledRule& r, const Value& v, int32_t list, int32_t path, int32_t depth) {
  for (const Value* key : r.required) {
    if (!map_entry(v, node::payload(*key).text_view())) {
      find(w, list, extend(w, path, StepKind::Key, key, 0), "required");
    }
  }
  if (!r.has_fields && !r.closed && r.values < 0) return;
  for (const Value* entry : canonical_entries(w, v)) {
    const Value& key = node::pair_key(*entry);
    const Value& value = node::pair_value(*entry);
    int32_t s = extend(w, path, StepKind::Key, &key, 0);
    int32_t field = -1;
    if (r.has_fields && is_text_node(key)) {
      std::string_view name = node::payload(key).text_view();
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

// The items of a long frozen sequence under one item rule, in runs: a run
// the memo has passed is charged its budget, any other is walked between a
// start and an end item, which remember it when it adds no finding.
void expand_runs(Walk& w, const CompiledRule& r, const Value& v, int32_t list, int32_t path, int32_t depth) {
  const ValueList& items = node::seq_items(v);
  const size_t n = items.size();
  for (size_t i = 0; i < n;) {
    ValidationMemo::RunEntry* passed = ValidationMemo::find_run(w.memo->runs, items, i, r.items, depth + 1);
    if (passed && replay_findings(w, list, passed->found)) {
      passed->used = w.memo->run;
      w.budget.spend(passed->spent);
      i += passed->count;
      continue;
    }
    size_t j = i + 1;
    while (j < n && !rt::ends_run(items[j - 1], j - i)) ++j;
    auto mark = static_cast<int32_t>(w.run_marks.size());
    w.run_marks.push_back({&v, i, j - i, r.items, depth + 1, list, {}});
    Item start = rule_item(mark, nullptr, path, list, depth);
    start.kind = Item::RunStart;
    w.expansion.push_back(start);
    for (; i < j; ++i) {
      int32_t s = extend(w, path, StepKind::Index, nullptr, static_cast<int64_t>(i));
      push_rule(w, r.items, &items[i], s, list, depth + 1);
    }
    Item close = start;
    close.kind = Item::RunEnd;
    w.expansion.push_back(close);
  }
}

void expand_seq(Walk& w, const CompiledRule& r, const Value& v, int32_t list, int32_t path, int32_t depth) {
  const ValueList& items = node::seq_items(v);
  if (r.has_tuple && items.size() != r.tuple.size()) find(w, list, path, "tuple-length");
  if (r.items < 0 && !r.has_tuple && !r.unique_by) return;
  if (w.memo && r.items >= 0 && !r.has_tuple && !r.unique_by && items.size() >= rt::kRunList && rt::is_frozen(v)) {
    return expand_runs(w, r, v, list, path, depth);
  }
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t s = extend(w, path, StepKind::Index, nullptr, static_cast<int64_t>(i));
    if (r.items >= 0) push_rule(w, r.items, &items[i], s, list, depth + 1);
    if (r.has_tuple && i < r.tuple.size()) push_rule(w, r.tuple[i], &items[i], s, list, depth + 1);
    if (!r.unique_by) continue;
    const Value* selected = select(items[i], *r.unique_by);
    if (!selected) {
      find(w, list, s, "unique-key-missing");
      continue;
    }
    if (!seen.insert(rt::encode(*selected)).second) find(w, list, s, "unique");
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
  const NodeKind k = kind(v);
  if (type_refuses(r, k)) {
    find(w, list, path, "type");
    return;
  }
  if (!r.any_of.empty()) {
    w.held.clear();
    if (k == NodeKind::Map) {
      for (const Value& entry : node::map_pairs(v)) {
        const Value& key = node::pair_key(entry);
        if (is_text_node(key)) w.held.emplace_back(node::payload(key).text_view(), &node::pair_value(entry));
      }
    }
    auto first = static_cast<int32_t>(w.privates.size() + 1);
    for (int32_t alternative : r.any_of) {
      w.privates.push_back(0);
      auto own = static_cast<int32_t>(w.privates.size());
      if (excludes(w, alternative, k)) {
        ++w.privates.back();  // "excluded"
      } else {
        push_rule(w, alternative, &v, path, own, depth + 1);
      }
    }
    w.expansion.push_back(choice_item(list, path, first, static_cast<int32_t>(r.any_of.size())));
  }
  for (int32_t member : r.all_of) push_rule(w, member, &v, path, list, depth + 1);
  if (r.enum_members && !enum_has(w, item.rule, v)) find(w, list, path, "enum");
  test_bounds(w, r, v, k, list, path);
  if (r.bits && k == NodeKind::Float) {
    std::string_view width = node::payload(v).text_view();
    int bits = width == "f16" ? 16 : width == "f32" ? 32 : 64;
    if (bits > r.bits) find(w, list, path, "bits");
  }
  if (k == NodeKind::Text) {
    const Value& text = node::payload(v);
    if (!r.form.empty() && !vv_form(text.text_view(), r.form)) find(w, list, path, "form");
    if (r.has_octets && compare_measure(static_cast<int64_t>(text.text_view().size()), r.octets) > 0) {
      find(w, list, path, "octets");
    }
  }
  if (r.has_places || r.has_digits) test_number(w, r, v, list, path);
  if (k == NodeKind::Tagged) {
    if (!r.tag.empty() && node::tag_text(v).text_view() != r.tag) find(w, list, path, "tag");
    if (r.content >= 0) {
      push_rule(w, r.content, &node::tag_content(v), extend(w, path, StepKind::Content, nullptr, 0), list, depth + 1);
    }
  }
  if (k == NodeKind::Map) expand_map(w, r, v, list, path, depth);
  if (k == NodeKind::Seq) expand_seq(w, r, v, list, path, depth);
}

// The canonical copy of a key node, shared with neither the value nor the
// contract.
Value key_copy(const Value& key) {
  if (is_text_node(key)) return node::text(node::payload(key));
  return canonical_copy(key);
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
      case StepKind::Key: out = Value::list({key, key_copy(*step.key)}); break;
      case StepKind::Index: out = Value::list({index, Value::native(step.index)}); break;
      case StepKind::Content: out = Value::list({content}); break;
    }
  }
  return Value::list(std::move(steps));
}

// f_vv_visit from the root rule over the value copy.
Value visit(const CompiledContract& contract, const Value& value, int64_t budget, ValidationMemo* memo) {
  Walk w{contract.rules, rt::Budget(budget, "validation budget exceeded"), {}, {}, {}, {}, {}, {},
         exclusion_targets(contract.rules), {},
         symbol_enums(contract.rules), memo, {}, {}};
  if (memo) ++memo->run;
  w.stack.push_back(rule_item(contract.root, &value, -1, kResult, 0));
  while (!w.stack.empty()) {
    Item item = w.stack.back();
    w.stack.pop_back();
    switch (item.kind) {
      case Item::Error: w.result.push_back({item.path, item.code}); break;
      case Item::Choice: {
        bool met = false;
        for (int32_t i = 0; i < item.depth && !met; ++i) met = w.privates[static_cast<size_t>(item.rule + i - 1)] == 0;
        if (met) break;
        if (item.list == kResult) {
          w.result.push_back({item.path, "any-of"});
        } else {
          ++w.privates[static_cast<size_t>(item.list - 1)];
        }
        break;
      }
      case Item::RunStart: {
        RunMark& run = w.run_marks[static_cast<size_t>(item.rule)];
        run.mark = {w.budget.left(), found_in(w, run.list)};
        break;
      }
      case Item::RunEnd: {
        const RunMark& run = w.run_marks[static_cast<size_t>(item.rule)];
        uint32_t found = found_in(w, run.list) - run.mark.found;
        if (found != 0 && run.list == kResult) break;
        w.memo->runs.emplace(ValidationMemo::Key{node::seq_items(*run.seq)[run.from].object(), run.rule, run.depth},
                             ValidationMemo::RunEntry{*run.seq, run.from, run.count, run.mark.left - w.budget.left(),
                                                      w.memo->run, found});
        break;
      }
      case Item::Passed: {
        const Mark mark = w.marks.back();
        w.marks.pop_back();
        uint32_t found = found_in(w, item.list) - mark.found;
        if (found != 0 && item.list == kResult) break;
        w.memo->entries.insert_or_assign(
            {item.value->object(), item.rule, item.depth},
            ValidationMemo::Entry{*item.value, mark.left - w.budget.left(), w.memo->run, found});
        break;
      }
      case Item::Rule: {
        const int64_t left = w.budget.left();
        w.budget.spend();
        if (item.depth > kValidationDepthBudget) rt::fail("validation budget exceeded");
        if (w.memo && memoable(*item.value)) {
          auto passed = w.memo->entries.find({item.value->object(), item.rule, item.depth});
          if (passed != w.memo->entries.end() && replay_findings(w, item.list, passed->second.found)) {
            passed->second.used = w.memo->run;
            w.budget.spend(passed->second.spent - 1);
            break;
          }
          w.marks.push_back({left, found_in(w, item.list)});
          Item mark = item;
          mark.kind = Item::Passed;
          w.stack.push_back(mark);
        }
        w.expansion.clear();
        expand(w, item);
        w.stack.insert(w.stack.end(), w.expansion.rbegin(), w.expansion.rend());
        break;
      }
    }
  }
  if (memo) memo->sweep();
  ValueList out;
  out.reserve(w.result.size());
  for (const Finding& f : w.result) out.push_back(Value::list({path_list(w, f.path), Value::text(f.code)}));
  return Value::list(std::move(out));
}

int64_t node_count(const Value& value) {
  int64_t count = 0;
  std::vector<const Value*> stack{&value};
  rt::Budget budget = rt::Budget::unbounded();
  while (!stack.empty()) {
    budget.spend();
    const Value* n = stack.back();
    stack.pop_back();
    ++count;
    switch (kind(*n)) {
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
        stack.push_back(&node::tag_content(*n));
        break;
      default: break;
    }
  }
  return count;
}

// As node_count, with the counts of the large frozen subtrees and of the
// runs of long frozen sequences that `memo` has; those it has not are noted
// in it. A subtree is noted when the walk comes back to its end item, a run
// from its start item to its end item.
int64_t node_count(const Value& value, ValidationMemo& memo) {
  struct Work {
    enum Kind : uint8_t { Node, End, RunStart, RunEnd } kind;
    const Value* node;  // Node, End: the node; RunStart, RunEnd: the sequence
    size_t from, count;
    int64_t before;  // End: the count before the node
  };
  constexpr int32_t kAny = -1;
  int64_t count = 0;
  std::vector<Work> stack{{Work::Node, &value, 0, 0, 0}};
  std::vector<int64_t> run_starts;  // the count where each open run began
  rt::Budget budget = rt::Budget::unbounded();
  while (!stack.empty()) {
    budget.spend();
    const Work w = stack.back();
    stack.pop_back();
    const Value* n = w.node;
    switch (w.kind) {
      case Work::End:
        memo.counts.insert_or_assign({n->object(), kAny, kAny}, ValidationMemo::Entry{*n, count - w.before, memo.run, 0});
        continue;
      case Work::RunStart: run_starts.push_back(count); continue;
      case Work::RunEnd:
        memo.run_counts.emplace(ValidationMemo::Key{node::seq_items(*n)[w.from].object(), kAny, kAny},
                                ValidationMemo::RunEntry{*n, w.from, w.count, count - run_starts.back(), memo.run, 0});
        run_starts.pop_back();
        continue;
      case Work::Node: break;
    }
    if (memoable(*n)) {
      auto known = memo.counts.find({n->object(), kAny, kAny});
      if (known != memo.counts.end()) {
        known->second.used = memo.run;
        count += known->second.spent;
        continue;
      }
      stack.push_back({Work::End, n, 0, 0, count});
    }
    ++count;
    switch (kind(*n)) {
      case NodeKind::Seq: {
        const ValueList& items = node_items(*n);
        if (items.size() < rt::kRunList || !rt::is_frozen(*n)) {
          for (const Value& item : items) stack.push_back({Work::Node, &item, 0, 0, 0});
          break;
        }
        for (size_t i = 0; i < items.size();) {
          if (ValidationMemo::RunEntry* known = ValidationMemo::find_run(memo.run_counts, items, i, kAny, kAny)) {
            known->used = memo.run;
            count += known->spent;
            i += known->count;
            continue;
          }
          size_t j = i + 1;
          while (j < items.size() && !rt::ends_run(items[j - 1], j - i)) ++j;
          stack.push_back({Work::RunEnd, n, i, j - i, 0});
          for (size_t k = i; k < j; ++k) stack.push_back({Work::Node, &items[k], 0, 0, 0});
          stack.push_back({Work::RunStart, n, i, j - i, 0});
          i = j;
        }
        break;
      }
      case NodeKind::Map:
        for (const Value& entry : node_items(*n)) {
          stack.push_back({Work::Node, &entry_value(entry), 0, 0, 0});
          stack.push_back({Work::Node, &entry_key(entry), 0, 0, 0});
        }
        break;
      case NodeKind::Tagged:
        if (n->items().size() < 3) rt::fail("index out of bounds");
        stack.push_back({Work::Node, &node::tag_content(*n), 0, 0, 0});
        break;
      default: break;
    }
  }
  return count;
}

// The node count of a value from its canonical encoding: one node per data
// item, except that a bignum (tag 2 or 3 over its magnitude) is one "int"
// node. Reading the bytes in order is much cheaper than walking the nodes.
int64_t encoded_node_count(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t at = 0;
  int64_t count = 0;
  auto head = [&](unsigned& major) {
    unsigned initial = data[at++];
    major = initial >> 5;
    unsigned info = initial & 31;
    uint64_t argument = info;
    if (info >= 24 && info <= 27) {
      size_t width = size_t{1} << (info - 24);
      argument = 0;
      for (size_t i = 0; i < width; ++i) argument = argument << 8 | data[at++];
    }
    // Floats (major 7) carry their bits as the argument; strings their bytes.
    if (major == 2 || major == 3) at += argument;
    return argument;
  };
  while (at < bytes.size()) {
    unsigned major = 0;
    uint64_t argument = head(major);
    ++count;
    if (major == 6 && (argument == 2 || argument == 3)) head(major);  // the magnitude
  }
  return count;
}

Value validate(const CompiledContract& contract, const Value& value, int64_t nodes, ValidationMemo* memo) {
  return visit(contract, value, kValidationBaseBudget + kValidationNodeBudget * nodes, memo);
}

}  // namespace

namespace {

// The compiled contracts of this thread, by their canonical encoding: an
// edit judges every value it brings against the contract of its place, the
// same few contracts again and again, and compiling one costs far more than
// encoding it. Each entry keeps the copy its rules point into. A contract
// that fails its examination raises and is not kept.
struct CachedContract {
  Value copy;
  CompiledContract compiled;
  ValidationMemo memo;
};
constexpr size_t kCachedContracts = 64;

CachedContract& compiled_contract(const Value& contract) {
  // An immortal contract (the catalog's) never changes and is never freed,
  // so its address keys it without encoding it.
  thread_local std::unordered_map<const void*, std::unique_ptr<CachedContract>> by_address;
  if (rt::is_immortal(contract)) {
    auto known = by_address.find(contract.object());
    if (known != by_address.end()) return *known->second;
    auto entry = std::make_unique<CachedContract>();
    entry->copy = canonical_copy(contract);
    entry->compiled = examine_contract(entry->copy);
    if (by_address.size() >= kCachedContracts) by_address.clear();
    return *by_address.emplace(contract.object(), std::move(entry)).first->second;
  }
  // A contract of a root rule over frozen definitions (an edit's narrowed
  // rule over its contract's cached copy) is keyed by the definitions'
  // address and the root's encoding; the entry holds the definitions, so
  // the address is not reused while it lives.
  const Value* root = vv_find(contract, "root");
  const Value* definitions = vv_find(contract, "definitions");
  if (root && definitions && rt::is_frozen(*definitions) && node::map_pairs(contract).size() == 2) {
    struct Keyed {
      Value definitions;
      std::unique_ptr<CachedContract> entry;
    };
    thread_local std::unordered_map<std::string, Keyed> by_definitions;
    std::string key = rt::encode(*root);
    const void* address = definitions->object();
    key.append(reinterpret_cast<const char*>(&address), sizeof address);
    auto known = by_definitions.find(key);
    if (known != by_definitions.end()) return *known->second.entry;
    auto entry = std::make_unique<CachedContract>();
    entry->copy = canonical_copy(contract);
    entry->compiled = examine_contract(entry->copy);
    if (by_definitions.size() >= kCachedContracts) by_definitions.clear();
    return *by_definitions.emplace(std::move(key), Keyed{*definitions, std::move(entry)}).first->second.entry;
  }
  thread_local std::unordered_map<std::string, std::unique_ptr<CachedContract>> cache;
  std::string key = rt::encode(contract);
  auto found = cache.find(key);
  if (found != cache.end()) return *found->second;
  auto entry = std::make_unique<CachedContract>();
  entry->copy = rt::decode(key);
  entry->compiled = examine_contract(entry->copy);
  if (cache.size() >= kCachedContracts) cache.clear();
  return *cache.emplace(std::move(key), std::move(entry)).first->second;
}

}  // namespace

Value validate_encodable(const Value& contract, const Value& value) {
  CachedContract& cached = compiled_contract(contract);
  return validate(cached.compiled, value, node_count(value, cached.memo), &cached.memo);
}

Value f_vocabulary_validate(const Value& arguments) {
  Value contract_copy = canonical_copy(rt::r_get(arguments, Value::native(args::validation::kContract)));
  const Value value = rt::r_get(arguments, Value::native(args::validation::kValue));
  CompiledContract compiled = examine_contract(contract_copy);
  // The canonical copy fails exactly when the encoding does.
  std::string encoding = rt::encode(value);
  return validate(compiled, value, encoded_node_count(encoding), nullptr);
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
