// The rows noted at commits (encoded as they are noted) and the touched
// sequences live in the server state for one step; f_im_durable turns them
// into at most one record. Replay appends and marks versions without
// touching indexes and rebuilds each touched table's indexes once at the end.
//
// A step in which a transaction that changed the catalogue commits writes a
// catalogue record: the row changes and sequences as any record, plus the
// committed catalogue as an image holds it ("catalogue"), in which only the
// tables that such a transaction created (a new table, or the new version
// of one whose stored values it rewrote) carry their rows; every other
// table, one whose new version holds its old row versions included, keeps
// the rows the journal had given it, with the row changes the record notes.
// A table whose entry is the one the record before it wrote stands as its
// OID, which replay reads as that entry: an earlier record's, or the one
// the image gave the table when the record before it came before the image
// (no catalogue change commits between a record and an image without a
// record of its own). The record's
// cost is what the step changed and a few bytes a table, not the database's.
#include "sql/storage/journal.h"
#include "sql/storage/storage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "sql/storage/bytes.h"
#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/storage/image.h"
#include "sql/storage/image_nodes.h"
#include "sql/base/base.h"
#include "sql/storage/text_list.h"
#include "value/statement_cancel.h"
#include "sql/storage/xid.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/speed.h"

namespace pg_library {
namespace {

rt::Budget walk_budget() { return rt::Budget(limits::kCatalogueSteps, "journal walk too long"); }

rt::Value text_key(const char* k) { return rt::Value::text(k); }

// The rows of one step's commits, encoded as they are noted: one block that
// std::malloc made, laid out as the record's byte string will be (the
// string's header, the 4-byte length, the map's head, "seq" and its value,
// "rows" and the sequence head, then the rows), so that the record is
// finished in place. A record of a block past kKeptBlock bytes is handed
// over without a copy, so a bulk load of a million rows builds no list for
// them and writes them once; a smaller one is copied out, and its block
// serves the next steps' commits.
struct JournalRows final : rt::HostObject {
  static constexpr size_t kKeptBlock = 4096;
  char* block = nullptr;
  size_t used = 0, capacity = 0;  // bytes of the block, header included
  size_t prefix = 0;              // the bytes of the record before its rows
  size_t count = 0;
  TableEntries tables;  // of the last catalogue record
  ~JournalRows() override { std::free(block); }

  // No rows, the block kept.
  void clear() {
    used = block ? rt::kBytesHeader : 0;
    prefix = count = 0;
  }

