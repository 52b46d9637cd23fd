// One merge round: policies, the previous plan and the choices are read,
// the policies are checked subject by subject, the documents are merged,
// and the round ends refused, unresolved with a plan, or clean with the
// check request that the host answers. The plan is written canonically, so
// equal plans have identical bytes.
#include <string>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;
namespace np = rt::rec::node_pair;

// Carries one round through f_dm_resolve, with a Context that collects refusals, choices,
// conflicts and other merge results between the steps. Malformed documents fail at once, while
// stale inputs and bad choices are recorded with f_dm_refuse, so several can be reported together.
// Refusals are tested between stages, and a refused plan or choice keeps the merge from starting.
// Both unresolved and clean rounds build their plan with f_dm_plan, and f_dm_read_plan accepts
// that layout when the next round passes it back.
rt::Value text_node(std::string_view s) { return rt::node::text(s); }

// Leaves the key out when the node is absent, so an optional field never appears in the plan with
// an empty value.
void put(rt::ValueList& fields, std::string_view key, const rt::Value& node) {
  if (has_kind(node, "absent")) return;
  fields.push_back(rt::node::pair(text_node(key), node));
}

bool has_refusal(const Context& context) { return !context.get(context_slot::kRefusals).items().empty(); }

// A finished round has the shape ["done", [outcome, payload]], in contrast to the "effect" list
// that f_dm_resolve returns for a clean merge.
rt::Value done(std::string_view outcome, const rt::Value& payload) {
  return rt::Value::list({rt::Value::text("done"), rt::Value::list({rt::Value::text(outcome), payload})});
}

rt::Value segments_node(const rt::Value& path) {
  const rt::Value copy = f_value_copy(path);
  return rt::node::seq(rt::ValueList(copy.items()));
}

}  // namespace

rt::Value f_dm_reference(std::string_view target) { return rt::node::tagged(rt::node::kTagReference, text_node(target)); }
rt::Value f_dm_symbol(std::string_view name) { return rt::node::symbol(name); }
// Encoding and decoding again gives the node in the form that its own bytes decode to.
rt::Value f_dm_canonical(const rt::Value& node) { return rt::f_decode(rt::f_encode(node)); }

// Together with put, a null digest leaves no entry in the plan, which f_dm_read_plan later accepts
// as agreeing with a null digest.
rt::Value f_dm_hash_or_absent(const rt::Value& digest) {
  if (digest.is_null()) return f_dm_absent();
  return f_dp_hash_node(digest);
}

// Looks at the blocks of the whole round, including those whose scope fits no subject in the
// documents.
bool f_dm_has_derived(const Context& context) {
  for (const rt::Value& block : rt::r_list(context.get(context_slot::kPolicies)).items()) {
    if (!rt::r_list(rt::item_at(block, block_slot::kDerived)).items().empty()) return true;
  }
  return false;
}

// Returns the round number stored in the plan. The stored status, conflicts and choices are
// allowed as keys but not read; decisions come from the request. A wrong shape fails, while other
// rules or changed inputs add refusals and reading goes on.
int64_t f_dm_read_plan(Context& context, const rt::Value& plan, const rt::Value& hashes) {
  if (!has_kind(plan, "map")) rt::fail("expected merge plan document");
  const rt::ValueList& entries = payload_items(plan);
  if (entries.size() != 1) rt::fail("merge plan must contain one block");
  const rt::Value block = f_dp_inner(slot(entries[0], np::kValue));
  if (!has_kind(block, "map")) rt::fail("expected merge plan");
  f_dm_closed(block,
              {"conforms", "rules", "policy", "base", "ours", "theirs", "round", "status", "conflicts", "deferred",
               "automatic", "stale", "choices"},
              "merge plan");
  if (!f_dp_same(f_dm_field(block, "conforms"), f_dm_reference("vocab/merge/v0"))) {
    rt::fail("merge plan conforms to another vocabulary");
  }
  const rt::Value rules = f_dm_field(block, "rules");
  if (!f_dm_is_tag(rules, "70103")) rt::fail("merge plan rules must be a reference");
  const rt::Value rules_text = rt::r_text(slot(slot(rules, tg::kContent), nd::kPayload));
  if (rules_text.text_view() != "policy/three-way-merge/v0") {
    f_dm_refuse(context, rt::Value::text("rules-mismatch"), rules_text);
  }
  // The order follows the digests in hashes, since one index reads both.
  const char* names[] = {"base", "ours", "theirs", "policy"};
  for (size_t i = 0; i < 4; ++i) {
    const rt::Value& digest = rt::item_at(hashes, i);
    const rt::Value entry = f_dm_field(block, names[i]);
    bool stale;
    // Missing on both sides counts as unchanged. An input that was added or removed since the plan
    // was written is stale, just like one whose hash differs.
    if (f_dm_is_absent(entry)) {
      stale = !digest.is_null();
    } else if (digest.is_null()) {
      stale = true;
    } else {
      stale = f_dp_hash(entry).text_view() != rt::r_text(digest).text_view();
    }
    if (stale) f_dm_refuse(context, rt::Value::text("stale-input"), rt::Value::text(names[i]));
  }
  const rt::Value round = f_dm_field(block, "round");
  if (!has_kind(round, "int")) rt::fail("merge plan round must be an integer");
  const rt::Value n = rt::r_decimal(slot(round, nd::kPayload));
  int64_t number = 0;
  if (!rt::is_positive(n)) rt::fail("merge plan round must be positive");
  // The strict bound leaves room for the caller to add one: the next round number is at most
  // kSafeMax.
  if (!rt::to_int64(n, number) || number >= rt::kSafeMax) rt::fail("merge plan round must be an integer");
  return number;
}

