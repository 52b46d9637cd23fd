// The TPC-B transaction of pgbench over the same generated scale-1 data
// (100,000 accounts, 10 tellers, one branch), run N times by one of four
// paths: the engine's library entry with the values written into the
// statement texts ("library-text") or passed as parameters of fixed texts
// ("library-prepared"; "library-untyped" leaves the parameters' types to
// the statement, as pgbench -M extended and libpq's PQexecParams without
// types do), and SQLite prepared from text each time ("sqlite-text") or
// prepared once and reset ("sqlite-prepared").
//
//   tpcb_instructions MODE TRANSACTIONS
//
// Under callgrind the instrumentation runs only around the transactions,
// so loading costs nothing; count.sh takes the difference of two counts,
// which leaves out the first statements' one-time work as well. Every path
// ends by checking that the branch balance is the sum of the deltas.
//
// Two more modes run pgbench's select-only transaction (the point SELECT
// by primary key, with a parameter) through the library entry, as the
// superuser ("point-select") and as a role that is only granted SELECT
// ("point-select-role"): the plan must be the ordinary one for both.
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/sql_dml/engine.h"
#include "bench/support/callgrind.h"
#include "bench/sql_dml/tpcb_data.h"

namespace {

using namespace sql_bench;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "tpcb_instructions: %s\n", why.c_str());
  std::exit(1);
}

struct Txn {
  int64_t aid, tid, delta;
};

Txn draw(Draws& d) {
  Txn t;
  t.aid = d.next(kAccounts);
  t.tid = d.next(kTellers);
  t.delta = d.next(10001) - 5001;
  return t;
}

// The five statements with parameters: aid, tid, delta in pgbench's order.
const char* const kUpdateAccount = "UPDATE pgbench_accounts SET abalance = abalance + $1 WHERE aid = $2";
const char* const kSelectAccount = "SELECT abalance FROM pgbench_accounts WHERE aid = $1";
const char* const kUpdateTeller = "UPDATE pgbench_tellers SET tbalance = tbalance + $1 WHERE tid = $2";
const char* const kUpdateBranch = "UPDATE pgbench_branches SET bbalance = bbalance + $1 WHERE bid = $2";
const char* const kInsertHistory =
    "INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES ($1, $2, $3, $4, CURRENT_TIMESTAMP)";

// The same five with the values written into the texts, as both text paths
// send them.
std::array<std::string, 5> texts(const Txn& t) {
  std::string aid = std::to_string(t.aid), tid = std::to_string(t.tid), delta = std::to_string(t.delta);
  return {"UPDATE pgbench_accounts SET abalance = abalance + " + delta + " WHERE aid = " + aid,
          "SELECT abalance FROM pgbench_accounts WHERE aid = " + aid,
          "UPDATE pgbench_tellers SET tbalance = tbalance + " + delta + " WHERE tid = " + tid,
          "UPDATE pgbench_branches SET bbalance = bbalance + " + delta + " WHERE bid = 1",
          "INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES (" + tid + ", 1, " + aid + ", " + delta +
              ", CURRENT_TIMESTAMP)"};
}

// ---- the engine through its library entry --------------------------------

// A parameter's digits as the protocol takes them, with its type or 0 (left
// to the statement, as pgbench -M extended sends it); SQLite binds the
// integer.
Value digits_of(int64_t v) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return Value::text(std::string_view(digits, size_t(end - digits)));
}

Value int_param(int64_t v, int64_t type = 23) { return Value::list({digits_of(v), Value::integer(type)}); }

int64_t engine_balance(Engine& e) {
  Value r = e.query("SELECT bbalance FROM pgbench_branches");
  const Value& v = record_items(list_items(r, report::kRows).front()).front();
  return v.is_text() ? std::strtoll(std::string(v.text_view()).c_str(), nullptr, 10) : int_of(v);
}

void library_text(Engine& e, const Txn& t) {
  e.begin();
  for (const std::string& sql : texts(t)) e.query(sql);
  e.commit();
}

// The five texts as the host holds them, made once, as SQLite's side holds
// its prepared statements.
struct LibraryTexts {
  Value update_account = Value::text(kUpdateAccount), select_account = Value::text(kSelectAccount),
        update_teller = Value::text(kUpdateTeller), update_branch = Value::text(kUpdateBranch),
        insert_history = Value::text(kInsertHistory);
};

// The five statements' parameter lists, made once as SQLite's side makes its
// statements: each transaction binds its three numbers by replacing their
// digits in place (the entry reads parameters and keeps none of them).
struct LibraryParameters {
  Value aid, tid, delta, one, update_account, select_account, update_teller, update_branch, insert_history;
  explicit LibraryParameters(int64_t type)
      : aid(int_param(0, type)), tid(int_param(0, type)), delta(int_param(0, type)), one(int_param(1, type)),
        update_account(Value::list({delta, aid})), select_account(Value::list({aid})),
        update_teller(Value::list({delta, tid})), update_branch(Value::list({delta, one})),
        insert_history(Value::list({tid, one, aid, delta})) {}
};

void library_prepared(Engine& e, const LibraryTexts& s, const LibraryParameters& p, const Txn& t) {
  put(p.aid, parameter::kValue, digits_of(t.aid));
  put(p.tid, parameter::kValue, digits_of(t.tid));
  put(p.delta, parameter::kValue, digits_of(t.delta));
  e.begin();
  e.query(s.update_account, p.update_account);
  e.query(s.select_account, p.select_account);
  e.query(s.update_teller, p.update_teller);
  e.query(s.update_branch, p.update_branch);
  e.query(s.insert_history, p.insert_history);
  e.commit();
}

