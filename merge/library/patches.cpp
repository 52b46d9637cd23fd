// Patch documents: the writer, the validator and application. Application
// works on a private deep copy and changes it in place; every node it
// stores is a fresh copy, so the result shares nothing with the caller.
//
// Paths are resolved from the root for every operation, as the format asks,
// but a key of a map or an identity of a sequence is looked up through an
// index of that container, built the first time a path passes it and kept
// up to date by every edit of the container; the index answers with the
// failures a full scan would give (a duplicate key or identity is still
// reported). The index holds a reference to each container it has seen, so
// a container freed by an edit cannot hand its address to a new one.
#include <string>
#include <unordered_map>
#include <vector>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "merge/library/limits.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

// A path segment is a node: its kind ("key", "id", "index") and payload.
namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;
namespace np = rt::rec::node_pair;

// Caches name lookups for one working tree. While an instance is in use, every change to a
// container's items must be reported through added, dropped or replaced, or find answers with old
// positions. Only the container edited needs this: paths pass through annotations without
// addressing them, so an edit further down cannot change the identities of a member above it.
class Positions {
 public:
  // Answers as f_dp_index does, but takes text keys in maps and identities in sequences from the
  // cached index. Numeric positions need only a bounds check, and they and all mismatched segments
  // go on to f_dp_index, which also raises their failures.
  int64_t find(const rt::Value& container, const rt::Value& segment, bool insert) {
    const rt::Value& kind = slot(segment, nd::kKind);
    if (has_kind(container, "map") && is_text_value(kind, "key") && slot(segment, nd::kPayload).is_text()) {
      return found(entry(container), slot(segment, nd::kPayload), insert, "ambiguous map key", "missing path key");
    }
    if (has_kind(container, "seq") && is_text_value(kind, "id") && !insert && slot(segment, nd::kPayload).is_text()) {
      return found(entry(container), slot(segment, nd::kPayload), false, "ambiguous path identity",
                   "missing path identity");
    }
    return f_dp_index(container, segment, insert);
  }

  // The container's item at `position` was inserted, removed or replaced;
  // an index of it, if any, follows.
  void added(const rt::Value& container, int64_t position, const rt::Value& item) {
    Index* index = cached(container);
    if (!index) return;
    // The shift must come first, or the new item's own position would move too. With a at 0 and b
    // at 1, adding c at 1 moves b to 2 and then notes c at 1.
    shift(*index, position, +1);
    note(*index, container, item, position);
  }
  // Takes the removed item because its names can no longer be read from the container. With a, b
  // and c at 0, 1 and 2, dropping b forgets it and moves c to 1.
  void dropped(const rt::Value& container, int64_t position, const rt::Value& item) {
    Index* index = cached(container);
    if (!index) return;
    forget(*index, container, item, position);
    shift(*index, position + 1, -1);
  }
  // Nothing shifts here, but the new item may carry other identities than the old one, so the
  // names are exchanged.
  void replaced(const rt::Value& container, int64_t position, const rt::Value& old_item, const rt::Value& item) {
    Index* index = cached(container);
    if (!index) return;
    forget(*index, container, old_item, position);
    note(*index, container, item, position);
  }

 private:
  // Positions of each key (a map) or identity (a sequence): one position,
  // or several when the name is ambiguous.
  struct Index {
    rt::Value keep;
    std::unordered_map<std::string, std::vector<int64_t>> at;
  };

  // Turns the positions noted for a name into one answer. A free name gives -1 for an insertion
  // and fails otherwise. Two or more positions fail even for an insertion, and only when that name
  // is asked for.
  static int64_t found(const Index& index, const rt::Value& name, bool insert, const char* ambiguous,
                       const char* missing) {
    auto it = index.at.find(std::string(name.text_view()));
    if (it == index.at.end() || it->second.empty()) {
      if (insert) return -1;
      rt::fail(missing);
    }
    if (it->second.size() > 1) rt::fail(ambiguous);
    return it->second[0];
  }

