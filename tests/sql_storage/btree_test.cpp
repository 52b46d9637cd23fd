// The B-tree: split rules, equal-key order, ranges with prefix bounds and
// nulls last, deletion by identifier, point visits, integer keys past the
// native range, and random operation sequences checked against
// std::multimap over both key forms (inline integers and key lists). The
// node layout is read through f_bt_layout.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "fixture.h"
#include "value/cancel.h"
#include "value/statement_cancel.h"

namespace st {
namespace {

// Values carry their identifier where row versions carry a ctid.
Value version(int64_t id) { return f_mv_make_row(L({I(0), I(0), I(0), I(0)}), I(id), Value::list()); }
Value key1(std::optional<int64_t> k) { return L({k ? I(*k) : Value()}); }

std::vector<int64_t> ids(const Value& values) {
  std::vector<int64_t> out;
  for (const Value& v : values.items()) out.push_back(int_at(v, bt::row_value::kIdentifier));
  return out;
}

Value tree1() { return f_bt_new(L({I(23)})); }
Value root_of(const Value& t) { return get(f_bt_layout(t), bt::tree::kRoot); }
// A list slot of the root node, copied: the root read is a temporary.
rt::ValueList root_items(const Value& t, size_t slot) {
  const Value root = root_of(t);
  return list_items(root, slot);
}

// Inserts keys 0, step, 2 step, ... until the root's first child is an
// internal node (or 5000 keys went in); answers how many went in.
int64_t grow_to_two_levels(const Value& t, int64_t step) {
  int64_t n = 0;
  while (n < 5000) {
    f_bt_insert(t, key1(n * step), version(n));
    ++n;
    Value root = root_of(t);
    if (get(root, bt::kTagSlot).text_view() == "I" &&
        get(list_items(root, bt::inner::kChildren)[0], bt::kTagSlot).text_view() == "I") {
      break;
    }
  }
  return n;
}

TEST(Btree, RootLeafSplitsAt49) {
  Value t = tree1();
  for (int64_t i = 48; i >= 0; --i) f_bt_insert(t, key1(i), version(i));
  EXPECT_EQ(f_bt_count(t), 49);
  Value layout = f_bt_layout(t);
  EXPECT_EQ(int_at(layout, bt::tree::kCount), 49);
  Value root = get(layout, bt::tree::kRoot);
  ASSERT_EQ(get(root, bt::kTagSlot).text_view(), "I");
  ASSERT_EQ(list_items(root, bt::inner::kSeparators).size(), 1u);
  EXPECT_EQ(int_of(get(list_items(root, bt::inner::kSeparators)[kFirst], kFirst)), 24) << "the 25th smallest key";
  Value left = list_items(root, bt::inner::kChildren)[0], right = list_items(root, bt::inner::kChildren)[1];
  EXPECT_EQ(list_items(left, bt::leaf::kEntries).size(), 24u);
  EXPECT_EQ(list_items(right, bt::leaf::kEntries).size(), 25u);
  EXPECT_TRUE(get(left, bt::leaf::kNext).same(right));
  EXPECT_TRUE(get(right, bt::leaf::kNext).is_null());
}

TEST(Btree, InternalNodeSplitsIntoTwentyFourSeparatorsEach) {
  Value t = tree1();
  // Descending keys leave 24-entry leaves behind.
  int64_t n = grow_to_two_levels(t, -1);
  ASSERT_LT(n, 5000);
  Value root = root_of(t);
  ASSERT_EQ(list_items(root, bt::inner::kSeparators).size(), 1u);
  Value left = list_items(root, bt::inner::kChildren)[0], right = list_items(root, bt::inner::kChildren)[1];
  EXPECT_EQ(list_items(left, bt::inner::kSeparators).size(), 24u);
  EXPECT_EQ(list_items(left, bt::inner::kChildren).size(), 25u);
  EXPECT_EQ(list_items(right, bt::inner::kSeparators).size(), 24u);
  EXPECT_EQ(list_items(right, bt::inner::kChildren).size(), 25u);
  EXPECT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true))).size(), static_cast<size_t>(n));
}

// Keys loaded in ascending order split the rightmost nodes at nine tenths:
// leaves keep 44 of their 49 entries, internal nodes 43 of 49 separators.
TEST(Btree, AscendingLoadsLeaveNodesNineTenthsFull) {
  Value t = tree1();
  int64_t n = grow_to_two_levels(t, 1);
  ASSERT_LT(n, 5000);
  Value root = root_of(t);
  Value left = list_items(root, bt::inner::kChildren)[0], right = list_items(root, bt::inner::kChildren)[1];
  EXPECT_EQ(list_items(left, bt::inner::kSeparators).size(), 43u);
  EXPECT_EQ(list_items(right, bt::inner::kSeparators).size(), 5u);
  for (const Value& leaf : list_items(left, bt::inner::kChildren)) EXPECT_EQ(list_items(leaf, bt::leaf::kEntries).size(), 44u);
  std::vector<int64_t> all = ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true)));
  ASSERT_EQ(all.size(), static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) EXPECT_EQ(all[static_cast<size_t>(i)], i);
  // Inserts that fill a leaf off the right edge split it in half.
  std::vector<int64_t> tens{10};
  for (int64_t i = 0; i < 5; ++i) {
    f_bt_insert(t, key1(10), version(n + i));
    tens.push_back(n + i);
  }
  Value now = list_items(root_items(t, bt::inner::kChildren)[0], bt::inner::kChildren)[0];
  EXPECT_EQ(list_items(now, bt::leaf::kEntries).size(), 24u);
  EXPECT_EQ(ids(f_bt_range(t, key1(10), I(1), B(true), key1(10), I(1), B(true))), tens);
}

