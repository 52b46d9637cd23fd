// The structural merge: one node at a time, in a fixed decision order (same
// on both sides, a one-sided change, derived paths, texts by hunks,
// annotated values, maps, sequences, then a conflict). Maps are merged in
// one pass over the union of the three sorted entry lists, so conflicts and
// automatic resolutions are recorded in canonical key order.
//
// Nesting below a node grows its path, so the recursion over maps is bounded
// by the round's depth limit; layers of annotations, which do not grow the
// path, are peeled in a loop and put back around the merged value.
#include <algorithm>
#include <string>
#include <unordered_set>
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
namespace mk = rec::member_key;
namespace frame_slot = rec::axis_frame;
namespace dp = rec::document_path;

bool is_annotated(const rt::Value& node) noexcept { return f_dm_is_tag(node, "70101"); }

// The annotations and the inner value of an annotated value.
const rt::Value& annotations_of(const rt::Value& node) {
  return rec::annotated::annotations(slot(slot(node, tg::kContent), nd::kPayload));
}
const rt::Value& inner_of(const rt::Value& node) {
  return rec::annotated::inner(slot(slot(node, tg::kContent), nd::kPayload));
}

rt::Value annotated(const rt::Value& annotations, const rt::Value& inner) {
  return rt::node::tagged(rt::node::kTagAnnotated, rt::node::seq({annotations, inner}));
}

rt::Value extended(const rt::Value& path, const rt::Value& segment) {
  rt::Value out = rt::Value::list();
  out.items().reserve(path.items().size() + 1);
  for (const rt::Value& s : path.items()) out.items().push_back(s);
  out.items().push_back(segment);
  return out;
}

struct Entry {
  std::string key;  // canonical encoding of the key node
  rt::Value key_node, value;
};

