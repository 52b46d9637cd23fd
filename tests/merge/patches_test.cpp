// Patch documents: the validator's checks in order, application of each
// operation, recorded inverses, and the index that application keeps.
#include <gtest/gtest.h>

#include <string>

#include "tests/merge/support.h"
#include "tests/support/values.h"

namespace {

using namespace merge_test;
using document_merge::f_dp_op;

// Checks patches from validation to undo. f_dp_validate takes a document holding one block and
// returns its body, f_dp_apply runs the body's operations on a value, and f_dp_run does the same
// for a plain list and also returns the inverse operations. Operations run in order, each seeing
// the result of those before it, so positions and identities must be looked up in the current
// state. The helpers build operations and hashes in the form the validator expects.
const std::string kDigest(64, 'a');

rt::Value op(std::initializer_list<Entry> fields) { return M(fields); }
// The presence of "was" and "now" depends on the operation: set carries both, add has no old value
// and drop has no new one. The absent node fills the missing side.
rt::Value set(const char* path, rt::Value was, rt::Value now) { return f_dp_op("set", T(path), was, now); }
rt::Value add(const char* path, rt::Value now) { return f_dp_op("add", T(path), absent(), now); }
rt::Value drop(const char* path, rt::Value was) { return f_dp_op("drop", T(path), was, absent()); }
rt::Value move(const char* path, const char* to) {
  return op({{"op", sym("move")}, {"path", tx(path)}, {"to", tx(to)}});
}

rt::Value body_with(std::initializer_list<Entry> fields) { return M({{"p", M(fields)}}); }
// A hash node pairs the algorithm name with the raw digest, so 64 hex digits become the 32 bytes
// that SHA-256 needs.
rt::Value hash(std::string hex) { return tag(70104, S({tx("sha256"), rt::node::bytes_hex(hex)})); }
rt::Value ops(rt::ValueList items) { return S(std::move(items)); }

TEST(PatchDocuments, WrittenDocumentsValidate) {
  rt::Value document = document_merge::f_dp_document(T(kDigest), T(std::string(64, 'b')), L({set("a", I(1), I(2))}));
  rt::Value body = document_merge::f_dp_validate(document);
  EXPECT_EQ(document_merge::f_dp_hash(document_merge::f_dp_field(body, "result")), T(std::string(64, 'b')));
  // kDigest was not computed from this input, and application succeeds all the same: it works from
  // the operations and their "was" values, not from the recorded hashes.
  EXPECT_EQ(document_merge::f_dp_apply(M({{"a", I(1)}}), body), M({{"a", I(2)}}));
  // Through the codec and back, it still validates (canonical order of every map).
  rt::Value decoded = rec::input::node(document_merge::f_dm_input(document));
  rt::Value validate_list = document_merge::f_dp_validate(decoded);
  EXPECT_EQ(validate_list.items().size(), 2u);
}

TEST(PatchDocuments, ValidationFailures) {
  rt::Value good_ops = ops({set("a", I(1), I(2))});
  struct Case {
    rt::Value document;
    const char* failure;
  };
  // The limit is 100,000 operations. The longer list holds plain texts, so its budget message also
  // proves that the count is checked before the first operation is read.
  rt::ValueList most(100000, set("a", I(1), I(2)));
  rt::ValueList too_many(100001, T("not even an operation"));
  // Unless the expected message is empty, a case must fail with exactly that message, so
  // reordering the validator's checks can break cases with more than one defect. A missing "base"
  // is reported as a bad hash, and 62 or 66 hex digits are 31 or 33 bytes, one off the required 32
  // either way. "conforms", "by" and "at" may be left out but are checked when present.
  const Case cases[] = {
      {S({}), "expected patch document"},
      {M({{"a", I(1)}, {"b", I(1)}}), "patch must contain one block"},
      {M({{"a", I(1)}}), "expected patch map"},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", good_ops}}), ""},
      {body_with({{"conforms", tag(70103, tx("vocab/x/v0"))}, {"base", hash(kDigest)}, {"result", hash(kDigest)},
                  {"ops", good_ops}}),
       "patch conforms to another vocabulary"},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", good_ops}, {"extra", I(1)}}),
       "unknown patch field"},
      {M({{"p", rt::node::map({entry("ops", good_ops), entry("ops", good_ops)})}}), "duplicate patch field"},
      {body_with({{"result", hash(kDigest)}, {"ops", good_ops}}), "expected SHA-256 hash"},
      {body_with({{"base", tag(70104, S({tx("sha512"), rt::node::bytes_hex(kDigest)}))}, {"result", hash(kDigest)},
                  {"ops", good_ops}}),
       "expected SHA-256 hash"},
      {body_with({{"base", tag(70104, S({tx("sha256")}))}, {"result", hash(kDigest)}, {"ops", good_ops}}), "invalid hash"},
      {body_with({{"base", hash(std::string(62, 'a'))}, {"result", hash(kDigest)}, {"ops", good_ops}}),
       "invalid digest length"},
      {body_with({{"base", hash(std::string(66, 'a'))}, {"result", hash(kDigest)}, {"ops", good_ops}}),
       "invalid digest length"},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", good_ops}, {"by", I(1)}}),
       "expected patch text"},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", good_ops}, {"at", tx("today")}}),
       "expected timestamp"},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", good_ops},
                  {"at", tag(70106, tx("2026-01-01"))}}),
       ""},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}}), "expected operations"},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", ops(most)}}), ""},
      {body_with({{"base", hash(kDigest)}, {"result", hash(kDigest)}, {"ops", ops(too_many)}}),
       "patch operation budget exceeded"},
  };
  // The shown document is cut to 200 characters so that a failing case with 100,000 operations
  // does not flood the output.
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { document_merge::f_dp_validate(c.document); }), c.failure) << show(c.document).substr(0, 200);
  }
}

