/*
 * Turns a document into one widget, chosen by what the document holds: subject tabs, an interface
 * view, a scrolling scene page, a prose reader, or a centred message when it has none of these.
 * The two classes nest: SubjectTabs wraps the chosen tab's document in a new DocumentBody, which
 * may hold tabs again. Picking a row in the list runs select, which records the index and has
 * showSelected replace the page on the right.
 */
#include "viewer/document_body.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "viewer/scene_view.h"

namespace velmar::viewer {

namespace {

// Sets both the list's fixed width and the width labels are cut to, so the two change together.
constexpr int kTabColumnWidth = 220;

QLabel* centred(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

// The title, the hint and the scene view in a vertically scrolling list.
QWidget* sceneBody(const ProseDocument& document, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* column = new QVBoxLayout(page);
  auto* title = new QLabel(QString::fromStdString(document.tree().field("title").text()), page);
  title->setObjectName("sceneTitle");
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.5);
  title->setFont(font);
  title->setMinimumHeight(QFontMetrics(font).height());
  column->addWidget(title);
  column->addWidget(new QLabel(kSceneHint, page));
  column->addWidget(new SceneView(document.tree(), {}, page, document.drawnSubject()));
  column->addStretch(1);
  // The scroll area takes ownership of the page; Qt needs the page's layout set before this call.
  scroll->setWidget(page);
  return scroll;
}

// The first match wins: tabs go before the document's own tree, and a tree with both a surface and
// a scene is drawn as an interface. SubjectTabs relies on the first test, since it shows a tab at
// once.
QWidget* bodyOf(const ProseDocumentPtr& document, QWidget* parent) {
  if (!document->tabs().empty()) return new SubjectTabs(document, parent);
  const ProseNode& tree = document->tree();
  if (!tree.field("surface").isNull()) return makeInterfaceView(*document, parent);
  if (!tree.field("scene").isNull()) return sceneBody(*document, parent);
  if (!tree.field("content").isNull()) return makeProseReader(*document, parent);
  return centred(kNoRootText, parent);
}

}  // namespace

DocumentBody::DocumentBody(ProseDocumentPtr document, QWidget* parent) : QWidget(parent), document_(std::move(document)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  QWidget* body = nullptr;
  // A tab's document gets its own DocumentBody, so a failure caught here replaces that page alone
  // and the list beside it stays usable.
  try {
    body = bodyOf(document_, this);
  } catch (const std::exception& failure) {
    body = centred(QString::fromStdString("The existing Wendlet viewer could not draw this document: " +
                                          failureDescription(failure)),
                   this);
  }
  column->addWidget(body);
}

SubjectTabs::SubjectTabs(ProseDocumentPtr document, QWidget* parent) : QWidget(parent), document_(std::move(document)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  list_ = new QListWidget(this);
  list_->setObjectName("subjectTabs");
  list_->setFixedWidth(kTabColumnWidth);
  list_->setWordWrap(true);
  list_->setTextElideMode(Qt::ElideRight);
  list_->setFrameShape(QFrame::NoFrame);
  const QFontMetrics metrics(list_->font());
  for (const ProseTab& tab : document_->tabs()) {
    auto* item = new QListWidgetItem(list_);
    const QString label = QString::fromStdString(tab.label);
    item->setToolTip(label);
    // At most two lines, the second cut with an ellipsis.
    const int width = kTabColumnWidth - 24;
    QString first = label, rest;
    if (metrics.horizontalAdvance(label) > width) {
      int cut = static_cast<int>(label.size());
      while (cut > 1 && metrics.horizontalAdvance(label.left(cut)) > width) --cut;
      // Goes back to the last space in the part that fits: if 12 characters of "Alpha Beta Gamma"
      // fit, the cut moves to 10, giving "Alpha Beta" and "Gamma". With no space past the start,
      // the word itself is split.
      const int space = static_cast<int>(label.left(cut).lastIndexOf(' '));
      if (space > 0) cut = space;
      first = label.left(cut);
      rest = metrics.elidedText(label.mid(cut).trimmed(), Qt::ElideRight, width);
    }
    item->setText(rest.isEmpty() ? first : first + "\n" + rest);
  }
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Qt reports row -1 when no item is current.
    if (row >= 0) select(static_cast<size_t>(row));
  });
  row->addWidget(list_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedWidth(1);
  row->addWidget(divider);
  auto* right = new QWidget(this);
  column_ = new QVBoxLayout(right);
  row->addWidget(right, 1);
  // This emits currentRowChanged, which can reach showSelected, so column_ must exist by now.
  list_->setCurrentRow(0);
  showSelected();
}

void SubjectTabs::select(size_t index) {
  if (index >= document_->tabs().size() || (index == selected_ && current_)) return;
  // Set before the list's row: setCurrentRow calls back into select, which returns early once the
  // index matches and a page is shown.
  selected_ = index;
  if (list_->currentRow() != static_cast<int>(index)) list_->setCurrentRow(static_cast<int>(index));
  showSelected();
}

void SubjectTabs::showSelected() {
  if (current_) {
    column_->removeWidget(current_);
    // Deletion waits for the event loop, so a handler still running inside the old page can
    // finish.
    current_->deleteLater();
  }
  const ProseTab& tab = document_->tabs()[selected_];
  current_ = new QWidget(column_->parentWidget());
  auto* column = new QVBoxLayout(current_);
  column->setContentsMargins(0, 0, 0, 0);
  if (tab.document->notice()) {
    auto* notice = new QLabel(QString::fromStdString(*tab.document->notice()), current_);
    notice->setObjectName("subjectNotice");
    notice->setWordWrap(true);
    column->addWidget(notice);
  }
  column->addWidget(new DocumentBody(tab.document, current_), 1);
  column_->addWidget(current_, 1);
}

}  // namespace velmar::viewer
