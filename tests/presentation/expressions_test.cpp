// The expression language through f_pr_eval, with a small subject.
#include <gtest/gtest.h>

#include "presentation/render.h"
#include "tests/presentation/helpers.h"

namespace {

using namespace testing_presentation;
using presentation::Render;

// Runs small expressions through f_pr_eval against one fixed subject and compares the printed
// result or the failure message. Each call of eval parses the subject anew and starts a new work
// budget, so no case depends on the cases before it. The tables cover ordinary results, refusals
// and equality; the last two tests cover integers past 64 bits and instants.
std::string eval(const char* expression) {
  rt::Budget work(presentation::kWorkLimit, presentation::kWorkMessage);
  // The tables depend on these values: items has three entries, so index 3 is the first one past
  // the end, and just one row has k "y", so the filter case keeps a single record.
  Render r{node(R"({ title "Plan", tags [ "a", "b" ], n 5, items [ 1, 2, 3 ],
                     rows [ { k "x", v 1 }, { k "y", v 2 } ] })"),
           node("{ }"), work};
  return show(presentation::f_pr_eval(r, node(expression), "", presentation::null_node(), 0));
}

std::string eval_failure(const char* expression) { return failure([&] { eval(expression); }); }

// The meaning of result depends on the test: notation to be parsed in OperatorTable, a failure
// message in Failures, and the exact printed text in the equality test.
struct Case {
  const char* expression;
  const char* result;
};

TEST(Expressions, OperatorTable) {
  // The :nope operands show which arguments stay unevaluated: :and stops at false, :or at a true
  // value, and :if leaves the other branch alone. Other rows pin less obvious rules: 0 counts as
  // true, :length counts the two UTF-8 bytes of one accented letter, :sum passes over "x", and :gt
  // compares "10" with 9 as numbers, where text order would say the opposite.
  const Case cases[] = {
      {"[ :and ]", "true"},
      {"[ :or ]", "false"},
      {"[ :and, false, [ :nope ] ]", "false"},
      {"[ :or, 1, [ :nope ] ]", "true"},
      {"[ :if, true, 1, [ :nope ] ]", "1"},
      {"[ :not, 0 ]", "false"},
      {"[ :count, -> @subject.items ]", "3"},
      {"[ :count, { a 1 } ]", "0"},
      {"[ :present, true ]", "false"},
      {"[ :present, 0 ]", "true"},
      {"[ :present, 1.5 ]", "true"},
      {"[ :present, [ ] ]", "false"},
      {"[ :empty, \"\" ]", "true"},
      {"[ :eq, 5, \"5\" ]", "true"},
      {"[ :ne, null, \"\" ]", "false"},
      {"[ :de-slug, \"project-plan\" ]", "\"Project plan\""},
      {"[ :de-slug, null ]", "null"},
      {"[ :instant, 0 ]", "~2000"},  // replaced below
      {"[ :length, \"\u00e9\" ]", "2"},
      {"[ :sum, [ \"1\", \"x\", \"2\" ] ]", "3"},
      {"[ :add, 1.5, 1.5 ]", "3e0"},
      {"[ :add, 1.5, \"2\" ]", "null"},
      {"[ :add, null, 1 ]", "null"},
      {"[ :sub, 5, 7 ]", "-2"},
      {"[ :slice, \"abc\", -5, 2 ]", "\"ab\""},
      {"[ :slice, \"abc\", 1, 100 ]", "\"bc\""},
      {"[ :slice, \"abc\", 2, -1 ]", "\"\""},
      {"[ :at, -> @subject.items, -1 ]", "null"},
      {"[ :at, -> @subject.items, 3 ]", "null"},
      {"[ :at, -> @subject.items, 1 ]", "2"},
      {"[ :at, { a 1 }, 0 ]", "null"},
      {"[ :index-of, \"abc\", \"\" ]", "null"},
      {"[ :index-of, \"\", \"a\" ]", "null"},
      {"[ :contains, \"abc\", \"\" ]", "true"},
      {"[ :last-index-of, \"aaa\", \"aa\" ]", "1"},
      {"[ :split, \"a,,b\", \",\" ]", "[ \"a\", \"\", \"b\" ]"},
      {"[ :split, \"a,\", \",\" ]", "[ \"a\", \"\" ]"},
      {"[ :split, \"a\", \"\" ]", "null"},
      {"[ :filter, { a 1 }, true ]", "[]"},
      {"[ :all, [ ], false ]", "true"},
      {"[ :none, [ ], true ]", "true"},
      {"[ :any, [ ], true ]", "false"},
      {"[ :map, [ [ 1, 2 ], [ 3 ] ], [ :map, -> @it, [ :add, -> @it, 10 ] ] ]", "[ [ 11, 12 ], [ 13 ] ]"},
      {"[ :filter, -> @subject.rows, [ :eq, -> @it.k, \"y\" ] ]", "[ { k \"y\", v 2 } ]"},
      {"[ :includes, -> @subject.tags, \"b\" ]", "true"},
      {"[ :starts-with, \"abc\", \"ab\" ]", "true"},
      {"[ :ends-with, \"abc\", \"bc\" ]", "true"},
      {"[ :ends-with, \"c\", \"abc\" ]", "false"},
      {"[ :gt, \"10\", 9 ]", "true"},
      {"[ :lte, 1.5, 0 ]", "true"},
      {"[ :trim, \" \\t x \u3000\" ]", "\"x\""},
      {"[ :trim, \"x\u200b\" ]", "\"x\u200b\""},
      {"[ :spans, \"a**b**c\", \"markdown\" ]",
       "[ { text \"a\", marks [ ] }, { text \"b\", marks [ :strong ] }, { text \"c\", marks [ ] } ]"},
      {"[ :format, :date, -> @subject.n, [ :add, 1, 1 ] ]", "[ :format, :date, 5, 2 ]"},
      {"[ :if, false, 1, -> @subject.title ]", "\"Plan\""},
  };
  for (const Case& c : cases) {
    // This result is a marker and not a value, so it must be skipped before node parses it; the
    // Instants test states what 0 gives.
    if (std::string(c.result) == "~2000") continue;
    // The expected side is parsed and printed again, so its spacing and number spelling need not
    // match the printer's.
    EXPECT_EQ(eval(c.expression), show(node(c.result))) << c.expression;
  }
}

