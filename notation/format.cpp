// The formatter: a NotationDocument written in the one canonical layout.
//
// The whole tree is first checked in the order in which the records of the
// layout are built, children before parents (depth, key and spelling
// failures, so that a document with several faults always fails with the
// same message); then the text is written from the top, each value in its
// one-line form when it has one and in block form otherwise. One-line forms
// are at most 56 code points, so each is found by a walk that stops as soon
// as its budget is spent; no record tree is kept. Both walks use explicit
// stacks; the one-line walk recurses only into containers, each of which
// spends at least two code points of the budget, so it never nests deeper
// than 28 calls whatever the input.
#include <algorithm>
#include <unordered_map>

#include "notation/arrays.h"
#include "notation/chars.h"
#include "notation/format.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

using rt::node::NodeKind;

constexpr int kFormatDepthLimit = 1024;

bool has_comments(const rt::Value& entry_layout) {
  if (entry_layout.is_null()) return false;
  if (!list_items(layout_item(entry_layout, 2)).empty()) return true;
  return !layout_item(entry_layout, 3).is_null();
}

bool flag_set(const rt::Value& map_layout) {
  return !map_layout.is_null() && rt::truth(layout_item(map_layout, 3));
}

const rt::ValueList& closing_comments(const rt::Value& layout, size_t slot) {
  static const rt::ValueList none;
  return layout.is_null() ? none : list_items(layout_item(layout, slot));
}

const rt::Value& key_text(const rt::Value& pair) {
  const rt::Value& key = pair.items()[0];
  if (!(node_kind(key) == NodeKind::Text)) rt::fail("map key has no text spelling");
  return rt::r_text(key.items().at(1));
}

const rt::ValueList& pair_list(const rt::Value& map) { return list_items(map.items().at(1)); }

const rt::ValueList& pair_of(const rt::Value& pair) {
  const rt::ValueList& p = list_items(pair);
  if (p.size() < 2) rt::fail("index out of bounds");
  return p;
}

// The value layout of an entry layout, a sequence item's layout, a tag's inner layout.
rt::Value inner_layout(const rt::Value& layout, size_t slot) {
  return layout.is_null() ? rt::Value() : layout_item(layout, slot);
}

rt::Value item_layout(const rt::Value& seq_layout, size_t index) {
  if (seq_layout.is_null()) return rt::Value();
  const rt::ValueList& items = list_items(layout_item(seq_layout, 1));
  return index < items.size() ? items[index] : rt::Value();
}

// An item's comment list, empty where the layout has none. strict: the
// layout must hold one for every item ("index out of bounds").
const rt::ValueList& item_comments(const rt::Value& seq_layout, size_t index, bool strict) {
  static const rt::ValueList none;
  if (seq_layout.is_null()) return none;
  const rt::ValueList& lists = list_items(layout_item(seq_layout, 2));
  if (index >= lists.size()) {
    if (strict) rt::fail("index out of bounds");
    return none;
  }
  return list_items(lists[index]);
}

void comment_line(const rt::Value& comment, size_t indent, std::string& out) {
  std::string_view trimmed = f_tx_trim(rt::r_text(comment).text_view());
  append_spaces(out, indent);
  out.append(trimmed.empty() ? "--" : "-- ");
  out.append(trimmed);
  out.push_back('\n');
}

// The text written before the wrapped value of an annotated value or extension.
void prefix_text(const rt::Value& node, std::string* out) {
  const rt::ValueList& pair = prefix_pair(node);
  if (has_tag(node, "70101")) {
    const rt::Value& annotations = pair[0];
    if (!annotations.is_list() || annotations.items().size() < 2) rt::fail("expected list");
    f_fx_ann(annotations.items()[1], out);
    return;
  }
  const rt::Value& name = pair[0];
  if (!name.is_list() || name.items().size() < 2) rt::fail("expected text");
  std::string scratch;
  std::string& o = out ? *out : scratch;
  f_fx_name(name.items()[1], '!', o);
  o.push_back(' ');
}

