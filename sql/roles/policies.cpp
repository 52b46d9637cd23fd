// Row-level security policies: the stored policy versions, CREATE, ALTER and
// DROP POLICY, the ENABLE and FORCE switches of a table, whether row
// security applies to a statement, which policies apply to a command and a
// role, and the recursion guard of policy expansion. Expressions are kept as
// parsed; binding them is the binder's (a stage above this one), which the
// statements reach through the re-entry f_ro_policy_expr. Every check comes
// before the one write of a statement.
#include <string>

#include "sql/parser/parser.h"
#include "sql/roles/internal/text.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;
using namespace roles_text;

// The budget is built per call, so the step limit covers one walk over the policy list and not a
// whole statement.
rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "policy walk budget exceeded"); }

// A statement's success value: an empty list, then the command tag. CREATE, ALTER and DROP return
// null instead once an error is recorded.
Value done(std::string_view tag) { return Value::list({Value::list(), Value::text(tag)}); }

std::string exists_message(const Value& name, const Value& relation) {
  return "policy \"" + str(name) + "\" for table \"" + str(get(relation, rel::kName)) + "\" already exists";
}

// Hands the version's four stamps to the storage layer's rule, so a policy follows the snapshot
// like other stamped records.
bool policy_visible(const Value& ctx, const Value& p) {
  return f_mv_visible(ctx, get(p, policy_slot::kXmin), get(p, policy_slot::kCmin), get(p, policy_slot::kXmax),
                      get(p, policy_slot::kCmax));
}

// Ends a version by stamping it; the record stays in the list and visibility hides it. The caller
// supplies the xid so that ALTER can put the same one on the old and the new version.
void retire(const Value& ctx, const Value& policy, const Value& xid) {
  put(policy, policy_slot::kXmax, xid);
  put(policy, policy_slot::kCmax, get(get(ctx, ctx::kSession), sess::kCommand));
  put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
}

// Adds a new version to the database's policy list. Callers do their checks first, because nothing
// here looks for a duplicate name or a bad clause.
void append(const Value& ctx, const Value& xid, const Value& oid, const Value& name, const Value& table,
            const Value& command, const Value& permissive, const Value& roles, const Value& using_expr,
            const Value& check) {
  const Value& session = get(ctx, ctx::kSession);
  // The order of the values is the policy_slot layout. The last four are xmin, cmin, xmax and
  // cmax; the two zeros mark a version that nothing has retired yet.
  list_items(get(ctx, ctx::kDatabase), db::kPolicies)
      .push_back(Value::list({oid, name, table, command, permissive, roles, using_expr, check, xid,
                              get(session, sess::kCommand), num(0), num(0)}));
  put(session, sess::kCatalogueChanged, Value::boolean(true));
}

// A null expression means the clause was not written. INSERT ("a") has no existing row for USING
// to test, and SELECT ("r") and DELETE ("d") produce no new row for WITH CHECK, so those pairs are
// refused; "*" and "w" take both.
bool clauses_valid(const Value& ctx, const Value& relation, const Value& command, const Value& using_expr,
                   const Value& check) {
  if (text_is(command, "a") && !using_expr.is_null()) {
    ex_fail(ctx, "42601", "only WITH CHECK expression allowed for INSERT");
    return false;
  }
  if ((text_is(command, "r") || text_is(command, "d")) && !check.is_null()) {
    ex_fail(ctx, "42601", "WITH CHECK cannot be applied to SELECT or DELETE");
    return false;
  }
  // The call is made for the errors it may record in ctx; its result is dropped, and the parsed
  // expression is what gets stored.
  if (!using_expr.is_null()) f_ro_policy_expr(ctx, relation, using_expr);
  // The second expression is tried only while no failure is recorded, so an error in USING is not
  // followed by one from WITH CHECK.
  if (!check.is_null() && !f_ex_failed(ctx)) f_ro_policy_expr(ctx, relation, check);
  return !f_ex_failed(ctx);
}

}  // namespace

// Collects the visible versions for one table in list order. ALTER and DROP stamp the record they
// obtain through this path, so it has to remain a handle on the stored version, not a copy.
Value f_ro_policies(const Value& ctx, const Value& table_oid) {
  Value out = Value::list();
  rt::Budget budget = walk();
  for (const Value& p : list_items(get(ctx, ctx::kDatabase), db::kPolicies)) {
    budget.spend();
    if (rt::eq(get(p, policy_slot::kTable), table_oid) && policy_visible(ctx, p)) out.items().push_back(p);
  }
  return out;
}

