// The document view: one rich-document subject projected into plain lists
// (DocumentView, NoteView, BlockView, RunView) with styles flattened into
// every run, list labels, note numbers and lengths resolved, and the edit
// path of every block's text. One view costs one walk of the body plus one
// walk for the note targets: the document defaults and the note targets are
// computed once per view, never per block or per run. Block trees are
// walked on an explicit stack; each block's own parts are computed on the
// way down and its labels, figure and contents on the way up, in the order
// of a recursive walk. The edit commands seek their block with the same
// walk in a checking mode that builds no lists but that block's view.
//
// A view built over the one before it takes that view's top-level block
// views wherever the block at the same position is the same value, the
// subject's styles, fonts, numbering, notes, resources and defaults are the
// same values, and the earlier block met no note reference and held no
// contents block (the only reads that reach beyond a block). Such a view is
// equal to a fresh one; a keystroke then builds one block view, not all.
#include "document/records/generated/values.h"
#include "document/rich/view.h"

#include <string>
#include <unordered_map>

#include "document/kernel/kernel.h"
#include "document/rich/content.h"
#include "document/rich/rich.h"
#include "document/rich/spelling/rebuild.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::rich {

namespace node = rt::node;
using node::NodeKind;

namespace {

struct Constants {
  const Value& empty = empty_text();
  const Value& content = constant("content");
  const Value& name = constant("name");
  const Value& children = constant("children");
  const Value& notes = constant("notes");
  const Value& preserved = constant("[preserved content]");
  const Value& bullet = constant("\u2022");
  // Shared immortal lists for the empty and the default slots of views;
  // views are read, never changed, by their readers.
  const Value none = immortal(Value::list());
  const Value unit_span = immortal(Value::list({Value::native(1), Value::native(1)}));

  static Value immortal(Value v) {
    rt::make_immortal(v);
    return v;
  }
};

const Constants& k() {
  static const Constants constants;
  return constants;
}

// The immortal texts "0" to "9999", built once: the steps of the edit paths
// of every view.
const ValueList& shared_index_texts() {
  static const ValueList* texts = [] {
    auto* t = new ValueList();
    t->reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      Value v = Value::text(std::to_string(i));
      rt::make_immortal(v);
      t->push_back(std::move(v));
    }
    return t;
  }();
  return *texts;
}

// A fresh list with room for `capacity` items, filled in place through its
// items(): a view's lists are built where they stay.
Value list_with_room(size_t capacity) {
  Value list = Value::list();
  list.items().reserve(capacity);
  return list;
}

bool editable_kind(std::string_view kind) {
  return same_text(kind, "paragraph") || same_text(kind, "section") || same_text(kind, "table-cell") ||
         same_text(kind, "table-header") || same_text(kind, "list-item") || same_text(kind, "caption") ||
         same_text(kind, "term") || same_text(kind, "definition");
}

// The top-level block views a body walk may take from an earlier view.
struct Reuse {
  const ValueList* blocks = nullptr;  // the earlier body's blocks
  const ValueList* views = nullptr;   // their views, one each
  std::string_view reusable;          // '1' where a view read nothing beyond its block

  const Value* view_for(size_t i, const Value& block) const {
    if (!blocks || i >= blocks->size() || i >= views->size() || i >= reusable.size()) return nullptr;
    if (reusable[i] != '1' || !(*blocks)[i].same(block)) return nullptr;
    return &(*views)[i];
  }
};

// A walk that looks for one block: the positions below the body and the
// text field of the block path it must match. Set `found` to its view.
struct Seek {
  std::vector<int64_t> positions;  // i0, i1, ... of [key, "content", i0, "children", i1, ..., field]
  std::string field;
  const Value* path = nullptr;  // the block path itself
  bool matchable = false;
  Value found;
};

// The keys a block view reads, in one pass.
enum BlockKey {
  kKeyBlock,
  kKeyStyle,
  kKeyFormat,
  kKeyContent,
  kKeyName,
  kKeyChildren,
  kKeyNumbering,
  kKeySpan,
  kKeyDepth,
  kBlockKeys
};
const KeySet& block_keys() {
  static const KeySet keys{"block", "style", "format", "content", "name", "children", "numbering", "span", "depth"};
  return keys;
}