TEST(PatchDocuments, OperationFailures) {
  struct Case {
    rt::Value op;
    const char* failure;
  };
  // An explicit absent node counts as a missing field. The two maps x, y and y, x differ just in
  // entry order and count as the same value, so that set changes nothing and is refused. The root
  // can be replaced by set, but not be the target of add or the destination of move. The last case
  // shows that an annotated operation is still accepted.
  const Case cases[] = {
      {op({{"path", tx("a")}}), "expected operation symbol"},
      {op({{"op", sym("swap")}, {"path", tx("a")}}), "unknown patch operation"},
      {op({{"op", sym("set")}, {"path", I(1)}}), "expected patch text"},
      {op({{"op", sym("set")}, {"path", tx("a..b")}}), "empty path key"},
      {op({{"op", sym("set")}, {"path", tx("a")}, {"now", I(1)}}), "invalid was presence"},
      {op({{"op", sym("set")}, {"path", tx("a")}, {"was", absent()}, {"now", I(1)}}), "invalid was presence"},
      {op({{"op", sym("add")}, {"path", tx("a")}}), "invalid now presence"},
      {op({{"op", sym("drop")}, {"path", tx("a")}, {"was", I(1)}, {"to", tx("b")}}), "invalid to presence"},
      {op({{"op", sym("set")}, {"path", tx("a")}, {"was", M({{"x", I(1)}, {"y", I(2)}})},
           {"now", rt::node::map({entry("y", I(2)), entry("x", I(1))})}}),
       "set must change value"},
      {op({{"op", sym("add")}, {"path", tx("")}, {"now", I(1)}}), "operation cannot target root"},
      {op({{"op", sym("move")}, {"path", tx("a")}, {"to", tx("")}}), "move cannot target root"},
      {op({{"op", sym("move")}, {"path", tx("a")}, {"to", tx("b")}, {"extra", I(1)}}), "unknown patch field"},
      {tag(70101, S({S({}), set("", I(1), I(2))})), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { document_merge::f_dp_validate_ops(S({c.op})); }), c.failure) << show(c.op);
  }
}

