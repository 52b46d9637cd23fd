// f_ex_view_text: a view's query printed from its analysed form in the
// layout of PostgreSQL's pg_get_viewdef: a leading space, one select item
// per line, clause keywords right-aligned, joins on lines of their own,
// every column qualified by the name its FROM item goes by, subqueries in
// expressions printed a level deeper. The query is analysed afresh in a
// scratch context. What the printer does not know (set operations, VALUES,
// set-returning calls, row-locking clauses, subqueries in FROM, row
// comparisons with a subquery, FROM items other than relations) makes the
// text null, and the caller shows the stored source instead.
// Nesting is bounded by the deparser's depth and, for joins, by the same
// bound in the FROM walk. f_ex_expression_text prints a catalogue
// expression over one table (a policy's condition) with the same printer,
// so its subqueries read as in a view's text.
#include <optional>
#include <string>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/generated/nodes.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;

namespace {

namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;
namespace ad = bound::aggregate_descriptor;
namespace sk = bound::sort_key;

// The indentation of expressions inside the query, where a CASE starts.
constexpr int kIndent = 8;

// The blanks a subquery's lines are indented by, per level of nesting.
constexpr int kSubqueryIndent = 8;

struct ViewPrinter {
  const Value& ctx;
  const Value* query;
  bool pretty;
  bool failed = false;
  DeparseSpecial special;
  // The range tables of the query levels being printed, outermost first,
  // and the name each level's entries go by: a subquery's entries are
  // renamed (t_1, t_2, ...) where an enclosing level already uses the name.
  std::vector<const Value*> levels;
  std::vector<std::vector<Value>> names;
  int indent = 0;
  // The column names f_ex_deparse names the nodes left to it by, or null.
  const Value* names_of_columns = nullptr;
  // The query records of the levels, outermost first.
  std::vector<const Value*> queries = {};

  std::string line(const char* prefix) const { return "\n" + std::string(size_t(indent), ' ') + prefix; }