// ---- SQLite ---------------------------------------------------------------

struct Lite {
  sqlite3* db = nullptr;
  Lite() {
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) die("sqlite3_open");
  }
  ~Lite() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) die(std::string("sqlite: ") + message);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) die(std::string("sqlite: ") + sqlite3_errmsg(db));
    return s;
  }
  // Steps a statement to its end; the first column of the last row.
  int64_t run(sqlite3_stmt* s) {
    int64_t last = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) last = sqlite3_column_int64(s, 0);
    if (rc != SQLITE_DONE) die(std::string("sqlite: ") + sqlite3_errmsg(db));
    return last;
  }
  // Text path: prepared from the text, stepped, finalised, as sqlite3_exec
  // does, with the values written into the text.
  int64_t text(const std::string& sql) {
    sqlite3_stmt* s = prepare(sql.c_str());
    int64_t v = run(s);
    sqlite3_finalize(s);
    return v;
  }
};

void load_lite(Lite& l) {
  for (const char* table : kTpcbTables) l.exec(table);
  l.exec("BEGIN");
  l.exec("INSERT INTO pgbench_branches (bid, bbalance) VALUES (1, 0)");
  l.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10) "
         "INSERT INTO pgbench_tellers (tid, bid, tbalance) SELECT i, 1, 0 FROM s");
  l.exec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 100000) "
         "INSERT INTO pgbench_accounts (aid, bid, abalance, filler) SELECT i, 1, 0, '' FROM s");
  l.exec("COMMIT");
}

void sqlite_text(Lite& l, const Txn& t) {
  l.text("BEGIN");
  for (const std::string& sql : texts(t)) l.text(sql);
  l.text("END");
}

struct LitePrepared {
  sqlite3_stmt *begin, *end, *update_account, *select_account, *update_teller, *update_branch, *insert_history;
  explicit LitePrepared(Lite& l)
      : begin(l.prepare("BEGIN")),
        end(l.prepare("END")),
        update_account(l.prepare(kUpdateAccount)),
        select_account(l.prepare(kSelectAccount)),
        update_teller(l.prepare(kUpdateTeller)),
        update_branch(l.prepare(kUpdateBranch)),
        insert_history(l.prepare(kInsertHistory)) {}
};

void reuse(Lite& l, sqlite3_stmt* s, std::initializer_list<int64_t> values) {
  int i = 1;
  for (int64_t v : values) sqlite3_bind_int64(s, i++, v);
  l.run(s);
  sqlite3_reset(s);
}

void sqlite_prepared(Lite& l, const LitePrepared& p, const Txn& t) {
  reuse(l, p.begin, {});
  reuse(l, p.update_account, {t.delta, t.aid});
  reuse(l, p.select_account, {t.aid});
  reuse(l, p.update_teller, {t.delta, t.tid});
  reuse(l, p.update_branch, {t.delta, 1});
  reuse(l, p.insert_history, {t.tid, 1, t.aid, t.delta});
  reuse(l, p.end, {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: tpcb_instructions library-text|library-prepared|library-untyped|sqlite-text|sqlite-prepared|point-select|"
        "point-select-role COUNT");
  std::string_view mode = argv[1];
  int64_t count = std::strtoll(argv[2], nullptr, 10);
  if (count < 0) die("the count must not be negative");
  Draws draws;
  int64_t total = 0, balance = 0;
  if (mode == "point-select" || mode == "point-select-role") {
    Engine e;
    load_scale_one(e);
    if (mode == "point-select-role") {
      e.query("CREATE ROLE reader");
      e.query("GRANT SELECT ON pgbench_accounts TO reader");
      e.query("SET ROLE reader");
    }
    Value select = Value::text(kSelectAccount);
    COUNT_START();
    for (int64_t i = 0; i < count; ++i) {
      Value r = e.query(select, Value::list({int_param(draw(draws).aid)}));
      if (list_items(r, report::kRows).size() != 1) die("the point select found no row");
    }
    COUNT_STOP();
    return 0;
  }
  if (mode == "library-text" || mode == "library-prepared" || mode == "library-untyped") {
    Engine e;
    load_scale_one(e);
    bool text = mode == "library-text";
    int64_t type = mode == "library-untyped" ? 0 : 23;
    LibraryTexts held;
    LibraryParameters parameters(type);
    COUNT_START();
    for (int64_t i = 0; i < count; ++i) {
      Txn t = draw(draws);
      total += t.delta;
      text ? library_text(e, t) : library_prepared(e, held, parameters, t);
    }
    COUNT_STOP();
    balance = engine_balance(e);
  } else if (mode == "sqlite-text" || mode == "sqlite-prepared") {
    Lite l;
    load_lite(l);
    LitePrepared p(l);
    bool text = mode == "sqlite-text";
    COUNT_START();
    for (int64_t i = 0; i < count; ++i) {
      Txn t = draw(draws);
      total += t.delta;
      text ? sqlite_text(l, t) : sqlite_prepared(l, p, t);
    }
    COUNT_STOP();
    balance = l.text("SELECT bbalance FROM pgbench_branches");
  } else {
    die("unknown mode " + std::string(mode));
  }
  if (balance != total) die("the branch balance lost an update");
  return 0;
}
