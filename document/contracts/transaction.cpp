// Checked transactions. Every edit works on canonical copies of the
// contract, the subject and the value it brings; it resolves its path
// through the contract and the subject, judges the new value against the
// rule of its place, and rebuilds the subject around the changed container.
// Refusals are returned as Diagnostics whose paths start at the subject's
// root; faults of the caller or the contract raise.
#include "document/contracts/transaction.h"

#include <string>
#include <unordered_map>

#include "document/contracts/resolve.h"
#include "document/contracts/rules.h"
#include "document/contracts/validate.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "document/records/diagnostic.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

// read_contract hands both keys to vv_keys and then looks each up; root is mandatory, definitions
// may be left out.
constexpr std::string_view kContractKeys[] = {"root", "definitions"};

// What an edit works from. read_contract leaves subject null and the caches of shared_contract
// store it that way; prepare fills it in on its own copy, so no subject ends up in a cache.
struct Prepared {
  Value root;
  Value definitions;
  Value subject;  // canonical copy, a map
};

// f_vb_contract: the root rule and definitions of the contract's copy.
Prepared read_contract(const Value& contract) {
  Value copy = canonical_copy(contract);
  vv_keys(copy, kContractKeys, std::size(kContractKeys));
  const Value* root = vv_find(copy, "root");
  if (!root) rt::fail("contract has no root");
  const Value* definitions = vv_find(copy, "definitions");
  // A contract without definitions gets an empty map, so the later lookups and judge have a map to
  // work with in every case.
  Prepared out{*root, definitions ? *definitions : node::map({}), Value()};
  if (!is(out.definitions, NodeKind::Map)) rt::fail("contract definitions must be map");
  return out;
}

// The contract's copy shared by the edits of this thread, by its canonical
// encoding: an edit only reads its root and definitions, and decoding the
// contract again for every edit costs more than the edit. The definitions
// are frozen, so the judged values' contracts can be keyed by them. What the
// f_vb_prepare and f_vb_contract entries hand out stays a fresh copy.
Prepared shared_contract(const Value& contract) {
  // The limit holds for each of the two caches, per thread. A full cache is emptied whole instead
  // of losing its oldest entry: the 65th distinct contract drops the 64 before it and leaves one.
  constexpr size_t kCachedContracts = 64;
  // An immortal contract (the catalog's) never changes and is never freed,
  // so its address keys it without encoding it.
  thread_local std::unordered_map<const void*, Prepared> by_address;
  if (rt::is_immortal(contract)) {
    auto known = by_address.find(contract.object());
    if (known != by_address.end()) return known->second;
    Prepared read = read_contract(contract);
    // Freezing comes before the entry is stored. judge puts these definitions into the contract it
    // builds, and the compiled contracts in validate.cpp are keyed by the definitions' address
    // only when they are frozen; unfrozen, each judgement would encode all the definitions to find
    // its entry.
    rt::freeze(read.definitions);
    if (by_address.size() >= kCachedContracts) by_address.clear();
    by_address.emplace(contract.object(), read);
    return read;
  }
  thread_local std::unordered_map<std::string, Prepared> cache;
  std::string key = rt::encode(contract);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  // The copy is decoded from the key and not taken from the caller's object, so the entry shares
  // nothing with a contract that may still change.
  Prepared read = read_contract(rt::decode(key));
  rt::freeze(read.definitions);
  if (cache.size() >= kCachedContracts) cache.clear();
  cache.emplace(std::move(key), read);
  return read;
}

// With shared false the contract is read afresh, which f_vb_prepare needs because its result
// leaves this file; the edits take the cached parts.
Prepared prepare(const Value& contract, const Value& subject, bool shared = true) {
  Prepared out = shared ? shared_contract(contract) : read_contract(contract);
  out.subject = canonical_copy(subject);
  // A subject that is no map is a fault of the caller and raises; it never becomes a diagnostic.
  if (!is(out.subject, NodeKind::Map)) rt::fail("a block is a map");
  return out;
}

// An edit step carries its name as bare text, a diagnostic segment as a text node: ["key",
// "title"] becomes ["key", ["text", "title"]], while an index step keeps its position.
Value segment(const Value& step) {
  if (is_key_step(step)) return Value::list({node::interned("key"), node::text(step_name(step))});
  return Value::list({node::interned("index"), step_position(step)});
}

