// The procedural parser: bodies to trees and to the errors PostgreSQL 15
// gives for them. Trees are shown compactly: lists in brackets, texts in
// double quotes, null as ~, so a table row states the whole node.
#include <gtest/gtest.h>

#include <string>

#include "sql/parser/generated/trees.h"
#include "sql/procedural/generated/tree.h"
#include "sql/procedural/procedural.h"
#include "value/runtime.h"

namespace {

using pg_library::f_pl_parse;
using rt::Value;

// Recursion turns a tree of any depth into one line that a table row can state in full. The kinds
// are tested in turn, and whatever is not null, bool, text or list is taken to be an integer. A
// node prints as its tag followed by its fields, so a RETURN without a value at position 7 gives
// ["return",~,7].
std::string show(const Value& v) {
  if (v.is_null()) return "~";
  if (v.is_bool()) return rt::truth(v) ? "t" : "f";
  // Quotes inside a text are not escaped, so the message of a syntax error near a semicolon prints
  // as "syntax error at or near ";"" with two quotes at its end. The expected strings of the
  // tables rely on this plain form.
  if (v.is_text()) return "\"" + std::string(v.text_view()) + "\"";
  if (v.is_list()) {
    std::string out = "[";
    for (const Value& item : v.items()) {
      // The opening bracket is already in the string, so a length above 1 means an item came
      // before. This holds because no item prints as nothing: even an empty text shows as two
      // quotes.
      if (out.size() > 1) out += ",";
      out += show(item);
    }
    return out + "]";
  }
  int64_t n = 0;
  rt::to_int64(v, n);
  return std::to_string(n);
}

// The first statement of the body's block, or "error SQLSTATE message @position".
std::string first_statement(const std::string& body) {
  // The parse never reports through an exception here: the result carries either an error or a
  // block. It stays in a named local so that what is taken from it by reference below remains
  // valid while it is shown.
  Value result = f_pl_parse(Value::text(body));
  const Value& error = pg_library::pl::parse_result::error(result);
  if (!error.is_null()) {
    // SQLSTATE and message go in without quotes, unlike in whole(), so the two helpers need
    // differently written expectations. The position goes through show and is counted from 1: in
    // "BEGIN arr[] := v; END" the closing bracket is character 11, hence "@11". The RAISE
    // parameter count errors carry 0.
    return "error " + std::string(pg_library::tree::error::sqlstate(error).text_view()) + " " +
           std::string(pg_library::tree::error::message(error).text_view()) + " @" +
           show(pg_library::tree::error::position(error));
  }
  const Value& statements = pg_library::pl::block::statements(pg_library::pl::parse_result::block(result));
  // Further statements of the block are not looked at, so a row proves something about the first
  // one only, though with all that is nested in it. The bare word none cannot be mistaken for a
  // node, which starts with a bracket.
  return statements.items().empty() ? "none" : show(statements.items().front());
}

// Shows the complete block, for rows where label, declarations, handlers or the block's own
// position matter. An error appears as its raw list, such as ["42601","syntax error at end of
// input",1] for an empty body, where end of input is the length plus one.
std::string whole(const std::string& body) {
  Value result = f_pl_parse(Value::text(body));
  const Value& error = pg_library::pl::parse_result::error(result);
  if (!error.is_null()) return "error " + show(error);
  return show(pg_library::pl::parse_result::block(result));
}

// Both members point at string literals, which live as long as the program, so rows can be copied
// freely. The helpers return std::string, and that makes EXPECT_EQ compare contents with want
// rather than pointers.
struct Case {
  const char* body;
  const char* want;
};

// The fields of a block are label, declarations, statements, handlers and position. The position
// is that of BEGIN, not of the label or DECLARE: after "<<main>> " it is 10. One semicolon may
// follow the last END, and a second is an error. A handler pairs a list of conditions with a list
// of statements, and that second list may be empty, as after WHEN OTHERS THEN.
TEST(ProceduralParse, BlocksAndEnds) {
  // The rows spell out Case because the loop deduces its list type from the elements; bare braces
  // would give it nothing to deduce from.
  for (const Case& c : {
           Case{"", "error [\"42601\",\"syntax error at end of input\",1]"},
           Case{"BEGIN END", "[\"block\",~,[],[],[],1]"},
           Case{"BEGIN END;", "[\"block\",~,[],[],[],1]"},
           Case{"BEGIN END; ;", "error [\"42601\",\"syntax error at or near \";\"\",12]"},
           Case{"<<main>> BEGIN NULL; END other", "[\"block\",\"main\",[],[[\"null\"]],[],10]"},
           Case{"<<select>> BEGIN END", "error [\"42601\",\"syntax error at or near \"select\"\",3]"},
           Case{"BEGIN RETURN 1", "error [\"42601\",\"syntax error at end of input\",15]"},
           Case{"BEGIN LOOP NULL; END", "error [\"42601\",\"syntax error at end of input\",21]"},
           Case{"BEGIN IF true THEN NULL; END; END", "error [\"42601\",\"syntax error at or near \";\"\",29]"},
           Case{"DECLARE BEGIN BEGIN END; END", "[\"block\",~,[],[[\"block\",~,[],[],[],15]],[],9]"},
           Case{"BEGIN NULL; EXCEPTION WHEN SQLSTATE '22012' OR division_by_zero THEN NULL; WHEN OTHERS THEN "
                "END",
                "[\"block\",~,[],[[\"null\"]],[[[[\"sqlstate\",\"22012\"],[\"name\",\"division_by_zero\"]],[["
                "\"null\"]]],[[[\"name\",\"others\"]],[]]],1]"},
           Case{"BEGIN COMMIT; END", "error [\"0A000\",\"PL/pgSQL COMMIT is not supported by this engine\",7]"},
           Case{"BEGIN rollback to savepoint a; END",
                "error [\"0A000\",\"PL/pgSQL ROLLBACK is not supported by this engine\",7]"},
       }) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the body printed
    // with it tells which row failed.
    EXPECT_EQ(whole(c.body), c.want) << c.body;
  }
}

