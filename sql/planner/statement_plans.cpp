// Statement plans of queries: SELECT, VALUES, set operations and WITH over
// one of them become ["query", column descriptors, query_record, "SELECT"],
// the query analysed by the binder and its access paths planned here.
#include "sql/binder/binder.h"
#include "sql/planner/planner.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;
namespace qr = bound::query_record;

}  // namespace

Value plan_query_statement(const Value& ctx, const Value& tree) {
  Value query = plan_query(ctx, tree, Value());
  if (f_ex_failed(ctx) || query.is_null()) return Value();
  return Value::list({Value::text("query"), f_dm_query_cols(query), query, Value::text("SELECT")});
}

// One RowDescription column per output: its name, origin, type, length
// and typmod.
Value f_dm_query_cols(const Value& query) {
  const rt::ValueList& names = list_items(query, qr::kNames);
  const rt::ValueList& types = list_items(query, qr::kTypes);
  const rt::ValueList& typmods = list_items(query, qr::kTypmods);
  const rt::ValueList& origins = list_items(query, qr::kOrigins);
  rt::ValueList columns;
  for (size_t i = 0; i < names.size(); ++i) {
    Value table = num(0), number = num(0);
    if (i < origins.size() && !origins[i].is_null()) {
      table = get(origins[i], bound::output_origin::kOid);
      number = get(origins[i], bound::output_origin::kColumn);
    }
    columns.push_back(Value::list({names[i], table, number, types[i],
                                   f_ty_len(types[i]), typmods[i]}));
  }
  return Value::list(std::move(columns));
}

}  // namespace pg_library
