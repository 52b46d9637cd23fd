// Table and view triggers: CREATE and DROP TRIGGER over the database's
// trigger versions, the selection of the triggers a write fires, and their
// firing around the one row writer: BEFORE ROW and INSTEAD OF as each row is
// written, AFTER ROW queued in the statement context and fired once the last
// row is written, then AFTER STATEMENT with the transition tables. The
// referential actions of the statement's rows wait in the same queue and
// run in their turn, each writing its child's rows into the child's open
// transition rows.
//
// The trigger function itself runs in the procedural language, a stage
// above this one, through the re-entry f_pl_fire_frames (dml.h).
#include <algorithm>
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/dml/limits.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/generated/records.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ts = trigger_slot;
namespace ct = tree::create_trigger;

constexpr int64_t kTriggerType = 2279;

Value T(std::string_view s) { return Value::text(s); }
std::string str(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
bool is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

rt::Budget walk() { return rt::Budget(dml_limits::kTriggerSteps, "trigger walk budget exceeded"); }

[[gnu::always_inline]] inline const rt::ValueList& all_triggers(const Value& ctx) {
  return list_items(get(ctx, ctx::kDatabase), db::kTriggers);
}

bool visible(const Value& ctx, const Value& t) { return stamped_visible(ctx, t, trigger::kStamps); }

bool has_event(const Value& t, std::string_view event) {
  for (const Value& e : record_items(get(t, ts::kEvents))) {
    if (is(e, event)) return true;
  }
  return false;
}

void retire(const Value& ctx, const Value& t) { f_tg_end_version(ctx, t); }

std::string exists_message(const Value& name, const Value& relation) {
  return "trigger \"" + str(name) + "\" for relation \"" + str(get(relation, rel::kName)) + "\" already exists";
}

bool kind_ok(const Value& ctx, const Value& relation, const Value& tree) {
  std::string kind = str(f_dm_relkind(relation));
  std::string name = "\"" + str(get(relation, rel::kName)) + "\"";
  bool row = rt::truth(ct::row_level(tree));
  bool instead = is(ct::timing(tree), "i");
  bool truncate = false;
  for (const Value& e : record_items(ct::events(tree))) truncate = truncate || is(e, "t");
  auto fail = [&](std::string_view code, const std::string& message, std::string_view detail) {
    f_ex_fail_full(ctx, T(code), T(message), num(0), T(detail), Value());
    return false;
  };
  if (kind == "v") {
    if (row && !instead) return fail("42809", name + " is a view", "Views cannot have row-level BEFORE or AFTER triggers.");
    if (truncate) return fail("42809", name + " is a view", "Views cannot have TRUNCATE triggers.");
    // A view's statement writes no rows of its own to hold in a transition
    // table.
    if (!ct::transitions(tree).is_null()) {
      return fail("42809", name + " is a view", "Triggers on views cannot have transition tables.");
    }
  } else if (kind == "m") {
    return fail("42809", "relation " + name + " cannot have triggers",
                "This operation is not supported for materialized views.");
  } else if (instead) {
    return fail("42809", name + " is a table", "Tables cannot have INSTEAD OF triggers.");
  } else if (kind == "p" && row && !ct::transitions(tree).is_null()) {
    return fail("0A000", name + " is a partitioned table",
                "ROW triggers with transition tables are not supported on partitioned tables.");
  }
  if (row && truncate) {
    ex_fail(ctx, "0A000", "TRUNCATE FOR EACH ROW triggers are not supported");
    return false;
  }
  if (instead) {
    if (!row) ex_fail(ctx, "0A000", "INSTEAD OF triggers must be FOR EACH ROW");
    else if (!ct::condition(tree).is_null()) ex_fail(ctx, "0A000", "INSTEAD OF triggers cannot have WHEN conditions");
    else if (!ct::columns(tree).is_null()) ex_fail(ctx, "0A000", "INSTEAD OF triggers cannot have column lists");
    if (f_ex_failed(ctx)) return false;
  }
  return true;
}

// Whether a WHEN text names NEW or OLD: a word of either, unquoted.
// Whether the condition's text names the row word ("new" or "old"; empty
// for either).
bool names_a_row(const Value& text, std::string_view word = {}) {
  LexResult lexed = lex(text);
  for (size_t i = 0; i < lexed.tokens.size(); ++i) {
    const Token& t = lexed.tokens[i];
    if (t.kind != TokenKind::Word) continue;
    if (word.empty() ? is(t.value, "new") || is(t.value, "old") : is(t.value, word)) return true;
  }
  return false;
}

// Whether the condition's text reads a system column of NEW (NEW.ctid,
// NEW.tableoid, ...), which a BEFORE trigger's new row has not yet got.
bool names_new_system_column(const Value& text) {
  LexResult lexed = lex(text);
  const TokenList& tokens = lexed.tokens;
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Word || !is(tokens[i].value, "new")) continue;
    if (tokens[i + 1].kind != TokenKind::Op || !is(tokens[i + 1].value, ".")) continue;
    const Token& column = tokens[i + 2];
    if (column.kind != TokenKind::Word && column.kind != TokenKind::Ident) continue;
    for (std::string_view system : {"tableoid", "ctid", "xmin", "cmin", "xmax", "cmax"}) {
      if (is(column.value, system)) return true;
    }
  }
  return false;
}

// A row trigger's WHEN names only the rows its events have: no OLD for
// INSERT, no NEW for DELETE, and no system column of a BEFORE trigger's NEW.
bool condition_rows_ok(const Value& ctx, const Value& tree) {
  const Value& condition = ct::condition(tree);
  if (condition.is_null() || !rt::truth(ct::row_level(tree))) return true;
  if (is(ct::timing(tree), "b") && names_new_system_column(condition)) {
    ex_fail(ctx, "0A000", "BEFORE trigger's WHEN condition cannot reference NEW system columns");
    return false;
  }
  for (const Value& e : record_items(ct::events(tree))) {
    if (is(e, "i") && names_a_row(condition, "old")) {
      ex_fail(ctx, "42P17", "INSERT trigger's WHEN condition cannot reference OLD values");
      return false;
    }
    if (is(e, "d") && names_a_row(condition, "new")) {
      ex_fail(ctx, "42P17", "DELETE trigger's WHEN condition cannot reference NEW values");
      return false;
    }
  }
  return true;
}

bool is_partition(const Value& relation) {
  const Value& p = get(relation, rel::kPartition);
  return p.is_list() && is(get(p, image_partition::kForm), "child");
}

