// The contract rule language: readers of contract nodes, the test of one
// rule and the walk that examines a whole contract.
//
// Every rule node is tested once, in the order of an explicit stack (the
// child pushed last is tested first), so the fault reported is the first met
// in that order. Examination also records each rule in a CompiledRule, the
// form the validation walk reads; a compiled rule is allocated only when it
// is taken off the stack, so the rule budget bounds the table.
#include "document/contracts/rules.h"

#include <unordered_map>

#include "document/kernel/kernel.h"
#include "document/records/generated/arguments.h"
#include "value/budget.h"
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

// Tested by a linear search in vv_keys, which also refuses repeats, so a rule map that passes
// holds at most these 21 entries. A new rule key needs an entry here as well as its own test in
// check_rule; otherwise every rule that uses it fails with "unsupported contract rule".
constexpr std::string_view kRuleKeys[] = {
    "ref",   "type",  "enum",  "any-of",    "all-of", "fields",  "required",
    "closed", "values", "items", "tuple",    "min",    "max",     "unique-by",
    "tag",   "content", "bits", "form",     "octets", "digits",  "places"};
constexpr std::string_view kContractKeys[] = {"root", "definitions"};
// The order must match the enumerators of RuleType, because parse_type casts the index found here:
// "seq" is at index 7, and RuleType::Seq has the value 7. Inserting or moving a name on one side
// only would silently give rules the wrong type.
constexpr std::string_view kTypeNames[] = {"any", "null",  "bool", "int", "float",
                                           "text", "bytes", "seq", "map", "tagged"};
constexpr std::string_view kForms[] = {"month", "date", "local", "instant", "time"};
// The index of a present single child (items, values, content) until the
// walk allocates it.
constexpr int32_t kPending = -2;

// The size test comes before the payload is read, so a bool node without its second item gives
// false instead of reading past its end. `out` changes only on success, which lets a caller keep
// its default.
bool bool_node(const Value& n, bool& out) {
  if (!is(n, NodeKind::Bool) || n.items().size() < 2 || !node::payload(n).is_bool()) return false;
  out = node::payload(n).as_bool();
  return true;
}

bool parse_type(std::string_view name, RuleType& out) {
  for (size_t i = 0; i < std::size(kTypeNames); ++i) {
    if (kTypeNames[i] == name) {
      out = static_cast<RuleType>(i);
      return true;
    }
  }
  return false;
}

bool one_of(RuleType t, std::initializer_list<RuleType> set) {
  for (RuleType s : set) {
    if (s == t) return true;
  }
  return false;
}

// An integer-valued rule key (min, max, octets, digits, places): an "int"
// node, not negative unless `signed_ok`.
Value bound(const Value& n, bool signed_ok, const char* not_integer) {
  // A null result means the node is not an "int" node, which becomes the caller's message. A sign
  // is accepted only where the bound is a value rather than a size: min of -5 passes for type int,
  // but for text it is a "negative cardinality".
  Value v = int_node_value(n);
  if (v.is_null()) rt::fail(not_integer);
  if (!signed_ok && rt::is_negative(v)) rt::fail("negative cardinality");
  return v;
}

