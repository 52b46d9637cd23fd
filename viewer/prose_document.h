// ProseDocument: one loaded viewer document, what every view of the viewer
// reads. The loading pipeline turns a notation source into one: it parses
// the source, sorts its top-level blocks into subjects and carried blocks
// (views, UI libraries, registries), and either resolves the one subject
// or cuts one sub-document per subject and joins the results as tabs.
//
// A ProseDocument is never changed once built (views use it as their
// identity); only its two lazily made values, `output` and `readable`, are
// filled on their first read, on the thread that reads them. Loading runs
// in the preview's background computation; `relevantVocabularies` runs on
// the interface thread before it starts and never fails.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "viewer/prose_node.h"

namespace velmar::viewer {

class ProseDocument;
using ProseDocumentPtr = std::shared_ptr<const ProseDocument>;

struct ProseTab {
  std::string label;
  ProseDocumentPtr document;
};

// The refusal of an output the viewer cannot draw; shown as
// "Unsupported operation: " and its message.
class UnsupportedOutput : public platform::Failure {
 public:
  explicit UnsupportedOutput(const std::string& message) : Failure(Kind::Other, message) {}
};

// A failure of the load as the preview writes it: a state failure as
// "Bad state: " and its message, an unsupported output as "Unsupported
// operation: " and its message, a library failure as that library writes it.
std::string failureDescription(const std::exception& failure);

class ProseDocument {
 public:
  ProseDocument(ProseNode tree, std::optional<std::string> notice, std::vector<ProseTab> tabs);

  const ProseNode& tree() const noexcept { return tree_; }
  const std::optional<std::string>& notice() const noexcept { return notice_; }
  const std::vector<ProseTab>& tabs() const noexcept { return tabs_; }
  // Whether the tree is a subject shown as it is (already drawn output),
  // not the output of a view.
  bool drawnSubject() const noexcept { return drawnSubject_; }
  // The notation text of the tree, made on first read.
  const std::string& output() const;
  // The tree's rich document in expanded spelling, made on first read.
  const ProseNode& readable() const;

  // A copy whose values share nothing with this one's, for handing the
  // document to another thread; the lazy values are left unmade.
  ProseDocumentPtr detached() const;

  // ---- Blocks ----------------------------------------------------------------
  static ProseNode parse(std::string_view text);
  static std::string declares(const ProseNode& block);
  static bool isView(const ProseNode& block);
  static bool isLibrary(const ProseNode& block);
  static bool isRegistries(const ProseNode& block);
  static bool isCarried(const ProseNode& block);
  static std::vector<std::pair<std::string, ProseNode>> subjectsIn(const ProseNode& tree);
  static ProseDocumentPtr rendered(const ProseNode& node);
  static ProseNode treeFor(const ProseNode& tree, std::string_view key);
  static std::string labelFor(std::string_view key, const ProseNode& block, const std::vector<std::string>& labelOrder);

  // ---- View choice -------------------------------------------------------------
  static std::vector<std::pair<std::string, ProseNode>> viewsIn(const ProseNode& tree);
  static ProseDocumentPtr fromTree(const ProseNode& tree);
  static std::vector<std::string> viewOrder(const ProseNode& tree);
  static std::vector<std::string> referencesIn(const rt::Value& value);
  static ProseDocumentPtr drawBeside(const ProseNode& tree, const ProseNode& view, const std::vector<std::string>& order,
                                     const std::vector<std::string>& failedKeys);
  static ProseDocumentPtr withView(const ProseNode& tree, const ProseNode& view,
                                   const std::vector<ProseNode>& vocabularyBlocks = {},
                                   std::optional<std::string> notice = std::nullopt);
  static ProseDocumentPtr withDefault(const ProseNode& tree, std::string_view defaultPresentation,
                                      std::optional<std::string> notice = std::nullopt);
  static ProseNode subjectOf(const ProseNode& tree);

 private:
  std::string format() const;

  ProseNode tree_;
  std::optional<std::string> notice_;
  std::vector<ProseTab> tabs_;
  bool drawnSubject_ = false;
  mutable std::optional<std::string> output_;
  mutable std::optional<ProseNode> readable_;
};

inline constexpr const char* kNoLayerNotice =
    "No presentation layer was found for this document, so it is shown with the default view.";

// The vocabulary texts a source needs, in asset order; assets map an asset
// name to its text. Never fails: a source that does not parse needs none.
std::vector<std::string> relevantVocabularies(std::string_view source,
                                              const std::vector<std::pair<std::string, std::string>>& assets);
// The background computation's entry: the source, the default presentation
// text and the vocabulary texts in, one ProseDocument out.
ProseDocumentPtr loadPresentationOrDefault(std::string_view source, std::string_view defaultPresentation,
                                           const std::vector<std::string>& vocabularies);

// The single top-level block of the default presentation (a state failure
// when it holds another number of blocks).
ProseNode defaultViewOf(std::string_view defaultPresentation);
// One subject's tree drawn by its output, its own views, its vocabulary's
// view or the default view, in that order, with the notice of a fallback.
ProseDocumentPtr resolveSubject(const ProseNode& tree, std::string_view defaultPresentation,
                                const std::vector<ProseNode>& vocabularyDocuments);
ProseDocumentPtr loadTree(const ProseNode& tree);
std::optional<ProseNode> vocabularyView(std::string_view identifier, const std::vector<ProseNode>& vocabularyDocuments);
std::string capitalised(std::string_view text);

// Refuses (UnsupportedOutput) an output the viewer's views cannot draw.
void requireSupportedView(const ProseNode& tree);

}  // namespace velmar::viewer
