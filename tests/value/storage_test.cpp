// The storage under runtime values: lists with inline items, and the object
// pool across threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "value/cbor.h"
#include "value/list_moving.h"
#include "value/pool.h"
#include "value/runtime.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolOff = true;
#elif defined(__has_feature)
constexpr bool kPoolOff = __has_feature(address_sanitizer) || __has_feature(memory_sanitizer);
#else
constexpr bool kPoolOff = false;
#endif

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

// One item at a time, a list's storage passes through every size: inline,
// the pool's classes, then blocks of the system allocator that grow in
// place. Items and the counts of the objects they hold survive every move.
TEST(ValueList, ItemsSurviveGrowthThroughEveryStorageSize) {
  Value text = Value::text("held");
  ValueList list;
  for (int64_t i = 0; i < 5000; ++i) {
    list.push_back(i % 100 == 0 ? text : N(i));
    ASSERT_TRUE(list[0].same(text)) << i;
    ASSERT_TRUE(i % 100 == 0 ? list.back().same(text) : list.back().as_native() == i) << i;
  }
  EXPECT_EQ(text.object()->refs, 51u);
  for (int64_t i = 1; i < 5000; i += 37) {
    if (i % 100 != 0) {
      ASSERT_EQ(list[static_cast<size_t>(i)].as_native(), i);
    }
  }
  list.erase(list.begin(), list.begin() + 4900);
  EXPECT_EQ(list.size(), 100u);
  EXPECT_TRUE(list[0].same(text));  // item 4900
  EXPECT_EQ(list[99].as_native(), 4999);
  EXPECT_EQ(text.object()->refs, 2u);
  list.clear();
  EXPECT_EQ(text.object()->refs, 1u);
}

// A list made at its size keeps the items past the inline ones in its own
// block. Every way of taking them out (moving, swapping with lists of each
// storage, growing, assigning over them) keeps each item and its holds.
Value item_of(size_t i, const Value& text) { return i % 2 ? text : N(static_cast<int64_t>(i)); }
template <size_t... I>
Value made_at_size(const Value& text, std::index_sequence<I...>) {
  return Value::list({item_of(I, text)...});
}
template <size_t N>
Value made_at_size(const Value& text) {
  return made_at_size(text, std::make_index_sequence<N>());
}

// A list made from a standalone list of n items (kept apart past three),
// which a list of up to 63 takes into its own block.
template <size_t N>
Value made_from_items(const Value& text) {
  ValueList items;
  for (size_t i = 0; i < N; ++i) items.push_back(item_of(i, text));
  return Value::list(std::move(items));
}

// A list made by rt::list_moving from n handles, which it leaves null.
template <size_t N>
Value made_moving(const Value& text) {
  std::vector<Value> items;
  for (size_t i = 0; i < N; ++i) items.push_back(item_of(i, text));
  Value made = rt::list_moving(items.data(), N);
  for (const Value& v : items) EXPECT_TRUE(v.is_null()) << "a moved handle still holds its value";
  return made;
}

// A list made by rt::list_copying from n values, which keep theirs.
template <size_t N>
Value made_copying(const Value& text) {
  std::vector<Value> items;
  for (size_t i = 0; i < N; ++i) items.push_back(item_of(i, text));
  Value made = rt::list_copying(items.data(), N);
  for (size_t i = 0; i < N; ++i) EXPECT_TRUE(rt::eq(items[i], item_of(i, text))) << "a copied value was given up";
  return made;
}

// A list made by rt::list_of_nulls and filled slot by slot, as records are.
template <size_t N>
Value made_as_nulls(const Value& text) {
  Value made = rt::list_of_nulls(N);
  EXPECT_EQ(made.items().size(), N);
  for (size_t i = 0; i < N; ++i) {
    EXPECT_TRUE(made.items()[i].is_null());
    made.items()[i] = item_of(i, text);
  }
  return made;
}

