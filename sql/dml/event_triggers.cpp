// Event triggers: CREATE, ALTER and DROP EVENT TRIGGER over the database's
// event-trigger versions (database slot kEventTriggers, appended and ended
// like every catalogue record), and the runner that wraps one utility
// statement with ddl_command_start, table_rewrite, sql_drop and
// ddl_command_end.
//
// While the functions of one event run, session slot kEventTrigger holds the
// event_trigger_context that pg_event_trigger_ddl_commands() and its
// siblings read; the runner saves the slot before and puts it back after,
// so a DDL statement a function runs is wrapped again with its own context.
// The context counts those nested firings, and past
// dml_limits::kEventTriggerDepth the innermost one fails with 54001 instead
// of recursing until the native stack ends.
//
// The functions themselves run in the procedural language, a stage above
// this one, through the re-entry f_pl_fire_event (dml.h).
#include <algorithm>
#include <string>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/dml/internal/event_inventory.h"
#include "sql/dml/limits.h"
#include "sql/executor/executor.h"
#include "sql/expressions/expressions.h"
#include "sql/parser/parser.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace es = event_trigger_slot;
namespace ec = event_trigger_context;

constexpr int64_t kEventTriggerType = 3838;

Value T(std::string_view s) { return Value::text(s); }
std::string str(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
bool is(const Value& v, std::string_view s) { return v.is_text() && v.text_view() == s; }

rt::Budget walk() { return rt::Budget(dml_limits::kTriggerSteps, "trigger walk budget exceeded"); }

// f_ev_run() passes these same spellings to f_ev_fire(), and fires() compares them as exact text,
// so a name changed here has to change there too.
constexpr std::string_view kEvents[] = {"ddl_command_start", "ddl_command_end", "sql_drop", "table_rewrite"};

// The command tags WHEN TAG IN accepts; some are never produced and so
// never match.
constexpr std::string_view kTagsAccepted[] = {
    "ALTER DEFAULT PRIVILEGES", "ALTER DOMAIN", "ALTER EXTENSION", "ALTER FUNCTION", "ALTER INDEX",
    "ALTER MATERIALIZED VIEW", "ALTER POLICY", "ALTER PROCEDURE", "ALTER SEQUENCE", "ALTER TABLE", "ALTER TRIGGER",
    "ALTER TYPE", "ALTER VIEW", "CREATE DOMAIN", "CREATE EXTENSION", "CREATE FUNCTION", "CREATE INDEX",
    "CREATE MATERIALIZED VIEW", "CREATE POLICY", "CREATE PROCEDURE", "CREATE SEQUENCE", "CREATE TABLE",
    "CREATE TABLE AS", "CREATE TRIGGER", "CREATE TYPE", "CREATE VIEW", "DROP DOMAIN", "DROP EXTENSION",
    "DROP FUNCTION", "DROP INDEX", "DROP MATERIALIZED VIEW", "DROP OWNED", "DROP POLICY", "DROP PROCEDURE",
    "DROP SEQUENCE", "DROP TABLE", "DROP TRIGGER", "DROP TYPE", "DROP VIEW", "GRANT", "REFRESH MATERIALIZED VIEW",
    "REVOKE", "COMMENT", "CREATE SCHEMA", "DROP SCHEMA", "ALTER SCHEMA", "SECURITY LABEL", "SELECT INTO",
    "CREATE AGGREGATE", "DROP AGGREGATE", "CREATE CAST", "DROP CAST", "CREATE OPERATOR", "DROP OPERATOR",
    "CREATE RULE", "DROP RULE", "CREATE STATISTICS", "DROP STATISTICS", "IMPORT FOREIGN SCHEMA"};

// Tags of statements event triggers never fire for: refused with 0A000.
constexpr std::string_view kTagsRefused[] = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "MERGE", "BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE",
    "CREATE ROLE", "ALTER ROLE", "DROP ROLE", "CREATE DATABASE", "ALTER DATABASE", "DROP DATABASE",
    "CREATE TABLESPACE", "ALTER TABLESPACE", "DROP TABLESPACE", "CREATE EVENT TRIGGER", "ALTER EVENT TRIGGER",
    "DROP EVENT TRIGGER", "TRUNCATE TABLE", "COPY", "VACUUM", "ANALYZE", "SET", "SHOW", "RESET", "EXPLAIN",
    "LISTEN", "NOTIFY", "UNLISTEN", "PREPARE", "EXECUTE", "DEALLOCATE", "FETCH", "MOVE", "DECLARE CURSOR",
    "CLOSE CURSOR", "LOCK TABLE", "GRANT ROLE", "REVOKE ROLE", "CHECKPOINT", "DISCARD ALL", "DO", "CALL",
    "REASSIGN OWNED", "SET CONSTRAINTS", "START TRANSACTION", "CLUSTER", "REINDEX", "LOAD"};

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// This is the raw list, in which ended versions remain. Code that wants the current triggers goes
// through f_ev_visible().
const rt::ValueList& all_records(const Value& ctx) { return list_items(get(ctx, ctx::kDatabase), db::kEventTriggers); }

