// One merge round from its continuation: refusals, unresolved plans, clean
// rounds with their check request, and the plan read back the next round.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/merge/support.h"
#include "value/cbor.h"
#include "tests/support/values.h"

namespace {

using namespace merge_test;
namespace cs = document_merge::continuation_slot;

// A stand-in digest: 64 hexadecimal digits that differ for different bytes.
rt::Value digest(const rt::Value& node) {
  // An absent document has no digest but null, which lets a later round tell a document that
  // appeared or vanished from one that changed.
  if (document_merge::f_dm_is_absent(node)) return rt::Value();
  const std::string bytes = rt::encode(node);
  std::string out;
  uint64_t h = 1469598103934665603ull;
  // The hash value carries over from one pass to the next, so the four chunks come from different
  // states. Zero padding makes each chunk 16 digits, 64 in all, the length a plan's hash fields
  // need; the buffer has one more place for the terminator.
  for (int round_of_mixing = 0; round_of_mixing < 4; ++round_of_mixing) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char chunk[17];
    std::snprintf(chunk, sizeof chunk, "%016llx", static_cast<unsigned long long>(h));
    out += chunk;
  }
  return T(out);
}

rt::Value encoding(const rt::Value& node) {
  return document_merge::f_dm_is_absent(node) ? rt::Value() : rt::Value::bytes(rt::encode(node));
}

// The digests and encodings are computed from the documents passed in, both in the order base,
// ours, theirs, policy. Passing an old plan with a changed document is therefore enough to make
// that input stale.
rt::Value continuation(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                       rt::Value plan = rt::node::absent(), rt::Value choices = S({}),
                       rt::Value policy = rt::node::absent()) {
  // Giving a plan switches the mode from merge to resolve.
  return L({T(document_merge::f_dm_is_absent(plan) ? "merge" : "resolve"), base, ours, theirs, policy, plan, choices,
            T("theirs"), L({}), L({digest(base), digest(ours), digest(theirs), digest(policy)}),
            L({encoding(base), encoding(ours), encoding(theirs), encoding(policy)})});
}

// Both accessors return references into the answer, so the answer must stay alive, or the result
// must be copied within the same statement.
const rt::Value& outcome(const rt::Value& answer) { return rec::outcome::word(rec::done::result(answer)); }
const rt::Value& payload(const rt::Value& answer) { return rec::outcome::payload(rec::done::result(answer)); }
rt::Value block(const rt::Value& plan) { return document_merge::f_dp_inner(rt::node::map_get(plan, "merge")); }
rt::Value field(const rt::Value& plan, const char* key) { return rt::node::map_get(block(plan), key); }

rt::Value choice(const char* id, const char* take) { return M({{"conflict", tx(id)}, {"take", sym(take)}}); }

TEST(MergeRound, CleanRoundAsksForTheCheckAndItsPatchProvesItself) {
  rt::Value base = doc("a 1\nb 1"), ours = doc("a 2\nb 1"), theirs = doc("a 1\nb 2");
  rt::Value answer = document_merge::f_dm_resolve(continuation(base, ours, theirs));
  // A clean round does not finish here: it hands back an effect whose request asks for a check and
  // whose continuation carries the plan. An unresolved or refused round is done at once and has an
  // outcome instead.
  ASSERT_EQ(rec::effect::kind(answer), T("effect"));
  const rt::Value& check = rec::effect::request(answer);
  EXPECT_EQ(rec::check_request::kind(check), T("check"));
  const rt::Value merged = rec::check_request::merged(check);
  EXPECT_EQ(merged, doc("a 2\nb 2"));
  EXPECT_EQ(rec::check_request::derived(check), rt::Value::boolean(false));
  const rt::Value plan = rec::check_continuation::plan(rec::effect::continuation(answer));
  EXPECT_EQ(field(plan, "status"), sym("clean"));
  // A change made by one side is taken without asking, and the plan records where it was and which
  // side it came from.
  EXPECT_EQ(field(plan, "automatic"),
            S({M({{"at", tx("\"a\"")}, {"from", sym("ours")}, {"path", S({tx("a")})}}),
               M({{"at", tx("\"b\"")}, {"from", sym("theirs")}, {"path", S({tx("b")})}})}));
  // Without an earlier plan the count starts at 1.
  EXPECT_EQ(field(plan, "round"), I(1));

  // The patch against theirs is one "set" at "a"; its inverse gives theirs back.
  rt::Value ops = document_merge::f_dp_diff(theirs, merged, T(""), rt::Value::list(), 0);
  ASSERT_EQ(ops.items().size(), 1u);
  // The two documents differ only at a, as b already has the value from theirs. The operation
  // names both the value it replaces, 1, and the new one, 2.
  EXPECT_EQ(ops.items().front(), document_merge::f_dp_op("set", T("\"a\""), I(1), I(2)));
  rt::Value run = document_merge::f_dp_run(theirs, ops);
  EXPECT_TRUE(document_merge::f_dp_equal(rec::run::value(run), merged));
  rt::Value back =
      document_merge::f_dp_apply(merged, M({{"ops", S(rt::ValueList(rec::run::inverse(run).items()))}}));
  EXPECT_TRUE(document_merge::f_dp_equal(back, theirs));
}

