// Recalculation of a whole workbook: reading the nodes, the structure
// check, references and dependencies, the evaluation order and the row by
// row evaluation. The runtime entries at the end build the result lists;
// f_vk_recalculate works on the Calculation directly.
#include "document/sheet/recalc.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <unordered_set>

#include "document/kernel/kernel.h"
#include "document/records/generated/values.h"
#include "document/records/sheet.h"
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

// The pairs of a map node, or none for ["absent"]; held by value, since the
// list of an absent node's pairs is a fresh one.
Value pairs_of(const Value& n) { return f_ss_pairs(n); }

Value key_text(const Value& pair) { return rt::r_text(rt::r_get(node::pair_key(pair), N(nd::kPayload))); }

std::string int_key(const Value& n) { return n.is_native() ? std::to_string(n.as_native()) : rt::integer_text(n); }

// At most this many rows (or one) of a list of n differ in a delta: past
// that, an evaluation of the changed rows alone saves little.
bool few_rows(size_t changed, size_t n) { return changed <= std::max<size_t>(1, n / 4); }

// A sequence read over the latest version of its column: the values of the
// items it shares, position by position, with that version are taken over,
// and only the other items are read, as read_vector would read them; with
// few of them changed, the memo keeps the delta.
CalcMemo::Column read_over(const Value& values, const CalcMemo::Column& before, CalcMemo& memo) {
  const rt::ValueList& items = node::seq_items(values);
  const rt::ValueList& old_items = node::seq_items(before.node);
  const std::vector<SValue>& old = *before.values;
  // Starts from the old version's kind counts, which the loops below correct item by item. The use
  // mark of 0 is provisional: column_values sets it to the current generation once the entry is
  // stored.
  CalcMemo::Column column{values, nullptr, before.kinds, false, 0};
  std::vector<SValue> out;
  out.reserve(items.size());
  size_t shared = std::min(items.size(), old_items.size());
  std::vector<uint32_t> changed;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < items.size(); ++i) {
    work.spend();
    // Items are compared at the same index only, so the saving is greatest for edits in place; an
    // item that moved to another row is read again.
    if (i < shared && items[i].same(old_items[i])) {
      out.push_back(old[i]);
      continue;
    }
    changed.push_back(static_cast<uint32_t>(i));
    SValue v = read_value(items[i]);
    // A replaced item leaves its old kind and enters its new one; an item appended past the old
    // end only enters. With five numbers cut to three items, of which one became a text, the
    // counts go from 5 numbers to 2 numbers and 1 text, the last two numbers being taken off by
    // the loop below.
    if (i < old.size()) --column.kinds[static_cast<size_t>(old[i].kind)];
    ++column.kinds[static_cast<size_t>(v.kind)];
    out.push_back(std::move(v));
  }
  for (size_t i = items.size(); i < old.size(); ++i) --column.kinds[static_cast<size_t>(old[i].kind)];
  column.values = std::make_shared<const std::vector<SValue>>(std::move(out));
  // A delta needs equal lengths, because evaluate_rows starts from a copy of the old results and
  // replaces single rows. By few_rows a column of 100 rows may differ in 25, and one of 3 rows in
  // 1.
  if (items.size() == old.size() && few_rows(changed.size(), old.size())) {
    memo.deltas[column.values.get()] =
        CalcMemo::Delta{column.values, before.values, std::move(changed), memo.generation};
  }
  return column;
}

// A column's stored values and their kinds: through the memo, a "values"
// node read before costs nothing and a new version of the column reads only
// what it changed.
void column_values(const Value& values, const std::string& key, CalcMemo* memo, CalcNode& n) {
  // The memo finds a node by its address. Each entry also holds the node, so the address cannot
  // pass to another node while the entry exists.
  const void* identity = values.object();
  if (!memo || !identity) {
    n.stored = std::make_shared<const std::vector<SValue>>(read_vector(values));
    n.kinds = count_kinds(*n.stored);
    return;
  }
  auto found = memo->vectors.find(identity);
  if (found == memo->vectors.end()) {
    // `latest` maps the sheet and column name to the address of the version read last. That entry
    // gives read_over its starting point; if it is gone, or either version is not a sequence node,
    // the values are read in full.
    auto latest = memo->latest.find(key);
    auto before = latest == memo->latest.end() ? memo->vectors.end() : memo->vectors.find(latest->second);
    CalcMemo::Column column;
    if (before != memo->vectors.end() && node::is(values, node::NodeKind::Seq) &&
        node::is(before->second.node, node::NodeKind::Seq)) {
      column = read_over(values, before->second, *memo);
    } else {
      column.node = values;
      column.values = std::make_shared<const std::vector<SValue>>(read_vector(values));
      column.kinds = count_kinds(*column.values);
    }
    found = memo->vectors.emplace(identity, std::move(column)).first;
  }
  // Marks the entry as used on a hit and on a fresh read alike, so the next sweep keeps it.
  found->second.used = memo->generation;
  memo->latest[key] = identity;
  n.stored = found->second.values;
  n.kinds = found->second.kinds;
}

