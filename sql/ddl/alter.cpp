// ALTER TABLE in its four forms: a list of actions, RENAME TO, RENAME
// COLUMN and RENAME CONSTRAINT. Each statement works on one new version of
// the relation (the rewrite of rewrite.cpp): the actions edit that version in
// place and the old one is stamped ended, so every change commits or rolls
// back with its transaction. Before the rewrite the statement waits for any
// other open transaction that wrote the table's rows or replaced its record,
// and fails 40001 when a committed one replaced it unseen. Columns keep their
// numbers: a dropped column stays in place under the dropped-column name.
// Views that name a dropped or renamed column are refused with 2BP01 unless
// CASCADE drops them along.
#include <algorithm>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

using rt::Value;
namespace at = tree::alter_table;
namespace act = tree::alter_column_type;
namespace sd = tree::set_default;
namespace sn = tree::set_notnull;
namespace ss = tree::set_statistics;
namespace ac = tree::add_constraint;
namespace acol = tree::add_column;
namespace dc = tree::drop_column;
namespace rt_ = tree::rename_table;
namespace rc = tree::rename_column;
namespace cd = tree::column_def;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }
std::string_view tag_of(const Value& tree) { return rt::r_text(get(tree, tree::kTagSlot)).text_view(); }

const Value& column_at(const Value& relation, int64_t n) {
  return rt::item_at(get(relation, rel::kColumns), static_cast<size_t>(n));
}

