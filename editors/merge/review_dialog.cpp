// The merge review dialog: the comparison of this device's version, the
// other device's and the one both last agreed on, one card per version for
// each review group, and the footer that refreshes, previews and applies.
// Every state change goes through changed(), which rebuilds the body from
// the state; every step after a wait checks that the dialog is still shown.
// Nothing is stored until Apply, and then only through the synced store,
// which refuses when either version changed since the comparison.
#include <QtGui/QMouseEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "editors/merge/review.h"
#include "interface/toolbar.h"
#include "interface/values.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"

namespace editors {

using rt::Value;
namespace node = rt::node;

namespace {

// Shown only for an ordinary merge; build() swaps in other text when there is no comparison or
// when one side deleted the document.
constexpr const char* kDescription =
    "Separate edits are combined automatically. Choose a version for each conflicting change.";
constexpr int kWidth = 920;
// Serves twice in build(): as the height when there is no comparison to show, and as the floor for
// every other height.
constexpr int kNoComparisonHeight = 300;
constexpr int kMargin = 16;
// Compared with the dialog's width while the groups are built, which is before that build calls
// resize(). The width seen is therefore the one left by an earlier build; the constructor's build,
// which has no groups yet, sets the first.
constexpr int kSideBySide = 600;

// name is the key that choices, graphics and card names are matched by, title is the text on
// screen, and word completes the accessible name, as in "Use my change 1".
struct Side {
  const char* name;
  const char* title;
  const char* word;
};
constexpr Side kSides[] = {{"ours", "This device", "my"}, {"theirs", "Other device", "server"},
                           {"base", "Previously synced", "original"}};

// An unknown name yields the first entry, "ours", whereas valueOf() falls back to the base value,
// so callers should pass only names listed in kSides.
const Side& sideOf(const std::string& name) {
  for (const Side& side : kSides) {
    if (name == side.name) return side;
  }
  return kSides[0];
}

// The result refers into the row, so it lives only as long as the merge session's rows do.
const Value& valueOf(const ConflictRow& row, const std::string& side) {
  if (side == "ours") return row.ours;
  if (side == "theirs") return row.theirs;
  return row.base;
}

// A ui::UiError reaches the dialog as the plain Failure it became in the
// steps it crossed.
std::string displayText(const std::exception& failure) {
  if (const auto* known = dynamic_cast<const platform::Failure*>(&failure)) return known->displayText();
  return failureText(failure);
}

// A version's card: a button that takes the whole frame.
class Card : public QFrame {
 public:
  Card(std::function<void()> pressed, QWidget* parent) : QFrame(parent), pressed_(std::move(pressed)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must fall inside the card, so dragging off before letting go cancels the choice.
    // pressed_ comes last because it may rebuild the dialog and detach this card.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) pressed_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
      // Returns at once for the same reason as the mouse handler: the callback may have detached
      // this card and scheduled its deletion.
      pressed_();
      return;
    }
    // QWidget ignores keys it does not use, which lets them travel up to the dialog, so Escape
    // still closes it while a card has the focus.
    QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> pressed_;
};

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* shown = new QLabel(text, parent);
  shown->setWordWrap(true);
  if (name) shown->setObjectName(name);
  return shown;
}

}  // namespace

// Gives plain text for simple values and for lists made only of texts; everything else leaves the
// switch and is formatted as document source at the end.
std::string mergeValue(const Value& value) {
  switch (node::kind_of(value)) {
    case node::NodeKind::Absent: return "Removed";
    case node::NodeKind::Text:
    case node::NodeKind::Int: return std::string(node::payload(value).text_view());
    case node::NodeKind::Bool: return node::payload(value).as_bool() ? "Yes" : "No";
    case node::NodeKind::Seq: {
      std::string lines;
      bool texts = true;
      // One member that is not text makes the whole list fall through to the formatter. An empty
      // list keeps texts true and gives an empty string.
      for (const Value& member : node::seq_items(value)) texts = texts && node::is(member, node::NodeKind::Text);
      if (!texts) break;
      for (const Value& member : node::seq_items(value)) {
        // The first member is recognised by its address, so texts "a" and "b" become "a", a line
        // break, "b", with no leading break. This needs seq_items() to return the same storage on
        // each call.
        if (&member != &node::seq_items(value).front()) lines += "\n";
        lines += node::payload(member).text_view();
      }
      return lines;
    }
    default: break;
  }
  // The value is wrapped in a map with the single key "value", so the formatter is handed a map
  // whatever the kind of the value.
  return std::string(text::format_node(node::map({node::pair(node::text("value"), value)})).text_view());
}

