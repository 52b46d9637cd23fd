// The select list: star expansion, (expression).*, and the output columns
// of a query with their names, types, typmods and origins. The five output
// lists of a query_record are written only here, always together, so they
// keep equal lengths.
#include <optional>
#include <utility>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;
namespace rte = bound::range_table_entry;
namespace qr = bound::query_record;

namespace {

bool listed(const Value& list, const Value& name) {
  for (const Value& item : list.items()) {
    if (item.is_text() && name.is_text() && item.text_view() == name.text_view()) return true;
  }
  return false;
}

// A dropped column of a table entry: its column record says so; or an
// output a view did not have when it was made.
// True for a column a qualified star leaves out: a dropped one, and the
// tableoid value a partitioned table's read carries after its columns.
bool dropped(const Value& entry, size_t k) {
  const Value& source = rte::source(entry);
  if (is_unlisted_output(rt::item_at(rte::names(entry), k))) return true;
  if (text_of(rte::kind(entry)) != "table" || !source.is_list()) return false;
  const Value& columns = get(source, rel::kColumns);
  return k >= columns.items().size() || rt::truth(get(columns.items()[k], column::kDropped));
}

Value record_columns(const Value& node);

// The fields of a record node, one output each, or null with no error
// stored when the node knows none.
Value add_fields(const Value& ctx, const Value& query, const Value& node) {
  Value columns = record_columns(node);
  if (columns.is_null()) {
    Value shape = routine_param_shape(ctx, node);
    if (!shape.is_null()) columns = Value::list({bound::routine_shape::names(shape), bound::routine_shape::types(shape)});
  }
  if (columns.is_null()) columns = user_composite_fields(ctx, type_of(node));
  if (columns.is_null()) return Value();
  const Value& names = columns.items().front();
  const Value& types = columns.items().back();
  for (size_t k = 0; k < names.items().size(); ++k) {
    Value field = field_node(ctx, types.items()[k], node, k);
    if (field.is_null()) return Value();
    f_ex_add_output(query, field, names.items()[k]);
  }
  return query;
}

using StarColumn = std::pair<size_t, size_t>;  // range-table entry, column

// The columns of one entry an unqualified star lists.
void entry_columns(const Value& table, size_t j, std::vector<StarColumn>& out) {
  const Value& entry = table.items()[j];
  const Value& names = rte::names(entry);
  for (size_t k = 0; k < names.items().size(); ++k) {
    if (!listed(rte::hidden(entry), names.items()[k])) out.emplace_back(j, k);
  }
}

// The columns an unqualified star lists, in the order PostgreSQL gives them:
// the FROM items in order, and along each chain of joins, for a join whose
// right side is one entry joined by USING, the USING columns first (as the
// left side gives them), then the left side's others, then the right's.
// Null when the FROM items do not hold every entry once.
std::optional<std::vector<StarColumn>> star_columns(const Value& query) {
  const Value& table = qr::range_table(query);
  std::vector<StarColumn> out;
  std::vector<bool> seen(table.items().size(), false);
  auto add_entries = [&](const Value& item, std::vector<StarColumn>& cols) {
    Value entries = f_ex_rte_set(item);
    for (const Value& index : entries.items()) {
      size_t j = size_t(int_of(index));
      if (j >= seen.size() || seen[j]) return false;
      seen[j] = true;
      entry_columns(table, j, cols);
    }
    return true;
  };
  for (const Value& item : qr::from(query).items()) {
    std::vector<Value> spine;
    Value at = item;
    while (tag_is(at, bound::from_join::kTag)) {
      spine.push_back(at);
      at = bound::from_join::left(at);
    }
    std::vector<StarColumn> cols;
    if (!add_entries(at, cols)) return std::nullopt;
    for (size_t i = spine.size(); i-- > 0;) {
      const Value& right = bound::from_join::right(spine[i]);
      if (tag_is(right, bound::from_rte::kTag)) {
        const Value& entry = rt::item_at(table, size_t(int_of(bound::from_rte::index(right))));
        std::vector<StarColumn> front;
        for (const Value& name : rte::hidden(entry).items()) {
          for (size_t c = 0; c < cols.size(); ++c) {
            const Value& n = rt::item_at(rte::names(table.items()[cols[c].first]), cols[c].second);
            if (!n.is_text() || !name.is_text() || n.text_view() != name.text_view()) continue;
            front.push_back(cols[c]);
            cols.erase(cols.begin() + std::ptrdiff_t(c));
            break;
          }
        }
        cols.insert(cols.begin(), front.begin(), front.end());
      }
      if (!add_entries(right, cols)) return std::nullopt;
    }
    out.insert(out.end(), cols.begin(), cols.end());
  }
  for (bool s : seen) {
    if (!s) return std::nullopt;
  }
  return out;
}

Value expand_star(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  namespace s = tree::star;
  const Value& qualifier = s::qualifier(item);
  bool matched = false;
  const Value& table = qr::range_table(query);
  std::vector<StarColumn> columns;
  std::optional<std::vector<StarColumn>> ordered = qualifier.is_null() ? star_columns(query) : std::nullopt;
  if (ordered) {
    columns = std::move(*ordered);
    matched = !table.items().empty();
  } else {
    for (size_t j = 0; j < table.items().size(); ++j) {
      const Value& entry = table.items()[j];
      if (!qualifier.is_null() && text_of(rte::alias(entry)) != text_of(qualifier)) continue;
      matched = true;
      if (qualifier.is_null()) {
        entry_columns(table, j, columns);
        continue;
      }
      for (size_t k = 0; k < rte::names(entry).items().size(); ++k) {
        if (!dropped(entry, k)) columns.emplace_back(j, k);
      }
    }
  }
  for (const auto& [j, k] : columns) {
    const Value& entry = table.items()[j];
    if (f_ex_col_denied(ctx, entry, int64_t(k))) return Value();
    Value merged = qualifier.is_null() ? merged_column(entry, int64_t(k), 0) : Value();
    f_ex_add_output(query, merged.is_null() ? f_ex_var(entry, j, int64_t(k), 0) : merged,
                    rte::names(entry).items()[k]);
  }
  if (matched) return query;
  int64_t position = int_of(s::position(item));
  if (qualifier.is_null()) return fail(ctx, "42601", "SELECT * with no tables specified is not valid", position);
  // r.* of a procedural record variable (a trigger's NEW.*): its fields.
  const Value& routine = get(ctx, ctx::kFunctionScope);
  bool variable = false;
  if (routine.is_list() && routine.items().size() > bound::routine_scope::kVariables) {
    for (const Value& name : record_items(bound::routine_scope::variables(routine))) {
      variable = variable || (name.is_text() && name.text_view() == text_of(qualifier));
    }
  }
  if (variable) {
    Value node = f_ex_bind_col(ctx, scope, Value(), qualifier, position);
    if (f_ex_failed(ctx)) return Value();
    if (!add_fields(ctx, query, node).is_null()) return query;
  }
  return fail(ctx, "42P01", "missing FROM-clause entry for table \"" + text_of(qualifier) + "\"", position);
}

// [names, types] of a node that knows its fields, else null.
Value record_columns(const Value& node) {
  if (tag_is(node, bound::wholerow::kTag)) {
    return Value::list({bound::wholerow::names(node), bound::wholerow::types(node)});
  }
  if (tag_is(node, bound::rowmake::kTag)) {
    return Value::list({bound::rowmake::names(node), bound::rowmake::types(node)});
  }
  if (f_ex_srf_record_columns(node)) return Value::list({bound::srfref::names(node), bound::srfref::types(node)});
  return Value();
}

Value expand_fields(const Value& ctx, const Value& query, const Value& scope, const Value& fieldstar) {
  Value node = f_ex_bind(ctx, scope, tree::fieldstar::operand(fieldstar));
  if (f_ex_failed(ctx)) return Value();
  if (!add_fields(ctx, query, node).is_null()) return query;
  return fail(ctx, "42809", "type " + type_name(type_of(node)) + " is not composite",
              int_of(tree::fieldstar::position(fieldstar)));
}

}  // namespace

