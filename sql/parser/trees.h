// The slots of the parser's positional records: tokens, script results and
// the parse trees that cross into the binder and the statement layers. Every
// record's slots, readers and builders come from one shape table
// (tools/shapes/sql_trees.shapes, generated into sql/parser/generated/trees.h
// as pg_library::tree::<record>); the names below are the earlier spellings
// of the same slots, kept for the code that uses them. Code outside the
// record headers never reads or writes these records by bare slot numbers.
#pragma once

#include <cstddef>

#include "sql/parser/generated/trees.h"
#include "sql/types/generated/records.h"  // type_name_slot: the type-name tree is a record of the types

namespace pg_library {

namespace token_slot {
inline constexpr size_t kKind = tree::token::kKind, kText = tree::token::kText, kPosition = tree::token::kPosition,
                        kValue = tree::token::kValue;
}

namespace error_slot {
inline constexpr size_t kSqlstate = tree::error::kSqlstate, kMessage = tree::error::kMessage,
                        kPosition = tree::error::kPosition;
}

// Script result [statements, error]; each statement [tree, start, end].
namespace script_slot {
inline constexpr size_t kStatements = tree::script::kStatements, kError = tree::script::kError;
inline constexpr size_t kTree = tree::statement::kTree, kStart = tree::statement::kStart,
                        kEnd = tree::statement::kEnd;
}

// Every tagged tree keeps its tag in slot 0.
inline constexpr size_t kTagSlot = 0;

// Where a script holds one literal of its text's shape (f_ps_shape_paths):
// [item indexes from the script to the literal's node, whether the node is
// the folded negation of the literal].
namespace shape_path {
inline constexpr size_t kSteps = 0, kNegated = 1;
}

// "func": the last two slots only in the long form.
namespace func_slot {
using namespace tree::func;
inline constexpr size_t kShortSize = tree::func::kSize, kLongSize = tree::func::kLongSize;
}

// "select": the locking slot only after a FOR clause.
namespace select_slot {
using namespace tree::select;
}

// "values": slots 7 to 9 line up with "select".
namespace values_slot {
using namespace tree::values;
}

namespace setop_slot {
using namespace tree::setop;
}

// "with" and its cte items.
namespace with_slot {
inline constexpr size_t kRecursive = tree::with::kRecursive, kCtes = tree::with::kCtes, kMain = tree::with::kMain;
inline constexpr size_t kCteName = tree::cte::kName, kCteColumns = tree::cte::kColumns,
                        kCteQuery = tree::cte::kQuery, kCtePosition = tree::cte::kPosition;
}

namespace locking_slot {
using namespace tree::locking;
}

// The from_tree forms "rel", "subquery", "function" and "join" side by side.
namespace from_slot {
inline constexpr size_t kRelName = tree::rel::kName, kAlias = tree::rel::kAlias, kPosition = tree::rel::kPosition,
                        kColumns = tree::rel::kColumns;
inline constexpr size_t kQuery = tree::from_subquery::kQuery, kLateral = tree::from_subquery::kLateral;
inline constexpr size_t kCalls = tree::from_function::kCalls, kOrdinality = tree::from_function::kOrdinality;
inline constexpr size_t kJoinKind = tree::join::kKind, kJoinLeft = tree::join::kLeft,
                        kJoinRight = tree::join::kRight, kJoinCondition = tree::join::kCondition;
}

// Persistence: "p" permanent, "t" temporary, "u" unlogged.
namespace create_table_slot {
using namespace tree::create_table;
}
namespace create_partition_slot {
using namespace tree::create_partition;
}

namespace column_def_slot {
using namespace tree::column_def;
}

namespace table_constraint_slot {
using namespace tree::table_constraint;
}
namespace reference_slot {
using namespace tree::reference;
}

namespace create_function_slot {
using namespace tree::create_function;
}
namespace function_argument_slot {
using namespace tree::function_argument;
}

namespace create_view_slot {
using namespace tree::create_view;
}

// "grant" and "revoke".
namespace grant_slot {
using namespace tree::grant;
}

// "set": [tag, name, value text or null for DEFAULT, local]; "reset": [tag,
// name or null for ALL]; "show": [tag, name or null for ALL].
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
// null, deferrable flag or null, ...]; "savepoint", "release" and
// "rollback_to": [tag, name].
namespace txn_slot {
inline constexpr size_t kIsolation = 1, kReadOnly = 2, kDeferrable = 3;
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