DocumentMergeDialog::DocumentMergeDialog(storage::SyncedWorkspace& workspace, std::string id, AssetReader assets,
                                         QWidget* parent, PreviewOpener openPreview)
    : QDialog(parent), workspace_(workspace), id_(std::move(id)), assets_(std::move(assets)),
      openPreview_(std::move(openPreview)), alive_(std::make_shared<bool>(true)) {
  setObjectName("mergeReview");
  setModal(true);
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  // Needs outer_ in place. With no session yet, this first build shows the frame with preview and
  // apply disabled; the comparison arrives only once refresh() is called.
  changed();
}

// Running tasks hold their own copy of the shared flag, so they can still read it after the dialog
// is gone and stop before touching a member.
DocumentMergeDialog::~DocumentMergeDialog() {
  *alive_ = false;
  shown_ = false;
  closeSession();
}

// merge_ is closed but kept, so one session can be closed twice: after apply or reject, and again
// by the destructor. close() has to tolerate that.
void DocumentMergeDialog::closeSession() {
  if (merge_) merge_->close();
}

// Escape and the window's close button also arrive here through QDialog. While a merge is being
// stored they are ignored, so the dialog stays to report the outcome. Otherwise clearing shown_
// makes pending tasks drop their results.
void DocumentMergeDialog::reject() {
  if (applying_) return;
  shown_ = false;
  closeSession();
  QDialog::reject();
}

// Only records the message; the caller must run changed() afterwards for it to appear. After the
// dialog is dismissed, failures are dropped silently.
void DocumentMergeDialog::fail(const std::exception& failure) {
  if (shown_) error_ = displayText(failure);
}

QFuture<void> DocumentMergeDialog::refresh() { return platform::toFuture(refreshTask()); }
QFuture<void> DocumentMergeDialog::apply() { return platform::toFuture(applyTask()); }

// Reads the title, opens a new comparison, runs its first round and then loads the pictures. The
// old session stays in merge_ until the new one has opened, so a refresh that fails earlier leaves
// the previous comparison on screen with the error below it.
platform::Task<platform::Done> DocumentMergeDialog::refreshTask() {
  const std::shared_ptr<bool> alive = alive_;
  busy_ = true;
  error_.reset();
  // The pictures were drawn from the old snapshot and must not be shown beside the rows of a new
  // one.
  graphics_.reset();
  changed();
  try {
    const std::optional<storage::StoredItem> local = co_await platform::after(this, workspace_.read(id_));
    if (local && !local->deleted) {
      try {
        // The first subject's title.
        const Value root = text::document_root(text::parse(local->source));
        // Each step down to the title falls back to an absent node, so an empty document, or a
        // first entry that is not a map, ends up as "Document" without throwing.
        const bool subjects = node::is(root, node::NodeKind::Map) && !node::map_pairs(root).empty();
        const Value subject = subjects ? node::pair_value(node::map_pairs(root)[0]) : node::absent();
        const Value title = node::is(subject, node::NodeKind::Map) ? node::map_get(subject, "title") : node::absent();
        title_ = node::is(title, node::NodeKind::Text) ? std::string(node::payload(title).text_view()) : "Document";
      } catch (const std::exception&) {
        title_ = "Document";  // a source that does not read fails the merge below, with its message
      }
    }
    storage::ConflictSnapshot snapshot = co_await platform::after(this, workspace_.inspectConflict(id_));
    std::unique_ptr<DocumentMerge> opened = DocumentMerge::open(std::move(snapshot), assets_);
    // Must be set before advance() below, so that the first round already uses the supplied timer.
    // When none is supplied the host keeps its own.
    if (startTimer) opened->host().startTimer = startTimer;
    if (!*alive || !shown_) {
      // The new session is not in merge_ yet, so closeSession() would not reach it and it has to
      // be closed here.
      opened->close();
      co_return;
    }
    closeSession();
    merge_ = std::move(opened);
    // Draws the new session while busy_ is still set, so its cards are visible but disabled until
    // the first round and the pictures are done.
    changed();
    (void)co_await platform::after(this, merge_->advance());
    if (!*alive || !shown_) co_return;
    platform::Task<platform::Done> loading = loadGraphics();
    co_await platform::after(this, loading);
  } catch (const std::exception& failure) {
    if (!*alive) co_return;
    fail(failure);
  }
  if (!*alive) co_return;
  busy_ = false;
  changed();
}