// A single cell's value and its kind, read once per "value" node through
// the memo.
void cell_value(const Value& value, CalcMemo* memo, CalcNode& n) {
  const void* identity = value.object();
  if (memo && identity) {
    auto found = memo->cells.find(identity);
    if (found != memo->cells.end()) {
      found->second.used = memo->generation;
      n.stored = found->second.values;
      n.kinds = found->second.kinds;
      return;
    }
  }
  // Read afresh without looking for an earlier version: with a single value there is nothing to
  // take over.
  n.stored = std::make_shared<const std::vector<SValue>>(std::vector<SValue>{read_value(value)});
  n.kinds = count_kinds(*n.stored);
  if (memo && identity) memo->cells.emplace(identity, CalcMemo::Column{value, n.stored, n.kinds, false, memo->generation});
}

// The order of the nodes: sheet ordinal, then columns ahead of cells, then position, then row.
// Callers use a stable sort, so nodes equal in all four keep their stored order. Node indexes come
// from this order, which makes it decide the order of findings and of evaluation as well.
bool before(const CalcNode& a, const CalcNode& b) {
  int c = rt::compare_integers(a.ordinal, b.ordinal);
  if (c != 0) return c < 0;
  if (a.column != b.column) return a.column;
  c = rt::compare_integers(a.position, b.position);
  if (c != 0) return c < 0;
  return rt::compare_integers(a.row, b.row) < 0;
}

Value diagnostic(const char* code, const Value& where) {
  return records::sheet_diagnostic::make(node::interned(code), where);
}

// The sheets of a subject in stored order, with their ordinals.
struct SheetEntry {
  Value key;
  Value ordinal;
};

// Collects the sheets and, when `nodes` is given, one CalcNode per column and per cell, in stored
// order; the callers sort them. Values come through the memo when there is one, and formulas are
// kept as nodes and compiled later.
std::vector<SheetEntry> read_sheets(const Value& subject, std::vector<CalcNode>* nodes, CalcMemo* memo) {
  std::vector<SheetEntry> sheets;
  Value sheet_pairs = pairs_of(vk_get(subject, "sheets"));
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& pair : sheet_pairs.items()) {
    work.spend();
    Value key = key_text(pair);
    const Value& sheet = node::pair_value(pair);
    Value rows = node_integer(vk_get(sheet, "rows"));
    Value ordinal = node_integer(vk_get(sheet, "ordinal"));
    sheets.push_back({key, ordinal});
    if (!nodes) continue;
    Value columns = pairs_of(vk_get(sheet, "columns"));
    for (const Value& entry : columns.items()) {
      work.spend();
      const Value& column = node::pair_value(entry);
      CalcNode n{key, key_text(entry), true, node_integer(vk_get(column, "at")), N(0), rows,
                 Value::text(word_of(vk_get(column, "type"))), nullptr, {}, Value(), ordinal};
      column_values(vk_get(column, "values"), node_key(key.text_view(), n.name.text_view()), memo, n);
      n.formula = vk_get(column, "formula");
      nodes->push_back(std::move(n));
    }
    Value cells = pairs_of(vk_get(sheet, "cells"));
    for (const Value& entry : cells.items()) {
      work.spend();
      const Value& cell = node::pair_value(entry);
      Value at = vk_get(cell, "at");
      if (!node::is(at, node::NodeKind::Seq)) rt::fail("expected integer");
      CalcNode n{key, key_text(entry), false, node_integer(rt::r_get(node::payload(at), N(rec::cell_at::kRow))),
                 node_integer(rt::r_get(node::payload(at), N(rec::cell_at::kColumn))), rows,
                 Value::text(word_of(vk_get(cell, "type"))), nullptr, {}, Value(), ordinal};
      cell_value(vk_get(cell, "value"), memo, n);
      n.formula = vk_get(cell, "formula");
      nodes->push_back(std::move(n));
    }
  }
  return sheets;
}

// The ordinals must be 0 to count - 1, each used once. A repeat is reported under the later
// sheet's key and a value out of range under "sheets": ordinals 0, 0, 5 on three sheets give one
// finding of each kind.
void check_ordinals(const std::vector<SheetEntry>& sheets, std::vector<Value>& out) {
  std::unordered_set<std::string> seen;
  for (const SheetEntry& s : sheets) {
    if (!seen.insert(int_key(s.ordinal)).second) out.push_back(diagnostic("sheet-ordinal", s.key));
  }
  Value count = N(static_cast<int64_t>(sheets.size()));
  for (const SheetEntry& s : sheets) {
    if (rt::is_negative(s.ordinal) || rt::compare_integers(s.ordinal, count) >= 0) {
      out.push_back(diagnostic("sheet-ordinal", node::interned("sheets")));
    }
  }
}

