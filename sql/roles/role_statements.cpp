// CREATE, ALTER and DROP ROLE and the membership grants: who may do what
// with which attribute, the new role versions, their password verifiers and
// the memberships the statements make or end. Every check comes before the
// change it guards; a refusal is recorded in the context and the statement
// returns null, leaving what its transaction's rollback undoes. A password
// literal never enters a message.
//
// Membership grants refuse circles twice over: against the memberships the
// statement sees (0LP01, as PostgreSQL) and against every membership not yet
// ended, committed or not (40001), so two sessions granting a to b and b to
// a cannot both commit. Every walk is bounded by the catalogue budget.
#include <string>
#include <utility>

#include "sql/parser/parser.h"
#include "sql/roles/internal/text.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {

namespace {

using rt::Value;
using namespace roles_text;

// The order is that of the role_attr positions: the loops of alter_options and f_ro_create_role
// use one index both to look up the option name here and to put its value into the attribute list.
// Moving an entry alone would set the wrong attribute.
constexpr std::string_view kFlagNames[] = {"superuser", "inherit",     "createrole", "createdb",
                                           "login",     "replication", "bypassrls"};
// Runs parallel to kFlagNames, because f_ro_attr_denied is given the attribute's position and
// takes the word for its message from here.
constexpr std::string_view kFlagUpper[] = {"SUPERUSER", "INHERIT",     "CREATEROLE", "CREATEDB",
                                           "LOGIN",     "REPLICATION", "BYPASSRLS"};

// Gives a fresh budget to the walk that asks for it, so the steps of one walk do not count against
// the next.
rt::Budget walk() { return rt::Budget(limits::kCatalogueSteps, "role walk budget exceeded"); }

// Records a failure that carries a detail text besides its message. It does not stop the
// statement: the caller still has to return null or false itself.
void fail_detail(const Value& ctx, std::string_view sqlstate, const std::string& message, const std::string& detail) {
  f_ex_fail_full(ctx, Value::text(sqlstate), Value::text(message), num(0), Value::text(detail), Value());
}

// The result of a statement that worked: an empty list followed by the command tag. It is never
// null, which is how a caller tells it from a refusal.
Value done(std::string_view tag) { return Value::list({Value::list(), Value::text(tag)}); }

// Tells an option that is missing from one given with a null value: for PASSWORD NULL present is
// true and the result null, while without the option present is false and the result null too.
// Callers reuse one flag for several options, so it must be read before the next call overwrites
// it.
Value option_value(const Value& options, std::string_view name, bool& present) {
  Value pair = f_ro_option(options, name);
  present = !pair.is_null();
  return present ? get(pair, tree::role_option::kValue) : Value();
}

// Returns a reference into the role, so the role must outlive its use.
const Value& attributes_of(const Value& role) { return get(role, role_slot::kAttributes); }

// Builds a new list, so that the put calls of alter_options change the coming version's attributes
// and not the list the present version holds.
Value attributes_copy(const Value& role) {
  Value out = Value::list();
  const Value& attributes = attributes_of(role);
  for (const Value& a : record_items(attributes)) out.items().push_back(a);
  return out;
}

// A settings slot that holds no list counts as no settings, so the result is a list in either
// case.
Value settings_copy(const Value& role) {
  Value out = Value::list();
  const Value& settings = get(role, role_slot::kSettings);
  if (settings.is_list()) {
    for (const Value& s : settings.items()) out.items().push_back(s);
  }
  return out;
}

// Serves messages, so it has an answer for an OID that finds no role as well: OID 0 gives PUBLIC,
// and an unknown 16500 gives the text "16500".
std::string grantor_name(const Value& ctx, const Value& grantor) {
  if (int_of(grantor) == 0) return "PUBLIC";
  Value role = f_ro_by_oid(ctx, grantor);
  return role.is_null() ? rt::integer_text(grantor) : str(get(role, role_slot::kName));
}

// The grantor memberships record: 10 for a superuser, else the current role.
Value grantor_of(const Value& ctx, const Value& current) {
  return f_ro_is_super(ctx, current) ? num(role_oid::kBootstrap) : current;
}

// A new membership takes its inherit option from the member's own INHERIT attribute, not from that
// of the role granted.
bool inherit_of(const Value& ctx, const Value& oid) { return f_ro_flag(ctx, oid, role_attr::kInherit); }

// The memberships no transaction has ended yet, committed or not.
Value unended_memberships(const Value& ctx) {
  // Reads the server's raw list and tests the end stamp alone, without asking what the statement
  // may see. That is what brings in the grants of transactions still open.
  Value out = Value::list();
  rt::Budget budget = walk();
  for (const Value& m : list_items(get(ctx, ctx::kServer), server::kRoleMembers)) {
    budget.spend();
    if (int_at(m, member_slot::kXmax) == 0) out.items().push_back(m);
  }
  return out;
}

// 0LP01 when the grant would close a circle among the memberships the
// statement sees; 40001 when it would with an uncommitted grant of another
// transaction, which would otherwise commit the circle beside this one.
bool closes_circle(const Value& ctx, const Value& role, const Value& member) {
  const Value& role_oid = get(role, resolved_role_slot::kOid);
  const Value& member_oid = get(member, resolved_role_slot::kOid);
  // The question is whether the role being granted already belongs to the member. After GRANT a TO
  // b, the statement GRANT b TO a arrives with role b and member a; b reaches a, so it is refused
  // with: role "b" is a member of role "a".
  if (f_ro_reaches(ctx, role_oid, member_oid, "any")) {
    ex_fail(ctx, "0LP01",
            "role \"" + str(get(role, resolved_role_slot::kName)) + "\" is a member of role \"" +
                str(get(member, resolved_role_slot::kName)) + "\"");
    return true;
  }
  // Asked second, so a circle the statement can see gets the 0LP01 that names both roles, and
  // 40001 is left for one that shows up only in the unended list.
  if (f_ro_reaches_in(unended_memberships(ctx), role_oid, member_oid, "any")) {
    ex_fail(ctx, "40001", "could not serialize access to a role membership");
    return true;
  }
  return false;
}

// pg_database_owner has its members by database ownership only: it takes
// none by grant and joins no role (XX000, as PostgreSQL raises it); else
// closes_circle.
bool refused_membership(const Value& ctx, const Value& role, const Value& member) {
  // The granted side is tested first. GRANT pg_database_owner TO x fails with "cannot have
  // explicit members", GRANT x TO pg_database_owner with "cannot be a member of any role".
  for (const auto& [which, words] : {std::pair{&role, "cannot have explicit members"},
                                     std::pair{&member, "cannot be a member of any role"}}) {
    if (int_of(get(*which, resolved_role_slot::kOid)) != role_oid::kDatabaseOwner) continue;
    ex_fail(ctx, "XX000", "role \"" + str(get(*which, resolved_role_slot::kName)) + "\" " + words);
    return true;
  }
  return closes_circle(ctx, role, member);
}

// A superuser may alter any role, and a role that is itself a superuser yields to nobody else.
// Being the role in question gives no right here: set_role_setting and alter_options add their own
// exceptions for that.
bool may_alter(const Value& ctx, const Value& current, const Value& role) {
  if (f_ro_is_super(ctx, current)) return true;
  if (rt::truth(get(attributes_of(role), role_attr::kSuperuser))) return false;
  // Both are needed: CREATEROLE without ADMIN on this role, or ADMIN without CREATEROLE, is
  // refused.
  return f_ro_flag(ctx, current, role_attr::kCreateRole) && f_ro_is_admin_of(ctx, current, get(role, role_slot::kOid));
}

// Records the refusal that follows a false may_alter; it decides nothing and the caller must still
// return null.
void alter_refusal(const Value& ctx, const Value& role) {
  fail_detail(ctx, "42501", "permission denied to alter role",
              "Only roles with the CREATEROLE attribute and the ADMIN option on role \"" +
                  str(get(role, role_slot::kName)) + "\" may alter this role.");
}

Value session_setting(const Value& ctx, std::string_view name) {
  return f_dm_guc_get(get(ctx, ctx::kSession), Value::text(name));
}

// A null password stays null, meaning no verifier. Since null is thus a proper result, callers
// must ask f_ex_failed to learn whether the encryption went wrong. The method and the iteration
// count come from the session's settings at the time of the statement.
Value encrypt(const Value& ctx, const Value& name, const Value& password) {
  if (password.is_null()) return Value();
  return f_ro_encrypt(ctx, name, password, session_setting(ctx, "password_encryption"),
                      session_setting(ctx, "scram_iterations"));
}

// The memberships of CREATE ROLE's IN ROLE, ROLE and ADMIN clauses.
bool create_memberships(const Value& ctx, const Value& options, const Value& oid, const Value& name,
                        const Value& current, bool inherit) {
  Value grantor = grantor_of(ctx, current);
  rt::Budget budget = walk();
  // Walks the option list itself instead of calling f_ro_option, which stops at the first option
  // of a name; here a clause that occurs twice has both its lists honoured.
  for (const Value& option : record_items(options)) {
    budget.spend();
    const Value& kind = get(option, tree::role_option::kName);
    bool in_role = text_is(kind, "inrole");
    if (!in_role && !text_is(kind, "role") && !text_is(kind, "admin")) continue;
    for (const Value& named : record_items(get(option, tree::role_option::kValue))) {
      budget.spend();
      Value other = f_ro_resolve_spec(ctx, named);
      // By now f_ro_create_role has already added the new role, so returning false leaves it, and
      // the memberships made so far, to the rollback.
      if (other.is_null()) return false;
      const Value& other_oid = get(other, resolved_role_slot::kOid);
      if (in_role) {
        // IN ROLE puts the new role into an existing one, which takes the ADMIN option on that
        // existing role. ROLE and ADMIN name members of the role being created, so no such test
        // applies to them.
        if (!f_ro_is_admin_of(ctx, current, other_oid)) {
          f_ro_grant_denied(ctx, get(other, resolved_role_slot::kName));
          return false;
        }
        // The pair of OID and name stands in for what f_ro_resolve_spec would return for the new
        // role, so its order has to match resolved_role_slot.
        if (refused_membership(ctx, other, Value::list({oid, name}))) return false;
        // The new role is the member here, so its own INHERIT attribute decides; in the other
        // branch it is that of the named role.
        f_ro_add_member(ctx, other_oid, oid, grantor, Value::boolean(false), Value::boolean(inherit),
                        Value::boolean(true));
      } else {
        // The sides are swapped against IN ROLE: the new role is the one granted and the named
        // role becomes its member.
        if (refused_membership(ctx, Value::list({oid, name}), other)) return false;
        f_ro_add_member(ctx, oid, other_oid, grantor, Value::boolean(text_is(kind, "admin")),
                        Value::boolean(inherit_of(ctx, other_oid)), Value::boolean(true));
      }
    }
  }
  return true;
}

// ALTER ROLE ... RENAME TO.
Value rename_role(const Value& ctx, const Value& role, const Value& current, const Value& new_name) {
  const Value& session = get(ctx, ctx::kSession);
  std::string old = str(get(role, role_slot::kName));
  // The session user is tested before the current user, so when both are the same role the message
  // speaks of the session user; drop_one tests them the other way round.
  if (old == str(f_ro_session_name(session))) {
    ex_fail(ctx, "0A000", "session user cannot be renamed");
    return Value();
  }
  if (old == str(f_ro_current_name(session))) {
    ex_fail(ctx, "0A000", "current user cannot be renamed");
    return Value();
  }
  // The call has recorded the refusal itself, with its own message, so returning null is enough.
  if (f_ro_reserved(ctx, new_name)) return Value();
  int64_t oid = int_at(role, role_slot::kOid);
  // OIDs below 16384 keep their names, except the bootstrap role's 10. So 3373 and 16001 are
  // refused, while 10 and 16384 go on to the permission check.
  if (oid < role_oid::kFirstCreated && oid != role_oid::kBootstrap) {
    std::string message = "role name \"" + old + "\" is reserved";
    // Tests for the prefix: rfind with position 0 can match only at the start, so "my_pg_role"
    // does not count.
    if (old.rfind("pg_", 0) == 0) {
      fail_detail(ctx, "42939", message, "Role names starting with \"pg_\" are reserved.");
    } else {
      ex_fail(ctx, "42939", message);
    }
    return Value();
  }
  if (!may_alter(ctx, current, role)) {
    ex_fail(ctx, "42501", "permission denied to rename role");
    return Value();
  }
  if (!f_ro_find(ctx, new_name).is_null()) {
    ex_fail(ctx, "42710", "role \"" + str(new_name) + "\" already exists");
    return Value();
  }
  Value password = get(role, role_slot::kPassword);
  // An MD5 verifier is a hash over the password and the role name together, so under a new name
  // the right password would no longer match it. Clearing it with a notice makes the loss visible;
  // a verifier of another kind is carried over.
  if (f_sv_is_md5_secret(password)) {
    ex_notice(ctx, "NOTICE", "00000", "MD5 password cleared because of role rename");
    password = Value();
  }
  // Takes the old name, which is the one the role had until now; the new version below already
  // bears the new one.
  f_ro_forget_secret(ctx, get(role, role_slot::kName));
  if (f_ro_replace_role(ctx, role, new_name, attributes_copy(role), get(role, role_slot::kConnectionLimit), password,
                        get(role, role_slot::kValidUntil), settings_copy(role))
          .is_null()) {
    return Value();
  }
  return done("ALTER ROLE");
}

// ALTER ROLE ... SET and RESET.
Value set_role_setting(const Value& ctx, const Value& role, const Value& current,
                       const Value& action) {
  // Besides those who may alter the role, a role may change its own settings, without CREATEROLE.
  if (!may_alter(ctx, current, role) && !rt::eq(current, get(role, role_slot::kOid))) {
    alter_refusal(ctx, role);
    return Value();
  }
  // SET and RESET share this function. For RESET the name can be null, which drops all settings of
  // the role.
  bool is_set = text_is(get(action, tree::kTagSlot), tree::setting_set::kTag);
  const Value& name = is_set ? tree::setting_set::name(action) : tree::reset::name(action);
  std::string lower = name.is_null() ? "" : f_ro_lower(str(name));
  // A name with a dot is let through unchecked, so SET app.tenant works although no such parameter
  // is defined. RESET checks no name at all; one that matches no entry leaves the settings as they
  // were.
  if (is_set && name.is_text() && lower.find('.') == std::string::npos &&
      f_dm_guc_def(name).is_null()) {
    ex_fail(ctx, "42704", "unrecognized configuration parameter \"" + str(name) + "\"");
    return Value();
  }
  Value settings = Value::list();
  Value old = settings_copy(role);
  for (const Value& entry : record_items(old)) {
    // With a null name nothing is carried over, so the new version starts from an empty list.
    if (name.is_null()) break;
    // The equals sign is part of the comparison, so that one name cannot match a longer one. For
    // work_mem the first 9 characters are compared: "work_mem=4MB" is dropped, "work_mem_x=1"
    // stays.
    if (rt::r_text(entry).text_view().substr(0, lower.size() + 1) == lower + "=") continue;
    settings.items().push_back(entry);
  }
  // The old entry was left out above, so a second SET of a name replaces its value and does not
  // leave two entries.
  if (is_set) settings.items().push_back(Value::text(lower + "=" + str(tree::setting_set::value(action))));
  if (f_ro_replace_role(ctx, role, get(role, role_slot::kName), attributes_copy(role),
                        get(role, role_slot::kConnectionLimit), get(role, role_slot::kPassword),
                        get(role, role_slot::kValidUntil), settings)
          .is_null()) {
    return Value();
  }
  return done("ALTER ROLE");
}

// ALTER ROLE ... WITH options.
Value alter_options(const Value& ctx, const Value& role, const Value& current,
                    const Value& options) {
  bool super = f_ro_is_super(ctx, current);
  Value attributes = attributes_copy(role);
  // Merges the flags given into the copied attributes; a flag not mentioned keeps its present
  // value.
  for (size_t i = 0; i < role_attr::kCount; ++i) {
    bool present = false;
    Value v = option_value(options, kFlagNames[i], present);
    if (!present) continue;
    // Comes before the superuser test because it holds for superusers too: NOSUPERUSER on the role
    // with OID 10 is refused whoever asks.
    if (i == role_attr::kSuperuser && !rt::truth(v) && int_at(role, role_slot::kOid) == role_oid::kBootstrap) {
      fail_detail(ctx, "0A000", "permission denied to alter role",
                  "The bootstrap user must have the SUPERUSER attribute.");
      return Value();
    }
    // The mere mention of one of these three is refused to others, even where it would switch the
    // attribute off or change nothing. CREATE ROLE differs: there only a flag that ends up true is
    // tested.
    if (!super && (i == role_attr::kSuperuser || i == role_attr::kReplication || i == role_attr::kBypassRls)) {
      f_ro_attr_denied(ctx, Value::text("alter role"), num(static_cast<int64_t>(i)));
      return Value();
    }
    // Changes the copy alone; nothing is stored before f_ro_replace_role, so a refusal further
    // down leaves the role's attributes as they were.
    put(attributes, i, Value::boolean(rt::truth(v)));
  }
  // A role may change its own password without any right to alter roles, but only when that is the
  // whole statement: PASSWORD together with CONNECTION LIMIT makes two options and falls back to
  // may_alter.
  bool own_password = rt::eq(current, get(role, role_slot::kOid)) && record_items(options).size() == 1 &&
                      !f_ro_option(options, "password").is_null();
  if (!may_alter(ctx, current, role) && !own_password) {
    alter_refusal(ctx, role);
    return Value();
  }
  const Value& name = get(role, role_slot::kName);
  bool present = false;
  Value limit = option_value(options, "connlimit", present);
  // An option left out keeps the value of the present version; the password and the expiry below
  // follow the same rule.
  if (!present) limit = get(role, role_slot::kConnectionLimit);
  Value password = get(role, role_slot::kPassword);
  Value given = option_value(options, "password", present);
  // PASSWORD NULL counts as given: encrypt returns null for it and the stored verifier is cleared.
  if (present) {
    password = encrypt(ctx, name, given);
    // The null of a failed encryption looks like the null of PASSWORD NULL, so without this check
    // a failure would wipe the password.
    if (f_ex_failed(ctx)) return Value();
    f_ro_forget_secret(ctx, name);
  }
  Value until = get(role, role_slot::kValidUntil);
  Value until_text = option_value(options, "validuntil", present);
  if (present) {
    // As with the password, only f_ex_failed tells a failed conversion from a null result.
    until = f_ro_valid_until(ctx, until_text);
    if (f_ex_failed(ctx)) return Value();
  }
  if (f_ro_replace_role(ctx, role, name, attributes, limit, password, until, settings_copy(role)).is_null()) {
    return Value();
  }
  return done("ALTER ROLE");
}

// The role settings of ALTER ROLE ... IN DATABASE ... SET that name the role.
void end_role_settings(const Value& ctx, const Value& oid) {
  // Walks the server's list of all setting versions, which is why each match must also be live for
  // this statement before it is ended.
  rt::Budget budget = walk();
  for (const Value& s : list_items(get(ctx, ctx::kServer), server::kRoleSettings)) {
    budget.spend();
    // The result of f_ro_end_setting is not looked at below, so a failure there is noticed here on
    // the next turn, or by drop_one after the last one.
    if (f_ex_failed(ctx)) return;
    // Settings made by ALTER DATABASE carry role 0 and so never match a dropped role; they stay.
    if (!rt::eq(get(s, role_setting_slot::kRole), oid)) continue;
    if (!f_ro_live(ctx, get(s, role_setting_slot::kStampingDb), get(s, role_setting_slot::kXmin),
                   get(s, role_setting_slot::kCmin), get(s, role_setting_slot::kXmax),
                   get(s, role_setting_slot::kCmax))) {
      continue;
    }
    f_ro_end_setting(ctx, s);
  }
}

// Drops one name of the list. True means the statement may go on, which includes a missing role
// skipped under IF EXISTS; false means that a refusal is recorded.
bool drop_one(const Value& ctx, const Value& name, bool if_exists, const Value& current, bool super) {
  Value role = f_ro_find(ctx, name);
  std::string n = str(name);
  if (role.is_null()) {
    if (!if_exists) {
      ex_fail(ctx, "42704", "role \"" + n + "\" does not exist");
      return false;
    }
    ex_notice(ctx, "NOTICE", "00000", "role \"" + n + "\" does not exist, skipping");
    return true;
  }
  const Value& session = get(ctx, ctx::kSession);
  if (n == str(f_ro_current_name(session))) {
    ex_fail(ctx, "55006", "current user cannot be dropped");
    return false;
  }
  if (n == str(f_ro_session_name(session))) {
    ex_fail(ctx, "55006", "session user cannot be dropped");
    return false;
  }
  const Value& oid = get(role, role_slot::kOid);
  // The bound is inclusive: 16000 is refused, and 16001, the first configured role, may be
  // dropped.
  if (int_of(oid) <= role_oid::kLastRequired) {
    ex_fail(ctx, "2BP01", "cannot drop role " + n + " because it is required by the database system");
    return false;
  }
  // Stands before the general test to give the more exact reason: CREATEROLE and ADMIN together do
  // not suffice against a superuser.
  if (!super && rt::truth(get(attributes_of(role), role_attr::kSuperuser))) {
    fail_detail(ctx, "42501", "permission denied to drop role",
                "Only roles with the SUPERUSER attribute may drop roles with the SUPERUSER attribute.");
    return false;
  }
  if (!super && !(f_ro_flag(ctx, current, role_attr::kCreateRole) && f_ro_is_admin_of(ctx, current, oid))) {
    fail_detail(ctx, "42501", "permission denied to drop role",
                "Only roles with the CREATEROLE attribute and the ADMIN option on role \"" + n +
                    "\" may drop this role.");
    return false;
  }
  // Asked after the permission checks, so a caller without the right to drop the role is not shown
  // what depends on it.
  Value lines = f_ro_dependents(ctx, oid);
  if (!record_items(lines).empty()) {
    std::string detail;
    for (const Value& line : record_items(lines)) {
      if (!detail.empty()) detail += "\n";
      detail += rt::r_text(line).text_view();
    }
    fail_detail(ctx, "2BP01", "role \"" + n + "\" cannot be dropped because some objects depend on it", detail);
    return false;
  }
  // The role's version ends first, then whatever refers to its OID: memberships, settings and the
  // secret. A failure midway returns false and leaves the part already done to the rollback.
  if (f_ro_end_role(ctx, role).is_null()) return false;
  Value memberships = f_ro_memberships(ctx);
  for (const Value& m : record_items(memberships)) {
    // Ends memberships in both directions, those where the dropped role was granted and those
    // where it was the member. Otherwise rows would remain that point to an OID without a role.
    if (!rt::eq(get(m, member_slot::kRole), oid) && !rt::eq(get(m, member_slot::kMember), oid)) continue;
    if (f_ro_end_member(ctx, m).is_null()) return false;
  }
  end_role_settings(ctx, oid);
  f_ro_forget_secret(ctx, name);
  // end_role_settings returns nothing, so a failure in it reaches the caller through this check.
  return !f_ex_failed(ctx);
}

// The last membership the statement sees of (role, member), with this
// grantor unless `any_grantor`.
Value find_membership(const Value& ctx, const Value& role, const Value& member, const Value& grantor,
                      bool any_grantor) {
  Value found;
  Value memberships = f_ro_memberships(ctx);
  for (const Value& m : record_items(memberships)) {
    if (!rt::eq(get(m, member_slot::kRole), role) || !rt::eq(get(m, member_slot::kMember), member)) continue;
    // A later match overwrites an earlier one. When several grantors granted the same pair and any
    // grantor will do, the last in the list is returned; null means there is none.
    if (any_grantor || rt::eq(get(m, member_slot::kGrantor), grantor)) found = m;
  }
  return found;
}

}  // namespace

