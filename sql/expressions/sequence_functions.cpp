// The sequence functions over the storage layer's sequences: nextval,
// currval and setval of a sequence named by its regclass OID, and lastval.
// Values change in place on the visible sequence version and are never
// given back by a rollback; the session remembers what it obtained.
#include <string>

#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/functions.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace expr {
namespace {

using rt::Value;

// The name of the sequence whose OID a regclass argument holds, or null
// after 42809 (the relation is no sequence) or 42P01.
Value sequence_name(const Value& ctx, const Value& oid) {
  for (const Value& s : list_items(get(ctx, ctx::kDatabase), db::kSequences)) {
    if (rt::deep_equal(get(s, seq::kOid), oid)) return get(s, seq::kName);
  }
  Value table = f_mv_table_by_oid(ctx, oid);
  if (table.is_list()) {
    fail(ctx, "42809", "\"" + std::string(get(table, rel::kName).text_view()) + "\" is not a sequence");
  } else {
    fail(ctx, "42P01", "could not open relation with OID " + std::string(rt::r_integer_text(oid).text_view()));
  }
  return Value();
}

Value f_nextval(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value name = sequence_name(ctx, a[0]);
  return name.is_null() ? name : ex_take(ctx, f_mv_nextval(ctx, name));
}
Value f_currval(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value name = sequence_name(ctx, a[0]);
  return name.is_null() ? name : ex_take(ctx, f_mv_currval(ctx, name));
}
Value f_lastval(const Value& ctx, const Value&, const rt::ValueList&) {
  return ex_take(ctx, f_mv_lastval(ctx));
}
Value f_setval(const Value& ctx, const Value&, const rt::ValueList& a) {
  if (a[0].is_null() || a[1].is_null()) return Value();
  Value name = sequence_name(ctx, a[0]);
  Value called = a[2].is_null() ? Value::boolean(true) : a[2];
  return name.is_null() ? name : ex_take(ctx, f_mv_setval(ctx, name, a[1], called));
}

const FunctionEntry kSequence[] = {
    {"nextval", Nulls::Strict, f_nextval},
    {"currval", Nulls::Strict, f_currval},
    {"lastval", Nulls::None, f_lastval},
    {"setval", Nulls::Own, f_setval},
};

}  // namespace

FunctionFamily sequence_functions() { return {kSequence, std::size(kSequence)}; }

}  // namespace expr
}  // namespace pg_library