// A variable holds its type, two flags for CONSTANT and NOT NULL, its default and the position of
// its name. The type is kept as source text up to the token that ends it, so "int " keeps the
// blank before := while a cursor argument followed by a comma gives "int". The comma inside
// numeric(10,2) does not end it. A COLLATE clause is accepted but leaves no trace in the tree.
TEST(ProceduralParse, Declarations) {
  // A cursor's scroll field has three states: the NO SCROLL row gives f and the row that says
  // nothing gives ~, so an unstated choice is not confused with a refusal. An alias target is a
  // parameter number for $2 and a name otherwise.
  for (const Case& c : {
           Case{"DECLARE x int := 1; BEGIN END",
                "[\"block\",~,[[\"var\",\"x\",[\"type\",\"int \",11],f,f,[\"expr\",\"1\",~],9]],[],[],21]"},
           Case{"DECLARE x CONSTANT numeric(10,2) NOT NULL DEFAULT 2; BEGIN END",
                "[\"block\",~,[[\"var\",\"x\",[\"type\",\"numeric(10,2) \",20],t,t,[\"expr\",\"2\",~],9]],[],[],54]"},
           Case{"DECLARE x t.c%TYPE = 3; r t%rowtype; BEGIN END",
                "[\"block\",~,[[\"var\",\"x\",[\"ref\",\"t.c\",\"type\"],f,f,[\"expr\",\"3\",~],9],[\"var\",\"r\",["
                "\"ref\",\"t\",\"rowtype\"],f,f,~,25]],[],[],38]"},
           Case{"DECLARE x text COLLATE \"C\"; BEGIN END",
                "[\"block\",~,[[\"var\",\"x\",[\"type\",\"text \",11],f,f,~,9]],[],[],29]"},
           Case{"DECLARE x ALIAS FOR $2; y ALIAS FOR x; BEGIN END",
                "[\"block\",~,[[\"alias\",\"x\",[\"param\",2]],[\"alias\",\"y\",[\"name\",\"x\"]]],[],[],40]"},
           Case{"DECLARE c NO SCROLL CURSOR (a int, b numeric(10,2)) IS SELECT a; BEGIN END",
                "[\"block\",~,[[\"cursor\",\"c\",[[\"a\",[\"type\",\"int\",31]],[\"b\",[\"type\",\"numeric(10,2)\","
                "38]]],\"SELECT a\",f,9]],[],[],66]"},
           Case{"DECLARE c CURSOR FOR SELECT 1; BEGIN END",
                "[\"block\",~,[[\"cursor\",\"c\",[],\"SELECT 1\",~,9]],[],[],32]"},
           Case{"DECLARE x int NOT 1; BEGIN END", "error [\"42601\",\"syntax error at or near \"1\"\",19]"},
           Case{"DECLARE x int := ; BEGIN END", "error [\"42601\",\"syntax error at or near \";\"\",18]"},
       }) {
    EXPECT_EQ(whole(c.body), c.want) << c.body;
  }
}

