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

#include <array>
#include <memory>
#include <string>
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
inline constexpr size_t kValueKinds = static_cast<size_t>(VKind::Error) + 1;
using KindCounts = std::array<int64_t, kValueKinds>;  // how many values of each kind

struct CalcNode {
  rt::Value sheet, name;  // texts
  bool column = true;
  rt::Value position, row, rows;  // integers
  rt::Value type;                 // the type symbol's name
  StoredValues stored;
  KindCounts kinds{};  // of the stored values
  rt::Value formula;  // the "formula" node or ["absent"]
  rt::Value ordinal;
};

// What one calculation leaves for the next over the same workbook, so that
// an edit reads and computes again only what it changed. Every entry is a
// fact about values that never change (document nodes are not written in
// place), held with what its key points at so that no key's address is
// reused while the entry lives; sweep() drops the entries the latest
// calculations did not touch, which bounds the memo by two workbooks.
//  - each "values" node read, by its identity, and each single cell's
//    "value" node: its values and how many of each kind they hold (the
//    type check needs no more);
//  - the latest node read for each column: a new version of the column
//    takes over the values of the items it shares with it;
//  - each formula's results, by the formula node and the very value lists
//    its references read: a formula whose inputs did not change is not
//    evaluated again, so an edit recomputes only the nodes that depend on
//    it, transitively (the formulas have no volatile operations);
//  - each comparison of a formula's results with the stored values;
//  - per value list that differs from an earlier one of the same node in a
//    few rows only, those rows (a delta), and per formula node its latest
//    results: a formula that reads its changed inputs only at the row it
//    computes is evaluated again at the changed rows alone, and the
//    write-back rewrites only the items whose value changed.
struct CalcMemo {
  struct Column {
    rt::Value node;
    StoredValues values;
    KindCounts kinds{};
    bool written = false;  // the write-back stored exactly these values there
    uint64_t used = 0;
  };
  struct Result {
    rt::Value formula;
    std::vector<StoredValues> inputs;
    StoredValues values;
    uint64_t used = 0;
  };
  struct Comparison {
    StoredValues computed, stored;
    int64_t stale = 0;
    uint64_t used = 0;
  };
  std::unordered_map<const void*, Column> vectors;
  std::unordered_map<const void*, Column> cells;  // a single cell's "value" node, read as one value
  std::unordered_map<std::string, const void*> latest;  // node_key(sheet, column) -> a key of vectors
  std::unordered_map<std::string, Result> results;
  std::unordered_map<std::string, Comparison> comparisons;
  struct Delta {
    StoredValues values, base;    // of equal length
    std::vector<uint32_t> rows;   // ascending: where values differ from base
    uint64_t used = 0;
  };
  std::unordered_map<const void*, Delta> deltas;  // by values
  struct Latest {
    rt::Value formula;                 // held: the shape names it by address
    std::string shape;                 // the result key without its value lists
    std::vector<StoredValues> inputs;  // per reference of the program, in its order
    StoredValues values;
    uint64_t used = 0;
  };
  std::unordered_map<std::string, Latest> latest_results;  // node_key(sheet, name)
  uint64_t generation = 1;

  // The delta of `values` against `base`, when the memo knows one.
  const Delta* delta(const StoredValues& values, const StoredValues& base);

  void sweep();
};

struct Calculation {
  std::vector<CalcNode> nodes;
  std::vector<rt::Value> diagnostics;  // [code, where]
  bool structural = false;             // a diagnostic other than "stale-value"
  std::vector<int32_t> order;          // evaluation order (empty when structural)
  std::vector<StoredValues> computed;  // per node with a formula
};

struct CalcOptions {
  bool stale_diagnostics = true;  // false: stale values are not reported
  CalcMemo* memo = nullptr;
};

std::vector<CalcNode> read_nodes(const rt::Value& subject, CalcMemo* memo);
Calculation calculate(const rt::Value& subject, const CalcOptions& options);
rt::Value node_label(const CalcNode& n);
KindCounts count_kinds(const std::vector<SValue>& values);
bool has_formula(const CalcNode& n);

}  // namespace velmar
