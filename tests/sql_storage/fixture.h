// A small engine around the storage layer for the tests: a server state
// with sessions on one database, statement contexts, and tables whose rows
// are written and ended the way the row-write stage does it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/storage/storage.h"

namespace st {

// Items of a list by their place in it.
inline constexpr size_t kFirst = 0;

using rt::Value;
using namespace pg_library;

inline Value T(const char* s) { return Value::text(s); }
inline Value I(int64_t n) { return Value::integer(n); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }
inline Value B(bool b) { return Value::boolean(b); }

// A catalogue record stamped by the statement's write transaction.
inline Value stamps(std::initializer_list<Value> fields, const Value& c) {
  Value r = L(fields);
  for (Value stamp : {f_mv_write_xid(c), I(0), I(0), I(0)}) r.items().push_back(stamp);
  return r;
}

inline Value column(const char* name, int64_t type) {
  return L({T(name), I(type), I(-1), B(false), Value(), B(false), I(0)});
}

struct Engine {
  Value server = blank_record(server::kSize);
  Value db;
  int64_t next_pid = 10000;

  Engine() {
    db = f_mv_new_db(T("postgres"));
    put(server, server::kDatabases, L({db}));
    f_mv_number_db(get(server, server::kDatabases), db);
    put(server, server::kSessions, Value::list());
    for (size_t slot : {server::kRoles, server::kRoleMembers, server::kRoleSettings}) put(server, slot, Value::list());
    put(server, server::kJournalSeq, I(0));
    step();
  }

  // The start of a server step empties the step's journal slots.
  void step() {
    f_im_start_step(server);
    put(server, server::kTouchedSequences, Value::list());
    put(server, server::kCatalogueChange, B(false));
  }
  // The server's commit: the journal notes it before the xids settle.
  void commit_noted(const Value& s) {
    f_im_note_commit(server, s);
    commit(s);
  }

  Value connect() {
    Value s = blank_record(sess::kSize);
    put(s, sess::kPid, I(next_pid++));
    put(s, sess::kDatabase, T("postgres"));
    put(s, sess::kSettings, Value::list());
    for (size_t slot : {sess::kBlock, sess::kImplicit, sess::kFailed, sess::kCatalogueChanged}) put(s, slot, B(false));
    for (size_t slot : {sess::kLevels, sess::kOwnXids, sess::kNotifications, sess::kWriteLog, sess::kDeferredEvents,
                        sess::kConstraintModes, sess::kCursors, sess::kSeqValues}) {
      put(s, slot, Value::list());
    }
    put(s, sess::kCommand, I(0));
    put(s, sess::kIsolation, T("read committed"));
    put(s, sess::kLastSequence, I(0));
    list_items(server, server::kSessions).push_back(s);
    return s;
  }

  void begin(const Value& s, const char* isolation = "read committed") { f_mv_txn_start(s, T(isolation)); }

  // The context of one statement, with its statement snapshot.
  Value statement(const Value& s) {
    if (!f_mv_in_txn(s)) begin(s);
    Value c = blank_record(ctx::kSize);
    put(c, ctx::kServer, server);
    put(c, ctx::kDatabase, db);
    put(c, ctx::kSession, s);
    put(c, ctx::kSnapshot, f_mv_statement_snapshot(c));
    return c;
  }
  void next_command(const Value& s) { put(s, sess::kCommand, I(int_at(s, sess::kCommand) + 1)); }
  void commit(const Value& s) { f_mv_finish(db, s, true); }
  void rollback(const Value& s) { f_mv_finish(db, s, false); }

  Value table(const char* name) {
    Value r = blank_record(rel::kSize);
    put(r, rel::kOid, f_mv_next_oid(db));
    put(r, rel::kName, T(name));
    put(r, rel::kColumns, Value::list());
    put(r, rel::kRows, Value::list());
    put(r, rel::kConstraints, Value::list());
    for (size_t i : {rel::kStamps.xmin, rel::kStamps.cmin, rel::kStamps.xmax, rel::kStamps.cmax}) put(r, i, I(0));
    put(r, rel::kStamps.xmin, I(xact::kFrozen));
    put(r, rel::kNextCtid, I(1));
    put(r, rel::kDeadCount, I(0));
    list_items(db, db::kRelations).push_back(r);
    return r;
  }

  Value insert(const Value& c, const Value& relation, Value values) {
    const Value& s = get(c, ctx::kSession);
    int64_t ctid = int_at(relation, rel::kNextCtid);
    put(relation, rel::kNextCtid, I(ctid + 1));
    Value stamps = f_mv_new_row_stamps(get(relation, rel::kRows), f_mv_write_xid(c), get(s, sess::kCommand));
    Value v = f_mv_make_row(std::move(stamps), I(ctid), std::move(values));
    list_items(relation, rel::kRows).push_back(v);
    list_items(s, sess::kWriteLog).push_back(L({db, relation, v, B(true)}));
    f_mv_ssi_write(c, relation, v, true);
    return v;
  }

  // beside: a version ended before, whose stamps v takes when they read the same.
  void end_version(const Value& c, const Value& relation, const Value& v, const Value& beside = Value()) {
    const Value& s = get(c, ctx::kSession);
    f_mv_end_row(v, f_mv_write_xid(c), get(s, sess::kCommand), beside);
    list_items(s, sess::kWriteLog).push_back(L({db, relation, v, B(false)}));
    f_mv_ssi_write(c, relation, v, false);
  }

  // The first column of every visible row, in row order; a serializable
  // reader leaves its table read lock and conflict edges.
  std::vector<int64_t> scan(const Value& c, const Value& relation) {
    f_mv_ssi_lock(c, L({T("r"), get(relation, rel::kOid)}));
    std::vector<int64_t> out;
    for (const Value& v : list_items(relation, rel::kRows)) {
      bool seen = f_mv_version_visible(c, v);
      f_mv_ssi_read(c, relation, v, seen, false);
      if (seen) out.push_back(int_of(get(v, kRowFirstValue + kFirst)));
    }
    return out;
  }
};

}  // namespace st
