// Axis vectors and locations, and the axis merge: parallel vectors over a
// list of identities merged position by position.
#include <gtest/gtest.h>

#include <string>

#include "tests/merge/support.h"

namespace {

using namespace merge_test;
namespace dm = document_merge;

// The byte string is passed as std::string, so raw data holding a zero byte needs the (literal,
// length) constructor; a plain literal such as "\0\1" would be cut at its first zero byte.
rt::Value typed(uint64_t tag_number, std::string raw) { return tag(tag_number, rt::node::bytes(raw)); }
// Builds a runtime list, the form in which f_dm_integer_array takes its elements and
// f_dm_vector_elements gives them back. ids below builds a sequence node instead, because
// identities are part of a document.
rt::Value ints(std::initializer_list<int64_t> ns) {
  rt::ValueList out;
  for (int64_t n : ns) out.push_back(I(n));
  return rt::Value::list(std::move(out));
}
rt::Value ids(std::initializer_list<const char*> names) {
  rt::ValueList out;
  for (const char* n : names) out.push_back(tx(n));
  return S(std::move(out));
}

TEST(AxisVectors, IntegerTypedArraysWrittenBack) {
  struct Case {
    int64_t tag;
    rt::Value elements;
    rt::Value answer;  // null: none
  };
  // The tag fixes width, sign and byte order: 65280 is 0xff00 and under 65 becomes ff 00, while 1
  // under 71 becomes 01 followed by seven zero bytes. A number out of range gives null instead of
  // a wrapped or clamped value (128 under 72, 300 under 68, -1 under 64), and so does a text
  // element. An empty list is not a failure: it gives empty bytes.
  const Case cases[] = {
      {72, ints({-128, 127}), typed(72, "\x80\x7f")},
      {72, ints({128}), rt::Value()},
      {71, ints({1}), typed(71, std::string("\x01\0\0\0\0\0\0\0", 8))},
      {67, L({rt::node::integer(rt::unsigned_integer(UINT64_MAX))}), typed(67, std::string(8, '\xff'))},
      {79, ints({-2}), typed(79, std::string("\xfe\xff\xff\xff\xff\xff\xff\xff", 8))},
      {65, ints({1, 65280}), typed(65, std::string("\x00\x01\xff\x00", 4))},
      {65, L({tx("1")}), rt::Value()},
      {68, ints({300}), rt::Value()},
      {64, ints({-1}), rt::Value()},
      {64, L({}), typed(64, "")},
  };
  for (const Case& c : cases) {
    const rt::Value written = dm::f_dm_integer_array(c.tag, c.elements);
    EXPECT_EQ(written, c.answer) << c.tag;
    // Read back with the same tag, the elements are the same.
    if (!c.answer.is_null()) {
      EXPECT_EQ(dm::f_dm_vector_elements(written), c.elements) << c.tag;
    }
  }
  // Two to the 64th is one more than a uint64_t can hold, so the expected value is made by runtime
  // addition and not by a C++ shift.
  EXPECT_EQ(dm::f_dm_power(64), rt::r_add(rt::unsigned_integer(UINT64_MAX), N(1)));
  EXPECT_EQ(dm::f_dm_power(0), N(1));
}

TEST(AxisVectors, LocateReplaceAndCanonicalMaps) {
  const rt::Value inner = M({{"xs", S({I(1), I(2)})}, {"y", I(3)}});
  const rt::Value note = S({tag(70102, tx("n"))});
  const rt::Value annotated = tag(70101, S({note, inner}));
  auto locate = [](const rt::Value& node, rt::ValueList pattern) {
    return dm::f_dm_locate(node, rt::Value::list(std::move(pattern)), 0, L({}), node, L({}));
  };
  // Reduces the locations found to their path texts in the order found, so the comparisons below
  // check the order as well as the set.
  auto paths = [](const rt::Value& found) {
    rt::ValueList out;
    for (const rt::Value& f : found.items()) out.push_back(dm::f_dm_path_text(dm::rec::located::path(f)));
    return rt::Value::list(std::move(out));
  };
  // "any" matches the starting node itself, with the empty path, and then what lies below it in
  // document order. "key" takes one step into a map and "member" one step into a sequence, so key
  // followed by member gives the elements of xs and nothing for y, whose value is a number.
  const rt::Value any = L({T("any")}), key = L({T("key")}), member = L({T("member")});
  EXPECT_EQ(paths(locate(inner, {any})), L({T(""), T("\"xs\""), T("\"xs\"[0]"), T("\"xs\"[1]"), T("\"y\"")}));
  EXPECT_EQ(paths(locate(inner, {L({T("exact"), T("xs")})})), L({T("\"xs\"")}));
  EXPECT_EQ(paths(locate(inner, {key, member})), L({T("\"xs\"[0]"), T("\"xs\"[1]")}));
  // A member step on a map finds nothing and is not an error.
  EXPECT_EQ(locate(inner, {member}), L({}));
  // Through an annotation: the inner map is the container and no step is taken.
  const rt::Value through = locate(annotated, {L({T("exact"), T("y")})});
  ASSERT_EQ(through.items().size(), 1u);
  EXPECT_EQ(dm::rec::located::path(through.items().front()), L({tx("y")}));
  EXPECT_EQ(dm::rec::located::container(through.items().front()), inner);

  // The annotation stays around the rewritten map when the path leads inside it. With an empty
  // path the whole node is replaced, annotation included, as the next check shows.
  EXPECT_EQ(dm::f_dm_replace_at(annotated, L({tx("y")}), 0, I(9)),
            tag(70101, S({note, M({{"xs", S({I(1), I(2)})}, {"y", I(9)}})})));
  EXPECT_EQ(dm::f_dm_replace_at(annotated, L({}), 0, I(9)), I(9));
  EXPECT_EQ(dm::f_dm_replace_at(inner, L({tx("xs"), I(1)}), 0, I(7)), M({{"xs", S({I(1), I(7)})}, {"y", I(3)}}));
  // A key that is missing leaves the node as it was; replacing does not add entries. A text step
  // into a sequence, by contrast, fails.
  EXPECT_EQ(dm::f_dm_replace_at(inner, L({tx("zz")}), 0, I(7)), inner);
  EXPECT_EQ(failure([&] { dm::f_dm_replace_at(inner, L({tx("xs"), tx("a")}), 0, I(7)); }),
            "axis location is not addressable");

  const rt::Value ba = M({{"b", I(1)}, {"a", I(2)}});
  // The keys go in as b, a and are expected back as a, b. Passing absent() as the value removes
  // the key, and removing "z", which the map does not have, keeps the other entries.
  EXPECT_EQ(dm::f_dm_with_key(ba, "c", I(3)), M({{"a", I(2)}, {"b", I(1)}, {"c", I(3)}}));
  EXPECT_EQ(dm::f_dm_with_key(ba, "z", absent()), M({{"a", I(2)}, {"b", I(1)}}));
  EXPECT_EQ(dm::f_dm_with_key(ba, "b", absent()), M({{"a", I(2)}}));
}

// Subject s, axis t with identities "ids", count "n", vectors v and
// w.values, anchors at "mark"; w's values are derived when w has a formula.
rt::Value axis_policy() {
  // Paths in the policy start below the subject: at ["t"] matches "s"."t" in the documents. The
  // vectors and anchors are written relative to that table, whereas the derived rule spells out
  // the path from t.
  return dm::f_dm_policies(doc("p {\nconforms -> @vocab/merge-policy/v0\n"
                               "axes [{ at [\"t\"], identities \"ids\", count \"n\", vectors [[\"v\"], [\"w\", \"values\"]], "
                               "anchors [[\"mark\"]] }]\n"
                               "derived [{ at [\"t\", \"w\", \"values\"], when \"formula\" }]\n}"),
                           dm::f_dm_limits());
}

// Takes n from the length of the identities, so the count written here fits them. A test that
// needs a missing or wrong count has to build the map by hand, as theirs_with does below.
rt::Value axis(rt::Value identities, rt::Value v, std::initializer_list<Entry> more = {}) {
  const int64_t n = static_cast<int64_t>(rt::node::seq_items(identities).size());
  rt::ValueList pairs{entry("ids", identities), entry("n", I(n)), entry("v", v)};
  for (const Entry& e : more) pairs.push_back(entry(e.first, e.second));
  return dm::f_dm_canonical(M({{"s", M({{"t", doc_map(std::move(pairs))}})}}));
}

// The context is kept beside the result because the merge records its conflicts and stale paths
// there and not in the merged document.
struct Merged {
  rt::Value result;
  Context context;
};

Merged merge_axis(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                  rt::Value choices = L({})) {
  // The context is built anew for each call, so conflicts of one merge do not show up in the next.
  // It has to exist before merge_root runs, which fills it.
  Merged m{rt::Value(), round(document_merge::f_dm_is_absent(base), axis_policy(), choices)};
  m.result = merge_root(m.context, base, ours, theirs);
  return m;
}

rt::Value t_of(const rt::Value& document) { return rt::node::map_get(rt::node::map_get(document, "s"), "t"); }
// Hands out a reference, so the Merged should be a named variable that lives as long as the list
// is read.
const rt::ValueList& conflicts(const Merged& m) { return m.context.get(dm::context_slot::kConflicts).items(); }

TEST(AxisMerge, PositionsMergeByIdentity) {
  // The vectors read as 16-bit numbers: base [1, 2], ours [1, 2, 3] with a new identity c, theirs
  // [1, 5]. Matched by identity, b takes 5 from theirs and c takes 3 from ours, giving [1, 5, 3]
  // still under tag 65.
  const rt::Value base = axis(ids({"a", "b"}), typed(65, std::string("\0\1\0\2", 4)));
  const rt::Value ours = axis(ids({"a", "b", "c"}), typed(65, std::string("\0\1\0\2\0\3", 6)));
  const rt::Value theirs = axis(ids({"a", "b"}), typed(65, std::string("\0\1\0\5", 4)));
  Merged m = merge_axis(base, ours, theirs);
  EXPECT_TRUE(conflicts(m).empty());
  EXPECT_EQ(m.result, axis(ids({"a", "b", "c"}), typed(65, std::string("\0\1\0\5\0\3", 6))));

  // Both change b: one conflict at the vector's element of b; then chosen.
  const rt::Value mine = axis(ids({"a", "b"}), typed(65, std::string("\0\1\0\7", 4)));
  Merged open = merge_axis(base, mine, theirs);
  ASSERT_EQ(conflicts(open).size(), 1u);
  // The last step names the element by its identity, not by its index, so the identifier does not
  // depend on where b stands in either version.
  EXPECT_EQ(rt::item_at(conflicts(open)[0], dm::conflict_slot::kIdentifier),
            T("replacement:\"s\".\"t\".\"v\"[#\"ids\"=\"b\"]"));
  // The choice refers to the conflict by that same identifier. Since b is the one element on which
  // the versions differ, taking theirs there makes the whole result equal to theirs.
  const rt::Value choice = L({T("replacement:\"s\".\"t\".\"v\"[#\"ids\"=\"b\"]"), T("theirs"), rt::Value(),
                              rt::Value::boolean(false)});
  EXPECT_EQ(merge_axis(base, mine, theirs, L({choice})).result, theirs);

  // Anchors at or past the end follow the end; the ones below stay.
  const rt::Value x = tx("x");
  // The anchor 2 equals the count of two identities, so it marks the end. Ours grows the axis to
  // three, and the merged anchor is 3 even though theirs still says 2.
  const rt::Value anchored = axis(ids({"a", "b"}), S({I(1), I(2)}), {{"mark", S({x, I(2)})}});
  const rt::Value grown = axis(ids({"a", "b", "c"}), S({I(1), I(2), I(3)}), {{"mark", S({x, I(3)})}});
  const rt::Value other = axis(ids({"a", "b"}), S({I(1), I(4)}), {{"mark", S({x, I(2)})}});
  EXPECT_EQ(merge_axis(anchored, grown, other).result,
            axis(ids({"a", "b", "c"}), S({I(1), I(4), I(3)}), {{"mark", S({x, I(3)})}}));
  // Here the anchor 1 lies below the count of two. Inserting z in front shifts a and b by one
  // place, but the number stays 1 and does not follow the identity that stood there.
  const rt::Value low = axis(ids({"a", "b"}), S({I(1), I(2)}), {{"mark", S({x, I(1)})}});
  const rt::Value low_grown = axis(ids({"z", "a", "b"}), S({I(0), I(1), I(2)}), {{"mark", S({x, I(1)})}});
  EXPECT_EQ(t_of(merge_axis(low, low_grown, axis(ids({"a", "b"}), S({I(1), I(4)}), {{"mark", S({x, I(1)})}})).result),
            t_of(axis(ids({"z", "a", "b"}), S({I(0), I(1), I(4)}), {{"mark", S({x, I(1)})}})));
}

TEST(AxisMerge, VersionsThatDoNotFitAreMergedAsMaps) {
  // Ours changes b from 2 to 3 so that v is edited on both sides. If an axis merge were made in
  // spite of the misfit, the conflict would be at an element and its path would end in an identity
  // step.
  const rt::Value base = axis(ids({"a", "b"}), S({I(1), I(2)}));
  const rt::Value ours = axis(ids({"a", "b"}), S({I(1), I(3)}));
  // Bypasses axis(), which would write a fitting count: one case leaves "n" out and another says 3
  // for two identities.
  auto theirs_with = [](rt::Value t) { return M({{"s", M({{"t", std::move(t)}})}}); };
  const rt::Value cases[] = {
      axis(ids({"a", "a"}), S({I(5), I(6)})),
      axis(ids({"a", ""}), S({I(5), I(6)})),
      axis(S({tx("a"), I(2)}), S({I(5), I(6)})),
      theirs_with(M({{"ids", ids({"a", "b"})}, {"v", S({I(5), I(6)})}})),
      theirs_with(M({{"ids", ids({"a", "b"})}, {"n", I(3)}, {"v", S({I(5), I(6)})}})),
      axis(ids({"a", "b"}), tag(70101, S({S({}), S({I(5), I(6)})}))),
      axis(ids({"a", "b"}), S({I(5)})),
      axis(ids({"a", "b"}), typed(81, std::string(4, '\0'))),
  };
  for (const rt::Value& theirs : cases) {
    Merged m = merge_axis(base, ours, theirs);
    // The vectors meet as whole values: one conflict at "v" itself.
    bool whole = false;
    // Looks for one matching conflict and does not count them, so a case may raise others besides.
    for (const rt::Value& c : conflicts(m)) {
      whole = whole || rt::item_at(c, dm::conflict_slot::kPathText) == T("\"s\".\"t\".\"v\"");
    }
    EXPECT_TRUE(whole) << test_support::show(theirs);
  }
}

TEST(AxisMerge, VectorsThatCannotBeWrittenWholeConflict) {
  // Theirs adds a vector w while ours inserts c: w has no element for c.
  const rt::Value base = axis(ids({"a", "b"}), S({I(1), I(2)}));
  const rt::Value ours = axis(ids({"a", "b", "c"}), S({I(1), I(2), I(3)}));
  const rt::Value theirs = axis(ids({"a", "b"}), S({I(1), I(2)}), {{"w", M({{"values", S({I(5), I(6)})}})}});
  // The merged axis is a, b, c, but w offers 5 and 6 for a and b alone. This w has no formula, so
  // the policy's derived rule does not apply and the gap becomes a conflict, of kind addition
  // because base has no w.
  Merged hole = merge_axis(base, ours, theirs);
  ASSERT_EQ(conflicts(hole).size(), 1u);
  EXPECT_EQ(rt::item_at(conflicts(hole)[0], dm::conflict_slot::kPathText), T("\"s\".\"t\".\"w\".\"values\""));
  EXPECT_EQ(rt::item_at(conflicts(hole)[0], dm::conflict_slot::kKind), T("addition"));

  // A derived vector is written with its hole and listed stale once.
  const rt::Value formula = M({{"formula", tx("=1")}, {"values", S({I(5), I(6)})}});
  const rt::Value b2 = axis(ids({"a", "b"}), S({I(1), I(2)}), {{"w", formula}});
  const rt::Value o2 = axis(ids({"a", "b", "c"}), S({I(1), I(2), I(3)}),
                            {{"w", M({{"formula", tx("=1")}, {"values", S({I(5), I(6), I(7)})}})}});
  const rt::Value t2 = axis(ids({"a", "b"}), S({I(1), I(9)}), {{"w", formula}});
  // With a formula present the same kind of gap is allowed. Ours even supplies 7 for c, yet the
  // merged values are 5, 6, null, and the path is listed as stale. The plain vector v merges as
  // usual to 1, 9, 3.
  Merged derived = merge_axis(b2, o2, t2);
  EXPECT_TRUE(conflicts(derived).empty());
  EXPECT_EQ(t_of(derived.result),
            t_of(axis(ids({"a", "b", "c"}), S({I(1), I(9), I(3)}),
                      {{"w", M({{"formula", tx("=1")}, {"values", S({I(5), I(6), rt::node::null()})}})}})));
  EXPECT_EQ(derived.context.get(dm::context_slot::kStale), L({L({tx("s"), tx("t"), tx("w"), tx("values")})}));

  // Typed arrays whose versions disagree on the tag, or whose merged
  // integers the tag cannot hold, are not turned into sequences.
  const rt::Value tb = axis(ids({"a", "b"}), typed(64, "\1\2"));
  struct Case {
    rt::Value ours, theirs;
  };
  // The extra key z gives theirs an edit of its own; in the first case theirs would otherwise
  // equal base and there would be nothing to merge.
  const Case cases[] = {
      {axis(ids({"a", "b"}), typed(72, "\1\2")), axis(ids({"a", "b"}), typed(64, "\1\2"), {{"z", I(1)}})},
      {axis(ids({"a", "b", "c"}), typed(64, "\1\2\3")), axis(ids({"a", "b"}), S({I(1), I(2)}), {{"z", I(1)}})},
  };
  for (const Case& c : cases) {
    Merged m = merge_axis(tb, c.ours, c.theirs);
    ASSERT_EQ(conflicts(m).size(), 1u);
    EXPECT_EQ(rt::item_at(conflicts(m)[0], dm::conflict_slot::kPathText), T("\"s\".\"t\".\"v\""));
  }
}

}  // namespace
