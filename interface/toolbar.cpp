// The toolbar and dialog controls. Colours come from the widget's palette,
// which the application sets from the theme, so light and dark follow it.
#include "interface/toolbar.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "interface/interface.h"

namespace ui {

namespace {

// A fixed colour for the edge of icon buttons, the same in light and dark, unlike the colours read
// from the palette.
const QColor kOutline = QColor::fromRgba(0xFF789087);

// Mixes each channel in a straight line: t of 0 gives a, 1 gives b, and 0.12 tints a slightly
// towards b. Alpha is not carried over, so the result is opaque.
QColor blend(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                          a.blueF() * (1 - t) + b.blueF() * t);
}

QFont headingFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  return f;
}

}  // namespace

// ---- IconButton ----------------------------------------------------------------------

IconButton::IconButton(IconRole role, const QString& tooltip, Look look, QWidget* parent)
    : QToolButton(parent), role_(role), look_(look) {
  setToolTip(tooltip);
  // The button shows only a picture, so the tooltip also serves as its name for assistive tools.
  setAccessibleName(tooltip);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  if (look == Look::Small) {
    // The program's style sheet pads tool buttons; a small one keeps 28 by 28.
    setProperty("compact", true);
    setFixedSize(28, 28);
    setIconSize(QSize(16, 16));
  } else {
    setMinimumSize(40, 40);
    setIconSize(QSize(21, 21));
  }
}

void IconButton::setRole(IconRole role) {
  role_ = role;
  // paintEvent draws the icon from role_ each time, so a repaint is all that a new role needs.
  update();
}

void IconButton::setSelected(bool selected) {
  selected_ = selected;
  // setChecked has no effect on a button that is not checkable, so this must come first. The
  // painting itself goes by selected_, not by the checked state.
  setCheckable(true);
  setChecked(selected);
  update();
}

QColor IconButton::iconColour() const {
  const QPalette& pal = palette();
  // Disabled is tested first and so overrides look and selection. The next line picks the text
  // colour that belongs on the highlight, matching the cases where paintEvent fills with it.
  if (!isEnabled()) return pal.color(QPalette::Disabled, QPalette::ButtonText);
  if (look_ == Look::Filled || (look_ == Look::Tonal && selected_)) return pal.color(QPalette::HighlightedText);
  return pal.color(QPalette::ButtonText);
}

void IconButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  // iconColour and the fill depend on both the enabled state and the palette, so either change
  // needs a repaint.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

// Draws the whole button without the base class. The order is what layers it: fill, hover or press
// veil, outline, focus ring, and the icon last so that nothing covers it.
void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // An inset of half the outline's 0.8 width keeps the stroke from being cut off at the widget's
  // edge.
  const QRectF box = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
  // A small button is 28 square, so its box is 27.2 high and a radius of 13.6 makes it a circle.
  const qreal radius = look_ == Look::Small ? box.height() / 2 : 9;
  // Standard and Small keep this transparent fill; only Filled and Tonal replace it below.
  QColor fill = Qt::transparent;
  if (look_ == Look::Filled) fill = isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
  if (look_ == Look::Tonal)
    fill = selected_ ? pal.color(QPalette::Highlight) : blend(pal.color(QPalette::Button), pal.color(QPalette::Highlight), 0.12);
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  p.fillPath(shape, fill);
  if (isEnabled() && (underMouse() || isDown())) {
    QColor veil = pal.color(QPalette::ButtonText);
    veil.setAlphaF(isDown() ? 0.16 : 0.08);
    p.fillPath(shape, veil);
  }
  if (look_ != Look::Small) {
    p.setPen(QPen(isEnabled() ? kOutline : disabledOutline(kOutline, pal.color(QPalette::Window)), 0.8));
    p.drawPath(shape);
  }
  if (hasFocus()) {
    p.setPen(QPen(pal.color(QPalette::Highlight), 2));
    // The ring lies 1.5 further in, and its radius shrinks by the same amount so that its corners
    // run parallel to the button's.
    p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
  }
  const QSize size = iconSize();
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  roleIcon(role_, iconColour()).paint(&p, target);
}

// ---- markers, heading, divider ----------------------------------------------------------

BottomToolbar::BottomToolbar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

// The walk starts at the parent, so a BottomToolbar does not count as inside itself. A null widget
// gives false.
bool insideBottomToolbar(const QWidget* widget) {
  for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (qobject_cast<const BottomToolbar*>(w)) return true;
  return false;
}