  // The names an item contributes: a map entry's text key, or a member's
  // identities, each once.
  std::vector<std::string> names(const rt::Value& container, const rt::Value& item) {
    std::vector<std::string> out;
    if (has_kind(container, "map")) {
      const rt::Value& key = slot(item, np::kKey);
      // Entries whose key is not a plain text node contribute no name, so no lookup through the
      // index leads to them.
      if (has_kind(key, "text") && key.items().size() == 2 && rt::node::payload(key).is_text()) {
        out.emplace_back(rt::node::payload(key).text_view());
      }
      return out;
    }
    rt::Value identities = f_dp_identities(item);
    for (const rt::Value& id : identities.items()) {
      budget_.spend();
      std::string name(id.text_view());
      bool seen = false;
      for (const std::string& s : out) seen = seen || s == name;
      // Repeats within one member are dropped. Otherwise a member annotated twice with the same
      // identity would be noted at two equal positions and reported as ambiguous.
      if (!seen) out.push_back(std::move(name));
    }
    return out;
  }

  // Appends without sorting, so the positions under a name are in no fixed order. That is enough,
  // as found uses them only when there is exactly one.
  void note(Index& index, const rt::Value& container, const rt::Value& item, int64_t position) {
    for (std::string& name : names(container, item)) index.at[std::move(name)].push_back(position);
  }

