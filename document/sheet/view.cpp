// Fields and grid views. The block walk uses an explicit stack, taking each
// block's own runs before its children, so nesting depth costs no call stack.
#include "document/sheet/view.h"

#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/records/sheet.h"
#include "document/sheet/formula.h"
#include "document/sheet/values.h"
#include "value/budget.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;
namespace nd = rt::rec::node;

namespace {

Value N(int64_t n) { return Value::native(n); }

// Decimal text of a zero-based index, the form in which paths name an item of a sequence: the
// third child is the step "2".
Value position(size_t i) { return Value::text(std::to_string(i)); }

Value field_entry(const Value& path, const Value& label, const Value& text, bool bold) {
  return records::field_entry::make(path, label, text, Value::boolean(bold));
}

// Appends one entry per text run. A lone text node is edited as a whole, so its entry keeps the
// given path; in a sequence the path also gets the run's position, and a further "text" step when
// the run is a map. Any other node, an absent one included, adds nothing.
void walk_runs(const Value& raw, const Value& path, const Value& label, rt::ValueList& out) {
  const Value& n = strip_annotations(raw);
  if (node::is(n, node::NodeKind::Text)) {
    out.push_back(field_entry(path, label, node::payload(n), false));
    return;
  }
  if (!node::is(n, node::NodeKind::Seq)) return;
  const rt::ValueList& items = node::seq_items(n);
  // k counts the skipped items too, so a path names the real place in the sequence. With a
  // non-text item at 0 and a text map at 1, the one entry ends in "1", "text".
  for (size_t k = 0; k < items.size(); ++k) {
    const Value& run = strip_annotations(items[k]);
    if (node::is(run, node::NodeKind::Text)) {
      out.push_back(field_entry(path_with(path, {position(k)}), label, node::payload(run), false));
    } else if (node::is(run, node::NodeKind::Map) && word_of(vk_get(run, "kind")) == "text") {
      // Only a weight displayed as exactly "700" counts as bold; a missing weight, or another one
      // such as "800", gives false.
      bool bold = display_key(vk_get(run, "format"), "weight").text_view() == "700";
      out.push_back(field_entry(path_with(path, {position(k), node::interned("text")}), label,
                                display_key(run, "text"), bold));
    }
  }
}

std::string_view sheet_type(const Value& n) { return word_of(vk_get(n, "type")); }

}  // namespace

// Works on a copy of the list, so the caller's path can be extended several times, once for each
// child or run.
Value path_with(const Value& path, std::initializer_list<Value> steps) {
  rt::ValueList items = rt::r_list(path).items();
  items.insert(items.end(), steps);
  return Value::list(std::move(items));
}

Value grid_display(const SValue& v) {
  switch (v.kind) {
    case VKind::Number: return Value::text(decimal_text(v.number()));
    case VKind::Boolean: return node::interned(v.truth ? "true" : "false");
    case VKind::Blank: return node::interned("");
    // Text, date and error values carry their display text in data, so an error shows its code,
    // such as "div-zero".
    default: return v.data;
  }
}

