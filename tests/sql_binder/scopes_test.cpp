// How names resolve: USING columns, outer references, LATERAL, system
// columns, parameters, and the bound trees the executor reads.
#include "fixture.h"

namespace binder_test {
namespace {

namespace qr = bound::query_record;
namespace var = bound::var;

// Column x exists in a, b and c, so an unqualified x needs USING or an inner scope to be
// unambiguous, while y belongs to a alone and z to b alone and can be written bare.
struct Fixture {
  Db db;
  Fixture() {
    db.table("a", {{"x", oid::kInt4}, {"y", oid::kText}});
    db.table("b", {{"x", oid::kInt4}, {"z", oid::kInt4}});
    db.table("c", {{"x", oid::kInt4}, {"w", oid::kInt4}});
    db.table("only_w", {{"w", oid::kInt4}});
  }
};

// Output expression i of a query: a position in its select list.
const Value& output_of(const Value& query, size_t i) {
  const rt::ValueList& outputs = rt::r_list(qr::outputs(query)).items();
  // The result is a reference into the query's own list, so the analysis it came from has to stay
  // alive while the node is used.
  return outputs.at(i);
}
const Value& output(const Analysis& a, size_t i) { return output_of(a.query, i); }

// Both positions count from zero: rte is the index in the range table and column the index in that
// table's columns. A levels_up of 0 means the query's own level.
struct VarCase {
  const char* sql;
  int64_t rte, column, levels_up;
};

TEST(Scopes, ColumnsResolveToTheirEntryAndLevel) {
  // In SELECT z FROM a, b the table b is entry 1 and z its second column, hence 1, 1, 0. A bare x
  // after RIGHT JOIN comes from entry 1, because a's row may be null-extended there.
  const VarCase cases[] = {
      {"SELECT x FROM a JOIN b USING (x)", 0, 0, 0},
      {"SELECT b.x FROM a JOIN b USING (x)", 1, 0, 0},
      {"SELECT x FROM a RIGHT JOIN b USING (x)", 1, 0, 0},
      {"SELECT a.x FROM a, b", 0, 0, 0},
      {"SELECT z FROM a, b", 1, 1, 0},
      {"SELECT u.z FROM a, b AS u", 1, 1, 0},
  };
  for (const VarCase& c : cases) {
    Fixture f;
    Analysis an = analyze(f.db, c.sql);
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    const Value& node = output(an, 0);
    // The accessors below read the slots of a var node, so any other tag has to stop the test
    // first.
    ASSERT_EQ(tag_of_node(node), "var") << c.sql;
    EXPECT_EQ(int_of(var::rte(node)), c.rte) << c.sql;
    EXPECT_EQ(int_of(var::column(node)), c.column) << c.sql;
    EXPECT_EQ(int_of(var::levels_up(node)), c.levels_up) << c.sql;
    // Columns of a plain table carry this flag; the next test shows it false for a column of a
    // subquery.
    EXPECT_TRUE(rt::truth(var::from_table(node))) << c.sql;
  }
}

TEST(Scopes, UsingBuildsALeftDeepConjunctionAndHidesTheRightColumn) {
  Fixture f;
  // Table c is entry 0 and the subquery s is entry 1. Two USING names give two comparisons under
  // one "and" node, with the one for x on the left because x is listed first.
  Analysis an = analyze(f.db, "SELECT * FROM c JOIN (SELECT 1 AS x, 2 AS w) s USING (x, w)");
  ASSERT_FALSE(an.query.is_null()) << an.message();
  const Value& join = qr::from(an.query).items().front();
  ASSERT_EQ(tag_of_node(join), "join");
  EXPECT_EQ(std::string(bound::from_join::join_type(join).text_view()), "inner");
  const Value& condition = bound::from_join::condition(join);
  ASSERT_EQ(tag_of_node(condition), "and");
  const Value& first = bound::and_node::left(condition);
  ASSERT_EQ(tag_of_node(first), "cmp");
  // The left operand of each comparison comes from the left side of the join and the right operand
  // from the right side, whatever the order of the names.
  EXPECT_EQ(int_of(var::rte(bound::cmp::left(first))), 0);
  EXPECT_EQ(int_of(var::rte(bound::cmp::right(first))), 1);
  EXPECT_FALSE(rt::truth(var::from_table(bound::cmp::right(first)))) << "a subquery's rows are value lists";
  // The last range table entry is s. Both of its columns are USING columns and so are hidden,
  // which is why the star yields two names instead of four.
  const Value& right_entry = qr::range_table(an.query).items().back();
  EXPECT_EQ(bound::range_table_entry::hidden(right_entry).items().size(), 2u);
  EXPECT_EQ(qr::names(an.query).items().size(), 2u) << "x and w once each";

  // The range table holds c as 0, a as 1 and b as 2, and the FROM list has two items, c and the
  // join, so back() is the join. Its USING must look for x in a even though c, which stands
  // earlier, has an x too.
  Analysis earlier = analyze(f.db, "SELECT 1 FROM c, a JOIN b USING (x)");
  ASSERT_FALSE(earlier.query.is_null()) << earlier.message();
  const Value& on = bound::from_join::condition(qr::from(earlier.query).items().back());
  EXPECT_EQ(int_of(var::rte(bound::cmp::left(on))), 1) << "the left side is the join's own left item, not c";
  EXPECT_EQ(int_of(var::rte(bound::cmp::right(on))), 2);
}

// A bound tree as text: a var as "rte.column@levels_up", any other node as
// its tag and its operands.
std::string shape(const Value& node) {
  // A var ends the recursion. Its flags, type and relation are left out of the text, so a test
  // that cares about those has to check them separately.
  if (tag_of_node(node) == "var") {
    return std::to_string(int_of(var::rte(node))) + "." + std::to_string(int_of(var::column(node))) + "@" +
           std::to_string(int_of(var::levels_up(node)));
  }
  std::vector<Value> operands;
  // The recursion follows what f_ex_operands lists. A subquery's inner tree is not among a
  // sublink's operands, so such a node prints as "sublink()" and its query needs a shape call of
  // its own.
  f_ex_operands(node, operands);
  std::string out = tag_of_node(node) + "(";
  for (size_t i = 0; i < operands.size(); ++i) out += (i == 0 ? "" : ",") + shape(operands[i]);
  return out + ")";
}

// The output field picks which select-list position to compare, so one statement can appear twice
// to check two of its columns, as the a.x, b.x pair does.
struct MergedCase {
  const char* sql;
  size_t output;
  const char* shape;
  int64_t type;
};

// The merged column of an outer join is the side that is never null-extended:
// the right column after RIGHT, the first non-null of both after FULL, in the
// pair's common type; an inner join's is the side already of that type, and
// a LEFT join's the left column converted; qualified references keep their
// own column.
TEST(Scopes, UsingColumnsOfRightAndFullJoinsMergeBothSides) {
  // When the types differ, the conversion wraps each int4 side. In the chain of two FULL JOINs, a
  // and b merge first as int4, that coalesce is then retyped to int8, and the outer coalesce pairs
  // it with column 0 of big, entry 2.
  const MergedCase cases[] = {
      {"SELECT x FROM a FULL JOIN b USING (x)", 0, "coalesce(0.0@0,1.2@0)", oid::kInt4},
      {"SELECT x FROM a RIGHT JOIN b USING (x)", 0, "1.2@0", oid::kInt4},
      {"SELECT x FROM a LEFT JOIN b USING (x)", 0, "0.0@0", oid::kInt4},
      {"SELECT x FROM a JOIN b USING (x)", 0, "0.0@0", oid::kInt4},
      {"SELECT a.x, b.x FROM a FULL JOIN b USING (x)", 0, "0.0@0", oid::kInt4},
      {"SELECT a.x, b.x FROM a FULL JOIN b USING (x)", 1, "1.2@0", oid::kInt4},
      {"SELECT * FROM a RIGHT JOIN b USING (x)", 0, "1.2@0", oid::kInt4},
      {"SELECT * FROM a FULL JOIN b USING (x)", 0, "coalesce(0.0@0,1.2@0)", oid::kInt4},
      {"SELECT * FROM a FULL JOIN b USING (x)", 3, "1.0@0", oid::kInt4},
      {"SELECT a.* FROM a RIGHT JOIN b USING (x)", 0, "0.0@0", oid::kInt4},
      {"SELECT x FROM a FULL JOIN big USING (x)", 0, "coalesce(retype(0.0@0),1.0@0)", oid::kInt8},
      {"SELECT x FROM big RIGHT JOIN a USING (x)", 0, "retype(1.0@0)", oid::kInt8},
      {"SELECT x FROM a FULL JOIN b USING (x) FULL JOIN big USING (x)", 0,
       "coalesce(retype(coalesce(0.0@0,1.2@0)),2.0@0)", oid::kInt8},
      {"SELECT x FROM a RIGHT JOIN b USING (x) JOIN big USING (x)", 0, "2.0@0", oid::kInt8},
      {"SELECT x FROM a JOIN big USING (x)", 0, "1.0@0", oid::kInt8},
      {"SELECT x FROM big JOIN a USING (x)", 0, "0.0@0", oid::kInt8},
      {"SELECT x FROM a LEFT JOIN big USING (x)", 0, "retype(0.0@0)", oid::kInt8},
      {"SELECT a.x FROM a JOIN big USING (x)", 0, "0.0@0", oid::kInt4},
  };
  for (const MergedCase& c : cases) {
    // These tables replace the shared fixture so that x is column 0 in a but column 2 in b. A
    // merge that reused the left column's index for the right side would print 1.0 instead of 1.2.
    Db db;
    db.table("a", {{"x", oid::kInt4}, {"y", oid::kText}, {"w", oid::kInt4}});
    db.table("b", {{"w", oid::kInt4}, {"z", oid::kInt4}, {"x", oid::kInt4}});
    db.table("big", {{"x", oid::kInt8}});
    Analysis an = analyze(db, c.sql);
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    // For the star over a FULL JOIN b the outputs run x, y, a.w, b.w, z, so position 3 is b.w, the
    // first column of entry 1, written 1.0@0.
    EXPECT_EQ(shape(output(an, c.output)), c.shape) << c.sql;
    // The type is checked apart from the shape, as shape prints a retype node without its target
    // type.
    EXPECT_EQ(int_of(rt::item_at(qr::types(an.query), c.output)), c.type) << c.sql;
  }
}

TEST(Scopes, MergedUsingColumnsKeepTheStarOrderAndReachInnerLevels) {
  Db db;
  db.table("a", {{"x", oid::kInt4}, {"y", oid::kText}, {"w", oid::kInt4}});
  db.table("b", {{"w", oid::kInt4}, {"z", oid::kInt4}, {"x", oid::kInt4}});
  Analysis star = analyze(db, "SELECT * FROM a FULL JOIN b USING (x)");
  ASSERT_FALSE(star.query.is_null()) << star.message();
  std::string names;
  // Each name is followed by a space, so the expected string ends in one. The merged x comes
  // first, then the rest of a, then the rest of b without its own x.
  for (const Value& name : qr::names(star.query).items()) names += std::string(name.text_view()) + " ";
  EXPECT_EQ(names, "x y w w z ");

  // The inner SELECT has no FROM, so x is found one level out. The merged column is a whole
  // expression, and both vars inside it must get levels_up 1, not just the first.
  Analysis inner = analyze(db, "SELECT (SELECT x) FROM a FULL JOIN b USING (x)");
  ASSERT_FALSE(inner.query.is_null()) << inner.message();
  const Value& sublink = output(inner, 0);
  ASSERT_EQ(tag_of_node(sublink), "sublink");
  EXPECT_EQ(shape(output_of(bound::sublink::query(sublink), 0)), "coalesce(0.0@1,1.2@1)");
  EXPECT_EQ(shape(output(inner, 0)), "sublink()") << "the stored column is not shifted by an inner reference";

  // The entries are a as 0, b as 1 and the second use of b, named c, as 2. The joins nest to the
  // left, so the one FROM item is the outer join.
  Analysis chained = analyze(db, "SELECT 1 FROM a FULL JOIN b USING (x) JOIN b AS c USING (x)");
  ASSERT_FALSE(chained.query.is_null()) << chained.message();
  const Value& join = qr::from(chained.query).items().front();
  EXPECT_EQ(shape(bound::from_join::condition(join)), "cmp(coalesce(0.0@0,1.2@0),2.2@0)")
      << "a later USING compares the merged column";
}

// The orderings count is compared when the top node itself is a rowcmp; the other cases write 0
// there as a filler.
struct RowCase {
  const char* sql;
  const char* tag;
  size_t orderings;  // of the first row comparison under the node
};

TEST(Scopes, RowComparisonsCompareColumnByColumn) {
  // An ordering such as < needs an equality and an ordering operator for each column, because a
  // later column decides when the earlier ones are equal. For <> the two equalities are enough, so
  // orderings is empty. IN over a list becomes an "or" of comparisons, and NOT IN an "and".
  const RowCase cases[] = {
      {"SELECT (1, 2) < (1, 3)", "rowcmp", 2},
      {"SELECT (1, 2) <> (1, 3)", "rowcmp", 0},
      {"SELECT ROW(1, 2) IN (ROW(1, 2), ROW(3, 4))", "or", 0},
      {"SELECT ROW(1, 2) NOT IN (ROW(1, 2), ROW(3, 4))", "and", 0},
      {"SELECT (1, 'a') = (SELECT 1, 'a')", "sublink", 0},
      {"SELECT (1, 2) IN (SELECT x, z FROM b)", "sublink", 0},
  };
  for (const RowCase& c : cases) {
    Fixture f;
    Analysis an = analyze(f.db, c.sql);
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    const Value& node = output(an, 0);
    EXPECT_EQ(tag_of_node(node), c.tag) << c.sql;
    if (tag_of_node(node) == "rowcmp") {
      EXPECT_EQ(bound::rowcmp::equalities(node).items().size(), 2u) << c.sql;
      EXPECT_EQ(bound::rowcmp::orderings(node).items().size(), c.orderings) << c.sql;
    }
    // Both a plain = against a subquery and IN with a row on the left end up as the "row" kind,
    // with the two left-hand values kept as the operand list.
    if (tag_of_node(node) == "sublink") {
      EXPECT_EQ(std::string(bound::sublink::kind(node).text_view()), "row");
      EXPECT_EQ(bound::sublink::operand(node).items().size(), 2u);
    }
  }
}

TEST(Scopes, CrossJoinIsAnInnerJoinWithoutCondition) {
  Fixture f;
  Analysis an = analyze(f.db, "SELECT 1 FROM a CROSS JOIN b");
  // The cross join is a single FROM item that holds both tables, not two separate items as a comma
  // would give.
  const Value& join = qr::from(an.query).items().front();
  EXPECT_EQ(std::string(bound::from_join::join_type(join).text_view()), "inner");
  // A missing condition is a null value, not a constant true, so code that walks the join has to
  // test for null.
  EXPECT_TRUE(bound::from_join::condition(join).is_null());
  EXPECT_TRUE(bound::from_join::access_path(join).is_null());
  // The set of range table entries under the join must still name both tables even though no
  // condition mentions them.
  Value export_list = rt::r_export(f_ex_rte_set(join));
  EXPECT_EQ(export_list.items().size(), 2u);
}

TEST(Scopes, OuterReferencesCountLevelsAndInnerColumnsWin) {
  Fixture f;
  // Table b has no y, so the lookup moves out to a and counts one level.
  Analysis outer = analyze(f.db, "SELECT (SELECT y FROM b) FROM a");
  ASSERT_FALSE(outer.query.is_null()) << outer.message();
  const Value& sublink = output(outer, 0);
  ASSERT_EQ(tag_of_node(sublink), "sublink");
  const Value& inner = bound::sublink::query(sublink);
  const Value& ref = qr::outputs(inner).items().front();
  EXPECT_EQ(int_of(var::levels_up(ref)), 1);
  // Both a and b have an x here. The search stops at the innermost level that has the name, so no
  // ambiguity is reported.
  Analysis shadow = analyze(f.db, "SELECT (SELECT x FROM b) FROM a");
  const Value& own = output_of(bound::sublink::query(output(shadow, 0)), 0);
  EXPECT_EQ(int_of(var::levels_up(own)), 0) << "b's x hides a's";
  // The item a stands beside s in the same FROM, yet a.x counts as one level up, because the
  // lateral subquery is a query of its own. The entry kind is "latsub", and its payload is the
  // bound inner query.
  Analysis lateral = analyze(f.db, "SELECT s.q FROM a, LATERAL (SELECT a.x AS q) s");
  ASSERT_FALSE(lateral.query.is_null()) << lateral.message();
  const Value& latsub = qr::range_table(lateral.query).items().back();
  EXPECT_EQ(std::string(bound::range_table_entry::kind(latsub).text_view()), "latsub");
  const Value& q = output_of(bound::range_table_entry::payload(latsub), 0);
  EXPECT_EQ(int_of(var::levels_up(q)), 1);
}

TEST(Scopes, SystemColumnsAndTableOid) {
  Fixture f;
  // System columns have negative numbers, which cannot collide with the zero-based positions of
  // user columns: ctid is -1, xmin -2 and tableoid -6.
  Analysis an = analyze(f.db, "SELECT ctid, xmin, tableoid FROM a");
  EXPECT_EQ(int_of(var::column(output(an, 0))), -1);
  EXPECT_EQ(int_of(var::column(output(an, 1))), -2);
  // tableoid reads the relation's OID from the row it belongs to, so that a
  // null-extended row shows null.
  const Value& tableoid = output(an, 2);
  ASSERT_EQ(tag_of_node(tableoid), "var");
  EXPECT_EQ(int_of(var::column(tableoid)), -6);
  // The expected OID is read from the table as the analysis context finds it, so the test does not
  // depend on which number it was given.
  EXPECT_EQ(int_of(var::relation(tableoid)), int_of(get(f_mv_find_table(an.ctx, T("a")), rel::kOid)));
}

TEST(Scopes, ParametersDeclareEveryEarlierNumberAndTakeTheFirstTypeAsked) {
  Fixture f;
  // Using $3 alone still declares $1 and $2, so the type list has three entries and parameter n is
  // found at position n - 1.
  Analysis three = analyze(f.db, "SELECT $3");
  EXPECT_EQ(get(three.ctx, ctx::kParamTypes).items().size(), 3u);
  // The cast fixes $1 as int8 before the bare $1 is met. Nothing casts $2, which takes its type
  // from x on the other side of the comparison.
  Analysis typed = analyze(f.db, "SELECT $1::int8, $1 FROM a WHERE x = $2");
  ASSERT_FALSE(typed.query.is_null()) << typed.message();
  const rt::ValueList& types = get(typed.ctx, ctx::kParamTypes).items();
  EXPECT_EQ(int_of(types.front()), oid::kInt8);
  EXPECT_EQ(int_of(types.back()), oid::kInt4) << "compared with an int4 column";
  EXPECT_EQ(int_of(qr::types(typed.query).items().back()), oid::kInt8) << "a later bare $1 is int8";
}

TEST(Scopes, LiteralsAreFoldedIntoTheirNeighboursType) {
  Fixture f;
  Analysis an = analyze(f.db, "SELECT x FROM a WHERE x = '7' AND y = 'q'");
  ASSERT_FALSE(an.query.is_null()) << an.message();
  // The WHERE tree is one "and" node; f_ex_conjuncts flattens it into a list in the written order,
  // so front() is the comparison on x.
  Value conjuncts = f_ex_conjuncts(qr::where(an.query));
  ASSERT_EQ(conjuncts.items().size(), 2u);
  // The literal has to be a plain int4 constant holding the number 7. A conversion node left
  // around it would show up as a different tag.
  const Value& seven = bound::cmp::right(conjuncts.items().front());
  EXPECT_EQ(tag_of_node(seven), "const");
  EXPECT_EQ(int_of(bound::const_node::type(seven)), oid::kInt4);
  EXPECT_EQ(int_of(bound::const_node::value(seven)), 7);
}

TEST(Scopes, SortKeysAndLimits) {
  Fixture f;
  // The aliases are swapped on purpose. A bare x in ORDER BY means the output of that name, which
  // is a's y at position 1, while inside x + 1 it is the input column.
  Analysis an = analyze(f.db, "SELECT x AS y, y AS x FROM a ORDER BY x DESC, 1, x + 1 NULLS FIRST LIMIT '5' OFFSET 2");
  ASSERT_FALSE(an.query.is_null()) << an.message();
  const rt::ValueList& keys = qr::sort_keys(an.query).items();
  ASSERT_EQ(keys.size(), 3u);
  namespace sk = bound::sort_key;
  EXPECT_EQ(std::string(sk::form(keys.front()).text_view()), "out");
  EXPECT_EQ(int_of(sk::target(keys.front())), 1) << "the first output named x";
  EXPECT_TRUE(rt::truth(sk::nulls_first(keys.front()))) << "DESC puts nulls first";
  EXPECT_EQ(std::string(sk::form(keys.back()).text_view()), "expr");
  // LIMIT and OFFSET are both brought to int8. The quoted '5' is folded straight into an int8
  // constant, while the int4 literal 2 is widened through a retype node.
  EXPECT_EQ(int_of(bound::const_node::type(qr::limit(an.query))), oid::kInt8);
  EXPECT_EQ(int_of(bound::const_node::value(qr::limit(an.query))), 5);
  EXPECT_EQ(tag_of_node(qr::offset(an.query)), "retype");
}

// An integer literal, parenthesised or negated, names an output column; the
// same number under a prefix + or a cast is an expression, as PostgreSQL's
// grammar reads it ("out" keys name an output, "expr" keys are bound).
TEST(Scopes, OnlyABareIntegerLiteralIsAnOrdinal) {
  struct Case {
    const char* sql;
    const char* form;
    int64_t target = -1;  // the output an "out" key names
  };
  // Ordinals count from 1 in SQL and from 0 in the bound key, so ORDER BY 2 gives target 1. The
  // two minus signs in -(-2) cancel to 2, but a plus anywhere in the chain, as in - + 1, makes the
  // key an expression.
  const Case cases[] = {
      {"SELECT x, y FROM a ORDER BY 2", "out", 1},
      {"SELECT x, y FROM a ORDER BY (2)", "out", 1},
      {"SELECT x, y FROM a ORDER BY ((2)) DESC", "out", 1},
      {"SELECT x, y FROM a ORDER BY -(-2)", "out", 1},
      {"SELECT x, y FROM a ORDER BY +2", "expr"},
      {"SELECT x, y FROM a ORDER BY (+2)", "expr"},
      {"SELECT x, y FROM a ORDER BY + + 2", "expr"},
      {"SELECT x, y FROM a ORDER BY 2::int", "expr"},
      {"SELECT x, y FROM a ORDER BY null::int", "expr"},
      {"SELECT x, y FROM a ORDER BY +null", "expr"},
      {"SELECT x, y FROM a ORDER BY - + 1", "expr"},
  };
  Fixture f;
  for (const Case& c : cases) {
    Analysis an = analyze(f.db, c.sql);
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    const rt::ValueList& keys = qr::sort_keys(an.query).items();
    ASSERT_EQ(keys.size(), 1u) << c.sql;
    EXPECT_EQ(std::string(bound::sort_key::form(keys.front()).text_view()), c.form) << c.sql;
    // The default target of -1 marks an "expr" key, which names no output, so its target is not
    // read.
    if (c.target >= 0) {
      EXPECT_EQ(int_of(bound::sort_key::target(keys.front())), c.target) << c.sql;
    }
  }
  // GROUP BY reads the same way: +1 groups by a constant, so x is not grouped.
  EXPECT_EQ(analyze(f.db, "SELECT x FROM a GROUP BY (1)").message(), "");
  // An empty message means success, as on the line above. State 42803 is the grouping error for a
  // column that is neither grouped nor aggregated.
  EXPECT_EQ(analyze(f.db, "SELECT x FROM a GROUP BY +1").sqlstate(), "42803");
}

// A prefix + before a literal is PostgreSQL's operator: a number keeps its
// type and an untyped literal reads as double precision.
TEST(Scopes, PrefixPlusKeepsANumberAndReadsAnUntypedLiteralAsFloat8) {
  struct Case {
    const char* sql;
    int64_t type;
  };
  // The literal 9999999999 does not fit int4 and is int8 before the plus applies. In +1::int2 the
  // cast binds tighter than the sign, so the operand and the result are int2.
  const Case cases[] = {
      {"SELECT +1", oid::kInt4},        {"SELECT +9999999999", oid::kInt8}, {"SELECT +1.5", oid::kNumeric},
      {"SELECT +'1'", oid::kFloat8},    {"SELECT +null", oid::kFloat8},     {"SELECT - +1", oid::kInt4},
      {"SELECT +1::int2", oid::kInt2},
  };
  Fixture f;
  for (const Case& c : cases) {
    Analysis an = analyze(f.db, c.sql);
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    EXPECT_EQ(int_of(qr::types(an.query).items().front()), c.type) << c.sql;
  }
}

TEST(Scopes, ForUpdateLocksTheTableEntries) {
  Fixture f;
  // The entries are a as 0, s as 1 and b as 2. The subquery reads no table and is no lock target,
  // and the targets keep their range table positions, so b is 2 and not 1.
  Analysis an = analyze(f.db, "SELECT 1 FROM a, (SELECT 1) s, b FOR UPDATE");
  ASSERT_FALSE(an.query.is_null()) << an.message();
  const rt::ValueList& targets = qr::lock_targets(an.query).items();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(int_of(bound::lock_target::rte(targets.front())), 0);
  EXPECT_EQ(int_of(bound::lock_target::rte(targets.back())), 2);
}

}  // namespace
}  // namespace binder_test

