// The pixel size dialog: two whole numbers checked against the picture
// limits; the resize itself happens in the studio.
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <charconv>

#include "editors/pixel/pixel.h"
#include "interface/toolbar.h"

namespace editors::pixel {

namespace {

// A whole number, surrounding spaces allowed; none otherwise.
std::optional<int64_t> wholeNumber(const QString& text) {
  // The parse must consume the whole trimmed text: " 12 " gives 12, while "12px" stops at the "p"
  // and gives none. "-5" does parse and is turned down later by validPixelSize; a number too large
  // for 64 bits sets the error.
  const std::string s = text.trimmed().toStdString();
  int64_t n = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

QLineEdit* sizeField(const QString& label, int value, QWidget* parent) {
  auto* field = new QLineEdit(QString::number(value), parent);
  field->setPlaceholderText(label);
  field->setAccessibleName(label);
  // This is a hint for on-screen keyboards and does not filter typed text, so wholeNumber still
  // has to check it.
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  return field;
}

}  // namespace

bool validPixelSize(int64_t width, int64_t height) {
  // The side limits come first so that the product is taken of numbers up to 1024 and cannot
  // overflow. 1024 × 256 is exactly 262144 and passes; 1024 × 257 is 263168 and fails although
  // both sides are allowed.
  return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide && width * height <= kMaxPixels;
}

PixelSizeDialog::PixelSizeDialog(int width, int height, QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowTitle("Pixel canvas size");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new ui::DialogHeading("Pixel canvas size", true, this));
  layout->addWidget(new QLabel("Width in pixels", this));
  w_ = sizeField("Width in pixels", width, this);
  layout->addWidget(w_);
  layout->addWidget(new QLabel("Height in pixels", this));
  h_ = sizeField("Height in pixels", height, this);
  layout->addWidget(h_);
  auto* note = new QLabel("Keeps pixels at the top-left. Smaller dimensions crop; larger dimensions add transparency.", this);
  note->setWordWrap(true);
  layout->addWidget(note);
  error_ = new QLabel(this);
  QPalette errorInk = error_->palette();
  errorInk.setColor(QPalette::WindowText, QColor(0xBA, 0x1A, 0x1A));
  error_->setPalette(errorInk);
  error_->hide();
  layout->addWidget(error_);
  apply_ = new ui::IconButton(ui::IconRole::Check, "Apply canvas size", ui::IconButton::Look::Filled, this);
  layout->addWidget(apply_, 0, Qt::AlignRight);
  connect(apply_, &QToolButton::clicked, this, &PixelSizeDialog::apply);
  connect(w_, &QLineEdit::returnPressed, this, &PixelSizeDialog::apply);
  connect(h_, &QLineEdit::returnPressed, this, &PixelSizeDialog::apply);
}

void PixelSizeDialog::apply() {
  std::optional<int64_t> w = wholeNumber(w_->text()), h = wholeNumber(h_->text());
  if (w && h && validPixelSize(*w, *h)) {
    // The answer is stored before accept(), because accept() emits finished and the studio's
    // handler reads answer() at that moment. The casts lose nothing, since both sides are at most
    // 1024 here.
    answer_ = std::array<int, 2>{int(*w), int(*h)};
    accept();
    return;
  }
  // The dialog stays open with the typed text untouched, and `answer_` stays empty, so closing it
  // now counts as no choice.
  error_->setText("Use 1–1024 per side, up to 262144 pixels.");
  error_->show();
}

}  // namespace editors::pixel
