// Canonical and expanded rich-document spelling. Both passes rebuild the
// tree bottom-up on an explicit stack (rebuild.h), keep every pair in its
// place and share every node they do not change with their input, so a
// node already in the target spelling comes back as the very same node.
#include "document/records/generated/values.h"
#include "document/rich/spelling/spelling.h"

#include <string_view>

#include "document/records/generated/arguments.h"
#include "document/rich/spelling/node_shape.h"
#include "document/rich/spelling/rebuild.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace rich_document_spelling {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace np = rt::rec::node_pair;
using node::NodeKind;

namespace {

enum NodeClass { kLeaf, kSeq, kTagged, kMap };

// Per-child marks of the map passes.
enum PairMark : uint8_t { kKeep, kCollapse, kShorten, kToChildren };

const Value& interned(std::string_view t) { return node::interned(t); }

std::string_view key_text(const Value& pair) {
  const Value key = rt::r_get(pair, Value::native(np::kKey));
  const Value* k = text_of(key);
  return k ? k->text_view() : std::string_view();
}

const ValueList& pairs_of(const Value& map) { return rt::r_list(node::payload(map)).items(); }

const ValueList& seq_of(const Value& seq) { return rt::r_list(node::payload(seq)).items(); }

// f_rs_symbol: the inner text of a symbol node, "" for any other node.
std::string_view symbol_text(const Value& n) {
  const Value* content = tagged_content(n, node::kTagSymbol);
  const Value* text = content ? text_of(*content) : nullptr;
  return text ? text->text_view() : std::string_view();
}

// f_rs_kind: the symbol of the first "block" pair of an unannotated map.
std::string_view block_kind(const Value& n) {
  const ValueList* pairs = map_pairs(n);
  if (!pairs) return {};
  for (const Value& p : *pairs) {
    if (key_text(p) == "block") return symbol_text(velmar::rec::pair::value(p));
  }
  return {};
}

// f_rs_plain_of and f_rs_holds.
std::string_view entry_kind(std::string_view kind) {
  if (kind == "table-row") return "table-cell";
  if (kind == "list") return "list-item";
  return {};
}
bool holds(std::string_view kind) {
  return kind == "table-cell" || kind == "table-header" || kind == "list-item" || kind == "definition";
}

// f_rs_plain: the "content" seq of a map of exactly a "block" pair naming
// the kind and a "content" pair holding a seq (either order); else nullptr.
const Value* plain_content(const Value& n, std::string_view kind) {
  const ValueList* pairs = map_pairs(n);
  if (!pairs || pairs->size() != 2) return nullptr;
  const Value* content = nullptr;
  bool named = false;
  for (const Value& p : *pairs) {
    std::string_view k = key_text(p);
    const Value& v = rt::r_get(p, Value::native(np::kValue));
    if (k == "block") named = symbol_text(v) == kind;
    if (k == "content" && seq_items(v)) content = &node::pair_value(p);
  }
  return named && content ? content : nullptr;
}

// f_rs_entry: a seq of exactly one text node gives that node.
const Value& entry_of(const Value& n) {
  const ValueList* items = seq_items(n);
  if (items && items->size() == 1 && text_of((*items)[0])) return (*items)[0];
  return n;
}

void check_depth(int64_t depth) {
  if (depth >= kDepthLimit) rt::fail("rich-document depth limit");
}

[[noreturn]] void children_not_sequence() { rt::fail("rich-document: :children is a sequence"); }

// Classifies a node and counts its children; shared by both passes.
bool open_common(RebuildFrame& f) {
  check_depth(f.depth);
  switch (node_kind(f.node)) {
    case NodeKind::Seq:
      f.kind = kSeq;
      f.count = seq_of(f.node).size();
      break;
    case NodeKind::Tagged:
      f.kind = kTagged;
      rt::r_get(f.node, Value::native(rt::rec::tagged_node::kContent));
      f.count = 1;
      break;
    case NodeKind::Map:
      f.kind = kMap;
      f.count = pairs_of(f.node).size();
      f.word = block_kind(f.node);
      f.marks.assign(f.count, kKeep);
      break;
    default:
      f.result = f.node;
      return false;
  }
  f.outputs.reserve(f.count);
  return true;
}

Value child_common(const RebuildFrame& f, size_t i) {
  if (f.kind == kSeq) return seq_of(f.node)[i];
  if (f.kind == kTagged) return node::tag_content(f.node);
  return rt::r_get(pairs_of(f.node)[i], Value::native(np::kValue));
}

// Rebuilds a seq or tagged node from its outputs, sharing it when unchanged.
Value close_simple(RebuildFrame& f) {
  if (f.kind == kTagged) {
    if (f.outputs[0].same(node::tag_content(f.node))) return f.node;
    return node::tagged(node::tag_text(f.node), std::move(f.outputs[0]));
  }
  const ValueList& items = seq_of(f.node);
  bool same = true;
  for (size_t i = 0; i < items.size() && same; ++i) same = f.outputs[i].same(items[i]);
  if (same) return f.node;
  return node::seq(std::move(f.outputs));
}

// Rebuilds a map from its outputs; marks say which pairs take a new key.
Value close_map(RebuildFrame& f) {
  const ValueList& pairs = pairs_of(f.node);
  bool same = true;
  for (size_t i = 0; i < pairs.size() && same; ++i) {
    same = f.marks[i] != kCollapse && f.marks[i] != kToChildren && f.outputs[i].same(node::pair_value(pairs[i]));
  }
  if (same) return f.node;
  ValueList rebuilt;
  rebuilt.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    Value key = node::pair_key(pairs[i]);
    if (f.marks[i] == kCollapse) key = node::text(interned("content"));
    if (f.marks[i] == kToChildren) key = node::text(interned("children"));
    rebuilt.push_back(node::pair(std::move(key), std::move(f.outputs[i])));
  }
  return node::map(std::move(rebuilt));
}

