// The vector studio's screen: the read-only notice, or the wide layout
// (banner, tool and action rows, palette, canvas with the appearance panel,
// status line) and below 740 pixels the compact one (canvas, status line and
// a docked toolbar of menus); and the canvas with its input.
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>

#include <cmath>

#include "editors/vector/studio_internal.h"

namespace editors {

using vector::Json;

namespace vector {

// Builds the studio's widgets and turns canvas events into calls on the studio. Mouse and touch
// input become the same pointer records for down, move, up and cancel, with held_ set first on
// presses, moves and releases so that the studio sees the current modifiers. Each paint takes a
// new painter from the studio, and a drag reuses a picture of the marks that stay still.
// Refreshing shows either the read-only notice or the editor with its status, canvas and controls
// brought up to date.
Canvas::Canvas(VectorStudio& studio) : studio_(studio) {
  setFocusPolicy(Qt::ClickFocus);
  // The canvas paints its whole area, so Qt need not fill the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Mouse moves arrive only while a button is held.
  setMouseTracking(false);
  setAttribute(Qt::WA_AcceptTouchEvents);
  installAccessibility();
  setMinimumSize(120, 120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Canvas::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  VectorPainter painter = studio_.painter();
  painter.texts = &texts_;
  const QSizeF area = size();
  if (painter.preview) {
    // A drag frame: the still marks come from a picture made once per drag.
    std::set<std::string> moving = painter.movingMarks();
    // Remade when other marks move or the size in device pixels changes: at a ratio of 2, an 800
    // by 600 canvas needs a 1600 by 1200 image.
    if (still_.isNull() || moving != moving_ || still_.size() != size() * devicePixelRatioF()) {
      moving_ = moving;
      still_ = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
      still_.setDevicePixelRatio(devicePixelRatioF());
      QPainter still(&still_);
      VectorPainter rest = studio_.painter();
      // Without preview and selection, the picture holds just the marks at rest; the moving ones
      // are left out and painted over it on every frame.
      rest.preview.reset();
      rest.selection.reset();
      rest.except = &moving_;
      rest.texts = &texts_;
      rest.paint(still, area);
    }
    canvas.drawImage(0, 0, still_);
    painter.only = &moving_;
    painter.paint(canvas, area);
  } else if (painter.paintsInBands() && devicePixelRatioF() == 1) {
    // Painted on an image of its own, a large scene is painted in bands on
    // several threads. The desk leaves no pixel of it transparent, so laying
    // it on the widget puts there the pixels a paint on the widget would.
    still_ = QImage();
    if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    {
      QPainter image(&frame_);
      painter.paint(image, area);
    }
    canvas.drawImage(0, 0, frame_);
  } else {
    // Dropped outside a drag, so the next drag starts from the current scene even if it moves the
    // same marks.
    still_ = QImage();
    frame_ = QImage();
    painter.paint(canvas, area);
  }
  // The comparison keeps a failure that recurs on every paint from being reported again each time.
  if (!painter.failure.empty() && painter.failure != studio_.status()) {
    // Reported after the paint: the status line is another widget.
    std::string failure = painter.failure;
    QTimer::singleShot(0, &studio_, [studio = &studio_, failure] { studio->setStatus(failure); });
  }
}

namespace {

// Matches one button held alone: left gives 1, middle gives 4, and left with right gives 0.
int buttonsOf(Qt::MouseButtons buttons) {
  if (buttons == Qt::LeftButton) return 1;
  if (buttons == Qt::MiddleButton) return 4;
  return 0;
}

}  // namespace

void Canvas::mousePressEvent(QMouseEvent* event) {
  studio_.held_ = event->modifiers();
  studio_.down({0, event->position(), buttonsOf(event->buttons()), false});
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
  studio_.held_ = event->modifiers();
  studio_.move({0, event->position(), buttonsOf(event->buttons()), false});
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
  studio_.held_ = event->modifiers();
  studio_.up({0, event->position(), 0, false});
}

void Canvas::wheelEvent(QWheelEvent* event) {
  event->accept();
  // Pixel deltas are used when the device sends them. The sign is turned here and again in the
  // exponent, so a notch of 120 upwards gives exp(0.12), a zoom in of about 1.13.
  const double dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y();
  // The zoom is centred on the canvas, not on the cursor. The exponential makes equal turns up and
  // down cancel out.
  studio_.zoom(QPointF(width() / 2.0, height() / 2.0), std::exp(-0.001 * dy));
  invalidate();
  studio_.refresh();
}

void Canvas::keyPressEvent(QKeyEvent* event) {
  studio_.held_ = event->modifiers();
  if (event->key() == Qt::Key_Space) {
    // Held, Space turns a press into a pan.
    studio_.spaceHeld_ = true;
    return;
  }
  if (!studio_.key(event)) QWidget::keyPressEvent(event);
}

void Canvas::keyReleaseEvent(QKeyEvent* event) {
  studio_.held_ = event->modifiers();
  // A held key can send releases through auto-repeat; counting those would end the pan while Space
  // is still down.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    studio_.spaceHeld_ = false;
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void Canvas::focusOutEvent(QFocusEvent* event) {
  // The release of Space may go to another widget once focus is lost, which would leave the flag
  // set.
  studio_.spaceHeld_ = false;
  QWidget::focusOutEvent(event);
}

bool Canvas::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      // Each contact is a pointer of its own (ids after the mouse's 0).
      auto* touch = static_cast<QTouchEvent*>(event);
      studio_.held_ = touch->modifiers();
      for (const QEventPoint& contact : touch->points()) {
        // Contact 0 becomes pointer 1, so a finger never shares the mouse's id.
        const VectorStudio::Pointer pointer{contact.id() + 1, contact.position(), 1, true};
        if (contact.state() == QEventPoint::Pressed) studio_.down(pointer);
        if (contact.state() == QEventPoint::Updated) studio_.move(pointer);
        if (contact.state() == QEventPoint::Released) studio_.up(pointer);
      }
      // Qt sends the later updates of a touch only if its beginning was accepted.
      event->accept();
      return true;
    }
    case QEvent::TouchCancel: {
      // The ids are copied first because cancel may change pointers_ during the walk.
      std::vector<int> pressed;
      for (const auto& [id, at] : studio_.pointers_) pressed.push_back(id);
      for (int id : pressed) studio_.cancel({id, {}, 0, true});
      event->accept();
      return true;
    }
    default:
      break;
  }
  // Tab belongs to the canvas while something is selected.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Caught here because QWidget::event uses Tab to move the focus. If the studio does not take
    // the key, that still happens.
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && studio_.key(key)) return true;
  }
  return QWidget::event(event);
}

