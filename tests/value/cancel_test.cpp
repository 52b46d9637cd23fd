#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tests/support/cancel.h"
#include "tests/support/failure.h"
#include "value/budget.h"
#include "value/buried.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/statement_cancel.h"

namespace {

using rt::Value;
using test_support::cancel_while_running;
using test_support::describe;
using test_support::Unwound;
namespace node = rt::node;

// A tree of 20,000 maps of a text and an integer under one sequence.
Value large_tree() {
  rt::ValueList rows;
  for (int i = 0; i < 20000; ++i) {
    rows.push_back(node::map({node::pair(node::text("name"), node::text("row " + std::to_string(i))),
                              node::pair(node::text("n"), node::integer(i))}));
  }
  return node::seq(std::move(rows));
}

TEST(Cancellation, LongValueOperationsUnwind) {
  const Value tree = large_tree();
  const Value bytes = rt::f_encode(tree);
  const Value decoded = rt::f_decode(bytes), twin = rt::f_decode(bytes);
  rt::ValueList words, octets, chunks;
  for (int i = 0; i < 50000; ++i) {
    words.push_back(Value::text("w"));
    octets.push_back(Value::native(i % 256));
    chunks.push_back(Value::bytes("ab"));
  }
  const Value piece_list = Value::list(std::move(chunks));
  const Value word_list = Value::list(std::move(words));
  const Value octet_list = Value::list(std::move(octets));
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"encode", [&] { rt::encode(tree); }},
      {"decode", [&] { rt::f_decode(bytes); }},
      {"deep equality", [&] { rt::deep_equal(decoded, twin); }},
      {"join", [&] { rt::r_text_join(word_list, Value::text(",")); }},
      {"octets", [&] { rt::r_octets(octet_list); }},
      {"flatten", [&] { rt::r_flatten(piece_list); }},
  };
  for (const Case& c : cases) {
    Unwound u = cancel_while_running(c.call);
    EXPECT_EQ(u, Unwound::Cancelled) << c.name << ": " << describe(u);
  }
}

// The bound fails with the budget's message, and a probe comes within one
// interval of steps however they are spent: one at a time or a chunk at once.
TEST(Budget, BoundAndProbeInterval) {
  rt::Budget bounded(3, "work budget exceeded");
  bounded.spend(3);
  EXPECT_EQ(test_support::failure([&] { bounded.spend(); }), "work budget exceeded");

  std::atomic<bool> flag{true};
  rt::set_cancellation_flag(&flag);
  auto cancelled = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const rt::Cancelled&) {
      return true;
    }
    return false;
  };
  rt::Budget single = rt::Budget::unbounded();
  EXPECT_FALSE(cancelled([&] {
    for (int i = 1; i < rt::Budget::kProbeInterval; ++i) single.spend();
  }));
  EXPECT_TRUE(cancelled([&] { single.spend(); }));
  rt::Budget chunked = rt::Budget::unbounded();
  EXPECT_TRUE(cancelled([&] { chunked.spend(rt::Budget::kProbeInterval); }));
  rt::set_cancellation_flag(nullptr);
}