namespace {

// The field entries of one top-level block and its children, depth first.
void block_fields(const Value& top, const Value& top_path, rt::ValueList& out, rt::Budget& work) {
  struct Pending {
    Value block, path;
  };
  std::vector<Pending> stack{{top, top_path}};
  while (!stack.empty()) {
    work.spend();
    // The entry is moved out before the pop because the pushes at the end of this round may
    // reallocate the stack, while block still refers into p.
    Pending p = std::move(stack.back());
    stack.pop_back();
    const Value& block = strip_annotations(p.block);
    if (node::is(block, node::NodeKind::Text)) {
      out.push_back(field_entry(p.path, node::interned("Table cell"), node::payload(block), false));
      continue;
    }
    if (!node::is(block, node::NodeKind::Map)) continue;
    std::string_view kind = word_of(vk_get(block, "block"));
    if (kind == "section") {
      walk_runs(vk_get(block, "name"), path_with(p.path, {node::interned("name")}), node::interned("Heading"), out);
    } else if (kind == "paragraph" || kind == "table-cell" || kind == "table-header") {
      walk_runs(vk_get(block, "content"), path_with(p.path, {node::interned("content")}), Value::text(kind), out);
    }
    // Held by value so that items, a reference into this node, stays valid through the loop.
    Value children = vk_get(block, "children");
    if (!node::is(children, node::NodeKind::Seq)) continue;
    const rt::ValueList& items = node::seq_items(children);
    // Pushed last to first because the stack hands back the newest entry first: children 0, 1, 2
    // go on as 2, 1, 0 and come off in document order, each with its whole subtree before the next
    // sibling.
    for (size_t j = items.size(); j-- > 0;) {
      stack.push_back({items[j], path_with(p.path, {node::interned("children"), position(j)})});
    }
  }
}

// f_vk_fields, lending from an earlier list: a top-level block that is the
// very node at its position then keeps the entries it gave.
Value build_fields(const Value& document, const Value& subject_id, const Value& earlier, rt::ValueList* sources) {
  rt::ValueList out;
  Value content = vk_get(f_vk_get(document, subject_id), "content");
  if (!node::is(content, node::NodeKind::Seq)) return Value::list();
  // The two pointers come from one record: lent is the flat list of entries of all earlier blocks,
  // and lent_sources says for each block which node it was and how many of those entries it gave.
  const rt::ValueList* lent = nullptr;
  const rt::ValueList* lent_sources = nullptr;
  if (earlier.is_list() && earlier.items().size() == rec::fields_record::kSize &&
      rec::fields_record::fields(earlier).is_list() && rec::fields_record::sources(earlier).is_list()) {
    lent = &rec::fields_record::fields(earlier).items();
    lent_sources = &rec::fields_record::sources(earlier).items();
  }
  const rt::ValueList& top = node::seq_items(content);
  out.reserve(lent ? lent->size() : top.size());
  if (sources) sources->reserve(top.size());
  Value base = Value::list({subject_id, node::interned("content")});
  rt::Budget work = rt::Budget::unbounded();
  size_t lent_at = 0;  // the first entry of the earlier block at i
  for (size_t i = 0; i < top.size(); ++i) {
    // Blocks are matched by position alone, since the position is part of every entry's path. A
    // block inserted at the front therefore shifts the others, and they are built anew.
    const Value* source = lent && i < lent_sources->size() ? &(*lent_sources)[i] : nullptr;
    int64_t count = -1;
    // The shape is tested before the slots are read, and the bound on count keeps the copy below
    // inside the earlier list. Once a count can't be trusted, the start of every later block is
    // unknown too, so lending stops for the rest of the walk.
    if (source && !(source->is_list() && source->items().size() == rec::field_sources::kSize &&
                    rt::to_int64(rec::field_sources::count(*source), count) && count >= 0 &&
                    lent_at + static_cast<size_t>(count) <= lent->size())) {
      lent = nullptr;  // a record of another shape lends nothing further
      source = nullptr;
    }
    size_t first = out.size();
    bool kept = source && rec::field_sources::block(*source).same(top[i]);
    if (kept) {
      work.spend();
      // The entries are taken with their paths, which begin with the subject id of the earlier
      // call, so the record has to come from the same subject.
      for (size_t k = 0; k < static_cast<size_t>(count); ++k) out.push_back((*lent)[lent_at + k]);
    } else {
      block_fields(top[i], path_with(base, {position(i)}), out, work);
    }
    // Advances for a rebuilt block as well, by the count it had earlier. With earlier counts 2, 3,
    // 1 and only block 1 changed, block 2 still finds its entry at 5, however many entries block 1
    // gives now.
    if (source) lent_at += static_cast<size_t>(count);
    // The new record counts the entries just appended, from first to the end of out, so the next
    // call can find its way through this list in turn.
    if (sources)
      sources->push_back(kept ? *source : Value::list({top[i], N(static_cast<int64_t>(out.size() - first))}));
  }
  return Value::list(std::move(out));
}

}  // namespace

Value f_vk_fields(const Value& document, const Value& subject_id) {
  return build_fields(document, subject_id, Value(), nullptr);
}

// The record is [fields, sources] and shares the fields list with the result. A caller passes the
// second item of this result back as earlier the next time.
Value fields_reusing(const Value& document, const Value& subject_id, const Value& earlier) {
  rt::ValueList sources;
  Value fields = build_fields(document, subject_id, earlier, &sources);
  return Value::list({fields, Value::list({fields, Value::list(std::move(sources))})});
}

Value f_vk_editable(const Value& document, const Value& path) {
  // Tested first, because the subject id is read from the path right after. The fields are then
  // built afresh for this subject and searched one by one, so the cost grows with its whole
  // content.
  if (rt::r_length(path).as_native() == 0) rt::fail("Select a field");
  Value fields = f_vk_fields(document, rt::r_get(path, N(rec::block_path::kSubject)));
  for (const Value& entry : fields.items()) {
    if (rt::truth(f_vk_same_path(records::field_entry::path_of(entry), path))) return Value::boolean(true);
  }
  return Value::boolean(false);
}

