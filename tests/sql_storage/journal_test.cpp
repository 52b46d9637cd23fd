// Journal records: what a step makes durable, the exact record bytes, and
// replay up to a torn record.
#include <string>
#include <vector>

#include "fixture.h"
#include "value/cbor.h"
#include "value/node.h"

namespace st {
namespace {

// Puts a space before each byte except the first, so the bytes 00 29 become "00 29" with no space
// at either end. The loop variable is unsigned because a signed char from 0x80 up would shift to a
// negative index into the digit table.
std::string spaced_hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A table whose first row takes ctid 0, as the first table of a database.
Value first_table(Engine& e) {
  Value t = e.table("t");
  // The tests below write the expected ctids of this table as plain numbers counted from 0, so the
  // counter has to be set before the first insert.
  put(t, rel::kNextCtid, I(0));
  return t;
}

// Call this only for a step that left something durable, since f_im_durable gives null for an
// empty one. The bytes returned still carry the four-byte length in front, which callers drop with
// substr(4) before decoding.
Value record_bytes(const Value& durable) {
  EXPECT_TRUE(durable.is_list());
  EXPECT_FALSE(rt::truth(get(durable, durable::kFullImage)));
  return get(durable, durable::kJournal);
}

// The sequence starts at 1 with its flag false, so the first f_mv_nextval leaves the last value at
// 1 and sets the flag, and the second makes it 2. It is stamped with the transaction of `c`, so
// that transaction has to commit before later ones rely on the sequence.
Value sequence(Engine& e, const Value& c, int64_t oid) {
  Value s = L({I(oid), T("s"), I(1), B(false), I(1), f_mv_write_xid(c), I(0), I(0), I(0)});
  list_items(e.db, db::kSequences).push_back(s);
  return s;
}

TEST(Journal, OneInsertGivesTheKnownRecord) {
  Engine e;
  Value t = first_table(e);
  EXPECT_EQ(int_at(t, rel::kOid), 16384);
  Value a = e.connect();
  e.insert(e.statement(a), t, L({I(1), T("a")}));
  e.commit_noted(a);
  Value bytes = record_bytes(f_im_durable(e.server));
  // The first four bytes are the length of what follows, most significant byte first and not
  // counting themselves: 0x29 is 41, and 41 bytes come after them.
  EXPECT_EQ(spaced_hex(bytes.bytes_view()),
            "00 00 00 29 A3 63 73 65 71 01 64 72 6F 77 73 81 84 68 70 6F 73 74 67 72 65 73 19 40 00 00 82 01 61 61 69 "
            "73 65 71 75 65 6E 63 65 73 80");
  e.step();
  EXPECT_TRUE(f_im_durable(e.server).is_null()) << "an empty step yields nothing";
  e.insert(e.statement(a), t, L({I(2), T("b")}));
  e.commit_noted(a);
  Value second = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
  // The empty step in between used up no number, so this record is 2 and the numbering has no gap.
  EXPECT_EQ(int_of(f_im_value(f_im_get(second, T("seq")))), 2);

  // A committed catalogue change writes the catalogue into the step's
  // record beside the rows of the step's other commits, and numbers it as
  // any record.
  e.step();
  // Two sessions commit in the same step: b brings a row and no catalogue change, a brings the
  // catalogue flag and no row. One record has to carry both.
  Value b = e.connect();
  e.insert(e.statement(b), t, L({I(3), T("c")}));
  e.commit_noted(b);
  e.statement(a);
  put(a, sess::kCatalogueChanged, B(true));
  e.commit_noted(a);
  Value third = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
  EXPECT_EQ(int_of(f_im_value(f_im_get(third, T("seq")))), 3);
  // The row has ctid 2 because the two earlier inserts took 0 and 1. Only this step's row appears,
  // although the table holds three.
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(third, T("rows"))),
                             L({L({T("postgres"), I(16384), I(2), L({I(3), T("c")})})})));
  // map_find gives a null pointer for an absent key, so the assertion has to stop the test before
  // the pointer is dereferenced.
  const Value* catalogue = rt::node::map_find(third, "catalogue");
  ASSERT_NE(catalogue, nullptr);
  EXPECT_NE(rt::node::map_find(*catalogue, "databases"), nullptr);
  // The server's own counter holds the number of the last record made, which is where the next
  // record carries on.
  EXPECT_EQ(int_at(e.server, server::kJournalSeq), 3);
  e.step();
  EXPECT_TRUE(f_im_durable(e.server).is_null()) << "the next empty step yields nothing";
}