// One block under way.
struct BlockFrame {
  const Value* block = nullptr;
  const Value* fields[kBlockKeys];
  bool build = false;    // its view is built
  bool target = false;   // it is the block a seek looks for
  bool on_path = false;  // a seek's positions lead through it
  size_t level = 0;      // nesting below the body (or a note)
  size_t steps = 0;      // the steps it added to the walk's path
  int64_t depth = 0;
  RunStyle style;
  Value kind;
  const Value* field_name = nullptr;
  const Value* field = nullptr;
  bool plain = false;
  Value runs;
  const ValueList* children = nullptr;
  size_t next = 0;
  ValueList child_views;
};

// What one view shares across all its blocks. A walk either builds the
// view or, seeking one block, only makes the reads and checks of building
// it (so it fails exactly where building would) and builds that block alone.
struct ViewContext {
  const Constants& K = k();
  Value key;
  Subject subject;
  RunStyle defaults;
  Seek* seek = nullptr;
  ValueList index_texts;
  // The note targets of the body, collected block by block just before the
  // walk reaches each block (so that a block's note runs find their numbers
  // while its nodes are still in the cache). Collecting cannot fail, so
  // doing it early changes no failure.
  NoteTargets notes;
  bool collect_notes = false;
  // The body walk's reuse of an earlier view, and what it tells the next
  // one: '1' for each top-level block whose view read nothing beyond it.
  const Reuse* reuse = nullptr;
  std::string reusable;
  size_t contents_built = 0;

  // The block walk's frames and path, kept for the walks of one view one
  // after another (a walk never starts inside another).
  std::vector<BlockFrame> frames;
  ValueList path_steps;
  rt::Budget work = rt::Budget::unbounded();  // one step a block and a run

  // The decimal text of a position in a block sequence: a shared constant
  // for the first ten thousand, made once per view beyond.
  const Value& index_text(size_t i) {
    const ValueList& shared = shared_index_texts();
    if (i < shared.size()) return shared[i];
    size_t beyond = i - shared.size();
    while (index_texts.size() <= beyond) {
      index_texts.push_back(Value::text(std::to_string(shared.size() + index_texts.size())));
    }
    return index_texts[beyond];
  }
};

const Value& differs_from(const Value& value, const Value& base, const Constants& K) {
  return value.same(base) || same_text(value.text_view(), base.text_view()) ? K.empty : value;
}

// The keys a run view reads, in one pass.
enum RunKey { kRunKind, kRunTextKey, kRunStyle, kRunFormat, kRunContent, kRunTo, kRunKeys };
const KeySet& run_keys() {
  static const KeySet keys{"kind", "text", "style", "format", "content", "to"};
  return keys;
}

// A plain text run: a text node, or an unannotated text-run map with a text
// node as its text, no keys beyond kind, text, format and style, and a
// format that is absent or a map; `found` and `foreign` tell which keys the
// run's pairs have (get_fields).
bool plain_run(const Value& run, const Value* const* fields, uint32_t found, bool foreign) {
  constexpr uint32_t kOtherKeys = uint32_t{1} << kRunContent | uint32_t{1} << kRunTo;
  if (!map_pairs(run) || foreign || (found & kOtherKeys) != 0) return false;
  if (!same_text(word(*fields[kRunKind]), "text") || !text_of(*fields[kRunTextKey])) return false;
  return is_kind(*fields[kRunFormat], NodeKind::Absent) || map_pairs(*fields[kRunFormat]);
}

Value style_slots(Value text, const RunStyle& p, Value target, Value kind, const ViewContext& c,
                  bool preserved = false) {
  Value view = Value::list();
  ValueList& slots = view.items();
  slots.resize(views::run::kSize);
  slots[views::run::kText] = std::move(text);
  slots[views::run::kBold] = Value::boolean(p.bold);
  slots[views::run::kItalic] = Value::boolean(p.italic);
  slots[views::run::kUnderline] = Value::boolean(p.underline);
  slots[views::run::kStrikethrough] = Value::boolean(p.strikethrough);
  slots[views::run::kColour] = p.colour;
  slots[views::run::kTarget] = std::move(target);
  slots[views::run::kLinkKind] = std::move(kind);
  slots[views::run::kFamily] = differs_from(p.family, c.defaults.family, c.K);
  slots[views::run::kFontSize] = differs_from(p.size, c.defaults.size, c.K);
  slots[views::run::kPreserved] = Value::boolean(preserved);
  return view;
}

