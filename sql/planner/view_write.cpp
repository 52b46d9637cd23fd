// Writes through automatically updatable views: a view over one table or
// view, without grouping, DISTINCT, set operations, LIMIT or WITH, takes
// INSERT, UPDATE and DELETE by rewriting the statement tree onto its base
// relation, which is then planned from the start as the view's owner. The
// view's columns map to base columns by position; WITH CHECK OPTION
// conditions travel down as check entries over the base relation.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/parser.h"
#include "sql/planner/limits.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ins = tree::insert;
namespace icol = tree::insert_column;
namespace upd = tree::update;
namespace del = tree::delete_;
namespace sit = tree::set_item;
namespace cfl = tree::conflict;
namespace sel = tree::select;
namespace qr = bound::query_record;
namespace rte = bound::range_table_entry;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

bool tagged_text(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

bool tagged(const Value& v, std::string_view tag) {
  return v.is_list() && !v.items().empty() && v.items().front().is_text() && v.items().front().text_view() == tag;
}

Value copied(const Value& list) {
  Value out = Value::list();
  out.items() = list.items();
  return out;
}

bool present(const Value& v) {
  if (v.is_null()) return false;
  if (v.is_list()) return !v.items().empty();
  if (v.is_bool()) return v.as_bool();
  return true;
}

// A view nested in views this deep is refused rather than rewritten on.
constexpr int kMaxViewDepth = 64;

// mapped_column: [view column name, base expression or null, updatable].
namespace mcol {
inline constexpr size_t kName = 0, kBase = 1, kUpdatable = 2;
}
// view_mapping: [base name, FROM alias, column map, view WHERE tree, base
// column names].
namespace vmap {
inline constexpr size_t kBase = 0, kAlias = 1, kColumns = 2, kWhere = 3, kBaseNames = 4;
}
// check_option_info: [list of [view name, condition tree], cascade flag].
namespace vchk {
inline constexpr size_t kConditions = 0, kCascade = 1;
inline constexpr size_t kView = 0, kCondition = 1;
}  // namespace vchk
// The rewrite context: [view name, statement alias, column map, base name,
// base FROM alias, base column names, statement_context].
namespace vctx {
inline constexpr size_t kView = 0, kAlias = 1, kColumns = 2, kBase = 3, kBaseAlias = 4, kBaseNames = 5, kCtx = 6;
}

struct Verb {
  std::string verb, gerund, event;
};

Verb verb_of(std::string_view word) {
  if (word == "update") return {"update", "updating", "UPDATE"};
  if (word == "delete") return {"delete from", "deleting from", "DELETE"};
  return {"insert into", "inserting into", "INSERT"};
}

Value refuse(const Value& ctx, const Value& view, std::string_view word, const std::string& reason,
             const Value& position) {
  Verb v = verb_of(word);
  f_ex_fail_full(ctx, T("55000"), T("cannot " + v.verb + " view " + quoted(get(view, rel::kName))), position, T(reason),
                 T("To enable " + v.gerund + " the view, provide an INSTEAD OF " + v.event +
                   " trigger or an unconditional ON " + v.event + " DO INSTEAD rule."));
  return Value();
}

const char* const kNotSingle =
    "Views that do not select from a single table "
    "or view are not automatically updatable.";

// The reason the view's query tree is refused before analysis, or empty.
std::string syntactic_reason(const Value& query) {
  if (tagged(query, "with")) return "Views containing WITH are not automatically updatable.";
  if (tagged(query, "setop"))
    return "Views containing UNION, INTERSECT, or EXCEPT are not automatically "
           "updatable.";
  if (!tagged(query, "select")) return kNotSingle;
  if (present(sel::distinct(query))) return "Views containing DISTINCT are not automatically updatable.";
  if (present(sel::group_by(query))) return "Views containing GROUP BY are not automatically updatable.";
  if (!sel::having(query).is_null()) return "Views containing HAVING are not automatically updatable.";
  if (!sel::limit(query).is_null() || !sel::offset(query).is_null()) {
    return "Views containing LIMIT or OFFSET are not automatically updatable.";
  }
  const Value& from = sel::from(query);
  if (!from.is_list() || from.items().size() != 1) return kNotSingle;
  const Value& item = from.items().front();
  if (!tagged(item, "rel") || present(tree::rel::columns(item))) return kNotSingle;
  return {};
}

bool has_star(const Value& targets) {
  for (const Value& t : record_items(targets)) {
    if (tagged(t, "star")) return true;
  }
  return false;
}

// The expression written for output j of a select list with stars: the
// items before the first star and after the last one stand for one output
// each; null for an output of a star.
Value around_stars(const rt::ValueList& targets, size_t outputs, size_t j) {
  size_t lead = 0, trail = 0;
  while (lead < targets.size() && !tagged(targets[lead], "star")) ++lead;
  while (trail < targets.size() && !tagged(targets[targets.size() - 1 - trail], "star")) ++trail;
  if (j < lead) return tree::target::expression(targets[j]);
  size_t from_end = outputs - 1 - j;
  if (from_end < trail) return tree::target::expression(targets[targets.size() - 1 - from_end]);
  return Value();
}

// The view's mapping, or null after the refusal or the analysis error.
Value view_info(const Value& ctx, const Value& view, std::string_view word, const Value& position) {
  Value query = f_ex_view_ast(view);
  if (f_ex_failed(ctx) || query.is_null()) return Value();
  std::string reason = syntactic_reason(query);
  if (!reason.empty()) return refuse(ctx, view, word, reason, position);
  // The statement's own WITH queries must not reach the view's query.
  Value saved = get(ctx, ctx::kWith);
  put(ctx, ctx::kWith, Value::list());
  Value analysed = f_ex_analyze_query(ctx, query, Value());
  put(ctx, ctx::kWith, saved);
  if (f_ex_failed(ctx) || analysed.is_null()) return Value();
  if (present(qr::aggregates(analysed))) {
    return refuse(ctx, view, word,
                  "Views that return aggregate functions are not automatically "
                  "updatable.",
                  position);
  }
  if (present(qr::srf_calls(analysed))) {
    return refuse(ctx, view, word,
                  "Views that return set-returning functions are not "
                  "automatically updatable.",
                  position);
  }
  const Value& item = sel::from(query).items().front();
  const Value& base_name = tree::rel::name(item);
  const Value& alias = tree::rel::alias(item);
  Value qualifier = alias.is_null() ? base_name : alias;
  const Value& entries = qr::range_table(analysed);
  Value base_names = record_items(entries).empty() ? Value::list() : rte::names(record_items(entries).front());
  bool star = has_star(sel::targets(query));
  const rt::ValueList& outputs = record_items(qr::outputs(analysed));
  const rt::ValueList& targets = record_items(sel::targets(query));
  Value columns = Value::list();
  std::vector<size_t> read = f_ex_view_output_indexes(analysed, get(view, rel::kColumns));
  size_t i = 0;
  for (const Value& c : record_items(get(view, rel::kColumns))) {
    Value name = get(c, column::kName);
    Value out = read[i] < outputs.size() ? outputs[read[i]] : Value();
    Value base, updatable = Value::boolean(false);
    if (tagged(out, "var") && int_of(bound::var::levels_up(out)) == 0 && int_of(bound::var::column(out)) >= 0 &&
        static_cast<size_t>(int_of(bound::var::column(out))) < record_items(base_names).size()) {
      Value base_column = record_items(base_names)[static_cast<size_t>(int_of(bound::var::column(out)))];
      base = Value::list({T(tree::col::kTag), qualifier, base_column, tree::rel::position(item)});
      updatable = Value::boolean(true);
    } else if (!star && i < targets.size()) {
      base = tree::target::expression(targets[i]);
    } else if (star) {
      base = around_stars(targets, outputs.size(), read[i]);
    }
    columns.items().push_back(Value::list({name, base, updatable}));
    ++i;
  }
  return Value::list({base_name, alias, columns, sel::where(query), base_names});
}

const Value* find_column(const Value& columns, const Value& name, bool with_base) {
  for (const Value& m : record_items(columns)) {
    if (!rt::eq(get(m, mcol::kName), name)) continue;
    if (with_base && get(m, mcol::kBase).is_null()) continue;
    return &m;
  }
  return nullptr;
}

// The base column a written view column names, or null after the error.
Value map_column(const Value& ctx, const Value& view, const Value& context, const Value& name, std::string_view word,
                 const Value& position) {
  const Value* m = find_column(get(context, vctx::kColumns), name, false);
  if (m == nullptr) {
    f_ex_fail(ctx, T("42703"),
              T("column " + quoted(name) + " of relation " + quoted(get(view, rel::kName)) + " does not exist"),
              position);
    return Value();
  }
  if (rt::truth(get(*m, mcol::kUpdatable))) return tree::col::name(get(*m, mcol::kBase));
  f_ex_fail_full(
      ctx, T("0A000"),
      T("cannot " + verb_of(word).verb + " column " + quoted(name) + " of view " + quoted(get(view, rel::kName))),
      position,
      T("View columns that are not columns of their base relation "
        "are not updatable."),
      Value());
  return Value();
}

bool names_view(const Value& qualifier, const Value& context) {
  return qualifier.is_null() || rt::eq(qualifier, get(context, vctx::kView)) ||
         (!get(context, vctx::kAlias).is_null() && rt::eq(qualifier, get(context, vctx::kAlias)));
}

bool names_base(const Value& qualifier, const Value& context) {
  return rt::eq(qualifier, get(context, vctx::kBase)) ||
         (!get(context, vctx::kBaseAlias).is_null() && rt::eq(qualifier, get(context, vctx::kBaseAlias)));
}

bool base_column(const Value& name, const Value& context) {
  for (const Value& n : record_items(get(context, vctx::kBaseNames))) {
    if (rt::eq(n, name)) return true;
  }
  return false;
}

// A view column's base expression read from the row that `target` names
// ("excluded" for the proposed row of ON CONFLICT, the base relation's name
// or alias for the existing one, which "excluded" would otherwise make
// ambiguous): every reference to the base relation, its columns and its
// whole row, is moved onto it; subqueries are left as written.
Value onto_row(const Value& tree, const Value& context, const Value& target) {
  if (!tree.is_list() || tree.items().empty()) return tree;
  if (tagged(tree, "select") || tagged(tree, "setop") || tagged(tree, "values") || tagged(tree, "with")) return tree;
  if (tagged(tree, tree::col::kTag)) {
    const Value& qualifier = tree::col::qualifier(tree);
    const Value& name = tree::col::name(tree);
    const Value& position = tree::col::position(tree);
    if (qualifier.is_null() && names_base(name, context) && !base_column(name, context)) {
      return Value::list({T(tree::col::kTag), Value(), target, position});
    }
    if (qualifier.is_null() || names_base(qualifier, context)) {
      return Value::list({T(tree::col::kTag), target, name, position});
    }
    return tree;
  }
  Value out = Value::list();
  for (const Value& item : tree.items()) out.items().push_back(onto_row(item, context, target));
  return out;
}

// The name of the existing row in the rewritten statement.
Value target_name(const Value& context) {
  const Value& alias = get(context, vctx::kBaseAlias);
  return alias.is_null() ? get(context, vctx::kBase) : alias;
}

// A view column's base expression, as written or read from the row that
// `target` names; null for a computed column of a starred view.
Value column_of(const Value& m, const Value& context, const Value& target, const Value& position) {
  const Value& base = get(m, mcol::kBase);
  if (base.is_null()) return Value::list({T("lit"), T("null"), Value(), position});
  return target.is_null() ? base : onto_row(base, context, target);
}

// The view's whole row, of the view's row type, from its columns' base
// expressions.
Value view_row(const Value& context, const Value& target, const Value& position) {
  Value items = Value::list();
  for (const Value& m : record_items(get(context, vctx::kColumns))) {
    items.items().push_back(column_of(m, context, target, position));
  }
  Value row = Value::list({T(tree::row::kTag), items, position});
  Value type = Value::list({get(context, vctx::kView), Value::list(), Value::boolean(false), position});
  return Value::list({T(tree::cast::kTag), row, type, position});
}

// A bare view name or statement alias that is no column of the view, or
// its qualified star: the view's whole row.
bool names_view_row(const Value& v, const Value& context) {
  const Value& qualifier = tree::col::qualifier(v);
  const Value& name = tree::col::name(v);
  if (!qualifier.is_null()) return names_view(qualifier, context) && tagged_text(name, "*");
  return names_view(name, context) && !find_column(get(context, vctx::kColumns), name, false);
}

// excluded.column of a view names the view's column, computed from the
// proposed base row; excluded.* (and a bare excluded) is the view's row. A
// name the view lacks is kept in `stray`.
Value excluded_ref(const Value& v, const Value& context, Value* stray) {
  const Value& columns = get(context, vctx::kColumns);
  const Value& position = tree::col::position(v);
  bool whole = tree::col::qualifier(v).is_null() || text_of(tree::col::name(v)) == "*";
  if (whole) return view_row(context, T("excluded"), position);
  const Value* m = find_column(columns, tree::col::name(v), false);
  if (m == nullptr) {
    if (stray && stray->is_null()) *stray = v;
    return v;
  }
  return column_of(*m, context, T("excluded"), position);
}

bool excluded_named(const Value& v, const Value& context) {
  const Value& qualifier = tree::col::qualifier(v);
  if (!qualifier.is_null()) return tagged_text(qualifier, "excluded");
  const Value& name = tree::col::name(v);
  return tagged_text(name, "excluded") && !find_column(get(context, vctx::kColumns), name, false);
}

// One FROM item of a subquery level: the name it is qualified by and the
// names of its columns, or null where they are not known from the tree and
// the catalogue (a subquery, a function, a WITH query, renamed columns).
struct LevelItem {
  Value qualifier, columns;
};
using Levels = std::vector<std::vector<LevelItem>>;

// The column names of a subquery in FROM: its column aliases, else the
// names of a plain select list (an alias or a column's own name); null when
// a star or an unnamed item leaves them unknown here.
Value subquery_columns(const Value& query, const Value& aliases) {
  Value names = Value::list();
  if (present(aliases)) {
    for (const Value& a : record_items(aliases)) names.items().push_back(tree::coldef::name(a));
    return names;
  }
  if (!tagged(query, "select")) return Value();
  for (const Value& t : record_items(sel::targets(query))) {
    if (!tagged(t, "target")) return Value();
    const Value& alias = tree::target::alias(t);
    const Value& expression = tree::target::expression(t);
    if (!alias.is_null()) {
      names.items().push_back(alias);
    } else if (tagged(expression, tree::col::kTag) && !tagged_text(tree::col::name(expression), "*")) {
      names.items().push_back(tree::col::name(expression));
    } else {
      return Value();
    }
  }
  return names;
}

void level_items(const Value& ctx, const Value& item, std::vector<LevelItem>& out) {
  if (tagged(item, tree::join::kTag)) {
    level_items(ctx, tree::join::left(item), out);
    level_items(ctx, tree::join::right(item), out);
    return;
  }
  namespace fs = tree::from_subquery;
  namespace ff = tree::from_function;
  if (tagged(item, fs::kTag)) {
    out.push_back({fs::alias(item), subquery_columns(fs::query(item), fs::columns(item))});
    return;
  }
  if (tagged(item, ff::kTag)) {
    out.push_back({ff::alias(item), Value()});
    return;
  }
  if (!tagged(item, tree::rel::kTag)) {
    out.push_back({Value(), Value()});
    return;
  }
  const Value& name = tree::rel::name(item);
  Value qualifier = tree::rel::alias(item).is_null() ? name : tree::rel::alias(item);
  Value columns;
  Value table = present(tree::rel::columns(item)) ? Value() : f_mv_find_table(ctx, name);
  if (table.is_list()) {
    columns = Value::list();
    for (const Value& c : list_items(table, rel::kColumns)) {
      if (!rt::truth(get(c, column::kDropped))) columns.items().push_back(get(c, column::kName));
    }
  }
  out.push_back({qualifier, columns});
}

bool listed_in(const Value& list, const Value& name) {
  for (const Value& n : record_items(list)) {
    if (rt::eq(n, name)) return true;
  }
  return false;
}

// How a subquery's own levels take a reference: 1 when one of their items
// does, -1 when an item of unknown columns might, 0 when none does.
int taken_inside(const Levels& levels, const Value& qualifier, const Value& name) {
  bool unknown = false;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    for (const LevelItem& item : *level) {
      if (!qualifier.is_null()) {
        if (rt::eq(item.qualifier, qualifier)) return 1;
        continue;
      }
      if (item.columns.is_null()) {
        unknown = true;
      } else if (listed_in(item.columns, name)) {
        return unknown ? -1 : 1;
      }
    }
  }
  return unknown ? -1 : 0;
}