TEST(Journal, RowChangesFollowTheWriteLog) {
  Engine e;
  Value t = first_table(e);
  Value a = e.connect();
  // This row takes ctid 0. Its commit and the step that follows keep the insert out of the record
  // examined at the end, which shows only the row's deletion.
  Value old = e.insert(e.statement(a), t, L({I(1)}));
  e.commit(a);
  e.step();
  // UPDATE: the old version's deletion, then the new version.
  Value c = e.statement(a);
  e.end_version(c, t, old);
  e.insert(c, t, L({I(2)}));
  e.next_command(a);
  // Inserted and deleted again: nothing.
  c = e.statement(a);
  // This version takes ctid 2, yet neither its insert nor its deletion may reach the record,
  // because after the commit nothing is left of it.
  Value gone = e.insert(c, t, L({I(3)}));
  e.next_command(a);
  c = e.statement(a);
  e.end_version(c, t, gone);
  e.next_command(a);
  // A rolled-back savepoint contributes nothing.
  f_mv_savepoint(a, T("s"));
  e.insert(e.statement(a), t, L({I(4)}));
  f_mv_rollback_to(e.db, a, T("s"));
  e.commit_noted(a);
  Value record = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
  Value rows = f_im_value(f_im_get(record, T("rows")));
  // An entry is database name, table oid, ctid and values, and null in place of the values marks a
  // deletion. The order is that of the writes: ctid 0 goes first, then ctid 1 arrives with the
  // value 2.
  EXPECT_TRUE(rt::deep_equal(rows, L({L({T("postgres"), I(16384), I(0), Value()}),
                                      L({T("postgres"), I(16384), I(1), L({I(2)})})})));
}

// Each row names its own table when the writes of one commit move between
// tables and between deletions and inserts, as an UPDATE of several tables
// and an INSERT after them do.
TEST(Journal, RowsOfSeveralTablesNameTheirOwnTable) {
  Engine e;
  Value t = first_table(e);
  Value u = e.table("u");
  // The two oids are all that tells the tables apart in the record, as both lie in the database
  // "postgres".
  const int64_t t_oid = int_at(t, rel::kOid), u_oid = int_at(u, rel::kOid);
  Value a = e.connect();
  Value c = e.statement(a);
  Value t_old = e.insert(c, t, L({I(1)}));
  Value u_old = e.insert(c, u, L({I(2)}));
  e.commit(a);
  e.step();
  c = e.statement(a);
  // The writes go t, t, u, u and then t again, so the table changes twice: once from an insert to
  // a deletion, and once from an insert to another insert. A table carried over from the entry
  // before would show up at either point.
  e.end_version(c, t, t_old);
  e.insert(c, t, L({I(10)}));
  e.end_version(c, u, u_old);
  e.insert(c, u, L({I(20)}));
  e.insert(c, t, L({I(11)}));
  e.commit_noted(a);
  Value record = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
  Value rows = f_im_value(f_im_get(record, T("rows")));
  // Unlike t, u did not have its ctid counter set to 0, so its first ctid is read from the version
  // instead of being assumed.
  const int64_t u_first = int_at(u_old, row::kCtid);
  // The entries keep the order of the writes and are not grouped by table: the last insert into t,
  // with ctid 2, stays behind the entries of u.
  EXPECT_TRUE(rt::deep_equal(rows, L({L({T("postgres"), I(t_oid), I(0), Value()}),
                                      L({T("postgres"), I(t_oid), I(1), L({I(10)})}),
                                      L({T("postgres"), I(u_oid), I(u_first), Value()}),
                                      L({T("postgres"), I(u_oid), I(u_first + 1), L({I(20)})}),
                                      L({T("postgres"), I(t_oid), I(2), L({I(11)})})})));
}