TEST(ValueList, ListsMadeAtTheirSizeGiveUpTheirItemsIntact) {
  using Make = Value (*)(const Value&);
  const std::pair<size_t, Make> sizes[] = {
      {0, made_at_size<0>},       {3, made_at_size<3>},       {4, made_at_size<4>},       {5, made_at_size<5>},
      {17, made_at_size<17>},     {62, made_at_size<62>},     {63, made_at_size<63>},     {64, made_at_size<64>},
      {3, made_from_items<3>},    {4, made_from_items<4>},    {33, made_from_items<33>},  {63, made_from_items<63>},
      {64, made_from_items<64>},  {0, made_moving<0>},        {2, made_moving<2>},        {3, made_moving<3>},
      {4, made_moving<4>},        {63, made_moving<63>},      {64, made_moving<64>},      {100, made_moving<100>},
      {0, made_as_nulls<0>},      {2, made_as_nulls<2>},      {4, made_as_nulls<4>},      {19, made_as_nulls<19>},
      {63, made_as_nulls<63>},    {64, made_as_nulls<64>},    {0, made_copying<0>},       {2, made_copying<2>},
      {3, made_copying<3>},       {4, made_copying<4>},       {63, made_copying<63>},     {64, made_copying<64>},
      {100, made_copying<100>},
  };
  // Each step leaves the made items in `out`; `twin` is a second list made
  // at the same size.
  using Step = void (*)(Value& list, Value& twin, ValueList& out);
  const std::pair<const char*, Step> steps[] = {
      {"move assign", [](Value& list, Value&, ValueList& out) { out = std::move(list.items()); }},
      {"move construct",
       [](Value& list, Value&, ValueList& out) {
         ValueList moved(std::move(list.items()));
         out.swap(moved);
       }},
      {"swap with a standalone list", [](Value& list, Value&, ValueList& out) { out.swap(list.items()); }},
      {"swap from the standalone side", [](Value& list, Value&, ValueList& out) { list.items().swap(out); }},
      {"swap two made at their size",
       [](Value& list, Value& twin, ValueList& out) {
         if (!twin.items().empty()) twin.items().pop_back();
         std::swap(list.items(), twin.items());
         out = std::move(twin.items());
       }},
      {"grow, then copy",
       [](Value& list, Value&, ValueList& out) {
         list.items().push_back(Value::text("extra"));
         list.items().pop_back();
         out = list.items();
       }},
      {"copy, then assign over",
       [](Value& list, Value&, ValueList& out) {
         out = list.items();
         list.items() = ValueList{N(1), N(2), N(3), N(4), N(5), N(6), N(7)};
       }},
  };
  Value text = Value::text("held");
  for (const auto& [n, make] : sizes) {
    for (const auto& [name, step] : steps) {
      const std::string where = std::string(name) + ", " + std::to_string(n) + " items";
      Value list = make(text);
      Value twin = make(text);
      ValueList out;
      step(list, twin, out);
      ASSERT_EQ(out.size(), n) << where;
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(i % 2 ? out[i].same(text) : out[i].as_native() == static_cast<int64_t>(i)) << where << " " << i;
      }
      list = Value();
      twin = Value();
      EXPECT_EQ(text.object()->refs, 1 + n / 2) << where;
      out.clear();
      EXPECT_EQ(text.object()->refs, 1u) << where;
    }
  }
}