// A name whose outer reading through the view differs from its reading on
// the base relation: a view column that is no same-named base column, or a
// base column the view hides.
bool reads_apart(const Value& name, const Value& context) {
  const Value* m = find_column(get(context, vctx::kColumns), name, false);
  if (m == nullptr) return base_column(name, context);
  const Value& base = get(*m, mcol::kBase);
  return !rt::truth(get(*m, mcol::kUpdatable)) || !rt::eq(tree::col::name(base), name);
}

Value map_expr(const Value& tree, const Value& context, Value* stray = nullptr, bool excluded = false);

// A subquery of a write through the view reads the view's row where its
// own FROM items do not take a reference: such references are mapped as at
// the top, and one that an item of unknown columns might take fails when
// the view and the base relation read it apart.
Value in_subquery(const Value& tree, const Value& context, Levels& levels, Value* stray, bool excluded) {
  if (!tree.is_list() || tree.items().empty() || tagged(tree, tree::rel::kTag)) return tree;
  if (tagged(tree, "select")) {
    std::vector<LevelItem> items;
    const Value& ctx = get(context, vctx::kCtx);
    for (const Value& item : record_items(sel::from(tree))) level_items(ctx, item, items);
    levels.push_back(std::move(items));
    Value out = Value::list();
    for (const Value& item : tree.items()) out.items().push_back(in_subquery(item, context, levels, stray, excluded));
    levels.pop_back();
    return out;
  }
  if (tagged(tree, tree::col::kTag)) {
    const Value& qualifier = tree::col::qualifier(tree);
    const Value& name = tree::col::name(tree);
    int inside = taken_inside(levels, qualifier, qualifier.is_null() ? name : Value());
    if (qualifier.is_null()) {
      // A bare name no item takes may be a whole row (excluded, the view).
      if (inside == 0 && taken_inside(levels, name, Value()) == 1) inside = 1;
    }
    if (inside == 1) return tree;
    if (inside == -1 && qualifier.is_null() && reads_apart(name, context)) {
      // Kept in the shape of a column reference under its own tag.
      if (stray && stray->is_null()) *stray = Value::list({T("ambiguous"), Value(), name, tree::col::position(tree)});
      return tree;
    }
    if (inside == -1 && qualifier.is_null()) return tree;
    return map_expr(tree, context, stray, excluded);
  }
  Value out = Value::list();
  for (const Value& item : tree.items()) out.items().push_back(in_subquery(item, context, levels, stray, excluded));
  return out;
}

