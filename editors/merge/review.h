// The document merge on the interface side: one merge round runs in a worker
// thread of its own (mergeDocument, started by MergeHost, capped at 90 s);
// DocumentMerge is one conflicted item from its first automatic round to the
// user's last choice; AutomaticMerge is the synchroniser's one round per
// conflict, remembering the inputs it could not merge; the review dialog
// shows what is left and applies the result through the synced store.
//
// A round never writes anything: the worker returns the merged source and
// only the synced store, with the revisions the merge was computed from,
// stores it. A round that fails, times out or is stopped leaves the session
// as it was. Values cross to a worker only as message copies.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtWidgets/QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "editors/merge/graphics.h"
#include "platform/future.h"
#include "storage/storage.h"
#include "value/value.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace editors {

inline constexpr const char* kMergeStopped = "Merge stopped. No changes were applied.";
inline constexpr int kMergeRoundLimitMs = 90'000;

// What one round is given. Texts are plain strings; the plan and the choices
// are runtime values that the host hands to the worker as message copies.
struct MergeRequest {
  std::optional<std::string> base;  // none or empty: no common version
  std::string mine;
  std::string theirs;
  std::vector<std::string> policies;
  rt::Value plan;     // null for a first round
  rt::Value choices;  // a "seq" node of choice nodes, read with a plan
};

// What one round answers: the merge library's outcome (["resolved", result,
// patch, inverse, outcome, plan], ["unresolved", plan] or ["refused",
// diagnostics]) and, when resolved, the verified merged source.
struct MergeAnswer {
  rt::Value answer;
  std::optional<std::string> source;
};

// The round's work, on the calling thread; raises on failure.
MergeAnswer mergeDocument(const MergeRequest& request);

// The printed form of a failure as the worker reports it.
std::string failureText(const std::exception& failure);

// Starts the round limit: calls `expire` once `ms` pass; the returned
// function cancels it. Tests give a clock they advance themselves.
using RoundTimer = std::function<std::function<void()>(int ms, std::function<void()> expire)>;
RoundTimer qtRoundTimer(QObject* context);

// Runs one round at a time in a worker thread. close() sets the worker's
// cancellation flag (the libraries unwind at their next budget check), drops
// its reply and fails the round's future with kMergeStopped.
class MergeHost : public QObject {
 public:
  explicit MergeHost(QObject* parent = nullptr);
  ~MergeHost() override;

  QFuture<MergeAnswer> run(MergeRequest request);
  void close();

  RoundTimer startTimer;
  // Worker threads of every host that have not yet ended.
  static int liveWorkers();

 private:
  struct Round;
  void settle(const std::shared_ptr<Round>& round, std::optional<MergeAnswer> answer, const std::string& failure);
  std::shared_ptr<Round> round_;
};

// The conflict as the review shows it.
struct ConflictRow {
  std::vector<std::string> labels;
  rt::Value ours, theirs, base;  // value nodes, ["absent"] where a version has nothing
  std::string id;                // the conflict identifier
  std::string kind;
};

// Reads a policy asset by its name below "assets/" ("merge/spreadsheet-...");
// raises when it cannot be read.
using AssetReader = std::function<std::string(const std::string& name)>;

// Makes the read-only view a notation text is shown in (the viewer's source
// view, which lives above the editors); without one a plain text box shows it.
using TextViewMaker = std::function<QWidget*(const QString& text, QWidget* parent)>;

class DocumentMerge {
 public:
  // Loads the three policy assets; a missing one fails.
  static std::unique_ptr<DocumentMerge> open(storage::ConflictSnapshot snapshot, const AssetReader& assets);

  // One step: true when resolved (result may be read), false when choices
  // are needed. Fails when the round fails or is refused, changing nothing.
  QFuture<bool> advance();
  // The merged source, or none when the resolution removes the item.
  std::optional<std::string> result() const;
  void close() { host_->close(); }

  std::string choiceAt(size_t row) const;
  void chooseGroup(const std::vector<size_t>& rows, const std::string& choice);
  size_t unresolved() const;
  size_t unresolvedGroups() const;
  size_t automaticCount() const;
  bool hasBase() const { return snapshot_.base && !snapshot_.base->empty(); }
  bool deletion() const { return snapshot_.mine.deleted || snapshot_.theirs.deleted; }
  bool database() const;

  const storage::ConflictSnapshot& snapshot() const { return snapshot_; }
  const std::vector<ConflictRow>& rows() const { return rows_; }
  const std::vector<std::vector<size_t>>& groups() const { return groups_; }
  bool resolved() const { return resolved_; }
  // Whether a round (or the whole-document choice) has answered yet.
  bool answered() const { return !plan_.is_null() || !rows_.empty(); }
  MergeHost& host() { return *host_; }