TEST(PatchDocuments, Application) {
  rt::Value abc = M({{"s", S({tx("a"), tx("b"), tx("c")})}, {"m", M({{"x", I(1)}})}, {"n", I(0)}});
  struct Case {
    rt::ValueList ops;
    rt::Value result;  // null: fails
    const char* failure;
  };
  // A move takes the source out before it places it: s[0] to s[2] turns [a, b, c] into [b, c] and
  // then inserts at 2, giving [b, c, a]. For the same reason moving "m" onto itself succeeds and
  // puts it last in the map. Index 3 appends to three members, index 4 is out of bounds. Of the
  // two drops at s[1], the second meets "c", which has moved up into the place of "b".
  const Case cases[] = {
      {{set("", abc, I(7))}, I(7), ""},
      {{add("s[3]", tx("d"))}, M({{"s", S({tx("a"), tx("b"), tx("c"), tx("d")})}, {"m", M({{"x", I(1)}})}, {"n", I(0)}}), ""},
      {{add("s[4]", tx("d"))}, rt::Value(), "path index out of bounds"},
      {{add("n", I(1))}, rt::Value(), "add destination already exists"},
      {{drop("z", I(1))}, rt::Value(), "missing path key"},
      {{set("n", I(5), I(6))}, rt::Value(), "patch was mismatch"},
      {{add("z", I(1))}, M({{"s", S({tx("a"), tx("b"), tx("c")})}, {"m", M({{"x", I(1)}})}, {"n", I(0)}, {"z", I(1)}}), ""},
      {{move("s[0]", "s[2]")}, M({{"s", S({tx("b"), tx("c"), tx("a")})}, {"m", M({{"x", I(1)}})}, {"n", I(0)}}), ""},
      {{move("m", "m.x")}, rt::Value(), "move destination is inside source"},
      {{move("m", "q")}, M({{"s", S({tx("a"), tx("b"), tx("c")})}, {"n", I(0)}, {"q", M({{"x", I(1)}})}}), ""},
      {{move("m", "m")}, M({{"s", S({tx("a"), tx("b"), tx("c")})}, {"n", I(0)}, {"m", M({{"x", I(1)}})}}), ""},
      {{add("s[@x]", I(1))}, rt::Value(), "sequence insertion requires numeric index"},
      {{drop("s[1]", tx("b")), drop("s[1]", tx("c"))}, M({{"s", S({tx("a")})}, {"m", M({{"x", I(1)}})}, {"n", I(0)}}), ""},
  };
  for (const Case& c : cases) {
    rt::Value body = M({{"ops", S(c.ops)}});
    if (c.result.is_null()) {
      EXPECT_EQ(failure([&] { document_merge::f_dp_apply(abc, body); }), c.failure) << show(S(c.ops));
      continue;
    }
    // The snapshot must be a deep copy. A plain second handle could share its lists with the
    // input, and a change made by application would then show in both and go unnoticed.
    rt::Value before = document_merge::f_value_copy(abc);
    EXPECT_EQ(document_merge::f_dp_apply(abc, body), c.result) << show(S(c.ops));
    EXPECT_EQ(abc, before);
    // The recorded inverse takes the result back to an encoding-equal input.
    rt::Value run = document_merge::f_dp_run(abc, c.ops.empty() ? L({}) : rt::Value::list(rt::ValueList(c.ops)));
    // The inverse list is already in the order in which it must run, so it is applied as it
    // stands.
    rt::Value back = document_merge::f_dp_apply(rec::run::value(run), M({{"ops", S(rt::ValueList(rec::run::inverse(run).items()))}}));
    // Compared by encoding because undoing can reorder a map: after moving "m" to "q" and back,
    // "m" is added behind "n", where it was before it at first.
    EXPECT_TRUE(document_merge::f_dp_equal(back, abc)) << show(S(c.ops));
  }
}

rt::Value member(const char* id, int64_t n) { return tag(70101, S({S({tag(70102, tx(id))}), I(n)})); }

