// Selection: demo items open on their first selection only, removed items
// are ignored, and the built-in entries' titles come from their assets.
#include "document/contracts/contracts.h"
#include "document/records/contract.h"
#include "document/records/state.h"
#include "notation/text.h"
#include "tests/workspace/screen/support.h"
#include "workspace/state/app_assets.h"

namespace shell_test {
namespace {

TEST(Select, ADemoItemOpensOnItsFirstSelectionOnly) {
  struct Case {
    const char* id;
    const char* opening;
    const char* title;
  };
  const Case cases[] = {
      {"vector-demo", "Opening the writing demo…", "The ideas studio"},
      {"grid-demo", "Opening the synthetic 10,000-row workbook…", "Atelier inventory"},
  };
  Profile profile;
  auto state = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The opening message is gone by the time the selection settles, so the text is noted at each
    // rebuild. The connection has to be made before select() is called.
    std::vector<std::string> messages;
    auto connection = QObject::connect(state.get(), &WorkspaceState::rebuilt, [&] { messages.push_back(state->messageText()); });
    auto selected = state->select(c.id);
    ASSERT_TRUE(await(selected).ok());
    // The lambda holds a reference to this round's messages, while the window lives on through the
    // next round.
    QObject::disconnect(connection);
    EXPECT_NE(std::find(messages.begin(), messages.end(), c.opening), messages.end());
    EXPECT_EQ(state->activeItem(), c.id);
    EXPECT_EQ(state->messageText(), "");
    EXPECT_EQ(state->screen()->titleText().toStdString(), c.title);
    // The pointer is kept for comparison: after a detour over "report", selecting the item again
    // must give this same editor.
    workspace::EditorPtr opened = state->editorFor(c.id);
    ASSERT_TRUE(await(state->select("report")).ok());
    ASSERT_TRUE(await(state->select(c.id)).ok());
    EXPECT_EQ(state->editorFor(c.id), opened) << "no second editor";
  }
  EXPECT_FALSE(profile.hasRecord("vector-demo")) << "opening stores nothing";
}

TEST(Select, ARemovedItemIsNotSelected) {
  Profile profile;
  auto state = start();
  state->documents.setRemoved("sales", true);
  // Selecting a removed item still settles as a success, so the result alone does not tell whether
  // anything was selected; the active item does.
  ASSERT_TRUE(await(state->select("sales")).ok());
  EXPECT_EQ(state->activeItem(), "report");
}

// Every built-in asset conforms to the vocabulary its subject names, and
// its primary subject carries the title the tree shows for it.
TEST(Assets, EveryBuiltInAssetConformsToItsVocabulary) {
  const std::pair<const char*, const char*> assets[] = {
      {"report", "Quarterly field notes"},       {"document-demo", "The considered workspace"},
      {"sales", "Quarterly sales"},              {"grid-demo", "Atelier inventory"},
      {"vector-demo", "The ideas studio"},       {"meme-demo", "Small change, big plans"},
  };
  Profile profile;
  WorkspaceState::Options options;
  options.autoLoad = false;
  WorkspaceWindow state(options);
  for (const auto& [id, title] : assets) {
    SCOPED_TRACE(id);
    std::string source = state.assetText(id);
    // rfind() from position 0 tests for a prefix. The line break is part of it, so the first line
    // must match as a whole.
    EXPECT_EQ(source.rfind("%tavrel 0 velmar/workspace/v0\n", 0), 0u);
    Value parsed = text::f_tx_parse(T(source));
    const Value& root = rt::item_at(rt::item_at(parsed, text::document_slot::kRoot), text::root_slot::kNode);
    Value expectations = velmar::f_vc_expectations(root);
    // Without an expectation the check would have nothing to hold the subject against, and an
    // empty list of diagnostics would prove nothing.
    ASSERT_EQ(expectations.items().size(), 1u) << "one subject, bound to a vocabulary";
    Value checked = velmar::f_vc_check(root, expectations);
    const Value diagnostics = velmar::records::check_result::diagnostics(checked);
    EXPECT_TRUE(diagnostics.items().empty()) << text::format_node(diagnostics).text_view();

    // The title is read from the subjects an editor session observes in the same source, so the
    // asset must also load as a document.
    workspace::EditorSession session(T(source), Value());
    Value primary = WorkspaceState::primarySubject(velmar::records::observation::subjects(session.observe()));
    EXPECT_EQ(std::string(velmar::records::subject_row::title(primary).text_view()), title);
  }
  // The workbook must also yield a grid for its "inventory" subject; only that it has content is
  // checked, not its number of rows.
  Value grid = workspace::EditorSession(T(state.assetText("grid-demo")), Value()).grid(T("inventory"));
  ASSERT_FALSE(grid.items().empty());
}

}  // namespace
}  // namespace shell_test
