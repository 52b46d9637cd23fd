// Workbook recalculation: every column and single cell of a spreadsheet
// subject becomes a calculation node; the workbook's structure is checked,
// the formulas' references give a dependency order, and every formula is
// evaluated row by row. Findings are diagnostics [code, where], never
// failures, and the document is never changed.
//
// Nodes are indexed by (sheet, key) and cells by (sheet, column, row), so
// the structure check and reference resolution cost no quadratic walks; the
// evaluation order is the one the repeated scan gives (the smallest ready
// node first), found with a heap.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "document/sheet/formula.h"
#include "document/sheet/values.h"
#include "value/value.h"

namespace velmar {

rt::Value f_spreadsheet_calculate(const rt::Value& subject);
rt::Value f_ss_nodes(const rt::Value& subject);
rt::Value f_ss_before(const rt::Value& a, const rt::Value& b);
rt::Value f_ss_dependencies(const rt::Value& nodes, const rt::Value& diagnostics);
rt::Value f_ss_refs(const rt::Value& expression, const rt::Value& out);

// ---- C++ layer -------------------------------------------------------------------

using StoredValues = std::shared_ptr<const std::vector<SValue>>;

struct CalcNode {
  rt::Value sheet, name;  // texts
  bool column = true;
  rt::Value position, row, rows;  // integers
  rt::Value type;                 // the type symbol's name
  StoredValues stored;
  rt::Value formula;  // the "formula" node or ["absent"]
  rt::Value ordinal;
};

// Column vectors read once, by the identity of their "values" node: a second
// reading of a subject that shares them costs nothing.
struct ReadCache {
  std::unordered_map<const void*, std::pair<rt::Value, StoredValues>> vectors;
};

struct Calculation {
  std::vector<CalcNode> nodes;
  std::vector<rt::Value> diagnostics;  // [code, where]
  bool structural = false;             // a diagnostic other than "stale-value"
  std::vector<int32_t> order;          // evaluation order (empty when structural)
  std::vector<std::vector<SValue>> computed;  // per node with a formula
};

struct CalcOptions {
  bool stale_diagnostics = true;  // false: stale values are not reported
  ReadCache* cache = nullptr;
};

std::vector<CalcNode> read_nodes(const rt::Value& subject, ReadCache* cache);
Calculation calculate(const rt::Value& subject, const CalcOptions& options);
rt::Value node_label(const CalcNode& n);
bool has_formula(const CalcNode& n);

}  // namespace velmar