TEST(Btree, EqualKeysKeepInsertionOrderAcrossSplits) {
  Value t = tree1();
  std::vector<int64_t> expected;
  for (int64_t i = 0; i < 200; ++i) {
    f_bt_insert(t, key1(i % 3 == 0 ? 7 : (i % 3 == 1 ? 1 : 9)), version(i));
  }
  for (int64_t i = 0; i < 200; ++i) {
    if (i % 3 == 0) expected.push_back(i);
  }
  EXPECT_EQ(ids(f_bt_range(t, key1(7), I(1), B(true), key1(7), I(1), B(true))), expected);
}

TEST(Btree, RangesWithNullsLast) {
  Value t = tree1();
  std::optional<int64_t> keys[] = {5, std::nullopt, 4, 6, 5};
  for (int64_t i = 0; i < 5; ++i) f_bt_insert(t, key1(keys[i]), version(i));
  struct Case {
    Value lower;
    bool lower_inc;
    Value upper;
    bool upper_inc;
    std::vector<int64_t> ids;
  } cases[] = {
      {key1(5), false, Value(), true, {3, 1}},
      {key1(5), true, key1(6), true, {0, 4, 3}},
      {key1(5), true, key1(6), false, {0, 4}},
      {Value(), true, key1(5), true, {2, 0, 4}},
      {key1(std::nullopt), true, key1(std::nullopt), true, {1}},
      {Value(), true, Value(), true, {2, 0, 4, 3, 1}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ids(f_bt_range(t, k.lower, I(1), B(k.lower_inc), k.upper, I(1), B(k.upper_inc))), k.ids);
  }
  Value range_list = f_bt_range(tree1(), Value(), I(0), B(true), Value(), I(0), B(true));
  EXPECT_TRUE(range_list.items().empty());
  EXPECT_FALSE(f_bt_delete(tree1(), key1(1), I(1)));
}

TEST(Btree, PrefixBoundOnTwoColumns) {
  Value t = f_bt_new(L({I(23), I(25)}));
  int64_t id = 0;
  for (int64_t a : {4, 5, 6}) {
    for (const Value& b : {T("b"), Value(), T("a")}) f_bt_insert(t, L({I(a), b}), version(id++));
  }
  // Inserted ids: 4 -> 0..2, 5 -> 3..5 ("b", null, "a"), 6 -> 6..8.
  EXPECT_EQ(ids(f_bt_range(t, L({I(5)}), I(1), B(true), L({I(5)}), I(1), B(true))),
            (std::vector<int64_t>{5, 3, 4}));
  EXPECT_EQ(ids(f_bt_range(t, L({I(5), T("b")}), I(2), B(false), L({I(6)}), I(1), B(false))),
            (std::vector<int64_t>{4}));
  EXPECT_EQ(int_of(f_bt_cmp(L({I(23), I(25)}), L({Value(), T("a")}), L({I(1), T("a")}), I(2))), 1);
  EXPECT_EQ(int_of(f_bt_cmp(L({I(23), I(25)}), L({Value(), T("a")}), L({Value(), T("a")}), I(2))), 0);
}

TEST(Btree, DeleteFindsTheIdentifierPastTheDescentLeaf) {
  Value t = tree1();
  for (int64_t i = 0; i < 120; ++i) f_bt_insert(t, key1(3), version(i));
  EXPECT_TRUE(f_bt_delete(t, key1(3), I(100)));
  EXPECT_FALSE(f_bt_delete(t, key1(3), I(100)));
  EXPECT_FALSE(f_bt_delete(t, key1(4), I(1)));
  EXPECT_EQ(f_bt_count(t), 119);
  std::vector<int64_t> left = ids(f_bt_range(t, key1(3), I(1), B(true), key1(3), I(1), B(true)));
  EXPECT_EQ(left.size(), 119u);
  EXPECT_EQ(std::count(left.begin(), left.end(), 100), 0);
}

TEST(Btree, EmptiedLeavesArePassedAndRefilled) {
  Value t = tree1();
  for (int64_t i = 48; i >= 0; --i) f_bt_insert(t, key1(i), version(i));
  for (int64_t i = 0; i < 24; ++i) ASSERT_TRUE(f_bt_delete(t, key1(i), I(i)));
  Value left = root_items(t, bt::inner::kChildren)[0];
  EXPECT_TRUE(list_items(left, bt::leaf::kEntries).empty());
  EXPECT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), key1(25), I(1), B(true))), (std::vector<int64_t>{24, 25}));
  f_bt_insert(t, key1(3), version(1000));
  left = root_items(t, bt::inner::kChildren)[0];
  EXPECT_EQ(list_items(left, bt::leaf::kEntries).size(), 1u);
  EXPECT_EQ(ids(f_bt_range(t, key1(3), I(1), B(true), key1(3), I(1), B(true))), std::vector<int64_t>{1000});
}