  // Room for `more` bytes past the used ones.
  void reserve(size_t more) {
    if (capacity - used >= more) return;
    size_t want = std::max(used + more, capacity * 2);
    void* grown = std::realloc(block, want);
    if (!grown) throw std::bad_alloc();
    block = static_cast<char*>(grown);
    capacity = want;
  }
  char* rows() { return block + rt::kBytesHeader + prefix; }
  // Moves the rows so that `bytes` of prefix stand before them.
  void fit_prefix(size_t bytes) {
    if (bytes == prefix) return;
    size_t rows_bytes = used - rt::kBytesHeader - prefix;
    if (bytes > prefix) reserve(bytes - prefix);
    std::memmove(block + rt::kBytesHeader + bytes, rows(), rows_bytes);
    used = used - prefix + bytes;
    prefix = bytes;
  }
};

JournalRows* journal_rows(const rt::Value& v) { return rt::host_as<JournalRows>(v); }

// A key of the record's map, made once for every record.
rt::Value immortal_key(const char* k) {
  rt::Value key = rt::Value::text(k);
  rt::make_immortal(key);
  return key;
}
const rt::Value& sequences_key() {
  static const rt::Value key = immortal_key("sequences");
  return key;
}

// The record map's keys as every record encodes them: "seq" and "rows",
// and "sequences" with the empty list of a record that touched no sequence.
constexpr std::string_view kSeqKey = "\x63seq", kRowsKey = "\x64rows", kNoSequencesTail = "\x69sequences\x80";

// The sequence number the step's record takes.
rt::Value next_seq(const rt::Value& server) { return rt::r_add(get(server, server::kJournalSeq), num(1)); }

// The scalars nearly every journal row holds (native integers, null,
// booleans, texts), written in line at p when they fit before `end`, as
// the plain encoding writes them; anything else, and a text the encoder
// would refuse, takes rt::encode_plain_within.
[[gnu::always_inline]] inline char* put_head_within(char* p, char* end, unsigned major, uint64_t a) {
  const char initial = static_cast<char>(major << 5);
  if (a < 24) {
    if (end == p) return nullptr;
    *p = static_cast<char>(initial | static_cast<char>(a));
    return p + 1;
  }
  const size_t room = static_cast<size_t>(end - p);
  if (a < 0x100) {
    if (room < 2) return nullptr;
    p[0] = static_cast<char>(initial | 24);
    p[1] = static_cast<char>(a);
    return p + 2;
  }
  if (a < 0x10000) {
    if (room < 3) return nullptr;
    p[0] = static_cast<char>(initial | 25);
    p[1] = static_cast<char>(a >> 8);
    p[2] = static_cast<char>(a);
    return p + 3;
  }
  if (a < 0x100000000ULL) {
    if (room < 5) return nullptr;
    p[0] = static_cast<char>(initial | 26);
    rt::speed::store_big_endian(p + 1, static_cast<uint32_t>(a));
    return p + 5;
  }
  if (room < 9) return nullptr;
  p[0] = static_cast<char>(initial | 27);
  rt::speed::store_big_endian(p + 1, a);
  return p + 9;
}

[[gnu::always_inline]] inline char* put_scalar_within(char* p, char* end, const rt::Value& v, size_t depth) {
  switch (v.kind()) {
    case rt::Kind::Int: {
      const int64_t n = v.as_native();
      return n < 0 ? put_head_within(p, end, 1, static_cast<uint64_t>(-1 - n))
                   : put_head_within(p, end, 0, static_cast<uint64_t>(n));
    }
    case rt::Kind::Null:
    case rt::Kind::Bool:
      if (end - p < 1) return nullptr;
      *p = static_cast<char>(v.is_null() ? 0xF6 : v.as_bool() ? 0xF5 : 0xF4);
      return p + 1;
    case rt::Kind::Text: {
      const rt::TextObject& t = v.text_object();
      if (t.lone_surrogate) break;
      p = put_head_within(p, end, 3, t.length);
      if (!p || static_cast<size_t>(end - p) < t.length) return nullptr;
      std::memcpy(p, t.chars(), t.length);
      return p + t.length;
    }
    default: break;
  }
  return rt::encode_plain_within(p, end, v, depth);
}

// The record's bytes before its rows: the length (filled in last), the map
// head, "seq" and its value, "rows" and the head of `count` rows.
size_t prefix_size(const rt::Value& seq, size_t count) {
  char head[9];
  const char* seq_end = seq.is_native() ? put_scalar_within(head, head + sizeof head, seq, 1) : nullptr;
  const size_t seq_size = seq_end ? static_cast<size_t>(seq_end - head) : rt::plain_size(seq, 1);
  return 4 + 1 + kSeqKey.size() + seq_size + kRowsKey.size() + rt::plain_list_head_size(count);
}
void write_prefix(char* p, const rt::Value& seq, size_t count) {
  p += 4;
  *p++ = '\xA3';
  std::memcpy(p, kSeqKey.data(), kSeqKey.size());
  p += kSeqKey.size();
  p = seq.is_native() ? put_scalar_within(p, p + 9, seq, 1) : rt::encode_plain_at(p, seq, 1);
  std::memcpy(p, kRowsKey.data(), kRowsKey.size());
  rt::put_plain_list_head(p + kRowsKey.size(), count);
}

// A row's values: a list of such scalars in line, any other list whole by
// the encoder.
char* put_values_within(char* p, char* end, std::span<const rt::Value> values) {
  char* at = put_head_within(p, end, 4, values.size());
  for (const rt::Value& v : values) {
    // A list among the values: the encoder writes them all again from p.
    if (v.is_list()) return rt::encode_plain_within(p, end, rt::list_copying(values.data(), values.size()), 3);
    // Past the room the rest is still met for its failures.
    at = at ? put_scalar_within(at, end, v, 4) : (rt::plain_size(v, 4), nullptr);
  }
  return at;
}

// A journal row [database name, relation OID, ctid, values or null], as it
// lies in the record's row list. The encoded name and OID are shared by
// the rows of one relation.
struct JournalRow {
  std::string_view table;   // the database's name and the relation's OID, encoded
  const rt::Value* ctid;
  const rt::Value* version;  // the version whose values are written; null for a deletion