// A list of two that rt::list_moving makes ends after its items, beside
// other blocks. Whatever is done to it (growing, taking items out and
// filling it again, assigning or swapping longer lists in) stays within
// it: the lists made next to it keep their items.
TEST(ValueList, ShortListsStayWithinTheirBlocks) {
  Value text = Value::text("held");
  using Step = void (*)(ValueList& items, const Value& text);
  const std::pair<const char*, Step> steps[] = {
      {"grow", [](ValueList& l, const Value& t) { l.push_back(t); l.push_back(N(3)); }},
      {"take out, fill again",
       [](ValueList& l, const Value& t) {
         ValueList out = std::move(l);
         EXPECT_EQ(out.size(), 2u);
         l.push_back(t);
         l.push_back(N(1));
         l.push_back(t);
       }},
      {"grow, take out, fill again",
       [](ValueList& l, const Value& t) {
         l.push_back(t);
         ValueList out(std::move(l));
         EXPECT_EQ(out.size(), 3u);
         l.push_back(t);
         l.push_back(N(1));
         l.push_back(t);
       }},
      {"assign three over", [](ValueList& l, const Value& t) { l = ValueList{t, N(1), t}; }},
      {"assign many over, then one",
       [](ValueList& l, const Value& t) {
         l = ValueList{t, N(1), t, N(3), t, N(5), t};
         l = ValueList{t};
         l.push_back(N(1));
         l.push_back(t);
       }},
      {"swap three in",
       [](ValueList& l, const Value& t) {
         ValueList other{t, N(1), t};
         l.swap(other);
         EXPECT_EQ(other.size(), 2u);
         other.swap(l);
         l.swap(other);
       }},
      {"swap with another short list",
       [](ValueList& l, const Value& t) {
         Value pair[2] = {N(7), N(8)};
         Value twin = rt::list_moving(pair, 2);
         std::swap(l, twin.items());
         EXPECT_EQ(twin.items().size(), 2u);
         l = ValueList{t, N(1), t};
         twin.items().swap(l);
         twin.items().swap(l);
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    std::vector<Value> lists;
    for (int64_t i = 0; i < 64; ++i) {
      Value pair[2] = {text, N(i)};
      lists.push_back(rt::list_moving(pair, 2));
    }
    for (size_t i = 0; i < lists.size(); i += 2) step(lists[i].items(), text);
    for (size_t i = 0; i < lists.size(); ++i) {
      const ValueList& items = lists[i].items();
      if (i % 2) {
        ASSERT_EQ(items.size(), 2u) << i;
        EXPECT_TRUE(items[0].same(text)) << i;
        EXPECT_EQ(items[1].as_native(), static_cast<int64_t>(i)) << i;
      } else {
        ASSERT_GE(items.size(), 3u) << i;
        EXPECT_TRUE(items[0].same(text)) << i;
        EXPECT_TRUE(items[2].is_int() || items[2].same(text)) << i;
      }
    }
    lists.clear();
    EXPECT_EQ(text.object()->refs, 1u);
  }
}

// A byte string adopts a malloc block whole when it is large, and copies a
// short one into the pool; either way it holds the bytes after the header.
TEST(ByteString, AdoptedBlocksHoldTheirBytes) {
  for (size_t length : {size_t{0}, size_t{10}, rt::pool::kLargest, size_t{100000}}) {
    auto* block = static_cast<char*>(std::malloc(rt::kBytesHeader + length));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < length; ++i) block[rt::kBytesHeader + i] = static_cast<char>('a' + i % 26);
    Value b = rt::bytes_adopt(block, length);
    ASSERT_TRUE(b.is_bytes());
    ASSERT_EQ(b.bytes_view().size(), length);
    for (size_t i = 0; i < length; i += 997) EXPECT_EQ(b.bytes_view()[i], static_cast<char>('a' + i % 26)) << i;
  }
}

// Values made on one thread and dropped on another, by threads that end
// while their blocks are still in use elsewhere.
// A host object lives as long as its last handle, inside lists too; it
// has identity, and it never crosses to another thread.
TEST(HostObject, HasIdentityAndDiesWithItsLastHandle) {
  struct Counted final : rt::HostObject {
    int* alive;
    explicit Counted(int* a) : alive(a) { ++*alive; }
    ~Counted() override { --*alive; }
  };
  int alive = 0;
  {
    Value a = Value::host(new Counted(&alive));
    Value held = Value::list({Value::list({a}), a});
    Value other = Value::host(new Counted(&alive));
    EXPECT_EQ(alive, 2);
    EXPECT_TRUE(a.is_host());
    EXPECT_EQ(rt::kind_name(a), "other");
    EXPECT_TRUE(rt::deep_equal(Value::list({a}), Value::list({a})));
    EXPECT_FALSE(rt::deep_equal(Value::list({a}), Value::list({other})));
    EXPECT_THROW(rt::eq(a, a), rt::ArgumentError);
    EXPECT_THROW(rt::message_copy(held), rt::ArgumentError);
    a = Value();
    other = Value();
    EXPECT_EQ(alive, 1) << "the list still holds the first";
  }
  EXPECT_EQ(alive, 0);
}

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
      EXPECT_EQ(made[t].items().back().items().front().text_view(), "item 19999");
      made[t] = Value();
      // Fresh values reuse the blocks just dropped.
      Value again = Value::list({Value::text("again"), Value::text(std::string(200, 'x'))});
      EXPECT_EQ(again.items().back().text_view().size(), 200u);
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
    EXPECT_EQ(sub.items().front().object()->refs, 1u);
    EXPECT_EQ(rt::r_get(sub, Value::native(1)).bytes_view(), "\x01\x02");
    EXPECT_EQ(inner.text_view(), "held twice inside");
  }
}

