// Catalogue lookups by name and OID, name states, and the sequence
// functions with their session memory.
#include <string>

#include "fixture.h"
#include "sql/types/generated/records.h"

namespace st {
namespace {

// Stamps go on the end in a fixed order: the session's write xid, its current command, then two
// zeros meaning the record has not been ended. The caller must therefore pass every other field,
// in slot order. Unlike the fixture's stamps(), this one records the real command number, so
// visibility within the creating transaction depends on when it is called.
Value stamped(std::initializer_list<Value> fields, const Value& c) {
  Value r = L(fields);
  r.items().push_back(f_mv_write_xid(c));
  r.items().push_back(get(get(c, ctx::kSession), sess::kCommand));
  r.items().push_back(I(0));
  r.items().push_back(I(0));
  return r;
}

// The returned value is the same record the database list holds, so a test can end the sequence
// later by writing to it. With the false flag after the start value, the first nextval hands out
// the start itself: start 5 and increment 3 give 5, 8, 11.
Value sequence(Engine& e, const Value& c, const char* name, int64_t start, int64_t increment) {
  Value s = stamped({f_mv_next_oid(e.db), T(name), I(start), B(false), I(increment)}, c);
  list_items(e.db, db::kSequences).push_back(s);
  return s;
}

// The caller picks the OID instead of drawing it from the database counter, because the tests look
// types up by OIDs computed from it.
Value type_record(Engine& e, const Value& c, int64_t oid, const char* name) {
  Value t = stamped({I(oid), T(name), T("c"), I(0), Value::list()}, c);
  list_items(e.db, db::kTypes).push_back(t);
  return t;
}

// Fills a blank constraint record slot by slot, leaving the slots it does not name blank. It is
// attached to nothing; the caller appends it to a table's constraint list.
Value index_record(const char* kind, const char* name, const Value& c) {
  Value r = blank_record(cons::kSize);
  put(r, cons::kKind, T(kind));
  put(r, cons::kName, T(name));
  put(r, cons::kStamps.xmin, f_mv_write_xid(c));
  put(r, cons::kStamps.cmin, get(get(c, ctx::kSession), sess::kCommand));
  put(r, cons::kStamps.xmax, I(0));
  put(r, cons::kStamps.cmax, I(0));
  return r;
}

TEST(Lookups, TablesByNameAndOid) {
  Engine e;
  Value a = e.connect(), b = e.connect();
  // These two draws also fix the table's OID below: e.table takes the next one, 16386, which the
  // text lookup further down spells out.
  EXPECT_EQ(int_of(f_mv_next_oid(e.db)), 16384);
  EXPECT_EQ(int_of(f_mv_next_oid(e.db)), 16385);
  Value ca = e.statement(a);
  Value t = e.table("t");
  // e.table stamps its record as frozen, so it has to be restamped with this transaction's xid for
  // the other session to see it as uncommitted.
  put(t, rel::kStamps.xmin, f_mv_write_xid(ca));
  // The table keeps command 0 as its creating command, so the session moves on to command 1 and
  // takes a new context before looking it up.
  e.next_command(a);
  ca = e.statement(a);
  EXPECT_TRUE(f_mv_find_table(ca, T("t")).same(t)) << "created by an earlier statement of the transaction";
  Value cb = e.statement(b);
  EXPECT_TRUE(f_mv_find_table(cb, T("t")).is_null());
  EXPECT_EQ(f_mv_relation_state(cb, T("t")).text_view(), "pending");
  // The OID lookup finds the table although the name lookup in the same context returned null, so
  // it does not wait for the creator to commit. It stops finding it once a drop has committed.
  EXPECT_TRUE(f_mv_table_by_oid(cb, get(t, rel::kOid)).same(t));
  EXPECT_TRUE(f_mv_table_by_oid(cb, T("16386")).is_null()) << "another kind matches nothing";
  e.commit(a);

  // Dropped by a committed transaction: gone, and its name free.
  ca = e.statement(a);
  put(t, rel::kStamps.xmax, f_mv_write_xid(ca));
  put(t, rel::kStamps.cmax, I(0));
  e.commit(a);
  cb = e.statement(b);
  EXPECT_TRUE(f_mv_find_table(cb, T("t")).is_null());
  EXPECT_EQ(f_mv_relation_state(cb, T("t")).text_view(), "dead");
  EXPECT_TRUE(f_mv_table_by_oid(cb, get(t, rel::kOid)).is_null());
}

TEST(Lookups, RelationNamespaceHoldsIndexesAndSequences) {
  Engine e;
  Value a = e.connect();
  Value t = e.table("t");
  Value c = e.statement(a);
  // All four records share one list, so the kind alone decides: p and i occupy a relation name,
  // while c and f read as dead, just like a name that exists nowhere.
  list_items(t, rel::kConstraints).push_back(index_record("p", "t_pkey", c));
  list_items(t, rel::kConstraints).push_back(index_record("i", "t_idx", c));
  list_items(t, rel::kConstraints).push_back(index_record("c", "t_check", c));
  list_items(t, rel::kConstraints).push_back(index_record("f", "t_fkey", c));
  sequence(e, c, "s", 1, 1);
  e.commit(a);
  c = e.statement(a);
  struct Case {
    const char* name;
    const char* state;
  } cases[] = {{"t_pkey", "live"}, {"t_idx", "live"}, {"t_check", "dead"}, {"t_fkey", "dead"}, {"s", "live"},
               {"nothing", "dead"}};
  for (const Case& k : cases) EXPECT_EQ(f_mv_relation_state(c, T(k.name)).text_view(), k.state) << k.name;
}

TEST(Lookups, TypesFunctionsAndExtensions) {
  Engine e;
  Value a = e.connect();
  Value c = e.statement(a);
  Value composite = type_record(e, c, 16384, "pair");
  int64_t range_oid = (int64_t{1} << 31) + 65536 + 23;  // first range over int4
  Value range = type_record(e, c, range_oid, "intr");
  list_items(e.db, db::kProcs).push_back(stamped({I(16390), T("f"), T("f"), Value::list(), I(23), B(false), Value::list(),
                                                  T("select 1"), Value(), T("v"), B(false), T("sql")}, c));
  list_items(e.db, db::kProcs).push_back(stamped({I(16391), T("g"), T("f"), Value::list(), I(23), B(false), Value::list(),
                                                  T("select 2"), Value(), T("v"), B(false), T("sql")}, c));
  list_items(e.db, db::kProcs).push_back(stamped({I(16392), T("f"), T("f"), Value::list(), I(25), B(false), Value::list(),
                                                  T("select 3"), Value(), T("v"), B(false), T("sql")}, c));
  e.commit(a);
  c = e.statement(a);
  // An OID 2^30 above a type's own leads back to the same record: 1073758208 finds the type with
  // OID 16384.
  EXPECT_TRUE(f_mv_type_by_oid(c, I(16384 + (int64_t{1} << 30))).same(composite));
  // Members lie 16384 apart, so four of them fill one block of 65536. Member 3 is 2147549207 +
  // 49152 = 2147598359 and still resolves to the range's single record.
  for (int64_t member = 0; member < 4; ++member) {
    EXPECT_TRUE(f_mv_type_by_oid(c, I(range_oid + member * 16384)).same(range)) << member;
  }
  EXPECT_TRUE(f_mv_find_type(c, T("pair")).same(composite));
  EXPECT_EQ(f_mv_type_state(c, T("pair")).text_view(), "live");
  // A null name means no filter and returns all three functions; "f" returns both of its overloads
  // in list order, so the last is 16392.
  Value procs_list = f_mv_procs(c, Value());
  EXPECT_EQ(procs_list.items().size(), 3u);
  Value fs = f_mv_procs(c, T("f"));
  ASSERT_EQ(fs.items().size(), 2u);
  EXPECT_EQ(int_at(fs.items().back(), proc::kOid), 16392);
  // The test adds no extension record, so plpgsql has to be present in a new database.
  Value plpgsql = f_mv_extension(c, T("plpgsql"));
  EXPECT_EQ(int_at(plpgsql, ext::kOid), 13579);
  EXPECT_EQ(get(plpgsql, ext::kVersion).text_view(), "1.0");
  EXPECT_TRUE(f_mv_extension(c, T("hstore")).is_null());
}

// lastval's answer adds the sequence's name to the [ok, value] pair.
constexpr size_t kLastvalName = rec::conversion::kSize;

// Folds either outcome into one string, so an expectation checks success and content together.
// When ok is false, the value slot holds an error record, shown as its sqlstate, a space and the
// message.
std::string seq_result(const Value& r) {
  const Value& value = rec::conversion::value(r);
  if (rt::truth(rec::conversion::ok(r))) return rt::integer_text(value);
  return std::string(rec::sql_error::sqlstate(value).text_view()) + " " +
         std::string(rec::sql_error::message(value).text_view());
}

TEST(Sequences, CountersAndSessionMemory) {
  Engine e;
  Value a = e.connect(), b = e.connect();
  Value c = e.statement(a);
  sequence(e, c, "s", 5, 3);
  sequence(e, c, "d", -1, -1);
  e.commit(a);
  c = e.statement(a);
  EXPECT_EQ(seq_result(f_mv_currval(c, T("s"))), "55000 currval of sequence \"s\" is not yet defined in this session");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "5");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "8");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "11");
  EXPECT_EQ(seq_result(f_mv_currval(c, T("s"))), "11");
  // Three draws leave one entry: a touched sequence is listed once per step, however often it is
  // used.
  EXPECT_EQ(list_items(e.server, server::kTouchedSequences).size(), 1u);
  e.rollback(a);  // not given back
  c = e.statement(a);
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "14");
  Value cb = e.statement(b);
  EXPECT_EQ(seq_result(f_mv_currval(cb, T("s"))), "55000 currval of sequence \"s\" is not yet defined in this session");
  // With false the next draw returns 100 itself; with true, 100 counts as used and the next draw
  // is 100 + 3 = 103.
  EXPECT_EQ(seq_result(f_mv_setval(c, T("s"), I(100), B(false))), "100");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "100");
  EXPECT_EQ(seq_result(f_mv_setval(c, T("s"), I(100), B(true))), "100");
  EXPECT_EQ(seq_result(f_mv_currval(c, T("s"))), "100");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "103");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("d"))), "-1");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("d"))), "-2");
  EXPECT_EQ(get(f_mv_lastval(c), kLastvalName).text_view(), "d");
  // Setting s must not redirect lastval, which still answers with d's last draw, -2.
  f_mv_setval(c, T("s"), I(50), B(true));
  EXPECT_EQ(rt::integer_text(rec::conversion::value(f_mv_lastval(c))), "-2");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("x"))), "42P01 relation \"x\" does not exist");
  EXPECT_EQ(seq_result(f_mv_setval(c, T("x"), I(1), B(true))), "42P01 relation \"x\" does not exist");
  EXPECT_EQ(seq_result(f_mv_lastval(cb)), "55000 lastval is not yet defined in this session");
  EXPECT_EQ(get(f_mv_lastval(cb), kLastvalName).text_view(), "");
}