// The RunView of a run (null when not building); `plain` tells whether the
// run is a plain text run (only worked out when building).
Value run_view(const Value& run, const RunStyle& block_style, ViewContext& c, bool build, bool& plain) {
  const Constants& K = c.K;
  if (is_kind(run, NodeKind::Text)) {
    plain = true;
    // f_vd_text: item 1 of the node, whatever it holds.
    if (run.items().size() < 2) rt::fail("index out of bounds");
    return build ? style_slots(node::payload(run), block_style, K.empty, K.empty, c) : Value();
  }
  const Value* fields[kRunKeys];
  bool foreign = false;
  uint32_t found = get_fields(run, run_keys(), fields, build ? &foreign : nullptr);
  if (build) plain = plain_run(run, fields, found, foreign);
  std::optional<RunStyle> made;
  const RunStyle& p = layered_style(*fields[kRunStyle], *fields[kRunFormat], block_style, c.subject, made);
  const Value& word = word_text(*fields[kRunKind]);
  std::string_view w = word.text_view();
  if (same_text(w, "link")) {
    Value text = plain_of(*fields[kRunContent]);
    return build ? style_slots(std::move(text), p, reference_text(*fields[kRunTo]), word, c) : Value();
  }
  if (same_text(w, "note")) {
    if (!build) return Value();
    const Value& target = reference_text(*fields[kRunTo]);
    size_t number = c.notes.number(target);
    if (!number) return style_slots(K.preserved, p, target, word, c, true);
    return style_slots(Value::text(std::string("[") + std::to_string(number) + "]"), p, target, word, c);
  }
  if (!same_text(w, "text")) return build ? style_slots(K.preserved, p, K.empty, K.empty, c, true) : Value();
  // A text run's value that no text shows displays as preserved content too.
  const Value& value = *fields[kRunTextKey];
  Value text = display_text(value);
  if (!build) return Value();
  bool preserved = !is_kind(value, NodeKind::Text) && text.text_view() == K.preserved.text_view();
  return style_slots(std::move(text), p, K.empty, K.empty, c, preserved);
}

void enter_block(BlockFrame& f, const Value& block, int64_t depth, const RunStyle& inherited, ViewContext& c) {
  const Constants& K = c.K;
  f.block = &block;
  f.target = f.on_path = false;
  f.level = f.steps = f.next = 0;
  f.child_views.clear();  // left filled only by a walk that failed
  get_fields(block, block_keys(), f.fields);
  f.depth = depth;
  f.kind = word_text(*f.fields[kKeyBlock]);
  std::optional<RunStyle> made;
  f.style = layered_style(*f.fields[kKeyStyle], *f.fields[kKeyFormat], inherited, c.subject, made);
  bool section = same_text(f.kind.text_view(), "section");
  if (section) ++f.depth;
  f.field_name = section ? &K.name : &K.content;
  f.field = section ? f.fields[kKeyName] : f.fields[kKeyContent];
  f.children = seq_items(*f.fields[kKeyChildren]);
}

// The run views of the block's text field; decides whether it is plain.
void read_runs(BlockFrame& f, ViewContext& c) {
  Runs runs = runs_of(*f.field);
  f.plain = runs.single || runs.items;
  bool collect = f.build && runs.size() > 0;
  if (f.build) f.runs = collect ? list_with_room(runs.size()) : c.K.none;
  for (size_t i = 0; i < runs.size(); ++i) {
    c.work.spend();
    bool plain = false;
    Value view = run_view(runs[i], f.style, c, f.build, plain);
    f.plain = f.plain && plain;
    if (collect) f.runs.items().emplace_back(std::move(view));
  }
}