struct Budget {
  std::string& out;
  size_t left;
  bool put(std::string_view s) {
    size_t n = point_count(s);
    if (n > left) return false;
    left -= n;
    out.append(s);
    return true;
  }
};

// Entries of a map in one-line order: key bytes, or written order under the flag.
std::vector<size_t> key_order(const rt::ValueList& pairs, bool written) {
  std::vector<size_t> order(pairs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!written) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return key_text(pairs[a]).text_view() < key_text(pairs[b]).text_view();
    });
  }
  return order;
}

bool line(const rt::Value& start_node, const rt::Value& start_layout, Budget& b) {
  const rt::Value* node = &start_node;
  rt::Value layout = start_layout;
  for (;;) {
    switch (form_of(*node)) {
      case Form::Scalar: {
        if (scalar_has_line_feed(*node)) return false;
        if ((node_kind(*node) == NodeKind::Text) && node->items()[1].text_object().points + 2 > b.left) return false;
        std::string s;
        f_fx_scalar(*node, &s);
        return b.put(s);
      }
      case Form::Array: {
        std::string s;
        return array_one_line(*node, b.left, s) && b.put(s);
      }
      case Form::Prefix: {
        rt::Value applying = f_fx_layout(*node, layout);
        std::string prefix;
        prefix_text(*node, &prefix);
        if (!b.put(prefix)) return false;
        node = &prefix_pair(*node)[1];
        layout = inner_layout(applying, 1);
        continue;
      }
      case Form::Map: {
        rt::Value applying = f_fx_layout(*node, layout);
        const rt::ValueList& pairs = pair_list(*node);
        if (!closing_comments(applying, 2).empty()) return false;
        if (pairs.empty()) return b.put("{}");
        if (5 * pairs.size() + 2 > b.left) return false;
        std::vector<rt::Value> entries = entry_layouts(*node, applying);
        for (const rt::Value& e : entries) {
          if (has_comments(e)) return false;
        }
        std::vector<size_t> order = key_order(pairs, flag_set(applying));
        if (!b.put("{ ")) return false;
        for (size_t k = 0; k < order.size(); ++k) {
          size_t i = order[k];
          std::string key;
          f_fx_key(key_text(pairs[i]), key);
          if ((k > 0 && !b.put(", ")) || !b.put(key) || !b.put(" ")) return false;
          if (!line(pair_of(pairs[i])[1], inner_layout(entries[i], 1), b)) return false;
        }
        return b.put(" }");
      }
      case Form::Seq: {
        rt::Value applying = f_fx_layout(*node, layout);
        const rt::ValueList& items = pair_list(*node);
        if (items.empty()) {
          // The closing comments of an empty sequence are never written, so
          // they do not keep it from its one-line form either: otherwise the
          // text written once would be written differently the second time.
          rt::Value headers = inner_layout(applying, 4);
          if (!headers.is_null() && !list_items(headers).empty()) return false;
          return b.put("[]");
        }
        if (!closing_comments(applying, 3).empty()) return false;
        if (3 * items.size() + 2 > b.left) return false;
        for (size_t i = 0; i < items.size(); ++i) {
          if (!item_comments(applying, i, false).empty()) return false;
        }
        if (!b.put("[ ")) return false;
        for (size_t i = 0; i < items.size(); ++i) {
          if ((i > 0 && !b.put(", ")) || !line(items[i], item_layout(applying, i), b)) return false;
        }
        return b.put(" ]");
      }
    }
  }
}

// ---- The check walk --------------------------------------------------------------------