  std::string expression(const Value& node, bool fold = true) {
    Value printed = f_ex_deparse_special(ctx, node, special, fold, pretty, kIndent + indent, names_of_columns);
    if (printed.is_null()) {
      failed = true;
      return "?";
    }
    return text_of(printed);
  }
};

std::string ident(const Value& name) { return text_of(f_ca_quote_ident(name)); }

bool is_true(const Value& v) { return v.is_bool() && v.as_bool(); }

// The relation a range-table entry reads: a table, or a view read as a
// subquery that carries its relation record; null for any other entry.
Value entry_relation(const Value& entry) {
  std::string kind = text_of(rte::kind(entry));
  const Value& source = rte::source(entry);
  if ((kind == "table" || kind == "sub") && source.is_list()) return source;
  return Value();
}

// The name a FROM item goes by: its alias, else the relation's name.
Value reference_name(const Value& entry) {
  const Value& alias = rte::alias(entry);
  if (alias.is_text() && !alias.text_view().empty()) return alias;
  Value relation = entry_relation(entry);
  return relation.is_list() ? get(relation, rel::kName) : Value();
}

std::string column_of(ViewPrinter& p, const Value& node) {
  int64_t up = int_of(bound::var::levels_up(node));
  if (up < 0 || size_t(up) >= p.levels.size()) {
    p.failed = true;
    return "?";
  }
  size_t level = p.levels.size() - 1 - size_t(up);
  const rt::ValueList& entries = record_items(*p.levels[level]);
  int64_t index = int_of(bound::var::rte(node));
  int64_t column = int_of(bound::var::column(node));
  std::string_view system = f_ex_system_column_name(column);
  if (index < 0 || size_t(index) >= entries.size() || size_t(index) >= p.names[level].size() ||
      (column < 0 && system.empty())) {
    p.failed = true;
    return "?";
  }
  const Value& entry = entries[size_t(index)];
  const rt::ValueList& names = record_items(rte::names(entry));
  const Value& qualifier = p.names[level][size_t(index)];
  if ((column >= 0 && size_t(column) >= names.size()) || !qualifier.is_text()) {
    p.failed = true;
    return "?";
  }
  if (column < 0) return ident(qualifier) + "." + std::string(system);
  return ident(qualifier) + "." + ident(names[size_t(column)]);
}

std::string sort_keys_text(ViewPrinter& p, const Value& keys, const rt::ValueList* outputs) {
  std::string out;
  for (const Value& key : record_items(keys)) {
    const Value& target = sk::target(key);
    std::string printed;
    if (text_of(sk::form(key)) == "out") {
      int64_t i = int_of(target);
      if (outputs == nullptr || i < 0 || size_t(i) >= outputs->size()) {
        p.failed = true;
        return "?";
      }
      printed = p.expression((*outputs)[size_t(i)]);
    } else {
      printed = p.expression(target);
    }
    bool descending = is_true(sk::descending(key));
    if (descending) printed += " DESC";
    bool nulls_first = is_true(sk::nulls_first(key));
    if (nulls_first != descending) printed += nulls_first ? " NULLS FIRST" : " NULLS LAST";
    if (!out.empty()) out += ", ";
    out += printed;
  }
  return out;
}

std::string aggregate_of(ViewPrinter& p, const Value& node) {
  size_t up = record_items(node).size() > bound::agg::kLevelsUp ? size_t(int_of(bound::agg::levels_up(node))) : 0;
  if (up > 0) {
    // An enclosing query's aggregate is printed as that level sees it.
    if (up >= p.queries.size() || p.queries.size() != p.levels.size()) {
      p.failed = true;
      return "?";
    }
    auto levels = p.levels;
    auto names = p.names;
    auto queries = p.queries;
    const Value* query = p.query;
    size_t keep = p.levels.size() - up;
    p.levels.resize(keep);
    p.names.resize(keep);
    p.queries.resize(keep);
    p.query = p.queries.back();
    std::string out = aggregate_of(p, bound::agg::make(bound::agg::type(node), bound::agg::index(node)));
    p.levels = std::move(levels);
    p.names = std::move(names);
    p.queries = std::move(queries);
    p.query = query;
    return out;
  }
  if (p.query == nullptr) {
    p.failed = true;
    return "?";
  }
  const rt::ValueList& calls = record_items(qr::aggregates(*p.query));
  int64_t index = int_of(bound::agg::index(node));
  if (index < 0 || size_t(index) >= calls.size()) {
    p.failed = true;
    return "?";
  }
  const Value& call = calls[size_t(index)];
  std::string out = text_of(ad::name(call)) + "(";
  if (is_true(ad::star(call))) {
    out += "*";
  } else {
    if (is_true(ad::distinct(call))) out += "DISTINCT ";
    bool first = true;
    for (const Value& argument : record_items(ad::arguments(call))) {
      if (!first) out += ", ";
      first = false;
      out += p.expression(argument);
    }
  }
  bool long_form = record_items(call).size() > ad::kFilter;
  if (long_form && !record_items(ad::order_by(call)).empty()) {
    out += " ORDER BY " + sort_keys_text(p, ad::order_by(call), nullptr);
  }
  out += ")";
  if (long_form && !ad::filter(call).is_null()) out += " FILTER (WHERE " + p.expression(ad::filter(call)) + ")";
  return out;
}

std::string join_word(std::string_view kind, bool has_condition) {
  if (kind == "left") return "LEFT JOIN";
  if (kind == "right") return "RIGHT JOIN";
  if (kind == "full") return "FULL JOIN";
  return has_condition ? "JOIN" : "CROSS JOIN";
}

std::string from_entry(ViewPrinter& p, const Value& item) {
  const rt::ValueList& entries = record_items(qr::range_table(*p.query));
  const std::vector<Value>& names = p.names.back();
  int64_t index = int_of(bound::from_rte::index(item));
  Value relation = index >= 0 && size_t(index) < entries.size() ? entry_relation(entries[size_t(index)]) : Value();
  if (!relation.is_list() || size_t(index) >= names.size()) {
    p.failed = true;
    return "?";
  }
  const Value& name = get(relation, rel::kName);
  std::string out = text_of(f_ca_public_name(p.ctx, name));
  const Value& alias = names[size_t(index)];
  if (!rt::eq(alias, name)) out += " " + ident(alias);
  return out;
}

// One FROM item; joins nest to the left as they were written, and a join
// on the right of another is bracketed. The walk is bounded by the depth.
std::string from_item(ViewPrinter& p, const Value& item, int depth) {
  if (depth > limits::kNestingDepth) {
    p.failed = true;
    return "?";
  }
  if (tag_is(item, bound::from_rte::kTag)) return from_entry(p, item);
  if (!tag_is(item, bound::from_join::kTag)) {
    p.failed = true;
    return "?";
  }
  const Value& right = bound::from_join::right(item);
  const Value& condition = bound::from_join::condition(item);
  std::string left_text = from_item(p, bound::from_join::left(item), depth + 1);
  std::string right_text = from_item(p, right, depth + 1);
  if (tag_is(right, bound::from_join::kTag)) right_text = "(" + right_text + ")";
  std::string out = left_text + p.line("     ") + join_word(text_of(bound::from_join::join_type(item)), !condition.is_null()) +
                    " " + right_text;
  if (!condition.is_null()) {
    std::string on = p.expression(condition);
    out += " ON " + (p.pretty ? on : "(" + on + ")");
  }
  return p.pretty ? out : "(" + out + ")";
}

bool printable_shape(const Value& query) {
  return qr::set_operation(query).is_null() && qr::values_rows(query).is_null() &&
         record_items(qr::srf_calls(query)).empty() &&
         (!qr::lock_targets(query).is_list() || qr::lock_targets(query).items().empty());
}

// The names the entries of a query level go by: the alias, else the
// relation's name, with "_1", "_2", ... added while an enclosing level
// already uses it.
std::vector<Value> level_names(const ViewPrinter& p, const Value& range_table) {
  std::vector<Value> out;
  for (const Value& entry : record_items(range_table)) {
    Value name = reference_name(entry);
    if (name.is_text() && !p.names.empty()) {
      auto taken = [&](const std::string& candidate) {
        for (const std::vector<Value>& level : p.names) {
          for (const Value& used : level) {
            if (used.is_text() && used.text_view() == candidate) return true;
          }
        }
        return false;
      };
      std::string base = text_of(name), candidate = base;
      for (int n = 1; taken(candidate) && n <= limits::kNestingDepth * 64; ++n) candidate = base + "_" + std::to_string(n);
      name = T(candidate);
    }
    out.push_back(name);
  }
  return out;
}

// One query level, from " SELECT" on. The view's own level names its
// items by the view's columns; a subquery's items keep their own names,
// and those named "?column?" show no AS.
std::string query_text(ViewPrinter& p, const Value& query, const rt::ValueList* columns, int depth) {
  if (depth > limits::kNestingDepth || !printable_shape(query)) {
    p.failed = true;
    return "?";
  }
  const Value* outer = p.query;
  p.names.push_back(level_names(p, qr::range_table(query)));
  p.levels.push_back(&qr::range_table(query));
  p.queries.push_back(&query);
  p.query = &query;
  const rt::ValueList& outputs = record_items(qr::outputs(query));
  const rt::ValueList& output_names = record_items(qr::names(query));
  const rt::ValueList& entries = record_items(qr::range_table(query));
  std::string out = is_true(qr::distinct(query)) ? " SELECT DISTINCT " : " SELECT ";
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Value& item = outputs[i];
    if (i > 0) out += "," + p.line("    ");
    out += p.expression(item);
    Value name = columns != nullptr ? (i < columns->size() ? get((*columns)[i], column::kName) : Value())
                                    : (i < output_names.size() ? output_names[i] : Value());
    if (!name.is_text()) p.failed = true;
    if (!name.is_text() || (columns == nullptr && name.text_view() == "?column?")) continue;
    bool own_name = false;
    if (tag_is(item, bound::var::kTag) && int_of(bound::var::levels_up(item)) == 0) {
      int64_t index = int_of(bound::var::rte(item)), column = int_of(bound::var::column(item));
      if (index >= 0 && size_t(index) < entries.size() && column >= 0) {
        const rt::ValueList& names = record_items(rte::names(entries[size_t(index)]));
        own_name = size_t(column) < names.size() && rt::eq(names[size_t(column)], name);
      } else if (column < 0) {
        own_name = name.text_view() == f_ex_system_column_name(column);
      }
    }
    if (!own_name) out += " AS " + ident(name);
  }
  const rt::ValueList& from = record_items(qr::from(query));
  for (size_t i = 0; i < from.size(); ++i) {
    out += i == 0 ? p.line("   FROM ") : "," + p.line("    ");
    out += from_item(p, from[i], 0);
  }
  if (!qr::where(query).is_null()) out += p.line("  WHERE ") + p.expression(qr::where(query));
  const rt::ValueList& groups = record_items(qr::group_by(query));
  for (size_t i = 0; i < groups.size(); ++i) {
    out += i == 0 ? p.line("  GROUP BY ") : ", ";
    out += p.expression(groups[i]);
  }
  if (!qr::having(query).is_null()) out += p.line(" HAVING ") + p.expression(qr::having(query));
  if (!record_items(qr::sort_keys(query)).empty()) {
    out += p.line("  ORDER BY ") + sort_keys_text(p, qr::sort_keys(query), &outputs);
  }
  // LIMIT and OFFSET print the number as written, without its conversion to bigint.
  if (!qr::offset(query).is_null()) out += p.line(" OFFSET ") + p.expression(qr::offset(query), false);
  if (!qr::limit(query).is_null()) out += p.line(" LIMIT ") + p.expression(qr::limit(query), false);
  p.names.pop_back();
  p.levels.pop_back();
  p.queries.pop_back();
  p.query = outer;
  return out;
}

