// The notation parser: one pass over the tokens with an explicit stack of
// frames, one per open container, and no recursion. Beside every value it
// builds a layout record (comments, written key order, table headers) that
// the formatter reads back. Failures are ProgramErrors at the code-point
// offset of the offending token.
//
// Depth is measured as the formatter measures it: the root map is at depth
// 0, the children of maps, sequences, table rows, annotated values and
// extensions one deeper. A container (a map, a sequence, a table, an
// extension or an annotated value) at depth 1024 or more fails "text depth
// limit", so every text that parses can also be formatted (and encoded).
//
// The result is read, never changed in place, so values that are equal by
// construction are one object (a table handing one out again freezes it, so
// that in-place operations refuse it): the empty lists, the null and boolean nodes
// and the layouts of plain sequences (immortal), and, within one result, the
// key nodes, the nodes of short strings, temporals and small integers (the
// lexer's), pairs, maps, sequences and rows made only of shared nodes, the
// entry records without comments, map layouts over such entries and
// repeated table row layouts. Placing a trailing comment makes a fresh
// record rather than writing into a shared one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "notation/chars.h"
#include "notation/layouts.h"
#include "notation/limits.h"
#include "notation/nodes.h"
#include "notation/parser.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

enum class FrameKind : uint8_t { Root, Map, Seq, Table, Ext };
enum class FrameState : uint8_t { Start, Value, Header, Row, Between };

struct KeyMark {
  std::string_view bytes;  // points into the key's text value, kept alive by the layout
  int64_t offset;
};

// One open container.
struct ParserFrame {
  // The state and after_value are written byte-wise on most tokens and read
  // on the next: a word of its own for each keeps them out of wider loads
  // merged with their neighbours (a load wider than the store before it
  // waits for that store to land).
  FrameKind kind;
  bool identifier_flag = true;
  int depth = 0;  // of the container's node
  alignas(8) FrameState state = FrameState::Start;
  alignas(8) bool after_value = false;
  int64_t end_line = 0;
  rt::ValueList annotations;
  rt::ValueList pending;  // comments
  rt::Value name;         // ext: the extension's name; root and map: the key being read
  // root and map
  rt::ValueList pairs, entry_layouts;
  std::vector<KeyMark> keys;
  // seq
  // item_layouts and item_comments stay empty while every item is plain (no
  // layout, no comments) and are filled in when one is not (fill_plain).
  rt::ValueList items, item_layouts, item_comments;
  // table (cells: the current row's pairs, each under its header)
  rt::ValueList headers, cells, cell_layouts, rows, row_layouts, row_comments;
  rt::ValueList header_nodes;  // the key node of each header, looked up once per table
  // Whether each entry of entry_layouts, and each layout of cell_layouts, is
  // a shared value (see KeyShare); a row's layout record when it is one.
  bool shared_entries = true;
  std::vector<uint8_t> shared_cells;
  rt::Value row_layout;
  // The size of the last map or sequence closed in this frame when it was
  // small: the next one here reserves that much at once, as documents tend
  // to repeat their shapes (a bound keeps a wrong guess cheap).
  size_t size_hint = 0;

  // The depth of a value stored in this frame (in a table, below the row map).
  int child_depth() const { return depth + (kind == FrameKind::Table ? 2 : 1); }
};

using rt::node::NodeKind;

// Layout records that are the same wherever they occur, made once per
// process (immortal): the layout record of a sequence of up to kPlainSeqs - 1 items that have no layout and no
// comments, ["seq", [null...], [[]...], [], null].
constexpr size_t kPlainSeqs = 17;

struct SharedValues {
  rt::Value plain_seqs[kPlainSeqs];
  SharedValues() {
    for (size_t n = 0; n < kPlainSeqs; ++n) {
      rt::ValueList layouts(n), comments(n, empty_list());
      plain_seqs[n] = make_seq_layout(list_from(layouts), list_from(comments), empty_list(), rt::Value());
    }
    for (const rt::Value& v : plain_seqs) rt::make_immortal(v);
  }
};

const SharedValues& shared_values() {
  static const SharedValues shared;
  return shared;
}