DialogHeading::DialogHeading(const QString& title, bool closable, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(title, this);
  QFont f = title_->font();
  f.setPointSizeF(f.pointSizeF() * 1.35);
  f.setWeight(QFont::DemiBold);
  title_->setFont(f);
  title_->setAccessibleName(title);
  title_->setWordWrap(true);
  row->addWidget(title_, 1);
  close_ = new IconButton(IconRole::Close, "Close dialog", IconButton::Look::Standard, this);
  row->addWidget(close_);
  setClosable(closable);
  // The nearest enclosing QDialog is looked up at the click, so the heading may be moved to
  // another parent after it is made. Outside a dialog the click does nothing.
  connect(close_, &QToolButton::clicked, this, [this] {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* dialog = qobject_cast<QDialog*>(w)) return dialog->reject();
  });
}

// The close button is greyed out rather than hidden, so the title keeps its width.
void DialogHeading::setClosable(bool closable) { close_->setEnabled(closable); }

ToolbarDivider::ToolbarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(12, 24); }

void ToolbarDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(5, 0, 1, 24), palette().color(QPalette::Mid));
}

// ---- ToolbarMenu -------------------------------------------------------------------------

ToolbarMenu::ToolbarMenu(const QString& title, bool enabled, Selected onSelected, Entries entries, QWidget* parent)
    : QToolButton(parent), title_(title), onSelected_(std::move(onSelected)), entries_(std::move(entries)) {
  setToolTip(title);
  setAccessibleName(title);
  setEnabled(enabled);
  setMinimumSize(40, 40);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QToolButton::clicked, this, &ToolbarMenu::open);
}

void ToolbarMenu::setContent(const QIcon& icon, const QSize& size) {
  setIcon(icon);
  setIconSize(size);
  // The picture gets 8 on either side but the button never goes below 40: a width of 36 gives 52,
  // a width of 20 gives 40.
  setMinimumSize(std::max(40, size.width() + 16), 40);
}

void ToolbarMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // At rest no brush is set, so the rounded rectangle below is drawn as an outline only.
  if (isEnabled() && (underMouse() || isDown())) {
    QColor veil = palette().color(QPalette::ButtonText);
    veil.setAlphaF(isDown() ? 0.16 : 0.08);
    p.setBrush(veil);
  }
  const QColor outline = palette().color(QPalette::Dark);
  p.setPen(QPen(isEnabled() ? outline : disabledOutline(outline, palette().color(QPalette::Window)), 1));
  p.drawRoundedRect(box, 9, 9);
  const QSize size = iconSize();
  icon().paint(&p, QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
               Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

// Builds the same anchor and forceAbove as open(), so that the answer agrees with where the popup
// is then placed. A change to one must be made in the other.
bool ToolbarMenu::opensAbove() const {
  QWidget* overlay = window();
  ui::MenuLayout layout;
  layout.anchor = QRectF(mapTo(overlay, QPoint(0, 0)), size());
  layout.forceAbove = insideBottomToolbar(this);
  return layout.opensAbove(QSizeF(overlay->size()));
}

// Makes a new popup on each call, as a child of the window, then sizes and places its card. The
// layout works in window coordinates, which is why the anchor is mapped to the window.
void ToolbarMenu::open() {
  if (!isEnabled()) return;
  if (popup_) popup_->deleteLater();
  QWidget* overlay = window();
  ui::MenuLayout layout;
  layout.anchor = QRectF(mapTo(overlay, QPoint(0, 0)), size());
  layout.forceAbove = insideBottomToolbar(this);
  // The entries are asked for at this moment, so the menu shows the state at opening. Without an
  // entries function the list is empty.
  auto* popup = new ToolbarMenuPopup(title_, entries_ ? entries_() : std::vector<ToolbarMenuEntry>{}, overlay);
  popup->setPalette(palette());  // looks as if drawn at the button
  popup_ = popup;
  QPointer<ToolbarMenu> button(this);
  // A choice is dropped when the button has been hidden or destroyed since the popup opened, or
  // when there is no handler.
  connect(popup, &ToolbarMenuPopup::chosen, this, [button](const QVariant& value) {
    if (button && button->isVisible() && button->onSelected_) button->onSelected_(value);
  });
  // The popup's constructor gives the card this object name. Renaming it there would leave a null
  // pointer here.
  QWidget* card = popup->findChild<QWidget*>("card");
  const QSizeF screen(overlay->size());
  // Width is settled first, then the height as the smaller of what the card wants and what the
  // layout allows. The position needs both.
  const qreal width = layout.popupWidth(screen);
  card->setFixedWidth(static_cast<int>(width));
  const qreal height = std::min<qreal>(card->sizeHint().height(), layout.maxPopupHeight(screen));
  card->setFixedHeight(static_cast<int>(height));
  card->move(layout.position(screen, QSizeF(width, height)).toPoint());
  // The popup itself spans the window so that presses beside the card reach PopupBarrier, while
  // the card keeps the place set above.
  popup->setGeometry(overlay->rect());
  popup->show();
  popup->raise();
  // Without the focus, key presses would go elsewhere and Escape would not reach the barrier.
  popup->setFocus();
}

// The popup covers the window as its barrier: a press outside the card or
// the escape key dismisses it without a choice.
class PopupBarrier : public QObject {
 public:
  // The popup is the parent, so the filter is destroyed together with it and popup_ cannot outlive
  // its target.
  explicit PopupBarrier(ToolbarMenuPopup* popup) : QObject(popup), popup_(popup) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != popup_) return false;
    if (event->type() == QEvent::MouseButtonPress ||
        (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)) {
      popup_->hide();
      // The filter runs while an event is being delivered to the popup, so deletion has to wait
      // for the event loop. Returning true then ends the event here, and the same press does not
      // also act on what lies below.
      popup_->deleteLater();
      return true;
    }
    return false;
  }

 private:
  ToolbarMenuPopup* popup_;
};

