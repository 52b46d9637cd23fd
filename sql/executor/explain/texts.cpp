// The texts EXPLAIN attaches to plan nodes: conditions and keys printed by
// the binder's deparser, with EXPLAIN's own rules for the nodes that need
// the plan around them (columns name an alias of some query level,
// aggregate references index the query's calls, a sublink becomes a
// numbered SubPlan), and the headings and fields of relations.
#include <optional>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/catalog/catalog.h"
#include "sql/executor/explain/internal/plan.h"
#include "sql/expressions/expressions.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library::explain {
namespace {

namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;


// The caller passes only negative numbers: anything besides -1 to -5, including a column of a
// table, falls through to tableoid.
const char* system_column(int64_t column) {
  switch (column) {
    case -1: return "ctid";
    case -2: return "xmin";
    case -3: return "xmax";
    case -4: return "cmin";
    case -5: return "cmax";
    default: return "tableoid";
  }
}

// Follows three indexes in turn: `levels_up` picks the level, counted outward from the front of
// `levels`, then the range table entry in it, then the column's name. An index that is out of
// range gives "?" instead of reading past a vector.
std::string column_text(const Levels& levels, const Value& node, bool qualify) {
  int64_t up = int_of(bound::var::levels_up(node));
  if (up < 0 || size_t(up) >= levels.size()) return "?";
  const Level& level = levels[size_t(up)];
  int64_t index = int_of(bound::var::rte(node));
  if (index < 0 || size_t(index) >= level.aliases.size()) return "?";
  int64_t column = int_of(bound::var::column(node));
  std::string name;
  if (column < 0) {
    name = system_column(column);
  } else {
    const rt::ValueList& names = level.names[size_t(index)];
    if (size_t(column) >= names.size()) return "?";
    name = quoted(names[size_t(column)]);
  }
  // A column of an enclosing query keeps its alias even when `qualify` is false. With one entry at
  // each level, a at level 0 prints as a, while the same name one level out prints as t.a.
  if (!qualify && up == 0) return name;
  return quoted(level.aliases[size_t(index)]) + "." + name;
}

// An element of an array's text form, quoted as array output quotes it.
std::string array_element(const std::string& v) {
  // An empty element needs quotes, or nothing would stand between its commas.
  bool quote = v.empty();
  std::string lower;
  for (char c : v) {
    quote = quote || c == '{' || c == '}' || c == ',' || c == '"' || c == '\\' || c == ' ' || c == '\t' ||
            c == '\n' || c == '\r' || c == '\v' || c == '\f';
    lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // The word null, in any letter case, is quoted as well: bare NULL is how constant_list writes a
  // real null element.
  if (!quote && lower != "null") return v;
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An IN list of constants, which PostgreSQL's planner folds into one array
// constant: (a = ANY ('{1,2}'::integer[])), (a <> ALL (...)) when negated.
std::optional<std::string> constant_list(Context& x, const Value& node, const DeparseSpecial& special) {
  // Returning nullopt hands the node back to the deparser's own printing. That happens for fewer
  // than two items, and as soon as one item is not a constant of exactly the comparison type.
  const rt::ValueList& items = record_items(bound::in_list::items(node));
  if (items.size() < 2) return std::nullopt;
  const Value& type = bound::in_list::comparison_type(node);
  std::string elements;
  for (const Value& item : items) {
    if (!tag_is(item, bound::const_node::kTag) || !rt::eq(bound::const_node::type(item), type)) return std::nullopt;
    const Value& v = bound::const_node::value(item);
    // Testing for empty text is enough to detect the first item, since array_element turns an
    // empty string into a pair of quotes and so adds at least two characters.
    if (!elements.empty()) elements += ",";
    elements += v.is_null() ? "NULL" : array_element(text_of(f_ty_out(type, v)));
  }
  Value display = f_ty_display(type, Value::integer(-1));
  std::string type_name = display.is_text() ? text_of(display) : text_of(f_ca_type_name(x.ctx, type, Value::integer(-1)));
  std::string op = on(bound::in_list::negated(node)) ? " <> ALL (" : " = ANY (";
  // Quoting has two layers, and their order matters: elements are quoted for the array first, then
  // the whole braced text as an SQL literal. The text elements a and b c give '{a,"b c"}'::text[].
  return "(" + f_ex_deparse_with(x.ctx, bound::in_list::operand(node), special) + op +
         text_of(f_ca_quote_literal(Value::text("{" + elements + "}"))) + "::" + type_name + "[]))";
}

}  // namespace

std::string quoted(const Value& name) { return text_of(f_ca_quote_ident(name)); }

// Aliases and names are pushed once per range table entry, in its order, because a column
// reference uses one index for both. The aggregates are kept because an aggregate node holds only
// its index among them.
Level f_xp_level(const Value& query) {
  Level level;
  for (const Value& entry : record_items(qr::range_table(query))) {
    level.aliases.push_back(rte::alias(entry));
    level.names.push_back(record_items(rte::names(entry)));
  }
  level.aggregates = qr::aggregates(query);
  return level;
}

bool qualified(const Context& x, const Value& query) {
  return x.verbose() || record_items(qr::range_table(query)).size() > 1;
}

// The callback handles the nodes that need the plan and returns nullopt for the rest, which the
// deparser prints itself. It captures itself by reference, so IN operands and aggregate arguments
// nested inside follow the same rules. Printing has a side effect: each sublink met takes a number
// and is queued, so printing the same expression twice yields two SubPlans.
std::string f_xp_text_of(Context& x, const Levels& levels, const Value& expression, bool qualify) {
  DeparseSpecial special;
  special = [&](const Value& node) -> std::optional<std::string> {
    if (tag_is(node, bound::var::kTag)) return column_text(levels, node, qualify);
    if (tag_is(node, bound::in_list::kTag)) return constant_list(x, node, special);
    if (tag_is(node, bound::current_of::kTag)) return std::string("CURRENT OF cursor");
    bool subquery = tag_is(node, bound::sublink::kTag) ||
                    (tag_is(node, bound::quant::kTag) && text_of(bound::quant::source_kind(node)) == "sub");
    if (subquery) {
      Value query = tag_is(node, bound::sublink::kTag) ? bound::sublink::query(node) : bound::quant::source(node);
      // An EXISTS with a hashed form runs as that form's query once. As in
      // PostgreSQL, its number follows the one its per-row run would have.
      Value hashed = tag_is(node, bound::sublink::kTag) && text_of(bound::sublink::kind(node)) == "exists"
                         ? f_ex_hashed_form(node)
                         : Value();
      if (!hashed.is_null()) query = hashed_form::query(hashed);
      // Starting from 0, a plain sublink becomes SubPlan 1 and a hashed one SubPlan 2, leaving 1
      // unused; a plain one after the hashed one gets 3.
      int64_t number = x.last_subplan += hashed.is_null() ? 1 : 2;
      // Only the reference is printed here. f_xp_attach_subplans later draws the queued query,
      // using these levels as its outer ones so that its correlated columns resolve.
      x.pending.push_back(PendingSubplan{number, query, levels});
      return std::string(hashed.is_null() ? "(" : "(hashed ") + "SubPlan " + std::to_string(number) + ")";
    }
    if (tag_is(node, bound::agg::kTag)) {
      // An aggregate of an enclosing query is printed against that query's level.
      size_t up = record_items(node).size() > bound::agg::kLevelsUp ? size_t(int_of(bound::agg::levels_up(node))) : 0;
      // A level without an aggregate list, such as the target table's in an UPDATE or DELETE, has
      // no calls to index.
      if (up >= levels.size() || !levels[up].aggregates.is_list()) return std::string("?");
      if (up > 0) {
        // The node is rebuilt without its level count and printed with the inner levels dropped,
        // so the owner becomes level 0 and the arguments resolve from there. With levels {inner,
        // outer} and `up` 1, only {outer} remains.
        Value own = bound::agg::make(bound::agg::type(node), bound::agg::index(node));
        return f_xp_text_of(x, Levels(levels.begin() + std::ptrdiff_t(up), levels.end()), own, qualify);
      }
      const rt::ValueList& calls = record_items(levels.front().aggregates);
      int64_t index = int_of(bound::agg::index(node));
      if (index < 0 || size_t(index) >= calls.size()) return std::string("?");
      const Value& call = calls[size_t(index)];
      std::string name = text_of(bound::aggregate_descriptor::name(call));
      if (on(bound::aggregate_descriptor::star(call))) return name + "(*)";
      std::string out = name + "(";
      if (on(bound::aggregate_descriptor::distinct(call))) out += "DISTINCT ";
      bool first = true;
      for (const Value& argument : record_items(bound::aggregate_descriptor::arguments(call))) {
        if (!first) out += ", ";
        first = false;
        out += f_ex_deparse_with(x.ctx, argument, special);
      }
      return out + ")";
    }
    return std::nullopt;
  };
  return f_ex_deparse_with(x.ctx, expression, special);
}

// No conditions add no property at all. A single condition is shown as printed, while several
// share one outer pair of parentheses: c1 and c2 give (c1 AND c2).
void f_xp_props_text(Context& x, const Levels& levels, const Value& node, std::string_view name,
                     const rt::ValueList& conditions, bool qualify) {
  if (conditions.empty()) return;
  if (conditions.size() == 1) {
    add_shown(node, name, Value::text(f_xp_text_of(x, levels, conditions.front(), qualify)));
    return;
  }
  std::string out = "(";
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) out += " AND ";
    out += f_xp_text_of(x, levels, conditions[i], qualify);
  }
  add_shown(node, name, Value::text(out + ")"));
}

// The alias appears only when it differs from the name: t under alias t gives " on t", under alias
// u " on t u".
std::string f_xp_rel_head(const Context& x, const Value& name, const Value& alias) {
  std::string head = " on " + std::string(x.verbose() ? "public." : "") + quoted(name);
  if (rt::eq(alias, name) || alias.is_null()) return head;
  return head + " " + quoted(alias);
}

void f_xp_rel_fields(const Context& x, const Value& node, const Value& name, const Value& alias) {
  add_structured(node, "Relation Name", name);
  if (x.verbose()) add_structured(node, "Schema", Value::text("public"));
  // Unlike the heading, this field is filled even without an alias, falling back to the relation's
  // name.
  add_structured(node, "Alias", alias.is_null() ? name : alias);
}

}  // namespace pg_library::explain
