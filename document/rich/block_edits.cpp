// Block structure edits: split, join, add, align, indent and list. Each
// checks its block through the edit kit's target, refuses blocks whose
// identity or metadata it could not carry over, and replaces one node (the
// block, its containing sequence or the subject) along its path.
#include <string>
#include <string_view>

#include "document/kernel/kernel.h"
#include "document/records/generated/rich_arguments.h"
#include "document/records/generated/values.h"
#include "document/rich/edit_kit.h"
#include "document/rich/rich.h"
#include "document/rich/view.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

using namespace rich;

Value key(std::string_view k) { return constant(k); }

// Fails with "expected list" when the node at the path is not a sequence. The returned reference
// points into the document's own storage, so the document must stay alive for as long as the
// caller uses the items.
const ValueList& sequence_at(const Value& document, const Value& path) {
  // The node is held by the document, so its items outlive the local copy.
  const Value node = vk_path(document, path);
  const ValueList* items = seq_items(node);
  if (!items) rt::fail("expected list");
  return *items;
}

// The document with the node at a sequence position, annotations and all,
// replaced by the given nodes.
Value splice_at(const Value& document, const Value& path, std::initializer_list<Value> nodes) {
  // The last step of the path is the position to replace; the steps before it name the sequence
  // that holds it.
  Value container_path = parent_path(path);
  int64_t at = last_position(path);
  const ValueList& items = sequence_at(document, container_path);
  ValueList rebuilt;
  rebuilt.reserve(items.size() + nodes.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // With items [a, b, c], position 1 and nodes {x, y} the result is [a, x, y, c]. A position
    // that matches no item leaves the sequence's items as they were.
    if (static_cast<int64_t>(i) != at)
      rebuilt.push_back(items[i]);
    else
      rebuilt.insert(rebuilt.end(), nodes.begin(), nodes.end());
  }
  return vk_replace(document, container_path, node::seq(std::move(rebuilt)));
}

// The result is a view of text and not a copy, so keep the view value in a local while the kind is
// in use.
std::string_view block_kind(const Value& view) { return views::block::kind_of(view).text_view(); }

// The map's pairs are dereferenced without a null check, so a caller must first have seen
// map_pairs succeed on the same value. An empty map passes.
bool only_keys(const Value& map, std::initializer_list<std::string_view> allowed) {
  for (const Value& p : *map_pairs(map)) {
    std::string_view k = key_view(p);
    bool ok = false;
    // A pair for which pair_key gives nothing matches no allowed name, so it makes the whole check
    // fail instead of being skipped.
    for (std::string_view a : allowed) ok = ok || (pair_key(p) && k == a);
    if (!ok) return false;
  }
  return true;
}

// The block node at the block path's node path, with its format map (an
// empty map when it has none) changed by one key.
Value with_format(const Value& block, std::string_view format_key, const Value& value) {
  const Value& own = get(block, "format");
  // Starting from the block's own format keeps its other keys, so that setting "align" leaves an
  // existing "indent-start" in place.
  Value format = is_kind(own, NodeKind::Absent) ? node::map({}) : own;
  return f_vk_set(block, key("format"), f_vk_set(format, key(format_key), value));
}

// A length is an annotated pair of unit and number: 24 becomes the sequence [[pt], 24] under the
// annotation tag.
Value points_length(const Value& points) {
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol("pt")}), node::integer(points)}));
}

// Each call builds the same content, and numbering_name depends on this to recognise an earlier
// definition by deep equality. If the content changes, definitions already stored in documents no
// longer match and new lists get another name.
Value numbered_definition() {
  return node::map({node::pair(node::text(key("doc")), node::text("Numbered editor lists")),
                    node::pair(node::text(key("style")), node::symbol("decimal"))});
}

// The first name from "velmar-list", "velmar-list-1", ... that is free or
// already holds the editor's numbering definition.
std::string numbering_name(const Value& numbering, const Value& definition) {
  // With n entries at most n candidate names can be taken, so trying n + 1 of them is enough. A
  // numbering map with two entries is tried with "velmar-list", "velmar-list-1" and
  // "velmar-list-2"; one without pairs needs only the first.
  const ValueList* pairs = map_pairs(numbering);
  size_t bound = pairs ? pairs->size() : 0;
  for (size_t i = 0; i <= bound; ++i) {
    std::string name = i == 0 ? "velmar-list" : std::string("velmar-list-") + std::to_string(i);
    const Value& held = get(numbering, name);
    // The lowest acceptable name wins, so a free name is taken even if a later one already holds
    // an equal definition.
    if (is_kind(held, NodeKind::Absent) || rt::deep_equal(held, definition)) return name;
  }
  rt::fail("index out of bounds");  // not reached: some candidate among bound + 1 is free
}