// The record's rows are the bytes the general encoder writes for them, for
// every kind a row holds and for integers and texts at the lengths where
// their heads grow, ctids included.
TEST(Journal, RowsAreTheBytesTheEncoderWrites) {
  Engine e;
  Value t = first_table(e);
  const int64_t oid = int_at(t, rel::kOid);
  // The pairs lie on both sides of each growth of a CBOR head: 23 fits in the first byte, 24 needs
  // one more, 256 needs two, 65536 four and 4294967296 eight. The last entry is 2^53 - 1.
  const int64_t edges[] = {0, 23, 24, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, 9007199254740991LL};
  Value cells = L({Value(), B(true), B(false), T(""), T(std::string(23, 'a').c_str()), T(std::string(24, 'b').c_str()),
                   T(std::string(256, 'c').c_str()), T(std::string(65536, 'd').c_str()), T("\xC3\xA9t\xC3\xA9"),
                   Value::bytes(std::string("\0\1", 2)), I(int64_t(1) << 60), I(-(int64_t(1) << 60)),
                   L({I(1), L({T("x")})})});
  for (int64_t n : edges) {
    cells.items().push_back(I(n));
    // CBOR stores a negative integer as -1 minus its value, so -1 - n has a head of the same
    // length as n: -24 still fits in one byte and -25 takes two.
    cells.items().push_back(I(-1 - n));
  }
  Value a = e.connect();
  Value c = e.statement(a);
  Value expected = L({});
  size_t i = 0;
  for (const Value& cell : cells.items()) {
    // Ctids past the same edges: the next row takes the edge as its own.
    put(t, rel::kNextCtid, I(edges[i++ % std::size(edges)]));
    // The cell stands both first and last, so each kind is written once with a value after it and
    // once as the end of the row.
    Value values = L({cell, I(7), cell});
    Value v = e.insert(c, t, values);
    expected.items().push_back(L({T("postgres"), I(oid), get(v, row::kCtid), values}));
  }
  // One row whose own values nest further lists, beside the rows above that repeat a single cell.
  Value whole = L({I(1), L({I(2), L({B(true)})})});
  Value v = e.insert(c, t, whole);
  expected.items().push_back(L({T("postgres"), I(oid), get(v, row::kCtid), whole}));
  e.commit_noted(a);
  std::string rows;
  rt::encode_plain_to(rows, expected, 1);
  // The key "sequences" and its empty list close the record, so the row list is found by counting
  // back from the end, without parsing what comes before it.
  std::string tail;
  rt::encode_plain_to(tail, T("sequences"), 1);
  rt::encode_plain_to(tail, L({}), 1);
  Value record = record_bytes(f_im_durable(e.server));
  std::string_view bytes = record.bytes_view();
  // The sizes are unsigned, so on a record that is too short the subtraction in the next statement
  // would wrap round. The assertion stops the test first.
  ASSERT_GT(bytes.size(), rows.size() + tail.size());
  std::string_view written = bytes.substr(bytes.size() - tail.size() - rows.size(), rows.size());
  size_t at = 0;
  while (at < rows.size() && written[at] == rows[at]) ++at;
  // Comparing the position of the first difference, not the whole strings, keeps a failure
  // readable: these rows hold texts of 65536 bytes, and the message shows 16 from each side.
  EXPECT_EQ(at, rows.size()) << "first differing byte; from there the encoder writes "
                             << spaced_hex(std::string_view(rows).substr(at, 16)) << ", the journal "
                             << spaced_hex(written.substr(at, 16));
}