// ---- Names and options ---------------------------------------------------------------------

Value f_ro_option(const Value& options, std::string_view name) {
  // Returns the whole pair and not its value, so that an option given as null can be told from one
  // not given. Where a name occurs twice the first pair wins, and options that are no list hold no
  // option.
  if (!options.is_list()) return Value();
  for (const Value& pair : options.items()) {
    if (text_is(get(pair, tree::role_option::kName), name)) return pair;
  }
  return Value();
}

// Folds A to Z only and leaves other bytes alone, so the result does not depend on a locale.
// Setting names are stored in this form, which lets later statements find them by plain
// comparison.
std::string f_ro_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// True means reserved, with the failure already recorded. The comparison is exact as to case:
// "public", "none" and "pg_x" are refused, "Public" and "pgx" are not.
bool f_ro_reserved(const Value& ctx, const Value& name) {
  std::string n = str(name);
  std::string message = "role name \"" + n + "\" is reserved";
  if (n == "public" || n == "none") {
    ex_fail(ctx, "42939", message);
    return true;
  }
  if (n.rfind("pg_", 0) == 0) {
    fail_detail(ctx, "42939", message, "Role names starting with \"pg_\" are reserved.");
    return true;
  }
  return false;
}

// The number indexes kFlagUpper without a range check, so it must be a role_attr position below
// kCount, as the loop indexes of the callers are. An action other than exactly "create role" gets
// the wording for ALTER. The result is always null.
Value f_ro_attr_denied(const Value& ctx, const Value& action, const Value& number) {
  std::string_view upper = kFlagUpper[static_cast<size_t>(int_of(number))];
  std::string upper_s(upper);
  bool create = text_is(action, "create role");
  std::string detail = "Only roles with the " + upper_s + " attribute may " +
                       (create ? "create roles with the " : "change the ") + upper_s + " attribute.";
  fail_detail(ctx, "42501", create ? "permission denied to create role" : "permission denied to alter role", detail);
  return Value();
}