// The result of a statement that returns no rows: an empty list and the command tag.
Value done(std::string_view tag) { return Value::list({Value::list(), T(tag)}); }

void fail_missing(const Value& ctx, const Value& name) {
  ex_fail(ctx, "42704", "event trigger \"" + str(name) + "\" does not exist");
}

// The old version stays in the list and just gets its end stamps, from which stamped_visible() can
// tell who still sees it. The record is changed in place, so it must be the catalogue's own and
// not a copy.
void end_version(const Value& ctx, const Value& record) {
  const Value& session = get(ctx, ctx::kSession);
  put(record, es::kXmax, f_mv_write_xid(ctx));
  put(record, es::kCmax, get(session, sess::kCommand));
  put(session, sess::kCatalogueChanged, Value::boolean(true));
}

// All four stamps are overwritten, so the caller may pass a copy of an older version without
// clearing them first. f_ev_alter() depends on that.
void append_version(const Value& ctx, Value record) {
  put(record, es::kXmin, f_mv_write_xid(ctx));
  put(record, es::kCmin, get(get(ctx, ctx::kSession), sess::kCommand));
  put(record, es::kXmax, num(0));
  put(record, es::kCmax, num(0));
  list_items(get(ctx, ctx::kDatabase), db::kEventTriggers).push_back(record);
  put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
}

// The upper-cased filter, or null after its error.
Value tag_filter(const Value& ctx, const Value& tags) {
  // The filter is accepted or refused as a whole: the first bad tag raises its error and returns
  // null. Tags are stored in upper case because fires() compares them exactly with the tag of the
  // running statement, so 'create table' is kept as CREATE TABLE.
  Value out = Value::list();
  for (const Value& written : record_items(tags)) {
    Value upper = f_u_upper(written);
    std::string_view tag = upper.text_view();
    if (listed(kTagsAccepted, tag)) {
      out.items().push_back(upper);
    } else if (listed(kTagsRefused, tag)) {
      ex_fail(ctx, "0A000", "event triggers are not supported for " + std::string(tag));
      return Value();
    } else {
      ex_fail(ctx, "42601", "filter value \"" + str(written) + "\" not recognized for filter variable \"tag\"");
      return Value();
    }
  }
  return out;
}

// The last visible routine of that name without input arguments.
Value event_function(const Value& ctx, const Value& name) {
  Value found;
  Value routines = f_mv_procs(ctx, name);
  for (const Value& p : record_items(routines)) {
    Value in_types = f_ex_proc_in_types(p);
    // There is no break, so a later match replaces an earlier one. The return type is not looked
    // at until the choice is made.
    if (record_items(in_types).empty()) found = p;
  }
  if (found.is_null()) {
    // If this returns true, no further error is raised here, which keeps the "does not exist"
    // message for the remaining names.
    if (!f_tg_refuse_builtin(ctx, name, "event_trigger")) {
      ex_fail(ctx, "42883", "function " + str(name) + "() does not exist");
    }
    return Value();
  }
  if (int_of(get(found, proc::kReturns)) != kEventTriggerType) {
    ex_fail(ctx, "42P17", "function " + str(get(found, proc::kName)) + " must return type event_trigger");
    return Value();
  }
  return found;
}