Value labels_of(const Value& numbering, size_t count, const ViewContext& c, bool build, Value& numbering_target) {
  numbering_target = c.K.empty;
  const Value* target = reference_target(numbering);
  if (!target) return c.K.none;
  numbering_target = *target;
  const Value* scheme = &absent_node();
  std::string_view key;
  if (entry_key(*target, "numbering", key)) scheme = &get(*c.subject.numbering, key);
  Value n = Value::native(1);
  int_value(get(*scheme, "start"), n);
  bool decimal = word(get(*scheme, "style")) == "decimal";
  if (!build || count == 0) return c.K.none;
  ValueList labels;
  labels.reserve(count);
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < count; ++i) {
    work.spend();
    labels.emplace_back(decimal ? Value::text(rt::integer_text(n) + ".") : c.K.bullet);
    n = rt::r_add(n, Value::native(1));
  }
  return Value::list(std::move(labels));
}

Value span_of(const Value& span, bool build, const Constants& K) {
  if (is_kind(span, NodeKind::Absent)) return K.unit_span;
  Value columns = Value::native(1), rows = Value::native(1);
  int_value(get(span, "columns"), columns);
  int_value(get(span, "rows"), rows);
  return build ? Value::list({std::move(columns), std::move(rows)}) : Value();
}

// The block's labels, span, contents, figure and the rest, once its
// children are done; its BlockView when building (its path is the walk's
// path and the name of its text field), else null.
Value finish_block(BlockFrame& f, const ValueList& path_steps, ViewContext& c) {
  const Constants& K = c.K;
  const Value& block = *f.block;
  Value numbering;
  size_t count = f.children ? f.children->size() : 0;
  Value labels = labels_of(*f.fields[kKeyNumbering], count, c, f.build, numbering);
  Value span = span_of(*f.fields[kKeySpan], f.build, K);
  Value contents = K.none;
  std::string_view kind = f.kind.text_view();
  if (same_text(kind, "contents")) {
    Value max = Value::native(6);
    int_value(*f.fields[kKeyDepth], max);
    const ValueList* body = seq_items(*c.subject.content);
    ValueList none;
    ++c.contents_built;
    contents = contents_entries(body ? *body : none, ValueList{c.key, K.content}, Value::native(0), max);
  }
  Value figure = same_text(kind, "figure") ? figure_view(block, c.subject) : K.none;
  const Value& format = *f.fields[kKeyFormat];
  // An absent format has no indent and no alignment.
  bool formatted = !is_kind(format, NodeKind::Absent);
  Value indent = formatted ? indent_of_format(format) : Value::native(0);
  Value name = plain_of(*f.fields[kKeyName]);
  if (!f.build) return Value();
  bool editable = editable_kind(kind) && f.plain;
  const Value& align = formatted ? word_text(get(format, "align")) : K.empty;
  bool safe = same_text(kind, "table") && table_safe(block);
  Value path = list_with_room(path_steps.size() + 1);
  for (const Value& step : path_steps) path.items().emplace_back(step);
  path.items().emplace_back(*f.field_name);
  Value view = Value::list();
  ValueList& slots = view.items();
  slots.resize(views::block::kSize);
  slots[views::block::kPath] = std::move(path);
  slots[views::block::kKind] = std::move(f.kind);
  slots[views::block::kRuns] = std::move(f.runs);
  slots[views::block::kChildren] = f.child_views.empty() ? K.none : Value::list(std::move(f.child_views));
  slots[views::block::kEditable] = Value::boolean(editable);
  slots[views::block::kAlign] = align;
  slots[views::block::kDepth] = Value::native(f.depth);
  slots[views::block::kIndent] = std::move(indent);
  slots[views::block::kNumbering] = std::move(numbering);
  slots[views::block::kLabels] = std::move(labels);
  slots[views::block::kName] = std::move(name);
  slots[views::block::kTableSafe] = Value::boolean(safe);
  slots[views::block::kSpan] = std::move(span);
  slots[views::block::kIdentifier] = identifier_of(block);
  slots[views::block::kContents] = std::move(contents);
  slots[views::block::kFigure] = std::move(figure);
  return view;
}