// A shortened row or list entry, from an entry already in canonical spelling.
Value short_entry(const Value& item, std::string_view kind) {
  if (const Value* content = plain_content(item, kind)) return entry_of(*content);
  if (seq_items(item)) return entry_of(item);
  return item;
}

struct CanonicalRules {
  // A map frame's flag: the map has a "content" pair.
  bool open(RebuildFrame& f) {
    if (!open_common(f)) return false;
    if (f.kind == kMap) f.flag = has_content(f.node);
    return true;
  }
  Value child(RebuildFrame& f, size_t i) { return child_common(f, i); }
  void accept(RebuildFrame& f, size_t i, Value&& v) {
    if (f.kind != kMap) {
      f.outputs.push_back(std::move(v));
      return;
    }
    const Value& pair = pairs_of(f.node)[i];
    std::string_view kind = f.word;
    if (key_text(pair) == "children") {
      if (holds(kind) && !f.flag) {
        const ValueList* items = seq_items(v);
        if (!items) children_not_sequence();
        const Value* runs = items->size() == 1 ? plain_content((*items)[0], "paragraph") : nullptr;
        if (runs) {
          f.marks[i] = kCollapse;
          v = *runs;
        }
      }
      std::string_view entry = entry_kind(kind);
      if (!entry.empty()) {
        const ValueList* items = seq_items(v);
        if (!items) children_not_sequence();
        ValueList shortened;
        shortened.reserve(items->size());
        bool changed = false;
        for (const Value& item : *items) {
          shortened.push_back(short_entry(item, entry));
          changed = changed || !shortened.back().same(item);
        }
        if (changed) v = node::seq(std::move(shortened));
      }
    }
    f.outputs.push_back(std::move(v));
  }
  Value close(RebuildFrame& f) { return f.kind == kMap ? close_map(f) : close_simple(f); }

  static bool has_content(const Value& map) {
    for (const Value& p : pairs_of(map)) {
      if (key_text(p) == "content") return true;
    }
    return false;
  }
};

struct ExpandRules {
  bool open(RebuildFrame& f) {
    if (!open_common(f)) return false;
    if (f.kind != kMap) return true;
    if (holds(f.word)) {
      size_t fields = 0;
      for (const Value& p : pairs_of(f.node)) {
        std::string_view k = key_text(p);
        fields += k == "content" || k == "children";
      }
      if (fields != 1) {
        rt::fail("rich-document: a cell, header, item or definition carries exactly one of :content and :children");
      }
    }
    return true;
  }
  Value child(RebuildFrame& f, size_t i) {
    if (f.kind != kMap) return child_common(f, i);
    const Value& pair = pairs_of(f.node)[i];
    const Value& v = rt::r_get(pair, Value::native(np::kValue));
    std::string_view k = key_text(pair);
    std::string_view kind = f.word;
    std::string_view entry = entry_kind(kind);
    if (!entry.empty() && k == "children") {
      if (!seq_items(v)) children_not_sequence();
      return entry_blocks(entry, v);
    }
    if (k == "content" && holds(kind)) {
      f.marks[i] = kToChildren;
      return f_rs_block("paragraph", v);
    }
    return v;
  }
  void accept(RebuildFrame& f, size_t i, Value&& v) {
    // The paragraph made from a holder's content stands alone in a new seq.
    if (f.kind == kMap && f.marks[i] == kToChildren) v = node::seq({std::move(v)});
    f.outputs.push_back(std::move(v));
  }
  Value close(RebuildFrame& f) { return f.kind == kMap ? close_map(f) : close_simple(f); }
};

}  // namespace

Value f_rs_block(std::string_view kind, const Value& content) {
  return node::map({node::pair(node::text(interned("block")), node::symbol(kind)),
                    node::pair(node::text(interned("content")), content)});
}

Value entry_blocks(std::string_view entry_kind, const Value& children) {
  const ValueList& items = *seq_items(children);
  ValueList blocks;
  blocks.reserve(items.size());
  bool changed = false;
  for (const Value& item : items) {
    if (text_of(item)) {
      blocks.push_back(f_rs_block(entry_kind, node::seq({item})));
    } else if (seq_items(item)) {
      blocks.push_back(f_rs_block(entry_kind, item));
    } else {
      blocks.push_back(item);
      continue;
    }
    changed = true;
  }
  return changed ? node::seq(std::move(blocks)) : children;
}

Value f_rs_canonical(const Value& n, int64_t depth) {
  CanonicalRules rules;
  return rebuild(n, depth, rules);
}

Value f_rs_expand(const Value& n, int64_t depth) {
  ExpandRules rules;
  return rebuild(n, depth, rules);
}

Value f_rich_document_spelling(const Value& arguments) {
  namespace sa = velmar::args::spelling;
  Value command = rt::r_get(arguments, Value::native(sa::kCommand));
  Value n = rt::r_get(arguments, Value::native(sa::kNode));
  if (command.is_text() && command.text_view() == "expand") return f_rs_expand(n, 0);
  if (command.is_text() && command.text_view() == "canonical") return f_rs_canonical(n, 0);
  rt::fail("rich-document spelling: the commands are expand and canonical");
}

Value run(const Value& arguments) { return rt::r_run(arguments, f_rich_document_spelling); }

}  // namespace rich_document_spelling