// The tree with the view's column references replaced by base expressions;
// subqueries are left as written. With `excluded`, references to the
// proposed row of ON CONFLICT DO UPDATE are mapped as well. A reference
// that names no column of the view, or another relation than the view (only
// "excluded" may be named besides it), is kept in `stray` when that is
// given, the first one only, so that the statement fails instead of reading
// the base relation's hidden columns. An explicit work stack keeps deep
// trees off the native stack.
Value map_expr(const Value& tree, const Value& context, Value* stray, bool excluded) {
  struct Frame {
    Value source, built;
    size_t next;
  };
  auto leaf = [&](const Value& v, bool& done) -> Value {
    done = true;
    if (!v.is_list() || v.items().empty()) return v;
    if (tagged(v, "select") || tagged(v, "setop") || tagged(v, "values") || tagged(v, "with")) {
      Levels levels;
      return in_subquery(v, context, levels, stray, excluded);
    }
    if (tagged(v, tree::col::kTag)) {
      if (excluded && excluded_named(v, context)) return excluded_ref(v, context, stray);
      // Beside "excluded" the existing row's columns are qualified.
      Value target = excluded ? target_name(context) : Value();
      if (names_view_row(v, context)) return view_row(context, target, tree::col::position(v));
      if (!names_view(tree::col::qualifier(v), context)) {
        if (stray && stray->is_null() && !tagged_text(tree::col::qualifier(v), "excluded")) *stray = v;
        return v;
      }
      if (stray && stray->is_null() && !find_column(get(context, vctx::kColumns), tree::col::name(v), false)) *stray = v;
      const Value* m = find_column(get(context, vctx::kColumns), tree::col::name(v), true);
      return m == nullptr ? v : column_of(*m, context, target, tree::col::position(v));
    }
    done = false;
    return Value();
  };
  bool done = false;
  Value top = leaf(tree, done);
  if (done) return top;
  std::vector<Frame> stack;
  stack.push_back({tree, Value::list(), 0});
  Value result;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.source.items().size()) {
      Value built = f.built;
      stack.pop_back();
      if (stack.empty()) {
        result = built;
      } else {
        stack.back().built.items().push_back(built);
      }
      continue;
    }
    Value child = f.source.items()[f.next++];
    Value mapped = leaf(child, done);
    if (done) {
      f.built.items().push_back(mapped);
    } else {
      stack.push_back({child, Value::list(), 0});
    }
  }
  return result;
}

