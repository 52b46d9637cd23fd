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

Value position(size_t i) { return Value::text(std::to_string(i)); }

Value field_entry(const Value& path, const Value& label, const Value& text, bool bold) {
  return records::field_entry::make(path, label, text, bold);
}

void walk_runs(const Value& raw, const Value& path, const Value& label, rt::ValueList& out) {
  const Value& n = strip_annotations(raw);
  if (node::is(n, node::NodeKind::Text)) {
    out.push_back(field_entry(path, label, node::payload(n), false));
    return;
  }
  if (!node::is(n, node::NodeKind::Seq)) return;
  const rt::ValueList& items = node::seq_items(n);
  for (size_t k = 0; k < items.size(); ++k) {
    const Value& run = strip_annotations(items[k]);
    if (node::is(run, node::NodeKind::Text)) {
      out.push_back(field_entry(path_with(path, {position(k)}), label, node::payload(run), false));
    } else if (node::is(run, node::NodeKind::Map) && word_of(vk_get(run, "kind")) == "text") {
      bool bold = display_key(vk_get(run, "format"), "weight").text_view() == "700";
      out.push_back(field_entry(path_with(path, {position(k), node::interned("text")}), label,
                                display_key(run, "text"), bold));
    }
  }
}

std::string_view sheet_type(const Value& n) { return word_of(vk_get(n, "type")); }

}  // namespace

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
    default: return v.data;
  }
}

Value f_vk_fields(const Value& document, const Value& subject_id) {
  rt::ValueList out;
  Value content = vk_get(f_vk_get(document, subject_id), "content");
  if (!node::is(content, node::NodeKind::Seq)) return Value::list();
  struct Pending {
    Value block, path;
  };
  std::vector<Pending> stack;
  const rt::ValueList& top = node::seq_items(content);
  Value base = Value::list({subject_id, node::interned("content")});
  for (size_t i = top.size(); i-- > 0;) stack.push_back({top[i], path_with(base, {position(i)})});
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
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
    Value children = vk_get(block, "children");
    if (!node::is(children, node::NodeKind::Seq)) continue;
    const rt::ValueList& items = node::seq_items(children);
    for (size_t j = items.size(); j-- > 0;) {
      stack.push_back({items[j], path_with(p.path, {node::interned("children"), position(j)})});
    }
  }
  return Value::list(std::move(out));
}

Value f_vk_editable(const Value& document, const Value& path) {
  if (rt::r_length(path).as_native() == 0) rt::fail("Select a field");
  Value fields = f_vk_fields(document, rt::r_get(path, N(rec::block_path::kSubject)));
  for (const Value& entry : fields.items()) {
    if (rt::truth(f_vk_same_path(records::field_entry::path_of(entry), path))) return Value::boolean(true);
  }
  return Value::boolean(false);
}

Value f_vk_grid(const Value& subject) {
  rt::ValueList sheets;
  Value at = Value::text("at");
  Value ordered = f_vk_order(f_ss_pairs(vk_get(subject, "sheets")), Value::text("ordinal"));
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& entry : ordered.items()) {
    const Value& sheet = entry_value(entry);
    rt::ValueList columns, cells;
    Value ordered_columns = f_vk_order(f_ss_pairs(vk_get(sheet, "columns")), at);
    for (const Value& c : ordered_columns.items()) {
      const Value& column = entry_value(c);
      rt::ValueList shown;
      for (const SValue& v : read_vector(vk_get(column, "values"))) {
        work.spend();
        shown.push_back(grid_display(v));
      }
      Value formula = vk_get(column, "formula");
      columns.push_back(records::grid_column::make(rt::r_get(entry_key(c), N(nd::kPayload)),
                                                   display_key(column, "header"), Value::text(sheet_type(column)),
                                                   Value::boolean(!node::is(formula, node::NodeKind::Absent)),
                                                   Value::list(std::move(shown)), f_vm_formula(formula)));
    }
    Value cell_pairs = f_ss_pairs(vk_get(sheet, "cells"));
    for (const Value& c : cell_pairs.items()) {
      const Value& cell = entry_value(c);
      cells.push_back(records::grid_cell::make(
          rt::r_get(entry_key(c), N(nd::kPayload)), Value::text(sheet_type(cell)), display_key(cell, "value"),
          Value::boolean(!node::is(vk_get(cell, "formula"), node::NodeKind::Absent))));
    }
    sheets.push_back(records::grid_sheet::make(rt::r_get(entry_key(entry), N(nd::kPayload)),
                                               display_key(sheet, "title"), Value::list(std::move(columns)),
                                               Value::list(std::move(cells))));
  }
  return Value::list(std::move(sheets));
}

}  // namespace velmar