bool is_kind(const Value& c, std::string_view kind) { return rt::r_text(get(c, cons::kKind)).text_view() == kind; }
bool is_text(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

bool alive(const Value& c) { return int_at(c, cons::kStamps.xmax) == 0; }

void stamp_ended(const Value& ctx, const Value& record, const StampSlots& at) {
  put(record, at.xmax, f_mv_write_xid(ctx));
  put(record, at.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
}

bool contains(const Value& list, int64_t n) {
  for (const Value& v : record_items(list)) {
    if (int_of(v) == n) return true;
  }
  return false;
}

// Whether an expression parse tree names the relation's column n.
bool names_column(const Value& relation, const Value& tree, int64_t n) {
  Value used = Value::list();
  f_dm_columns_used(relation, tree, used);
  return contains(used, n);
}

// The visible views that depend on the table and name the column.
Value views_naming(const Value& ctx, const Value& relation, int64_t n) {
  Value out = Value::list();
  const Value& oid = get(relation, rel::kOid);
  for (const Value& r : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
    const Value& view = get(r, rel::kView);
    if (!view.is_list() || !stamped_visible(ctx, r, rel::kStamps)) continue;
    const Value& depends = get(view, view::kDepends);
    bool on_table = false;
    for (const Value& d : record_items(depends)) on_table = on_table || rt::eq(d, oid);
    if (on_table && names_column(relation, f_ex_view_ast(r), n)) out.items().push_back(r);
  }
  return out;
}

std::string view_noun(const Value& view_relation) {
  return rt::r_text(get(get(view_relation, rel::kView), view::kKind)).text_view() == "m" ? "materialized view"
                                                                                       : "view";
}

// "drop cascades to ..." for one dependent, or the count with the lines as detail.
void cascade_notice(const Value& ctx, const std::vector<std::string>& lines) {
  if (lines.size() == 1) {
    ex_notice(ctx, "NOTICE", "00000", "drop cascades to " + lines.front());
    return;
  }
  std::string detail;
  for (const std::string& l : lines) detail += (detail.empty() ? "" : "\n") + ("drop cascades to " + l);
  f_ex_notice_detail(ctx, T("NOTICE"), T("00000"), T("drop cascades to " + std::to_string(lines.size()) + " other objects"),
                     T(detail));
}

// What rests on a column: other tables' foreign keys over it and the views
// that name it, each as its detail line and the record to end.
struct Dependents {
  std::vector<std::string> lines;
  std::vector<std::pair<Value, StampSlots>> records;
};

Dependents column_dependents(const Value& ctx, const Value& relation, int64_t n, bool keys) {
  Dependents out;
  const Value& name = get(column_at(relation, n), column::kName);
  std::string tail = " depends on column " + text_of(name) + " of table " + text_of(get(relation, rel::kName));
  Value referencing = f_dm_referencing(ctx, relation);
  for (const Value& pair : record_items(referencing)) {
    const Value& from = rt::item_at(pair, ref_pair::kChild);
    const Value& fk = rt::item_at(pair, ref_pair::kKey);
    if (!keys || rt::eq(get(from, rel::kOid), get(relation, rel::kOid))) continue;
    if (!contains(get(get(fk, cons::kReferences), fk_ref::kColumns), n)) continue;
    out.lines.push_back("constraint " + text_of(get(fk, cons::kName)) + " on table " + text_of(get(from, rel::kName)));
    out.records.push_back({fk, cons::kStamps});
  }
  Value views = views_naming(ctx, relation, n);
  for (const Value& v : record_items(views)) {
    out.lines.push_back(view_noun(v) + " " + text_of(get(v, rel::kName)));
    out.records.push_back({v, rel::kStamps});
  }
  // The relation's triggers that fire on an UPDATE OF the column, or whose
  // WHEN reads it, go with it.
  for (const Value& t : list_items(get(ctx, ctx::kDatabase), db::kTriggers)) {
    if (!keys || !rt::eq(get(t, trigger_slot::kTable), get(relation, rel::kOid))) continue;
    if (!stamped_visible(ctx, t, trigger::kStamps)) continue;
    const Value& columns = get(t, trigger_slot::kColumns);
    bool named = false;
    if (columns.is_list()) {
      for (const Value& c : columns.items()) named = named || rt::eq(c, name);
    }
    const Value& when = get(t, trigger_slot::kWhen);
    Value condition = when.is_text() ? f_ps_expr_text(when) : Value();
    if (!named && (condition.is_null() || !names_column(relation, condition, n))) continue;
    out.lines.push_back("trigger " + text_of(get(t, trigger_slot::kName)) + " on table " +
                        text_of(get(relation, rel::kName)));
    out.records.push_back({t, trigger::kStamps});
  }
  for (std::string& l : out.lines) l += tail;
  return out;
}

// Dependents of a column about to be dropped or renamed: 2BP01 without
// CASCADE (a rename has none, and only views, which keep the column's name
// in their text, stand in its way); with CASCADE each ends, under one notice.
bool settle_dependents(const Value& ctx, const Value& relation, int64_t n, bool cascade, std::string_view verb) {
  Dependents d = column_dependents(ctx, relation, n, verb == "drop");
  if (d.lines.empty()) return true;
  if (!cascade) {
    std::string detail;
    for (const std::string& l : d.lines) detail += (detail.empty() ? "" : "\n") + l;
    const Value& name = get(column_at(relation, n), column::kName);
    f_ex_fail_full(ctx, T("2BP01"),
                   T("cannot " + std::string(verb) + " column " + text_of(name) + " of table " +
                     text_of(get(relation, rel::kName)) + " because other objects depend on it"),
                   num(0), T(detail),
                   verb == "drop" ? T("Use DROP ... CASCADE to drop the dependent objects too.") : Value());
    return false;
  }
  std::vector<std::string> lines;
  for (const std::string& l : d.lines) lines.push_back(l.substr(0, l.find(" depends on column ")));
  cascade_notice(ctx, lines);
  for (auto& [record, stamps] : d.records) stamp_ended(ctx, record, stamps);
  return true;
}

Value rte_of(const Value& relation) { return f_ex_table_rte(relation, get(relation, rel::kName)); }

// The next value of a sequence created by this statement (invisible to
// nextval until the next command): last plus increment once called.
Value draw(const Value& sequence) {
  if (bool_at(sequence, seq::kCalled)) {
    put(sequence, seq::kLast, rt::r_add(get(sequence, seq::kLast), get(sequence, seq::kIncrement)));
  } else {
    put(sequence, seq::kCalled, Value::boolean(true));
  }
  return get(sequence, seq::kLast);
}

bool is_live(const Value& ctx, const Value& v) {
  return rt::r_text(f_mv_state(ctx, f_mv_xmin(v), f_mv_xmax(v))).text_view() == "live";
}

// The sequence that a column's default draws from when this same command
// made it, as a serial column added to a partitioned table hands its
// parent's sequence to the partitions: nextval cannot see it yet, so the
// stored rows draw from the record itself.
Value drawn_sequence(const Value& ctx, const Value& column) {
  const Value& d = get(column, column::kDefault);
  if (!d.is_list() || record_items(d).size() < tree::func::kSize || tag_of(d) != tree::func::kTag ||
      !rt::eq(tree::func::name(d), T("nextval")) || record_items(tree::func::arguments(d)).empty()) {
    return Value();
  }
  const Value& name = tree::lit::value(record_items(tree::func::arguments(d)).front());
  const Value& session = get(ctx, ctx::kSession);
  for (const Value& s : list_items(get(ctx, ctx::kDatabase), db::kSequences)) {
    if (rt::eq(get(s, seq::kName), name) && rt::eq(get(s, seq::kStamps.xmin), f_mv_write_xid(ctx)) &&
        rt::eq(get(s, seq::kStamps.cmin), get(session, sess::kCommand)) && int_at(s, seq::kStamps.xmax) == 0) {
      return s;
    }
  }
  return Value();
}

// Whether a column of the type would hold the relation's own rows: its row
// type, directly, in an array or in the columns of another row type (a
// domain column keeps its base type). True after the 42P16 refusal.
bool member_of_itself(const Value& ctx, const Value& relation, const Value& type) {
  std::vector<Value> pending{type}, seen;
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  while (!pending.empty()) {
    budget.spend();
    Value oid = pending.back();
    pending.pop_back();
    bool known = false;
    for (const Value& s : seen) known = known || rt::eq(s, oid);
    if (known || !oid.is_int()) continue;
    seen.push_back(oid);
    if (f_ty_is_array(oid)) pending.push_back(f_ty_elem(oid));
    Value table = f_ca_table_of_type(ctx, oid);
    if (table.is_null()) continue;
    if (rt::eq(get(table, rel::kOid), get(relation, rel::kOid))) {
      ex_fail(ctx, "42P16",
              "composite type " + text_of(get(relation, rel::kName)) + " cannot be made a member of itself");
      return true;
    }
    for (const Value& c : list_items(table, rel::kColumns)) {
      if (!bool_at(c, column::kDropped)) pending.push_back(get(c, column::kType));
    }
  }
  return false;
}

// Whether the new column gives the stored rows a value other than null, or
// a domain whose rules they must pass: values of the table's row type
// stored elsewhere cannot take it. NOT NULL and CHECK alone only test the
// table's own rows.
bool fills_rows(const Value& ctx, const Value& def, const Value& column, const Value& sequences) {
  if (!record_items(sequences).empty()) return true;
  for (const Value& c : record_items(cd::constraints(def))) {
    const Value& tag = get(c, tree::kTagSlot);
    if (is_text(tag, "identity")) return true;
  }
  if (int_at(column, column::kDomain) > 0) {
    Value domain = f_mv_type_by_oid(ctx, get(column, column::kDomain));
    if (domain.is_null()) return false;
    const Value& fields = get(domain, type::kFields);
    if (rt::truth(get(fields, domain::kNotNull)) || !get(fields, domain::kDefault).is_null() ||
        !record_items(get(fields, domain::kChecks)).empty()) {
      return true;
    }
  }
  if (get(column, column::kDefault).is_null()) return false;
  Value bound = f_dm_bind_default(ctx, column);
  if (bound.is_null()) return false;
  return !(is_text(get(bound, tree::kTagSlot), bound::const_node::kTag) && bound::const_node::value(bound).is_null());
}

bool any_live(const Value& ctx, const Value& relation) {
  const rt::ValueList& rows = list_items(relation, rel::kRows);
  return std::any_of(rows.begin(), rows.end(), [&](const Value& v) { return is_live(ctx, v); });
}

// Whether the stored rows' value of a new column is null: no default, or
// one that is the null constant.
bool gives_null(const Value& fill) {
  return fill.is_null() ||
         (is_text(get(fill, tree::kTagSlot), bound::const_node::kTag) && bound::const_node::value(fill).is_null());
}

// The constraints written on a new column, each added and checked against
// the rows.
Value add_definitions(const Value& ctx, const Value& relation, const Value& definitions) {
  Value rte = rte_of(relation);
  for (const Value& d : record_items(definitions)) {
    if (!f_dm_constraint_name_free(ctx, relation, d, false) || f_dm_add_validated(ctx, relation, rte, d).is_null()) {
      return Value();
    }
  }
  return relation;
}

Value add_column(const Value& ctx, const Value& relation, const Value& action) {
  const Value& def = acol::column(action);
  const Value& name = cd::name(def);
  std::string table = text_of(get(relation, rel::kName));
  if (f_dm_column_index(relation, name) >= 0) {
    std::string message = "column " + quoted(name) + " of relation \"" + table + "\" already exists";
    if (rt::truth(acol::if_not_exists(action))) {
      ex_notice(ctx, "NOTICE", "42701", message + ", skipping");
    } else {
      f_ex_fail(ctx, T("42701"), T(message), cd::position(def));
    }
    return Value();
  }
  Value sequences = Value::list(), definitions = Value::list();
  if (!f_dm_build_column(ctx, get(relation, rel::kName), relation, def, sequences, definitions)) return Value();
  Value user = f_dm_row_type_column(ctx, relation);
  if (!user.is_null()) {
    const Value& added = column_at(relation, static_cast<int64_t>(list_items(relation, rel::kColumns).size()) - 1);
    if (fills_rows(ctx, def, added, sequences)) {
      ex_fail(ctx, "0A000",
              "cannot alter table \"" + table + "\" because column " + quoted(user) + " uses its row type");
      return Value();
    }
    if (f_ex_failed(ctx)) return Value();
  }
  for (const Value& s : record_items(sequences)) list_items(get(ctx, ctx::kDatabase), db::kSequences).push_back(s);
  int64_t number = static_cast<int64_t>(list_items(relation, rel::kColumns).size()) - 1;
  const Value& column = column_at(relation, number);
  if (member_of_itself(ctx, relation, get(column, column::kType))) return Value();
  Value serial = record_items(sequences).empty() ? drawn_sequence(ctx, column) : record_items(sequences).front();
  // Stored rows take the column's default, else its domain's, and a
  // domain column's value passes the domain's rules, null included.
  Value fill;
  if (serial.is_null() && (!get(column, column::kDefault).is_null() || int_at(column, column::kDomain) > 0)) {
    if (f_dm_refuse_subquery(ctx, get(column, column::kDefault), "DEFAULT expression")) return Value();
    fill = f_dm_bind_default(ctx, column);
    if (fill.is_null()) return Value();
  }
  Value env = f_ex_env(Value::list(), Value(), Value());
  bool not_null = bool_at(column, column::kNotNull);
  if (serial.is_null() && gives_null(fill)) {
    // The stored rows stay as they are: a version narrower than the
    // columns reads null past its end.
    if (not_null) {
      for (const Value& v : list_items(relation, rel::kRows)) {
        if (!is_live(ctx, v)) continue;
        ex_fail(ctx, "23502", "column " + quoted(name) + " of relation \"" + table + "\" contains null values");
        return Value();
      }
    }
    return add_definitions(ctx, relation, definitions);
  }
  if (serial.is_null() && int_at(column, column::kDomain) <= 0 && f_ex_immutable(ctx, fill)) {
    // A constant default is computed once and kept as the column's missing
    // value, which the stored rows read as theirs: where a live row takes
    // it, and for a partitioned table, whose partitions' rows are read under
    // its columns (a partition with live rows fails for them itself).
    const bool rows = any_live(ctx, relation);
    if (!rows && !f_dm_is_partitioned(relation)) return add_definitions(ctx, relation, definitions);
    Value value = f_ex_eval(ctx, fill, env);
    if (f_ex_failed(ctx)) {
      if (rows) return Value();
      f_ex_clear(ctx);
      return add_definitions(ctx, relation, definitions);
    }
    if (value.is_null() && not_null && rows) {
      ex_fail(ctx, "23502", "column " + quoted(name) + " of relation \"" + table + "\" contains null values");
      return Value();
    }
    f_dm_put_late_slot(column, column::kMissing, value);
    return add_definitions(ctx, relation, definitions);
  }
  f_dm_own_rows(ctx, relation);
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& v : list_items(relation, rel::kRows)) {
    probes.spend();
    Value value;
    if (is_live(ctx, v)) {
      if (!serial.is_null()) {
        value = draw(serial);
      } else if (!fill.is_null()) {
        value = f_ex_eval(ctx, fill, env);
        if (f_ex_failed(ctx)) return Value();
      }
      if (value.is_null() && not_null) {
        ex_fail(ctx, "23502", "column " + quoted(name) + " of relation \"" + table + "\" contains null values");
        return Value();
      }
    }
    put(v, kRowFirstValue + static_cast<size_t>(number), value);
  }
  return add_definitions(ctx, relation, definitions);
}

Value drop_column(const Value& ctx, const Value& relation, int64_t n, bool cascade) {
  const Value& column = column_at(relation, n);
  if (!settle_dependents(ctx, relation, n, cascade, "drop")) return Value();
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!alive(c)) continue;
    bool uses = contains(get(c, cons::kColumns), n);
    if (!uses && (is_kind(c, "c") || is_kind(c, "i")) && get(c, cons::kCheck).is_list()) {
      uses = names_column(relation, get(c, cons::kCheck), n);
    }
    if (!uses && is_kind(c, "f") && rt::eq(get(get(c, cons::kReferences), fk_ref::kTable), get(relation, rel::kOid))) {
      uses = contains(get(get(c, cons::kReferences), fk_ref::kColumns), n);
    }
    if (uses) stamp_ended(ctx, c, cons::kStamps);
  }
  Value owned = f_dm_owned_sequence(column);
  if (!owned.is_null()) {
    Value sequence = f_mv_find_sequence(ctx, owned);
    if (!sequence.is_null()) stamp_ended(ctx, sequence, seq::kStamps);
  }
  put(column, column::kDropped, Value::boolean(true));
  put(column, column::kName, T("........pg.dropped." + std::to_string(n + 1) + "........"));
  put(column, column::kNotNull, Value::boolean(false));
  put(column, column::kDefault, Value());
  f_dm_put_late_slot(column, column::kDefaultText, Value());
  f_dm_own_rows(ctx, relation);
  for (const Value& v : list_items(relation, rel::kRows)) put(v, kRowFirstValue + static_cast<size_t>(n), Value());
  return f_dm_rebuild_keys(ctx, relation);
}