Value map_targets(const Value& targets, const Value& context, Value* stray = nullptr) {
  if (targets.is_null()) return targets;
  Value out = Value::list();
  for (const Value& t : record_items(targets)) {
    if (tagged(t, "star")) {
      if (!names_view(tree::star::qualifier(t), context)) {
        out.items().push_back(t);
        continue;
      }
      for (const Value& m : record_items(get(context, vctx::kColumns))) {
        // A computed column of a starred view has no base expression: NULL.
        Value base = get(m, mcol::kBase);
        if (base.is_null()) base = Value::list({T("lit"), T("null"), Value(), tree::star::position(t)});
        out.items().push_back(Value::list({T("target"), base, get(m, mcol::kName), tree::star::position(t)}));
      }
      continue;
    }
    const Value& expression = tree::target::expression(t);
    Value name = tree::target::alias(t);
    if (name.is_null() && tagged(expression, tree::col::kTag)) name = tree::col::name(expression);
    out.items().push_back(
        Value::list({T("target"), map_expr(expression, context, stray), name, tree::target::position(t)}));
  }
  return out;
}

Value combine_where(const Value& mapping, const Value& condition, const Value& position) {
  const Value& own = get(mapping, vmap::kWhere);
  if (own.is_null()) return condition;
  if (condition.is_null()) return own;
  return Value::list({T("and"), own, condition, position});
}

