// Tables made with the storage layer's own calls and bound queries built
// node by node, for tests that run the executor without the binder: a
// query over a few tables, their B-tree indexes, and the nodes the scans,
// joins and the planner read.
#pragma once

#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/executor/executor.h"
#include "sql/types/types.h"
#include "tests/sql_storage/fixture.h"

namespace ex {

using namespace st;
namespace b = pg_library::bound;

// Integer-only tables are filled through one writer statement, indexed from the versions they
// already hold, and read back as compact text. The order is Db::table, then Db::index, then
// commit(), then reader(), because an index copies only rows present when it is built and a reader
// starts from committed data. Queries skip parsing: table_rte() wraps a relation, var() and leaf()
// refer to entries by position in the range table, and query() assembles the pieces into one
// record.
inline constexpr int64_t kInt = 23, kText = 25, kBool = 16;

inline Value var(int64_t rte, int64_t column, int64_t type = kInt, int64_t levels = 0) {
  return b::var::make(I(type), I(rte), I(column), I(levels), I(-1), B(true));
}
inline Value lit(Value v, int64_t type = kInt) { return b::const_node::make(I(type), std::move(v)); }
inline Value cmp(const char* op, Value l, Value r, int64_t type = kInt) {
  // The type argument describes the operands; the result type is fixed to boolean.
  return b::cmp::make(I(kBool), T(op), I(type), std::move(l), std::move(r));
}
inline Value and_(Value l, Value r) { return b::and_node::make(I(kBool), std::move(l), std::move(r)); }
inline Value or_(Value l, Value r) { return b::or_node::make(I(kBool), std::move(l), std::move(r)); }
inline Value in_(Value operand, std::vector<Value> items, bool negated = false) {
  // The operand type is fixed to kInt, so unlike cmp() this suits integer operands only.
  return b::in_list::make(I(kBool), I(kInt), std::move(operand), Value::list(rt::ValueList(items)), B(negated));
}
inline Value leaf(int64_t index) { return b::from_rte::make(I(index)); }
inline Value join(const char* type, Value l, Value r, Value condition = Value(), Value path = Value()) {
  return b::from_join::make(T(type), std::move(l), std::move(r), std::move(condition), std::move(path));
}

// A B-tree index over the columns, filled from the stored versions.
inline Value add_index(const Value& relation, std::vector<int64_t> columns, const char* kind = "i") {
  Value c = blank_record(cons::kSize);
  put(c, cons::kKind, T(kind));
  put(c, cons::kName, T("idx"));
  Value cols = Value::list(), types = Value::list();
  for (int64_t col : columns) {
    // Columns are zero-based and their order is the key order: {1, 0} keys on the second column,
    // then the first.
    cols.items().push_back(I(col));
    types.items().push_back(I(kInt));
  }
  put(c, cons::kColumns, cols);
  put(c, cons::kUnique, B(false));
  // This loop zeroes xmin too, so the frozen stamp must be written after it or it would be lost.
  for (size_t s : {cons::kStamps.xmin, cons::kStamps.cmin, cons::kStamps.xmax, cons::kStamps.cmax}) put(c, s, I(0));
  put(c, cons::kStamps.xmin, I(xact::kFrozen));
  Value tree = f_bt_new(types);
  // Each stored version is entered, with no visibility check; the tree maps its key to the version
  // itself.
  for (const Value& v : list_items(relation, rel::kRows)) {
    Value key = Value::list();
    for (int64_t col : columns) key.items().push_back(get(v, kRowFirstValue + size_t(col)));
    f_bt_insert(tree, key, v, compare_values);
  }
  put(c, cons::kIndex, tree);
  list_items(relation, rel::kConstraints).push_back(c);
  return c;
}

// A database with integer tables; each table is [relation, its indexes].
struct Db {
  // Members initialise in declaration order: session needs engine, and writer needs both, so they
  // must stay in this sequence.
  Engine engine;
  Value session = engine.connect();
  Value writer = engine.statement(session);

  Value table(const char* name, std::vector<const char*> columns, std::vector<std::vector<Value>> rows) {
    Value r = engine.table(name);
    for (const char* c : columns) list_items(r, rel::kColumns).push_back(st::column(c, kInt));
    // Columns are added before this point, and each row lists its values in that same order.
    for (auto& row : rows) engine.insert(writer, r, Value::list(rt::ValueList(row)));
    return r;
  }

  Value index(const Value& relation, std::vector<int64_t> columns, const char* kind = "i") {
    return add_index(relation, columns, kind);
  }

  void commit() {
    engine.commit(session);
    engine.next_command(session);
  }
  // A fresh statement context that sees everything committed so far.
  Value reader() { return engine.statement(engine.connect()); }
};

inline Value table_rte(const Value& relation, const char* alias) {
  Value e = blank_record(b::range_table_entry::kSize);
  put(e, b::range_table_entry::kAlias, T(alias));
  put(e, b::range_table_entry::kKind, T("table"));
  put(e, b::range_table_entry::kSource, relation);
  Value names = Value::list(), types = Value::list(), typmods = Value::list();
  // Names, types and typmods are parallel lists with one item per column, so they must grow
  // together. They are read now, so columns added to the relation later do not appear.
  for (const Value& c : list_items(relation, rel::kColumns)) {
    names.items().push_back(get(c, column::kName));
    types.items().push_back(get(c, column::kType));
    typmods.items().push_back(I(-1));
  }
  put(e, b::range_table_entry::kNames, names);
  put(e, b::range_table_entry::kTypes, types);
  put(e, b::range_table_entry::kTypmods, typmods);
  put(e, b::range_table_entry::kHidden, Value::list());
  return e;
}

// A query over the entries with the given FROM items, WHERE and outputs.
inline Value query(std::vector<Value> entries, std::vector<Value> from, Value where, std::vector<Value> outputs) {
  Value q = f_ex_new_query();
  for (Value& e : entries) list_items(q, b::query_record::kRangeTable).push_back(e);
  for (Value& f : from) list_items(q, b::query_record::kFrom).push_back(f);
  put(q, b::query_record::kWhere, where);
  for (Value& o : outputs) {
    list_items(q, b::query_record::kOutputs).push_back(o);
    list_items(q, b::query_record::kNames).push_back(T("?column?"));
    // The type is read through var's slot whatever node the output is, so an output node must keep
    // its type in that same slot.
    list_items(q, b::query_record::kTypes).push_back(get(o, b::var::kType));
    list_items(q, b::query_record::kTypmods).push_back(I(-1));
  }
  return q;
}

// Rows as text, nulls as "-", for comparing whole results.
inline std::string show(const Value& rows) {
  // Values go through int_of, so only integer columns fit: rows 1, null and 2, 3 give
  // "(1,-)(2,3)".
  std::string out;
  for (const Value& row : record_items(rows)) {
    out += "(";
    bool first = true;
    for (const Value& v : record_items(row)) {
      if (!first) out += ",";
      first = false;
      out += v.is_null() ? "-" : std::to_string(int_of(v));
    }
    out += ")";
  }
  return out;
}

// Makes results comparable when row order is not fixed. Rows are sorted as text, so "(10)" comes
// before "(2)"; duplicates are kept.
inline std::string sorted_show(const Value& rows) {
  std::vector<std::string> parts;
  for (const Value& row : record_items(rows)) parts.push_back(show(Value::list({row})));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (auto& p : parts) out += p;
  return out;
}

}  // namespace ex