// The event must match, the state must be "O" or "A", and the tag must pass the filter. A null
// filter lets every tag through, whereas an empty list would let none through.
bool fires(const Value& record, std::string_view event, const Value& tag) {
  if (!is(es::event(record), event)) return false;
  if (!is(es::enabled(record), "O") && !is(es::enabled(record), "A")) return false;
  const Value& filter = es::tags(record);
  if (filter.is_null()) return true;
  for (const Value& t : record_items(filter)) {
    if (rt::eq(t, tag)) return true;
  }
  return false;
}

}  // namespace

// ---- Definitions ----------------------------------------------------------------------------

Value f_ev_visible(const Value& ctx) {
  Value out = Value::list();
  rt::Budget budget = walk();
  for (const Value& r : all_records(ctx)) {
    budget.spend();
    if (stamped_visible(ctx, r, event_trigger::kStamps)) out.items().push_back(r);
  }
  return out;
}

Value f_ev_find(const Value& ctx, const Value& name) {
  Value all = f_ev_visible(ctx);
  for (const Value& r : record_items(all)) {
    if (rt::eq(es::name(r), name)) return r;
  }
  return Value();
}

// Raises the error itself when it returns false, so callers just return null. With role checking
// off it succeeds without looking at the owner.
bool f_ev_owned(const Value& ctx, const Value& record) {
  if (!f_ro_checking(ctx) || f_ro_has_privs_of(ctx, f_ro_current(ctx), es::owner(record))) return true;
  ex_fail(ctx, "42501", "must be owner of event trigger " + str(es::name(record)));
  return false;
}

// The order of the checks decides which error a statement with several mistakes reports:
// permission, event name, tags, duplicate name, then function. No OID is taken and nothing is
// written until all of them have passed.
Value f_ev_create(const Value& ctx, const Value& tree) {
  namespace ce = tree::create_event_trigger;
  const Value& name = ce::name(tree);
  if (f_ro_checking(ctx) && !f_ro_is_super(ctx, f_ro_current(ctx))) {
    f_ex_fail_full(ctx, T("42501"), T("permission denied to create event trigger \"" + str(name) + "\""), num(0),
                   Value(), T("Must be superuser to create an event trigger."));
    return Value();
  }
  if (!listed(kEvents, str(ce::event(tree)))) {
    ex_fail(ctx, "42601", "unrecognized event name \"" + str(ce::event(tree)) + "\"");
    return Value();
  }
  // The filter stays null when the statement has no tag list, and fires() reads that as a match
  // for every tag.
  Value filter;
  if (!ce::tags(tree).is_null()) {
    filter = tag_filter(ctx, ce::tags(tree));
    if (filter.is_null()) return Value();
  }
  if (!f_ev_find(ctx, name).is_null()) {
    ex_fail(ctx, "42710", "event trigger \"" + str(name) + "\" already exists");
    return Value();
  }
  Value function = event_function(ctx, ce::function(tree));
  if (function.is_null()) return Value();
  // With checks off (-1) the statement acts as no role: the session's own
  // role owns the trigger.
  Value owner = f_ro_current(ctx);
  if (int_of(owner) < 0) owner = f_ro_current_role_oid(ctx);
  Value oid = f_mv_next_oid(get(ctx, ctx::kDatabase));
  // The values have to follow the slot order of the event-trigger record. A new trigger starts in
  // state "O", and append_version() fills in the four trailing zeros, which hold the places of the
  // stamps.
  append_version(ctx, Value::list({oid, name, ce::event(tree), owner, get(function, proc::kOid), T("O"), filter, num(0),
                                   num(0), num(0), num(0)}));
  return done("CREATE EVENT TRIGGER");
}

