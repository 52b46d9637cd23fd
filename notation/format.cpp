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
//
// The two walks are one in the usual case: the writer makes the check
// walk's checks of each node (check_node) when it first enters it, and it
// enters every node. Only when anything fails is the check walk run over the
// whole tree, so that the failure reported is the one the check walk meets
// first; when the check walk passes, the writer's own failure stands, as it
// would after a separate check walk.
//
// A document formatted again after an edit reuses the text of its large
// frozen sequences and maps that the last format on this thread wrote, by
// node, layout, indentation and depth: frozen, neither changes, and the
// entry holds both, so their addresses are not reused; the text depends on
// nothing else, and the checks it passed depend on the same. Only the last
// format's entries are kept, as spans of its one output text.
//
// Everything is written into one output buffer. Layouts are passed as
// references into the document (or to the one null value), never copied;
// the writer keeps the entries of its open block maps, their spelled keys
// and one-line forms in two stacks shared by all frames.
#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "notation/arrays.h"
#include "notation/chars.h"
#include "notation/format.h"
#include "notation/limits.h"
#include "notation/nodes.h"
#include "notation/text.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/remembered_spans.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace text {

namespace {

using rt::node::NodeKind;

const rt::Value& key_text(const rt::Value& pair) {
  const rt::Value& key = pair.items()[pair_slot::kKey];
  if (!(node_kind(key) == NodeKind::Text)) rt::fail("map key has no text spelling");
  return rt::r_text(rt::item_at(key, node_slot::kPayload));
}

// The key text of a pair that key_text has accepted before.
const rt::Value& checked_key(const rt::Value& pair) {
  return pair.items()[pair_slot::kKey].items()[node_slot::kPayload];
}

const rt::ValueList& pair_list(const rt::Value& map) { return list_items(rt::item_at(map, node_slot::kPayload)); }

const rt::ValueList& pair_of(const rt::Value& pair) {
  const rt::ValueList& p = list_items(pair);
  if (p.size() < 2) rt::fail("index out of bounds");
  return p;
}

const rt::Value& item_layout(const rt::Value& seq_layout, size_t index) {
  if (seq_layout.is_null()) return no_layout();
  const rt::ValueList& items = seq_item_layouts(seq_layout);
  return index < items.size() ? items[index] : no_layout();
}

// An item's comment list, empty where the layout has none. strict: the
// layout must hold one for every item ("index out of bounds").
const rt::ValueList& item_comments(const rt::Value& seq_layout, size_t index, bool strict) {
  if (seq_layout.is_null()) return no_items();
  const rt::ValueList& lists = seq_item_comments(seq_layout);
  if (index >= lists.size()) {
    if (strict) rt::fail("index out of bounds");
    return no_items();
  }
  return list_items(lists[index]);
}

void comment_line(const rt::Value& comment, size_t indent, TextBuffer& out) {
  std::string_view trimmed = f_tx_trim(rt::r_text(comment).text_view());
  append_spaces(out, indent);
  out.append(trimmed.empty() ? "--" : "-- ");
  out.append(trimmed);
  out.push_back('\n');
}

// The text written before the wrapped value of an annotated value or extension.
void prefix_text(const rt::Value& node, TextBuffer* out) {
  const rt::ValueList& pair = prefix_pair(node);
  if (tag_of(node) == Tag::Annotated) {
    const rt::Value& annotations = pair[0];
    if (!annotations.is_list() || annotations.items().size() < 2) rt::fail("expected list");
    f_fx_ann(annotations.items()[node_slot::kPayload], out);
    return;
  }
  const rt::Value& name = pair[0];
  if (!name.is_list() || name.items().size() < 2) rt::fail("expected text");
  TextBuffer scratch;
  TextBuffer& o = out ? *out : scratch;
  f_fx_name(name.items()[node_slot::kPayload], '!', o);
  o.push_back(' ');
}

// A one-line form being written: `left` code points remain.
struct Line {
  TextBuffer& out;
  size_t& left;
  bool put(std::string_view s, size_t points) {
    if (points > left) return false;
    left -= points;
    out.append(s);
    return true;
  }
  bool put(std::string_view ascii) { return put(ascii, ascii.size()); }
  // Accounts for points already appended.
  bool spent(size_t points) {
    if (points > left) return false;
    left -= points;
    return true;
  }
};

// A one-line map holds at most 10 entries (each costs 5 code points).
constexpr size_t kLineEntries = 10;

void check_depth(int depth) {
  if (depth >= kFormatDepthLimit) rt::fail("format depth limit");
}

// Entry layouts of a map without allocating for the usual small maps.
struct EntryLayouts {
  const rt::Value* small[16];
  std::vector<const rt::Value*> large;
  const rt::Value** of(const rt::Value& map, const rt::Value& applying, size_t n) {
    const rt::Value** at = small;
    if (n > std::size(small)) {
      large.resize(n);
      at = large.data();
    }
    entry_layouts(map, applying, at);
    return at;
  }
};

}  // namespace