// Whether a sequence's items have no layout and no comments.
bool plain_items(const rt::ValueList& layouts, const rt::ValueList& comments) {
  for (const rt::Value& l : layouts) {
    if (!l.is_null()) return false;
  }
  for (const rt::Value& c : comments) {
    if (!c.items().empty()) return false;
  }
  return true;
}

bool starts_value(TokenKind k) {
  switch (k) {
    case TokenKind::Word: case TokenKind::String: case TokenKind::Int: case TokenKind::Decimal:
    case TokenKind::Float: case TokenKind::Temporal: case TokenKind::Symbol: case TokenKind::At:
    case TokenKind::Arrow: case TokenKind::Hash: case TokenKind::Tilde: case TokenKind::Bang:
    case TokenKind::Caret: case TokenKind::LBrace: case TokenKind::LBracket:
      return true;
    default: return false;
  }
}

// Per key text of one parse (keys are interned, so each spelling is mostly
// one object): its ["text", key] node and the layout record of an entry
// without comments, [key, layout, [], null], for the last layout seen under
// the key when that layout is itself shared (null, a plain sequence's, or a
// shared map layout). A slot holds its key and layout, so while the slot
// keeps them no other value can have their addresses.
struct KeyShare {
  const rt::Object* key = nullptr;
  const rt::Object* layout = nullptr;
  rt::Value node, entry;
};
// Two slots per set, the one used less recently replaced, so that two keys
// of one map or row that meet in a set do not push each other out on every
// record.
struct KeySet {
  KeyShare ways[2];
  uint8_t recent = 0;
};

// A map layout whose entries are all shared records, by their addresses.
constexpr size_t kSharedMapEntries = 8;
struct MapShare {
  size_t count = 0;
  const rt::Object* entries[kSharedMapEntries] = {};
  rt::Value layout;
};

// Nodes made only of nodes that the parse shares already are shared in
// turn, by the addresses of their parts: a map pair [key, value] whose value
// is shared, and a map or sequence node of up to kSharedParts shared items.
// A node counts as shared when something besides its holder keeps it (one
// of the parse's tables, or the process: immortal); that choice only decides
// what is worth keeping, for equal parts make equal nodes either way. An
// entry keeps its node and so its parts, so no other value can have their
// addresses while it stays.
constexpr size_t kSharedParts = 8;
struct PairShare {
  const rt::Object* key = nullptr;
  const rt::Object* value = nullptr;
  rt::Value pair;
};
struct NodeShare {
  rt::node::NodeKind kind = rt::node::NodeKind::Null;
  size_t count = 0;
  const rt::Object* parts[kSharedParts] = {};
  rt::Value node;
};

bool held_elsewhere(const rt::Value& v) { return rt::is_shared(v); }

// A table size for the text's length: a power of two from 16 to `most`, so
// that a short text sets up little.
size_t share_size(size_t text_bytes, size_t bytes_per_slot, size_t most) {
  size_t n = 16;
  while (n < most && n * bytes_per_slot < text_bytes) n *= 2;
  return n;
}

// A closed container's node and layout; `shared` when the layout is a
// shared value that an entry record may hold for many entries.
struct Closed {
  rt::Value node, layout;
  bool shared = false;
};

struct Parser {
  TokenStream ts;
  std::array<KeySet, 64> shared_keys;

  std::array<MapShare, 64> shared_maps;
  std::vector<PairShare> shared_pairs;  // sized when the parse starts
  std::vector<NodeShare> shared_nodes;

  // [key, value], the same pair for the same key node and shared value.
  rt::Value pair_of(const rt::Value& key, rt::Value value) {
    if (!held_elsewhere(value)) return list_of(key, std::move(value));
    uint64_t h = mix_addresses(mix_addresses(0, key.object()), value.object());
    PairShare& s = shared_pairs[(h >> 32) & (shared_pairs.size() - 1)];
    if (s.key != key.object() || s.value != value.object()) {
      s.key = key.object();
      s.value = value.object();
      s.pair = list_of(key, std::move(value));
    } else {
      rt::freeze(s.pair);
    }
    return s.pair;
  }