// Gives null when no visible version has the name. The first match is enough because CREATE and
// RENAME refuse a name already visible on the table.
Value f_ro_policy_named(const Value& ctx, const Value& table_oid, const Value& name) {
  Value policies = f_ro_policies(ctx, table_oid);
  for (const Value& p : record_items(policies)) {
    if (rt::eq(get(p, policy_slot::kName), name)) return p;
  }
  return Value();
}

// Returns null after recording the error, so that a statement can return the call directly.
Value f_ro_missing_policy(const Value& ctx, const Value& name, const Value& relation) {
  ex_fail(ctx, "42704",
          "policy \"" + str(name) + "\" for table \"" + str(get(relation, rel::kName)) + "\" does not exist");
  return Value();
}

// Policies attach to tables alone: a relation whose view slot holds a list is refused with 42809,
// a name that finds nothing with 42P01. Null means the error is recorded and the statement must
// stop.
Value f_ro_policy_table(const Value& ctx, const Value& name) {
  Value relation = f_mv_find_table(ctx, name);
  if (relation.is_null()) {
    ex_fail(ctx, "42P01", "relation \"" + str(name) + "\" does not exist");
    return Value();
  }
  if (get(relation, rel::kView).is_list()) {
    ex_fail(ctx, "42809", "\"" + str(get(relation, rel::kName)) + "\" is not a table");
    return Value();
  }
  return relation;
}

// Turns the role list into OIDs, with 0 standing for PUBLIC. No list at all means PUBLIC, giving
// {0}. Duplicates are dropped: OIDs 5, 5, 7 become {5, 7}. Null means a role could not be
// resolved.
Value f_ro_policy_roles(const Value& ctx, const Value& specifications) {
  if (specifications.is_null()) return Value::list({num(0)});
  Value out = Value::list();
  const rt::ValueList& specs = record_items(specifications);
  for (const Value& spec : specs) {
    Value role = f_ro_resolve_spec(ctx, spec);
    if (role.is_null()) return Value();
    const Value& oid = get(role, resolved_role_slot::kOid);
    // PUBLIC covers every role, so it replaces whatever was gathered and ends the walk: 5, 0, 7
    // yields {0}. The warning is given only when other roles stood beside it.
    if (int_of(oid) == 0) {
      if (specs.size() > 1) {
        rt::r_append(get(ctx, ctx::kNotices),
                     Value::list({Value::text("WARNING"), Value::text("01000"),
                                  Value::text("ignoring specified roles other than PUBLIC"), Value(),
                                  Value::text("All roles are members of the PUBLIC role.")}));
      }
      return Value::list({num(0)});
    }
    bool seen = false;
    for (const Value& o : out.items()) seen = seen || rt::eq(o, oid);
    if (!seen) out.items().push_back(oid);
  }
  return out;
}

// Enabled and forced are independent, and each action changes one of them. From no stored state,
// "force" gives {false, true}, and a later "enable" gives {true, true}; disabling therefore keeps
// the forced flag for the next enable.
Value f_ro_set_rls(const Value& relation, const Value& action) {
  const Value& state = get(relation, rel::kRowSecurity);
  bool enabled = state.is_list() && rt::truth(get(state, rls_state_slot::kEnabled));
  bool forced = state.is_list() && rt::truth(get(state, rls_state_slot::kForced));
  if (text_is(action, "enable")) enabled = true;
  if (text_is(action, "disable")) enabled = false;
  if (text_is(action, "force")) forced = true;
  if (text_is(action, "noforce")) forced = false;
  put(relation, rel::kRowSecurity, Value::list({Value::boolean(enabled), Value::boolean(forced)}));
  return relation;
}

namespace {

// Whether the policies bind the current role; `owner` tells whether it has
// the table owner's privileges.
bool binds(const Value& ctx, const Value& relation, bool& owner) {
  // Cleared first because the early returns below leave before ownership is worked out.
  owner = false;
  const Value& state = get(relation, rel::kRowSecurity);
  if (!state.is_list() || !rt::truth(get(state, rls_state_slot::kEnabled))) return false;
  if (!f_ro_checking(ctx)) return false;
  Value current = f_ro_current(ctx);
  // Superusers and roles with the bypass attribute are exempt even when the table forces row
  // security, so this test comes before the forced flag is read.
  if (f_ro_is_super(ctx, current) || f_ro_flag(ctx, current, role_attr::kBypassRls)) return false;
  bool forced = rt::truth(get(state, rls_state_slot::kForced));
  // Ownership is judged by holding the owner's privileges, not by equal OIDs. Such a role is bound
  // only under FORCE; any other role that gets this far is bound.
  owner = f_ro_has_privs_of(ctx, current, f_ro_owner(ctx, Value::text("r"), get(relation, rel::kOid)));
  return !owner || forced;
}

}  // namespace