// INTO with its targets is cut out of the SQL text and a blank is left in its place, which is why
// "a, b  FROM" has two. The INTO that belongs to INSERT stays, and so does one inside parentheses,
// which then yields no targets. PERFORM is rewritten to SELECT, but its kind remains "perform".
TEST(ProceduralParse, AssignmentsAndSql) {
  // A subscript is lower bound, upper bound and a slice flag, so [i] gives i, ~, f and [:] gives
  // ~, ~, t. A semicolon inside open parentheses does not end an expression: "x := (a; END" runs
  // on to end of input at 19. In the same way, END without a semicolon before it is swallowed by
  // the SELECT. EXECUTE takes INTO before or after USING.
  for (const Case& c : {
           Case{"BEGIN x := 1; END", "[\"assign\",[\"x\"],[\"expr\",\"1\",~],7]"},
           Case{"BEGIN x = a + f(1, 2); END", "[\"assign\",[\"x\"],[\"expr\",\"a + f(1, 2)\",~],7]"},
           Case{"BEGIN rec.f := 5; END", "[\"assign\",[\"rec\",\"f\"],[\"expr\",\"5\",~],7]"},
           Case{"BEGIN \"end\" := 1; END", "[\"assign\",[\"end\"],[\"expr\",\"1\",~],7]"},
           Case{"BEGIN arr[1:2] := v; END",
                "[\"assign_sub\",[\"arr\"],[[[\"expr\",\"1\",~],[\"expr\",\"2\",~],t]],[\"expr\",\"v\",~],7]"},
           Case{"BEGIN arr[i][:] := v; END",
                "[\"assign_sub\",[\"arr\"],[[[\"expr\",\"i\",~],~,f],[~,~,t]],[\"expr\",\"v\",~],7]"},
           Case{"BEGIN arr[] := v; END", "error 42601 syntax error at or near \"]\" @11"},
           Case{"BEGIN x := (a; END", "error 42601 syntax error at end of input @19"},
           Case{"BEGIN SELECT a, b INTO STRICT x, r.f FROM t WHERE k = 1; END",
                "[\"sql\",\"SELECT a, b  FROM t WHERE k = 1\",[[\"x\"],[\"r\",\"f\"]],t,~,\"select\",7]"},
           Case{"BEGIN INSERT INTO t VALUES (1) RETURNING id INTO v; END",
                "[\"sql\",\"INSERT INTO t VALUES (1) RETURNING id  \",[[\"v\"]],f,~,\"insert\",7]"},
           Case{"BEGIN SELECT count(*) FROM (SELECT 1 INTO z) s; END",
                "[\"sql\",\"SELECT count(*) FROM (SELECT 1 INTO z) s\",~,f,~,\"select\",7]"},
           Case{"BEGIN UPDATE t SET a = 1; END", "[\"sql\",\"UPDATE t SET a = 1\",~,f,~,\"update\",7]"},
           Case{"BEGIN PERFORM f(1); END", "[\"sql\",\"SELECT f(1)\",~,f,~,\"perform\",7]"},
           Case{"BEGIN ; END", "[\"sql\",\"\",~,f,~,\"\",7]"},
           Case{"BEGIN SELECT 1 END", "error 42601 syntax error at end of input @19"},
           Case{"BEGIN EXECUTE 'SELECT $1' USING 5 INTO n; END",
                "[\"execute\",[\"expr\",\"'SELECT $1' \",~],[[\"n\"]],f,[[\"expr\",\"5 \",~]],7]"},
           Case{"BEGIN EXECUTE 'SELECT $1' INTO STRICT n USING 5, g(1, 2); END",
                "[\"execute\",[\"expr\",\"'SELECT $1' \",~],[[\"n\"]],t,[[\"expr\",\"5\",~],[\"expr\",\"g(1, 2)\",~]"
                "],7]"},
           Case{"BEGIN GET STACKED DIAGNOSTICS a = MESSAGE_TEXT, b := returned_sqlstate; END",
                "[\"getdiag\",t,[[\"a\",\"message_text\"],[\"b\",\"returned_sqlstate\"]],7]"},
           Case{"BEGIN GET DIAGNOSTICS n ROW_COUNT; END", "error 42601 syntax error at or near \"ROW_COUNT\" @25"},
           Case{"BEGIN RETURN; END", "[\"return\",~,7]"},
           Case{"BEGIN RETURN x + 1; END", "[\"return\",[\"expr\",\"x + 1\",~],7]"},
           Case{"BEGIN RETURN NEXT; END", "[\"return_next\",~,7]"},
           Case{"BEGIN RETURN QUERY; END", "[\"return_query\",\"\",~,[],7,~]"},
           Case{"BEGIN RETURN QUERY SELECT 1; END", "[\"return_query\",\"SELECT 1\",~,[],7,~]"},
           Case{"BEGIN RETURN QUERY EXECUTE 'q' USING 1; END",
                "[\"return_query\",~,[\"expr\",\"'q' \",~],[[\"expr\",\"1\",~]],7,~]"},
           Case{"BEGIN ASSERT x > 0, 'bad'; END", "[\"assert\",[\"expr\",\"x > 0\",~],[\"expr\",\"'bad'\",~],7]"},
       }) {
    EXPECT_EQ(first_statement(c.body), c.want) << c.body;
  }
}