// Whether a block at this level and position lies on the seek's path, and
// whether it is the block sought; the block sought starts the walk's path
// with the seek's own steps.
void place(BlockFrame& f, const BlockFrame* parent, size_t position, ViewContext& c, ValueList& path_steps) {
  const Seek* seek = c.seek;
  if (!seek || !seek->matchable || (parent && !parent->on_path)) return;
  if (f.level >= seek->positions.size() || seek->positions[f.level] != static_cast<int64_t>(position)) return;
  f.on_path = true;
  if (f.level + 1 == seek->positions.size() && f.field_name->text_view() == seek->field) {
    f.target = true;
    f.build = true;
    const ValueList& steps = seek->path->items();
    path_steps.assign(steps.begin(), steps.end() - 1);
  }
}

// The views of the blocks of a sequence, each at base + its position (a
// null value when the walk only checks). The walk's path holds the steps
// of the blocks under way while their views are built.
Value block_views(const ValueList* blocks, const ValueList& base, int64_t depth, const RunStyle& inherited,
                  ViewContext& c, bool build, bool collect_notes = false) {
  if (!blocks) return build ? c.K.none : Value();
  ValueList out;
  if (build) out.reserve(blocks->size());
  ValueList& path_steps = c.path_steps;
  if (build) {
    path_steps.assign(base.begin(), base.end());  // into the room of earlier walks
  } else {
    path_steps.clear();
  }
  // frames[0, top) are the blocks under way; the frames above wait to be
  // used again, so that a walk makes a frame once per nesting level.
  std::vector<BlockFrame>& frames = c.frames;
  size_t top = 0;
  auto push = [&frames, &top]() -> BlockFrame& {
    if (top == frames.size()) frames.emplace_back();
    return frames[top++];
  };
  size_t next = 0;
  // The note references and contents blocks met before the top-level
  // block under way: more after it means its view reads beyond it.
  size_t notes_before = 0, contents_before = 0;
  while (true) {
    c.work.spend();
    if (top == 0) {
      // A check over a record of this body's earlier view passes over the
      // blocks that view checked in this context and that read nothing
      // beyond themselves; the sought block is walked all the same.
      if (!build && c.reuse) {
        size_t sought = c.seek && c.seek->matchable ? static_cast<size_t>(c.seek->positions[0]) : blocks->size();
        while (next < blocks->size() && next != sought && c.reuse->view_for(next, (*blocks)[next])) ++next;
      }
      if (next == blocks->size()) break;
      const Value& block = (*blocks)[next];
      if (collect_notes && c.reuse) {
        if (const Value* earlier = c.reuse->view_for(next, block)) {
          out.emplace_back(*earlier);
          c.reusable.push_back('1');
          ++next;
          continue;
        }
      }
      notes_before = c.notes.seen;
      contents_before = c.contents_built;
      if (collect_notes) collect_note_targets(block, c.notes);
      BlockFrame& f = push();
      enter_block(f, block, depth, inherited, c);
      f.build = build;
      if (build) {
        path_steps.emplace_back(c.index_text(next));
        f.steps = 1;
      } else {
        place(f, nullptr, next, c, path_steps);
      }
      read_runs(f, c);
      ++next;
      continue;
    }
    BlockFrame& last = frames[top - 1];
    if (last.children && last.next < last.children->size()) {
      size_t parent_at = top - 1;
      size_t j = last.next++;
      // Frames move when the stack grows: the parent is looked up again.
      BlockFrame& child = push();
      BlockFrame& parent = frames[parent_at];
      enter_block(child, (*parent.children)[j], parent.depth, parent.style, c);
      child.level = parent.level + 1;
      child.build = parent.build;
      if (parent.build) {
        path_steps.emplace_back(c.K.children);
        path_steps.emplace_back(c.index_text(j));
        child.steps = 2;
      } else {
        place(child, &parent, j, c, path_steps);
      }
      read_runs(child, c);
      continue;
    }
    BlockFrame& f = last;
    bool target = f.target;
    Value view = finish_block(f, path_steps, c);
    for (size_t s = 0; s < f.steps; ++s) path_steps.pop_back();
    --top;
    if (target) c.seek->found = view;
    if (top == 0) {
      if (collect_notes) {
        bool alone = c.notes.seen == notes_before && c.contents_built == contents_before;
        c.reusable.push_back(alone ? '1' : '0');
      }
      if (build) out.emplace_back(std::move(view));
    } else if (frames[top - 1].build) {
      frames[top - 1].child_views.emplace_back(std::move(view));
    }
  }
  if (!build) return Value();
  return out.empty() ? c.K.none : Value::list(std::move(out));
}