TEST(Sequences, LastvalFailsOnceTheSequenceIsDropped) {
  Engine e;
  Value a = e.connect(), b = e.connect();
  Value c = e.statement(a);
  Value s = sequence(e, c, "b", 1, 1);
  e.commit(a);
  c = e.statement(a);
  f_mv_nextval(c, T("b"));
  Value cb = e.statement(b);
  // The drop commits in the other session while this one still remembers its draw. The new
  // statement context below then sees the sequence as gone, and lastval fails as if nothing had
  // been drawn.
  put(s, seq::kStamps.xmax, f_mv_write_xid(cb));
  e.commit(b);
  c = e.statement(a);
  EXPECT_EQ(seq_result(f_mv_lastval(c)), "55000 lastval is not yet defined in this session");
}

// A statement that waited and runs again draws the same sequence values.
TEST(Sequences, StatementUndoGivesBackTheStatementsValues) {
  Engine e;
  Value a = e.connect();
  Value c = e.statement(a);
  sequence(e, c, "s", 1, 1);
  e.commit(a);
  c = e.statement(a);
  // Draws 1 in an earlier command, which the undo must leave in place.
  f_mv_nextval(c, T("s"));
  e.next_command(a);
  c = e.statement(a);
  // The mark has to be taken before the draw, since it is what the undo returns to.
  Value m = f_mv_statement_mark(c);
  int64_t first = int_at(a, sess::kCommand);
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "2");
  f_mv_write_xid(c);
  f_mv_undo_statement(e.db, a, f_mv_write_xid(c), I(first), I(first), I(0), m);
  // Both the session's memory and the counter are back at 1, so 2 is drawn again. A plain
  // rollback, by contrast, keeps the counter where it was.
  EXPECT_EQ(seq_result(f_mv_currval(c, T("s"))), "1");
  EXPECT_EQ(seq_result(f_mv_nextval(c, T("s"))), "2");
}

}  // namespace
}  // namespace st