ValueList segments(const ValueList& steps) {
  ValueList out;
  // The spare place is for the index segment that f_vb_append puts behind the path.
  out.reserve(steps.size() + 1);
  for (const Value& step : steps) out.push_back(segment(step));
  return out;
}

// The path is copied because the edits still need it unchanged for locate, descend and rebuild
// after the target is formed.
ValueList followed_by(const ValueList& path, const Value& step) {
  ValueList out(path.begin(), path.end());
  out.push_back(step);
  return out;
}

Value diagnostic(ValueList path, std::string_view code) {
  return records::diagnostic::make(Value::list(std::move(path)), Value::text(code));
}

// The subject goes back unchanged beside a single diagnostic. The steps are edit steps, converted
// here, so callers must not pass segments.
Value refuse(const Value& subject, const ValueList& steps, std::string_view code) {
  return records::edit_result::make(subject, Value::list({diagnostic(segments(steps), code)}));
}

// The empty list of diagnostics is what marks success; f_vb_transaction tests for nothing else.
Value accept(Value subject) { return records::edit_result::make(std::move(subject), Value::list()); }

// Findings of a value copy against a rule, behind the prefix.
Value judge(const Value& definitions, const Value& rule, const Value& value_copy, const ValueList& prefix) {
  // The rule of the place becomes the root of a small contract, so a single value is judged by the
  // same walk as a whole subject. It holds exactly the two pairs root and definitions, the form
  // compiled_contract requires before it keys an entry by the definitions' address.
  Value contract = node::map({node::pair(node::text("root"), narrow(rule, definitions, value_copy)),
                              node::pair(node::text("definitions"), definitions)});
  ValueList out;
  const Value findings = validate_encodable(contract, value_copy);
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& finding : findings.items()) {
    work.spend();
    // A finding's path starts at the judged value, so the prefix goes in front to make it start at
    // the subject's root: behind the prefix tags, 2 a finding at name is reported at tags, 2,
    // name, and one on the value itself at tags, 2.
    ValueList path(prefix.begin(), prefix.end());
    for (const Value& s : records::diagnostic::path_of(finding).items()) path.push_back(s);
    out.push_back(records::diagnostic::make(Value::list(std::move(path)), records::diagnostic::code_of(finding)));
  }
  return Value::list(std::move(out));
}

Value key_step(const Value& name) { return Value::list({node::interned("key"), name}); }

// Only the key at the subject's root is reserved: with a non-empty path, a nested key of the same
// name is edited like any other.
bool names_conforms(const ValueList& path, const Value& step) {
  return path.empty() && is_key_step(step) && step_name(step).text_view() == "conforms";
}

// Steps 1 to 3 of replace and remove: the container at the path and the
// target below it, or a refusal.
struct Target {
  // Ends in the container at the path, which the callers change and hand to rebuild. It must not
  // be read while refusal is set: for a reserved key the chain is still empty.
  Descent descent;
  Value refusal;  // set when refused
};

// The reserved key is tested before anything is looked up, and the descent must succeed before the
// chain's last element is read. A fault of the container is reported at the path, a missing target
// at the path with the step added. A null refusal tells the caller that the target exists.
Target find_target(const Prepared& p, const ValueList& path, const Value& step) {
  Target t{{false, {}}, Value()};
  if (names_conforms(path, step)) {
    t.refusal = refuse(p.subject, followed_by(path, step), "conforms-reserved");
    return t;
  }
  t.descent = descend(p.subject, path, false);
  if (!t.descent.ok) {
    t.refusal = refuse(p.subject, path, "not-a-map");
    return t;
  }
  StepResult r = get_step(t.descent.chain.back(), step);
  if (r.kind == StepResult::Wrong) t.refusal = refuse(p.subject, path, "not-a-map");
  if (r.kind == StepResult::Absent) t.refusal = refuse(p.subject, followed_by(path, step), "absent");
  return t;
}

}  // namespace

