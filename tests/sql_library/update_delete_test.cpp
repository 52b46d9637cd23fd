// UPDATE and DELETE through the library entry: SET lists over the old row,
// RETURNING, the planner's refusals, every referential action with the
// errors it gives, the refusal of a referenced key's change, the checks of the new child version written by SET NULL,
// and the cascade depth bound.
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_library/cases.h"

namespace ex {
namespace {

TEST(Updates, SetListsSeeTheOldRowAndReturnTheNewOne) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (id int PRIMARY KEY, a int, b int DEFAULT 7, note text)", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 10, 20, 'x'), (2, 30, 40, 'y'), (3, 50, 60, NULL)", "[] INSERT 0 3"},
      {"UPDATE t SET a = b, b = a WHERE id = 1 RETURNING id, a, b", "[[1,20,10]] UPDATE 1"},
      {"UPDATE t SET b = DEFAULT, note = 'z' WHERE id >= 2 RETURNING *", "[[2,30,7,z],[3,50,7,z]] UPDATE 2"},
      {"UPDATE t SET a = a + 1", "[] UPDATE 3"},
      {"UPDATE t SET a = 0 WHERE id = 99", "[] UPDATE 0"},
      {"SELECT id, a, b, note FROM t ORDER BY id", "[[1,21,10,x],[2,31,7,z],[3,51,7,z]] SELECT 3"},
      // The old version of a row does not conflict with its successor.
      {"UPDATE t SET id = id WHERE id = 2", "[] UPDATE 1"},
      {"UPDATE t SET id = 1 WHERE id = 2",
       "23505 duplicate key value violates unique constraint \"t_pkey\" | Key (id)=(1) already exists."},
      {"UPDATE t SET id = NULL WHERE id = 3",
       "23502 null value in column \"id\" of relation \"t\" violates not-null constraint | Failing row contains "
       "(null, 51, 7, z)."},
      {"UPDATE t AS x SET a = x.a * 2 WHERE x.id = 1 RETURNING x.a", "[[42]] UPDATE 1"},
  });
}

// A new version that keeps an old one's key is not searched against the
// key's holders; one that moves its key still is, among the kept versions
// and the dead ones that every kept update leaves under its key.
TEST(Updates, KeptKeysPassAndMovedKeysStillMeetTheirHolders) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE k (a int, b int, c int, note text, PRIMARY KEY (a, b), UNIQUE (c))", "[] CREATE TABLE"},
      {"INSERT INTO k VALUES (1, 1, 10, 'x'), (1, 2, 20, 'y'), (2, 1, 30, 'z')", "[] INSERT 0 3"},
      {"UPDATE k SET note = 'n'", "[] UPDATE 3"},
      {"UPDATE k SET a = a, b = b, c = c, note = note || '!'", "[] UPDATE 3"},
      {"UPDATE k SET c = 30, note = 'w' WHERE a = 2", "[] UPDATE 1"},
      {"UPDATE k SET b = 1 WHERE a = 1 AND b = 2",
       "23505 duplicate key value violates unique constraint \"k_pkey\" | Key (a, b)=(1, 1) already exists."},
      {"UPDATE k SET c = 10 WHERE c = 20",
       "23505 duplicate key value violates unique constraint \"k_c_key\" | Key (c)=(10) already exists."},
      {"UPDATE k SET c = CASE WHEN c = 20 THEN 10 ELSE c END",
       "23505 duplicate key value violates unique constraint \"k_c_key\" | Key (c)=(10) already exists."},
      {"UPDATE k SET a = 3 WHERE c = 30", "[] UPDATE 1"},
      {"UPDATE k SET a = 2 WHERE c = 30", "[] UPDATE 1"},
      {"UPDATE k SET a = 1, b = 2 WHERE c = 30",
       "23505 duplicate key value violates unique constraint \"k_pkey\" | Key (a, b)=(1, 2) already exists."},
      {"SELECT a, b, c, note FROM k ORDER BY c", "[[1,1,10,n!],[1,2,20,n!],[2,1,30,w]] SELECT 3"},
  });
}