// The same visibility test as f_ro_policies, but across the tables of the whole database.
Value f_ro_live_policies(const Value& ctx) {
  Value out = Value::list();
  for (const Value& p : list_items(get(ctx, ctx::kDatabase), db::kPolicies)) {
    if (policy_visible(ctx, p)) out.items().push_back(p);
  }
  return out;
}

// Retires the version without appending a successor, which is how a policy disappears.
void f_ro_end_policy(const Value& ctx, const Value& policy) { retire(ctx, policy, f_mv_write_xid(ctx)); }

bool f_ro_rls_binds(const Value& ctx, const Value& relation) {
  bool owner = false;
  return binds(ctx, relation, owner);
}

// With row_security "off", a query that policies would filter fails with 42501 instead of silently
// returning fewer rows. The answer is still true then, so the caller has to look at the recorded
// failure as well.
bool f_ro_rls_on(const Value& ctx, const Value& relation, const Value& row_security) {
  bool owner = false;
  if (!binds(ctx, relation, owner)) return false;
  if (!text_is(row_security, "off")) return true;
  // When binds answers true for an owner, the table must be forced, so the hint to remove FORCE is
  // offered in that case only.
  Value hint = owner ? Value::text("To disable the policy for the table's owner, use ALTER TABLE NO FORCE ROW LEVEL "
                                   "SECURITY.")
                     : Value();
  f_ex_fail_full(ctx, Value::text("42501"),
                 Value::text("query would be affected by row-level security policy for table \"" +
                             str(get(relation, rel::kName)) + "\""),
                 num(0), Value(), hint);
  return true;
}

// Both command and role must match. "*" fits any command; role 0 fits any role, and otherwise the
// role needs the privileges of one listed role. A policy for "r" never applies to "w".
bool f_ro_rls_applies(const Value& ctx, const Value& policy, const Value& command, const Value& role) {
  const Value& cmd = get(policy, policy_slot::kCommand);
  if (!text_is(cmd, "*") && !rt::eq(cmd, command)) return false;
  for (const Value& r : record_items(get(policy, policy_slot::kRoles))) {
    if (int_of(r) == 0 || f_ro_has_privs_of(ctx, role, r)) return true;
  }
  return false;
}

// Keeps the OIDs of relations under expansion on a session stack. If the policy of A reads B and
// the policy of B reads A, the stack is {A, B} when A is entered again, and 42P17 is recorded.
// Nothing is pushed on failure, so f_ro_rls_leave belongs only to a call that returned true.
bool f_ro_rls_enter(const Value& ctx, const Value& relation) {
  const Value& session = get(ctx, ctx::kSession);
  Value& stack = ref(session, sess::kRlsExpanding);
  if (!stack.is_list()) stack = Value::list();
  const Value& oid = get(relation, rel::kOid);
  for (const Value& o : stack.items()) {
    if (rt::eq(o, oid)) {
      ex_fail(ctx, "42P17", "infinite recursion detected in policy for relation \"" + str(get(relation, rel::kName)) +
                                "\"");
      return false;
    }
  }
  stack.items().push_back(oid);
  return true;
}

// Pops the newest entry without checking which relation it was, so enters and leaves must nest
// strictly.
void f_ro_rls_leave(const Value& ctx) {
  const Value& stack = get(get(ctx, ctx::kSession), sess::kRlsExpanding);
  if (stack.is_list() && !stack.items().empty()) stack.items().pop_back();
}

