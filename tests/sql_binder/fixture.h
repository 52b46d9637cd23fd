// Tables made with the storage layer's own calls, and the analysis of one
// SELECT text over them: the query_record, or the statement's error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/parser/parser.h"
#include "sql/types/types.h"
#include "tests/sql_storage/fixture.h"

namespace binder_test {

using rt::Value;
using namespace pg_library;
using st::B;
using st::I;
using st::L;
using st::T;

struct Column {
  const char* name;
  int64_t type;
  bool dropped = false;
};

// An engine with one session, shared by the statements of a test. The session is made from the
// engine during initialisation, so engine has to stay declared before it.
struct Db {
  st::Engine engine;
  Value session = engine.connect();

  Value table(const char* name, std::vector<Column> columns, std::vector<Value> rows = {}) {
    Value relation = engine.table(name);
    for (const Column& c : columns) {
      Value col = st::column(c.name, c.type);
      // A dropped column stays in the list under its flag, so the columns after it keep their
      // places.
      put(col, column::kDropped, B(c.dropped));
      list_items(relation, rel::kColumns).push_back(col);
    }
    // Derived from the relation's own oid: a table with oid 500 gets 501 here, and 0 in the second
    // place.
    put(relation, rel::kRowTypes, L({I(int_of(get(relation, rel::kOid)) + 1), I(0)}));
    Value c = context();
    for (Value& row : rows) engine.insert(c, relation, row);
    // Moves the session past the command that inserted the rows, before a test asks for its own
    // context.
    engine.next_command(session);
    return relation;
  }

  // A statement context with privilege checks off.
  Value context() {
    Value c = engine.statement(session);
    put(c, ctx::kRoleOverride, I(-1));
    put(c, ctx::kParamTypes, Value::list());
    return c;
  }
};

// The analysis of the first statement of a text.
struct Analysis {
  Value ctx;
  // Null when the statement failed; the reason is then in ctx.
  Value query;
  std::string sqlstate() const { return error_text(sql_error::kSqlstate); }
  std::string message() const { return error_text(sql_error::kMessage); }
  // -1 means no error was recorded, which keeps it apart from an error whose position is 0.
  int64_t position() const {
    const Value& e = get(ctx, ctx::kError);
    return e.is_list() ? int_of(get(e, sql_error::kPosition)) : -1;
  }
  // Empty when there is no error, so a sqlstate of "" means that none was recorded.
  std::string error_text(size_t slot) const {
    const Value& e = get(ctx, ctx::kError);
    return e.is_list() ? std::string(get(e, slot).text_view()) : std::string();
  }
};

// Binds only the first statement of the text, in a context of its own. When the text does not
// parse, the test is marked failed and the result has a null query with an empty sqlstate, since
// the parser's error is not copied into the context.
inline Analysis analyze(Db& db, const std::string& sql) {
  Value script = f_ps_parse_script(T(sql.c_str()));
  const Value& error = tree::script::error(script);
  EXPECT_TRUE(error.is_null()) << sql << ": " << (error.is_null() ? "" : tree::error::message(error).text_view());
  Analysis a{db.context(), Value()};
  if (!error.is_null()) return a;
  const Value& statement = tree::script::statements(script).items().front();
  a.query = f_ex_analyze_query(a.ctx, tree::statement::tree(statement), Value());
  return a;
}

}  // namespace binder_test

namespace binder_test {
// Gives an empty string for whatever is not a list starting with a text, so a walk can pass it
// null, numbers and empty lists.
inline std::string tag_of_node(const Value& node) {
  return node.is_list() && !node.items().empty() && node.items().front().is_text()
             ? std::string(node.items().front().text_view())
             : std::string();
}
}  // namespace binder_test