// A slice is the run of the walk in key order from its start, wherever it
// begins and ends among the leaves, emptied ones included.
TEST(Btree, SlicesAreRunsOfTheWalkInKeyOrder) {
  Value t = tree1();
  for (int64_t i = 0; i < 3000; ++i) f_bt_insert(t, key1((i * 7919) % 3000), version(i));
  for (int64_t k = 100; k < 400; ++k) {
    Value found = f_bt_range(t, key1(k), I(1), B(true), key1(k), I(1), B(true));
    ASSERT_TRUE(f_bt_delete(t, key1(k), get(found.items().front(), bt::row_value::kIdentifier)));
  }
  const std::vector<int64_t> all = ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true)));
  ASSERT_EQ(all.size(), 2700u);
  const std::pair<size_t, size_t> cases[] = {{0, 1},     {0, 2700},   {0, 5000}, {1, 48},    {48, 1},
                                             {99, 3},    {100, 300},  {97, 1000}, {2699, 5}, {2700, 1},
                                             {4000, 10}, {1234, 0}};
  for (const auto& [skip, count] : cases) {
    std::vector<int64_t> want(all.begin() + std::min(skip, all.size()), all.begin() + std::min(skip + count, all.size()));
    EXPECT_EQ(ids(f_bt_slice(t, skip, count)), want) << skip << ", " << count;
  }
}

// Read from the end in batches of any size, the tree gives its entries by
// key from the last down, nulls first, and equal keys in their own order
// (by identifier): a run is never cut at a batch's edge.
TEST(Btree, BackwardSlicesGiveKeysDescendingAndEqualKeysInOrder) {
  Value t = tree1();
  std::vector<std::pair<std::optional<int64_t>, int64_t>> entries;
  for (int64_t i = 0; i < 900; ++i) {
    std::optional<int64_t> k = i % 41 == 0 ? std::nullopt : std::optional<int64_t>((i * 7919) % 3);
    f_bt_insert(t, key1(k), version(i));
    entries.push_back({k, i});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return !a.first.has_value();  // nulls first
    return a.first && *a.first > *b.first;
  });
  std::vector<int64_t> want;
  for (const auto& e : entries) want.push_back(e.second);
  for (size_t batch : {1, 7, 256, 5000}) {
    std::vector<int64_t> got;
    size_t skip = 0, taken = 0;
    do {
      for (int64_t id : ids(f_bt_slice_back(t, skip, batch, taken))) got.push_back(id);
      skip += taken;
    } while (taken > 0);
    EXPECT_EQ(got, want) << batch;
  }
}

TEST(Btree, ResultsAndHeldListsDoNotChangeLater) {
  Value t = tree1();
  for (int64_t i = 0; i < 10; ++i) f_bt_insert(t, key1(i), version(i));
  Value held = get(root_of(t), bt::leaf::kEntries);
  Value result = f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true));
  Value holder = L({t});
  f_bt_insert(t, key1(3), version(99));
  f_bt_delete(t, key1(0), I(0));
  EXPECT_EQ(held.items().size(), 10u);
  EXPECT_EQ(result.items().size(), 10u);
  EXPECT_EQ(root_items(t, bt::leaf::kEntries).size(), 10u);
  EXPECT_EQ(f_bt_count(get(holder, kFirst)), 10) << "every holder of a tree sees its changes";
}

// A copy has the source's nodes and entries, its leaf chain included, and
// changes apart from it afterwards: over inline integer keys and key lists.
TEST(Btree, ACopyHoldsTheSameEntriesAndChangesApart) {
  for (bool ints : {true, false}) {
    auto key = [ints](int64_t k) { return ints ? key1(k) : L({T(std::to_string(k + 10000).c_str())}); };
    Value t = f_bt_new(ints ? L({I(23)}) : L({I(25)}));
    int64_t n = 0;
    while (n < 3000) {
      f_bt_insert(t, key(n), version(n));
      ++n;
    }
    for (int64_t i = 0; i < 60; ++i) ASSERT_TRUE(f_bt_delete(t, key(i), I(i)));
    Value copy = f_bt_copy(t);
    ASSERT_FALSE(copy.is_null());
    EXPECT_TRUE(rt::deep_equal(f_bt_layout(copy), f_bt_layout(t)));
    EXPECT_EQ(f_bt_count(copy), f_bt_count(t));
    auto all = [](const Value& tree) { return ids(f_bt_slice(tree, 0, 100000)); };
    EXPECT_EQ(all(copy), all(t)) << "the leaves are chained in key order";
    f_bt_insert(copy, key(5), version(5000));
    ASSERT_TRUE(f_bt_delete(t, key(100), I(100)));
    EXPECT_EQ(ids(f_bt_range(copy, key(5), I(1), B(true), key(5), I(1), B(true))), std::vector<int64_t>{5000});
    EXPECT_TRUE(ids(f_bt_range(t, key(5), I(1), B(true), key(5), I(1), B(true))).empty());
    EXPECT_EQ(ids(f_bt_range(copy, key(100), I(1), B(true), key(100), I(1), B(true))), std::vector<int64_t>{100});
    EXPECT_EQ(f_bt_count(copy), f_bt_count(t) + 2);
  }
  EXPECT_TRUE(f_bt_copy(L({})).is_null());
}