// Texts that differ only in their integer literals share one parse (the
// server's shape cache): each still answers as its own text, rows, errors
// and their positions alike, whichever of them came first.
TEST(Updates, TextsOfOneShapeAnswerAsTheirOwn) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE s (id int PRIMARY KEY, n int)", "[] CREATE TABLE"},
      {"INSERT INTO s VALUES (1, 10), (2, 20)", "[] INSERT 0 2"},
      {"INSERT INTO s VALUES (3, 30), (1, 40)",
       "23505 duplicate key value violates unique constraint \"s_pkey\" | Key (id)=(1) already exists."},
      {"UPDATE s SET n = n + -5 WHERE id = 1", "[] UPDATE 1"},
      {"UPDATE s SET n = n + -7 WHERE id = 9", "[] UPDATE 0"},
      {"UPDATE s SET n = n + -3 WHERE id = 2", "[] UPDATE 1"},
      {"SELECT n FROM s WHERE id = 1", "[[5]] SELECT 1"},
      {"SELECT n FROM s WHERE id = 2", "[[17]] SELECT 1"},
      {"SELECT n FROM s WHERE id = 3", "[] SELECT 0"},
      {"SELECT 2147483646 + 1, 5 - -3", "[[2147483647,8]] SELECT 1"},
      {"SELECT 2147483647 + 1, 5 - -3", "22003 integer out of range"},
      {"SELECT 1 / 0 FROM s WHERE id = 1", "22012 division by zero"},
      {"SELECT 1 / 2 FROM s WHERE id = 1", "[[0]] SELECT 1"},
      {"SELECT n FROM s ORDER BY 1 LIMIT 1", "[[5]] SELECT 1"},
      {"SELECT n FROM s ORDER BY 2 LIMIT 1", "42P10 ORDER BY position 2 is not in select list"},
  });
  Value report = e.report("SELECT n FROM s ORDER BY 3 LIMIT 1");
  EXPECT_EQ(get(get(report, report::kError), report_error::kPosition).text_view(), "26");
}

TEST(Updates, PlannerRefusals) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (id int, a int[], c int CHECK (c > 0))", "[] CREATE TABLE"},
      {"CREATE TABLE u (id int)", "[] CREATE TABLE"},
      {"UPDATE t SET a = '{1}', a = '{2}'", "42601 multiple assignments to same column \"a\""},
      {"UPDATE t SET nosuch = 1", "42703 column \"nosuch\" of relation \"t\" does not exist"},
      {"UPDATE t SET id = 1 WHERE 1", "42804 argument of WHERE must be type boolean, not type integer"},
      {"UPDATE t SET id = true", "42804 column \"id\" is of type integer but expression is of type boolean"},
      {"UPDATE t SET id = 1 FROM u", "0A000 UPDATE ... FROM is not supported by this engine"},
      {"DELETE FROM t USING u WHERE t.id = u.id", "0A000 DELETE ... USING is not supported by this engine"},
      {"UPDATE missing SET x = 1", "42P01 relation \"missing\" does not exist"},
      {"DELETE FROM missing", "42P01 relation \"missing\" does not exist"},
      {"INSERT INTO t VALUES (1, NULL, 1)", "[] INSERT 0 1"},
      {"UPDATE t SET c = 0",
       "23514 new row for relation \"t\" violates check constraint \"t_c_check\" | Failing row contains (1, null, 0)."},
      {"SELECT id, c FROM t", "[[1,1]] SELECT 1"},
  });
}

// ON CONFLICT DO UPDATE under row security: the existing row must pass the
// UPDATE policies before its WHERE is asked, and the updated row meets their
// checks instead of the INSERT's.
TEST(Updates, ConflictUpdatesJudgeTheExistingRowByTheUpdatePolicies) {
  LibraryEngine e;
  run_cases(e, {
                   {"CREATE TABLE q (id int PRIMARY KEY, owner text, n int)", "[] CREATE TABLE"},
                   {"INSERT INTO q VALUES (1, 'bob', 0), (2, 'carol', 0)", "[] INSERT 0 2"},
                   {"ALTER TABLE q ENABLE ROW LEVEL SECURITY", "[] ALTER TABLE"},
                   {"CREATE POLICY ins ON q FOR INSERT WITH CHECK (n >= 0)", "[] CREATE POLICY"},
                   {"CREATE POLICY sel ON q FOR SELECT USING (true)", "[] CREATE POLICY"},
                   {"CREATE POLICY upd ON q FOR UPDATE USING (owner = current_user) WITH CHECK (n < 10)",
                    "[] CREATE POLICY"},
                   {"CREATE ROLE bob", "[] CREATE ROLE"},
                   {"GRANT SELECT, INSERT, UPDATE ON q TO bob", "[] GRANT"},
                   {"SET ROLE bob", "[] SET"},
                   {"INSERT INTO q VALUES (2, 'x', 5) ON CONFLICT (id) DO UPDATE SET n = 1 WHERE q.n > 100",
                    "42501 new row violates row-level security policy (USING expression) for table \"q\""},
                   {"INSERT INTO q VALUES (1, 'x', 5) ON CONFLICT (id) DO UPDATE SET n = excluded.n + 10",
                    "42501 new row violates row-level security policy for table \"q\""},
                   {"INSERT INTO q VALUES (1, 'x', 5) ON CONFLICT (id) DO UPDATE SET n = 9 RETURNING n", "[[9]] INSERT 0 1"},
                   {"INSERT INTO q VALUES (1, 'x', 0) ON CONFLICT (id) DO UPDATE SET n = 1 WHERE q.n > 100",
                    "[] INSERT 0 0"},
               });
}

