// f_vk_recalculate. Each computed result is written to the node it was
// computed for, found by its (sheet key, key) pair rather than by a label
// joined with ".", which two different nodes can share. The second
// calculation reuses everything the first one read: columns without a
// formula keep their very "values" nodes, and the rewritten columns are
// known value for value. The results are written in one walk over the
// subject (vk_replace_all), so a sheet of n formulas among m cells costs
// n + m rather than a rebuilt cells map per formula.
#include "document/sheet/writeback.h"

#include "document/kernel/kernel.h"
#include "document/records/sheet.h"
#include "document/sheet/recalc.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

#include <optional>

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace {

Value result_path(const CalcNode& n) {
  return Value::list({node::interned("sheets"), n.sheet, node::interned(n.column ? "columns" : "cells"), n.name,
                      node::interned(n.column ? "values" : "value")});
}

// True when `old` is exactly the node that stored_node(v) would write, given
// that reading `old` gave a value strictly equal to v: the old node can then
// stay, and a column whose every node stays keeps its "values" node.
bool already_stored(const Value& old, const SValue& v) {
  switch (v.kind) {
    case VKind::Blank: return node::is(old, node::NodeKind::Null);
    case VKind::Number:
      return v.scale > 0 ? node::tag_is(old, node::kTagDecimal) : node::is(old, node::NodeKind::Int);
    case VKind::Text: return node::is(old, node::NodeKind::Text);
    case VKind::Boolean: return node::is(old, node::NodeKind::Bool);
    case VKind::Date: return node::tag_is(old, node::kTagTemporal);
    case VKind::Error: return node::tag_is(old, node::kTagSymbol);
  }
  return false;
}

// A "values" node this write-back stored for n.stored, rewritten for
// `computed`: the items of unchanged rows stay, and with a delta between
// the two lists only its rows are looked at. None when no row changed.
std::optional<Value> rewrite_written(const Value& values, const CalcNode& n, const StoredValues& computed,
                                     CalcMemo& memo) {
  const std::vector<SValue>& now = *computed;
  const std::vector<SValue>& stored = *n.stored;
  rt::ValueList items = node::seq_items(values);
  std::vector<uint32_t> every;
  const std::vector<uint32_t>* rows = &every;
  if (const CalcMemo::Delta* d = memo.delta(computed, n.stored)) {
    rows = &d->rows;
  } else {
    every.resize(now.size());
    for (size_t r = 0; r < now.size(); ++r) every[r] = static_cast<uint32_t>(r);
  }
  bool changed = false, exact = true;
  rt::Budget work = rt::Budget::unbounded();
  for (uint32_t r : *rows) {
    work.spend();
    const SValue& v = now[r];
    if (values_equal(v, stored[r], true)) continue;
    changed = true;
    items[r] = stored_node(v);
    exact = exact && (v.kind != VKind::Number || v.scale >= 0);
  }
  if (!changed) return std::nullopt;
  Value result = node::seq(std::move(items));
  if (exact) memo.vectors.emplace(result.object(), CalcMemo::Column{result, computed, count_kinds(now), true, memo.generation});
  return result;
}

}  // namespace

Value stored_node(const SValue& v) {
  switch (v.kind) {
    case VKind::Blank: return node::null();
    case VKind::Number:
      if (v.scale > 0) return node::decimal(Value::integer(-v.scale), v.data);
      return node::integer(v.data);
    case VKind::Text: return node::text(v.data);
    case VKind::Boolean: return node::boolean(v.truth);
    case VKind::Date: return node::tagged(node::kTagTemporal, node::text(v.data));
    case VKind::Error: return node::symbol(v.data.text_view());
  }
  return node::null();
}

Value f_vk_recalculate(const Value& subject) {
  CalcMemo memo;
  return recalculate_with(subject, calculate(subject, CalcOptions{false, &memo}), memo);
}

Value recalculate_reusing(const Value& subject, CalcMemo& memo) {
  // Whatever the outcome, the memo keeps only what this recalculation used.
  struct Sweep {
    CalcMemo& memo;
    ~Sweep() { memo.sweep(); }
  } sweep{memo};
  return recalculate_with(subject, calculate(subject, CalcOptions{false, &memo}), memo);
}

Value recalculate_with(const Value& subject, const Calculation& first, CalcMemo& memo) {
  if (!first.diagnostics.empty()) rt::fail(records::sheet_diagnostic::code_of(first.diagnostics[0]).text_view());
  std::vector<std::pair<Value, Value>> edits;
  Value null_node = node::null();
  rt::Budget work = rt::Budget::unbounded();
  for (int32_t index : first.order) {
    const CalcNode& n = first.nodes[static_cast<size_t>(index)];
    if (!has_formula(n)) continue;
    const StoredValues& computed_list = first.computed[static_cast<size_t>(index)];
    const std::vector<SValue>& computed = *computed_list;
    Value result;
    bool exact = true;  // reading the written node gives the computed values back
    if (n.column) {
      // The old "values" node, when it is a plain sequence: a result that is
      // stored there already in the written form keeps its node. Each node
      // has a path of its own, so no earlier result changes what it reads.
      Value values = vk_path(subject, result_path(n));
      // A node this write-back stored these very results in stays.
      auto written = values.object() ? memo.vectors.find(values.object()) : memo.vectors.end();
      if (written != memo.vectors.end() && written->second.written && written->second.values == computed_list) continue;
      if (written != memo.vectors.end() && written->second.written) {
        // Its items are what stored_node wrote for n.stored: only the rows
        // whose value changed are written again.
        std::optional<Value> rewritten = rewrite_written(values, n, computed_list, memo);
        if (!rewritten) continue;
        edits.emplace_back(result_path(n), std::move(*rewritten));
        continue;
      }
      const rt::ValueList* old = node::is(values, node::NodeKind::Seq) ? &node::seq_items(values) : nullptr;
      bool unchanged = old != nullptr;
      rt::ValueList items;
      items.reserve(computed.size());
      for (size_t r = 0; r < computed.size(); ++r) {
        work.spend();
        const SValue& v = computed[r];
        if (old && values_equal(v, (*n.stored)[r], true) && already_stored((*old)[r], v)) {
          items.push_back((*old)[r]);
        } else {
          unchanged = false;
          items.push_back(v.kind == VKind::Blank ? null_node : stored_node(v));
        }
        exact = exact && (v.kind != VKind::Number || v.scale >= 0);
      }
      if (unchanged) continue;
      result = node::seq(std::move(items));
      if (exact) {
        memo.vectors.emplace(result.object(),
                             CalcMemo::Column{result, computed_list, count_kinds(computed), true, memo.generation});
      }
    } else {
      result = stored_node(computed[0]);
    }
    edits.emplace_back(result_path(n), std::move(result));
  }
  Value written = vk_replace_all(subject, edits);
  Calculation second = calculate(written, CalcOptions{true, &memo});
  if (!second.diagnostics.empty()) rt::fail("Recalculation did not validate");
  return written;
}

}  // namespace velmar