// Tests one rule (not its children) and records it in `out`; `children` gets
// the child rules in the order the walk pushes them: the alternatives of
// any-of, of all-of, items, values, content, the tuple members, the fields.
void check_rule(const Value& rule, const Value& definitions, CompiledRule& out,
                std::vector<const Value*>& children) {
  // The walk passes the same vector for each rule, so leftovers of the previous rule must go
  // first. The key test that follows makes sure that `rule` is a map with distinct known keys, so
  // each vv_find below finds the one entry of its key.
  children.clear();
  vv_keys(rule, kRuleKeys, std::size(kRuleKeys));

  // A reference stands alone and is not followed here: it adds no children, so definitions that
  // refer to themselves or to each other cannot make the walk endless. Only the name is checked
  // and kept; examine_contract turns it into an index later.
  if (const Value* ref = vv_find(rule, "ref")) {
    if (node_items(rule).size() != 1) rt::fail("ref cannot have sibling rules");
    std::string_view name = vv_text(*ref);
    if (!vv_find(definitions, name)) rt::fail("unknown contract definition");
    out.is_ref = true;
    out.ref_name = name;
    return;
  }

  // A rule without "type" is tested as Any. Keys tied to a type, such as min, form, fields or
  // items, therefore fail unless the type is written out, while digits, places, enum, any-of and
  // all-of are accepted without one.
  RuleType type = RuleType::Any;
  if (const Value* t = vv_find(rule, "type")) {
    if (!parse_type(vv_word(*t), type)) rt::fail("unsupported contract type");
    out.has_type = true;
  }
  out.type = type;

  const Value* any_of = vv_find(rule, "any-of");
  const Value* all_of = vv_find(rule, "all-of");
  for (const Value* alternatives : {any_of, all_of}) {
    if (!alternatives) continue;
    if (!is(*alternatives, NodeKind::Seq)) rt::fail("contract alternatives must be sequence");
    if (node_items(*alternatives).empty()) rt::fail("empty contract alternatives");
  }

  if (const Value* members = vv_find(rule, "enum")) {
    if (!is(*members, NodeKind::Seq)) rt::fail("contract enum must be sequence");
    if (node_items(*members).empty()) rt::fail("empty contract enum");
    out.enum_members = &node_items(*members);
  }

  const bool sized = one_of(type, {RuleType::Int, RuleType::Text, RuleType::Bytes, RuleType::Seq,
                                   RuleType::Map});
  if (const Value* v = vv_find(rule, "min")) {
    if (!sized) rt::fail("bound requires sized or integer type");
    out.min = bound(*v, type == RuleType::Int, "contract bound must be integer");
    out.has_min = true;
  }
  if (const Value* v = vv_find(rule, "max")) {
    if (!sized) rt::fail("bound requires sized or integer type");
    out.max = bound(*v, type == RuleType::Int, "contract bound must be integer");
    out.has_max = true;
  }
  if (out.has_min && out.has_max && rt::compare_integers(out.max, out.min) < 0) {
    rt::fail("inverted contract bounds");
  }

  if (const Value* v = vv_find(rule, "bits")) {
    if (type != RuleType::Float) rt::fail("bits requires float type");
    Value n = int_node_value(*v);
    int64_t bits = 0;
    // The steps of this condition depend on their order: `n` must be an integer before it is
    // converted, and `bits` has a meaning only once the conversion succeeded. An integer too large
    // for 64 bits ends in the same message as 24 would.
    if (n.is_null() || !rt::to_int64(n, bits) || (bits != 16 && bits != 32 && bits != 64)) {
      rt::fail("bits must be 16, 32 or 64");
    }
    out.bits = static_cast<int>(bits);
  }

  if (const Value* v = vv_find(rule, "form")) {
    if (type != RuleType::Text) rt::fail("form requires text type");
    std::string_view name = vv_word(*v);
    bool known = false;
    for (std::string_view f : kForms) known = known || f == name;
    if (!known) rt::fail("unknown form");
    out.form = name;
  }

  if (const Value* v = vv_find(rule, "octets")) {
    if (type != RuleType::Text) rt::fail("octets requires text type");
    out.octets = bound(*v, false, "contract bound must be integer");
    out.has_octets = true;
  }

  const bool numeric = one_of(type, {RuleType::Any, RuleType::Int, RuleType::Tagged});
  if (const Value* v = vv_find(rule, "digits")) {
    if (!numeric) rt::fail("digits and places require a number");
    out.digits = bound(*v, false, "contract bound must be integer");
    out.has_digits = true;
  }
  if (const Value* v = vv_find(rule, "places")) {
    if (!numeric) rt::fail("digits and places require a number");
    out.places = bound(*v, false, "contract bound must be integer");
    out.has_places = true;
  }
  if (out.has_digits && rt::compare_integers(out.digits, Value::native(1)) < 0) {
    rt::fail("digits must be at least one");
  }
  // Both bounds must be present to be compared, and equal ones pass: digits 2 with places 2 is
  // accepted, digits 2 with places 3 is refused.
  if (out.has_digits && out.has_places && rt::compare_integers(out.places, out.digits) > 0) {
    rt::fail("places exceed digits");
  }

  const Value* items = vv_find(rule, "items");
  const Value* values = vv_find(rule, "values");
  const Value* content = vv_find(rule, "content");
  if (items && type != RuleType::Seq) rt::fail("rule incompatible with type");
  if (values && type != RuleType::Map) rt::fail("rule incompatible with type");
  if (content && type != RuleType::Tagged) rt::fail("rule incompatible with type");

  if (const Value* v = vv_find(rule, "tag")) {
    if (type != RuleType::Tagged) rt::fail("tag requires tagged type");
    Value n = int_node_value(*v);
    if (n.is_null()) rt::fail("contract tag must be integer");
    if (rt::is_negative(n)) rt::fail("negative contract tag");
    // Kept as a view of the node's own text, so it stays valid only as long as the contract node
    // does.
    out.tag = node::payload(*v).text_view();  // canonical: r_decimal accepted it
  }

  const Value* tuple = vv_find(rule, "tuple");
  if (tuple) {
    if (type != RuleType::Seq || !is(*tuple, NodeKind::Seq)) rt::fail("tuple requires sequence");
    if (items) rt::fail("tuple and items are exclusive");
    out.has_tuple = true;
  }

  if (const Value* v = vv_find(rule, "unique-by")) {
    if (type != RuleType::Seq || !is(*v, NodeKind::Seq)) rt::fail("unique-by requires sequence path");
    // A selector is either a text or a non-negative integer, and both may be mixed in one path, as
    // in "a" followed by 0. An empty path passes too and leaves `unique_by` set to an empty list,
    // which differs from the null of a missing key.
    for (const Value& selector : node_items(*v)) {
      std::string_view ignored;
      if (text_node(selector, ignored)) continue;
      Value n = int_node_value(selector);
      if (n.is_null()) rt::fail("invalid uniqueness selector");
      if (rt::is_negative(n)) rt::fail("negative selector index");
    }
    out.unique_by = &node_items(*v);
  }

  const Value* fields = vv_find(rule, "fields");
  if (fields) {
    if (type != RuleType::Map || !is(*fields, NodeKind::Map)) rt::fail("fields require map");
    for (const Value& entry : node_items(*fields)) {
      std::string_view key;
      if (!text_node(entry_key(entry), key)) rt::fail("contract expected text");
      entry_value(entry);
      // The index stays -1 until the walk compiles the field's rule. The entries keep the order of
      // the map node, and the children are added in that same order at the end, so position i in
      // `fields` belongs to field child i.
      out.fields.emplace_back(key, -1);
    }
    out.has_fields = true;
  }

  if (const Value* v = vv_find(rule, "closed")) {
    if (type != RuleType::Map || !bool_node(*v, out.closed)) rt::fail("closed requires map and boolean");
  }

  if (const Value* v = vv_find(rule, "required")) {
    if (type != RuleType::Map || !is(*v, NodeKind::Seq)) rt::fail("required requires map and sequence");
    const ValueList& names = node_items(*v);
    for (size_t i = 0; i < names.size(); ++i) {
      std::string_view name = vv_text(names[i]);
      for (size_t j = 0; j < i; ++j) {
        // Earlier names have already passed vv_text, so their payloads can be read as text
        // directly. The test of `fields` on the next lines comes before the lookup because the
        // pointer is null when the rule has no "fields".
        if (node::payload(names[j]).text_view() == name) rt::fail("duplicate required field");
      }
      if (!fields || !vv_find(*fields, name)) rt::fail("required field must have a rule");
      out.required.push_back(&names[i]);
    }
  }

  // From here on, the order of the additions is a contract with set_child, which finds the place
  // of a child from its number alone. Any change of order, or a new kind of child, must be made in
  // both functions.
  auto add = [&children](const Value& child) { children.push_back(&child); };
  for (const Value* alternatives : {any_of, all_of}) {
    if (!alternatives) continue;
    auto& slot = alternatives == any_of ? out.any_of : out.all_of;
    for (const Value& a : node_items(*alternatives)) {
      add(a);
      slot.push_back(-1);
    }
  }
  // At most one of the three is present, since items needs a seq, values a map and content a
  // tagged type. The pending mark tells set_child that this child takes up a number, although no
  // index is known yet.
  for (auto [child, slot] : {std::pair{items, &out.items}, {values, &out.values}, {content, &out.content}}) {
    if (!child) continue;
    add(*child);
    *slot = kPending;
  }
  if (tuple) {
    for (const Value& member : node_items(*tuple)) {
      add(member);
      out.tuple.push_back(-1);
    }
  }
  if (fields) {
    for (const Value& entry : node_items(*fields)) add(entry_value(entry));
  }
}

