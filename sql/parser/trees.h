// The slots of the parser's positional records: tokens, script results and
// the parse trees that cross into the binder and the statement layers. Code
// outside this folder reads and writes these records through these names
// only, never through bare slot numbers.
#pragma once

#include <cstddef>

namespace pg_library {

// sql_token: [kind, source text, position, value].
namespace token_slot {
inline constexpr size_t kKind = 0, kText = 1, kPosition = 2, kValue = 3;
}

// sql_error: [sqlstate, message, position].
namespace error_slot {
inline constexpr size_t kSqlstate = 0, kMessage = 1, kPosition = 2;
}

// Script result [statements, error]; each statement [tree, start, end].
namespace script_slot {
inline constexpr size_t kStatements = 0, kError = 1;
inline constexpr size_t kTree = 0, kStart = 1, kEnd = 2;
}

// Every tree keeps its tag in slot 0.
inline constexpr size_t kTagSlot = 0;

// "func": [tag, name, arguments, star, distinct, position, order, filter];
// the last two only in the long form.
namespace func_slot {
inline constexpr size_t kName = 1, kArguments = 2, kStar = 3, kDistinct = 4, kPosition = 5, kOrder = 6,
                        kFilter = 7;
inline constexpr size_t kShortSize = 6, kLongSize = 8;
}

// type_name_tree: [name, modifiers, is array, position] (no tag).
namespace type_name_slot {
inline constexpr size_t kName = 0, kModifiers = 1, kIsArray = 2, kPosition = 3;
}

// "select": [tag, distinct, targets, from, where, group by, having, order by,
// limit, offset, locking]; the locking slot only after a FOR clause.
namespace select_slot {
inline constexpr size_t kDistinct = 1, kTargets = 2, kFrom = 3, kWhere = 4, kGroupBy = 5, kHaving = 6,
                        kOrderBy = 7, kLimit = 8, kOffset = 9, kLocking = 10;
inline constexpr size_t kSize = 10;
}

// "values": [tag, rows, end position, [], null, null, null, order by, limit,
// offset]; slots 7 to 9 line up with "select".
namespace values_slot {
inline constexpr size_t kRows = 1, kEndPosition = 2, kOrderBy = 7, kLimit = 8, kOffset = 9;
}

// "setop": [tag, operator, all, left, right, order by, limit, offset].
namespace setop_slot {
inline constexpr size_t kOperator = 1, kAll = 2, kLeft = 3, kRight = 4, kOrderBy = 5, kLimit = 6, kOffset = 7;
}

// "with": [tag, recursive, cte items, main statement]; a cte item
// [name, column names, query, position].
namespace with_slot {
inline constexpr size_t kRecursive = 1, kCtes = 2, kMain = 3;
inline constexpr size_t kCteName = 0, kCteColumns = 1, kCteQuery = 2, kCtePosition = 3;
}

// locking_item: [strength, OF names, wait policy, position].
namespace locking_slot {
inline constexpr size_t kStrength = 0, kOf = 1, kWait = 2, kPosition = 3;
}

// from_tree forms. "rel": [tag, name, alias, position, columns];
// "subquery": [tag, query, alias, position, columns, lateral];
// "function": [tag, calls, alias, position, columns, ordinality];
// "join": [tag, kind, left, right, condition].
namespace from_slot {
inline constexpr size_t kRelName = 1, kAlias = 2, kPosition = 3, kColumns = 4;
inline constexpr size_t kQuery = 1, kLateral = 5;
inline constexpr size_t kCalls = 1, kOrdinality = 5;
inline constexpr size_t kJoinKind = 1, kJoinLeft = 2, kJoinRight = 3, kJoinCondition = 4;
}

}  // namespace pg_library