TEST(Deletes, ReturnDeletedRowsAndCount) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (id serial PRIMARY KEY, v text)", "[] CREATE TABLE"},
      {"INSERT INTO t (v) VALUES ('a'), ('b'), ('c')", "[] INSERT 0 3"},
      {"DELETE FROM t WHERE id = 2 RETURNING *", "[[2,b]] DELETE 1"},
      {"DELETE FROM t WHERE id = 2", "[] DELETE 0"},
      {"DELETE FROM t AS x WHERE x.v = 'a' RETURNING x.v, x.id * 10", "[[a,10]] DELETE 1"},
      {"DELETE FROM t", "[] DELETE 1"},
      {"SELECT count(*) FROM t", "[[0]] SELECT 1"},
      {"INSERT INTO t (id, v) VALUES (2, 'again') RETURNING id", "[[2]] INSERT 0 1"},
  });
}

TEST(ReferentialActions, EachActionOnDeleteAndOnKeyChange) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE p (id int PRIMARY KEY, code int UNIQUE, note text)", "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c'), (4, 40, 'd')", "[] INSERT 0 4"},
      {"CREATE TABLE cas (id int PRIMARY KEY, pid int REFERENCES p ON DELETE CASCADE)", "[] CREATE TABLE"},
      {"CREATE TABLE grand (gid int, cid int REFERENCES cas ON DELETE CASCADE)", "[] CREATE TABLE"},
      {"CREATE TABLE nul (pid int REFERENCES p ON DELETE SET NULL, keep text)", "[] CREATE TABLE"},
      {"CREATE TABLE res (pid int REFERENCES p (code) ON DELETE RESTRICT)", "[] CREATE TABLE"},
      {"CREATE TABLE noa (pid int REFERENCES p)", "[] CREATE TABLE"},
      {"CREATE TABLE def (pid int DEFAULT 4 REFERENCES p ON DELETE SET DEFAULT)", "[] CREATE TABLE"},
      {"INSERT INTO cas VALUES (100, 1), (101, 1), (102, 2)", "[] INSERT 0 3"},
      {"INSERT INTO grand VALUES (1, 100), (2, 101), (3, 102)", "[] INSERT 0 3"},
      {"INSERT INTO nul VALUES (1, 'k1'), (2, 'k2'), (NULL, 'k3')", "[] INSERT 0 3"},
      // CASCADE reaches the grandchildren; only the statement's own rows count.
      {"DELETE FROM p WHERE id = 1 RETURNING id", "[[1]] DELETE 1"},
      {"SELECT id FROM cas ORDER BY id", "[[102]] SELECT 1"},
      {"SELECT gid FROM grand ORDER BY gid", "[[3]] SELECT 1"},
      {"SELECT pid, keep FROM nul ORDER BY keep", "[[~,k1],[2,k2],[~,k3]] SELECT 3"},
      // A key change refuses under CASCADE; changing other columns touches no child.
      {"UPDATE p SET id = 5 WHERE id = 2",
       "23503 update or delete on table \"p\" violates foreign key constraint \"cas_pid_fkey\" on table \"cas\" | "
       "Key (id)=(2) is still referenced from table \"cas\"."},
      {"UPDATE p SET note = 'bb' WHERE id = 2", "[] UPDATE 1"},
      {"DELETE FROM cas", "[] DELETE 1"},
      // ON DELETE SET NULL does not reach a key change: ON UPDATE is NO ACTION.
      {"UPDATE p SET id = 5 WHERE id = 2",
       "23503 update or delete on table \"p\" violates foreign key constraint \"nul_pid_fkey\" on table \"nul\" | "
       "Key (id)=(2) is still referenced from table \"nul\"."},
      {"SELECT pid, keep FROM nul ORDER BY keep", "[[~,k1],[2,k2],[~,k3]] SELECT 3"},
      {"INSERT INTO res VALUES (30)", "[] INSERT 0 1"},
      {"INSERT INTO noa VALUES (3)", "[] INSERT 0 1"},
      {"INSERT INTO def VALUES (4)", "[] INSERT 0 1"},
      {"DELETE FROM p WHERE id = 3",
       "23503 update or delete on table \"p\" violates foreign key constraint \"res_pid_fkey\" on table \"res\" | "
       "Key (code)=(30) is still referenced from table \"res\"."},
      {"DELETE FROM res", "[] DELETE 1"},
      {"DELETE FROM p WHERE id = 3",
       "23503 update or delete on table \"p\" violates foreign key constraint \"noa_pid_fkey\" on table \"noa\" | "
       "Key (id)=(3) is still referenced from table \"noa\"."},
      {"DELETE FROM p WHERE id = 4",
       "23503 update or delete on table \"p\" violates foreign key constraint \"def_pid_fkey\" on table \"def\" | "
       "Key (id)=(4) is still referenced from table \"def\"."},
      {"UPDATE p SET code = 31 WHERE id = 3", "[] UPDATE 1"},
      {"SELECT id, code, note FROM p ORDER BY id", "[[2,20,bb],[3,31,c],[4,40,d]] SELECT 3"},
  });
}