bool transition_ok(const Value& ctx, const Value& relation, const Value& tree) {
  const Value& names = ct::transitions(tree);
  if (names.is_null()) return true;
  const rt::ValueList& events = record_items(ct::events(tree));
  bool truncate = false, insert = false, del = false;
  for (const Value& e : events) {
    truncate = truncate || is(e, "t");
    insert = insert || is(e, "i");
    del = del || is(e, "d");
  }
  const Value& old_name = tree::transitions::old_table(names);
  const Value& new_name = tree::transitions::new_table(names);
  if (is_partition(relation) && rt::truth(ct::row_level(tree))) {
    ex_fail(ctx, "0A000", "ROW triggers with transition tables are not supported on partitions");
  } else if (!is(ct::timing(tree), "a")) {
    ex_fail(ctx, "42P17", "transition table name can only be specified for an AFTER trigger");
  } else if (truncate) {
    ex_fail(ctx, "0A000", "TRUNCATE triggers with transition tables are not supported");
  } else if (events.size() > 1) {
    ex_fail(ctx, "0A000", "transition tables cannot be specified for triggers with more than one event");
  } else if (!ct::columns(tree).is_null()) {
    ex_fail(ctx, "0A000", "transition tables cannot be specified for triggers with column lists");
  } else if (!old_name.is_null() && insert) {
    ex_fail(ctx, "42P17", "OLD TABLE can only be specified for a DELETE or UPDATE trigger");
  } else if (!new_name.is_null() && del) {
    ex_fail(ctx, "42P17", "NEW TABLE can only be specified for an INSERT or UPDATE trigger");
  } else if (!old_name.is_null() && rt::eq(old_name, new_name)) {
    ex_fail(ctx, "42P17", "OLD TABLE name and NEW TABLE name cannot be the same");
  }
  return !f_ex_failed(ctx);
}

// The trigger function: the last routine of that name taking no arguments,
// returning trigger, that the current role may execute.
Value trigger_function(const Value& ctx, const Value& name) {
  Value found;
  Value routines = f_mv_procs(ctx, name);
  for (const Value& p : record_items(routines)) {
    bool inputs = false;
    for (const Value& a : record_items(get(p, proc::kArgs))) {
      std::string_view mode = rt::r_text(erec::proc_param::mode(a)).text_view();
      inputs = inputs || mode == "i" || mode == "b" || mode == "v";
    }
    if (!inputs) found = p;
  }
  if (found.is_null()) {
    if (!f_tg_refuse_builtin(ctx, name, "trigger")) {
      ex_fail(ctx, "42883", "function " + str(name) + "() does not exist");
    }
    return Value();
  }
  if (int_of(get(found, proc::kReturns)) != kTriggerType) {
    ex_fail(ctx, "42P17", "function " + str(get(found, proc::kName)) + " must return type trigger");
    return Value();
  }
  // A role may only attach a function it may run itself: the function runs
  // on other roles' writes.
  if (!f_ro_check_function(ctx, found)) return Value();
  return found;
}

Value new_record(const Value& ctx, const Value& oid, const Value& table, const Value& tree, const Value& function,
                 const Value& constraint) {
  const Value& session = get(ctx, ctx::kSession);
  return Value::list({oid, ct::name(tree), table, get(function, proc::kOid), ct::timing(tree),
                      f_u_copy(ct::events(tree)), ct::columns(tree).is_null() ? Value() : f_u_copy(ct::columns(tree)),
                      Value::boolean(rt::truth(ct::row_level(tree))), ct::condition(tree), f_u_copy(ct::arguments(tree)),
                      T("O"), Value(), num(0), ct::transitions(tree), constraint, f_mv_write_xid(ctx),
                      get(session, sess::kCommand), num(0), num(0)});
}

// Copies a row-level trigger onto every partition below the table, depth
// first with an explicit stack, each clone naming the trigger it was copied
// from.
bool clone_into(const Value& ctx, const Value& table, const Value& parent) {
  std::vector<std::pair<Value, Value>> work{{table, parent}};
  rt::Budget budget = walk();
  while (!work.empty()) {
    auto [relation, source] = work.back();
    work.pop_back();
    Value parts = f_dm_partitions(ctx, relation);
    for (const Value& part : record_items(parts)) {
      budget.spend();
      Value clone = f_tg_clone_into(ctx, source, part);
      if (clone.is_null()) return false;
      work.emplace_back(part, clone);
    }
  }
  return true;
}

Value done(std::string_view tag) { return Value::list({Value::list(), T(tag)}); }

}  // namespace

// ---- Definitions ----------------------------------------------------------------------------

bool f_tg_refuse_builtin(const Value& ctx, const Value& name, std::string_view returns) {
  namespace bf = builtin_function_slot;
  Value builtins = f_ca_builtin_functions();
  for (const Value& f : rt::r_list(builtins).items()) {
    if (rt::eq(get(f, bf::kName), name) && rt::r_list(get(f, bf::kArgs)).items().empty()) {
      ex_fail(ctx, "42P17", "function " + str(name) + " must return type " + std::string(returns));
      return true;
    }
  }
  return false;
}

Value f_tg_find(const Value& ctx, const Value& table_oid, const Value& name) {
  rt::Budget budget = walk();
  for (const Value& t : all_triggers(ctx)) {
    budget.spend();
    if (rt::eq(get(t, ts::kTable), table_oid) && rt::eq(get(t, ts::kName), name) && visible(ctx, t)) return t;
  }
  return Value();
}

Value f_tg_create(const Value& ctx, const Value& tree) {
  Value relation = f_mv_find_table(ctx, ct::table(tree));
  if (relation.is_null()) {
    ex_fail(ctx, "42P01", "relation \"" + str(ct::table(tree)) + "\" does not exist");
    return Value();
  }
  if (!kind_ok(ctx, relation, tree) || !transition_ok(ctx, relation, tree)) return Value();
  if (!rt::truth(ct::row_level(tree)) && !ct::condition(tree).is_null() && names_a_row(ct::condition(tree))) {
    ex_fail(ctx, "42P17", "statement trigger's WHEN condition cannot reference column values");
    return Value();
  }
  if (!condition_rows_ok(ctx, tree)) return Value();
  Value function = trigger_function(ctx, ct::function(tree));
  if (function.is_null()) return Value();
  if (!ct::columns(tree).is_null()) {
    const rt::ValueList& columns = record_items(ct::columns(tree));
    for (size_t i = 0; i < columns.size(); ++i) {
      const Value& c = columns[i];
      if (f_dm_column_index(relation, c) < 0) {
        ex_fail(ctx, "42703",
                "column \"" + str(c) + "\" of relation \"" + str(get(relation, rel::kName)) + "\" does not exist");
        return Value();
      }
      for (size_t k = 0; k < i; ++k) {
        if (!rt::eq(columns[k], c)) continue;
        ex_fail(ctx, "42701", "column \"" + str(c) + "\" specified more than once");
        return Value();
      }
    }
  }
  const Value& db = get(ctx, ctx::kDatabase);
  Value constraint;
  if (rt::truth(ct::constraint(tree))) {
    Value referenced = num(0);
    if (!ct::from(tree).is_null()) {
      Value from = f_mv_find_table(ctx, ct::from(tree));
      if (from.is_null()) {
        ex_fail(ctx, "42P01", "relation \"" + str(ct::from(tree)) + "\" does not exist");
        return Value();
      }
      referenced = get(from, rel::kOid);
    }
    const Value& attributes = ct::attributes(tree);
    bool deferrable = attributes.is_list() && rt::truth(tree::trigger_attributes::deferrable(attributes));
    bool deferred = attributes.is_list() && rt::truth(tree::trigger_attributes::initially_deferred(attributes));
    constraint = Value::list({Value::boolean(deferrable), Value::boolean(deferred), f_mv_next_oid(db), referenced});
  }
  const Value& table_oid = get(relation, rel::kOid);
  Value existing = f_tg_find(ctx, table_oid, ct::name(tree));
  Value oid;
  if (!existing.is_null()) {
    if (!rt::truth(ct::or_replace(tree))) {
      ex_fail(ctx, "42710", exists_message(ct::name(tree), relation));
      return Value();
    }
    oid = get(existing, ts::kOid);
    retire(ctx, existing);
  } else {
    oid = f_mv_next_oid(db);
  }
  Value record = new_record(ctx, oid, table_oid, tree, function, constraint);
  list_items(db, db::kTriggers).push_back(record);
  put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
  if (rt::truth(ct::row_level(tree)) && str(f_dm_relkind(relation)) == "p" && !clone_into(ctx, relation, record)) {
    return Value();
  }
  return done("CREATE TRIGGER");
}

