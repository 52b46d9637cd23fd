// Role changes across two sessions: uncommitted membership grants that
// would close a circle together, and role changes rolled back.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

// The SQLSTATE of the first error in the messages, else the message types.
std::string outcome(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'E') return field(m, 'C');
  }
  return types(ms);
}

// The first column of the first data row.
std::string first_value(const std::vector<Msg>& ms) {
  for (const Msg& m : ms) {
    if (m.type == 'D') return m.body.substr(6);
  }
  return outcome(ms);
}

struct TwoSessions : Harness {
  TwoSessions() {
    open(1);
    open(2);
  }
};

// Each grant alone passes the circle test; together they would commit one.
TEST(RoleGrants, CrossedUncommittedGrantsCannotBothCommit) {
  TwoSessions h;
  h.send(1, query("CREATE ROLE a; CREATE ROLE b"));
  h.send(1, query("BEGIN"));
  h.send(2, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("GRANT a TO b"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("GRANT b TO a"))), "40001");
  h.send(2, query("ROLLBACK"));
  EXPECT_EQ(outcome(h.send(1, query("COMMIT"))), "CZ");
  EXPECT_EQ(outcome(h.send(2, query("GRANT b TO a"))), "0LP01");
}

TEST(RoleGrants, RolledBackRoleChangesLeaveNoTrace) {
  TwoSessions h;
  h.send(1, query("CREATE ROLE g"));
  h.send(1, query("BEGIN"));
  EXPECT_EQ(outcome(h.send(1, query("CREATE ROLE alice IN ROLE g"))), "CZ");
  EXPECT_EQ(outcome(h.send(1, query("DROP ROLE g"))), "CZ");
  // The other session sees neither change while they are open.
  EXPECT_EQ(first_value(h.send(2, query("SELECT string_agg(rolname, ',') FROM pg_roles WHERE rolname IN ('g', 'alice')"))),
            "g");
  h.send(1, query("ROLLBACK"));
  EXPECT_EQ(first_value(h.send(1, query("SELECT count(*) FROM pg_roles WHERE rolname IN ('g', 'alice')"))), "1");
  EXPECT_EQ(first_value(h.send(1, query("SELECT count(*) FROM pg_auth_members WHERE roleid = 'g'::regrole"))), "0");
}

}  // namespace
}  // namespace server_test