// Judges the shape of a single choice and answers false instead of failing, so that f_dm_decisions
// can turn a bad choice into a refusal. Whether a value must be present depends on take and is
// decided there.
bool f_dm_choice_form(const rt::Value& item) {
  if (!has_kind(item, "map")) return false;
  for (const rt::Value& pair : payload_items(item)) {
    const rt::Value& key = slot(pair, np::kKey);
    if (!has_kind(key, "text") || !slot(key, nd::kPayload).is_text()) return false;
    const std::string_view k = slot(key, nd::kPayload).text_view();
    if (k != "conflict" && k != "take" && k != "value") return false;
  }
  const rt::Value conflict = f_dm_field(item, "conflict");
  if (!has_kind(conflict, "text") || !slot(conflict, nd::kPayload).is_text() ||
      slot(conflict, nd::kPayload).text_view().empty()) {
    return false;
  }
  const rt::Value take = f_dm_field(item, "take");
  if (!f_dm_is_tag(take, "70100") || !has_kind(slot(take, tg::kContent), "text") ||
      !slot(slot(take, tg::kContent), nd::kPayload).is_text()) {
    return false;
  }
  const std::string_view t = slot(slot(take, tg::kContent), nd::kPayload).text_view();
  return t == "ours" || t == "theirs" || t == "base" || t == "custom";
}

// Returns the accepted choices as records of conflict, take, value and a used flag. A bad choice
// does not stop the loop, so one round reports the problems of the whole list.
rt::Value f_dm_decisions(Context& context, const rt::Value& choices) {
  if (!has_kind(choices, "seq")) rt::fail("expected choices");
  rt::Value result = rt::Value::list();
  for (const rt::Value& item : payload_items(choices)) {
    context.work.spend();
    const rt::Value conflict = f_dm_field(item, "conflict");
    // The conflict name is read before the form check, so that a refusal can cite it even when the
    // rest of the choice is malformed.
    const bool named = has_kind(conflict, "text") && slot(conflict, nd::kPayload).is_text();
    const rt::Value k = named ? slot(conflict, nd::kPayload) : rt::Value::text("");
    if (!f_dm_choice_form(item)) {
      f_dm_refuse(context, rt::Value::text("value-form"), k);
      continue;
    }
    const rt::Value take = f_dm_symbol_name(f_dm_field(item, "take"));
    const rt::Value value = f_dm_field(item, "value");
    bool refused = false;
    // A custom choice must bring a value, and the other three must not, because they name a
    // version that supplies it.
    if (take.text_view() == "custom" && f_dm_is_absent(value)) {
      refused = f_dm_refuse(context, rt::Value::text("value-required"), k);
    }
    if (take.text_view() != "custom" && !f_dm_is_absent(value)) {
      refused = f_dm_refuse(context, rt::Value::text("value-unexpected"), k);
    }
    // Compares with accepted choices only. Of two good choices for one conflict, the first is kept
    // and the second refused; a repeat of a choice that was itself refused is not reported as a
    // duplicate.
    for (const rt::Value& earlier : result.items()) {
      context.work.spend();
      if (rt::eq(rt::item_at(earlier, choice_slot::kIdentifier), k)) {
        refused = f_dm_refuse(context, rt::Value::text("choice-duplicate"), k);
        break;
      }
    }
    // The last item is the used flag. It starts false, and f_dm_resolve reports the choices where
    // it is still false after the merge.
    if (!refused) result.items().push_back(rt::Value::list({k, take, value, rt::Value::boolean(false)}));
  }
  return result;
}