// An identity column's default and NOT NULL belong to its identity: 42601.
bool refused_on_identity(const Value& ctx, const Value& relation, const Value& column, bool dropping_default) {
  if (!f_ca_identity(column).is_text()) return false;
  std::string message =
      "column " + quoted(get(column, column::kName)) + " of relation " + quoted(get(relation, rel::kName)) +
      " is an identity column";
  f_ex_fail_full(ctx, T("42601"), T(message), num(0), Value(),
                 dropping_default ? T("Use ALTER TABLE ... ALTER COLUMN ... DROP IDENTITY instead.") : Value());
  return true;
}

Value set_default(const Value& ctx, const Value& relation, int64_t n, const Value& action) {
  const Value& column = column_at(relation, n);
  const Value& expression = sd::expression(action);
  if (refused_on_identity(ctx, relation, column, expression.is_null())) return Value();
  if (!expression.is_null()) {
    if (f_dm_refuse_subquery(ctx, expression, "DEFAULT expression")) return Value();
    Value scratch = Value::list({get(column, column::kName), get(column, column::kType), get(column, column::kTypmod),
                                 Value::boolean(false), expression, Value::boolean(false), get(column, column::kDomain)});
    if (f_dm_bind_default(ctx, scratch).is_null()) return Value();
  }
  put(column, column::kDefault, expression);
  f_dm_put_late_slot(column, column::kDefaultText, expression.is_null() ? Value() : late_slot(action, sd::kSource));
  return relation;
}

// The engine keeps no column statistics: SET STATISTICS checks its column
// and target and changes nothing.
Value set_statistics(const Value& ctx, const Value& relation, const Value& action) {
  const Value& target = ss::target(action);
  if (rt::compare_integers(target, num(-1)) < 0) {
    ex_fail(ctx, "22023", "statistics target " + rt::integer_text(target) + " is too low");
    return Value();
  }
  if (rt::compare_integers(target, num(10000)) > 0) {
    ex_notice(ctx, "WARNING", "22023", "lowering statistics target to 10000");
  }
  return relation;
}

Value set_notnull(const Value& ctx, const Value& relation, int64_t n, bool set) {
  const Value& column = column_at(relation, n);
  std::string name = text_of(get(column, column::kName));
  if (!set && refused_on_identity(ctx, relation, column, false)) return Value();
  if (set) {
    Value live = f_dm_live_versions(ctx, relation);
    rt::Budget probes = rt::Budget::unbounded();
    for (const Value& v : record_items(live)) {
      probes.spend();
      if (!f_mv_column_value(relation, f_mv_values(v), static_cast<size_t>(n)).is_null()) continue;
      ex_fail(ctx, "23502",
              "column \"" + name + "\" of relation " + quoted(get(relation, rel::kName)) + " contains null values");
      return Value();
    }
    release_probing(live);
  } else {
    for (const Value& c : list_items(relation, rel::kConstraints)) {
      if (alive(c) && is_kind(c, "p") && contains(get(c, cons::kColumns), n)) {
        ex_fail(ctx, "42P16", "column \"" + name + "\" is in a primary key");
        return Value();
      }
    }
  }
  put(column, column::kNotNull, Value::boolean(set));
  return relation;
}

// The conversion of ALTER COLUMN TYPE, bound over the relation, or null.
Value conversion(const Value& ctx, const Value& relation, int64_t n, const Value& column, const Value& action) {
  Value rte = rte_of(relation);
  const Value& using_ = act::using_(action);
  int64_t position = int_of(act::position(action));
  if (using_.is_null()) {
    Value node = f_dm_assign(ctx, f_ex_var(rte, 0, n, 0), column, position);
    if (!node.is_null()) return node;
    f_ex_clear(ctx);
    std::string name = text_of(get(column_at(relation, n), column::kName));
    std::string type = text_of(f_ty_display(get(column, column::kType), get(column, column::kTypmod)));
    f_ex_fail_full(ctx, T("42804"), T("column \"" + name + "\" cannot be cast automatically to type " + type),
                   num(position), Value(), T("You might need to specify \"USING " + name + "::" + type + "\"."));
    return Value();
  }
  Value scope = f_ex_scope(Value::list({rte}), Value(), T("transform expressions"), get(ctx, ctx::kParamTypes));
  Value node = f_ex_bind(ctx, scope, using_);
  if (node.is_null()) return Value();
  return f_dm_assign(ctx, node, column, f_ex_pos(using_));
}