  // Removes one position per name and leaves other holders of the same name alone. When an
  // ambiguous name loses all but one holder, it can be found again.
  void forget(Index& index, const rt::Value& container, const rt::Value& item, int64_t position) {
    for (const std::string& name : names(container, item)) {
      auto it = index.at.find(name);
      if (it == index.at.end()) continue;
      std::vector<int64_t>& at = it->second;
      for (size_t i = 0; i < at.size(); ++i) {
        if (at[i] != position) continue;
        at.erase(at.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      if (at.empty()) index.at.erase(it);
    }
  }

  // Every position at or after `from` moves by `by`.
  void shift(Index& index, int64_t from, int64_t by) {
    for (auto& [name, at] : index.at) {
      for (int64_t& p : at) {
        budget_.spend();
        if (p >= from) p += by;
      }
    }
  }

  // Null means no path has needed this container's index yet. The edit reports then do nothing,
  // because a later entry call builds the index from the items as they are by that time.
  Index* cached(const rt::Value& container) {
    auto it = by_container_.find(container.object());
    return it == by_container_.end() ? nullptr : &it->second;
  }

  // Builds the index on first use from the container's current items. It must therefore run before
  // an edit or after it, never between the change to the items and its report. The reference stays
  // valid when other containers are added, since unordered_map does not move its elements.
  Index& entry(const rt::Value& container) {
    if (Index* index = cached(container)) return *index;
    Index index{container, {}};
    const rt::ValueList& items = payload_items(container);
    for (size_t i = 0; i < items.size(); ++i) {
      budget_.spend();
      note(index, container, items[i], static_cast<int64_t>(i));
    }
    return by_container_.emplace(container.object(), std::move(index)).first->second;
  }

  // Keyed by the address of the container object, not by content, so two equal containers have
  // separate indexes.
  std::unordered_map<const rt::Object*, Index> by_container_;
  rt::Budget budget_ = rt::Budget::unbounded();
};

const rt::Value& child_at(const rt::Value& container, int64_t position) {
  const rt::Value& items = slot(container, nd::kPayload);
  const rt::Value& item = rt::item_at(items, static_cast<size_t>(position));
  return has_kind(container, "map") ? slot(item, np::kValue) : item;
}

rt::Value segment(std::string_view kind, rt::Value payload) {
  return rt::Value::list({rt::node::interned(kind), std::move(payload)});
}

// Follows the first `count` segments: all of them for the target, one less for its parent, none
// for `value` itself. Containers are unwrapped on the way, but the node returned keeps its
// annotations.
rt::Value node_at(const rt::Value& value, const rt::ValueList& path, size_t count, Positions& positions) {
  rt::Value current = value;
  for (size_t i = 0; i < count; ++i) {
    rt::Value container = f_dp_inner(current);
    current = child_at(container, positions.find(container, path[i], false));
  }
  return current;
}

// f_dp_resolve through the index: identities of members become positions.
rt::Value resolve(const rt::Value& value, const rt::ValueList& path, Positions& positions) {
  rt::Value result = rt::Value::list();
  rt::Value current = value;
  for (size_t i = 0; i < path.size(); ++i) {
    rt::Value container = f_dp_inner(current);
    // The last segment is looked up only when it is an identity in a sequence. In other cases -1
    // stands in and is not read, so the destination of an add may name a key that is still
    // missing.
    const int64_t position = (has_kind(container, "seq") && is_text_value(slot(path[i], nd::kKind), "id")) ||
                                     i + 1 < path.size()
                                 ? positions.find(container, path[i], false)
                                 : -1;
    if (has_kind(container, "seq") && is_text_value(slot(path[i], nd::kKind), "id")) {
      result.items().push_back(segment("index", rt::Value::native(position)));
    } else {
      result.items().push_back(path[i]);
    }
    if (i + 1 < path.size()) current = child_at(container, position);
  }
  return result;
}

// f_dp_resolved through the index, of the first `count` segments.
rt::Value resolved(const rt::Value& value, const rt::ValueList& path, size_t count, Positions& positions) {
  rt::Value result = rt::Value::list();
  rt::Value current = value;
  for (size_t i = 0; i < count; ++i) {
    rt::Value container = f_dp_inner(current);
    const int64_t position = positions.find(container, path[i], false);
    if (has_kind(container, "map")) {
      result.items().push_back(segment("key", slot(path[i], nd::kPayload)));
    } else {
      result.items().push_back(segment("index", rt::Value::native(position)));
    }
    current = child_at(container, position);
  }
  return result;
}

// Applies one set, add or drop. Below the root the tree is changed in place and `value` is
// returned. Setting the root returns a new node instead, so callers must go on with the result.
// The last branch for each container removes the item for any name other than set and add, so a
// new operation needs its own branch.
rt::Value edit(const rt::Value& value, const rt::ValueList& path, std::string_view name, const rt::Value& node,
               Positions& positions) {
  if (path.size() == 0) {
    if (name != "set") rt::fail("only set can replace document root");
    return f_value_copy(node);
  }
  rt::Value parent = f_dp_inner(node_at(value, path, path.size() - 1, positions));
  const rt::Value& last = path[path.size() - 1];
  // For an add this gives -1 when a map key is free, and may give the member count for a sequence,
  // which then appends.
  const int64_t position = positions.find(parent, last, name == "add");
  rt::ValueList& items = rt::r_list(slot(parent, nd::kPayload)).items();
  // For an add to a map the position is -1 and this is no usable subscript. That branch appends
  // the pair and reads the position from the new size.
  const size_t at = static_cast<size_t>(position);
  if (has_kind(parent, "map")) {
    if (name == "add") {
      if (position != -1) rt::fail("add destination already exists");
      items.push_back(rt::node::pair(rt::node::text(slot(last, nd::kPayload)), f_value_copy(node)));
      positions.added(parent, static_cast<int64_t>(items.size()) - 1, items[items.size() - 1]);
    } else if (name == "set") {
      // Key and position both stay the same, so the index of this map needs no report.
      items[at] = rt::node::pair(slot(items[at], np::kKey), f_value_copy(node));
    } else {
      // Held across the erase because dropped still reads the key from it.
      const rt::Value old = items[at];
      items.erase(items.begin() + at);
      positions.dropped(parent, position, old);
    }
    return value;
  }
  // Unlike the set in a map, this one can change the names in the index, because a member's
  // identities are part of the member.
  if (name == "set") {
    const rt::Value old = items[at];
    items[at] = f_value_copy(node);
    positions.replaced(parent, position, old, items[at]);
  } else if (name == "add") {
    items.insert(items.begin() + at, f_value_copy(node));
    positions.added(parent, position, items[at]);
  } else {
    const rt::Value old = items[at];
    items.erase(items.begin() + at);
    positions.dropped(parent, position, old);
  }
  return value;
}

// The view does not own its text. step keeps `op` in a local for as long as it uses the name.
std::string_view op_name(const rt::Value& op) {
  return rt::r_text(slot(slot(f_dp_field(op, "op"), tg::kContent), nd::kPayload)).text_view();
}

bool present(const rt::Value& op, std::string_view key) { return !f_dm_is_absent(f_dp_field(op, key)); }

// Runs one operation and returns a list of the new value and the operations that undo it; that
// second list stays empty unless `invert` is set. The operation's form is taken as already checked
// by f_dp_validate_ops. Paths are looked up in the value as it stands when the operation starts,
// except the destination of a move.
rt::Value step(const rt::Value& value_in, const rt::Value& operation, bool invert, Positions& positions) {
  rt::Value value = value_in;
  const rt::Value op = f_dp_inner(operation);
  const rt::Value path_value = f_dp_path(f_dp_text(f_dp_field(op, "path")));
  const rt::ValueList& path = path_value.items();
  const std::string_view name = op_name(op);
  if (name == "set" || name == "drop") {
    // Compares before anything is edited, so a mismatch leaves the value as it was. The comparison
    // includes the target's own annotations, as node_at does not strip them.
    if (!f_dp_equal(node_at(value, path, path.size(), positions), f_dp_field(op, "was"))) rt::fail("patch was mismatch");
  }
  rt::Value source;
  // Must be taken before the edit, which may remove the identity the path names or shift
  // positions. Resolving is also what makes the path printable, since f_dp_path_text refuses
  // identities.
  if (invert) source = f_dp_path_text(resolve(value, path, positions));
  rt::Value inverse = rt::Value::list();
  if (name == "move") {
    const rt::Value to_value = f_dp_path(f_dp_text(f_dp_field(op, "to")));
    const rt::ValueList& to = to_value.items();
    // This also keeps `to.size() - 1` below from wrapping around.
    if (path.size() == 0 || to.size() == 0) rt::fail("cannot move document root");
    rt::Value s = resolved(value, path, path.size(), positions);
    rt::Value p = resolved(value, to, to.size() - 1, positions);
    // The destination lies inside the source when the source path is a prefix of the destination's
    // parent. Moving "a" to "a"."b" gives a parent "a" equal to the source and fails. Moving
    // "a"."x" to "a"."y" has a parent shorter than the source and passes.
    if (p.items().size() >= s.items().size()) {
      bool inside = true;
      for (size_t i = 0; i < s.items().size() && inside; ++i) inside = f_dp_same(p.items()[i], s.items()[i]);
      if (inside) rt::fail("move destination is inside source");
    }
    rt::Value copy = f_value_copy(node_at(value, path, path.size(), positions));
    // The source is removed first, and `to` is then read against what is left. Moving [0] to [2]
    // in A, B, C leaves B, C after the drop, and adding at 2 gives B, C, A.
    value = edit(value, path, "drop", rt::node::null(), positions);
    rt::Value destination;
    // Resolved between the drop and the add, because that is the state in which the destination
    // position is meant.
    if (invert) destination = f_dp_path_text(resolve(value, to, positions));
    value = edit(value, to, "add", copy, positions);
    if (invert) {
      // Undoing runs in the same two stages: drop at the destination, then add at the source. For
      // B, C, A that is a drop at [2] and an add at [0], which gives A, B, C.
      inverse.items().push_back(f_dp_op("drop", destination, copy, f_dm_absent()));
      inverse.items().push_back(f_dp_op("add", source, f_dm_absent(), copy));
    }
    return rt::Value::list({value, inverse});
  }
  // A drop has no such field, so this is the absent marker, which edit does not read for a drop.
  const rt::Value now = f_dp_field(op, "now");
  value = edit(value, path, name, now, positions);
  if (invert) {
    const rt::Value was = f_dp_field(op, "was");
    // A set is undone by a set with both values exchanged, an add by a drop and a drop by an add.
    // The same path serves both ways, because it names the place the item takes or leaves.
    if (name == "set") inverse.items().push_back(f_dp_op("set", source, now, was));
    if (name == "add") inverse.items().push_back(f_dp_op("drop", source, now, f_dm_absent()));
    if (name == "drop") inverse.items().push_back(f_dp_op("add", source, f_dm_absent(), was));
  }
  return rt::Value::list({value, inverse});
}

}  // namespace

rt::Value f_dp_conforms() { return rt::node::tagged(rt::node::kTagReference, rt::node::text("vocab/patch/v0")); }

// Takes the digest as hex text and stores it as bytes beside the algorithm name, the two-member
// sequence that f_dp_hash takes apart.
rt::Value f_dp_hash_node(const rt::Value& digest) {
  return rt::node::tagged(rt::node::kTagHash, rt::node::seq({rt::node::text("sha256"), rt::node::bytes_hex(rt::r_text(digest).text_view())}));
}

// Wraps the body in an annotated node under the single key "patch". f_dp_validate asks for one
// entry and looks through that wrapper. The operations go in as given and are not checked here.
rt::Value f_dp_document(const rt::Value& base_digest, const rt::Value& result_digest, const rt::Value& operations) {
  rt::Value body = rt::node::map({rt::node::pair(rt::node::text("conforms"), f_dp_conforms()),
                                  rt::node::pair(rt::node::text("base"), f_dp_hash_node(base_digest)),
                                  rt::node::pair(rt::node::text("result"), f_dp_hash_node(result_digest)),
                                  rt::node::pair(rt::node::text("ops"), rt::node::seq(rt::ValueList(rt::r_list(operations).items())))});
  rt::Value id = rt::node::seq({rt::node::tagged(rt::node::kTagIdentifier, rt::node::text("patch/generated/v0"))});
  return rt::node::map({rt::node::pair(rt::node::text("patch"),
                                       rt::node::tagged(rt::node::kTagAnnotated, rt::node::seq({id, body})))});
}

// Writes only the fields the operation may carry, following the presence rules of
// f_dp_validate_ops; the other argument is ignored, so callers pass the absent marker. Values are
// copied so that the operation does not change when the document is later edited in place.
rt::Value f_dp_op(std::string_view name, const rt::Value& path_text, const rt::Value& was, const rt::Value& now) {
  rt::ValueList pairs{rt::node::pair(rt::node::text("op"), rt::node::symbol(name)),
                      rt::node::pair(rt::node::text("path"), rt::node::text(rt::r_text(path_text)))};
  if (name == "set" || name == "drop") pairs.push_back(rt::node::pair(rt::node::text("was"), f_value_copy(was)));
  if (name == "set" || name == "add") pairs.push_back(rt::node::pair(rt::node::text("now"), f_value_copy(now)));
  return rt::node::map(std::move(pairs));
}

// Fails on the first key that is unknown, repeated or not text, and otherwise returns true. As
// repeats and strangers both fail, a map that passes has at most as many entries as `allowed`.
bool f_dp_keys(const rt::Value& node, std::initializer_list<std::string_view> allowed) {
  if (!has_kind(node, "map")) rt::fail("expected patch map");
  const rt::ValueList& pairs = payload_items(node);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const rt::Value& key = slot(pairs[i], np::kKey);
    if (!has_kind(key, "text") || !slot(key, nd::kPayload).is_text()) rt::fail("expected patch text");
    const std::string_view text = slot(key, nd::kPayload).text_view();
    bool known = false;
    for (std::string_view a : allowed) known = known || a == text;
    if (!known) rt::fail("unknown patch field");
    for (size_t j = 0; j < i; ++j) {
      // Earlier keys have already passed the text check above, so their payload can be read
      // directly.
      if (slot(slot(pairs[j], np::kKey), nd::kPayload).text_view() == text) rt::fail("duplicate patch field");
    }
  }
  return true;
}