// Walks remember the immortal objects they meet by address: immortal items
// are passed over walk after walk, and held objects beside them, at
// addresses of every remainder, still lose exactly the holds the walk drops.
TEST(ObjectPool, ReleasingPassesOverImmortalsAndKeepsHeldNeighbours) {
  std::vector<Value> immortals;
  for (int i = 0; i < 8; ++i) {
    immortals.push_back(Value::text("immortal " + std::to_string(i)));
    rt::make_immortal(immortals.back());
  }
  std::vector<Value> held;
  for (int i = 0; i < 2000; ++i) held.push_back(Value::text("held " + std::to_string(i)));
  for (int round = 0; round < 3; ++round) {
    Value tree = Value::list();
    for (size_t i = 0; i < held.size(); ++i) {
      Value pair[2] = {immortals[i % immortals.size()], held[i]};
      tree.items().push_back(rt::list_moving(pair, 2));
      tree.items().push_back(Value::list({held[i], immortals[(i + round) % immortals.size()], held[i]}));
    }
    tree = Value();
    for (const Value& h : held) ASSERT_EQ(h.object()->refs, 1u) << h.text_view();
    for (const Value& v : immortals) ASSERT_TRUE(rt::is_immortal(v));
  }
  EXPECT_EQ(immortals[3].text_view(), "immortal 3");
}

// A text of `length` bytes that names its maker, so that two live values
// sharing a block would show as a changed text.
std::string stamp(size_t maker, size_t serial, size_t length) {
  std::string s = std::to_string(maker) + ":" + std::to_string(serial) + ";";
  s.resize(std::max(length, s.size()), static_cast<char>('a' + serial % 26));
  return s;
}

// Blocks of every size class made, dropped and made again in random order,
// with the live ones checked: pages that fill, empty, and serve another
// class must never hand out a block that is still in use.
TEST(ObjectPool, ReusedBlocksNeverOverlapLiveOnes) {
  std::mt19937 rng(11);
  std::vector<std::pair<Value, std::string>> live;
  size_t serial = 0;
  auto check = [&] {
    for (const auto& [value, want] : live) ASSERT_EQ(value.text_view(), want);
  };
  for (int cycle = 0; cycle < 6; ++cycle) {
    // Each cycle favours other sizes, so that emptied pages change class.
    const size_t lo = cycle % 2 == 0 ? 0 : 120, hi = cycle % 2 == 0 ? 140 : 260;  // headers included: 16 to 256 bytes and above
    while (live.size() < 60000) {
      std::string want = stamp(0, serial, lo + rng() % (hi - lo));
      Value made = serial++ % 5 == 0 ? Value::list({Value::text(want)}) : Value::text(want);
      live.emplace_back(made.is_list() ? made.items().front() : made, want);
      if (rng() % 3 == 0) {  // drops along the way
        size_t k = rng() % live.size();
        live[k] = std::move(live.back());
        live.pop_back();
      }
    }
    check();
    // Most go, leaving pages with a few live blocks each.
    std::shuffle(live.begin(), live.end(), rng);
    live.resize(live.size() / (cycle < 3 ? 50 : 2000));
    check();
  }
}

// Raw blocks of every size up to past the largest class, filled to their
// last byte, freed in random order and made again, so that freed blocks
// come back for sizes of another class too: a block handed out for the
// wrong class, or twice, spoils a live block's bytes.
TEST(ObjectPool, BlocksOfEverySizeKeepTheirBytes) {
  std::mt19937 rng(3);
  struct Block {
    char* at;
    size_t bytes;
    char fill;
  };
  std::vector<Block> live;
  auto make = [&](size_t bytes) {
    auto* at = static_cast<char*>(rt::pool::allocate(bytes));
    const char fill = static_cast<char>(rng());
    std::memset(at, fill, bytes);
    live.push_back({at, bytes, fill});
  };
  auto intact = [](const Block& b) {
    for (size_t i = 0; i < b.bytes; ++i) {
      if (b.at[i] != b.fill) return false;
    }
    return true;
  };
  for (int round = 0; round < 4; ++round) {
    for (size_t bytes = 1; bytes <= rt::pool::kLargest + 32; ++bytes) make(bytes);
    std::shuffle(live.begin(), live.end(), rng);
    for (size_t k = live.size() / 2; k-- > 0;) {
      ASSERT_TRUE(intact(live.back())) << live.back().bytes << " bytes";
      rt::pool::release(live.back().at, live.back().bytes);
      live.pop_back();
    }
  }
  for (const Block& b : live) {
    ASSERT_TRUE(intact(b)) << b.bytes << " bytes";
    rt::pool::release(b.at, b.bytes);
  }
}

