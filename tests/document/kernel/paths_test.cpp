/*
 * Follows paths of text steps through document trees, to read a value, replace one or many, or set
 * a key of a map. A step is a key in a map and a decimal index in a sequence, and annotations
 * around a container are passed through. Edits return a new tree, leave the input as it was and
 * share the untouched parts. Most tests start from the tree built by sample(), and refusals are
 * compared by their exact message. The last test hands in nodes with missing parts, which must end
 * in an ordinary error or a harmless result.
 */
#include <gtest/gtest.h>

#include "document/kernel/paths.h"
#include "value/node.h"
#include "value/runtime.h"
#include "tests/document/kernel/support.h"

namespace {

using namespace kernel_test;

Value pt(Value v) { return annotated("pt", std::move(v)); }

// {"a": [1, 12 pt], "m": 12 pt-annotated map {"x": 1}, "d": decimal}
Value sample() {
  // The order of the entries matters to the tests: a is pair 0, m is pair 1 and d is pair 2, and
  // some checks look at pairs by position. The decimal is 15 times 10 to the power -1, so 1.5; it
  // is a tagged node that a path can end at but not enter.
  Value inner = node::map({entry("x", node::integer(1))});
  return node::map({entry("a", node::seq({node::integer(1), pt(node::integer(12))})),
                    entry("m", pt(inner)),
                    entry("d", node::decimal(Value::native(-1), Value::native(15)))});
}

TEST(EditPaths, PathFindsThroughMapsSequencesAndAnnotations) {
  Value doc = sample();
  EXPECT_TRUE(rt::deep_equal(velmar::vk_path(doc, path({})), doc));
  // The step is the text "1", read as an index because a is a sequence. An item found by index
  // keeps its annotation, so the result is 12 pt and not a bare 12.
  EXPECT_TRUE(rt::deep_equal(velmar::vk_path(doc, path({"a", "1"})), pt(node::integer(12))));
  EXPECT_TRUE(rt::deep_equal(velmar::vk_path(doc, path({"m", "x"})), node::integer(1)));
  // A missing key at the end of a path is no error when reading; it gives an absent node. Only a
  // further step from there fails, as the refusals below show.
  EXPECT_TRUE(node::is(velmar::vk_path(doc, path({"zz"})), node::NodeKind::Absent));
  // The value found by a key is stripped of its annotation.
  EXPECT_TRUE(node::is(velmar::vk_path(doc, path({"m"})), node::NodeKind::Map));
}

TEST(EditPaths, PathRefusals) {
  Value doc = sample();
  // The sequence a has two items, so index 2 is the first one past the end. "-1" is a well-spelled
  // integer and fails only at the bounds, while "01" and "+1" are refused for their spelling, so
  // that each index has one written form.
  struct Case {
    std::initializer_list<std::string_view> steps;
    const char* message;
  } cases[] = {
      {{"zz", "x"}, "Path crosses unsupported content"},
      {{"d", "0"}, "Path crosses unsupported content"},
      {{"a", "01"}, "invalid integer spelling"},
      {{"a", "+1"}, "invalid integer spelling"},
      {{"a", "-1"}, "index out of bounds"},
      {{"a", "2"}, "index out of bounds"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { velmar::vk_path(doc, path(c.steps)); }), c.message);
  }
}

TEST(EditPaths, ReplaceKeepsAnnotationsAndSharesSiblings) {
  Value doc = sample();
  // The new value has no annotation, so it takes over the one in place: replacing 12 pt with 14
  // gives 14 pt.
  Value replaced = velmar::vk_replace(doc, path({"a", "1"}), node::integer(14));
  EXPECT_TRUE(rt::deep_equal(velmar::vk_path(replaced, path({"a", "1"})), pt(node::integer(14))));
  // This replacement brings its own unit, which wins over the old one: 12 pt becomes 2 em, without
  // a second annotation around it.
  Value em = node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol("em")}), node::integer(2)}));
  Value replaced_em = velmar::vk_replace(doc, path({"a", "1"}), em);
  EXPECT_TRUE(rt::deep_equal(velmar::vk_path(replaced_em, path({"a", "1"})), em));
  // Untouched siblings are the very same lists.
  EXPECT_TRUE(node::map_pairs(replaced)[1].same(node::map_pairs(doc)[1]));
  // The input is unchanged.
  EXPECT_TRUE(rt::deep_equal(doc, sample()));
  // Through an annotated map.
  Value through = velmar::vk_replace(doc, path({"m", "x"}), node::integer(7));
  EXPECT_TRUE(rt::deep_equal(velmar::vk_path(through, path({"m", "x"})), node::integer(7)));
  EXPECT_TRUE(node::tag_is(node::pair_value(node::map_pairs(through)[1]), node::kTagAnnotated));
  // Replacing a tagged node itself succeeds; the empty path replaces the root.
  Value whole = velmar::vk_replace(doc, path({"d"}), node::null());
  EXPECT_TRUE(node::is(velmar::vk_path(whole, path({"d"})), node::NodeKind::Null));
  EXPECT_TRUE(node::is(velmar::vk_replace(doc, path({}), node::null()), node::NodeKind::Null));
}