// A subject here is a top-level text key found in at least one version. This catches clashes that
// f_dm_policies had to pass over because the two blocks name different scopes.
bool f_dm_subjects_unambiguous(const Context& context, const rt::Value& versions) {
  const rt::ValueList& sides = rt::r_list(versions).items();
  std::vector<std::string> keys;
  for (const rt::Value& side : sides) {
    if (!has_kind(side, "map")) continue;
    for (const rt::Value& pair : payload_items(side)) {
      const rt::Value& key = slot(pair, np::kKey);
      if (!has_kind(key, "text")) continue;
      std::string k(rt::r_text(slot(key, nd::kPayload)).text_view());
      bool seen = false;
      // Keeps each key once, so a subject present in all three versions is checked a single time.
      for (const std::string& s : keys) seen = seen || s == k;
      if (!seen) keys.push_back(std::move(k));
    }
  }
  for (const std::string& key : keys) {
    rt::Value subject = rt::Value::list();
    for (const rt::Value& side : sides) {
      // A version without the key adds an absent node, which f_dm_subject_policies skips.
      if (has_kind(side, "map")) subject.items().push_back(f_dm_field(side, key));
    }
    rt::Value blocks = f_dm_subject_policies(context, subject);
    for (size_t table : {block_slot::kIdentities, block_slot::kText, block_slot::kAxes}) {
      // The blocks were chosen for this one subject, so their scopes no longer keep them apart and
      // the scope test is switched off.
      f_dm_unambiguous(blocks, table, true);
    }
  }
  return true;
}

// Lists for each conflict the identifiers of the others in its group. With groups g, none, g, the
// first and third conflicts name each other and the second gets an empty list.
rt::Value f_dm_related(const rt::Value& conflicts) {
  const rt::ValueList& records = rt::r_list(conflicts).items();
  rt::Value pairs = rt::Value::list();
  for (size_t i = 0; i < records.size(); ++i) {
    const rt::Value& group = rt::item_at(records[i], conflict_slot::kGroup);
    if (group.is_null()) continue;
    pairs.items().push_back(rt::Value::list({rt::r_utf8(group), rt::Value::native(static_cast<int64_t>(i))}));
  }
  // Sorting by the group bytes puts equal groups next to each other, so one sweep finds them as
  // runs.
  const rt::Value sorted = rt::r_sort_bytes_at(pairs);
  rt::ValueList lists;
  // Ungrouped conflicts get a list too, because f_dm_plan reads the result by conflict index.
  for (size_t i = 0; i < records.size(); ++i) lists.push_back(rt::Value::list());
  rt::Budget budget = rt::Budget::unbounded();
  const rt::ValueList& rows = sorted.items();
  for (size_t start = 0; start < rows.size();) {
    size_t end = start + 1;
    while (end < rows.size() && rec::lookup_row::key(rows[end]).bytes_view() == rec::lookup_row::key(rows[start]).bytes_view()) ++end;
    // The run is the half-open range from start to end. A group of 3 conflicts writes 6 entries,
    // each member naming the other two.
    for (size_t x = start; x < end; ++x) {
      const size_t at = static_cast<size_t>(rec::lookup_row::position(rows[x]).as_native());
      for (size_t y = start; y < end; ++y) {
        budget.spend();
        if (x == y) continue;
        const size_t other = static_cast<size_t>(rec::lookup_row::position(rows[y]).as_native());
        lists[at].items().push_back(text_node(rt::item_at(records[other], conflict_slot::kIdentifier).text_view()));
      }
    }
    start = end;
  }
  return rt::Value::list(std::move(lists));
}

rt::Value f_dm_choice_node(const rt::Value& choice) {
  const rt::Value& take = rt::item_at(choice, choice_slot::kTake);
  rt::ValueList fields{rt::node::pair(text_node("conflict"), rt::node::text(rt::item_at(choice, choice_slot::kIdentifier))),
                       rt::node::pair(text_node("take"), f_dm_symbol(rt::r_text(take).text_view()))};
  // Writes the value for custom alone, in line with f_dm_decisions, which refuses a value on other
  // choices.
  if (take.text_view() == "custom") put(fields, "value", rt::item_at(choice, choice_slot::kValue));
  return rt::node::map(std::move(fields));
}