namespace binder_test {
namespace {

// The tag describes the top node of the output, which tells whether the conversion was folded
// away, only relabels the value or has to run later.
struct CastCase {
  const char* sql;
  const char* tag;  // of the first output
};

TEST(Casts, WideningRelabelsAndOtherConversionsCast) {
  // The number 70000 is out of range for int2, yet the analysis succeeds, because a cast of a
  // typed integer stays a "cast" node for execution. The same digits as a quoted literal are
  // folded at once and fail in the last check.
  const CastCase cases[] = {
      {"SELECT 1::int8", "retype"},
      {"SELECT 2::int2::int4", "retype"},
      {"SELECT 70000::int2", "cast"},
      {"SELECT 1::numeric", "cast"},
      {"SELECT '12345'::varchar(3)", "const"},
      {"SELECT 7::text", "cast"},
      {"SELECT 'x' || 1", "concat"},
  };
  for (const CastCase& c : cases) {
    Db db;
    Analysis an = analyze(db, c.sql);
    ASSERT_FALSE(an.query.is_null()) << c.sql << ": " << an.message();
    EXPECT_EQ(tag_of_node(bound::query_record::outputs(an.query).items().front()), c.tag) << c.sql;
  }
  Db db;
  Analysis cut = analyze(db, "SELECT '12345'::varchar(3)");
  // The literal is already cut to three characters when it becomes a constant, so nothing is left
  // to truncate at run time.
  EXPECT_EQ(bound::const_node::value(bound::query_record::outputs(cut.query).items().front()).text_view(), "123");
  Analysis range = analyze(db, "SELECT '70000'::int2");
  EXPECT_EQ(range.sqlstate(), "22003") << "folded at bind time";
}

}  // namespace
}  // namespace binder_test