// The position of column n in a key's column list, or -1.
int64_t key_position(const Value& columns, int64_t n) {
  const rt::ValueList& items = record_items(columns);
  for (size_t i = 0; i < items.size(); ++i) {
    if (int_of(items[i]) == n) return int64_t(i);
  }
  return -1;
}

// Every foreign key through column n, on either side, must still compare
// once the column takes the new type.
bool keys_fit_new_type(const Value& ctx, const Value& relation, int64_t n, int64_t type) {
  const Value& oid = get(relation, rel::kOid);
  auto type_in = [&](const Value& table, int64_t k) {
    return rt::eq(get(table, rel::kOid), oid) && k == n ? type : int_at(column_at(table, k), column::kType);
  };
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!alive(c) || !is_kind(c, "f")) continue;
    int64_t i = key_position(get(c, cons::kColumns), n);
    if (i < 0) continue;
    const Value& reference = get(c, cons::kReferences);
    const Value& referenced = get(reference, fk_ref::kTable);
    Value target = rt::eq(referenced, oid) ? relation : f_mv_table_by_oid(ctx, referenced);
    if (target.is_null()) continue;
    int64_t k = int_of(rt::item_at(get(reference, fk_ref::kColumns), size_t(i)));
    if (!f_dm_key_types_fit(ctx, get(c, cons::kName), column_at(relation, n), type, column_at(target, k),
                            type_in(target, k))) {
      return false;
    }
  }
  Value referencing = f_dm_referencing(ctx, relation);
  for (const Value& pair : record_items(referencing)) {
    const Value& child = rt::item_at(pair, ref_pair::kChild);
    const Value& fk = rt::item_at(pair, ref_pair::kKey);
    int64_t i = key_position(get(get(fk, cons::kReferences), fk_ref::kColumns), n);
    if (i < 0 || !alive(fk)) continue;
    int64_t k = int_of(rt::item_at(get(fk, cons::kColumns), size_t(i)));
    if (!f_dm_key_types_fit(ctx, get(fk, cons::kName), column_at(child, k), type_in(child, k), column_at(relation, n),
                            type)) {
      return false;
    }
  }
  return true;
}

// The version a USING expression reads: the table as the statement found
// it, so that every action of one ALTER TABLE converts the old values (the
// columns it swaps, alters or drops beside), when column n was there then
// and the rows are still the same versions; else the table as it is now.
const Value& reading_version(const Value& relation, const Value& before, int64_t n) {
  if (before.is_null()) return relation;
  const rt::ValueList& then = list_items(before, rel::kColumns);
  if (n >= int64_t(then.size()) || bool_at(then[size_t(n)], column::kDropped)) return relation;
  if (list_items(before, rel::kRows).size() != list_items(relation, rel::kRows).size()) return relation;
  return before;
}

Value alter_type(const Value& ctx, const Value& relation, int64_t n, const Value& action, const Value& before) {
  const Value& type_name = act::type(action);
  Value resolved = f_ex_resolve_type(ctx, type_name);
  if (f_ex_failed(ctx)) return Value();
  if (!rt::truth(get(resolved, conversion_slot::kOk))) {
    f_ex_fail_pair(ctx, get(resolved, conversion_slot::kError), get(type_name, type_name_slot::kPosition));
    return Value();
  }
  const Value& old = column_at(relation, n);
  // Stored values of the row type hold the column in its old type.
  Value user = f_dm_row_type_column(ctx, relation);
  if (!user.is_null()) {
    ex_fail(ctx, "0A000", "cannot alter table " + quoted(get(relation, rel::kName)) + " because column " +
                              quoted(user) + " uses its row type");
    return Value();
  }
  // A view or materialized view naming the column keeps its type: the
  // first one made stands in the way, as PostgreSQL reports it.
  Value views = views_naming(ctx, relation, n);
  if (!record_items(views).empty()) {
    const Value& first = record_items(views).front();
    f_ex_fail_full(ctx, T("0A000"), T("cannot alter type of a column used by a view or rule"), Value(),
                   T("rule _RETURN on " + view_noun(first) + " " + text_of(get(first, rel::kName)) +
                     " depends on column \"" + text_of(get(old, column::kName)) + "\""),
                   Value());
    return Value();
  }
  Value column = f_dm_new_column(ctx, get(old, column::kName), get(resolved, conversion_slot::kValue));
  if (column.is_null() || member_of_itself(ctx, relation, get(column, column::kType))) return Value();
  if (!keys_fit_new_type(ctx, relation, n, int_at(column, column::kType))) return Value();
  const Value& source = reading_version(relation, before, n);
  Value convert = conversion(ctx, source, n, column, action);
  if (convert.is_null()) return Value();
  std::vector<Value> results;
  const rt::ValueList& rows = list_items(relation, rel::kRows);
  const rt::ValueList& read = list_items(source, rel::kRows);
  results.reserve(rows.size());
  // A USING expression may turn a value into null: a NOT NULL column keeps
  // its rule through the rewrite.
  bool not_null = bool_at(old, column::kNotNull);
  rt::Budget probes = rt::Budget::unbounded();
  for (size_t i = 0; i < rows.size(); ++i) {
    probes.spend();
    const Value& v = rows[i];
    Value value;
    if (is_live(ctx, v)) {
      value = f_ex_eval(ctx, convert, f_ex_env(Value::list({read[i]}), Value(), Value()));
      if (f_ex_failed(ctx)) return Value();
      if (value.is_null() && not_null) {
        ex_fail(ctx, "23502", "column " + quoted(get(old, column::kName)) + " of relation " +
                                  quoted(get(relation, rel::kName)) + " contains null values");
        return Value();
      }
    }
    results.push_back(value);
  }
  f_dm_own_rows(ctx, relation);
  const rt::ValueList& owned = list_items(relation, rel::kRows);
  for (size_t i = 0; i < owned.size(); ++i) {
    probes.spend();
    put(owned[i], kRowFirstValue + static_cast<size_t>(n), results[i]);
  }
  put(old, column::kType, get(column, column::kType));
  put(old, column::kTypmod, get(column, column::kTypmod));
  put(old, column::kDomain, get(column, column::kDomain));
  if (f_dm_rebuild_keys(ctx, relation).is_null()) return Value();
  if (!get(old, column::kDefault).is_null() && f_dm_bind_default(ctx, old).is_null()) return Value();
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!alive(c) || !(is_kind(c, "c") || contains(get(c, cons::kColumns), n))) continue;
    if (!f_dm_validate_constraint(ctx, relation, c)) return Value();
  }
  return relation;
}

// The foreign keys of other tables that rest on a key: 2BP01 naming every
// one without CASCADE; with CASCADE each ends, under one notice.
bool key_dependents(const Value& ctx, const Value& relation, const Value& key, bool cascade) {
  std::vector<std::string> lines;
  std::vector<Value> ended;
  const Value& columns = get(key, cons::kColumns);
  Value referencing = f_dm_referencing(ctx, relation);
  for (const Value& pair : record_items(referencing)) {
    const Value& from = rt::item_at(pair, ref_pair::kChild);
    const Value& fk = rt::item_at(pair, ref_pair::kKey);
    if (rt::eq(get(fk, cons::kOid), get(key, cons::kOid)) || !alive(fk)) continue;
    const Value& keys = get(get(fk, cons::kReferences), fk_ref::kColumns);
    if (record_items(keys).size() != record_items(columns).size()) continue;
    bool same = true;
    for (const Value& k : record_items(keys)) same = same && contains(columns, int_of(k));
    if (!same) continue;
    lines.push_back("constraint " + text_of(get(fk, cons::kName)) + " on table " + text_of(get(from, rel::kName)));
    ended.push_back(fk);
  }
  if (lines.empty()) return true;
  std::string name = text_of(get(key, cons::kName));
  if (!cascade) {
    std::string detail;
    for (const std::string& l : lines) detail += (detail.empty() ? "" : "\n") + l + " depends on index " + name;
    f_ex_fail_full(ctx, T("2BP01"),
                   T("cannot drop constraint " + name + " on table " + text_of(get(relation, rel::kName)) +
                     " because other objects depend on it"),
                   num(0), T(detail), T("Use DROP ... CASCADE to drop the dependent objects too."));
    return false;
  }
  cascade_notice(ctx, lines);
  for (const Value& fk : ended) stamp_ended(ctx, fk, cons::kStamps);
  return true;
}