// Resident memory in bytes (Linux), or 0 where it cannot be read.
size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0, resident = 0;
  int read = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Pages emptied by one size of value serve another: cycles of ever smaller
// texts, each keeping a few, stay within the memory of the first cycle.
TEST(ObjectPool, EmptiedPagesServeOtherSizes) {
  if (kPoolOff) GTEST_SKIP() << "sanitizer builds use the global allocator";
  std::vector<Value> kept;
  size_t after_first = 0;
  for (size_t cycle = 0; cycle < 12; ++cycle) {
    std::vector<Value> made;
    const size_t length = 230 - 20 * cycle;  // a size class of its own each cycle
    for (size_t i = 0; i < 200000; ++i) made.push_back(Value::text(stamp(cycle, i, length)));
    for (size_t i = 0; i < made.size(); i += 5000) kept.push_back(made[i]);
    made.clear();
    made.shrink_to_fit();
    if (cycle == 0) after_first = resident_bytes();
  }
  if (after_first == 0) GTEST_SKIP() << "no resident memory figure here";
  EXPECT_LT(resident_bytes(), after_first + after_first / 4);
}

// Size classes lie 8 bytes apart, and a page's header takes only the
// bitmap words its class uses: texts of 40 bytes (56-byte objects with
// their headers) and lists of five items (96 bytes) fill more than 99.5%
// of a 64 KiB page, not the blocks of the next class up or the room of a
// header sized for the smallest blocks.
TEST(ObjectPool, ObjectsFillTheirPages) {
  if (kPoolOff) GTEST_SKIP() << "sanitizer builds use the global allocator";
  constexpr size_t kPage = 64 * 1024;
  struct Case {
    const char* what;
    size_t bytes;
    Value (*make)(size_t i);
  };
  const Case cases[] = {
      {"text of 40 bytes", 56, [](size_t i) { return Value::text(stamp(8, i, 40)); }},
      {"list of five", 96,
       [](size_t i) {
         const auto n = static_cast<int64_t>(i);
         return Value::list({Value::native(n), Value(), Value::native(-n), Value::boolean(true), Value::native(1)});
       }},
  };
  for (const Case& c : cases) {
    std::vector<Value> made;
    std::map<uintptr_t, size_t> per_page;
    for (size_t i = 0; i < 20000; ++i) {
      made.push_back(c.make(i));
      ++per_page[reinterpret_cast<uintptr_t>(made.back().object()) / kPage];
    }
    size_t most = 0;
    for (const auto& [page, n] : per_page) most = std::max(most, n);
    EXPECT_GT(static_cast<double>(most * c.bytes), 0.995 * kPage) << c.what << ": " << most << " in a page";
  }
}

// A trim gives what a large batch of values freed back to the system, but
// only past its threshold and only once; the pages it gave back serve new
// values again with their bytes intact.
TEST(ObjectPool, TrimGivesEmptiedPagesBackAndReusesThem) {
  if (kPoolOff) GTEST_SKIP() << "sanitizer builds use the global allocator";
  auto make = [](size_t maker) {
    std::vector<Value> made;
    for (size_t i = 0; i < 300000; ++i) made.push_back(Value::text(stamp(maker, i, 100)));
    return made;
  };
  rt::pool::trim(0);
  const size_t before = resident_bytes();
  if (before == 0) GTEST_SKIP() << "no resident memory figure here";
  std::vector<Value> made = make(1);
  const size_t full = resident_bytes();
  const size_t grown = full - before;
  ASSERT_GT(grown, size_t{30} << 20);
  made = std::vector<Value>();
  EXPECT_FALSE(rt::pool::trim(size_t{1} << 40)) << "below the threshold nothing is given back";
  EXPECT_GT(resident_bytes(), before + grown / 2);
  EXPECT_TRUE(rt::pool::trim(size_t{16} << 20));
  EXPECT_LT(resident_bytes(), full - grown / 2);
  EXPECT_FALSE(rt::pool::trim(size_t{16} << 20)) << "pages given back are not counted again";
  made = make(2);
  for (size_t i = 0; i < made.size(); i += 997) ASSERT_EQ(made[i].text_view(), stamp(2, i, 100));
  EXPECT_GT(resident_bytes(), before + grown / 2) << "the pages given back are the ones made again";
}