ToolbarMenuPopup::ToolbarMenuPopup(const QString& title, const std::vector<ToolbarMenuEntry>& entries, QWidget* parent)
    : QFrame(parent), entries_(entries) {
  setFocusPolicy(Qt::StrongFocus);
  installEventFilter(new PopupBarrier(this));
  auto* card = new QFrame(this);
  // open() finds the card by this name, and the style sheet below selects by it, which keeps the
  // border off the child widgets.
  card->setObjectName("card");
  card->setAccessibleName(title);
  card->setAccessibleDescription("menu");
  card->setAutoFillBackground(true);
  card->setStyleSheet(QString("#card { border: 1px solid %1; border-radius: 18px; background: %2; }")
                          .arg(palette().color(QPalette::Mid).name(), palette().color(QPalette::Base).name()));
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 8, 0, 8);
  auto* scroll = new QScrollArea(card);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(6, 0, 6, 0);
  column->setSpacing(0);
  auto* heading = new QLabel(title, body);
  heading->setFont(headingFont(heading->font()));
  heading->setContentsMargins(12, 4, 12, 4);
  column->addWidget(heading);
  auto* line = new QFrame(body);
  line->setFrameShape(QFrame::HLine);
  line->setContentsMargins(8, 0, 8, 0);
  column->addWidget(line);
  column->addSpacing(6);
  // Adds up entry and divider heights for the scroll area's minimum height at the end. A height
  // added to the column by a new kind of row belongs in this sum too.
  int total = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const ToolbarMenuEntry& entry = entries_[i];
    if (entry.dividerBefore) {
      auto* divider = new QFrame(body);
      divider->setObjectName("entryDivider");
      divider->setFrameShape(QFrame::HLine);
      column->addWidget(divider);
      total += divider->sizeHint().height();
    }
    auto* button = new QToolButton(body);
    button->setAccessibleName(entry.label);
    button->setEnabled(entry.enabled);
    button->setAutoRaise(true);
    button->setFixedHeight(entry.height);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(12);
    if (!entry.icon.isNull()) {
      // A tile entry gets its icon on a tinted 32 by 32 square, any other a bare picture of 20 by
      // 20.
      if (entry.tile) {
        row->addWidget(new MenuIcon(entry.icon, button));
      } else {
        auto* picture = new QLabel(button);
        picture->setPixmap(entry.icon.pixmap(20, 20));
        row->addWidget(picture);
      }
    }
    auto* label = new QLabel(entry.label, button);
    label->setEnabled(entry.enabled);
    row->addWidget(label, 1);
    if (!entry.trailing.isNull()) {
      auto* mark = new QLabel(button);
      mark->setPixmap(entry.trailing.pixmap(14, 14));
      row->addWidget(mark);
    }
    // i is captured by value and is the entry's index in entries_; choose() checks it again.
    // buttons_ is filled in the same order, so one index fits both.
    connect(button, &QToolButton::clicked, this, [this, i] { choose(static_cast<int>(i)); });
    buttons_.push_back(button);
    column->addWidget(button);
    total += entry.height;
  }
  // Takes up spare height, so that the entries stay at the top when the card is taller than its
  // content.
  column->addStretch();
  scroll->setWidget(body);
  outer->addWidget(scroll);
  card->setMinimumHeight(0);
  // Three entries of 48 without dividers ask for 144 plus the heading's height plus 20. The cap of
  // 600 leaves a longer list to scroll.
  scroll->setMinimumHeight(std::min(total + heading->sizeHint().height() + 20, 600));
}