bool check_node(const rt::Value& node, NodeKind kind, Form form, const rt::Value& layout, int depth,
                const rt::Value** entries_out, size_t room, bool* commented) {
  switch (form) {
    case Form::Scalar: scalar_of_kind(node, kind, nullptr); return false;
    case Form::Array: check_array(node); return false;
    case Form::Prefix: {
      const rt::Value& applying = f_fx_layout_kind(kind, layout);
      prefix_pair(node);
      tag_inner_layout(applying);
      check_depth(depth);
      prefix_text(node, nullptr);
      return false;
    }
    case Form::Map: {
      const rt::Value& applying = f_fx_layout_kind(kind, layout);
      const rt::ValueList& pairs = pair_list(node);
      for (const rt::Value& p : pairs) {
        pair_of(p);
        key_text(p);
      }
      EntryLayouts layouts;
      const bool kept = entries_out && pairs.size() <= room;
      const rt::Value** entries = kept ? entries_out : layouts.of(node, applying, pairs.size());
      if (kept) entry_layouts(node, applying, entries);
      for (size_t i = 0; i < pairs.size(); ++i) entry_value_layout(*entries[i]);
      check_depth(depth);
      bool any_comments = false;
      for (size_t i = 0; i < pairs.size(); ++i) {
        check_key(checked_key(pairs[i]));
        any_comments = has_comments(*entries[i]) || any_comments;
      }
      map_closing_comments(applying);
      map_block(applying);
      if (commented) *commented = any_comments;
      return kept;
    }
    case Form::Seq: {
      const rt::Value& applying = f_fx_layout_kind(kind, layout);
      // A seq with items reads its layout's item layouts first, so that a
      // slot that is no list fails before anything else.
      if (!pair_list(node).empty() && !applying.is_null()) seq_item_layouts(applying);
      check_depth(depth);
      seq_closing_comments(applying);
      if (!applying.is_null()) {
        const rt::Value& headers = seq_headers(applying);
        if (!headers.is_null()) {
          for (const rt::Value& h : list_items(headers)) rt::r_text(h);
        }
      }
      return false;
    }
  }
  return false;
}

