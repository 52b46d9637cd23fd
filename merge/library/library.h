// The merge library's operations, shared by its files and reached by tests.
// Names follow the generated library: f_dp_* for patch paths and value
// helpers, f_dm_* for the merge. Every operation raises only
// rt::ArgumentError, rt::ProgramError (from the codec) or rt::Cancelled;
// every loop whose length input decides spends from an rt::Budget, and
// walks over values use explicit stacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/library/context.h"
#include "value/budget.h"
#include "value/value.h"

namespace document_merge {

// ---- Entry and value helpers -------------------------------------------------

rt::Value f_dm_absent();
bool f_dm_is_absent(const rt::Value& value);   // slot 0 read as r_get reads it
rt::Value f_dm_input(const rt::Value& input);  // [value node, canonical bytes or null]
rt::Value f_value_copy(const rt::Value& value);
bool f_dp_same(const rt::Value& a, const rt::Value& b);

// Node shape tests that never fail: a list whose slot 0 is the kind text.
bool has_kind(const rt::Value& node, std::string_view kind) noexcept;
bool is_text_value(const rt::Value& v, std::string_view text) noexcept;
// Checked slot access (item_at) for records of untrusted shape.
const rt::Value& slot(const rt::Value& list, size_t i);
// Over a temporary, readers copy out and what would point into it is refused.
inline rt::Value slot(const rt::Value&& list, size_t i) { return slot(list, i); }
// The items of a "seq" node's payload or a "map" node's pairs, checked.
const rt::ValueList& payload_items(const rt::Value& node);
const rt::ValueList& payload_items(const rt::Value&& node) = delete;

// ---- Patch paths ---------------------------------------------------------------

rt::Value f_dp_path(const rt::Value& text);
rt::Value f_dp_path_text(const rt::Value& path);
rt::Value f_dp_key_path(const rt::Value& so_far, const rt::Value& key);
rt::Value f_dp_inner(const rt::Value& node);
rt::Value f_dp_identities(const rt::Value& node);
int64_t f_dp_index(const rt::Value& container, const rt::Value& segment, bool insert);
rt::Value f_dp_at(const rt::Value& node, const rt::Value& path);
rt::Value f_dp_resolve(const rt::Value& node, const rt::Value& path);
rt::Value f_dp_resolved(const rt::Value& node, const rt::Value& path);
rt::Value f_dp_resolved_parent(const rt::Value& node, const rt::Value& path);

// ---- Policies --------------------------------------------------------------------

rt::Value f_dm_policies(const rt::Value& document, const rt::Value& limits);
rt::Value f_dm_policy_block(const rt::Value& policy, const rt::Value& limits);
rt::Value f_dm_rows(const rt::Value& policy, std::string_view key);
rt::Value f_dm_pattern(const rt::Value& node);
rt::Value f_dm_subject_policies(const Context& context, const rt::Value& versions);
rt::Value f_dm_rule(const rt::Value& blocks, const rt::Value& path, size_t table, const rt::Value& fallback);
bool f_dm_match_from(const rt::Value& pattern, size_t i, const rt::Value& path, size_t j);
bool f_dm_derived(const rt::Value& blocks, const rt::Value& path, const rt::Value& parents);
bool f_dm_unambiguous(const rt::Value& blocks, size_t table, bool same_scope);
bool f_dm_meet_from(const rt::Value& a, size_t i, const rt::Value& b, size_t j);
rt::Value f_dm_field(const rt::Value& node, std::string_view key);
const rt::Value& f_dm_closed(const rt::Value& node, std::initializer_list<std::string_view> keys,
                             std::string_view name);
bool f_dm_is_tag(const rt::Value& node, std::string_view tag) noexcept;
rt::Value f_dm_symbol_name(const rt::Value& node);

// PolicyBlock slots and the tables f_dm_rule reads.
namespace block_slot {
inline constexpr size_t kOver = 0, kIdentities = 1, kDerived = 2, kText = 3, kAxes = 4;
}

// ---- Merge paths ---------------------------------------------------------------

rt::Value f_dm_path_text(const rt::Value& path);
rt::Value f_dm_segment_text(const rt::Value& so_far, const rt::Value& segment);
rt::Value f_dm_quote(const rt::Value& text);
rt::Value f_dm_lookup(const rt::Value& value, const rt::Value& path);
rt::Value f_dm_lookup_axis(const rt::Value& maps, const rt::Value& current, const rt::Value& segment);
rt::Value f_dm_segment_scheme(const rt::Value& segment);
rt::Value f_dm_segment_key(const rt::Value& segment);
rt::Value f_dm_document_path(const Context& context, const rt::Value& path, const rt::Value& text);
bool f_dm_auto(Context& context, const rt::Value& path, const rt::Value& text, const rt::Value& from);
rt::Value f_dm_vector_elements(const rt::Value& node);  // list of element nodes, or null
int64_t f_dm_integer_tag(const rt::Value& node);

// ---- Structural merge ------------------------------------------------------------

// The node that stands for a value whose conflict stays open.
rt::Value f_dm_open();
bool f_dm_is_open(const rt::Value& node) noexcept;

rt::Value f_dm_merge(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                     const rt::Value& path, const rt::Value& text, const rt::Value& policies,
                     const rt::Value& group, const rt::Value& identity, const rt::Value& parents);
rt::Value f_dm_merge_map(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                         const rt::Value& path, const rt::Value& text, const rt::Value& policies,
                         const rt::Value& group);
rt::Value f_dm_kind(const Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs);
rt::Value f_dm_conflict(Context& context, std::string_view kind, const rt::Value& base, const rt::Value& ours,
                        const rt::Value& theirs, const rt::Value& path, const rt::Value& text,
                        const rt::Value& group, const rt::Value& identity);
rt::Value f_dm_decision(Context& context, const rt::Value& identifier);
rt::Value f_dm_axis_member(const Context& context, const rt::Value& path);
rt::Value f_dm_members(const rt::Value& seq, const rt::Value& scheme, const rt::Value& limit);
rt::Value f_dm_member_key(const rt::Value& member, const rt::Value& scheme);
rt::Value f_dm_identifier_key(const rt::Value& member);
rt::Value f_dm_identifiers(const rt::Value& node);
bool f_dm_any_identifier(const rt::Value& nodes);
rt::Value f_dm_field_segment(const rt::Value& name, const rt::Value& value);
bool f_dm_same(const rt::Value& a, const rt::Value& b);
bool f_dm_all(const Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
              std::string_view kind);
bool f_dm_all_annotated(const Context& context, const rt::Value& base, const rt::Value& ours,
                        const rt::Value& theirs);
rt::Value f_dm_inner_or_absent(const rt::Value& node);
rt::Value f_dm_sorted_pairs(const rt::Value& node);
bool f_dm_text_keys(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs);

// MemberTable slots.
namespace members_slot {
inline constexpr size_t kKeys = 0, kItems = 1, kSegments = 2;
}
// ConflictRecord slots.
namespace conflict_slot {
inline constexpr size_t kIdentifier = 0, kKind = 1, kPath = 2, kPathText = 3, kBase = 4, kOurs = 5, kTheirs = 6,
                        kGroup = 7;
}
// ChoiceRecord slots.
namespace choice_slot {
inline constexpr size_t kIdentifier = 0, kTake = 1, kValue = 2, kUsed = 3;
}

// ---- Sequence merge ---------------------------------------------------------------

// The merged "seq" node (the rows value when the order is deferred or a
// choice is refused), or the open marker for an order conflict.
rt::Value f_dm_merge_sequence(Context& context, const rt::Value& base, const rt::Value& ours,
                              const rt::Value& theirs, const rt::Value& path, const rt::Value& text,
                              const rt::Value& policies);
// ["ok", order, from] or ["conflict"]; base is null without a base.
rt::Value f_dm_order(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                     const rt::Value& survivors);
rt::Value f_dm_order_side(std::string_view take, const rt::Value& base, const rt::Value& ours,
                          const rt::Value& theirs, const rt::Value& survivors);
rt::Value f_dm_ordered(const rt::Value& rows, const rt::Value& order);
rt::Value f_dm_rows_value(const rt::Value& rows);
rt::Value f_dm_order_operand(const rt::Value& table, const rt::Value& survivors);
rt::Value f_dm_axis_operand(const Context& context, const rt::Value& path, const rt::Value& operand);
rt::Value f_dm_axis_node(const rt::Value& key, const rt::Value& identity);
bool f_dm_axis_segment(const rt::Value& node);
// KeyIndex: [[UTF-8 bytes, position]...] sorted stably by the bytes.
rt::Value f_dm_index(const rt::Value& keys);
int64_t f_dm_find(const rt::Value& index, const rt::Value& key);  // first position, or -1
rt::Value f_dm_filter(const rt::Value& keys, const rt::Value& index);
bool f_dm_unique(const rt::Value& keys);
bool f_dm_same_keys(const rt::Value& a, const rt::Value& b);

// ---- Text merge -------------------------------------------------------------------

// The merged text node, or what the conflict step gives a "text" or
// "replacement" conflict.
rt::Value f_dm_text_merge(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                          const rt::Value& path, const rt::Value& text, const rt::Value& group);

// Replaces the base code points [start, end) by the replacement.
struct Hunk {
  size_t start = 0, end = 0;
  std::u32string replacement;
};
using Hunks = std::vector<Hunk>;

// One side's hunks, or none beyond `budget` single insertions and deletions.
std::optional<Hunks> f_dm_hunks(const std::u32string& base, const std::u32string& side, int64_t budget,
                                rt::Budget& work);
Hunks f_dm_widen(const std::u32string& base, const Hunks& hunks, rt::Budget& work);
bool f_dm_bad_start(const std::u32string& base, const Hunk& hunk);
bool f_dm_bad_end(const std::u32string& base, const Hunk& hunk);
bool f_dm_overlap(const Hunk& a, const Hunk& b);
// The base with both sides' hunks applied, or none when two differ and collide.
std::optional<std::u32string> f_dm_combine(const std::u32string& base, const Hunks& ours, const Hunks& theirs,
                                           rt::Budget& work);
// A code point that stays with the one before it: joiner, emoji modifiers,
// tags, regional indicators and the marks of Unicode 16.0.0.
bool f_dm_extends(char32_t u);
// The mark ranges as one flat list of inclusive bounds.
rt::Value f_dm_mark_ranges();

}  // namespace document_merge