// Commits of one step form one record whose row list grows past the sizes
// at which its head takes a second and a third byte (24 and 256 rows).
TEST(Journal, CommitsOfOneStepFormOneRecord) {
  Engine e;
  Value t = first_table(e);
  Value a = e.connect();
  Value expected = L({});
  int64_t n = 0;
  // The running totals are 1, 23, 24, 324, 324 and 326. The third commit thus crosses 24 by a
  // single row, the fourth crosses 256 in the middle of a commit, and the fifth adds nothing.
  for (int64_t rows : {1, 22, 1, 300, 0, 2}) {
    Value c = e.statement(a);
    // `n` runs on across the commits and serves as both the row's id and its expected ctid, which
    // works because the table's ctids start at 0 and no insert is undone.
    for (int64_t i = 0; i < rows; ++i, ++n) {
      e.insert(c, t, L({I(n), T("r")}));
      expected.items().push_back(L({T("postgres"), I(16384), I(n), L({I(n), T("r")})}));
    }
    e.commit_noted(a);
  }
  Value bytes = record_bytes(f_im_durable(e.server));
  std::string_view b = bytes.bytes_view();
  ASSERT_GT(b.size(), 4u);
  uint64_t length = 0;
  // Reads the length with the most significant byte first. The cast keeps bytes from 0x80 up from
  // being added as negative numbers.
  for (size_t i = 0; i < 4; ++i) length = length * 256 + static_cast<unsigned char>(b[i]);
  EXPECT_EQ(length, b.size() - 4);
  Value record = rt::decode(b.substr(4));
  // All six commits share the number 1, since numbers go to records and not to commits.
  EXPECT_EQ(int_of(f_im_value(f_im_get(record, T("seq")))), 1);
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(record, T("rows"))), expected));
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(record, T("sequences"))), L({})));
  // Taking the record empties it: the second call finds nothing even though no new step was begun.
  EXPECT_TRUE(f_im_durable(e.server).is_null()) << "the rows went with the record";
}

// Rows larger than the room kept ahead of each, and a commit whose row
// cannot be encoded: it fails and leaves the record as the commits before
// it made it, and the next commit's rows follow those.
TEST(Journal, LargeRowsAndAFailedCommitKeepTheRecordWhole) {
  Engine e;
  Value t = first_table(e);
  Value a = e.connect();
  Value expected = L({});
  int64_t n = 0;
  // Commits one row for each size and adds the same rows to `expected`. `n` is the id and also the
  // ctid, so it has to match the table's counter at each call.
  auto commit_rows = [&](std::initializer_list<size_t> sizes) {
    Value c = e.statement(a);
    for (size_t size : sizes) {
      Value values = L({I(n), T(std::string(size, 'x').c_str())});
      e.insert(c, t, values);
      expected.items().push_back(L({T("postgres"), I(16384), I(n++), values}));
    }
    e.commit_noted(a);
  };
  commit_rows({3, 5000, 20000, 1});
  commit_rows({4000, 4100});
  Value c = e.statement(a);
  e.insert(c, t, L({I(n), T("fine")}));
  e.insert(c, t, L({I(n + 1), T(std::string(9000, 'y').c_str())}));
  // These three bytes would encode a surrogate, which UTF-8 does not allow. The row comes last so
  // that the two before it, one of them large, can already have been written when the encoder
  // fails.
  e.insert(c, t, L({I(n + 2), T("\xED\xA0\x80")}));
  // Noting the commit is called directly, so the transaction is still open after the failure and
  // can be rolled back below.
  EXPECT_THROW(f_im_note_commit(e.server, a), rt::ArgumentError);
  e.rollback(a);
  // A rollback does not give ctids back. The failed rows took 6, 7 and 8, so the next commit
  // starts at 9.
  n += 3;
  commit_rows({70000, 2});
  Value record = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(record, T("rows"))), expected));
}