// Blank and error kinds would fall into the default too; check_nodes asks only for the four typed
// kinds.
std::string_view type_of(VKind kind) {
  switch (kind) {
    case VKind::Number: return "number";
    case VKind::Text: return "text";
    case VKind::Boolean: return "boolean";
    default: return "date";
  }
}

// Compares each node with the earlier ones that could clash with it, found through indexes by
// name, by column position and by cell place instead of by a scan over all pairs. It adds findings
// and does not stop at the first, so one pass reports them all.
void check_nodes(const std::vector<CalcNode>& nodes, std::vector<Value>& out) {
  std::unordered_map<std::string, std::vector<int32_t>> by_name, columns_at, cells_at;
  std::vector<int32_t> candidates;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < nodes.size(); ++i) {
    work.spend(static_cast<int64_t>(nodes[i].stored->size()) + 1);
    const CalcNode& n = nodes[i];
    Value label = node_label(n);
    if (n.column && rt::compare_integers(N(static_cast<int64_t>(n.stored->size())), n.rows) != 0) {
      out.push_back(diagnostic("column-length", label));
    }
    // Every value that is neither blank nor an error and not of the node's
    // type is one finding.
    const VKind typed[] = {VKind::Number, VKind::Text, VKind::Boolean, VKind::Date};
    for (VKind k : typed) {
      if (type_of(k) == n.type.text_view()) continue;
      // The kind counts stand in for a pass over the values: a number column with 3 texts in it
      // gives 3 equal findings.
      for (int64_t c = n.kinds[static_cast<size_t>(k)]; c > 0; --c) out.push_back(diagnostic("column-type", label));
    }
    // The sheet is part of each key, so nodes of different sheets never become candidates for one
    // another.
    std::string sheet = node_key(n.sheet.text_view(), "");
    std::string name_key = node_key(n.sheet.text_view(), n.name.text_view());
    std::string column_key = sheet + int_key(n.position);
    std::string cell_key = column_key + "," + int_key(n.row);
    candidates.clear();
    auto gather = [&](const std::unordered_map<std::string, std::vector<int32_t>>& index, const std::string& key) {
      auto found = index.find(key);
      if (found != index.end()) candidates.insert(candidates.end(), found->second.begin(), found->second.end());
    };
    gather(by_name, name_key);
    if (n.column) {
      gather(columns_at, column_key);
    } else {
      gather(cells_at, cell_key);
      // A cell is held against the columns only while its row is below the sheet's row count, the
      // same test the loop below makes.
      if (rt::compare_integers(n.row, n.rows) < 0) gather(columns_at, column_key);
    }
    // A node can be gathered by name and by place at once. Sorting and removing repeats visits it
    // once, and gives the findings in node order.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (int32_t j : candidates) {
      const CalcNode& e = nodes[static_cast<size_t>(j)];
      if (e.name.text_view() == n.name.text_view()) out.push_back(diagnostic("name-collision", label));
      if (rt::compare_integers(e.position, n.position) != 0) continue;
      if (e.column && n.column) {
        out.push_back(diagnostic("column-position", label));
      } else if (!e.column && !n.column) {
        if (rt::compare_integers(e.row, n.row) == 0) out.push_back(diagnostic("cell-occupied", label));
      } else if (e.column && rt::compare_integers(n.row, n.rows) < 0) {
        out.push_back(diagnostic("cell-occupied", label));
      }
    }
    // Added after the comparison, so a node never meets itself and each clashing pair is reported
    // once, under the later node.
    by_name[name_key].push_back(static_cast<int32_t>(i));
    (n.column ? columns_at[column_key] : cells_at[cell_key]).push_back(static_cast<int32_t>(i));
  }
}

// One reference found in a formula: the operation, the operand key that held it, the target node
// and the whole expression, which dependencies reads again for the companion operand. For the
// "row" operation the key is empty and the target absent.
struct RefRecord {
  std::string_view op;
  const char* key;
  Value target;
  Value expression;
};