// While pauses are held, a probe leaves a pause request for the next pause
// point (a lifted stretch serves it at once) and still unwinds for a cancel.
TEST(Budget, HeldPausesWaitForAPausePoint) {
  std::atomic<bool> flag{false};
  std::atomic<int> reason{0};
  int served = 0;
  struct Host {
    std::atomic<bool>* flag;
    std::atomic<int>* reason;
    int* served;
  } host{&flag, &reason, &served};
  rt::set_statement_cancellation(&flag, &reason);
  // As the server does: a cancel is not served, but in a pause-only stretch,
  // which it never unwinds, others still are, the flag left raised.
  rt::set_statement_pause(&flag, [](void* h) {
    auto* host = static_cast<Host*>(h);
    if (host->reason->load() != 0) {
      if (!rt::in_pause_only_stretch()) return false;
    } else {
      host->flag->store(false);
    }
    ++*host->served;
    return true;
  }, &host);
  rt::set_cancellation_flag(&flag);
  auto probe = [] {
    try {
      rt::cancellation_point();
    } catch (const rt::Cancelled&) {
      return false;
    }
    return true;
  };
  flag = true;
  EXPECT_TRUE(probe());
  EXPECT_EQ(served, 1);
  {
    rt::PauseHold hold;
    flag = true;
    EXPECT_TRUE(probe());
    EXPECT_EQ(served, 1);
    EXPECT_TRUE(flag.load());
    {
      rt::PauseLift lift;
      EXPECT_TRUE(probe());
      EXPECT_EQ(served, 2);
    }
    flag = true;
    EXPECT_TRUE(probe());
    {
      // A hold nested in the first serves nothing at its pause points.
      rt::PauseHold nested;
      rt::pause_point();
      rt::PauseLift lift;
      EXPECT_TRUE(probe());
      EXPECT_EQ(served, 2);
    }
    rt::pause_point();
    EXPECT_EQ(served, 3);
    rt::pause_point();
    EXPECT_EQ(served, 3);
    reason = int(rt::CancelReason::kUserRequest);
    flag = true;
    EXPECT_FALSE(probe());
    EXPECT_THROW(rt::pause_point(), rt::Cancelled);
  }
  // After a statement, a pause-only stretch serves pauses at its probes and
  // never unwinds for a cancel, with one pending too; another flag probed
  // inside it still does.
  rt::set_cancellation_flag(nullptr);
  reason = 0;
  {
    rt::PauseOnlyProbe pauses;
    flag = true;
    EXPECT_TRUE(probe());
    EXPECT_EQ(served, 4);
    reason = int(rt::CancelReason::kUserRequest);
    flag = true;
    EXPECT_TRUE(probe());
    EXPECT_TRUE(probe());
    EXPECT_EQ(served, 6);
    std::atomic<bool> other{true};
    rt::set_cancellation_flag(&other);
    EXPECT_FALSE(probe());
    rt::set_cancellation_flag(&flag);
  }
  EXPECT_EQ(rt::current_cancellation_flag(), nullptr);
  // Once a statement's cancel is served, the rest of the call is never
  // cancelled, but its pause-only stretches (an abort's) still pause; a
  // registration set aside and put back keeps the cancel served.
  {
    rt::StatementProbe statement;
    EXPECT_FALSE(probe());
    EXPECT_EQ(statement.serve(), rt::CancelReason::kUserRequest);
  }
  flag = true;
  EXPECT_TRUE(probe());
  const rt::StatementRegistration registration = rt::statement_registration();
  EXPECT_EQ(registration.flag, nullptr);
  std::atomic<bool> nested{false};
  rt::set_statement_cancellation(&nested, nullptr);
  rt::restore_statement_registration(registration);
  {
    rt::PauseOnlyProbe pauses;
    EXPECT_TRUE(probe());
    EXPECT_EQ(served, 7);
  }
  rt::set_statement_cancellation(nullptr, nullptr);
  {
    rt::PauseOnlyProbe pauses;
    EXPECT_EQ(rt::current_cancellation_flag(), nullptr);
  }
  rt::set_cancellation_flag(nullptr);
  rt::set_statement_pause(nullptr, nullptr, nullptr);
}