void check_compute(const rt::Value& node, const rt::Value& layout) {
  switch (form_of(node)) {
    case Form::Scalar: f_fx_scalar(node, nullptr); return;
    case Form::Array: check_array(node); return;
    case Form::Prefix: prefix_text(node, nullptr); return;
    case Form::Map: {
      rt::Value applying = f_fx_layout(node, layout);
      std::string key;
      std::vector<rt::Value> entries = entry_layouts(node, applying);
      const rt::ValueList& pairs = pair_list(node);
      for (size_t i = 0; i < pairs.size(); ++i) {
        key.clear();
        f_fx_key(key_text(pairs[i]), key);
        has_comments(entries[i]);
      }
      closing_comments(applying, 2);
      flag_set(applying);
      return;
    }
    case Form::Seq: {
      rt::Value applying = f_fx_layout(node, layout);
      closing_comments(applying, 3);
      if (!applying.is_null()) {
        rt::Value headers = layout_item(applying, 4);
        if (!headers.is_null()) {
          for (const rt::Value& h : list_items(headers)) rt::r_text(h);
        }
      }
      return;
    }
  }
}

void check_tree(const rt::Value& root, const rt::Value& root_layout) {
  struct Work {
    const rt::Value* node;
    rt::Value layout;
    int depth;
    bool visited;
  };
  std::vector<Work> stack;
  stack.push_back({&root, root_layout, 0, false});
  std::vector<Work> children;
  while (!stack.empty()) {
    Work w = std::move(stack.back());
    stack.pop_back();
    if (w.visited) {
      check_compute(*w.node, w.layout);
      continue;
    }
    const rt::Value& node = *w.node;
    Form form = form_of(node);
    children.clear();
    if (form == Form::Map || form == Form::Seq || form == Form::Prefix) {
      rt::Value applying = f_fx_layout(node, w.layout);
      if (form == Form::Map) {
        const rt::ValueList& pairs = pair_list(node);
        for (const rt::Value& p : pairs) {
          pair_of(p);
          key_text(p);
        }
        std::vector<rt::Value> entries = entry_layouts(node, applying);
        for (size_t i = 0; i < pairs.size(); ++i) {
          children.push_back({&pairs[i].items()[1], inner_layout(entries[i], 1), w.depth + 1, false});
        }
      } else if (form == Form::Seq) {
        const rt::ValueList& items = pair_list(node);
        for (size_t i = 0; i < items.size(); ++i) {
          children.push_back({&items[i], item_layout(applying, i), w.depth + 1, false});
        }
      } else {
        children.push_back({&prefix_pair(node)[1], inner_layout(applying, 1), w.depth + 1, false});
      }
      if (w.depth >= kFormatDepthLimit) rt::fail("format depth limit");
    }
    w.visited = true;
    stack.push_back(std::move(w));
    for (size_t i = children.size(); i-- > 0;) stack.push_back(std::move(children[i]));
  }
}

// ---- Writing -----------------------------------------------------------------------------

struct Entry {
  const rt::Value* key;
  std::string spelled;
  size_t spelled_points;
  const rt::Value* value;
  rt::Value layout;   // the value's layout
  rt::Value entry;    // the entry layout, or null
  bool one_line;
  std::string line;   // the one-line form of a container value
};

bool is_container(Form f) { return f != Form::Scalar; }

// The entries of a map record in writing order.
std::vector<Entry> map_entries(const rt::Value& node, const rt::Value& applying) {
  const rt::ValueList& pairs = pair_list(node);
  std::vector<rt::Value> layouts = entry_layouts(node, applying);
  std::vector<Entry> entries(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    Entry& e = entries[i];
    e.key = &key_text(pairs[i]);
    f_fx_key(*e.key, e.spelled);
    e.spelled_points = point_count(e.spelled);
    e.value = &pairs[i].items()[1];
    e.entry = layouts[i];
    e.layout = inner_layout(layouts[i], 1);
    if (is_container(form_of(*e.value))) {
      Budget b{e.line, kOneLineLimit};
      e.one_line = line(*e.value, e.layout, b);
      if (!e.one_line) e.line.clear();
    } else {
      e.one_line = !scalar_has_line_feed(*e.value);
    }
  }
  if (!flag_set(applying)) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.one_line != b.one_line) return a.one_line;
      return a.key->text_view() < b.key->text_view();
    });
  }
  return entries;
}