// A change of a referenced key refuses while a child holds it, whatever the
// ON DELETE action, through UPDATE and ON CONFLICT DO UPDATE alike, unless
// its ON UPDATE rule acts; ON UPDATE SET DEFAULT is refused when the key is
// made, and nothing of the refused statement stays.
TEST(ReferentialActions, KeyChangeRefusesUnderEveryAction) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE p (id int PRIMARY KEY, code int UNIQUE)", "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50)", "[] INSERT 0 5"},
      {"CREATE TABLE n (pid int REFERENCES p ON DELETE SET NULL)", "[] CREATE TABLE"},
      {"CREATE TABLE c (pid int REFERENCES p ON DELETE CASCADE)", "[] CREATE TABLE"},
      {"CREATE TABLE d (pid int DEFAULT 5 REFERENCES p ON DELETE SET DEFAULT)", "[] CREATE TABLE"},
      {"CREATE TABLE r (pid int REFERENCES p (code) ON DELETE RESTRICT ON UPDATE RESTRICT)", "[] CREATE TABLE"},
      {"CREATE TABLE a (pid int REFERENCES p ON UPDATE NO ACTION)", "[] CREATE TABLE"},
      {"INSERT INTO n VALUES (1)", "[] INSERT 0 1"},
      {"INSERT INTO c VALUES (2)", "[] INSERT 0 1"},
      {"INSERT INTO d VALUES (3)", "[] INSERT 0 1"},
      {"INSERT INTO r VALUES (40)", "[] INSERT 0 1"},
      {"INSERT INTO a VALUES (5)", "[] INSERT 0 1"},
      {"UPDATE p SET id = 10 WHERE id = 1",
       "23503 update or delete on table \"p\" violates foreign key constraint \"n_pid_fkey\" on table \"n\" | "
       "Key (id)=(1) is still referenced from table \"n\"."},
      {"UPDATE p SET id = 20 WHERE id = 2",
       "23503 update or delete on table \"p\" violates foreign key constraint \"c_pid_fkey\" on table \"c\" | "
       "Key (id)=(2) is still referenced from table \"c\"."},
      {"UPDATE p SET id = 30 WHERE id = 3",
       "23503 update or delete on table \"p\" violates foreign key constraint \"d_pid_fkey\" on table \"d\" | "
       "Key (id)=(3) is still referenced from table \"d\"."},
      {"UPDATE p SET code = 41 WHERE id = 4",
       "23503 update or delete on table \"p\" violates foreign key constraint \"r_pid_fkey\" on table \"r\" | "
       "Key (code)=(40) is still referenced from table \"r\"."},
      {"UPDATE p SET id = 50 WHERE id = 5",
       "23503 update or delete on table \"p\" violates foreign key constraint \"a_pid_fkey\" on table \"a\" | "
       "Key (id)=(5) is still referenced from table \"a\"."},
      {"UPDATE p SET code = code + 1 WHERE id = 1", "[] UPDATE 1"},
      {"INSERT INTO p VALUES (1, 0) ON CONFLICT (id) DO UPDATE SET id = 11",
       "23503 update or delete on table \"p\" violates foreign key constraint \"n_pid_fkey\" on table \"n\" | "
       "Key (id)=(1) is still referenced from table \"n\"."},
      {"SELECT * FROM n", "[[1]] SELECT 1"},
      // A deletion still applies the ON DELETE action.
      {"DELETE FROM p WHERE id = 1", "[] DELETE 1"},
      {"SELECT * FROM n", "[[~]] SELECT 1"},
      {"SELECT * FROM p ORDER BY id", "[[2,20],[3,30],[4,40],[5,50]] SELECT 4"},
      {"CREATE TABLE x (pid int, FOREIGN KEY (pid) REFERENCES p ON UPDATE SET DEFAULT ON DELETE CASCADE)",
       "0A000 ON UPDATE SET DEFAULT is not supported by this engine"},
      {"SELECT * FROM x", "42P01 relation \"x\" does not exist"},
      {"ALTER TABLE a ADD CONSTRAINT a3 FOREIGN KEY (pid) REFERENCES p ON UPDATE CASCADE", "[] ALTER TABLE"},
      {"ALTER TABLE a ADD COLUMN q int REFERENCES p ON UPDATE SET NULL", "[] ALTER TABLE"},
      {"ALTER TABLE a ADD CONSTRAINT a2 FOREIGN KEY (pid) REFERENCES p ON UPDATE RESTRICT", "[] ALTER TABLE"},
      {"SELECT conname, confupdtype, confdeltype FROM pg_constraint WHERE contype = 'f' ORDER BY conname",
       "[[a2,r,a],[a3,c,a],[a_pid_fkey,a,a],[a_q_fkey,n,a],[c_pid_fkey,a,c],[d_pid_fkey,a,d],[n_pid_fkey,a,n],"
       "[r_pid_fkey,r,r]] SELECT 8"},
  });
}

