// The diff: the operations it emits for each kind of change, its budgets,
// and the round trip through patch application over generated documents.
#include <gtest/gtest.h>

#include <string>

#include "tests/merge/support.h"
#include "tests/support/cancel.h"
#include "value/cbor.h"
#include "tests/support/values.h"

namespace {

using namespace merge_test;
using document_merge::f_dp_op;

// Starts at the empty path, which stands for the whole value, so the paths in the operations are
// counted from there.
rt::Value diff(const rt::Value& a, const rt::Value& b) {
  return document_merge::f_dp_diff(a, b, T(""), rt::Value::list(), 0);
}
// A set records the old value along with the new one. In an add the old value is absent(), and in
// a drop the new one is.
rt::Value set(const char* path, rt::Value was, rt::Value now) { return f_dp_op("set", T(path), was, now); }
rt::Value add(const char* path, rt::Value now) { return f_dp_op("add", T(path), absent(), now); }
rt::Value drop(const char* path, rt::Value was) { return f_dp_op("drop", T(path), was, absent()); }
rt::Value move(const char* path, const char* to) { return document_merge::f_dp_move(T(path), T(to)); }
// A text with an identity equal to its own content. Two calls with the same id therefore give
// members that share an identity.
rt::Value m(const char* id) { return tag(70101, S({S({tag(70102, tx(id))}), tx(id)})); }

TEST(Diff, OperationsForEachKindOfChange) {
  // The two maps hold the same entries in a different order. With integer keys that counts as a
  // change and replaces the whole map, while reordering text keys gives no operation at all.
  rt::Value int_keys = rt::node::map({rt::node::pair(I(1), I(1)), rt::node::pair(I(2), I(2))});
  rt::Value int_keys_swapped = rt::node::map({rt::node::pair(I(2), I(2)), rt::node::pair(I(1), I(1))});
  // Maps are compared key by key, and an annotated map is entered when its annotation is
  // unchanged, giving "w"."v". An annotated number is replaced together with its annotation,
  // whether the number or the annotation changed.
  struct Case {
    rt::Value old_node, new_node, ops;
  };
  // Positions count in the sequence as the earlier operations leave it. From a, b, c to c, d, a:
  // dropping b leaves a, c; moving c to 0 gives c, a; adding d at 1 gives c, d, a. Members with
  // distinct identities are addressed as [@id] and can move. Members without them are handled by
  // index, so swapping a and b becomes a drop at 0 and an add at 1.
  const Case cases[] = {
      {M({{"a", I(1)}}), M({{"a", I(1)}}), L({})},
      {M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(3)}, {"c", I(4)}}),
       L({drop("\"a\"", I(1)), set("\"b\"", I(2), I(3)), add("\"c\"", I(4))})},
      {M({{"a", I(1)}, {"b", I(2)}}), rt::node::map({entry("b", I(2)), entry("a", I(1))}), L({})},
      {int_keys, int_keys_swapped, L({set("", int_keys, int_keys_swapped)})},
      {tx("abc"), tx("abd"), L({set("", tx("abc"), tx("abd"))})},
      {I(1), tx("1"), L({set("", I(1), tx("1"))})},
      {tag(70101, S({S({sym("pt")}), I(1)})), tag(70101, S({S({sym("pt")}), I(2)})),
       L({set("", tag(70101, S({S({sym("pt")}), I(1)})), tag(70101, S({S({sym("pt")}), I(2)})))})},
      {M({{"w", tag(70101, S({S({sym("pt")}), M({{"v", I(1)}})}))}}), M({{"w", tag(70101, S({S({sym("pt")}), M({{"v", I(2)}})}))}}),
       L({set("\"w\".\"v\"", I(1), I(2))})},
      {tag(70101, S({S({sym("pt")}), I(1)})), tag(70101, S({S({sym("mm")}), I(1)})),
       L({set("", tag(70101, S({S({sym("pt")}), I(1)})), tag(70101, S({S({sym("mm")}), I(1)})))})},
      {S({tx("a"), tx("b"), tx("c")}), S({tx("a"), tx("x"), tx("c")}), L({set("[1]", tx("b"), tx("x"))})},
      {S({tx("a"), tx("b")}), S({tx("a"), tx("b"), tx("c")}), L({add("[2]", tx("c"))})},
      {S({m("a"), m("b")}), S({m("a"), m("b"), m("c")}), L({add("[2]", m("c"))})},
      {S({tx("a"), tx("b")}), S({tx("b"), tx("a")}), L({drop("[0]", tx("a")), add("[1]", tx("a"))})},
      {S({m("a"), m("b")}), S({m("b"), m("a")}), L({move("[@b]", "[0]")})},
      {S({m("a"), m("b"), m("c")}), S({m("c"), m("d"), m("a")}),
       L({drop("[@b]", m("b")), move("[@c]", "[0]"), add("[1]", m("d"))})},
      {S({m("a"), m("b"), m("c")}), S({m("b"), m("c"), m("a")}), L({move("[@b]", "[0]"), move("[@c]", "[1]")})},
      {S({tag(70101, S({S({tag(70102, tx("a"))}), M({{"v", I(1)}})}))}),
       S({tag(70101, S({S({tag(70102, tx("a"))}), M({{"v", I(2)}})}))}), L({set("[@a].\"v\"", I(1), I(2))})},
      {S({}), S({m("a"), m("b")}), L({add("[0]", m("a")), add("[1]", m("b"))})},
      {S({m("a"), m("b")}), S({}), L({drop("[@a]", m("a")), drop("[@b]", m("b"))})},
      // Not identified: a shared identity, so by positions.
      {S({m("a"), m("a")}), S({m("a")}), L({drop("[1]", m("a"))})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diff(c.old_node, c.new_node), c.ops) << show(c.old_node) << " -> " << show(c.new_node);
  }
}