// DROP CONSTRAINT: the named constraint ends, with the foreign keys of other
// tables that rest on a key it is (2BP01 unless CASCADE).
Value drop_constraint(const Value& ctx, const Value& relation, const Value& action) {
  const Value& name = dc::name(action);
  std::string table = text_of(get(relation, rel::kName));
  Value found;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (alive(c) && !is_kind(c, "i") && rt::eq(get(c, cons::kName), name)) found = c;
  }
  if (found.is_null()) {
    std::string message = "constraint " + quoted(name) + " of relation \"" + table + "\" does not exist";
    if (rt::truth(dc::if_exists(action))) {
      ex_notice(ctx, "NOTICE", "00000", message + ", skipping");
    } else {
      ex_fail(ctx, "42704", message);
    }
    return Value();
  }
  if ((is_kind(found, "p") || is_kind(found, "u")) && !key_dependents(ctx, relation, found, rt::truth(dc::cascade(action)))) {
    return Value();
  }
  stamp_ended(ctx, found, cons::kStamps);
  return relation;
}

// The name PostgreSQL gives the first internal trigger of a table's
// foreign keys (its referencing side checks, its referenced side acts),
// numbered as it numbers them after the key's constraint OID; "" when the
// table has no key of either side.
std::string key_trigger_name(const Value& ctx, const Value& relation) {
  int64_t first = 0;
  std::string name;
  auto take = [&](const Value& constraint, const char* side, int64_t after) {
    int64_t oid = int_of(get(constraint, cons::kOid)) + after;
    if (first != 0 && oid >= first) return;
    first = oid;
    name = std::string("RI_ConstraintTrigger_") + side + "_" + std::to_string(oid);
  };
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (alive(c) && is_kind(c, "f")) take(c, "c", 3);
  }
  Value referencing = f_dm_referencing(ctx, relation);
  for (const Value& key : record_items(referencing)) take(get(key, referencing_key::kConstraint), "a", 1);
  return name;
}

// ALL also turns the table's foreign key triggers off or on, which only a
// superuser may.
bool set_key_triggers(const Value& ctx, const Value& relation, bool enable) {
  std::string internal = key_trigger_name(ctx, relation);
  if (!internal.empty() && !f_ro_is_super(ctx, f_ro_current(ctx))) {
    ex_fail(ctx, "42501", "permission denied: \"" + internal + "\" is a system trigger");
    return false;
  }
  rt::ValueList& slots = record_items(relation);
  while (slots.size() <= rel::kKeyTriggers) slots.push_back(Value());
  slots[rel::kKeyTriggers] = enable ? Value() : T("D");
  return true;
}

// ENABLE or DISABLE TRIGGER name | ALL | USER: a new version of each
// trigger named and of its clones on the partitions below. ALL also takes
// the foreign keys' checks and actions, PostgreSQL's internal triggers.
Value enable_triggers(const Value& ctx, const Value& relation, const Value& action) {
  namespace te = tree::trigger_enable;
  namespace ts = trigger_slot;
  const Value& which = te::trigger(action);
  bool every = rt::eq(which, T("all")) || rt::eq(which, T("user"));
  if (rt::eq(which, T("all")) && !set_key_triggers(ctx, relation, rt::truth(te::enable(action)))) return Value();
  Value state = T(rt::truth(te::enable(action)) ? "O" : "D");
  const Value& database = get(ctx, ctx::kDatabase);
  std::vector<Value> work, chosen;
  for (const Value& t : list_items(database, db::kTriggers)) {
    if (!rt::eq(get(t, ts::kTable), get(relation, rel::kOid)) || !stamped_visible(ctx, t, trigger::kStamps)) continue;
    if (every || rt::eq(get(t, ts::kName), which)) work.push_back(t);
  }
  if (work.empty() && !every) {
    ex_fail(ctx, "42704", "trigger " + quoted(which) + " for table " + quoted(get(relation, rel::kName)) +
                              " does not exist");
    return Value();
  }
  rt::Budget budget(limits::kCatalogueSteps, "catalogue walk too long");
  while (!work.empty()) {
    Value t = work.back();
    work.pop_back();
    chosen.push_back(t);
    for (const Value& c : list_items(database, db::kTriggers)) {
      budget.spend();
      if (rt::eq(get(c, ts::kParent), get(t, ts::kOid)) && stamped_visible(ctx, c, trigger::kStamps)) work.push_back(c);
    }
  }
  const Value& session = get(ctx, ctx::kSession);
  for (const Value& t : chosen) {
    if (rt::eq(get(t, ts::kEnabled), state)) continue;
    Value next = Value::list(rt::ValueList(record_items(t)));
    put(next, ts::kEnabled, state);
    put(next, ts::kWhenCache, Value());
    put(next, ts::kXmin, f_mv_write_xid(ctx));
    put(next, ts::kCmin, get(session, sess::kCommand));
    put(next, ts::kXmax, num(0));
    put(next, ts::kCmax, num(0));
    stamp_ended(ctx, t, trigger::kStamps);
    list_items(database, db::kTriggers).push_back(next);
  }
  return relation;
}

// The constraint that DROP CONSTRAINT would end, or null.
Value constraint_named(const Value& relation, const Value& name) {
  Value found;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (alive(c) && !is_kind(c, "i") && rt::eq(get(c, cons::kName), name)) found = c;
  }
  return found;
}

// Whether a constraint of a partition is one its parent gave it: a key of
// the same kind over the same columns, a check or foreign key of the same
// name.
bool inherited_constraint(const Value& ctx, const Value& partition, const Value& name) {
  Value c = constraint_named(partition, name);
  Value parent = f_dm_partition_parent(ctx, partition);
  if (c.is_null() || parent.is_null()) return false;
  bool key = is_kind(c, "p") || is_kind(c, "u");
  Value theirs = f_dm_cons(ctx, parent);
  for (const Value& d : record_items(theirs)) {
    if (!is_kind(d, rt::r_text(get(c, cons::kKind)).text_view())) continue;
    if (key ? f_ca_same_key(c, d) : rt::eq(get(c, cons::kName), get(d, cons::kName))) return true;
  }
  return false;
}

// SET or RESET of the table's storage parameters; a partitioned table's
// partitions keep their own.
Value set_options(const Value& ctx, const Value& relation, const Value& action) {
  namespace so = tree::set_options;
  Value options = f_dm_storage_options(ctx, late_slot(relation, rel::kOptions), so::options(action),
                                       f_dm_is_partitioned(relation) ? "partitioned" : "heap",
                                       tag_of(action) == so::kTagResetOptions);
  if (f_ex_failed(ctx)) return Value();
  f_dm_put_late_slot(relation, rel::kOptions, options);
  return relation;
}

// A partition has its parent's columns and constraints: changed through the
// parent only (alone: not repeating the parent's statement).
bool refused_on_partition(const Value& ctx, const Value& relation, const Value& action) {
  std::string_view tag = tag_of(action);
  if (tag == acol::kTag) {
    ex_fail(ctx, "42809", "cannot add column to a partition");
    return true;
  }
  if (tag == dc::kTagDropConstraint && inherited_constraint(ctx, relation, dc::name(action))) {
    ex_fail(ctx, "42P16", "cannot drop inherited constraint " + quoted(dc::name(action)) + " of relation " +
                              quoted(get(relation, rel::kName)));
    return true;
  }
  if ((tag == dc::kTagDropColumn || tag == act::kTag) &&
      f_dm_column_index(relation, rt::item_at(action, tree::set_default::kColumn)) >= 0) {
    ex_fail(ctx, "42P16", std::string(tag == act::kTag ? "cannot alter" : "cannot drop") + " inherited column " +
                              quoted(rt::item_at(action, tree::set_default::kColumn)));
    return true;
  }
  return false;
}

