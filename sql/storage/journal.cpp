// The rows collected at commits and the touched sequences live in the
// server state for one step; f_im_durable turns them into at most one
// record. Replay appends and marks versions without touching indexes and
// rebuilds each touched table's indexes once at the end.
#include "sql/storage/journal.h"

#include <string>

#include "sql/storage/bytes.h"
#include "sql/storage/catalogue.h"
#include "sql/storage/database.h"
#include "sql/storage/image_nodes.h"
#include "sql/storage/limits.h"
#include "sql/storage/session.h"
#include "sql/storage/slots.h"
#include "sql/storage/text_list.h"
#include "sql/storage/xid.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/node.h"

namespace pg_library {
namespace {

rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "journal walk too long"); }

rt::Value text_key(const char* k) { return rt::Value::text(k); }

}  // namespace

rt::Value f_im_note_commit(const rt::Value& server, const rt::Value& session) {
  if (bool_at(session, sess::kCatalogueChanged)) {
    put(server, server::kFullImage, rt::Value::boolean(true));
    return server;
  }
  rt::ValueList& rows = list_items(server, server::kJournalRows);
  rt::Budget budget = walk_budget();
  for (const rt::Value& entry : list_items(session, sess::kWriteLog)) {
    budget.spend();
    const rt::Value& flag = get(entry, writelog::kInserted);
    if (!flag.is_bool()) rt::fail("expected boolean");
    const rt::Value& version = get(entry, writelog::kVersion);
    bool own_min = own_xid(session, int_at(version, row::kStamps.xmin));
    int64_t xmax = int_at(version, row::kStamps.xmax);
    bool own_max = xmax != 0 && own_xid(session, xmax);
    const rt::Value& name = get(get(entry, writelog::kDatabase), db::kName);
    const rt::Value& oid = get(get(entry, writelog::kRelation), rel::kOid);
    const rt::Value& ctid = get(version, row::kCtid);
    if (flag.as_bool()) {
      if (own_min && !own_max) rows.push_back(rt::Value::list({name, oid, ctid, get(version, row::kValues)}));
    } else if (own_max && !own_min) {
      rows.push_back(rt::Value::list({name, oid, ctid, rt::Value()}));
    }
  }
  return server;
}

rt::Value f_im_durable(const rt::Value& server) {
  if (rt::truth(get(server, server::kFullImage))) return rt::Value::list({rt::Value(), rt::Value::boolean(true)});
  const rt::ValueList& rows = list_items(server, server::kJournalRows);
  const rt::ValueList& touched = list_items(server, server::kTouchedSequences);
  if (rows.empty() && touched.empty()) return rt::Value();
  rt::Value seq = rt::r_add(get(server, server::kJournalSeq), num(1));
  put(server, server::kJournalSeq, seq);
  rt::Value states = rt::Value::list();
  rt::Budget budget = walk_budget();
  for (const rt::Value& entry : touched) {
    budget.spend();
    const rt::Value& s = get(entry, 1);
    states.items().push_back(rt::Value::list({get(get(entry, 0), db::kName), get(s, seq::kOid), get(s, seq::kLast),
                                              get(s, seq::kCalled), get(s, seq::kIncrement)}));
  }
  // The record's map is written as it is encoded, without building its
  // nodes: a record of a million rows is most of a bulk load's work. Its keys
  // stand in canonical order, the shorter encoding first.
  // After the 4-byte length, which is filled in last; the rows are written
  // once into room reserved for them.
  std::string out(4, '\0');
  out.push_back('\xA3');
  rt::encode_plain_to(out, text_key("seq"), 1);
  rt::encode_plain_to(out, seq, 1);
  rt::encode_plain_to(out, text_key("rows"), 1);
  const rt::Value& row_list = get(server, server::kJournalRows);
  std::string tail;
  rt::encode_plain_to(tail, text_key("sequences"), 1);
  rt::encode_plain_to(tail, states, 1);
  out.reserve(out.size() + rt::plain_size(row_list, 1) + tail.size());
  rt::encode_plain_to(out, row_list, 1);
  out += tail;
  const size_t length = out.size() - 4;
  if (length > 0xFFFFFFFFu) rt::fail("journal record too large");
  const rt::Value prefix = f_u_i32(num(static_cast<int64_t>(length)));
  std::string_view prefix_bytes = prefix.bytes_view();
  if (prefix_bytes.size() != 4) rt::fail("journal record too large");
  out.replace(0, 4, prefix_bytes);
  return rt::Value::list({rt::Value::bytes(std::move(out)), rt::Value::boolean(false)});
}

