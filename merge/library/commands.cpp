// The round as a conversation with the host: the input hashes, the check of
// the merged document and the hash of the checked result are asked for as
// effects, and the answers come back through "resume" with the continuation
// the host was given. A continuation is never changed: each step extends a
// copy. A checked result ends as a patch pair against the chosen version,
// applied both ways before it is answered.
#include <string>
#include <vector>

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

namespace cs = continuation_slot;

// Check continuation: ["check", merge continuation, context record, merged
// node, derived-changed flag, clean plan, merged bytes].
namespace check_slot {
// Slot 0 holds the kind text that f_dm_resume branches on, so the numbering of the other slots
// starts at 1.
inline constexpr size_t kRequest = 1, kContext = 2, kMerged = 3, kDerived = 4, kPlan = 5, kBytes = 6;
}
// Result continuation: ["result", merge continuation, checked node, outcome,
// clean plan, checked bytes].
namespace result_slot {
inline constexpr size_t kRequest = 1, kChecked = 2, kOutcome = 3, kPlan = 4, kBytes = 5;
}

rt::Value effect(const rt::Value& continuation, const rt::Value& request) {
  return rt::Value::list({rt::Value::text("effect"), continuation, request});
}

rt::Value sha256_request(const rt::Value& bytes) { return rt::Value::list({rt::Value::text("sha256"), bytes}); }

rt::Value done(std::string_view outcome, rt::ValueList payload) {
  payload.insert(payload.begin(), rt::Value::text(outcome));
  return rt::Value::list({rt::Value::text("done"), rt::Value::list(std::move(payload))});
}

rt::Value refused(std::string_view code, const rt::Value& detail) {
  return done("refused", {rt::Value::list({rt::Value::list({rt::Value::text(code), detail})})});
}

// A new list holding the same items: what a step extends instead of the
// list the host holds.
rt::Value shallow(const rt::Value& list) { return rt::Value::list(rt::ValueList(rt::r_list(list).items())); }

bool same_bytes(const rt::Value& a, const rt::Value& b) {
  return a.is_bytes() && b.is_bytes() && a.bytes_view() == b.bytes_view();
}

// One pending comparison of the walk over changed paths.
struct Step {
  rt::Value before, after;
  rt::Value segments;  // key nodes and ["int", index] nodes
  std::string text;
  rt::Value policies;
  rt::Value parents;   // the two maps whose key led here, or an empty list
  bool listed = false; // a key that one side lacks: its path is listed as it is
};

// Works on a copy because siblings in the walk extend the same parent list; appending in place
// would leave one child's segment in the path of the next.
rt::Value extended(const rt::Value& segments, const rt::Value& segment) {
  rt::Value out = shallow(segments);
  out.items().push_back(segment);
  return out;
}

bool is_annotated(const rt::Value& node) noexcept { return f_dm_is_tag(node, "70101"); }
const rt::Value& annotations_of(const rt::Value& node) {
  return rec::annotated::annotations(slot(slot(node, tg::kContent), nd::kPayload));
}
const rt::Value& value_of(const rt::Value& node) {
  return rec::annotated::inner(slot(slot(node, tg::kContent), nd::kPayload));
}

// An empty map passes. One key of another kind makes f_dm_outside report the map as a whole, since
// child paths are built from text keys.
bool all_text_keys(const rt::Value& map, rt::Budget& budget) {
  for (const rt::Value& pair : payload_items(map)) {
    budget.spend();
    if (!has_kind(slot(pair, np::kKey), "text")) return false;
  }
  return true;
}

}  // namespace

// Checks the shape and returns the list unchanged. An empty list passes, and f_dm_checked then
// accepts the outcome "none".
rt::Value f_dm_expect(const rt::Value& expect) {
  if (!expect.is_list()) rt::fail("expect must be a list");
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& row : expect.items()) {
    budget.spend();
    if (!row.is_list() || row.items().size() != 2) rt::fail("expect row must be a pair");
    if (!rec::expect_row::subject(row).is_text() || !rec::expect_row::vocabulary(row).is_text()) {
      rt::fail("expect row must hold texts");
    }
  }
  return expect;
}

// Lays out the round's continuation: command, four input nodes, plan, choices, against, expect, an
// empty hash list and the encodings. The order has to agree with continuation_slot, through which
// the later steps read it.
rt::Value f_dm_start(std::string_view command, const rt::Value& inputs, const rt::Value& plan,
                     const rt::Value& choices, const rt::Value& against, const rt::Value& expect) {
  rt::ValueList slots{rt::Value::text(command)};
  rt::ValueList encodings;
  for (const rt::Value& input : rt::r_list(inputs).items()) {
    slots.push_back(slot(input, rec::input::kNode));
    encodings.push_back(slot(input, rec::input::kBytes));
  }
  if (slots.size() != 5) rt::fail("invalid merge continuation");
  slots.push_back(plan);
  slots.push_back(choices);
  slots.push_back(against);
  slots.push_back(expect);
  slots.push_back(rt::Value::list());
  slots.push_back(rt::Value::list(std::move(encodings)));
  return f_dm_next_hash(rt::Value::list(std::move(slots)));
}