// Reads the context without changing it, so it serves both outcomes; a clean plan simply has an
// empty conflict list.
rt::Value f_dm_plan(const Context& context, const rt::Value& hashes, int64_t round, std::string_view status) {
  const rt::Value& records = context.get(context_slot::kConflicts);
  const rt::Value related = f_dm_related(records);
  rt::ValueList offered{f_dm_symbol("ours"), f_dm_symbol("theirs")};
  // Without a base document there is no base value to take, so that choice is not offered.
  if (!context.no_base()) offered.push_back(f_dm_symbol("base"));
  offered.push_back(f_dm_symbol("custom"));
  const rt::Value choices_node = rt::node::seq(std::move(offered));

  rt::ValueList conflicts;
  const rt::ValueList& list = records.items();
  for (size_t k = 0; k < list.size(); ++k) {
    const rt::Value& r = list[k];
    rt::ValueList fields{rt::node::pair(text_node("id"), rt::node::text(rt::item_at(r, conflict_slot::kIdentifier))),
                         rt::node::pair(text_node("kind"), f_dm_symbol(rt::item_at(r, conflict_slot::kKind).text_view())),
                         rt::node::pair(text_node("path"), segments_node(rt::item_at(r, conflict_slot::kPath))),
                         rt::node::pair(text_node("at"), rt::node::text(rt::item_at(r, conflict_slot::kPathText)))};
    // A side on which the value is absent gets no key, which is how a reader of the plan can see a
    // deletion or an addition.
    put(fields, "base", rt::item_at(r, conflict_slot::kBase));
    put(fields, "ours", rt::item_at(r, conflict_slot::kOurs));
    put(fields, "theirs", rt::item_at(r, conflict_slot::kTheirs));
    fields.push_back(rt::node::pair(text_node("choices"), choices_node));
    fields.push_back(rt::node::pair(text_node("related"), rt::node::seq(rt::ValueList(rt::item_at(related, k).items()))));
    conflicts.push_back(rt::node::map(std::move(fields)));
  }
  rt::ValueList deferred, automatic, stale, applied;
  for (const rt::Value& p : context.get(context_slot::kDeferred).items()) deferred.push_back(segments_node(p));
  for (const rt::Value& a : context.get(context_slot::kAutomatic).items()) {
    automatic.push_back(rt::node::map({rt::node::pair(text_node("path"), segments_node(rec::automatic::path(a))),
                                       rt::node::pair(text_node("at"), rt::node::text(rec::automatic::at(a))),
                                       rt::node::pair(text_node("from"), f_dm_symbol(rec::automatic::from(a).text_view()))}));
  }
  for (const rt::Value& p : context.get(context_slot::kStale).items()) stale.push_back(segments_node(p));
  for (const rt::Value& c : context.get(context_slot::kApplied).items()) applied.push_back(f_dm_choice_node(c));

  // The keys written from here on must stay within the closed set in f_dm_read_plan, or the next
  // round would reject its own plan.
  rt::ValueList fields{rt::node::pair(text_node("conforms"), f_dm_reference("vocab/merge/v0")),
                       rt::node::pair(text_node("rules"), f_dm_reference("policy/three-way-merge/v0"))};
  put(fields, "policy", f_dm_hash_or_absent(rec::hashes::policy(hashes)));
  put(fields, "base", f_dm_hash_or_absent(rec::hashes::base(hashes)));
  // Ours and theirs are written unconditionally, so their digests must exist, whereas policy and
  // base may be null.
  fields.push_back(rt::node::pair(text_node("ours"), f_dp_hash_node(rec::hashes::ours(hashes))));
  fields.push_back(rt::node::pair(text_node("theirs"), f_dp_hash_node(rec::hashes::theirs(hashes))));
  fields.push_back(rt::node::pair(text_node("round"), rt::node::integer(round)));
  fields.push_back(rt::node::pair(text_node("status"), f_dm_symbol(status)));
  fields.push_back(rt::node::pair(text_node("conflicts"), rt::node::seq(std::move(conflicts))));
  fields.push_back(rt::node::pair(text_node("deferred"), rt::node::seq(std::move(deferred))));
  fields.push_back(rt::node::pair(text_node("automatic"), rt::node::seq(std::move(automatic))));
  fields.push_back(rt::node::pair(text_node("stale"), rt::node::seq(std::move(stale))));
  fields.push_back(rt::node::pair(text_node("choices"), rt::node::seq(std::move(applied))));
  const rt::Value id = rt::node::seq({rt::node::tagged(rt::node::kTagIdentifier, text_node("merge/generated/v0"))});
  // The block pairs its identifier list with the field map and becomes the sole entry under
  // "merge"; f_dm_read_plan insists on exactly one entry.
  const rt::Value block = rt::node::tagged(rt::node::kTagAnnotated, rt::node::seq({id, rt::node::map(std::move(fields))}));
  return f_dm_canonical(rt::node::map({rt::node::pair(text_node("merge"), block)}));
}