Value f_ex_bind_target(const Value& ctx, const Value& query, const Value& scope, const Value& item) {
  if (f_ex_failed(ctx)) return Value();
  if (tag_is(item, tree::star::kTag)) return expand_star(ctx, query, scope, item);
  const Value& expression = tree::target::expression(item);
  if (tag_is(expression, tree::fieldstar::kTag)) return expand_fields(ctx, query, scope, expression);
  Value node = f_ex_bind(ctx, scope, expression);
  if (f_ex_failed(ctx)) return Value();
  const Value& alias = tree::target::alias(item);
  int64_t typmod = f_ex_written_typmod(ctx, expression, node);
  if (!alias.is_null()) return f_ex_add_output(query, node, alias, typmod);
  // A scalar subquery is named after its output column, whatever form its
  // query has (a WITH, VALUES, a star).
  if (tag_is(expression, tree::subquery::kTag) && tag_is(node, bound::sublink::kTag) &&
      text_of(bound::sublink::kind(node)) == "scalar") {
    const Value& names = qr::names(bound::sublink::query(node));
    if (names.is_list() && !names.items().empty()) return f_ex_add_output(query, node, names.items().front(), typmod);
  }
  return f_ex_add_output(query, node, f_ex_figure_name(expression), typmod);
}

namespace {

// The one typmod all the nodes have, else -1.
int64_t common_typmod(const rt::ValueList& nodes) {
  int64_t found = -1;
  for (size_t i = 0; i < nodes.size(); ++i) {
    int64_t t = f_ex_typmod_of(nodes[i]);
    if (t < 0 || (i > 0 && t != found) || type_of(nodes[i]) != type_of(nodes.front())) return -1;
    found = t;
  }
  return found;
}

}  // namespace