// Puts the list (already changed for its style) at its path; a numbered
// list first gets the editor's numbering definition into its subject.
Value place_list(const Value& document, const Value& list_path, const Value& list, std::string_view style) {
  // A bullet list refers to no numbering definition, so the subject is left alone and only the
  // list node changes.
  if (style == "bullet") {
    Value keys = Value::list({key("numbering"), key("continues")});
    return vk_replace(document, list_path, f_vg_without(list, keys));
  }
  // The numbering map belongs to the subject, whose id is one slot of the list path; a path of
  // that single step addresses the subject's node.
  Value subject_path = Value::list({rt::r_get(list_path, Value::native(rec::block_path::kSubject))});
  Value subject = vk_path(document, subject_path);
  const Value& held = get(subject, "numbering");
  Value numbering = is_kind(held, NodeKind::Absent) ? node::map({}) : held;
  Value definition = numbered_definition();
  std::string name = numbering_name(numbering, definition);
  // The definition goes in first and the list is then replaced in the changed document. The other
  // order would lose the list's change, because this subject was read before it and still contains
  // the old list. Adding a numbering entry moves no content, so the list path still holds.
  Value changed = vk_replace(document, subject_path,
                             f_vk_set(subject, key("numbering"), f_vk_set(numbering, Value::text(name), definition)));
  Value reference = node::tagged(node::kTagReference, node::text("numbering." + name));
  return vk_replace(changed, list_path, f_vk_set(list, key("numbering"), reference));
}

// Style "none" on a list item: the whole list becomes paragraphs in place.
Value dissolve_list(const Value& document, const Value& list_path, const Value& list) {
  // This also guards only_keys below, which needs a value with map pairs.
  if (!map_pairs(list)) rt::fail("This identified list is protected");
  // The list node disappears here, and any key beyond these three would vanish with it. A change
  // of style keeps the node, so it can accept lists that this refuses.
  if (!only_keys(list, {"block", "children", "numbering"}))
    rt::fail("List metadata is protected; change its style instead");
  Value container_path = parent_path(list_path);
  int64_t at = last_position(list_path);
  const ValueList& items = sequence_at(document, container_path);
  ValueList rebuilt;
  for (size_t i = 0; i < items.size(); ++i) {
    if (static_cast<int64_t>(i) != at) {
      rebuilt.push_back(items[i]);
      continue;
    }
    const ValueList* children = seq_items(get(list, "children"));
    // A list without a sequence of children simply disappears from its container.
    if (!children) continue;
    for (const Value& item : *children) {
      // An item with children of its own has no paragraph equivalent. Failing halfway through the
      // loop does no harm, as only the local rebuilt list has been filled so far.
      if (word(get(item, "block")) != "list-item" || has(item, "children"))
        rt::fail("Nested list content is protected");
      // Only the kind changes, so each item keeps its content, format and other keys. A container
      // [p, list(a, b), q] becomes [p, a, b, q].
      rebuilt.push_back(f_vk_set(item, key("block"), node::symbol("paragraph")));
    }
  }
  return vk_replace(document, container_path, node::seq(std::move(rebuilt)));
}

}  // namespace