rt::Value f_im_find_table(const rt::Value& server, const rt::Value& database_name, const rt::Value& oid) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(server, server::kDatabases)) {
    budget.spend();
    if (!rt::eq(get(database, db::kName), database_name)) continue;
    for (const rt::Value& relation : list_items(database, db::kRelations)) {
      budget.spend();
      if (rt::eq(get(relation, rel::kOid), oid) && int_at(relation, rel::kStamps.xmax) == 0) {
        return rt::Value::list({database, relation});
      }
    }
    return rt::Value();
  }
  return rt::Value();
}

rt::Value f_im_apply_row(const rt::Value& server, const rt::Value& change, const rt::Value& touched) {
  rt::Value found = f_im_find_table(server, get(change, 0), get(change, 1));
  if (found.is_null()) return server;
  if (!f_u_contains_table(touched, found)) touched.items().push_back(found);
  const rt::Value& relation = get(found, 1);
  const rt::Value& ctid = get(change, 2);
  const rt::Value& values = get(change, 3);
  rt::ValueList& rows = list_items(relation, rel::kRows);
  if (values.is_null()) {
    rt::Budget budget = walk_budget();
    for (const rt::Value& v : rows) {
      budget.spend();
      if (rt::eq(get(v, row::kCtid), ctid) && int_at(v, row::kStamps.xmax) == 0) {
        put(v, row::kStamps.xmax, num(xact::kFrozen));
      }
    }
    return server;
  }
  rows.push_back(rt::Value::list({num(xact::kFrozen), num(0), num(0), num(0), ctid, values}));
  if (rt::compare_integers(ctid, get(relation, rel::kNextCtid)) >= 0) put(relation, rel::kNextCtid, rt::r_add(ctid, num(1)));
  return server;
}

rt::Value f_im_apply_sequence(const rt::Value& server, const rt::Value& state) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(server, server::kDatabases)) {
    budget.spend();
    if (!rt::eq(get(database, db::kName), get(state, 0))) continue;
    for (const rt::Value& s : list_items(database, db::kSequences)) {
      budget.spend();
      if (!rt::eq(get(s, seq::kOid), get(state, 1))) continue;
      put(s, seq::kLast, get(state, 2));
      put(s, seq::kCalled, get(state, 3));
      put(s, seq::kIncrement, get(state, 4));
    }
  }
  return server;
}

rt::Value f_im_replay(const rt::Value& server, const rt::Value& journal, const StorageServices& services) {
  std::string_view bytes = rt::r_bytes(journal).bytes_view();
  rt::Value touched = rt::Value::list();
  size_t offset = 0;
  rt::Budget budget = walk_budget();
  while (bytes.size() - offset >= 4) {
    budget.spend();
    uint64_t n = 0;
    for (size_t i = 0; i < 4; ++i) n = n * 256 + static_cast<unsigned char>(bytes[offset + i]);
    if (n > bytes.size() - offset - 4) break;  // a torn last record
    rt::Value record = rt::decode(bytes.substr(offset + 4, n));
    offset += 4 + n;
    rt::Value seq = f_im_value(f_im_get(record, text_key("seq")));
    rt::Value rows = f_im_value(f_im_get(record, text_key("rows")));
    rt::Value sequences = f_im_value(f_im_get(record, text_key("sequences")));
    rt::r_int(seq);
    if (rt::compare_integers(seq, get(server, server::kJournalSeq)) <= 0) continue;
    put(server, server::kJournalSeq, seq);
    for (const rt::Value& change : rt::r_list(rows).items()) {
      budget.spend();
      f_im_apply_row(server, change, touched);
    }
    for (const rt::Value& state : rt::r_list(sequences).items()) {
      budget.spend();
      f_im_apply_sequence(server, state);
    }
  }
  for (const rt::Value& t : touched.items()) {
    budget.spend();
    f_dm_rebuild_indexes(get(t, 0), get(t, 1), services);
  }
  return server;
}

}  // namespace pg_library
