// Cursors through the library entry: DECLARE inside a transaction block,
// the FETCH and MOVE forms over the kept rows, NO SCROLL refusals and CLOSE.
#include <string>

#include "tests/sql_executor/library_fixture.h"

namespace ex {
namespace {

// Steps run in order on one engine, so each one starts from the cursors and positions its
// predecessors left.
struct Step {
  const char* sql;
  const char* expected;  // the rows and the tag, or "SQLSTATE message"
  bool fresh = false;    // roll back and begin a new block first
};

// Rows and tag of a statement, or its error.
std::string outcome(LibraryEngine& e, const char* sql) {
  Value rep = e.report(sql);
  const Value& error = get(rep, report::kError);
  // An error takes the place of both rows and tag, so one string comparison covers either ending.
  if (!error.is_null()) {
    return std::string(get(error, report_error::kSqlstate).text_view()) + " " +
           std::string(get(error, report_error::kMessage).text_view());
  }
  return texts(get(rep, report::kRows)) + " " + std::string(get(rep, report::kTag).text_view());
}

// Goes straight to the library with the engine's state instead of through SQL text; the reply is
// not looked at.
void transaction(LibraryEngine& e, const char* word) {
  f_pg_library(L({T(word), e.state, T(""), Value::list(), clock(), entropy()}));
}
void begin(LibraryEngine& e) { transaction(e, "begin"); }

void run_steps(LibraryEngine& e, const Step* first, const Step* last) {
  for (const Step* s = first; s != last; ++s) {
    // A failed statement spoils its block, and cursors end with theirs. A step after an error
    // therefore asks for a new block, which also lets the name n be declared again.
    if (s->fresh) {
      transaction(e, "rollback");
      begin(e);
    }
    EXPECT_EQ(outcome(e, s->sql), s->expected) << s->sql;
  }
}

// The position carries over between steps. FETCH ALL runs past the end, so NEXT finds nothing and
// PRIOR returns to row 3. After FORWARD -1 the cursor is on row 1, so MOVE FORWARD 5 passes the
// two rows left and reports MOVE 2.
TEST(Cursors, FetchFormsOverAScrollCursor) {
  LibraryEngine e;
  begin(e);
  const Step steps[] = {
      {"DECLARE c SCROLL CURSOR FOR SELECT * FROM generate_series(1, 3)", "[] DECLARE CURSOR"},
      {"FETCH 2 FROM c", "[[1],[2]] FETCH 2"},
      {"FETCH ALL FROM c", "[[3]] FETCH 1"},
      {"FETCH NEXT FROM c", "[] FETCH 0"},
      {"FETCH PRIOR FROM c", "[[3]] FETCH 1"},
      {"FETCH RELATIVE 0 FROM c", "[[3]] FETCH 1"},
      {"FETCH FIRST FROM c", "[[1]] FETCH 1"},
      {"FETCH ABSOLUTE -1 FROM c", "[[3]] FETCH 1"},
      {"FETCH ABSOLUTE 10 FROM c", "[] FETCH 0"},
      {"FETCH BACKWARD 2 FROM c", "[[3],[2]] FETCH 2"},
      {"FETCH FORWARD -1 FROM c", "[[1]] FETCH 1"},
      {"MOVE FORWARD 5 FROM c", "[] MOVE 2"},
      {"DECLARE c CURSOR FOR SELECT 1", "42P03 cursor \"c\" already exists"},
  };
  run_steps(e, std::begin(steps), std::end(steps));
}

TEST(Cursors, NoScrollRefusesBackwardMovesAndDeclareNeedsABlock) {
  LibraryEngine e;
  e.table("t", {"a"}, {{I(1)}, {I(2)}});
  // Has to run before begin, as it checks the refusal outside a block.
  EXPECT_EQ(outcome(e, "DECLARE c CURSOR FOR SELECT 1"), "25P01 DECLARE CURSOR can only be used in transaction blocks");
  begin(e);
  // ABSOLUTE 0 is allowed on n while no row has been fetched, whereas PRIOR and RELATIVE 0 are
  // refused. CLOSE ALL succeeds with no cursor open, but CLOSE of a missing name is an error.
  const Step steps[] = {
      {"DECLARE v CURSOR FOR VALUES (1), (2)", "[] DECLARE CURSOR"},
      {"FETCH ALL IN v", "[[1],[2]] FETCH 2"},
      {"CLOSE v", "[] CLOSE CURSOR"},
      {"DECLARE n NO SCROLL CURSOR FOR SELECT a FROM t ORDER BY a", "[] DECLARE CURSOR"},
      {"FETCH ABSOLUTE 0 FROM n", "[] FETCH 0"},
      {"FETCH n", "[[1]] FETCH 1"},
      {"FETCH n", "[[2]] FETCH 1"},
      {"FETCH PRIOR FROM n", "55000 cursor can only scan forward"},
      {"DECLARE n NO SCROLL CURSOR FOR SELECT a FROM t", "[] DECLARE CURSOR", true},
      {"FETCH RELATIVE 0 FROM n", "55000 cursor can only scan forward"},
      {"FETCH v", "34000 cursor \"v\" does not exist", true},
      {"CLOSE ALL", "[] CLOSE CURSOR ALL", true},
      {"CLOSE n", "34000 cursor \"n\" does not exist"},
      {"DECLARE d CURSOR FOR SET TimeZone = 'UTC'", "42P11 cannot open SET query as cursor", true},
  };
  run_steps(e, std::begin(steps), std::end(steps));
}

}  // namespace
}  // namespace ex
