// f_ex_view_text: a view's query printed from its analysed form in the
// layout of PostgreSQL's pg_get_viewdef: a leading space, one select item
// per line, clause keywords right-aligned, joins on lines of their own,
// every column qualified by the name its FROM item goes by. The query is
// analysed afresh in a scratch context. What the printer does not know
// (set operations, VALUES, set-returning calls, row-locking clauses,
// subqueries in FROM or in expressions, FROM items other than relations)
// makes the text null, and the caller shows the stored source instead.
// Nesting is bounded by the deparser's depth and, for joins, by the same
// bound in the FROM walk.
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

struct ViewPrinter {
  const Value& ctx;
  const Value& query;
  bool pretty;
  bool failed = false;
  DeparseSpecial special;

  std::string expression(const Value& node, bool fold = true) {
    Value printed = f_ex_deparse_special(ctx, node, special, fold, pretty, kIndent);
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
  if (int_of(bound::var::levels_up(node)) != 0) {
    p.failed = true;
    return "?";
  }
  const rt::ValueList& entries = record_items(qr::range_table(p.query));
  int64_t index = int_of(bound::var::rte(node));
  int64_t column = int_of(bound::var::column(node));
  if (index < 0 || size_t(index) >= entries.size() || column < 0) {
    p.failed = true;
    return "?";
  }
  const Value& entry = entries[size_t(index)];
  const rt::ValueList& names = record_items(rte::names(entry));
  Value qualifier = reference_name(entry);
  if (size_t(column) >= names.size() || !qualifier.is_text()) {
    p.failed = true;
    return "?";
  }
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
  const rt::ValueList& calls = record_items(qr::aggregates(p.query));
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
  const rt::ValueList& entries = record_items(qr::range_table(p.query));
  int64_t index = int_of(bound::from_rte::index(item));
  Value relation = index >= 0 && size_t(index) < entries.size() ? entry_relation(entries[size_t(index)]) : Value();
  if (!relation.is_list()) {
    p.failed = true;
    return "?";
  }
  const Value& name = get(relation, rel::kName);
  std::string out = text_of(f_ca_public_name(p.ctx, name));
  Value alias = reference_name(entries[size_t(index)]);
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
  std::string out = left_text + "\n     " + join_word(text_of(bound::from_join::join_type(item)), !condition.is_null()) +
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

}  // namespace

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

  ViewPrinter p{scratch, query, pretty, false, {}};
  p.special = [&p](const Value& node) -> std::optional<std::string> {
    if (tag_is(node, bound::var::kTag)) return column_of(p, node);
    if (tag_is(node, bound::agg::kTag)) return aggregate_of(p, node);
    if (tag_is(node, bound::sublink::kTag) || tag_is(node, bound::wholerow::kTag)) {
      p.failed = true;
      return std::string("?");
    }
    if (tag_is(node, bound::quant::kTag) && text_of(bound::quant::source_kind(node)) == "sub") {
      p.failed = true;
      return std::string("?");
    }
    return std::nullopt;
  };

  const rt::ValueList& outputs = record_items(qr::outputs(query));
  const rt::ValueList& columns = record_items(get(view, rel::kColumns));
  const rt::ValueList& entries = record_items(qr::range_table(query));
  std::string out = is_true(qr::distinct(query)) ? " SELECT DISTINCT " : " SELECT ";
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Value& item = outputs[i];
    if (i > 0) out += ",\n    ";
    out += p.expression(item);
    Value name = i < columns.size() ? get(columns[i], column::kName) : Value();
    if (!name.is_text()) return Value();
    bool own_name = false;
    if (tag_is(item, bound::var::kTag)) {
      int64_t index = int_of(bound::var::rte(item)), column = int_of(bound::var::column(item));
      if (index >= 0 && size_t(index) < entries.size() && column >= 0) {
        const rt::ValueList& names = record_items(rte::names(entries[size_t(index)]));
        own_name = size_t(column) < names.size() && rt::eq(names[size_t(column)], name);
      }
    }
    if (!own_name) out += " AS " + ident(name);
  }
  const rt::ValueList& from = record_items(qr::from(query));
  for (size_t i = 0; i < from.size(); ++i) {
    out += i == 0 ? "\n   FROM " : ",\n    ";
    out += from_item(p, from[i], 0);
  }
  if (!qr::where(query).is_null()) out += "\n  WHERE " + p.expression(qr::where(query));
  const rt::ValueList& groups = record_items(qr::group_by(query));
  for (size_t i = 0; i < groups.size(); ++i) {
    out += i == 0 ? "\n  GROUP BY " : ", ";
    out += p.expression(groups[i]);
  }
  if (!qr::having(query).is_null()) out += "\n HAVING " + p.expression(qr::having(query));
  if (!record_items(qr::sort_keys(query)).empty()) {
    out += "\n  ORDER BY " + sort_keys_text(p, qr::sort_keys(query), &outputs);
  }
  // LIMIT and OFFSET print the number as written, without its conversion to bigint.
  if (!qr::offset(query).is_null()) out += "\n OFFSET " + p.expression(qr::offset(query), false);
  if (!qr::limit(query).is_null()) out += "\n LIMIT " + p.expression(qr::limit(query), false);
  if (p.failed) return Value();
  return T(f_ex_without_breaks(out));
}

}  // namespace pg_library