// Returns the value of the first matching key, or the absent marker. It does not notice repeats,
// which is why f_dp_keys runs before the fields of a body or an operation are read.
rt::Value f_dp_field(const rt::Value& map, std::string_view key) {
  if (!has_kind(map, "map")) rt::fail("expected patch map");
  const rt::Value wanted = rt::node::text(key);
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& pair : payload_items(map)) {
    budget.spend();
    if (f_dp_same(slot(pair, np::kKey), wanted)) return slot(pair, np::kValue);
  }
  return f_dm_absent();
}

// Returns the text payload, not the node around it.
rt::Value f_dp_text(const rt::Value& node) {
  if (!has_kind(node, "text") || !slot(node, nd::kPayload).is_text()) rt::fail("expected patch text");
  return slot(node, nd::kPayload);
}

// Checks the whole shape before returning the digest as hex text. The payload is unhexed first, so
// the length test counts bytes: 32 of them, or 64 hex digits.
rt::Value f_dp_hash(const rt::Value& node) {
  if (!f_dm_is_tag(node, "70104")) rt::fail("expected SHA-256 hash");
  const rt::Value& content = slot(node, tg::kContent);
  if (!has_kind(content, "seq") || payload_items(content).size() != 2) rt::fail("invalid hash");
  const rt::ValueList& items = payload_items(content);
  if (!f_dp_same(items[0], rt::node::text("sha256"))) rt::fail("expected SHA-256 hash");
  if (!has_kind(items[1], "bytes")) rt::fail("invalid hash");
  const rt::Value digest = rt::r_unhex(slot(items[1], nd::kPayload));
  if (digest.bytes_view().size() != 32) rt::fail("invalid digest length");
  return rt::r_hex(digest);
}