// A release frees a tree no one else holds and leaves it empty and usable,
// a cancel on the way included; a shared tree is left whole.
TEST(Btree, AReleaseEmptiesOnlyATreeNoOneElseHolds) {
  for (bool cancelled : {false, true}) {
    Value t = tree1();
    for (int64_t n = 0; n < 20000; ++n) f_bt_insert(t, key1(n), version(n));
    Value shared = t;
    f_bt_release(t);
    EXPECT_EQ(f_bt_count(t), 20000) << "a tree another holds is not freed";
    shared = Value();
    std::atomic<bool> flag{cancelled};
    rt::set_cancellation_flag(&flag);
    bool unwound = false;
    try {
      f_bt_release(t);
    } catch (const rt::Cancelled&) {
      unwound = true;
    }
    rt::set_cancellation_flag(nullptr);
    EXPECT_EQ(unwound, cancelled);
    EXPECT_EQ(f_bt_count(t), 0);
    EXPECT_TRUE(ids(f_bt_slice(t, 0, 100)).empty());
    f_bt_insert(t, key1(7), version(7));
    EXPECT_EQ(ids(f_bt_range(t, key1(7), I(1), B(true), key1(7), I(1), B(true))), std::vector<int64_t>{7});
  }
  f_bt_release(L({}));
}

// A long list is freed an item at a time with a pause point before each,
// the long lists its items alone hold first (a write log's runs of
// versions), so a write's end serves pauses while it frees; a list another
// holds is left whole.
TEST(Release, AListAndTheListsOnlyItHoldsFreeBetweenPausePoints) {
  std::atomic<bool> flag{true};
  std::atomic<int> reason{0};
  struct Host {
    std::atomic<int>* reason;
    int served = 0;
  } host{&reason};
  const int& served = host.served;
  rt::set_statement_cancellation(&flag, &reason);
  // Serves every pause point it is asked at, as the flag stays up; a reason is a cancel.
  rt::set_statement_pause(&flag, [](void* h) {
    auto* host = static_cast<Host*>(h);
    if (host->reason->load() != 0) return false;
    ++host->served;
    return true;
  }, &host);
  rt::set_cancellation_flag(&flag);
  auto run = [] {
    Value items = L({});
    for (int64_t k = 0; k < 2000; ++k) items.items().push_back(I(k));
    return items;
  };
  Value kept = run();
  Value log = L({L({T("a"), run()}), L({T("b"), kept}), L({T("c"), run()})});
  {
    rt::PauseHold hold;
    release_probing(log, 2);
  }
  EXPECT_TRUE(log.items().empty());
  EXPECT_EQ(kept.items().size(), 2000u) << "a run another holds is left whole";
  EXPECT_GE(served, 4003) << "each item of the log and of the long runs only it holds passes a pause point";
  // A cancel unwinds at a pause point and leaves what is not freed whole.
  Value again = run();
  reason = int(rt::CancelReason::kUserRequest);
  bool unwound = false;
  try {
    rt::PauseHold hold;
    release_probing(again, 1);
  } catch (const rt::Cancelled&) {
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(again.items().size(), 2000u);
  rt::set_cancellation_flag(nullptr);
  rt::set_statement_pause(nullptr, nullptr, nullptr);
  rt::set_statement_cancellation(nullptr, nullptr);
}

// Equal keys follow their identifiers, so an entry whose identifier is
// lower than its neighbours' still goes before them; values without an
// integer identifier follow in insertion order and are deleted by equality.
TEST(Btree, EqualKeysFollowIdentifiersThenInsertionOrder) {
  for (int64_t key_type : {23, 1700}) {
    Value t = f_bt_new(L({I(key_type)}));
    Value named = f_mv_make_row(L({I(0), I(0), I(0), I(0)}), T("n"), Value::list());
    f_bt_insert(t, key1(1), version(5));
    f_bt_insert(t, key1(1), named);
    f_bt_insert(t, key1(1), version(3));
    Value plain = L({B(true), I(-1)});
    f_bt_insert(t, key1(1), plain);
    f_bt_insert(t, key1(1), version(8));
    Value all = f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true));
    ASSERT_EQ(all.items().size(), 5u);
    const rt::ValueList& in_order = all.items();
    EXPECT_EQ(int_at(in_order[0], row::kCtid), 3);
    EXPECT_EQ(int_at(in_order[1], row::kCtid), 5);
    EXPECT_EQ(int_at(in_order[2], row::kCtid), 8);
    EXPECT_TRUE(in_order[3].same(named));
    EXPECT_TRUE(in_order[4].same(plain));
    EXPECT_FALSE(f_bt_delete(t, key1(1), I(4)));
    EXPECT_TRUE(f_bt_delete(t, key1(1), T("n")));
    EXPECT_TRUE(f_bt_delete(t, key1(1), I(5)));
    EXPECT_EQ(f_bt_count(t), 3);
  }
}