Value f_tg_drop(const Value& ctx, const Value& tree) {
  namespace dt = tree::drop_trigger;
  Value relation = f_mv_find_table(ctx, dt::table(tree));
  if (relation.is_null()) {
    std::string missing = "relation \"" + str(dt::table(tree)) + "\" does not exist";
    if (rt::truth(dt::if_exists(tree))) {
      ex_notice(ctx, "NOTICE", "00000", missing + ", skipping");
      return done("DROP TRIGGER");
    }
    ex_fail(ctx, "42P01", missing);
    return Value();
  }
  Value t = f_tg_find(ctx, get(relation, rel::kOid), dt::name(tree));
  if (t.is_null()) {
    std::string trigger = "trigger \"" + str(dt::name(tree)) + "\" for ";
    std::string table = "\"" + str(get(relation, rel::kName)) + "\" does not exist";
    if (!rt::truth(dt::if_exists(tree))) {
      ex_fail(ctx, "42704", trigger + "table " + table);
      return Value();
    }
    ex_notice(ctx, "NOTICE", "00000", trigger + "relation " + table + ", skipping");
    return done("DROP TRIGGER");
  }
  if (int_of(get(t, ts::kParent)) != 0) {
    // A clone goes with the trigger of the partitioned table at the top.
    Value top = t;
    rt::Budget up = walk();
    for (bool climbing = true; climbing;) {
      climbing = false;
      for (const Value& c : all_triggers(ctx)) {
        up.spend();
        if (rt::eq(get(c, ts::kOid), get(top, ts::kParent)) && visible(ctx, c)) {
          top = c;
          climbing = int_of(get(top, ts::kParent)) != 0;
          break;
        }
      }
    }
    Value owner = f_mv_table_by_oid(ctx, get(top, ts::kTable));
    std::string name = str(dt::name(tree)), parent = owner.is_null() ? "" : str(get(owner, rel::kName));
    f_ex_fail_full(ctx, T("2BP01"),
                   T("cannot drop trigger " + name + " on table " + str(get(relation, rel::kName)) + " because trigger " +
                     name + " on table " + parent + " requires it"),
                   num(0), Value(), T("You can drop trigger " + name + " on table " + parent + " instead."));
    return Value();
  }
  // The trigger and its clones on the partitions below.
  std::vector<Value> work{t};
  rt::Budget budget = walk();
  while (!work.empty()) {
    Value top = work.back();
    work.pop_back();
    retire(ctx, top);
    for (const Value& c : all_triggers(ctx)) {
      budget.spend();
      if (rt::eq(get(c, ts::kParent), get(top, ts::kOid)) && visible(ctx, c)) work.push_back(c);
    }
  }
  return done("DROP TRIGGER");
}

// ---- Selection ------------------------------------------------------------------------------

Value f_tg_for(const Value& ctx, const Value& relation, std::string_view timing, bool row_level,
               std::string_view event) {
  std::vector<Value> out;
  const Value& oid = get(relation, rel::kOid);
  rt::Budget budget = walk();
  for (const Value& t : all_triggers(ctx)) {
    budget.spend();
    if (!rt::eq(get(t, ts::kTable), oid) || !is(get(t, ts::kTiming), timing)) continue;
    if (rt::truth(get(t, ts::kRowLevel)) != row_level || !is(get(t, ts::kEnabled), "O")) continue;
    if (has_event(t, event) && visible(ctx, t)) out.push_back(t);
  }
  std::stable_sort(out.begin(), out.end(), [](const Value& a, const Value& b) {
    return get(a, ts::kName).text_view() < get(b, ts::kName).text_view();
  });
  return Value::list(rt::ValueList(out.begin(), out.end()));
}

bool f_tg_columns_hit(const Value& t, const Value& relation, const Value& assigned) {
  const Value& columns = get(t, ts::kColumns);
  if (columns.is_null() || assigned.is_null()) return true;
  for (const Value& name : record_items(columns)) {
    int64_t at = f_dm_column_index(relation, name);
    for (const Value& a : record_items(assigned)) {
      if (at >= 0 && int_of(a) == at) return true;
    }
  }
  return false;
}

Value f_tg_live_values(const Value& relation, const Value& values) {
  Value out = Value::list();
  const rt::ValueList& columns = list_items(relation, rel::kColumns);
  const rt::ValueList& v = record_items(values);
  for (size_t i = 0; i < columns.size() && i < v.size(); ++i) {
    if (!rt::truth(get(columns[i], column::kDropped))) out.items().push_back(v[i]);
  }
  return out;
}

bool f_tg_is_below(const Value& ctx, const Value& ancestor, const Value& relation) {
  Value info = get(relation, rel::kPartition);
  for (int step = 0; step < 64; ++step) {
    if (!info.is_list() || !is(get(info, image_partition::kForm), "child")) return false;
    const Value& parent = get(info, image_partition::kParent);
    if (rt::eq(parent, ancestor)) return true;
    Value up = f_mv_table_by_oid(ctx, parent);
    if (up.is_null()) return false;
    info = get(up, rel::kPartition);
  }
  return false;
}

// ---- Firing ---------------------------------------------------------------------------------

