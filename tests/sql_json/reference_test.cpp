// This engine against PostgreSQL 15: the answers that
// tools/json_reference/generate.py recorded for jsonb input, jsonpath text
// and jsonb_path_query_array, read with this stage's own JSON reader. A row
// that carries a reason is an intended difference and must differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sql/json/json.h"
#include "sql/json/path.h"
#include "tests/sql_json/support.h"

namespace {

using namespace pg_library;
using json_test::ok;
using json_test::payload;
using json_test::print;
using rt::Value;

std::string failure(const Value& result) {
  return "ERROR " + std::string(rec::sql_error::sqlstate(payload(result)).text_view());
}

std::string answer(const std::string& kind, const std::string& first, const std::string& second) {
  if (kind == "jsonb") {
    Value r = f_ty_jb_in(Value::text(first));
    return ok(r) ? print(payload(r)) : failure(r);
  }
  Value path = f_ty_jp_parse(Value::text(kind == "jsonpath" ? first : second));
  if (!ok(path)) return failure(path);
  if (kind == "jsonpath") return std::string(f_ty_jp_text(payload(path)).text_view());
  Value out = f_jp_run(payload(path), json_test::jb(first), Value(), Value::boolean(false), Value::boolean(true),
                       Value::boolean(false), Value::native(0));
  const Value& error = rec::path_result::error(out);
  if (!error.is_null()) return "ERROR " + std::string(rec::sql_error::sqlstate(error).text_view());
  return print(jb_array(rt::ValueList(rec::path_result::items(out).items())));
}

// A reference row: [kind, first operand, second operand (queries only),
// PostgreSQL's answer, whether the difference is intended]; the last two
// are counted from the end.
constexpr size_t kKind = 0, kFirst = 1, kSecond = 2;

std::string field(const Value& row, size_t i) {
  const Value& node = rt::r_list(row).items()[i];
  return std::string(rec::json_node::payload(node).text_view());
}

TEST(JsonReference, AnswersAsPostgreSql) {
  std::ifstream in(std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/sql_json/data/pg_reference.jsonl");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    Value parsed = f_ty_json_parse(Value::text(line));
    ASSERT_TRUE(ok(parsed)) << line;
    const Value& items = rec::json_node::payload(payload(parsed));
    size_t n = items.items().size();
    std::string kind = field(items, kKind);
    bool query = kind == "query";
    std::string first = field(items, kFirst), second = query ? field(items, kSecond) : "";
    std::string expected = field(items, n - 2);
    bool intended = rec::json_node::kind(items.items()[n - 1]).text_view() == "string";
    std::string ours = answer(kind, first, second);
    if (intended) {
      EXPECT_NE(ours, expected) << kind << " " << first << " " << second << ": " << field(items, n - 1);
    } else {
      EXPECT_EQ(ours, expected) << kind << " " << first << " " << second;
    }
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
