// Contract-guided path resolution: value steps and descents through a
// subject, and the rule that governs a place, read from the contract with
// references settled (at most 127 in a row) and unions narrowed by the
// discriminator that their members name.
//
// A union narrows when it is a `ref` to a definition whose any-of lists at
// least two members, each a `ref` named like the union followed by "/", and
// the first field key that every member rules with a one-symbol enum of its
// own variant name is the discriminator.
#include <string>

#include "document/contracts/resolve.h"
#include "document/contracts/rules.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

const Value& wrong() {
  static const Value w = [] {
    Value v = Value::list({node::interned("wrong")});
    rt::make_immortal(v);
    return v;
  }();
  return w;
}

// Only a found rule carries a second item; the other outcomes are one-word lists, so a reader must
// look at the first item before taking the second.
Value lookup_value(const RuleLookup& lookup) {
  switch (lookup.kind) {
    case RuleLookup::Rule: return Value::list({node::interned("rule"), lookup.rule});
    case RuleLookup::Closed: return Value::list({node::interned("closed")});
    case RuleLookup::None: return Value::list({node::interned("none")});
    case RuleLookup::Unknown: break;
  }
  return Value::list({node::interned("unknown")});
}

// Anything but a symbol over a text reads as an empty view. The view owns no bytes, so the node
// must outlive it.
std::string_view symbol_text(const Value& n) {
  std::string_view name;
  if (node::tag_is(n, node::kTagSymbol) && text_node(node::tag_content(n), name)) return name;
  return {};
}

// The text must be strictly longer than the prefix. A member named just "shape/" is therefore
// refused, and no variant name is ever empty, which narrow relies on.
bool starts(std::string_view text, std::string_view prefix) {
  // A longer text of code points that begins with all of the prefix's code
  // points is, in UTF-8, a longer byte string with the prefix's bytes first.
  return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Filled by variant_kinds and meaningful only when that returns true: members are added while
// later tests can still fail, and the discriminator is set last.
struct Variants {
  std::string discriminator;
  std::vector<std::pair<std::string, std::string>> members;  // variant name, definition name
};

// The definition's rule of a union member, for reading its fields; a missing
// definition reads as ["absent"], which is no map.
const Value& member_definition(const Value& definitions, std::string_view name) {
  static const Value missing = [] {
    Value a = node::absent();
    rt::make_immortal(a);
    return a;
  }();
  const Value* d = vv_find(definitions, name);
  return d ? *d : missing;
}

// For a union "shape" over "shape/circle" and "shape/square", whose "kind" fields allow only the
// symbols circle and square, the discriminator is "kind" and the first member is the pair
// "circle", "shape/circle".
bool variant_kinds(const Value& rule, const Value& definitions, Variants& out) {
  const Value* ref = vv_find(rule, "ref");
  if (!ref) return false;
  std::string_view union_name = vv_text(*ref);
  const Value* definition = vv_find(definitions, union_name);
  if (!definition || !is(*definition, NodeKind::Map)) return false;
  const Value* any_of = vv_find(*definition, "any-of");
  if (!any_of || !is(*any_of, NodeKind::Seq) || node_items(*any_of).size() < 2) return false;
  std::string prefix = std::string(union_name) + "/";
  for (const Value& member : node_items(*any_of)) {
    const Value* member_ref = vv_find(member, "ref");
    if (!member_ref) return false;
    std::string_view name = vv_text(*member_ref);
    if (!starts(name, prefix)) return false;
    out.members.emplace_back(std::string(name.substr(prefix.size())), std::string(name));
  }
  // A discriminator must be a field of all members, so the first member's fields are the only
  // candidates. Their order decides when several would qualify.
  const Value* first_fields = vv_find(member_definition(definitions, out.members[0].second), "fields");
  if (!first_fields || !is(*first_fields, NodeKind::Map)) return false;
  for (const Value& entry : node_items(*first_fields)) {
    std::string_view key;
    if (!text_node(entry_key(entry), key)) continue;
    bool every = true;
    for (const auto& [variant, definition_name] : out.members) {
      const Value* fields = vv_find(member_definition(definitions, definition_name), "fields");
      if (!fields || !is(*fields, NodeKind::Map)) {
        every = false;
        break;
      }
      const Value* field = vv_find(*fields, key);
      const Value* members = field && is(*field, NodeKind::Map) ? vv_find(*field, "enum") : nullptr;
      // The size test guards the reads of item 0. An enum of two symbols disqualifies the key even
      // if the variant's own name is among them.
      if (!members || !is(*members, NodeKind::Seq) || node_items(*members).size() != 1 ||
          !node::tag_is(node_items(*members)[0], node::kTagSymbol) ||
          symbol_text(node_items(*members)[0]) != variant) {
        every = false;
        break;
      }
    }
    if (every) {
      out.discriminator = std::string(key);
      return true;
    }
  }
  return false;
}

Value reference_rule(std::string_view name) {
  return node::map({node::pair(node::text("ref"), node::text(name))});
}

// A "closed" that is not a boolean node raises a failure instead of counting as false.
bool is_true_closed(const Value& closed) {
  if (!is(closed, NodeKind::Bool) || closed.items().size() < 2) rt::fail("expected boolean");
  return rt::truth(node::payload(closed));
}

}  // namespace