std::vector<Entry> sorted_entries(const rt::Value& node, rt::Budget& budget) {
  std::vector<Entry> out;
  if (!has_kind(node, "map")) return out;
  for (const rt::Value& pair : payload_items(node)) {
    budget.spend();
    out.push_back({rt::encode(slot(pair, np::kKey)), slot(pair, np::kKey), slot(pair, np::kValue)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return out;
}

rt::Value empty_table() { return rt::Value::list({rt::Value::list(), rt::Value::list(), rt::Value::list()}); }

rt::Value sequence_conflict_kind(const Context& context, const rt::Value& scheme, const rt::Value& base,
                                 const rt::Value& ours, const rt::Value& theirs) {
  if (context.no_base()) return rt::Value::text("difference");
  if (!is_text_value(scheme, "auto") || f_dm_any_identifier(rt::Value::list({base, ours, theirs}))) {
    return rt::Value::text("identity");
  }
  return rt::Value::text("replacement");
}

}  // namespace

rt::Value f_dm_open() { return rt::Value::list({rt::node::interned("open")}); }

bool f_dm_is_open(const rt::Value& node) noexcept { return has_kind(node, "open"); }

bool f_dm_same(const rt::Value& a, const rt::Value& b) {
  const bool a_absent = has_kind(a, "absent"), b_absent = has_kind(b, "absent");
  if (a_absent || b_absent) return a_absent && b_absent;
  return f_dp_same(a, b);
}

bool f_dm_all(const Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
              std::string_view kind) {
  return has_kind(ours, kind) && has_kind(theirs, kind) && (context.no_base() || has_kind(base, kind));
}

bool f_dm_all_annotated(const Context& context, const rt::Value& base, const rt::Value& ours,
                        const rt::Value& theirs) {
  if (!is_annotated(ours) || !is_annotated(theirs)) return false;
  if (!f_dp_same(annotations_of(ours), annotations_of(theirs))) return false;
  if (context.no_base()) return true;
  return is_annotated(base) && f_dp_same(annotations_of(base), annotations_of(ours));
}

rt::Value f_dm_inner_or_absent(const rt::Value& node) {
  if (has_kind(node, "absent")) return node;
  return inner_of(node);
}

bool f_dm_text_keys(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs) {
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value* node : {&base, &ours, &theirs}) {
    if (!has_kind(*node, "map")) continue;
    for (const rt::Value& pair : payload_items(*node)) {
      budget.spend();
      if (!has_kind(slot(pair, np::kKey), "text")) return false;
    }
  }
  return true;
}

rt::Value f_dm_sorted_pairs(const rt::Value& node) {
  rt::Budget budget = rt::Budget::unbounded();
  rt::Value out = rt::Value::list();
  for (Entry& e : sorted_entries(node, budget)) {
    out.items().push_back(rt::Value::list({rt::Value::bytes(e.key), e.key_node, e.value}));
  }
  return out;
}

rt::Value f_dm_kind(const Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs) {
  if (context.no_base()) return rt::Value::text("difference");
  if (has_kind(base, "absent")) return rt::Value::text("addition");
  if (has_kind(ours, "absent") || has_kind(theirs, "absent")) return rt::Value::text("deletion");
  if (is_annotated(base) && is_annotated(ours) && is_annotated(theirs)) return rt::Value::text("annotation");
  return rt::Value::text("replacement");
}

rt::Value f_dm_identifiers(const rt::Value& node) { return f_dp_identities(node); }

rt::Value f_dm_identifier_key(const rt::Value& member) {
  rt::Value ids = f_dm_identifiers(member);
  if (ids.items().size() != 1) return rt::Value();
  const rt::Value& id = ids.items().front();
  std::string_view s = id.text_view();
  if (s.empty() || s.find(']') != std::string_view::npos) return rt::Value();
  return rt::Value::list({id, rt::node::tagged(rt::node::kTagIdentifier, rt::node::text(id))});
}

rt::Value f_dm_field_segment(const rt::Value& name, const rt::Value& value) {
  return rt::node::map({rt::node::pair(rt::node::text("is"), value),
                        rt::node::pair(rt::node::text("field"), rt::node::text(name))});
}

rt::Value f_dm_member_key(const rt::Value& member, const rt::Value& scheme) {
  if (is_text_value(scheme, "identifier")) return f_dm_identifier_key(member);
  if (is_text_value(scheme, "auto")) {
    rt::Value key = f_dm_identifier_key(member);
    return key.is_null() ? f_dm_member_key(member, rt::Value::text("reference")) : key;
  }
  if (is_text_value(scheme, "reference")) {
    if (!f_dm_is_tag(member, "70103") || !has_kind(slot(member, tg::kContent), "text")) return rt::Value();
    const rt::Value& target = rt::r_text(slot(slot(member, tg::kContent), nd::kPayload));
    return rt::Value::list({rt::Value::text("->" + std::string(target.text_view())),
                            rt::node::tagged(rt::node::kTagReference, rt::node::text(target))});
  }
  const rt::Value& name = rt::r_text(slot(scheme, rec::field_scheme::kName));
  rt::Value field = f_dm_field(f_dp_inner(member), name.text_view());
  if (has_kind(field, "text")) {
    return rt::Value::list({rt::r_text(slot(field, nd::kPayload)), f_dm_field_segment(name, field)});
  }
  if (f_dm_is_tag(field, "70100") && has_kind(slot(field, tg::kContent), "text")) {
    const rt::Value& symbol = rt::r_text(slot(slot(field, tg::kContent), nd::kPayload));
    return rt::Value::list({rt::Value::text(":" + std::string(symbol.text_view())), f_dm_field_segment(name, field)});
  }
  return rt::Value();
}

rt::Value f_dm_members(const rt::Value& seq, const rt::Value& scheme, const rt::Value& limit) {
  const rt::ValueList& items = payload_items(seq);
  if (rt::lt(limit, rt::Value::integer(static_cast<int64_t>(items.size())))) rt::fail("merge member limit exceeded");
  if (is_text_value(scheme, "auto")) {
    rt::Value table = f_dm_members(seq, rt::Value::text("identifier"), limit);
    return table.is_null() ? f_dm_members(seq, rt::Value::text("reference"), limit) : table;
  }
  rt::Value keys = rt::Value::list(), members = rt::Value::list(), segments = rt::Value::list();
  std::unordered_set<std::string_view> seen;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& item : items) {
    budget.spend();
    rt::Value key = f_dm_member_key(item, scheme);
    if (key.is_null()) return rt::Value();
    keys.items().push_back(slot(key, mk::kKey));
    members.items().push_back(item);
    segments.items().push_back(slot(key, mk::kSegment));
  }
  // Views into the key texts, which the keys list keeps alive.
  for (const rt::Value& k : keys.items()) {
    budget.spend();
    if (!seen.insert(k.text_view()).second) return rt::Value();
  }
  return rt::Value::list({keys, members, segments});
}