// Adds a key that the map does not hold yet. The order of the checks decides which code is
// reported when several would apply: the reserved key, then the contract's rules, then the
// subject's shape, then a key already present, and last the value itself.
Value f_vb_set(const Value& contract, const Value& subject, const Value& path_value, const Value& key,
               const Value& value) {
  Prepared p = prepare(contract, subject);
  Value v = canonical_copy(value);
  const ValueList& path = rt::r_list(path_value).items();
  const Value step = key_step(rt::r_text(key));
  const ValueList target = followed_by(path, step);
  if (names_conforms(path, step)) return refuse(p.subject, target, "conforms-reserved");
  RuleLookup at = locate(p.root, p.definitions, path, p.subject);
  // A closed place on the way is reported at the container's path; a closed field of a known
  // container is reported below at the target, key included.
  if (at.kind == RuleLookup::Closed) return refuse(p.subject, path, "unknown-field");
  // Where no rule governs the container, none governs the field either, and the value is taken
  // without judgement.
  RuleLookup field = at.kind == RuleLookup::Rule ? child_rule(at.rule, p.definitions, key.text_view())
                                                 : RuleLookup{RuleLookup::None, Value()};
  if (field.kind == RuleLookup::Closed) return refuse(p.subject, target, "unknown-field");
  Descent d = descend(p.subject, path, false);
  // The descent's success is tested first, since the chain's last element is only meaningful after
  // it.
  if (!d.ok || !is(d.chain.back(), NodeKind::Map)) return refuse(p.subject, path, "not-a-map");
  if (vv_find(d.chain.back(), key.text_view())) return refuse(p.subject, target, "set-twice");
  if (field.kind == RuleLookup::Rule) {
    Value findings = judge(p.definitions, field.rule, v, segments(target));
    // The findings already carry full paths from the prefix, so the result is assembled directly;
    // refuse would replace them with a single code.
    if (!findings.items().empty()) return Value::list({p.subject, findings});
  }
  return accept(rebuild(d.chain, path, f_vb_put_step(d.chain.back(), step, v)));
}

Value f_vb_append(const Value& contract, const Value& subject, const Value& path_value, const Value& value) {
  Prepared p = prepare(contract, subject);
  Value v = canonical_copy(value);
  const ValueList& path = rt::r_list(path_value).items();
  // The empty path names the subject itself, which prepare has just required to be a map, so no
  // append could succeed there.
  if (path.empty()) rt::fail("a block is a map; append needs a sequence");
  Descent d = descend(p.subject, path, true);
  if (!d.ok || !is(d.chain.back(), NodeKind::Seq)) return refuse(p.subject, path, "not-a-sequence");
  const ValueList& items = node::seq_items(d.chain.back());
  // The new item's index is the present length: with three items it is 3. The same number picks
  // the item's rule and ends the path of its findings.
  const Value position = Value::integer(static_cast<int64_t>(items.size()));
  RuleLookup at = locate(p.root, p.definitions, path, p.subject);
  if (at.kind == RuleLookup::Rule) {
    RuleLookup item = item_rule(at.rule, p.definitions, position);
    // The rule has no place for a further item. The fault is the sequence's length, so the path
    // stops at the sequence and leaves out the position.
    if (item.kind == RuleLookup::Closed) return refuse(p.subject, path, "tuple-length");
    if (item.kind == RuleLookup::Rule) {
      ValueList prefix = segments(path);
      prefix.push_back(Value::list({node::interned("index"), position}));
      Value findings = judge(p.definitions, item.rule, v, prefix);
      if (!findings.items().empty()) return Value::list({p.subject, findings});
    }
  }
  // The items are copied before growing, because the old sequence still belongs to the chain that
  // rebuild reads.
  ValueList grown(items.begin(), items.end());
  grown.push_back(v);
  return accept(rebuild(d.chain, path, node::seq(std::move(grown))));
}

// Unlike set, this needs the target to be there: find_target refuses an absent one, so the put
// below overwrites and never adds.
Value f_vb_replace(const Value& contract, const Value& subject, const Value& path_value, const Value& step,
                   const Value& value) {
  Prepared p = prepare(contract, subject);
  Value v = canonical_copy(value);
  const ValueList& path = rt::r_list(path_value).items();
  Target t = find_target(p, path, step);
  if (!t.refusal.is_null()) return t.refusal;
  const ValueList target = followed_by(path, step);
  // The rule is looked up at the target itself, step included, and not at the container as remove
  // does.
  RuleLookup at = locate(p.root, p.definitions, target, p.subject);
  if (at.kind == RuleLookup::Rule) {
    Value findings = judge(p.definitions, at.rule, v, segments(target));
    if (!findings.items().empty()) return Value::list({p.subject, findings});
  }
  const ValueList& chain = t.descent.chain;
  return accept(rebuild(chain, path, f_vb_put_step(chain.back(), step, v)));
}