// Checks what can be known without the document: fields, names, path syntax and the root rules.
// Whether a path exists and whether `was` matches shows only when step runs.
bool f_dp_validate_ops(const rt::Value& ops) {
  if (!has_kind(ops, "seq")) rt::fail("expected operations");
  const rt::ValueList& items = payload_items(ops);
  if (static_cast<int64_t>(items.size()) > limits::kPatchOperations) rt::fail("patch operation budget exceeded");
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& item : items) {
    budget.spend();
    const rt::Value op = f_dp_inner(item);
    f_dp_keys(op, {"op", "path", "was", "now", "to"});
    const rt::Value symbol = f_dp_field(op, "op");
    if (!f_dm_is_tag(symbol, "70100")) rt::fail("expected operation symbol");
    const rt::Value name_text = f_dp_text(slot(symbol, tg::kContent));
    const std::string_view name = name_text.text_view();
    if (name != "set" && name != "add" && name != "drop" && name != "move") rt::fail("unknown patch operation");
    // Parsed for its failures as well as for the root test below.
    const rt::Value path = f_dp_path(f_dp_text(f_dp_field(op, "path")));
    // Comparing the two truth values covers both directions: a set without `was` fails, and so
    // does an add that has one.
    if (present(op, "was") != (name == "set" || name == "drop")) rt::fail("invalid was presence");
    if (present(op, "now") != (name == "set" || name == "add")) rt::fail("invalid now presence");
    if (present(op, "to") != (name == "move")) rt::fail("invalid to presence");
    // Only a set may have an empty path. It must also change something, measured by encoded bytes.
    if (name == "set") {
      if (f_dp_equal(f_dp_field(op, "was"), f_dp_field(op, "now"))) rt::fail("set must change value");
    } else if (path.items().empty()) {
      rt::fail("operation cannot target root");
    }
    if (name == "move") {
      const rt::Value target = f_dp_path(f_dp_text(f_dp_field(op, "to")));
      if (target.items().empty()) rt::fail("move cannot target root");
    }
  }
  return true;
}