  size_t size() const {
    return rt::plain_list_head_size(4) + table.size() + rt::plain_size(*ctid, 3) +
           (version ? rt::plain_size(f_mv_values_list(*version), 3) : 1);
  }
  // The row written at p when it fits before `end`; else null.
  char* write_within(char* p, char* end) const {
    if (static_cast<size_t>(end - p) < 1 + table.size()) return nullptr;
    *p++ = '\x84';  // the head of its four items
    std::memcpy(p, table.data(), table.size());
    p = put_scalar_within(p + table.size(), end, *ctid, 3);
    if (!p) return nullptr;
    if (version) return put_values_within(p, end, f_mv_values(*version));
    if (end - p < 1) return nullptr;
    *p++ = '\xF6';
    return p;
  }
};

// The row versions of a write log entry: its one version, or the run that
// later writes of the same kind to its relation joined (rewrite.cpp).
[[gnu::always_inline]] inline std::pair<const rt::Value*, size_t> entry_versions(const rt::Value& entry) {
  const rt::Value& held = get(entry, writelog::kVersion);
  const rt::ValueList& items = record_items(held);
  if (!items.empty() && items[0].is_list()) return {items.data(), items.size()};
  return {&held, 1};
}

}  // namespace

namespace {

bool created_by(const rt::ValueList& own, const rt::Value& relation) {
  int64_t xmax = int_at(relation, rel::kStamps.xmax);
  return xid_in(own, int_at(relation, rel::kStamps.xmin)) && (xmax == 0 || !xid_in(own, xmax));
}

// Whether a version the transaction made holds, at the head of its row
// list, the very row versions of `before` (the relation's version from
// before the transaction, which it ended): a rewrite that left the stored
// values alone, whose rows are the journal's before the commit with the
// row changes the commit notes.
bool keeps_rows_of(const rt::Value& fresh, const rt::Value& before) {
  if (get(fresh, rel::kRows).same(get(before, rel::kRows))) return true;
  const rt::ValueList& rows = list_items(fresh, rel::kRows);
  const rt::ValueList& old_rows = list_items(before, rel::kRows);
  if (rows.size() < old_rows.size()) return false;
  for (size_t i = 0; i < old_rows.size(); ++i) {
    if (!rows[i].same(old_rows[i])) return false;
  }
  return true;
}

// Notes the relations of the session's database that its transaction
// created and whose rows the step's catalogue record carries whole: a new
// table, or a new version whose stored values the transaction rewrote.
// Returns their OIDs and those of the tables it dropped: the relations
// whose row changes the commit does not note.
std::vector<int64_t> note_created_relations(const rt::Value& server, const rt::Value& session) {
  rt::Value& mark = ref(server, server::kCatalogueChange);
  if (!mark.is_list()) mark = rt::Value::list();
  const rt::ValueList& own = list_items(session, sess::kOwnXids);
  const rt::Value& name = get(session, sess::kDatabase);
  std::vector<int64_t> carried;
  // A relation made before the transaction's first xid is none of its own.
  int64_t lowest = INT64_MAX;
  for (const rt::Value& x : own) lowest = std::min(lowest, x.is_native() ? x.as_native() : INT64_MIN);
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(server, server::kDatabases)) {
    budget.spend();
    if (!rt::eq(get(database, db::kName), name)) continue;
    const rt::ValueList& relations = list_items(database, db::kRelations);
    // The versions from before the transaction that it ended.
    std::vector<const rt::Value*> ended;
    for (const rt::Value& relation : relations) {
      budget.spend();
      const int64_t xmax = int_at(relation, rel::kStamps.xmax);
      if (xmax != 0 && xid_in(own, xmax) && !xid_in(own, int_at(relation, rel::kStamps.xmin))) {
        ended.push_back(&relation);
      }
    }
    for (const rt::Value& relation : relations) {
      budget.spend();
      if (int_at(relation, rel::kStamps.xmin) < lowest) continue;
      if (!late_slot(relation, rel::kTempNamespace).is_null() || !created_by(own, relation)) continue;
      const rt::Value& oid = get(relation, rel::kOid);
      const rt::Value* before = nullptr;
      for (const rt::Value* e : ended) {
        if (rt::eq(get(*e, rel::kOid), oid)) before = e;
      }
      if (before && keeps_rows_of(relation, *before)) continue;
      mark.items().push_back(rt::Value::list({name, oid}));
      carried.push_back(int_of(oid));
    }
    for (const rt::Value* e : ended) {
      const rt::Value& oid = get(*e, rel::kOid);
      bool successor = false;
      for (const rt::Value& relation : relations) {
        budget.spend();
        if (rt::eq(get(relation, rel::kOid), oid) && created_by(own, relation)) successor = true;
      }
      if (!successor) carried.push_back(int_of(oid));
    }
    break;
  }
  return carried;
}

}  // namespace