  // [kind, [items...]] taking over the items; the same node for the same
  // shared items.
  rt::Value container_node(NodeKind kind, rt::ValueList& items) {
    bool shareable = items.size() <= kSharedParts;
    for (size_t i = 0; shareable && i < items.size(); ++i) shareable = held_elsewhere(items[i]);
    if (!shareable) return list_of(kind_name(kind), list_from(items));
    uint64_t h = items.size() * 2 + (kind == NodeKind::Map);
    for (const rt::Value& v : items) h = mix_addresses(h, v.object());
    NodeShare& s = shared_nodes[(h >> 32) & (shared_nodes.size() - 1)];
    bool same = s.kind == kind && s.count == items.size() && !s.node.is_null();
    for (size_t i = 0; same && i < items.size(); ++i) same = s.parts[i] == items[i].object();
    if (same) {
      items.clear();
      rt::freeze(s.node);
      return s.node;
    }
    s.kind = kind;
    s.count = items.size();
    for (size_t i = 0; i < items.size(); ++i) s.parts[i] = items[i].object();
    s.node = list_of(kind_name(kind), list_from(items));
    return s.node;
  }

  // A running hash of object addresses, whose upper half is well mixed.
  static uint64_t mix_addresses(uint64_t h, const rt::Object* object) {
    return (h ^ reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ULL;
  }

  KeyShare& key_share(const rt::Value& key) {
    KeySet& set = shared_keys[(mix_addresses(0, key.object()) >> 32) & (shared_keys.size() - 1)];
    for (uint8_t w = 0; w < 2; ++w) {
      if (set.ways[w].key == key.object()) {
        set.recent = w;
        rt::freeze(set.ways[w].node);
        return set.ways[w];
      }
    }
    set.recent ^= 1;
    KeyShare& s = set.ways[set.recent];
    s.key = key.object();
    s.node = text_node(key);
    s.entry = rt::Value();
    return s;
  }

  // The shared record [key, layout, [], null] for a shared layout.
  const rt::Value& shared_entry(const rt::Value& key, const rt::Value& layout) {
    return shared_entry(key_share(key), key, layout);
  }
  // The same, for the key's slot from key_share(key) with no probe between.
  static const rt::Value& shared_entry(KeyShare& s, const rt::Value& key, const rt::Value& layout) {
    if (s.entry.is_null() || s.layout != layout.object()) {
      s.entry = make_entry_layout(key, layout, empty_list(), rt::Value());
      s.layout = layout.object();
    } else {
      rt::freeze(s.entry);
    }
    return s.entry;
  }

  // ["map", entries, [], true] over entries that are all shared records:
  // one record for every map with the same entries.
  rt::Value shared_map_layout(rt::ValueList& entries) {
    uint64_t h = entries.size();
    for (const rt::Value& e : entries) h = mix_addresses(h, e.object());
    MapShare& s = shared_maps[(h >> 32) & (shared_maps.size() - 1)];
    bool same = s.count == entries.size() && !s.layout.is_null();
    for (size_t i = 0; same && i < entries.size(); ++i) same = s.entries[i] == entries[i].object();
    if (same) {
      entries.clear();
      rt::freeze(s.layout);
      return s.layout;
    }
    s.count = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) s.entries[i] = entries[i].object();
    s.layout = make_map_layout(list_from(entries), empty_list(), true);
    return s.layout;
  }

  // frames[0, open) are the open containers; the frames above are closed
  // ones kept for reuse, so that their buffers are allocated once.
  std::vector<ParserFrame> frames;
  size_t open = 0;

  ParserFrame& top() { return frames[open - 1]; }
  void pop() { --open; }

  [[noreturn]] void fail(std::string_view message, const Token& at) { parse_fail(ts, message, at.offset); }

  // f_tx_key: the text of a key or table header token.
  rt::Value key(const Token& t) {
    if (t.kind == TokenKind::String) return t.value;
    if (t.kind != TokenKind::Word) fail("expected text key", t);
    if (f_tx_reserved(t.value.text_view())) fail("reserved bare key", t);
    return t.value;
  }

