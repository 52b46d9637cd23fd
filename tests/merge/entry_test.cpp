// The entry's commands, its argument checks in their order, inputs through
// the codec, the bounded deep copy and structural sameness.
#include <gtest/gtest.h>

#include "merge/merge.h"
#include "tests/merge/support.h"
#include "value/cbor.h"

namespace {

using namespace merge_test;
using document_merge::f_document_merge;

rt::Value call(std::initializer_list<rt::Value> request) { return f_document_merge(L(request)); }

TEST(MergeEntry, EncodeDecodeAndInputsThroughTheCodec) {
  rt::Value node = M({{"b", I(1)}, {"a", tx("x")}});
  rt::Value bytes = call({T("encode"), node});
  ASSERT_TRUE(bytes.is_bytes());
  // Decoding gives the canonical order: "a" before "b".
  EXPECT_EQ(call({T("decode"), bytes}), M({{"a", tx("x")}, {"b", I(1)}}));
  // A node out of canonical order is accepted as input and comes back ordered.
  rt::Value input = document_merge::f_dm_input(node);
  EXPECT_EQ(rec::input::node(input), M({{"a", tx("x")}, {"b", I(1)}}));
  EXPECT_EQ(rec::input::bytes(input), bytes);
  EXPECT_EQ(document_merge::f_dm_input(absent()), L({absent(), rt::Value()}));
  // Non-canonical bytes are refused by the decoder: a one-byte head spelled long.
  EXPECT_EQ(failure([] { document_merge::f_dm_input(rt::Value::bytes(std::string("\x18\x01", 2))); }), "nonminimal head");
  EXPECT_EQ(failure([] { document_merge::f_dm_input(T("x")); }), "index requires list or bytes");
}

TEST(MergeEntry, DisplayAndLookup) {
  rt::Value value = M({{"a", S({I(1), I(2)})}});
  rt::Value path = S({tx("a"), I(1)});
  EXPECT_EQ(call({T("display"), path}), T("\"a\"[1]"));
  EXPECT_EQ(call({T("lookup"), value, path}), L({T("found"), I(2)}));
  // Nothing there: the absent node itself, not wrapped.
  EXPECT_EQ(call({T("lookup"), value, S({tx("b")})}), absent());
  // The path is checked before the value is read.
  EXPECT_EQ(failure([] { call({T("lookup"), T("unreadable"), tx("a")}); }), "expected path");
  EXPECT_EQ(failure([] { call({T("display"), M({})}); }), "expected path");
  // The answer is a copy: changing it leaves the caller's value alone.
  rt::Value found = call({T("lookup"), value, S({tx("a")})});
  rt::r_put(rec::reply::value(found), N(0), T("changed"));
  EXPECT_EQ(value, M({{"a", S({I(1), I(2)})}}));
}

TEST(MergeEntry, CommandsAndRoundArgumentChecksInOrder) {
  rt::Value d = M({{"a", I(1)}});
  struct Case {
    rt::Value request;
    const char* failure;
  };
  const Case cases[] = {
      {L({N(3)}), "unknown merge command"},
      {L({L({T("merge")})}), "equality requires scalar operands"},
      {L({T("nothing")}), "unknown merge command"},
      {L({T("merge"), d, d, d, absent(), T("ours")}), "merge takes base, ours, theirs, policy, against and expect"},
      {L({T("merge"), d, d, d, absent(), T("ours"), rt::Value(), rt::Value()}),
       "merge takes base, ours, theirs, policy, against and expect"},
      {L({T("resolve"), d, d, d, absent(), absent(), S({}), T("ours")}),
       "resolve takes base, ours, theirs, policy, plan, choices, against and expect"},
      {L({T("resolve"), d, d, d, absent(), T("bad plan"), S({}), T("ours"), rt::Value()}),
       "index requires list or bytes"},
      {L({T("merge"), d, d, d, absent(), sym("ours"), rt::Value()}), "against must be text"},
      {L({T("merge"), d, d, d, absent(), T("mine"), rt::Value()}), "against names base, ours or theirs"},
      {L({T("merge"), absent(), d, d, absent(), T("base"), rt::Value()}),
       "cannot express a result against an absent base"},
      {L({T("merge"), absent(), absent(), d, absent(), T("ours"), rt::Value()}), "ours and theirs are required"},
      {L({T("merge"), d, d, T("x"), absent(), T("ours"), rt::Value()}), "index requires list or bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure([&] { f_document_merge(c.request); }), c.failure) << show(c.request);
}

TEST(MergeEntry, RunCopiesHostValuesBothWays) {
  rt::Value host = L({T("lookup"), M({{"a", I(7)}}), S({tx("a")})});
  rt::Value answer = document_merge::run(host);
  EXPECT_EQ(answer, L({T("found"), I(7)}));
}

TEST(MergeEntry, DeepCopyIsBoundedAndIndependent) {
  // 2,000,000 elements in all: one list of 1,999,999 nulls inside the top list.
  rt::ValueList many(1999999, rt::Value());
  rt::Value inner = rt::Value::list(std::move(many));
  rt::Value fits = L({inner});
  rt::Value copy = document_merge::f_value_copy(fits);
  EXPECT_FALSE(copy.items().front().same(inner));
  EXPECT_EQ(copy.items().front().items().size(), 1999999u);
  rt::r_append(inner, rt::Value());
  EXPECT_EQ(failure([&] { document_merge::f_value_copy(fits); }), "value copy budget exceeded");

  // Shared lists are copied twice; bytes are new.
  rt::Value shared = L({rt::Value::bytes("ab")});
  rt::Value twice = document_merge::f_value_copy(L({shared, shared}));
  EXPECT_FALSE(twice.items().front().same(twice.items().back()));
  EXPECT_EQ(twice, L({shared, shared}));

  // Deep nesting needs no call stack.
  rt::Value deep = L({});
  for (int i = 0; i < 200000; ++i) deep = L({deep});
  EXPECT_TRUE(document_merge::f_dp_same(document_merge::f_value_copy(deep), deep));
}

TEST(MergeEntry, StructuralSameness) {
  struct Case {
    rt::Value a, b;
    bool same;
  };
  const Case cases[] = {
      {T("x"), L({T("x")}), false},
      {N(1), rt::Value::boolean(true), false},
      {M({{"a", I(1)}, {"b", I(2)}}), rt::node::map({entry("b", I(2)), entry("a", I(1))}), false},
      {M({{"a", I(1)}}), M({{"a", I(1)}}), true},
      {rt::Value::integer(int64_t{1} << 60), rt::r_mul(N(int64_t{1} << 30), N(int64_t{1} << 30)), true},
      {rt::Value::bytes("a"), T("a"), false},
      {rt::Value(), rt::Value(), true},
      {L({N(1), N(2)}), L({N(1)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(document_merge::f_dp_same(c.a, c.b), c.same) << show(c.a) << " / " << show(c.b);
}

}  // namespace