void ToolbarMenuPopup::choose(int index) {
  // An index out of range or a disabled entry is ignored and the popup stays open.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size() || !entries_[index].enabled) return;
  QVariant value = entries_[index].value;
  hide();
  deleteLater();
  // The popup is hidden before the signal, so it is gone from view while the handler works.
  // deleteLater only acts once control is back in the event loop, so emitting after it is valid.
  emit chosen(value);
}

// ---- ActionMenu and MenuIcon ------------------------------------------------------------

ActionMenu::ActionMenu(const QString& title, IconRole icon, std::vector<IconAction> actions, QWidget* parent)
    : ToolbarMenu(
          title,
          std::any_of(actions.begin(), actions.end(), [](const IconAction& a) { return static_cast<bool>(a.onPressed); }),
          [this](const QVariant& value) {
            // The value is the action's index, put there by the entries function below. Both
            // functions read actions_ only when called, which has to be after construction, since
            // the base class is initialised before that member.
            const int i = value.toInt();
            if (i >= 0 && static_cast<size_t>(i) < actions_.size() && actions_[i].onPressed) actions_[i].onPressed();
          },
          [this] {
            std::vector<ToolbarMenuEntry> entries;
            const QColor dark = palette().color(QPalette::Highlight).darker(130);
            // An action without onPressed is still listed, but as a disabled entry. The whole menu
            // is disabled when no action has one.
            for (size_t i = 0; i < actions_.size(); ++i)
              entries.push_back({static_cast<int>(i), actions_[i].tooltip, roleIcon(actions_[i].icon, dark),
                                 static_cast<bool>(actions_[i].onPressed), 48, true});
            return entries;
          },
          parent),
      icon_(icon),
      actions_(std::move(actions)) {
  // The base class has scanned the actions parameter before the member list moves it into
  // actions_. That order comes from the language: bases are initialised first.
  refreshContent();
}

void ActionMenu::showEvent(QShowEvent* event) {
  ToolbarMenu::showEvent(event);
  refreshContent();  // the chevron follows where the menu now lies
}

void ActionMenu::refreshContent() {
  // The same test sets forceAbove in open(), so the chevron points up where the menu is made to
  // open upwards.
  const IconRole chevron = insideBottomToolbar(this) ? IconRole::ChevronUp : IconRole::ChevronDown;
  setContent(menuPicture(icon_, chevron, palette().color(QPalette::ButtonText)), QSize(36, 20));
}

QIcon menuPicture(IconRole icon, IconRole chevron, const QColor& ink) {
  auto compose = [icon, chevron](const QColor& colour) {
    // 72 by 40 pixels at a ratio of 2 make a picture of 36 by 20: the icon takes the first 20, the
    // chevron the next 16, set 2 down to centre it in the height.
    QPixmap content(2 * 36, 2 * 20);
    content.fill(Qt::transparent);
    content.setDevicePixelRatio(2);
    QPainter p(&content);
    roleIcon(icon, colour).paint(&p, QRect(0, 0, 20, 20));
    roleIcon(chevron, colour).paint(&p, QRect(20, 2, 16, 16));
    // The painter must let go of the pixmap before the pixmap is made into an icon.
    p.end();
    return QIcon(content);
  };
  return inkedIcon(compose, ink);
}

void ActionMenu::changeEvent(QEvent* event) {
  ToolbarMenu::changeEvent(event);
  // The ink is baked into the picture, so a new palette needs the picture composed again.
  if (event->type() == QEvent::PaletteChange) refreshContent();
}

MenuIcon::MenuIcon(const QIcon& icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(32, 32); }

void MenuIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(blend(palette().color(QPalette::Base), palette().color(QPalette::Highlight), 0.12));
  p.drawRoundedRect(QRectF(0, 0, 32, 32), 9, 9);
  icon_.paint(&p, QRect(6, 6, 19, 19));
}

// ---- EditorColumn ------------------------------------------------------------------------