// A thread that holds its trims gives nothing back when asked, only once it
// runs the held trim, and then what the least request would have given.
TEST(ObjectPool, HeldTrimsGiveBackOnlyWhenRun) {
  if (kPoolOff) GTEST_SKIP() << "sanitizer builds use the global allocator";
  rt::pool::trim(0);
  const size_t before = resident_bytes();
  if (before == 0) GTEST_SKIP() << "no resident memory figure here";
  std::vector<Value> made;
  for (size_t i = 0; i < 300000; ++i) made.push_back(Value::text(stamp(3, i, 100)));
  const size_t grown = resident_bytes() - before;
  ASSERT_GT(grown, size_t{30} << 20);
  made = std::vector<Value>();
  rt::pool::hold_trims(true);
  EXPECT_FALSE(rt::pool::trim_held()) << "no trim was asked for";
  EXPECT_FALSE(rt::pool::trim(size_t{1} << 40));
  EXPECT_FALSE(rt::pool::trim(size_t{16} << 20));
  EXPECT_TRUE(rt::pool::trim_due());
  EXPECT_GT(resident_bytes(), before + grown / 2) << "a held trim gives nothing back";
  EXPECT_TRUE(rt::pool::trim_held()) << "the held trim runs with the least threshold asked for";
  EXPECT_FALSE(rt::pool::trim_due());
  EXPECT_LT(resident_bytes(), before + grown / 2);
  EXPECT_FALSE(rt::pool::trim_held());
  rt::pool::hold_trims(false);
  EXPECT_FALSE(rt::pool::trim(size_t{16} << 20)) << "pages given back are not counted again";
  for (size_t i = 0; i < 300000; ++i) made.push_back(Value::text(stamp(4, i, 100)));
  for (size_t i = 0; i < made.size(); i += 997) ASSERT_EQ(made[i].text_view(), stamp(4, i, 100));
}

// Large blocks stay mapped whatever was freed before: after a block of
// tens of megabytes is freed (which raises glibc's own mmap threshold to
// its size), a list grown item by item to megabytes and then dropped gives
// its pages back at once, rather than leaving its old places and itself
// resident in malloc's heap.
TEST(ObjectPool, LargeBlocksGiveTheirPagesBackWhenFreed) {
  if (kPoolOff) GTEST_SKIP() << "sanitizer builds use the global allocator";
  Value first = Value::text(stamp(7, 1, 40));  // the pool is set up
  constexpr size_t kBig = size_t{24} << 20;
  void* big = rt::pool::allocate(kBig);
  std::memset(big, 1, kBig);
  rt::pool::release(big, kBig);
  const size_t before = resident_bytes();
  if (before == 0) GTEST_SKIP() << "no resident memory figure here";
  {
    Value list = Value::list();
    for (int64_t i = 0; i < (int64_t{1} << 20); ++i) list.items().push_back(Value::native(i));
    ASSERT_GT(resident_bytes(), before + (size_t{12} << 20));
  }
  EXPECT_LT(resident_bytes(), before + (size_t{4} << 20));
}