namespace document_merge {

// ---- Patch documents ---------------------------------------------------------------

rt::Value f_dp_document(const rt::Value& base_digest, const rt::Value& result_digest, const rt::Value& operations);
rt::Value f_dp_hash_node(const rt::Value& digest);
rt::Value f_dp_conforms();
rt::Value f_dp_op(std::string_view name, const rt::Value& path_text, const rt::Value& was, const rt::Value& now);
rt::Value f_dp_validate(const rt::Value& document);
bool f_dp_validate_ops(const rt::Value& ops);
bool f_dp_keys(const rt::Value& node, std::initializer_list<std::string_view> allowed);
rt::Value f_dp_hash(const rt::Value& node);
rt::Value f_dp_field(const rt::Value& map, std::string_view key);
rt::Value f_dp_text(const rt::Value& node);
rt::Value f_dp_apply(const rt::Value& value, const rt::Value& body);
rt::Value f_dp_run(const rt::Value& value, const rt::Value& operations);
rt::Value f_dp_step(const rt::Value& value, const rt::Value& operation, bool invert);
rt::Value f_dp_edit(const rt::Value& value, const rt::Value& path, std::string_view name, const rt::Value& node);
rt::Value f_dp_concat(const rt::Value& a, const rt::Value& b);
bool f_dp_equal(const rt::Value& a, const rt::Value& b);

}  // namespace document_merge