// Records `index` as child number `slot` of `rule`, in the order of
// check_rule's children.
void set_child(CompiledRule& rule, size_t slot, int32_t index) {
  // Each group that the number lies beyond is subtracted. With two any-of members, values and
  // three fields, the children are 0 and 1, then 2, then 3 to 5. Number 4 becomes 2 after any-of
  // and 1 after the pending values, so it lands in fields[1].
  if (slot < rule.any_of.size()) {
    rule.any_of[slot] = index;
    return;
  }
  slot -= rule.any_of.size();
  if (slot < rule.all_of.size()) {
    rule.all_of[slot] = index;
    return;
  }
  slot -= rule.all_of.size();
  for (int32_t* single : {&rule.items, &rule.values, &rule.content}) {
    // A single child counts only while it is pending, so it must be filled after the tuple members
    // and fields that follow it. The walk ensures this by taking the last child first; in forward
    // order, values would already hold its index and each field would land one place too far.
    if (*single != kPending) continue;
    if (slot == 0) {
      *single = index;
      return;
    }
    --slot;
  }
  if (slot < rule.tuple.size()) {
    rule.tuple[slot] = index;
    return;
  }
  slot -= rule.tuple.size();
  rule.fields[slot].second = index;
}

// The rules left to compile once `counted` are counted.
rt::Budget rule_budget(int64_t counted) {
  // The first case avoids an overflow when a very negative count is subtracted. Otherwise the
  // result is the plain difference: 9990 rules counted leave 10.
  int64_t left = counted < kContractRuleBudget - INT64_MAX ? INT64_MAX : kContractRuleBudget - counted;
  return rt::Budget(left, "contract budget exceeded");
}