// The block a step's rows are written in serves the next steps once its
// record is copied out, and a large record takes it along: each step's
// record holds its own rows and sequences alone, whatever came before.
TEST(Journal, EachStepsRecordHoldsItsOwnRowsAfterSmallAndLargeOnes) {
  struct Step {
    std::vector<size_t> texts;  // a row of each text length
    bool draws;                 // a sequence value drawn too
  };
  // Small, large, empty and sequence-only steps alternate, so leftovers of one step would show in
  // a following step of another shape. The large texts of 9000 and 100000 bytes are each followed
  // by a step with little or nothing to write.
  const Step steps[] = {{{3}, false},     {{9000, 2}, false}, {{}, true},   {{1, 2}, true},
                        {{100000}, true}, {{5}, false},       {{}, true},   {{4000, 10}, false},
                        {{7}, false}};
  Engine e;
  Value t = first_table(e);
  Value a = e.connect();
  Value c = e.statement(a);
  sequence(e, c, 16390);
  e.commit(a);
  // These three run on across the steps: the next ctid, the number of the last record and the last
  // value drawn. Only the record's contents start afresh with each step.
  int64_t ctid = 0, seq = 0, last = 0;
  for (const Step& step : steps) {
    e.step();
    c = e.statement(a);
    Value expected = L({});
    for (size_t size : step.texts) {
      Value values = L({T(std::string(size, 'x').c_str())});
      e.insert(c, t, values);
      expected.items().push_back(L({T("postgres"), I(16384), I(ctid++), values}));
    }
    if (step.draws) f_mv_nextval(c, T("s"));
    // Adds 1 when the step draws and 0 otherwise. Steps 3, 4, 5 and 7 draw, so they expect the
    // values 1, 2, 3 and 4.
    last += step.draws;
    e.commit_noted(a);
    Value record = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
    // `seq` is raised inside the check, so the messages below name the step by its record number,
    // counted from 1.
    EXPECT_EQ(int_of(f_im_value(f_im_get(record, T("seq")))), ++seq);
    EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(record, T("rows"))), expected)) << "step " << seq;
    Value sequences = step.draws ? L({L({T("postgres"), I(16390), I(last), B(true), I(1)})}) : L({});
    EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(record, T("sequences"))), sequences)) << "step " << seq;
    if (!step.draws) {
      EXPECT_TRUE(f_im_durable(e.server).is_null()) << "the rows went with the record";
    }
  }
}

TEST(Journal, SequencesAreWrittenEvenWhenTheTransactionRollsBack) {
  Engine e;
  Value a = e.connect();
  Value c = e.statement(a);
  sequence(e, c, 16390);
  e.commit(a);
  e.step();
  c = e.statement(a);
  f_mv_nextval(c, T("s"));
  f_mv_nextval(c, T("s"));
  e.rollback(a);
  // A record exists although nothing was committed in this step: drawing from a sequence is not
  // undone with its transaction, so a value once handed out has to survive.
  Value record = rt::decode(record_bytes(f_im_durable(e.server)).bytes_view().substr(4));
  // Two draws give one entry that holds the state reached, 2, and not one entry for each draw.
  EXPECT_TRUE(rt::deep_equal(f_im_value(f_im_get(record, T("sequences"))),
                             L({L({T("postgres"), I(16390), I(2), B(true), I(1)})})));
}

// Three records (seq 1 to 3) of inserts and a sequence change, written by
// one engine and replayed into a second.
struct Written {
  std::string journal;
  // ends[i] is the offset just past record i + 1, so a journal cut exactly there still holds that
  // record whole.
  std::vector<size_t> ends;
};

// The table and the sequence are set up before the first step, so the journal does not create them
// and the replaying engine has to bring its own. Record i inserts the row with ctid i - 1 and
// leaves the sequence at i, which lets tests work out the expected state from the number of
// records applied.
Written three_records() {
  Engine e;
  Value t = first_table(e);
  Value a = e.connect();
  Value c = e.statement(a);
  sequence(e, c, 16390);
  e.commit(a);
  Written w;
  for (int64_t i = 1; i <= 3; ++i) {
    e.step();
    c = e.statement(a);
    e.insert(c, t, L({I(i), T("x")}));
    f_mv_nextval(c, T("s"));
    e.commit_noted(a);
    w.journal += record_bytes(f_im_durable(e.server)).bytes_view();
    w.ends.push_back(w.journal.size());
  }
  return w;
}