rt::Value f_im_note_commit(const rt::Value& server, const rt::Value& session, size_t* versions) {
  const bool catalogue = bool_at(session, sess::kCatalogueChanged);
  // The rows of a table the record carries whole, or of one the
  // transaction dropped, are not noted one by one.
  const std::vector<int64_t> carried =
      catalogue ? note_created_relations(server, session) : std::vector<int64_t>();
  auto carried_whole = [&carried](const rt::Value& relation) {
    return !carried.empty() &&
           std::find(carried.begin(), carried.end(), int_of(get(relation, rel::kOid))) != carried.end();
  };
  const rt::ValueList& log = list_items(session, sess::kWriteLog);
  if (log.empty()) return server;
  // The rows this commit makes durable: an insert that it did not end
  // again, a deletion of a version that it did not make. Each row is
  // encoded once, past the rows already noted; the block's count and length
  // move only when every row is written, so a failure leaves them as they
  // were. The prefix is fitted for every version of the log first, so that
  // the rows of a bulk load are not moved after them (f_im_durable fits it
  // to the count in the end).
  const rt::ValueList& own = list_items(session, sess::kOwnXids);
  // The versions of a load share their xmin: its answer is kept.
  int64_t last_xmin = 0;
  bool last_own = false;
  auto chosen = [&](const rt::Value& version, bool inserted) {
    const rt::Value* stamps = record_slots(f_mv_row_stamps(version), row_stamps::kSize);
    int64_t xmin = int_of(stamps[row_stamps::kStamps.xmin]);
    if (xmin != last_xmin || xmin == 0) {
      last_xmin = xmin;
      last_own = xid_in(own, xmin);
    }
    bool own_min = last_own;
    int64_t xmax = int_of(stamps[row_stamps::kStamps.xmax]);
    bool own_max = xmax != 0 && xid_in(own, xmax);
    return inserted ? own_min && !own_max : own_max && !own_min;
  };
  rt::Budget budget = walk_budget();
  size_t most = 0;
  for (const rt::Value& entry : log) {
    budget.spend();
    most += entry_versions(entry).second;
  }
  if (versions) *versions = most;
  // A new block starts small enough for the allocator's quick sizes and
  // grows to twice its size whenever a row does not fit.
  constexpr size_t kFirstBlock = 1000, kSlack = 4096;
  rt::Value& slot = ref(server, server::kJournalRows);
  JournalRows* rows = journal_rows(slot);
  size_t written = 0;
  size_t count = 0;
  // The encoded name and OID of the relation of the last row, in place when
  // they fit (a database's name is short).
  char table_bytes[80];
  std::string_view table;
  std::string long_table;
  const rt::Value* table_database = nullptr;
  const rt::Value* table_relation = nullptr;
  for (const rt::Value& entry : log) {
    const rt::Value* e = record_slots(entry, writelog::kSize);
    const rt::Value& flag = e[writelog::kInserted];
    if (!flag.is_bool()) rt::fail("expected boolean");
    const bool inserted = flag.as_bool();
    // A temporary table's rows never reach the journal.
    if (!late_slot(e[writelog::kRelation], rel::kTempNamespace).is_null()) continue;
    if (carried_whole(e[writelog::kRelation])) continue;
    auto [versions, n] = entry_versions(entry);
    for (size_t i = 0; i < n; ++i) {
      budget.spend();
      const rt::Value* version = record_slots(versions[i], row::kSize);
      if (!chosen(versions[i], inserted)) continue;
      const rt::Value& database = e[writelog::kDatabase];
      const rt::Value& relation = e[writelog::kRelation];
      if (!table_database || !table_database->same(database) || !table_relation->same(relation)) {
        char* end = table_bytes + sizeof table_bytes;
        char* at = put_scalar_within(table_bytes, end, get(database, db::kName), 3);
        if (at) at = put_scalar_within(at, end, get(relation, rel::kOid), 3);
        if (at) {
          table = std::string_view(table_bytes, static_cast<size_t>(at - table_bytes));
        } else {
          long_table.clear();
          rt::encode_plain_to(long_table, get(database, db::kName), 3);
          rt::encode_plain_to(long_table, get(relation, rel::kOid), 3);
          table = long_table;
        }
        table_database = &database;
        table_relation = &relation;
      }
      if (count == 0) {
        size_t prefix = prefix_size(next_seq(server), (rows ? rows->count : 0) + most);
        if (!rows) {
          slot = rt::Value::host(new JournalRows());
          rows = journal_rows(slot);
        }
        if (!rows->block) {
          rows->reserve(std::max(kFirstBlock, rt::kBytesHeader + prefix + 256));
          rows->used = rt::kBytesHeader;
        }
        if (prefix > rows->prefix) rows->fit_prefix(prefix);
        written = rows->used;
      }
      JournalRow row{table, &version[row::kCtid], inserted ? &versions[i] : nullptr};
      char* end = row.write_within(rows->block + written, rows->block + rows->capacity);
      if (!end) {
        // A row past the room left: the block grows, then the row is written in its room.
        rows->reserve(written - rows->used + std::max(kSlack, row.size()));
        end = row.write_within(rows->block + written, rows->block + rows->capacity);
      }
      written = static_cast<size_t>(end - rows->block);
      ++count;
    }
  }
  if (count == 0) return server;
  rows->used = written;
  rows->count += count;
  return server;
}