namespace {

// `checked`: the first node has been checked already.
bool line(const rt::Value& start_node, const rt::Value& start_layout, int start_depth, bool checked, Line& b) {
  const rt::Value* node = &start_node;
  const rt::Value* layout = &start_layout;
  int depth = start_depth;
  for (;;) {
    const NodeKind kind = node_kind(*node);
    const Form form = form_of_kind(*node, kind);
    if (form == Form::Scalar && kind != NodeKind::Text) {
      // Checked and spelled in one call (a failed form leaves out in any state).
      const size_t points = checked ? spell_checked_scalar(*node, kind, b.out) : scalar_of_kind(*node, kind, &b.out);
      return !scalar_has_line_feed(*node, kind) && b.spent(points);
    }
    if (kind == NodeKind::Text) {
      const rt::Value& t = checked ? node->items()[node_slot::kPayload] : checked_text_node(*node);
      if (t.text_object().points + 2 > b.left) return false;
      size_t points = 0;
      return quote_line(t, b.out, points) && b.spent(points);
    }
    const rt::Value* entries[kLineEntries];  // a map's, when its check leaves them
    bool commented = false;                  // and whether any of them has comments
    const bool have_entries =
        !checked && check_node(*node, kind, form, *layout, depth, entries, kLineEntries, &commented);
    checked = false;
    switch (form) {
      case Form::Scalar: return false;  // every leaf is written above
      case Form::Array: {
        std::string s;
        return array_one_line(*node, b.left, s) && b.put(s);
      }
      case Form::Prefix: {
        const rt::Value& applying = f_fx_layout_kind(kind, *layout);
        size_t mark = b.out.size();
        prefix_text(*node, &b.out);
        if (!b.spent(point_count(std::string_view(b.out).substr(mark)))) return false;
        node = &prefix_pair(*node)[1];
        layout = &tag_inner_layout(applying);
        ++depth;
        continue;
      }
      case Form::Map: {
        const rt::Value& applying = f_fx_layout_kind(kind, *layout);
        const rt::ValueList& pairs = pair_list(*node);
        if (!map_closing_comments(applying).empty()) return false;
        if (pairs.empty()) return b.put("{}");
        if (5 * pairs.size() + 2 > b.left) return false;
        const size_t n = pairs.size();
        if (n > kLineEntries) return false;  // only with a budget beyond the one-line limit
        if (!have_entries) {
          entry_layouts(*node, applying, entries);
          for (size_t i = 0; i < n; ++i) commented = commented || has_comments(*entries[i]);
        }
        if (commented) return false;
        // Entries in one-line order: key bytes, or written order under the flag.
        size_t order[kLineEntries];
        for (size_t i = 0; i < n; ++i) order[i] = i;
        if (!map_block(applying)) {
          // At most ten: a stable insertion sort, with no buffer to allocate.
          for (size_t k = 1; k < n; ++k) {
            const size_t moved = order[k];
            const std::string_view key = checked_key(pairs[moved]).text_view();
            size_t j = k;
            for (; j > 0 && key < checked_key(pairs[order[j - 1]]).text_view(); --j) order[j] = order[j - 1];
            order[j] = moved;
          }
        }
        if (!b.put("{ ")) return false;
        for (size_t k = 0; k < n; ++k) {
          size_t i = order[k];
          if (k > 0 && !b.put(", ")) return false;
          if (!b.spent(spell_checked_key(checked_key(pairs[i]), b.out)) || !b.put(" ")) return false;
          if (!line(pair_of(pairs[i])[1], entry_value_layout(*entries[i]), depth + 1, false, b)) return false;
        }
        return b.put(" }");
      }
      case Form::Seq: {
        const rt::Value& applying = f_fx_layout_kind(kind, *layout);
        const rt::ValueList& items = pair_list(*node);
        if (items.empty()) {
          // The closing comments of an empty sequence are never written, so
          // they do not keep it from its one-line form either: otherwise the
          // text written once would be written differently the second time.
          const rt::Value& headers = seq_headers(applying);
          if (!headers.is_null() && !list_items(headers).empty()) return false;
          return b.put("[]");
        }
        if (!seq_closing_comments(applying).empty()) return false;
        if (3 * items.size() + 2 > b.left) return false;
        for (size_t i = 0; i < items.size(); ++i) {
          if (!item_comments(applying, i, false).empty()) return false;
        }
        if (!b.put("[ ")) return false;
        for (size_t i = 0; i < items.size(); ++i) {
          if ((i > 0 && !b.put(", ")) || !line(items[i], item_layout(applying, i), depth + 1, false, b)) return false;
        }
        return b.put(" ]");
      }
    }
  }
}

// ---- The check walk --------------------------------------------------------------------

struct Checker {
  struct Work {
    const rt::Value* node;
    const rt::Value* layout;  // as passed down; for a visited container its applying layout
    int depth;
    NodeKind kind;
    Form form;
    bool visited;
    size_t kept_at;  // a visited map: where its entry layouts are kept
  };
  std::vector<Work> stack;
  // The entry layouts of the maps whose children are being checked, in the
  // order of their first visits (and so freed last first).
  std::vector<const rt::Value*> kept;
  rt::Budget budget = rt::Budget::unbounded();  // one step a node

  Work work(const rt::Value& node, const rt::Value& layout, int depth) {
    NodeKind kind = node_kind(node);
    return {&node, &layout, depth, kind, form_of_kind(node, kind), false, 0};
  }

  // The checks of a record whose children are all checked.
  void after(const Work& w) {
    const rt::Value& node = *w.node;
    const rt::Value& applying = *w.layout;
    switch (w.form) {
      case Form::Scalar: scalar_of_kind(node, w.kind, nullptr); return;
      case Form::Array: check_array(node); return;
      case Form::Prefix: prefix_text(node, nullptr); return;
      case Form::Map: {
        const rt::ValueList& pairs = pair_list(node);
        for (size_t i = 0; i < pairs.size(); ++i) {
          check_key(checked_key(pairs[i]));
          has_comments(*kept[w.kept_at + i]);
        }
        kept.resize(w.kept_at);
        map_closing_comments(applying);
        map_block(applying);
        return;
      }
      case Form::Seq: {
        seq_closing_comments(applying);
        if (!applying.is_null()) {
          const rt::Value& headers = seq_headers(applying);
          if (!headers.is_null()) {
            for (const rt::Value& h : list_items(headers)) rt::r_text(h);
          }
        }
        return;
      }
    }
  }