// Only a child table the statement sees holds its parent's keys: one
// created in a transaction that rolled back, or dropped, no longer does.
TEST(ReferentialActions, OnlyVisibleChildTablesHoldTheParent) {
  LibraryEngine e;
  auto transaction = [&](const char* op) {
    f_pg_library(L({T(op), e.state, T(""), Value::list(), clock(), entropy()}));
  };
  run_cases(e, {
      {"CREATE TABLE p (a int PRIMARY KEY, n int)", "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1, 0), (2, 0)", "[] INSERT 0 2"},
      {"CREATE TABLE unrelated (x int PRIMARY KEY, y int)", "[] CREATE TABLE"},
  });
  transaction("begin");
  run_cases(e, {
      {"CREATE TABLE c (a int REFERENCES p)", "[] CREATE TABLE"},
      {"INSERT INTO c VALUES (1)", "[] INSERT 0 1"},
      {"UPDATE p SET n = n + 1 WHERE a = 1", "[] UPDATE 1"},
      {"DELETE FROM p WHERE a = 1",
       "23503 update or delete on table \"p\" violates foreign key constraint \"c_a_fkey\" on table \"c\" | Key "
       "(a)=(1) is still referenced from table \"c\"."},
  });
  transaction("rollback");
  run_cases(e, {
      {"UPDATE p SET a = 3 WHERE a = 1", "[] UPDATE 1"},
      {"CREATE TABLE d (a int REFERENCES p)", "[] CREATE TABLE"},
      {"INSERT INTO d VALUES (2)", "[] INSERT 0 1"},
      {"UPDATE p SET a = 4 WHERE a = 2",
       "23503 update or delete on table \"p\" violates foreign key constraint \"d_a_fkey\" on table \"d\" | Key "
       "(a)=(2) is still referenced from table \"d\"."},
      {"UPDATE p SET n = n + 1 WHERE a = 2", "[] UPDATE 1"},
      {"DROP TABLE d", "[] DROP TABLE"},
      {"DELETE FROM p WHERE a = 2", "[] DELETE 1"},
      {"SELECT a, n FROM p ORDER BY a", "[[3,0]] SELECT 1"},
  });
}