TEST(EditPaths, ReplaceRefusals) {
  Value doc = sample();
  // Replacing is stricter than reading: an unknown key fails here, where reading gives an absent
  // node. The messages differ too, as a bad index is an unknown position and not out of bounds. In
  // the last row the path goes on below the integer 1, which has nothing inside it.
  struct Case {
    std::initializer_list<std::string_view> steps;
    const char* message;
  } cases[] = {
      {{"zz"}, "Unknown field"},
      {{"a", "2"}, "Unknown position"},
      {{"a", "-1"}, "Unknown position"},
      {{"d", "0"}, "Cannot edit through this tag"},
      {{"a", "0", "x"}, "Cannot replace unsupported content"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { velmar::vk_replace(doc, path(c.steps), node::null()); }), c.message);
  }
}

// Replacing many paths in one walk gives what replacing them in turn gives,
// result or failure, also through annotations, keys that stand twice, keys
// of other kinds, a path that ends where another goes on, and failures
// whose order decides the message.
TEST(EditPaths, ReplaceAllIsTheReplacementsInTurn) {
  // The key k stands at positions 0 and 2 with different contents. The case does not say which one
  // is edited, only that both ways of replacing must choose alike.
  Value twice = node::map({entry("k", node::map({entry("x", node::integer(1))})), entry("j", node::integer(0)),
                           entry("k", node::map({entry("x", node::integer(2))}))});
  // The first key is the integer 5 and the second the text "5". The first pair is built by hand
  // because entry() takes a text key. The path step is text, so the two must not be mixed up.
  Value odd_key = node::map({L({node::integer(5), node::integer(1)}), entry("5", node::integer(2))});
  using Steps = std::vector<std::string_view>;
  // Order matters in several rows. With m/x followed by m, the second edit replaces the map that
  // the first one changed. In the failure row each of the three paths would fail with a message of
  // its own, and a/9 comes first, so "Unknown position" must win.
  struct Case {
    const char* what;
    Value doc;
    std::vector<Steps> paths;
  } cases[] = {
      {"sequence items and annotated maps", sample(), {{"a", "1"}, {"m", "x"}, {"a", "0"}, {"d"}}},
      {"a key that stands twice", twice, {{"k", "x"}, {"j"}}},
      {"a key of another kind", odd_key, {{"5"}}},
      {"one path inside another", sample(), {{"m", "x"}, {"m"}, {"a", "1"}}},
      {"one path twice", sample(), {{"a", "1"}, {"a", "1"}}},
      {"an unknown field", sample(), {{"a", "0"}, {"zz"}}},
      {"the first failure decides", sample(), {{"a", "9"}, {"d", "0"}, {"zz"}}},
      {"the root", sample(), {{}}},
      {"nothing", sample(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<Value, Value>> edits;
    int64_t n = 0;
    for (const Steps& steps : c.paths) {
      rt::ValueList p;
      for (std::string_view s : steps) p.push_back(T(s));
      // Each replacement has its own number, 100, 101 and so on, so that a value landing at the
      // wrong path shows in the comparison.
      edits.emplace_back(Value::list(std::move(p)), pt(node::integer(100 + n++)));
    }
    // The plain 7 has to inherit whatever annotation its place has by then. For the path given
    // twice, the first edit leaves 100 pt and the second turns it into 7 pt. The guard is needed
    // because an empty list has no last element.
    if (!edits.empty()) edits.back().second = node::integer(7);  // a replacement without annotations of its own
    Value in_turn = c.doc, at_once;
    // Runs the edits one after another, each on the result of the one before, and stops at the
    // first that throws. This plain loop is the standard that the single walk is measured against.
    std::string in_turn_failure = failure([&] {
      for (const auto& [p, v] : edits) in_turn = velmar::vk_replace(in_turn, p, v);
    });
    std::string at_once_failure = failure([&] { at_once = velmar::vk_replace_all(c.doc, edits); });
    EXPECT_EQ(at_once_failure, in_turn_failure);
    // After a failure there is nothing to compare: at_once was never assigned, and in_turn holds
    // only the edits made before the error.
    if (in_turn_failure.empty()) {
      EXPECT_TRUE(rt::deep_equal(at_once, in_turn));
    }
  }
}

TEST(EditPaths, SetAppendsOrReplacesInPlace) {
  // The keys are deliberately out of alphabetical order, b before a, so the test would notice if
  // setting a key sorted the map.
  Value m = node::map({entry("b", node::integer(1)), entry("a", pt(node::integer(12)))});
  Value added = velmar::f_vk_set(m, T("c"), node::integer(3));
  // Must stop the test on failure, since the next line reads the third pair.
  ASSERT_EQ(node::map_pairs(added).size(), 3u);
  EXPECT_EQ(node::payload(node::pair_key(node::map_pairs(added)[2])).text_view(), "c");
  // Setting a key differs from replacing along a path: the old 12 pt becomes a bare 14, while
  // vk_replace would have given 14 pt.
  Value set = velmar::f_vk_set(m, T("a"), node::integer(14));
  EXPECT_TRUE(rt::deep_equal(node::pair_value(node::map_pairs(set)[1]), node::integer(14)));  // annotation dropped
  EXPECT_EQ(failure([&] { velmar::f_vk_set(node::seq({}), T("a"), node::null()); }), "Expected a map");
  EXPECT_EQ(failure([&] { velmar::f_vk_set(node::symbol("s"), T("a"), node::null()); }),
            "Cannot edit through this tag");
  // Only the annotation of the value being set is dropped. One around the map itself stays when a
  // key is added inside it.
  Value annotated = velmar::f_vk_set(pt(m), T("c"), node::null());
  EXPECT_TRUE(node::tag_is(annotated, node::kTagAnnotated));
}

TEST(EditPaths, SmallHelpers) {
  EXPECT_TRUE(rt::truth(velmar::f_vk_same_path(path({"a", "1"}), path({"a", "1"}))));
  EXPECT_FALSE(rt::truth(velmar::f_vk_same_path(path({"a", "1"}), path({"a"}))));
  // Steps are compared by type as well: the text "1" and the integer 1 do not make the same path.
  EXPECT_FALSE(rt::truth(velmar::f_vk_same_path(path({"1"}), Value::list({Value::native(1)}))));
  // The map keeps the order of the pairs it is given, so b stays first.
  Value m = velmar::f_vk_map(Value::list({Value::list({T("b"), node::null()}), Value::list({T("a"), node::null()})}));
  EXPECT_EQ(node::payload(node::pair_key(node::map_pairs(m)[0])).text_view(), "b");
  // Asking a node that is not a map for a key gives an absent node and no error, so a caller can
  // look without testing the kind first.
  EXPECT_TRUE(node::is(velmar::vk_get(node::seq({}), "a"), node::NodeKind::Absent));
  EXPECT_TRUE(rt::deep_equal(velmar::f_vk_sym(T("pt")), node::symbol("pt")));
  Value p = path({"a"});
  // Extending gives a new path, and the old one keeps its single step, so a path can be reused as
  // the start of several others.
  Value q = velmar::f_vk_extend(p, T("b"));
  EXPECT_EQ(p.items().size(), 1u);
  EXPECT_EQ(q.items().size(), 2u);
}

// Documents come from hosts and peers: a malformed node fails with a runtime
// message, never undefined behaviour.
TEST(EditPaths, MalformedNodesFailCleanly) {
  // A node is a list that starts with its kind and goes on with its payload. These values each
  // break that at a different depth: no payload, a payload of the wrong type, an entry that is no
  // list, an entry without a value, and a key without its text.
  Value no_payload = L({T("map")});
  Value text_payload = L({T("map"), T("x")});
  Value bad_entry = L({T("map"), L({N(1)})});
  Value short_entry = L({T("map"), L({L({node::text("a")})})});
  Value keyless = L({T("map"), L({L({L({T("text")}), node::null()})})});
  // An annotation needs two items, the list of annotations and the value. With just one there is
  // no value to step into.
  Value one_item_annotation = node::tagged(node::kTagAnnotated, node::seq({node::null()}));
  // An empty message means that the call must not throw. Getting from a map whose key lacks its
  // text just finds no match, while setting in the same map fails, so the two do not treat such a
  // key alike.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"get, no payload", [&] { velmar::vk_get(no_payload, "a"); }, "index out of bounds"},
      {"get, text payload", [&] { velmar::vk_get(text_payload, "a"); }, "expected list"},
      {"get, entry not a list", [&] { velmar::vk_get(bad_entry, "a"); }, "index requires list or bytes"},
      {"get, short entry", [&] { velmar::vk_get(short_entry, "a"); }, "index out of bounds"},
      {"get, key without payload", [&] { velmar::vk_get(keyless, "a"); }, ""},
      {"set, key without payload", [&] { velmar::f_vk_set(keyless, T("a"), node::null()); }, "index out of bounds"},
      {"path into a short sequence", [&] { velmar::vk_path(L({T("seq")}), path({"0"})); }, "index out of bounds"},
      {"replace in a short sequence", [&] { velmar::vk_replace(L({T("seq")}), path({"0"}), node::null()); },
       "index out of bounds"},
      {"path through a one-item annotation", [&] { velmar::vk_path(one_item_annotation, path({"a"})); },
       "Path crosses unsupported content"},
      {"set through a one-item annotation", [&] { velmar::f_vk_set(one_item_annotation, T("a"), node::null()); },
       "Cannot edit through this tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.call), c.message) << c.what;
  // With no value to unwrap, the node comes back as the very same object, not as an error.
  EXPECT_TRUE(velmar::strip_annotations(one_item_annotation).same(one_item_annotation));
}

}  // namespace