TEST(MergeRound, UnresolvedThenResolvedByAChoice) {
  rt::Value base = doc("a 1"), ours = doc("a 2"), theirs = doc("a 3");
  rt::Value answer = document_merge::f_dm_resolve(continuation(base, ours, theirs));
  ASSERT_EQ(outcome(answer), T("unresolved"));
  const rt::Value plan = payload(answer);
  // The identifier joins the kind of conflict and the path text, so the same conflict has the same
  // name in the next round and a choice can refer to it.
  EXPECT_EQ(field(plan, "conflicts"),
            S({M({{"at", tx("\"a\"")}, {"id", tx("replacement:\"a\"")}, {"base", I(1)}, {"kind", sym("replacement")},
                  {"ours", I(2)}, {"path", S({tx("a")})}, {"theirs", I(3)},
                  {"choices", S({sym("ours"), sym("theirs"), sym("base"), sym("custom")})}, {"related", S({})}})}));
  // Equal rounds give equal plan bytes.
  EXPECT_EQ(rt::encode(plan), rt::encode(payload(document_merge::f_dm_resolve(continuation(base, ours, theirs)))));

  // The inputs must be those the plan was made from. The choice then settles the only conflict,
  // and the round comes out clean.
  rt::Value next = document_merge::f_dm_resolve(continuation(base, ours, theirs, plan, S({choice("replacement:\"a\"", "theirs")})));
  ASSERT_EQ(rec::effect::kind(next), T("effect"));
  EXPECT_EQ(rec::check_request::merged(rec::effect::request(next)), doc("a 3"));
  const rt::Value clean = rec::check_continuation::plan(rec::effect::continuation(next));
  EXPECT_EQ(field(clean, "round"), I(2));
  // The new plan keeps the choice that was applied, not just its effect on the document.
  EXPECT_EQ(field(clean, "choices"), S({M({{"take", sym("theirs")}, {"conflict", tx("replacement:\"a\"")}})}));

  // Theirs changed since the plan: refused before anything is merged.
  rt::Value stale = document_merge::f_dm_resolve(continuation(base, ours, doc("a 4"), plan, S({})));
  EXPECT_EQ(rec::done::result(stale), L({T("refused"), L({L({T("stale-input"), T("theirs")})})}));
}