platform::Task<platform::Done> DocumentMergeDialog::loadGraphics() {
  const std::shared_ptr<bool> alive = alive_;
  // This reference points into merge_ and is used only before the wait below, so a session
  // replaced meanwhile cannot leave it dangling in use.
  const storage::ConflictSnapshot& snapshot = merge_->snapshot();
  auto source = [](const storage::StoredItem& record) {
    return record.deleted ? std::nullopt : std::optional<std::string>(record.source);
  };
  // A deleted version is passed as no source at all, not as an empty document, so a side without
  // the document stays distinct from one with empty text.
  QFuture<MergeGraphics> loading =
      MergeGraphics::load(this, {{"ours", source(snapshot.mine)}, {"theirs", source(snapshot.theirs)},
                                 {"base", snapshot.base}});
  MergeGraphics loaded = co_await platform::after(this, loading);
  if (*alive && shown_) graphics_ = std::move(loaded);
}

platform::Task<platform::Done> DocumentMergeDialog::applyTask() {
  const std::shared_ptr<bool> alive = alive_;
  // The buttons are disabled while busy, but apply() can also be called directly, so the guard is
  // repeated here.
  if (!merge_ || busy_) co_return;
  busy_ = true;
  error_.reset();
  changed();
  try {
    bool resolved = merge_->resolved();
    // One more round is run when the choices made so far have not settled everything. If it still
    // returns false, nothing is stored and the dialog is redrawn with what remains open.
    if (!resolved) resolved = co_await platform::after(this, merge_->advance());
    if (resolved && *alive && shown_) {
      const std::optional<std::string> result = merge_->result();
      // Set before the rebuild and the store call: from here reject() refuses, and the heading is
      // built with its flag off. An empty result is passed on as it is and means removal.
      applying_ = true;
      changed();
      co_await platform::after(this, workspace_.applyMerge(merge_->snapshot(), result));
      if (*alive && shown_) {
        applying_ = false;
        busy_ = false;
        // accept() emits finished, but WA_DeleteOnClose deletes through the event loop, so the
        // members used just after it still exist. Returning here skips the rebuild at the end.
        accept();
        shown_ = false;
        closeSession();
        co_return;
      }
    }
  } catch (const std::exception& failure) {
    if (!*alive) co_return;
    fail(failure);
  }
  if (!*alive) co_return;
  busy_ = false;
  applying_ = false;
  changed();
}

// Runs from a card's click with the index it was built with, so the range is checked again. It
// records the choice and redraws; no round is run until preview or apply finds the session
// unresolved.
void DocumentMergeDialog::choose(size_t group, const std::string& side) {
  if (busy_ || !merge_ || group >= merge_->groups().size()) return;
  merge_->chooseGroup(merge_->groups()[group], side);
  error_.reset();
  changed();
}

void DocumentMergeDialog::changed() { build(); }

