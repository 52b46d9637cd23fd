/*
 * Loads one document in the background and shows its progress, failure or result in a single
 * replaceable body widget. The constructor draws the progress body, then load reads the assets on
 * the calling thread and starts a worker with copies of its inputs. The worker posts its outcome
 * back to the loop that started it, where settle records it, redraws and emits loadFinished. The
 * stored document and failure decide which body appears, so both are set before showBody runs.
 * openPreview wraps such a page in a dialog.
 */
#include "viewer/preview.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <map>

#include "platform/failure.h"
#include "platform/joining.h"
#include "platform/port.h"
#include "platform/task.h"
#include "value/value.h"
#include "viewer/document_body.h"

namespace velmar::viewer {

namespace {

// Asset texts by file path, read once for the program's life (the bundle's
// text cache); used on the interface thread only.
std::map<QString, std::string>& textCache() {
  // No lock guards this map, so a call from the worker would race.
  static std::map<QString, std::string> cache;
  return cache;
}

std::string assetText(const QString& path) {
  auto found = textCache().find(path);
  if (found != textCache().end()) return found->second;
  QFile file(path);
  // Thrown before anything is cached, so a later call tries the file again.
  if (!file.open(QIODevice::ReadOnly)) throw platform::Failure::state("The asset " + path.toStdString() + " could not be loaded.");
  std::string text = file.readAll().toStdString();
  textCache()[path] = text;
  return text;
}

// Every "assets/vocab/…tvrl" asset, by name in listing order, with its text.
std::vector<std::pair<std::string, std::string>> vocabularyAssets(const QString& folder) {
  std::vector<std::pair<std::string, std::string>> assets;
  QDir dir(folder + "/vocab");
  // A missing folder gives an empty list, not a failure; sorting by name keeps the order the same
  // from run to run.
  const QStringList names = dir.entryList({"*.tvrl"}, QDir::Files, QDir::Name);
  for (const QString& name : names)
    assets.emplace_back("assets/vocab/" + name.toStdString(), assetText(dir.filePath(name)));
  return assets;
}

}  // namespace

// The progress body must exist before load, which can settle at once when an asset or the worker's
// start fails. loadFinished is then emitted inside the constructor, before a caller can connect,
// so check pending() first.
DocumentPreview::DocumentPreview(std::string source, QString assetFolder, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), assetFolder_(std::move(assetFolder)) {
  setObjectName("documentPreview");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  showBody();
  load();
}

DocumentPreview::~DocumentPreview() {
  // Waits for the worker, which is absent if loading failed before it started.
  if (worker_) platform::joinWorker(*worker_);
}

void DocumentPreview::load() {
  std::string defaultPresentation;
  std::vector<std::string> vocabularies;
  try {
    const auto assets = vocabularyAssets(assetFolder_);
    defaultPresentation = assetText(assetFolder_ + "/tavrel-default.tvrl");
    vocabularies = relevantVocabularies(source_, assets);
  } catch (const std::exception& failure) {
    settle(nullptr, failureDescription(failure));
    return;
  }
  // The worker merely carries this pointer; it is tested inside the posted call, on the loop's
  // thread, because the page may be gone when the result arrives.
  QPointer<DocumentPreview> self(this);
  const platform::LoopHandle loop = platform::LoopHandle::current();
  auto body = [self, loop, source = source_, defaultPresentation = std::move(defaultPresentation),
               vocabularies = std::move(vocabularies)] {
    ProseDocumentPtr document;
    std::optional<std::string> failure;
    try {
      // Only the detached copy leaves the worker: it shares no value with
      // what the load made here, which ends with this scope.
      document = loadPresentationOrDefault(source, defaultPresentation, vocabularies)->detached();
    } catch (const rt::Cancelled&) {
      // A cancelled load posts nothing, so settle is not called for it.
      throw;
    } catch (const std::exception& e) {
      failure = failureDescription(e);
    } catch (...) {
      failure = platform::kUnknownFailure;
    }
    loop.post([self, document, failure] {
      if (self) self->settle(document, failure);
    });
  };
  try {
    // The result travels through loop.post, so the worker gets one already closed mailbox for both
    // of its mailbox arguments.
    auto ignored = std::make_shared<platform::Mailbox>();
    ignored->close();
    worker_ = platform::Worker::start(std::move(body), ignored, ignored);
  } catch (const std::exception& failure) {
    settle(nullptr, failure.what());
  }
}

void DocumentPreview::settle(ProseDocumentPtr document, std::optional<std::string> failure) {
  // The first outcome stands; a later call changes nothing and emits no second signal.
  if (!pending()) return;
  document_ = std::move(document);
  failure_ = std::move(failure);
  // Without a document or a failure, pending() would stay true and the progress bar would run on.
  if (!document_ && !failure_) failure_ = platform::kUnknownFailure;
  showBody();
  emit loadFinished();
}

void DocumentPreview::showBody() {
  if (body_) {
    column_->removeWidget(body_);
    // Deletion waits for the event loop, so the old body is taken out of the layout first and the
    // new one takes its place at once.
    body_->deleteLater();
    body_ = nullptr;
  }
  if (failure_) {
    auto* label = new QLabel(QString::fromStdString(kCouldNotDraw + *failure_), this);
    label->setObjectName("previewFailure");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_ = label;
  } else if (!document_) {
    auto* holder = new QWidget(this);
    auto* centre = new QVBoxLayout(holder);
    auto* progress = new QProgressBar(holder);
    progress->setObjectName("previewProgress");
    // An equal minimum and maximum make Qt show a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(240);
    centre->addStretch(1);
    centre->addWidget(progress, 0, Qt::AlignCenter);
    centre->addStretch(1);
    body_ = holder;
  } else {
    body_ = new DocumentBody(document_, this);
  }
  column_->addWidget(body_, 1);
}

QDialog* openPreview(QWidget* over, std::string source, QString assetFolder) {
  auto* dialog = new QDialog(over);
  dialog->setObjectName("previewPage");
  // The dialog deletes itself once closed, so a caller must not keep the returned pointer beyond
  // that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(kPreviewTitle);
  auto* column = new QVBoxLayout(dialog);
  auto* bar = new QHBoxLayout;
  auto* title = new QLabel(kPreviewTitle, dialog);
  QFont font = title->font();
  // Scales with the user's font: 10 points become 13.
  font.setPointSizeF(font.pointSizeF() * 1.3);
  font.setBold(true);
  title->setFont(font);
  auto* close = new QToolButton(dialog);
  close->setText("✕");
  close->setToolTip("Close");
  close->setAccessibleName("Close");
  QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
  bar->addWidget(title);
  bar->addStretch(1);
  bar->addWidget(close);
  column->addLayout(bar);
  column->addWidget(new DocumentPreview(std::move(source), std::move(assetFolder), dialog), 1);
  // Takes the size of the whole window around the given widget, or 1100 × 800 without one.
  const QWidget* window = over ? over->window() : nullptr;
  dialog->resize(window ? window->size() : QSize(1100, 800));
  dialog->setModal(true);
  // Returns at once instead of blocking, so the caller receives the dialog while it is still open.
  dialog->open();
  return dialog;
}

}  // namespace velmar::viewer
