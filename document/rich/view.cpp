// The document view: one rich-document subject projected into plain lists
// (DocumentView, NoteView, BlockView, RunView) with styles flattened into
// every run, list labels, note numbers and lengths resolved, and the edit
// path of every block's text. One view costs one walk of the body plus one
// walk for the note targets: the document defaults and the note targets are
// computed once per view, never per block or per run. Block trees are
// walked on an explicit stack; each block's own parts are computed on the
// way down and its labels, figure and contents on the way up, in the order
// of a recursive walk.
#include <string>

#include "document/rich/content.h"
#include "document/rich/rich.h"
#include "document/rich/spelling/rebuild.h"
#include "document/kernel/display.h"
#include "document/rich/view.h"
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
  const Value f = Value::boolean(false);
  const Value t = Value::boolean(true);
};

const Constants& k() {
  static const Constants constants;
  return constants;
}

bool editable_kind(std::string_view kind) {
  return kind == "paragraph" || kind == "section" || kind == "table-cell" || kind == "table-header" ||
         kind == "list-item" || kind == "caption" || kind == "term" || kind == "definition";
}

// What one view shares across all its blocks.
struct ViewContext {
  Value key;
  Subject subject;
  RunStyle defaults;
  NoteTargets notes;
  ValueList index_texts;

  const Value& index_text(size_t i) {
    while (index_texts.size() <= i) index_texts.push_back(Value::text(std::to_string(index_texts.size())));
    return index_texts[i];
  }
};

const Value& differs_from(const Value& value, const Value& base) {
  return value.text_view() == base.text_view() ? k().empty : value;
}

Value run_view(const Value& run, const RunStyle& block_style, const ViewContext& c) {
  const Constants& K = k();
  bool plain = is_kind(run, NodeKind::Text);
  RunStyle p = plain ? block_style
                     : own_style(run, named_style(get(run, "style"), block_style, c.subject), c.subject);
  Value text, target = K.empty, kind = K.empty;
  if (plain) {
    text = run.items()[1];
  } else {
    const Value& word = word_text(get(run, "kind"));
    if (word.text_view() == "link") {
      text = plain_of(get(run, "content"));
      target = reference_text(get(run, "to"));
      kind = word;
    } else if (word.text_view() == "note") {
      target = reference_text(get(run, "to"));
      size_t number = c.notes.number(target);
      text = number ? Value::text("[" + std::to_string(number) + "]") : K.preserved;
      kind = word;
    } else {
      text = run_text(run);
    }
  }
  return Value::list({std::move(text), p.bold ? K.t : K.f, p.italic ? K.t : K.f, p.underline ? K.t : K.f,
                      p.strikethrough ? K.t : K.f, p.colour, std::move(target), std::move(kind),
                      differs_from(p.family, c.defaults.family), differs_from(p.size, c.defaults.size)});
}

// One block under construction.
struct BlockFrame {
  const Value* block = nullptr;
  ValueList path;  // the block's own path
  int64_t depth = 0;
  RunStyle style;
  Value kind;
  const Value* field_name = nullptr;
  const Value* field = nullptr;
  Value runs;
  const ValueList* children = nullptr;
  size_t next = 0;
  ValueList child_views;
};

BlockFrame enter_block(const Value& block, ValueList path, int64_t depth, const RunStyle& inherited,
                       ViewContext& c) {
  const Constants& K = k();
  BlockFrame f;
  f.block = &block;
  f.path = std::move(path);
  f.depth = depth;
  f.kind = word_text(get(block, "block"));
  f.style = resolved_style(block, inherited, c.subject);
  bool section = f.kind.text_view() == "section";
  if (section) ++f.depth;
  f.field_name = section ? &K.name : &K.content;
  f.field = &get(block, f.field_name->text_view());
  Runs runs = runs_of(*f.field);
  ValueList views;
  views.reserve(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) views.push_back(run_view(runs[i], f.style, c));
  f.runs = Value::list(std::move(views));
  f.children = seq_items(get(block, "children"));
  return f;
}

Value labels_of(const Value& block, size_t count, const ViewContext& c, Value& numbering_target) {
  numbering_target = k().empty;
  ValueList labels;
  const Value* target = reference_target(get(block, "numbering"));
  if (!target) return Value::list();
  numbering_target = *target;
  const Value* scheme = &absent_node();
  std::string_view key;
  if (entry_key(*target, "numbering", key)) scheme = &get(*c.subject.numbering, key);
  Value n = Value::native(1);
  int_value(get(*scheme, "start"), n);
  bool decimal = word(get(*scheme, "style")) == "decimal";
  labels.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    labels.push_back(decimal ? Value::text(rt::integer_text(n) + ".") : k().bullet);
    n = rt::r_add(n, Value::native(1));
  }
  return Value::list(std::move(labels));
}

