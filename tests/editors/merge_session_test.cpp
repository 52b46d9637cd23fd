// The merge worker, host and session: rounds in a worker thread on real
// report and sheet sources, the round limit on a clock the test fires, the
// session's choices across rounds, the whole-document choice, and the
// display of conflict values.
#include <gtest/gtest.h>

#include "editors/merge/review.h"
#include "merge/library/generated/records.h"
#include "notation/text.h"
#include "tests/editors/merge_support.h"
#include "value/node.h"

namespace {

using editors::DocumentMerge;
using editors::MergeAnswer;
using editors::MergeHost;
using editors::MergeRequest;
using merge_ui_test::assets;
using merge_ui_test::await;
using merge_ui_test::failureOf;
using merge_ui_test::report;
using merge_ui_test::sheet;
namespace node = rt::node;

// Each request below carries these same three policies in this order, whichever kind of document
// it merges. An asset that cannot be opened throws, so it fails the test instead of passing on an
// empty policy.
std::vector<std::string> policies() {
  return {merge_ui_test::assetText("merge/rich-document-merge-v0.tvrl"),
          merge_ui_test::assetText("merge/spreadsheet-merge-v0.tvrl"),
          merge_ui_test::assetText("merge/graphic-merge-v0.tvrl")};
}

// A null base stands for no common version. Neither side is marked deleted here, so a deletion
// test sets that flag on the returned snapshot.
storage::ConflictSnapshot snapshotOf(std::optional<std::string> base, std::string mine, std::string theirs) {
  storage::ConflictSnapshot snapshot;
  snapshot.itemId = "report";
  snapshot.mine.id = "report";
  snapshot.mine.revision = "r-mine";
  snapshot.mine.source = std::move(mine);
  snapshot.theirs.revision = "r-theirs";
  snapshot.theirs.source = std::move(theirs);
  snapshot.base = std::move(base);
  return snapshot;
}

std::string status(const MergeAnswer& answer) {
  return std::string(document_merge::rec::outcome::word(answer.answer).text_view());
}

TEST(MergeHostTest, RoundsOfReportsAndSheets) {
  struct Case {
    const char* name;
    std::optional<std::string> base;
    std::string mine, theirs;
    const char* status;
    // Null means the round must give no source at all, not merely one without a certain text.
    const char* merged;  // a text the merged source holds
  };
  // Both sheet cases start from 1240 and 980. With 1300 against 1400 both sides move the first
  // figure, so the round stays unresolved. With (1300, 980) against (1240, 1000) each side moves a
  // different figure, and the merged column reads "1300, 1000".
  const Case cases[] = {
      {"different paragraphs", report(), report("Alpha mine"), report("Alpha", "Beta", "Gamma theirs"), "resolved",
       "Gamma theirs"},
      {"one side only", report(), report(), report("Alpha", "Beta theirs"), "resolved", "Beta theirs"},
      {"the same paragraph", report(), report("Alpha mine"), report("Alpha theirs"), "unresolved", nullptr},
      {"an empty base is no base", std::string(), report("Alpha mine"), report("Alpha theirs"), "unresolved", nullptr},
      {"the same cell", sheet(), sheet(1300), sheet(1400), "unresolved", nullptr},
      {"different cells", sheet(), sheet(1300), sheet(1240, 1000), "resolved", "1300, 1000"},
  };
  MergeHost host;
  for (const Case& c : cases) {
    // Each answer is awaited before the next run, because a new run on the same host would stop
    // the pending one.
    const MergeAnswer answer = await(host.run(MergeRequest{c.base, c.mine, c.theirs, policies(), {}, {}}));
    EXPECT_EQ(status(answer), c.status) << c.name;
    if (c.merged) {
      ASSERT_TRUE(answer.source) << c.name;
      EXPECT_NE(answer.source->find(c.merged), std::string::npos) << c.name << "\n" << *answer.source;
    } else {
      EXPECT_FALSE(answer.source) << c.name;
    }
  }
  // The count is polled with the event loop turning, since a worker may still be winding down when
  // its answer arrives.
  EXPECT_TRUE(merge_ui_test::spinUntil([] { return MergeHost::liveWorkers() == 0; }));
}

// Each built-in document, edited at two separate places, merges without a
// choice: blocks carry identifiers and rows identities for the merge to
// match them by.
TEST(MergeHostTest, SeparateEditsOfTheBuiltInDocuments) {
  struct Case {
    const char* asset;
    const char *mineFrom, *mineTo, *theirsFrom, *theirsTo;
  };
  const Case cases[] = {
      {"report.tvrl", "North orchard.", "North orchard, mine.", "Hill school.", "Hill school, theirs."},
      {"document-demo.tvrl", "Writing works", "Writing, mine, works", "Keep drafts", "Keep theirs"},
      {"sales.tvrl", "1240, 980", "1250, 980", "1710, 901", "1710, 911"},
  };
  // Replaces the first occurrence only. A text that is not found is recorded as a failure and the
  // source comes back unedited; ASSERT_NE cannot be used here, as it needs a function returning
  // void.
  auto edited = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  MergeHost host;
  for (const Case& c : cases) {
    const std::string base = merge_ui_test::assetText(c.asset);
    const MergeAnswer answer = await(host.run(MergeRequest{base, edited(base, c.mineFrom, c.mineTo),
                                                           edited(base, c.theirsFrom, c.theirsTo), policies(), {}, {}}));
    EXPECT_EQ(status(answer), "resolved") << c.asset;
    ASSERT_TRUE(answer.source) << c.asset;
    // Both replacements are looked for, since a result that simply took one side would also count
    // as a source. For the sales sheet that means "1250, 980" and "1710, 911" together.
    EXPECT_NE(answer.source->find(c.mineTo), std::string::npos) << c.asset << "\n" << *answer.source;
    EXPECT_NE(answer.source->find(c.theirsTo), std::string::npos) << c.asset << "\n" << *answer.source;
  }
}

TEST(MergeHostTest, FailuresOfTheRound) {
  struct Case {
    const char* name;
    std::string mine, theirs;
    // A part of the expected message; "" accepts any wording.
    const char* failure;
  };
  const Case cases[] = {
      {"a version that is no notation", "report {", report(), ""},
      {"a subject whose vocabulary changed", report(),
       "%tavrel 0 velmar/workspace/v0\nreport {\n  conforms -> @vocab/spreadsheet/v0\n  title \"x\"\n  sheets {}\n}\n",
       "The subject vocabulary changed between versions."},
  };
  MergeHost host;
  for (const Case& c : cases) {
    const std::string failure = failureOf(host.run(MergeRequest{report(), c.mine, c.theirs, policies(), {}, {}}));
    // This check is what catches a round that succeeds: failureOf then gives "", and searching for
    // an empty text below would still match.
    EXPECT_NE(failure, "") << c.name;
    EXPECT_NE(failure.find(c.failure), std::string::npos) << c.name << ": " << failure;
  }
}

TEST(MergeHostTest, TheRoundLimitStopsTheWorkerAndDropsItsAnswer) {
  // Declared before the host so that it is destroyed after it: the timer handed to the host keeps
  // a pointer to this clock.
  merge_ui_test::ManualClock clock;
  MergeHost host;
  // Set before the first run, so that the round's limit is registered with the clock and not with
  // a real timer.
  host.startTimer = clock.timer();
  std::string big;
  // Four hundred words make the first paragraph long, which gives the worker more to do before the
  // limit passes.
  for (int i = 0; i < 400; ++i) big += "p" + std::to_string(i) + " ";
  QFuture<MergeAnswer> round = host.run(MergeRequest{report(big), report(big + "mine"), report(big, "Beta theirs"),
                                                     policies(), {}, {}});
  // Expires the limit directly, without a turn of the event loop since the run began.
  clock.passLimit();
  EXPECT_EQ(failureOf(round), std::string("Bad state: ") + editors::kMergeStopped);
  EXPECT_TRUE(merge_ui_test::spinUntil([] { return MergeHost::liveWorkers() == 0; }));

  // A new run stops the one pending, and the host stays usable.
  QFuture<MergeAnswer> first = host.run(MergeRequest{report(), report("A"), report("B"), policies(), {}, {}});
  // The clock is not fired again, so the first round's failure comes from this run alone, though
  // its text is the same as for a passed limit.
  QFuture<MergeAnswer> second = host.run(MergeRequest{report(), report("A"), report("B"), policies(), {}, {}});
  EXPECT_EQ(failureOf(first), std::string("Bad state: ") + editors::kMergeStopped);
  EXPECT_EQ(status(await(second)), "unresolved");
}

TEST(DocumentMergeTest, ChoicesCarryAcrossRoundsAndAFailedRoundChangesNothing) {
  // Against the base, mine changes paragraphs one and two, theirs one and three. Only the first is
  // a conflict; the other two edits merge by themselves.
  auto merge = DocumentMerge::open(snapshotOf(report(), report("Alpha mine", "Beta mine"),
                                              report("Alpha theirs", "Beta", "Gamma theirs")),
                                   assets());
  // Opening runs no round: the automatic merges are counted only after the first advance.
  EXPECT_EQ(merge->automaticCount(), 0u);
  EXPECT_FALSE(merge->answered());
  EXPECT_FALSE(await(merge->advance()));
  ASSERT_EQ(merge->rows().size(), 1u);
  // A copy, so it does not depend on the list that later rounds replace.
  const editors::ConflictRow row = merge->rows()[0];
  EXPECT_EQ(editors::mergeValue(row.ours), "Alpha mine");
  EXPECT_EQ(editors::mergeValue(row.theirs), "Alpha theirs");
  EXPECT_EQ(editors::mergeValue(row.base), "Alpha");
  EXPECT_EQ(merge->groups(), (std::vector<std::vector<size_t>>{{0}}));
  EXPECT_GT(merge->automaticCount(), 0u);
  EXPECT_EQ(merge->unresolved(), 1u);
  EXPECT_EQ(merge->unresolvedGroups(), 1u);
  // result() throws directly while a row is open. Running it as a continuation turns the exception
  // into a failed future, whose text failureOf can read.
  EXPECT_EQ(failureOf(QtFuture::makeReadyFuture().then([&] { (void)merge->result(); })),
            "Bad state: Review all conflicts before applying.");
  // With a row still open a step runs nothing.
  EXPECT_FALSE(await(merge->advance()));

  merge->chooseGroup({0}, "theirs");
  EXPECT_EQ(merge->choiceAt(0), "theirs");
  // A round stopped on its way changes neither the rows nor the choice.
  QFuture<bool> stopped = merge->advance();
  merge->close();
  EXPECT_EQ(failureOf(stopped), std::string("Bad state: ") + editors::kMergeStopped);
  EXPECT_EQ(merge->rows().size(), 1u);
  EXPECT_EQ(merge->choiceAt(0), "theirs");
  // A choice alone does not resolve the session; a round must also finish with it.
  EXPECT_FALSE(merge->resolved());

  // No new choice is made after the stopped round, so this one succeeds only if "theirs" was kept.
  // It also shows that the session can go on after close().
  EXPECT_TRUE(await(merge->advance()));
  EXPECT_TRUE(merge->rows().empty());
  const std::optional<std::string> merged = merge->result();
  ASSERT_TRUE(merged);
  for (const char* kept : {"Alpha theirs", "Beta mine", "Gamma theirs"}) {
    EXPECT_NE(merged->find(kept), std::string::npos) << kept << "\n" << *merged;
  }
}

TEST(DocumentMergeTest, ADeletionIsOneWholeDocumentChoice) {
  storage::ConflictSnapshot snapshot = snapshotOf(report(), report("Alpha mine"), report());
  snapshot.mine.deleted = true;
  auto merge = DocumentMerge::open(snapshot, assets());
  EXPECT_TRUE(merge->deletion());
  EXPECT_FALSE(await(merge->advance()));
  ASSERT_EQ(merge->rows().size(), 1u);
  EXPECT_EQ(merge->rows()[0].id, "document");
  EXPECT_EQ(merge->rows()[0].labels, std::vector<std::string>{"Document"});
  EXPECT_EQ(editors::mergeValue(merge->rows()[0].ours), "Keep my document");
  EXPECT_EQ(editors::mergeValue(merge->rows()[0].base), "Removed");
  merge->chooseGroup({0}, "ours");
  EXPECT_TRUE(await(merge->advance()));
  // An empty result is a valid outcome here: choosing the deleted side leaves no source to store.
  EXPECT_EQ(merge->result(), std::nullopt);
  // The choice can still be changed after a completed round, and the next advance replaces the
  // result.
  merge->chooseGroup({0}, "theirs");
  EXPECT_TRUE(await(merge->advance()));
  EXPECT_EQ(merge->result(), report());
}

TEST(DocumentMergeTest, AMissingPolicyFailsTheOpen) {
  // Only the graphic policy is missing, while the snapshot is a report with three equal versions.
  // The failure therefore shows that open() reads every policy up front, and that it throws at
  // once instead of failing a later round.
  const editors::AssetReader missing = [](const std::string& name) -> std::string {
    if (name.find("graphic") != std::string::npos) throw ui::UiError("missing " + name);
    return merge_ui_test::assetText(name);
  };
  EXPECT_THROW(DocumentMerge::open(snapshotOf(report(), report(), report()), missing), ui::UiError);
}

TEST(MergeValueTest, DisplayTextsByKind) {
  const std::pair<rt::Value, std::string> cases[] = {
      {node::absent(), "Removed"},
      {node::boolean(true), "Yes"},
      {node::boolean(false), "No"},
      {node::integer(12), "12"},
      {node::text("plain"), "plain"},
      {node::seq({node::text("one"), node::text("two")}), "one\ntwo"},
      {node::seq({}), ""},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(editors::mergeValue(value), shown);
  // Anything else is the notation of a one-entry "value" map.
  const rt::Value numbers = node::seq({node::integer(1), node::integer(2)});
  // A list of integers is not joined by lines as the list of texts above is, so the expected text
  // is built with the formatter itself.
  EXPECT_EQ(editors::mergeValue(numbers),
            std::string(text::format_node(node::map({node::pair(node::text("value"), numbers)})).text_view()));
}

}  // namespace