// A missing ELSE is ~ while an empty one is [], and the two must stay apart because a PL/pgSQL
// CASE without ELSE raises an error when no branch fits. Keywords count only at the outer level:
// the THEN within CASE ... END does not close the IF condition, nor does the loop in max(loop)
// start the WHILE body.
TEST(ProceduralParse, ControlStructures) {
  // Two dots at the outer level make an integer loop, otherwise the text is a query, so 'a..b'
  // inside a string gives "forq". An integer loop keeps just the first of several names. REVERSE
  // is refused before a plain query but passes before EXECUTE without leaving a mark. SLICE needs
  // a literal number, and a labelled loop's position is that of LOOP.
  for (const Case& c : {
           Case{"BEGIN IF a THEN x := 1; ELSEIF b THEN ELSIF c THEN NULL; ELSE NULL; END IF; END",
                "[\"if\",[[[\"expr\",\"a \",~],[[\"assign\",[\"x\"],[\"expr\",\"1\",~],17]]],[[\"expr\",\"b \",~],[]],"
                "[[\"expr\",\"c \",~],[[\"null\"]]]],[[\"null\"]],7]"},
           Case{"BEGIN IF CASE WHEN a THEN 1 END = 1 THEN END IF; END",
                "[\"if\",[[[\"expr\",\"CASE WHEN a THEN 1 END = 1 \",~],[]]],~,7]"},
           Case{"BEGIN CASE x WHEN 1, 2 THEN NULL; ELSE END CASE; END",
                "[\"case\",[\"expr\",\"x \",~],[[[[\"expr\",\"1\",~],[\"expr\",\"2 \",~]],[[\"null\"]]]],[],7]"},
           Case{"BEGIN CASE WHEN a = 1 THEN END CASE; END",
                "[\"case\",~,[[[[\"expr\",\"a = 1 \",~]],[]]],~,7]"},
           Case{"BEGIN <<l>> LOOP EXIT l WHEN done; END LOOP l; END",
                "[\"loop\",\"l\",[[\"exit\",\"l\",[\"expr\",\"done\",~],18]],13]"},
           Case{"BEGIN WHILE i < (SELECT max(loop) FROM t) LOOP CONTINUE; END LOOP; END",
                "[\"while\",~,[\"expr\",\"i < (SELECT max(loop) FROM t) \",~],[[\"continue\",~,~,48]],7]"},
           Case{"BEGIN FOR i IN 1..10 LOOP END LOOP; END",
                "[\"fori\",~,\"i\",[\"expr\",\"1\",~],[\"expr\",\"10 \",~],~,f,[],7]"},
           Case{"BEGIN FOR i IN REVERSE 10..1 BY 2 LOOP END LOOP; END",
                "[\"fori\",~,\"i\",[\"expr\",\"10\",~],[\"expr\",\"1 \",~],[\"expr\",\" 2 \",~],t,[],7]"},
           Case{"BEGIN FOR a, b IN x..(y - 1) LOOP END LOOP; END",
                "[\"fori\",~,\"a\",[\"expr\",\"x\",~],[\"expr\",\"(y - 1) \",~],~,f,[],7]"},
           Case{"BEGIN FOR r IN SELECT 'a..b' LOOP END LOOP; END",
                "[\"forq\",~,[\"r\"],\"SELECT 'a..b' \",~,[],[],7,~]"},
           Case{"BEGIN FOR r IN cur(1) LOOP END LOOP; END", "[\"forq\",~,[\"r\"],\"cur(1) \",~,[],[],7,~]"},
           Case{"BEGIN FOR r IN REVERSE EXECUTE 'q' USING 1 LOOP END LOOP; END",
                "[\"forq\",~,[\"r\"],~,[\"expr\",\"'q' \",~],[[\"expr\",\"1 \",~]],[],7,~]"},
           Case{"BEGIN FOR r IN REVERSE SELECT 1 LOOP END LOOP; END",
                "error 42601 cannot specify REVERSE in query FOR loop @16"},
           Case{"BEGIN FOREACH x SLICE 1 IN ARRAY arr LOOP END LOOP; END",
                "[\"foreach\",~,\"x\",[\"expr\",\"arr \",~],[],7,1]"},
           Case{"BEGIN FOREACH x SLICE n IN ARRAY arr LOOP END LOOP; END",
                "error 42601 syntax error at or near \"n\" @23"},
       }) {
    EXPECT_EQ(first_statement(c.body), c.want) << c.body;
  }
}