struct Frame {
  enum Kind { Pairs, Seq } kind = Pairs;
  size_t indent = 0;      // of the key lines (Pairs) or of the line that opens the sequence (Seq)
  bool close_brace = false;  // Pairs of a braced map: write "}" at indent - 2
  size_t next = 0;
  bool awaiting_newline = false;
  // Pairs
  std::vector<Entry> entries;
  size_t pad = 0;
  rt::Value closing;
  // Seq
  const rt::Value* node = nullptr;
  rt::Value layout;
};

struct Writer {
  std::string& out;
  std::vector<Frame> frames;

  void push_pairs(const rt::Value& node, const rt::Value& applying, size_t indent, bool braces) {
    Frame f;
    f.kind = Frame::Pairs;
    f.indent = indent;
    f.close_brace = braces;
    f.entries = map_entries(node, applying);
    size_t longest = 0;
    for (const Entry& e : f.entries) longest = std::max(longest, e.spelled_points);
    f.pad = longest <= 16 ? longest : 0;
    f.closing = applying.is_null() ? rt::Value() : layout_item(applying, 2);
    frames.push_back(std::move(f));
  }

  // Writes a value that begins at the current position of a line indented
  // by indent; a block form pushes a frame that the loop continues.
  void value(const rt::Value* node, rt::Value layout, size_t indent, const Entry* known) {
    for (;;) {
      Form form = form_of(*node);
      if (form == Form::Scalar) {
        f_fx_scalar(*node, &out);
        return;
      }
      if (known) {
        if (known->one_line) {
          out.append(known->line);
          return;
        }
      } else {
        size_t mark = out.size();
        Budget b{out, kOneLineLimit};
        if (line(*node, layout, b)) return;
        out.resize(mark);
      }
      known = nullptr;
      rt::Value applying = f_fx_layout(*node, layout);
      switch (form) {
        case Form::Prefix:
          prefix_text(*node, &out);
          layout = inner_layout(applying, 1);
          node = &prefix_pair(*node)[1];
          continue;
        case Form::Map:
          out.append("{\n");
          push_pairs(*node, applying, indent + 2, true);
          return;
        case Form::Seq:
          sequence(*node, applying, indent);
          return;
        case Form::Array:
          array_block(*node, indent);
          return;
        default: return;
      }
    }
  }

  void sequence(const rt::Value& node, const rt::Value& applying, size_t indent) {
    const rt::ValueList& items = pair_list(node);
    if (items.empty()) {
      rt::Value headers = inner_layout(applying, 4);
      if (headers.is_null() || list_items(headers).empty()) {
        out.append("[]");
        return;
      }
      out.append("[\n");
      append_spaces(out, indent);
      out.append("  |");
      for (const rt::Value& h : list_items(headers)) {
        out.push_back(' ');
        f_fx_key(h, out);
      }
      out.push_back('\n');
      append_spaces(out, indent);
      out.push_back(']');
      return;
    }
    TableRows rows;
    if (f_fx_table(node, applying, rows)) {
      out.append("[\n");
      f_fx_table_text(rows, indent + 2, out);
      append_spaces(out, indent);
      out.push_back(']');
      return;
    }
    out.append("[\n");
    Frame f;
    f.kind = Frame::Seq;
    f.indent = indent;
    f.node = &node;
    f.layout = applying;
    frames.push_back(std::move(f));
  }

  void array_block(const rt::Value& node, size_t indent) {
    ArrayForm form = f_fx_array(node);
    out.append(form.head);
    out.append(" [\n");
    const auto width = static_cast<size_t>(form.row_width);
    for (size_t i = 0; i < form.elements.size(); i += width) {
      append_spaces(out, indent + 2);
      for (size_t k = i; k < form.elements.size() && k - i < width; ++k) {
        if (k > i) out.append(", ");
        out.append(form.elements[k]);
      }
      out.push_back('\n');
    }
    append_spaces(out, indent);
    out.push_back(']');
  }