// Returns null so that a statement can return the call itself, as f_ro_grant_role does;
// create_memberships ignores the value and returns false.
Value f_ro_grant_denied(const Value& ctx, const Value& name) {
  std::string n = str(name);
  fail_detail(ctx, "42501", "permission denied to grant role \"" + n + "\"",
              "Only roles with the ADMIN option on role \"" + n + "\" may grant this role.");
  return Value();
}

// The conversion reports its outcome in a record instead of failing by itself; on failure its
// error is put into the context here and null returned. Callers ask f_ex_failed.
Value f_ro_valid_until(const Value& ctx, const Value& text) {
  Value converted = f_ty_in(num(1184), num(-1), text);
  if (rt::truth(get(converted, conversion_slot::kOk))) return get(converted, conversion_slot::kValue);
  f_ex_fail_pair(ctx, get(converted, conversion_slot::kError), num(0));
  return Value();
}

// ---- CREATE, ALTER and DROP ROLE ---------------------------------------------------------------

Value f_ro_create_role(const Value& ctx, const Value& statement) {
  Value current = f_ro_current(ctx);
  bool super = f_ro_is_super(ctx, current);
  const Value& name = tree::create_role::name(statement);
  const Value& options = tree::create_role::options(statement);
  // The name is judged before any permission, so a reserved name is refused to superusers as well.
  if (f_ro_reserved(ctx, name)) return Value();
  if (!super && !f_ro_flag(ctx, current, role_attr::kCreateRole)) {
    fail_detail(ctx, "42501", "permission denied to create role",
                "Only roles with the CREATEROLE attribute may create roles.");
    return Value();
  }
  // The defaults, in the order of kFlagNames: INHERIT is on, LOGIN depends on whether the
  // statement was CREATE USER, the rest is off. Options are laid over them next, so CREATE USER x
  // NOLOGIN ends without LOGIN.
  Value attributes = Value::list({Value::boolean(false), Value::boolean(true), Value::boolean(false),
                                  Value::boolean(false), Value::boolean(rt::truth(tree::create_role::is_user(statement))),
                                  Value::boolean(false), Value::boolean(false)});
  for (size_t i = 0; i < role_attr::kCount; ++i) {
    bool present = false;
    Value v = option_value(options, kFlagNames[i], present);
    if (present) put(attributes, i, Value::boolean(rt::truth(v)));
  }
  if (!super) {
    // Tested on the merged attributes, and only where one is true: a creator can hand out just
    // what it has itself. With CREATEDB of its own it may create a role with CREATEDB; NOSUPERUSER
    // passes for anyone.
    for (size_t i : {role_attr::kSuperuser, role_attr::kReplication, role_attr::kBypassRls, role_attr::kCreateDb}) {
      if (rt::truth(get(attributes, i)) && !f_ro_flag(ctx, current, i)) {
        f_ro_attr_denied(ctx, Value::text("create role"), num(static_cast<int64_t>(i)));
        return Value();
      }
    }
  }
  if (!f_ro_find(ctx, name).is_null()) {
    ex_fail(ctx, "42710", "role \"" + str(name) + "\" already exists", int_of(tree::create_role::position(statement)));
    return Value();
  }
  bool present = false;
  Value limit = option_value(options, "connlimit", present);
  if (!present) limit = num(-1);
  // The flag is not read here: no PASSWORD clause and PASSWORD NULL both give null, and both
  // create a role without a verifier.
  Value password = encrypt(ctx, name, option_value(options, "password", present));
  if (f_ex_failed(ctx)) return Value();
  Value until;
  Value until_text = option_value(options, "validuntil", present);
  if (present) {
    until = f_ro_valid_until(ctx, until_text);
    if (f_ex_failed(ctx)) return Value();
  }
  // The role is added before its memberships because they refer to its OID. The checks on the role
  // itself are done by now, but those on the memberships still follow and can refuse the
  // statement.
  Value oid = f_ro_next_oid(ctx);
  f_ro_new_role(ctx, oid, name, attributes, limit, password, until, Value::list());
  bool inherit = rt::truth(get(attributes, role_attr::kInherit));
  if (!create_memberships(ctx, options, oid, name, current, inherit)) return Value();
  // A creator who is no superuser becomes a member of the new role with ADMIN, but with neither
  // inherit nor set. That ADMIN option is what may_alter and drop_one ask of it later. The grantor
  // recorded is the bootstrap role, not the creator.
  if (!super) {
    f_ro_add_member(ctx, oid, current, num(role_oid::kBootstrap), Value::boolean(true), Value::boolean(false),
                    Value::boolean(false));
  }
  return done("CREATE ROLE");
}

