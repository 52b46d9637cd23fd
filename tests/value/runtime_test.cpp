// Runtime values: kinds, assertions, the host bridge, list operations,
// booleans, equality and integer ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/value/helpers.h"
#include "value/node.h"
#include "value/bigint.h"

namespace vt {
using namespace std::literals;
namespace {

Value big(std::string_view decimal) {
  rt::Mpz z;
  mpz_set_str(z, std::string(decimal).c_str(), 10);
  return rt::big_from_mpz(z);  // unnormalised on purpose: what a host may pass
}

// Nothing that points into a temporary's object can be taken from it: the
// object may die with the temporary, before a loop or a later statement
// reads what was taken. A named value's can.
template <typename V>
concept ItemsReadable = requires(V&& v) { static_cast<V&&>(v).items(); };
template <typename V>
concept InsideReadable = requires(V&& v) {
  static_cast<V&&>(v).object();
  static_cast<V&&>(v).big();
  static_cast<V&&>(v).text_object();
  static_cast<V&&>(v).host_object();
};
template <typename V>
concept NodeItemsReadable = requires(V&& v) {
  rt::node::seq_items(static_cast<V&&>(v));
  rt::node::map_pairs(static_cast<V&&>(v));
};
static_assert(!ItemsReadable<rt::Value> && !ItemsReadable<const rt::Value>);
static_assert(ItemsReadable<const rt::Value&> && ItemsReadable<rt::Value&>);
static_assert(!InsideReadable<rt::Value> && !InsideReadable<const rt::Value>);
static_assert(InsideReadable<const rt::Value&> && InsideReadable<rt::Value&>);
static_assert(!NodeItemsReadable<rt::Value> && !NodeItemsReadable<const rt::Value>);
static_assert(NodeItemsReadable<const rt::Value&> && NodeItemsReadable<rt::Value&>);

TEST(Kind, NamesEveryKind) {
  struct Case {
    Value v;
    const char* kind;
  } cases[] = {
      {Value(), "null"},          {Value::boolean(false), "bool"}, {I(3), "int"},
      {big("1180591620717411303424"), "int"}, {T("x"), "text"},   {Value::bytes("x"), "bytes"},
      {L({}), "list"},            {Value::other(1.5), "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::r_kind(c.v).text_view(), c.kind) << show(c.v);
}

TEST(Failures, AssertAndRequireTestInOrder) {
  EXPECT_EQ(argument_error([] { rt::r_assert(Value::boolean(true), I(1)); }), "expected text");
  EXPECT_EQ(argument_error([] { rt::r_assert(I(1), T("m")); }), "expected boolean");
  EXPECT_EQ(argument_error([] { rt::r_assert(Value::boolean(false), T("Recalculation did not validate")); }),
            "Recalculation did not validate");
  EXPECT_TRUE(rt::r_assert(Value::boolean(true), T("m")).is_null());

  EXPECT_EQ(argument_error([] { rt::r_require(Value::boolean(true), T("m"), T("7")); }), "expected integer");
  EXPECT_EQ(argument_error([] { rt::r_require(Value::boolean(true), T("m"), I(-1)); }),
            "negative diagnostic offset");
  EXPECT_EQ(argument_error([] { rt::r_require(I(0), T("m"), I(1)); }), "expected boolean");
  try {
    rt::r_require(Value::boolean(false), T("trailing data"), I(7));
    FAIL() << "no failure";
  } catch (const rt::ProgramError& e) {
    EXPECT_EQ(e.message(), "trailing data");
    EXPECT_TRUE(e.offset().is_big());
    EXPECT_EQ(e.toString(), "trailing data at offset 7");
  }
}

TEST(Safe, BoundsOfTheNativeRange) {
  EXPECT_TRUE(rt::r_safe(9007199254740991));
  EXPECT_TRUE(rt::r_safe(-9007199254740991));
  EXPECT_FALSE(rt::r_safe(9007199254740992));
  EXPECT_FALSE(rt::r_safe(-9007199254740992));
}

TEST(Bridge, ImportNormalisesEveryInteger) {
  struct Case {
    Value host;
    bool native;
    const char* text;
  } cases[] = {
      {big("5"), true, "5"},
      {big("9007199254740992"), false, "9007199254740992"},
      {big("-9007199254740991"), true, "-9007199254740991"},
      {Value::native(INT64_MAX), false, "9223372036854775807"},  // a native int64 outside the range
      {Value::native(-9007199254740992), false, "-9007199254740992"},
      {Value::native(42), true, "42"},
  };
  for (const auto& c : cases) {
    Value import_list = rt::r_import(L({c.host}));
    Value in = import_list.items().front();
    EXPECT_EQ(in.is_native(), c.native) << c.text;
    EXPECT_EQ(rt::integer_text(in), c.text);
  }
  Value top = rt::r_import(Value::native(INT64_MIN));
  EXPECT_TRUE(top.is_big());
  EXPECT_EQ(rt::integer_text(top), "-9223372036854775808");
}

TEST(Bridge, ExportWidensIntegersAndKeepsLeaves) {
  Value b = Value::bytes("\x00\xFF"sv);
  Value out = rt::r_export(L({I(0), big("9007199254740993"), b, T("t"), Value()}));
  EXPECT_TRUE(out.items().front().is_big());
  EXPECT_EQ(rt::integer_text(out.items().front()), "0");
  EXPECT_TRUE(rt::r_get(out, Value::native(1)).is_big());
  EXPECT_TRUE(rt::r_get(out, Value::native(2)).same(b));  // the same byte string, never a list
  EXPECT_TRUE(rt::r_export(b).same(b));
  EXPECT_TRUE(rt::r_import(b).same(b));
}

TEST(Bridge, CopiesEachListOnceKeepingSharingAndCycles) {
  Value a = L({I(1)});
  Value host = L({a, a});
  Value in = rt::r_import(host);
  ASSERT_EQ(in.items().size(), 2u);
  EXPECT_FALSE(in.items().front().same(a));
  EXPECT_TRUE(in.items().front().same(in.items().back()));
  rt::r_append(in.items().front(), I(2));
  EXPECT_EQ(show(in), "[[1, 2], [1, 2]]");
  EXPECT_EQ(show(host), "[[1], [1]]");

  Value cycle = L({I(7)});
  cycle.items().push_back(cycle);
  Value copy = rt::r_export(cycle);
  EXPECT_FALSE(copy.same(cycle));
  EXPECT_TRUE(copy.items().back().same(copy));
  cycle.items().pop_back();  // break both cycles so they are freed
  copy.items().pop_back();

  Value empty = L({});
  Value e = rt::r_import(empty);
  EXPECT_TRUE(e.is_list() && e.items().empty() && !e.same(empty));
}

// A host entry frees the cycles of its import and its answer once the call
// is over: the text inside the cycle is held by the host's list alone again.
// A list the library still holds from outside the graph keeps what it reaches.
Value kept_by_library;
Value keep_first(const Value& request) {
  kept_by_library = request.items().front();
  return request;
}
Value identity(const Value& request) { return request; }
Value refuse(const Value&) { throw rt::ArgumentError("refused"); }

TEST(Bridge, HostEntriesFreeTheCyclesOfTheirCopies) {
  auto holds = [](const Value& v) { return v.object()->refs; };
  for (Value (*call)(const Value&) : {identity, refuse}) {
    Value host = L({T("a text long enough to live on the heap")});
    host.items().push_back(host);
    Value answer;
    try {
      answer = rt::r_run(host, call);
    } catch (const rt::ArgumentError&) {
    }
    if (call == identity) {
      ASSERT_TRUE(answer.is_list());
      EXPECT_TRUE(answer.items().back().same(answer));  // the exported answer keeps its cycle
      EXPECT_EQ(answer.items().front().text_view(), "a text long enough to live on the heap");
      answer.items().pop_back();
      answer = Value();
    }
    EXPECT_EQ(holds(host.items().front()), 1u);
    host.items().pop_back();
  }

  Value inner = L({T("held by the library")});
  inner.items().push_back(inner);
  Value host = L({inner, inner});
  inner = Value();
  Value answer = rt::r_run(host, keep_first);
  ASSERT_TRUE(kept_by_library.is_list());
  EXPECT_TRUE(kept_by_library.items().back().same(kept_by_library));
  EXPECT_EQ(kept_by_library.items().front().text_view(), "held by the library");
  kept_by_library.items().pop_back();
  kept_by_library = Value();
  answer.items().front().items().pop_back();
  host.items().front().items().pop_back();
}

TEST(Bridge, DeepNestingNeedsNoRecursion) {
  Value root = L({});
  Value cur = root;
  for (int i = 0; i < 200000; ++i) {
    Value next = L({});
    cur.items().push_back(next);
    cur = next;
  }
  Value copy = rt::r_import(root);
  EXPECT_TRUE(rt::deep_equal(copy, root));
}

// Every heap object reachable from v, immortal ones left out.
std::vector<const void*> heap_objects(const Value& v) {
  std::vector<const void*> out;
  std::vector<Value> stack{v};
  while (!stack.empty()) {
    Value cur = stack.back();
    stack.pop_back();
    const bool heap = cur.is_text() || cur.is_bytes() || cur.is_big() || cur.is_list();
    if (!heap || rt::is_immortal(cur)) continue;
    out.push_back(cur.object());
    if (cur.is_list()) stack.insert(stack.end(), cur.items().begin(), cur.items().end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A message copy shares no object with its source, so the sender may keep
// using (and dropping) its values while another thread owns the copy. Run
// under ThreadSanitizer this also shows that no reference count is touched
// from two threads.
TEST(Bridge, MessageCopiesShareNothingAndCrossThreads) {
  Value word = T("shared text \xC3\xA9");
  Value lone = Value::text_utf16(u"a\xD800");
  Value big = rt::r_mul(Value::integer(int64_t{1} << 52), Value::integer(int64_t{1} << 52));
  Value inner = L({word, Value::bytes(std::string("\x00\x01", 2)), big});
  Value source = L({inner, inner, word, lone, rt::node::text("key"), I(5)});

  Value copy = rt::message_copy(source);
  EXPECT_TRUE(rt::deep_equal(copy, source));
  EXPECT_TRUE(copy.items().front().same(rt::r_get(copy, Value::native(1))));  // sharing kept once
  const Value copied_lone = rt::r_get(copy, Value::native(3));
  EXPECT_TRUE(rt::r_text(copied_lone).text_object().lone_surrogate);
  std::vector<const void*> mine = heap_objects(source), theirs = heap_objects(copy);
  std::vector<const void*> common;
  std::set_intersection(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(common));
  EXPECT_TRUE(common.empty()) << common.size() << " objects shared";

  const std::string expected = show(source);
  std::string seen;
  std::thread receiver([message = std::move(copy), &seen]() mutable {
    for (int i = 0; i < 2000; ++i) Value held = rt::r_get(message, Value::native(2));
    seen = show(message);
    message = Value();
  });
  for (int i = 0; i < 2000; ++i) Value held = word;  // the sender goes on using its texts
  source = Value();
  inner = Value();
  receiver.join();
  EXPECT_EQ(seen, expected);
}

// A moved message keeps what only it holds and copies what the sender still
// holds elsewhere, so the sender's remaining values share nothing with it;
// a list held twice inside the message stays one list, and a frozen list it
// keeps is opened, as a copy would be.
TEST(Bridge, MessageMovesKeepWhatOnlyTheyHold) {
  Value kept_text = T("only the message \xC3\xA9");
  Value held_text = T("the sender's too");
  Value held_list = L({T("inner"), I(1)});
  Value twice = L({I(2)});
  Value cycle = L({I(3)});
  cycle.items().push_back(cycle);  // held by the sender too, so copied
  Value frozen = L({T("frozen")});
  rt::freeze(frozen);
  Value source = L({L({kept_text, held_text}), held_list, twice, twice, cycle, frozen});
  const void* kept_row = source.items()[0].object();
  const void* kept_leaf = kept_text.object();
  const void* frozen_object = frozen.object();
  kept_text = Value();
  twice = Value();
  frozen = Value();
  // The cycle is left out of what is shown and walked.
  auto acyclic = [](const Value& v) {
    return L({v.items()[0], v.items()[1], v.items()[2], v.items()[3], v.items()[5]});
  };
  const std::string expected = show(acyclic(source));
  std::vector<const void*> sender_side = heap_objects(held_list);
  sender_side.push_back(held_text.object());
  std::sort(sender_side.begin(), sender_side.end());

  Value moved = rt::message_move(std::move(source));
  EXPECT_TRUE(source.is_null());
  EXPECT_EQ(show(acyclic(moved)), expected);
  EXPECT_EQ(moved.items()[0].object(), kept_row);
  EXPECT_EQ(moved.items()[0].items()[0].object(), kept_leaf);
  EXPECT_EQ(moved.items()[5].object(), frozen_object);
  EXPECT_TRUE(rt::is_sole_open_list(moved.items()[5]));
  EXPECT_TRUE(moved.items()[2].same(moved.items()[3]));
  const Value& moved_cycle = moved.items()[4];
  EXPECT_TRUE(moved_cycle.items().back().same(moved_cycle));
  EXPECT_FALSE(moved_cycle.same(cycle));
  std::vector<const void*> theirs, common;
  for (size_t i : {0, 1, 2, 5}) {
    std::vector<const void*> part = heap_objects(moved.items()[i]);
    theirs.insert(theirs.end(), part.begin(), part.end());
  }
  std::sort(theirs.begin(), theirs.end());
  std::set_intersection(sender_side.begin(), sender_side.end(), theirs.begin(), theirs.end(), std::back_inserter(common));
  EXPECT_TRUE(common.empty()) << common.size() << " objects shared";

  std::string seen;
  std::thread receiver([message = std::move(moved), &seen, acyclic]() mutable {
    seen = show(acyclic(message));
    message.items()[4].items().pop_back();
    message = Value();
  });
  for (int i = 0; i < 2000; ++i) Value held = held_text;  // the sender goes on using its values
  receiver.join();
  EXPECT_EQ(seen, expected);
  cycle.items().pop_back();
}

// The copies keep a list shared by two parents shared and a cycle a cycle,
// also when nothing outside the graph holds the shared list.
TEST(Bridge, CopiesKeepSharingAndCycles) {
  const std::function<Value(const Value&)> copies[] = {rt::r_import, rt::r_export, rt::message_copy};
  for (const auto& copy : copies) {
    Value source = L({L({I(1)}), I(2)});
    source.items().push_back(source.items().front());  // held by two slots only
    Value loop = L({I(3)});
    loop.items().push_back(loop);  // a cycle
    source.items().push_back(loop);
    loop = Value();

    Value copied = copy(source);
    ASSERT_EQ(copied.items().size(), 4u);
    EXPECT_TRUE(copied.items().front().same(rt::r_get(copied, Value::native(2))));
    EXPECT_FALSE(copied.items().front().same(source.items().front()));
    const Value& cycle = copied.items().back();
    EXPECT_TRUE(cycle.items().back().same(cycle));
    EXPECT_FALSE(cycle.same(source.items().back()));
    // Break the cycles so that the values are freed.
    source.items().back().items().pop_back();
    copied.items().back().items().pop_back();
  }
}

using Op = std::function<Value()>;

struct ErrorCase {
  const char* name;
  Op op;
  const char* message;
};

// Readers of a temporary return copies, so that a reference bound to what
// they read never dangles; readers of a named value read it in place.
TEST(Lists, ReadersOfATemporaryNeverDangle) {
  static_assert(std::is_same_v<decltype(rt::item_at(std::declval<const Value&>(), 0)), const Value&>);
  static_assert(std::is_same_v<decltype(rt::item_at(std::declval<Value>(), 0)), Value>);
  static_assert(std::is_same_v<decltype(rt::node::payload(std::declval<Value>())), Value>);
  // A const temporary too: it binds no reference reader.
  static_assert(std::is_same_v<decltype(rt::item_at(std::declval<const Value>(), 0)), Value>);
  static_assert(std::is_same_v<decltype(rt::r_list(std::declval<const Value>())), Value>);
  static_assert(std::is_same_v<decltype(rt::r_text(std::declval<const Value>())), Value>);
  static_assert(std::is_same_v<decltype(rt::node::pair_key(std::declval<const Value>())), Value>);
  const std::string long_text(40, 'x');
  const Value& first = rt::item_at(L({T(long_text)}), 0);
  EXPECT_EQ(first.text_view(), long_text);
}

TEST(Lists, RefuseWithTheirMessages) {
  Value xs = L({I(10), I(20)});
  Value b = Value::bytes("\x00\xFF"sv);
  const ErrorCase cases[] = {
      {"get past end", [&] { return rt::r_get(xs, I(2)); }, "index out of bounds"},
      {"get negative", [&] { return rt::r_get(xs, I(-1)); }, "index out of bounds"},
      {"get by text", [&] { return rt::r_get(xs, T("1")); }, "expected integer"},
      {"get of text", [&] { return rt::r_get(T("ab"), I(0)); }, "index requires list or bytes"},
      {"get by big index", [&] { return rt::r_get(xs, rt::r_shift_left(I(1), I(60))); }, "index out of bounds"},
      {"put into bytes", [&] { return rt::r_put(b, I(0), I(1)); }, "expected list"},
      {"length of text", [&] { return rt::r_length(T("ab")); }, "length requires list or bytes"},
      {"pop empty", [&] { return rt::r_pop(L({})); }, "pop empty list"},
      {"extend by bytes", [&] { return rt::r_extend(xs, b); }, "expected list"},
      {"slice reversed", [&] { return rt::r_slice(L({I(1), I(2), I(3)}), I(2), I(1)); }, "slice out of bounds"},
      {"slice past end", [&] { return rt::r_slice(L({I(1), I(2), I(3)}), I(2), I(4)); }, "index out of bounds"},
      {"slice order first", [&] { return rt::r_slice(L({I(1), I(2), I(3)}), I(5), I(4)); }, "slice out of bounds"},
      {"slice of text bound", [&] { return rt::r_slice(xs, I(0), T("1")); }, "expected integer"},
      {"and tests both", [&] { return rt::r_and(Value::boolean(false), I(7)); }, "expected boolean"},
      {"or tests both", [&] { return rt::r_or(Value::boolean(true), I(5)); }, "expected boolean"},
      {"not of zero", [&] { return rt::r_not(I(0)); }, "expected boolean"},
      {"eq of lists", [&] { return rt::r_eq(L({}), L({})); }, "equality requires scalar operands"},
      {"eq list and int", [&] { return rt::r_eq(L({I(1)}), I(1)); }, "equality requires scalar operands"},
      {"eq of other", [&] { return rt::r_eq(Value::other(1), Value::other(1)); }, "equality requires scalar operands"},
      {"lt of texts", [&] { return rt::r_lt(T("a"), T("b")); }, "expected integer"},
      {"index of bytes", [&] { return Value::native(rt::r_index(b, 3)); }, "expected integer"},
      {"index at length", [&] { return Value::native(rt::r_index(I(3), 3)); }, "index out of bounds"},
      {"index into nothing", [&] { return Value::native(rt::r_index(I(0), 0)); }, "index out of bounds"},
  };
  for (const auto& c : cases) EXPECT_EQ(argument_error(c.op), c.message) << c.name;
  EXPECT_EQ(show(xs), "[10, 20]");  // failures leave operands unchanged
}

// Immortal lists are shared constants (the parser hands out one empty list):
// an in-place change would reach every holder.
TEST(Lists, SharedConstantsRefuseInPlaceChanges) {
  static const Value made = [] {
    Value v = L({I(1)});
    rt::make_immortal(v);
    return v;
  }();
  const char* kShared = "shared constant list cannot change";
  // The process's empty list is one such constant, made before any code runs.
  for (const Value* constant : {&made, &rt::shared_empty_list()}) {
    const Value& shared = *constant;
    const std::string before = show(shared);
    const ErrorCase cases[] = {
        {"put", [&] { return rt::r_put(shared, I(0), I(2)); }, kShared},
        {"append", [&] { return rt::r_append(shared, I(2)); }, kShared},
        {"extend", [&] { return rt::r_extend(shared, L({I(2)})); }, kShared},
        {"pop", [&] { return rt::r_pop(shared); }, kShared},
    };
    for (const auto& c : cases) EXPECT_EQ(argument_error(c.op), c.message) << c.name;
    EXPECT_TRUE(rt::is_frozen(shared));
    {
      Value held = L({shared, shared});  // freeing a holder leaves the constant alone
    }
    EXPECT_EQ(show(shared), before);
  }
  EXPECT_EQ(show(made), "[1]");
  EXPECT_EQ(show(rt::shared_empty_list()), "[]");
}

// A frozen list (shared inside a parse or decode result) refuses the same
// changes, and so does every list below it; a copy of it may change.
TEST(Lists, FrozenListsRefuseInPlaceChanges) {
  Value inner = L({I(1)});
  Value outer = L({inner, I(2)});
  EXPECT_FALSE(rt::is_frozen(outer));
  rt::freeze(outer);
  EXPECT_TRUE(rt::is_frozen(outer));
  EXPECT_TRUE(rt::is_frozen(inner));
  const char* kFrozen = "shared list cannot change";
  const ErrorCase cases[] = {
      {"put", [&] { return rt::r_put(outer, I(0), I(2)); }, kFrozen},
      {"append", [&] { return rt::r_append(outer, I(2)); }, kFrozen},
      {"extend", [&] { return rt::r_extend(outer, L({I(2)})); }, kFrozen},
      {"pop", [&] { return rt::r_pop(outer); }, kFrozen},
      {"append below", [&] { return rt::r_append(inner, I(2)); }, kFrozen},
  };
  for (const auto& c : cases) EXPECT_EQ(argument_error(c.op), c.message) << c.name;
  EXPECT_EQ(show(outer), "[[1], 2]");
  Value copy = rt::r_import(outer);
  EXPECT_FALSE(rt::is_frozen(copy));
  rt::r_append(copy.items().front(), I(3));
  EXPECT_EQ(show(copy), "[[1, 3], 2]");
  EXPECT_EQ(show(outer), "[[1], 2]");
}

struct ResultCase {
  const char* name;
  Op op;
  const char* result;
};

TEST(Lists, ComputeTheirResults) {
  Value x = L({I(1), I(2)});
  Value b = Value::bytes("\x00\xFF"sv);
  Value big60 = rt::r_shift_left(I(1), I(60));
  const ResultCase cases[] = {
      {"get", [&] { return rt::r_get(L({I(10), I(20)}), I(1)); }, "20"},
      {"get byte", [&] { return rt::r_get(b, I(1)); }, "255"},
      {"length of bytes", [&] { return rt::r_length(b); }, "2"},
      {"inclusive index", [&] { return Value::native(rt::r_index(I(3), 3, true)); }, "3"},
      {"slice", [&] { return rt::r_slice(L({I(1), I(2), I(3)}), I(1), I(3)); }, "[2, 3]"},
      {"empty slice", [&] { return rt::r_slice(L({I(1), I(2), I(3)}), I(3), I(3)); }, "[]"},
      {"extend by itself", [&] { rt::r_extend(x, x); return x; }, "[1, 2, 1, 2]"},
      {"pop", [&] { Value p = L({I(1), I(2)}); Value last = rt::r_pop(p); return L({last, p}); }, "[2, [1]]"},
      {"reverse", [&] { Value r = L({I(1), I(2)}); return L({rt::r_reverse(r), r}); }, "[[2, 1], [1, 2]]"},
      {"eq ints", [&] { return rt::r_eq(I(1), I(1)); }, "true"},
      {"eq texts", [&] { return rt::r_eq(T("a"), T("a")); }, "true"},
      {"int is no text", [&] { return rt::r_eq(I(1), T("1")); }, "false"},
      {"null is not false", [&] { return rt::r_eq(Value(), Value::boolean(false)); }, "false"},
      {"true is not 1", [&] { return rt::r_eq(Value::boolean(true), I(1)); }, "false"},
      {"null is null", [&] { return rt::r_eq(Value(), Value()); }, "true"},
      {"equal bytes", [&] { return rt::r_eq(Value::bytes("\x01"), Value::bytes("\x01")); }, "true"},
      {"bytes of other length",
       [&] { return rt::r_eq(Value::bytes(std::string(1, '\0')), Value::bytes(std::string(2, '\0'))); }, "false"},
      {"big ints", [&] { return rt::r_eq(big60, rt::r_shift_left(I(1), I(60))); }, "true"},
      {"lt", [&] { return rt::r_lt(I(2), I(3)); }, "true"},
      {"big not below 3", [&] { return rt::r_lt(big60, I(3)); }, "false"},
      {"negative big below 3", [&] { return rt::r_lt(rt::negate(big60), I(3)); }, "true"},
      {"and", [&] { return rt::r_and(Value::boolean(true), Value::boolean(false)); }, "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.op()), c.result) << c.name;
}

}  // namespace
}  // namespace vt
