/*
 * Runs one SQL regex entry for a table row and turns what it did into a single comparable string.
 * Each call gets a new context, so an error recorded by one row cannot show up in the next; only
 * the cache, which the caller owns, lives on between calls.
 */
#include "tests/sql_regex/support.h"

#include "sql/base/session.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace regex_test {

using rt::Value;

Value make_context() {
  Value ctx = Value::list();
  // The slots start out null, and outcome() relies on that: a null error slot means that the call
  // succeeded.
  ctx.items().resize(pg_library::ctx::kSize);
  return ctx;
}

Value values(const std::vector<Arg>& args) {
  Value list = Value::list();
  for (const Arg& a : args) {
    list.items().push_back(a.kind == Arg::kText ? Value::text(a.text)
                           : a.kind == Arg::kInt ? Value::integer(a.number)
                                                 : Value());
  }
  return list;
}

namespace {

std::string array_element(const Value& v) {
  if (v.is_null()) return "NULL";
  std::string s(v.text_view());
  // An empty element or the word NULL would read as no element or as a null if it stood bare.
  bool quote = s.empty() || s == "NULL" || s == "null" || s == "Null";
  for (char c : s) {
    // The range 9 to 13 covers tab to carriage return.
    if (c == '{' || c == '}' || c == ',' || c == '"' || c == '\\' || c == ' ' || (c >= 9 && c <= 13)) quote = true;
  }
  if (!quote) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string render(const Value& v) {
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  if (v.is_int()) return std::to_string(v.as_native());
  if (v.is_text()) return std::string(v.text_view());
  // A one-dimensional text[]: [[n], [1], elements].
  const Value& elements = rt::item_at(v, pg_library::array_slot::kElements);
  std::string out = "{";
  for (const Value& e : rt::r_list(elements).items()) {
    // Past the first element out is always longer than the brace, since even an empty element adds
    // its two quotes.
    if (out.size() > 1) out += ',';
    out += array_element(e);
  }
  return out + "}";
}

}  // namespace

std::string outcome(const Value& ctx, const Value& result) {
  // The error is looked at first, because a failed call may return a null that would otherwise
  // print as "n".
  const Value& error = rt::item_at(ctx, pg_library::ctx::kError);
  if (!error.is_null()) {
    return "e:" + std::string(rt::item_at(error, pg_library::sql_error::kSqlstate).text_view()) + " " +
           std::string(rt::item_at(error, pg_library::sql_error::kMessage).text_view());
  }
  if (result.is_null()) return "n";
  return "v:" + render(result);
}

std::string call(const std::string& kind, const std::string& name, const std::vector<Arg>& args,
                 pg_library::RegexCache& cache) {
  Value ctx = make_context();
  Value list = values(args);
  const rt::ValueList& items = list.items();
  Value result;
  if (kind == "fn") {
    result = pg_library::f_ex_regexp_call(ctx, name, list, cache);
  } else if (kind == "substring") {
    result = pg_library::f_ex_regexp_call(ctx, "substring_re", list, cache);
  } else if (kind == "op") {
    result = pg_library::f_ex_regexop(ctx, name, items[0], items[1], cache);
  } else if (kind == "similar") {
    // Left empty when the row has no third argument, which differs from holding a null: the null
    // makes the result null.
    std::optional<Value> escape;
    if (items.size() > 2) escape = items[2];
    result = pg_library::f_ex_similar(ctx, items[0], items[1], escape, name == "not similar", cache);
  } else {
    Value rows = pg_library::f_ex_regexp_rows(ctx, name, list, cache);
    // No rows prints as "n", unless the context holds an error, which outcome() then reports.
    if (rt::r_list(rows).items().empty()) return outcome(ctx, Value());
    std::string joined;
    for (const Value& row : rows.items()) {
      if (&row != &rows.items().front()) joined += '\n';
      joined += row.is_null() ? "NULL" : render(row);
    }
    result = Value::text(joined);
  }
  return outcome(ctx, result);
}

}  // namespace regex_test