// FETCH directions are reduced to a few forms: no direction becomes forward 1, and LAST becomes
// absolute -1. Counts fixed by the parser are tagged "#n", those written in the body are "expr".
// MOVE sets the last flag and has no targets, so it may pass over 5 rows where FETCH may not.
TEST(ProceduralParse, CursorsAndRaise) {
  // RAISE placeholders are counted while parsing, and %% is not one: '% and %' wants two values,
  // so x alone is too few, and '%' with x and y is too many. A condition without a level gets
  // "exception". With a level but no message, RAISE NOTICE gives the same node as a bare RAISE.
  for (const Case& c : {
           Case{"BEGIN OPEN c NO SCROLL FOR SELECT 1; END", "[\"open\",\"c\",f,\"SELECT 1\",~,[],~,7]"},
           Case{"BEGIN OPEN c FOR EXECUTE 'SELECT $1' USING 5; END",
                "[\"open\",\"c\",~,~,[\"expr\",\"'SELECT $1' \",~],[[\"expr\",\"5\",~]],~,7]"},
           Case{"BEGIN OPEN c(1, b => 2); END",
                "[\"open\",\"c\",~,~,~,[],[[~,[\"expr\",\"1\",~]],[\"b\",[\"expr\",\"2\",~]]],7]"},
           Case{"BEGIN OPEN c(); END", "error 42601 syntax error at or near \")\" @14"},
           Case{"BEGIN FETCH c INTO x; END", "[\"fetch\",\"forward\",[\"#n\",1],\"c\",[[\"x\"]],f,7]"},
           Case{"BEGIN FETCH LAST IN c INTO x; END", "[\"fetch\",\"absolute\",[\"#n\",-1],\"c\",[[\"x\"]],f,7]"},
           Case{"BEGIN FETCH RELATIVE -2 FROM c INTO x; END",
                "[\"fetch\",\"relative\",[\"expr\",\"-2 \",~],\"c\",[[\"x\"]],f,7]"},
           Case{"BEGIN MOVE FORWARD 5 FROM c; END", "[\"fetch\",\"forward\",[\"expr\",\"5 \",~],\"c\",~,t,7]"},
           Case{"BEGIN FETCH ALL FROM c INTO x; END", "error 0A000 FETCH statement cannot return multiple rows @7"},
           Case{"BEGIN FETCH FORWARD 5 FROM c INTO x; END",
                "error 0A000 FETCH statement cannot return multiple rows @7"},
           Case{"BEGIN FETCH NEXT c INTO x; END", "error 42601 syntax error at or near \"c\" @18"},
           Case{"BEGIN CLOSE c; END", "[\"close\",\"c\",7]"},
           Case{"BEGIN RAISE; END", "[\"reraise\",7]"},
           Case{"BEGIN RAISE NOTICE; END", "[\"reraise\",7]"},
           Case{"BEGIN RAISE NOTICE 'a %% b'; END", "[\"raise\",\"notice\",\"a %% b\",[],~,[],7]"},
           Case{"BEGIN RAISE NOTICE 'x = %, y = %', 1, f(2, 3); END",
                "[\"raise\",\"notice\",\"x = %, y = %\",[[\"expr\",\"1\",~],[\"expr\",\"f(2, 3)\",~]],~,[],7]"},
           Case{"BEGIN RAISE NOTICE '% and %', x; END", "error 42601 too few parameters specified for RAISE @0"},
           Case{"BEGIN RAISE NOTICE '%', x, y; END", "error 42601 too many parameters specified for RAISE @0"},
           Case{"BEGIN RAISE division_by_zero; END",
                "[\"raise\",\"exception\",~,[],[\"name\",\"division_by_zero\"],[],7]"},
           Case{"BEGIN RAISE SQLSTATE '22012' USING MESSAGE = 'm'; END",
                "[\"raise\",\"exception\",~,[],[\"sqlstate\",\"22012\"],[[\"message\",[\"expr\",\"'m'\",~]]],7]"},
           Case{"BEGIN RAISE WARNING 'w' USING HINT := 'h', ERRCODE = 'P0001'; END",
                "[\"raise\",\"warning\",\"w\",[],~,[[\"hint\",[\"expr\",\"'h'\",~]],[\"errcode\",[\"expr\",\"'P0001'\","
                "~]]],7]"},
       }) {
    EXPECT_EQ(first_statement(c.body), c.want) << c.body;
  }
}