// Point visits hand over the equal run in order, on a key prefix too, and
// stop when the visitor answers false.
TEST(Btree, VisitEqualHandsOverTheRunUntilStopped) {
  Value t = f_bt_new(L({I(23), I(23)}));
  for (int64_t i = 0; i < 150; ++i) f_bt_insert(t, L({I(i % 3), I(i % 2)}), version(i));
  struct Seen {
    std::vector<int64_t> ids;
    size_t stop_after;
  };
  auto visit = [](void* context, const Value& v) {
    auto* seen = static_cast<Seen*>(context);
    seen->ids.push_back(int_at(v, bt::row_value::kIdentifier));
    return seen->ids.size() < seen->stop_after;
  };
  Seen all{{}, 1000};
  EXPECT_EQ(f_bt_visit_equal(t, L({I(1), I(0)}), 2, visit, &all), 25u);
  EXPECT_EQ(all.ids.front(), 4);
  EXPECT_EQ(all.ids.back(), 148);
  EXPECT_TRUE(std::is_sorted(all.ids.begin(), all.ids.end()));
  Seen prefix{{}, 1000};
  EXPECT_EQ(f_bt_visit_equal(t, L({I(2)}), 1, visit, &prefix), 50u);
  Seen first{{}, 1};
  EXPECT_EQ(f_bt_visit_equal(t, L({I(2)}), 1, visit, &first), 1u);
  EXPECT_EQ(first.ids, std::vector<int64_t>{2});
  Seen none{{}, 1000};
  EXPECT_EQ(f_bt_visit_equal(t, L({I(7), I(0)}), 2, visit, &none), 0u);
}

// Probes handed over together visit what each visits alone, in key order,
// over runs that straddle leaves, nulls, absent keys, keys past the native
// range and visitors that stop early; a key the tree can't compare fails
// as it does alone.
TEST(Btree, VisitEqualManyMatchesOneAtATime) {
  Value huge = rt::r_mul(I(int64_t{1} << 40), I(int64_t{1} << 30));
  struct Form {
    Value key_types;
    size_t columns;
  } forms[] = {{L({I(23)}), 1}, {L({I(1700)}), 1}, {L({I(20), I(23)}), 1}, {L({I(20), I(23)}), 2}};
  for (const Form& form : forms) {
    Value t = f_bt_new(form.key_types);
    auto key = [&](Value first) { return form.key_types.items().size() == 1 ? L({first}) : L({first, I(0)}); };
    for (int64_t i = 0; i < 3000; ++i) f_bt_insert(t, key(i % 10 == 5 ? Value() : I(i % 500)), version(i));
    std::vector<Value> probes;
    for (int64_t i = 0; i < 70; ++i) probes.push_back(key(I((i * 37) % 520)));
    for (Value extra : {Value(), huge, I(-1), I(499), I(3)}) probes.push_back(key(extra));
    struct Seen {
      std::vector<std::pair<size_t, int64_t>> hits;
      size_t position = 0;
    };
    auto one = [](void* context, const Value& v) {
      auto* seen = static_cast<Seen*>(context);
      seen->hits.emplace_back(seen->position, int_at(v, bt::row_value::kIdentifier));
      return seen->position % 3 != 1 || seen->hits.size() % 2 != 0;
    };
    auto many = [](void* context, size_t position, const Value& v) {
      auto* seen = static_cast<Seen*>(context);
      seen->position = position;
      seen->hits.emplace_back(position, int_at(v, bt::row_value::kIdentifier));
      return position % 3 != 1 || seen->hits.size() % 2 != 0;
    };
    Seen alone, together;
    size_t handed = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
      alone.position = i;
      handed += f_bt_visit_equal(t, probes[i], form.columns, one, &alone);
    }
    EXPECT_EQ(f_bt_visit_equal_many(t, probes.data(), probes.size(), form.columns, many, &together), handed);
    EXPECT_EQ(together.hits, alone.hits) << form.columns;
    EXPECT_GT(alone.hits.size(), 200u);
  }
  // A few nulls share the last leaf with integers, under a root that has
  // never held one.
  Value tail = tree1();
  for (int64_t i = 0; i < 100; ++i) f_bt_insert(tail, key1(i), version(i));
  for (int64_t i = 100; i < 115; ++i) f_bt_insert(tail, key1(std::nullopt), version(i));
  std::vector<Value> all;
  for (int64_t i = 0; i < 100; ++i) all.push_back(key1(i));
  auto first = [](void* context, const Value& v) {
    *static_cast<int64_t*>(context) = int_at(v, bt::row_value::kIdentifier);
    return false;
  };
  std::vector<int64_t> found(all.size(), -1);
  auto first_of_many = [](void* context, size_t position, const Value& v) {
    (*static_cast<std::vector<int64_t>*>(context))[position] = int_at(v, bt::row_value::kIdentifier);
    return false;
  };
  EXPECT_EQ(f_bt_visit_equal_many(tail, all.data(), all.size(), 1, first_of_many, &found), all.size());
  for (int64_t i = 0; i < 100; ++i) {
    int64_t alone = -1;
    EXPECT_EQ(f_bt_visit_equal(tail, all[static_cast<size_t>(i)], 1, first, &alone), 1u);
    EXPECT_EQ(alone, i);
    EXPECT_EQ(found[static_cast<size_t>(i)], i);
  }

  Value t = tree1();
  f_bt_insert(t, key1(1), version(1));
  for (Value wrong : {L({T("x")}), T("x")}) {
    Value bad[] = {key1(1), wrong};
    size_t visited = 0;
    auto count = [](void* context, size_t, const Value&) {
      ++*static_cast<size_t*>(context);
      return true;
    };
    EXPECT_THROW(f_bt_visit_equal_many(t, bad, 2, 1, count, &visited), rt::ArgumentError);
    EXPECT_EQ(visited, 1u) << "the keys before a bad one are visited, as one at a time";
    EXPECT_EQ(f_bt_visit_equal_many(t, bad, 0, 1, count, &visited), 0u);
  }
}