BusyStrip::BusyStrip(int height, QWidget* parent) : QProgressBar(parent) {
  setRange(0, 0);
  setTextVisible(false);
  setFixedHeight(height);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void BusyStrip::setBusy(bool busy) {
  // Repeating the current state does nothing, so a second setBusy(true) does not restart the clock
  // and make the moving block jump.
  if (busy == this->busy()) return;
  if (busy) {
    clock_.start();
    timer_.start();
  } else {
    timer_.stop();
  }
  setAccessibleDescription(busy ? QStringLiteral("Busy") : QString());
  // After stopping, this last repaint clears the strip, because paintEvent draws nothing when
  // idle. The fixed height stays, so the layout around it does not shift.
  update();
}

void BusyStrip::paintEvent(QPaintEvent*) {
  if (!busy()) return;
  // A quarter of the width, crossing it once a second.
  const int w = width(), segment = std::max(1, w / 4);
  const qint64 period = 1000;
  // The block starts just outside the left edge and leaves at the right. With a width of 400 and a
  // block of 100, x is -100 at 0 ms, 150 at 500 ms and 399 at 999 ms.
  const int x = static_cast<int>((clock_.elapsed() % period) * (w + segment) / period) - segment;
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Highlight).lighter(170));
  painter.fillRect(QRect(x, 0, segment, height()), palette().color(QPalette::Highlight));
}

EditorColumn::EditorColumn(bool docked, int dockedIndex, std::vector<QWidget*> sections, QWidget* parent)
    : QWidget(parent), docked_(docked), dockedIndex_(dockedIndex) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // The toolbar must exist before arrange(), which moves the docked section into it and adds it to
  // the column.
  bottom_ = new BottomToolbar(this);
  for (QWidget* section : sections) sections_.emplace_back(section);
  arrange();
}

void EditorColumn::setDocked(bool docked, int dockedIndex) {
  docked_ = docked;
  dockedIndex_ = dockedIndex;
  arrange();
}

// Rebuilds the column from the start on each call. Deleting the layout items leaves the widgets
// alive, so they can be placed again.
void EditorColumn::arrange() {
  while (layout_->count() > 0) delete layout_->takeAt(0);
  // An index outside the sections, such as -1, means that nothing is docked, even when docked_ is
  // set.
  const bool dock = docked_ && dockedIndex_ >= 0 && static_cast<size_t>(dockedIndex_) < sections_.size();
  for (size_t i = 0; i < sections_.size(); ++i) {
    QWidget* section = sections_[i];
    if (!section) continue;
    if (dock && static_cast<int>(i) == dockedIndex_) {
      section->setParent(bottom_);
      bottom_->layout()->addWidget(section);
    } else {
      section->setParent(this);
      layout_->addWidget(section, 0);
    }
    // Qt hides a widget when it gets a new parent, so a section that has just moved must be shown
    // again.
    section->show();
  }
  // The stretch pushes the bottom toolbar to the lower edge and keeps the sections together at the
  // top.
  layout_->addStretch(1);
  layout_->addWidget(bottom_);
  bottom_->setVisible(dock);
}

ScrollingRow::ScrollingRow(int height, QWidget* parent) : QScrollArea(parent), height_(height) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFixedHeight(height);
}

bool ScrollingRow::eventFilter(QObject* watched, QEvent* event) {
  // QScrollArea filters the events of the widget it is given. A layout request from it means that
  // its minimum width may have changed.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
  return QScrollArea::eventFilter(watched, event);
}

void ScrollingRow::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  fit();
}

// Adds the scroll bar's height only when the content is wider than the row, so that the bar does
// not cover it: a height of 48 with a bar of 14 becomes 62. The choice depends on width alone, so
// the resize it causes does not lead to another change.
void ScrollingRow::fit() {
  const bool scrolls = widget() && widget()->minimumSizeHint().width() > width();
  setFixedHeight(height_ + (scrolls ? horizontalScrollBar()->sizeHint().height() : 0));
}

void centreOverWindow(QWidget* dialog, const QWidget* over) {
  constexpr int kMargin = 16;
  const QWidget* window = over ? over->window() : nullptr;
  if (!dialog || !window) return;
  const QRect area = window->geometry().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  // The frame the window manager adds counts against the room.
  const QSize frame = dialog->frameGeometry().size() - dialog->geometry().size();
  // The floor of 1 keeps the room positive when the window is smaller than the margins and the
  // frame.
  const QSize room(std::max(1, area.width() - frame.width()), std::max(1, area.height() - frame.height()));
  // Shrinks the dialog to the room but not below its minimum size, itself cut to the room. A
  // dialog of 900 by 500 in a room of 800 by 600 becomes 800 by 500; one that fits keeps its size.
  const QSize wanted = dialog->size().boundedTo(room).expandedTo(dialog->minimumSize().boundedTo(room));
  if (wanted != dialog->size()) dialog->resize(wanted);
  const QPoint centre = window->geometry().center();
  // move() places the outer frame's corner, so the frame is counted in when halving.
  dialog->move(centre.x() - (wanted.width() + frame.width()) / 2, centre.y() - (wanted.height() + frame.height()) / 2);
}

}  // namespace ui
