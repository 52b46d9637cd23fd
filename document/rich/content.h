// The C++ forms of the rich-document content helpers that the view, the
// edits and the Markdown export share: run lists, run texts, character styles
// resolved through named styles and document defaults, lengths, figures,
// contents entries and note targets. The runtime-list forms of rich.h wrap
// these. Everything reads value nodes through nodes.h and changes nothing.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/kernel/kernel.h"
#include "document/rich/nodes.h"
#include "value/budget.h"

namespace velmar::rich {

// A resolved character style; the texts are "" for none.
struct RunStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  Value colour = empty_text();
  Value family = empty_text();
  Value size = empty_text();
};

// The seven-slot runtime list of a style, and back ("expected boolean",
// "expected text" for a malformed list).
Value style_list(const RunStyle& style);
RunStyle style_from_list(const Value& list);

// The root maps of one subject, looked up once.
struct Subject {
  const Value* node = nullptr;  // the subject map, annotations stripped
  const Value* styles = nullptr;
  const Value* fonts = nullptr;
  const Value* numbering = nullptr;
  const Value* notes = nullptr;
  const Value* resources = nullptr;
  const Value* defaults = nullptr;
  const Value* content = nullptr;
};
Subject subject_of(const Value& subject);

// f_vd_runs without copying: a text node is one run, a seq its items.
struct Runs {
  const Value* single = nullptr;
  const ValueList* items = nullptr;
  size_t size() const { return single ? 1 : (items ? items->size() : 0); }
  const Value& operator[](size_t i) const { return single ? *single : (*items)[i]; }
};
Runs runs_of(const Value& field);

Value run_text(const Value& run);    // f_vd_text
Value plain_text(const Runs& runs);  // f_vd_plain
inline Value plain_of(const Value& field) { return plain_text(runs_of(field)); }

// Style resolution (f_vd_style, f_vd_named_style, f_vd_resolved_style,
// f_vd_defaults). Named-style chains stop at the first repeated target.
RunStyle own_style(const Value& node, const RunStyle& inherited, const Subject& subject);
// f_vd_style of a node whose "format" value is given.
RunStyle format_style(const Value& format, const RunStyle& inherited, const Subject& subject);
RunStyle named_style(const Value& ref, const RunStyle& inherited, const Subject& subject,
                     std::vector<std::string_view> visited = {});
RunStyle resolved_style(const Value& node, const RunStyle& inherited, const Subject& subject);
RunStyle defaults_style(const Subject& subject);
// The style of a node whose "style" and "format" values are given, over the
// inherited one (f_vd_style over f_vd_named_style): `inherited` itself when
// neither can change it, else the style made in `made`.
const RunStyle& layered_style(const Value& style, const Value& format, const RunStyle& inherited,
                              const Subject& subject, std::optional<RunStyle>& made);

// f_vk_display, without a detour for the text of a text or int node.
inline Value display_text(const Value& n) {
  if ((is_kind(n, rt::node::NodeKind::Text) || is_kind(n, rt::node::NodeKind::Int)) && n.items().size() >= 2 &&
      rt::node::payload(n).is_text()) {
    return rt::node::payload(n);
  }
  return f_vk_display(n);
}

const Value& family_of(const Value& value, const Subject& subject);  // f_vd_family
// f_vd_size: a size of zero points or below counts as unset ("").
Value size_text(const Value& raw, const Value& inherited_size);
Value extent_points(const Value& extent, std::string_view name);  // f_vd_points
Value indent_value(const Value& block);                           // f_vd_indent_value
Value indent_of_format(const Value& format);                      // the same, from the block's format
const Value& identifier_of(const Value& raw);                     // f_vd_identifier
Value figure_view(const Value& block, const Subject& subject);    // f_vd_figure
bool table_safe(const Value& table);                              // f_vd_table_safe

// Visits the blocks of a block tree in document order, a block before the
// blocks inside it, on an explicit stack. visit(block, position, state,
// child_state) returns the blocks to go into next (nullptr for none), which
// are visited with child_state.
template <class State, class Visit>
void walk_blocks(const ValueList& blocks, State state, Visit visit) {
  struct Frame {
    const ValueList* blocks;
    State state;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&blocks, std::move(state), 0});
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    Frame& f = stack.back();
    if (f.next == f.blocks->size()) {
      stack.pop_back();
      continue;
    }
    size_t i = f.next++;
    State inner;
    const ValueList* children = visit((*f.blocks)[i], i, f.state, inner);
    if (children) stack.push_back(Frame{children, std::move(inner), 0});  // f is not used after this
  }
}

// f_vd_contents over the blocks of a seq node.
Value contents_entries(const ValueList& blocks, const ValueList& base, const Value& depth, const Value& max);

// The distinct note targets of a node's note runs in order of first
// appearance, with their positions for numbering.
struct NoteTargets {
  ValueList texts;
  size_t seen = 0;  // note references met, repeats included
  std::unordered_map<std::string_view, size_t> position;  // views into texts
  std::vector<const Value*> pending;                      // the collecting walk's stack
  void add(const Value& text);
  bool empty() const { return texts.empty(); }
  // 1-based number of a target, 0 when it is not among them.
  size_t number(const Value& text) const;
};
// Adds the targets of the note runs in a node, in document order: collecting
// the items of a sequence one after another collects the sequence.
void collect_note_targets(const Value& node, NoteTargets& targets);

// The entries of a root map by key (the first of each key), for many lookups.
class EntryIndex {
 public:
  explicit EntryIndex(const Value& map);
  const Value& get(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, const Value*> entries_;
};

// UTF-16 length of a text ("invalid Unicode scalar" for a lone surrogate).
int64_t utf16_length(const Value& text);

}  // namespace velmar::rich