Value alter_action(const Value& ctx, const Value& relation, const Value& action, bool alone,
                   const Value& before = Value()) {
  std::string_view tag = tag_of(action);
  if (tag == tree::noop::kTag) return relation;
  if (alone && f_dm_is_partition(relation) && refused_on_partition(ctx, relation, action)) return Value();
  if (tag == acol::kTag) return add_column(ctx, relation, action);
  if (tag == ac::kTag) {
    Value d = f_dm_constraint_def(ctx, relation, ac::constraint(action), ac::position(action));
    if (d.is_null() || !f_dm_constraint_name_free(ctx, relation, d, false)) return Value();
    return f_dm_add_validated(ctx, relation, rte_of(relation), d);
  }
  if (tag == dc::kTagDropConstraint) return drop_constraint(ctx, relation, action);
  if (tag == tree::rls::kTag) return f_ro_set_rls(relation, tree::rls::action(action));
  if (tag == tree::trigger_enable::kTag) return enable_triggers(ctx, relation, action);
  if (tag == tree::set_options::kTagSetOptions || tag == tree::set_options::kTagResetOptions) {
    return set_options(ctx, relation, action);
  }
  if (tag != dc::kTagDropColumn && tag != sd::kTag && tag != sn::kTag && tag != act::kTag && tag != ss::kTag) {
    ex_fail(ctx, "0A000", "ALTER TABLE action " + std::string(tag) + " is not supported");
    return Value();
  }
  // Every column action names its column in the same slot.
  const Value& name = rt::item_at(action, tree::set_default::kColumn);
  int64_t n = f_dm_column_index(relation, name);
  if (n < 0) {
    std::string message =
        "column " + quoted(name) + " of relation " + quoted(get(relation, rel::kName)) + " does not exist";
    if (tag == dc::kTagDropColumn && rt::truth(dc::if_exists(action))) {
      ex_notice(ctx, "NOTICE", "00000", message + ", skipping");
    } else {
      f_ex_fail(ctx, T("42703"), T(message),
                tag == sd::kTag ? sd::position(action) : rt::item_at(action, record_items(action).size() - 1));
    }
    return Value();
  }
  // Routing reads the key columns of every row.
  if ((tag == dc::kTagDropColumn || tag == act::kTag) && f_dm_partition_key_column(relation, n)) {
    ex_fail(ctx, "42P16",
            std::string(tag == act::kTag ? "cannot alter" : "cannot drop") + " column " + quoted(name) +
                " because it is part of the partition key of relation " + quoted(get(relation, rel::kName)));
    return Value();
  }
  if (tag == dc::kTagDropColumn) return drop_column(ctx, relation, n, rt::truth(dc::cascade(action)));
  if (tag == ss::kTag) return set_statistics(ctx, relation, action);
  if (tag == sd::kTag) return set_default(ctx, relation, n, action);
  if (tag == sn::kTag) return set_notnull(ctx, relation, n, rt::truth(sn::set(action)));
  return alter_type(ctx, relation, n, action, before);
}

Value rename_column(const Value& ctx, const Value& relation, const Value& old_name, const Value& new_name) {
  int64_t n = f_dm_column_index(relation, old_name);
  if (n < 0) {
    ex_fail(ctx, "42703", "column " + quoted(old_name) + " does not exist");
    return Value();
  }
  if (!f_ex_system_column(new_name).is_null()) {
    ex_fail(ctx, "42701", "column name " + quoted(new_name) + " conflicts with a system column name");
    return Value();
  }
  if (f_dm_column_index(relation, new_name) >= 0) {
    ex_fail(ctx, "42701",
            "column " + quoted(new_name) + " of relation " + quoted(get(relation, rel::kName)) + " already exists");
    return Value();
  }
  if (!settle_dependents(ctx, relation, n, false, "rename")) return Value();
  put(column_at(relation, n), column::kName, new_name);
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if ((is_kind(c, "c") || is_kind(c, "i")) && get(c, cons::kCheck).is_list()) {
      Value renamed = f_dm_rename_ast(get(c, cons::kCheck), old_name, new_name);
      // The source text names the old column: it no longer stands for the tree.
      if (!rt::deep_equal(renamed, get(c, cons::kCheck))) f_dm_put_late_slot(c, cons::kCheckText, Value());
      put(c, cons::kCheck, renamed);
      put(c, cons::kBound, Value());
    }
  }
  for (const Value& c : list_items(relation, rel::kColumns)) {
    if (!get(c, column::kDefault).is_null()) {
      Value renamed = f_dm_rename_ast(get(c, column::kDefault), old_name, new_name);
      if (!rt::deep_equal(renamed, get(c, column::kDefault))) f_dm_put_late_slot(c, column::kDefaultText, Value());
      put(c, column::kDefault, renamed);
    }
  }
  return relation;
}

Value rename_constraint(const Value& ctx, const Value& relation, const Value& old_name, const Value& new_name) {
  bool found = false, taken = false;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!alive(c) || is_kind(c, "i")) continue;
    found = found || rt::eq(get(c, cons::kName), old_name);
    taken = taken || rt::eq(get(c, cons::kName), new_name);
  }
  if (found && taken) {
    ex_fail(ctx, "42710",
            "constraint " + quoted(new_name) + " for relation " + quoted(get(relation, rel::kName)) + " already exists");
    return Value();
  }
  bool matched = false;
  for (const Value& c : list_items(relation, rel::kConstraints)) {
    if (!alive(c) || is_kind(c, "i") || !rt::eq(get(c, cons::kName), old_name)) continue;
    if ((is_kind(c, "p") || is_kind(c, "u")) && !f_dm_name_free(ctx, f_dm_scoped_name(relation, new_name), false, 0)) {
      return Value();
    }
    put(c, cons::kName, new_name);
    matched = true;
  }
  if (!matched) {
    ex_fail(ctx, "42704",
            "constraint " + quoted(old_name) + " for table " + quoted(get(relation, rel::kName)) + " does not exist");
    return Value();
  }
  return relation;
}

}  // namespace

Value f_dm_rename_ast(const Value& tree, const Value& old_name, const Value& new_name) {
  if (!tree.is_list()) return tree;
  // Copies the tree on an explicit stack: each frame is [source, copy].
  Value root = Value::list();
  std::vector<std::pair<Value, Value>> stack{{tree, root}};
  rt::Budget budget(limits::kCatalogueSteps, "expression too large");
  while (!stack.empty()) {
    budget.spend();
    auto [source, copy] = stack.back();
    stack.pop_back();
    const rt::ValueList& items = source.items();
    bool column = items.size() == 4 && items[0].is_text() && items[0].text_view() == tree::col::kTag &&
                  rt::eq(items[2], old_name);
    for (size_t i = 0; i < items.size(); ++i) {
      if (column && i == 2) {
        copy.items().push_back(new_name);
      } else if (items[i].is_list()) {
        Value child = Value::list();
        copy.items().push_back(child);
        stack.push_back({items[i], child});
      } else {
        copy.items().push_back(items[i]);
      }
    }
  }
  return root;
}