namespace {

// What an earlier grid view lends to the next: its sheets and, aligned with
// them, the nodes each was built from (grid_sources). Anything of another
// shape lends nothing.
struct EarlierGrid {
  // Either both are null or both are set with equal lengths, so one index serves both. They point
  // into the record given to earlier_grid, which must outlive this struct.
  const rt::ValueList* sheets = nullptr;
  const rt::ValueList* sources = nullptr;
};

EarlierGrid earlier_grid(const Value& record) {
  namespace gr = rec::grid_record;
  if (!record.is_list() || record.items().size() != gr::kSize) return {};
  const Value& view = gr::view(record);
  const Value& sources = gr::sources(record);
  if (!view.is_list() || !sources.is_list() || view.items().size() != sources.items().size()) return {};
  return {&view.items(), &sources.items()};
}

constexpr size_t kNone = static_cast<size_t>(-1);

// The position of the record whose key slot holds `key`, the one at `hint`
// looked at first; kNone when none has it.
size_t keyed_position(const rt::ValueList& records, size_t key_slot, const Value& key, size_t hint) {
  // Keys are compared as text; a record that is too short, or a key that is not text on either
  // side, never matches.
  auto holds = [&](size_t i) {
    const Value& r = records[i];
    return r.is_list() && r.items().size() > key_slot && r.items()[key_slot].is_text() && key.is_text() &&
           r.items()[key_slot].text_view() == key.text_view();
  };
  // Callers pass the number of records built so far, which is the right place while the order is
  // unchanged. After an insertion at the front the hint misses and the scan finds the record, so
  // moved sheets and columns can still lend.
  if (hint < records.size() && holds(hint)) return hint;
  for (size_t i = 0; i < records.size(); ++i)
    if (holds(i)) return i;
  return kNone;
}

// The display texts of a column's values. A stored value that is the very
// node of the earlier values at its row keeps the earlier text.
Value display_texts(const Value& values, const Value* earlier_values, const Value* earlier_texts, rt::Budget& work) {
  // An identical node means identical rows, so the whole text list is shared without looking at a
  // row. Both earlier pointers are given together or not at all.
  if (earlier_values && earlier_values->same(values)) return *earlier_texts;
  rt::ValueList shown;
  const rt::ValueList* before = nullptr;
  const rt::ValueList* before_texts = nullptr;
  // Rows and texts are paired by index below, which needs both nodes to be sequences and one
  // earlier text for each earlier row.
  if (earlier_values && node::is(values, node::NodeKind::Seq) && node::is(*earlier_values, node::NodeKind::Seq) &&
      node::seq_items(*earlier_values).size() == earlier_texts->items().size()) {
    before = &node::seq_items(*earlier_values);
    before_texts = &earlier_texts->items();
  }
  if (!before) {
    for (const SValue& v : read_vector(values)) {
      work.spend();
      shown.push_back(grid_display(v));
    }
    return Value::list(std::move(shown));
  }
  // The earlier texts as they are, and a new text where the value is new.
  const rt::ValueList& items = node::seq_items(values);
  if (items.size() == before->size()) {
    // Starts from a copy of the earlier texts and replaces just the rows whose node differs: one
    // edit in 1000 rows formats one value.
    shown = *before_texts;
    for (size_t i = 0; i < items.size(); ++i) {
      work.spend();
      if (!items[i].same((*before)[i])) shown[i] = grid_display(read_value(items[i]));
    }
    return Value::list(std::move(shown));
  }
  shown.reserve(items.size());
  // The length changed, so rows beyond the earlier end have nothing to compare with. Going from 3
  // rows to 5, rows 0 to 2 may keep their texts and rows 3 and 4 are formatted.
  for (size_t i = 0; i < items.size(); ++i) {
    work.spend();
    if (i < before->size() && items[i].same((*before)[i]))
      shown.push_back((*before_texts)[i]);
    else
      shown.push_back(grid_display(read_value(items[i])));
  }
  return Value::list(std::move(shown));
}

// f_vk_grid, lending from an earlier view: a sheet or column record whose
// node is the very node it was built from is taken as it is.
Value build_grid(const Value& subject, const EarlierGrid& earlier, rt::ValueList* sources) {
  rt::ValueList sheets;
  Value at = Value::text("at");
  Value ordered = f_vk_order(f_ss_pairs(vk_get(subject, "sheets")), Value::text("ordinal"));
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& entry : ordered.items()) {
    const Value& sheet = entry_value(entry);
    Value key = rt::r_get(entry_key(entry), N(nd::kPayload));
    // The earlier sheet of this key, with the nodes it was built from.
    const Value* earlier_sheet = nullptr;
    const Value* earlier_source = nullptr;
    if (earlier.sheets) {
      // The key finds the candidate; whether its record may be used is decided by node identity
      // further down.
      size_t i = keyed_position(*earlier.sheets, records::grid_sheet::kKey, key, sheets.size());
      const Value* source = i == kNone ? nullptr : &(*earlier.sources)[i];
      if (source && source->is_list() && source->items().size() == rec::grid_sources::kSize &&
          rec::grid_sources::columns(*source).is_list()) {
        earlier_sheet = &(*earlier.sheets)[i];
        earlier_source = source;
      }
    }
    // The sheet node contains its columns and cells, so an identical node settles the whole
    // record. Its source is carried over too, which keeps sources aligned with sheets.
    if (earlier_sheet && rec::grid_sources::sheet(*earlier_source).same(sheet)) {
      sheets.push_back(*earlier_sheet);
      if (sources) sources->push_back(*earlier_source);
      continue;
    }
    const rt::ValueList* earlier_columns = nullptr;
    const rt::ValueList* earlier_nodes = nullptr;
    // The sheet node is new, but its columns may still be the old ones. Their records and nodes
    // are used as a pair only when the counts agree.
    if (earlier_sheet && earlier_sheet->is_list() && earlier_sheet->items().size() > records::grid_sheet::kColumns) {
      const Value& columns = earlier_sheet->items()[records::grid_sheet::kColumns];
      const Value& nodes = rec::grid_sources::columns(*earlier_source);
      if (columns.is_list() && columns.items().size() == nodes.items().size()) {
        earlier_columns = &columns.items();
        earlier_nodes = &nodes.items();
      }
    }
    rt::ValueList columns, cells, column_nodes;
    Value ordered_columns = f_vk_order(f_ss_pairs(vk_get(sheet, "columns")), at);
    for (const Value& c : ordered_columns.items()) {
      const Value& column = entry_value(c);
      Value column_key = rt::r_get(entry_key(c), N(nd::kPayload));
      // Recorded before the reuse check below can skip ahead, so that column_nodes has one node
      // for each column record, in the same order.
      column_nodes.push_back(column);
      size_t j = earlier_columns ? keyed_position(*earlier_columns, records::grid_column::kKey, column_key, columns.size())
                                 : kNone;
      const Value* before = j == kNone ? nullptr : &(*earlier_columns)[j];
      if (before && (*earlier_nodes)[j].same(column)) {
        columns.push_back(*before);
        continue;
      }
      // The earlier values and texts of this column, when both are at hand.
      Value earlier_values, earlier_texts;
      if (before && before->is_list() && before->items().size() > records::grid_column::kTexts &&
          before->items()[records::grid_column::kTexts].is_list()) {
        earlier_values = vk_get((*earlier_nodes)[j], "values");
        earlier_texts = before->items()[records::grid_column::kTexts];
      }
      // A null text list means nothing was lent. Then neither pointer is passed and display_texts
      // reads the whole column.
      bool lent = !earlier_texts.is_null();
      Value formula = vk_get(column, "formula");
      columns.push_back(records::grid_column::make(
          column_key, display_key(column, "header"), Value::text(sheet_type(column)),
          Value::boolean(!node::is(formula, node::NodeKind::Absent)),
          display_texts(vk_get(column, "values"), lent ? &earlier_values : nullptr, lent ? &earlier_texts : nullptr, work),
          f_vm_formula(formula)));
    }
    // Cells have no reuse of their own: when the sheet node is new, all its cell records are built
    // again.
    Value cell_pairs = f_ss_pairs(vk_get(sheet, "cells"));
    for (const Value& c : cell_pairs.items()) {
      const Value& cell = entry_value(c);
      cells.push_back(records::grid_cell::make(
          rt::r_get(entry_key(c), N(nd::kPayload)), Value::text(sheet_type(cell)), display_key(cell, "value"),
          Value::boolean(!node::is(vk_get(cell, "formula"), node::NodeKind::Absent))));
    }
    sheets.push_back(records::grid_sheet::make(key, display_key(sheet, "title"), Value::list(std::move(columns)),
                                               Value::list(std::move(cells))));
    if (sources) sources->push_back(Value::list({sheet, Value::list(std::move(column_nodes))}));
  }
  return Value::list(std::move(sheets));
}

}  // namespace

Value f_vk_grid(const Value& subject) { return build_grid(subject, EarlierGrid{}, nullptr); }

// Gives [view, [view, sources]], the inner list being the record for the next call. With no usable
// earlier record everything is built, just as f_vk_grid does.
Value grid_view_reusing(const Value& subject, const Value& earlier) {
  rt::ValueList sources;
  Value view = build_grid(subject, earlier_grid(earlier), &sources);
  return Value::list({view, Value::list({view, Value::list(std::move(sources))})});
}

}  // namespace velmar