bool f_dm_any_identifier(const rt::Value& nodes) {
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& node : rt::r_list(nodes).items()) {
    if (!has_kind(node, "seq")) continue;
    for (const rt::Value& item : payload_items(node)) {
      budget.spend();
      const rt::Value identifiers = f_dm_identifiers(item);
      if (!identifiers.items().empty()) return true;
    }
  }
  return false;
}

rt::Value f_dm_axis_member(const Context& context, const rt::Value& path) {
  const rt::ValueList& frames = rt::r_list(context.get(context_slot::kAxes)).items();
  if (frames.size() == 0) return rt::Value();
  const rt::Value& frame = frames[frames.size() - 1];
  int64_t d = 0;
  if (!rt::to_int64(slot(frame, frame_slot::kDepth), d) || d < 0) return rt::Value();
  const rt::ValueList& segments = rt::r_list(path).items();
  const size_t at = static_cast<size_t>(d);
  if (segments.size() != at + 2) return rt::Value();
  const rt::Value& key = segments[at];
  if (!has_kind(key, "text") || !rt::eq(slot(key, nd::kPayload), rt::r_text(slot(frame, frame_slot::kKey)))) {
    return rt::Value();
  }
  if (!f_dm_is_tag(segments[at + 1], "70102")) return rt::Value();
  return rt::r_text(slot(slot(segments[at + 1], tg::kContent), nd::kPayload));
}

rt::Value f_dm_decision(Context& context, const rt::Value& identifier) {
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& choice : rt::r_list(context.get(context_slot::kChoices)).items()) {
    budget.spend();
    if (!rt::eq(slot(choice, choice_slot::kIdentifier), identifier)) continue;
    if (rt::truth(slot(choice, choice_slot::kUsed))) continue;
    rt::r_put(choice, rt::Value::native(choice_slot::kUsed), rt::Value::boolean(true));
    rt::r_append(context.get(context_slot::kApplied), choice);
    return choice;
  }
  return rt::Value();
}