Value f_ro_alter_role(const Value& ctx, const Value& statement) {
  Value resolved = f_ro_resolve_spec(ctx, tree::alter_role::role(statement));
  if (resolved.is_null()) return Value();
  // A spec that resolves to OID 0 means PUBLIC, which is no role that could be altered.
  if (int_of(get(resolved, resolved_role_slot::kOid)) == 0) {
    ex_fail(ctx, "42704", "role \"public\" does not exist");
    return Value();
  }
  Value role = f_ro_by_oid(ctx, get(resolved, resolved_role_slot::kOid));
  Value current = f_ro_current(ctx);
  const Value& action = tree::alter_role::action(statement);
  const Value& kind = get(action, tree::kTagSlot);
  // The tag of the action picks the path, and each path makes its own permission checks, since
  // their exceptions and messages differ. An action that is no rename, SET or RESET is taken as an
  // option list.
  if (text_is(kind, tree::rename::kTag)) return rename_role(ctx, role, current, tree::rename::new_name(action));
  if (text_is(kind, tree::setting_set::kTag) || text_is(kind, tree::reset::kTag)) {
    return set_role_setting(ctx, role, current, action);
  }
  return alter_options(ctx, role, current, tree::role_options::options(action));
}

// Takes the names in order and stops at the first refusal. In DROP ROLE a, b with b refused, a has
// already been ended, and the rollback brings it back.
Value f_ro_drop_role(const Value& ctx, const Value& statement) {
  Value current = f_ro_current(ctx);
  bool super = f_ro_is_super(ctx, current);
  bool if_exists = rt::truth(tree::drop_role::if_exists(statement));
  for (const Value& name : record_items(tree::drop_role::names(statement))) {
    if (!drop_one(ctx, name, if_exists, current, super)) return Value();
  }
  return done("DROP ROLE");
}