// Returns the unwrapped body, the form that f_dp_apply takes.
rt::Value f_dp_validate(const rt::Value& document) {
  if (!has_kind(document, "map")) rt::fail("expected patch document");
  const rt::ValueList& entries = payload_items(document);
  if (entries.size() != 1) rt::fail("patch must contain one block");
  const rt::Value body = f_dp_inner(slot(entries[0], np::kValue));
  f_dp_keys(body, {"conforms", "base", "result", "ops", "at", "by", "intent", "doc"});
  if (present(body, "conforms") && !f_dp_same(f_dp_field(body, "conforms"), f_dp_conforms())) {
    rt::fail("patch conforms to another vocabulary");
  }
  // Called for their failures alone; the digests are not used here. Both hashes are required,
  // while the fields tested with present are optional.
  f_dp_hash(f_dp_field(body, "base"));
  f_dp_hash(f_dp_field(body, "result"));
  for (const char* key : {"by", "intent", "doc"}) {
    if (present(body, key) && !has_kind(f_dp_field(body, key), "text")) rt::fail("expected patch text");
  }
  if (present(body, "at") && !f_dm_is_tag(f_dp_field(body, "at"), "70106")) rt::fail("expected timestamp");
  f_dp_validate_ops(f_dp_field(body, "ops"));
  return body;
}