  void run(const rt::Value& root, const rt::Value& root_layout, int depth) {
    stack.push_back(work(root, root_layout, depth));
    while (!stack.empty()) {
      budget.spend();
      Work w = stack.back();
      stack.pop_back();
      if (w.visited || w.form == Form::Scalar || w.form == Form::Array) {
        after(w);
        continue;
      }
      const rt::Value& node = *w.node;
      const rt::Value& applying = f_fx_layout_kind(w.kind, *w.layout);
      const size_t base = stack.size();
      stack.push_back({w.node, &applying, w.depth, w.kind, w.form, true, kept.size()});
      // Children go on the stack last first, so that they are checked in order.
      if (w.form == Form::Map) {
        const rt::ValueList& pairs = pair_list(node);
        for (const rt::Value& p : pairs) {
          pair_of(p);
          key_text(p);
        }
        const size_t n = pairs.size();
        const size_t at = kept.size();
        kept.resize(at + n);
        entry_layouts(node, applying, kept.data() + at);
        stack.resize(base + 1 + n);
        for (size_t i = 0; i < n; ++i) {
          stack[base + n - i] =
              work(pairs[i].items()[pair_slot::kValue], entry_value_layout(*kept[at + i]), w.depth + 1);
        }
      } else if (w.form == Form::Seq) {
        const rt::ValueList& items = pair_list(node);
        const size_t n = items.size();
        stack.resize(base + 1 + n);
        for (size_t i = 0; i < n; ++i) stack[base + n - i] = work(items[i], item_layout(applying, i), w.depth + 1);
      } else {
        const rt::Value& wrapped = prefix_pair(node)[1];  // read before the inner layout
        stack.push_back(work(wrapped, tag_inner_layout(applying), w.depth + 1));
      }
      if (w.depth >= kFormatDepthLimit) rt::fail("format depth limit");
    }
  }
};

// ---- Writing -----------------------------------------------------------------------------

// An entry of a map in block form; its spelled key and the one-line form of
// a container value are kept in the writer's text stack.
struct Entry {
  const rt::Value* key;
  const rt::Value* value;
  const rt::Value* layout;  // the value's layout
  const rt::Value* entry;   // the entry layout, or the null value
  size_t spelled_at, spelled_len, spelled_points;
  size_t line_at, line_len;
  bool one_line;
};

struct Frame {
  enum Kind { Pairs, Seq } kind = Pairs;
  int depth = 0;             // of the map or sequence
  size_t indent = 0;         // of the key lines (Pairs) or of the line that opens the sequence (Seq)
  bool close_brace = false;  // Pairs of a braced map: write "}" at indent - 2
  size_t next = 0;
  bool awaiting_newline = false;
  // Pairs: entries [first, end) of the entry stack, texts from text_mark
  size_t first = 0, end = 0, text_mark = 0;
  size_t pad = 0;
  const rt::Value* closing = nullptr;
  // Seq
  const rt::Value* node = nullptr;
  const rt::Value* layout = nullptr;
};

// A span of the last output: the text of one node under one layout.
struct Span {
  rt::Value node, layout;  // held, so that their addresses are not reused
  size_t indent;
  int depth;
  size_t at, length;
};

struct FormatMemo : rt::RememberedSpans<Span> {
  rt::Value text;  // the output the spans lie in