// ---- ALTER ROLE ... IN DATABASE and ALTER DATABASE ... SET --------------------------------------

Value f_ro_role_db_setting(const Value& ctx, const Value& statement) {
  namespace rs = tree::role_db_setting;
  Value current = f_ro_current(ctx);
  const Value& database = rs::database(statement);
  const Value& server = get(ctx, ctx::kServer);
  // OID 0 means that there is no database of this name; it is tested first, so even the permission
  // refusals below speak of a database that exists.
  if (int_of(f_ca_db_oid(server, database)) == 0) {
    ex_fail(ctx, "3D000", "database \"" + str(database) + "\" does not exist");
    return Value();
  }
  // Role 0 marks a setting of the database for no particular role, as ALTER DATABASE ... SET makes
  // it.
  Value role_oid = num(0);
  if (!rs::role(statement).is_null()) {
    Value resolved = f_ro_resolve_spec(ctx, rs::role(statement));
    if (resolved.is_null()) return Value();
    if (int_of(get(resolved, resolved_role_slot::kOid)) == 0) {
      ex_fail(ctx, "42704", "role \"public\" does not exist");
      return Value();
    }
    Value role = f_ro_by_oid(ctx, get(resolved, resolved_role_slot::kOid));
    if (!may_alter(ctx, current, role)) {
      alter_refusal(ctx, role);
      return Value();
    }
    role_oid = get(resolved, resolved_role_slot::kOid);
  } else {
    // The owner is looked up only for the database this session is connected to. For another one
    // the bootstrap role stands in as owner, so the caller needs the privileges of OID 10.
    Value owner = num(role_oid::kBootstrap);
    if (rt::eq(database, get(get(ctx, ctx::kDatabase), db::kName))) {
      owner = f_ro_owner(ctx, Value::text("d"), f_ca_db_oid(server, database));
    }
    if (!f_ro_has_privs_of(ctx, current, owner)) {
      ex_fail(ctx, "42501", "must be owner of database " + str(database));
      return Value();
    }
  }
  Value found;
  rt::Budget budget = walk();
  for (const Value& s : list_items(server, server::kRoleSettings)) {
    budget.spend();
    // An entry is kept per pair of database and role; versions of other pairs are passed over
    // before the costlier question whether they are live.
    if (!rt::eq(get(s, role_setting_slot::kDatabase), database) || !rt::eq(get(s, role_setting_slot::kRole), role_oid)) {
      continue;
    }
    if (f_ro_live(ctx, get(s, role_setting_slot::kStampingDb), get(s, role_setting_slot::kXmin),
                  get(s, role_setting_slot::kCmin), get(s, role_setting_slot::kXmax), get(s, role_setting_slot::kCmax))) {
      // The last live version wins.
      found = s;
    }
  }
  const Value& action = rs::action(statement);
  bool is_set = text_is(get(action, tree::kTagSlot), tree::setting_set::kTag);
  const Value& name = is_set ? tree::setting_set::name(action) : tree::reset::name(action);
  std::string lower = name.is_null() ? "" : f_ro_lower(str(name));
  Value settings = Value::list();
  // The new list starts from the live version's entries. With a null name, which RESET can have,
  // it stays empty and so clears the pair's settings.
  if (!found.is_null() && !name.is_null()) {
    for (const Value& entry : record_items(get(found, role_setting_slot::kTexts))) {
      if (rt::r_text(entry).text_view().substr(0, lower.size() + 1) == lower + "=") continue;
      settings.items().push_back(entry);
    }
  }
  if (is_set) {
    if (lower.find('.') == std::string::npos && f_dm_guc_def(name).is_null()) {
      ex_fail(ctx, "42704", "unrecognized configuration parameter \"" + str(name) + "\"");
      return Value();
    }
    settings.items().push_back(Value::text(lower + "=" + str(tree::setting_set::value(action))));
  }
  if (!found.is_null()) {
    // A version another transaction has already ended (and not rolled back)
    // is not ended twice: the second writer would lose the first's change.
    int64_t ended = int_at(found, role_setting_slot::kXmax);
    bool own_db = rt::eq(get(found, role_setting_slot::kStampingDb), get(get(ctx, ctx::kDatabase), db::kName));
    // An end stamp is forgiven only if this database can tell that its transaction aborted. With
    // xmax 700 stamped here and 700 aborted the statement goes on; with 700 open or committed, or
    // stamped in another database, it fails with 40001.
    if (ended != 0 && !(own_db && xid_status(get(ctx, ctx::kDatabase), ended) == xact::kAborted)) {
      ex_fail(ctx, "40001", "could not serialize access to a role setting");
      return Value();
    }
    // Old version out before the new one goes in, so that the statement does not leave two
    // versions for the pair.
    if (f_ro_end_setting(ctx, found).is_null()) return Value();
  }
  // Resetting the last setting adds no version: the pair then simply has none. The new list must
  // follow the order of role_setting_slot; it ends with two zeros, the end stamps of a version not
  // yet ended.
  if (!settings.items().empty()) {
    const Value& session = get(ctx, ctx::kSession);
    list_items(server, server::kRoleSettings)
        .push_back(Value::list({database, role_oid, settings, get(get(ctx, ctx::kDatabase), db::kName),
                                f_mv_write_xid(ctx), get(session, sess::kCommand), num(0), num(0)}));
  }
  // Set on each successful path, also when a RESET found nothing to remove.
  put(get(ctx, ctx::kSession), sess::kCatalogueChanged, Value::boolean(true));
  return done(rs::role(statement).is_null() ? "ALTER DATABASE" : "ALTER ROLE");
}