namespace document_merge {

// ---- Diff ----------------------------------------------------------------------------

rt::Value f_dp_diff(const rt::Value& old_node, const rt::Value& new_node, const rt::Value& path, const rt::Value& ops,
                    int64_t depth);
rt::Value f_dp_identified(const rt::Value& members);
rt::Value f_dp_move(const rt::Value& path, const rt::Value& to);
// The edit script of the old range [a0, a1) against the new range [b0, b1),
// or null beyond limits::kScriptEdits edits.
rt::Value f_dp_script(const rt::Value& old_members, int64_t a0, int64_t a1, const rt::Value& new_members, int64_t b0,
                      int64_t b1);
rt::Value f_lookup_build(const rt::Value& pairs);
int64_t f_lookup_bound(const rt::Value& table, const rt::Value& key, bool upper);
rt::Value f_lookup_values(const rt::Value& table, const rt::Value& key);

}  // namespace document_merge

namespace document_merge {

// ---- Merge round and plan document ------------------------------------------------------

// MergeContinuation slots.
namespace continuation_slot {
inline constexpr size_t kCommand = 0, kBase = 1, kOurs = 2, kTheirs = 3, kPolicy = 4, kPlan = 5, kChoices = 6,
                        kAgainst = 7, kExpect = 8, kHashes = 9, kEncodings = 10;
}

rt::Value f_dm_resolve(const rt::Value& request);
bool f_dm_has_derived(const Context& context);
int64_t f_dm_read_plan(Context& context, const rt::Value& plan, const rt::Value& hashes);
rt::Value f_dm_decisions(Context& context, const rt::Value& choices);
bool f_dm_choice_form(const rt::Value& item);
bool f_dm_subjects_unambiguous(const Context& context, const rt::Value& versions);
rt::Value f_dm_plan(const Context& context, const rt::Value& hashes, int64_t round, std::string_view status);
rt::Value f_dm_related(const rt::Value& conflicts);
rt::Value f_dm_choice_node(const rt::Value& choice);
rt::Value f_dm_hash_or_absent(const rt::Value& digest);
rt::Value f_dm_reference(std::string_view target);
rt::Value f_dm_symbol(std::string_view name);
rt::Value f_dm_canonical(const rt::Value& node);

}  // namespace document_merge

