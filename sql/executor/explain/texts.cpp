// The texts EXPLAIN attaches to plan nodes: conditions and keys printed by
// the binder's deparser, with EXPLAIN's own rules for the nodes that need
// the plan around them (columns name an alias of some query level,
// aggregate references index the query's calls, a sublink becomes a
// numbered SubPlan), and the headings and fields of relations.
#include <optional>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/executor/explain/internal/plan.h"
#include "sql/storage/storage.h"

namespace pg_library::explain {
namespace {

namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;

std::string text(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
bool tag_is(const Value& node, std::string_view tag) {
  return node.is_list() && !node.items().empty() && node.items().front().is_text() &&
         node.items().front().text_view() == tag;
}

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
  if (!qualify && up == 0) return name;
  return quoted(level.aliases[size_t(index)]) + "." + name;
}

}  // namespace

std::string quoted(const Value& name) { return text(f_ca_quote_ident(name)); }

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

std::string f_xp_text_of(Context& x, const Levels& levels, const Value& expression, bool qualify) {
  DeparseSpecial special;
  special = [&](const Value& node) -> std::optional<std::string> {
    if (tag_is(node, bound::var::kTag)) return column_text(levels, node, qualify);
    if (tag_is(node, bound::current_of::kTag)) return std::string("CURRENT OF cursor");
    bool subquery = tag_is(node, bound::sublink::kTag) ||
                    (tag_is(node, bound::quant::kTag) && text(bound::quant::source_kind(node)) == "sub");
    if (subquery) {
      Value query = tag_is(node, bound::sublink::kTag) ? bound::sublink::query(node) : bound::quant::source(node);
      int64_t number = ++x.last_subplan;
      x.pending.push_back(PendingSubplan{number, query, levels});
      return "(SubPlan " + std::to_string(number) + ")";
    }
    if (tag_is(node, bound::agg::kTag)) {
      if (levels.empty() || !levels.front().aggregates.is_list()) return std::string("?");
      const rt::ValueList& calls = record_items(levels.front().aggregates);
      int64_t index = int_of(bound::agg::index(node));
      if (index < 0 || size_t(index) >= calls.size()) return std::string("?");
      const Value& call = calls[size_t(index)];
      std::string name = text(bound::aggregate_descriptor::name(call));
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

std::string f_xp_rel_head(const Context& x, const Value& name, const Value& alias) {
  std::string head = " on " + std::string(x.verbose() ? "public." : "") + quoted(name);
  if (rt::eq(alias, name) || alias.is_null()) return head;
  return head + " " + quoted(alias);
}

void f_xp_rel_fields(const Context& x, const Value& node, const Value& name, const Value& alias) {
  add_structured(node, "Relation Name", name);
  if (x.verbose()) add_structured(node, "Schema", Value::text("public"));
  add_structured(node, "Alias", alias.is_null() ? name : alias);
}

}  // namespace pg_library::explain