Value f_ev_alter(const Value& ctx, const Value& tree) {
  namespace ae = tree::alter_event_trigger;
  Value record = f_ev_find(ctx, ae::name(tree));
  if (record.is_null()) {
    fail_missing(ctx, ae::name(tree));
    return Value();
  }
  if (!f_ev_owned(ctx, record)) return Value();
  // The changes go into a copy of the list. Writing them into the found record would alter the
  // version that is about to be ended, and with it what an older snapshot reads.
  Value next = Value::list(rt::ValueList(record_items(record)));
  const Value& action = ae::action(tree);
  std::string_view kind = rt::r_text(get(action, tree::kTagSlot)).text_view();
  if (kind == tree::enable::kTag) {
    put(next, es::kEnabled, get(action, tree::enable::kState));
  } else if (kind == tree::rename::kTag) {
    const Value& to = get(action, tree::rename::kNewName);
    // The search includes the trigger itself, so renaming it to the name it already has also fails
    // with 42710.
    if (!f_ev_find(ctx, to).is_null()) {
      ex_fail(ctx, "42710", "event trigger \"" + str(to) + "\" already exists");
      return Value();
    }
    put(next, es::kName, to);
  } else {
    // Any action that is neither a state change nor a rename is handled as a change of owner. The
    // new owner has to be a superuser, whoever runs the statement.
    Value role = f_ro_resolve_spec(ctx, get(action, tree::owner::kRole));
    if (role.is_null()) return Value();
    const Value& role_oid = rt::r_list(role).items().front();
    if (!f_ro_is_super(ctx, role_oid)) {
      f_ex_fail_full(ctx, T("42501"),
                     T("permission denied to change owner of event trigger \"" + str(es::name(record)) + "\""), num(0),
                     Value(), T("The owner of an event trigger must be a superuser."));
      return Value();
    }
    put(next, es::kOwner, role_oid);
  }
  // Both writes come after the last check, so a refused ALTER leaves the catalogue as it was. The
  // new version keeps the OID, since the copy carries it along.
  end_version(ctx, record);
  append_version(ctx, next);
  return done("ALTER EVENT TRIGGER");
}

Value f_ev_drop(const Value& ctx, const Value& tree) {
  namespace de = tree::drop_event_trigger;
  Value record = f_ev_find(ctx, de::name(tree));
  if (record.is_null()) {
    if (!rt::truth(de::if_exists(tree))) {
      fail_missing(ctx, de::name(tree));
      return Value();
    }
    // A missing trigger under IF EXISTS is a success: the notice goes out and the usual result is
    // returned with nothing changed.
    ex_notice(ctx, "NOTICE", "00000", "event trigger \"" + str(de::name(tree)) + "\" does not exist, skipping");
    return done("DROP EVENT TRIGGER");
  }
  if (!f_ev_owned(ctx, record)) return Value();
  end_version(ctx, record);
  return done("DROP EVENT TRIGGER");
}

// ---- Command tags ---------------------------------------------------------------------------

Value f_ev_drop_tag(const Value& kind) {
  static const std::pair<std::string_view, std::string_view> kDropTags[] = {
      {"table", "DROP TABLE"},     {"sequence", "DROP SEQUENCE"},
      {"type", "DROP TYPE"},       {"index", "DROP INDEX"},
      {"view", "DROP VIEW"},       {"matview", "DROP MATERIALIZED VIEW"},
      {"domain", "DROP DOMAIN"},   {"extension", "DROP EXTENSION"},
      {"function", "DROP FUNCTION"}, {"procedure", "DROP PROCEDURE"}};
  for (const auto& [k, tag] : kDropTags) {
    if (is(kind, k)) return T(tag);
  }
  // Null means that the kind has no tag here, and f_ev_tag() passes that null on.
  return Value();
}

