// Coercion and operator parity with PostgreSQL 15: casts between every pair
// of the built-in types of the table, the operators of each type family,
// mixed numeric operands, unknown literals and rows, recorded by
// tools/sql-differential/parity.py (parity.tsv) and replayed here as
// result type and text, or SQLSTATE. The expressions that answer otherwise
// are exactly those of parity_differences.txt, each with its reason: a new
// difference fails, and so does a listed one that now matches.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/sql_executor/library_fixture.h"

namespace ex {
namespace {

std::string cell(const Value& v) {
  if (v.is_null()) return "~";
  return v.is_text() ? std::string(v.text_view()) : "?";
}

std::string answer(LibraryEngine& e, const std::string& x) {
  Value r = e.report("SELECT pg_typeof(" + x + ")::text, (" + x + ")::text");
  const Value& error = get(r, report::kError);
  if (!error.is_null()) return "E:" + std::string(get(error, report_error::kSqlstate).text_view());
  const rt::ValueList& rows = list_items(r, report::kRows);
  if (rows.size() != 1) return "rows:" + std::to_string(rows.size());
  const rt::ValueList& values = record_items(rows.front());
  if (values.size() != 2) return "columns";
  std::string text = cell(values[1]);
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
  return cell(values[0]) + "|" + text;
}

TEST(Parity, CastsAndOperatorsAnswerAsPostgres15OrAsListed) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_executor/parity.tsv");
  std::ifstream listed_in(std::string(VELMAR_SOURCE_DIR) + "/tests/sql_executor/parity_differences.txt");
  ASSERT_TRUE(in) << "parity.tsv is missing";
  std::set<std::string> listed;
  std::string line;
  while (std::getline(listed_in, line)) {
    if (line.empty() || line[0] == '#') continue;
    listed.insert(line.substr(0, line.find('\t')));
  }
  LibraryEngine e;
  ASSERT_EQ(e.run("SET TimeZone = 'UTC'").substr(0, 5), "[] []");
  std::map<std::string, std::string> expected;
  std::vector<std::string> order;
  std::string current;
  while (std::getline(in, line)) {
    if (line.size() < 2) continue;
    std::string body = line.substr(2);
    if (line[0] == 'Q') {
      current = body;
      order.push_back(body);
    } else {
      expected[current] = line[0] == 'E' ? "E:" + body : body;
    }
  }
  ASSERT_GE(order.size(), 2000u);
  size_t differing = 0;
  for (const std::string& x : order) {
    std::string got = answer(e, x);
    bool same = got == expected[x];
    if (!same) ++differing;
    if (listed.count(x) > 0) {
      EXPECT_FALSE(same) << x << " matches PostgreSQL now: take it off the list";
    } else {
      EXPECT_TRUE(same) << x << "\n  engine:   " << got << "\n  postgres: " << expected[x];
    }
  }
  EXPECT_EQ(differing, listed.size());
}

// Operand settling of the geometric, range, multirange and array operators:
// a literal takes the one type its neighbour allows, an element becomes the
// range's element type, a range is wrapped opposite a multirange only for
// the set operators, and an array of another element type is converted.
TEST(Parity, ContainerAndGeometricOperatorsSettleTheirOperands) {
  LibraryEngine e;
  const std::pair<const char*, const char*> cases[] = {
      {"'<(0,0),1>'::circle + '(1,1)'", "circle|<(1,1),1>"},
      {"'(0,0)'::point <-> '(1,1)'", "E:42883"},
      {"'[(0,0),(2,2)]'::lseg # '[(0,2),(2,0)]'::lseg", "point|(1,1)"},
      {"'[1,10)'::int4range @> 5", "boolean|true"},
      {"'[1,10)'::int4range @> 5.5", "E:42804"},
      {"'[1,10)'::int4range @> '5'", "E:22P02"},
      {"'[1,10)'::int4range + '[5,20)'::int8range", "E:42883"},
      {"'{[1,3)}'::int4multirange @> '[1,2)'::int4range", "boolean|true"},
      {"'{[1,3)}'::int4multirange -|- '[3,4)'::int4range", "boolean|true"},
      {"'{[1,3)}'::int4multirange = '[1,3)'::int4range", "E:42883"},
      {"'{[1,3)}'::int4multirange + '[5,6)'::int4range", "E:42883"},
      {"2 <@ '{[1,3)}'::int4multirange", "boolean|true"},
      {"ARRAY[1,2] @> ARRAY[1::int8]", "boolean|true"},
      {"ARRAY[1] && '{1}'", "boolean|true"},
      {"1 @> 2", "E:42883"},
      {"ARRAY[1,2] || 3", "integer[]|{1,2,3}"},
      {"0 || ARRAY[1,2]", "integer[]|{0,1,2}"},
      {"ARRAY[1]::int8[] || ARRAY[2]", "bigint[]|{1,2}"},
      {"ARRAY[1] || 'x'::text", "E:42883"},
      {"array_append(ARRAY[1], '2')", "integer[]|{1,2}"},
  };
  for (const auto& [x, expected] : cases) EXPECT_EQ(answer(e, x), expected) << x;
}

}  // namespace
}  // namespace ex
