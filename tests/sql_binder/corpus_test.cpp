// Every query of the parser's fuzz corpus binds to a query or an SQL error,
// never a raised failure, over a small fixed database.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace binder_test {
namespace {

TEST(Corpus, QueriesBindOrFailWithAnSqlError) {
  Db db;
  db.table("t", {{"a", oid::kInt4}, {"b", oid::kText}, {"c", 1009}});
  db.table("u", {{"a", oid::kInt4}, {"d", oid::kFloat8}});
  std::filesystem::path dir = std::filesystem::path(VELMAR_SOURCE_DIR) / "fuzz/corpus/sql_parse";
  size_t queries = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    size_t points = 0;
    if (!rt::utf8_valid(bytes, &points)) continue;  // not a text: the parser's own concern
    Value script = f_ps_parse_script(Value::text(bytes));
    for (const Value& statement : tree::script::statements(script).items()) {
      const Value& query = tree::statement::tree(statement);
      std::string tag = tag_of_node(query);
      if (tag != "select" && tag != "values" && tag != "setop" && tag != "with") continue;
      ++queries;
      Value ctx = db.context();
      Value bound;
      EXPECT_NO_THROW(bound = f_ex_analyze_query(ctx, query, Value())) << file.path();
      EXPECT_NE(bound.is_null(), get(ctx, ctx::kError).is_null()) << file.path();
    }
  }
  EXPECT_GT(queries, 0u);
}

}  // namespace
}  // namespace binder_test