namespace {

[[gnu::always_inline]] inline bool any_trigger(const Value& ctx) {
  const Value& db = get(ctx, ctx::kDatabase);
  return db.is_list() && !list_items(db, db::kTriggers).empty();
}

// [fired, row] from the runner, or null with the error stored.
Value fire(const Value& ctx, const Value& t, const Value& relation, std::string_view event, bool row,
           const Value& old_row, const Value& new_row, const Value& frames) {
  // A trigger reads what its statement wrote so far, as a volatile call does.
  RoutineReads reads(ctx, true);
  Value outcome = f_pl_fire_frames(ctx, t, relation, T(event), T(row ? "r" : "s"), old_row, new_row, frames);
  if (f_ex_failed(ctx)) return Value();
  return outcome;
}

bool outcome_fired(const Value& outcome) { return rt::truth(rt::r_list(outcome).items().front()); }
const Value& outcome_row(const Value& outcome) { return rt::r_list(outcome).items().back(); }

// Each event the queue holds: [relation, event, old, new, assigned columns,
// by, extra]. By is null for a row the statement writes and "row" for a row
// a referential action changes, whose extra is the transition rows it joins:
// the first entry, by "target", for the statement's own table and event, or
// an "open" mark that an action opened its child's statement with (its
// BEFORE STATEMENT triggers fired). A target or open mark's extra is true
// once a trigger has read its rows: later actions on that table and event
// open new ones, as PostgreSQL's do. "stmt" is an owed AFTER STATEMENT
// firing over the transition rows in extra (its old slot true once a later
// action on them moved it to the end); "act" the referential actions of one
// parent row [parent, null, old, new, referencing keys, "act", cascade
// level]; "chk" an UPDATE's checks of one row's keys to its own table
// [relation, null, old, new, [references, write log length], "chk"].
enum QueuedSlot : size_t { kQRelation, kQEvent, kQOld, kQNew, kQAssigned, kQBy, kQExtra };

std::string_view queued_by(const Value& e) {
  const rt::ValueList& q = record_items(e);
  return q.size() > kQBy && q[kQBy].is_text() ? q[kQBy].text_view() : std::string_view();
}

// A fresh queue for a statement writing the target. The target mark's old
// slot holds the queue position of its owed "stmt" entry once the queue
// runs, as an open mark's does (a position, so that no entry holds one that
// holds it); its new slot the open marks, in the order they were made.
Value new_queue(const Value& target, std::string_view event) {
  return Value::list({Value::list({target, Value::text(event.substr(0, 1)), Value(), Value::list(), Value(),
                                   T("target"), Value::boolean(false)})});
}

bool is_row(std::string_view by) { return by.empty() || by == "row"; }

// The transition rows a row or owed statement entry belongs to (the target
// mark for the statement's own rows).
Value capture_of(const Value& queue, const Value& e) {
  std::string_view by = queued_by(e);
  if (by.empty()) return record_items(queue).empty() ? Value() : record_items(queue).front();
  const rt::ValueList& q = record_items(e);
  return q.size() > kQExtra ? q[kQExtra] : Value();
}

bool closed(const Value& mark) { return rt::truth(rt::item_at(mark, kQExtra)); }
void close(const Value& mark) {
  if (mark.is_list() && record_items(mark).size() > kQExtra) record_items(mark)[kQExtra] = Value::boolean(true);
}

// The open transition rows of the relation and event: the latest target or
// open mark for them (or for a partitioned table above the relation) that
// no trigger has read yet, or null.
Value open_capture(const Value& ctx, const Value& queue, const Value& relation, std::string_view event) {
  const rt::ValueList& entries = record_items(queue);
  if (entries.empty() || queued_by(entries.front()) != "target") return Value();
  const Value& head = entries.front();
  auto open_for = [&](const Value& mark) {
    const rt::ValueList& q = record_items(mark);
    if (q[kQEvent].text_view() != event || closed(mark)) return false;
    const Value& oid = get(q[kQRelation], rel::kOid);
    return rt::eq(oid, get(relation, rel::kOid)) || f_tg_is_below(ctx, oid, relation);
  };
  const rt::ValueList& marks = record_items(rt::item_at(head, kQNew));
  for (size_t i = marks.size(); i-- > 0;) {
    if (open_for(marks[i])) return marks[i];
  }
  return open_for(head) ? head : Value();
}

// Whether the queue's statement itself writes the relation with this event.
bool own_write(const Value& queue, const Value& relation, std::string_view event) {
  const rt::ValueList& entries = record_items(queue);
  if (entries.empty() || queued_by(entries.front()) != "target") return false;
  const rt::ValueList& q = record_items(entries.front());
  return rt::eq(get(q[kQRelation], rel::kOid), get(relation, rel::kOid)) && q[kQEvent].text_view() == event;
}

// The queue's entries of one kind, in order.
Value queued(const Value& queue, std::string_view by) {
  Value out = Value::list();
  for (const Value& e : record_items(queue)) {
    if (queued_by(e) == by) out.items().push_back(e);
  }
  return out;
}

// The trigger's transition tables over the queue's rows, those of one
// capture when it is given.
Value frames_for(const Value& ctx, const Value& t, const Value& queue, const Value* capture = nullptr) {
  const Value& names = get(t, ts::kTransitions);
  Value out = Value::list();
  if (names.is_null()) return out;
  Value table = f_mv_table_by_oid(ctx, get(t, ts::kTable));
  if (table.is_null()) return out;
  Value column_names = Value::list(), types = Value::list();
  for (const Value& c : list_items(table, rel::kColumns)) {
    if (rt::truth(get(c, column::kDropped))) continue;
    column_names.items().push_back(get(c, column::kName));
    types.items().push_back(get(c, column::kType));
  }
  const Value& first = record_items(get(t, ts::kEvents)).front();
  Value old_rows = Value::list(), new_rows = Value::list();
  for (const Value& e : record_items(queue)) {
    const rt::ValueList& q = record_items(e);
    if (!is_row(queued_by(e)) || !rt::eq(q[kQEvent], first)) continue;
    if (capture != nullptr && !capture_of(queue, e).same(*capture)) continue;
    if (!rt::eq(get(q[kQRelation], rel::kOid), get(table, rel::kOid)) &&
        !f_tg_is_below(ctx, get(table, rel::kOid), q[kQRelation])) {
      continue;
    }
    if (!q[kQOld].is_null()) old_rows.items().push_back(f_tg_live_values(q[kQRelation], q[kQOld]));
    if (!q[kQNew].is_null()) new_rows.items().push_back(f_tg_live_values(q[kQRelation], q[kQNew]));
  }
  const Value& old_name = tree::transitions::old_table(names);
  const Value& new_name = tree::transitions::new_table(names);
  if (!old_name.is_null()) {
    out.items().push_back(Value::list({old_name, T("work"), Value::list({old_rows}), column_names, types}));
  }
  if (!new_name.is_null()) {
    out.items().push_back(
        Value::list({new_name, T("work"), Value::list({new_rows}), f_u_copy(column_names), f_u_copy(types)}));
  }
  return out;
}

bool wants_rows(const Value& ctx, const Value& relation, std::string_view event) {
  const Value& oid = get(relation, rel::kOid);
  rt::Budget budget = walk();
  for (const Value& t : all_triggers(ctx)) {
    budget.spend();
    if (!is(get(t, ts::kTiming), "a") || !is(get(t, ts::kEnabled), "O") || !has_event(t, event)) continue;
    bool transitions = !get(t, ts::kTransitions).is_null();
    bool own = rt::eq(get(t, ts::kTable), oid);
    if (own && !rt::truth(get(t, ts::kRowLevel)) && !transitions) continue;
    if (!own && (!transitions || !f_tg_is_below(ctx, get(t, ts::kTable), relation))) continue;
    if (visible(ctx, t)) return true;
  }
  return false;
}

bool fire_statement(const Value& ctx, const Value& relation, std::string_view timing, std::string_view event,
                    const Value& queue, const Value& assigned = Value(), const Value* capture = nullptr) {
  Value chosen = f_tg_for(ctx, relation, timing, false, event);
  for (const Value& t : record_items(chosen)) {
    if (event == "u" && !f_tg_columns_hit(t, relation, assigned)) continue;
    Value frames = queue.is_null() ? Value::list() : frames_for(ctx, t, queue, capture);
    if (fire(ctx, t, relation, event, false, Value(), Value(), frames).is_null()) return false;
  }
  return true;
}

// PostgreSQL runs a row's referential actions as AFTER ROW triggers named
// from this prefix, in name order among the row's other triggers.
constexpr std::string_view kActionTriggerName = "RI_ConstraintTrigger_a_";

// Which of a row's AFTER ROW triggers to fire: all, or those whose names
// come before or after its referential actions'.
enum class RowPart { kAll, kBeforeActions, kAfterActions };

bool in_part(const Value& t, RowPart part) {
  if (part == RowPart::kAll) return true;
  bool before = get(t, ts::kName).text_view() < kActionTriggerName;
  return before == (part == RowPart::kBeforeActions);
}

// The AFTER ROW triggers of one queued row; with `by_capture` each reads
// the transition rows the row joined, and having read them closes them.
bool fire_row(const Value& ctx, const Value& queue, const Value& e, bool by_capture, RowPart part = RowPart::kAll) {
  const Value& session = get(ctx, ctx::kSession);
  const rt::ValueList& q = record_items(e);
  std::string event(q[kQEvent].text_view());
  Value chosen = f_tg_for(ctx, q[kQRelation], "a", true, event);
  for (const Value& t : record_items(chosen)) {
    if (!in_part(t, part) || !f_tg_columns_hit(t, q[kQRelation], q[kQAssigned])) continue;
    if (f_tg_deferred(ctx, t)) {
      list_items(session, sess::kDeferredEvents)
          .push_back(Value::list({get(t, ts::kOid), get(q[kQRelation], rel::kOid), q[kQEvent], q[kQOld], q[kQNew],
                                  num(int64_t(list_items(session, sess::kLevels).size()))}));
      continue;
    }
    Value capture = by_capture ? capture_of(queue, e) : Value();
    Value frames = frames_for(ctx, t, queue, by_capture ? &capture : nullptr);
    if (by_capture && !get(t, ts::kTransitions).is_null()) close(capture);
    if (fire(ctx, t, q[kQRelation], event, true, q[kQOld], q[kQNew], frames).is_null()) return false;
  }
  return true;
}

bool flush(const Value& ctx, const Value& queue) {
  const Value& session = get(ctx, ctx::kSession);
  put(session, sess::kCommand, num(int_of(get(session, sess::kCommand)) + 1));
  for (const Value& e : record_items(queue)) {
    if (!fire_row(ctx, queue, e, false)) return false;
  }
  return true;
}

}  // namespace