void DocumentMergeDialog::build() {
  // The old controls leave the dialog at once and go once their events end
  // (a card's own click may be the one rebuilding).
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  outer_->addWidget(content_);
  // Widgets created below with the dialog as parent move under content_ when this layout takes
  // them. That is why discarding content_ at the next build removes them all.
  layout_ = new QVBoxLayout(content_);
  layout_->setContentsMargins(0, 0, 0, 0);
  // An error alone is not enough: after a failed refresh with an older session still in merge_,
  // the normal heading and the groups stay.
  const bool noComparison = !merge_ && error_;
  auto* heading = new ui::DialogHeading(noComparison ? "Sync needs attention" : "Merge changes", !applying_, this);
  heading->setObjectName("mergeHeading");
  connect(heading->closeButton(), &QToolButton::clicked, this, &DocumentMergeDialog::reject);
  layout_->addWidget(heading);
  if (title_) layout_->addWidget(label(QString::fromStdString(*title_), this, "mergeSubtitle"));

  QString description = kDescription;
  if (noComparison) description = "No comparison is available. Your saved documents have not been changed.";
  if (merge_ && merge_->deletion()) description = "Choose whether to keep the edited document or remove it.";
  layout_->addWidget(label(description, this, "mergeDescription"));
  if (merge_ && !merge_->hasBase()) {
    layout_->addWidget(label("No common version is available; different values need your choice.", this, "mergeNoBase"));
  }
  if (busy_) {
    auto* progress = new QProgressBar(this);
    progress->setObjectName("mergeProgress");
    // An empty range makes the bar show activity without a percentage, since the length of a round
    // is not known.
    progress->setRange(0, 0);
    layout_->addWidget(progress);
  }

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setSpacing(20);
  // An empty row list counts as fully combined only once a round has answered; before that it
  // merely means no result yet, and the body stays blank.
  if (merge_ && merge_->answered() && merge_->rows().empty()) {
    auto* combined = label(QString::number(static_cast<qulonglong>(merge_->automaticCount())) +
                               " independent changes combined. Preview before applying.",
                           body, "mergeCombined");
    combined->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(combined);
  } else if (merge_) {
    for (size_t i = 0; i < merge_->groups().size(); ++i) bodyLayout->addWidget(buildGroup(i));
  }
  bodyLayout->addStretch();
  scroll->setWidget(body);
  layout_->addWidget(scroll, 1);

  if (error_) {
    auto* line = label(QString::fromStdString(*error_), this, "mergeError");
    line->setStyleSheet("color: #b3261e;");
    layout_->addWidget(line);
  }

  auto* footer = new QHBoxLayout;
  auto* refreshButton = new QToolButton(this);
  refreshButton->setObjectName("mergeRefresh");
  refreshButton->setText("↻");
  refreshButton->setToolTip("Refresh comparison");
  refreshButton->setAccessibleName("Refresh comparison");
  refreshButton->setEnabled(!busy_);
  connect(refreshButton, &QToolButton::clicked, this, [this] { (void)refresh(); });
  footer->addWidget(refreshButton);

  QString status;
  if (merge_ && merge_->answered()) {
    const size_t open = merge_->unresolvedGroups();
    // The test looks at single rows, but the text counts groups, because one card settles every
    // row of its group: three open rows in one group are one choice.
    status = merge_->unresolved() > 0
                 ? QString::number(static_cast<qulonglong>(open)) + (open == 1 ? " choice" : " choices") + " remaining"
                 : QString("Ready to apply");
  }
  auto* statusLabel = label(status, this, "mergeStatus");
  footer->addWidget(statusLabel, 1);

  // Nothing can be applied before a round has answered: a failed first
  // round leaves the error line and Apply disabled.
  const bool ready = merge_ && merge_->answered() && merge_->unresolved() == 0 && !busy_;
  auto* previewButton = new QToolButton(this);
  previewButton->setObjectName("mergePreview");
  previewButton->setText("👁");
  previewButton->setToolTip("Preview merged document");
  previewButton->setAccessibleName("Preview merged document");
  previewButton->setEnabled(ready && !merge_->database());
  connect(previewButton, &QToolButton::clicked, this, [this] { (void)preview(); });
  footer->addWidget(previewButton);

  auto* applyButton = new ui::IconButton(ui::IconRole::Check, "Apply merge", ui::IconButton::Look::Filled, this);
  applyButton->setObjectName("mergeApply");
  applyButton->setEnabled(ready);
  connect(applyButton, &QToolButton::clicked, this, [this] { (void)apply(); });
  footer->addWidget(applyButton);
  layout_->addLayout(footer);

  const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
  const int windowHeight = window ? window->height() : 800;
  // With a window 1000 high this gives 850. A window 300 high gives 255, which the resize below
  // raises to 300; without a parent, 800 gives 680.
  const int height = noComparison && !busy_ ? kNoComparisonHeight : windowHeight * 85 / 100;
  // Leaves a margin on both sides of a narrow window: 800 wide gives 768, while 1200 would allow
  // 1168 and is capped at 920.
  const int width = window ? std::min(kWidth, window->width() - 2 * kMargin) : kWidth;
  resize(width, std::max(height, kNoComparisonHeight));
  // A new size grows from the top-left corner: centre it again.
  ui::centreOverWindow(this, parentWidget());
}