void Canvas::resizeEvent(QResizeEvent*) {
  studio_.resizeViewport(QSizeF(size()));
  invalidate();
}

}  // namespace vector

void VectorStudio::buildScreen() {
  // refresh casts the widget's layout to this type, so the stack must stay the studio's top
  // layout.
  auto* stack = new QStackedLayout(this);
  readOnly_ = new QLabel;
  readOnly_->setAlignment(Qt::AlignCenter);
  readOnly_->setWordWrap(true);
  readOnly_->setObjectName("vector-read-only");
  stack->addWidget(readOnly_);
  editor_ = new QWidget;
  stack->addWidget(editor_);
  canvas_ = new vector::Canvas(*this);
  statusLabel_ = new QLabel;
  statusLabel_->setObjectName("vector-status");
  statusLabel_->setTextFormat(Qt::PlainText);
  statusLabel_->setContentsMargins(12, 4, 12, 4);
  statusLabel_->setMinimumWidth(0);
  // The text's width is ignored, so a long status cannot widen the window; refresh shortens it to
  // fit.
  statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  QFont small = statusLabel_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  statusLabel_->setFont(small);
  controls_ = new vector::StudioControls(*this);
  auto* column = new QVBoxLayout(editor_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(controls_->banner);
  column->addWidget(controls_->tools);
  column->addWidget(controls_->actions);
  column->addWidget(controls_->palette);
  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(canvas_, 1);
  body->addWidget(controls_->side);
  column->addLayout(body, 1);
  column->addWidget(statusLabel_);
  column->addWidget(controls_->compactBar);
  // Runs last because it shows and hides the parts created above.
  arrange();
}

void VectorStudio::arrange() {
  // A width of 739 is compact, 740 is wide.
  const bool compact = width() < 740;
  const bool changed = compact != compact_;
  compact_ = compact;
  controls_->banner->setVisible(!compact);
  controls_->tools->setVisible(!compact);
  controls_->actions->setVisible(!compact);
  controls_->palette->setVisible(!compact);
  controls_->side->setVisible(!compact);
  controls_->compactBar->setVisible(compact);
  // Resizing calls this often, so the forced sync runs only when the layout switches.
  if (changed) controls_->sync(true);
}

void VectorStudio::resizeEvent(QResizeEvent* event) {
  EditorControl::resizeEvent(event);
  arrange();
}

void VectorStudio::showEvent(QShowEvent* event) {
  EditorControl::showEvent(event);
  arrange();
  refresh();
}

QWidget* VectorStudio::controlsRow(int index) const {
  // Any index other than 0 and 1 gives the inspector.
  return index == 0 ? controls_->tools : index == 1 ? controls_->actions : controls_->inspector;
}

QWidget* VectorStudio::inspector() const { return controls_->inspector; }

void VectorStudio::refresh() {
  const std::string diagnostic = vector::textOf(vector::member(projection_, "diagnostic"));
  auto* stack = static_cast<QStackedLayout*>(layout());
  if (!diagnostic.empty()) {
    readOnly_->setText(QString::fromStdString(diagnostic));
    stack->setCurrentWidget(readOnly_);
    // The editor's widgets keep their old content while the notice is shown.
    return;
  }
  stack->setCurrentWidget(editor_);
  const QString text = statusText();
  // The 24 is the label's left and right margins of 12, so a width of 300 leaves 276 for text. The
  // floor of 40 covers a label that is still very narrow. The tooltip keeps the full text.
  statusLabel_->setText(statusLabel_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(40, statusLabel_->width() - 24)));
  statusLabel_->setToolTip(text);
  canvas_->setAccessibleName(QString::fromStdString("Vector canvas. " + tool_ + " tool. " +
                                                    std::to_string(selected_.size()) + " selected."));
  // During a drag preview the canvas is only repainted, not invalidated.
  if (!preview_) canvas_->invalidate();
  canvas_->update();
  controls_->sync();
}

}  // namespace editors