// check_option_info: [list of [view name, condition], cascade flag].
Value view_checks(const Value& view, const Value& mapping, const Value& outer, const Value& context) {
  Value conditions = Value::list();
  bool cascade = false;
  if (!outer.is_null()) {
    for (const Value& c : record_items(get(outer, vchk::kConditions))) {
      conditions.items().push_back(Value::list({get(c, vchk::kView), map_expr(get(c, vchk::kCondition), context)}));
    }
    cascade = rt::truth(get(outer, vchk::kCascade));
  }
  const Value& option = get(get(view, rel::kView), view::kCheckOption);
  if ((!option.is_null() || cascade) && !get(mapping, vmap::kWhere).is_null()) {
    conditions.items().push_back(Value::list({get(view, rel::kName), get(mapping, vmap::kWhere)}));
  }
  if (option.is_text() && option.text_view() == "cascaded") cascade = true;
  return Value::list({conditions, Value::boolean(cascade)});
}

Value rewrite_context(const Value& ctx, const Value& view, const Value& alias, const Value& mapping) {
  return Value::list({get(view, rel::kName), alias, get(mapping, vmap::kColumns), get(mapping, vmap::kBase),
                      get(mapping, vmap::kAlias), get(mapping, vmap::kBaseNames), ctx});
}