QWidget* DocumentMergeDialog::buildGroup(size_t index) {
  auto* group = new QWidget;
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  const std::vector<size_t>& members = merge_->groups()[index];
  const std::string path = pathOf(members.empty() ? 0 : members.front());
  const bool drawing = graphics_ && graphics_->supports(path);
  auto* title = label(drawing ? QString::fromStdString(graphics_->title(path))
                              : "Change " + QString::number(static_cast<qulonglong>(index + 1)),
                      group, "mergeGroupTitle");
  QFont font = title->font();
  font.setBold(true);
  title->setFont(font);
  column->addWidget(title);
  if (drawing) {
    // A single row names the property it changes; a group of several rows is described as one
    // movement, because its rows cannot be chosen separately.
    const QString detail = members.size() == 1 ? QString::fromStdString(graphics_->property(path)) +
                                                     " · Highlighted in each version. Only this change is chosen."
                                               : QString("Position and connected lines · Chosen together.");
    auto* line = label(detail, group, "mergeGroupDetail");
    QFont small = line->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    line->setFont(small);
    column->addWidget(line);
  }
  auto* versions = new QBoxLayout(width() >= kSideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  versions->addWidget(buildCard(index, "ours"), 1);
  versions->addWidget(buildCard(index, "theirs"), 1);
  column->addLayout(versions);
  // When one side deleted the document the choice is only between keeping and removing, so the
  // base card is left out.
  if (merge_->hasBase() && !merge_->deletion()) column->addWidget(buildCard(index, "base"));
  return group;
}

QWidget* DocumentMergeDialog::buildCard(size_t group, const std::string& sideName) {
  const Side& side = sideOf(sideName);
  const std::vector<size_t>& members = merge_->groups()[group];
  const size_t first = members.empty() ? 0 : members.front();
  // The first row stands for the whole group in the mark, the picture and the text; showDetails()
  // lists every row. rows() must not be empty here.
  const ConflictRow& row = merge_->rows()[first];
  const bool selected = merge_->choiceAt(first) == sideName;
  auto* card = new Card([this, group, sideName] { choose(group, sideName); }, nullptr);
  card->setObjectName(QString("mergeCard-%1-%2").arg(group).arg(side.name));
  // Disabling the card also disables its child buttons, so enlarging and details are unavailable
  // while a task runs.
  card->setEnabled(!busy_);
  card->setAccessibleName(QString("Use ") + side.word + " change " + QString::number(static_cast<qulonglong>(first + 1)));
  // The selector uses the card's object name, so the border applies to this frame and is not
  // inherited by the labels inside it.
  card->setStyleSheet(selected ? "#" + card->objectName() + " { border: 2px solid #2f6f5e; border-radius: 12px; }"
                               : "#" + card->objectName() + " { border: 1px solid #c5cfca; border-radius: 12px; }");
  auto* column = new QVBoxLayout(card);
  auto* header = new QHBoxLayout;
  auto* name = label(side.title, card);
  QFont font = name->font();
  font.setWeight(QFont::DemiBold);
  name->setFont(font);
  header->addWidget(name, 1);
  const std::string path = pathOf(first);
  const bool drawing = graphics_ && graphics_->supports(path);
  const std::optional<std::string> picture = drawing ? graphics_->svg(sideName, path) : std::nullopt;
  if (picture) {
    auto* enlarge = new QToolButton(card);
    enlarge->setText("⤢");
    enlarge->setObjectName("mergeEnlarge");
    enlarge->setToolTip(QString("Enlarge ") + side.title);
    enlarge->setAccessibleName(enlarge->toolTip());
    // The picture is copied into the handler, because a refresh clears graphics_ while this button
    // may still exist.
    connect(enlarge, &QToolButton::clicked, this,
            [this, svg = *picture, title = QString(side.title)] { enlargeMergeGraphic(this, svg, title); });
    header->addWidget(enlarge);
  }
  auto* details = new QToolButton(card);
  details->setText("</>");
  details->setToolTip(QString("Details: ") + side.title);
  details->setAccessibleName(details->toolTip());
  connect(details, &QToolButton::clicked, this, [this, group, sideName] { showDetails(group, sideName); });
  header->addWidget(details);
  header->addWidget(label(selected ? "●" : "○", card, "mergeMark"));
  column->addLayout(header);

  // For "base" this picks the other device's record, which has no effect: removed excludes that
  // side, and no base card is built for a deletion.
  const storage::StoredItem& record = sideName == "ours" ? merge_->snapshot().mine : merge_->snapshot().theirs;
  const Value& value = valueOf(row, sideName);
  const bool removed = merge_->deletion() && sideName != "base" && record.deleted;
  if (!removed && picture) {
    column->addWidget(new MergeGraphicPreview(
        *picture, QString(side.title) + ": " + QString::fromStdString(graphics_->title(path)), false, card));
    return card;
  }
  QString content;
  if (removed) {
    content = "Document removed";
  } else if (merge_->deletion()) {
    content = "Keep the edited document as a new copy";
  } else if (drawing) {
    // Reached only when the path can be drawn but this side gave no picture, since a card with a
    // picture has already returned.
    content = "Not present in this version";
  } else if (node::is(value, node::NodeKind::Map) || node::is(value, node::NodeKind::Seq)) {
    content = "Content changed. Preview this version to compare.";
  } else {
    content = QString::fromStdString(mergeValue(value));
  }
  // For a database the surviving side shows its actual value in place of the sentence about a new
  // copy set above.
  if (merge_->deletion() && merge_->database() && !record.deleted) content = QString::fromStdString(mergeValue(value));
  column->addWidget(label(content, card, "mergeCardContent"));
  return card;
}

// Joins the row's labels, so "a" and "b" give "a / b". The same string is the key for looking up
// graphics, so its form must match what graphics_ expects. A row out of range gives an empty path.
std::string DocumentMergeDialog::pathOf(size_t row) const {
  if (!merge_ || row >= merge_->rows().size()) return "";
  std::string path;
  for (const std::string& part : merge_->rows()[row].labels) path += (path.empty() ? "" : " / ") + part;
  return path;
}

void DocumentMergeDialog::showDetails(size_t group, const std::string& sideName) {
  if (!merge_ || group >= merge_->groups().size()) return;
  std::string text;
  for (size_t row : merge_->groups()[group]) {
    if (row >= merge_->rows().size()) continue;
    if (!text.empty()) text += "\n\n";
    text += mergeValue(valueOf(merge_->rows()[row], sideName));
  }
  showText(QString(sideOf(sideName).title) + " — details", text, detailsView);
}

QFuture<void> DocumentMergeDialog::preview() { return platform::toFuture(previewTask()); }

// Settles the session as applyTask() does, but stores nothing: the result goes to the preview
// page, to a plain text window, or, when there is none, to a notice that the document would be
// removed.
platform::Task<platform::Done> DocumentMergeDialog::previewTask() {
  const std::shared_ptr<bool> alive = alive_;
  if (!merge_ || busy_) co_return;
  busy_ = true;
  error_.reset();
  changed();
  try {
    bool resolved = merge_->resolved();
    if (!resolved) resolved = co_await platform::after(this, merge_->advance());
    if (resolved && *alive && shown_) {
      const std::optional<std::string> result = merge_->result();
      if (result && openPreview_) {
        // The dialog stays busy until the preview page is closed.
        auto closed = std::make_shared<QPromise<void>>();
        closed->start();
        QFuture<void> done = closed->future();
        // The opener may report closing more than once, and only the first report finishes the
        // promise. The callback shares ownership, so the promise outlives this task if the dialog
        // goes first.
        openPreview_(this, *result, [closed] {
          if (!closed->future().isFinished()) closed->finish();
        });
        co_await platform::after(this, done);
        if (!*alive) co_return;
      } else if (result) {
        showText("Merged document", *result);
      } else {
        error_ = "This choice removes the document.";
      }
    }
  } catch (const std::exception& failure) {
    if (!*alive) co_return;
    fail(failure);
  }
  if (!*alive) co_return;
  busy_ = false;
  changed();
}

void DocumentMergeDialog::showText(const QString& title, const std::string& text, const TextViewMaker& makeView) {
  auto* shown = new QDialog(this);
  shown->setAttribute(Qt::WA_DeleteOnClose);
  shown->setObjectName("mergeDetails");
  auto* column = new QVBoxLayout(shown);
  auto* heading = new ui::DialogHeading(title, true, shown);
  connect(heading->closeButton(), &QToolButton::clicked, shown, &QDialog::reject);
  column->addWidget(heading);
  QWidget* view = nullptr;
  if (makeView) {
    view = makeView(QString::fromStdString(text), shown);
  } else {
    auto* plain = new QPlainTextEdit(QString::fromStdString(text), shown);
    plain->setReadOnly(true);
    view = plain;
  }
  const QWidget* main = parentWidget() ? parentWidget()->window() : this;
  // Keeps the view inside its window: a main window 600 wide and 500 high gives at least 520 by
  // 340, and larger ones stop at 640 by 420.
  view->setMinimumSize(std::min(640, main->width() - 80), std::min(420, main->height() - 160));
  column->addWidget(view);
  shown->adjustSize();
  ui::centreOverWindow(shown, main);
  shown->open();
}

// The returned future finishes when the dialog closes, whether the merge was applied or dismissed;
// it carries no result to tell the two apart.
QFuture<void> showDocumentMerge(QWidget* context, storage::SyncedWorkspace& workspace, const std::string& id,
                                AssetReader assets, PreviewOpener openPreview, TextViewMaker detailsView) {
  auto* dialog = new DocumentMergeDialog(workspace, id, std::move(assets), context, std::move(openPreview));
  dialog->detailsView = std::move(detailsView);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto closed = std::make_shared<QPromise<void>>();
  closed->start();
  QObject::connect(dialog, &QDialog::finished, dialog, [closed] { closed->finish(); });
  // Covers a dialog destroyed without finishing, for instance along with its parent, so that a
  // waiting caller is still released. After a normal close the promise is already finished and
  // this does nothing.
  QObject::connect(dialog, &QObject::destroyed, [closed] {
    if (!closed->future().isFinished()) closed->finish();
  });
  dialog->open();
  (void)dialog->refresh();
  return closed->future();
}

}  // namespace editors