// A subquery in an expression, printed a level deeper: EXISTS, a scalar
// or ARRAY subquery, IN and the comparisons with ANY or ALL.
std::string subquery_text(ViewPrinter& p, const Value& query) {
  p.indent += kSubqueryIndent;
  std::string out = query_text(p, query, nullptr, int(p.levels.size()));
  p.indent -= kSubqueryIndent;
  return out;
}

std::optional<std::string> sublink_text(ViewPrinter& p, const Value& node) {
  std::string kind = text_of(bound::sublink::kind(node));
  const Value& query = bound::sublink::query(node);
  if (kind == "exists") return "(EXISTS (" + subquery_text(p, query) + "))";
  if (kind == "scalar") return "(" + subquery_text(p, query) + ")";
  if (kind == "array") return "ARRAY(" + subquery_text(p, query) + ")";
  if (kind == "in") {
    std::string left = p.expression(bound::sublink::operand(node));
    std::string in = "(" + left + " IN (" + subquery_text(p, query) + "))";
    if (!is_true(bound::sublink::negated(node))) return in;
    return p.pretty ? "NOT " + in : "(NOT " + in + ")";
  }
  p.failed = true;
  return std::string("?");
}

std::string quantified_text(ViewPrinter& p, const Value& node) {
  std::string op = text_of(bound::quant::op(node));
  bool all = is_true(bound::quant::all(node));
  std::string left = p.expression(bound::quant::left(node));
  std::string sub = subquery_text(p, bound::quant::source(node));
  if (op == "=" && !all) return "(" + left + " IN (" + sub + "))";
  return "(" + left + " " + op + (all ? " ALL (" : " ANY (") + sub + "))";
}