namespace {

Value alter_statement(const Value& ctx, const Value& tree, bool alone);

// ADD COLUMN as the partitions repeat it: its unnamed CHECK and REFERENCES
// take the names the parent's just received (the records the action
// appended from `before` on, in the same order).
Value named_column_constraints(const Value& relation, const Value& action, size_t before) {
  namespace cc = tree::column_constraint;
  const rt::ValueList& all = list_items(relation, rel::kConstraints);
  auto nth_new = [&](std::string_view kind, size_t k) -> Value {
    for (size_t i = before; i < all.size(); ++i) {
      if (is_kind(all[i], kind) && k-- == 0) return get(all[i], cons::kName);
    }
    return Value();
  };
  const Value& def = acol::column(action);
  Value constraints = Value::list();
  size_t checks = 0, references = 0;
  for (const Value& c : record_items(cd::constraints(def))) {
    std::string_view tag = tag_of(c);
    bool check = tag == cc::kTagCheck, reference = tag == cc::kTagRef;
    Value name = check ? nth_new("c", checks++) : reference ? nth_new("f", references++) : Value();
    if (name.is_null() || !cc::name(c).is_null()) {
      constraints.items().push_back(c);
      continue;
    }
    Value named = Value::list(rt::ValueList(record_items(c)));
    put(named, cc::kName, name);
    constraints.items().push_back(named);
  }
  Value copy_def = Value::list(rt::ValueList(record_items(def)));
  put(copy_def, cd::kConstraints, constraints);
  Value copy = Value::list(rt::ValueList(record_items(action)));
  put(copy, acol::kColumn, copy_def);
  return copy;
}

// ADD COLUMN of a serial column as the partitions repeat it: a column of
// the serial's integer type whose default draws from the parent's sequence,
// so that the partitions' rows, the stored ones in partition order
// included, take the values of one sequence (a sequence per partition would
// give every partition the same values). The default does not own the
// sequence: the parent's column does.
Value serial_for_partitions(const Value& relation, const Value& action) {
  namespace cc = tree::column_constraint;
  const Value& def = acol::column(action);
  int64_t n = f_dm_column_index(relation, cd::name(def));
  if (n < 0) return action;
  const Value& column = column_at(relation, n);
  if (f_dm_owned_sequence(column).is_null()) return action;
  int64_t type = int_at(column, column::kType);
  Value type_name = Value::list(rt::ValueList(record_items(cd::type(def))));
  put(type_name, type_name_slot::kName, T(type == oid::kInt2 ? "int2" : type == oid::kInt8 ? "int8" : "int4"));
  Value drawn = Value::list(rt::ValueList(record_items(get(column, column::kDefault))));
  put(drawn, tree::func::kPosition, num(1));
  Value constraints = Value::list(rt::ValueList(record_items(cd::constraints(def))));
  constraints.items().push_back(Value::list({T(cc::kTagDefault), Value(), drawn}));
  constraints.items().push_back(Value::list({T(cc::kTagNotnull), Value()}));
  Value copy_def = Value::list(rt::ValueList(record_items(def)));
  put(copy_def, cd::kType, type_name);
  put(copy_def, cd::kConstraints, constraints);
  Value copy = Value::list(rt::ValueList(record_items(action)));
  put(copy, acol::kColumn, copy_def);
  return copy;
}

// An action as the partitions repeat it once the parent ran it. An unnamed
// CHECK or foreign key takes the name the parent's just received, so that
// parent and partitions agree; a key takes each partition's own generated
// name, as PostgreSQL names them.
Value for_partitions(const Value& relation, const Value& action, size_t before) {
  std::string_view tag = tag_of(action);
  if (tag == tree::rls::kTag || tag == tree::trigger_enable::kTag || tag == tree::set_options::kTagSetOptions ||
      tag == tree::set_options::kTagResetOptions) {
    return Value();
  }
  if (tag == acol::kTag) return serial_for_partitions(relation, named_column_constraints(relation, action, before));
  if (tag != ac::kTag) return action;
  namespace tc = tree::table_constraint;
  Value constraint = Value::list(rt::ValueList(record_items(ac::constraint(action))));
  std::string_view kind = rt::r_text(tc::kind(constraint)).text_view();
  if (kind == "pkey" || kind == "unique") {
    put(constraint, tc::kName, Value());
  } else if (tc::name(constraint).is_null() && list_items(relation, rel::kConstraints).size() > before) {
    put(constraint, tc::kName, get(list_items(relation, rel::kConstraints).back(), cons::kName));
  }
  Value copy = Value::list(rt::ValueList(record_items(action)));
  put(copy, ac::kConstraint, constraint);
  return copy;
}

// DROP CONSTRAINT as one partition repeats it: a key by the partition's key
// over the same columns, anything else by name; null when the partition has
// no such constraint.
Value drop_for(const Value& partition, const Value& action, const Value& dropped) {
  Value target;
  if (is_kind(dropped, "p") || is_kind(dropped, "u")) {
    for (const Value& c : list_items(partition, rel::kConstraints)) {
      if (alive(c) && (is_kind(c, "p") || is_kind(c, "u")) && f_ca_same_key(c, dropped)) target = c;
    }
  } else {
    target = constraint_named(partition, dc::name(action));
  }
  if (target.is_null()) return Value();
  Value copy = Value::list(rt::ValueList(record_items(action)));
  put(copy, dc::kName, get(target, cons::kName));
  return copy;
}

// One action the partitions repeat, with the constraint it ended on the parent.
struct Repeated {
  Value action, dropped;
};

// The statement repeated on every partition, one level deep (partitions
// are never partitioned), stopping at the first error.
void repeat_on_partitions(const Value& ctx, const Value& tree, const Value& parent,
                          const std::vector<Repeated>& actions) {
  Value parts = f_dm_partitions(ctx, parent);
  for (const Value& part : record_items(parts)) {
    Value copy = Value::list(rt::ValueList(record_items(tree)));
    put(copy, at::kName, get(part, rel::kName));
    if (tag_of(tree) == at::kTag) {
      Value list = Value::list();
      for (const Repeated& r : actions) {
        Value a = r.dropped.is_null() ? r.action : drop_for(part, r.action, r.dropped);
        if (!a.is_null()) list.items().push_back(a);
      }
      if (record_items(list).empty()) continue;
      put(copy, at::kActions, list);
    }
    alter_statement(ctx, copy, false);
    if (f_ex_failed(ctx)) return;
  }
}

}  // namespace

Value f_dm_alter_table(const Value& ctx, const Value& tree) {
  // Pauses come only while the actions run over the table's new version
  // (alter_statement), which no other session sees before the commit.
  rt::PauseHold hold;
  return alter_statement(ctx, tree, true);
}