namespace {
// The durable record of a journal record's bytes; its items move in.
rt::Value durable_journal(rt::Value bytes) {
  rt::Value made[] = {std::move(bytes), rt::Value::boolean(false)};
  return rt::list_moving(made, durable::kSize);
}

constexpr std::string_view kCatalogueKey = "\x69" "catalogue";

// The step's catalogue record: the noted rows as they are encoded, the
// catalogue with the rows of the `created` relations, and the sequences.
rt::Value catalogue_record(const rt::Value& server, const rt::Value& seq, JournalRows* rows, const rt::Value& created,
                           const rt::Value& states) {
  CarriedTables carried;
  for (const rt::Value& key : created.items()) {
    carried.tables.emplace_back(rt::r_text(get(key, carried_table::kDatabase)).text_view(),
                                int_of(get(key, carried_table::kRelation)));
  }
  std::sort(carried.tables.begin(), carried.tables.end());
  std::string out(4, '\0');
  out.push_back('\xA4');
  out += kSeqKey;
  rt::encode_plain_to(out, seq, 1);
  out += kRowsKey;
  const size_t count = rows ? rows->count : 0;
  char head[9];
  out.append(head, static_cast<size_t>(rt::put_plain_list_head(head, count) - head));
  if (count > 0) out.append(rows->rows(), rows->used - rt::kBytesHeader - rows->prefix);
  out += kCatalogueKey;
  if (!rows) {
    rt::Value& slot = ref(server, server::kJournalRows);
    slot = rt::Value::host(new JournalRows());
    rows = journal_rows(slot);
  }
  f_im_catalogue_to(out, server, carried, rows->tables);
  if (states.is_null()) {
    out += kNoSequencesTail;
  } else {
    rt::encode_plain_to(out, sequences_key(), 1);
    rt::encode_plain_to(out, states, 1);
  }
  const size_t length = out.size() - 4;
  if (length > 0xFFFFFFFFu) rt::fail("journal record too large");
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  if (rows) rows->clear();
  put(server, server::kCatalogueChange, rt::Value::boolean(false));
  // Copied into the byte string's block a stretch at a time: the record
  // holds every row of a table the step rewrote.
  std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(rt::kBytesHeader + out.size())),
                                                    &std::free);
  if (!block) throw std::bad_alloc();
  rt::Budget probes = rt::Budget::unbounded();
  rt::copy_probing(block.get() + rt::kBytesHeader, out.data(), out.size(), probes);
  const size_t bytes = out.size();
  std::string().swap(out);
  return durable_journal(rt::bytes_adopt(block.release(), bytes));
}

}  // namespace