// ---- GRANT and REVOKE of roles ---------------------------------------------------------------

Value f_ro_grant_role(const Value& ctx, const Value& statement) {
  Value current = f_ro_current(ctx);
  Value grantor = grantor_of(ctx, current);
  bool admin = rt::truth(tree::grant_role::admin(statement));
  for (const Value& granted : record_items(tree::grant_role::items(statement))) {
    Value role = f_ro_resolve_spec(ctx, granted);
    if (role.is_null()) return Value();
    const Value& role_oid = get(role, resolved_role_slot::kOid);
    // ADMIN is required on each granted role separately. In GRANT a, b TO c without ADMIN on b,
    // the membership in a is already made and is left to the rollback.
    if (!f_ro_is_admin_of(ctx, current, role_oid)) return f_ro_grant_denied(ctx, get(role, resolved_role_slot::kName));
    for (const Value& spec : record_items(tree::grant_role::members(statement))) {
      Value member = f_ro_resolve_spec(ctx, spec);
      if (member.is_null()) return Value();
      // Runs before the search for an existing membership, so the circle and pg_database_owner
      // rules apply to a repeated grant too.
      if (refused_membership(ctx, role, member)) return Value();
      const Value& member_oid = get(member, resolved_role_slot::kOid);
      // Looks for a grant by the same grantor. The same membership given by somebody else does not
      // count, and a second one is recorded beside it.
      Value existing = find_membership(ctx, role_oid, member_oid, grantor, false);
      if (existing.is_null()) {
        f_ro_add_member(ctx, role_oid, member_oid, grantor, Value::boolean(admin),
                        Value::boolean(inherit_of(ctx, member_oid)), Value::boolean(true));
      } else if (admin && !bool_at(existing, member_slot::kAdmin)) {
        // Adding ADMIN to a membership ends the old version and adds a new one that keeps its
        // inherit and set options.
        if (f_ro_end_member(ctx, existing).is_null()) return Value();
        f_ro_add_member(ctx, role_oid, member_oid, grantor, Value::boolean(true), get(existing, member_slot::kInherit),
                        get(existing, member_slot::kSet));
      } else {
        // Also reached when the membership has ADMIN and the new grant does not ask for it: a
        // plain GRANT takes nothing away.
        ex_notice(ctx, "NOTICE", "00000",
                  "role \"" + str(get(member, resolved_role_slot::kName)) +
                      "\" has already been granted membership in role \"" +
                      str(get(role, resolved_role_slot::kName)) + "\" by role \"" + grantor_name(ctx, grantor) + "\"");
      }
    }
  }
  return done("GRANT ROLE");
}

