// Small helpers the binder's files share: value makers, node type and tag
// tests, and error recording with the binder's message forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace pg_library::binder {

using rt::Value;

inline Value T(std::string_view s) { return Value::text(s); }
inline Value I(int64_t n) { return Value::integer(n); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value empty_list() { return Value::list(); }

// The tag of a tagged record (slot 0), or the empty view for anything else.
inline std::string_view tag_of(const Value& v) {
  if (!v.is_list() || v.items().empty() || !v.items().front().is_text()) return {};
  return v.items().front().text_view();
}
inline bool tag_is(const Value& v, std::string_view tag) { return tag_of(v) == tag; }

// A bound node's result type (slot 1).
inline int64_t type_of(const Value& node) { return int_of(rt::item_at(node, bound::const_node::kType)); }

inline std::string text_of(const Value& v) { return std::string(v.is_text() ? v.text_view() : std::string_view{}); }
// Whether a value is a bound query (a query_record).
inline bool is_query(const Value& v) { return v.is_list() && v.items().size() == bound::query_record::kSize; }
// A slot holding nothing: null or an empty list.
inline bool empty_slot(const Value& v) { return v.is_null() || (v.is_list() && v.items().empty()); }
// Whether the query is bound to be printed (a view's text), not run.
inline bool displayed(const Value& ctx) {
  return ctx.items().size() > ctx::kDisplay && get(ctx, ctx::kDisplay).is_bool() && get(ctx, ctx::kDisplay).as_bool();
}
inline std::string type_name(int64_t type) { return text_of(f_ty_name(Value::integer(type))); }

inline Value fail(const Value& ctx, std::string_view sqlstate, const std::string& message, int64_t position) {
  ex_fail(ctx, sqlstate, message, position);
  return Value();
}
inline Value fail_hint(const Value& ctx, std::string_view sqlstate, const std::string& message, int64_t position,
                       std::string_view hint) {
  f_ex_fail_full(ctx, T(sqlstate), T(message), I(position), Value(), T(hint));
  return Value();
}

// One binding step spent from the statement's nesting budget
// (limits::kNestingDepth); the first step past it stores 54001 and makes
// ok() false.
class DepthGuard {
 public:
  explicit DepthGuard(const Value& ctx);
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool ok() const { return ok_; }

 private:
  Value ctx_;
  bool ok_;
};

}  // namespace pg_library::binder

namespace pg_library::binder {
// Leaves the access path of the range table's entry to the planner: once the
// statement is bound, the path over the conjuncts (with the outer entries
// joined) goes into slot `slot` of `target` (an access_request).
void note_access(const Value& ctx, const Value& target, size_t slot, const Value& range_table, size_t index,
                 const Value& conjuncts, const Value& outer);
}  // namespace pg_library::binder

namespace pg_library::binder {
// What an unqualified reference to an entry's column means when the column
// is the merged USING column of a RIGHT or FULL join (the right column, or
// COALESCE of both), with its vars levels_up levels out; else null.
Value merged_column(const Value& entry, int64_t column, int64_t levels_up);
// The name of a view entry's output that the view did not have when it was
// made (a column its table gained since): hidden from t.* as well as from *,
// named like a dropped table column.
inline Value unlisted_output_name(size_t output) {
  return T("........pg.dropped." + std::to_string(output + 1) + "........");
}
inline bool is_unlisted_output(const Value& name) {
  return name.is_text() && name.text_view().starts_with("........pg.dropped.");
}

// The routine_shape [names, types] of the procedural record variable a
// bound parameter reads (a trigger's NEW or OLD, a record that holds a
// row), or null for any other node: what (r).f, (r).* and r.* expand over.
Value routine_param_shape(const Value& ctx, const Value& node);

// Field k of a record node whose type declares the field as `declared`:
// a domain's field reads as the base type (the domain checked what the
// field took; f_ex_domain_of still names the domain). Null after the
// domain's error.
Value field_node(const Value& ctx, const Value& declared, const Value& operand, size_t k);

// The user routine call (ufunc) of a bound call node, under the domcheck
// nodes of a routine whose result is a domain; null for any other node.
Value routine_call_of(const Value& node);

// [names, types] of the attributes of a user composite type (CREATE TYPE
// ... AS), in declaration order, or null for any other type: what (v).f
// and (v).* of such a value read.
Value user_composite_fields(const Value& ctx, int64_t type);
// Whether a set call's reference names the columns of the records it
// makes; a single column of the call's own composite type (unnest of a
// composite array) is the value itself, whose fields its type gives.
bool f_ex_srf_record_columns(const Value& node);
}  // namespace pg_library::binder

namespace pg_library::binder {
// The three cast forms (CAST, ::, a typed literal), by the cast parse item.
Value bind_cast(const Value& ctx, const Value& scope, const Value& item);
}  // namespace pg_library::binder

namespace pg_library::binder {
// LIMIT and OFFSET, coerced to int8, in a scope that sees only the
// enclosing queries (the parent of the given scope).
Value bind_limits(const Value& ctx, const Value& query, const Value& scope, const Value& limit, const Value& offset);
// VALUES lists and set operations: output columns of their own, ORDER BY
// over output columns only.
Value analyze_values(const Value& ctx, const Value& tree, const Value& parent);
Value analyze_setop(const Value& ctx, const Value& tree, const Value& parent);
}  // namespace pg_library::binder

namespace pg_library::binder {
// ORDER BY items: NULLS FIRST/LAST as written, else the direction's default;
// the first output column of that name, or -1; an "out" sort key appended.
bool nulls_first(const Value& order_item);
int64_t output_named(const Value& query, const Value& name);
// The output column an ORDER BY or GROUP BY integer literal names, or -1
// after 42P10; the clause names itself in the message.
int64_t output_position(const Value& ctx, const Value& query, const Value& literal, std::string_view clause);
void add_out_key(const Value& query, int64_t index, const Value& order_item);
}  // namespace pg_library::binder

namespace pg_library::binder {
// 42883 "function NAME(TYPES) does not exist" with the bound arguments' types.
Value function_missing(const Value& ctx, const std::string& name, const std::vector<Value>& arguments,
                       int64_t position);
}  // namespace pg_library::binder

namespace pg_library::binder {
// The bound arguments of a set-returning call, named ones put in their
// places; false after 42809 for a star or DISTINCT, or after an argument's
// or the naming's error.
bool srf_arguments(const Value& ctx, const Value& scope, const Value& call, std::vector<Value>& args);
// The four arguments of a SQL/JSON path function [target, path, vars,
// silent], coerced, the missing ones filled; false after 42883.
Value f_ex_jsonb_subscript(const Value& ctx, const Value& scope, const Value& subscript_item, int64_t position);
bool f_ex_path_args(const Value& ctx, const std::string& name, std::vector<Value>& args, int64_t position);
// The "#user" srf_signature of a bound call (ufunc) of a routine that
// returns a set or several columns; null for one that returns one value.
Value user_signature(const Value& ctx, const Value& name, const Value& node, const Value& definitions = Value(),
                     int64_t position = 0);
// A call of such a routine in a select list: recorded in the query's
// srf_calls and replaced by its srfref, as a built-in set function is.
Value bind_user_srf(const Value& scope, const Value& name, const Value& signature);
}  // namespace pg_library::binder