struct Replayed {
  Engine e;
  Value t;
  Value s;
  Replayed() {
    // The table and the sequence carry the same oids as those of the writing engine, because a
    // record names them by oid. The table starts empty, so its rows after a replay all come from
    // the journal.
    t = first_table(e);
    Value a = e.connect();
    s = sequence(e, e.statement(a), 16390);
    // Stamp 2 is the one restored rows carry as well. It replaces the number of a's transaction,
    // so the rollback on the next line does not take the sequence with it.
    put(s, seq::kStamps.xmin, I(2));
    e.rollback(a);
  }
  size_t rows() { return list_items(t, rel::kRows).size(); }
};

TEST(Journal, ReplayStopsAtATornRecord) {
  Written w = three_records();
  // Tries each length from the empty journal to the full one, so a cut falls inside the length,
  // inside the body and exactly between records.
  for (size_t cut = 0; cut <= w.journal.size(); ++cut) {
    Replayed r;
    f_im_replay(r.e.server, Value::bytes(w.journal.substr(0, cut)));
    size_t complete = 0;
    while (complete < w.ends.size() && w.ends[complete] <= cut) ++complete;
    // A torn tail is dropped without an error and the records before it stay applied: a cut one
    // byte short of ends[0] gives 0 rows, and a cut at ends[0] gives 1.
    ASSERT_EQ(r.rows(), complete) << "cut at " << cut;
    EXPECT_EQ(int_at(r.e.server, server::kJournalSeq), static_cast<int64_t>(complete));
    // With no record applied the sequence still has its starting value 1, not 0, so the comparison
    // holds only from the first record on.
    if (complete > 0) {
      EXPECT_EQ(int_at(r.s, seq::kLast), static_cast<int64_t>(complete));
      // Replay moves the counter one past the highest ctid it restored, so after two records, with
      // ctids 0 and 1, it is 2. Otherwise a new row could take a ctid already in use.
      EXPECT_EQ(int_at(r.t, rel::kNextCtid), static_cast<int64_t>(complete));
    }
  }
}

TEST(Journal, ReplaySkipsRecordsTheImageHolds) {
  Written w = three_records();
  Replayed r;
  put(r.t, rel::kColumns, L({column("id", 23), column("note", 25)}));
  // The key covers column 0 and starts with an empty index and a filled bound slot, so the checks
  // below can tell that replay rebuilt the one and cleared the other.
  Value pkey = L({T("p"), T("t_pkey"), L({I(0)}), Value(), Value(), I(16400), I(16401), B(true), L({B(false)}), I(2),
                  I(0), I(0), I(0), f_bt_new(L({I(23)})), L({T("bound")}), Value()});
  list_items(r.t, rel::kConstraints).push_back(pkey);
  // Acts as if the image already held records 1 and 2. Applying them again would add their rows a
  // second time, so only record 3 may count.
  put(r.e.server, server::kJournalSeq, I(2));
  f_im_replay(r.e.server, Value::bytes(w.journal));
  ASSERT_EQ(r.rows(), 1u);
  // The touched table's index is built again over its rows.
  Value found = f_bt_range(get(pkey, cons::kIndex), L({I(3)}), I(1), B(true), L({I(3)}), I(1), B(true));
  ASSERT_EQ(found.items().size(), 1u);
  // The index has to hold the very version that is in the table's row list, not an equal copy.
  EXPECT_TRUE(found.items().front().same(list_items(r.t, rel::kRows)[0]));
  EXPECT_TRUE(get(pkey, cons::kBound).is_null());
  const Value& v = list_items(r.t, rel::kRows)[0];
  // The version gets the stamps 2, 0, 0, 0 instead of the writer's transaction number, and keeps
  // the ctid 2 that the record names.
  EXPECT_TRUE(rt::deep_equal(v, f_mv_make_row(L({I(2), I(0), I(0), I(0)}), I(2), L({I(3), T("x")}))));
  EXPECT_EQ(int_at(r.e.server, server::kJournalSeq), 3);
  // Restored rows are visible to every snapshot.
  Value b = r.e.connect();
  EXPECT_EQ(r.e.scan(r.e.statement(b), r.t), std::vector<int64_t>{3});
}