// Filling and growing long arrays probe a stretch at a time, and leave the
// items as a plain resize or growth would; short ones never probe.
TEST(Budget, LongFillsAndGrowthsProbeBetweenStretches) {
  std::atomic<bool> flag{true};
  int probes = 0;
  rt::set_statement_pause(&flag, [](void* n) { return ++*static_cast<int*>(n) > 0; }, &probes);
  rt::set_cancellation_flag(&flag);
  rt::Budget budget = rt::Budget::unbounded();
  std::vector<int64_t> cells{7};
  rt::grow_probing(cells, 200000, int64_t(-1), budget);
  EXPECT_EQ(probes, 4);  // a stretch is 65,536 items
  ASSERT_EQ(cells.size(), 200000u);
  EXPECT_EQ(cells[0], 7);
  EXPECT_EQ(std::count(cells.begin(), cells.end(), -1), 199999);

  rt::ValueList rows;
  for (int64_t i = 0; i < 100; ++i) rows.push_back(Value::integer(i));
  rows.reserve(rows.size());
  probes = 0;
  rt::make_room_probing(rows);
  EXPECT_EQ(probes, 0);
  while (rows.size() < rows.capacity() || rows.size() < 70000) rows.push_back(Value::text("row " + std::to_string(rows.size())));
  const size_t size = rows.size();
  rt::make_room_probing(rows);
  EXPECT_EQ(probes, int((size + 4095) / 4096));
  EXPECT_EQ(rows.size(), size);
  EXPECT_GE(rows.capacity(), 2 * size);
  EXPECT_EQ(rows[99].as_native(), 99);
  EXPECT_EQ(rows[size - 1].text_view(), "row " + std::to_string(size - 1));
  rt::set_cancellation_flag(nullptr);
  rt::set_statement_pause(nullptr, nullptr, nullptr);
}

// A long list whose last reference goes while an exception unwinds waits,
// with every item it holds, until free_buried frees it a stretch at a time;
// a short one, or one let go otherwise, is freed at once. A library entry
// frees what waits at its end unless the host does.
TEST(Budget, LongListsLetGoWhileUnwindingAreFreedLater) {
  const Value shared = Value::text(std::string(40, 's'));
  const uint32_t base = shared.object()->refs;
  auto refs = [&] { return shared.object()->refs - base; };
  auto long_list = [&](size_t n) {
    rt::ValueList items;
    for (size_t i = 0; i < n; ++i) {
      items.push_back(i % 2 ? shared : Value::list({Value::native(int64_t(i)), Value::text("row " + std::to_string(i))}));
    }
    return Value::list(std::move(items));
  };
  struct Keys {
    rt::ValueList flat;
    ~Keys() { rt::bury_on_unwind(flat); }
  };
  struct Thrown {};
  const size_t n = rt::kBuriedFrom;
  try {
    // Nested: the long list is the item of a short one.
    Value outer = Value::list({long_list(n), Value::native(1)});
    Keys keys;
    keys.flat.assign(n, shared);
    throw Thrown{};
  } catch (const Thrown&) {
  }
  ASSERT_TRUE(rt::buried_pending());
  EXPECT_EQ(refs(), n / 2 + n);
  EXPECT_TRUE(rt::free_buried(1000));  // the newest list's last 1,000 items, half of them shared
  EXPECT_EQ(refs(), n / 2 + n - 500);
  EXPECT_FALSE(rt::free_buried());
  EXPECT_EQ(refs(), 0u);
  {
    Value dropped = long_list(n);
    Keys keys;
    keys.flat.assign(n, shared);
  }
  try {
    Value dropped = long_list(rt::kBuriedFrom - 1);
    throw Thrown{};
  } catch (const Thrown&) {
  }
  EXPECT_FALSE(rt::buried_pending());
  EXPECT_EQ(refs(), 0u);
  for (bool host : {true, false}) {
    rt::set_host_frees_buried(host);
    {
      rt::BuriedFreedAtEnd entry;
      try {
        Value dropped = long_list(n);
        throw Thrown{};
      } catch (const Thrown&) {
      }
      EXPECT_TRUE(rt::buried_pending());
    }
    EXPECT_EQ(rt::buried_pending(), host);
  }
  EXPECT_FALSE(rt::free_buried());
  EXPECT_EQ(refs(), 0u);
  // bury holds a long list aside whatever the thread does, until it is
  // freed; a shorter one stays with its holders alone.
  rt::set_host_frees_buried(true);
  {
    Value held = long_list(n);
    rt::bury(held);
    rt::bury(long_list(n - 1));
  }
  EXPECT_EQ(refs(), n / 2);
  EXPECT_FALSE(rt::free_buried());
  EXPECT_EQ(refs(), 0u);
  rt::set_host_frees_buried(false);
}

}  // namespace