// The reference records of an expression, in pre-order, with an explicit stack.
void collect_refs(const Value& formula, std::vector<RefRecord>& out) {
  static const char* const kRefKeys[] = {"of", "over", "where", "in", "take"};
  static const char* const kSubKeys[] = {"a", "b", "test", "then", "else", "key", "start", "count", "find", "days", "initial"};
  if (node::is(formula, node::NodeKind::Absent)) return;
  std::vector<Value> stack{formula};
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    Value e = std::move(stack.back());
    stack.pop_back();
    std::string_view op = word_of(vk_get(e, "op"));
    if (op == "row") out.push_back({op, "", node::absent(), e});
    for (const char* key : kRefKeys) {
      Value target = vk_get(e, key);
      // A reference operand is recorded but not walked into; the walk goes on only through the
      // sub-expressions and terms below.
      if (!node::is(target, node::NodeKind::Absent)) out.push_back({op, key, target, e});
    }
    size_t mark = stack.size();
    for (const char* key : kSubKeys) {
      Value sub = vk_get(e, key);
      if (!node::is(sub, node::NodeKind::Absent)) stack.push_back(sub);
    }
    Value terms = vk_get(e, "terms");
    if (node::is(terms, node::NodeKind::Seq)) {
      for (const Value& t : node::seq_items(terms)) stack.push_back(strip_annotations(t));
    }
    // The stack gives back the last item pushed, so the children just added are reversed: "a" and
    // "b" are pushed in that order, turned round, and "a" is visited first. Without this the
    // records, and so the findings, would come out in another order.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

// Resolves the references of each formula to node indexes and reports those that break a rule.
// Entry i lists the nodes that node i needs first, each once and in the order of first mention.
std::vector<std::vector<int32_t>> dependencies(const std::vector<CalcNode>& nodes, const Workbook& book,
                                               std::vector<Value>& out) {
  std::vector<std::vector<int32_t>> deps(nodes.size());
  std::vector<RefRecord> records;
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const CalcNode& n = nodes[i];
    int32_t self = static_cast<int32_t>(i);
    records.clear();
    collect_refs(n.formula, records);
    if (records.empty()) continue;
    Value label = node_label(n);
    for (const RefRecord& r : records) {
      work.spend();
      // These operations depend on the row being computed, which a single cell's formula does not
      // have.
      bool row_op = r.op == "field" || r.op == "prior" || r.op == "row";
      if (row_op && !n.column) out.push_back(diagnostic("row-context", label));
      if (r.op == "row") continue;
      int32_t f = resolve_reference(book, self, r.target);
      // "prior" without a name means the formula's own column. A sheet may still be given, but it
      // has to be the formula's own.
      if (r.op == "prior" && word_of(vk_get(r.target, "name")).empty()) {
        std::string_view sheet = word_of(vk_get(r.target, "sheet"));
        if (!sheet.empty() && sheet != n.sheet.text_view()) out.push_back(diagnostic("not-a-column", label));
        f = self;
      }
      if (f < 0) {
        out.push_back(diagnostic("name-unknown", label));
        continue;
      }
      const CalcNode& target = nodes[static_cast<size_t>(f)];
      // "cell" is the only operation that may point at a single cell; the others need a column.
      if (r.op != "cell" && !target.column) out.push_back(diagnostic("not-a-column", label));
      // Both read by row number within the formula's own sheet, so a column of another sheet is
      // refused.
      if ((r.op == "field" || r.op == "prior") && target.sheet.text_view() != n.sheet.text_view()) {
        out.push_back(diagnostic("not-a-column", label));
      }
      std::string_view key = r.key;
      // "where" goes with "over" and "take" with "in": the two columns of a pair must be on the
      // same sheet, and a "where" column must be boolean. A companion that does not resolve is not
      // reported here, since its own record does that.
      if (key == "where" || key == "take") {
        int32_t companion = resolve_reference(book, self, vk_get(r.expression, key == "where" ? "over" : "in"));
        if (companion >= 0 && nodes[static_cast<size_t>(companion)].sheet.text_view() != target.sheet.text_view()) {
          out.push_back(diagnostic("not-a-column", label));
        }
        if (key == "where" && target.type.text_view() != "boolean") out.push_back(diagnostic("not-a-column", label));
      }
      // A column may read its own earlier rows, which are computed by then, so this is no
      // dependency. Any other reference to itself is kept as one, and evaluation_order then finds
      // a cycle.
      if (r.op == "prior" && f == self) continue;
      if (std::find(deps[i].begin(), deps[i].end(), f) == deps[i].end()) deps[i].push_back(f);
    }
  }
  return deps;
}

// The order of the repeated scan: always the smallest-index node whose
// dependencies are all placed. Empty when a cycle remains.
std::vector<int32_t> evaluation_order(const std::vector<std::vector<int32_t>>& deps) {
  size_t n = deps.size();
  // How many dependencies of each node are not placed yet; a node becomes ready when its count
  // reaches 0.
  std::vector<size_t> waiting(n);
  std::vector<std::vector<int32_t>> dependents(n);
  // A heap with the smallest index on top. If node 0 depends on node 2 and node 1 on nothing, the
  // order is 1, 2, 0: 1 and 2 are ready first, and placing 2 releases 0.
  std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> ready;
  for (size_t i = 0; i < n; ++i) {
    waiting[i] = deps[i].size();
    for (int32_t d : deps[i]) dependents[static_cast<size_t>(d)].push_back(static_cast<int32_t>(i));
    if (waiting[i] == 0) ready.push(static_cast<int32_t>(i));
  }
  std::vector<int32_t> order;
  order.reserve(n);
  rt::Budget work = rt::Budget::unbounded();
  while (!ready.empty()) {
    work.spend();
    int32_t next = ready.top();
    ready.pop();
    order.push_back(next);
    for (int32_t d : dependents[static_cast<size_t>(next)]) {
      if (--waiting[static_cast<size_t>(d)] == 0) ready.push(d);
    }
  }
  // Nodes in a cycle, and those that depend on one, never reach 0 and are missing from the order.
  // An empty result also comes from an empty workbook, so calculate checks for nodes before it
  // reports a cycle.
  if (order.size() != n) order.clear();
  return order;
}