int64_t f_ex_typmod_of(const Value& node) {
  std::string_view tag = tag_of(node);
  if (tag == bound::var::kTag) return int_of(bound::var::typmod(node));
  if (tag == bound::cast::kTag) return int_of(bound::cast::typmod(node));
  if (tag == bound::domcheck::kTag) return f_ex_typmod_of(bound::domcheck::operand(node));
  if (tag == bound::coalesce::kTag) return common_typmod(record_items(bound::coalesce::arguments(node)));
  if (tag == bound::func::kTag) {
    std::string name = text_of(bound::func::name(node));
    return name == "greatest" || name == "least" ? common_typmod(record_items(bound::func::arguments(node))) : -1;
  }
  // An array keeps its elements' typmod, an element its array's.
  if (tag == bound::arrmake::kTag) {
    const rt::ValueList& elements = record_items(bound::arrmake::elements(node));
    return elements.empty() ? -1 : common_typmod(elements);
  }
  if (tag == bound::subscript::kTag) return f_ex_typmod_of(bound::subscript::base(node));
  if (tag == bound::sublink::kTag) {
    std::string kind = text_of(bound::sublink::kind(node));
    if (kind != "scalar" && kind != "array") return -1;
    const rt::ValueList& typmods = record_items(bound::query_record::typmods(bound::sublink::query(node)));
    return typmods.empty() ? -1 : int_of(typmods.front());
  }
  return -1;
}

int64_t f_ex_written_typmod(const Value& ctx, const Value& tree, const Value& node) {
  // A literal cast is folded to a constant, which has no typmod slot.
  if (!tag_is(tree, tree::cast::kTag) || !tag_is(node, bound::const_node::kTag)) return f_ex_typmod_of(node);
  Value resolved = f_ex_resolve_type(ctx, tree::cast::type(tree));
  if (!rt::truth(rec::conversion::ok(resolved))) return -1;
  return int_of(bound::resolved_type::typmod(rec::conversion::value(resolved)));
}

bool f_ex_targets_fit(const Value& ctx, size_t count) {
  if (count <= size_t(limits::kMaxTargetEntries)) return true;
  ex_fail(ctx, "54011", "target lists can have at most " + std::to_string(limits::kMaxTargetEntries) + " entries");
  return false;
}

Value f_ex_add_output(const Value& query, Value node, const Value& name) {
  int64_t typmod = f_ex_typmod_of(node);
  return f_ex_add_output(query, std::move(node), name, typmod);
}

Value f_ex_add_output(const Value& query, Value node, const Value& name, int64_t typmod) {
  int64_t type = type_of(node);
  if (type == oid::kUnknown) {
    node = bound::retype::make(I(oid::kText), node);
    type = oid::kText;
  }
  Value origin = f_ex_origin(query, node);
  qr::outputs(query).items().push_back(node);
  qr::names(query).items().push_back(name);
  qr::types(query).items().push_back(I(type));
  qr::typmods(query).items().push_back(I(typmod));
  qr::origins(query).items().push_back(origin);
  return query;
}

Value f_ex_origin(const Value& query, const Value& node) {
  Value none = bound::output_origin::make(I(0), I(0));
  if (!tag_is(node, bound::var::kTag) || int_of(bound::var::levels_up(node)) != 0) return none;
  int64_t column = int_of(bound::var::column(node));
  if (column < 0) return none;
  const Value& entry = rt::item_at(qr::range_table(query), size_t(int_of(bound::var::rte(node))));
  const Value& source = rte::source(entry);
  bool table = rt::truth(bound::var::from_table(node));
  bool view = text_of(rte::kind(entry)) == "sub" && source.is_list();
  if (!table && !view) return none;
  return bound::output_origin::make(get(source, rel::kOid), I(column + 1));
}