// Finds the next input to hash from the number of hashes collected so far. With two hashes in the
// list, i starts at 2 and the third encoding is requested. The loop returns at the first encoding
// that is not null, and f_dm_resume comes back here with one hash more; after the fourth,
// f_dm_resolve takes over.
rt::Value f_dm_next_hash(const rt::Value& continuation) {
  rt::Value current = continuation;
  const rt::Value& encodings = slot(continuation, cs::kEncodings);
  for (size_t i = rt::r_list(slot(current, cs::kHashes)).items().size(); i < 4; ++i) {
    const rt::Value& encoding = rt::item_at(encodings, i);
    if (!encoding.is_null()) return effect(current, sha256_request(encoding));
    rt::Value copy = shallow(current);
    rt::Value hashes = shallow(slot(current, cs::kHashes));
    // An input without an encoding gets a null hash, which keeps hashes[i] beside input i.
    // f_dm_finish looks up hash and encoding by the same index.
    hashes.items().push_back(rt::Value());
    copy.items()[cs::kHashes] = hashes;
    current = copy;
  }
  return f_dm_resolve(current);
}

// Returns [node, bytes] for a host value given as a tree or as encoded bytes. When the bytes equal
// the merged ones, the merged node is reused without decoding. Otherwise the bytes returned are a
// fresh encoding of the decoded node, not the host's own, so later comparisons and the hash rest
// on one encoder.
rt::Value f_dm_reply_value(const rt::Value& value, const rt::Value& merged, const rt::Value& merged_bytes) {
  const rt::Value bytes = value.is_bytes() ? value : rt::f_encode(value);
  if (same_bytes(bytes, merged_bytes)) return rt::Value::list({merged, merged_bytes});
  const rt::Value node = rt::f_decode(bytes);
  return rt::Value::list({node, rt::f_encode(node)});
}

// Collects in found the paths where the two trees differ outside derived fields. The list is
// appended to in place as well as returned, and f_dm_checked relies on the former.
rt::Value f_dm_outside(const Context& context, const rt::Value& before, const rt::Value& after,
                       const rt::Value& segments, const rt::Value& text, const rt::Value& policies,
                       const rt::Value& found, const rt::Value& parents) {
  rt::Budget budget = context.work;
  // Depth first, children pushed last first, so paths are listed in the
  // order of the walk.
  std::vector<Step> stack;
  stack.push_back({before, after, segments, std::string(rt::r_text(text).text_view()), policies, parents});
  while (!stack.empty()) {
    Step step = std::move(stack.back());
    stack.pop_back();
    budget.spend();
    if (step.listed) {
      rt::r_append(found, rt::Value::text(step.text));
      continue;
    }
    if (f_dm_same(step.before, step.after)) continue;
    const size_t depth = step.segments.items().size();
    // Depth 1 is a child of the root, where the policies are looked up from the before and after
    // values; deeper steps inherit them from their parent. The root itself, at depth 0, is not
    // tested for being derived.
    if (depth == 1) step.policies = f_dm_subject_policies(context, rt::Value::list({step.before, step.after}));
    if (depth >= 1 && f_dm_derived(step.policies, step.segments, step.parents)) continue;
    // Equal annotations drop out and the inner values are compared under the same path and
    // segments. As the depth is unchanged, a wrapped value at depth 1 has its policies looked up
    // again for the inner pair. If the annotations differ, the step falls through and its own path
    // is listed.
    if (is_annotated(step.before) && is_annotated(step.after) &&
        f_dp_same(annotations_of(step.before), annotations_of(step.after))) {
      stack.push_back({value_of(step.before), value_of(step.after), step.segments, step.text, step.policies,
                       step.parents});
      continue;
    }
    if (has_kind(step.before, "map") && has_kind(step.after, "map") && all_text_keys(step.before, budget) &&
        all_text_keys(step.after, budget)) {
      const rt::Value left = f_dm_sorted_pairs(step.before), right = f_dm_sorted_pairs(step.after);
      const rt::ValueList& l = left.items();
      const rt::ValueList& r = right.items();
      const rt::Value maps = rt::Value::list({step.before, step.after});
      std::vector<Step> children;
      size_t i = 0, j = 0;
      // Merges two sorted lists of pairs. Left keys a, c and right keys b, c give order -1 for a,
      // 1 for b and 0 for c, and both cursors advance at c.
      while (i < l.size() || j < r.size()) {
        budget.spend();
        int order = 0;
        if (i == l.size()) {
          order = 1;
        } else if (j == r.size()) {
          order = -1;
        } else {
          const std::string_view a = rec::sorted_pair::key_bytes(l[i]).bytes_view(), b = rec::sorted_pair::key_bytes(r[j]).bytes_view();
          order = a < b ? -1 : (b < a ? 1 : 0);
        }
        const rt::Value& key = order <= 0 ? rec::sorted_pair::key(l[i]) : rec::sorted_pair::key(r[j]);
        const rt::Value was = order <= 0 ? rec::sorted_pair::value(l[i]) : f_dm_absent();
        const rt::Value now = order >= 0 ? rec::sorted_pair::value(r[j]) : f_dm_absent();
        if (order <= 0) ++i;
        if (order >= 0) ++j;
        rt::Value path = extended(step.segments, key);
        std::string key_text(f_dp_key_path(rt::Value::text(step.text), slot(key, nd::kPayload)).text_view());
        if (order != 0) {
          // One side lacks the key: listed here unless derived.
          if (!f_dm_derived(step.policies, path, maps)) {
            children.push_back({rt::Value(), rt::Value(), path, key_text, step.policies, maps, true});
          }
          continue;
        }
        children.push_back({was, now, path, key_text, step.policies, maps});
      }
      for (size_t k = children.size(); k-- > 0;) stack.push_back(std::move(children[k]));
      continue;
    }
    // Sequences of equal length are compared index by index. With differing lengths no pairing is
    // tried, and the sequence's own path is listed once.
    if (has_kind(step.before, "seq") && has_kind(step.after, "seq") &&
        payload_items(step.before).size() == payload_items(step.after).size()) {
      const rt::ValueList& a = payload_items(step.before);
      const rt::ValueList& b = payload_items(step.after);
      for (size_t k = a.size(); k-- > 0;) {
        budget.spend();
        const std::string index = std::to_string(k);
        stack.push_back({a[k], b[k], extended(step.segments, rt::node::integer_text(index)),
                         step.text + "[" + index + "]", step.policies, rt::Value::list()});
      }
      continue;
    }
    rt::r_append(found, rt::Value::text(step.text));
  }
  return found;
}

