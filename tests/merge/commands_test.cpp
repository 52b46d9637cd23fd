// Whole rounds through the library's entry: the hash and check requests in
// their order, the judging of the host's replies, and the verified patch
// pair of a resolved round.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "merge/merge.h"
#include "tests/merge/support.h"
#include "value/cbor.h"

namespace {

using namespace merge_test;
using document_merge::f_document_merge;

// Returns the 32 raw digest bytes, the form the library expects in a hash reply; it turns them
// into hexadecimal text itself.
rt::Value sha256(const rt::Value& bytes) {
  const auto digest = digest::sha256(bytes.bytes_view());
  return rt::Value::bytes(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Approves the merge by handing its value back unchanged, with "contract" as the outcome that
// later appears in the result.
rt::Value accept(const rt::Value& request) { return L({T("ok"), rec::check_request::merged(request), T("contract")}); }

// Plays the host: answers every effect until the round is done.
struct Host {
  // Tests replace this function to answer the check differently; hash requests do not pass through
  // it.
  std::function<rt::Value(const rt::Value&)> check = accept;
  // Keeps the word of each request in the order it came, so that a test can compare the whole
  // sequence of effects.
  std::vector<std::string> asked;

  // Each turn answers one effect and resumes with the continuation from that same answer, until
  // the kind is no longer "effect". The request is taken by reference, so the reply is complete
  // before answer is overwritten. A request other than "sha256" is treated as a check.
  rt::Value play(rt::Value answer) {
    while (rec::effect::kind(answer) == T("effect")) {
      const rt::Value& request = rec::effect::request(answer);
      asked.emplace_back(rec::reply::word(request).text_view());
      rt::Value reply = asked.back() == "sha256" ? L({T("ok"), sha256(rec::reply::value(request))}) : check(request);
      answer = f_document_merge(L({T("resume"), rec::effect::continuation(answer), reply}));
    }
    return answer;
  }
};

// Opens a round and returns the library's first answer, normally a hash effect and not a result;
// Host::play carries it to the end. Calling it without a host shows what is refused before the
// first effect.
rt::Value merge(const rt::Value& base, const rt::Value& ours, const rt::Value& theirs,
                rt::Value policy = absent(), const char* against = "theirs", rt::Value expect = L({})) {
  return f_document_merge(L({T("merge"), base, ours, theirs, policy, T(against), expect}));
}

// Meant for an answer that is done. It returns a reference, as part does below, so the answer has
// to outlive its use.
const rt::Value& outcome(const rt::Value& answer) { return rec::outcome::word(rec::done::result(answer)); }
// A slot of a round's result: of a "resolved" one (rs), or an "unresolved" one's plan.
namespace rs = rec::resolved;
// The index counts within the result list, so it must come from the slots that belong to the
// outcome: rs for a resolved round, rec::outcome for an unresolved one.
const rt::Value& part(const rt::Value& answer, size_t i) { return rt::item_at(rec::done::result(answer), i); }
// Opens the first top-level entry, which holds the fields of a plan or patch document. The
// document must be a map with at least one pair.
rt::Value block(const rt::Value& document) {
  return document_merge::f_dp_inner(rt::node::pair_value(rt::node::map_pairs(document).front()));
}
rt::Value field(const rt::Value& document, const char* key) { return rt::node::map_get(block(document), key); }

// Spells out the complete final answer with a single reason, so comparing against it also shows
// that no second reason was reported.
rt::Value refusal(const char* code, const rt::Value& detail) {
  return L({T("done"), L({T("refused"), L({L({T(code), detail})})})});
}

TEST(MergeCommands, ResolvedRoundWithItsPatchPair) {
  // The two sides change different keys, so the round resolves without choices. Each change
  // appears in the plan's automatic list with the side it came from.
  const rt::Value base = doc("a 1\nb 1"), ours = doc("a 2\nb 1"), theirs = doc("a 1\nb 2");
  Host host;
  const rt::Value answer = host.play(merge(base, ours, theirs));
  // No policy: three input hashes, the check, the result's hash.
  EXPECT_EQ(host.asked, (std::vector<std::string>{"sha256", "sha256", "sha256", "check", "sha256"}));
  ASSERT_EQ(outcome(answer), T("resolved"));
  EXPECT_EQ(part(answer, rs::kChecked), doc("a 2\nb 2"));
  EXPECT_EQ(part(answer, rs::kOutcome), T("contract"));
  const rt::Value plan = part(answer, rs::kPlan);
  EXPECT_EQ(field(plan, "status"), sym("clean"));
  EXPECT_EQ(field(plan, "automatic"),
            S({M({{"at", tx("\"a\"")}, {"from", sym("ours")}, {"path", S({tx("a")})}}),
               M({{"at", tx("\"b\"")}, {"from", sym("theirs")}, {"path", S({tx("b")})}})}));

  const rt::Value patch = part(answer, rs::kPatch), inverse = part(answer, rs::kInverse);
  // The patch leads from theirs to the result. Theirs already has b 2, so changing a from 1 to 2
  // is the one operation left.
  EXPECT_EQ(field(patch, "ops"), S({document_merge::f_dp_op("set", T("\"a\""), I(1), I(2))}));
  EXPECT_EQ(field(patch, "base"), field(plan, "theirs"));
  // The inverse starts from the document the patch ends at, which ties the two together by hash.
  // Applying the inverse to the checked result gives theirs back.
  EXPECT_EQ(field(patch, "result"), field(inverse, "base"));
  EXPECT_EQ(document_merge::f_dp_apply(part(answer, rs::kChecked), block(inverse)), theirs);

  // Against ours the pair is the other edit; the result is the same.
  Host again;
  // Measured from ours, a is already 2, so the single operation is now the change of b.
  const rt::Value against_ours = again.play(merge(base, ours, theirs, absent(), "ours"));
  EXPECT_EQ(part(against_ours, rs::kChecked), part(answer, rs::kChecked));
  EXPECT_EQ(field(part(against_ours, rs::kPatch), "ops"), S({document_merge::f_dp_op("set", T("\"b\""), I(1), I(2))}));
  // A result equal to theirs is an empty patch against theirs.
  EXPECT_EQ(field(part(Host().play(merge(base, base, theirs)), rs::kPatch), "ops"), S({}));
}

TEST(MergeCommands, UnresolvedThenChosenThenStale) {
  const rt::Value base = doc("a 1"), ours = doc("a 2"), theirs = doc("a 3");
  Host host;
  const rt::Value answer = host.play(merge(base, ours, theirs));
  // The round ends after the input hashes: with an open conflict there is no merged value to check
  // or to hash.
  EXPECT_EQ(host.asked, (std::vector<std::string>{"sha256", "sha256", "sha256"}));
  ASSERT_EQ(outcome(answer), T("unresolved"));
  const rt::Value plan = part(answer, rec::outcome::kPayload);
  const rt::Value conflicts = field(plan, "conflicts");
  ASSERT_EQ(rt::node::seq_items(conflicts).size(), 1u);
  const rt::Value conflict = rt::node::seq_items(conflicts)[0];
  // The identifier is the conflict's kind and its path joined by a colon. The choice made further
  // down has to repeat it exactly.
  EXPECT_EQ(rt::node::map_get(conflict, "id"), tx("replacement:\"a\""));
  EXPECT_EQ(rt::node::map_get(conflict, "kind"), sym("replacement"));
  EXPECT_EQ(rt::node::map_get(conflict, "choices"), S({sym("ours"), sym("theirs"), sym("base"), sym("custom")}));

  // Starts a second round from the same inputs, the first round's plan and one choice. Theirs can
  // be swapped to see whether the plan still holds for it.
  auto resolve = [&](const rt::Value& now_theirs, const char* take) {
    const rt::Value choices = S({M({{"conflict", tx("replacement:\"a\"")}, {"take", sym(take)}})});
    return Host().play(f_document_merge(
        L({T("resolve"), base, ours, now_theirs, absent(), plan, choices, T("theirs"), L({})})));
  };
  const rt::Value chosen = resolve(theirs, "ours");
  ASSERT_EQ(outcome(chosen), T("resolved"));
  EXPECT_EQ(part(chosen, rs::kChecked), ours);
  // The plan handed in came from the first round, so the new one counts as the second.
  EXPECT_EQ(field(part(chosen, rs::kPlan), "round"), I(2));
  // The plan carries the hashes of its inputs. With a 4 in place of a 3 the hash of theirs no
  // longer agrees, so the choice is not applied and the refusal names the input that changed.
  EXPECT_EQ(resolve(doc("a 4"), "ours"), refusal("stale-input", T("theirs")));
}

TEST(MergeCommands, HashRepliesAndContinuations) {
  const rt::Value first = merge(doc("a 1"), doc("a 2"), doc("a 3"));
  const rt::Value continuation = rec::effect::continuation(first);
  // Tries one reply on the same held continuation and gives back the failure text, so the cases do
  // not depend on one another.
  auto resume = [&](const rt::Value& reply) {
    return failure([&] { f_document_merge(L({T("resume"), continuation, reply})); });
  };
  // Lengths of 31 and 33 bytes lie on either side of the required 32. A text reply gets a message
  // of its own about the type.
  EXPECT_EQ(resume(L({T("ok"), rt::Value::bytes(std::string(31, 'x'))})), "hash host must return SHA-256");
  EXPECT_EQ(resume(L({T("ok"), rt::Value::bytes(std::string(33, 'x'))})), "hash host must return SHA-256");
  EXPECT_EQ(resume(L({T("ok"), T("digest")})), "hash host must return bytes");
  EXPECT_EQ(resume(L({T("error"), T("no")})), "merge hash host failed");
  EXPECT_EQ(failure([&] { f_document_merge(L({T("resume"), T("x"), L({})})); }), "invalid merge continuation");
  // Malformed expectations fail in the opening call itself, before a hash is requested: first a
  // row with one item, then an expect that is not a list.
  EXPECT_EQ(failure([&] { merge(doc("a 1"), doc("a 2"), doc("a 3"), absent(), "theirs", L({L({T("s")})})); }),
            "expect row must be a pair");
  EXPECT_EQ(failure([&] { merge(doc("a 1"), doc("a 2"), doc("a 3"), absent(), "theirs", T("x")); }),
            "expect must be a list");

  // The same continuation and reply give the same answer, and the held
  // continuation is not extended.
  const rt::Value before = document_merge::f_value_copy(continuation);
  const rt::Value reply = L({T("ok"), rt::Value::bytes(std::string(32, '\1'))});
  // Resuming must not use up the continuation, so the same pair is sent twice and the continuation
  // is then compared with its earlier copy.
  const rt::Value once = f_document_merge(L({T("resume"), continuation, reply}));
  EXPECT_EQ(f_document_merge(L({T("resume"), continuation, reply})), once);
  EXPECT_EQ(continuation, before);
  // The reply of 32 bytes of value 1 is held as 64 hexadecimal digits. It lands in the slot for
  // base, which shows that base is the first input hashed.
  EXPECT_EQ(rec::hashes::base(rt::item_at(rec::effect::continuation(once), document_merge::continuation_slot::kHashes)),
            T("0101010101010101010101010101010101010101010101010101010101010101"));
}

TEST(MergeCommands, CheckReplies) {
  // A subject with a derived total: ours and theirs change other fields.
  const rt::Value policy = doc("p {\nconforms -> @vocab/merge-policy/v0\nderived [[\"total\"]]\n}");
  // Ours raises x and theirs raises y, so the merge itself gives x 2, y 2 and leaves total at 2. A
  // host that recomputes the total would answer 4, which is a change to the merged value.
  const rt::Value base = doc("s { x 1\ny 1\ntotal 2 }"), ours = doc("s { x 2\ny 1\ntotal 2 }"),
                  theirs = doc("s { x 1\ny 2\ntotal 2 }");
  const rt::Value merged = doc("s { x 2\ny 2\ntotal 2 }");
  // Captures a fixed reply and ignores the request, so a case that should be accepted has to
  // contain the value the merge really produces.
  auto replying = [](rt::Value reply) { return [reply](const rt::Value&) { return reply; }; };
  // A non-empty failure means the round stops with that message and answer is not looked at. With
  // an empty failure, a null answer stands for a resolved round and any other value must match
  // exactly.
  struct Case {
    const char* name;
    rt::Value policy, expect;
    std::function<rt::Value(const rt::Value&)> check;
    std::string failure;  // or the answer below
    rt::Value answer;     // null: resolved
  };
  const rt::Value total4 = doc("s { x 2\ny 2\ntotal 4 }");
  // Expects subject s to be checked against a vocabulary. With such a row the outcome "none" is
  // refused; without one the same reply is accepted.
  const rt::Value expect = L({L({T("s"), T("vocab/x/v0")})});
  // The accepted value may be the merged document or its encoded bytes. It may differ from the
  // merge only where the policy declares derived content: total may go from 2 to 4 under the
  // policy, but x from 2 to 3 is refused even then. The refusal names the path that changed, and a
  // reply of another kind is reported at the empty path, the root. The rows after that are
  // malformed replies, which raise a failure instead of ending in a refusal.
  const Case cases[] = {
      {"refused", absent(), L({}), replying(L({T("refused"), T("why")})), "",
       refusal("check-refused", T("why"))},
      {"not performed", absent(), expect, replying(L({T("ok"), merged, T("none")})), "",
       refusal("check-not-performed", T(""))},
      {"none without expectations", absent(), L({}), replying(L({T("ok"), merged, T("none")})), "", rt::Value()},
      {"merged bytes", absent(), expect, replying(L({T("ok"), rt::Value::bytes(rt::encode(merged)), T("complete")})),
       "", rt::Value()},
      {"derived change allowed", policy, L({}), replying(L({T("ok"), total4, T("contract")})), "", rt::Value()},
      {"derived change without policy", absent(), L({}), replying(L({T("ok"), total4, T("contract")})), "",
       refusal("check-changed", T("\"s\".\"total\""))},
      {"other change with policy", policy, L({}), replying(L({T("ok"), doc("s { x 3\ny 2\ntotal 2 }"), T("contract")})),
       "", refusal("check-changed", T("\"s\".\"x\""))},
      {"key added", absent(), L({}), replying(L({T("ok"), doc("s { x 2\ny 2\ntotal 2\nz 1 }"), T("contract")})), "",
       refusal("check-changed", T("\"s\".\"z\""))},
      {"another kind", absent(), L({}), replying(L({T("ok"), S({}), T("contract")})), "",
       refusal("check-changed", T(""))},
      {"not a list", absent(), L({}), replying(T("ok")), "check host must reply with a list", rt::Value()},
      {"short refusal", absent(), L({}), replying(L({T("refused")})), "check refusal carries diagnostics", rt::Value()},
      {"neither", absent(), L({}), replying(L({T("fine"), merged, T("none")})),
       "check host replied neither ok nor refused", rt::Value()},
      {"short ok", absent(), L({}), replying(L({T("ok"), merged})), "check host ok carries a value and an outcome",
       rt::Value()},
      {"outcome kind", absent(), L({}), replying(L({T("ok"), merged, N(1)})), "check outcome must be text", rt::Value()},
      {"outcome name", absent(), L({}), replying(L({T("ok"), merged, T("full")})), "unknown check outcome",
       rt::Value()},
  };
  for (const Case& c : cases) {
    Host host;
    host.check = c.check;
    rt::Value answer;
    // The answer is assigned inside the lambda because failure returns the message, which is empty
    // when nothing was thrown.
    const std::string failed = failure([&] { answer = host.play(merge(base, ours, theirs, c.policy, "theirs", c.expect)); });
    EXPECT_EQ(failed, c.failure) << c.name;
    // After an expected failure answer is still null, so reading an outcome from it would make no
    // sense.
    if (!c.failure.empty()) continue;
    if (c.answer.is_null()) {
      EXPECT_EQ(outcome(answer), T("resolved")) << c.name;
    } else {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
  }
  // The derived flag is sent only when the policies declare derived content.
  std::vector<rt::Value> flags;
  // The policy comes first and its absence second, which is the order the recorded flags must
  // have. Each host notes the flag and then accepts, so both rounds run to their end.
  for (const rt::Value& p : {policy, absent()}) {
    Host host;
    host.check = [&](const rt::Value& request) {
      flags.push_back(rec::check_request::derived(request));
      return accept(request);
    };
    host.play(merge(base, ours, theirs, p));
  }
  EXPECT_EQ(flags, (std::vector<rt::Value>{rt::Value::boolean(true), rt::Value::boolean(false)}));
}

TEST(MergeCommands, AbsentBase) {
  Host host;
  // Both sides add the same content, so there is no conflict even without a common base.
  const rt::Value answer = host.play(merge(absent(), doc("a 1\nb 1"), doc("a 1\nb 1"), absent(), "ours"));
  // An absent base is not hashed, which leaves two input hashes instead of three, and the plan has
  // no hash for it.
  EXPECT_EQ(host.asked, (std::vector<std::string>{"sha256", "sha256", "check", "sha256"}));
  ASSERT_EQ(outcome(answer), T("resolved"));
  EXPECT_EQ(part(answer, rs::kChecked), doc("a 1\nb 1"));
  EXPECT_EQ(field(part(answer, rs::kPlan), "base"), absent());
}

}  // namespace

namespace {

// Reads a policy from the source tree, so these tests follow changes to the real file. A file that
// cannot be opened comes back as empty text.
std::string shipped(const char* name) {
  std::ifstream in(std::string(VELMAR_SOURCE_DIR) + "/assets/merge/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Entry i of every column belongs to rows[i]. Whoever inserts a row must insert at the same place
// in all columns, or the sheet no longer fits its identities.
struct Sheet {
  std::vector<std::string> rows;
  std::vector<int64_t> a, b;  // columns A and B
  std::vector<std::pair<std::string, std::vector<int64_t>>> more = {};  // further columns
};

// Wraps the numbers under "values", the level at which the conflict path further down ends.
rt::Value column(const std::vector<int64_t>& values) {
  rt::ValueList items;
  for (int64_t v : values) items.push_back(I(v));
  return M({{"values", S(std::move(items))}});
}

// Writes the row count from the identities, so the two agree. Inputs and expected results go
// through the same f_dm_input step, which lets them be compared directly.
rt::Value book(const Sheet& sheet) {
  rt::ValueList ids;
  for (const std::string& row : sheet.rows) ids.push_back(tx(row));
  rt::ValueList columns{entry("A", column(sheet.a)), entry("B", column(sheet.b))};
  for (const auto& [name, values] : sheet.more) columns.push_back(entry(name, column(values)));
  const rt::Value s1 = M({{"identities", S(std::move(ids))},
                          {"rows", I(static_cast<int64_t>(sheet.rows.size()))},
                          {"columns", rt::node::map(std::move(columns))}});
  return rt::item_at(document_merge::f_dm_input(M({{"book", M({{"conforms", tag(70103, tx("vocab/spreadsheet/v0"))},
                                                               {"sheets", M({{"s1", s1}})}})}})), rec::input::kNode);
}

TEST(MergeCommands, SpreadsheetRowsAndColumnsInsertedOnBothSides) {
  const rt::Value policy = doc(shipped("spreadsheet-merge-v0.tvrl"));
  const Sheet base{{"r0", "r1", "r2", "r3"}, {1, 2, 3, 4}, {5, 6, 7, 8}};
  auto run = [&](const Sheet& ours, const Sheet& theirs) {
    return Host().play(merge(book(base), book(ours), book(theirs), policy));
  };
  // Rows: ours adds n after r1 and edits A of r0; theirs adds t after r2
  // and edits B of r3.
  const Sheet ours{{"r0", "r1", "n", "r2", "r3"}, {9, 2, 10, 3, 4}, {5, 6, 11, 7, 8}};
  const Sheet theirs{{"r0", "r1", "r2", "t", "r3"}, {1, 2, 3, 12, 4}, {5, 6, 7, 13, 0}};
  const rt::Value rows = run(ours, theirs);
  ASSERT_EQ(outcome(rows), T("resolved"));
  EXPECT_EQ(part(rows, rs::kChecked), book({{"r0", "r1", "n", "r2", "t", "r3"}, {9, 2, 10, 3, 12, 4}, {5, 6, 11, 7, 13, 0}}));

  // Columns: each side adds its own.
  Sheet with_c = base, with_d = base;
  with_c.more = {{"C", {1, 1, 1, 1}}};
  with_d.more = {{"D", {2, 2, 2, 2}}};
  Sheet both = base;
  both.more = {{"C", {1, 1, 1, 1}}, {"D", {2, 2, 2, 2}}};
  const rt::Value columns = run(with_c, with_d);
  ASSERT_EQ(outcome(columns), T("resolved"));
  EXPECT_EQ(part(columns, rs::kChecked), book(both));

  // A column one side adds has no value for a row the other side adds: the
  // column conflicts instead of taking a null there.
  Sheet rows_added = base;
  // The row is added to A and B as well, so that ours is a well-formed sheet and the gap arises in
  // C alone.
  rows_added.rows.push_back("r4");
  rows_added.a.push_back(0);
  rows_added.b.push_back(0);
  const rt::Value hole = run(rows_added, with_c);
  ASSERT_EQ(outcome(hole), T("unresolved"));
  // A and B merge without trouble although the round is unresolved; the one conflict is the whole
  // vector of values in C.
  const rt::Value conflicts = field(part(hole, rec::outcome::kPayload), "conflicts");
  ASSERT_EQ(rt::node::seq_items(conflicts).size(), 1u);
  EXPECT_EQ(rt::node::map_get(rt::node::seq_items(conflicts)[0], "at"),
            tx("\"book\".\"sheets\".\"s1\".\"columns\".\"C\".\"values\""));
}

TEST(MergeCommands, PropertiesOverGeneratedSpreadsheets) {
  const rt::Value policy = doc(shipped("spreadsheet-merge-v0.tvrl"));
  // A fixed seed makes the generated sheets the same from run to run. It must not be zero, since
  // the shifts and exclusive ors in below would then yield zero forever.
  uint64_t state = 0x2545f4914f6cdd1dull;
  // Advances the state and returns a number from 0 to n - 1, so n must be positive. Adding or
  // moving a call changes the sheets generated after it.
  auto below = [&](int n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<int>(state % static_cast<uint64_t>(n));
  };
  for (int round_number = 0; round_number < 40; ++round_number) {
    Sheet base;
    // Gives two to seven rows with values from 0 to 8.
    for (int k = 0, n = 2 + below(6); k < n; ++k) {
      base.rows.push_back("r" + std::to_string(k));
      base.a.push_back(below(9));
      base.b.push_back(below(9));
    }
    // Ours inserts rows and edits column A; theirs edits column B.
    Sheet x = base, y = base;
    // Inserts one or two rows. The position may equal the current length, so appending at the end
    // is covered too.
    for (int i = 0, n = 1 + below(2); i < n; ++i) {
      const size_t at = static_cast<size_t>(below(static_cast<int>(x.rows.size()) + 1));
      x.rows.insert(x.rows.begin() + static_cast<std::ptrdiff_t>(at), "new" + std::to_string(i));
      x.a.insert(x.a.begin() + static_cast<std::ptrdiff_t>(at), 10 + i);
      x.b.insert(x.b.begin() + static_cast<std::ptrdiff_t>(at), 20 + i);
    }
    // An edit may add 0, so some values stay as they are. Ours touches A and theirs touches B of
    // the old rows, which keeps the two sides from conflicting.
    for (int64_t& v : x.a) v += below(2);
    for (int64_t& v : y.b) v += below(2) * 100;
    Sheet both = x;
    // Builds the expected column B by walking ours' rows. Inserted rows keep their own value; the
    // others take the next one from theirs, which works because ours leaves the old rows in their
    // order. For r0, new0, r1 the values come from y.b[0], then x, then y.b[1].
    for (size_t k = 0, j = 0; k < both.rows.size(); ++k) {
      if (both.rows[k].rfind("new", 0) == 0) continue;
      both.b[k] = y.b[j++];
    }
    struct Case {
      Sheet ours, theirs, expected;
    };
    // An unchanged side yields the other side, equal sides yield themselves, and separate edits
    // yield both.
    const Case cases[] = {{x, base, x}, {base, y, y}, {x, x, x}, {x, y, both}};
    for (const Case& c : cases) {
      // Every merge is run twice from scratch, and the encoded result and patch must match byte
      // for byte, not just as equal values.
      rt::Value answers[2];
      for (rt::Value& answer : answers) {
        answer = Host().play(merge(book(base), book(c.ours), book(c.theirs), policy));
      }
      ASSERT_EQ(outcome(answers[0]), T("resolved")) << round_number;
      EXPECT_EQ(part(answers[0], rs::kChecked), book(c.expected)) << round_number;
      EXPECT_EQ(rt::encode(part(answers[0], rs::kChecked)), rt::encode(part(answers[1], rs::kChecked)));
      EXPECT_EQ(rt::encode(part(answers[0], rs::kPatch)), rt::encode(part(answers[1], rs::kPatch)));
    }
  }
}

}  // namespace