// Splits one block in two and drops the selected text between them: "Hello world" with start 5 and
// end 6 gives "Hello" and "world". The first half is the original node with new content, the
// second a new node of the same kind.
Value f_vd_split(const Value& document, const Value& arguments) {
  Value path = rt::r_get(arguments, Value::native(rich_args::block_split::kPath));
  Value view = target_block(document, path, checked_record(arguments, rich_args::block_split::kChecked));
  std::string_view kind = block_kind(view);
  if (kind != "paragraph" && kind != "list-item") rt::fail("Only paragraphs and plain list items can split");
  Value block_path = parent_path(path);
  Value block = vk_path(document, block_path);
  // The second half takes over only kind, format and style. Any other key stays with the first
  // half alone, so an identity is not duplicated.
  ValueList fresh{node::pair(node::text(key("block")), node::symbol(kind))};
  for (std::string_view k : {"format", "style"}) {
    if (has(block, k)) fresh.push_back(node::pair(node::text(key(k)), get(block, k)));
  }
  Field field = field_at(document, path);
  Value text = rt::r_get(arguments, Value::native(rich_args::block_split::kText));
  // The offsets were counted in the caller's text and mean nothing in a different one, so the
  // texts must be equal before the offsets are used.
  if (!rt::eq(field.plain, text)) rt::fail("The paragraph changed before it could split");
  int64_t start = int_argument(rt::r_get(arguments, Value::native(rich_args::block_split::kStart)));
  int64_t end = int_argument(rt::r_get(arguments, Value::native(rich_args::block_split::kEnd)));
  // Offsets are in UTF-16 code units, so a character outside the Basic Multilingual Plane counts
  // as two. Equal start and end are allowed and split without removing text; a split at 0 or at
  // the total leaves one half empty.
  int64_t total = utf16_length(text);
  if (start < 0 || start > end || end > total) rt::fail("Invalid selection");
  Value first = f_vk_set(block, key("content"), runs_node(slice_runs(field.runs, 0, start)));
  Value second = f_vk_set(node::map(std::move(fresh)), key("content"), runs_node(slice_runs(field.runs, end, total)));
  return splice_at(document, block_path, {first, second});
}

// Joins a paragraph to the one before it. The preceding node survives with its own keys and
// receives both contents, while the addressed node is removed.
Value f_vd_join(const Value& document, const Value& arguments) {
  Value path = rt::r_get(arguments, Value::native(rich_args::block_join::kPath));
  Value checked = checked_record(arguments, rich_args::block_join::kChecked);
  Value view = target_block(document, path, checked);
  if (block_kind(view) != "paragraph") rt::fail("Only adjacent paragraphs can join");
  Value block_path = parent_path(path);
  int64_t at = last_position(block_path);
  if (at <= 0) rt::fail("There is no preceding paragraph in this section");
  Value container_path = parent_path(block_path);
  const ValueList& items = sequence_at(document, container_path);
  if (static_cast<size_t>(at) >= items.size()) rt::fail("index out of bounds");
  const Value& block = items[static_cast<size_t>(at)];
  if (!map_pairs(block)) rt::fail("This identified paragraph is protected");
  // This node is about to be removed, so it may hold only what the merged paragraph can represent.
  // The preceding node keeps its keys and needs no such limit.
  if (!only_keys(block, {"block", "content", "format"})) rt::fail("This paragraph carries protected metadata");
  const Value& previous = items[static_cast<size_t>(at - 1)];
  if (word(get(previous, "block")) != "paragraph") rt::fail("Only adjacent paragraphs can join");
  // The merged paragraph has room for one format only, and joining unequal ones would silently
  // discard the second.
  if (!rt::deep_equal(get(previous, "format"), get(block, "format"))) {
    rt::fail("Paragraphs with different block formatting are preserved separately");
  }
  // The result is not needed: the call puts the preceding paragraph, whose content also changes,
  // through the same check as the addressed one.
  target_block(document, child_path(container_path, at - 1, "content"), checked);
  Field field = field_at(document, path);
  if (!rt::eq(field.plain, rt::r_get(arguments, Value::native(rich_args::block_join::kText))))
    rt::fail("The paragraph changed before it could join");
  ValueList merged;
  Runs before = runs_of(get(previous, "content"));
  for (size_t i = 0; i < before.size(); ++i) append_run(merged, before[i]);
  for (size_t i = 0; i < field.runs.size(); ++i) append_run(merged, field.runs[i]);
  ValueList rebuilt;
  // The position is at least 1 and below the size, so there are at least two items and the
  // subtraction cannot wrap.
  rebuilt.reserve(items.size() - 1);
  for (size_t i = 0; i < items.size(); ++i) {
    if (static_cast<int64_t>(i) == at) continue;
    // This position comes up once in the loop, so moving the merged runs out is sound. For [p, q,
    // r] with q addressed, the result is [p+q, r].
    rebuilt.push_back(static_cast<int64_t>(i) == at - 1
                          ? f_vk_set(previous, key("content"), runs_node(std::move(merged)))
                          : items[i]);
  }
  return vk_replace(document, container_path, node::seq(std::move(rebuilt)));
}