rt::Value f_im_durable(const rt::Value& server) {
  const rt::Value& created = get(server, server::kCatalogueChange);
  JournalRows* rows = journal_rows(get(server, server::kJournalRows));
  const rt::ValueList& sequences = list_items(server, server::kTouchedSequences);
  // Most steps write nothing: no record.
  if ((!rows || rows->count == 0) && sequences.empty() && !created.is_list()) return rt::Value();
  // A temporary table's sequence is never noted.
  rt::ValueList touched;
  for (const rt::Value& entry : sequences) {
    if (late_slot(get(entry, touched_sequence::kSequence), seq::kTempNamespace).is_null()) touched.push_back(entry);
  }
  if ((!rows || rows->count == 0) && touched.empty() && !created.is_list()) return rt::Value();
  rt::Value seq = next_seq(server);
  put(server, server::kJournalSeq, seq);
  // The record's map is written as it is encoded, without building its
  // nodes; its keys stand in canonical order, the shorter encoding first.
  rt::Value states;
  size_t tail = kNoSequencesTail.size();
  if (!touched.empty()) {
    states = rt::Value::list();
    rt::Budget budget = walk_budget();
    for (const rt::Value& entry : touched) {
      budget.spend();
      const rt::Value& s = get(entry, touched_sequence::kSequence);
      states.items().push_back(rt::Value::list({get(get(entry, touched_sequence::kDatabase), db::kName),
                                                get(s, seq::kOid), get(s, seq::kLast),
                                                get(s, seq::kCalled), get(s, seq::kIncrement)}));
    }
    tail = rt::plain_size(sequences_key(), 1) + rt::plain_size(states, 1);
  }
  if (created.is_list()) {
    // The catalogue record writes the rows of each table the step made or
    // rewrote: millions, after an ALTER TABLE that rewrote a large one. The
    // step's statements have ended, so reads of other sessions may run in
    // pauses between them; they set this step's slots aside and touch none
    // of the lists the record is made of.
    rt::PauseOnlyProbe pauses;
    return catalogue_record(server, seq, rows, created, states);
  }
  JournalRows none;
  JournalRows& r = rows ? *rows : none;
  if (!r.block) {
    r.reserve(rt::kBytesHeader);
    r.used = rt::kBytesHeader;
  }
  r.fit_prefix(prefix_size(seq, r.count));
  write_prefix(r.block + rt::kBytesHeader, seq, r.count);
  r.reserve(tail);
  if (states.is_null()) {
    std::memcpy(r.block + r.used, kNoSequencesTail.data(), tail);
  } else {
    rt::encode_plain_at(rt::encode_plain_at(r.block + r.used, sequences_key(), 1), states, 1);
  }
  r.used += tail;
  const size_t length = r.used - rt::kBytesHeader - 4;
  if (length > 0xFFFFFFFFu) rt::fail("journal record too large");
  char* at = r.block + rt::kBytesHeader;
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
  size_t record = r.used - rt::kBytesHeader;
  if (rows && r.capacity <= JournalRows::kKeptBlock) {
    rt::Value bytes = rt::Value::bytes(std::string_view(r.block + rt::kBytesHeader, record));
    r.clear();
    return durable_journal(std::move(bytes));
  }
  // The block becomes the record's byte string.
  char* block = r.block;
  r.block = nullptr;
  r.capacity = 0;
  r.clear();
  return durable_journal(rt::bytes_adopt(block, record));
}