Value f_ro_create_policy(const Value& ctx, const Value& statement) {
  namespace cp = tree::create_policy;
  Value relation = f_ro_policy_table(ctx, cp::table(statement));
  if (relation.is_null()) return Value();
  const Value& name = cp::name(statement);
  const Value& table_oid = get(relation, rel::kOid);
  // Only visible versions count, so the name of a dropped policy can be used again.
  if (!f_ro_policy_named(ctx, table_oid, name).is_null()) {
    ex_fail(ctx, "42710", exists_message(name, relation));
    return Value();
  }
  const Value& command = cp::command(statement);
  if (!clauses_valid(ctx, relation, command, cp::using_(statement), cp::check(statement))) return Value();
  Value roles = f_ro_policy_roles(ctx, cp::roles(statement));
  if (roles.is_null()) return Value();
  // The OID is taken after the last check, so a refused statement does not use one up.
  Value oid = f_mv_next_oid(get(ctx, ctx::kDatabase));
  append(ctx, f_mv_write_xid(ctx), oid, name, table_oid, command, Value::boolean(rt::truth(cp::permissive(statement))),
         roles, cp::using_(statement), cp::check(statement));
  return done("CREATE POLICY");
}

Value f_ro_alter_policy(const Value& ctx, const Value& statement) {
  namespace ap = tree::alter_policy;
  Value relation = f_ro_policy_table(ctx, ap::table(statement));
  if (relation.is_null()) return Value();
  const Value& table_oid = get(relation, rel::kOid);
  Value policy = f_ro_policy_named(ctx, table_oid, ap::name(statement));
  if (policy.is_null()) return f_ro_missing_policy(ctx, ap::name(statement), relation);
  // Start from the stored values; the action below replaces just what it names, and the new
  // version carries the rest over.
  Value name = get(policy, policy_slot::kName);
  Value roles = get(policy, policy_slot::kRoles);
  Value using_expr = get(policy, policy_slot::kUsing);
  Value check = get(policy, policy_slot::kCheck);
  const Value& action = ap::action(statement);
  if (text_is(get(action, tree::kTagSlot), tree::rename::kTag)) {
    const Value& new_name = tree::rename::new_name(action);
    // The policy's own visible version takes part in this lookup, so renaming a policy to its
    // present name is also refused.
    if (!f_ro_policy_named(ctx, table_oid, new_name).is_null()) {
      ex_fail(ctx, "42710", exists_message(new_name, relation));
      return Value();
    }
    name = new_name;
  } else {
    namespace ch = tree::change;
    if (!ch::roles(action).is_null()) {
      roles = f_ro_policy_roles(ctx, ch::roles(action));
      if (roles.is_null()) return Value();
    }
    // ALTER cannot change the command, so the new clauses are judged against the stored one.
    if (!clauses_valid(ctx, relation, get(policy, policy_slot::kCommand), ch::using_(action), ch::check(action))) {
      return Value();
    }
    // A null clause means it was left out of the statement, and the old expression stays.
    if (!ch::using_(action).is_null()) using_expr = ch::using_(action);
    if (!ch::check(action).is_null()) check = ch::check(action);
  }
  // One xid ends the old version and starts the new one. The OID is kept, so it remains the same
  // policy to anything that refers to it.
  Value xid = f_mv_write_xid(ctx);
  retire(ctx, policy, xid);
  append(ctx, xid, get(policy, policy_slot::kOid), name, table_oid, get(policy, policy_slot::kCommand),
         get(policy, policy_slot::kPermissive), roles, using_expr, check);
  return done("ALTER POLICY");
}

Value f_ro_drop_policy(const Value& ctx, const Value& statement) {
  namespace dp = tree::drop_policy;
  Value relation = f_ro_policy_table(ctx, dp::table(statement));
  if (relation.is_null()) return Value();
  Value policy = f_ro_policy_named(ctx, get(relation, rel::kOid), dp::name(statement));
  if (!policy.is_null()) {
    // The write xid is requested only when there is a version to retire; the IF EXISTS path below
    // changes nothing.
    retire(ctx, policy, f_mv_write_xid(ctx));
    return done("DROP POLICY");
  }
  if (!rt::truth(dp::if_exists(statement))) return f_ro_missing_policy(ctx, dp::name(statement), relation);
  ex_notice(ctx, "NOTICE", "00000",
            "policy \"" + str(dp::name(statement)) + "\" for relation \"" + str(get(relation, rel::kName)) +
                "\" does not exist, skipping");
  return done("DROP POLICY");
}

Value f_ro_policy_cmd_name(const Value& letter) {
  std::string_view l = rt::r_text(letter).text_view();
  if (l == "r") return Value::text("SELECT");
  if (l == "a") return Value::text("INSERT");
  if (l == "w") return Value::text("UPDATE");
  if (l == "d") return Value::text("DELETE");
  // "*" ends up here, as does any letter not listed above.
  return Value::text("ALL");
}

}  // namespace pg_library