TEST(MergeRound, Refusals) {
  rt::Value base = doc("a 1\nb 1"), ours = doc("a 2\nb 2"), theirs = doc("a 3\nb 3");
  // Both keys changed on both sides, so the plan has two open conflicts. The choices below do not
  // settle b, yet the answer is a refusal and not another unresolved plan.
  rt::Value plan = payload(document_merge::f_dm_resolve(continuation(base, ours, theirs)));
  struct Case {
    rt::Value choices;
    rt::Value refusals;
  };
  // A refusal is a pair of a code and the thing it concerns. Only custom takes a value: custom
  // without one is refused, and so is ours with one. An unknown word for take or an extra key
  // makes the whole choice malformed.
  const Case cases[] = {
      {S({choice("replacement:\"a\"", "ours"), choice("replacement:\"a\"", "theirs")}),
       L({L({T("choice-duplicate"), T("replacement:\"a\"")})})},
      {S({choice("replacement:\"zz\"", "ours")}), L({L({T("unknown-conflict"), T("replacement:\"zz\"")})})},
      {S({choice("replacement:\"a\"", "custom")}), L({L({T("value-required"), T("replacement:\"a\"")})})},
      {S({M({{"conflict", tx("replacement:\"a\"")}, {"take", sym("ours")}, {"value", I(1)}})}),
       L({L({T("value-unexpected"), T("replacement:\"a\"")})})},
      {S({M({{"conflict", tx("replacement:\"a\"")}, {"take", sym("mine")}})}),
       L({L({T("value-form"), T("replacement:\"a\"")})})},
      {S({M({{"conflict", tx("")}, {"take", sym("ours")}})}), L({L({T("value-form"), T("")})})},
      {S({M({{"conflict", tx("x")}, {"take", sym("ours")}, {"note", I(1)}})}), L({L({T("value-form"), T("x")})})},
  };
  for (const Case& c : cases) {
    rt::Value answer = document_merge::f_dm_resolve(continuation(base, ours, theirs, plan, c.choices));
    EXPECT_EQ(rec::done::result(answer), L({T("refused"), c.refusals})) << show(c.choices);
  }
  // A base that disappeared, a policy that appeared.
  rt::Value policy = doc("p {\nconforms -> @vocab/merge-policy/v0\n}");
  // Both differences are reported in one answer: the plan has a digest for a base that is now
  // absent, and none for the policy that is now there.
  rt::Value gone = document_merge::f_dm_resolve(continuation(absent(), ours, theirs, plan, S({}), policy));
  EXPECT_EQ(rec::done::result(gone),
            L({T("refused"), L({L({T("stale-input"), T("base")}), L({T("stale-input"), T("policy")})})}));
}

// Starts from a genuine unresolved plan and swaps the named fields, so a test can spoil one thing
// and leave the rest valid. Changed fields move to the end of the block, and a change to an absent
// value drops the field.
rt::Value plan_with(std::initializer_list<Entry> changes) {
  rt::Value base = doc("a 1"), ours = doc("a 2"), theirs = doc("a 3");
  rt::Value plan = payload(document_merge::f_dm_resolve(continuation(base, ours, theirs)));
  rt::ValueList fields;
  for (const rt::Value& pair : test_support::pairs_copy(block(plan))) {
    bool replaced = false;
    for (const Entry& e : changes) replaced = replaced || rt::node::payload(rt::node::pair_key(pair)).text_view() == e.first;
    if (!replaced) fields.push_back(pair);
  }
  for (const Entry& e : changes) {
    if (!document_merge::f_dm_is_absent(e.second)) fields.push_back(entry(e.first, e.second));
  }
  return M({{"merge", rt::node::map(std::move(fields))}});
}

TEST(MergeRound, ReadingThePlan) {
  // These must be the documents that plan_with uses, or each case would also meet stale inputs.
  rt::Value base = doc("a 1"), ours = doc("a 2"), theirs = doc("a 3");
  auto resolve = [&](const rt::Value& plan) {
    return document_merge::f_dm_resolve(continuation(base, ours, theirs, plan, S({})));
  };
  // The count goes on from the number in the plan, so 3 becomes 4.
  EXPECT_EQ(field(payload(resolve(plan_with({{"round", I(3)}}))), "round"), I(4));
  // Well-formed but different rules give a refusal as the answer, whereas the malformed plans
  // below make the call itself fail.
  EXPECT_EQ(rt::item_at(resolve(plan_with({{"rules", tag(70103, tx("policy/other/v1"))}})), rec::done::kResult),
            L({T("refused"), L({L({T("rules-mismatch"), T("policy/other/v1")})})}));
  struct Case {
    rt::Value plan;
    const char* failure;
  };
  const Case cases[] = {
      {plan_with({{"round", I(0)}}), "merge plan round must be positive"},
      {plan_with({{"round", tx("1")}}), "merge plan round must be an integer"},
      {plan_with({{"conforms", tag(70103, tx("vocab/other/v0"))}}), "merge plan conforms to another vocabulary"},
      {plan_with({{"rules", tx("policy/three-way-merge/v0")}}), "merge plan rules must be a reference"},
      {plan_with({{"extra", I(1)}}), "unknown merge plan key"},
      {plan_with({{"ours", tx("hash")}}), "expected SHA-256 hash"},
      {M({{"a", I(1)}, {"b", I(2)}}), "merge plan must contain one block"},
      {S({}), "expected merge plan document"},
      {M({{"merge", I(1)}}), "expected merge plan"},
  };
  // The printed plan is cut to 120 characters to keep a failure message readable.
  for (const Case& c : cases) EXPECT_EQ(failure([&] { resolve(c.plan); }), c.failure) << show(c.plan).substr(0, 120);
  // The plan is unchanged here; the fault lies in the choices, which are a map where a sequence is
  // expected.
  EXPECT_EQ(failure([&] { document_merge::f_dm_resolve(continuation(base, ours, theirs, plan_with({}), M({}))); }),
            "expected choices");
}