rt::Value f_dm_conflict(Context& context, std::string_view kind, const rt::Value& base, const rt::Value& ours,
                        const rt::Value& theirs, const rt::Value& path, const rt::Value& text,
                        const rt::Value& group, const rt::Value& identity) {
  const rt::Value member = f_dm_axis_member(context, path);
  const rt::Value document = f_dm_document_path(context, path, text);
  const rt::Value identifier =
      rt::Value::text(std::string(kind) + ":" + std::string(rt::r_text(slot(document, dp::kText)).text_view()));
  const rt::Value choice = f_dm_decision(context, identifier);
  if (choice.is_null()) {
    const rt::Value& conflicts = context.get(context_slot::kConflicts);
    if (static_cast<int64_t>(conflicts.items().size()) >= context.limit(limit_slot::kConflicts)) {
      rt::fail("merge conflict limit exceeded");
    }
    const bool position = !member.is_null();
    rt::r_append(conflicts, rt::Value::list({identifier, rt::Value::text(kind), slot(document, dp::kPath),
                                             slot(document, dp::kText),
                                             position ? f_dm_inner_or_absent(base) : base,
                                             position ? f_dm_inner_or_absent(ours) : ours,
                                             position ? f_dm_inner_or_absent(theirs) : theirs, group}));
    return f_dm_open();
  }
  const rt::Value& take = slot(choice, choice_slot::kTake);
  const rt::Value& custom = slot(choice, choice_slot::kValue);
  if (is_text_value(take, "custom") && !member.is_null()) {
    rt::Value id = rt::node::seq({rt::node::tagged(rt::node::kTagIdentifier, rt::node::text(member))});
    return annotated(id, custom);
  }
  if (is_text_value(take, "ours")) return ours;
  if (is_text_value(take, "theirs")) return theirs;
  if (is_text_value(take, "custom")) {
    if (identity.is_null()) return custom;
    rt::Value key = f_dm_member_key(custom, slot(identity, rec::member_identity::kScheme));
    if (!key.is_null() && rt::eq(slot(key, mk::kKey), slot(identity, rec::member_identity::kKey))) return custom;
    f_dm_refuse(context, rt::Value::text("identity-changed"), identifier);
    return f_dm_open();
  }
  if (is_text_value(take, "base")) {
    if (!context.no_base()) return base;
    f_dm_refuse(context, rt::Value::text("choice-unavailable"), identifier);
    return f_dm_open();
  }
  rt::fail("invalid choice record");
}

rt::Value f_dm_merge_map(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                         const rt::Value& path, const rt::Value& text, const rt::Value& policies,
                         const rt::Value& group) {
  std::vector<Entry> sides[3] = {sorted_entries(base, context.work), sorted_entries(ours, context.work),
                                 sorted_entries(theirs, context.work)};
  const rt::Value parents = rt::Value::list({base, ours, theirs});
  // The union of the three sorted lists, each distinct key once, in order:
  // a three-way merge of the lists, each cursor moving forward only.
  size_t cursors[3] = {0, 0, 0};
  rt::ValueList kept;
  for (;;) {
    context.work.spend();
    const Entry* least = nullptr;
    for (size_t s = 0; s < 3; ++s) {
      if (cursors[s] < sides[s].size() && (!least || sides[s][cursors[s]].key < least->key)) {
        least = &sides[s][cursors[s]];
      }
    }
    if (!least) break;
    // The key node of the first side that holds the key: base's, else ours', else theirs'.
    const Entry* first = nullptr;
    rt::Value values[3];
    for (size_t s = 0; s < 3; ++s) {
      values[s] = f_dm_absent();
      if (cursors[s] < sides[s].size() && sides[s][cursors[s]].key == least->key) {
        values[s] = sides[s][cursors[s]].value;
        if (!first) first = &sides[s][cursors[s]];
      }
    }
    const std::string key = least->key;
    for (size_t s = 0; s < 3; ++s) {
      while (cursors[s] < sides[s].size() && sides[s][cursors[s]].key == key) {
        context.work.spend();
        ++cursors[s];
      }
    }
    const rt::Value& key_node = first->key_node;
    rt::Value merged = f_dm_merge(context, values[0], values[1], values[2], extended(path, key_node),
                                  f_dm_segment_text(text, key_node), policies, group, rt::Value(), parents);
    if (has_kind(merged, "absent")) continue;
    kept.push_back(rt::node::pair(key_node, merged));
  }
  return rt::node::map(std::move(kept));
}

