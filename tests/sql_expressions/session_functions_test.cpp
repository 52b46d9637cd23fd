// Functions whose answers depend on the session: settings that last for a
// transaction, entropy from the host, and the per-value budgets of arrays.
#include "sql/expressions/expressions.h"
#include "sql/roles/roles.h"
#include "sql/binder/generated/node_builders.h"
#include "tests/sql_executor/library_fixture.h"

namespace {

using ex::LibraryEngine;
using rt::Value;
using namespace pg_library;

// set_config(..., true) lasts until the transaction ends, whether the
// transaction is one statement or a block; the row-security pattern
// current_setting('app.tenant', true) reads NULL outside it.
TEST(SessionFunctions, LocalSettingsRevertAtTransactionEnd) {
  LibraryEngine e;
  // The harness prints NULL as ~. With true as its second argument current_setting answers NULL
  // for an unknown name, and without it the name is an error. Both checks must run before the
  // setting is first made below.
  EXPECT_EQ(e.rows("SELECT current_setting('app.tenant', true)"), "[[~]]");
  EXPECT_EQ(e.run("SELECT current_setting('app.tenant')"),
            "42704 unrecognized configuration parameter \"app.tenant\"");
  // The second column already sees the 7 set by the first. The next call is a transaction of its
  // own and finds the setting gone.
  EXPECT_EQ(e.rows("SELECT set_config('app.tenant', '7', true), current_setting('app.tenant')"), "[[7,7]]");
  EXPECT_EQ(e.rows("SELECT current_setting('app.tenant', true)"), "[[~]]");
  // A session-level 8 lies under the local 9, so the end of the statement restores 8 rather than
  // leaving the name unset.
  EXPECT_EQ(e.rows("SELECT set_config('app.tenant', '8', false)"), "[[8]]");
  EXPECT_EQ(e.rows("SELECT set_config('app.tenant', '9', true)"), "[[9]]");
  EXPECT_EQ(e.rows("SELECT current_setting('app.tenant')"), "[[8]]");
  EXPECT_EQ(e.rows("SELECT set_config('datestyle', 'German', true), current_setting('datestyle')"),
            "[[German,German]]");
  EXPECT_EQ(e.rows("SELECT current_setting('datestyle')"), "[[ISO, MDY]]");
}

TEST(SessionFunctions, RandomValuesNeedTheHostsEntropy) {
  // The byte string that ends each request is the host's entropy. Opening with 16 bytes still
  // yields a state to query, and the queries below pass 31 bytes, one short of what LibraryEngine
  // supplies, which counts as none.
  Value r = f_pg_library(Value::list({Value::text("open"), Value(), Value::text("postgres"), Value(), Value(),
                                      ex::clock(), Value::bytes(std::string(16, '\x07'))}));
  Value state = get(r, library_result::kState);
  auto run = [&](const char* sql) {
    Value q = f_pg_library(Value::list({Value::text("query"), state, Value::text(sql), Value::list(), ex::clock(),
                                        Value::bytes(std::string(31, '\x07'))}));
    const Value& error = get(get(q, library_result::kPayload), report::kError);
    return error.is_null() ? std::string("ok") : std::string(get(error, report_error::kMessage).text_view());
  };
  EXPECT_EQ(run("SELECT gen_random_uuid()"), "function gen_random_uuid() needs entropy, and this host supplies none");
  EXPECT_EQ(run("SELECT random()"), "function random() needs entropy, and this host supplies none");
  // Too little entropy fails only the functions that draw on it, not the statement as such.
  EXPECT_EQ(run("SELECT md5('x')"), "ok");

  LibraryEngine e;  // 32 bytes of entropy
  std::string two = e.rows("SELECT gen_random_uuid()::text, gen_random_uuid()::text");
  // The text is [[u1,u2]] with 36 characters to a UUID, so the first starts at 2, the comma is at
  // 38 and the second starts at 39.
  std::string first = two.substr(2, 36), second = two.substr(39, 36);
  EXPECT_NE(first, second);
  for (const std::string& u : {first, second}) {
    // Index 14 is the UUID's version digit, 4 for random ones. Index 19 starts with the variant
    // bits 10, which leaves 8, 9, a or b.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
  }
}

TEST(SessionFunctions, SequenceValuesAreTheSessionsOwn) {
  LibraryEngine e;
  Value s = st::blank_record(seq::kSize);
  put(s, seq::kOid, f_mv_next_oid(e.db));
  put(s, seq::kName, Value::text("s"));
  put(s, seq::kLast, Value::integer(1));
  // With the last value at 1 and not yet called, the first nextval returns 1 itself instead of 1 +
  // 1.
  put(s, seq::kCalled, Value::boolean(false));
  put(s, seq::kIncrement, Value::integer(1));
  for (size_t i : {seq::kStamps.cmin, seq::kStamps.xmax, seq::kStamps.cmax}) put(s, i, Value::integer(0));
  put(s, seq::kStamps.xmin, Value::integer(xact::kFrozen));
  list_items(e.db, db::kSequences).push_back(s);
  // Both errors need a session that has not called nextval, so these checks must stay ahead of the
  // first one.
  EXPECT_EQ(e.run("SELECT currval('s')"), "55000 currval of sequence \"s\" is not yet defined in this session");
  EXPECT_EQ(e.run("SELECT lastval()"), "55000 lastval is not yet defined in this session");
  EXPECT_EQ(e.rows("SELECT nextval('s'), nextval('s')"), "[[1,2]]");
  EXPECT_EQ(e.rows("SELECT currval('s'), lastval()"), "[[2,2]]");
  // setval marks 10 as already handed out, so nextval gives 11. With false as the third argument
  // 20 is still to be handed out, and nextval returns it.
  EXPECT_EQ(e.rows("SELECT setval('s', 10), nextval('s')"), "[[10,11]]");
  EXPECT_EQ(e.rows("SELECT setval('s', 20, false), nextval('s')"), "[[20,20]]");
  EXPECT_EQ(e.run("SELECT nextval('nope')"), "42P01 relation \"nope\" does not exist");
}

// The enum functions read only the argument's type, so NULL of the type
// still answers; labels come in sort order, not catalogue order.
TEST(SessionFunctions, EnumFunctionsAnswerFromTheType) {
  LibraryEngine e;
  Value fields = Value::list();
  int64_t order = 3;
  for (const char* label : {"happy", "sad", "ok"}) {
    // The sort position is set apart from the list position: happy gets 3, sad 1 and ok 2, so
    // sorting gives sad, ok, happy while the catalogue lists happy, sad, ok.
    fields.items().push_back(Value::list({Value::text(label), Value::integer(order == 3 ? 3 : order == 2 ? 1 : 2),
                                          Value::integer(0)}));
    --order;
  }
  Value t = st::blank_record(type::kSize);
  put(t, type::kOid, Value::integer(oid::kEnumBase));
  put(t, type::kName, Value::text("mood"));
  put(t, type::kKind, Value::text("e"));
  put(t, type::kFields, fields);
  for (size_t i : {type::kStamps.cmin, type::kStamps.xmax, type::kStamps.cmax}) put(t, i, Value::integer(0));
  put(t, type::kStamps.xmin, Value::integer(xact::kFrozen));
  list_items(e.db, db::kTypes).push_back(t);
  EXPECT_EQ(e.rows("SELECT enum_first(NULL::mood), enum_last(NULL::mood)"), "[[sad,happy]]");
  EXPECT_EQ(e.rows("SELECT enum_range(NULL::mood)"), "[[{sad,ok,happy}]]");
  // A NULL bound leaves that end of the range open.
  EXPECT_EQ(e.rows("SELECT enum_range(NULL::mood, NULL)"), "[[{sad,ok,happy}]]");
  EXPECT_EQ(e.run("SELECT enum_first(1)"), "42883 function enum_first(integer) does not exist");
}

// An array value is three lists: lengths, lower bounds and elements. {1,2} becomes [[2], [1], [1,
// 2]], with one length and one bound because it has one dimension.
Value int_array(std::initializer_list<int64_t> items, int64_t lower = 1) {
  rt::ValueList values;
  for (int64_t i : items) values.push_back(Value::integer(i));
  return Value::list({Value::list({Value::integer(int64_t(values.size()))}), Value::list({Value::integer(lower)}),
                      Value::list(std::move(values))});
}

// a[i] = v grows a one-dimensional array with NULLs, but never past the
// element budget: the size is known before anything is allocated.
TEST(SessionFunctions, SubscriptedAssignmentGrowsWithinTheBudget) {
  LibraryEngine e;
  Value ctx = f_ro_context(e.state, list_items(e.state, server::kSessions).front());
  auto set = [&](const Value& array, int64_t at) {
    // The context is shared by the calls, so an error left from an earlier one would make a later
    // success look like a failure.
    put(ctx, ctx::kError, Value());
    Value target = bound::subscript_assignment::make(
        Value::list({bound::subscript_entry::make(f_ex_const(23, Value::integer(at)), Value(), Value::boolean(false))}),
        Value::boolean(false), Value::integer(23), Value::boolean(true));
    Value node = bound::subassign::make(Value::integer(1007), f_ex_const(1007, array), target,
                                        f_ex_const(23, Value::integer(9)));
    Value v = f_ex_eval(ctx, node, f_ex_env(Value::list(), Value(), Value()));
    if (f_ex_failed(ctx)) return std::string(get(get(ctx, ctx::kError), sql_error::kMessage).text_view());
    return std::string(f_ty_out(Value::integer(1007), v).text_view());
  };
  EXPECT_EQ(set(int_array({1, 2}), 4), "{1,2,NULL,9}");
  // The lower bound moves down to -1 and the length becomes 2 - (-1) + 1 = 4: the 9 at -1, a NULL
  // filling 0, then the old elements at 1 and 2.
  EXPECT_EQ(set(int_array({1, 2}), -1), "[-1:2]={9,NULL,1,2}");
  EXPECT_EQ(set(int_array({1, 2}), 2), "{1,9}");
  // A NULL array starts out with the assigned element alone, so its lower bound is the subscript
  // and not 1.
  EXPECT_EQ(set(Value(), 3), "[3:3]={9}");
  // The subscripts fit in an integer, but the spans they imply do not fit the budget: 2000000000
  // elements here, and 2000000002 when growing down from 1 in the next line.
  EXPECT_EQ(set(int_array({1}), 2000000000), "array size exceeds the maximum allowed (134217727)");
  EXPECT_EQ(set(int_array({1}), -2000000000), "array size exceeds the maximum allowed (134217727)");
}

}  // namespace
