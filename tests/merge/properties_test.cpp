// Properties of the structural merge with its sequence and text merges over
// generated rich documents, drawings and spreadsheets under the shipped
// policies: an unchanged side gives the other side, equal sides give
// themselves, edits of different members merge to a document that holds
// each side's members in each side's order, the patch against theirs proves
// itself both ways, and a rerun gives the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/merge/support.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "tests/support/values.h"

namespace {

using namespace merge_test;
namespace slot = document_merge::context_slot;

// Generated documents go through the merge's own input step before use, so that comparing a merge
// result with a version compares nodes of the same form.
rt::Value canonical(const rt::Value& node) { return rec::input::node(document_merge::f_dm_input(node)); }
rt::Value reference(const char* target) { return tag(70103, tx(target)); }

// A document kind: a subject whose keyed sequence `field` holds members, and
// a text both sides may edit at its two ends.
struct Kind {
  const char* subject;
  const char* vocabulary;
  const char* field;
  std::function<rt::Value(Random&, const std::string&)> member;
  // An edit must keep the member's identity and change something else, or the merge would see a
  // deletion and an insertion instead of a changed member.
  std::function<rt::Value(Random&, const rt::Value&)> edit;
  std::function<std::string(const rt::Value&)> key;
  std::function<rt::Value(const rt::Value&)> text_of;  // the text both sides edit, read from the subject
  std::function<rt::Value(const rt::Value&, const rt::Value&)> with_text;
};

// Builds a new map and leaves the argument as it was. An existing key keeps its position among the
// pairs, and a missing one is added at the end.
rt::Value put(const rt::Value& map, const char* key, const rt::Value& value) {
  rt::ValueList pairs;
  bool found = false;
  for (const rt::Value& pair : rt::node::map_pairs(map)) {
    if (rt::node::pair_key(pair) == tx(key)) {
      pairs.push_back(entry(key, value));
      found = true;
    } else {
      pairs.push_back(pair);
    }
  }
  if (!found) pairs.push_back(entry(key, value));
  return rt::node::map(std::move(pairs));
}

// The value of an annotated member.
const rt::Value& inner(const rt::Value& member) {
  // An annotated member is a tag around two items, the annotations and then the value. The result
  // is a reference into the member, so the member must outlive it.
  return rt::node::seq_items(rt::node::tag_content(member))[1];
}

Kind rich_kind() {
  Kind k;
  k.subject = "report";
  k.vocabulary = "vocab/rich-document/v0";
  k.field = "content";
  k.member = [](Random& r, const std::string& id) {
    return tag(70101, S({S({tag(70102, tx(id))}), M({{"block", sym("paragraph")}, {"content", S({tx(words(r))})}})}));
  };
  // The annotations, which hold the identifier, are carried over as they are. The content goes
  // from one text to two, so the member differs from its old form even if the random words repeat.
  k.edit = [](Random& r, const rt::Value& m) {
    const rt::Value& annotations = rt::node::seq_items(rt::node::tag_content(m))[0];
    return tag(70101, S({annotations, put(inner(m), "content", S({tx(words(r)), tx(words(r))}))}));
  };
  k.key = [](const rt::Value& m) {
    return std::string(rec::identities::first(document_merge::f_dm_identifiers(m)).text_view());
  };
  // The title lies outside the member sequence, so both sides can change it without touching a
  // member.
  k.text_of = [](const rt::Value& subject) { return rt::node::map_get(subject, "title"); };
  k.with_text = [](const rt::Value& subject, const rt::Value& t) { return put(subject, "title", t); };
  return k;
}

Kind drawing_kind() {
  Kind k;
  k.subject = "drawing";
  k.vocabulary = "vocab/graphic/v0";
  k.field = "scene";
  k.member = [](Random& r, const std::string& name) {
    return M({{"name", tx(name)}, {"kind", sym("rect")}, {"x", I(r.below(100))}, {"text", tx(words(r))},
              {"children", S({M({{"name", tx(name + "-c")}, {"x", I(r.below(9))}})})}});
  };
  // A generated x is below 100 and an edited one is at least 100, so the edit is a real change.
  k.edit = [](Random& r, const rt::Value& m) {
    rt::Value out = put(m, "x", I(100 + r.below(100)));
    // The original child is named after its member, for example m1-c. Replacing it with one named
    // only gives the merge a deletion and an insertion in a nested sequence.
    if (r.below(2)) out = put(out, "children", S({M({{"name", tx("only")}, {"x", I(r.below(9))}})}));
    return out;
  };
  k.key = [](const rt::Value& m) { return std::string(rt::node::payload(rt::node::map_get(m, "name")).text_view()); };
  // The first element's text: ours and theirs may both edit it.
  k.text_of = [](const rt::Value& subject) {
    // The shared text sits inside the first member, which is why edited() keeps that member in
    // place on both sides. The lambda returns a copy, so nothing refers to the temporary list once
    // it ends.
    return rt::node::map_get(test_support::seq_copy(rt::node::map_get(subject, "scene"))[0], "text");
  };
  k.with_text = [](const rt::Value& subject, const rt::Value& t) {
    rt::ValueList items(test_support::seq_copy(rt::node::map_get(subject, "scene")));
    items[0] = put(items[0], "text", t);
    return put(subject, "scene", S(std::move(items)));
  };
  return k;
}

// A document with an index of its keyed members: order keeps their sequence and members finds one
// by key. Keys must be unique, as a repeated key would stand twice in order but once in members.
struct Version {
  rt::Value document;
  std::vector<std::string> order;
  std::map<std::string, rt::Value> members;
};

rt::Value subject_of(const rt::Value& document, const Kind& kind) { return rt::node::map_get(document, kind.subject); }

Version version(const Kind& kind, const rt::Value& document) {
  Version v{document, {}, {}};
  for (const rt::Value& m : test_support::seq_copy(rt::node::map_get(subject_of(document, kind), kind.field))) {
    v.order.push_back(kind.key(m));
    v.members[kind.key(m)] = m;
  }
  return v;
}

Version generate(Random& r, const Kind& kind) {
  rt::ValueList members;
  // There are 2 to 9 members, named m0, m1 and so on. With exactly two, the side with parity 0 has
  // no member to change, as position 0 is left alone.
  for (int i = 0, n = 2 + r.below(8); i < n; ++i) members.push_back(kind.member(r, "m" + std::to_string(i)));
  rt::Value subject = M({{"conforms", reference(kind.vocabulary)}, {"title", tx(words(r))}, {kind.field, S(members)}});
  return version(kind, canonical(M({{kind.subject, subject}})));
}

// One side's edits: members at positions of its parity (the first member
// excepted) are kept, edited, deleted or followed by a new member; the shared
// text gains a word at the side's end.
Version edited(Random& r, const Kind& kind, const Version& base, int parity, const char* side) {
  rt::ValueList members;
  for (size_t i = 0; i < base.order.size(); ++i) {
    const rt::Value& m = base.members.at(base.order[i]);
    // With five members, parity 1 may change positions 1 and 3 and parity 0 may change 2 and 4. No
    // member is changed by both sides, so the merge should have no conflict.
    if (i == 0 || static_cast<int>(i % 2) != parity) {
      members.push_back(m);
      continue;
    }
    switch (r.below(4)) {
      case 0: members.push_back(m); break;
      case 1: members.push_back(kind.edit(r, m)); break;
      case 2: break;
      default:
        members.push_back(m);
        // The name joins the side and the position, such as o3 or t2, so it cannot equal a base
        // name or one from the other side. The anchor is a member that this side has just kept.
        members.push_back(kind.member(r, std::string(side) + std::to_string(i)));
    }
  }
  rt::Value subject = put(subject_of(base.document, kind), kind.field, S(std::move(members)));
  if (r.below(2)) {
    // The text is copied into a string because the view points into nodes that may go away once
    // the subject is replaced.
    const std::string t(rt::node::payload(kind.text_of(subject)).text_view());
    // Parity 1 writes at the front and parity 0 at the end, so the edits do not overlap: "a b"
    // becomes "X a b" on one side and "a b Y" on the other, and the merge should give "X a b Y".
    subject = kind.with_text(subject, tx(parity ? "X " + t : t + " Y"));
  }
  return version(kind, canonical(put(base.document, kind.subject, subject)));
}

// The keys of `order` that `in` holds, in `order`'s order.
std::vector<std::string> restricted(const std::vector<std::string>& order, const Version& in) {
  std::vector<std::string> out;
  for (const std::string& k : order) {
    if (in.members.count(k)) out.push_back(k);
  }
  return out;
}

rt::Value merge_with(const rt::Value& blocks, const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                     size_t* conflicts = nullptr) {
  // A new context for each merge keeps conflicts and refusals of an earlier call out of the count.
  Context context = round(false, blocks);
  rt::Value merged = merge_root(context, base, ours, theirs);
  // Refusals are counted with conflicts, so zero means that the merge left neither behind.
  if (conflicts) *conflicts = context.get(slot::kConflicts).items().size() + context.get(slot::kRefusals).items().size();
  return merged;
}

// The patch from theirs to the result reaches the result, and its inverse
// takes the result back to theirs.
void expect_patch_proves_itself(const rt::Value& theirs, const rt::Value& result) {
  rt::Value ops = document_merge::f_dp_diff(theirs, result, T(""), rt::Value::list(), 0);
  // The run returns the patched value together with the operations that undo it, so both
  // directions are tested from one pass.
  rt::Value run = document_merge::f_dp_run(theirs, ops);
  EXPECT_TRUE(document_merge::f_dp_equal(rec::run::value(run), result));
  // Applying takes a patch document with an ops sequence, while the run above takes the bare list,
  // so the inverse is wrapped first.
  rt::Value back = document_merge::f_dp_apply(result, M({{"ops", S(rt::ValueList(rec::run::inverse(run).items()))}}));
  EXPECT_TRUE(document_merge::f_dp_equal(back, theirs));
}

void check_kind(const Kind& kind, uint64_t seed) {
  const rt::Value blocks = shipped_policies();
  // The seed is fixed, so the documents are the same on each run and a failing round number can be
  // reproduced.
  Random r{seed};
  for (int round_number = 0; round_number < 150; ++round_number) {
    const Version base = generate(r, kind);
    // Declarators in one declaration are evaluated from left to right, so ours draws its random
    // numbers before theirs. Swapping them would change the generated cases.
    const Version x = edited(r, kind, base, 1, "o"), y = edited(r, kind, base, 0, "t");
    struct Case {
      const rt::Value &ours, &theirs, &expected;
    };
    // The rows are a change on our side alone, a change on their side alone, and the same change
    // on both.
    const Case identities[] = {{x.document, base.document, x.document},
                               {base.document, y.document, y.document},
                               {x.document, x.document, x.document}};
    for (const Case& c : identities) {
      size_t open = 0;
      EXPECT_EQ(merge_with(blocks, base.document, c.ours, c.theirs, &open), c.expected) << kind.subject;
      EXPECT_EQ(open, 0u);
    }

    size_t open = 0;
    const rt::Value merged = merge_with(blocks, base.document, x.document, y.document, &open);
    // An open conflict leaves the merged document undecided, so the remaining checks of this
    // function are skipped.
    ASSERT_EQ(open, 0u) << kind.subject << " round " << round_number;
    const Version m = version(kind, merged);
    // Each side's members, in its order; each member as the side that changed it has it.
    EXPECT_EQ(restricted(m.order, x), restricted(x.order, m)) << kind.subject;
    // Both calls yield the keys that the two versions share, each in its own version's order, so
    // they are equal only if the merge kept this side's order.
    EXPECT_EQ(restricted(m.order, y), restricted(y.order, m)) << kind.subject;
    // Each member but the first, whose text both sides may edit.
    for (const std::string& k : m.order) {
      if (k == base.order[0]) continue;
      auto in = [&](const Version& v) { return v.members.count(k) ? v.members.at(k) : absent(); };
      const rt::Value b = in(base), o = in(x), t = in(y);
      // If ours equals the base, the member must be as theirs has it; otherwise ours changed it
      // and must win. A member added by theirs, such as t2, is absent from both base and ours, so
      // it falls under the first case.
      EXPECT_EQ(m.members.at(k), document_merge::f_dp_same(o, b) ? t : o) << kind.subject << " " << k;
    }
    for (const std::string& k : base.order) {
      // The other side does not touch a member that one side deletes, so the deletion must go
      // through without a conflict.
      if (!x.members.count(k) || !y.members.count(k)) {
        EXPECT_EQ(m.members.count(k), 0u) << k;
      }
    }
    // The shared text holds both sides' words.
    const std::string bt(rt::item_at(kind.text_of(subject_of(base.document, kind)), rt::rec::node::kPayload).text_view());
    const std::string xt(rt::item_at(kind.text_of(subject_of(x.document, kind)), rt::rec::node::kPayload).text_view());
    const std::string yt(rt::item_at(kind.text_of(subject_of(y.document, kind)), rt::rec::node::kPayload).text_view());
    // Each side edits the text in about half of the rounds, so the expected text is put together
    // from the sides that really changed it.
    const std::string expected_text = (xt != bt ? "X " : "") + bt + (yt != bt ? " Y" : "");
    EXPECT_EQ(kind.text_of(subject_of(merged, kind)), tx(expected_text)) << kind.subject;

    expect_patch_proves_itself(y.document, merged);
    // The second merge starts from scratch, and comparing encoded bytes is stricter than comparing
    // values for structure alone.
    EXPECT_EQ(rt::encode(merge_with(blocks, base.document, x.document, y.document)), rt::encode(merged));
  }
}

// Members here are matched by the identifier in their annotations.
TEST(MergeProperties, RichDocuments) { check_kind(rich_kind(), 0x9e3779b97f4a7c15ull); }

// Members here are matched by their name field, and the shared text lies within a member rather
// than beside the sequence.
TEST(MergeProperties, Drawings) { check_kind(drawing_kind(), 0x2545f4914f6cdd1dull); }

TEST(MergeProperties, Spreadsheets) {
  const rt::Value blocks = shipped_policies();
  Random r{0x853c49e6748fea9bull};
  // Cell values start below 50 and edits write 100 or more, so an edited column differs from the
  // original in exactly one cell.
  auto column = [&](int rows) {
    rt::ValueList values;
    for (int i = 0; i < rows; ++i) values.push_back(I(r.below(50)));
    return S(std::move(values));
  };
  auto edit = [&](const rt::Value& values) {
    rt::ValueList items(rt::node::seq_items(values));
    // The index is drawn from the column's size, so a column must have at least one row.
    items[static_cast<size_t>(r.below(static_cast<int>(items.size())))] = I(100 + r.below(50));
    return S(std::move(items));
  };
  // The row identities, the row count and both columns must have the same length, because the axis
  // rule lines up the cells of a column by the identities list.
  auto book = [](int rows, const rt::Value& a, const rt::Value& b) {
    rt::ValueList ids;
    for (int i = 0; i < rows; ++i) ids.push_back(tx("r" + std::to_string(i)));
    rt::Value sheet = M({{"identities", S(std::move(ids))}, {"rows", I(rows)},
                         {"columns", M({{"A", M({{"values", a}})}, {"B", M({{"values", b}})}})}});
    return canonical(M({{"book", M({{"conforms", reference("vocab/spreadsheet/v0")}, {"sheets", M({{"s1", sheet}})}})}}));
  };
  for (int round_number = 0; round_number < 100; ++round_number) {
    const int rows = 1 + r.below(12);
    const rt::Value a = column(rows), b = column(rows), a2 = edit(a), b2 = edit(b);
    // Ours changes one cell of column A and theirs one cell of column B. Even when both hit the
    // same row, the cells are different, so no conflict is expected.
    const rt::Value base = book(rows, a, b), x = book(rows, a2, b), y = book(rows, a, b2);
    EXPECT_EQ(merge_with(blocks, base, x, base), x);
    EXPECT_EQ(merge_with(blocks, base, base, y), y);
    EXPECT_EQ(merge_with(blocks, base, x, x), x);
    size_t open = 0;
    const rt::Value merged = merge_with(blocks, base, x, y, &open);
    ASSERT_EQ(open, 0u);
    // The expected book is built directly from the two edited columns, independently of the merge.
    EXPECT_EQ(merged, book(rows, a2, b2));
    expect_patch_proves_itself(y, merged);
    EXPECT_EQ(rt::encode(merge_with(blocks, base, x, y)), rt::encode(merged));
  }
}

}  // namespace