TEST(Journal, ReplayRebuildsEachTouchedTableOnce) {
  Engine e;
  Value other = f_mv_new_db(T("other"));
  list_items(e.server, server::kDatabases).push_back(other);
  Value t = first_table(e);
  // Takes the same oid as the table in "postgres" on purpose: a table is identified only by
  // database and oid together.
  Value u = L({I(16384), T("u"), L({}), L({}), L({}), I(2), I(0), I(0), I(0), I(0), I(0), Value(), Value(), Value(), Value()});
  list_items(other, db::kRelations).push_back(u);
  auto change = [](const char* db_name, int64_t ctid) {
    return L({T(db_name), I(16384), I(ctid), L({I(ctid)})});
  };
  // The table in "postgres" comes up again after the one in "other", so comparing with the
  // previous entry alone would list it twice. The last entry names a database that does not exist
  // and is passed over.
  Value rows = L({change("postgres", 0), change("other", 0), change("postgres", 1), change("missing", 0)});
  Value record = f_im_map(L({L({T("seq"), f_im_node(I(1))}), L({T("rows"), f_im_node(rows)}),
                             L({T("sequences"), f_im_node(L({}))})}));
  std::string body = rt::encode(record);
  std::string bytes = std::string(f_u_i32(I(static_cast<int64_t>(body.size()))).bytes_view()) + body;
  std::vector<std::pair<std::string, int64_t>> rebuilt;
  Value touched = f_im_replay_rows(e.server, Value::bytes(bytes));
  for (const Value& found : touched.items()) {
    rebuilt.emplace_back(std::string(get(get(found, found_table::kDatabase), db::kName).text_view()),
                         int_at(get(found, found_table::kRelation), rel::kOid));
  }
  // Each table is listed once, in the order of its first change, and this list tells which tables
  // need their indexes built again.
  EXPECT_EQ(rebuilt, (std::vector<std::pair<std::string, int64_t>>{{"postgres", 16384}, {"other", 16384}}));
  EXPECT_EQ(list_items(t, rel::kRows).size(), 2u);
  EXPECT_EQ(list_items(u, rel::kRows).size(), 1u);
}

TEST(Journal, MalformedRecordsFail) {
  // Puts the body's length in front, as the journal does, so the record counts as complete and its
  // contents are what fails.
  auto replay = [](const Value& record) {
    std::string body = rt::encode(record);
    std::string bytes = std::string(f_u_i32(I(static_cast<int64_t>(body.size()))).bytes_view()) + body;
    Engine e;
    f_im_replay(e.server, Value::bytes(bytes));
  };
  try {
    replay(f_im_map(L({L({T("seq"), f_im_node(I(1))}), L({T("rows"), f_im_node(L({}))})})));
    // Reached only when the replay did not throw.
    ADD_FAILURE();
  } catch (const rt::ArgumentError& err) {
    EXPECT_EQ(err.message(), "database image lacks sequences");
  }
  try {
    replay(f_im_map(L({L({T("seq"), f_im_node(I(1))}), L({T("rows"), f_im_node(I(3))}),
                       L({T("sequences"), f_im_node(L({}))})})));
    ADD_FAILURE();
  } catch (const rt::ArgumentError& err) {
    EXPECT_EQ(err.message(), "expected list");
  }
  Engine e;
  // The length promises one byte and that byte is there, so this is not a torn tail: 0xFF cannot
  // begin a CBOR value and the replay has to fail. The explicit size 5 keeps the zero bytes in the
  // string.
  EXPECT_THROW(f_im_replay(e.server, Value::bytes(std::string("\0\0\0\1\xff", 5))), rt::ProgramError);
}