// Runs a single operation with an index of its own. No copy is made, so the caller's tree is
// changed in place unless the root is set.
rt::Value f_dp_step(const rt::Value& value, const rt::Value& operation, bool invert) {
  Positions positions;
  return step(value, operation, invert, positions);
}

// Like f_dp_step, works directly on the caller's tree, with a path that is already parsed.
rt::Value f_dp_edit(const rt::Value& value, const rt::Value& path, std::string_view name, const rt::Value& node) {
  Positions positions;
  return edit(value, rt::r_list(path).items(), name, node, positions);
}

// Expects a body that f_dp_validate has returned. The copy is taken first, so a failure halfway
// leaves the caller's value untouched.
rt::Value f_dp_apply(const rt::Value& value, const rt::Value& body) {
  rt::Value current = f_value_copy(value);
  // One index set serves all operations. That holds because the copy is changed only through step,
  // which reports each edit.
  Positions positions;
  rt::Budget budget = rt::Budget::unbounded();
  const rt::Value ops = f_dp_field(body, "ops");
  for (const rt::Value& op : payload_items(ops)) {
    budget.spend();
    // The result must replace `current`, since a set at the root produces a new tree.
    current = rec::step_result::value(step(current, op, false, positions));
  }
  return current;
}

// Like f_dp_apply, but takes a plain list of operations and also returns the list that undoes them
// all.
rt::Value f_dp_run(const rt::Value& value, const rt::Value& operations) {
  rt::Value current = f_value_copy(value);
  Positions positions;
  std::vector<rt::Value> inverses;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& op : rt::r_list(operations).items()) {
    budget.spend();
    rt::Value done = step(current, op, true, positions);
    current = rec::step_result::value(done);
    inverses.push_back(rec::step_result::inverse(done));
  }
  rt::Value inverse = rt::Value::list();
  // The operations are undone last to first, because each inverse names places in the state its
  // own operation left. Within one operation the order is kept: for a set followed by a move, the
  // result is the move's drop, its add, then the set. The countdown stops at zero without wrapping
  // and does nothing for an empty list.
  for (size_t i = inverses.size(); i-- > 0;) {
    for (const rt::Value& op : inverses[i].items()) {
      budget.spend();
      inverse.items().push_back(op);
    }
  }
  return rt::Value::list({current, inverse});
}

// Joins two lists into a new one, `a` first, and leaves both inputs as they are.
rt::Value f_dp_concat(const rt::Value& a, const rt::Value& b) {
  rt::Value out = rt::Value::list();
  for (const rt::Value& v : rt::r_list(a).items()) out.items().push_back(v);
  for (const rt::Value& v : rt::r_list(b).items()) out.items().push_back(v);
  return out;
}

// Equality here means identical encoded bytes. Each call encodes both nodes in full, so its cost
// grows with their size.
bool f_dp_equal(const rt::Value& a, const rt::Value& b) { return rt::encode(a) == rt::encode(b); }

}  // namespace document_merge