// int8 keys beyond 2^53 are big integers in the value model and still sit
// inline; probes beyond 64 bits sort below or above every integer, and
// below null.
TEST(Btree, IntegerKeysPastTheNativeRange) {
  Value t = f_bt_new(L({I(20)}));
  Value huge = rt::r_mul(I(int64_t{1} << 40), I(int64_t{1} << 30));
  Value negative_huge = rt::r_mul(huge, I(-1));
  std::optional<int64_t> keys[] = {int64_t{1} << 60, 5, std::nullopt, -(int64_t{1} << 60)};
  for (int64_t i = 0; i < 4; ++i) f_bt_insert(t, key1(keys[i]), version(i));
  struct Case {
    Value lower, upper;
    std::vector<int64_t> ids;
  } cases[] = {
      {L({huge}), Value(), {2}},
      {L({negative_huge}), L({huge}), {3, 1, 0}},
      {key1(int64_t{1} << 60), key1(int64_t{1} << 60), {0}},
      {Value(), L({negative_huge}), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(f_bt_range(t, c.lower, I(1), B(true), c.upper, I(1), B(true))), c.ids);
  }
  // The entries in key order: -2^60, 5, 2^60, then null.
  constexpr size_t kLargestInteger = 2;
  Value last = get(root_items(t, bt::leaf::kEntries)[kLargestInteger], bt::entry::kKey);
  EXPECT_TRUE(rt::deep_equal(last, key1(int64_t{1} << 60)));
  EXPECT_THROW(f_bt_insert(t, L({huge}), version(9)), rt::ArgumentError);
}

TEST(Btree, MisuseFailsAsRuntimeErrors) {
  Value t = f_bt_new(L({I(23), I(23)}));
  f_bt_insert(t, L({I(1), I(2)}), version(1));
  EXPECT_THROW(f_bt_insert(t, L({I(1)}), version(1)), rt::ArgumentError);
  EXPECT_THROW(f_bt_range(t, Value(), I(0), I(1), Value(), I(0), B(true)), rt::ArgumentError);
  EXPECT_THROW(f_bt_insert(t, L({I(1), T("x")}), version(2)), rt::ArgumentError);
  EXPECT_THROW(f_bt_insert(L({T("btree")}), L({I(1), I(2)}), version(3)), rt::ArgumentError);
  EXPECT_THROW(f_bt_count(Value()), rt::ArgumentError);
}

// Random inserts, deletes and ranges against std::multimap, with keys drawn
// from a small domain (so runs of equal keys straddle splits) and a null.
// int4 keys sit inline, numeric ones (integers here) stay key lists, and
// two int4 columns (k / 8, k % 8) hold a null in the second column where
// k % 8 is 7, so the drawn number's order is the key order.
// A lookup that finds nothing and then the insert of its key, as the key
// check before an insert does: ascending keys past the last entry, random
// keys, and a change between the two (a delete, another key's insert, a
// null key) after which the lookup's descent no longer holds.
TEST(Btree, InsertAfterAMissedLookupLandsInOrder) {
  auto none = [](void*, const Value&) { return true; };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    Value t = tree1();
    std::multimap<int64_t, int64_t> model;  // null as a key above every value
    constexpr int64_t kNull = int64_t{1} << 40;
    int64_t next_id = 0, top = 0;
    auto put = [&](std::optional<int64_t> k) {
      f_bt_insert(t, key1(k), version(next_id));
      model.emplace(k ? *k : kNull, next_id++);
    };
    for (int step = 0; step < 4000; ++step) {
      std::optional<int64_t> k = seed <= 3 ? ++top : int64_t(rng() % 3000);
      bool missed = f_bt_visit_equal(t, key1(k), 1, none, nullptr) == 0;
      ASSERT_EQ(missed, model.count(*k) == 0) << "seed " << seed << " step " << step;
      switch (rng() % 8) {
        case 0:
          if (!model.empty()) {
            auto last = std::prev(model.end());
            ASSERT_TRUE(f_bt_delete(t, key1(last->first == kNull ? std::nullopt : std::optional(last->first)),
                                    I(last->second)));
            model.erase(last);
          }
          break;
        case 1: put(int64_t(rng() % 3000)); break;
        case 2:
          if (seed % 3 == 0) put(std::nullopt);
          break;
        default: break;
      }
      put(k);
    }
    std::vector<int64_t> all;
    for (const auto& [key, id] : model) all.push_back(id);
    EXPECT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true))), all) << "seed " << seed;
    for (int64_t key = 0; key < 3000; key += 7) {
      std::vector<int64_t> want;
      for (auto [at, end] = model.equal_range(key); at != end; ++at) want.push_back(at->second);
      EXPECT_EQ(ids(f_bt_range(t, key1(key), I(1), B(true), key1(key), I(1), B(true))), want) << "seed " << seed;
    }
  }
}