// The statement's first reference past the view's columns fails as the
// binder fails a column or relation it cannot find; false then.
bool stray_refused(const Value& ctx, const Value& stray, const Value& context) {
  if (stray.is_null()) return false;
  if (tagged(stray, "ambiguous")) {
    f_ex_fail_full(ctx, T("0A000"),
                   T("cannot tell whether " + quoted(tree::col::name(stray)) + " in a subquery names a column of view " +
                     quoted(get(context, vctx::kView))),
                   tree::col::position(stray), Value(), T("Qualify the column with the name of its table or of the view."));
    return true;
  }
  const Value& qualifier = tree::col::qualifier(stray);
  const Value& position = tree::col::position(stray);
  if (qualifier.is_null()) {
    f_ex_fail(ctx, T("42703"), T("column " + quoted(tree::col::name(stray)) + " does not exist"), position);
  } else if (names_view(qualifier, context) || tagged_text(qualifier, "excluded")) {
    f_ex_fail(ctx, T("42703"), T("column " + text_of(qualifier) + "." + text_of(tree::col::name(stray)) + " does not exist"),
              position);
  } else {
    f_ex_fail(ctx, T("42P01"), T("missing FROM-clause entry for table " + quoted(qualifier)), position);
  }
  return true;
}

Value map_sets(const Value& ctx, const Value& view, const Value& context, const Value& items, bool excluded = false) {
  Value out = Value::list();
  for (const Value& s : record_items(items)) {
    Value name = map_column(ctx, view, context, sit::name(s), "update", sit::position(s));
    if (name.is_null()) return Value();
    Value stray;
    Value value = map_expr(sit::value(s), context, &stray, excluded);
    if (stray_refused(ctx, stray, context)) return Value();
    out.items().push_back(Value::list({name, value, sit::position(s), sit::subscripts(s)}));
  }
  return out;
}

Value rewrite_insert(const Value& ctx, const Value& view, const Value& tree, const Value& outer, Value& checks) {
  Value mapping = view_info(ctx, view, "insert", ins::position(tree));
  if (mapping.is_null()) return Value();
  Value context = rewrite_context(ctx, view, ins::alias(tree), mapping);
  Value list = ins::columns(tree);
  if (list.is_null()) {
    const rt::ValueList& columns = record_items(get(mapping, vmap::kColumns));
    size_t n = columns.size();
    const Value& rows = ins::rows(tree);
    if (present(rows)) n = std::min(n, record_items(record_items(rows).front()).size());
    if (!present(rows) && ins::query(tree).is_null()) n = 0;  // DEFAULT VALUES
    list = Value::list();
    for (size_t i = 0; i < n; ++i) {
      list.items().push_back(Value::list({get(columns[i], mcol::kName), ins::position(tree), Value()}));
    }
  }
  Value mapped = Value::list();
  for (const Value& c : record_items(list)) {
    Value name = map_column(ctx, view, context, icol::name(c), "insert", icol::position(c));
    if (name.is_null()) return Value();
    mapped.items().push_back(Value::list({name, icol::position(c), icol::subscripts(c)}));
  }
  if (mapped.items().empty()) mapped = Value();
  Value conflict = ins::conflict(tree);
  if (!conflict.is_null()) {
    conflict = copied(conflict);
    if (!cfl::target(conflict).is_null()) {
      Value names = Value::list();
      for (const Value& item : record_items(cfl::target(conflict))) {
        Value name = map_column(ctx, view, context, tree::name_item::name(item), "insert", ins::position(tree));
        if (name.is_null()) return Value();
        names.items().push_back(Value::list({name, tree::name_item::position(item)}));
      }
      put(conflict, cfl::kTarget, names);
    }
    if (!cfl::items(conflict).is_null()) {
      Value sets = map_sets(ctx, view, context, cfl::items(conflict), true);
      if (sets.is_null()) return Value();
      put(conflict, cfl::kItems, sets);
    }
    Value stray;
    put(conflict, cfl::kCondition, map_expr(cfl::condition(conflict), context, &stray, true));
    if (stray_refused(ctx, stray, context)) return Value();
  }
  Value stray;
  Value returning = map_targets(ins::returning(tree), context, &stray);
  if (stray_refused(ctx, stray, context)) return Value();
  checks = view_checks(view, mapping, outer, context);
  Value out = copied(tree);
  out.items().resize(ins::kSize);
  put(out, ins::kName, get(mapping, vmap::kBase));
  put(out, ins::kAlias, get(mapping, vmap::kAlias));
  put(out, ins::kColumns, mapped);
  put(out, ins::kReturning, returning);
  put(out, ins::kConflict, conflict);
  return out;
}

