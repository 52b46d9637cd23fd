// The slots of the binder's records that the executor reads: the query
// record, range-table entries, FROM tree items, sort keys, function scans
// and the bound node kinds the planner and the joins look into, and the
// row environment the evaluator reads rows from.
#pragma once

#include <cstddef>

namespace pg_library::bound {

namespace query {
inline constexpr size_t kRangeTable = 0, kFrom = 1, kWhere = 2, kSelect = 3, kNames = 4, kTypes = 5, kTypmods = 6,
                        kOrigins = 7, kGroupBy = 8, kAggregates = 9, kGrouped = 10, kHaving = 11, kSortKeys = 12,
                        kLimit = 13, kOffset = 14, kDistinct = 15, kSetOperation = 16, kValues = 17, kSrfs = 18,
                        kLocks = 19, kCounters = 20;
inline constexpr size_t kSlots = 21;
}  // namespace query

namespace rte {
inline constexpr size_t kAlias = 0, kKind = 1, kSource = 2, kNames = 3, kTypes = 4, kTypmods = 5, kPayload = 6,
                        kHidden = 7, kAccess = 8, kDenied = 9, kRowSecurity = 10;
inline constexpr size_t kSlots = 11;
}  // namespace rte

// ["rte", index] and ["join", type, left, right, condition, access path].
namespace from_item {
inline constexpr size_t kTag = 0, kIndex = 1;
inline constexpr size_t kJoinType = 1, kLeft = 2, kRight = 3, kCondition = 4, kAccess = 5;
}  // namespace from_item

// [form "out" or "expr", output index or expression, type, descending,
// nulls first].
namespace sort_key {
inline constexpr size_t kForm = 0, kTarget = 1, kType = 2, kDescending = 3, kNullsFirst = 4;
}  // namespace sort_key

// [function items, with ordinality, lateral]; an item [name, arguments,
// column names, column types, typmods, function OID].
namespace function_scan {
inline constexpr size_t kItems = 0, kOrdinality = 1, kLateral = 2;
inline constexpr size_t kItemName = 0, kItemArgs = 1, kItemNames = 2, kItemTypes = 3, kItemTypmods = 4,
                        kItemOid = 5;
// A "#scalar" item's arguments hold the one expression.
inline constexpr size_t kScalarExpression = 0;
}  // namespace function_scan

// work_table_cell: [rows of the current iteration].
namespace work_cell {
inline constexpr size_t kRows = 0;
}

// srf_call: the slots the select-list expansion reads.
namespace srf_call {
inline constexpr size_t kArgs = 1, kDepth = 4;
}

// Bound nodes: [tag, type, ...].
namespace node {
inline constexpr size_t kTag = 0, kType = 1;
}
namespace const_node {
inline constexpr size_t kValue = 2;
}
namespace var_node {
inline constexpr size_t kRte = 2, kColumn = 3, kLevelsUp = 4, kTypmod = 5, kFromTable = 6;
}
namespace param_node {
inline constexpr size_t kIndex = 2;
}
namespace cmp_node {
inline constexpr size_t kOperator = 2, kCompareType = 3, kLeft = 4, kRight = 5;
}
namespace and_node {
inline constexpr size_t kLeft = 2, kRight = 3;
}
namespace in_node {
inline constexpr size_t kCompareType = 2, kOperand = 3, kItems = 4, kNegated = 5;
}
namespace retype_node {
inline constexpr size_t kOperand = 2;
}
namespace func_node {
inline constexpr size_t kName = 2, kArgs = 3;
}
namespace quant_node {
inline constexpr size_t kSourceKind = 5;
}

// row_environment: [combined row, parent environment, aggregate values,
// set-returning values].
namespace env {
inline constexpr size_t kRow = 0, kParent = 1, kAggregates = 2, kSrfValues = 3;
}

}  // namespace pg_library::bound
