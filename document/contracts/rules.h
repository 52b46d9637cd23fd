// The contract rule language: the readers of contract nodes that the whole
// engine shares, and the well-formedness examination of rules and contracts.
//
// A contract is a value-node map {root, definitions}; a rule is a map of up
// to 21 rule keys. Examination never produces a diagnostic: a malformed rule
// is a fault of the contract and raises a fixed message. The walk keeps its
// own stack and stops at 10000 rules or 128 levels ("contract budget
// exceeded").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace velmar {

// ---- Readers of contract nodes -------------------------------------------------

// The value node of the first entry of a map node whose key is the text node
// `key`, or a new ["absent"]; "contract expected map" for a non-map.
rt::Value f_vv_get(const rt::Value& map, const rt::Value& key);
// True when the map node's keys are distinct text nodes drawn from `allowed`.
rt::Value f_vv_keys(const rt::Value& map, const rt::Value& allowed);
// True when an item of the list equals `item` (the runtime's scalar equality).
rt::Value f_vv_has(const rt::Value& list, const rt::Value& item);
// The name of a symbol node; "contract expected symbol" otherwise.
rt::Value f_vv_word(const rt::Value& node);
// The text of a text node; "contract expected text" otherwise.
rt::Value f_vv_text(const rt::Value& node);

// C++ forms of the same readers. vv_find returns nullptr where f_vv_get
// returns ["absent"]; the views point into the node.
const rt::Value* vv_find(const rt::Value& map, std::string_view key);
// Over a temporary, readers copy out and what would point into it is refused.
const rt::Value* vv_find(const rt::Value&& map, std::string_view key) = delete;
void vv_keys(const rt::Value& map, const std::string_view* allowed, size_t count);
std::string_view vv_word(const rt::Value& node);
std::string_view vv_text(const rt::Value& node);
// A text node's text without a failure: false when `node` is not one.
bool text_node(const rt::Value& node, std::string_view& out);
// The runtime integer of an "int" node, or null when `node` is not one.
rt::Value int_node_value(const rt::Value& node);

// The value's canonical copy: encoded and decoded again, so every map holds
// its entries in canonical key order and no list is shared with the input.
rt::Value canonical_copy(const rt::Value& node);

// ---- Examination ---------------------------------------------------------------

// The limits of one contract.
inline constexpr int64_t kContractRuleBudget = 10000;
inline constexpr int64_t kContractDepthBudget = 128;

// Examines `rule` and every rule nested in it, counting each in `counter`
// (a list of one integer, increased in place). Returns true.
rt::Value f_vv_check(const rt::Value& rule, const rt::Value& definitions, const rt::Value& counter);
// Tests one rule, not its children, and returns the list of its children.
rt::Value f_vv_check_rule(const rt::Value& rule, const rt::Value& definitions);

// The type of a rule: "any" or the kind of a value node.
enum class RuleType : uint8_t { Any, Null, Bool, Int, Float, Text, Bytes, Seq, Map, Tagged };

// One rule as the validation walk reads it, filled in by examination. Child
// rules are indexes into the same table; -1 marks a missing key. Views and
// pointers refer into the contract copy that was examined.
struct CompiledRule {
  bool is_ref = false;
  int32_t ref = -1;  // the top rule of the named definition
  std::string_view ref_name;
  bool has_type = false;
  RuleType type = RuleType::Any;
  std::vector<int32_t> any_of;
  std::vector<int32_t> all_of;
  const rt::ValueList* enum_members = nullptr;  // the value nodes of `enum`
  bool has_min = false, has_max = false, has_octets = false, has_digits = false, has_places = false;
  rt::Value min, max, octets, digits, places;  // runtime integers
  int bits = 0;                                 // 0 when missing
  std::string_view form;                        // empty when missing
  std::string_view tag;                         // canonical decimal text; empty when missing
  int32_t content = -1;
  int32_t items = -1;
  int32_t values = -1;
  bool has_tuple = false;
  std::vector<int32_t> tuple;
  const rt::ValueList* unique_by = nullptr;     // the selector nodes
  bool has_fields = false;
  std::vector<std::pair<std::string_view, int32_t>> fields;  // entry order
  // The fields whose rule holds an `enum`: what rules an any-of member out.
  std::vector<std::pair<std::string_view, int32_t>> enum_fields;
  bool closed = false;
  std::vector<const rt::Value*> required;       // the key nodes, in order
};

// A whole examined contract: the rules of every definition and of the root.
// It refers into the contract copy it was made from, which must outlive it.
struct CompiledContract {
  std::vector<CompiledRule> rules;
  int32_t root = -1;
};

// Examines a contract's canonical copy as validation does (its keys, its
// definitions, every definition's rule and then the root, all under one
// counter) and returns its compiled form. Raises the first fault met.
CompiledContract examine_contract(const rt::Value& contract_copy);

}  // namespace velmar