// Any enabled trigger opens the wrapper: the rows a write changes reach
// beyond its target (partitions, and the child rows of referential
// actions, whose AFTER ROW events join the statement's queue).
namespace {

// Outside a transaction block the outermost statement is the transaction:
// what it deferred fires as it ends. A statement a function runs (nesting
// above 0) leaves the events to it. False after an error.
bool statement_end(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  bool outermost = get(session, sess::kNesting).is_null() || int_of(get(session, sess::kNesting)) == 0;
  if (!outermost || rt::truth(get(session, sess::kBlock)) || list_items(session, sess::kDeferredEvents).empty()) {
    return true;
  }
  return f_tg_fire_deferred(ctx, Value());
}

}  // namespace

bool f_tg_defined(const Value& ctx) { return any_trigger(ctx); }

bool f_tg_has_any(const Value& ctx, const Value&) {
  if (!any_trigger(ctx)) return false;
  for (const Value& t : all_triggers(ctx)) {
    if (is(get(t, ts::kEnabled), "O") && visible(ctx, t)) return true;
  }
  return false;
}

Value f_tg_assigned(const Value& sets) {
  Value assigned = Value::list();
  for (const Value& s : record_items(sets)) assigned.items().push_back(get(s, set_entry::kColumn));
  return assigned;
}

namespace {

// Holds the target among the session's running writes while the write runs.
class ActiveWrite {
 public:
  ActiveWrite(const Value& ctx, const Value& target) : session_(get(ctx, ctx::kSession)) {
    if (!session_.is_list()) return;
    if (!get(session_, sess::kActiveWrites).is_list()) put(session_, sess::kActiveWrites, Value::list());
    list_items(session_, sess::kActiveWrites).push_back(get(target, rel::kOid));
  }
  ~ActiveWrite() {
    if (!session_.is_list()) return;
    rt::ValueList& writes = list_items(session_, sess::kActiveWrites);
    if (!writes.empty()) writes.pop_back();
  }
  ActiveWrite(const ActiveWrite&) = delete;
  ActiveWrite& operator=(const ActiveWrite&) = delete;

 private:
  Value session_;
};

}  // namespace

bool f_tg_check_not_in_use(const Value& ctx, const Value& tree) {
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list() || !get(session, sess::kActiveWrites).is_list() ||
      list_items(session, sess::kActiveWrites).empty()) {
    return true;
  }
  if (!tree.is_list() || tree.items().empty() || !tree.items().front().is_text()) return true;
  std::string_view tag = tree.items().front().text_view();
  std::string word;
  Value names = Value::list();
  if (tag == tree::alter_table::kTag) {
    word = "ALTER TABLE";
    names.items().push_back(tree::alter_table::name(tree));
  } else if (tag == tree::create_index::kTag) {
    word = "CREATE INDEX";
    names.items().push_back(tree::create_index::table(tree));
  } else if (tag == tree::drop::kTag && is(tree::drop::kind(tree), "table")) {
    word = "DROP TABLE";
    for (const Value& o : record_items(tree::drop::objects(tree))) {
      names.items().push_back(rt::item_at(o, tree::object_name::kName));
    }
  } else if (tag == tree::truncate::kTag) {
    word = "TRUNCATE";
    for (const Value& item : record_items(tree::truncate::tables(tree))) {
      names.items().push_back(rt::item_at(item, tree::name_item::kName));
    }
  } else {
    return true;
  }
  const rt::ValueList& writes = list_items(session, sess::kActiveWrites);
  for (const Value& name : record_items(names)) {
    Value relation = f_mv_find_table(ctx, name);
    if (relation.is_null()) continue;
    for (const Value& oid : writes) {
      if (!rt::eq(oid, get(relation, rel::kOid))) continue;
      ex_fail(ctx, "55006",
              "cannot " + word + " \"" + str(get(relation, rel::kName)) +
                  "\" because it is being used by active queries in this session");
      return false;
    }
  }
  return true;
}