namespace catalogue_record {

Value pair(const char* key, const Value& node) { return L({T(key), node}); }
Value column_node(const char* name) {
  return f_im_map(L({pair("name", f_im_node(T(name))), pair("type", f_im_node(I(23))), pair("typmod", f_im_node(I(-1))),
                     pair("not-null", f_im_node(B(false))), pair("default", f_im_node(Value())),
                     pair("dropped", f_im_node(B(false)))}));
}
// A record of one table "t" (OID 16384) of `columns` integer columns whose
// rows are kept; `roles` false leaves the catalogue's roles out.
std::string record(size_t columns, bool roles) {
  rt::ValueList names;
  for (size_t i = 0; i < columns; ++i) names.push_back(column_node(i == 0 ? "a" : "b"));
  // Null in place of a list under "rows" says that the table keeps the rows it has. The next ctid
  // of 5 differs from the table's own 0, so a test can see which of the two was taken.
  Value table = f_im_map(L({pair("oid", f_im_node(I(16384))), pair("name", f_im_node(T("t"))),
                            pair("next-ctid", f_im_node(I(5))), pair("columns", rt::node::seq(std::move(names))),
                            pair("constraints", f_im_node(L({}))), pair("rows", f_im_node(Value()))}));
  Value database = f_im_map(L({pair("name", f_im_node(T("postgres"))), pair("oid", f_im_node(I(5))),
                               pair("next-oid", f_im_node(I(16400))), pair("sequences", f_im_node(L({}))),
                               pair("tables", rt::node::seq({table}))}));
  // Without roles, "role-members" is left out as well, and the failure expected below names
  // "roles".
  Value catalogue = roles ? f_im_map(L({pair("databases", rt::node::seq({database})), pair("roles", f_im_node(L({}))),
                                        pair("role-members", f_im_node(L({})))}))
                          : f_im_map(L({pair("databases", rt::node::seq({database}))}));
  std::string body = rt::encode(f_im_map(L({pair("seq", f_im_node(I(1))), pair("rows", f_im_node(L({}))),
                                            pair("catalogue", catalogue), pair("sequences", f_im_node(L({})))})));
  return std::string(f_u_i32(I(static_cast<int64_t>(body.size()))).bytes_view()) + body;
}

// A table whose rows a catalogue record keeps takes the rows it had; rows
// that do not fit the record's columns, or a catalogue without its roles,
// refuse the journal.
TEST(Journal, ACatalogueRecordKeepsTheRowsOfItsTables) {
  struct Case {
    size_t columns;
    bool roles;
    const char* failure;  // null: the record applies
  } cases[] = {
      {2, true, nullptr},
      {1, true, "malformed database image: kept row width"},
      {2, false, "database image lacks roles"},
  };
  for (const Case& c : cases) {
    Engine e;
    Value t = first_table(e);
    // The row has two values, so it fits the record with two columns and is too wide for the one
    // with a single column.
    list_items(t, rel::kRows).push_back(f_mv_make_row(L({I(2), I(0), I(0), I(0)}), I(0), L({I(1), I(2)})));
    try {
      f_im_replay(e.server, Value::bytes(record(c.columns, c.roles)));
      // Reaching this line means the journal was accepted, which is right only for the case that
      // names no failure.
      EXPECT_EQ(c.failure, nullptr);
      Value found = f_im_find_table(e.server, T("postgres"), I(16384));
      ASSERT_TRUE(found.is_list());
      const Value& restored = get(found, found_table::kRelation);
      // The record replaces the relation with a new one and moves the rows over, so `t` is out of
      // date after the replay and the table has to be looked up again.
      EXPECT_FALSE(restored.same(t));
      EXPECT_EQ(list_items(restored, rel::kRows).size(), 1u);
      EXPECT_EQ(int_at(restored, rel::kNextCtid), 5);
      EXPECT_EQ(int_at(e.server, server::kJournalSeq), 1);
    } catch (const rt::ArgumentError& err) {
      // An unexpected failure stops here and shows its message, before the null pointer could be
      // compared as text.
      ASSERT_NE(c.failure, nullptr) << err.message();
      EXPECT_EQ(err.message(), c.failure);
    }
  }
}

}  // namespace catalogue_record
}  // namespace
}  // namespace st