// The book holds plain pointers to the value lists, so the nodes must outlive it. calculate later
// points an entry at the computed list instead, which calc.computed keeps alive.
Workbook workbook_of(const std::vector<CalcNode>& nodes) {
  Workbook book;
  for (const CalcNode& n : nodes) {
    book.sheets.push_back(n.sheet);
    book.names.push_back(n.name);
    book.values.push_back(n.stored.get());
  }
  index_workbook(book);
  return book;
}

// What a formula's evaluation reads besides the rows it is computed for:
// the formula node, the node's place and kind and row count, the
// workbook's arithmetic, and per operation its resolved references with
// the very value lists they show.
void append_bytes(std::string& key, const void* p, size_t n) { key.append(static_cast<const char*>(p), n); }

// Without `current`, the key leaves the value lists out: the shape of the
// evaluation, which two results with a delta between their inputs share.
std::string result_key(const Program& program, const CalcNode& n, int32_t index, const Frame& frame,
                       const std::vector<StoredValues>* current) {
  std::string key;
  // Appends the raw bytes of each field. The addresses in a key stay meaningful because the memo
  // entry stored under it also holds the formula and the input lists.
  auto add = [&](const auto& v) { append_bytes(key, &v, sizeof v); };
  add(n.formula.object());
  add(index);
  add(n.column);
  add(n.stored->size());
  add(frame.scale);
  add(frame.rounding);
  for (const Expr& x : program.exprs) {
    add(x.ref);
    add(x.ref2);
    add(x.own);
    add(x.ref < 0 || !current ? nullptr : (*current)[static_cast<size_t>(x.ref)].get());
    add(x.ref2 < 0 || !current ? nullptr : (*current)[static_cast<size_t>(x.ref2)].get());
  }
  return key;
}

// The value lists a result's key points at, held by its memo entry.
std::vector<StoredValues> inputs_of(const Program& program, const std::vector<StoredValues>& current) {
  // The inputs are listed expression by expression, ref before ref2, with unresolved ones left
  // out. changed_rows walks the same order to pair new inputs with old ones, so the two must
  // change together.
  std::vector<StoredValues> inputs;
  for (const Expr& x : program.exprs) {
    if (x.ref >= 0) inputs.push_back(current[static_cast<size_t>(x.ref)]);
    if (x.ref2 >= 0) inputs.push_back(current[static_cast<size_t>(x.ref2)]);
  }
  return inputs;
}

// How many rows of computed results differ from the stored values.
int64_t stale_rows(const std::vector<SValue>& computed, const std::vector<SValue>& stored, CalcMemo* memo,
                   const StoredValues& computed_list, const StoredValues& stored_list) {
  // One shared list cannot differ from itself, so nothing is compared.
  if (computed_list == stored_list) return 0;
  std::string key;
  if (memo) {
    // The two addresses identify the comparison; the entry stored below holds both lists, so
    // neither address can be reused while it exists.
    const void* pair[] = {computed_list.get(), stored_list.get()};
    append_bytes(key, pair, sizeof pair);
    auto found = memo->comparisons.find(key);
    if (found != memo->comparisons.end()) {
      found->second.used = memo->generation;
      return found->second.stale;
    }
  }
  int64_t stale = 0;
  for (size_t r = 0; r < computed.size(); ++r) {
    if (!values_equal(computed[r], stored[r], true)) ++stale;
  }
  if (memo) memo->comparisons.emplace(key, CalcMemo::Comparison{computed_list, stored_list, stale, memo->generation});
  return stale;
}