Value span_of(const Value& block) {
  const Value& span = get(block, "span");
  Value columns = Value::native(1), rows = Value::native(1);
  int_value(get(span, "columns"), columns);
  int_value(get(span, "rows"), rows);
  return Value::list({std::move(columns), std::move(rows)});
}

bool run_is_plain(const Value& run) {
  if (is_kind(run, NodeKind::Text)) return true;
  const ValueList* pairs = map_pairs(run);
  if (!pairs || word(get(run, "kind")) != "text" || !text_of(get(run, "text"))) return false;
  for (const Value& p : *pairs) {
    std::string_view key = key_view(p);
    if (key != "kind" && key != "text" && key != "format" && key != "style") return false;
  }
  const Value& format = get(run, "format");
  return is_kind(format, NodeKind::Absent) || map_pairs(format);
}

Value finish_block(BlockFrame& f, ViewContext& c) {
  const Constants& K = k();
  const Value& block = *f.block;
  Value numbering;
  Value labels = labels_of(block, f.child_views.size(), c, numbering);
  Value span = span_of(block);
  Value contents = Value::list();
  std::string_view kind = f.kind.text_view();
  if (kind == "contents") {
    Value max = Value::native(6);
    int_value(get(block, "depth"), max);
    const ValueList* body = seq_items(*c.subject.content);
    ValueList none;
    contents = contents_entries(body ? *body : none, ValueList{c.key, K.content}, Value::native(0), max);
  }
  Value figure = kind == "figure" ? figure_view(block, c.subject) : Value::list();
  bool editable = editable_kind(kind) && f_vd_safe(*f.field).as_bool();
  const Value& align = word_text(get(get(block, "format"), "align"));
  Value indent = indent_value(block);
  Value name = plain_of(get(block, "name"));
  bool safe = kind == "table" && table_safe(block);
  ValueList path = std::move(f.path);
  path.push_back(*f.field_name);
  return Value::list({Value::list(std::move(path)), f.kind, std::move(f.runs), Value::list(std::move(f.child_views)),
                      editable ? K.t : K.f, align, Value::native(f.depth), std::move(indent), std::move(numbering),
                      std::move(labels), std::move(name), safe ? K.t : K.f, std::move(span), identifier_of(block),
                      std::move(contents), std::move(figure)});
}

// The views of the blocks of a sequence, each at base + its position.
Value block_views(const ValueList* blocks, const ValueList& base, int64_t depth, const RunStyle& inherited,
                  ViewContext& c) {
  ValueList out;
  if (!blocks) return Value::list();
  out.reserve(blocks->size());
  std::vector<BlockFrame> stack;
  size_t next = 0;
  while (true) {
    if (stack.empty()) {
      if (next == blocks->size()) break;
      ValueList path = base;
      path.push_back(c.index_text(next));
      stack.push_back(enter_block((*blocks)[next], std::move(path), depth, inherited, c));
      ++next;
      continue;
    }
    BlockFrame& f = stack.back();
    if (f.children && f.next < f.children->size()) {
      size_t j = f.next++;
      ValueList path = f.path;
      path.push_back(k().children);
      path.push_back(c.index_text(j));
      BlockFrame child = enter_block((*f.children)[j], std::move(path), f.depth, f.style, c);
      stack.push_back(std::move(child));
      continue;
    }
    Value view = finish_block(f, c);
    stack.pop_back();
    (stack.empty() ? out : stack.back().child_views).push_back(std::move(view));
  }
  return Value::list(std::move(out));
}