// Walks the rule `top` and everything nested in it, spending a step of
// `budget` on each rule and compiling it into `rules[top_index]` and new
// entries.
void walk(const Value& top, const Value& definitions, rt::Budget& budget, std::vector<CompiledRule>& rules,
          int32_t top_index) {
  struct Frame {
    const Value* rule;
    int64_t depth;
    int32_t parent;  // -1 for the top rule
    size_t slot;
  };
  std::vector<Frame> stack{{&top, 0, -1, 0}};
  std::vector<const Value*> children;
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    // The step is spent before the rule is looked at, so an exhausted budget is reported ahead of
    // any fault in this rule. The top rule has depth 0, and a rule at depth 128 is still accepted.
    budget.spend();
    if (frame.depth > kContractDepthBudget) rt::fail("contract budget exceeded");
    CompiledRule compiled;
    check_rule(*frame.rule, definitions, compiled, children);
    int32_t index = top_index;
    if (frame.parent >= 0) {
      // The table grows before the parent's entry is looked up, because growing may move all
      // entries and a reference taken earlier would dangle. Frames hold the parent as an index for
      // the same reason.
      index = static_cast<int32_t>(rules.size());
      rules.emplace_back();
      set_child(rules[static_cast<size_t>(frame.parent)], frame.slot, index);
    }
    rules[static_cast<size_t>(index)] = std::move(compiled);
    for (size_t i = 0; i < children.size(); ++i) stack.push_back({children[i], frame.depth + 1, index, i});
  }
}

}  // namespace