// The nodes the view printer prints itself. An expression's own columns
// (outside every subquery) are left to the deparser where it names them.
std::optional<std::string> special_text(ViewPrinter& p, const Value& node) {
  if (tag_is(node, bound::var::kTag)) {
    if (p.names_of_columns != nullptr && p.levels.size() == 1) return std::nullopt;
    return column_of(p, node);
  }
  if (tag_is(node, bound::agg::kTag)) return aggregate_of(p, node);
  if (tag_is(node, bound::sublink::kTag)) return sublink_text(p, node);
  if (tag_is(node, bound::quant::kTag) && text_of(bound::quant::source_kind(node)) == "sub") {
    return quantified_text(p, node);
  }
  if (tag_is(node, bound::wholerow::kTag)) {
    p.failed = true;
    return std::string("?");
  }
  return std::nullopt;
}

}  // namespace

Value f_ex_expression_text(const Value& scratch, const Value& node, const Value& entries, const Value& names,
                           bool fold, bool pretty) {
  ViewPrinter p{scratch, nullptr, pretty, false, {}, {}, {}, 0};
  p.names_of_columns = &names;
  p.special = [&p](const Value& n) { return special_text(p, n); };
  p.levels.push_back(&entries);
  p.names.push_back(level_names(p, entries));
  // The expression is at the catalogue's indentation, its subqueries' lines
  // start at the margin.
  p.indent = -kSubqueryIndent;
  Value printed = f_ex_deparse_special(scratch, node, p.special, fold, pretty, kIndent + p.indent, &names);
  if (printed.is_null() || p.failed) return Value();
  return T(f_ex_without_breaks(text_of(printed)));
}

