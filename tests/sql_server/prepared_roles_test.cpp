// The extended protocol's unnamed statement as a role that is not the
// superuser: Parse makes the plan Bind would make (the checks on), and
// Bind uses it, so a role's point SELECT is planned once, as the
// superuser's is. What the role may see and where a refusal is reported
// must not change: privilege errors belong to Bind, row security and
// column grants still filter, and a view's checks are its owner's.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

constexpr const char* kSetup =
    "CREATE TABLE acc (aid int PRIMARY KEY, bal int, secret text); "
    "INSERT INTO acc SELECT g, g * 10, 'hidden' FROM generate_series(1, 5) g; "
    "CREATE ROLE reader LOGIN; CREATE ROLE nobody LOGIN; "
    "GRANT SELECT ON acc TO reader; GRANT SELECT (aid) ON acc TO nobody; "
    "CREATE TABLE own (k int, who text); INSERT INTO own VALUES (1, 'reader'), (2, 'nobody'); "
    "ALTER TABLE own ENABLE ROW LEVEL SECURITY; CREATE POLICY mine ON own USING (who = current_user); "
    "GRANT SELECT ON own TO reader, nobody; "
    "CREATE VIEW balances AS SELECT aid, bal FROM acc; GRANT SELECT ON balances TO nobody";

struct RoleCase {
  const char* user;
  const char* sql;
  std::vector<const char*> params;
  const char* expected;
};

TEST(PreparedRoles, UnnamedStatementAnswersAsTheRoleMay) {
  const RoleCase cases[] = {
      // Point SELECT with the table granted, as the superuser and a role.
      {"postgres", "SELECT bal FROM acc WHERE aid = $1", {"3"}, "1 2 D:30 C Z"},
      {"reader", "SELECT bal FROM acc WHERE aid = $1", {"3"}, "1 2 D:30 C Z"},
      // Without the grant Parse still succeeds; Bind refuses.
      {"nobody", "SELECT bal FROM acc WHERE aid = $1", {"3"}, "1 E:42501 Z"},
      // A column grant lets the granted column through and no other.
      {"nobody", "SELECT aid FROM acc WHERE aid = $1", {"3"}, "1 2 D:3 C Z"},
      {"nobody", "SELECT secret FROM acc WHERE aid = $1", {"3"}, "1 E:42501 Z"},
      // Row security filters by the role that runs it.
      {"reader", "SELECT k FROM own WHERE k > $1", {"0"}, "1 2 D:1 C Z"},
      {"nobody", "SELECT k FROM own WHERE k > $1", {"0"}, "1 2 D:2 C Z"},
      // Through a view the table's checks are the owner's.
      {"nobody", "SELECT bal FROM balances WHERE aid = $1", {"2"}, "1 2 D:20 C Z"},
      // A write the role may not make is refused at Bind too.
      {"reader", "UPDATE acc SET bal = bal + $1 WHERE aid = 1", {"5"}, "1 E:42501 Z"},
  };
  for (const RoleCase& c : cases) {
    Harness h;
    h.open(1);
    ASSERT_EQ(first_values(h.send(1, query(kSetup))).find("E:"), std::string::npos);
    h.open(2, c.user);
    // The parameter's type is given, as drivers and the library entry give it.
    std::string got = first_values(h.send(2, parse("", c.sql, {23}) + server_test::bind("", "", c.params) + execute("") + sync()));
    EXPECT_EQ(got, c.expected) << c.user << ": " << c.sql;
  }
}

// A Parse that leaves the parameters' types to the statement (pgbench's
// -M extended) learns them from planning, and Bind takes as many values.
TEST(PreparedRoles, UntypedParametersTakeTheTypesPlanningGaveThem) {
  const char* users[] = {"postgres", "reader"};
  for (const char* user : users) {
    Harness h;
    h.open(1);
    h.send(1, query(kSetup));
    h.open(2, user);
    std::string untyped = parse("", "UPDATE acc SET bal = bal + $1 WHERE aid = $2") + server_test::bind("", "", {"7", "2"}) +
                          execute("") + sync();
    std::string expected = std::string(user) == "reader" ? "1 E:42501 Z" : "1 2 C Z";
    EXPECT_EQ(first_values(h.send(2, untyped)), expected) << user;
    std::string read = parse("", "SELECT bal FROM acc WHERE aid = $1") + server_test::bind("", "", {"2"}) +
                       execute("") + sync();
    EXPECT_EQ(first_values(h.send(2, read)), std::string(user) == "reader" ? "1 2 D:20 C Z" : "1 2 D:27 C Z") << user;
  }
}

// A role granted SELECT in one transaction and refused after REVOKE: each
// Bind plans (or takes Parse's plan) with the privileges of its moment.
TEST(PreparedRoles, RevokedPrivilegeIsRefusedAtTheNextBind) {
  Harness h;
  h.open(1);
  h.send(1, query(kSetup));
  h.open(2, "reader");
  std::string point = parse("", "SELECT bal FROM acc WHERE aid = $1", {23}) + bind("", "", {"4"}) + execute("") + sync();
  EXPECT_EQ(first_values(h.send(2, point)), "1 2 D:40 C Z");
  h.send(1, query("REVOKE SELECT ON acc FROM reader"));
  EXPECT_EQ(first_values(h.send(2, point)), "1 E:42501 Z");
}

// The plan Parse made serves only a Bind in the same step: another
// session may change the privileges before the next one.
TEST(PreparedRoles, ParsePlanDoesNotOutliveItsStep) {
  Harness h;
  h.open(1);
  h.send(1, query(kSetup));
  h.open(2, "reader");
  EXPECT_EQ(first_values(h.send(2, parse("", "SELECT bal FROM acc WHERE aid = $1", {23}))), "1");
  h.send(1, query("REVOKE SELECT ON acc FROM reader"));
  EXPECT_EQ(first_values(h.send(2, bind("", "", {"4"}) + execute("") + sync())), "E:42501 Z");
}

}  // namespace
}  // namespace server_test