bool conforms_to_rich(const Value& subject) {
  const Value& conforms = get(subject, "conforms");
  if (!is_kind(conforms, NodeKind::Tagged) || conforms.items().size() < 3) return false;
  const Value* text = text_of(node::tag_content(conforms));
  return text && text->text_view() == "vocab/rich-document/v0";
}

// Editor form: short row and list entries become full blocks.
struct EditorRules {
  enum { kLeaf, kAnnotated, kSeq, kMap };
  bool open(rich_document_spelling::RebuildFrame& f) {
    if (annotated_items(f.node)) {
      f.kind = kAnnotated;
      f.count = 1;
    } else if (const ValueList* items = seq_items(f.node)) {
      f.kind = kSeq;
      f.count = items->size();
    } else if (const ValueList* pairs = map_pairs(f.node)) {
      f.kind = kMap;
      f.count = pairs->size();
      std::string_view block = word(get(f.node, "block"));
      f.word = block == "table-row" ? "table-cell" : block == "list" ? "list-item" : "";
    } else {
      const Value* shared = shared_symbol(f.node);
      f.result = shared ? *shared : f.node;
      return false;
    }
    f.outputs.reserve(f.count);
    return true;
  }
  Value child(rich_document_spelling::RebuildFrame& f, size_t i) {
    if (f.kind == kAnnotated) return (*annotated_items(f.node))[1];
    if (f.kind == kSeq) return (*seq_items(f.node))[i];
    const Value& pair = (*map_pairs(f.node))[i];
    const Value& v = pair_value(pair);
    if (f.word.empty() || key_view(pair) != "children" || !seq_items(v)) return v;
    return rich_document_spelling::entry_blocks(f.word, v);
  }
  void accept(rich_document_spelling::RebuildFrame& f, size_t, Value&& v) { f.outputs.push_back(std::move(v)); }
  Value close(rich_document_spelling::RebuildFrame& f) {
    if (f.kind == kAnnotated) {
      const ValueList& items = *annotated_items(f.node);
      if (f.outputs[0].same(items[1])) return f.node;
      return node::tagged(node::tag_text(f.node), node::seq({items[0], std::move(f.outputs[0])}));
    }
    const ValueList& old = f.kind == kSeq ? *seq_items(f.node) : *map_pairs(f.node);
    bool same = true;
    for (size_t i = 0; i < old.size() && same; ++i) {
      if (f.kind == kSeq) {
        same = f.outputs[i].same(old[i]);
        continue;
      }
      const Value* key = old[i].is_list() && !old[i].items().empty() ? shared_key(node::pair_key(old[i])) : nullptr;
      same = f.outputs[i].same(pair_value(old[i])) && (!key || key->same(node::pair_key(old[i])));
    }
    if (same) return f.node;
    if (f.kind == kSeq) return node::seq(std::move(f.outputs));
    ValueList pairs;
    pairs.reserve(old.size());
    for (size_t i = 0; i < old.size(); ++i) {
      const Value& key = node::pair_key(old[i]);
      const Value* common = shared_key(key);
      pairs.push_back(node::pair(common ? *common : key, std::move(f.outputs[i])));
    }
    return node::map(std::move(pairs));
  }
};

}  // namespace

const Value* find_block(const Value& block_views, const Value& path) {
  const ValueList& wanted = rt::r_list(path).items();
  std::vector<std::pair<const ValueList*, size_t>> stack{{&block_views.items(), 0}};
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    auto& [views, next] = stack.back();
    if (next == views->size()) {
      stack.pop_back();
      continue;
    }
    const Value& view = (*views)[next++];
    const ValueList& steps = views::block::path_of(view).items();
    bool same = steps.size() == wanted.size();
    for (size_t i = 0; same && i < steps.size(); ++i) same = rt::eq(steps[i], wanted[i]);
    if (same) return &view;
    stack.push_back({&views::block::children_of(view).items(), 0});
  }
  return nullptr;
}

}  // namespace velmar::rich