// Nesting is bounded: a body nested far deeper than any real one fails
// with 54001 instead of exhausting the stack.
TEST(ProceduralParse, DeepNestingEndsWithTheDepthError) {
  // The blocks are left open, so a parser that got through all 100000 of them would still report
  // an error, 42601 at end of input. That is why the SQLSTATE is compared below and not just the
  // presence of an error.
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "BEGIN ";
  Value result = f_pl_parse(Value::text(body));
  const Value& error = pg_library::pl::parse_result::error(result);
  // ASSERT ends the test here if the parse gave no error, since the next line reads a field out of
  // the error node.
  ASSERT_TRUE(error.is_list());
  EXPECT_EQ(pg_library::tree::error::sqlstate(error).text_view(), "54001");
}

// The splitter gives lower bound, upper bound and step, or null when there are no dots outside
// strings and parentheses. It cuts without trimming, so "10 " keeps its blank. The last BY wins,
// in any letter case: "a..b BY (c) by 2" leaves "b BY (c) " as the upper bound. An unclosed quote
// after the dots does not spoil the split.
TEST(ProceduralParse, RangeSplitting) {
  for (const Case& c : {
           Case{"1..10 ", "[\"1\",\"10 \",~]"},
           Case{"a..b BY (c) by 2", "[\"a\",\"b BY (c) \",\" 2\"]"},
           Case{"'..'", "~"},
           Case{"f(1..2)", "~"},
           Case{"1.. 'x", "[\"1\",\" 'x\",~]"},
       }) {
    EXPECT_EQ(show(pg_library::f_pl_split_range(Value::text(c.body))), c.want) << c.body;
  }
}

}  // namespace