// A row that moves to another partition changes its key like any UPDATE:
// ON DELETE SET NULL does not null the child. PostgreSQL names the
// partitioned table "acct"; the engine names the partition the row left.
TEST(ReferentialActions, RowMovementRefusesAKeyChange) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE acct (id int, region text, PRIMARY KEY (id, region)) PARTITION BY LIST (region)",
       "[] CREATE TABLE"},
      {"CREATE TABLE acct_a PARTITION OF acct FOR VALUES IN ('a')", "[] CREATE TABLE"},
      {"CREATE TABLE acct_b PARTITION OF acct FOR VALUES IN ('b')", "[] CREATE TABLE"},
      {"INSERT INTO acct VALUES (1, 'a'), (2, 'a')", "[] INSERT 0 2"},
      {"CREATE TABLE pay (n int, acct_id int, acct_region text, FOREIGN KEY (acct_id, acct_region) REFERENCES acct "
       "ON DELETE SET NULL)",
       "[] CREATE TABLE"},
      {"INSERT INTO pay VALUES (1, 1, 'a'), (2, 2, 'a')", "[] INSERT 0 2"},
      {"UPDATE acct SET region = 'b' WHERE id = 1",
       "23503 update or delete on table \"acct_a\" violates foreign key constraint \"pay_acct_id_acct_region_fkey\" "
       "on table \"pay\" | Key (id, region)=(1, a) is still referenced from table \"pay\"."},
      {"DELETE FROM acct WHERE id = 2", "[] DELETE 1"},
      {"SELECT * FROM pay ORDER BY n", "[[1,1,a],[2,~,~]] SELECT 2"},
      {"SELECT tableoid::regclass, * FROM acct", "[[acct_a,1,a]] SELECT 1"},
  });
}

// A partition leaves its partitioned table only with rows nobody references
// through the table's keys, whatever the key's ON DELETE rule; a foreign key
// of a partitioned table holds for its partitions, so ONLY cannot add one.
// PostgreSQL names the key's copy on the partition ("ref_k_fkey1"); the
// engine keeps one key and names it.
TEST(ReferentialActions, PartitionsKeepTheKeysOfTheirTable) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE pk (k int PRIMARY KEY) PARTITION BY RANGE (k)", "[] CREATE TABLE"},
      {"CREATE TABLE pk1 PARTITION OF pk FOR VALUES FROM (0) TO (10)", "[] CREATE TABLE"},
      {"CREATE TABLE pk2 PARTITION OF pk FOR VALUES FROM (10) TO (20)", "[] CREATE TABLE"},
      {"CREATE TABLE pk3 PARTITION OF pk FOR VALUES FROM (20) TO (30)", "[] CREATE TABLE"},
      {"CREATE TABLE pk4 PARTITION OF pk FOR VALUES FROM (30) TO (40)", "[] CREATE TABLE"},
      {"CREATE TABLE ref (k int REFERENCES pk ON DELETE CASCADE) PARTITION BY RANGE (k)", "[] CREATE TABLE"},
      {"CREATE TABLE ref1 PARTITION OF ref DEFAULT", "[] CREATE TABLE"},
      {"CREATE TABLE plain (k int REFERENCES pk)", "[] CREATE TABLE"},
      {"INSERT INTO pk VALUES (1), (11), (21), (31)", "[] INSERT 0 4"},
      {"INSERT INTO ref VALUES (1), (NULL)", "[] INSERT 0 2"},
      {"INSERT INTO plain VALUES (21)", "[] INSERT 0 1"},
      {"ALTER TABLE pk DETACH PARTITION pk1",
       "23503 removing partition \"pk1\" violates foreign key constraint \"ref_k_fkey\" | Key (k)=(1) is still "
       "referenced from table \"ref\"."},
      {"ALTER TABLE pk DETACH PARTITION pk3",
       "23503 removing partition \"pk3\" violates foreign key constraint \"plain_k_fkey\" | Key (k)=(21) is still "
       "referenced from table \"plain\"."},
      {"DELETE FROM plain", "[] DELETE 1"},
      {"ALTER TABLE pk DETACH PARTITION pk3", "[] ALTER TABLE"},
      {"ALTER TABLE pk DETACH PARTITION pk2", "[] ALTER TABLE"},
      {"SELECT k FROM pk ORDER BY k", "[[1],[31]] SELECT 2"},
      {"CREATE TABLE fk (k int) PARTITION BY RANGE (k)", "[] CREATE TABLE"},
      {"ALTER TABLE ONLY fk ADD FOREIGN KEY (k) REFERENCES pk",
       "42809 cannot use ONLY for foreign key on partitioned table \"fk\" referencing relation \"pk\""},
      {"ALTER TABLE ONLY fk ADD CHECK (k > 0)", "[] ALTER TABLE"},
      {"ALTER TABLE ONLY plain ADD FOREIGN KEY (k) REFERENCES pk", "[] ALTER TABLE"},
      // A row of the partition itself holds it too.
      {"CREATE TABLE sf (id int PRIMARY KEY, up int REFERENCES sf) PARTITION BY RANGE (id)", "[] CREATE TABLE"},
      {"CREATE TABLE sf1 PARTITION OF sf FOR VALUES FROM (0) TO (10)", "[] CREATE TABLE"},
      {"INSERT INTO sf VALUES (1, NULL)", "[] INSERT 0 1"},
      {"INSERT INTO sf VALUES (2, 1)", "[] INSERT 0 1"},
      {"ALTER TABLE sf DETACH PARTITION sf1",
       "23503 removing partition \"sf1\" violates foreign key constraint \"sf_up_fkey\" | Key (up)=(1) is still "
       "referenced from table \"sf\"."},
  });
}