namespace velmar {

using rt::Value;
using rt::ValueList;

namespace {

// Whether the checks of every note entry's view pass (a failure is dropped
// here and raised again by the walk in target order).
bool notes_pass(rich::ViewContext& c) {
  using namespace rich;
  try {
    for (const Value& p : *map_pairs(*c.subject.notes)) {
      const Value& note = strip(pair_value(p));
      block_views(seq_items(get(note, "children")), ValueList{}, 0, c.defaults, c, false);
      f_vk_display(get(note, "doc"));
    }
  } catch (const rt::ArgumentError&) {
    return false;
  } catch (const rt::ProgramError&) {
    return false;
  }
  return true;
}

// The record a view built over an earlier one leaves for the next:
// [subject key, context, body, top-level block views, reusable flags],
// the context being the subject values every block view may read.
enum ReuseSlot { kReuseKey, kReuseContext, kReuseBody, kReuseViews, kReuseFlags, kReuseSlots };

Value reuse_context(const rich::Subject& s) {
  return Value::list({*s.styles, *s.fonts, *s.numbering, *s.notes, *s.resources, *s.defaults});
}

bool same_items(const Value& a, const Value& b) {
  if (!a.is_list() || !b.is_list() || a.items().size() != b.items().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i)
    if (!a.items()[i].same(b.items()[i])) return false;
  return true;
}

// What an earlier record offers this subject; nothing when the
// record is of another shape, subject or context.
rich::Reuse reuse_from(const Value& earlier, const Value& key, const Value& context) {
  rich::Reuse reuse;
  if (!earlier.is_list() || earlier.items().size() != kReuseSlots || !key.is_text()) return reuse;
  const ValueList& r = earlier.items();
  if (!r[kReuseKey].is_text() || r[kReuseKey].text_view() != key.text_view()) return reuse;
  if (!same_items(r[kReuseContext], context) || !r[kReuseViews].is_list() || !r[kReuseFlags].is_text()) return reuse;
  const ValueList* blocks = rich::seq_items(r[kReuseBody]);
  if (!blocks) return reuse;
  reuse.blocks = blocks;
  reuse.views = &r[kReuseViews].items();
  reuse.reusable = r[kReuseFlags].text_view();
  return reuse;
}

// A body view over an earlier record (`earlier` given) and the record for
// the next one (`record` set).
struct Reusing {
  const Value* earlier = nullptr;
  Value record;
};

// The document view, or with a seek only the checks of building it and the
// sought block's view.
Value document_view(const Value& document, const Value& subject_key, rich::Seek* seek, Reusing* reusing = nullptr) {
  using namespace rich;
  const Value* subject = subject_key.is_text() ? &get(document, subject_key.text_view()) : &absent_node();
  if (!conforms_to_rich(*subject)) rt::fail("Select a rich document");
  bool build = seek == nullptr;
  ViewContext c;
  c.key = subject_key;
  c.subject = subject_of(*subject);
  c.defaults = defaults_style(c.subject);
  c.seek = seek;
  const Value& content = constant("content");
  const ValueList* body = seq_items(*c.subject.content);
  Value context;
  Reuse reuse;
  if (reusing) {
    context = reuse_context(c.subject);
    if (reusing->earlier) reuse = reuse_from(*reusing->earlier, c.key, context);
    c.reuse = &reuse;
  }
  Value blocks = block_views(body, ValueList{c.key, content}, 0, c.defaults, c, build, build && body);
  c.reuse = nullptr;
  c.seek = nullptr;  // only body blocks are sought
  // The notes are walked in the order of their targets. A check that finds
  // every note entry sound needs no targets: any choice of them passes.
  bool any_notes = map_pairs(*c.subject.notes) && !map_pairs(*c.subject.notes)->empty();
  bool walk_notes = build || (any_notes && !notes_pass(c));
  // A body that is no sequence has no blocks but may still hold note runs.
  if (walk_notes && !(build && body)) collect_note_targets(*c.subject.content, c.notes);
  ValueList notes;
  const NoteTargets& targets = c.notes;
  EntryIndex note_entries(targets.empty() ? absent_node() : *c.subject.notes);
  ValueList base{c.key, constant("notes"), Value(), constant("children")};  // slot 2: the note's key
  for (const Value& target : targets.texts) {
    std::string_view key;
    if (!entry_key(target, "notes", key)) continue;
    const Value& note = note_entries.get(key);
    base[2] = Value::text(key);
    Value children = block_views(seq_items(get(note, "children")), base, 0, c.defaults, c, build);
    Value doc = f_vk_display(get(note, "doc"));
    if (build) notes.push_back(Value::list({target, std::move(doc), std::move(children)}));
  }
  Value title = f_vk_display(get(*c.subject.node, "title"));
  if (!build) return Value();
  const Value& direction = word_text(get(get(*c.subject.node, "locale"), "direction"));
  if (reusing) {
    // The block views now belong to two views: shared, so frozen.
    rt::freeze(blocks);
    reusing->record = Value::list({c.key, std::move(context), body ? *c.subject.content : Value(), blocks,
                                   Value::text(std::move(c.reusable))});
  }
  return Value::list({std::move(title), std::move(blocks), direction, Value::list(std::move(notes)),
                      Value::list({c.defaults.family, c.defaults.size})});
}

}  // namespace

Value f_vd_document(const Value& document, const Value& subject_key) {
  return document_view(document, subject_key, nullptr);
}

Value document_view_reusing(const Value& document, const Value& subject_key, const Value& earlier) {
  Reusing reusing;
  if (!earlier.is_null()) reusing.earlier = &earlier;
  Value view = document_view(document, subject_key, nullptr, &reusing);
  return Value::list({std::move(view), std::move(reusing.record)});
}

namespace rich {

Value seek_block(const Value& document, const Value& block_path, const Value& checked) {
  const ValueList& steps = rt::r_list(block_path).items();
  // Steps that are lists compare only by failing; the built view fails alike.
  for (const Value& step : steps) {
    if (step.is_list() || step.is_other()) {
      Value view = f_vd_document(document, steps[0]);
      const Value* found = find_block(views::document::blocks_of(view), block_path);
      return found ? *found : Value();
    }
  }
  Seek seek;
  seek.path = &block_path;
  // [key, "content", i0, ("children", i)*, field]
  seek.matchable = steps.size() >= 4 && steps.size() % 2 == 0 && steps[1].is_text() &&
                   steps[1].text_view() == "content" && steps.back().is_text();
  for (size_t i = 2; seek.matchable && i + 1 < steps.size(); ++i) {
    const Value& step = steps[i];
    if (!step.is_text()) {
      seek.matchable = false;
    } else if (i % 2 == 1) {
      seek.matchable = step.text_view() == "children";
    } else {
      std::string_view t = step.text_view();
      bool canonical = !t.empty() && t.size() <= 18 && (t == "0" || t[0] != '0');
      for (char ch : t) canonical = canonical && ch >= '0' && ch <= '9';
      seek.matchable = canonical;
      if (canonical) seek.positions.push_back(std::stoll(std::string(t)));
    }
  }
  if (seek.matchable) seek.field = std::string(steps.back().text_view());
  Reusing over;
  if (!checked.is_null()) over.earlier = &checked;
  document_view(document, rec::block_path::subject(block_path), &seek, checked.is_null() ? nullptr : &over);
  return seek.found;
}

}  // namespace rich

Value f_vd_safe(const Value& field) {
  using namespace rich;
  if (is_kind(field, rt::node::NodeKind::Text)) return Value::boolean(true);
  const ValueList* runs = seq_items(field);
  if (!runs) return Value::boolean(false);
  for (const Value& run : *runs) {
    if (is_kind(run, rt::node::NodeKind::Text)) continue;
    const Value* fields[kRunKeys];
    bool foreign = false;
    uint32_t found = get_fields(run, run_keys(), fields, &foreign);
    if (!plain_run(run, fields, found, foreign)) return Value::boolean(false);
  }
  return Value::boolean(true);
}

Value f_vd_editor_entries(const Value& n) {
  rich::EditorRules rules;
  return rich_document_spelling::rebuild(n, 0, rules);
}

}  // namespace velmar