// The rows at which a formula's results can differ from its latest ones:
// every input that changed since is read only at the row computed, through
// a delta the memo knows. None when the formula must be evaluated whole.
std::optional<std::vector<uint32_t>> changed_rows(const Program& program, const CalcMemo::Latest& latest,
                                                  const std::vector<StoredValues>& inputs, CalcMemo& memo) {
  if (inputs.size() != latest.inputs.size()) return std::nullopt;
  std::vector<uint32_t> rows;
  size_t slot = 0;
  for (const Expr& x : program.exprs) {
    // With a formula that reads earlier rows, one changed row can alter the rows after it, so the
    // changed rows alone are not enough.
    if (reads_earlier_rows(x)) return std::nullopt;
    for (int32_t ref : {x.ref, x.ref2}) {
      if (ref < 0) continue;
      const StoredValues& now = inputs[slot];
      const StoredValues& then = latest.inputs[slot];
      ++slot;
      if (now == then) continue;
      // An input read in any other way than at the row computed, as a total over a column would
      // be, can change each result, so the formula is evaluated whole.
      if (!reads_own_row(x)) return std::nullopt;
      const CalcMemo::Delta* d = memo.delta(now, then);
      if (!d) return std::nullopt;
      rows.insert(rows.end(), d->rows.begin(), d->rows.end());
    }
  }
  // Several inputs may have changed, and their rows are joined: {3, 7} and {7, 9} give {3, 7, 9}.
  // An empty list is a valid answer and means that no row can differ, unlike the missing result,
  // which asks for a full evaluation.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// The latest results evaluated again at `rows` alone, with the delta of
// the new list against them.
StoredValues evaluate_rows(Program& program, const Workbook& book, Frame& frame, const CalcMemo::Latest& latest,
                           const std::vector<uint32_t>& rows, CalcMemo& memo) {
  // Works on a copy, since the latest list is shared and const. The rows that are not evaluated
  // keep their results.
  std::vector<SValue> out(*latest.values);
  std::vector<uint32_t> changed;
  frame.earlier = &out;
  for (uint32_t r : rows) {
    frame.work->spend();
    frame.row = static_cast<int64_t>(r);
    SValue v = evaluate(program, book, frame);
    // A row that comes out equal stays out of the delta, so formulas that read this one have less
    // to evaluate again.
    if (values_equal(v, out[r], true)) continue;
    out[r] = std::move(v);
    changed.push_back(r);
  }
  // Handing back the same list, and not an equal copy, matters: result keys contain list
  // addresses, so formulas that depend on this one can still find their memo results.
  if (changed.empty()) return latest.values;
  auto values = std::make_shared<const std::vector<SValue>>(std::move(out));
  // Lets the formulas that read this list evaluate changed rows alone in their turn.
  memo.deltas[values.get()] = CalcMemo::Delta{values, latest.values, std::move(changed), memo.generation};
  return values;
}

}  // namespace

// A delta applies only between the two lists it was made for; with another base the answer is null
// and the caller evaluates the formula whole. Finding it also marks it as used.
const CalcMemo::Delta* CalcMemo::delta(const StoredValues& values, const StoredValues& base) {
  auto found = deltas.find(values.get());
  if (found == deltas.end() || found->second.base != base) return nullptr;
  found->second.used = generation;
  return &found->second;
}

Value node_label(const CalcNode& n) {
  std::string label(n.sheet.text_view());
  label += '.';
  label += n.name.text_view();
  return Value::text(std::move(label));
}

KindCounts count_kinds(const std::vector<SValue>& values) {
  KindCounts kinds{};
  for (const SValue& v : values) ++kinds[static_cast<size_t>(v.kind)];
  return kinds;
}

bool has_formula(const CalcNode& n) { return !node::is(n.formula, node::NodeKind::Absent); }

// Drops the entries not used since the last sweep and starts a new generation. An entry used now
// survives this sweep and goes at the next one unless it is used again in between.
void CalcMemo::sweep() {
  auto stale = [this](const auto& entry) { return entry.second.used != generation; };
  std::erase_if(vectors, stale);
  std::erase_if(cells, stale);
  std::erase_if(results, stale);
  std::erase_if(comparisons, stale);
  std::erase_if(deltas, stale);
  std::erase_if(latest_results, stale);
  // Comes after the vectors are swept, because `latest` holds bare addresses: one whose entry is
  // gone keeps no node alive, and another node could later have the same address.
  std::erase_if(latest, [this](const auto& entry) { return !vectors.contains(entry.second); });
  ++generation;
}

std::vector<CalcNode> read_nodes(const Value& subject, CalcMemo* memo) {
  std::vector<CalcNode> nodes;
  read_sheets(strip_annotations(subject), &nodes, memo);
  std::stable_sort(nodes.begin(), nodes.end(), before);
  return nodes;
}