rt::Value f_dm_resolve(const rt::Value& request) {
  namespace cs = continuation_slot;
  const rt::Value& hashes = rt::item_at(request, cs::kHashes);
  rt::Value limits = f_dm_limits();
  // Reading the policies lowers limits in place, so it has to come before the context is built
  // with them.
  const rt::Value blocks = f_dm_policies(rt::item_at(request, cs::kPolicy), limits);
  const rt::Value& base = rt::item_at(request, cs::kBase);
  const rt::Value& ours = rt::item_at(request, cs::kOurs);
  const rt::Value& theirs = rt::item_at(request, cs::kTheirs);
  Context context = f_dm_context(f_dm_is_absent(base), blocks, rt::Value::list(), limits);
  int64_t round = 1;
  const rt::Value& plan = rt::item_at(request, cs::kPlan);
  // A first round has no plan and is number 1; a plan from round 3 makes this round 4. Reading it
  // may add refusals, which the next test sees.
  if (!f_dm_is_absent(plan)) round = f_dm_read_plan(context, plan, hashes) + 1;
  rt::Value merged;
  if (!has_refusal(context)) {
    // The choices are stored in the context record, where they are read again after the merge to
    // find unused ones.
    rt::r_put(context.record, rt::Value::native(context_slot::kChoices),
              f_dm_decisions(context, rt::item_at(request, cs::kChoices)));
  }
  if (!has_refusal(context)) {
    // Ambiguous policies must fail before the merge starts, even when no path in these documents
    // would hit the overlap.
    f_dm_subjects_unambiguous(context, rt::Value::list({base, ours, theirs}));
    merged = f_dm_merge(context, base, ours, theirs, rt::Value::list(), rt::Value::text(""), rt::Value::list(),
                        rt::Value(), rt::Value(), rt::Value::list());
    for (const rt::Value& choice : context.get(context_slot::kChoices).items()) {
      // A choice left unused names a conflict that this merge did not produce, so it is refused
      // rather than dropped silently.
      if (rt::truth(rt::item_at(choice, choice_slot::kUsed))) continue;
      f_dm_refuse(context, rt::Value::text("unknown-conflict"), rt::item_at(choice, choice_slot::kIdentifier));
    }
  }
  // Refusals outrank conflicts: one unknown choice ends the round as refused, without a plan, even
  // if conflicts remain.
  if (has_refusal(context)) return done("refused", context.get(context_slot::kRefusals));
  if (!context.get(context_slot::kConflicts).items().empty()) {
    return done("unresolved", f_dm_plan(context, hashes, round, "unresolved"));
  }
  const rt::Value encoded = rt::f_encode(merged);
  const rt::Value& encodings = rt::item_at(request, cs::kEncodings);
  bool derived_changed = false;
  if (f_dm_has_derived(context)) {
    // Matters only when a policy declares derived paths. The flag is set if stale paths were
    // recorded, or if the merged bytes equal neither side; a result identical to ours with nothing
    // stale leaves it false.
    derived_changed = !context.get(context_slot::kStale).items().empty() ||
                      (!rt::eq(encoded, rec::encodings::ours(encodings)) && !rt::eq(encoded, rec::encodings::theirs(encodings)));
  }
  const rt::Value clean = f_dm_plan(context, hashes, round, "clean");
  const rt::Value flag = rt::Value::boolean(derived_changed);
  // The continuation holds the request, the context record and the finished clean plan, so nothing
  // has to be merged again to go on. The check beside it carries the merged document, the flag,
  // the request's expectation and the encoded bytes. Both lists are positional.
  const rt::Value continuation =
      rt::Value::list({rt::Value::text("check"), request, context.record, merged, flag, clean, encoded});
  const rt::Value check = rt::Value::list({rt::Value::text("check"), merged, flag, rt::item_at(request, cs::kExpect), encoded});
  return rt::Value::list({rt::Value::text("effect"), continuation, check});
}

}  // namespace document_merge
