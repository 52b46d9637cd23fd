// The statement error store: first error wins, notices queue in order, and
// a lock wait travels in its own slot (see errors.h).
#include "sql/base/errors.h"

#include "sql/base/session.h"
#include "sql/base/slots.h"

namespace pg_library {
namespace {

using rt::Value;

// The sqlstate as kept: the code itself, or XX000 for anything malformed.
Value kept_sqlstate(const Value& sqlstate) {
  if (f_ex_valid_sqlstate(sqlstate)) return sqlstate;
  return Value::text(kInternalSqlstate);
}

bool has_error(const Value& ctx) { return !get(ctx, ctx::kError).is_null(); }

}  // namespace

// Length is counted in bytes and lower case is refused, so "42P01" passes while "42p01" and "4200"
// do not. The type test comes first because the text is read right after it.
bool f_ex_valid_sqlstate(const Value& sqlstate) {
  if (!sqlstate.is_text()) return false;
  std::string_view code = sqlstate.text_view();
  if (code.size() != 5) return false;
  for (char c : code) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Returns null whether the error was stored or dropped, as the other fail functions here do; a
// caller learns the outcome from f_ex_failed, not from the result.
Value f_ex_fail(const Value& ctx, const Value& sqlstate, const Value& message, const Value& position) {
  return f_ex_fail_full(ctx, sqlstate, message, position, Value(), Value());
}

Value f_ex_fail_full(const Value& ctx, const Value& sqlstate, const Value& message, const Value& position,
                     const Value& detail, const Value& hint) {
  if (has_error(ctx)) return Value();
  put(ctx, ctx::kError, Value::list({kept_sqlstate(sqlstate), message, position, detail, hint}));
  return Value();
}

Value f_ex_fail_object(const Value& ctx, const Value& sqlstate, const Value& message, const Value& detail,
                       const Value& object) {
  // This record has seven items where f_ex_fail_full writes five: hint and the slot after it stay
  // null so that the object lands at index 6.
  if (has_error(ctx)) return Value();
  put(ctx, ctx::kError,
      Value::list({kept_sqlstate(sqlstate), message, Value::native(0), detail, Value(), Value(), object}));
  return Value();
}

Value f_ex_fail_pair(const Value& ctx, const Value& pair, const Value& position) {
  const rt::ValueList& items = record_items(pair);
  // Detail and hint are optional, so the size is tested before each is read; a pair of just
  // sqlstate and message gives null for both.
  Value detail = items.size() > error_pair::kDetail ? items[error_pair::kDetail] : Value();
  Value hint = items.size() > error_pair::kHint ? items[error_pair::kHint] : Value();
  return f_ex_fail_full(ctx, get(pair, error_pair::kSqlstate), get(pair, error_pair::kMessage), position, detail,
                        hint);
}

Value f_ex_fail_record(const Value& ctx, const Value& error) {
  if (has_error(ctx)) return Value();
  const rt::ValueList& items = record_items(error);
  // The record is copied into a new list, so padding it and replacing a malformed sqlstate leave
  // the caller's record as it was.
  Value out = Value::list();
  rt::ValueList& slots = out.items();
  slots.assign(items.begin(), items.end());
  // Padding comes before the sqlstate slot is indexed, so even an empty record has that slot; its
  // null then becomes XX000. Items past kSize are kept.
  if (slots.size() < sql_error::kSize) slots.resize(sql_error::kSize);
  slots[sql_error::kSqlstate] = kept_sqlstate(slots[sql_error::kSqlstate]);
  put(ctx, ctx::kError, out);
  return Value();
}

Value f_ex_notice(const Value& ctx, const Value& severity, const Value& sqlstate, const Value& message) {
  // Notices do not test for an error, so they still queue after the statement has failed.
  rt::r_append(get(ctx, ctx::kNotices), Value::list({severity, kept_sqlstate(sqlstate), message}));
  return Value();
}

Value f_ex_notice_detail(const Value& ctx, const Value& severity, const Value& sqlstate, const Value& message,
                         const Value& detail) {
  rt::r_append(get(ctx, ctx::kNotices), Value::list({severity, kept_sqlstate(sqlstate), message, detail}));
  return Value();
}

Value f_ex_wait(const Value& ctx, const Value& lock) {
  // A wait asked for after an error is dropped whole, so kWaitFor is set here only together with
  // its placeholder.
  if (has_error(ctx)) return Value();
  // The placeholder stops the statement; the server reads the wait itself
  // from kWaitFor and never sends this error.
  put(ctx, ctx::kError,
      Value::list({Value::text("55P03"), Value::text("statement waits for a lock"), Value::integer(0), Value(),
                   Value()}));
  put(ctx, ctx::kWaitFor, lock);
  return Value();
}

const Value& f_ex_waiting(const Value& ctx) { return get(ctx, ctx::kWaitFor); }

void f_ex_clear(const Value& ctx) {
  // Both slots go together: a lock left in kWaitFor would make f_ex_waiting report a wait that is
  // over. Queued notices stay.
  put(ctx, ctx::kError, Value());
  put(ctx, ctx::kWaitFor, Value());
}

}  // namespace pg_library
