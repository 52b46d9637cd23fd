// The expression dispatcher f_ex_bind and the forms it binds itself: the
// boolean connectives and IS tests, BETWEEN, IN lists, LIKE, SIMILAR TO,
// quantified comparisons, CASE, sublinks, ROW and ARRAY constructors,
// subscripts and field selection. Every form returns a bound node whose
// slot 1 is its type, or null once the statement has failed.
//
// Conditions go through f_ex_bind_bool, which names the clause in force for
// messages by replacing scope slot 4 for the length of one call, unless the
// slot holds the select list's set-returning-call list.
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace sc = bound::bind_scope;
namespace qr = bound::query_record;

namespace {

constexpr int64_t kBool = oid::kBool;
// The two messages for too many array subscripts spell this limit out as "(6)", so a change here
// has to be made in both texts as well.
constexpr size_t kMaxSubscripts = 6;

// Any tag but the "and" one yields an "or" node, so a caller must pass one of those two words.
Value bool_node(std::string_view tag, const Value& left, const Value& right) {
  return tag == bound::and_node::kTag ? bound::and_node::make(I(kBool), left, right)
                                      : bound::or_node::make(I(kBool), left, right);
}

// A connective of a long chain, built balanced, keeps its mark.
Value balanced_node(std::string_view tag, const Value& left, const Value& right) {
  return tag == bound::and_node::kTag ? bound::and_node::make_long(I(kBool), left, right, Value::boolean(true))
                                      : bound::or_node::make_long(I(kBool), left, right, Value::boolean(true));
}

// ROW(...) reaches the binder in two shapes, a row node or a call of a function named "row". Both
// must be recognised here, because row_items picks its slot by the same test.
bool is_row_item(const Value& item) {
  return tag_is(item, tree::row::kTag) ||
         (tag_is(item, tree::func::kTag) && text_of(tree::func::name(item)) == "row");
}

// The node's type with unknown read as text, for messages and element types.
bool is_string(int64_t t) { return f_ty_is_string(I(t)); }

// A null constant that carries nothing but a type. It stands in for a right operand whose values
// come later, such as a subquery's column or an array's elements, so that an operator can be
// resolved against that type.
Value placeholder(int64_t type) { return f_ex_const(type, Value()); }

// Binds op between left and a typed placeholder: the comparison type and the
// coerced left operand of the resulting "cmp" node.
bool compare_with(const Value& ctx, std::string_view op, const Value& left, int64_t right_type, int64_t position,
                  Value& coerced_left, int64_t& comparison_type) {
  // The operator is resolved as if the placeholder were the real right operand, and then the left
  // side and the comparison type are taken out of the result. The placeholder itself is dropped.
  // Both out parameters stay untouched when this returns false, and the error is already recorded
  // by then.
  Value cmp = f_ex_bind_op(ctx, op, left, placeholder(right_type), position);
  if (f_ex_failed(ctx)) return false;
  // An operator may bind to some other node than a plain comparison. Such a node has no single
  // comparison type and left operand to hand back, so the quantified and subquery forms built on
  // this function cannot use it.
  if (!tag_is(cmp, bound::cmp::kTag)) {
    fail(ctx, "0A000", "operator " + std::string(op) + " cannot serve this comparison in this engine yet", position);
    return false;
  }
  coerced_left = bound::cmp::left(cmp);
  comparison_type = int_of(bound::cmp::comparison_type(cmp));
  return true;
}

// The item must have passed is_row_item; anything that is not a row node is read as a function
// call.
const Value& row_items(const Value& item) {
  return tag_is(item, tree::row::kTag) ? tree::row::items(item) : tree::func::arguments(item);
}

size_t column_count(const Value& query) { return qr::types(query).items().size(); }
// Reads the first output column, so callers with a subquery of unknown width check column_count
// for exactly one column first.
int64_t column_type(const Value& query) { return int_of(qr::types(query).items().front()); }

// A row compared with the rows of a subquery: one comparison per column,
// each against a placeholder of that output column's type.
Value bind_rowsub(const Value& ctx, const Value& scope, std::string_view combination, std::string op,
                  const Value& row, const Value& query, const Value& negated, int64_t position) {
  const Value& items = row_items(row);
  size_t columns = column_count(query);
  // The widths are compared before an item of the row is bound, and the message speaks from the
  // subquery's side. For (a, b, c) = (SELECT x, y), three items exceed two columns, so the
  // subquery has too few columns.
  if (items.items().size() < columns) return fail(ctx, "42601", "subquery has too many columns", position);
  if (items.items().size() > columns) return fail(ctx, "42601", "subquery has too few columns", position);
  // The node keeps its operator as text, so the two spellings of inequality are reduced to one
  // here.
  if (op == "!=") op = "<>";
  Value operands = empty_list(), types = empty_list();
  for (size_t i = 0; i < columns; ++i) {
    Value left = f_ex_bind(ctx, scope, items.items()[i]);
    if (f_ex_failed(ctx)) return Value();
    Value coerced;
    int64_t comparison = 0;
    int64_t type = int_of(qr::types(query).items()[i]);
    // Every column resolves the operator by itself, so (int4, text) against (int8, text) may end
    // with a different comparison type per column. That is why types is a list running parallel to
    // operands.
    if (!compare_with(ctx, op, left, type, position, coerced, comparison)) return Value();
    operands.items().push_back(coerced);
    types.items().push_back(I(comparison));
  }
  // The combination word tells how the subquery's rows are used: "scalar" from a plain comparison,
  // "any" from IN or ANY, and "all" from ALL.
  return bound::sublink::make_long(I(kBool), T("row"), query, operands, negated, types, T(combination), T(op));
}

Value bind_row_nodes(const Value& ctx, const Value& scope, const Value& items);

Value bind_rowcmp(const Value& ctx, const Value& scope, std::string op, const Value& left_item,
                  const Value& right_item, int64_t position) {
  // A subquery on the right is analysed as a query and compared column by column. Bound as an
  // ordinary operand it would be a scalar subquery, which bind_sublink limits to one column.
  if (is_row_item(left_item) && tag_is(right_item, tree::subquery::kTag)) {
    Value query = f_ex_analyze_query(ctx, tree::subquery::query(right_item), scope);
    if (f_ex_failed(ctx)) return Value();
    return bind_rowsub(ctx, scope, "scalar", op, left_item, query, B(false), position);
  }
  if (!is_row_item(left_item) || !is_row_item(right_item)) {
    return fail(ctx, "0A000", "comparing a row constructor with anything but another is not supported by this engine",
                position);
  }
  // Both sides go through bind_row_nodes, which replaces t.* by t's fields, so the entry counts
  // below are those after expansion. ROW(t.*) over a two-column t has two entries and matches
  // ROW(1, 2).
  Value left_nodes = bind_row_nodes(ctx, scope, row_items(left_item));
  Value right_nodes = bind_row_nodes(ctx, scope, row_items(right_item));
  if (f_ex_failed(ctx)) return Value();
  const rt::ValueList& left = left_nodes.items();
  const rt::ValueList& right = right_nodes.items();
  if (left.size() != right.size()) return fail(ctx, "42601", "unequal number of entries in row expressions", position);
  if (left.empty()) return fail(ctx, "0A000", "cannot compare rows of zero length", position);
  if (op == "!=") op = "<>";
  // Equality and inequality need one list of "=" comparisons and leave the orderings empty.
  bool ordering = op != "=" && op != "<>";
  Value equalities = empty_list(), orderings = empty_list();
  for (size_t i = 0; i < left.size(); ++i) {
    const Value& l = left[i];
    const Value& r = right[i];
    // An ordering of rows is decided by the first pair of entries that differ, so it needs an
    // equality and an ordering comparison for the same pair. (1, 5) < (2, 3) is settled by 1 < 2,
    // while (1, 5) < (1, 3) finds 1 = 1 and goes on to 5 < 3. Both lists keep the order of the
    // columns, and position i means the same pair in each.
    equalities.items().push_back(f_ex_bind_op(ctx, "=", l, r, position));
    if (ordering) orderings.items().push_back(f_ex_bind_op(ctx, op, l, r, position));
    if (f_ex_failed(ctx)) return Value();
  }
  return bound::rowcmp::make(I(kBool), T(op), equalities, orderings);
}

Value bind_neg(const Value& ctx, const Value& scope, const Value& item) {
  Value operand = f_ex_bind(ctx, scope, tree::neg::operand(item));
  if (f_ex_failed(ctx)) return Value();
  int64_t position = int_of(tree::neg::position(item));
  // An untyped literal has no type to negate, so it is read as numeric first; the prefix plus
  // below picks float8 instead. The coercion may fail on the literal's text, hence the second
  // failure check before the type is looked at.
  if (type_of(operand) == oid::kUnknown) operand = f_ex_coerce(ctx, operand, oid::kNumeric, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  int64_t type = type_of(operand);
  bool ok = type == oid::kInterval || f_ty_is_float(I(type)) || f_ty_is_numeric(I(type));
  if (!ok) {
    return fail_hint(ctx, "42883", "operator does not exist: - " + type_name(type), position,
                     "No operator matches the given name and argument types. You might need to add explicit type "
                     "casts.");
  }
  // Negation keeps the operand's type, so the node's type slot is simply copied from it.
  return bound::neg::make(I(type), operand);
}

// The prefix + of a literal (the parser keeps it only there): a number
// stays itself, an untyped literal reads as float8, the operator's
// preferred operand type, and other types have no such operator.
Value bind_plus(const Value& ctx, const Value& scope, const Value& item) {
  Value operand = f_ex_bind(ctx, scope, tree::plus::operand(item));
  if (f_ex_failed(ctx)) return Value();
  int64_t position = int_of(tree::plus::position(item));
  if (type_of(operand) == oid::kUnknown) return f_ex_coerce(ctx, operand, oid::kFloat8, -1, false, position);
  int64_t type = type_of(operand);
  if (f_ty_is_numberish(I(type))) return operand;
  return fail_hint(ctx, "42883", "operator does not exist: + " + type_name(type), position,
                   "No operator matches the given name and argument type. You might need to add an explicit type "
                   "cast.");
}

Value bind_op(const Value& ctx, const Value& scope, const Value& item) {
  namespace o = tree::op;
  std::string op = text_of(o::operator_(item));
  int64_t position = int_of(o::position(item));
  // These operators alone get the entry-by-entry treatment of rows. With another operator a
  // ROW(...) operand falls through to the ordinary path, where f_ex_bind turns it into one record
  // value.
  bool comparison = op == "=" || op == "<>" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
  if (comparison && (is_row_item(o::left(item)) || is_row_item(o::right(item)))) {
    return bind_rowcmp(ctx, scope, op, o::left(item), o::right(item), position);
  }
  // Two operands can be bound in a row with one check after them, because f_ex_bind returns null
  // at once when the statement has already failed. The first error is therefore the one that is
  // kept.
  Value left = f_ex_bind(ctx, scope, o::left(item));
  Value right = f_ex_bind(ctx, scope, o::right(item));
  if (f_ex_failed(ctx)) return Value();
  Value node = f_ex_bind_op(ctx, op, left, right, position);
  // A literal the operator's operand type cannot read is reported where
  // the literal stands, as its cast would be.
  const Value& error = get(ctx, ctx::kError);
  // SQLSTATE class 22 holds the data exceptions, such as a text that is no valid integer. In n =
  // 'abc' with an integer n, the operator's coercion fails at the position of "=", and the error
  // is moved to where 'abc' stands.
  if (f_ex_failed(ctx) && text_of(get(error, sql_error::kSqlstate)).starts_with("22")) {
    auto untyped = [](const Value& n) { return tag_is(n, bound::const_node::kTag) && type_of(n) == oid::kUnknown; };
    bool left_literal = untyped(left), right_literal = untyped(right);
    const Value& literal = left_literal ? o::left(item) : o::right(item);
    // The position moves when exactly one side is an untyped constant, since with two of them it
    // would be unclear which text failed. The parsed item must also be a literal itself, and the
    // error must still point at the operator; an error that already has a more exact position
    // keeps it.
    if (left_literal != right_literal && tag_is(literal, tree::lit::kTag) &&
        rt::eq(get(error, sql_error::kPosition), I(position))) {
      put(error, sql_error::kPosition, tree::lit::position(literal));
    }
  }
  return node;
}

Value bind_connective(const Value& ctx, const Value& scope, const Value& item) {
  namespace b = tree::bool_op;
  std::string_view tag = tag_of(item);
  // The word becomes part of the message for an operand that is not boolean, as in "argument of
  // AND must be type boolean".
  std::string_view word = tag == b::kTagAnd ? "AND" : "OR";
  Value left = f_ex_bind_bool(ctx, scope, b::left(item), word);
  Value right = f_ex_bind_bool(ctx, scope, b::right(item), word);
  if (f_ex_failed(ctx)) return Value();
  // The balanced slot is optional in the parse tree. The record's size is tested first, as a
  // shorter record has no such slot to read.
  bool balanced = record_items(item).size() > b::kBalanced && rt::truth(b::balanced(item));
  return balanced ? balanced_node(tag, left, right) : bool_node(tag, left, right);
}

Value bind_distinct(const Value& ctx, const Value& scope, const Value& item) {
  namespace d = tree::distinct;
  Value left = f_ex_bind(ctx, scope, d::left(item));
  Value right = f_ex_bind(ctx, scope, d::right(item));
  // IS DISTINCT FROM resolves its operand types just as "=" would. The comparison node is then
  // taken apart for its type and its two coerced operands, and a node of its own replaces it,
  // because "=" gives null for a null operand where this test must give true or false.
  Value cmp = f_ex_bind_op(ctx, "=", left, right, int_of(d::position(item)));
  if (f_ex_failed(ctx)) return Value();
  if (!tag_is(cmp, bound::cmp::kTag)) {
    return fail(ctx, "0A000", "IS DISTINCT FROM is not supported for these types by this engine yet",
                int_of(d::position(item)));
  }
  return bound::distinct::make(I(kBool), bound::cmp::comparison_type(cmp), bound::cmp::left(cmp),
                               bound::cmp::right(cmp), B(rt::truth(d::negated(item))));
}

Value bind_between(const Value& ctx, const Value& scope, const Value& item) {
  namespace b = tree::between;
  int64_t position = int_of(b::position(item));
  Value operand = f_ex_bind(ctx, scope, b::operand(item));
  Value low = f_ex_bind(ctx, scope, b::lower(item));
  Value high = f_ex_bind(ctx, scope, b::upper(item));
  // BETWEEN becomes two comparisons joined by AND, with the operand bound once and its node used
  // in both. The bounds resolve separately, so one may be compared as integer and the other as
  // numeric. For 5 BETWEEN 1 AND 3 the parts are 5 >= 1, true, and 5 <= 3, false, giving false;
  // NOT BETWEEN wraps the pair and gives true.
  Value ge = f_ex_bind_op(ctx, ">=", operand, low, position);
  Value le = f_ex_bind_op(ctx, "<=", operand, high, position);
  if (f_ex_failed(ctx)) return Value();
  Value both = bound::and_node::make(I(kBool), ge, le);
  return rt::truth(b::negated(item)) ? bound::not_node::make(I(kBool), both) : both;
}

Value bind_in(const Value& ctx, const Value& scope, const Value& item) {
  namespace n = tree::in_list;
  int64_t position = int_of(n::position(item));
  // A row on the left turns the list into a chain of row comparisons. (a, b) IN ((1, 2), (3, 4))
  // becomes (a, b) = (1, 2) OR (a, b) = (3, 4), and NOT IN becomes the same pairs under <> joined
  // by AND. The negation is thus already in the chain, and no NOT is put around it.
  if (is_row_item(n::operand(item))) {
    bool negated = rt::truth(n::negated(item));
    Value chain;
    for (const Value& i : n::items(item).items()) {
      // bind_rowcmp takes parsed items, so the left row is bound anew for each list entry. This
      // also lets an entry be a subquery, which it compares as a scalar one.
      Value next = bind_rowcmp(ctx, scope, negated ? "<>" : "=", n::operand(item), i, position);
      if (f_ex_failed(ctx)) return Value();
      chain = chain.is_null() ? next : bool_node(negated ? "and" : "or", chain, next);
    }
    return chain;
  }
  Value operand = f_ex_bind(ctx, scope, n::operand(item));
  // Slot 0 is the operand and the list's items start at 1. The tests and loops below rely on that
  // offset.
  std::vector<Value> nodes{operand};
  for (const Value& i : n::items(item).items()) nodes.push_back(f_ex_bind(ctx, scope, i));
  if (f_ex_failed(ctx)) return Value();
  // One item is one comparison, resolved as the operator alone would be.
  if (nodes.size() == 2) {
    return f_ex_bind_op(ctx, rt::truth(n::negated(item)) ? "<>" : "=", operand, nodes[1], position);
  }
  // The operand takes part in choosing the common type, not just the items: an int4 operand with
  // the items 1 and 2.5 is compared as numeric. A negative result means the types do not match and
  // the error is already recorded.
  int64_t common = f_ex_common_type(ctx, nodes, "IN", position);
  if (common < 0) return Value();
  Value left = f_ex_coerce(ctx, operand, common, -1, false, position);
  Value first = f_ex_coerce(ctx, nodes[1], common, -1, false, position);
  // Only the first item is bound with "=", to learn which type the comparison works in. That need
  // not be the common type, so the operand and the items are then coerced to the comparison type,
  // starting from their original nodes.
  Value cmp = f_ex_bind_op(ctx, "=", left, first, position);
  if (f_ex_failed(ctx)) return Value();
  if (!tag_is(cmp, bound::cmp::kTag)) {
    return fail(ctx, "0A000", "IN is not supported for these types by this engine yet", position);
  }
  int64_t comparison = int_of(bound::cmp::comparison_type(cmp));
  Value items = empty_list();
  for (size_t i = 1; i < nodes.size(); ++i) {
    items.items().push_back(f_ex_coerce(ctx, nodes[i], comparison, -1, false, position));
  }
  Value coerced = f_ex_coerce(ctx, operand, comparison, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  return bound::in_list::make(I(kBool), I(comparison), coerced, items, n::negated(item));
}

// LIKE, ILIKE and SIMILAR TO: both operands must be of string types.
Value bind_pattern(const Value& ctx, const Value& scope, const Value& item) {
  bool like = tag_is(item, tree::like::kTag);
  // The two parse nodes have their own slot layouts, so each part is fetched through the accessor
  // of the node's own tag. Reading a similar node with the like accessors could take the wrong
  // slot.
  const Value& operand_item = like ? tree::like::operand(item) : tree::similar::operand(item);
  const Value& pattern_item = like ? tree::like::pattern(item) : tree::similar::pattern(item);
  const Value& escape_item = like ? tree::like::escape(item) : tree::similar::escape(item);
  int64_t position = int_of(like ? tree::like::position(item) : tree::similar::position(item));
  bool insensitive = like && rt::truth(tree::like::insensitive(item));
  Value operand = f_ex_bind(ctx, scope, operand_item);
  Value pattern = f_ex_bind(ctx, scope, pattern_item);
  if (f_ex_failed(ctx)) return Value();
  // The types are checked before the coercion to text, so a number on the left is reported as a
  // missing operator instead of being converted. The names used are the operators PostgreSQL has
  // behind these forms: ~~ for LIKE and ~~* for ILIKE, with ~ standing for SIMILAR TO.
  if (!is_string(type_of(operand)) || !is_string(type_of(pattern))) {
    return f_ex_op_missing(ctx, !like ? "~" : insensitive ? "~~*" : "~~", type_of(operand), type_of(pattern),
                           position);
  }
  Value escape;
  // A null escape in the bound node means that no ESCAPE was written, which is different from an
  // ESCAPE whose value is an empty string.
  if (!escape_item.is_null()) escape = f_ex_coerce(ctx, f_ex_bind(ctx, scope, escape_item), oid::kText, -1, false,
                                                   position);
  operand = f_ex_coerce(ctx, operand, oid::kText, -1, false, position);
  pattern = f_ex_coerce(ctx, pattern, oid::kText, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  if (like) {
    return bound::like::make(I(kBool), operand, pattern, tree::like::negated(item), B(insensitive), escape);
  }
  return bound::similar::make(I(kBool), operand, pattern, escape, tree::similar::negated(item));
}

Value bind_isjson(const Value& ctx, const Value& scope, const Value& item) {
  namespace j = tree::isjson;
  int64_t position = int_of(j::position(item));
  Value operand = f_ex_bind(ctx, scope, j::operand(item));
  // The operand is null here if binding it failed, so that is tested before its type is read; the
  // failure check proper follows the coercion.
  if (!operand.is_null() && type_of(operand) == oid::kUnknown) {
    operand = f_ex_coerce(ctx, operand, oid::kText, -1, false, position);
  }
  if (f_ex_failed(ctx)) return Value();
  int64_t type = type_of(operand);
  if (!is_string(type) && type != oid::kJson && type != oid::kJsonb) {
    return fail(ctx, "42804", "cannot use type " + type_name(type) + " in IS JSON predicate", position);
  }
  // json and jsonb operands become text here like the strings, so the bound test has one kind of
  // input to deal with.
  operand = f_ex_coerce(ctx, operand, oid::kText, -1, true, position);
  if (f_ex_failed(ctx)) return Value();
  return bound::isjson::make(I(kBool), operand, j::kind(item), j::negated(item), j::unique(item));
}

Value bind_case(const Value& ctx, const Value& scope, const Value& item) {
  namespace c = tree::case_expr;
  int64_t position = int_of(c::position(item));
  Value operand = c::operand(item).is_null() ? Value() : f_ex_bind(ctx, scope, c::operand(item));
  std::vector<Value> conditions, results;
  for (const Value& pair : c::pairs(item).items()) {
    const Value& when = tree::case_pair::condition(pair);
    // Without an operand each WHEN is a condition of its own and must be boolean. With one, CASE x
    // WHEN 1 is bound as x = 1. The node of x is bound once and shared by the pairs, while "=" is
    // resolved for each WHEN value separately and errors point at that value.
    if (c::operand(item).is_null()) {
      conditions.push_back(f_ex_bind_bool(ctx, scope, when, "CASE/WHEN"));
    } else {
      Value value = f_ex_bind(ctx, scope, when);
      if (f_ex_failed(ctx)) return Value();
      conditions.push_back(f_ex_bind_op(ctx, "=", operand, value, f_ex_pos(when)));
    }
    results.push_back(f_ex_bind(ctx, scope, tree::case_pair::result(pair)));
  }
  bool has_else = !c::otherwise(item).is_null();
  Value otherwise = has_else ? f_ex_bind(ctx, scope, c::otherwise(item)) : Value();
  if (f_ex_failed(ctx)) return Value();
  // The branch results and the ELSE together decide the type of the CASE; the WHEN values have no
  // say in it. THEN 1 with ELSE 2.5 gives numeric, and the 1 is coerced to it. A missing ELSE adds
  // no type, and its slot stays null.
  std::vector<Value> typed = results;
  if (has_else) typed.push_back(otherwise);
  int64_t type = f_ex_common_type(ctx, typed, "CASE", position);
  if (type < 0) return Value();
  Value pairs = empty_list();
  for (size_t i = 0; i < results.size(); ++i) {
    pairs.items().push_back(
        bound::case_pair::make(conditions[i], f_ex_coerce(ctx, results[i], type, -1, false, position)));
  }
  if (has_else) otherwise = f_ex_coerce(ctx, otherwise, type, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  Value node = bound::case_node::make(I(type), pairs, otherwise);
  // The check runs on the finished node, so that a set-returning call in a condition, a result or
  // the ELSE is met by one test.
  if (f_ex_has_srf(node)) return f_ex_srf_refuse(ctx, T("CASE"), position);
  return node;
}

Value analyze_sub(const Value& ctx, const Value& scope, const Value& query_item) {
  // The current scope is handed on as the one around the subquery, which lets the subquery refer
  // to columns of the query it stands in.
  return f_ex_analyze_query(ctx, query_item, scope);
}

Value bind_sublink(const Value& ctx, const Value& scope, std::string_view kind, const Value& query_item,
                   const Value& operand_item, const Value& negated, int64_t position) {
  // The subquery is analysed before the left operand is bound, because its output columns decide
  // how the operand is compared. An error inside the subquery is therefore reported ahead of one
  // in the operand.
  Value query = analyze_sub(ctx, scope, query_item);
  if (f_ex_failed(ctx)) return Value();
  auto simple = [&](int64_t type, std::string_view k) {
    // The kinds without a left operand share this shape: no operand, not negated, and 0 for the
    // comparison type.
    return bound::sublink::make(I(type), T(k), query, Value(), B(false), I(0));
  };
  // EXISTS asks for rows and not for their columns, so it returns ahead of the test for a single
  // column. A row on the left of IN leaves early too, as bind_rowsub compares the widths itself.
  if (kind == "exists") return simple(kBool, kind);
  if (kind == "in" && is_row_item(operand_item)) {
    return bind_rowsub(ctx, scope, "any", "=", operand_item, query, negated, position);
  }
  if (column_count(query) != 1) {
    return fail(ctx, "42601", kind == "scalar" ? "subquery must return only one column" : "subquery has too many columns",
                position);
  }
  int64_t type = column_type(query);
  if (kind == "scalar") return simple(type, kind);
  if (kind == "array") {
    // ARRAY(SELECT ...) has the array type over the column's type. A result of 0 or less means
    // there is no such array type.
    int64_t array = int_of(f_ty_array_of(I(type)));
    if (array <= 0) {
      return fail(ctx, "0A000", "ARRAY() over values of type " + type_name(type) + " is not supported by this engine",
                  position);
    }
    return simple(array, kind);
  }
  Value operand = f_ex_bind(ctx, scope, operand_item);
  if (f_ex_failed(ctx)) return Value();
  Value left;
  int64_t comparison = 0;
  // The left operand is coerced for a comparison with the column's type, and the node records the
  // type the comparison works in. The subquery itself is left as it was analysed.
  if (!compare_with(ctx, "=", operand, type, position, left, comparison)) return Value();
  return bound::sublink::make(I(kBool), T("in"), query, left, negated, I(comparison));
}

Value bind_array(const Value& ctx, const Value& scope, const Value& item) {
  int64_t position = int_of(tree::array::position(item));
  std::vector<Value> elements;
  for (const Value& e : tree::array::items(item).items()) elements.push_back(f_ex_bind(ctx, scope, e));
  if (f_ex_failed(ctx)) return Value();
  // The element type comes from the elements, so an empty constructor has nothing to derive it
  // from.
  if (elements.empty()) {
    return fail_hint(ctx, "42P18", "cannot determine type of empty array", position,
                     "Explicitly cast to the desired type, for example ARRAY[]::integer[].");
  }
  int64_t common = f_ex_common_type(ctx, elements, "ARRAY", position);
  if (common < 0) return Value();
  // Elements that are arrays themselves add a dimension and not a new type: ARRAY[ARRAY[1, 2],
  // ARRAY[3, 4]] has elements of type int4[] and is an int4[] itself, marked as nested. int2vector
  // and oidvector are treated as plain elements although they count as arrays elsewhere, so for
  // them the array type over the vector is looked up.
  bool nested = f_ty_is_array(I(common)) && common != oid::kInt2Vector && common != oid::kOidVector;
  int64_t type = nested ? common : int_of(f_ty_array_of(I(common)));
  if (type <= 0) return fail(ctx, "42704", "could not find array type for data type " + type_name(common), position);
  Value coerced = empty_list();
  for (const Value& e : elements) coerced.items().push_back(f_ex_coerce(ctx, e, common, -1, false, position));
  if (f_ex_failed(ctx)) return Value();
  return bound::arrmake::make(I(type), coerced, B(nested));
}

Value bind_quant(const Value& ctx, const Value& scope, const Value& item) {
  namespace q = tree::quant;
  int64_t position = int_of(q::position(item));
  std::string op = text_of(q::operator_(item));
  bool all = text_of(q::quantifier(item)) == "all";
  const Value& right_item = q::right(item);
  // A row against a subquery goes to bind_rowsub before the left side is bound here, since that
  // function binds the row's items one by one against the columns.
  if (is_row_item(q::left(item)) && tag_is(right_item, tree::subquery::kTag)) {
    Value query = analyze_sub(ctx, scope, tree::subquery::query(right_item));
    if (f_ex_failed(ctx)) return Value();
    return bind_rowsub(ctx, scope, all ? "all" : "any", op, q::left(item), query, B(false), position);
  }
  Value left = f_ex_bind(ctx, scope, q::left(item));
  if (f_ex_failed(ctx)) return Value();
  Value coerced;
  int64_t comparison = 0;
  if (tag_is(right_item, tree::subquery::kTag)) {
    Value query = analyze_sub(ctx, scope, tree::subquery::query(right_item));
    if (f_ex_failed(ctx)) return Value();
    if (column_count(query) != 1) return fail(ctx, "42601", "subquery has too many columns", position);
    int64_t type = column_type(query);
    if (!compare_with(ctx, op, left, type, position, coerced, comparison)) return Value();
    // The last slot keeps the column's own type beside the comparison type, as the two may differ:
    // an int4 operand against an int8 column compares as int8.
    return bound::quant::make(I(kBool), T(op), I(comparison), coerced, T("sub"), query, B(all), I(type));
  }
  // ARRAY[...] takes its element type from its elements alone, as anywhere
  // else; the comparison then decides what each element is compared as.
  // Arrays of arrays make one array of more dimensions, read as any other.
  Value right;
  // An empty ARRAY[] is kept out of this branch and goes through f_ex_bind below, where bind_array
  // reports that its type cannot be determined.
  if (tag_is(right_item, tree::array::kTag) && !tree::array::items(right_item).items().empty()) {
    std::vector<Value> nodes;
    for (const Value& e : tree::array::items(right_item).items()) nodes.push_back(f_ex_bind(ctx, scope, e));
    if (f_ex_failed(ctx)) return Value();
    int64_t common = f_ex_common_type(ctx, nodes, "ARRAY", position);
    if (common < 0) return Value();
    Value elements = empty_list();
    for (const Value& e : nodes) elements.items().push_back(f_ex_coerce(ctx, e, common, -1, false, position));
    if (f_ex_failed(ctx)) return Value();
    // Elements that are arrays are built into one array node and then take the common path for
    // arrays further down, where the left operand is compared with the innermost elements.
    if (f_ty_is_array(I(common)) && common != oid::kInt2Vector && common != oid::kOidVector) {
      right = bound::arrmake::make(I(common), elements, B(true));
    } else {
      if (!compare_with(ctx, op, left, common, position, coerced, comparison)) return Value();
      // The elements have been brought to their common type and now move on to the comparison
      // type. For n = ANY (ARRAY[1, 2.5]) with an int4 n, the elements become numeric, n is
      // compared as numeric, and the list needs no further change. The node holds the elements as
      // a "list", and both of its type slots carry the comparison type.
      for (Value& e : elements.items()) e = f_ex_coerce(ctx, e, comparison, -1, false, position);
      if (f_ex_failed(ctx)) return Value();
      return bound::quant::make(I(kBool), T(op), I(comparison), coerced, T("list"), elements, B(all), I(comparison));
    }
  } else {
    right = f_ex_bind(ctx, scope, right_item);
    if (f_ex_failed(ctx)) return Value();
  }
  // An untyped right side takes its array type from the left: n = ANY ('{1,2}') with an int4 n
  // reads the literal as int4[]. If the left is untyped too, the literal is read as text[].
  if (type_of(right) == oid::kUnknown) {
    int64_t element = type_of(left) == oid::kUnknown ? oid::kText : type_of(left);
    int64_t array = int_of(f_ty_array_of(I(element)));
    if (array <= 0) return f_ex_op_missing(ctx, op + " ANY", type_of(left), oid::kUnknown, position);
    right = f_ex_coerce(ctx, right, array, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
  }
  if (!f_ty_is_array(I(type_of(right)))) {
    return fail(ctx, "42809", "op ANY/ALL (array) requires array on right side", position);
  }
  int64_t element = int_of(f_ty_elem(I(type_of(right))));
  // The operator is resolved against the element type, and the right side keeps its array type.
  // The node records both the comparison type and the element type, so that a difference between
  // them remains visible to whoever evaluates it.
  if (!compare_with(ctx, op, left, element, position, coerced, comparison)) return Value();
  return bound::quant::make(I(kBool), T(op), I(comparison), coerced, T("array"), right, B(all), I(element));
}

// The [names, types] of the fields that t.* stands for inside ROW(...): a
// table's whole row or a procedural record variable; null for any other
// node.
Value starred_fields(const Value& ctx, const Value& item, const Value& node) {
  // Only a qualified star is expanded. The test reads the parsed item, because t and t.* may bind
  // to the same kind of node and just the spelling tells them apart.
  if (!tag_is(item, tree::col::kTag) || tree::col::qualifier(item).is_null() ||
      text_of(tree::col::name(item)) != "*") {
    return Value();
  }
  if (tag_is(node, bound::wholerow::kTag)) {
    return Value::list({bound::wholerow::names(node), bound::wholerow::types(node)});
  }
  Value shape = routine_param_shape(ctx, node);
  if (shape.is_null()) return Value();
  return Value::list({bound::routine_shape::names(shape), bound::routine_shape::types(shape)});
}

// The bound entries of a row constructor's items, t.* standing for t's
// fields, one each; an empty list after an error.
Value bind_row_nodes(const Value& ctx, const Value& scope, const Value& items) {
  Value nodes = empty_list();
  for (const Value& i : items.items()) {
    Value node = f_ex_bind(ctx, scope, i);
    // An empty list and not null is returned on failure, so a caller may still ask for its items.
    // It must check f_ex_failed to tell this from a row without entries.
    if (f_ex_failed(ctx)) return empty_list();
    Value fields = starred_fields(ctx, i, node);
    if (fields.is_null()) {
      nodes.items().push_back(node);
      continue;
    }
    // One entry is added per field: ROW(t.*, 1) over a two-column t gives three entries. Each is
    // made by field_node from the same bound node, with a field number k that starts at 0.
    const rt::ValueList& field_types = fields.items().back().items();
    for (size_t k = 0; k < field_types.size(); ++k) {
      Value field = field_node(ctx, field_types[k], node, k);
      if (field.is_null()) return empty_list();
      nodes.items().push_back(field);
    }
  }
  return nodes;
}

Value bind_rowmake(const Value& ctx, const Value& scope, const Value& items, int64_t position) {
  Value names = empty_list(), types = empty_list();
  Value bound_items = bind_row_nodes(ctx, scope, items);
  if (f_ex_failed(ctx)) return Value();
  Value nodes = empty_list();
  for (Value node : bound_items.items()) {
    // Record fields need a settled type, so an untyped literal becomes text before its type is
    // written to the types list.
    if (type_of(node) == oid::kUnknown) node = f_ex_coerce(ctx, node, oid::kText, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
    // Names are numbered by the entries built so far and therefore after t.* was expanded. The
    // first entry meets an empty list, 0 + 1, and is f1; in ROW(t.*, 1) over two columns the
    // constant is f3. Names, types and nodes grow together and must stay the same length, since
    // bind_field finds a field by its index in them.
    names.items().push_back(T("f" + std::to_string(nodes.items().size() + 1)));
    types.items().push_back(I(type_of(node)));
    nodes.items().push_back(node);
  }
  return bound::rowmake::make(I(oid::kRecord), nodes, names, types);
}

}  // namespace

// One jsonb subscript as the text of its step: a string or an integer;
// slices and other types are refused with PostgreSQL's 42804.
namespace binder {

Value f_ex_jsonb_subscript(const Value& ctx, const Value& scope, const Value& sub, int64_t position) {
  namespace si = tree::subscript_item;
  // A subscript without a lower expression is refused with the same message as a slice, so the
  // bind below has an expression to work on.
  if (rt::truth(si::slice(sub)) || si::lower(sub).is_null()) {
    return fail(ctx, "42804", "jsonb subscript does not support slices", position);
  }
  Value key = f_ex_bind(ctx, scope, si::lower(sub));
  if (f_ex_failed(ctx)) return Value();
  int64_t t = type_of(key);
  // The type is checked before the coercion, which would otherwise accept other types that have a
  // text form. The integer 0 passes and comes out as the text '0'.
  if (!is_string(t) && t != oid::kInt2 && t != oid::kInt4 && t != oid::kInt8) {
    return fail_hint(ctx, "42804", "subscript type " + type_name(t) + " is not supported", position,
                     "jsonb subscript must be coercible to either integer or text.");
  }
  return f_ex_coerce(ctx, key, oid::kText, -1, true, position);
}

}  // namespace binder

Value f_ex_bind_subassign(const Value& ctx, const Value& scope, const Value& base, const Value& subscripts,
                          const Value& value, int64_t position) {
  namespace si = tree::subscript_item;
  // Builds the assignment of a value to a subscripted base. jsonb takes a path of text keys and a
  // jsonb value, while arrays take integer bounds and a value of the element or array type. Both
  // produce a node that has the type of the base.
  int64_t type = type_of(base);
  Value entries = empty_list();
  bool integer_first = false;
  if (type == oid::kJsonb) {
    for (const Value& sub : subscripts.items()) {
      Value lower = rt::truth(si::slice(sub)) ? Value() : si::lower(sub);
      // f_ex_jsonb_subscript returns text, which no longer shows whether the key was an integer.
      // The first subscript is therefore bound once more just to see its type: j[0]['a'] sets
      // integer_first, j['a'][0] does not. A slice is left out of the probe and is refused by the
      // call below.
      if (entries.items().empty() && !lower.is_null()) {
        Value probe = f_ex_bind(ctx, scope, lower);
        if (f_ex_failed(ctx)) return Value();
        integer_first = f_ty_is_int(I(type_of(probe)));
      }
      Value key = f_ex_jsonb_subscript(ctx, scope, sub, position);
      if (key.is_null()) return Value();
      entries.items().push_back(bound::subscript_entry::make(key, Value(), B(false)));
    }
    Value assigned = f_ex_coerce(ctx, value, oid::kJsonb, -1, false, position);
    if (f_ex_failed(ctx)) return Value();
    Value target = bound::subscript_assignment::make(entries, B(false), I(oid::kJsonb), B(integer_first));
    return bound::subassign::make(I(type), base, target, assigned);
  }
  // int2vector and oidvector cannot be assigned to by subscript, although bind_subscript does read
  // single elements of them.
  if (!f_ty_is_array(I(type)) || type == oid::kInt2Vector || type == oid::kOidVector) {
    return fail(ctx, "42804",
                "cannot subscript type " + type_name(type) + " because it does not support subscripting", position);
  }
  if (record_items(subscripts).size() > kMaxSubscripts) {
    return fail(ctx, "54000", "number of array dimensions (" + std::to_string(record_items(subscripts).size()) +
                                  ") exceeds the maximum allowed (6)",
                position);
  }
  bool any_slice = false;
  for (const Value& sub : record_items(subscripts)) {
    bool slice = rt::truth(si::slice(sub));
    any_slice = any_slice || slice;
    Value bounds[2];
    for (int k = 0; k < 2; ++k) {
      const Value& written = k == 0 ? si::lower(sub) : si::upper(sub);
      // A bound that was left out, as the upper one in a[2:], stays null in the entry. The slice
      // flag stored beside the bounds tells such a slice from a plain subscript a[2].
      if (written.is_null()) continue;
      bounds[k] = f_ex_coerce(ctx, f_ex_bind(ctx, scope, written), oid::kInt4, -1, false, position);
      if (f_ex_failed(ctx)) return Value();
    }
    entries.items().push_back(bound::subscript_entry::make(bounds[0], bounds[1], B(slice)));
  }
  // One slice among the subscripts makes the whole target a slice. For an int4[] column, a[1]
  // takes an int4, and a[1:2] takes an int4[].
  int64_t assigned = any_slice ? type : int_of(f_ty_elem(I(type)));
  Value coerced = f_ex_coerce(ctx, value, assigned, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  return bound::subassign::make(I(type), base, bound::subscript_assignment::make(entries, B(any_slice), I(assigned), B(false)),
                                coerced);
}

namespace {

Value bind_subscript(const Value& ctx, const Value& scope, const Value& item) {
  namespace s = tree::subscript;
  namespace si = tree::subscript_item;
  int64_t position = int_of(s::position(item));
  Value base = f_ex_bind(ctx, scope, s::operand(item));
  if (f_ex_failed(ctx)) return Value();
  int64_t type = type_of(base);
  const Value& subscripts = s::items(item);
  // A null result stands for a bound that was not written, but also for one that failed to bind.
  // The callers therefore check f_ex_failed before they build a node from it.
  auto index_node = [&](const Value& i) {
    return i.is_null() ? Value() : f_ex_coerce(ctx, f_ex_bind(ctx, scope, i), oid::kInt4, -1, false, position);
  };
  // A point gives its coordinates by a single plain subscript as float8. A slice or a second
  // subscript does not match here and goes on to the array rules below.
  if (type == oid::kPoint && subscripts.items().size() == 1 && !rt::truth(si::slice(subscripts.items().front())) &&
      !si::lower(subscripts.items().front()).is_null()) {
    Value index = index_node(si::lower(subscripts.items().front()));
    if (f_ex_failed(ctx)) return Value();
    return bound::geosub::make(I(oid::kFloat8), base, index);
  }
  if (type == oid::kJsonb) {
    // Each subscript is one access step by its text: j['a'][0].
    Value node = base;
    for (const Value& sub : subscripts.items()) {
      Value key = f_ex_jsonb_subscript(ctx, scope, sub, position);
      if (key.is_null()) return Value();
      // Each step wraps the one before it, so the first subscript ends up innermost, and every
      // step yields jsonb for the next to work on.
      node = bound::jsonop::make(I(oid::kJsonb), node, key, T("step"), B(false));
    }
    return node;
  }
  // int2vector and oidvector are zero-based arrays that give single elements.
  bool vector = type == oid::kInt2Vector || type == oid::kOidVector;
  bool slices = false;
  for (const Value& sub : subscripts.items()) slices = slices || rt::truth(si::slice(sub));
  // The two vector types pass the array test, so their limit to one plain subscript has to be
  // stated on its own.
  if (!f_ty_is_array(I(type)) || (vector && (slices || subscripts.items().size() != 1))) {
    return fail(ctx, "42804", "cannot subscript type " + type_name(type) + " because it does not support subscripting",
                position);
  }
  Value entries = empty_list();
  bool any_slice = false;
  for (const Value& sub : subscripts.items()) {
    bool slice = rt::truth(si::slice(sub));
    any_slice = any_slice || slice;
    Value lower = index_node(si::lower(sub));
    Value upper = index_node(si::upper(sub));
    entries.items().push_back(bound::subscript_entry::make(lower, upper, B(slice)));
  }
  // Errors from both bounds of all entries are gathered by this one check, as binding does nothing
  // more after the first failure.
  if (f_ex_failed(ctx)) return Value();
  if (entries.items().size() > kMaxSubscripts) {
    return fail(ctx, "54000", "number of array dimensions (" + std::to_string(entries.items().size()) +
                                  ") exceeds the maximum allowed (6)",
                position);
  }
  // With a slice anywhere the result is an array again; otherwise it is the element type however
  // many subscripts there are. For an int4[] value, a[1] and a[1][2] are int4, while a[1:2] and
  // a[1:2][1] are int4[].
  int64_t result = any_slice ? type : int_of(f_ty_elem(I(type)));
  return bound::subscript::make(I(result), base, entries, B(any_slice));
}

Value bind_field(const Value& ctx, const Value& scope, const Value& item) {
  namespace f = tree::field;
  int64_t position = int_of(f::position(item));
  Value operand = f_ex_bind(ctx, scope, f::operand(item));
  if (f_ex_failed(ctx)) return Value();
  Value names, types;
  // Field names and types are sought from the most specific source to the most general: the lists
  // the node carries, then the shape of a procedural record variable, then the fields of its
  // composite type. A later source is asked only while names is still null, so a ROW(...) is read
  // by its own f1, f2 names.
  if (tag_is(operand, bound::wholerow::kTag)) {
    names = bound::wholerow::names(operand), types = bound::wholerow::types(operand);
  } else if (tag_is(operand, bound::rowmake::kTag)) {
    names = bound::rowmake::names(operand), types = bound::rowmake::types(operand);
  } else if (f_ex_srf_record_columns(operand)) {
    names = bound::srfref::names(operand), types = bound::srfref::types(operand);
  }
  if (names.is_null()) {
    Value shape = routine_param_shape(ctx, operand);
    if (!shape.is_null()) names = bound::routine_shape::names(shape), types = bound::routine_shape::types(shape);
  }
  if (names.is_null()) {
    // The pair holds the names first and the types last, running parallel like the lists taken
    // from the nodes.
    Value fields = user_composite_fields(ctx, type_of(operand));
    if (!fields.is_null()) names = fields.items().front(), types = fields.items().back();
  }
  std::string field = text_of(f::name(item));
  if (names.is_null()) {
    return fail(ctx, "42809", "column notation ." + field + " applied to type " +
                                  text_of(f_ex_type_label(ctx, type_of(operand))) + ", which is not a composite type",
                position);
  }
  for (size_t k = 0; k < names.items().size(); ++k) {
    // The first field of that name wins when a name occurs twice. For (ROW(1, 2)).f2 the loop
    // skips f1 at k = 0 and returns the field with number 1.
    if (text_of(names.items()[k]) != field) continue;
    return field_node(ctx, types.items()[k], operand, k);
  }
  return fail(ctx, "42703", "column \"" + field + "\" not found in data type record", position);
}

Value bind_atzone(const Value& ctx, const Value& scope, const Value& item) {
  namespace a = tree::atzone;
  int64_t position = int_of(a::position(item));
  Value value = f_ex_bind(ctx, scope, a::operand(item));
  Value zone = f_ex_bind(ctx, scope, a::zone(item));
  zone = f_ex_coerce(ctx, zone, oid::kText, -1, false, position);
  if (f_ex_failed(ctx)) return Value();
  // An untyped literal is read as a timestamp with time zone, so the conversion below yields one
  // without.
  if (type_of(value) == oid::kUnknown) value = f_ex_coerce(ctx, value, oid::kTimestamptz, -1, false, position);
  if (!value.is_null() && type_of(value) == oid::kDate) {
    value = f_ex_coerce(ctx, value, oid::kTimestamp, -1, false, position);
  }
  if (f_ex_failed(ctx)) return Value();
  int64_t type = type_of(value);
  if (type != oid::kTimestamp && type != oid::kTimestamptz) {
    return fail_hint(ctx, "42883",
                     "function timezone(text, " + text_of(f_ex_type_label(ctx, type)) + ") does not exist", position,
                     "No function matches the given name and argument types. You might need to add explicit type "
                     "casts.");
  }
  // The conversion goes in both directions: a timestamptz becomes the local timestamp in the zone,
  // and a timestamp is taken as local time there and becomes a timestamptz. The node keeps the
  // input type beside the result type, which tells the two directions apart.
  int64_t result = type == oid::kTimestamptz ? oid::kTimestamp : oid::kTimestamptz;
  return bound::atzone::make(I(result), value, zone, I(type));
}

Value bind_unqualified_func(const Value& ctx, const Value& scope, const Value& item) {
  namespace f = tree::func;
  const std::string name = text_of(f::name(item));
  // Naming the schema public skips the tests for built-in names below, so public.sum(x) is looked
  // up as a function and not bound as the aggregate.
  if (f_ex_call_schema(item) == "public") return f_ex_bind_func(ctx, scope, item);
  // "row" is tested first, because ROW(...) may be parsed as a call. Aggregates and set-returning
  // functions have binders of their own, and the remaining names go to the general one.
  if (name == "row") return bind_rowmake(ctx, scope, f::arguments(item), int_of(f::position(item)));
  if (f_ex_agg_name(name)) return f_ex_bind_agg(ctx, scope, item);
  if (f_ex_srf_name(name)) return f_ex_bind_srf(ctx, scope, item);
  return f_ex_bind_func(ctx, scope, item);
}

// A call that names its schema is named so where it is missing.
Value bind_func(const Value& ctx, const Value& scope, const Value& item) {
  Value node = bind_unqualified_func(ctx, scope, item);
  const std::string_view schema = f_ex_call_schema(item);
  // A call without a schema, or one that was bound, leaves as it is; what follows rewrites a
  // recorded error.
  if (schema.empty() || !f_ex_failed(ctx)) return node;
  const Value& error = get(ctx, ctx::kError);
  const std::string unqualified = "function " + text_of(tree::func::name(item)) + "(";
  const std::string message = text_of(get(error, sql_error::kMessage));
  // The name is compared as well as the SQLSTATE, since the error may come from a call to another
  // function among the arguments, which must keep its own message.
  if (text_of(get(error, sql_error::kSqlstate)) == "42883" && message.starts_with(unqualified)) {
    // "function " is nine characters long, so the rest of the message starts with the bare name.
    // With the schema s, "function f(integer) does not exist" becomes "function s.f(integer) does
    // not exist".
    put(error, sql_error::kMessage, T("function " + std::string(schema) + "." + message.substr(9)));
  }
  return node;
}

Value dispatch(const Value& ctx, const Value& scope, const Value& item) {
  std::string_view tag = tag_of(item);
  if (tag == tree::lit::kTag) return f_ex_bind_literal(item);
  if (tag == tree::col::kTag) {
    return f_ex_bind_col(ctx, scope, tree::col::qualifier(item), tree::col::name(item),
                         int_of(tree::col::position(item)));
  }
  if (tag == tree::param::kTag) {
    return f_ex_bind_param(ctx, scope, int_of(tree::param::number(item)), int_of(tree::param::position(item)));
  }
  if (tag == tree::op::kTag) return bind_op(ctx, scope, item);
  if (tag == tree::neg::kTag) return bind_neg(ctx, scope, item);
  if (tag == tree::plus::kTag) return bind_plus(ctx, scope, item);
  if (tag == tree::bool_op::kTagAnd || tag == tree::bool_op::kTagOr) return bind_connective(ctx, scope, item);
  if (tag == tree::not_op::kTag) {
    // NOT and the IS truth tests require a boolean operand and hand over the word that the message
    // will name, while IS NULL takes an operand of whatever type.
    Value operand = f_ex_bind_bool(ctx, scope, tree::not_op::operand(item), "NOT");
    return f_ex_failed(ctx) ? Value() : bound::not_node::make(I(kBool), operand);
  }
  if (tag == tree::isnull::kTag) {
    Value operand = f_ex_bind(ctx, scope, tree::isnull::operand(item));
    return f_ex_failed(ctx) ? Value() : bound::isnull::make(I(kBool), operand, tree::isnull::negated(item));
  }
  if (tag == tree::istruth::kTag) {
    Value operand = f_ex_bind_bool(ctx, scope, tree::istruth::operand(item), "IS");
    return f_ex_failed(ctx) ? Value()
                            : bound::istruth::make(I(kBool), operand, tree::istruth::truth(item),
                                                   tree::istruth::negated(item));
  }
  if (tag == tree::distinct::kTag) return bind_distinct(ctx, scope, item);
  if (tag == tree::between::kTag) return bind_between(ctx, scope, item);
  if (tag == tree::in_list::kTag) return bind_in(ctx, scope, item);
  if (tag == tree::like::kTag || tag == tree::similar::kTag) return bind_pattern(ctx, scope, item);
  if (tag == tree::quant::kTag) return bind_quant(ctx, scope, item);
  if (tag == tree::case_expr::kTag) return bind_case(ctx, scope, item);
  if (tag == tree::isjson::kTag) return bind_isjson(ctx, scope, item);
  if (tag == tree::cast::kTag) return bind_cast(ctx, scope, item);
  if (tag == tree::atzone::kTag) return bind_atzone(ctx, scope, item);
  if (tag == tree::func::kTag) return bind_func(ctx, scope, item);
  // All three parse nodes are read through the accessors of the subquery node, so their query and
  // position slots must stay in the same places.
  if (tag == tree::subquery::kTag || tag == tree::exists::kTag || tag == tree::arraysub::kTag) {
    std::string_view kind = tag == tree::subquery::kTag ? "scalar" : tag == tree::exists::kTag ? "exists" : "array";
    return bind_sublink(ctx, scope, kind, tree::subquery::query(item), Value(), B(false),
                        int_of(tree::subquery::position(item)));
  }
  if (tag == tree::insub::kTag) {
    return bind_sublink(ctx, scope, "in", tree::insub::query(item), tree::insub::operand(item),
                        tree::insub::negated(item), int_of(tree::insub::position(item)));
  }
  if (tag == tree::array::kTag) return bind_array(ctx, scope, item);
  if (tag == tree::subscript::kTag) return bind_subscript(ctx, scope, item);
  if (tag == tree::field::kTag) return bind_field(ctx, scope, item);
  if (tag == tree::row::kTag) return bind_rowmake(ctx, scope, tree::row::items(item), int_of(tree::row::position(item)));
  // A named argument, a field star and DEFAULT have meaning only inside certain constructs, which
  // have to handle them before binding an expression. One that arrives here stands in the wrong
  // place and is a syntax error.
  if (tag == tree::named_arg::kTag) {
    return fail(ctx, "42601", "named arguments are allowed only in function calls", f_ex_pos(item));
  }
  if (tag == tree::fieldstar::kTag) {
    return fail(ctx, "42601", "row expansion via \"*\" is not supported here", f_ex_pos(item));
  }
  if (tag == tree::default_value::kTag) {
    return fail(ctx, "42601", "DEFAULT is not allowed in this context", f_ex_pos(item));
  }
  // XX000 is PostgreSQL's code for an internal error: a tag that arrives here has no binder, which
  // no SQL text should cause by itself. A new kind of parse node needs its branch above.
  return fail(ctx, "XX000", "unrecognized expression node " + std::string(tag), 0);
}

}  // namespace

Value f_ex_bind(const Value& ctx, const Value& scope, const Value& item) {
  // Doing nothing after a failure is what lets the forms above bind several operands and check
  // once. It also keeps a later operand from adding an error of its own.
  if (f_ex_failed(ctx)) return Value();
  // The operands of nested expressions come back through this function, so the guard held for the
  // length of the call is what bounds the recursion.
  DepthGuard depth(ctx);
  if (!depth.ok()) return Value();
  Value node = dispatch(ctx, scope, item);
  // A form may return a node although an error was recorded on the way, as bind_op can. It is
  // dropped here, so callers see null after any failure.
  return f_ex_failed(ctx) ? Value() : node;
}

Value f_ex_bind_bool(const Value& ctx, const Value& scope, const Value& item, std::string_view word) {
  if (f_ex_failed(ctx)) return Value();
  Value saved = sc::srf_context(scope);
  // A list in this slot collects set-returning calls, and replacing it with a word would hide it
  // from the calls bound inside the condition.
  if (!saved.is_list()) put(scope, sc::kSrfContext, T(word));
  Value node = f_ex_bind(ctx, scope, item);
  // The slot is put back before the failure check, so the scope is restored on both ways out.
  put(scope, sc::kSrfContext, saved);
  if (f_ex_failed(ctx)) return Value();
  int64_t type = type_of(node);
  if (type == kBool) return node;
  // An untyped literal such as 'true' is read as a boolean; a typed value of another type is
  // refused and not converted.
  if (type == oid::kUnknown) return f_ex_coerce(ctx, node, kBool, -1, false, f_ex_pos(item));
  return fail(ctx, "42804", "argument of " + std::string(word) + " must be type boolean, not type " + type_name(type),
              f_ex_start_pos(item));
}

// Parse nodes carry their position in the last slot, and 0 means that none is known. A node that
// ends in something other than an integer gives 0 too.
int64_t f_ex_pos(const Value& item) {
  if (!item.is_list() || item.items().empty()) return 0;
  const Value& last = item.items().back();
  return last.is_int() ? int_of(last) : 0;
}

// Finds where an expression begins in the text, as an operator's own position is that of its sign.
// For a + 1 with a at 8 and the sign at 10, the walk starts with 10, steps to the left operand and
// returns 8. It goes down through casts and left operands and stops at the first node that is
// neither.
int64_t f_ex_start_pos(const Value& item) {
  const Value* at = &item;
  int64_t position = f_ex_pos(*at);
  while (true) {
    if (tag_is(*at, tree::cast::kTag)) {
      at = &tree::cast::operand(*at);
    } else if (tag_is(*at, tree::op::kTag) && !tree::op::left(*at).is_null()) {
      at = &tree::op::left(*at);
    } else {
      return position;
    }
    int64_t p = f_ex_pos(*at);
    // The smallest known position wins and an unknown one is passed over, so a cast that starts
    // before its operand keeps its own position.
    if (p > 0 && (position <= 0 || p < position)) position = p;
  }
}

Value f_ex_type_label(const Value& ctx, int64_t type) {
  if (type >= oid::kFirstUser) {
    // An array of a user type is named after its element.
    if (f_ty_is_array(I(type))) {
      int64_t element = int_of(f_ty_elem(I(type)));
      // The label is built from the element's label, so an array over a user type t reads t[]. The
      // test against the type itself keeps a type that names itself as its element from recursing
      // without end.
      if (element >= oid::kFirstUser && element != type) return T(text_of(f_ex_type_label(ctx, element)) + "[]");
    }
    Value record = f_mv_type_by_oid(ctx, I(type));
    // A user range's multirange goes by the name its range gave it.
    if (record.is_list() && f_ty_is_multirange(I(type)) && text_of(get(record, type::kKind)) == "r") {
      return get(get(record, type::kFields), range_field::kMultirangeName);
    }
    if (record.is_list()) return get(record, type::kName);
    // A table's row type goes by the table's name.
    Value table = f_ca_table_of_type(ctx, I(type));
    if (table.is_list()) return get(table, rel::kName);
  }
  // Built-in types end here, and so does a user type number for which neither a type nor a table
  // was found.
  return f_ty_name(I(type));
}

Value f_ex_op_missing(const Value& ctx, std::string_view op, int64_t left, int64_t right, int64_t position) {
  return fail_hint(ctx, "42883",
                   "operator does not exist: " + text_of(f_ex_type_label(ctx, left)) + " " + std::string(op) + " " +
                       text_of(f_ex_type_label(ctx, right)),
                   position, "No operator matches the given name and argument types. You might need to add explicit "
                             "type casts.");
}

Value f_ex_srf_refuse(const Value& ctx, const Value& word, int64_t position) {
  static constexpr std::string_view kLateral =
      "You might be able to move the set-returning function into a LATERAL FROM item.";
  // The word is the clause in force, or one of the marks "#agg" and "#from", which select a
  // message of their own and must not show up in a text. A null word means that the clause is not
  // known.
  std::string w = text_of(word);
  if (w == "#agg") {
    return fail_hint(ctx, "0A000", "aggregate function calls cannot contain set-returning function calls", position,
                     kLateral);
  }
  if (w == "#from") return fail(ctx, "42804", "set-returning functions must appear at top level of FROM", position);
  if (w == "CASE" || w == "COALESCE") {
    return fail_hint(ctx, "0A000", "set-returning functions are not allowed in " + w, position, kLateral);
  }
  std::string clause = word.is_null() ? "this context" : w == "JOIN/ON" ? "JOIN conditions"
                                                     : w == "CHECK"     ? "check constraints"
                                                                        : w;
  return fail(ctx, "0A000", "set-returning functions are not allowed in " + clause, position);
}

int64_t f_ex_common_type(const Value& ctx, const std::vector<Value>& nodes, std::string_view word, int64_t position) {
  // 0 means that no typed node has been seen yet. The type is built up from left to right, each
  // node being matched with the result so far, and -1 is returned once a mismatch has been
  // recorded as an error.
  int64_t result = 0;
  auto number_rank = [](int64_t t) { return int_of(f_ty_num_rank(I(t))); };
  auto reg_like = [](int64_t t) { return t == oid::kOid || f_ty_is_reg(I(t)); };
  auto is_integer = [](int64_t t) { return t == oid::kInt2 || t == oid::kInt4 || t == oid::kInt8; };
  for (const Value& node : nodes) {
    int64_t type = type_of(node);
    // Untyped literals do not influence the choice; the callers coerce them to the type the others
    // agree on.
    if (type == oid::kUnknown) continue;
    if (result == 0) {
      result = type;
    } else if (f_ty_is_numberish(I(result)) && f_ty_is_numberish(I(type))) {
      // The wider number type wins whatever the order: int4, int8, int2 moves the result from int4
      // to int8 and leaves it there.
      if (number_rank(type) > number_rank(result)) result = type;
    } else if (is_string(result) && is_string(type)) {
      // Two different string types meet in text, so varchar with varchar stays varchar, and
      // varchar with another string type becomes text. The OID-like types below work the same way
      // and meet in oid.
      if (result != type) result = oid::kText;
    } else if (reg_like(result) && reg_like(type)) {
      if (result != type) result = oid::kOid;
    } else if (reg_like(result) && is_integer(type)) {
      // An integer converts implicitly to an OID type, not the reverse:
      // oid IN (1259) compares OIDs.
    } else if (is_integer(result) && reg_like(type)) {
      result = type;
    } else if (result != type) {
      fail(ctx, "42804",
           std::string(word) + " types " + type_name(result) + " and " + type_name(type) + " cannot be matched",
           position);
      return -1;
    }
  }
  // If every node was untyped, as in CASE with nothing but NULL results, the common type is text.
  return result == 0 ? oid::kText : result;
}


}  // namespace pg_library