  void step() {
    size_t top = frames.size() - 1;
    Frame& f = frames[top];
    if (f.awaiting_newline) {
      out.push_back('\n');
      f.awaiting_newline = false;
    }
    if (f.kind == Frame::Pairs) {
      if (f.next == f.entries.size()) {
        if (!f.closing.is_null()) {
          for (const rt::Value& c : list_items(f.closing)) comment_line(c, f.indent, out);
        }
        if (f.close_brace) {
          append_spaces(out, f.indent - 2);
          out.push_back('}');
        }
        frames.pop_back();
        return;
      }
      const Entry& e = f.entries[f.next++];
      if (!e.entry.is_null()) {
        for (const rt::Value& c : list_items(layout_item(e.entry, 2))) comment_line(c, f.indent, out);
        const rt::Value& trailing = layout_item(e.entry, 3);
        if (!trailing.is_null()) comment_line(trailing, f.indent, out);
      }
      append_spaces(out, f.indent);
      out.append(e.spelled);
      append_spaces(out, f.pad > e.spelled_points ? f.pad - e.spelled_points + 1 : 1);
      f.awaiting_newline = true;
      size_t indent = f.indent;
      value(e.value, e.layout, indent, &e);  // may push a frame: f is not used after this
      return;
    }
    const rt::ValueList& items = pair_list(*f.node);
    if (f.next == items.size()) {
      for (const rt::Value& c : closing_comments(f.layout, 3)) comment_line(c, f.indent + 2, out);
      append_spaces(out, f.indent);
      out.push_back(']');
      frames.pop_back();
      return;
    }
    size_t i = f.next++;
    for (const rt::Value& c : item_comments(f.layout, i, true)) comment_line(c, f.indent + 2, out);
    append_spaces(out, f.indent + 2);
    f.awaiting_newline = true;
    size_t indent = f.indent + 2;
    rt::Value layout = item_layout(f.layout, i);
    value(&items[i], std::move(layout), indent, nullptr);
  }

  void run() {
    while (!frames.empty()) step();
  }
};

}  // namespace

// ---- Node shapes and layouts --------------------------------------------------------------

rt::node::NodeKind node_kind(const rt::Value& node) {
  struct Shared {
    const rt::Object* map = rt::node::kind_text(NodeKind::Map).object();
    const rt::Object* seq = rt::node::kind_text(NodeKind::Seq).object();
    const rt::Object* text = rt::node::kind_text(NodeKind::Text).object();
    const rt::Object* integer = rt::node::kind_text(NodeKind::Int).object();
    const rt::Object* tagged = rt::node::kind_text(NodeKind::Tagged).object();
  };
  static const Shared shared;
  if (!node.is_list() || node.items().empty()) return NodeKind::Unknown;
  const rt::Object* k = node.items()[0].object();
  if (k == shared.map) return NodeKind::Map;
  if (k == shared.seq) return NodeKind::Seq;
  if (k == shared.text) return NodeKind::Text;
  if (k == shared.integer) return NodeKind::Int;
  if (k == shared.tagged) return NodeKind::Tagged;
  return rt::node::kind_of(node);
}

Form form_of(const rt::Value& node) {
  switch (node_kind(node)) {
    case NodeKind::Map: return Form::Map;
    case NodeKind::Seq: return Form::Seq;
    case NodeKind::Tagged:
      if (f_fx_is_array(node)) return Form::Array;
      if (has_tag(node, "70101") || has_tag(node, "70105")) {
        return Form::Prefix;
      }
      return Form::Scalar;
    default: return Form::Scalar;
  }
}