namespace document_merge {

// ---- Merge commands and host effects --------------------------------------------------

// An answer of the merge commands: [kind ("effect" for a host request, or the
// outcome's own word), …].
namespace answer_slot {
inline constexpr size_t kKind = 0;
}

rt::Value f_dm_expect(const rt::Value& expect);
// The MergeContinuation of "merge" or "resolve" from the four read inputs
// ([node, bytes or null] each, base, ours, theirs, policy), then hashing.
rt::Value f_dm_start(std::string_view command, const rt::Value& inputs, const rt::Value& plan,
                     const rt::Value& choices, const rt::Value& against, const rt::Value& expect);
rt::Value f_dm_next_hash(const rt::Value& continuation);
rt::Value f_dm_resume(const rt::Value& continuation, const rt::Value& reply);
rt::Value f_dm_checked(const rt::Value& continuation, const rt::Value& reply);
rt::Value f_dm_reply_value(const rt::Value& value, const rt::Value& merged, const rt::Value& merged_bytes);
rt::Value f_dm_outside(const Context& context, const rt::Value& before, const rt::Value& after,
                       const rt::Value& segments, const rt::Value& text, const rt::Value& policies,
                       const rt::Value& found, const rt::Value& parents);
rt::Value f_dm_finish(const rt::Value& result, const rt::Value& hash);
bool f_dm_matches_bytes(const rt::Value& value, const rt::Value& node, const rt::Value& bytes);

}  // namespace document_merge

namespace document_merge {

// ---- Axis vectors and locations --------------------------------------------------------

rt::Value f_dm_power(int64_t n);
rt::Value f_dm_integer_array(int64_t tag, const rt::Value& elements);  // typed array node, or null
rt::Value f_dm_locate(const rt::Value& node, const rt::Value& pattern, size_t from, const rt::Value& path,
                      const rt::Value& container, const rt::Value& results);
rt::Value f_dm_replace_at(const rt::Value& node, const rt::Value& path, size_t from, const rt::Value& replacement);
rt::Value f_dm_with_key(const rt::Value& map, std::string_view key, const rt::Value& value);
rt::Value f_dm_canonical_map(const rt::Value& pairs);

// ---- Axis merge --------------------------------------------------------------------------

// The merged node, or null when a version does not fit the axis.
rt::Value f_dm_axis_merge(Context& context, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                          const rt::Value& path, const rt::Value& text, const rt::Value& policies,
                          const rt::Value& group, const rt::Value& declaration);
rt::Value f_dm_axis_side(const rt::Value& node, const rt::Value& declaration);  // AxisSide, or null
rt::Value f_dm_vector_of(const rt::Value& side, const rt::Value& name);

}  // namespace document_merge