Value f_vb_remove(const Value& contract, const Value& subject, const Value& path_value, const Value& step) {
  Prepared p = prepare(contract, subject);
  const ValueList& path = rt::r_list(path_value).items();
  Target t = find_target(p, path, step);
  if (!t.refusal.is_null()) return t.refusal;
  const Value& container = t.descent.chain.back();
  // Only keys can be listed as required. What an item's removal does to the length of its sequence
  // is not judged here, but by the validation that closes a transaction.
  if (!is_key_step(step)) {
    return accept(rebuild(t.descent.chain, path, f_vb_remove_at(container, step_position(step))));
  }
  std::string_view key = step_name(step).text_view();
  // The list of required keys belongs to the rule of the map, so the lookup stops at the
  // container. With title and body required, removing title is refused at title, while removing
  // note goes through.
  RuleLookup at = locate(p.root, p.definitions, path, p.subject);
  if (at.kind == RuleLookup::Rule) {
    Value rule = settle(at.rule, p.definitions);
    const Value* required = vv_find(rule, "required");
    if (required && is(*required, NodeKind::Seq)) {
      for (const Value& name : node_items(*required)) {
        // Names that are not text nodes cannot equal the key and are passed over.
        std::string_view text;
        if (text_node(name, text) && text == key) return refuse(p.subject, followed_by(path, step), "required");
      }
    }
  }
  return accept(rebuild(t.descent.chain, path, f_vb_without(container, step_name(step))));
}

// The argument slot differs by kind: the bare key text for set, the value for append, and a whole
// step for replace and remove. An unknown kind raises and so ends the surrounding transaction,
// where a refusal would only be collected.
Value f_vb_apply(const Value& contract, const Value& subject, const Value& edit) {
  namespace e = records::edit;
  const Value kind = records::read_slot(edit, e::kKind);
  std::string_view name = kind.is_text() ? kind.text_view() : std::string_view();
  if (name == e::kTagSet) return f_vb_set(contract, subject, e::path(edit), e::argument(edit), e::value(edit));
  if (name == e::kTagAppend) return f_vb_append(contract, subject, e::path(edit), e::argument(edit));
  if (name == e::kTagReplace) {
    return f_vb_replace(contract, subject, e::path(edit), e::argument(edit), e::value(edit));
  }
  if (name == e::kTagRemove) return f_vb_remove(contract, subject, e::path(edit), e::argument(edit));
  rt::fail("unknown edit");
}

// Edits run in order, each on the result of the last accepted one. A refusal does not stop the
// run, so one call reports the refusals of all edits. If the second of three is refused, the first
// and third still show in the current value, but the committed subject is the start.
Value f_vb_transaction(const Value& contract, const Value& subject, const Value& edits) {
  const Value start = canonical_copy(subject);
  Value current = start;
  ValueList diagnostics;
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& edit : rt::r_list(edits).items()) {
    work.spend();
    Value result = f_vb_apply(contract, current, edit);
    const ValueList& refused = records::edit_result::diagnostics_of(result).items();
    if (refused.empty()) {
      current = records::edit_result::subject_of(result);
    } else {
      diagnostics.insert(diagnostics.end(), refused.begin(), refused.end());
    }
  }
  // The whole subject is validated only when no edit was refused. This finds what no single edit
  // can see, such as a required key that was never set, and it also judges the start when there
  // are no edits.
  if (diagnostics.empty()) {
    const Value findings = validate_encodable(contract, current);
    diagnostics = findings.items();
  }
  Value committed = diagnostics.empty() ? current : start;
  return records::transaction_result::make(committed, Value::list(std::move(diagnostics)), current);
}

// Only the value is copied; the definitions and the rule are used as given. The prefix holds
// diagnostic segments, not edit steps.
Value f_vb_judge(const Value& definitions, const Value& rule, const Value& value, const Value& prefix) {
  return judge(definitions, rule, canonical_copy(value), rt::r_list(prefix).items());
}

Value f_vb_prepare(const Value& contract, const Value& subject) {
  Prepared p = prepare(contract, subject, false);
  return Value::list({p.root, p.definitions, p.subject});
}

Value f_vb_contract(const Value& contract) {
  Prepared p = read_contract(contract);
  return Value::list({p.root, p.definitions});
}

Value f_vb_refuse(const Value& subject, const Value& steps, const Value& code) {
  return refuse(subject, rt::r_list(steps).items(), rt::r_text(code).text_view());
}

Value f_vb_segments(const Value& steps) { return Value::list(segments(rt::r_list(steps).items())); }

Value f_vb_segment(const Value& step) { return segment(step); }

}  // namespace velmar