Value rewrite_update(const Value& ctx, const Value& view, const Value& tree, const Value& outer, Value& checks) {
  Value mapping = view_info(ctx, view, "update", upd::position(tree));
  if (mapping.is_null()) return Value();
  Value context = rewrite_context(ctx, view, upd::alias(tree), mapping);
  Value sets = map_sets(ctx, view, context, upd::items(tree));
  if (sets.is_null()) return Value();
  Value stray;
  Value condition = combine_where(mapping, map_expr(upd::condition(tree), context, &stray), upd::position(tree));
  Value returning = map_targets(upd::returning(tree), context, &stray);
  if (stray_refused(ctx, stray, context)) return Value();
  checks = view_checks(view, mapping, outer, context);
  Value out = copied(tree);
  put(out, upd::kName, get(mapping, vmap::kBase));
  put(out, upd::kAlias, get(mapping, vmap::kAlias));
  put(out, upd::kItems, sets);
  put(out, upd::kCondition, condition);
  put(out, upd::kReturning, returning);
  return out;
}

Value rewrite_delete(const Value& ctx, const Value& view, const Value& tree) {
  Value mapping = view_info(ctx, view, "delete", del::position(tree));
  if (mapping.is_null()) return Value();
  Value context = rewrite_context(ctx, view, del::alias(tree), mapping);
  Value stray;
  Value condition = combine_where(mapping, map_expr(del::condition(tree), context, &stray), del::position(tree));
  Value returning = map_targets(del::returning(tree), context, &stray);
  if (stray_refused(ctx, stray, context)) return Value();
  Value out = copied(tree);
  put(out, del::kName, get(mapping, vmap::kBase));
  put(out, del::kAlias, get(mapping, vmap::kAlias));
  put(out, del::kCondition, condition);
  put(out, del::kReturning, returning);
  return out;
}

}  // namespace

// Binds the carried check-option conditions over the plan's target entry
// and appends them to its row checks; false after the error.
bool f_dm_add_view_checks(const Value& ctx, Value& plan, size_t target_slot, size_t checks_slot, size_t entry_slot,
                          const Value& info) {
  if (info.is_null() || record_items(get(info, vchk::kConditions)).empty()) return true;
  Value payload = get(plan, plan_slot::kPayload);
  // A partitioned table's UPDATE checks the rows of every part; its routed
  // INSERT rows take the entries along to their partitions.
  if (tagged_text(get(plan, plan_slot::kKind), "partdml")) {
    for (const Value& part : list_items(payload, partdml_slot::kParts)) {
      Value each = part;
      if (!f_dm_add_view_checks(ctx, each, target_slot, checks_slot, entry_slot, info)) return false;
    }
    return true;
  }
  Value scope = f_ex_scope(Value::list({get(payload, entry_slot)}), Value(), Value(), get(ctx, ctx::kParamTypes));
  Value checks = get(payload, checks_slot).is_list() ? get(payload, checks_slot) : Value::list();
  for (const Value& c : record_items(get(info, vchk::kConditions))) {
    Value condition = f_ex_bind_bool(ctx, scope, get(c, vchk::kCondition), "WHERE");
    if (condition.is_null()) return false;
    checks.items().push_back(Value::list({Value(), condition, get(c, vchk::kView), Value(), T(kViewCheckTag)}));
  }
  put(payload, checks_slot, checks);
  return true;
}

namespace {

// Plans the rewritten tree as the view's owner.
template <typename Planner>
Value as_owner(const Value& ctx, const Value& view, Planner&& plan) {
  Value saved = get(ctx, ctx::kRoleOverride);
  if (f_ro_checking(ctx)) put(ctx, ctx::kRoleOverride, f_ro_view_owner(ctx, view));
  Value result = plan();
  put(ctx, ctx::kRoleOverride, saved);
  return result;
}

bool too_deep(const Value& ctx, int depth) {
  if (depth < kMaxViewDepth) return false;
  f_ex_fail(ctx, T("54001"), T("stack depth limit exceeded"), num(0));
  return true;
}

}  // namespace

bool f_dm_plain_view(const Value& relation) {
  const Value& view = get(relation, rel::kView);
  return view.is_list() && !tagged_text(get(view, view::kKind), "m");
}

