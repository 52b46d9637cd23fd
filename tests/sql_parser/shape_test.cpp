// Statement shapes: a script made by f_ps_reshape from another text of the
// same key must be the tree the parser makes of the text itself, for the
// forms that fold a minus sign into the literal and for those that keep a
// literal's value outside a lit node (which f_ps_shape_paths refuses). The
// parser is the oracle: the cases below, every statement of the library's
// recorded sessions and the fuzz corpora are parsed both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sql/parser/parser.h"
#include "tests/sql_parser/helpers.h"
#include "value/runtime.h"

namespace {

using namespace pg_library;
using rt::Value;
using sql_parser_test::show;

// The text with every literal's digits replaced, keeping their number.
std::string other_digits(std::string text, const Shape& shape, int salt) {
  for (size_t k = 0; k < shape.count; ++k) {
    const Shape::Literal& l = shape.literals[k];
    for (int64_t i = 0; i < l.length; ++i) {
      char& c = text[static_cast<size_t>(l.position - 1 + i)];
      c = static_cast<char>('0' + (c - '0' + 3 + salt + static_cast<int>(k)) % 10);
    }
  }
  return text;
}

// Checks `other` (a text of the same key as `first`) both ways; false when
// `first` has no proved shape.
bool reshapes_like_the_parser(const std::string& first, const std::string& other) {
  Shape shape;
  if (!f_ps_shape(first, shape)) return false;
  Value script = f_ps_parse_script(Value::text(first));
  Value paths = f_ps_shape_paths(first, script, shape);
  if (paths.is_null()) return false;
  Shape again;
  EXPECT_TRUE(f_ps_shape(other, again)) << other;
  EXPECT_EQ(again.key(), shape.key()) << other;
  Value made = f_ps_reshape(script, paths, again);
  EXPECT_EQ(show(made), show(f_ps_parse_script(Value::text(other)))) << first << "\n" << other;
  return true;
}

TEST(Shapes, ReshapedScriptsAreTheParsersTrees) {
  const std::pair<const char*, const char*> kCases[] = {
      {"UPDATE t SET a = a + 5 WHERE id = 12", "UPDATE t SET a = a + 7 WHERE id = 99"},
      {"UPDATE t SET a = a + -5 WHERE id = 1", "UPDATE t SET a = a + -8 WHERE id = 4"},
      {"select -  3, 4 - 2, 6-1 from t", "select -  9, 1 - 7, 2-8 from t"},
      {"INSERT INTO t (a, b) VALUES (1, 22), (333, -4)", "INSERT INTO t (a, b) VALUES (9, 10), (707, -0)"},
      {"SELECT a FROM t WHERE a IN (1, 2, 3) ORDER BY 1 LIMIT 10 OFFSET 20",
       "SELECT a FROM t WHERE a IN (4, 5, 6) ORDER BY 2 LIMIT 99 OFFSET 00"},
      {"DELETE FROM t2 WHERE a BETWEEN 10 AND 20 AND b <> 3", "DELETE FROM t2 WHERE a BETWEEN 55 AND 66 AND b <> 7"},
      {"SELECT 007, substring(x FROM 2 FOR 3) FROM t", "SELECT 123, substring(x FROM 4 FOR 5) FROM t"},
      {"Select count(*) From t Group By 1 Having count(*) > 2", "Select count(*) From t Group By 3 Having count(*) > 4"},
      {"SELECT abalance FROM a WHERE aid = 10294;", "SELECT abalance FROM a WHERE aid = 50097;"},
      {"UPDATE t SET a = a + -1011 WHERE id = 5 ;\n", "UPDATE t SET a = a + -2022 WHERE id = 8 ;\n"},
  };
  for (const auto& [first, other] : kCases) EXPECT_TRUE(reshapes_like_the_parser(first, other)) << first;
}

// Keys of long texts are kept apart from those of short ones; a shape used
// again for a short text after a long one has the short text's key.
TEST(Shapes, LongAndShortTextsKeepTheirOwnKeys) {
  std::string first = "SELECT a FROM t WHERE a = 5", other = "SELECT a FROM t WHERE a = 6";
  while (first.size() <= limits::kShapeKeyInline) {
    first += " AND b <> 12";
    other += " AND b <> 34";
  }
  EXPECT_TRUE(reshapes_like_the_parser(first, other));
  Shape shape, fresh;
  ASSERT_TRUE(f_ps_shape(first, shape));
  EXPECT_EQ(shape.key().size(), first.size());
  ASSERT_TRUE(f_ps_shape("SELECT a FROM t WHERE a = 7", shape));
  ASSERT_TRUE(f_ps_shape("SELECT a FROM t WHERE a = 8", fresh));
  EXPECT_EQ(shape.key(), fresh.key());
  EXPECT_NE(shape.key(), "SELECT a FROM t WHERE a = 8");
}

// A cache's script rewritten for each text of its key: a holder of the
// script or of a tree inside it keeps the values it had, and a script that
// only the cache holds is rewritten where it lies.
TEST(Shapes, OwnedReshapeLeavesOtherHoldersTheirValues) {
  const char* texts[] = {"UPDATE t SET a = a + -5 WHERE id = 12", "UPDATE t SET a = a + -7 WHERE id = 99",
                         "UPDATE t SET a = a + -1 WHERE id = 30"};
  Shape shape;
  ASSERT_TRUE(f_ps_shape(texts[0], shape));
  Value cached = f_ps_parse_script(Value::text(texts[0]));
  Value paths = f_ps_shape_paths(texts[0], cached, shape);
  ASSERT_FALSE(paths.is_null());
  Value held = cached;  // a statement still running the first text
  const Value statement = tree::script::statements(cached).items().front();  // a prepared statement's
  for (int i = 1; i < 3; ++i) {
    Shape next;
    ASSERT_TRUE(f_ps_shape(texts[i], next));
    f_ps_reshape_owned(cached, paths, next);
    EXPECT_EQ(show(cached), show(f_ps_parse_script(Value::text(texts[i])))) << texts[i];
  }
  EXPECT_EQ(show(held), show(f_ps_parse_script(Value::text(texts[0]))));
  Value again = f_ps_parse_script(Value::text(texts[0]));
  EXPECT_EQ(show(statement), show(tree::script::statements(again).items().front()));
  held = Value();
  const rt::ValueList* before = &cached.items();
  Shape first;
  ASSERT_TRUE(f_ps_shape(texts[0], first));
  f_ps_reshape_owned(cached, paths, first);
  EXPECT_EQ(&cached.items(), before);  // no one else held it: changed in place
  EXPECT_EQ(show(cached), show(f_ps_parse_script(Value::text(texts[0]))));
}

TEST(Shapes, TextsOutsideTheSimpleFormHaveNoShape) {
  for (const char* text : {"SELECT 'a', 1", "SELECT $1 + 1", "SELECT 1::int", "SELECT 1 -- x", "SELECT /* 1 */ 2",
                           "SELECT 1; SELECT 2", "SELECT 1;;", "SELECT 1; ;", "SELECT a[1] FROM t", "SELECT \"a\" + 1 FROM t", "VALUES (1)",
                           "WITH q AS (SELECT 1) SELECT * FROM q", "SELECT 1.5, 2e3, t1.a FROM t1",
                           "SELECT 1234567890123456", "SELECT \xc3\xa9, 1", "CREATE TABLE t (a char(5))"}) {
    Shape shape;
    EXPECT_FALSE(f_ps_shape(text, shape)) << text;
  }
}

// A literal's digits that the tree keeps outside a lit node (a type
// modifier), a negation folded across parentheses (its node is not at the
// minus sign next to the digits), or a text that does not parse, give no
// paths.
TEST(Shapes, UnprovedShapesHaveNoPaths) {
  for (const char* text : {"SELECT CAST(a AS char(5)) FROM t WHERE b = 1", "SELECT -(5) FROM t",
                           "SELECT a FROM t WHERE b = 1 AND", "SELECT 1 +"}) {
    Shape shape;
    ASSERT_TRUE(f_ps_shape(text, shape)) << text;
    EXPECT_TRUE(f_ps_shape_paths(text, f_ps_parse_script(Value::text(text)), shape).is_null()) << text;
  }
}

std::vector<std::string> corpus_texts() {
  std::vector<std::string> texts;
  namespace fs = std::filesystem;
  for (const char* dir : {"fuzz/corpus/sql_parse", "fuzz/corpus/sql_query"}) {
    fs::path root = fs::path(VELMAR_SOURCE_DIR) / dir;
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::directory_iterator(root)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      texts.push_back(bytes.str());
    }
  }
  fs::path recorded = fs::path(VELMAR_SOURCE_DIR) / "tests/sql_library";
  for (const auto& entry : fs::directory_iterator(recorded)) {
    if (entry.path().extension() != ".tsv") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("S\t", 0) != 0) continue;
      std::string sql = line.substr(2);
      while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ')) sql.pop_back();
      texts.push_back(sql);
    }
  }
  return texts;
}

TEST(Shapes, EveryRecordedAndFuzzedStatementReshapesLikeTheParser) {
  size_t proved = 0;
  for (const std::string& text : corpus_texts()) {
    Shape shape;
    if (!f_ps_shape(text, shape)) continue;
    for (int salt : {0, 4}) {
      if (!reshapes_like_the_parser(text, other_digits(text, shape, salt))) break;
      if (salt == 0) ++proved;
    }
  }
  EXPECT_GT(proved, 50u);  // the sources hold real statements, not only noise
}

}  // namespace