// Accepts ["refused", diagnostics] or ["ok", value, outcome]; any other shape fails the call. An
// accepted value leads to a hash request, a changed one to a refusal with one row per path.
rt::Value f_dm_checked(const rt::Value& continuation, const rt::Value& reply) {
  if (!reply.is_list() || reply.items().empty()) rt::fail("check host must reply with a list");
  const rt::ValueList& r = reply.items();
  if (is_text_value(r[0], "refused")) {
    if (r.size() != 2) rt::fail("check refusal carries diagnostics");
    return refused("check-refused", r[1]);
  }
  if (!is_text_value(r[0], "ok")) rt::fail("check host replied neither ok nor refused");
  if (r.size() != 3) rt::fail("check host ok carries a value and an outcome");
  const rt::Value& outcome = r[2];
  if (!outcome.is_text()) rt::fail("check outcome must be text");
  if (!is_text_value(outcome, "none") && !is_text_value(outcome, "contract") && !is_text_value(outcome, "complete")) {
    rt::fail("unknown check outcome");
  }
  const rt::Value& request = slot(continuation, check_slot::kRequest);
  const rt::Value& merged = slot(continuation, check_slot::kMerged);
  const rt::Value& merged_bytes = slot(continuation, check_slot::kBytes);
  const rt::Value checked = f_dm_reply_value(r[1], merged, merged_bytes);
  const rt::Value& node = slot(checked, rec::input::kNode);
  const rt::Value& bytes = slot(checked, rec::input::kBytes);
  if (!rt::r_list(slot(request, cs::kExpect)).items().empty() && is_text_value(outcome, "none")) {
    return refused("check-not-performed", rt::Value::text(""));
  }
  rt::Value paths = rt::Value::list();
  if (!same_bytes(bytes, merged_bytes)) {
    Context round;
    round.record = slot(continuation, check_slot::kContext);
    // With the flag set, the walk uses the round's own record, and a result that differs in
    // derived fields alone is accepted.
    if (rt::truth(slot(continuation, check_slot::kDerived))) {
      f_dm_outside(round, merged, node, rt::Value::list(), rt::Value::text(""), rt::Value::list(), paths,
                   rt::Value::list());
    } else {
      Context fresh = f_dm_context(round.no_base(), rt::Value::list(), rt::Value::list(),
                                   round.get(context_slot::kLimits));
      f_dm_outside(fresh, merged, node, rt::Value::list(), rt::Value::text(""), rt::Value::list(), paths,
                   rt::Value::list());
      // The bytes differ even if the walk listed nothing, so the root path "" is reported and the
      // result is still refused. Unlike the branch above, this one lets no change through.
      if (paths.items().empty()) paths.items().push_back(rt::Value::text(""));
    }
  }
  if (paths.items().empty()) {
    const rt::Value result = rt::Value::list({rt::Value::text("result"), request, node, outcome,
                                              slot(continuation, check_slot::kPlan), bytes});
    return effect(result, sha256_request(bytes));
  }
  rt::ValueList diagnostics;
  for (const rt::Value& path : paths.items()) {
    diagnostics.push_back(rt::Value::list({rt::Value::text("check-changed"), path}));
  }
  return done("refused", {rt::Value::list(std::move(diagnostics))});
}