const rt::ValueList& prefix_pair(const rt::Value& node) {
  const rt::Value& seq = rt::node::tag_content(node);
  if (!seq.is_list() || seq.items().size() < 2) rt::fail("expected list");
  const rt::ValueList& items = list_items(seq.items()[1]);
  if (items.size() < 2) rt::fail("index out of bounds");
  return items;
}

const rt::ValueList& list_items(const rt::Value& list) { return rt::r_list(list).items(); }

const rt::Value& layout_item(const rt::Value& layout, size_t slot) {
  const rt::ValueList& items = list_items(layout);
  if (slot >= items.size()) rt::fail("index out of bounds");
  return items[slot];
}

rt::Value f_fx_layout(const rt::Value& node, const rt::Value& layout) {
  if (!layout.is_list() || layout.items().empty() || !layout.items()[0].is_text()) return rt::Value();
  std::string_view kind = layout.items()[0].text_view();
  NodeKind k = node_kind(node);
  if ((kind == "map" && k == NodeKind::Map) || (kind == "seq" && k == NodeKind::Seq) ||
      (kind == "tag" && k == NodeKind::Tagged)) {
    return layout;
  }
  return rt::Value();
}

std::vector<rt::Value> entry_layouts(const rt::Value& map, const rt::Value& map_layout) {
  const rt::ValueList& pairs = pair_list(map);
  std::vector<rt::Value> out(pairs.size());
  if (map_layout.is_null()) return out;
  const rt::ValueList& entries = list_items(layout_item(map_layout, 1));
  auto key_of = [&](size_t j) -> std::string_view {
    const rt::Value& e = entries[j];
    if (!e.is_list() || e.items().empty() || !e.items()[0].is_text()) return {};
    return e.items()[0].text_view();
  };
  std::unordered_map<std::string_view, size_t> first;  // built on the first miss
  bool indexed = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::string_view k = key_text(pairs[i]).text_view();
    if (i < entries.size() && entries[i].is_list() && !entries[i].items().empty() &&
        entries[i].items()[0].is_text() && key_of(i) == k) {
      out[i] = entries[i];
      continue;
    }
    if (!indexed) {
      for (size_t j = entries.size(); j-- > 0;) {
        if (entries[j].is_list() && !entries[j].items().empty() && entries[j].items()[0].is_text()) {
          first[key_of(j)] = j;
        }
      }
      indexed = true;
    }
    auto found = first.find(k);
    if (found != first.end()) out[i] = entries[found->second];
  }
  return out;
}

bool one_line(const rt::Value& node, const rt::Value& layout, size_t budget, std::string& out) {
  Budget b{out, budget};
  return line(node, layout, b);
}

// ---- The document ------------------------------------------------------------------------

rt::Value f_tx_format(const rt::Value& document) {
  const rt::ValueList& doc = list_items(document);
  if (doc.size() < 4) rt::fail("index out of bounds");
  const rt::ValueList& root = list_items(doc[2]);
  if (root.size() < 2) rt::fail("index out of bounds");
  const rt::Value& node = root[0];
  const rt::Value& layout = root[1];
  check_tree(node, layout);

  std::string body;
  for (const rt::Value& c : list_items(doc[3])) comment_line(c, 0, body);
  Writer w{body, {}};
  if (form_of(node) == Form::Map) {
    w.push_pairs(node, f_fx_layout(node, layout), 0, false);
    w.run();
  } else {
    w.value(&node, layout, 0, nullptr);
    w.run();
    body.push_back('\n');
  }
  if (doc[0].is_null()) return rt::Value::text(std::move(body));
  std::string out = "%tavrel ";
  out.append(rt::r_text(doc[0]).text_view());
  if (!doc[1].is_null() && !rt::r_text(doc[1]).text_view().empty()) {
    out.push_back(' ');
    out.append(doc[1].text_view());
  }
  out.append(body.empty() ? "\n" : "\n\n");
  out.append(body);
  return rt::Value::text(std::move(out));
}

}  // namespace text