bool f_tg_has_instead(const Value& ctx, const Value& view, std::string_view event) {
  const Value& db = get(ctx, ctx::kDatabase);
  if (!db.is_list()) return false;
  const rt::ValueList& triggers = list_items(db, db::kTriggers);
  rt::Budget budget(planner_limits::kTriggerScanSteps, planner_limits::kTriggerScanMessage);
  for (const Value& t : triggers) {
    budget.spend();
    if (!rt::eq(get(t, trigger_slot::kTable), get(view, rel::kOid)) || !tagged_text(get(t, trigger_slot::kTiming), "i") ||
        !tagged_text(get(t, trigger_slot::kEnabled), "O") || !rt::truth(get(t, trigger_slot::kRowLevel))) {
      continue;
    }
    bool fires = false;
    for (const Value& e : record_items(get(t, trigger_slot::kEvents))) fires = fires || tagged_text(e, event);
    if (fires && stamped_visible(ctx, t, trigger::kStamps)) return true;
  }
  return false;
}

Value f_dm_view_columns_updatable(const Value& ctx, const Value& view) {
  Value flags;
  Value current = view;
  // For each column of the view: its position in `current`, -1 once a level
  // maps it to no plain column.
  std::vector<int64_t> at;
  for (int depth = 0; depth < kMaxViewDepth; ++depth) {
    Value scratch = f_ca_probe(ctx);
    put(scratch, ctx::kDisplay, Value());
    Value mapping = view_info(scratch, current, "insert", num(0));
    if (mapping.is_null() || f_ex_failed(scratch)) {
      if (depth == 0) return Value();
      at.assign(at.size(), -1);
      break;
    }
    const rt::ValueList& columns = list_items(mapping, vmap::kColumns);
    if (depth == 0) {
      flags = Value::list();
      for (size_t i = 0; i < columns.size(); ++i) at.push_back(static_cast<int64_t>(i));
    }
    Value base = f_mv_find_table(scratch, get(mapping, vmap::kBase));
    bool deeper = !base.is_null() && f_dm_plain_view(base);
    for (int64_t& position : at) {
      if (position < 0 || static_cast<size_t>(position) >= columns.size()) {
        position = -1;
        continue;
      }
      const Value& c = columns[static_cast<size_t>(position)];
      position = rt::truth(get(c, mcol::kUpdatable)) ? f_dm_column_index(base, tree::col::name(get(c, mcol::kBase)))
                                                      : -1;
    }
    if (!deeper) break;
    current = base;
  }
  for (int64_t position : at) flags.items().push_back(Value::boolean(position >= 0));
  return flags;
}

bool f_dm_view_updatable(const Value& ctx, const Value& view) {
  // A view over a view takes writes only when the view below does too.
  Value current = view;
  for (int depth = 0; depth < kMaxViewDepth; ++depth) {
    Value scratch = f_ca_probe(ctx);
    put(scratch, ctx::kDisplay, Value());
    Value mapping = view_info(scratch, current, "insert", num(0));
    if (mapping.is_null() || f_ex_failed(scratch)) return false;
    Value base = f_mv_find_table(scratch, get(mapping, vmap::kBase));
    if (base.is_null() || !f_dm_plain_view(base)) return true;
    current = base;
  }
  return false;
}

Value f_dm_view_insert_plan(const Value& ctx, const Value& view, const Value& tree, const Value& outer, int depth) {
  if (too_deep(ctx, depth)) return Value();
  Value checks;
  Value rewritten = rewrite_insert(ctx, view, tree, outer, checks);
  if (rewritten.is_null()) return Value();
  return as_owner(ctx, view, [&] { return f_dm_plan_insert_checked(ctx, rewritten, checks, depth + 1); });
}

Value f_dm_view_update_plan(const Value& ctx, const Value& view, const Value& tree, const Value& outer, int depth) {
  if (too_deep(ctx, depth)) return Value();
  Value checks;
  Value rewritten = rewrite_update(ctx, view, tree, outer, checks);
  if (rewritten.is_null()) return Value();
  return as_owner(ctx, view, [&] { return f_dm_plan_update_checked(ctx, rewritten, checks, depth + 1); });
}

Value f_dm_view_delete_plan(const Value& ctx, const Value& view, const Value& tree, int depth) {
  if (too_deep(ctx, depth)) return Value();
  Value rewritten = rewrite_delete(ctx, view, tree);
  if (rewritten.is_null()) return Value();
  return as_owner(ctx, view, [&] { return f_dm_plan_delete_checked(ctx, rewritten, depth + 1); });
}

ViewWrites f_dm_view_writes(const Value& ctx, const Value& view) {
  ViewWrites w;
  w.updatable = f_dm_view_updatable(ctx, view);
  w.columns = f_dm_view_columns_updatable(ctx, view);
  w.instead_insert = f_tg_has_instead(ctx, view, "i");
  w.instead_update = f_tg_has_instead(ctx, view, "u");
  w.instead_delete = f_tg_has_instead(ctx, view, "d");
  return w;
}

}  // namespace pg_library
