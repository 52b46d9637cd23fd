// What the storage layer asks of the stages above it. The engine's start
// fills one (the types stage gives the type order and the array lookup, the
// parser the parse of an argument default) and passes it to every call that
// needs it; no stage keeps one in global state.
#pragma once

#include "sql/storage/btree.h"
#include "value/runtime.h"

namespace pg_library {

struct StorageServices {
  // The order of index keys; null compares by kind.
  TypeCompare compare = nullptr;
  // The parse tree of a function argument's default text, or null when the
  // text is not one expression.
  rt::Value (*parse_default)(const rt::Value& text) = nullptr;
  // The array type of a relation's row type.
  rt::Value (*array_of)(const rt::Value& row_type) = nullptr;
  // Rebuilds every index structure of a relation from its row versions;
  // null leaves it to f_dm_rebuild_indexes, which keys on plain columns.
  void (*rebuild_indexes)(const rt::Value& database, const rt::Value& relation) = nullptr;
};

// Clears each constraint's bound expressions and builds a new index over
// every row version for each constraint that keeps one, in the services'
// key order, or by the services' own rebuild when they give one. Keys over
// expressions need the executor's rebuild: they fail here.
void f_dm_rebuild_indexes(const rt::Value& database, const rt::Value& relation, const StorageServices& services);

}  // namespace pg_library