// Nodes whose tag depends on a further slot are handled first, and the rest come from the table.
// Null is the answer for a statement that has no tag for event triggers.
Value f_ev_tag(const Value& tree) {
  static const std::pair<std::string_view, std::string_view> kTags[] = {
      {tree::create_table::kTag, "CREATE TABLE"},
      {tree::create_partition::kTag, "CREATE TABLE"},
      {tree::create_sequence::kTag, "CREATE SEQUENCE"},
      {tree::alter_sequence::kTag, "ALTER SEQUENCE"},
      {tree::create_index::kTag, "CREATE INDEX"},
      {tree::alter_table::kTag, "ALTER TABLE"},
      {tree::rename_table::kTag, "ALTER TABLE"},
      {tree::rename_column::kTagRenameColumn, "ALTER TABLE"},
      {tree::rename_column::kTagRenameConstraint, "ALTER TABLE"},
      {tree::attach_partition::kTag, "ALTER TABLE"},
      {tree::detach_partition::kTag, "ALTER TABLE"},
      {tree::rename_index::kTag, "ALTER INDEX"},
      {tree::index_options::kTag, "ALTER INDEX"},
      {tree::create_type::kTag, "CREATE TYPE"},
      {tree::alter_type::kTag, "ALTER TYPE"},
      {tree::refresh::kTag, "REFRESH MATERIALIZED VIEW"},
      {tree::create_domain::kTag, "CREATE DOMAIN"},
      {tree::alter_domain::kTag, "ALTER DOMAIN"},
      {tree::create_extension::kTag, "CREATE EXTENSION"},
      {tree::drop_owned::kTag, "DROP OWNED"},
      {tree::create_trigger::kTag, "CREATE TRIGGER"},
      {tree::drop_trigger::kTag, "DROP TRIGGER"},
      {tree::create_policy::kTag, "CREATE POLICY"},
      {tree::alter_policy::kTag, "ALTER POLICY"},
      {tree::drop_policy::kTag, "DROP POLICY"},
      {tree::default_privileges::kTag, "ALTER DEFAULT PRIVILEGES"}};
  const Value& node_tag = get(tree, tree::kTagSlot);
  if (!node_tag.is_text()) return Value();
  std::string_view node = node_tag.text_view();
  if (node == tree::drop::kTag) return f_ev_drop_tag(tree::drop::kind(tree));
  if (node == tree::create_view::kTag) return T(is(get(tree, tree::create_view::kKind), "m") ? "CREATE MATERIALIZED VIEW" : "CREATE VIEW");
  if (node == tree::create_function::kTag) {
    return T(is(get(tree, tree::create_function::kKind), "p") ? "CREATE PROCEDURE" : "CREATE FUNCTION");
  }
  if (node == tree::grant::kTagGrant || node == tree::grant::kTagRevoke) {
    const Value& kind = get(tree, tree::grant::kObjectKind);
    // Grants on these kinds yield no tag, unlike grants on other kinds of object.
    if (is(kind, "database") || is(kind, "language") || is(kind, "tablespace")) return Value();
    return T(node == tree::grant::kTagGrant ? "GRANT" : "REVOKE");
  }
  if (node == tree::alter_owner::kTag) {
    const Value& word = tree::alter_owner::kind(tree);
    if (is(word, "database") || is(word, "event trigger")) return Value();
    // The tag is built from the kind word, so "table" gives ALTER TABLE. The two words tested
    // above have to be excluded first, or they would receive a tag as well.
    return T("ALTER " + str(f_u_upper(word)));
  }
  for (const auto& [n, tag] : kTags) {
    if (n == node) return T(tag);
  }
  return Value();
}

// ---- Firing ---------------------------------------------------------------------------------

