#include <gtest/gtest.h>

#include "document/kernel/routes.h"
#include "document/kernel/state.h"
#include "document/records/generated/values.h"
#include "document/records/state.h"
#include "document/velmar.h"
#include "value/bigint.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;
using namespace velmar::records;

Value call(const Value& command, const Value& state, Value arguments) {
  return velmar::f_velmar(L({command, state, std::move(arguments)}));
}
Value call(const char* command, Value arguments) { return call(T(command), Value(), std::move(arguments)); }

TEST(Dispatcher, UnknownCommands) {
  struct Case {
    Value command;
    const char* message;
  } cases[] = {
      {T("no-such-command"), "Unknown application command"},
      {T("Open"), "Unknown application command"},
      {N(3), "Unknown application command"},
      {Value(), "Unknown application command"},
      {Value::boolean(true), "Unknown application command"},
      {L({T("open")}), "equality requires scalar operands"},
      {Value::bytes(std::string_view("open")), "equality requires scalar operands"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { call(c.command, Value(), L({})); }), c.message);
    EXPECT_EQ(failure([&] { call(c.command, L({N(1)}), L({N(2)})); }), c.message);
  }
  // All three slots are read before the command is looked at.
  EXPECT_EQ(failure([] { velmar::f_velmar(L({T("no-such-command"), Value()})); }), "index out of bounds");
  EXPECT_EQ(failure([] { velmar::f_velmar(L({T("observe")})); }), "index out of bounds");
}