// Reads the same tree shape as GRANT, but here the admin flag means that the ADMIN option alone is
// revoked and the membership stays.
Value f_ro_revoke_role(const Value& ctx, const Value& statement) {
  Value current = f_ro_current(ctx);
  bool super = f_ro_is_super(ctx, current);
  Value grantor = grantor_of(ctx, current);
  bool admin_only = rt::truth(tree::grant_role::admin(statement));
  for (const Value& granted : record_items(tree::grant_role::items(statement))) {
    Value role = f_ro_resolve_spec(ctx, granted);
    if (role.is_null()) return Value();
    std::string role_name = str(get(role, resolved_role_slot::kName));
    const Value& role_oid = get(role, resolved_role_slot::kOid);
    if (!f_ro_is_admin_of(ctx, current, role_oid)) {
      fail_detail(ctx, "42501", "permission denied to revoke role \"" + role_name + "\"",
                  "Only roles with the ADMIN option on role \"" + role_name + "\" may revoke this role.");
      return Value();
    }
    for (const Value& spec : record_items(tree::grant_role::members(statement))) {
      Value member = f_ro_resolve_spec(ctx, spec);
      if (member.is_null()) return Value();
      const Value& member_oid = get(member, resolved_role_slot::kOid);
      // A superuser may end a grant made by any grantor, and one matching grant is ended per
      // member. Others reach only the grants recorded under their own OID.
      Value existing = find_membership(ctx, role_oid, member_oid, grantor, super);
      if (existing.is_null()) {
        ex_notice(ctx, "WARNING", "01007",
                  "role \"" + str(get(member, resolved_role_slot::kName)) +
                      "\" has not been granted membership in role \"" + role_name + "\" by role \"" +
                      grantor_name(ctx, grantor) + "\"");
        // A missing membership is no failure: the warning is given and the remaining members are
        // still handled.
        continue;
      }
      if (f_ro_end_member(ctx, existing).is_null()) return Value();
      if (admin_only) {
        // Puts the membership back without ADMIN. It takes the grantor from the ended version,
        // since a superuser may be changing a grant that somebody else made, and keeps inherit and
        // set.
        f_ro_add_member(ctx, role_oid, member_oid, get(existing, member_slot::kGrantor), Value::boolean(false),
                        get(existing, member_slot::kInherit), get(existing, member_slot::kSet));
      }
    }
  }
  return done("REVOKE ROLE");
}

}  // namespace pg_library