void f_im_start_step(const rt::Value& server) {
  rt::Value& slot = ref(server, server::kJournalRows);
  if (JournalRows* rows = journal_rows(slot)) {
    rows->clear();
  } else if (!rt::is_sole_open_list(slot)) {
    slot = rt::Value::list();
  } else if (!slot.items().empty()) {
    slot.items().clear();
  }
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
  rt::Value found =
      f_im_find_table(server, get(change, journal_change::kDatabase), get(change, journal_change::kRelation));
  if (found.is_null()) return server;
  if (!f_u_contains_table(touched, found)) touched.items().push_back(found);
  const rt::Value& relation = get(found, found_table::kRelation);
  const rt::Value& ctid = get(change, journal_change::kCtid);
  const rt::Value& values = get(change, journal_change::kValues);
  rt::ValueList& rows = list_items(relation, rel::kRows);
  if (values.is_null()) {
    rt::Budget budget = walk_budget();
    for (const rt::Value& v : rows) {
      budget.spend();
      if (rt::eq(get(v, row::kCtid), ctid) && int_of(f_mv_xmax(v)) == 0) {
        f_mv_end_row(v, num(xact::kFrozen), f_mv_cmax(v));
      }
    }
    return server;
  }
  rt::Value stamps = f_mv_new_row_stamps(get(relation, rel::kRows), num(xact::kFrozen), num(0));
  rows.push_back(f_mv_make_row(std::move(stamps), ctid, values));
  if (rt::compare_integers(ctid, get(relation, rel::kNextCtid)) >= 0) put(relation, rel::kNextCtid, rt::r_add(ctid, num(1)));
  return server;
}

rt::Value f_im_apply_sequence(const rt::Value& server, const rt::Value& state) {
  rt::Budget budget = walk_budget();
  for (const rt::Value& database : list_items(server, server::kDatabases)) {
    budget.spend();
    if (!rt::eq(get(database, db::kName), get(state, journal_sequence::kDatabase))) continue;
    for (const rt::Value& s : list_items(database, db::kSequences)) {
      budget.spend();
      if (!rt::eq(get(s, seq::kOid), get(state, journal_sequence::kOid))) continue;
      put(s, seq::kLast, get(state, journal_sequence::kLast));
      put(s, seq::kCalled, get(state, journal_sequence::kCalled));
      put(s, seq::kIncrement, get(state, journal_sequence::kIncrement));
    }
  }
  return server;
}

namespace {

// The records newer than the image applied, on the caller's budget.
rt::Value apply_records(const rt::Value& server, const rt::Value& journal, rt::Budget& budget) {
  std::string_view bytes = rt::r_bytes(journal).bytes_view();
  rt::Value touched = rt::Value::list();
  ReplayedEntries entries;
  size_t offset = 0;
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
    const rt::Value* catalogue = rt::node::map_find(record, "catalogue");
    rt::Value carried_keys;
    CarriedTables carried;
    if (catalogue) {
      carried_keys = f_im_restore_catalogue(server, f_im_expand_catalogue(server, *catalogue, entries), touched);
      for (const rt::Value& key : carried_keys.items()) {
        carried.tables.emplace_back(get(key, carried_table::kDatabase).text_view(),
                                    int_of(get(key, carried_table::kRelation)));
      }
      std::sort(carried.tables.begin(), carried.tables.end());
    }
    for (const rt::Value& change : rt::r_list(rows).items()) {
      budget.spend();
      // The rows of a table the record carries are in its catalogue already.
      if (!carried.tables.empty() && rt::r_list(change).items().size() == journal_change::kSize &&
          get(change, journal_change::kDatabase).is_text() &&
          carried.holds(get(change, journal_change::kDatabase), get(change, journal_change::kRelation))) {
        continue;
      }
      f_im_apply_row(server, change, touched);
    }
    for (const rt::Value& state : rt::r_list(sequences).items()) {
      budget.spend();
      f_im_apply_sequence(server, state);
    }
  }
  return touched;
}

}  // namespace

rt::Value f_im_replay_rows(const rt::Value& server, const rt::Value& journal) {
  rt::Budget budget = walk_budget();
  return apply_records(server, journal, budget);
}

rt::Value f_im_replay(const rt::Value& server, const rt::Value& journal) {
  rt::Budget budget = walk_budget();
  rt::Value touched = apply_records(server, journal, budget);
  for (const rt::Value& t : touched.items()) {
    budget.spend();
    f_dm_rebuild_indexes(get(t, found_table::kDatabase), get(t, found_table::kRelation));
  }
  return server;
}

}  // namespace pg_library
