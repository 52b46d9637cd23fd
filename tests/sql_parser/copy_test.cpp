// COPY with a table or a query, its targets, and options in both syntaxes.
#include <gtest/gtest.h>

#include "tests/sql_parser/helpers.h"

namespace {

using sql_parser_test::parse_one;
using sql_parser_test::round_trip;

// Checks the COPY grammar by feeding one table of statements through two tests. Each row pairs a
// statement with the exact text parse_one must give: a tree for accepted SQL, or the error code,
// message and position for refused SQL. The first test compares that text, and the second sends
// the same statements through the printer and back, so a row added to the table is covered by
// both. The unnamed namespace keeps this Case apart from structs of the same name in other test
// files.
struct Case {
  const char* sql;
  const char* expected;
};

// Positions count from 1, and an error at end of input lies one past the text: COPY t has six
// characters and fails at 7. Both option syntaxes fill one list under the same names, so
// DELIMITERS becomes delimiter, and BINARY before the table becomes a format option at 6 while the
// table moves to 13. The parenthesised form takes bare numbers and unknown names such as x; the
// older form wants a quoted string, so DELIMITER 5 fails at the 5. Strings stand unescaped in the
// trees, which are therefore plain text to compare, not JSON to load.
const Case kCopyCases[] = {
    {R"sql(COPY t FROM STDIN)sql",
     R"tree(["copy", "t", 6, null, null, true, "stdio", [], null, 1])tree"},
    {R"sql(COPY t (a, b) TO STDOUT WITH (FORMAT csv, HEADER, DELIMITER ';', FORCE_QUOTE *))sql",
     R"tree(["copy", "t", 6, [["a", 9], ["b", 12]], null, false, "stdio", [["format", ["word", "csv"], 31], ["header", null, 43], ["delimiter", ["str", ";"], 51], ["force_quote", ["star"], 66]], null, 1])tree"},
    {R"sql(COPY t TO STDOUT (FORMAT 'text', FORCE_NOT_NULL (a, "B")))sql",
     R"tree(["copy", "t", 6, null, null, false, "stdio", [["format", ["str", "text"], 19], ["force_not_null", ["list", [["a", 50], ["B", 53]]], 34]], null, 1])tree"},
    {R"sql(COPY BINARY t FROM STDIN)sql",
     R"tree(["copy", "t", 13, null, null, true, "stdio", [["format", ["word", "binary"], 6]], null, 1])tree"},
    {R"sql(COPY t FROM STDIN WITH CSV HEADER DELIMITER AS '|' NULL 'x' FORCE NOT NULL a, b)sql",
     R"tree(["copy", "t", 6, null, null, true, "stdio", [["format", ["word", "csv"], 24], ["header", null, 28], ["delimiter", ["str", "|"], 35], ["null", ["str", "x"], 52], ["force_not_null", ["list", [["a", 76], ["b", 79]]], 61]], null, 1])tree"},
    {R"sql(COPY t TO STDOUT BINARY FREEZE QUOTE AS '"' ESCAPE '\' ENCODING 'UTF8' FORCE QUOTE * FORCE NULL c)sql",
     R"tree(["copy", "t", 6, null, null, false, "stdio", [["format", ["word", "binary"], 18], ["freeze", null, 25], ["quote", ["str", """], 32], ["escape", ["str", "\"], 45], ["encoding", ["str", "UTF8"], 56], ["force_quote", ["star"], 72], ["force_null", ["list", [["c", 97]]], 86]], null, 1])tree"},
    {R"sql(COPY t TO STDOUT FORCE QUOTE a, b)sql",
     R"tree(["copy", "t", 6, null, null, false, "stdio", [["force_quote", ["list", [["a", 30], ["b", 33]]], 18]], null, 1])tree"},
    {R"sql(COPY t FROM STDIN USING DELIMITERS '|')sql",
     R"tree(["copy", "t", 6, null, null, true, "stdio", [["delimiter", ["str", "|"], 25]], null, 1])tree"},
    {R"sql(COPY t FROM STDIN DELIMITERS ',')sql",
     R"tree(["copy", "t", 6, null, null, true, "stdio", [["delimiter", ["str", ","], 19]], null, 1])tree"},
    {R"sql(COPY t FROM STDIN USING ',')sql",
     R"tree(error 42601 syntax error at or near "','" @25)tree"},
    {R"sql(COPY (SELECT 1) TO STDOUT)sql",
     R"tree(["copy", null, 0, null, ["select", false, [["target", ["lit", "int", 1, 14], null, 14]], [], null, [], null, [], null, null], false, "stdio", [], null, 1])tree"},
    {R"sql(COPY (SELECT 1) FROM STDIN)sql",
     R"tree(error 42601 syntax error at or near "FROM" @17)tree"},
    {R"sql(COPY (DELETE FROM t RETURNING *) TO STDOUT)sql",
     R"tree(["copy", null, 0, null, ["delete", "t", null, 19, [], null, [["star", null, 31]]], false, "stdio", [], null, 1])tree"},
    {R"sql(COPY (INSERT INTO t VALUES (1) RETURNING a) TO STDOUT)sql",
     R"tree(["copy", null, 0, null, ["insert", "t", null, 19, null, [[["lit", "int", 1, 29]]], null, [["target", ["col", null, "a", 42], null, 42]], null], false, "stdio", [], null, 1])tree"},
    {R"sql(COPY (UPDATE t SET a = 1 RETURNING a) TO STDOUT)sql",
     R"tree(["copy", null, 0, null, ["update", "t", null, 14, [["a", ["lit", "int", 1, 24], 20, null]], [], null, [["target", ["col", null, "a", 36], null, 36]]], false, "stdio", [], null, 1])tree"},
    {R"sql(COPY t TO '/tmp/x')sql",
     R"tree(["copy", "t", 6, null, null, false, "file", [], null, 1])tree"},
    {R"sql(COPY t TO PROGRAM 'gzip')sql",
     R"tree(["copy", "t", 6, null, null, false, "program", [], null, 1])tree"},
    {R"sql(COPY t TO PROGRAM STDOUT)sql",
     R"tree(error 42601 STDIN/STDOUT not allowed with PROGRAM @19)tree"},
    {R"sql(COPY t TO t2)sql",
     R"tree(error 42601 syntax error at or near "t2" @11)tree"},
    {R"sql(COPY t TO STDOUT (x -1, y +2.5, z 3, w ON))sql",
     R"tree(["copy", "t", 6, null, null, false, "stdio", [["x", ["num", "-1"], 19], ["y", ["num", "2.5"], 25], ["z", ["num", "3"], 33], ["w", ["word", "on"], 38]], null, 1])tree"},
    {R"sql(COPY t TO STDOUT (x -))sql",
     R"tree(error 42601 syntax error at or near ")" @22)tree"},
    {R"sql(COPY t TO STDOUT (1))sql",
     R"tree(error 42601 syntax error at or near "1" @19)tree"},
    {R"sql(COPY t FROM STDIN WHERE a > 1)sql",
     R"tree(["copy", "t", 6, null, null, true, "stdio", [], ["op", ">", ["col", null, "a", 25], ["lit", "int", 1, 29], 27], 1])tree"},
    {R"sql(COPY (SELECT 1) TO STDOUT WHERE true)sql",
     R"tree(error 42601 syntax error at or near "WHERE" @27)tree"},
    {R"sql(COPY t FROM STDIN DELIMITER 5)sql",
     R"tree(error 42601 syntax error at or near "5" @29)tree"},
    {R"sql(COPY t FROM STDIN FORCE QUOTED a)sql",
     R"tree(error 42601 syntax error at or near "QUOTED" @25)tree"},
    {R"sql(COPY t)sql",
     R"tree(error 42601 syntax error at end of input @7)tree"},
};

// EXPECT_EQ records a mismatch and lets the loop go on, so one run reports all rows that differ,
// and the streamed SQL tells which row each failure belongs to. Positions are part of the compared
// text: adding even a space to a statement shifts the numbers after it.
TEST(SqlCopy, TreesAndRefusalsOfTheTable) {
  for (const Case& c : kCopyCases) EXPECT_EQ(parse_one(c.sql), c.expected) << c.sql;
}

// Every tree of the table, printed as SQL, parses back to itself.
TEST(SqlCopy, PrintedTreesParseBack) {
  // The printed SQL need not equal the source, since the tree keeps one name for several
  // spellings: DELIMITERS and DELIMITER both end as delimiter. What has to survive is the tree.
  // Refused rows run through this loop too, so round_trip must give the same result for a
  // statement without a tree as for one whose tree survives.
  for (const Case& c : kCopyCases) EXPECT_EQ(round_trip(c.sql), "") << c.sql;
}

}  // namespace