TEST(Expressions, Failures) {
  // Order matters in the :nope rows: with one operand the count is refused first, and only with
  // two does the unknown name get reported.
  const Case cases[] = {
      {"[ :if, true, 1 ]", "if arity"},
      {"[ :if, true, 1, 2, 3 ]", "if arity"},
      {"[ :nope, 1 ]", "expression arity"},
      {"[ :nope, 1, 2 ]", "unsupported presentation expression"},
      {"[ :eq, 1 ]", "comparison arity"},
      {"[ :eq, 1, 2, 3 ]", "comparison arity"},
      {"[ :filter, [ ], 1, 2 ]", "collection expression arity"},
      {"[ :slice, \"a\", 1 ]", "slice arity"},
      {"[ :spans, \"a\", \"html\" ]", "a :spans notation this engine does not read"},
      {"[ :count, -> @projections.none ]", "unknown projection"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval_failure(c.expression), c.result) << c.expression;
  std::string deep = "1";
  // Each pass wraps the text once more, so two passes give [ :not, [ :not, 1 ] ]. The test pins
  // that 64 nested calls are refused, not the exact depth where refusal begins.
  for (int i = 0; i < 64; ++i) deep = "[ :not, " + deep + " ]";
  EXPECT_EQ(eval_failure(deep.c_str()), "presentation depth limit");
}

// Sound results where a text view alone would mislead.
TEST(Expressions, EqualityIsStructuralForBooleansAndContainers) {
  // Numbers, strings and null are looser: OperatorTable has 5 equal to "5" and null equal to "".
  // Here true differs from "", and an empty list differs from an empty record.
  const Case cases[] = {
      {"[ :eq, true, false ]", "false"},
      {"[ :eq, true, true ]", "true"},
      {"[ :eq, true, \"\" ]", "false"},
      {"[ :eq, [ 1 ], [ 2 ] ]", "false"},
      {"[ :eq, [ 1, 2 ], [ 1, 2 ] ]", "true"},
      {"[ :eq, { a 1 }, { a 2 } ]", "false"},
      {"[ :eq, 1.5, 2.5 ]", "false"},
      {"[ :eq, 1.5, 1.5 ]", "true"},
      {"[ :ne, [ ], { } ]", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.result) << c.expression;
}

TEST(Expressions, SumsAreExact) {
  // The first operand is the largest signed 64-bit integer, so wrapping arithmetic would give a
  // negative number here.
  EXPECT_EQ(eval("[ :add, 9223372036854775807, 1 ]"), "9223372036854775808");
  EXPECT_EQ(eval("[ :sub, -9223372036854775808, 1 ]"), "-9223372036854775809");
  // Operands given as text must keep every digit too; the sum is 2 * (2^63 - 1).
  EXPECT_EQ(eval("[ :sum, [ \"9223372036854775807\", \"9223372036854775807\" ] ]"), "18446744073709551614");
}

TEST(Expressions, Instants) {
  EXPECT_EQ(eval("[ :instant, 0 ]"), "1970-01-01T00:00:00Z");
  // A count may come as text, and a negative one steps back across midnight into the previous day
  // and year.
  EXPECT_EQ(eval("[ :instant, \"-1\" ]"), "1969-12-31T23:59:59Z");
  // A text that is no count of seconds has no instant.
  EXPECT_EQ(eval("[ :instant, \"2024-01-01\" ]"), "null");
  EXPECT_EQ(eval("[ :instant, null ]"), "null");
}

}  // namespace