namespace {

// A foreign key of a partitioned table holds for every partition's rows, so
// it cannot be added to the partitioned table alone.
bool only_refused(const Value& ctx, const Value& relation, const Value& action) {
  namespace tc = tree::table_constraint;
  if (tag_of(action) != ac::kTag || !f_dm_is_partitioned(relation)) return false;
  const Value& constraint = ac::constraint(action);
  std::string_view kind = rt::r_text(tc::kind(constraint)).text_view();
  if (kind == "pkey" || kind == "unique" || kind == "check") return false;
  Value referenced = f_mv_find_table(ctx, tree::reference::table(tc::reference(constraint)));
  if (referenced.is_null()) return false;
  ex_fail(ctx, "42809", "cannot use ONLY for foreign key on partitioned table " + quoted(get(relation, rel::kName)) +
                            " referencing relation " + quoted(get(referenced, rel::kName)));
  return true;
}

void fail_only(const Value& ctx, const std::string& message, bool hint) {
  f_ex_fail_full(ctx, T("42P16"), T(message), num(0), Value(), hint ? T("Do not specify the ONLY keyword.") : Value());
}

// ONLY on a partitioned table that has partitions: the actions that would
// leave the partitions' columns or CHECK and NOT NULL constraints other
// than the parent's are refused with 42P16 (a missing column or constraint
// is left to the action's own error). True after the error.
bool only_refused_with_partitions(const Value& ctx, const Value& relation, const Value& action) {
  std::string_view tag = tag_of(action);
  if (tag == acol::kTag) {
    if (f_dm_column_index(relation, cd::name(acol::column(action))) >= 0) return false;
    fail_only(ctx, "column must be added to child tables too", false);
    return true;
  }
  if (tag == ac::kTag) {
    if (rt::r_text(tree::table_constraint::kind(ac::constraint(action))).text_view() != "check") return false;
    fail_only(ctx, "constraint must be added to child tables too", false);
    return true;
  }
  if (tag == dc::kTagDropConstraint) {
    Value c = constraint_named(relation, dc::name(action));
    if (c.is_null() || !is_kind(c, "c")) return false;
    fail_only(ctx, "cannot remove constraint from only the partitioned table when partitions exist", true);
    return true;
  }
  if (tag != dc::kTagDropColumn && tag != act::kTag && tag != sn::kTag) return false;
  const Value& name = rt::item_at(action, tree::set_default::kColumn);
  int64_t n = f_dm_column_index(relation, name);
  if (n < 0) return false;
  if (tag == dc::kTagDropColumn) {
    fail_only(ctx, "cannot drop column from only the partitioned table when partitions exist", true);
  } else if (tag == act::kTag) {
    if (f_dm_partition_key_column(relation, n)) return false;
    fail_only(ctx, "type of inherited column " + quoted(name) + " must be changed in child tables too", false);
  } else if (!rt::truth(sn::set(action))) {
    fail_only(ctx, "cannot remove constraint from only the partitioned table when partitions exist", true);
  } else {
    // SET NOT NULL holds already where every partition's column is NOT NULL.
    Value parts = f_dm_partitions(ctx, relation);
    for (const Value& part : record_items(parts)) {
      int64_t k = f_dm_column_index(part, name);
      if (k < 0 || bool_at(column_at(part, k), column::kNotNull)) continue;
      f_ex_fail_full(ctx, T("42P16"), T("constraint must be added to child tables too"), num(0),
                     T("Column " + quoted(name) + " of relation " + quoted(get(part, rel::kName)) +
                       " is not already NOT NULL."),
                     T("Do not specify the ONLY keyword."));
      return true;
    }
    return false;
  }
  return true;
}

bool has_partitions(const Value& ctx, const Value& relation) {
  if (!f_dm_is_partitioned(relation)) return false;
  Value parts = f_dm_partitions(ctx, relation);
  return !record_items(parts).empty();
}

// RENAME with ONLY on a partitioned table that has partitions: a column
// always, a CHECK constraint (the partitions' copies keep its name) once it
// is found. True after the error.
bool only_rename_refused(const Value& ctx, const Value& relation, const Value& tree) {
  const Value& only = late_slot(tree, rc::kOnly);
  if (only.is_null() || !rt::truth(only) || !has_partitions(ctx, relation)) return false;
  if (tag_of(tree) == rc::kTagRenameColumn) {
    ex_fail(ctx, "42P16", "inherited column " + quoted(rc::old_name(tree)) + " must be renamed in child tables too");
    return true;
  }
  Value c = constraint_named(relation, rc::old_name(tree));
  if (c.is_null() || !is_kind(c, "c")) return false;
  ex_fail(ctx, "42P16", "inherited constraint " + quoted(rc::old_name(tree)) + " must be renamed in child tables too");
  return true;
}

Value alter_statement(const Value& ctx, const Value& tree, bool alone) {
  std::string_view tag = tag_of(tree);
  // The four forms share the slots of the table name and the IF EXISTS flag.
  const Value& name = rt::item_at(tree, at::kName);
  const Value& position = rt::item_at(tree, record_items(tree).size() - 1);
  Value done = Value::list({Value::list(), T("ALTER TABLE")});
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) {
    if (rt::truth(rt::item_at(tree, at::kIfExists))) {
      ex_notice(ctx, "NOTICE", "00000", "relation " + quoted(name) + " does not exist, skipping");
      return done;
    }
    ex_fail(ctx, "42P01", "relation " + quoted(name) + " does not exist");
    return Value();
  }
  if (tag == at::kTag && get(relation, rel::kView).is_list()) {
    ex_fail(ctx, "42809", quoted(name) + " is not a table, composite type, or foreign table");
    return Value();
  }
  if (!f_dm_relation_lock(ctx, relation, name, position)) return Value();
  f_dm_table_in_use(ctx, relation);
  if (!f_ex_waiting(ctx).is_null()) return Value();
  Value fresh = f_dm_clone_table(ctx, relation);
  std::vector<Repeated> repeated;
  bool only_over_partitions = alone && tag == at::kTag && rt::truth(at::only(tree)) && has_partitions(ctx, fresh);
  if (tag == rt_::kTag) {
    const Value& new_name = rt_::new_name(tree);
    if (f_dm_name_free(ctx, f_dm_scoped_name(fresh, new_name), false, int_of(position))) put(fresh, rel::kName, new_name);
  } else if (alone && (tag == rc::kTagRenameColumn || tag == rc::kTagRenameConstraint) &&
             only_rename_refused(ctx, fresh, tree)) {
    return Value();
  } else if (tag == rc::kTagRenameColumn) {
    if (alone && f_dm_is_partition(fresh) && f_dm_column_index(fresh, rc::old_name(tree)) >= 0) {
      ex_fail(ctx, "42P16", "cannot rename inherited column " + quoted(rc::old_name(tree)));
      return Value();
    }
    rename_column(ctx, fresh, rc::old_name(tree), rc::new_name(tree));
  } else if (tag == rc::kTagRenameConstraint) {
    rename_constraint(ctx, fresh, rc::old_name(tree), rc::new_name(tree));
  } else {
    // Each conversion reads the table as the statement found it, so a
    // column whose type one action changed takes no second conversion.
    std::vector<Value> retyped;
    rt::PauseLift lift;
    for (const Value& action : record_items(at::actions(tree))) {
      if (f_ex_failed(ctx)) break;
      bool retype = tag_of(action) == act::kTag;
      Value column = retype ? rt::item_at(action, tree::set_default::kColumn) : Value();
      int64_t n = retype ? f_dm_column_index(fresh, column) : -1;
      Value type_then = n >= 0 ? get(column_at(fresh, n), column::kType) : Value();
      if (n >= 0 && std::any_of(retyped.begin(), retyped.end(), [&](const Value& c) { return rt::eq(c, column); })) {
        ex_fail(ctx, "0A000", "cannot alter type of column " + quoted(column) + " twice");
        break;
      }
      if (alone && rt::truth(at::only(tree)) && only_refused(ctx, fresh, action)) break;
      if (only_over_partitions && only_refused_with_partitions(ctx, fresh, action)) break;
      Value dropped =
          tag_of(action) == dc::kTagDropConstraint ? constraint_named(fresh, dc::name(action)) : Value();
      // A null answer without an error is an IF [NOT] EXISTS skip: the
      // partitions skip it too, without a notice of their own.
      size_t before = list_items(fresh, rel::kConstraints).size();
      if (alter_action(ctx, fresh, action, alone, relation).is_null()) continue;
      if (n >= 0 && !rt::eq(get(column_at(fresh, n), column::kType), type_then)) retyped.push_back(column);
      Value again = for_partitions(fresh, action, before);
      if (!again.is_null()) repeated.push_back({again, dropped});
    }
  }
  if (f_ex_failed(ctx)) return Value();
  if (f_dm_is_partitioned(fresh) && (tag == rc::kTagRenameColumn || (tag == at::kTag && !repeated.empty()))) {
    repeat_on_partitions(ctx, tree, fresh, repeated);
  }
  return f_ex_failed(ctx) ? Value() : done;
}

}  // namespace

}  // namespace pg_library
