// Triggers: CREATE and DROP TRIGGER, pg_trigger and pg_get_triggerdef,
// psql's \d listing, and plpgsql triggers firing around INSERT, UPDATE,
// DELETE and COPY FROM, through the real psql over velmar-pg-bridge against
// what PostgreSQL 15 printed (tools/sql-differential/triggers.py records
// triggers.tsv), and through the library entry where the engine's rule is
// its own (the list in triggers.py).
#include <gtest/gtest.h>

#include "tests/sql_library/cases.h"
#include "tests/sql_library/recorded.h"

namespace ex {
namespace {

#ifdef VELMAR_PG_BRIDGE
TEST(Triggers, PsqlPrintsWhatPostgres15Printed) {
  REQUIRE_PSQL();
  replay("triggers.tsv");
}
#endif

std::vector<Value> live_triggers(LibraryEngine& e) {
  std::vector<Value> out;
  for (const Value& t : list_items(e.db, db::kTriggers)) {
    if (int_of(trigger_slot::xmax(t)) == 0) out.push_back(t);
  }
  return out;
}

// A trigger whose function writes its own table fires itself again: the
// chain ends at the nesting budget with 54001, the statement's rows are
// undone, and the engine answers the next statement.
TEST(Triggers, SelfFiringEndsAtTheNestingBudget) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION again() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "INSERT INTO t VALUES (NEW.a + 1); RETURN NEW; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE TRIGGER again AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION again()", "[] CREATE TRIGGER"},
      {"INSERT INTO t VALUES (1)", "54001 stack depth limit exceeded"},
      {"SELECT count(*) FROM t", "[[0]] SELECT 1"},
      {"DROP TRIGGER again ON t", "[] DROP TRIGGER"},
      {"INSERT INTO t VALUES (1)", "[] INSERT 0 1"},
  });
}

// A deferred trigger whose function queues itself again keeps the firing
// at the end of the statement going: it ends at the pass budget with
// 54001, the statement's rows are undone, and the session goes on.
TEST(Triggers, DeferredFiringEndsAtThePassBudget) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION again() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "INSERT INTO t VALUES (NEW.a + 1); RETURN NULL; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE CONSTRAINT TRIGGER again AFTER INSERT ON t DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
       "EXECUTE FUNCTION again()",
       "[] CREATE TRIGGER"},
      {"INSERT INTO t VALUES (1)", "54001 stack depth limit exceeded"},
      {"SELECT count(*) FROM t", "[[0]] SELECT 1"},
      {"DROP TRIGGER again ON t", "[] DROP TRIGGER"},
      {"INSERT INTO t VALUES (1)", "[] INSERT 0 1"},
  });
}

