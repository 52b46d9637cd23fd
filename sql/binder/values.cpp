// VALUES lists and set operations: query expressions without a FROM clause
// of their own. Each output column gets one common type; the rows of a
// VALUES list are coerced to it, while the branches of a set operation keep
// their own expressions (the executor reads the common types). ORDER BY may
// name output columns only.
#include <string>
#include <utility>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace qr = bound::query_record;

namespace {

void add_column(const Value& query, Value name, int64_t type, int64_t typmod = -1) {
  qr::names(query).items().push_back(std::move(name));
  qr::types(query).items().push_back(I(type));
  qr::typmods(query).items().push_back(I(typmod));
  qr::origins(query).items().push_back(bound::output_origin::make(I(0), I(0)));
}

// ORDER BY of VALUES or of a set operation (set_operation): only output
// columns, by position or name.
Value bind_out_sorts(const Value& ctx, const Value& query, const Value& items, bool set_operation) {
  namespace o = tree::order_item;
  for (const Value& item : items.items()) {
    const Value& expression = o::expression(item);
    int64_t index = -1;
    size_t count = qr::names(query).items().size();
    if (f_ex_is_other_lit(expression)) {
      return fail(ctx, "42601", "non-integer constant in ORDER BY", int_of(tree::lit::position(expression)));
    }
    if (f_ex_is_int_lit(expression)) {
      index = output_position(ctx, query, expression, "ORDER BY");
      if (index < 0) return Value();
    } else if (tag_is(expression, tree::col::kTag) && tree::col::qualifier(expression).is_null()) {
      index = output_named(query, tree::col::name(expression));
    }
    if (index < 0 || size_t(index) >= count) {
      const Value detail = set_operation ? T("Only result column names can be used, not expressions or functions.")
                                         : Value();
      const Value hint =
          set_operation ? T("Add the expression/function to every SELECT, or move the UNION into a FROM clause.")
                        : Value();
      f_ex_fail_full(ctx, T("0A000"), T("invalid UNION/INTERSECT/EXCEPT ORDER BY clause"), I(f_ex_pos(expression)),
                     detail, hint);
      return Value();
    }
    add_out_key(query, index, item);
  }
  return query;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

namespace binder {

Value analyze_values(const Value& ctx, const Value& tree, const Value& parent) {
  namespace v = tree::values;
  int64_t position = int_of(v::end_position(tree));
  Value query = f_ex_new_query();
  Value scope = f_ex_scope(empty_list(), parent, T("VALUES"), get(ctx, ctx::kParamTypes));
  std::vector<std::vector<Value>> rows;
  std::vector<std::vector<int64_t>> typmods;
  for (const Value& row : v::rows(tree).items()) {
    std::vector<Value> bound_row;
    std::vector<int64_t>& row_typmods = typmods.emplace_back();
    for (const Value& item : row.items()) {
      bound_row.push_back(f_ex_bind(ctx, scope, item));
      if (!f_ex_failed(ctx)) row_typmods.push_back(f_ex_written_typmod(ctx, item, bound_row.back()));
    }
    if (f_ex_failed(ctx)) return Value();
    if (!rows.empty() && bound_row.size() != rows.front().size()) {
      return fail(ctx, "42601", "VALUES lists must all be the same length", position);
    }
    rows.push_back(std::move(bound_row));
  }
  size_t width = rows.empty() ? 0 : rows.front().size();
  if (!f_ex_targets_fit(ctx, width)) return Value();
  for (size_t k = 0; k < width; ++k) {
    std::vector<Value> column;
    for (const std::vector<Value>& row : rows) column.push_back(row[k]);
    int64_t type = f_ex_common_type(ctx, column, "VALUES", position);
    if (type < 0) return Value();
    // A column keeps a typmod every row gives it in the column's type.
    int64_t typmod = typmods.front()[k];
    for (size_t r = 0; r < rows.size(); ++r) {
      if (typmods[r][k] != typmod || type_of(rows[r][k]) != type) typmod = -1;
    }
    for (std::vector<Value>& row : rows) row[k] = f_ex_coerce(ctx, row[k], type, -1, false, position);
    add_column(query, T("column" + std::to_string(k + 1)), type, typmod);
  }
  if (f_ex_failed(ctx)) return Value();
  Value bound_rows = empty_list();
  for (const std::vector<Value>& row : rows) bound_rows.items().push_back(Value::list(rt::ValueList(row.begin(), row.end())));
  put(query, qr::kValuesRows, bound_rows);
  bind_out_sorts(ctx, query, v::order_by(tree), false);
  if (!f_ex_failed(ctx)) bind_limits(ctx, query, scope, v::limit(tree), v::offset(tree));
  return query;
}

// The untyped literal (a NULL or a quoted string) that a plain SELECT arm
// gives as its output k, or null: as in PostgreSQL it takes the type the
// other arm decides instead of text.
Value untyped_output(const Value& arm, size_t k) {
  if (!qr::set_operation(arm).is_null() || !qr::values_rows(arm).is_null()) return Value();
  const Value& node = rt::item_at(qr::outputs(arm), k);
  if (!tag_is(node, bound::retype::kTag)) return Value();
  const Value& operand = bound::retype::operand(node);
  if (!tag_is(operand, bound::const_node::kTag) || type_of(operand) != oid::kUnknown) return Value();
  return operand;
}

// Gives an arm's untyped literal output the column's type; a literal the
// type refuses is pointed at `position`.
void settle_output(const Value& ctx, const Value& arm, size_t k, const Value& literal, int64_t type,
                   int64_t position) {
  if (literal.is_null() || type == oid::kText) return;
  Value coerced = f_ex_coerce(ctx, literal, type, -1, false, position);
  if (f_ex_failed(ctx)) return;
  qr::outputs(arm).items()[k] = coerced;
  qr::types(arm).items()[k] = I(type);
}

// Where the k-th output of a set operation's arm is written: the target of
// its first SELECT; 0 when that is not known (a VALUES arm, a * that
// stands for several outputs).
int64_t output_position(const Value& arm, size_t k, size_t width) {
  const Value* at = &arm;
  while (tag_is(*at, tree::setop::kTag)) at = &tree::setop::left(*at);
  if (!tag_is(*at, tree::select::kTag)) return 0;
  const Value& targets = tree::select::targets(*at);
  if (!targets.is_list() || targets.items().size() != width || k >= width) return 0;
  const Value& target = targets.items()[k];
  return tag_is(target, tree::target::kTag) ? f_ex_start_pos(tree::target::expression(target)) : 0;
}

// The columns of a set operation over two bound arms, each arm's untyped
// literals settled to the column types, on a new query; null on failure.
// The arms as written are where errors point; a left that is the columns
// of the operations before (`left_tree` null) has no literals.
Value combined_columns(const Value& ctx, const Value& left, const Value& left_tree, const Value& right,
                       const Value& right_tree, const std::string& word) {
  size_t width = qr::types(left).items().size();
  if (qr::types(right).items().size() != width) {
    return fail(ctx, "42601", "each " + word + " query must have the same number of columns", 0);
  }
  Value query = f_ex_new_query();
  for (size_t k = 0; k < width; ++k) {
    Value left_literal = left_tree.is_null() ? Value() : untyped_output(left, k);
    Value right_literal = untyped_output(right, k);
    int64_t lt = left_literal.is_null() ? int_of(rt::item_at(qr::types(left), k)) : oid::kUnknown;
    int64_t rt_ = right_literal.is_null() ? int_of(rt::item_at(qr::types(right), k)) : oid::kUnknown;
    int64_t right_at = output_position(right_tree, k, width);
    int64_t type = f_ex_common_type(ctx, {f_ex_const(lt, Value()), f_ex_const(rt_, Value())}, word, right_at);
    if (type < 0) return Value();
    settle_output(ctx, left, k, left_literal, type, left_tree.is_null() ? 0 : output_position(left_tree, k, width));
    settle_output(ctx, right, k, right_literal, type, right_at);
    if (f_ex_failed(ctx)) return Value();
    const Value& left_mod = rt::item_at(qr::typmods(left), k);
    bool kept = int_of(rt::item_at(qr::types(left), k)) == type && int_of(rt::item_at(qr::types(right), k)) == type &&
                rt::eq(left_mod, rt::item_at(qr::typmods(right), k));
    add_column(query, rt::item_at(qr::names(left), k), type, kept ? int_of(left_mod) : -1);
  }
  return query;
}

// Chains of UNION longer than this are bound balanced.
constexpr size_t kBalancedChain = 64;

// Whether a node below the top of a chain of `top`'s operator continues it:
// the same operator and ALL, and nothing of its own to sort or cut.
bool continues_chain(const Value& node, const Value& top) {
  namespace s = tree::setop;
  if (!tag_is(node, s::kTag) || !rt::eq(s::operator_(node), s::operator_(top)) || !rt::eq(s::all(node), s::all(top))) {
    return false;
  }
  const Value& order = s::order_by(node);
  return (order.is_null() || (order.is_list() && order.items().empty())) && s::limit(node).is_null() &&
         s::offset(node).is_null();
}

// A chain of n UNIONs as generated statements write it (SELECT ... UNION
// ALL SELECT ... a thousand times) arrives nested n deep on its left side.
// Its arms are bound one after the other and their column types folded
// from the left, as the nested operations would settle them, so the types,
// the literals' types and the errors are the nested chain's; the bound
// operations are then built balanced, each typed as the nested operation
// ending at its last arm, so the tree is log n deep. Appending keeps the
// arms' order. Null when the chain is short or not a UNION chain: the
// caller binds it nested.
Value balanced_union(const Value& ctx, const Value& tree, const Value& parent, const std::string& word) {
  namespace s = tree::setop;
  if (text_of(s::operator_(tree)) != "union") return Value();
  std::vector<const Value*> spine{&tree};
  while (continues_chain(s::left(*spine.back()), tree)) spine.push_back(&s::left(*spine.back()));
  if (spine.size() < kBalancedChain) return Value();
  // The written arms, left to right, and their bound forms.
  std::vector<const Value*> written{&s::left(*spine.back())};
  for (size_t i = spine.size(); i-- > 0;) written.push_back(&s::right(*spine[i]));
  std::vector<Value> arms, columns;
  arms.reserve(written.size());
  columns.reserve(written.size());
  for (const Value* arm : written) {
    arms.push_back(f_ex_analyze_query(ctx, *arm, parent));
    if (f_ex_failed(ctx)) return Value();
    if (arms.size() == 1) {
      columns.push_back(Value());
      continue;
    }
    bool first = arms.size() == 2;
    columns.push_back(combined_columns(ctx, first ? arms.front() : columns.back(), first ? *written.front() : Value(),
                                       arms.back(), *arm, word));
    if (f_ex_failed(ctx)) return Value();
  }
  // Bound bottom up, neighbours paired level by level, each operation a copy
  // of the folded columns at its last arm.
  Value all = s::all(tree);
  auto node_of = [&](size_t last, Value left, Value right) {
    const Value& folded = columns[last];
    Value query = f_ex_new_query();
    for (size_t k = 0; k < qr::types(folded).items().size(); ++k) {
      add_column(query, rt::item_at(qr::names(folded), k), int_of(rt::item_at(qr::types(folded), k)),
                 int_of(rt::item_at(qr::typmods(folded), k)));
    }
    put(query, qr::kSetOperation, bound::set_operation::make(s::operator_(tree), all, left, right));
    return query;
  };
  // Each node with the last arm it covers.
  std::vector<std::pair<Value, size_t>> level;
  level.reserve(arms.size());
  for (size_t i = 0; i < arms.size(); ++i) level.emplace_back(std::move(arms[i]), i);
  while (level.size() > 1) {
    std::vector<std::pair<Value, size_t>> next;
    next.reserve(level.size() / 2 + 1);
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      size_t last = level[i + 1].second;
      next.emplace_back(node_of(last, std::move(level[i].first), std::move(level[i + 1].first)), last);
    }
    if (level.size() % 2 != 0) next.push_back(std::move(level.back()));
    level.swap(next);
  }
  return level.front().first;
}

Value analyze_setop(const Value& ctx, const Value& tree, const Value& parent) {
  namespace s = tree::setop;
  std::string word = upper_ascii(text_of(s::operator_(tree)));
  Value query = balanced_union(ctx, tree, parent, word);
  if (f_ex_failed(ctx)) return Value();
  if (query.is_null()) {
    Value left = f_ex_analyze_query(ctx, s::left(tree), parent);
    Value right = f_ex_failed(ctx) ? Value() : f_ex_analyze_query(ctx, s::right(tree), parent);
    if (f_ex_failed(ctx)) return Value();
    query = combined_columns(ctx, left, s::left(tree), right, s::right(tree), word);
    if (f_ex_failed(ctx)) return Value();
    put(query, qr::kSetOperation, bound::set_operation::make(s::operator_(tree), s::all(tree), left, right));
  }
  bind_out_sorts(ctx, query, s::order_by(tree), true);
  Value scope = f_ex_scope(empty_list(), parent, T("VALUES"), get(ctx, ctx::kParamTypes));
  if (!f_ex_failed(ctx)) bind_limits(ctx, query, scope, s::limit(tree), s::offset(tree));
  return query;
}

}  // namespace binder

}  // namespace pg_library