// Runs of short-list blocks interleaved with ordinary blocks of the same
// size: each run ends with some blocks untaken, its lists are dropped in
// random order and made again, and no block is ever given twice. A run that
// ends returns what it did not give, so many short runs take no more memory
// than one.
TEST(ObjectPool, RunsGiveDistinctBlocksAndReturnTheRest) {
  std::mt19937 rng(5);
  std::vector<std::pair<Value, int64_t>> live;
  int64_t serial = 0;
  for (int round = 0; round < 3000; ++round) {
    rt::pool::Run shorts(rt::kShortListBytes);
    for (int k = static_cast<int>(rng() % 150); k > 0; --k) {
      ++serial;
      Value pair[2] = {N(serial), N(-serial)};
      Value made = rng() % 4 == 0 ? rt::list_moving(pair, 2) : rt::list_two(N(serial), N(-serial), shorts);
      live.emplace_back(std::move(made), serial);
    }
    if (live.size() > 20000) {
      std::shuffle(live.begin(), live.end(), rng);
      live.resize(live.size() / 4);
    }
  }
  for (const auto& [list, n] : live) {
    ASSERT_EQ(list.items().size(), 2u);
    ASSERT_EQ(list.items().front().as_native(), n);
    ASSERT_EQ(list.items().back().as_native(), -n);
  }
  if (kPoolOff) return;
  live.clear();
  const size_t before = resident_bytes();
  if (before == 0) GTEST_SKIP() << "no resident memory figure here";
  for (int round = 0; round < 200000; ++round) {
    rt::pool::Run shorts(rt::kShortListBytes);
    Value one = rt::list_two(N(round), N(round), shorts);
  }
  EXPECT_LT(resident_bytes(), before + (size_t{16} << 20));
}

// The emptied pages of a thread that has ended serve the threads that go
// on, without waiting for a new thread to take its heap.
TEST(ObjectPool, PagesOfEndedThreadsServeTheOthers) {
  if (kPoolOff) GTEST_SKIP() << "sanitizer builds use the global allocator";
  auto churn = [](size_t maker) {
    std::vector<Value> made;
    for (size_t i = 0; i < 300000; ++i) made.push_back(Value::text(stamp(maker, i, 100)));
    for (size_t i = 0; i < made.size(); i += 1000) ASSERT_EQ(made[i].text_view(), stamp(maker, i, 100));
  };
  Value own = Value::text(stamp(0, 0, 100));  // this thread has its own pages before the worker ends
  std::thread(churn, 1).join();
  const size_t after_worker = resident_bytes();
  if (after_worker == 0) GTEST_SKIP() << "no resident memory figure here";
  churn(2);
  EXPECT_LT(resident_bytes(), after_worker + after_worker / 8);
}

// Producers hand values to consumers that drop them (the blocks go back to
// their pages through the producer's thread), producers end while consumers
// still hold their values, and later threads take over the ended threads'
// pages.
TEST(ObjectPool, BlocksFreedOnOtherThreadsReturnToTheirPages) {
  struct Queue {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::pair<Value, std::string>> items;
    size_t producers_left = 0;
  } queue;
  constexpr size_t kProducers = 4, kConsumers = 3, kEach = 40000;
  queue.producers_left = kProducers;
  std::vector<std::thread> threads;
  for (size_t p = 0; p < kProducers; ++p) {
    threads.emplace_back([&queue, p] {
      std::vector<std::pair<Value, std::string>> own;
      for (size_t i = 0; i < kEach; ++i) {
        std::string want = stamp(p, i, i % 240);
        Value v = Value::text(want);
        if (i % 3 == 0) {
          own.emplace_back(v, want);  // kept here, freed locally below
        } else {
          std::lock_guard<std::mutex> guard(queue.lock);
          queue.items.emplace_back(std::move(v), std::move(want));
          queue.ready.notify_one();
        }
        if (own.size() > 500) {
          for (const auto& [value, text] : own) ASSERT_EQ(value.text_view(), text);
          own.clear();
        }
      }
      std::lock_guard<std::mutex> guard(queue.lock);
      --queue.producers_left;
      queue.ready.notify_all();
    });
  }
  std::vector<std::vector<std::pair<Value, std::string>>> held(kConsumers);
  for (size_t c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&queue, &held, c] {
      for (size_t n = 0;; ++n) {
        std::pair<Value, std::string> item;
        {
          std::unique_lock<std::mutex> guard(queue.lock);
          queue.ready.wait(guard, [&] { return !queue.items.empty() || queue.producers_left == 0; });
          if (queue.items.empty()) return;
          item = std::move(queue.items.front());
          queue.items.pop_front();
        }
        ASSERT_EQ(item.first.text_view(), item.second);
        // Own values mixed in: the consumer's pages and the producers' alike.
        Value mine = Value::text(stamp(100 + c, n, n % 200));
        if (n % 10 == 0) held[c].push_back(std::move(item));  // outlives its producer
      }
    });
  }
  for (std::thread& t : threads) t.join();
  threads.clear();
  // New threads take over the ended ones' pages, while the held values
  // (made there) still live.
  for (size_t c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&held, c] {
      std::vector<Value> fresh;
      for (size_t i = 0; i < 20000; ++i) fresh.push_back(Value::text(stamp(200 + c, i, i % 250)));
      for (const auto& [value, text] : held[c]) ASSERT_EQ(value.text_view(), text);
      for (size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(fresh[i].text_view(), stamp(200 + c, i, i % 250));
      held[c].clear();
    });
  }
  for (std::thread& t : threads) t.join();
}