// ---- Steps ---------------------------------------------------------------------

bool is_key_step(const Value& step) {
  // Any first item other than the text "key" makes the step an index step; there is no separate
  // test for an index word.
  const ValueList& items = rt::r_list(step).items();
  if (items.empty()) rt::fail("index out of bounds");
  return items[0].is_text() && items[0].text_view() == "key";
}

const Value& step_name(const Value& step) {
  const ValueList& items = rt::r_list(step).items();
  if (items.size() < 2) rt::fail("index out of bounds");
  return rt::r_text(items[1]);
}

Value step_position(const Value& step) {
  const ValueList& items = rt::r_list(step).items();
  if (items.size() < 2) rt::fail("index out of bounds");
  return rt::r_decimal(items[1]);
}

// Wrong means that the node is not the kind of container the step needs; Absent means that the
// container fits but has no such key or position. Callers treat the two differently: descend stops
// on the first and may create on the second.
StepResult get_step(const Value& n, const Value& step) {
  if (is_key_step(step)) {
    std::string_view name = step_name(step).text_view();
    if (!is(n, NodeKind::Map)) return {StepResult::Wrong, Value()};
    const Value* found = vv_find(n, name);
    if (!found) return {StepResult::Absent, Value()};
    return {StepResult::Found, *found};
  }
  if (!is(n, NodeKind::Seq)) return {StepResult::Wrong, Value()};
  Value position = step_position(step);
  const ValueList& items = node_items(n);
  // With three items, position 2 is found and position 3 is absent.
  if (!rt::lt(position, Value::integer(static_cast<int64_t>(items.size())))) return {StepResult::Absent, Value()};
  return {StepResult::Found, rt::r_get(node::payload(n), position)};
}

Value f_vb_get_step(const Value& n, const Value& step) {
  StepResult r = get_step(n, step);
  if (r.kind == StepResult::Found) return r.node;
  return r.kind == StepResult::Absent ? node::absent() : wrong();
}

Descent descend(const Value& subject, const ValueList& path, bool sequence_at_end) {
  // The chain opens with the subject, so on success it is one longer than the path and chain[i] is
  // the container that step i applies to. That is the pairing rebuild uses.
  Descent out{true, {subject}};
  for (size_t i = 0; i < path.size(); ++i) {
    StepResult r = get_step(out.chain.back(), path[i]);
    if (r.kind == StepResult::Wrong) {
      // The chain keeps the containers reached so far, so a caller must look at ok before pairing
      // it with the path.
      out.ok = false;
      return out;
    }
    if (r.kind == StepResult::Absent) {
      if (!is_key_step(path[i])) rt::fail("an index past the end is not created");
      // The empty container joins only the chain; its parent is not changed here. All but the last
      // are maps, so an index step that follows a missing key finds a map and ends as Wrong.
      r.node = i + 1 == path.size() && sequence_at_end ? node::seq({}) : node::map({});
    }
    out.chain.push_back(std::move(r.node));
  }
  return out;
}

Value f_vb_descend(const Value& subject, const Value& path, const Value& kind) {
  bool sequence = rt::r_text(kind).text_view() == "seq";
  Descent d = descend(subject, rt::r_list(path).items(), sequence);
  ValueList chain(d.chain.begin(), d.chain.end());
  return Value::list({node::interned(d.ok ? "ok" : "wrong"), Value::list(std::move(chain))});
}

// ---- Rules -----------------------------------------------------------------------

Value settle(const Value& rule, const Value& definitions) {
  // The loop makes one pass more than the budget, so a rule reached after exactly that many
  // references is still returned. A definition that refers to itself uses up the passes and fails.
  Value r = rule;
  for (int followed = 0; followed <= kReferenceChainBudget; ++followed) {
    const Value* ref = vv_find(r, "ref");
    if (!ref) return r;
    const Value* definition = vv_find(definitions, vv_text(*ref));
    if (!definition || !is(*definition, NodeKind::Map)) rt::fail("unknown contract definition");
    Value next = *definition;
    r = std::move(next);
  }
  rt::fail("contract reference loop");
}

// The order of the tests sets precedence: a named field beats "values", and "values" beats
// "closed". With a field "a" and a true "closed", key "b" is Closed; add "values" and "b" gets
// that rule instead. None means that the rule says nothing about the key.
RuleLookup child_rule(const Value& rule, const Value& definitions, std::string_view key) {
  Value r = settle(rule, definitions);
  // Alternatives do not settle on one rule for a key, so the answer is Unknown. A union that
  // narrow could not reduce also ends here.
  if (vv_find(r, "any-of") || vv_find(r, "all-of")) return {RuleLookup::Unknown, Value()};
  if (const Value* type = vv_find(r, "type"); type && vv_word(*type) != "map") return {RuleLookup::Unknown, Value()};
  if (const Value* fields = vv_find(r, "fields")) {
    if (const Value* field = vv_find(*fields, key)) return {RuleLookup::Rule, *field};
  }
  if (const Value* values = vv_find(r, "values")) return {RuleLookup::Rule, *values};
  if (const Value* closed = vv_find(r, "closed"); closed && is_true_closed(*closed)) {
    return {RuleLookup::Closed, Value()};
  }
  return {RuleLookup::None, Value()};
}