bool f_ev_fire(const Value& ctx, std::string_view event, const Value& tag, const Value& commands,
               const Value& dropped, const Value& rewrite_oid, const Value& rewrite_reason) {
  // The triggers are chosen before the first function runs, so one that a function creates during
  // this event does not join the round.
  std::vector<Value> chosen;
  Value visible = f_ev_visible(ctx);
  for (const Value& r : record_items(visible)) {
    if (fires(r, event, tag)) chosen.push_back(r);
  }
  // With nothing to run, the session slot is left alone and the result is success.
  if (chosen.empty()) return true;
  // By name in code-point order; equal names keep catalogue order.
  std::stable_sort(chosen.begin(), chosen.end(), [](const Value& a, const Value& b) {
    return es::name(a).text_view() < es::name(b).text_view();
  });
  const Value& session = get(ctx, ctx::kSession);
  Value saved = get(session, sess::kEventTrigger);
  // The first firing has depth 1, and one started from inside a function has the depth of the
  // saved context plus one. The limit is tested before the slot is written, so this failure has
  // nothing to restore.
  int64_t depth = saved.is_list() ? int_of(ec::depth(saved)) + 1 : 1;
  if (depth > dml_limits::kEventTriggerDepth) {
    ex_fail(ctx, dml_limits::kCascadeSqlstate, dml_limits::kCascadeMessage);
    return false;
  }
  put(session, sess::kEventTrigger,
      Value::list({T(event), tag, commands, dropped, rewrite_oid, rewrite_reason, num(depth)}));
  Value event_text = T(event);
  for (const Value& r : chosen) {
    // After a failure the remaining triggers are skipped. Leaving by break instead of return
    // matters, because the line after the loop has to put the outer context back in either case.
    if (f_ex_failed(ctx)) break;
    f_pl_fire_event(ctx, r, event_text, tag);
  }
  put(session, sess::kEventTrigger, saved);
  return !f_ex_failed(ctx);
}

// Null means that the statement or one of the event functions failed. Each step is reached only if
// the one before it succeeded, so a failing ddl_command_start function keeps the statement from
// running.
Value f_ev_run(const Value& ctx, const Value& tree, const Value& tag) {
  Value none = Value::list();
  if (!f_ev_fire(ctx, "ddl_command_start", tag, none, Value::list(), num(0), num(0))) return Value();
  // Taken after the ddl_command_start functions, so that objects they create or drop themselves
  // are not reported as the work of this statement.
  Value before = f_ev_inventory(ctx);
  // Has to precede the run, since afterwards the catalogue would already hold the new column
  // types.
  Value rewritten = f_ev_rewrites(ctx, tree);
  if (!rewritten.is_null() &&
      !f_ev_fire(ctx, "table_rewrite", tag, Value::list(), Value::list(), rewritten, num(4))) {
    return Value();
  }
  Value result = f_dm_utility_run(ctx, tree);
  if (result.is_null() || f_ex_failed(ctx)) return Value();
  const Value& session = get(ctx, ctx::kSession);
  // Catalogue records are stamped with the current command number. Moving it on by one separates
  // what the statement wrote from what is read next, by the second inventory and by the functions
  // that follow.
  put(session, sess::kCommand, num(int_of(get(session, sess::kCommand)) + 1));
  Value after = f_ev_inventory(ctx);
  Value dropped = f_ev_dropped(tree, before, after);
  // This event is skipped when nothing was dropped, so a plain CREATE TABLE fires the start and
  // end events alone.
  if (!record_items(dropped).empty() &&
      !f_ev_fire(ctx, "sql_drop", tag, Value::list(), dropped, num(0), num(0))) {
    return Value();
  }
  // Uses the inventory taken before the sql_drop functions ran, so objects that those functions
  // create are not among the command rows. The dropped rows are handed to ddl_command_end as well.
  Value commands = f_ev_commands(tree, tag, before, after);
  if (!f_ev_fire(ctx, "ddl_command_end", tag, commands, dropped, num(0), num(0))) return Value();
  return result;
}

bool f_ev_active(const Value& ctx) {
  const Value& db = get(ctx, ctx::kDatabase);
  // This looks at the raw list, where ended versions count too. The answer can therefore be true
  // with no trigger visible, in which case f_ev_fire() finds nothing to run.
  return db.is_list() && !all_records(ctx).empty();
}

}  // namespace pg_library