// Consecutive integers from the given start. Ranges that do not overlap share no element, so each
// old element costs a deletion and each new one an insertion.
rt::Value numbers(int from, int count) {
  rt::ValueList items;
  for (int i = 0; i < count; ++i) items.push_back(I(from + i));
  return S(std::move(items));
}

TEST(Diff, EditScriptLimitAndFallback) {
  // 500 deletions and 500 insertions: exactly 1000 edits keep the script,
  // which pairs them into diffs in place.
  rt::Value script = document_merge::f_dp_script(test_support::seq_copy(numbers(0, 500)).size() ? rt::Value::list(rt::ValueList(test_support::seq_copy(numbers(0, 500)))) : rt::Value(),
                                                 0, 500, rt::Value::list(rt::ValueList(test_support::seq_copy(numbers(1000, 500)))), 0, 500);
  ASSERT_TRUE(script.is_list());
  EXPECT_EQ(script.items().size(), 1000u);
  rt::Value beyond = document_merge::f_dp_script(rt::Value::list(rt::ValueList(test_support::seq_copy(numbers(0, 501)))), 0, 501,
                                                 rt::Value::list(rt::ValueList(test_support::seq_copy(numbers(1000, 500)))), 0, 500);
  // One more old element makes 1001 edits, and the script comes back as null instead of being cut
  // short. That null is what sends the diff to its fallback.
  EXPECT_TRUE(beyond.is_null());
  // The fallback: pairwise diffs up to the shorter length, drops from the end backwards, then adds.
  rt::Value ops = diff(numbers(0, 503), numbers(1000, 500));
  const rt::ValueList& steps = ops.items();
  // 503 old against 500 new elements makes 500 sets and 3 drops. Dropping 502, 501 and 500 in that
  // order keeps the remaining indexes valid.
  ASSERT_EQ(steps.size(), 503u);
  EXPECT_EQ(steps.front(), set("[0]", I(0), I(1000)));
  EXPECT_EQ(steps[500], drop("[502]", I(502)));
  EXPECT_EQ(steps[502], drop("[500]", I(500)));
}

// Wraps the leaf in the given number of maps, so a differing leaf makes the diff descend through
// that many levels.
rt::Value nested(int depth, rt::Value leaf) {
  for (int i = 0; i < depth; ++i) leaf = M({{"a", leaf}});
  return leaf;
}

TEST(Diff, Budgets) {
  // 256 levels is the deepest change that still goes through; one more fails.
  rt::Value diff_list3 = diff(nested(256, I(1)), nested(256, I(2)));
  EXPECT_EQ(diff_list3.items().size(), 1u);
  EXPECT_EQ(failure([] { diff(nested(257, I(1)), nested(257, I(2))); }), "diff depth budget exceeded");
  // Identical subtrees are never entered, however deep.
  rt::Value diff_list2 = diff(M({{"x", nested(400, I(1))}, {"y", I(1)}}), M({{"x", nested(400, I(1))}, {"y", I(2)}}));
  EXPECT_EQ(diff_list2.items().size(),
            1u);
  rt::ValueList a, b;
  // Every key changes from 0 to 1, so the diff would need 100001 set operations, which is over its
  // budget.
  for (int i = 0; i < 100001; ++i) {
    a.push_back(entry("k" + std::to_string(i), I(0)));
    b.push_back(entry("k" + std::to_string(i), I(1)));
  }
  EXPECT_EQ(failure([&] { diff(rt::node::map(std::move(a)), rt::node::map(std::move(b))); }),
            "diff operation budget exceeded");
}

// Rich-document-like blocks: identified members holding maps and texts;
// sequences without identities; annotated numbers.
rt::Value block(Random& r, int id) {
  // The id is unique within a round, so the diff can follow a block when it moves. The small
  // ranges, texts of one to three letters from a to e, make equal contents under different ids
  // likely.
  return tag(70101, S({S({tag(70102, tx("b" + std::to_string(id)))}),
                       M({{"kind", sym(r.below(2) ? "paragraph" : "heading")},
                          {"text", tx(std::string(1 + r.below(3), static_cast<char>('a' + r.below(5))))},
                          {"size", tag(70101, S({S({sym("pt")}), I(10 + r.below(3))}))}})}));
}

