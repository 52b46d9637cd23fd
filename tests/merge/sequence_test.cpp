// The sequence merge: members matched by identity, the order reconciled,
// order conflicts with their operands and the choices that settle them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/merge/support.h"

namespace {

using namespace merge_test;
namespace slot = document_merge::context_slot;

rt::Value id(const std::string& key) { return tag(70102, tx(key)); }
rt::Value member(const std::string& key, int64_t value = 0) { return tag(70101, S({S({id(key)}), I(value)})); }

// "a x b" -> [@a 0, @x 0, @b 0]
rt::Value seq(const std::string& keys) {
  rt::ValueList items;
  std::istringstream in(keys);
  for (std::string k; in >> k;) items.push_back(member(k));
  return S(std::move(items));
}
rt::Value segments(const std::string& keys) {
  rt::ValueList items;
  std::istringstream in(keys);
  for (std::string k; in >> k;) items.push_back(id(k));
  return S(std::move(items));
}
rt::Value doc_of(const rt::Value& s) { return M({{"s", s}}); }

// The identifiers of a merged sequence's members, space separated.
std::string keys_of(const rt::Value& merged) {
  std::string out;
  for (const rt::Value& m : rt::node::seq_items(merged)) {
    if (!out.empty()) out += " ";
    out += rec::identities::first(document_merge::f_dm_identifiers(m)).text_view();
  }
  return out;
}

// The automatic resolution recorded for the sequence itself, or "".
std::string order_from(const Context& c) {
  for (const rt::Value& a : c.get(slot::kAutomatic).items()) {
    if (rec::automatic::at(a).text_view() == "\"s\"") return std::string(rec::automatic::from(a).text_view());
  }
  return "";
}

rt::Value choice(const char* take, rt::Value value = absent()) {
  return L({T("order:\"s\""), T(take), value, rt::Value::boolean(false)});
}

struct Merged {
  rt::Value value;
  Context context;
};
Merged run(const char* base, const char* ours, const char* theirs, rt::Value choices = L({})) {
  const bool no_base = base == nullptr;
  Merged m{rt::Value(), round(no_base, L({}), choices)};
  rt::Value root = merge_root(m.context, no_base ? absent() : doc_of(seq(base)), doc_of(seq(ours)), doc_of(seq(theirs)));
  m.value = rt::node::map_get(root, "s");
  return m;
}

TEST(SequenceMerge, ReconcilesTheOrder) {
  struct Case {
    const char *base, *ours, *theirs, *result, *from;
  };
  const Case cases[] = {
      {"a b c", "a x b c", "a b c y", "a x b c y", ""},
      {"a b", "a x b", "a y b", "a x y b", ""},
      {"a b", "a y b", "a x b", "a x y b", ""},
      {"a b c", "c a b", "a b c d", "c a b d", "ours"},
      {"a b c", "c a b", "a b c 0", "c 0 a b", "ours"},
      {"a b c", "a b c d", "c a b", "c a b d", "theirs"},
      {"a b", "b a x", "b a y", "b a x y", "both"},
      {"a b c", "a c", "a b c d", "a c d", ""},
      // Code-point order among members freed together: "B" before "a", "é" after "z".
      {"m", "m a", "m B", "m B a", ""},
      {"m", "m é", "m z", "m z é", ""},
      {"m", "m Item", "m item", "m Item item", ""},
  };
  for (const Case& c : cases) {
    Merged m = run(c.base, c.ours, c.theirs);
    EXPECT_EQ(keys_of(m.value), c.result) << c.base << " | " << c.ours << " | " << c.theirs;
    EXPECT_EQ(order_from(m.context), c.from) << c.base << " | " << c.ours << " | " << c.theirs;
    EXPECT_EQ(m.context.get(slot::kConflicts), L({})) << c.base << " | " << c.ours << " | " << c.theirs;
  }
  // Members added on each side are recorded at their own paths.
  Merged m = run("a b c", "a x b c", "a b c y");
  EXPECT_EQ(rec::automatic::at(m.context.get(slot::kAutomatic).items().front()), T("\"s\"[@\"x\"]"));
}

TEST(SequenceMerge, OrderConflictsAndTheirOperands) {
  Merged m = run("a b c", "b a c", "a c b");
  EXPECT_TRUE(document_merge::f_dm_is_open(m.value));
  EXPECT_EQ(m.context.get(slot::kConflicts),
            L({L({T("order:\"s\""), T("order"), L({tx("s")}), T("\"s\""), segments("a b c"), segments("b a c"),
                  segments("a c b"), T("\"s\"")})}));

  // A cycle among added members conflicts although the common order agrees.
  EXPECT_TRUE(document_merge::f_dm_is_open(run("a", "a x y", "a y x").value));

  // Without a base: the base operand is absent, and a choice of base is refused.
  Merged two_way = run(nullptr, "a b", "b a");
  EXPECT_EQ(rt::item_at(two_way.context.get(slot::kConflicts).items().front(), cf::kBase), absent());
  Merged refused = run(nullptr, "a b", "b a", L({choice("base")}));
  EXPECT_EQ(refused.context.get(slot::kRefusals), L({L({T("choice-unavailable"), T("order:\"s\"")})}));
  EXPECT_EQ(keys_of(refused.value), "a b");
  // Without a base a clean order records nothing for the sequence.
  EXPECT_EQ(order_from(run(nullptr, "a b", "a b c").context), "");
}

TEST(SequenceMerge, ChoicesSettleTheOrder) {
  struct Case {
    const char* ours;
    rt::Value choice;
    const char* result;
  };
  const Case cases[] = {
      {"b a c x", choice("theirs"), "a c x b"},
      {"b a c x", choice("ours"), "b a c x"},
      {"b a c x", choice("base"), "a b c x"},
      {"x b a c", choice("theirs"), "x a c b"},
      {"b a c x", choice("custom", segments("x c b a")), "x c b a"},
      // An axis segment names the member whose identity it gives.
      {"b a c x", choice("custom", S({id("x"), id("c"), M({{"is", tx("b")}, {"axis", tx("ids")}}), id("a")})),
       "x c b a"},
  };
  for (const Case& c : cases) {
    Merged m = run("a b c", c.ours, "a c b", L({c.choice}));
    EXPECT_EQ(keys_of(m.value), c.result) << c.ours << " " << show(c.choice);
    EXPECT_EQ(m.context.get(slot::kConflicts), L({})) << show(c.choice);
    EXPECT_EQ(m.context.get(slot::kRefusals), L({})) << show(c.choice);
    EXPECT_EQ(order_from(m.context), "") << show(c.choice);
  }
}

TEST(SequenceMerge, InvalidCustomOrders) {
  const rt::Value refused[] = {
      segments("a b c"),                      // leaves out x
      segments("a b c x x"),                  // names x twice
      segments("a b c q"),                    // q did not survive
      S({id("a"), id("b"), id("c"), tx("x")}),  // a key segment
      S({id("a"), id("b"), id("c"), I(0)}),     // an index segment
      M({{"a", I(0)}}),                       // not a sequence
  };
  for (const rt::Value& value : refused) {
    Merged m = run("a b c", "b a c x", "a c b", L({choice("custom", value)}));
    EXPECT_EQ(m.context.get(slot::kRefusals), L({L({T("order-invalid"), T("order:\"s\"")})})) << show(value);
    EXPECT_EQ(keys_of(m.value), "a b c x") << show(value);  // the rows in key-union order
  }
  EXPECT_EQ(failure([] { run("a b c", "b a c x", "a c b", L({choice("custom", S({rt::node::null()}))})); }),
            "expected path segment");
}

TEST(SequenceMerge, AnOpenMemberDefersTheOrder) {
  // Both sides change b's number differently and reorder differently.
  rt::Value base = doc_of(S({member("a"), member("b"), member("c")}));
  rt::Value ours = doc_of(S({member("b", 1), member("a"), member("c")}));
  rt::Value theirs = doc_of(S({member("a"), member("c"), member("b", 2)}));
  Context context = round(false);
  rt::Value merged = rt::node::map_get(merge_root(context, base, ours, theirs), "s");
  EXPECT_EQ(keys_of(merged), "a c");
  EXPECT_EQ(context.get(slot::kDeferred), L({L({tx("s")})}));
  ASSERT_EQ(context.get(slot::kConflicts).items().size(), 1u);
  EXPECT_EQ(rt::item_at(context.get(slot::kConflicts).items().front(), cf::kIdentifier), T("replacement:\"s\"[@\"b\"]"));

  // A conflict inside a member map does not defer: the order conflict is
  // recorded in the same round, in the same group.
  auto in_map = [](const char* key, int64_t v) { return tag(70101, S({S({id(key)}), M({{"v", I(v)}})})); };
  Context inner = round(false);
  merge_root(inner, doc_of(S({in_map("a", 0), in_map("b", 0), in_map("c", 0)})),
             doc_of(S({in_map("b", 1), in_map("a", 0), in_map("c", 0)})),
             doc_of(S({in_map("a", 0), in_map("c", 0), in_map("b", 2)})));
  const rt::Value& records = inner.get(slot::kConflicts);
  ASSERT_EQ(records.items().size(), 2u);
  EXPECT_EQ(rt::item_at(records.items().front(), cf::kIdentifier), T("replacement:\"s\"[@\"b\"].\"v\""));
  EXPECT_EQ(rt::item_at(records.items().back(), cf::kIdentifier), T("order:\"s\""));
  EXPECT_EQ(rt::item_at(records.items().front(), cf::kGroup), rt::item_at(records.items().back(), cf::kGroup));
  EXPECT_EQ(inner.get(slot::kDeferred), L({}));
}

TEST(SequenceMerge, ConflictLimit) {
  Context context = round(false);
  for (int i = 0; i < 100000; ++i) rt::r_append(context.get(slot::kConflicts), rt::Value());
  EXPECT_EQ(failure([&] { merge_root(context, doc_of(seq("a b c")), doc_of(seq("b a c")), doc_of(seq("a c b"))); }),
            "merge conflict limit exceeded");
}

TEST(SequenceMerge, AxisOperandsNameIdentitiesByAxisSegments) {
  Context context = round(false);
  rt::r_append(context.get(slot::kAxes), L({N(1), T("ids"), L({})}));
  const rt::Value operand = segments("a b");
  const rt::Value axis = document_merge::f_dm_axis_operand(context, L({tx("sheet"), tx("ids")}), operand);
  EXPECT_EQ(axis, S({document_merge::f_dm_axis_node(T("ids"), T("a")), document_merge::f_dm_axis_node(T("ids"), T("b"))}));
  // Another path, or an absent operand, is left as it is.
  EXPECT_EQ(document_merge::f_dm_axis_operand(context, L({tx("sheet"), tx("other")}), operand), operand);
  EXPECT_EQ(document_merge::f_dm_axis_operand(context, L({tx("ids")}), operand), operand);
  EXPECT_EQ(document_merge::f_dm_axis_operand(context, L({tx("sheet"), tx("ids")}), absent()), absent());
}

TEST(SequenceMerge, KeyIndex) {
  const rt::Value keys = L({T("b"), T("é"), T("a"), T("B"), T("a")});
  const rt::Value index = document_merge::f_dm_index(keys);
  // Sorted by UTF-8 bytes, equal keys in position order.
  std::vector<int64_t> order;
  for (const rt::Value& e : index.items()) order.push_back(rec::lookup_row::position(e).as_native());
  EXPECT_EQ(order, (std::vector<int64_t>{3, 2, 4, 0, 1}));
  EXPECT_EQ(document_merge::f_dm_find(index, T("a")), 2);
  EXPECT_EQ(document_merge::f_dm_find(index, T("é")), 1);
  EXPECT_EQ(document_merge::f_dm_find(index, T("c")), -1);
  EXPECT_EQ(document_merge::f_dm_filter(L({T("c"), T("B"), T("z"), T("b")}), index), L({T("B"), T("b")}));
  EXPECT_FALSE(document_merge::f_dm_unique(keys));
  EXPECT_TRUE(document_merge::f_dm_unique(L({T("a"), T("A"), T("ab")})));
}

TEST(SequenceMerge, SideOrderWeavesEveryVersion) {
  // Each version adds members the others lack; every survivor appears once,
  // a member first in its walk going to the front.
  const rt::Value survivors = L({T("a"), T("b"), T("c"), T("p"), T("q"), T("r")});
  const rt::Value base = L({T("r"), T("a"), T("b"), T("c")});
  const rt::Value ours = L({T("p"), T("a"), T("b"), T("c")});
  const rt::Value theirs = L({T("c"), T("b"), T("q"), T("a")});
  EXPECT_EQ(document_merge::f_dm_order_side("ours", base, ours, theirs, survivors),
            L({T("r"), T("p"), T("a"), T("b"), T("q"), T("c")}));
  EXPECT_EQ(document_merge::f_dm_order_side("theirs", base, ours, theirs, survivors),
            L({T("r"), T("p"), T("c"), T("b"), T("q"), T("a")}));
  EXPECT_EQ(document_merge::f_dm_order_side("base", base, ours, theirs, survivors),
            L({T("p"), T("r"), T("a"), T("b"), T("q"), T("c")}));
}

}  // namespace