// The lookup an UPDATE makes finds its row's versions; the new version's
// entry goes after them through the same descent, also after deletes of
// the key's older entries (pruning) and when the visitor stopped early or
// the new identifier is not the greatest, where the insert descends itself.
TEST(Btree, InsertAfterALookupThatFoundItsKeyLandsInOrder) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    Value t = tree1();
    std::set<std::pair<int64_t, int64_t>> model;  // (key, identifier), the tree's order
    int64_t next_id = 1, low_id = -1;
    int64_t domain = seed % 2 ? 20 : 400;
    auto put = [&](int64_t k, int64_t id) {
      f_bt_insert(t, key1(k), version(id));
      model.emplace(k, id);
    };
    for (int step = 0; step < 5000; ++step) {
      int64_t k = int64_t(rng() % uint32_t(domain));
      bool stop_early = rng() % 5 == 0;
      struct Seen {
        std::vector<int64_t> ids;
        bool stop_early;
      } seen{{}, stop_early};
      f_bt_visit_equal(t, key1(k), 1, [](void* context, const Value& v) {
        auto* out = static_cast<Seen*>(context);
        out->ids.push_back(int_at(v, bt::row_value::kIdentifier));
        return !out->stop_early;
      }, &seen);
      std::vector<int64_t> want;
      for (auto at = model.lower_bound({k, std::numeric_limits<int64_t>::min()}); at != model.end() && at->first == k;
           ++at) {
        want.push_back(at->second);
        if (stop_early) break;
      }
      ASSERT_EQ(seen.ids, want) << "seed " << seed << " step " << step;
      // Up to three deletes: of one of the key's entries (pruning) or of
      // one anywhere, before or after the run in its leaf.
      for (uint32_t deletes = rng() % 4; deletes > 0 && !model.empty(); --deletes) {
        auto run = model.lower_bound({k, std::numeric_limits<int64_t>::min()});
        auto it = model.begin();
        if (rng() % 2 && run != model.end() && run->first == k) {
          it = run;
          while (rng() % 2 && std::next(it) != model.end() && std::next(it)->first == k) ++it;
        } else {
          std::advance(it, rng() % model.size());
        }
        ASSERT_TRUE(f_bt_delete(t, key1(it->first), I(it->second))) << "seed " << seed << " step " << step;
        model.erase(it);
      }
      ASSERT_FALSE(f_bt_delete(t, key1(k), I(next_id)));
      put(k, rng() % 6 == 0 ? low_id-- : next_id++);  // sometimes an identifier below the run's
    }
    std::vector<int64_t> all;
    for (const auto& [key, id] : model) all.push_back(id);
    EXPECT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true))), all) << "seed " << seed;
    EXPECT_EQ(f_bt_count(t), static_cast<int64_t>(model.size()));
  }
}

TEST(Btree, MatchesMultimapOnRandomSequences) {
  struct Form {
    Value key_types;
    size_t columns;
  } forms[] = {{L({I(23)}), 1}, {L({I(1700)}), 1}, {L({I(23), I(23)}), 2}};
  for (const Form& form : forms) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      Value t = f_bt_new(form.key_types);
      // Nulls sort last: model null as a key above every value.
      constexpr int64_t kNull = int64_t{1} << 40;
      std::multimap<int64_t, int64_t> model;
      int64_t next_id = 0;
      int64_t domain = seed % 2 ? 40 : 2000;
      auto draw = [&] { return int64_t(rng() % static_cast<uint32_t>(domain + 1)); };
      auto as_key = [&](int64_t k) {
        if (form.columns == 1) return k == domain ? key1(std::nullopt) : key1(k);
        if (k == domain) return L({Value(), Value()});
        return L({I(k / 8), k % 8 == 7 ? Value() : I(k % 8)});
      };
      auto model_key = [&](int64_t k) { return k == domain ? kNull + domain : k; };
      Value count = I(static_cast<int64_t>(form.columns));
      for (int step = 0; step < 6000; ++step) {
        uint32_t op = rng() % 10;
        if (op < 6) {
          int64_t k = draw();
          f_bt_insert(t, as_key(k), version(next_id));
          model.emplace(model_key(k), next_id++);
        } else if (op < 9 && !model.empty()) {
          auto it = model.begin();
          std::advance(it, rng() % model.size());
          int64_t mk = it->first;
          int64_t k = mk >= kNull ? domain : mk;
          ASSERT_TRUE(f_bt_delete(t, as_key(k), I(it->second)));
          model.erase(it);
        } else {
          int64_t lo = draw(), hi = draw();
          bool lo_inc = rng() % 2, hi_inc = rng() % 2;
          std::vector<int64_t> want;
          for (const auto& [k, id] : model) {
            int64_t mlo = model_key(lo), mhi = model_key(hi);
            if (k < mlo || (k == mlo && !lo_inc)) continue;
            if (k > mhi || (k == mhi && !hi_inc)) continue;
            want.push_back(id);
          }
          ASSERT_EQ(ids(f_bt_range(t, as_key(lo), count, B(lo_inc), as_key(hi), count, B(hi_inc))), want)
              << "form " << form.columns << " seed " << seed << " step " << step;
          std::vector<int64_t> equal;
          for (auto [at, end] = model.equal_range(model_key(lo)); at != end; ++at) equal.push_back(at->second);
          std::vector<int64_t> visited;
          f_bt_visit_equal(t, as_key(lo), form.columns, [](void* context, const Value& v) {
            static_cast<std::vector<int64_t>*>(context)->push_back(int_at(v, bt::row_value::kIdentifier));
            return true;
          }, &visited);
          ASSERT_EQ(visited, equal) << "form " << form.columns << " seed " << seed << " step " << step;
          if (form.columns == 1) {
            // A one-column probe by its value alone finds the same run.
            std::vector<int64_t> by_value;
            const Value probe = as_key(lo);
            f_bt_visit_value(t, probe.items().front(), [](void* context, const Value& v) {
              static_cast<std::vector<int64_t>*>(context)->push_back(int_at(v, bt::row_value::kIdentifier));
              return true;
            }, &by_value);
            ASSERT_EQ(by_value, equal) << "seed " << seed << " step " << step;
          }
        }
      }
      std::vector<int64_t> all;
      for (const auto& [k, id] : model) all.push_back(id);
      EXPECT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true))), all);
      EXPECT_EQ(f_bt_count(t), static_cast<int64_t>(model.size()));
    }
  }
}