// A BEFORE row trigger that deletes or changes the row its UPDATE or DELETE
// is about to write, or one the statement chose and has not reached yet, is
// refused with 27000 and nothing of the statement stays; one that returns
// null after deleting its row only skips it. The flag table stops a trigger
// firing itself again through its own UPDATE.
TEST(Triggers, BeforeRowTriggersThatChangeTheStatementsRowsAreRefused) {
  const std::string updated =
      "27000 tuple to be updated was already modified by an operation triggered by the current command";
  const std::string deleted =
      "27000 tuple to be deleted was already modified by an operation triggered by the current command";
  struct Row {
    const char* timing;
    const char* body;
    const char* statement;
    std::string want;
  };
  const Row rows[] = {
      {"BEFORE UPDATE", "DELETE FROM t WHERE a = OLD.a; RETURN NEW;", "UPDATE t SET b = b + 1 WHERE a = 1", updated},
      {"BEFORE UPDATE", "UPDATE t SET b = b + 100 WHERE a = OLD.a; RETURN NEW;", "UPDATE t SET b = b + 1 WHERE a = 1",
       updated},
      {"BEFORE DELETE", "DELETE FROM t WHERE a = OLD.a; RETURN OLD;", "DELETE FROM t WHERE a = 1", deleted},
      {"BEFORE DELETE", "UPDATE t SET b = b + 100 WHERE a = OLD.a; RETURN OLD;", "DELETE FROM t WHERE a = 1", deleted},
      {"BEFORE UPDATE", "DELETE FROM t WHERE a = 2; RETURN NEW;", "UPDATE t SET b = b + 1", updated},
      {"BEFORE DELETE", "DELETE FROM t WHERE a = 2; RETURN OLD;", "DELETE FROM t", updated},
      {"BEFORE UPDATE", "DELETE FROM t WHERE a = OLD.a; RETURN NULL;", "UPDATE t SET b = 0 WHERE a = 1",
       "[] UPDATE 0"},
  };
  for (const Row& row : rows) {
    LibraryEngine e;
    std::string body =
        std::string("IF OLD.a = 1 AND NOT EXISTS (SELECT 1 FROM flag) THEN INSERT INTO flag VALUES (1); ") + row.body +
        " END IF; RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;";
    run_cases(e, {
        {"CREATE TABLE flag (x int)", "[] CREATE TABLE"},
        {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
        {"INSERT INTO t VALUES (1, 10), (2, 20)", "[] INSERT 0 2"},
    });
    EXPECT_EQ(answer(e, "CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body + " END $$"),
              "[] CREATE FUNCTION");
    EXPECT_EQ(answer(e, std::string("CREATE TRIGGER x ") + row.timing + " ON t FOR EACH ROW EXECUTE FUNCTION f()"),
              "[] CREATE TRIGGER");
    EXPECT_EQ(answer(e, row.statement), row.want) << row.timing << " " << row.body;
    std::string kept = row.want[0] == '[' ? "[[2,20]] SELECT 1" : "[[1,10],[2,20]] SELECT 2";
    EXPECT_EQ(answer(e, "SELECT * FROM t ORDER BY a"), kept) << row.body;
  }
}

// DISABLE TRIGGER ALL turns a table's foreign key checks (referencing side)
// and actions (referenced side) off, as ALL takes PostgreSQL's internal
// triggers too; USER leaves them, ENABLE TRIGGER ALL brings them back, only
// a superuser may touch them, and the image keeps the state.
TEST(Triggers, DisableTriggerAllTakesTheForeignKeysTriggers) {
  LibraryEngine a;
  const char* missing = "23503 insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\" | "
                        "Key (pid)=(97) is not present in table \"p\".";
  run_cases(a, {
      {"CREATE TABLE p (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"CREATE TABLE c (id int, pid int REFERENCES p ON DELETE CASCADE)", "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1), (2), (3)", "[] INSERT 0 3"},
      {"INSERT INTO c VALUES (10, 1), (20, 2), (30, 3)", "[] INSERT 0 3"},
      {"ALTER TABLE p DISABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"DELETE FROM p WHERE id = 1", "[] DELETE 1"},
      {"ALTER TABLE p ENABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"ALTER TABLE c DISABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"INSERT INTO c VALUES (40, 99)", "[] INSERT 0 1"},
      {"UPDATE c SET pid = 98 WHERE id = 20", "[] UPDATE 1"},
      {"ALTER TABLE c ENABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"INSERT INTO c VALUES (50, 97)", missing},
      {"ALTER TABLE p DISABLE TRIGGER USER", "[] ALTER TABLE"},
      {"DELETE FROM p WHERE id = 3", "[] DELETE 1"},
      {"SELECT id, pid FROM c ORDER BY id", "[[10,1],[20,98],[40,99]] SELECT 3"},
      {"ALTER TABLE c DISABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"CREATE ROLE bob", "[] CREATE ROLE"},
      {"CREATE TABLE lone (a int)", "[] CREATE TABLE"},
      {"ALTER TABLE p OWNER TO bob", "[] ALTER TABLE"},
      {"ALTER TABLE lone OWNER TO bob", "[] ALTER TABLE"},
      {"SET ROLE bob", "[] SET"},
      {"ALTER TABLE p ENABLE TRIGGER USER", "[] ALTER TABLE"},
      {"ALTER TABLE lone DISABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"RESET ROLE", "[] RESET"},
  });
  answer(a, "SET ROLE bob");
  std::string refused = answer(a, "ALTER TABLE p DISABLE TRIGGER ALL");
  // Named as PostgreSQL numbers it: the key's constraint OID plus one.
  EXPECT_EQ(refused, "42501 permission denied: \"RI_ConstraintTrigger_a_16391\" is a system trigger");
  answer(a, "RESET ROLE");
  Value image = get(f_pg_library(L({T("checkpoint"), a.state})), library_result::kPayload);
  LibraryEngine b;
  b.state = get(f_pg_library(L({T("open"), Value(), T("postgres"), image, Value(), clock(), entropy()})),
                library_result::kState);
  run_cases(b, {
      {"INSERT INTO c VALUES (50, 97)", "[] INSERT 0 1"},
      {"ALTER TABLE c ENABLE TRIGGER ALL", "[] ALTER TABLE"},
      {"INSERT INTO c VALUES (60, 96)",
       "23503 insert or update on table \"c\" violates foreign key constraint \"c_pid_fkey\" | "
       "Key (pid)=(96) is not present in table \"p\"."},
  });
}

// An UPDATE that a row trigger runs inside another UPDATE, and the UPDATEs
// after one that failed midway, each compute SET from their own rows.
TEST(Triggers, NestedAndFailedUpdatesReadTheirOwnRows) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (a int, b int)", "[] CREATE TABLE"},
      {"CREATE TABLE u (a int, b int)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 10), (2, 20), (3, 30)", "[] INSERT 0 3"},
      {"INSERT INTO u VALUES (1, 100), (2, 200), (3, 300)", "[] INSERT 0 3"},
      {"CREATE FUNCTION bump() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
       "UPDATE u SET b = b + NEW.b WHERE a = NEW.a; RETURN NEW; END $$",
       "[] CREATE FUNCTION"},
      {"CREATE TRIGGER bump BEFORE UPDATE ON t FOR EACH ROW EXECUTE FUNCTION bump()", "[] CREATE TRIGGER"},
      {"UPDATE t SET b = b + a", "[] UPDATE 3"},
      {"SELECT a, b FROM t ORDER BY a", "[[1,11],[2,22],[3,33]] SELECT 3"},
      {"SELECT a, b FROM u ORDER BY a", "[[1,111],[2,222],[3,333]] SELECT 3"},
      {"UPDATE u SET b = b / (a - 2)", "22012 division by zero"},
      {"UPDATE u SET b = b - a WHERE a = 3", "[] UPDATE 1"},
      {"UPDATE u SET b = b + 1", "[] UPDATE 3"},
      {"SELECT a, b FROM u ORDER BY a", "[[1,112],[2,223],[3,331]] SELECT 3"},
  });
}

TEST(Triggers, ReplacingKeepsTheOidAndEnablesAgain) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$", "[] CREATE FUNCTION"},
      {"CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW EXECUTE FUNCTION f()", "[] CREATE TRIGGER"},
  });
  std::vector<Value> before = live_triggers(e);
  ASSERT_EQ(before.size(), 1u);
  run_cases(e, {{"ALTER TABLE t DISABLE TRIGGER x", "[] ALTER TABLE"}, {"CREATE OR REPLACE TRIGGER x AFTER DELETE ON t FOR EACH ROW EXECUTE FUNCTION f()",
                 "[] CREATE TRIGGER"}});
  std::vector<Value> after = live_triggers(e);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(rt::eq(trigger_slot::oid(after[0]), trigger_slot::oid(before[0])));
  EXPECT_EQ(trigger_slot::timing(after[0]).text_view(), "a");
  EXPECT_EQ(trigger_slot::enabled(after[0]).text_view(), "O");
}