// next_id is shared with edited by reference, so a block inserted later does not reuse an
// identity. Cells have no identity and hold 0 to 3, which makes repeated values common.
rt::Value document(Random& r, int& next_id) {
  rt::ValueList blocks, cells;
  for (int i = r.below(6); i > 0; --i) blocks.push_back(block(r, next_id++));
  for (int i = r.below(6); i > 0; --i) cells.push_back(I(r.below(4)));
  return M({{"blocks", S(std::move(blocks))}, {"cells", S(std::move(cells))}, {"title", tx(r.below(2) ? "x" : "y")}});
}

rt::Value edited(Random& r, const rt::Value& d, int& next_id) {
  rt::ValueList blocks(test_support::seq_copy(rt::node::map_get(d, "blocks")));
  rt::ValueList cells(test_support::seq_copy(rt::node::map_get(d, "cells")));
  // Makes zero to three edits. A pick whose container is too small does nothing, and a cell may be
  // set to the value it had, so the outcome can equal the input; the diff must cope with that as
  // well.
  for (int e = r.below(4); e > 0; --e) {
    const int what = r.below(5);
    // The check for an empty list comes first because below needs a positive bound and erase needs
    // an element.
    if (what == 0 && !blocks.empty()) blocks.erase(blocks.begin() + r.below(static_cast<int>(blocks.size())));
    if (what == 1) blocks.insert(blocks.begin() + r.below(static_cast<int>(blocks.size()) + 1), block(r, next_id++));
    // Swapping the first and last blocks keeps their identities, which gives the diff moves to
    // find.
    if (what == 2 && blocks.size() > 1) std::swap(blocks[0], blocks[blocks.size() - 1]);
    if (what == 3 && !cells.empty()) cells[static_cast<size_t>(r.below(static_cast<int>(cells.size())))] = I(r.below(9));
    if (what == 4) cells.insert(cells.begin() + r.below(static_cast<int>(cells.size()) + 1), I(r.below(9)));
  }
  return M({{"blocks", S(std::move(blocks))}, {"cells", S(std::move(cells))}, {"title", rt::node::map_get(d, "title")}});
}

TEST(Diff, PatchOfTheDiffGivesTheNewValueAndItsInverseTheOld) {
  Random r{0x2545f4914f6cdd1dull};
  for (int round_number = 0; round_number < 300; ++round_number) {
    int next_id = 0;
    rt::Value before = document(r, next_id);
    rt::Value after = edited(r, before, next_id);
    rt::Value ops = diff(before, after);
    // The run returns both the new value and the operations that undo it, so one call feeds both
    // directions of the round trip.
    rt::Value run = document_merge::f_dp_run(before, ops);
    EXPECT_TRUE(document_merge::f_dp_equal(rec::run::value(run), after)) << show(before) << " -> " << show(after);
    // The undo operations come as a runtime list and are wrapped as a sequence, because a patch
    // keeps its ops as document data.
    rt::Value back = document_merge::f_dp_apply(rec::run::value(run), M({{"ops", S(rt::ValueList(rec::run::inverse(run).items()))}}));
    EXPECT_TRUE(document_merge::f_dp_equal(back, before)) << show(before) << " -> " << show(after);
    // The operations pass the validator as a patch document.
    rt::Value patch = document_merge::f_dp_document(T(std::string(64, '0')), T(std::string(64, '1')), ops);
    // The result is not looked at, so a patch that the validator rejects shows up here as an
    // exception.
    document_merge::f_dp_validate(rec::input::node(document_merge::f_dm_input(patch)));
    rt::Value diff_list = diff(before, after);
    // A second diff of the same pair must encode to the same bytes, so the operations and their
    // order may not vary between calls.
    EXPECT_EQ(rt::encode(S(rt::ValueList(ops.items()))), rt::encode(S(rt::ValueList(diff_list.items()))));
  }
}

}  // namespace

namespace {

TEST(Diff, DiffAndApplicationStopWhenCancelled) {
  rt::ValueList a, b;
  // Every seventh number after 0 changes sign, 5714 of 40000. That would take 11428 deletions and
  // insertions, far above the limit of 1000, so the pairwise fallback does the work here.
  for (int i = 0; i < 40000; ++i) {
    a.push_back(merge_test::I(i));
    b.push_back(merge_test::I(i % 7 ? i : -i));
  }
  rt::Value before = merge_test::S(std::move(a)), after = merge_test::S(std::move(b));
  // The diff first runs to its end without being cancelled, because the second half needs finished
  // operations to apply.
  rt::Value ops = diff(before, after);
  using test_support::Unwound;
  // The work must still be going on when the cancellation arrives, which is why the sequences are
  // long; a run that finished first would not be reported as Cancelled.
  Unwound diffing = test_support::cancel_while_running([&] { diff(before, after); });
  EXPECT_EQ(diffing, Unwound::Cancelled) << test_support::describe(diffing);
  Unwound applying = test_support::cancel_while_running([&] { document_merge::f_dp_run(before, ops); });
  EXPECT_EQ(applying, Unwound::Cancelled) << test_support::describe(applying);
}

}  // namespace