TEST(MergeRound, WithoutABaseAndRelatedConflicts) {
  rt::Value answer = document_merge::f_dm_resolve(continuation(absent(), doc("a 1"), doc("a 2")));
  const rt::Value plan = payload(answer);
  EXPECT_TRUE(document_merge::f_dm_is_absent(field(plan, "base")));
  const rt::Value conflict = test_support::seq_copy(field(plan, "conflicts"))[0];
  // With no base there is nothing to go back to, so base is missing from the choices, unlike in
  // the round with all three documents.
  EXPECT_EQ(rt::node::map_get(conflict, "choices"), S({sym("ours"), sym("theirs"), sym("custom")}));

  // Conflicts with one group text list each other, in conflict order.
  Context context = round(false);
  const rt::Value group = T("\"s\"");
  for (const char* at : {"x", "y", "z"}) {
    rt::Value path = L({tx(at)});
    document_merge::f_dm_conflict(context, "replacement", I(1), I(2), I(3), path,
                                  document_merge::f_dm_path_text(path), group, rt::Value());
  }
  rt::Value lone = L({tx("w")});
  // This conflict has no group, so it must stay unrelated to the three before it.
  document_merge::f_dm_conflict(context, "replacement", I(1), I(2), I(3), lone, document_merge::f_dm_path_text(lone),
                                rt::Value(), rt::Value());
  // The result has one list per conflict, in the order they were recorded, and a conflict is left
  // out of its own list: x gets y and z, while w gets an empty list.
  EXPECT_EQ(document_merge::f_dm_related(context.get(document_merge::context_slot::kConflicts)),
            L({L({tx("replacement:\"y\""), tx("replacement:\"z\"")}), L({tx("replacement:\"x\""), tx("replacement:\"z\"")}),
               L({tx("replacement:\"x\""), tx("replacement:\"y\"")}), L({})}));

  // Two refusals in one round come back in the order recorded.
  rt::Value two = document_merge::f_dm_resolve(
      continuation(doc("a 1"), doc("a 2"), doc("a 4"), plan_with({{"rules", tag(70103, tx("r"))}}), S({})));
  // The plan names other rules and theirs went from 3 to 4. The first refusal does not hide the
  // second.
  EXPECT_EQ(rec::done::result(two),
            L({T("refused"), L({L({T("rules-mismatch"), T("r")}), L({T("stale-input"), T("theirs")})})}));
}

TEST(MergeRound, DerivedChangedFlag) {
  rt::Value policy = doc("p {\nconforms -> @vocab/merge-policy/v0\nderived [[\"total\"]]\n}");
  auto flag = [&](const char* b, const char* o, const char* t) {
    // The answer must be an effect for the flag to be read, so both calls below also rely on a
    // merge without conflicts.
    rt::Value answer = document_merge::f_dm_resolve(
        continuation(doc(b), doc(o), doc(t), rt::node::absent(), S({}), policy));
    return rec::check_request::derived(rec::effect::request(answer));
  };
  // Ours changes x alone and the total is 1 throughout, so no derived value has changed.
  EXPECT_EQ(flag("s { total 1, x 1 }", "s { total 1, x 2 }", "s { total 1, x 1 }"), rt::Value::boolean(false));
  // The total is 1, 2 and 3 in the three versions, which would be a replacement conflict for an
  // ordinary key. As a derived path it does not block the round, and the flag tells the check that
  // it changed.
  EXPECT_EQ(flag("s { total 1, x 1, y 1 }", "s { total 2, x 2, y 1 }", "s { total 3, x 1, y 2 }"),
            rt::Value::boolean(true));
}

}  // namespace