// A constraint trigger takes its constraint's OID first, so the two differ
// by one; a clone names the trigger it was copied from.
TEST(Triggers, ConstraintOidsAndClones) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (a int)", "[] CREATE TABLE"},
      {"CREATE FUNCTION f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$", "[] CREATE FUNCTION"},
      {"CREATE CONSTRAINT TRIGGER c AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f()", "[] CREATE TRIGGER"},
      {"SELECT oid::int - tgconstraint::int FROM pg_trigger", "[[1]] SELECT 1"},
      {"CREATE TABLE p (a int) PARTITION BY LIST (a)", "[] CREATE TABLE"},
      {"CREATE TABLE p1 PARTITION OF p FOR VALUES IN (1)", "[] CREATE TABLE"},
      {"CREATE TABLE p1_x (a int)", "[] CREATE TABLE"},
      {"CREATE TRIGGER r AFTER INSERT ON p1 FOR EACH ROW EXECUTE FUNCTION f()", "[] CREATE TRIGGER"},
      {"CREATE TRIGGER r AFTER INSERT ON p FOR EACH ROW EXECUTE FUNCTION f()",
       "42710 trigger \"r\" for relation \"p1\" already exists"},
      {"SELECT count(*) FROM pg_trigger WHERE tgname = 'r'", "[[1]] SELECT 1"},
      {"CREATE TRIGGER q AFTER INSERT ON p FOR EACH ROW EXECUTE FUNCTION f()", "[] CREATE TRIGGER"},
      {"SELECT count(*) FROM pg_trigger c JOIN pg_trigger p ON c.tgparentid = p.oid "
       "WHERE c.tgname = 'q' AND p.tgname = 'q' AND c.tgrelid = 'p1'::regclass",
       "[[1]] SELECT 1"},
  });
}

}  // namespace
}  // namespace ex