 private:
  DocumentMerge(storage::ConflictSnapshot snapshot, std::vector<std::string> policies);
  struct Round;
  platform::Task<bool> advanceValues();
  bool advanceWholeDocument();
  void commit(Round& round);

  storage::ConflictSnapshot snapshot_;
  std::unique_ptr<MergeHost> host_;
  std::vector<std::string> policies_;
  rt::Value plan_;
  std::vector<ConflictRow> rows_;
  std::vector<std::vector<size_t>> groups_;
  std::vector<std::pair<std::string, std::string>> chosen_;  // conflict id -> side, in insertion order
  rt::ValueList carried_;
  std::optional<std::string> source_;
  bool resolved_ = false;
  mutable std::optional<bool> database_;
};

// The value of a map node under a text key, through any annotations around
// the map; ["absent"] when there is none.
rt::Value mergeField(const rt::Value& node, std::string_view key);
// The display text of one value node of a conflict row.
std::string mergeValue(const rt::Value& node);

// The synchroniser's automatic merge: one round without choices; the merged
// source when it resolved alone, none otherwise. A refusal (not a time-out or
// a stop) is remembered by its inputs, so the same pair is not tried again.
class AutomaticMerge {
 public:
  explicit AutomaticMerge(AssetReader assets) : assets_(std::move(assets)) {}
  platform::Task<std::optional<std::string>> operator()(const storage::ConflictSnapshot& snapshot);
  bool remembersRefusal(const storage::ConflictSnapshot& snapshot) const;

  // For tests: the host timer every session of this merger uses.
  RoundTimer startTimer;

 private:
  using Inputs = std::tuple<std::string, std::string, std::string>;
  static Inputs inputsOf(const storage::ConflictSnapshot& snapshot);
  platform::Task<std::optional<std::string>> attempt(storage::ConflictSnapshot snapshot);
  AssetReader assets_;
  std::set<Inputs> refused_;
  QObject context_;
};

// Pushes the preview screen over a merged source and calls `closed` when
// it is closed; the workspace gives the viewer's preview.
using PreviewOpener = std::function<void(QWidget* over, const std::string& source, std::function<void()> closed)>;

// The review dialog of one conflicting item.
class DocumentMergeDialog : public QDialog {
 public:
  DocumentMergeDialog(storage::SyncedWorkspace& workspace, std::string id, AssetReader assets,
                      QWidget* parent = nullptr, PreviewOpener openPreview = {});
  ~DocumentMergeDialog() override;

  QFuture<void> refresh();
  QFuture<void> apply();
  QFuture<void> preview();
  void choose(size_t group, const std::string& side);

  DocumentMerge* merge() const { return merge_.get(); }
  const std::optional<std::string>& error() const { return error_; }
  bool busy() const { return busy_; }
  bool applying() const { return applying_; }
  const std::optional<MergeGraphics>& graphics() const { return graphics_; }

  void reject() override;

  // For tests: the timer each new session's host uses.
  RoundTimer startTimer;
  // The view of a side's details.
  TextViewMaker detailsView;

 private:
  platform::Task<platform::Done> refreshTask();
  platform::Task<platform::Done> applyTask();
  platform::Task<platform::Done> previewTask();
  platform::Task<platform::Done> loadGraphics();
  // The path text of a conflict row: its location labels joined by " / ".
  std::string pathOf(size_t row) const;
  void showDetails(size_t group, const std::string& side);
  void showText(const QString& title, const std::string& text, const TextViewMaker& makeView = {});
  void changed();
  void build();
  QWidget* buildGroup(size_t index);
  QWidget* buildCard(size_t group, const std::string& side);
  void fail(const std::exception& failure);
  void closeSession();

  storage::SyncedWorkspace& workspace_;
  std::string id_;
  AssetReader assets_;
  PreviewOpener openPreview_;
  std::unique_ptr<DocumentMerge> merge_;
  std::optional<std::string> error_;
  bool busy_ = false;
  bool applying_ = false;
  bool shown_ = true;
  std::optional<std::string> title_;
  std::optional<MergeGraphics> graphics_;
  std::shared_ptr<bool> alive_;
  QVBoxLayout* outer_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
};

// Opens the review as a modal dialog; the future ends when it closes.
QFuture<void> showDocumentMerge(QWidget* context, storage::SyncedWorkspace& workspace, const std::string& id,
                                AssetReader assets, PreviewOpener openPreview = {},
                                TextViewMaker detailsView = {});

}  // namespace editors