// A tree built in bulk from sorted entries holds them in the order inserts
// give, with every leaf at one depth and no node over the bound, and takes
// later inserts and deletes as a grown tree does.
TEST(Btree, BulkBuildMatchesInsertsAndTakesLaterChanges) {
  struct Form {
    Value key_types;
    size_t columns;
  } forms[] = {{L({I(23)}), 1}, {L({I(1700)}), 1}, {L({I(23), I(23)}), 2}};
  constexpr int64_t kNull = int64_t{1} << 40;
  for (const Form& form : forms) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{43}, size_t{44}, size_t{45}, size_t{600}, size_t{5000}}) {
      std::mt19937 rng(static_cast<uint32_t>(n + form.columns));
      int64_t domain = n % 2 ? 30 : 3000;
      auto as_key = [&](int64_t k) {
        if (form.columns == 1) return k == domain ? key1(std::nullopt) : key1(k);
        if (k == domain) return L({Value(), Value()});
        return L({I(k / 8), k % 8 == 7 ? Value() : I(k % 8)});
      };
      auto model_key = [&](int64_t k) { return k == domain ? kNull + domain : k; };
      // Rows in input order: a key drawn at random, identifiers ascending.
      std::vector<int64_t> drawn(n);
      Value flat = Value::list(), values = Value::list();
      size_t stride = form.columns + 1;
      std::multimap<int64_t, int64_t> model;
      for (size_t i = 0; i < n; ++i) {
        drawn[i] = int64_t(rng() % uint32_t(domain + 1));
        const Value key = as_key(drawn[i]);
        for (const Value& column : key.items()) flat.items().push_back(column);
        flat.items().push_back(I(int64_t(i)));
        values.items().push_back(version(int64_t(i)));
        model.emplace(model_key(drawn[i]), int64_t(i));
      }
      std::vector<size_t> order(n);
      for (size_t i = 0; i < n; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return model_key(drawn[a]) < model_key(drawn[b]); });
      rt::Budget budget = rt::Budget::unbounded();
      Value t = f_bt_build(form.key_types, flat.items().data(), stride, order.data(), values.items().data(), n,
                           budget);
      ASSERT_EQ(f_bt_count(t), int64_t(n));
      std::vector<int64_t> want;
      for (const auto& [k, id] : model) want.push_back(id);
      ASSERT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true))), want) << n;
      // Every leaf lies at the root's height, and no node is over the bound.
      std::vector<std::pair<Value, size_t>> stack{{root_of(t), 0}};
      std::set<size_t> depths;
      while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (get(node, bt::kTagSlot).text_view() == "L") {
          depths.insert(depth);
          EXPECT_LE(list_items(node, bt::leaf::kEntries).size(), 48u);
          if (n > 0) {
            EXPECT_FALSE(list_items(node, bt::leaf::kEntries).empty());
          }
          continue;
        }
        EXPECT_LE(list_items(node, bt::inner::kSeparators).size(), 48u);
        for (const Value& child : list_items(node, bt::inner::kChildren)) stack.push_back({child, depth + 1});
      }
      EXPECT_EQ(depths.size(), 1u) << n;
      int64_t next_id = int64_t(n);
      Value count = I(static_cast<int64_t>(form.columns));
      for (int step = 0; step < 1500; ++step) {
        if (rng() % 3 != 0 || model.empty()) {
          int64_t k = int64_t(rng() % uint32_t(domain + 1));
          f_bt_insert(t, as_key(k), version(next_id));
          model.emplace(model_key(k), next_id++);
        } else {
          auto it = model.begin();
          std::advance(it, rng() % model.size());
          int64_t k = it->first >= kNull ? domain : it->first;
          ASSERT_TRUE(f_bt_delete(t, as_key(k), I(it->second))) << n << " step " << step;
          model.erase(it);
        }
      }
      want.clear();
      for (const auto& [k, id] : model) want.push_back(id);
      EXPECT_EQ(ids(f_bt_range(t, Value(), I(0), B(true), Value(), I(0), B(true))), want) << n;
      for (int64_t k = 0; k <= domain; k += domain / 10) {
        std::vector<int64_t> equal, visited;
        for (auto [at, end] = model.equal_range(model_key(k)); at != end; ++at) equal.push_back(at->second);
        f_bt_visit_equal(t, as_key(k), form.columns, [](void* context, const Value& v) {
          static_cast<std::vector<int64_t>*>(context)->push_back(int_at(v, bt::row_value::kIdentifier));
          return true;
        }, &visited);
        EXPECT_EQ(visited, equal) << n << " key " << k;
      }
    }
  }
}

}  // namespace
}  // namespace st