// ---- Readers ---------------------------------------------------------------------

Value int_node_value(const Value& n) {
  // Null means "not an int node" and leaves the message to the caller, while an int node that
  // lacks its second item is a failure of its own.
  if (!is(n, NodeKind::Int)) return Value();
  const ValueList& items = n.items();
  if (items.size() < 2) rt::fail("index out of bounds");
  return rt::r_decimal(items[1]);
}

bool text_node(const Value& n, std::string_view& out) {
  const Value* text = text_key(n);
  if (!text) return false;
  out = text->text_view();
  return true;
}

const Value* vv_find(const Value& map, std::string_view key) {
  if (!is(map, NodeKind::Map)) rt::fail("contract expected map");
  // Entries whose key is not a text node are passed over without a failure, and the first match
  // wins. The pointer refers into `map`, so it is valid only while that node lives.
  for (const Value& entry : node_items(map)) {
    std::string_view k;
    if (text_node(entry_key(entry), k) && k == key) return &entry_value(entry);
  }
  return nullptr;
}

Value f_vv_get(const Value& map, const Value& key) {
  const Value* found = vv_find(map, rt::r_text(key).text_view());
  return found ? *found : node::absent();
}

void vv_keys(const Value& map, const std::string_view* allowed, size_t count) {
  if (!is(map, NodeKind::Map)) rt::fail("contract expected map");
  const ValueList& entries = node_items(map);
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view key;
    if (!text_node(entry_key(entries[i]), key)) rt::fail("contract expected text");
    bool known = false;
    // An unknown key is reported before a repeated one. The comparison with earlier entries can
    // read their payloads directly, as each of them has passed the text test above.
    for (size_t a = 0; a < count && !known; ++a) known = allowed[a] == key;
    if (!known) rt::fail("unsupported contract rule");
    for (size_t j = 0; j < i; ++j) {
      if (node::payload(node::pair_key(entries[j])).text_view() == key) rt::fail("duplicate contract key");
    }
  }
}

Value f_vv_keys(const Value& map, const Value& allowed) {
  std::vector<std::string_view> names;
  for (const Value& name : rt::r_list(allowed).items()) names.push_back(rt::r_text(name).text_view());
  vv_keys(map, names.data(), names.size());
  return Value::boolean(true);
}

Value f_vv_has(const Value& list, const Value& item) {
  for (const Value& x : rt::r_list(list).items()) {
    if (rt::eq(x, item)) return Value::boolean(true);
  }
  return Value::boolean(false);
}

std::string_view vv_word(const Value& n) {
  std::string_view name;
  // The tag is tested first, so the content is read only from a symbol node.
  if (!node::tag_is(n, node::kTagSymbol) || !text_node(node::tag_content(n), name)) {
    rt::fail("contract expected symbol");
  }
  return name;
}

std::string_view vv_text(const Value& n) {
  std::string_view text;
  if (!text_node(n, text)) rt::fail("contract expected text");
  return text;
}

Value f_vv_word(const Value& n) { return Value::text(vv_word(n)); }
Value f_vv_text(const Value& n) {
  vv_text(n);
  return node::payload(n);
}

Value canonical_copy(const Value& n) { return rt::decode(rt::encode(n)); }

// ---- Examination -------------------------------------------------------------------

Value f_vv_check_rule(const Value& rule, const Value& definitions) {
  // The compiled form is dropped; only the faults and the children matter here. The list keeps
  // check_rule's order, so a caller that pushes the items in turn and takes the last first follows
  // the same path as the walk. A ref gives an empty list.
  CompiledRule ignored;
  std::vector<const Value*> children;
  check_rule(rule, definitions, ignored, children);
  ValueList out;
  out.reserve(children.size());
  for (const Value* c : children) out.push_back(*c);
  return Value::list(std::move(out));
}