  void push(FrameKind kind, int depth, bool identifier_flag) {
    if (open == frames.size()) frames.emplace_back();
    ParserFrame& f = frames[open++];
    f.kind = kind;
    f.state = FrameState::Start;
    f.after_value = false;
    f.identifier_flag = identifier_flag;
    f.depth = depth;
    f.end_line = 0;
    f.name = rt::Value();
    f.keys.clear();
    f.shared_entries = true;
    f.shared_cells.clear();
    f.row_layout = rt::Value();
    // A frame closes with its lists moved out or cleared; a failed parse
    // never reuses one. Clearing keeps the fresh state certain all the same.
    for (rt::ValueList* list : {&f.annotations, &f.pending, &f.pairs, &f.entry_layouts, &f.items, &f.item_layouts,
                                &f.item_comments, &f.headers, &f.header_nodes, &f.cells, &f.cell_layouts, &f.rows,
                                &f.row_layouts, &f.row_comments}) {
      if (!list->empty()) list->clear();
    }
    if (f.size_hint > rt::ValueList::kInline) {
      if (kind == FrameKind::Map) {
        f.pairs.reserve(f.size_hint);
        f.entry_layouts.reserve(f.size_hint);
      } else if (kind == FrameKind::Seq) {
        f.items.reserve(f.size_hint);
        f.item_layouts.reserve(f.size_hint);
        f.item_comments.reserve(f.size_hint);
      }
    }
  }

  // The depth of a container about to open in the top frame.
  int opening_depth(const Token& t) {
    const ParserFrame& f = top();
    int depth = f.child_depth() + (f.annotations.empty() ? 0 : 1);
    if (depth >= kParseDepthLimit) fail("text depth limit", t);
    return depth;
  }

  void annotate(rt::Value annotation, const Token& t) {
    ParserFrame& f = top();
    if (f.annotations.empty() && f.child_depth() >= kParseDepthLimit) fail("text depth limit", t);
    f.annotations.push_back(std::move(annotation));
  }