// "items" wins over "tuple". A tuple of two members rules positions 0 and 1, and position 2 is
// Closed whether or not the rule has a "closed" entry.
RuleLookup item_rule(const Value& rule, const Value& definitions, const Value& position) {
  Value r = settle(rule, definitions);
  if (vv_find(r, "any-of") || vv_find(r, "all-of")) return {RuleLookup::Unknown, Value()};
  if (const Value* type = vv_find(r, "type"); type && vv_word(*type) != "seq") return {RuleLookup::Unknown, Value()};
  if (const Value* items = vv_find(r, "items")) return {RuleLookup::Rule, *items};
  const Value* tuple = vv_find(r, "tuple");
  if (!tuple) return {RuleLookup::None, Value()};
  const ValueList& members = node_items(*tuple);
  if (rt::lt(position, Value::integer(static_cast<int64_t>(members.size())))) {
    return {RuleLookup::Rule, rt::r_get(node::payload(*tuple), position)};
  }
  return {RuleLookup::Closed, Value()};
}

// Returns the given rule unchanged unless it is a narrowable union and the value is a map holding
// a known variant, so it can be applied to any rule without testing it first.
Value narrow(const Value& rule, const Value& definitions, const Value& value) {
  Variants variants;
  if (!variant_kinds(rule, definitions, variants) || !is(value, NodeKind::Map)) return rule;
  const Value* held = vv_find(value, variants.discriminator);
  // A missing or non-symbol discriminator leaves this empty, which matches no variant.
  std::string_view kind = held ? symbol_text(*held) : std::string_view();
  for (const auto& [variant, definition] : variants.members) {
    if (variant == kind) return reference_rule(definition);
  }
  return rule;
}

// Walks the contract and the value side by side, because the value held at each place picks the
// variant whose fields rule the next step.
RuleLookup locate(const Value& root, const Value& definitions, const ValueList& path, const Value& value) {
  RuleLookup lookup{RuleLookup::Rule, root};
  Value current = value;
  for (const Value& step : path) {
    // An outcome other than Rule before the last step stands for the whole path, since there is no
    // rule left to descend into.
    if (lookup.kind != RuleLookup::Rule) return lookup;
    Value narrowed = narrow(lookup.rule, definitions, current);
    lookup = is_key_step(step) ? child_rule(narrowed, definitions, step_name(step).text_view())
                               : item_rule(narrowed, definitions, step_position(step));
    StepResult r = get_step(current, step);
    // The rule was looked up before this moves the value on. Where the value has nothing, a null
    // node takes its place: the walk continues through the contract alone, and unions below stay
    // unnarrowed.
    current = r.kind == StepResult::Found ? std::move(r.node) : node::null();
  }
  // The loop narrows only the containers it steps through, so the rule of the final place is
  // narrowed here. An empty path thus gives the root rule, narrowed by the value itself.
  if (lookup.kind == RuleLookup::Rule) lookup.rule = narrow(lookup.rule, definitions, current);
  return lookup;
}

Value f_vb_settle(const Value& rule, const Value& definitions) { return settle(rule, definitions); }

Value f_vb_child(const Value& rule, const Value& definitions, const Value& key) {
  return lookup_value(child_rule(rule, definitions, rt::r_text(key).text_view()));
}

Value f_vb_item(const Value& rule, const Value& definitions, const Value& position) {
  return lookup_value(item_rule(rule, definitions, rt::r_int(position)));
}

Value f_vb_narrow(const Value& rule, const Value& definitions, const Value& value) {
  return narrow(rule, definitions, value);
}

Value f_vb_locate(const Value& root, const Value& definitions, const Value& path, const Value& value) {
  return lookup_value(locate(root, definitions, rt::r_list(path).items(), value));
}

// An empty list means that the rule is no narrowable union. Otherwise the shape example gives
// ["kind", [["circle", "shape/circle"], ["square", "shape/square"]]], with members in any-of
// order.
Value f_vb_variant_kinds(const Value& rule, const Value& definitions) {
  Variants variants;
  if (!variant_kinds(rule, definitions, variants)) return Value::list();
  ValueList pairs;
  for (const auto& [variant, definition] : variants.members) {
    pairs.push_back(Value::list({Value::text(variant), Value::text(definition)}));
  }
  return Value::list({Value::text(variants.discriminator), Value::list(std::move(pairs))});
}

Value f_vb_symbol(const Value& n) { return Value::text(symbol_text(n)); }

Value f_vb_starts(const Value& text, const Value& prefix) {
  return Value::boolean(starts(rt::r_text(text).text_view(), rt::r_text(prefix).text_view()));
}

}  // namespace velmar