Value f_vv_check(const Value& rule, const Value& definitions, const Value& counter) {
  Value count = rt::r_get(counter, Value::native(args::rule_counter::kCount));
  int64_t n = 0;
  if (!rt::to_int64(rt::r_int(count), n)) n = kContractRuleBudget;  // a big count is past the budget
  // Entry 0 must exist beforehand, because the walk writes the top rule into an entry it is given
  // and appends only nested ones. The table is discarded on return.
  std::vector<CompiledRule> rules(1);
  rt::Budget budget = rule_budget(n);
  const int64_t start = budget.left();
  auto store = [&] {
    // Adds what this call spent to the count it began with: a counter of 40 and a rule with three
    // nested rules give 44. It runs on success and on the two error types caught below, so the
    // caller's total also includes the rules met before a fault.
    rt::r_put(counter, Value::native(args::rule_counter::kCount), Value::integer(n + (start - budget.left())));
  };
  try {
    walk(rule, definitions, budget, rules, 0);
  } catch (const rt::ArgumentError&) {
    store();
    throw;
  } catch (const rt::ProgramError&) {
    store();
    throw;
  }
  store();
  return Value::boolean(true);
}

CompiledContract examine_contract(const Value& contract) {
  vv_keys(contract, kContractKeys, std::size(kContractKeys));
  static const Value empty = [] {
    Value m = node::map({});
    rt::make_immortal(m);
    return m;
  }();
  const Value* found = vv_find(contract, "definitions");
  // Both arms are existing objects, so this binds to the contract's own node and makes no copy.
  // The views and pointers kept in the compiled rules depend on that.
  const Value& definitions = found ? *found : empty;
  if (!is(definitions, NodeKind::Map)) rt::fail("contract definitions must be map");

  CompiledContract out;
  rt::Budget budget = rule_budget(0);
  std::unordered_map<std::string_view, int32_t> tops;
  for (const Value& entry : node_items(definitions)) {
    std::string_view name;
    if (!text_node(entry_key(entry), name)) rt::fail("contract expected text");
    // The entry is reserved before the walk, so a definition's index is known and its nested rules
    // follow it. If the first definition has three nested rules, it takes entries 0 to 3 and the
    // second starts at 4. All definitions and the root draw on one budget.
    int32_t top = static_cast<int32_t>(out.rules.size());
    out.rules.emplace_back();
    walk(entry_value(entry), definitions, budget, out.rules, top);
    // Should a name occur twice, emplace keeps the first index, in agreement with vv_find, which
    // also returns the first entry.
    tops.emplace(name, top);
  }
  static const Value missing = [] {
    Value a = node::absent();
    rt::make_immortal(a);
    return a;
  }();
  const Value* root = vv_find(contract, "root");
  out.root = static_cast<int32_t>(out.rules.size());
  out.rules.emplace_back();
  // A contract without "root" is walked with an absent node, which fails as "contract expected
  // map". Faults in the definitions are thus still reported before the missing root.
  walk(root ? *root : missing, definitions, budget, out.rules, out.root);

  // This pass must wait until everything is walked: a reference may name a later definition, and
  // field indexes are -1 until their rules are compiled. References are not followed for
  // `enum_fields`, so a field whose rule is a ref to an enum rule is not listed there.
  for (CompiledRule& rule : out.rules) {
    if (rule.is_ref) {
      auto top = tops.find(rule.ref_name);
      if (top == tops.end()) rt::fail("unknown contract definition");
      rule.ref = top->second;
    }
    for (const auto& field : rule.fields) {
      if (out.rules[static_cast<size_t>(field.second)].enum_members) rule.enum_fields.push_back(field);
    }
  }
  return out;
}

}  // namespace velmar