// Records of any length and mix of items free what only they hold and take
// one reference off what others hold too, nested or not, also a record that
// only its holder holds, in two of its items (as an expression holds one
// argument twice).
TEST(ObjectPool, RecordsReleaseEachItemOnce) {
  Value text = Value::text(std::string(40, 'a'));
  Value list = Value::list({Value::text(std::string(30, 'b'))});
  for (size_t k = 0; k < 26; ++k) {
    const size_t n = k % 13;
    const bool alone = k >= 13;  // the record lives on in `twice` alone
    SCOPED_TRACE(alone ? "held only by its holder" : "held outside too");
    {
      rt::ValueList items;
      for (size_t i = 0; i < n; ++i) {
        switch (i % 6) {
          case 0: items.push_back(text); break;
          case 1: items.push_back(Value::text(std::string(30, 'c'))); break;
          case 2: items.push_back(list); break;
          case 3: items.push_back(Value::bytes(std::string(20, 'd'))); break;
          case 4: items.push_back(Value::integer(int64_t(i))); break;
          default: items.push_back(Value::list({text, Value::text("e")})); break;
        }
      }
      Value record = Value::list(std::move(items));
      Value twice = Value::list({record, record, text});
      if (alone) record = Value();
      EXPECT_TRUE(rt::is_shared(text)) << n;
    }
    EXPECT_FALSE(rt::is_shared(text)) << n;
    EXPECT_FALSE(rt::is_shared(list)) << n;
  }
  EXPECT_EQ(text.text_view(), std::string(40, 'a'));
  EXPECT_EQ(list.items().front().text_view(), std::string(30, 'b'));
}

// Records that alone hold texts of one size, freed one after another, give
// back more blocks of that size than the thread keeps at hand, so that
// freeing a record passes from its quick road to the general one midway
// through its items. Every block must come back exactly once: a block
// given back twice or kept shows as two new texts at one address or as a
// changed text.
TEST(ObjectPool, RecordsOfTextsTheyAloneHoldGiveEachBlockBackOnce) {
  for (size_t width : {1u, 7u, 32u, 33u}) {  // up to 32 items a list is freed in one pass
    SCOPED_TRACE(width);
    std::vector<Value> kept;
    for (int round = 0; round < 4; ++round) {
      std::vector<Value> records;
      for (size_t r = 0; r < 40; ++r) {
        ValueList items;
        for (size_t i = 0; i < width; ++i) {
          if (i % 5 == 4) items.push_back(kept.empty() ? N(int64_t(i)) : kept[i % kept.size()]);
          items.push_back(Value::text(stamp(1, r * width + i, 20)));
        }
        records.push_back(Value::list(std::move(items)));
      }
      records.clear();
      std::vector<Value> fresh;
      for (size_t i = 0; i < 40 * width; ++i) fresh.push_back(Value::text(stamp(2, i, 20)));
      std::vector<const void*> at;
      for (const Value& v : fresh) at.push_back(v.object());
      std::sort(at.begin(), at.end());
      EXPECT_EQ(std::adjacent_find(at.begin(), at.end()), at.end());
      for (size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(fresh[i].text_view(), stamp(2, i, 20));
      for (const Value& v : kept) ASSERT_FALSE(rt::is_shared(v));
      kept.push_back(fresh.back());
    }
  }
}

TEST(ObjectPool, DeepSingleOwnerChainsAreFreedWithoutRecursion) {
  Value chain = Value::list();
  for (int i = 0; i < 1000000; ++i) chain = Value::list({chain});
  chain = Value();  // must not overflow the stack
  SUCCEED();
}

}  // namespace