  const Span* find(const rt::Value& node, const rt::Value& layout, size_t indent, int depth) const {
    return RememberedSpans::find(
        node, [&](const Span& s) { return s.layout.same(layout) && s.indent == indent && s.depth == depth; });
  }
};

FormatMemo& thread_memo() {
  thread_local FormatMemo memo;
  return memo;
}

// Containers worth remembering: writing them costs far more than a lookup.
constexpr size_t kRememberedItems = 16;
constexpr size_t kRememberedPairs = 4;

bool rememberable(const rt::Value& node, const rt::Value& layout) {
  if (!rt::is_frozen(node) || !(layout.is_null() || rt::is_frozen(layout))) return false;
  const NodeKind kind = node_kind(node);
  if (kind != NodeKind::Seq && kind != NodeKind::Map) return false;
  return pair_list(node).size() >= (kind == NodeKind::Seq ? kRememberedItems : kRememberedPairs);
}

struct Writer {
  TextBuffer& out;
  std::vector<Frame> frames;
  std::vector<Entry> entries;  // of the open Pairs frames
  TextBuffer texts;            // their spelled keys and one-line forms
  std::vector<const rt::Value*> layouts;
  TableCells cells;
  rt::Budget budget = rt::Budget::unbounded();  // one step a map entry or written item
  const FormatMemo* memo = nullptr;
  std::vector<Span> made{};     // spans of this output, for the next format
  std::vector<Span> pending{};  // nodes whose frames are open; length: the frames below theirs

  std::string_view text_at(size_t at, size_t len) const { return std::string_view(texts).substr(at, len); }

  // The entries of a checked map record in writing order, on the entry
  // stack; each value is checked as it is entered.
  void map_entries(const rt::Value& node, const rt::Value& applying, Frame& f) {
    const rt::ValueList& pairs = pair_list(node);
    entry_layouts(node, applying, layouts);
    f.text_mark = texts.size();
    f.first = entries.size();
    for (size_t i = 0; i < pairs.size(); ++i) {
      budget.spend();
      Entry e;
      e.key = &checked_key(pairs[i]);
      e.spelled_at = texts.size();
      e.spelled_points = spell_checked_key(*e.key, texts);
      e.spelled_len = texts.size() - e.spelled_at;
      e.value = &pairs[i].items()[pair_slot::kValue];
      e.entry = layouts[i];
      e.layout = &entry_value_layout(*layouts[i]);
      e.line_at = texts.size();
      const NodeKind kind = node_kind(*e.value);
      const Form form = form_of_kind(*e.value, kind);
      if (form != Form::Scalar) {
        size_t left = kOneLineLimit;
        Line b{texts, left};
        e.one_line = line(*e.value, *e.layout, f.depth + 1, false, b);
        if (!e.one_line) texts.resize(e.line_at);
      } else {
        check_node(*e.value, kind, form, *e.layout, f.depth + 1, nullptr, 0);
        e.one_line = !scalar_has_line_feed(*e.value, kind);
      }
      e.line_len = texts.size() - e.line_at;
      entries.push_back(e);
    }
    f.end = entries.size();
    if (!map_block(applying)) {
      std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(f.first), entries.end(),
                       [](const Entry& a, const Entry& b) {
                         if (a.one_line != b.one_line) return a.one_line;
                         return a.key->text_view() < b.key->text_view();
                       });
    }
  }

  void push_pairs(const rt::Value& node, const rt::Value& applying, size_t indent, bool braces, int depth) {
    Frame f;
    f.kind = Frame::Pairs;
    f.depth = depth;
    f.indent = indent;
    f.close_brace = braces;
    map_entries(node, applying, f);
    size_t longest = 0;
    for (size_t i = f.first; i < f.end; ++i) longest = std::max(longest, entries[i].spelled_points);
    f.pad = longest <= 16 ? longest : 0;
    f.closing = applying.is_null() ? &no_layout() : &layout_item(applying, map_layout_slot::kClosing);
    frames.push_back(f);
  }

  // Writes a value at a depth that begins at the current position of a line
  // indented by indent; a block form pushes a frame that the loop
  // continues. A known entry's value has been checked by map_entries.
  // The text a large frozen node had in the last format, or the text it is
  // given now, noted for the next one when its frame (if any) closes.
  void value(const rt::Value* node, const rt::Value* layout, size_t indent, const Entry* known, int depth) {
    if (!memo || (known && known->one_line) || !rememberable(*node, *layout)) {
      return write_value(node, layout, indent, known, depth);
    }
    const size_t at = out.size();
    if (const Span* s = memo->find(*node, *layout, indent, depth)) {
      out.append(memo->text.text_view().substr(s->at, s->length));
      auto [first, end] = memo->within(*s);
      for (const Span* inner = first; inner != end; ++inner) {
        made.push_back({inner->node, inner->layout, inner->indent, inner->depth, at + (inner->at - s->at), inner->length});
      }
      return;
    }
    const size_t open = frames.size();
    write_value(node, layout, indent, known, depth);
    if (frames.size() > open) {
      pending.push_back({*node, *layout, indent, depth, at, open});
    } else {
      made.push_back({*node, *layout, indent, depth, at, out.size() - at});
    }
  }

