// The storage under runtime values: lists with inline items, and the object
// pool across threads.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "value/runtime.h"

namespace {

using rt::Value;
using rt::ValueList;

Value N(int64_t n) { return Value::native(n); }

std::vector<int64_t> numbers(const ValueList& l) {
  std::vector<int64_t> out;
  for (const Value& v : l) out.push_back(v.as_native());
  return out;
}

// Every operation, on lists that are inline (up to three items) and on the
// heap, against std::vector as the model.
TEST(ValueList, BehavesLikeAVectorInlineAndOnTheHeap) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    ValueList list;
    std::vector<int64_t> model;
    for (int step = 0; step < 40; ++step) {
      int64_t n = rng() % 1000;
      size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
      switch (rng() % 8) {
        case 0:
        case 1:
          list.push_back(N(n));
          model.push_back(n);
          break;
        case 2:
          list.insert(list.begin() + at, N(n));
          model.insert(model.begin() + static_cast<long>(at), n);
          break;
        case 3:
          if (!model.empty()) {
            size_t k = rng() % model.size();
            list.erase(list.begin() + k);
            model.erase(model.begin() + static_cast<long>(k));
          }
          break;
        case 4:
          if (!model.empty()) {
            list.pop_back();
            model.pop_back();
          }
          break;
        case 5: {
          ValueList other{N(1), N(2), N(3), N(4)};
          list.insert(list.begin() + at, other.begin(), other.end());
          model.insert(model.begin() + static_cast<long>(at), {1, 2, 3, 4});
          break;
        }
        case 6: {
          ValueList moved(std::move(list));
          list = moved;  // copy back, then the moved-to list dies
          break;
        }
        case 7: {
          ValueList other{N(9)};
          list.swap(other);
          other.swap(list);
          break;
        }
      }
      ASSERT_EQ(numbers(list), model) << "round " << round << " step " << step;
    }
  }
}

TEST(ValueList, ItemsKeepTheirObjectsAcrossGrowthAndSwap) {
  Value text = Value::text("shared");
  ValueList small{text};
  ValueList big;
  for (int i = 0; i < 10; ++i) big.push_back(text);
  small.swap(big);
  EXPECT_EQ(small.size(), 10u);
  EXPECT_EQ(big.size(), 1u);
  EXPECT_TRUE(big[0].same(text));
  small.push_back(small[0]);  // an item of the list itself, while it grows
  EXPECT_TRUE(small.back().same(text));
  EXPECT_EQ(text.object()->refs, 13u);
  small.clear();
  big.clear();
  EXPECT_EQ(text.object()->refs, 1u);
}

// Values made on one thread and dropped on another, by threads that end
// while their blocks are still in use elsewhere.
TEST(ObjectPool, ValuesCrossThreadsAndOutliveTheirMakers) {
  std::vector<Value> made(8);
  std::vector<std::thread> makers;
  for (size_t t = 0; t < made.size(); ++t) {
    makers.emplace_back([&made, t] {
      ValueList items;
      for (int i = 0; i < 20000; ++i) {
        items.push_back(Value::list({Value::text("item " + std::to_string(i)), Value::native(i)}));
      }
      made[t] = Value::list(std::move(items));
    });
  }
  for (std::thread& m : makers) m.join();
  std::vector<std::thread> droppers;
  for (size_t t = 0; t < made.size(); ++t) {
    droppers.emplace_back([&made, t] {
      EXPECT_EQ(made[t].items().size(), 20000u);
      EXPECT_EQ(made[t].items()[19999].items()[0].text_view(), "item 19999");
      made[t] = Value();
      // Fresh values reuse the blocks just dropped.
      Value again = Value::list({Value::text("again"), Value::text(std::string(200, 'x'))});
      EXPECT_EQ(again.items()[1].text_view().size(), 200u);
    });
  }
  for (std::thread& d : droppers) d.join();
}

// Releasing a tree frees what only it holds and takes one reference from
// each object it shares: with values held outside the tree, values held
// twice inside it, and lists wide enough to spill the release walk's stack.
TEST(ObjectPool, ReleasingATreeKeepsWhatOthersHold) {
  Value leaf = Value::text("kept leaf");
  Value sub = Value::list({Value::text("kept list"), Value::bytes("\x01\x02"), Value::big_from_int64(7)});
  Value inner = Value::text("held twice inside");
  struct Case {
    const char* name;
    size_t width;  // lists under the root; beyond 64 the walk spills
  };
  const std::vector<Case> cases = {{"narrow", 2}, {"inline", 3}, {"wide", 200}, {"spilling", 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Value twice = Value::list({inner, Value::big_from_int64(-5)});
      ValueList items;
      for (size_t i = 0; i < c.width; ++i) {
        ValueList node{Value::text("own " + std::to_string(i)), Value::native(static_cast<int64_t>(i))};
        if (i % 3 == 0) node.push_back(leaf);
        if (i % 4 == 1) node.push_back(sub);
        if (i % 5 == 2) node.push_back(twice);
        if (i % 7 == 3) node.push_back(Value::list({Value::list({Value::bytes("deep")}), Value::other(1.5)}));
        items.push_back(Value::list(std::move(node)));
      }
      Value tree = Value::list({Value::list(std::move(items)), twice});
      twice = Value();
      EXPECT_GT(leaf.object()->refs, 1u);
      tree = Value();
    }
    EXPECT_EQ(leaf.object()->refs, 1u);
    EXPECT_EQ(sub.object()->refs, 1u);
    EXPECT_EQ(inner.object()->refs, 1u);
    EXPECT_EQ(leaf.text_view(), "kept leaf");
    ASSERT_EQ(sub.items().size(), 3u);
    EXPECT_EQ(sub.items()[0].object()->refs, 1u);
    EXPECT_EQ(sub.items()[1].bytes_view(), "\x01\x02");
    EXPECT_EQ(inner.text_view(), "held twice inside");
  }
}

TEST(ObjectPool, DeepSingleOwnerChainsAreFreedWithoutRecursion) {
  Value chain = Value::list();
  for (int i = 0; i < 1000000; ++i) chain = Value::list({chain});
  chain = Value();  // must not overflow the stack
  SUCCEED();
}

}  // namespace