rt::Value f_dm_merge(Context& context, const rt::Value& base_in, const rt::Value& ours_in, const rt::Value& theirs_in,
                     const rt::Value& path, const rt::Value& text, const rt::Value& policies_in,
                     const rt::Value& group, const rt::Value& identity_in, const rt::Value& parents) {
  const size_t length = rt::r_list(path).items().size();
  if (static_cast<int64_t>(length) > context.limit(limit_slot::kDepth)) rt::fail("merge depth limit exceeded");
  context.work.spend();
  rt::Value policies = policies_in;
  if (length == 1) policies = f_dm_subject_policies(context, rt::Value::list({ours_in, theirs_in, base_in}));
  const bool three_way = !context.no_base();

  rt::Value base = base_in, ours = ours_in, theirs = theirs_in, identity = identity_in;
  std::vector<rt::Value> layers;  // ours' annotations, outermost first
  rt::Value result;
  for (;;) {
    context.work.spend();
    if (f_dm_same(ours, theirs)) {
      if (three_way && !f_dm_same(base, ours)) f_dm_auto(context, path, text, rt::Value::text("both"));
      result = ours;
      break;
    }
    if (three_way && f_dm_same(base, ours)) {
      f_dm_auto(context, path, text, rt::Value::text("theirs"));
      result = theirs;
      break;
    }
    if (three_way && f_dm_same(base, theirs)) {
      f_dm_auto(context, path, text, rt::Value::text("ours"));
      result = ours;
      break;
    }
    if (three_way && length >= 1) {
      if (f_dm_derived(policies, path, parents)) {
        rt::r_append(context.get(context_slot::kStale), slot(f_dm_document_path(context, path, text), dp::kPath));
        result = ours;
        break;
      }
      const rt::Value rule = f_dm_rule(policies, path, block_slot::kText, rt::Value::text("whole"));
      if (is_text_value(rule, "hunks") && f_dm_all(context, base, ours, theirs, "text")) {
        result = f_dm_text_merge(context, base, ours, theirs, path, text, group);
        break;
      }
    }
    if (!f_dm_all_annotated(context, base, ours, theirs)) break;
    layers.push_back(annotations_of(ours));
    if (three_way) base = inner_of(base);
    ours = inner_of(ours);
    theirs = inner_of(theirs);
    identity = rt::Value();
  }

  if (result.is_null()) {
    if (f_dm_all(context, base, ours, theirs, "map") && f_dm_text_keys(base, ours, theirs)) {
      if (length >= 1) {
        const rt::Value axis = f_dm_rule(policies, path, block_slot::kAxes, rt::Value());
        if (!axis.is_null()) {
          result = f_dm_axis_merge(context, base, ours, theirs, path, text, policies, group, axis);
        }
      }
      if (result.is_null()) result = f_dm_merge_map(context, base, ours, theirs, path, text, policies, group);
    } else if (f_dm_all(context, base, ours, theirs, "seq")) {
      const rt::Value scheme = length == 0 ? rt::Value::text("auto")
                                           : f_dm_rule(policies, path, block_slot::kIdentities, rt::Value::text("auto"));
      if (!is_text_value(scheme, "atomic")) {
        const rt::Value& limit = rt::item_at(context.get(context_slot::kLimits), limit_slot::kMembers);
        rt::Value b = three_way ? f_dm_members(base, scheme, limit) : empty_table();
        rt::Value o = f_dm_members(ours, scheme, limit);
        rt::Value t = f_dm_members(theirs, scheme, limit);
        if (!b.is_null() && !o.is_null() && !t.is_null()) {
          result = f_dm_merge_sequence(context, b, o, t, path, text, policies);
        } else {
          result = f_dm_conflict(context, sequence_conflict_kind(context, scheme, base, ours, theirs).text_view(),
                                 base, ours, theirs, path, text, group, identity);
        }
      }
    }
    if (result.is_null()) {
      result = f_dm_conflict(context, f_dm_kind(context, base, ours, theirs).text_view(), base, ours, theirs, path,
                             text, group, identity);
    }
  }
  for (size_t i = layers.size(); i-- > 0;) {
    if (f_dm_is_open(result) || has_kind(result, "absent")) break;
    result = annotated(layers[i], result);
  }
  return result;
}

}  // namespace document_merge