bool conforms_to_rich(const Value& subject) {
  const Value& conforms = get(subject, "conforms");
  if (!is_kind(conforms, NodeKind::Tagged) || conforms.items().size() < 3) return false;
  const Value* text = text_of(conforms.items()[2]);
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
      f.result = f.node;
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
    const ValueList* items = seq_items(v);
    if (f.word.empty() || key_view(pair) != "children" || !items) return v;
    ValueList blocks;
    blocks.reserve(items->size());
    bool changed = false;
    for (const Value& item : *items) {
      if (text_of(item)) {
        blocks.push_back(rich_document_spelling::f_rs_block(f.word, node::seq({item})));
      } else if (seq_items(item)) {
        blocks.push_back(rich_document_spelling::f_rs_block(f.word, item));
      } else {
        blocks.push_back(item);
        continue;
      }
      changed = true;
    }
    return changed ? node::seq(std::move(blocks)) : v;
  }
  void accept(rich_document_spelling::RebuildFrame& f, size_t, Value&& v) { f.outputs.push_back(std::move(v)); }
  Value close(rich_document_spelling::RebuildFrame& f) {
    if (f.kind == kAnnotated) {
      const ValueList& items = *annotated_items(f.node);
      if (f.outputs[0].same(items[1])) return f.node;
      return node::tagged(f.node.items()[1], node::seq({items[0], std::move(f.outputs[0])}));
    }
    const ValueList& old = f.kind == kSeq ? *seq_items(f.node) : *map_pairs(f.node);
    bool same = true;
    for (size_t i = 0; i < old.size() && same; ++i) {
      same = f.outputs[i].same(f.kind == kSeq ? old[i] : pair_value(old[i]));
    }
    if (same) return f.node;
    if (f.kind == kSeq) return node::seq(std::move(f.outputs));
    ValueList pairs;
    pairs.reserve(old.size());
    for (size_t i = 0; i < old.size(); ++i) pairs.push_back(node::pair(old[i].items()[0], std::move(f.outputs[i])));
    return node::map(std::move(pairs));
  }
};

}  // namespace

const Value* find_block(const Value& block_views, const Value& path) {
  const ValueList& wanted = rt::r_list(path).items();
  std::vector<std::pair<const ValueList*, size_t>> stack{{&block_views.items(), 0}};
  while (!stack.empty()) {
    auto& [views, next] = stack.back();
    if (next == views->size()) {
      stack.pop_back();
      continue;
    }
    const Value& view = (*views)[next++];
    const ValueList& steps = view.items()[kBlockPath].items();
    bool same = steps.size() == wanted.size();
    for (size_t i = 0; same && i < steps.size(); ++i) same = rt::eq(steps[i], wanted[i]);
    if (same) return &view;
    stack.push_back({&view.items()[kBlockChildren].items(), 0});
  }
  return nullptr;
}

}  // namespace velmar::rich

namespace velmar {

using rt::Value;
using rt::ValueList;

Value f_vd_document(const Value& document, const Value& subject_key) {
  using namespace rich;
  const Value* subject = subject_key.is_text() ? &get(document, subject_key.text_view()) : &absent_node();
  if (!conforms_to_rich(*subject)) rt::fail("Select a rich document");
  ViewContext c;
  c.key = subject_key;
  c.subject = subject_of(*subject);
  c.defaults = defaults_style(c.subject);
  collect_note_targets(*c.subject.content, c.notes);
  const Value& content = constant("content");
  Value blocks = block_views(seq_items(*c.subject.content), ValueList{c.key, content}, 0, c.defaults, c);
  ValueList notes;
  for (const Value& target : c.notes.texts) {
    std::string_view key;
    if (!entry_key(target, "notes", key)) continue;
    const Value& note = get(*c.subject.notes, key);
    Value key_text = Value::text(key);
    ValueList base{c.key, constant("notes"), key_text, constant("children")};
    Value children = block_views(seq_items(get(note, "children")), base, 0, c.defaults, c);
    notes.push_back(Value::list({target, f_vk_display(get(note, "doc")), std::move(children)}));
  }
  const Value& direction = word_text(get(get(*c.subject.node, "locale"), "direction"));
  return Value::list({f_vk_display(get(*c.subject.node, "title")), std::move(blocks), direction,
                      Value::list(std::move(notes)), Value::list({c.defaults.family, c.defaults.size})});
}

Value f_vd_safe(const Value& field) {
  using namespace rich;
  if (is_kind(field, rt::node::NodeKind::Text)) return Value::boolean(true);
  const ValueList* runs = seq_items(field);
  if (!runs) return Value::boolean(false);
  for (const Value& run : *runs) {
    if (!run_is_plain(run)) return Value::boolean(false);
  }
  return Value::boolean(true);
}

Value f_vd_editor_entries(const Value& n) {
  rich::EditorRules rules;
  return rich_document_spelling::rebuild(n, 0, rules);
}

}  // namespace velmar
