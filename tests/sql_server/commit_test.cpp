// A commit vacuums each table it wrote whose dead versions reached 1000 and
// a quarter of its versions, and no other.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_server/wire_client.h"

namespace server_test {
namespace {

using namespace pg_library;

size_t versions_of(const Harness& h, std::string_view table) {
  Value db = f_sv_db(h.state, Value::text("postgres"));
  for (const Value& relation : list_items(db, db::kRelations)) {
    if (get(relation, rel::kName).text_view() == table) return list_items(relation, rel::kRows).size();
  }
  ADD_FAILURE() << "no table " << table;
  return 0;
}

TEST(Commit, VacuumsTheWrittenTablesPastTheDeadThreshold) {
  struct Case {
    int64_t big_rows;      // rows of big; one UPDATE ends each of them
    size_t big_after;      // big's versions after the COMMIT
  };
  for (const Case& c : {Case{1200, 1200}, Case{900, 1800}}) {
    Harness h;
    h.open(1);
    const std::string rows = std::to_string(c.big_rows);
    for (const std::string& sql :
         {std::string("CREATE TABLE small (n int)"), std::string("CREATE TABLE big (n int)"),
          std::string("INSERT INTO small VALUES (1)"),
          "INSERT INTO big SELECT g FROM generate_series(1, " + rows + ") g", std::string("BEGIN"),
          std::string("UPDATE small SET n = 2"), std::string("UPDATE small SET n = 3"),
          std::string("UPDATE big SET n = n + 1"), std::string("INSERT INTO small VALUES (4)"),
          std::string("COMMIT")}) {
      std::vector<Msg> answer = h.send(1, query(sql));
      ASSERT_FALSE(answer.empty());
      ASSERT_NE(answer.front().type, 'E') << sql;
    }
    EXPECT_EQ(versions_of(h, "big"), c.big_after) << c.big_rows;
    EXPECT_EQ(versions_of(h, "small"), 4u) << "below the threshold nothing is vacuumed";
  }
}

}  // namespace
}  // namespace server_test