  // f_tx_unique: "duplicate map key" at the key that comes second in the
  // stable order of key bytes.
  void unique(const ParserFrame& f) {
    const auto& keys = f.keys;
    bool duplicate = false;
    if (keys.size() <= 16) {
      for (size_t i = 0; i < keys.size() && !duplicate; ++i) {
        for (size_t j = i + 1; j < keys.size(); ++j) {
          if (keys[i].bytes == keys[j].bytes) {
            duplicate = true;
            break;
          }
        }
      }
    } else {
      std::unordered_set<std::string_view> seen;
      seen.reserve(keys.size());
      for (const KeyMark& k : keys) {
        if (!seen.insert(k.bytes).second) {
          duplicate = true;
          break;
        }
      }
    }
    if (!duplicate) return;
    std::vector<KeyMark> sorted = keys;
    std::stable_sort(sorted.begin(), sorted.end(), [](const KeyMark& a, const KeyMark& b) { return a.bytes < b.bytes; });
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i].bytes == sorted[i - 1].bytes) parse_fail(ts, "duplicate map key", sorted[i].offset);
    }
  }

  // Adds a comment to a list of comments, which is the shared empty list
  // when it has none yet.
  static void add_comment(rt::Value& comments, const rt::Value& comment) {
    if (comments.items().empty()) {
      comments = list_of(comment);
    } else {
      comments.items().push_back(comment);
    }
  }

  void place_comment(ParserFrame& f, const Token& t) {
    if (f.after_value && t.line == f.end_line) {
      if ((f.kind == FrameKind::Root || f.kind == FrameKind::Map) && !f.entry_layouts.empty()) {
        // The entry's record may be a shared one: it is made again.
        rt::Value& entry = f.entry_layouts.back();
        const rt::ValueList& e = entry.items();
        if (e[entry_slot::kTrailing].is_null()) {
          entry = make_entry_layout(e[entry_slot::kKey], e[entry_slot::kValueLayout], e[entry_slot::kComments], t.value);
          f.shared_entries = false;
          return;
        }
      } else if (f.kind == FrameKind::Seq && !f.items.empty()) {
        fill_plain(f.item_layouts, f.item_comments, f.items.size());
        add_comment(f.item_comments.back(), t.value);
        return;
      } else if (f.kind == FrameKind::Table && !f.row_comments.empty()) {
        add_comment(f.row_comments.back(), t.value);
        return;
      }
    }
    f.pending.push_back(t.value);
  }

  void finish_row(ParserFrame& f, const Token& ended_by) {
    if (f.cells.size() != f.headers.size()) fail("wrong table cell count", ended_by);
    f.rows.emplace_back(container_node(NodeKind::Map, f.cells));
    // A row whose cells' layouts are all shared has the same entry records as
    // the row before it when those layouts are the same: its record is reused.
    bool shared = std::all_of(f.shared_cells.begin(), f.shared_cells.end(), [](uint8_t c) { return c != 0; });
    if (shared && !f.row_layout.is_null()) {
      const rt::ValueList& last = f.row_layout.items()[map_layout_slot::kEntries].items();
      for (size_t i = 0; shared && i < f.cell_layouts.size(); ++i) {
        shared = last[i].items()[entry_slot::kValueLayout].object() == f.cell_layouts[i].object();
      }
      if (shared) {
        rt::freeze(f.row_layout);
        f.row_layouts.emplace_back(f.row_layout);
        f.cell_layouts.clear();
        f.shared_cells.clear();
        f.row_comments.emplace_back(list_from(f.pending));
        f.state = FrameState::Between;
        return;
      }
      shared = true;
    }
    rt::Value entries = rt::Value::list();
    rt::ValueList& entry_items = entries.items();
    entry_items.reserve(f.cell_layouts.size());
    for (size_t i = 0; i < f.cell_layouts.size(); ++i) {
      if (f.shared_cells[i]) {
        entry_items.emplace_back(shared_entry(f.headers[i], f.cell_layouts[i]));
      } else {
        entry_items.emplace_back(make_entry_layout(f.headers[i], std::move(f.cell_layouts[i]), empty_list(), rt::Value()));
      }
    }
    f.cell_layouts.clear();
    f.shared_cells.clear();
    rt::Value layout = make_map_layout(std::move(entries), empty_list(), false);
    if (shared) f.row_layout = layout;
    f.row_layouts.emplace_back(std::move(layout));
    f.row_comments.emplace_back(list_from(f.pending));
    f.state = FrameState::Between;
  }

  // A finished value: wrapped by the frame's annotations, turned into an
  // extension by an ext frame (which then closes), else stored.
  void finish(rt::Value node, rt::Value layout, int64_t end_line, bool shared = true) {
    for (;;) {
      ParserFrame& f = top();
      if (!f.annotations.empty()) {
        shared = false;
        node = tagged(rt::node::kTagAnnotated,
                      list_of(kind_name(NodeKind::Seq), list_of(seq_node(f.annotations), std::move(node))));
        layout = make_tag_layout(std::move(layout));
        f.annotations.clear();
      }
      if (f.kind == FrameKind::Ext) {
        node = tagged(rt::node::kTagExtension,
                      list_of(kind_name(NodeKind::Seq), list_of(text_node(f.name), std::move(node))));
        layout = make_tag_layout(std::move(layout));
        shared = false;
        pop();
        continue;
      }
      switch (f.kind) {
        case FrameKind::Root:
        case FrameKind::Map: {
          KeyShare& slot = key_share(f.name);
          f.pairs.emplace_back(pair_of(slot.node, std::move(node)));
          if (shared && f.pending.empty()) {
            f.entry_layouts.emplace_back(shared_entry(slot, f.name, layout));
          } else {
            f.entry_layouts.emplace_back(list_of(f.name, std::move(layout), list_from(f.pending), rt::Value()));
            f.shared_entries = false;
          }
          f.state = FrameState::Start;
          break;
        }
        case FrameKind::Seq:
          f.items.emplace_back(std::move(node));
          if (!layout.is_null() || !f.pending.empty() || !f.item_layouts.empty()) {
            fill_plain(f.item_layouts, f.item_comments, f.items.size() - 1);
            f.item_layouts.emplace_back(std::move(layout));
            f.item_comments.emplace_back(list_from(f.pending));
          }
          f.state = FrameState::Start;
          break;
        default:  // table: each cell is stored as its row's pair under its header
          if (f.cells.size() < f.headers.size()) {
            if (f.cells.empty()) f.cells.reserve(f.headers.size());
            f.cells.emplace_back(pair_of(f.header_nodes[f.cells.size()], std::move(node)));
          } else {
            f.cells.emplace_back(std::move(node));  // one cell too many: the row fails where it ends
          }
          f.cell_layouts.emplace_back(std::move(layout));
          f.shared_cells.push_back(shared);
          f.state = FrameState::Row;
          break;
      }
      f.after_value = true;
      f.end_line = end_line;
      return;
    }
  }

  static size_t small_size(size_t n) { return n <= 16 ? n : 0; }

  // Closes a root or map frame.
  Closed close_map(ParserFrame& f) {
    unique(f);
    f.size_hint = small_size(f.pairs.size());
    rt::Value node = container_node(NodeKind::Map, f.pairs);
    if (f.shared_entries && f.pending.empty() && f.entry_layouts.size() <= kSharedMapEntries) {
      return {std::move(node), shared_map_layout(f.entry_layouts), true};
    }
    rt::Value layout = make_map_layout(list_from(f.entry_layouts), list_from(f.pending), true);
    return {std::move(node), std::move(layout)};
  }

  // Completes the layouts and comments of plain items up to `count` items.
  static void fill_plain(rt::ValueList& layouts, rt::ValueList& comments, size_t count) {
    while (layouts.size() < count) {
      layouts.emplace_back();
      comments.emplace_back(empty_list());
    }
  }

  Closed close_seq(ParserFrame& f, rt::ValueList& nodes, rt::ValueList& layouts, rt::ValueList& comments,
                   rt::Value headers) {
    const size_t count = nodes.size();
    rt::Value node = container_node(NodeKind::Seq, nodes);
    if (headers.is_null() && f.pending.empty() && count < kPlainSeqs && plain_items(layouts, comments)) {
      const rt::Value& layout = shared_values().plain_seqs[count];
      layouts.clear();
      comments.clear();
      return {std::move(node), layout, true};
    }
    fill_plain(layouts, comments, count);
    rt::Value layout = make_seq_layout(list_from(layouts), list_from(comments), list_from(f.pending), std::move(headers));
    return {std::move(node), std::move(layout)};
  }

  void structural(ParserFrame& f, const Token& t) {
    switch (f.kind) {
      case FrameKind::Root:
      case FrameKind::Map:
        if (t.kind == TokenKind::Eof || t.kind == TokenKind::RBrace) {
          if ((f.kind == FrameKind::Root) != (t.kind == TokenKind::Eof)) fail("unclosed or unmatched map", t);
          return;  // closed by the caller
        }
        if (f.after_value) fail("map pairs need separator", t);
        f.name = key(t);
        f.keys.push_back({f.name.text_view(), t.offset});
        f.state = FrameState::Value;
        advance(ts);
        return;
      case FrameKind::Seq:
        if (f.after_value) fail("sequence items need separator", t);
        f.state = FrameState::Value;
        return;
      default:  // table
        if (f.state == FrameState::Header) {
          if (t.kind == TokenKind::RBracket) {
            f.state = FrameState::Between;
            return;
          }
          rt::Value header = key(t);
          for (const rt::Value& h : f.headers) {
            if (h.text_view() == header.text_view()) fail("duplicate table header", t);
          }
          f.header_nodes.push_back(key_share(header).node);
          f.headers.push_back(std::move(header));
          advance(ts);
          return;
        }
        if (f.state == FrameState::Row) {
          if (t.kind == TokenKind::RBracket) {
            finish_row(f, t);
            return;
          }
          if (t.kind == TokenKind::Bar) fail("table rows need separator", t);
          f.state = FrameState::Value;
          return;
        }
        if (t.kind != TokenKind::Bar) fail("expected table row", t);
        advance(ts);
        f.state = FrameState::Row;
        return;
    }
  }

  void value(const Token& t) {
    ParserFrame& f = top();
    switch (t.kind) {
      case TokenKind::Word: {
        std::string_view w = t.value.text_view();
        if (!f_tx_reserved(w)) {
          annotate(tagged(rt::node::kTagSymbol, text_node(t.value)), t);
          advance(ts);
          return;
        }
        rt::Value node;
        if (w == "null") {
          node = rt::node::shared_null();
        } else if (w == "true" || w == "false") {
          node = rt::node::shared_boolean(w == "true");
        } else {
          node = rt::node::float_bits("f16", w == "nan" ? "7e00" : w == "inf" ? "7c00" : "fc00");
        }
        int64_t end_line = t.end_line;
        advance(ts);
        finish(std::move(node), rt::Value(), end_line);
        return;
      }
      case TokenKind::At:
        if (f.identifier_flag && starts_value(peek(ts).kind)) {
          annotate(tagged(rt::node::kTagIdentifier, text_node(t.value)), t);
          advance(ts);
          return;
        }
        scalar(tagged(rt::node::kTagIdentifier, text_node(t.value)), t.end_line);
        return;
      case TokenKind::LBrace: {
        int depth = opening_depth(t);
        advance(ts);
        push(FrameKind::Map, depth, true);
        return;
      }
      case TokenKind::Bang: {
        int depth = opening_depth(t);
        rt::Value name = t.value;
        bool flag = f.identifier_flag;
        advance(ts);
        push(FrameKind::Ext, depth, flag);
        top().name = std::move(name);
        return;
      }
      case TokenKind::LBracket: {
        int depth = opening_depth(t);
        advance(ts);
        rt::ValueList comments;
        while (ts.current.kind == TokenKind::Sep || ts.current.kind == TokenKind::Comment) {
          if (ts.current.kind == TokenKind::Comment) comments.push_back(ts.current.value);
          advance(ts);
        }
        if (ts.current.kind == TokenKind::Bar) {
          advance(ts);
          push(FrameKind::Table, depth, false);
          top().state = FrameState::Header;
        } else {
          push(FrameKind::Seq, depth, true);
          top().pending.swap(comments);
        }
        return;
      }
      case TokenKind::Caret: {
        int64_t end_line = t.end_line;
        rt::Value node = f_tx_array(ts);
        finish(std::move(node), rt::Value(), end_line);
        return;
      }
      case TokenKind::Arrow: {
        advance(ts);
        const Token& target = ts.current;
        if (target.kind != TokenKind::At) fail("reference needs identifier", target);
        scalar(tagged(rt::node::kTagReference, text_node(target.value)), target.end_line);
        return;
      }
      // The token's values are taken over: the next token replaces them.
      case TokenKind::String:
        scalar(t.node.is_null() ? text_node(std::move(ts.current.value)) : std::move(ts.current.node), t.end_line);
        return;
      case TokenKind::Symbol:
        scalar(tagged(rt::node::kTagSymbol, text_node(t.value)), t.end_line);
        return;
      case TokenKind::Int: case TokenKind::Decimal: case TokenKind::Float: case TokenKind::Temporal:
      case TokenKind::Hash: case TokenKind::Tilde:
        scalar(std::move(ts.current.value), t.end_line);
        return;
      default:
        fail("expected value", t);
    }
  }

  void scalar(rt::Value node, int64_t end_line) {
    advance(ts);
    finish(std::move(node), rt::Value(), end_line);
  }

  rt::Value run(const rt::Value& text) {
    lex_start(ts.lexer, text);
    shared_pairs.resize(share_size(ts.lexer.src.size(), 256, 4096));
    shared_nodes.resize(share_size(ts.lexer.src.size(), 1024, 2048));
    InternTable interned;
    ts.lexer.interned = &interned;
    lex_next(ts.lexer, ts.current);
    rt::ValueList leading;
    auto skip = [&] {
      while (ts.current.kind == TokenKind::Sep || ts.current.kind == TokenKind::Comment) {
        if (ts.current.kind == TokenKind::Comment) leading.push_back(ts.current.value);
        advance(ts);
      }
    };
    rt::Value version, schema;
    skip();
    if (ts.current.kind == TokenKind::Percent) {
      if (ts.current.value.text_view() != "tavrel") fail("invalid header", ts.current);
      advance(ts);
      if (ts.current.kind != TokenKind::Int) fail("header needs version", ts.current);
      version = rt::node::payload(ts.current.value);
      advance(ts);
      if (ts.current.kind == TokenKind::Word) {
        schema = ts.current.value;
        advance(ts);
      }
      if (ts.current.kind != TokenKind::Sep && ts.current.kind != TokenKind::Eof) {
        fail("header needs separator", ts.current);
      }
    }
    skip();
    push(FrameKind::Root, 0, true);

    for (;;) {
      ParserFrame& f = top();
      const Token& t = ts.current;
      if (f.kind == FrameKind::Ext || f.state == FrameState::Value) {
        value(t);
        continue;
      }
      if (t.kind == TokenKind::Sep || t.kind == TokenKind::Comment) {
        if (f.kind == FrameKind::Table) {
          if (f.state == FrameState::Header) {
            f.state = FrameState::Between;
          } else if (f.state == FrameState::Row) {
            finish_row(f, t);
            f.after_value = true;
          }
        }
        if (t.kind == TokenKind::Comment) place_comment(f, t);
        f.after_value = false;
        advance(ts);
        continue;
      }
      if ((f.kind == FrameKind::Root || f.kind == FrameKind::Map) &&
          (t.kind == TokenKind::Eof || t.kind == TokenKind::RBrace)) {
        structural(f, t);  // checks which close this is
        Closed closed = close_map(f);
        if (f.kind == FrameKind::Root) {
          return make_document(version, schema, std::move(closed.node), std::move(closed.layout), list_from(leading));
        }
        int64_t end_line = t.end_line;
        pop();
        advance(ts);
        finish(std::move(closed.node), std::move(closed.layout), end_line, closed.shared);
        continue;
      }
      if (f.kind == FrameKind::Seq && t.kind == TokenKind::RBracket) {
        f.size_hint = small_size(f.items.size());
        Closed closed = close_seq(f, f.items, f.item_layouts, f.item_comments, rt::Value());
        int64_t end_line = t.end_line;
        pop();
        advance(ts);
        finish(std::move(closed.node), std::move(closed.layout), end_line, closed.shared);
        continue;
      }
      if (f.kind == FrameKind::Table && f.state == FrameState::Between && t.kind == TokenKind::RBracket) {
        rt::Value headers = list_from(f.headers);
        Closed closed = close_seq(f, f.rows, f.row_layouts, f.row_comments, std::move(headers));
        int64_t end_line = t.end_line;
        pop();
        advance(ts);
        finish(std::move(closed.node), std::move(closed.layout), end_line, closed.shared);
        continue;
      }
      structural(f, t);
    }
  }
};

}  // namespace

void advance(TokenStream& ts) {
  if (ts.has_ahead) {
    std::swap(ts.current, ts.ahead);
    ts.has_ahead = false;
    return;
  }
  lex_next(ts.lexer, ts.current);
}

const Token& peek(TokenStream& ts) {
  if (!ts.has_ahead) {
    lex_next(ts.lexer, ts.ahead);
    ts.has_ahead = true;
  }
  return ts.ahead;
}

void parse_fail(TokenStream& ts, std::string_view message, int64_t offset) {
  Token rest;
  if (ts.has_ahead) rest.kind = ts.ahead.kind;
  if (!(ts.has_ahead && rest.kind == TokenKind::Eof) && ts.current.kind != TokenKind::Eof) {
    do {
      lex_next(ts.lexer, rest);
    } while (rest.kind != TokenKind::Eof);
  }
  rt::fail_at(message, offset);
}

rt::Value f_tx_parse(const rt::Value& text) {
  Parser parser;
  return parser.run(text);
}

rt::Value parse(std::string_view utf8) { return f_tx_parse(rt::Value::text(utf8)); }

}  // namespace text