// Reads and sorts the nodes, checks the structure, orders the formulas and evaluates them. A
// structural finding or a cycle ends it early with `structural` set and nothing computed;
// stale-value findings come after evaluation and do not set it.
Calculation calculate(const Value& raw_subject, const CalcOptions& options) {
  const Value& subject = strip_annotations(raw_subject);
  Calculation calc;
  std::vector<SheetEntry> sheets = read_sheets(subject, &calc.nodes, options.memo);
  // From here on an index means a place in this sorted list: the workbook, the dependencies, the
  // order, `computed` and `current` share it, so the nodes must not be reordered later.
  std::stable_sort(calc.nodes.begin(), calc.nodes.end(), before);
  check_ordinals(sheets, calc.diagnostics);
  check_nodes(calc.nodes, calc.diagnostics);
  Workbook book = workbook_of(calc.nodes);
  std::vector<std::vector<int32_t>> deps = dependencies(calc.nodes, book, calc.diagnostics);
  // The three checks above have all added their findings by now, so a subject with several faults
  // gets them in one answer.
  if (!calc.diagnostics.empty()) {
    calc.structural = true;
    return calc;
  }
  calc.order = evaluation_order(deps);
  if (calc.order.empty() && !calc.nodes.empty()) {
    calc.structural = true;
    calc.diagnostics.push_back(diagnostic("cycle", node::interned("workbook")));
    return calc;
  }
  Value arithmetic = vk_get(subject, "arithmetic");
  Frame frame;
  frame.scale = arithmetic_scale(node_integer(vk_get(arithmetic, "scale")));
  frame.rounding = rounding_of(word_of(vk_get(arithmetic, "rounding")));
  calc.computed.resize(calc.nodes.size());
  // The values each node shows the formulas: stored, then computed.
  std::vector<StoredValues> current;
  current.reserve(calc.nodes.size());
  for (const CalcNode& n : calc.nodes) current.push_back(n.stored);
  CalcMemo* memo = options.memo;
  rt::Budget work = rt::Budget::unbounded();
  frame.work = &work;
  // Dependencies come first in the order, so by the time a node is reached `current` and the book
  // show its inputs as computed, not as stored.
  for (int32_t index : calc.order) {
    work.spend();
    const CalcNode& n = calc.nodes[static_cast<size_t>(index)];
    // A node without a formula keeps a null entry in `computed`; its stored values are its final
    // ones.
    if (!has_formula(n)) continue;
    Program program = compile_formula(book, index, n.formula);
    std::string key;
    StoredValues computed;
    CalcMemo::Latest* latest = nullptr;
    std::string shape;
    std::vector<StoredValues> inputs;
    if (memo) {
      // The full key names the exact input lists and finds a result that can be used as it is. The
      // shape leaves them out and tells whether the latest result came from the same formula,
      // place and settings with other inputs.
      key = result_key(program, n, index, frame, &current);
      shape = result_key(program, n, index, frame, nullptr);
      inputs = inputs_of(program, current);
      latest = &memo->latest_results[node_key(n.sheet.text_view(), n.name.text_view())];
      auto found = memo->results.find(key);
      if (found != memo->results.end()) {
        found->second.used = memo->generation;
        computed = found->second.values;
      } else if (latest->values && latest->shape == shape) {
        std::optional<std::vector<uint32_t>> rows = changed_rows(program, *latest, inputs, *memo);
        // Without rows to go by, `computed` stays null and the full evaluation below takes over.
        if (rows) {
          frame.current = index;
          computed = evaluate_rows(program, book, frame, *latest, *rows, *memo);
          memo->results.emplace(key, CalcMemo::Result{n.formula, inputs, computed, memo->generation});
        }
      }
    }
    if (!computed) {
      std::vector<SValue> out;
      frame.current = index;
      // `earlier` points at the list being filled, so at row 5 of a column a formula finds the
      // results of rows 0 to 4 there.
      frame.earlier = &out;
      if (n.column) {
        out.reserve(n.stored->size());
        for (size_t r = 0; r < n.stored->size(); ++r) {
          work.spend();
          frame.row = static_cast<int64_t>(r);
          out.push_back(evaluate(program, book, frame));
        }
      } else {
        // A single cell has no row, hence -1. Formulas that need one were refused by dependencies.
        frame.row = -1;
        out.push_back(evaluate(program, book, frame));
      }
      computed = std::make_shared<const std::vector<SValue>>(std::move(out));
      if (memo) memo->results.emplace(key, CalcMemo::Result{n.formula, inputs, computed, memo->generation});
    }
    // Updated after an exact hit too, so the next calculation measures its changes from this one.
    // The shape and inputs are moved out last, since the memo entries above still copy the inputs.
    if (latest) *latest = CalcMemo::Latest{n.formula, std::move(shape), std::move(inputs), computed, memo->generation};
    if (options.stale_diagnostics) {
      int64_t stale = stale_rows(*computed, *n.stored, memo, computed, n.stored);
      Value label = stale > 0 ? node_label(n) : Value();
      // One finding for each differing row, all with the node's label; the label is built only
      // when there is a finding.
      for (; stale > 0; --stale) calc.diagnostics.push_back(diagnostic("stale-value", label));
    }
    calc.computed[static_cast<size_t>(index)] = computed;
    // `current` feeds the memo keys of later formulas and the book feeds their evaluation, so both
    // must move to the same list.
    current[static_cast<size_t>(index)] = computed;
    book.values[static_cast<size_t>(index)] = computed.get();
  }
  return calc;
}

// ---- Runtime entries ---------------------------------------------------------------------