namespace {

// A "chk" entry's payload: [references, write log length].
enum QueuedChecksSlot : size_t { kChecksReferences, kChecksLogStart };

// One queued "act" or "chk" entry run (held by value: the queue grows
// under it); false after the error.
bool run_foreign_key_step(const Value& ctx, const Value e) {
  const rt::ValueList& q = record_items(e);
  if (queued_by(e) == "chk") {
    const Value& checks = q[kQAssigned];
    return f_dm_check_own_references(ctx, rt::item_at(checks, kChecksReferences),
                                     static_cast<size_t>(int_of(rt::item_at(checks, kChecksLogStart))));
  }
  return !f_dm_on_parent_change(ctx, q[kQRelation], q[kQOld], q[kQNew], q[kQAssigned], int_of(q[kQExtra])).is_null();
}

// The queue in order, as PostgreSQL fires its after-trigger events: each
// row's referential actions ("act", which change the children and queue
// their events and actions behind) and an UPDATE's checks of its keys to
// its own table ("chk"), then its AFTER ROW triggers, and each owed AFTER
// STATEMENT firing over the transition rows it owes, the statement's own
// after its rows. False after an error.
bool run_queue(const Value& ctx, const Value& target, std::string_view events, const Value& queue,
               const Value& assigned) {
  const Value head = record_items(queue).front();
  for (size_t i = events.size(); i-- > 0;) {
    Value owed = Value::list(
        {target, T(events.substr(i, 1)), Value::boolean(false), Value(), assigned, T("stmt"), head});
    if (rt::eq(rt::item_at(head, kQEvent), rt::item_at(owed, kQEvent))) {
      record_items(head)[kQOld] = num(static_cast<int64_t>(record_items(queue).size()));
    }
    queue.items().push_back(owed);
  }
  const Value& session = get(ctx, ctx::kSession);
  put(session, sess::kCommand, num(int_of(get(session, sess::kCommand)) + 1));
  rt::Budget budget(dml_limits::kRowSteps, dml_limits::kRowStepsMessage);
  const rt::ValueList& entries = record_items(queue);
  for (size_t i = 0; i < entries.size(); ++i) {
    budget.spend();
    const Value e = entries[i];
    const rt::ValueList& q = record_items(e);
    std::string by(queued_by(e));
    if (by == "target" || by == "open") continue;
    if (by == "act" || by == "chk") {
      // A row's actions and checks, then its own AFTER ROW event: the
      // row's triggers named before theirs fire first, the others after.
      size_t last = i;
      if (by == "act" && i + 1 < entries.size() && queued_by(entries[i + 1]) == "chk" &&
          rt::item_at(entries[i + 1], kQOld).same(q[kQOld]) && rt::item_at(entries[i + 1], kQNew).same(q[kQNew])) {
        last = i + 1;
      }
      const Value row = last + 1 < entries.size() ? entries[last + 1] : Value();
      bool paired = row.is_list() && is_row(queued_by(row)) && rt::item_at(row, kQOld).same(q[kQOld]) &&
                    rt::item_at(row, kQNew).same(q[kQNew]) &&
                    rt::eq(get(rt::item_at(row, kQRelation), rel::kOid), get(q[kQRelation], rel::kOid));
      if (paired && !fire_row(ctx, queue, row, true, RowPart::kBeforeActions)) return false;
      for (size_t k = i; k <= last; ++k) {
        if (!run_foreign_key_step(ctx, entries[k])) return false;
      }
      i = last;
      if (!paired) continue;
      if (!fire_row(ctx, queue, row, true, RowPart::kAfterActions)) return false;
      ++i;
    } else if (by == "stmt") {
      if (rt::truth(q[kQOld])) continue;
      const Value capture = q[kQExtra];
      close(capture);
      if (!fire_statement(ctx, q[kQRelation], "a", q[kQEvent].text_view(), queue, q[kQAssigned], &capture)) {
        return false;
      }
    } else if (!fire_row(ctx, queue, e, true)) {
      return false;
    }
  }
  return true;
}

// The end of a row-writing statement: its own AFTER ROW events and AFTER
// STATEMENT triggers (for "iu" both events', the later letter first), after
// what its referential actions queued when it has any (run_queue). Last,
// outside a block, the deferred events. False after an error.
bool after_statement(const Value& ctx, const Value& target, std::string_view events, const Value& queue,
                     const Value& assigned) {
  bool actions = false;
  for (const Value& e : record_items(queue)) {
    std::string_view by = queued_by(e);
    actions = actions || !(by.empty() || by == "target");
  }
  if (actions) {
    // The actions queue their events behind, in this statement's queue.
    Value saved = get(ctx, ctx::kAfterRowEvents);
    put(ctx, ctx::kAfterRowEvents, queue);
    bool ran = run_queue(ctx, target, events, queue, assigned);
    put(ctx, ctx::kAfterRowEvents, saved);
    return ran && statement_end(ctx);
  }
  Value own = queued(queue, "");
  if (!record_items(own).empty() && !flush(ctx, own)) return false;
  for (size_t i = events.size(); i-- > 0;) {
    if (!fire_statement(ctx, target, "a", events.substr(i, 1), own, assigned)) return false;
  }
  return statement_end(ctx);
}

}  // namespace

Value f_tg_run_dml(const Value& ctx, const Value& plan, const Value& target, std::string_view event,
                   Value (*writer)(const Value& ctx, const Value& plan), const Value& sets) {
  // A trigger or function the write runs may not change the table's shape
  // under it (f_tg_check_not_in_use).
  ActiveWrite active(ctx, target);
  if (!f_tg_has_any(ctx, target)) return writer(ctx, plan);
  Value assigned = sets.is_null() ? Value() : f_tg_assigned(sets);
  // "iu": an INSERT whose conflicts update, firing both events' statement
  // triggers, INSERT outermost.
  std::string_view also = event.size() > 1 ? event.substr(1) : std::string_view();
  event = event.substr(0, 1);
  if (!fire_statement(ctx, target, "b", event, Value(), assigned)) return Value();
  if (!also.empty() && !fire_statement(ctx, target, "b", also, Value(), assigned)) return Value();
  Value saved = get(ctx, ctx::kAfterRowEvents);
  put(ctx, ctx::kAfterRowEvents, new_queue(target, event));
  Value result = writer(ctx, plan);
  Value queue = get(ctx, ctx::kAfterRowEvents);
  put(ctx, ctx::kAfterRowEvents, saved);
  if (result.is_null() || f_ex_failed(ctx)) return Value();
  std::string events(event);
  events += also;
  return after_statement(ctx, target, events, queue, assigned) ? result : Value();
}