TEST(ReferentialActions, SetNullChildVersionRunsTheRowChecks) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE p (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"INSERT INTO p VALUES (1), (2)", "[] INSERT 0 2"},
      {"CREATE TABLE nn (pid int NOT NULL REFERENCES p ON DELETE SET NULL, v int)", "[] CREATE TABLE"},
      {"CREATE TABLE ck (pid int REFERENCES p ON DELETE SET NULL CHECK (pid IS NOT NULL))", "[] CREATE TABLE"},
      {"INSERT INTO nn VALUES (1, 5)", "[] INSERT 0 1"},
      {"INSERT INTO ck VALUES (2)", "[] INSERT 0 1"},
      {"DELETE FROM p WHERE id = 1",
       "23502 null value in column \"pid\" of relation \"nn\" violates not-null constraint | Failing row contains "
       "(null, 5)."},
      {"DELETE FROM p WHERE id = 2",
       "23514 new row for relation \"ck\" violates check constraint \"ck_pid_check\" | Failing row contains (null)."},
      // Nothing of the failed statements stays.
      {"SELECT pid, v FROM nn", "[[1,5]] SELECT 1"},
      {"SELECT id FROM p ORDER BY id", "[[1],[2]] SELECT 2"},
  });
}

// The referential actions of a statement's rows run after all of them are
// written: a child the statement deletes itself is not visited again, a key
// the statement moves with its children no longer holds them, and RETURNING
// lists every row the statement deleted.
TEST(ReferentialActions, RunAfterTheStatementsOwnRows) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE nulls (id int PRIMARY KEY, up int REFERENCES nulls ON DELETE SET NULL)", "[] CREATE TABLE"},
      {"INSERT INTO nulls VALUES (1, NULL), (2, 1), (3, 2)", "[] INSERT 0 3"},
      {"DELETE FROM nulls WHERE id IN (1, 2) RETURNING *", "[[1,~],[2,1]] DELETE 2"},
      {"SELECT * FROM nulls", "[[3,~]] SELECT 1"},
      {"CREATE TABLE kept (id int PRIMARY KEY, up int REFERENCES kept ON DELETE RESTRICT)", "[] CREATE TABLE"},
      {"INSERT INTO kept VALUES (1, NULL), (2, 1), (3, 1)", "[] INSERT 0 3"},
      {"DELETE FROM kept WHERE id IN (1, 2)",
       "23503 update or delete on table \"kept\" violates foreign key constraint \"kept_up_fkey\" on table \"kept\" | "
       "Key (id)=(1) is still referenced from table \"kept\"."},
      {"DELETE FROM kept WHERE id < 4", "[] DELETE 3"},
      {"INSERT INTO kept VALUES (1, NULL), (2, 1)", "[] INSERT 0 2"},
      {"UPDATE kept SET id = id + 10, up = up + 10", "[] UPDATE 2"},
      {"SELECT * FROM kept ORDER BY id", "[[11,~],[12,11]] SELECT 2"},
  });
}