namespace {

Value node_record(const CalcNode& n) {
  rt::ValueList values;
  for (const SValue& v : *n.stored) values.push_back(runtime_value(v));
  return records::calc_node::make(n.sheet, n.name, Value::boolean(n.column), n.position, n.row, n.rows, n.type,
                                  Value::list(std::move(values)), n.formula, n.ordinal);
}

// Rebuilds a node from the record that node_record makes. A list of another size is refused before
// its fields are indexed.
CalcNode node_of(const Value& record) {
  namespace c = records::calc_node;
  if (!record.is_list() || record.items().size() != c::kSize) rt::fail("invalid calculation node");
  const rt::ValueList& s = record.items();
  std::vector<SValue> stored;
  for (const Value& v : rt::r_list(s[c::kStored]).items()) stored.push_back(value_from_runtime(v));
  // The stored values are copied into the shared list, not moved, because count_kinds reads them
  // afterwards in the same initializer.
  return CalcNode{rt::r_text(s[c::kSheet]), rt::r_text(s[c::kName]), rt::truth(s[c::kColumn]),
                  rt::r_int(s[c::kPosition]), rt::r_int(s[c::kRow]), rt::r_int(s[c::kRows]), s[c::kType],
                  std::make_shared<const std::vector<SValue>>(stored), count_kinds(stored), s[c::kFormula],
                  rt::r_int(s[c::kOrdinal])};
}

// A number as ["number", its decimal text]; every other value as it is.
Value reported(const SValue& v) {
  if (v.kind == VKind::Number) return Value::list({kind_word(VKind::Number), Value::text(decimal_text(v.number()))});
  return runtime_value(v);
}

// Names one value by sheet, position and row: the value at index 4 of the column at position 2 in
// a sheet "Data" is "Data.2,4". A cell uses its own row instead of the index.
Value value_label(const CalcNode& n, size_t index) {
  std::string label(n.sheet.text_view());
  label += '.';
  label += rt::integer_text(n.position);
  label += ',';
  label += n.column ? std::to_string(index) : rt::integer_text(n.row);
  return Value::text(std::move(label));
}

}  // namespace

// Calculates without a memo and turns the outcome into lists: labels in evaluation order, the
// computed values of the formula nodes, and a labelled value for each row of each node. After a
// structural finding only the diagnostics are filled.
Value f_spreadsheet_calculate(const Value& subject) {
  Calculation calc = calculate(subject, CalcOptions{});
  Value diagnostics = Value::list(rt::ValueList(calc.diagnostics));
  if (calc.structural) return records::calculation::make(diagnostics, Value::list(), Value::list(), Value::list());
  rt::ValueList labels, outputs, values;
  rt::Budget work = rt::Budget::unbounded();
  for (int32_t index : calc.order) {
    const CalcNode& n = calc.nodes[static_cast<size_t>(index)];
    Value label = node_label(n);
    labels.push_back(label);
    const std::vector<SValue>& final_values = has_formula(n) ? *calc.computed[static_cast<size_t>(index)] : *n.stored;
    if (has_formula(n)) {
      rt::ValueList computed;
      for (const SValue& v : final_values) computed.push_back(reported(v));
      outputs.push_back(records::labelled::make(label, Value::list(std::move(computed))));
    }
    for (size_t r = 0; r < final_values.size(); ++r) {
      work.spend();
      values.push_back(records::labelled::make(value_label(n, r), reported(final_values[r])));
    }
  }
  return records::calculation::make(diagnostics, Value::list(std::move(labels)), Value::list(std::move(outputs)),
                                    Value::list(std::move(values)));
}

Value f_ss_nodes(const Value& subject) {
  rt::ValueList out;
  for (const CalcNode& n : read_nodes(subject, nullptr)) out.push_back(node_record(n));
  return Value::list(std::move(out));
}

Value f_ss_before(const Value& a, const Value& b) { return Value::boolean(before(node_of(a), node_of(b))); }

// Returns one list of node indexes per record, counted in the order the records were given. The
// findings are appended to the caller's own diagnostics list, which is checked to be a list before
// any work is done.
Value f_ss_dependencies(const Value& records, const Value& diagnostics) {
  rt::r_list(diagnostics);
  std::vector<CalcNode> nodes;
  for (const Value& r : rt::r_list(records).items()) nodes.push_back(node_of(r));
  Workbook book = workbook_of(nodes);
  std::vector<Value> found;
  std::vector<std::vector<int32_t>> deps = dependencies(nodes, book, found);
  for (const Value& d : found) diagnostics.items().push_back(d);
  rt::ValueList out;
  for (const std::vector<int32_t>& list : deps) {
    rt::ValueList indexes;
    for (int32_t d : list) indexes.push_back(N(d));
    out.push_back(Value::list(std::move(indexes)));
  }
  return Value::list(std::move(out));
}

// Appends [operation, key, target, expression] for each reference to the list given as `out`,
// which the caller sees changed; the return value is null.
Value f_ss_refs(const Value& expression, const Value& out) {
  rt::r_list(out);
  std::vector<RefRecord> records;
  collect_refs(expression, records);
  for (const RefRecord& r : records) {
    out.items().push_back(Value::list({Value::text(r.op), Value::text(r.key), r.target, r.expression}));
  }
  return Value();
}

}  // namespace velmar