Value f_tg_run_truncate(const Value& ctx, const Value& tree) {
  if (!any_trigger(ctx)) return f_dm_truncate(ctx, tree);
  // Names that find nothing are left to f_dm_truncate to report.
  Value tables = Value::list();
  for (const Value& item : record_items(tree::truncate::tables(tree))) {
    Value relation = f_mv_find_table(ctx, rt::item_at(item, tree::name_item::kName));
    if (!relation.is_null()) tables.items().push_back(relation);
  }
  // The partitions a partitioned table's truncation reaches fire their own
  // triggers, once each.
  for (size_t i = 0; i < record_items(tables).size(); ++i) {
    const Value table = record_items(tables)[i];
    if (!f_dm_is_partitioned(table)) continue;
    const Value partitions = f_dm_partitions(ctx, table);
    for (const Value& partition : record_items(partitions)) {
      bool listed = false;
      for (const Value& t : record_items(tables)) listed = listed || rt::eq(get(t, rel::kOid), get(partition, rel::kOid));
      if (!listed) tables.items().push_back(partition);
    }
  }
  for (const Value& t : record_items(tables)) {
    if (!fire_statement(ctx, t, "b", "t", Value())) return Value();
  }
  const Value& session = get(ctx, ctx::kSession);
  if (!record_items(tables).empty()) put(session, sess::kCommand, num(int_of(get(session, sess::kCommand)) + 1));
  Value result = f_dm_truncate(ctx, tree);
  if (result.is_null() || f_ex_failed(ctx)) return Value();
  for (const Value& t : record_items(tables)) {
    if (!fire_statement(ctx, t, "a", "t", Value())) return Value();
  }
  return result;
}

Value f_tg_before_rows(const Value& ctx, const Value& relation, std::string_view event, const Value& old_row,
                       const Value& new_row, const Value& assigned) {
  bool del = event == "d";
  if (!any_trigger(ctx)) return del ? old_row : new_row;
  Value current = del ? old_row : new_row;
  Value chosen = f_tg_for(ctx, relation, "b", true, event);
  for (const Value& t : record_items(chosen)) {
    if (current.is_null()) break;
    if (!f_tg_columns_hit(t, relation, assigned)) continue;
    Value outcome = fire(ctx, t, relation, event, true, old_row, del ? new_row : current, Value::list());
    if (outcome.is_null()) return Value();
    if (outcome_fired(outcome)) current = outcome_row(outcome);
    // A parent's trigger may not send the row it was routed with to another
    // partition.
    if (event == "i" && !current.is_null() && int_of(get(t, ts::kParent)) != 0 && f_dm_is_partition(relation) &&
        !f_dm_partition_holds(ctx, relation, current)) {
      std::string detail = "Before executing trigger \"" + str(get(t, ts::kName)) +
                           "\", the row was to be in partition \"public." + str(get(relation, rel::kName)) + "\".";
      f_ex_fail_full(ctx, T("0A000"),
                     T("moving row to another partition during a BEFORE FOR EACH ROW trigger is not supported"), num(0),
                     T(detail), Value());
      return Value();
    }
  }
  return current;
}

Value f_tg_instead(const Value& ctx, const Value& view, std::string_view event, const Value& old_row,
                   const Value& new_row) {
  bool del = event == "d";
  Value current = del ? old_row : new_row;
  Value chosen = f_tg_for(ctx, view, "i", true, event);
  for (const Value& t : record_items(chosen)) {
    if (current.is_null()) break;
    Value outcome = fire(ctx, t, view, event, true, old_row, del ? new_row : current, Value::list());
    if (outcome.is_null()) return Value();
    current = outcome_row(outcome);
  }
  return current;
}

void f_tg_after_row(const Value& ctx, const Value& relation, std::string_view event, const Value& old_row,
                    const Value& new_row, const Value& assigned, bool by_action) {
  const Value& queue = get(ctx, ctx::kAfterRowEvents);
  if (!queue.is_list() || !any_trigger(ctx) || !wants_rows(ctx, relation, event)) return;
  // An action's row joins the transition rows its action opened or joined;
  // the statement's own when those are the statement's.
  Value capture;
  if (by_action) {
    capture = open_capture(ctx, queue, relation, event);
    bool own = capture.is_null() ? own_write(queue, relation, event) : capture.same(record_items(queue).front());
    if (own) {
      by_action = false;
      capture = Value();
    }
  }
  queue.items().push_back(
      Value::list({relation, T(event), old_row, new_row, assigned, by_action ? T("row") : Value(), capture}));
}

int f_tg_action_statement(const Value& ctx, const Value& child, std::string_view event, const Value& columns) {
  if (!any_trigger(ctx) || !get(ctx, ctx::kAfterRowEvents).is_list()) return 0;
  if (!open_capture(ctx, get(ctx, ctx::kAfterRowEvents), child, event).is_null()) return 0;
  if (!fire_statement(ctx, child, "b", event, Value(), columns)) return -1;
  const Value& queue = get(ctx, ctx::kAfterRowEvents);
  if (!queue.is_list() || record_items(queue).empty() || queued_by(record_items(queue).front()) != "target") return 1;
  Value mark = Value::list({child, T(event), Value(), Value(), Value(), T("open"), Value::boolean(false)});
  list_items(record_items(queue).front(), kQNew).push_back(mark);
  queue.items().push_back(mark);
  return 1;
}

void f_tg_action_done(const Value& ctx, const Value& child, std::string_view event, const Value& columns) {
  const Value& queue = get(ctx, ctx::kAfterRowEvents);
  if (!queue.is_list() || !any_trigger(ctx)) return;
  Value mark = open_capture(ctx, queue, child, event);
  if (mark.is_null()) return;
  // The firing owed for these rows moves behind the events just queued. The
  // statement's own is owed only once its queue runs.
  const Value& at = rt::item_at(mark, kQOld);
  bool head = mark.same(record_items(queue).front());
  if (head && at.is_null()) return;
  if (!at.is_null()) {
    const Value& prior = record_items(queue)[static_cast<size_t>(int_of(at))];
    record_items(prior)[kQOld] = Value::boolean(true);
  }
  // Owed on the marked table: a partitioned one for its partitions' rows.
  Value owed =
      Value::list({rt::item_at(mark, kQRelation), T(event), Value::boolean(false), Value(), columns, T("stmt"), mark});
  record_items(mark)[kQOld] = num(static_cast<int64_t>(record_items(queue).size()));
  queue.items().push_back(owed);
}