TEST(Dispatcher, SyncDecision) {
  Value L1 = T("L1"), L2 = T("L2"), R1 = T("R1"), R2 = T("R2"), no = Value();
  Value f = Value::boolean(false), t = Value::boolean(true);
  struct Case {
    Value arguments;
    const char* decision;
  } cases[] = {
      {L({no, no, L1, R1, f}), "skip"},
      {L({no, R2, L1, R1, f}), "download"},
      {L({L2, no, no, no, f}), "upload"},
      {L({L2, no, L1, R1, f}), "unavailable"},
      {L({L2, R2, L1, R1, t}), "acknowledge"},
      {L({L1, R1, L1, R1, f}), "skip"},
      {L({L1, R2, L1, R1, f}), "download"},
      {L({L2, R1, L1, R1, f}), "upload"},
      {L({L2, R2, L1, R1, f}), "conflict"},
      {L({L2, R2, no, no, f}), "conflict"},
      {L({L2, R2, no, no, t}), "acknowledge"},
      // The flag is read only when both copies exist.
      {L({no, R2, L1, R1, N(1)}), "download"},
      {L({no, no}), "skip"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("sync-decision", c.arguments).text_view(), c.decision);
  EXPECT_EQ(failure([&] { call("sync-decision", L({L2, R2, L1, R1, N(1)})); }), "expected boolean");
  EXPECT_EQ(failure([&] { call("sync-decision", L({L2, R2, L1, R1})); }), "index out of bounds");
}

TEST(Dispatcher, CloudAccess) {
  struct Case {
    Value arguments;
    bool open, admin, flag;
  } cases[] = {
      {L({T("open"), T("admin"), Value::boolean(false)}), true, true, true},
      {L({T(""), T("user"), Value::boolean(true)}), false, false, false},
      {L({N(1), Value(), Value::boolean(false)}), false, false, true},
  };
  for (const Case& c : cases) {
    Value r = call("cloud-access", c.arguments);
    EXPECT_EQ(velmar::rec::cloud_access::open(r).as_bool(), c.open);
    EXPECT_EQ(velmar::rec::cloud_access::admin(r).as_bool(), c.admin);
    EXPECT_EQ(velmar::rec::cloud_access::not_a2(r).as_bool(), c.flag);
  }
  EXPECT_EQ(failure([] { call("cloud-access", L({T("open"), T("admin"), T("false")})); }), "expected boolean");
}

// A failed command leaves no trace: the caller's state is exactly as it was.
// Commands that read the document of their state fail as the runtime does
// on a state too short or of another kind, in every area.
TEST(Dispatcher, MalformedStatesFailAsRuntimeReads) {
  struct Case {
    Value state;
    const char* message;
  } states[] = {{L({}), "index out of bounds"}, {Value(), "index requires list or bytes"}};
  for (const Case& c : states) {
    for (const char* command : {"document", "doc-edit", "fields", "grid", "cell", "observe", "undo", "save"}) {
      EXPECT_EQ(failure([&] { call(T(command), c.state, L({T("x")})); }), c.message) << command;
    }
  }
}

TEST(Dispatcher, FailedCommandsLeaveTheStateUnchanged) {
  Value document = node::map({entry("s", node::map({entry("title", node::text("A"))}))});
  Value state = step::state(call("open", L({document, T("R0")})));
  state = velmar::f_vk_push(state, node::map({entry("s", node::map({}))}));
  Value saving = step::state(call(T("save"), state, L({})));
  Value snapshot = rt::r_import(saving);  // a deep copy
  struct Case {
    const char* command;
    Value arguments;
  } cases[] = {
      {"save", L({})},
      {"saved", L({N(99), T("R1")})},
      {"save-failed", L({N(99), T("x")})},
      {"saved", L({})},
      {"no-such-command", L({})},
  };
  for (const Case& c : cases) {
    EXPECT_NE(failure([&] { call(T(c.command), saving, c.arguments); }), "") << c.command;
    EXPECT_TRUE(rt::deep_equal(saving, snapshot)) << c.command;
  }
}

// Every command, given a state or arguments of the wrong shape, fails with
// an argument or program error (failure() lets anything else through, which
// fails the test) and leaves the request as it was.
TEST(Dispatcher, MalformedRequestsFailWithinTheContract) {
  const Value states[] = {Value(), L({}), L({T("x")}), L({L({}), N(1)}), T("state")};
  const Value arguments[] = {L({}), L({T("x")}), L({L({}), L({N(-1)}), Value()}), L({node::map({}), node::seq({})})};
  for (std::string_view command : velmar::command_names()) {
    for (const Value& state : states) {
      for (const Value& args : arguments) {
        Value request = L({T(command), state, args});
        Value before = rt::r_import(request);  // a deep copy
        failure([&] { velmar::f_velmar(request); });
        EXPECT_TRUE(rt::deep_equal(request, before)) << command;
      }
    }
  }
}

// The host entry copies every list once, keeps sharing, takes bytes as
// leaves and gives every integer back as a big integer.
TEST(HostEntry, RoundTripsHostValues) {
  Value picture = Value::bytes(std::string("\x89PNG", 4));
  Value document = node::map({entry("s", node::map({entry("picture", L({T("bytes"), picture}))}))});
  Value opened = velmar::run(L({T("open"), Value(), L({document, Value()})}));
  Value state = step::state(opened);
  EXPECT_TRUE(state::document(state).same(state::last_saved(state)));  // one document, shared, stays shared
  EXPECT_FALSE(state::document(state).same(document));                 // but a new list
  EXPECT_TRUE(state::revision(state).is_big());                        // revision 0 as a big integer
  // The document's only subject, its only entry, the ["bytes", picture] list.
  Value opened_document = state::document(state);
  const Value& subject = node::pair_value(node::map_pairs(opened_document).front());
  const Value& leaf = node::payload(node::pair_value(node::map_pairs(subject).front()));
  EXPECT_TRUE(leaf.same(picture));                          // bytes are never copied

  // The whole save protocol through the host entry: big revisions come back
  // in, are normalised, and match the pending save.
  Value saving = velmar::run(L({T("save"), state, L({})}));
  Value effects_list = step::effects(saving);
  Value effect = effects_list.items().front();
  ASSERT_TRUE(storage_write::revision(effect).is_big());
  Value saved = velmar::run(L({T("saved"), step::state(saving), L({storage_write::revision(effect), T("R1")})}));
  EXPECT_EQ(state::status(step::state(saved)), T("Saved locally"));
  EXPECT_EQ(state::stored_revision(step::state(saved)), T("R1"));

  // Big integers are normalised on the way in and compare by value.
  rt::Mpz big(int64_t{1} << 53);
  Value two53 = rt::big_from_mpz(big);
  EXPECT_EQ(velmar::run(L({T("sync-decision"), Value(), L({two53, two53, two53, two53, Value::boolean(false)})}))
                .text_view(),
            "skip");
  Value bytes_a = Value::bytes(std::string_view("ab")), bytes_b = Value::bytes(std::string_view("ab"));
  EXPECT_EQ(velmar::run(L({T("sync-decision"), Value(), L({bytes_a, bytes_a, bytes_b, bytes_b, Value::boolean(false)})}))
                .text_view(),
            "skip");

  // A request that contains itself is copied without looping, and the
  // runtime copy of its cycle is freed after the call.
  Value cyclic = L({T("open"), T("admin"), Value::boolean(false)});
  cyclic.items().push_back(cyclic);
  Value access = velmar::run(L({T("cloud-access"), Value(), cyclic}));
  EXPECT_TRUE(velmar::rec::cloud_access::open(access).as_bool());
  cyclic.items().pop_back();  // break the cycle so the test does not leak
  EXPECT_EQ(failure([] { velmar::run(L({T("no-such-command"), Value(), L({})})); }), "Unknown application command");
}

}  // namespace