  // After a frame closes: the node whose frame it was is written.
  void closed() {
    if (pending.empty() || pending.back().length != frames.size()) return;
    Span s = std::move(pending.back());
    pending.pop_back();
    s.length = out.size() - s.at;
    made.push_back(std::move(s));
  }

  void write_value(const rt::Value* node, const rt::Value* layout, size_t indent, const Entry* known, int depth) {
    for (;;) {
      const NodeKind kind = node_kind(*node);
      const Form form = form_of_kind(*node, kind);
      if (form == Form::Scalar) {
        if (known) {
          spell_checked_scalar(*node, kind, out);
        } else {
          scalar_of_kind(*node, kind, &out);
        }
        return;
      }
      if (!known) check_node(*node, kind, form, *layout, depth, nullptr, 0);
      if (known) {
        if (known->one_line) {
          out.append(text_at(known->line_at, known->line_len));
          return;
        }
      } else {
        size_t mark = out.size();
        size_t left = kOneLineLimit;
        Line b{out, left};
        if (line(*node, *layout, depth, true, b)) return;
        out.resize(mark);
      }
      known = nullptr;
      const rt::Value& applying = f_fx_layout_kind(kind, *layout);
      switch (form) {
        case Form::Prefix:
          prefix_text(*node, &out);
          layout = &tag_inner_layout(applying);
          node = &prefix_pair(*node)[1];
          ++depth;
          continue;
        case Form::Map:
          out.append("{\n");
          push_pairs(*node, applying, indent + 2, true, depth);
          return;
        case Form::Seq:
          sequence(*node, applying, indent, depth);
          return;
        case Form::Array:
          array_block(*node, indent);
          return;
        default: return;
      }
    }
  }