Value f_ex_view_text(const Value& scratch, const Value& view, bool pretty) {
  const Value& definition = get(view, rel::kView);
  if (!definition.is_list()) return Value();
  Value tree = f_ex_view_ast(view);
  if (tree.is_null()) return Value();
  // The text is the definition's, whoever asks: no WITH query of the
  // asking statement is seen, and no privilege on what the view reads is needed.
  put(scratch, ctx::kWith, Value::list());
  put(scratch, ctx::kRoleOverride, I(-1));
  Value query = f_ex_analyze_query(scratch, tree, Value());
  if (query.is_null() || f_ex_failed(scratch) || !printable_shape(query)) return Value();

  ViewPrinter p{scratch, &query, pretty, false, {}, {}, {}, 0};
  p.special = [&p](const Value& node) { return special_text(p, node); };
  const rt::ValueList& columns = record_items(get(view, rel::kColumns));
  std::string out = query_text(p, query, &columns, 0);
  if (p.failed) return Value();
  return T(f_ex_without_breaks(out));
}

Value f_ex_expression_display(const Value& scratch, const Value& relation, const Value& tree, bool fold,
                              bool pretty) {
  Value entries = Value::list();
  Value names = Value::list();
  if (relation.is_list()) {
    entries.items().push_back(f_ex_table_rte(relation, get(relation, rel::kName)));
    // A domain column is named with its base type, which it reads as in an operator.
    for (const Value& c : list_items(relation, rel::kColumns)) {
      const Value& domain = get(c, column::kDomain);
      bool typed = domain.is_int() && int_of(domain) > 0;
      names.items().push_back(typed ? Value::list({get(c, column::kName), get(c, column::kType)}) : get(c, column::kName));
    }
  }
  // The text is the expression's, whoever asks: no WITH query of the asking
  // statement is seen, and no privilege on what a subquery reads is needed.
  put(scratch, ctx::kWith, Value::list());
  put(scratch, ctx::kRoleOverride, Value::integer(-1));
  Value bound = f_ex_bind(scratch, f_ex_scope(entries, Value(), Value(), Value::list()), tree);
  if (bound.is_null() || f_ex_failed(scratch)) return Value();
  return f_ex_expression_text(scratch, bound, entries, names, fold, pretty);
}

}  // namespace pg_library