// Appends an empty paragraph at the end of the subject's content, whatever blocks come before it.
Value f_vd_add(const Value& document, const Value& arguments) {
  Value subject_id = rt::r_get(arguments, Value::native(rich_args::block_add::kSubject));
  f_vd_document(document, subject_id);
  Value content_path = Value::list({subject_id, key("content")});
  const ValueList* items = seq_items(get(get(document, rt::r_text(subject_id).text_view()), "content"));
  // The existing items are copied before the append. When the content yields no sequence, the new
  // paragraph becomes the only item.
  ValueList rebuilt = items ? *items : ValueList{};
  rebuilt.push_back(empty_paragraph());
  return vk_replace(document, content_path, node::seq(std::move(rebuilt)));
}

Value f_vd_align(const Value& document, const Value& arguments) {
  Value path = rt::r_get(arguments, Value::native(rich_args::block_setting::kPath));
  target_block(document, path);
  Value alignment = rt::r_get(arguments, Value::native(rich_args::block_setting::kValue));
  // An argument that is not text becomes an empty word, which matches no alignment and is refused
  // with the same message as an unknown one.
  std::string_view a = alignment.is_text() ? alignment.text_view() : std::string_view();
  if (a != "start" && a != "center" && a != "end" && a != "justify") rt::fail("Unknown alignment");
  Value block_path = parent_path(path);
  return vk_replace(document, block_path, with_format(vk_path(document, block_path), "align", node::symbol(a)));
}

// Moves the start indent by one step of 24 points, up for 1 and down for -1; any other direction
// is refused.
Value f_vd_indent(const Value& document, const Value& arguments) {
  Value path = rt::r_get(arguments, Value::native(rich_args::block_setting::kPath));
  target_block(document, path);
  Value direction = rt::r_get(arguments, Value::native(rich_args::block_setting::kValue));
  bool up = rt::eq(direction, Value::native(1));
  if (!up && !rt::eq(direction, Value::native(-1))) rt::fail("Invalid indentation direction");
  Value block_path = parent_path(path);
  Value block = vk_path(document, block_path);
  Value current = indent_value(block);
  // A negative result from indent_value marks an indent that cannot be counted in points. It has
  // to be caught before the addition, which could otherwise turn it into an ordinary number and
  // overwrite the original.
  if (rt::is_negative(current)) rt::fail("This indentation uses another unit; it is preserved");
  Value indent = rt::r_add(current, Value::native(up ? 24 : -24));
  // Stepping down stops at zero: 30 goes to 6, then to 0. The zero is stored as an explicit length
  // and the key is not removed.
  if (rt::is_negative(indent)) indent = Value::native(0);
  return vk_replace(document, block_path, with_format(block, "indent-start", points_length(indent)));
}

// A paragraph is wrapped in a new list of one item. For a list item the style applies to the whole
// list around it, so its sibling items change too.
Value f_vd_list(const Value& document, const Value& arguments) {
  Value path = rt::r_get(arguments, Value::native(rich_args::block_setting::kPath));
  Value view = target_block(document, path);
  std::string_view kind = block_kind(view);
  if (kind != "paragraph" && kind != "list-item") rt::fail("Select a paragraph or a plain list item");
  Value style_argument = rt::r_get(arguments, Value::native(rich_args::block_setting::kValue));
  std::string_view style = style_argument.is_text() ? style_argument.text_view() : std::string_view();
  if (style != "bullet" && style != "number" && style != "none") rt::fail("Unknown list style");
  Value block_path = parent_path(path);
  if (kind == "paragraph") {
    // A paragraph is already outside a list, so the document is returned unchanged.
    if (style == "none") return document;
    Value item = f_vk_set(vk_path(document, block_path), key("block"), node::symbol("list-item"));
    // One node replaces one node, so the paragraph's path becomes the path of the list. The splice
    // must come before place_list, which replaces whatever stands at that path and adds the
    // numbering if the style asks for it.
    Value list = node::map({node::pair(node::text(key("block")), node::symbol("list")),
                            node::pair(node::text(key("children")), node::seq({item}))});
    // The paragraph's identity goes with it into the list; the new list
    // itself is a plain node in the paragraph's place.
    return place_list(splice_at(document, block_path, {list}), block_path, list, style);
  }
  // An item's path ends in the list's children step and the item's position; removing both leaves
  // the list's own path.
  Value list_path = parent_path(parent_path(block_path));
  Value list = vk_path(document, list_path);
  if (word(get(list, "block")) != "list") rt::fail("This item has no editable list parent");
  if (style == "none") return dissolve_list(document, list_path, list);
  return place_list(document, list_path, list, style);
}

}  // namespace velmar