  void sequence(const rt::Value& node, const rt::Value& applying, size_t indent, int depth) {
    const rt::ValueList& items = pair_list(node);
    if (items.empty()) {
      const rt::Value& headers = seq_headers(applying);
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
    out.append("[\n");
    cells.out = &out;
    cells.base = out.size();
    if (f_fx_table(node, applying, depth, cells)) {
      f_fx_table_text(cells, indent + 2);
      append_spaces(out, indent);
      out.push_back(']');
      return;
    }
    out.resize(cells.base);
    Frame f;
    f.kind = Frame::Seq;
    f.depth = depth;
    f.indent = indent;
    f.node = &node;
    f.layout = &applying;
    frames.push_back(f);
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

  void pop_pairs() {
    const Frame& f = frames.back();
    entries.resize(f.first);
    texts.resize(f.text_mark);
    frames.pop_back();
    closed();
  }

  void step() {
    budget.spend();
    Frame& f = frames.back();
    if (f.awaiting_newline) {
      out.push_back('\n');
      f.awaiting_newline = false;
    }
    if (f.kind == Frame::Pairs) {
      if (f.first + f.next == f.end) {
        if (!f.closing->is_null()) {
          for (const rt::Value& c : list_items(*f.closing)) comment_line(c, f.indent, out);
        }
        if (f.close_brace) {
          append_spaces(out, f.indent - 2);
          out.push_back('}');
        }
        pop_pairs();
        return;
      }
      const Entry& e = entries[f.first + f.next++];
      if (!e.entry->is_null()) {
        for (const rt::Value& c : entry_comments(*e.entry)) comment_line(c, f.indent, out);
        const rt::Value& trailing = entry_trailing(*e.entry);
        if (!trailing.is_null()) comment_line(trailing, f.indent, out);
      }
      append_spaces(out, f.indent);
      out.append(text_at(e.spelled_at, e.spelled_len));
      append_spaces(out, f.pad > e.spelled_points ? f.pad - e.spelled_points + 1 : 1);
      f.awaiting_newline = true;
      const size_t indent = f.indent;
      value(e.value, e.layout, indent, &e, f.depth + 1);  // may push a frame: f and e are not used after this
      return;
    }
    const rt::ValueList& items = pair_list(*f.node);
    if (f.next == items.size()) {
      for (const rt::Value& c : seq_closing_comments(*f.layout)) comment_line(c, f.indent + 2, out);
      append_spaces(out, f.indent);
      out.push_back(']');
      frames.pop_back();
      closed();
      return;
    }
    size_t i = f.next++;
    for (const rt::Value& c : item_comments(*f.layout, i, true)) comment_line(c, f.indent + 2, out);
    append_spaces(out, f.indent + 2);
    f.awaiting_newline = true;
    const size_t indent = f.indent + 2;
    value(&items[i], &item_layout(*f.layout, i), indent, nullptr, f.depth + 1);
  }

  void run() {
    while (!frames.empty()) step();
  }
};

// The output as a text value: its code points counted in one pass, which
// also looks for the lead byte of a surrogate's generalised UTF-8 (a comment
// or an integer's text may carry one); only then is the text scanned again.
rt::Value finished_text(TextBuffer&& s) {
  bool surrogate_lead = false;
  const size_t continuation = rt::speed::count_continuations(s.data(), s.size(), surrogate_lead);
  if (surrogate_lead) return rt::Value::text(std::string_view(s));
  return s.take_text(s.size() - continuation);
}

// The spans of a format as the memo for the next. Spans nest, so by where
// they begin (the longer first) those inside one follow it.
void remember(FormatMemo& memo, const rt::Value& text, std::vector<Span> made) {
  std::sort(made.begin(), made.end(), [](const Span& a, const Span& b) {
    return a.at != b.at ? a.at < b.at : a.length > b.length;
  });
  memo.text = text;
  memo.keep(std::move(made));
}

}  // namespace

// ---- Node shapes and layouts --------------------------------------------------------------

Form form_of_kind(const rt::Value& node, NodeKind kind) {
  switch (kind) {
    case NodeKind::Map: return Form::Map;
    case NodeKind::Seq: return Form::Seq;
    case NodeKind::Tagged: {
      if (is_array_tagged(node)) return Form::Array;
      Tag tag = tag_of(node);
      return tag == Tag::Annotated || tag == Tag::Extension ? Form::Prefix : Form::Scalar;
    }
    default: return Form::Scalar;
  }
}

Form form_of(const rt::Value& node) { return form_of_kind(node, node_kind(node)); }

const rt::ValueList& prefix_pair(const rt::Value& node) {
  const rt::Value& seq = rt::node::tag_content(node);
  if (!seq.is_list() || seq.items().size() < 2) rt::fail("expected list");
  const rt::ValueList& items = list_items(seq.items()[node_slot::kPayload]);
  if (items.size() < 2) rt::fail("index out of bounds");
  return items;
}

const rt::Value& no_layout() {
  static const rt::Value none;
  return none;
}

const rt::Value& f_fx_layout_kind(NodeKind k, const rt::Value& layout) {
  const rt::Value* kind_text = layout_kind(layout);
  if (!kind_text) return no_layout();
  std::string_view kind = kind_text->text_view();
  if (kind.size() != 3) return no_layout();
  const char* want = k == NodeKind::Map ? "map" : k == NodeKind::Seq ? "seq" : k == NodeKind::Tagged ? "tag" : nullptr;
  return want && std::memcmp(kind.data(), want, 3) == 0 ? layout : no_layout();
}

const rt::Value& f_fx_layout(const rt::Value& node, const rt::Value& layout) {
  if (!layout.is_list()) return no_layout();
  return f_fx_layout_kind(node_kind(node), layout);
}

namespace {

bool entry_key_is(const rt::Value& entry, const rt::Value& key) {
  if (!entry.is_list() || entry.items().size() <= entry_slot::kKey) return false;
  const rt::Value& k = entry.items()[entry_slot::kKey];
  if (!k.is_text()) return false;
  return k.same(key) || k.text_view() == key.text_view();
}

// f_fx_layout_pair for every pair: the entry layout at the pair's position
// when its key matches, else the first entry layout with the key.
void match_entries(const rt::ValueList& pairs, const rt::Value& map_layout, const rt::Value** out) {
  const rt::Value* none = &no_layout();
  for (size_t i = 0; i < pairs.size(); ++i) out[i] = none;
  if (map_layout.is_null()) return;
  const rt::ValueList& entries = map_entry_layouts(map_layout);
  std::optional<std::unordered_map<std::string_view, size_t>> first;  // made on the first miss in a long list
  for (size_t i = 0; i < pairs.size(); ++i) {
    const rt::Value& k = checked_key(pairs[i]);
    if (i < entries.size() && entry_key_is(entries[i], k)) {
      out[i] = &entries[i];
      continue;
    }
    if (entries.size() <= 16) {
      for (const rt::Value& e : entries) {
        if (entry_key_is(e, k)) {
          out[i] = &e;
          break;
        }
      }
      continue;
    }
    if (!first) {
      first.emplace();
      for (size_t j = entries.size(); j-- > 0;) {
        const rt::Value& e = entries[j];
        if (e.is_list() && e.items().size() > entry_slot::kKey && e.items()[entry_slot::kKey].is_text()) {
          (*first)[e.items()[entry_slot::kKey].text_view()] = j;
        }
      }
    }
    auto found = first->find(k.text_view());
    if (found != first->end()) out[i] = &entries[found->second];
  }
}

}  // namespace

void entry_layouts(const rt::Value& map, const rt::Value& map_layout, std::vector<const rt::Value*>& out) {
  const rt::ValueList& pairs = pair_list(map);
  out.resize(pairs.size());
  match_entries(pairs, map_layout, out.data());
}

void entry_layouts(const rt::Value& map, const rt::Value& map_layout, const rt::Value** out) {
  match_entries(pair_list(map), map_layout, out);
}

bool has_comments(const rt::Value& entry_layout) {
  if (entry_layout.is_null()) return false;
  if (!entry_comments(entry_layout).empty()) return true;
  return !entry_trailing(entry_layout).is_null();
}

bool one_line(const rt::Value& node, const rt::Value& layout, int depth, size_t& left, TextBuffer& out) {
  Line b{out, left};
  return line(node, layout, depth, false, b);
}

void check_node(const rt::Value& node, const rt::Value& layout, int depth) {
  const NodeKind kind = node_kind(node);
  check_node(node, kind, form_of_kind(node, kind), layout, depth, nullptr, 0);
}

void check_tree(const rt::Value& node, const rt::Value& layout, int depth) { Checker{}.run(node, layout, depth); }

// ---- The document ------------------------------------------------------------------------

rt::Value f_tx_format(const rt::Value& document) {
  const rt::ValueList& doc = list_items(document);
  if (doc.size() <= document_slot::kLeading) rt::fail("index out of bounds");
  const rt::Value& layout = document_root_layout(document);
  const rt::Value& node = document_root(document);
  const rt::Value& version = doc[document_slot::kVersion];
  const rt::Value& schema = doc[document_slot::kSchema];
  try {
    // When the header cannot fail it is written first, and the body after it.
    TextBuffer out;
    const bool header_first = version.is_text() && (schema.is_null() || schema.is_text());
    auto header = [&] {
      out.append("%tavrel ");
      out.append(rt::r_text(version).text_view());
      if (!schema.is_null() && !rt::r_text(schema).text_view().empty()) {
        out.push_back(' ');
        out.append(schema.text_view());
      }
    };
    if (header_first) {
      header();
      out.append("\n\n");
    }
    const size_t body = out.size();
    for (const rt::Value& c : document_leading(document)) comment_line(c, 0, out);
    Writer w{out, {}, {}, {}, {}, {}};
    FormatMemo& memo = thread_memo();
    if (header_first) w.memo = &memo;
    const NodeKind kind = node_kind(node);
    const Form form = form_of_kind(node, kind);
    if (form == Form::Map) {
      check_node(node, kind, form, layout, 0, nullptr, 0);
      w.push_pairs(node, f_fx_layout_kind(kind, layout), 0, false, 0);
      w.run();
    } else {
      w.value(&node, &layout, 0, nullptr, 0);
      w.run();
      out.push_back('\n');
    }
    if (header_first) {
      if (out.size() == body) out.pop_back();  // an empty body: the header and one line feed
      rt::Value text = finished_text(std::move(out));
      if (!w.made.empty()) remember(memo, text, std::move(w.made));
      return text;
    }
    if (version.is_null()) return finished_text(std::move(out));
    TextBuffer text_body = std::move(out);
    out.clear();
    header();
    out.append(text_body.empty() ? "\n" : "\n\n");
    out.append(text_body);
    return finished_text(std::move(out));
  } catch (const rt::ArgumentError&) {
    // The check walk's first failure wins over the writer's; a cancellation
    // or any other failure passes untouched.
    Checker{}.run(node, layout, 0);
    throw;
  } catch (const rt::ProgramError&) {
    Checker{}.run(node, layout, 0);
    throw;
  }
}

}  // namespace text