bool f_dm_matches_bytes(const rt::Value& value, const rt::Value& node, const rt::Value& bytes) {
  if (f_dp_same(value, node)) return true;
  return same_bytes(rt::f_encode(value), bytes);
}

// Turns the checked node into a patch from the chosen version and an inverse back to it. The hash
// argument is the hex digest of the checked bytes, so the patch runs from reference_hash to hash
// and the inverse from hash to reference_hash.
rt::Value f_dm_finish(const rt::Value& result, const rt::Value& hash) {
  const rt::Value& request = slot(result, result_slot::kRequest);
  const rt::Value& against = slot(request, cs::kAgainst);
  // A text other than these two selects the base. For "theirs" s is 2, which picks slot kBase + 2
  // and the third hash and encoding.
  size_t s = 0;
  if (is_text_value(against, "ours")) s = 1;
  if (is_text_value(against, "theirs")) s = 2;
  const rt::Value& reference = slot(request, cs::kBase + s);
  if (f_dm_is_absent(reference)) rt::fail("cannot express a result against an absent base");
  const rt::Value& reference_hash = rt::item_at(slot(request, cs::kHashes), s);
  const rt::Value& reference_bytes = rt::item_at(slot(request, cs::kEncodings), s);
  const rt::Value& checked = slot(result, result_slot::kChecked);
  const rt::Value& checked_bytes = slot(result, result_slot::kBytes);

  const rt::Value ops = f_dp_diff(reference, checked, rt::Value::text(""), rt::Value::list(), 0);
  const rt::Value patch = f_dp_document(reference_hash, hash, ops);
  f_dp_validate(patch);
  // One run gives both the resulting value and the inverse operations. The inverse is then applied
  // to checked, the node that is answered, and not to the value of the run.
  const rt::Value run = f_dp_run(reference, ops);
  if (!f_dm_matches_bytes(slot(run, rec::run::kValue), checked, checked_bytes)) {
    rt::fail("merge patch failed verification");
  }
  const rt::Value inverse = f_dp_document(hash, reference_hash, slot(run, rec::run::kInverse));
  const rt::Value back = f_dp_apply(checked, f_dp_validate(inverse));
  if (!f_dm_matches_bytes(back, reference, reference_bytes)) rt::fail("merge inverse failed verification");
  return done("resolved", {checked, patch, inverse, slot(result, result_slot::kOutcome),
                           slot(result, result_slot::kPlan)});
}

// Slot 0 tells the three uses apart: "check" expects a checker's reply, "result" the hash of the
// checked bytes, and anything else is the round's command, awaiting an input hash. Check replies
// branch off before the digest tests, which do not fit them.
rt::Value f_dm_resume(const rt::Value& continuation, const rt::Value& reply) {
  if (!continuation.is_list()) rt::fail("invalid merge continuation");
  const rt::Value& kind = slot(continuation, rec::check_continuation::kKind);
  if (is_text_value(kind, "check")) return f_dm_checked(continuation, reply);
  if (!is_text_value(rt::r_get(reply, rt::Value::native(rec::reply::kWord)), "ok")) rt::fail("merge hash host failed");
  const rt::Value& digest = slot(reply, rec::reply::kValue);
  if (!digest.is_bytes()) rt::fail("hash host must return bytes");
  if (digest.bytes_view().size() != 32) rt::fail("hash host must return SHA-256");
  const rt::Value hex = rt::r_hex(digest);
  if (is_text_value(kind, "result")) return f_dm_finish(continuation, hex);
  // Both the outer list and its hash list are copied. A copy of the outer one alone would still
  // share the hash list with the continuation the host holds, and a second resume from that one
  // would find an extra hash.
  rt::Value copy = shallow(continuation);
  rt::Value hashes = shallow(slot(continuation, cs::kHashes));
  hashes.items().push_back(hex);
  copy.items()[cs::kHashes] = hashes;
  return f_dm_next_hash(copy);
}

}  // namespace document_merge