TEST(PatchDocuments, InversesUsePositionsAndRunBackwards) {
  rt::Value doc1 = M({{"s", S({member("x", 1), member("y", 2), member("z", 3)})}});
  // The move turns x, y, z into y, z, x, so the identity y is found at position 0 when the set
  // runs.
  rt::Value run = document_merge::f_dp_run(doc1, L({move("s[@x]", "s[2]"), set("s[@y]", member("y", 2), member("y", 5))}));
  EXPECT_EQ(rec::run::value(run), M({{"s", S({member("y", 5), member("z", 3), member("x", 1)})}}));
  // The last change is undone first: the set at 0, then the move as a drop at 2 and an add at 0.
  // Paths hold the resolved positions instead of the identities that were asked for, and each is
  // right just for the state left by the inverse before it.
  EXPECT_EQ(rec::run::inverse(run), L({f_dp_op("set", T("\"s\"[0]"), member("y", 5), member("y", 2)),
                                    f_dp_op("drop", T("\"s\"[2]"), member("x", 1), absent()),
                                    f_dp_op("add", T("\"s\"[0]"), absent(), member("x", 1))}));

  // Identities are found in either annotation layer; duplicates are reported.
  rt::Value layered_member = tag(70101, S({S({tag(70102, tx("o"))}), member("i", 1)}));
  rt::Value layered = M({{"s", S({layered_member})}});
  // The old value of the drop is the whole member with both annotation layers, whichever identity
  // was used to find it.
  for (const char* path : {"s[@i]", "s[@o]"}) {
    EXPECT_EQ(document_merge::f_dp_apply(layered, M({{"ops", S({drop(path, layered_member)})}})), M({{"s", S({})}}));
  }
  rt::Value twice = M({{"s", S({member("x", 1), member("x", 2)})}});
  // The old value fits the first of the two members, yet the operation fails: ambiguity is not
  // settled by comparing values.
  EXPECT_EQ(failure([&] { document_merge::f_dp_apply(twice, M({{"ops", S({set("s[@x]", member("x", 1), I(0))})}})); }),
            "ambiguous path identity");
  rt::Value dup_key = M({{"m", rt::node::map({entry("k", I(1)), entry("k", I(2))})}});
  // A repeated map key is treated the same way, though the first entry holds the expected 1.
  EXPECT_EQ(failure([&] { document_merge::f_dp_apply(dup_key, M({{"ops", S({set("m.k", I(1), I(3))})}})); }),
            "ambiguous map key");
}

// Many operations on one long sequence, each resolving identities from the
// root: the identity index must follow every insertion and removal.
TEST(PatchDocuments, ManyOperationsOnOneSequence) {
  rt::ValueList members;
  for (int i = 0; i < 2000; ++i) members.push_back(member(("m" + std::to_string(i)).c_str(), i));
  rt::Value document = M({{"s", S(members)}});
  rt::ValueList operations;
  // Each removal shifts the members behind it by one. If the index kept old positions, a later
  // lookup would reach another member and the "was" check would fail.
  for (int i = 0; i < 2000; i += 2) {
    operations.push_back(drop(("s[@m" + std::to_string(i) + "]").c_str(), member(("m" + std::to_string(i)).c_str(), i)));
  }
  // The odd members are still there, each at a new place: m1999 ends up at position 999 once the
  // 1000 even ones are gone. Their identity stays while the number is negated.
  for (int i = 1; i < 2000; i += 2) {
    std::string id = "m" + std::to_string(i);
    operations.push_back(set(("s[@" + id + "]").c_str(), member(id.c_str(), i), member(id.c_str(), -i)));
  }
  // Inserting at the front moves every remaining member back by one, which gives 1000 + 1 members,
  // with m1 at position 1 and m1999 at 1000.
  operations.push_back(add("s[0]", member("first", 0)));
  rt::Value run = document_merge::f_dp_run(document, rt::Value::list(rt::ValueList(operations)));
  const rt::Value& result = rec::run::value(run);
  const rt::ValueList& left = test_support::seq_copy(rt::node::map_get(result, "s"));
  ASSERT_EQ(left.size(), 1001u);
  EXPECT_EQ(left[0], member("first", 0));
  EXPECT_EQ(left[1], member("m1", -1));
  EXPECT_EQ(left[1000], member("m1999", -1999));
  // Undoing replays all 2001 operations by position, so a single wrong position recorded on the
  // way would make a later step fail or leave the members in another order.
  rt::Value back =
      document_merge::f_dp_apply(result, M({{"ops", S(rt::ValueList(rec::run::inverse(run).items()))}}));
  EXPECT_TRUE(document_merge::f_dp_equal(back, document));
}

}  // namespace
