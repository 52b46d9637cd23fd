// The catalogue and privileges against PostgreSQL 15: the answers that
// tools/sql-differential/catalog.py recorded from a real server, replayed
// on the engine with the same roles and the same table t owned by alice,
// with SELECT granted to bob with grant option, then the tables with keys,
// defaults, checks and foreign keys that the S lines make through SQL, and
// the column grants and memberships of the G and M lines. Queries compare their rows
// in order and their errors by SQLSTATE; quoting, ACL item texts and
// has_table_privilege compare through their functions.
#include <fstream>
#include <sstream>

#include "tests/sql_catalog/helpers.h"

namespace ex {
namespace {

std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, separator)) out.push_back(f);
  if (!line.empty() && line.back() == separator) out.push_back("");
  return out;
}

std::string row_text(const Value& row) {
  std::string out;
  const rt::ValueList& values = record_items(row);
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "|" : "") + shown(values[i]);
  return out;
}

constexpr int64_t kAlice = 16500, kBob = 16501, kCarol = 16502;

int64_t role_oid(const std::string& name) {
  if (name.empty()) return 0;
  if (name == "postgres") return 10;
  return name == "alice" ? kAlice : name == "bob" ? kBob : kCarol;
}

// An ACL item from letters written as PostgreSQL's input takes them, each
// followed by "*" when grantable.
Value item_of(const std::string& grantee, const std::string& grantor, const std::string& written) {
  Value letters = Value::list(), options = Value::list();
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '*') continue;
    Value l = T(written.substr(i, 1).c_str());
    letters.items().push_back(l);
    if (i + 1 < written.size() && written[i + 1] == '*') options.items().push_back(l);
  }
  return L({I(role_oid(grantee)), I(role_oid(grantor)), letters, options});
}

TEST(Reference, CatalogueAndPrivilegesMatchPostgres15) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_catalog/reference.tsv");
  ASSERT_TRUE(in) << "reference.tsv is missing";
  LibraryEngine e;
  add_role(e.state, kAlice, "alice");
  add_role(e.state, kBob, "bob");
  add_role(e.state, kCarol, "Carol Q");
  Value t = e.table("t", {"a", "b"}, {}, {kInt, kText});
  Value owner = statement_ctx(e.state, "alice");
  f_ro_set_entry(owner, T("r"), get(t, rel::kOid), I(kAlice),
                 L({item_of("alice", "alice", "arwdDxt"), item_of("bob", "alice", "r*")}));
  commit(owner);
  struct Query {
    std::string sql, sqlstate;
    std::vector<std::string> rows;
  };
  std::vector<Query> queries;
  size_t checked = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "S") {
      Value report_value = e.report(f[1]);
      EXPECT_TRUE(get(report_value, report::kError).is_null()) << f[1] << " " << e.run(f[1]);
    }
    if (f[0] == "G") {
      std::vector<std::string> g = fields(f[1], '|');
      Value table = f_mv_find_table(statement_ctx(e.state, "postgres"), T(g[1].c_str()));
      int64_t position = 0;
      for (const Value& c : list_items(table, rel::kColumns)) {
        if (get(c, column::kName).text_view() == g[2]) break;
        ++position;
      }
      std::string letter = g[3] == "SELECT" ? "r" : g[3] == "INSERT" ? "a" : "w";
      Value ctx = statement_ctx(e.state, "postgres");
      f_ro_set_entry(ctx, f_ro_col_kind(position), get(table, rel::kOid), I(10),
                     L({item_of(g[0], "postgres", letter)}));
      commit(ctx);
    }
    if (f[0] == "M") {
      std::vector<std::string> m = fields(f[1], '|');
      add_member(e.state, role_oid(m[0]), role_oid(m[1]), true);
    }
    if (f[0] == "Q") queries.push_back({f[1], "", {}});
    if (f[0] == "R") queries.back().rows.push_back(f.size() > 1 ? f[1] : "");
    if (f[0] == "E") queries.back().sqlstate = f[1];
    if (f[0] == "I") {
      EXPECT_EQ(f_ca_quote_ident(T(f[1].c_str())).text_view(), f[2]) << f[1];
    }
    if (f[0] == "L") {
      EXPECT_EQ(f_ca_quote_literal(T(f[1].c_str())).text_view(), f[2]) << f[1];
    }
    if (f[0] == "A") {
      Value ctx = statement_ctx(e.state, "postgres");
      EXPECT_EQ(shown(f_ro_item_text(ctx, item_of(f[1], f[2], f[3]))), f[4]) << line;
    }
    if (f[0] == "H") {
      Value ctx = statement_ctx(e.state, "postgres");
      std::vector<std::string> args = fields(f[1], '|');
      Value answer = f_ro_has_privilege(ctx, "r", L({T(args[0].c_str()), T(args[1].c_str()), T(args[2].c_str())}));
      std::string got = answer.is_null() ? "E:" + error_of(ctx).substr(0, 5) : shown(answer);
      EXPECT_EQ(got, f[2]) << f[1];
    }
    ++checked;
  }
  ASSERT_GT(checked, 100u);
  for (const Query& q : queries) {
    Value report_value = e.report(q.sql);
    const Value& error = get(report_value, report::kError);
    std::string sqlstate = error.is_null() ? "" : std::string(get(error, report_error::kSqlstate).text_view());
    if (!q.sqlstate.empty() || !sqlstate.empty()) {
      EXPECT_EQ(sqlstate, q.sqlstate) << q.sql << " " << e.run(q.sql);
      continue;
    }
    std::vector<std::string> got;
    for (const Value& row : list_items(report_value, report::kRows)) got.push_back(row_text(row));
    EXPECT_EQ(got, q.rows) << q.sql;
  }
}

}  // namespace
}  // namespace ex
