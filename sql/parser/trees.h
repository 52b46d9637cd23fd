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

// "create_table": [tag, name, if not exists, column definitions, table
// constraints, position, partition keys, persistence]; "create_partition":
// [tag, name, if not exists, parent, bound, table constraints, position,
// persistence]. Persistence: "p" permanent, "t" temporary, "u" unlogged.
namespace create_table_slot {
inline constexpr size_t kName = 1, kIfNotExists = 2, kColumns = 3, kConstraints = 4, kPosition = 5,
                        kPartitionSpec = 6, kPersistence = 7;
}
namespace create_partition_slot {
inline constexpr size_t kName = 1, kIfNotExists = 2, kParent = 3, kBound = 4, kConstraints = 5, kPosition = 6,
                        kPersistence = 7;
}

// column_definition: [name, type name, column constraints, position].
namespace column_def_slot {
inline constexpr size_t kName = 0, kType = 1, kConstraints = 2, kPosition = 3;
}

// table_constraint: [kind, name, key columns, check expression, reference];
// A reference: [table, columns, ON DELETE letter, position].
namespace table_constraint_slot {
inline constexpr size_t kKind = 0, kName = 1, kKeys = 2, kCheck = 3, kReference = 4;
}
namespace reference_slot {
inline constexpr size_t kTable = 0, kColumns = 1, kOnDelete = 2, kPosition = 3;
}

// "create_function": [tag, name, arguments, result, language, volatility,
// strict, body, or replace, kind, position, security definer];
// function_argument: [mode, name, type, default, default text].
namespace create_function_slot {
inline constexpr size_t kName = 1, kArguments = 2, kResult = 3, kLanguage = 4, kVolatility = 5, kStrict = 6,
                        kBody = 7, kOrReplace = 8, kKind = 9, kPosition = 10, kSecurityDefiner = 11;
}
namespace function_argument_slot {
inline constexpr size_t kMode = 0, kName = 1, kType = 2, kDefault = 3, kDefaultText = 4;
}

// "create_view": [tag, name, columns, query, query text, or replace, kind,
// if not exists, check option, with data, position].
namespace create_view_slot {
inline constexpr size_t kName = 1, kColumns = 2, kQuery = 3, kQueryText = 4, kOrReplace = 5, kKind = 6,
                        kIfNotExists = 7, kCheckOption = 8, kWithData = 9, kPosition = 10;
}

// "grant" and "revoke": [tag, privilege words, object kind, objects,
// grantees, grant option, cascade, column privileges].
namespace grant_slot {
inline constexpr size_t kPrivileges = 1, kObjectKind = 2, kObjects = 3, kGrantees = 4, kGrantOption = 5,
                        kCascade = 6, kColumnPrivileges = 7;
}

// "set": [tag, name, value text, local]; "reset": [tag, name or null for
// ALL]; "show": [tag, name or null for ALL].
namespace set_slot {
inline constexpr size_t kName = 1, kValue = 2, kLocal = 3;
}
namespace reset_slot {
inline constexpr size_t kName = 1;
}
namespace show_slot {
inline constexpr size_t kName = 1;
}

// "begin" and "set_txn": [tag, isolation level or null, read-only flag or
// null]; "savepoint", "release" and "rollback_to": [tag, name].
namespace txn_slot {
inline constexpr size_t kIsolation = 1, kReadOnly = 2;
}
namespace savepoint_slot {
inline constexpr size_t kName = 1;
}

// "create_role": [tag, name, is user, options, position]; "alter_role":
// [tag, role, action], the action ["options", options], ["rename", name]
// or a setting action; a role option [name, value], "password" among them.
namespace create_role_slot {
inline constexpr size_t kName = 1, kIsUser = 2, kOptions = 3, kPosition = 4;
}
namespace alter_role_slot {
inline constexpr size_t kRole = 1, kAction = 2;
inline constexpr size_t kActionKind = 0, kActionOptions = 1;
}
namespace role_option_slot {
inline constexpr size_t kName = 0, kValue = 1;
}

}  // namespace pg_library
