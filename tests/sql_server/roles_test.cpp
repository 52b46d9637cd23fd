// The roles of a new server, the committed view of role versions, login
// refusals with stored defaults applied in order, verifiers, and the
// utility gate for a role without privileges.
#include <gtest/gtest.h>

#include "sql/roles/roles.h"
#include "digest/values.h"
#include "sql/storage/storage.h"
#include "sql/types/generated/records.h"

namespace pg_library {
namespace {

using rt::Value;

Value text(std::string_view s) { return Value::text(s); }

// Builds the smallest server the role code runs on: one database named postgres, empty lists for
// sessions, keys, roles, memberships and role settings, and the caller's configuration. The
// configuration must be in place before f_ro_init, which seeds the roles from it. An empty list is
// valid and yields just the built-in roles.
Value server_with(Value config) {
  Value server = blank_record(server::kSize);
  put(server, server::kDatabases, Value::list({f_mv_new_db(text("postgres"))}));
  for (size_t s : {server::kSessions, server::kScramKeys, server::kRoles, server::kRoleMembers, server::kRoleSettings}) {
    put(server, s, Value::list());
  }
  put(server, server::kConfig, config);
  return f_ro_init(server);
}

// The user name is not checked against the server's roles, so a test can build a session for a
// role that does not exist and let f_ro_login refuse it. Settings start with the one
// session_authorization pair; login adds its results to this same record, where setting() reads
// them.
Value session_for(std::string_view user) {
  Value session = blank_record(sess::kSize);
  put(session, sess::kUser, text(user));
  put(session, sess::kDatabase, text("postgres"));
  put(session, sess::kSettings, Value::list({Value::list({text("session_authorization"), text(user)})}));
  put(session, sess::kLevels, Value::list());
  put(session, sess::kCommand, num(0));
  return session;
}

// Returns the first pair with this name. A missing setting gives the same empty string as one set
// to empty, so a test should compare against a non-empty value.
std::string setting(const Value& session, std::string_view name) {
  for (const Value& pair : list_items(session, sess::kSettings)) {
    if (get(pair, pair_slot::kKey).text_view() == name) return std::string(get(pair, pair_slot::kValue).text_view());
  }
  return "";
}

// A role that may log in but is not a superuser, made as if committed at boot.
Value add_plain_role(const Value& server, int64_t oid, std::string_view name) {
  // Login has to be switched on separately; without it f_ro_login would refuse the role as it
  // refuses pg_monitor.
  Value role = f_ro_frozen_role(num(oid), text(name), Value::boolean(false));
  put(get(role, role_slot::kAttributes), role_attr::kLogin, Value::boolean(true));
  // The list and the returned Value share one record, so what a test puts into the role afterwards
  // is seen by the server too.
  list_items(server, server::kRoles).push_back(role);
  return role;
}

// A configured user named postgres merges with the bootstrap role, so three configured users add
// two roles: 15 + 2 = 17. The order is bootstrap first, then configured users with consecutive
// oids from 16001, then the predefined roles, which is why pg_monitor sits at index 3.
TEST(Roles, NewServerSeedsBootstrapConfiguredAndPredefinedRoles) {
  Value bare = server_with(Value::list());
  EXPECT_EQ(list_items(bare, server::kRoles).size(), 15u);
  EXPECT_EQ(list_items(bare, server::kRoleMembers).size(), 3u);
  auto user = [](std::string_view n, std::string_view p) { return Value::list({text("user"), text(n), text(p)}); };
  Value server = server_with(Value::list({user("postgres", "x"), user("alice", "secret"), user("bob", "y")}));
  rt::ValueList& roles = list_items(server, server::kRoles);
  ASSERT_EQ(roles.size(), 17u);
  EXPECT_EQ(get(roles[0], role_slot::kName).text_view(), "postgres");
  EXPECT_EQ(int_at(roles[1], role_slot::kOid), 16001);
  EXPECT_EQ(int_at(roles[2], role_slot::kOid), 16002);
  // Configured passwords stay in the configuration, never in a role.
  EXPECT_TRUE(get(roles[1], role_slot::kPassword).is_null());
  EXPECT_TRUE(rt::truth(get(get(roles[1], role_slot::kAttributes), role_attr::kSuperuser)));
  EXPECT_EQ(get(roles[3], role_slot::kName).text_view(), "pg_monitor");
  EXPECT_FALSE(rt::truth(get(get(roles[3], role_slot::kAttributes), role_attr::kLogin)));
}

TEST(Roles, LoginRefusesUnknownAndNoLoginRolesAndMarksSuperusers) {
  Value server = server_with(Value::list());
  struct Case {
    const char* user;
    const char* sqlstate;
    const char* message;
  } refused[] = {
      {"nobody", "28000", "role \"nobody\" does not exist"},
      {"pg_monitor", "28000", "role \"pg_monitor\" is not permitted to log in"},
  };
  for (const Case& c : refused) {
    // A refusal comes back as an error record, which is a list; a successful login returns null.
    Value result = f_ro_login(server, session_for(c.user));
    ASSERT_TRUE(result.is_list()) << c.user;
    EXPECT_EQ(rec::sql_error::sqlstate(result).text_view(), c.sqlstate);
    EXPECT_EQ(rec::sql_error::message(result).text_view(), c.message);
  }
  Value super = session_for("postgres");
  EXPECT_TRUE(f_ro_login(server, super).is_null());
  EXPECT_EQ(setting(super, "is_superuser"), "on");
  add_plain_role(server, 16400, "carol");
  Value plain = session_for("carol");
  EXPECT_TRUE(f_ro_login(server, plain).is_null());
  EXPECT_EQ(setting(plain, "is_superuser"), "off");
}

TEST(Roles, StoredDefaultsApplyDatabaseThenRoleThenRoleInDatabase) {
  // Each level overrides the one before; a refused default and a text
  // without "=" are skipped and the ones after them still apply.
  struct Case {
    bool role, role_in_database;
    const char* search_path;
  } cases[] = {{false, false, "b"}, {true, false, "a"}, {true, true, "c=d"}};
  for (const Case& c : cases) {
    Value server = server_with(Value::list());
    Value role = add_plain_role(server, 16400, "r");
    // The role's own defaults live in the role record, while the database-wide and
    // role-in-database ones are rows of kRoleSettings.
    if (c.role) put(role, role_slot::kSettings, Value::list({text("refused=1"), text("nothing"), text("search_path=a")}));
    auto stored = [&](int64_t oid, std::string_view t) {
      // Oid 0 marks a row for every role in the database; another oid limits it to that role.
      list_items(server, server::kRoleSettings)
          .push_back(Value::list({text("postgres"), num(oid), Value::list({text(t)}), text(""), num(1), num(0), num(0), num(0)}));
    };
    // This row is stored ahead of the database-wide one on purpose of the order test: it must win
    // by its level, not by its place in the list. Its text splits at the first "=", so the value
    // is "c=d".
    if (c.role_in_database) stored(16400, "search_path=c=d");
    stored(0, "search_path=b");
    Value session = session_for("r");
    EXPECT_TRUE(f_ro_login(server, session).is_null()) << c.search_path;
    EXPECT_EQ(setting(session, "search_path"), c.search_path);
  }
}

// Whether a role version is committed is decided by its xmin in the database named by kStampingDb,
// since transaction numbers belong to a database. The role is handed over directly and need not be
// in the server's list.
TEST(Roles, CommittedViewFollowsTheStampingDatabase) {
  Value server = server_with(Value::list());
  Value db = list_items(server, server::kDatabases).front();
  Value role = f_ro_frozen_role(num(16500), text("late"), Value::boolean(false));
  put(role, role_slot::kStampingDb, text("postgres"));
  Value xid = f_mv_alloc_xid(db);
  put(role, role_slot::kXmin, xid);
  EXPECT_FALSE(f_ro_role_committed(server, role));  // creator still running
  // The status list is indexed by transaction number, so the entry exists only once f_mv_alloc_xid
  // has handed that number out.
  list_items(db, db::kStatus)[size_t(int_of(xid))] = num(xact::kCommitted);
  EXPECT_TRUE(f_ro_role_committed(server, role));
  // The xmin still counts as committed in postgres, but a stamping database that is not found
  // makes the role uncommitted.
  put(role, role_slot::kStampingDb, text("gone"));
  EXPECT_FALSE(f_ro_role_committed(server, role));
}

TEST(Roles, VerifiersKeepGivenFormsAndNeedEntropyForScram) {
  Value server = server_with(Value::list());
  Value session = session_for("postgres");
  Value ctx = f_ro_context(server, session);
  // The md5 form hashes the password followed by the role name, here "pw" + "bob", and puts "md5"
  // in front of the hex digest.
  EXPECT_EQ(f_ro_encrypt(ctx, text("bob"), text("pw"), text("md5"), Value()).text_view(),
            "md5" + rt::hex(f_hs_md5(Value::bytes("pwbob")).bytes_view()));
  // A well-formed md5 verifier is kept; a text that only looks like one is a
  // password, hashed with the role's name.
  EXPECT_EQ(f_ro_encrypt(ctx, text("bob"), text("md5" + std::string(32, 'e')), text("md5"), Value()).text_view(),
            "md5" + std::string(32, 'e'));
  // "z" is not a hex digit, so the right prefix and length alone do not make this a verifier.
  EXPECT_EQ(f_ro_encrypt(ctx, text("bob"), text("md5" + std::string(32, 'z')), text("md5"), Value()).text_view(),
            "md5" + rt::hex(f_hs_md5(Value::bytes("md5" + std::string(32, 'z') + "bob")).bytes_view()));
  // No entropy in the step: the statement fails 0A000, nothing is raised.
  EXPECT_TRUE(f_ro_encrypt(ctx, text("bob"), text("pw"), text("scram-sha-256"), text("4096")).is_null());
  ASSERT_TRUE(f_ex_failed(ctx));
  EXPECT_EQ(get(get(ctx, ctx::kError), sql_error::kSqlstate).text_view(), "0A000");
  EXPECT_EQ(get(get(ctx, ctx::kError), sql_error::kMessage).text_view(),
            "password encryption needs entropy, and this host supplies none");
  // Entropy is read from the server record, so it is supplied here before the next attempt. The
  // new context matters as well: the old one still holds the 0A000 error and f_ex_failed would go
  // on reporting it.
  put(server, server::kEntropy, Value::bytes(std::string(32, '\x05')));
  Value ok_ctx = f_ro_context(server, session);
  std::string verifier(f_ro_encrypt(ok_ctx, text("bob"), text("pw"), text("scram-sha-256"), text("8")).text_view());
  // The first 16 characters cover the method name, "$" and the iteration count 8 with its colon;
  // what follows depends on the salt.
  EXPECT_EQ(verifier.substr(0, 16), "SCRAM-SHA-256$8:");
  EXPECT_FALSE(f_ex_failed(ok_ctx));
}

// The gate answers false and leaves the error in the context, so the checks that should pass each
// use a context without an earlier failure or share one that has stayed free of errors.
TEST(Roles, GateRefusesCreateAndOwnershipForAPlainRole) {
  Value server = server_with(Value::list());
  add_plain_role(server, 16400, "carol");
  Value session = session_for("carol");
  Value ctx = f_ro_context(server, session);
  EXPECT_FALSE(f_ro_gate(ctx, Value::list({text("create_table"), text("t")})));
  EXPECT_EQ(get(get(ctx, ctx::kError), sql_error::kMessage).text_view(), "permission denied for schema public");
  // Unlisted tags and missing objects pass; so does everything for postgres.
  Value fresh = f_ro_context(server, session);
  EXPECT_TRUE(f_ro_gate(fresh, Value::list({text("set"), text("x")})));
  EXPECT_TRUE(f_ro_gate(fresh, Value::list({text("drop"), text("sequence"), Value::list({Value::list({text("nope")})})})));
  Value super = f_ro_context(server, session_for("postgres"));
  EXPECT_TRUE(f_ro_gate(super, Value::list({text("create_table"), text("t")})));
  // The table name comes before the policy name in the item, while the message quotes the policy
  // first.
  Value item = Value::list({Value(), Value(), text("t"), text("p"), text("rls")});
  EXPECT_EQ(f_ro_rls_message(item).text_view(), "new row violates row-level security policy \"p\" for table \"t\"");
}

}  // namespace
}  // namespace pg_library
