// The constructors of the bound records every binder step shares.
#include "sql/binder/binder.h"

#include "sql/binder/generated/node_builders.h"
#include "value/value.h"

namespace pg_library {

rt::Value f_ex_const(int64_t type, rt::Value value) {
  return bound::const_node::make(rt::Value::integer(type), std::move(value));
}

bool f_ex_is_node(const rt::Value& value) {
  return value.is_list() && value.items().size() >= 2 && value.items().front().is_text();
}

rt::Value f_ex_new_query() {
  auto empty = [] { return rt::Value::list({}); };
  return bound::query_record::make(empty(), empty(), rt::Value(), empty(), empty(), empty(), empty(), empty(),
                                   empty(), empty(), rt::Value::boolean(false), rt::Value(), empty(), rt::Value(),
                                   rt::Value(), rt::Value::boolean(false), rt::Value(), rt::Value(), empty(),
                                   rt::Value(), rt::Value());
}

}  // namespace pg_library