namespace {

// Whether an item's figured name is one PostgreSQL lets a CASE take from
// its ELSE: a column, function, field, subquery, ARRAY or EXISTS name, also
// through casts, not a cast's type name, "case" or an operator's "?column?".
bool strong_name(const Value& item) {
  Value at = item;
  for (int depth = 0; depth < 64; ++depth) {
    std::string_view tag = tag_of(at);
    if (tag == tree::subscript::kTag) {
      at = tree::subscript::operand(at);
      continue;
    }
    // A cast keeps its operand's name when that is a strong one.
    if (tag == tree::cast::kTag) {
      at = tree::cast::operand(at);
      continue;
    }
    if (tag == tree::case_expr::kTag) {
      if (tree::case_expr::otherwise(at).is_null()) return false;
      at = tree::case_expr::otherwise(at);
      continue;
    }
    return tag == tree::subquery::kTag || tag == tree::col::kTag || tag == tree::func::kTag || tag == tree::field::kTag ||
           tag == tree::exists::kTag || tag == tree::array::kTag || tag == tree::arraysub::kTag;
  }
  return false;
}

// A column reference's name; a whole-row reference (t.*) goes by its
// relation's name, the last part of its qualifier.
Value column_name(const Value& col) {
  const Value& name = tree::col::name(col);
  const Value& qualifier = tree::col::qualifier(col);
  if (text_of(name) != "*" || !qualifier.is_text()) return name;
  std::string q = text_of(qualifier);
  size_t dot = q.rfind('.');
  return dot == std::string::npos ? qualifier : T(q.substr(dot + 1));
}

}  // namespace

Value f_ex_figure_name(const Value& item) {
  // A walk down the operand chain (casts, subscripts, one-item subqueries);
  // a cast names itself after its operand unless that is "?column?", and
  // then the outermost cast of the chain gives its type's name (a subquery's
  // item is named on its own, so casts outside it do not count).
  Value at = item;
  Value outer_cast;
  Value name;
  for (;;) {
    std::string_view tag = tag_of(at);
    if (tag == tree::cast::kTag) {
      if (outer_cast.is_null()) outer_cast = at;
      at = tree::cast::operand(at);
      continue;
    }
    if (tag == tree::subscript::kTag) {
      at = tree::subscript::operand(at);
      continue;
    }
    if (tag == tree::subquery::kTag) {
      const Value& query = tree::subquery::query(at);
      const Value* only = nullptr;
      if (tag_is(query, tree::select::kTag) && tree::select::targets(query).items().size() == 1) {
        only = &tree::select::targets(query).items().front();
      }
      outer_cast = Value();
      if (only != nullptr && tag_is(*only, tree::target::kTag)) {
        if (!tree::target::alias(*only).is_null()) {
          name = tree::target::alias(*only);
          break;
        }
        at = tree::target::expression(*only);
        continue;
      }
      name = T("?column?");
      break;
    }
    if (tag == tree::col::kTag) name = column_name(at);
    else if (tag == tree::func::kTag) name = tree::func::name(at);
    else if (tag == tree::field::kTag) name = tree::field::name(at);
    else if (tag == tree::case_expr::kTag) {
      // A CASE goes by its ELSE's name when that is a strong one.
      const Value& otherwise = tree::case_expr::otherwise(at);
      name = strong_name(at) ? f_ex_figure_name(otherwise) : T("case");
    }
    else if (tag == tree::exists::kTag) name = T("exists");
    else if (tag == tree::atzone::kTag) name = T("timezone");
    else if (tag == tree::array::kTag || tag == tree::arraysub::kTag) name = T("array");
    else name = T("?column?");
    break;
  }
  if (outer_cast.is_null() || text_of(name) != "?column?") return name;
  const Value& written = tree::cast::type(outer_cast);
  Value resolved = f_ty_resolve(written);
  if (!rt::truth(rec::conversion::ok(resolved))) return rec::type_name::name(written);
  Value type = bound::resolved_type::oid(rec::conversion::value(resolved));
  // An array type goes by its element's name, as text[] is named "text".
  const Value& category = bound::type_info::category(f_ty_info(type));
  if (category.is_text() && category.text_view() == "A") type = f_ty_elem(type);
  return bound::type_info::internal_name(f_ty_info(type));
}

}  // namespace pg_library