// An UPDATE checks a foreign key to its own table once its rows are written,
// row by row after each row's actions, so rows that point at each other
// change together; a row an action rewrote is checked in its new version.
// Unique keys are still checked as each row is written, and a failure
// leaves the rows as they were.
TEST(ReferentialActions, KeysToTheOwnTableAreCheckedAfterTheUpdatesRows) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE t (id int PRIMARY KEY, ref int REFERENCES t (id))", "[] CREATE TABLE"},
      {"INSERT INTO t VALUES (1, 2), (2, 1)", "[] INSERT 0 2"},
      {"UPDATE t SET id = id + 10, ref = ref + 10", "[] UPDATE 2"},
      {"UPDATE t SET ref = 99 WHERE id = 11",
       "23503 insert or update on table \"t\" violates foreign key constraint \"t_ref_fkey\" | "
       "Key (ref)=(99) is not present in table \"t\"."},
      {"UPDATE t SET id = 3 - id",
       "23503 update or delete on table \"t\" violates foreign key constraint \"t_ref_fkey\" on table \"t\" | "
       "Key (id)=(11) is still referenced from table \"t\"."},
      {"SELECT * FROM t ORDER BY id", "[[11,12],[12,11]] SELECT 2"},
      {"CREATE TABLE u (id int PRIMARY KEY)", "[] CREATE TABLE"},
      {"INSERT INTO u VALUES (1), (2)", "[] INSERT 0 2"},
      {"UPDATE u SET id = 3 - id",
       "23505 duplicate key value violates unique constraint \"u_pkey\" | Key (id)=(2) already exists."},
      {"CREATE TABLE c (id int PRIMARY KEY, ref int REFERENCES c (id) ON UPDATE CASCADE)", "[] CREATE TABLE"},
      {"INSERT INTO c VALUES (1, 2), (2, 1)", "[] INSERT 0 2"},
      {"UPDATE c SET id = id + 100", "[] UPDATE 2"},
      {"UPDATE c SET id = id + 100, ref = ref + 100", "[] UPDATE 2"},
      {"SELECT * FROM c ORDER BY id", "[[201,202],[202,201]] SELECT 2"},
      // Row 2 is rewritten by the cascade of row 1's key: its b is checked
      // in the version the cascade wrote.
      {"CREATE TABLE x (id int PRIMARY KEY, a int REFERENCES x (id) ON UPDATE CASCADE, b int REFERENCES x (id))",
       "[] CREATE TABLE"},
      {"INSERT INTO x VALUES (1, NULL, NULL), (2, 1, NULL)", "[] INSERT 0 2"},
      {"UPDATE x SET id = id + 10, b = CASE WHEN id = 2 THEN 99 END",
       "23503 insert or update on table \"x\" violates foreign key constraint \"x_b_fkey\" | "
       "Key (b)=(99) is not present in table \"x\"."},
      {"UPDATE x SET id = id + 10, b = CASE WHEN id = 2 THEN 11 END", "[] UPDATE 2"},
      {"SELECT * FROM x ORDER BY id", "[[11,~,~],[12,11,11]] SELECT 2"},
      // Row by row: row 1's key is checked before row 2's action could
      // give it the key it names.
      {"CREATE TABLE o (id int PRIMARY KEY, ref int REFERENCES o ON UPDATE CASCADE)", "[] CREATE TABLE"},
      {"INSERT INTO o VALUES (1, NULL), (2, NULL)", "[] INSERT 0 2"},
      {"UPDATE o SET id = id + 10, ref = CASE WHEN id = 1 THEN 2 END",
       "23503 insert or update on table \"o\" violates foreign key constraint \"o_ref_fkey\" | "
       "Key (ref)=(2) is not present in table \"o\"."},
      {"SELECT * FROM o ORDER BY id", "[[1,~],[2,~]] SELECT 2"},
  });
}

TEST(ReferentialActions, SelfReferenceCascadesIterativelyWithADepthBound) {
  LibraryEngine e;
  run_cases(e, {
      {"CREATE TABLE tree (id int PRIMARY KEY, up int REFERENCES tree ON DELETE CASCADE)", "[] CREATE TABLE"},
      {"INSERT INTO tree VALUES (1, NULL), (2, 1), (3, 2), (4, 1)", "[] INSERT 0 4"},
      // The statement deletes every row before the cascade runs, which then
      // finds no child left: all four are counted, as PostgreSQL counts them.
      {"DELETE FROM tree", "[] DELETE 4"},
      {"INSERT INTO tree SELECT g, NULLIF(g - 1, 0) FROM generate_series(1, 1200) AS g", "[] INSERT 0 1200"},
      {"DELETE FROM tree WHERE id = 300", "[] DELETE 1"},
      {"SELECT count(*), max(id) FROM tree", "[[299,299]] SELECT 1"},
      {"INSERT INTO tree SELECT g, g - 1 FROM generate_series(300, 1500) AS g", "[] INSERT 0 1201"},
      {"DELETE FROM tree WHERE id = 1", "54001 stack depth limit exceeded"},
      {"SELECT count(*) FROM tree", "[[1500]] SELECT 1"},
  });
}

}  // namespace
}  // namespace ex