bool f_tg_queue_action(const Value& ctx, const Value& parent, const Value& old_values, const Value& new_values,
                       const Value& keys, int64_t depth) {
  const Value& queue = get(ctx, ctx::kAfterRowEvents);
  if (!queue.is_list()) return false;
  queue.items().push_back(Value::list({parent, Value(), old_values, new_values, keys, T("act"), num(depth)}));
  return true;
}

bool f_tg_queue_own_checks(const Value& ctx, const Value& relation, const Value& old_values, const Value& new_values,
                           const Value& references, size_t log_start) {
  const Value& queue = get(ctx, ctx::kAfterRowEvents);
  if (!queue.is_list()) return false;
  Value checks = Value::list({references, num(static_cast<int64_t>(log_start))});
  queue.items().push_back(Value::list({relation, Value(), old_values, new_values, checks, T("chk")}));
  return true;
}

// ---- Deferred constraint triggers ------------------------------------------------------------

bool f_tg_deferred(const Value& ctx, const Value& t) {
  namespace tc = trigger_constraint;
  const Value& settings = get(t, ts::kConstraint);
  if (!settings.is_list() || !rt::truth(tc::deferrable(settings))) return false;
  bool deferred = rt::truth(tc::deferred(settings));
  const Value& modes = get(get(ctx, ctx::kSession), sess::kConstraintModes);
  if (modes.is_list()) {
    for (const Value& m : modes.items()) {
      int64_t target = int_of(constraint_mode::trigger(m));
      if (target == 0 || target == int_of(get(t, ts::kOid))) deferred = rt::truth(constraint_mode::deferred(m));
    }
  }
  return deferred;
}

bool f_tg_fire_deferred(const Value& ctx, const Value& oids) {
  const Value& session = get(ctx, ctx::kSession);
  auto listed = [&](const Value& oid) {
    if (oids.is_null()) return true;
    for (const Value& o : record_items(oids)) {
      if (rt::eq(o, oid)) return true;
    }
    return false;
  };
  // Each pass fires what the last one queued; a trigger that queues itself
  // again for ever ends at the pass budget.
  for (int64_t pass = 0; !f_ex_failed(ctx); ++pass) {
    if (pass >= dml_limits::kDeferredPasses) {
      ex_fail(ctx, dml_limits::kCascadeSqlstate, dml_limits::kCascadeMessage);
      return false;
    }
    Value& queue = ref(session, sess::kDeferredEvents);
    if (!queue.is_list()) queue = Value::list();
    rt::ValueList now, rest;
    for (const Value& e : queue.items()) (listed(deferred_event::trigger(e)) ? now : rest).push_back(e);
    queue = Value::list(std::move(rest));
    if (now.empty()) break;
    put(session, sess::kCommand, num(int_of(get(session, sess::kCommand)) + 1));
    for (const Value& e : now) {
      Value t;
      rt::Budget budget = walk();
      for (const Value& c : all_triggers(ctx)) {
        budget.spend();
        if (rt::eq(get(c, ts::kOid), deferred_event::trigger(e)) && visible(ctx, c)) t = c;
      }
      Value relation = t.is_null() ? Value() : f_mv_table_by_oid(ctx, deferred_event::relation(e));
      if (relation.is_null()) continue;
      if (fire(ctx, t, relation, deferred_event::event(e).text_view(), true, deferred_event::old_row(e),
               deferred_event::new_row(e), Value::list())
              .is_null()) {
        return false;
      }
    }
  }
  return !f_ex_failed(ctx);
}

Value f_tg_set_constraints(const Value& ctx, const Value& tree) {
  namespace sc = tree::set_constraints;
  const Value& session = get(ctx, ctx::kSession);
  bool block = rt::truth(get(session, sess::kBlock));
  if (!block) ex_notice(ctx, "WARNING", "25P01", "SET CONSTRAINTS can only be used in transaction blocks");
  bool deferred = rt::truth(sc::deferred(tree));
  Value targets = Value::list();
  if (sc::names(tree).is_null()) {
    targets.items().push_back(num(0));
  } else {
    for (const Value& name : record_items(sc::names(tree))) {
      bool matched = false;
      rt::Budget budget = walk();
      for (const Value& t : all_triggers(ctx)) {
        budget.spend();
        if (!rt::eq(get(t, ts::kName), name) || !get(t, ts::kConstraint).is_list() || !visible(ctx, t)) continue;
        if (f_mv_table_by_oid(ctx, get(t, ts::kTable)).is_null()) continue;
        if (!rt::truth(trigger_constraint::deferrable(get(t, ts::kConstraint)))) {
          ex_fail(ctx, "42809", "constraint \"" + str(name) + "\" is not deferrable");
          return Value();
        }
        matched = true;
        targets.items().push_back(get(t, ts::kOid));
      }
      if (matched) continue;
      // Keys and checks are always checked at once.
      bool known = false;
      for (const Value& relation : list_items(get(ctx, ctx::kDatabase), db::kRelations)) {
        budget.spend();
        if (!stamped_visible(ctx, relation, rel::kStamps)) continue;
        for (const Value& c : list_items(relation, rel::kConstraints)) {
          if (rt::eq(get(c, cons::kName), name) && !is(get(c, cons::kKind), "i") &&
              stamped_visible(ctx, c, cons::kStamps)) {
            known = true;
          }
        }
      }
      if (known) {
        ex_fail(ctx, "42809", "constraint \"" + str(name) + "\" is not deferrable");
      } else {
        ex_fail(ctx, "42704", "constraint \"" + str(name) + "\" does not exist");
      }
      return Value();
    }
  }
  if (block) {
    Value& modes = ref(session, sess::kConstraintModes);
    if (!modes.is_list()) modes = Value::list();
    for (const Value& target : record_items(targets)) {
      modes.items().push_back(Value::list({target, Value::boolean(deferred)}));
    }
    if (!deferred && !f_tg_fire_deferred(ctx, sc::names(tree).is_null() ? Value() : targets)) return Value();
  }
  return done("SET CONSTRAINTS");
}

bool f_dm_statement_triggers(const Value& ctx, const Value& relation, std::string_view event, bool before) {
  if (!f_tg_has_any(ctx, relation)) return true;
  if (before) {
    if (!fire_statement(ctx, relation, "b", event, Value())) return false;
    put(ctx, ctx::kAfterRowEvents, new_queue(relation, event));
    return true;
  }
  Value queue = get(ctx, ctx::kAfterRowEvents);
  put(ctx, ctx::kAfterRowEvents, Value());
  if (!queue.is_list()) queue = Value::list();
  return after_statement(ctx, relation, event, queue, Value());
}

}  // namespace pg_library
