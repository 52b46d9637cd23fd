// UiTextController: the text-editing controller of one text input, owned by
// the runtime and kept across rebuilds so that the caret and selection of
// the user's typing survive them. Controls bind to it; the runtime only
// makes one, reads its text, replaces it and clears it.
#pragma once

#include <QObject>
#include <QString>

namespace ui {

class UiTextController : public QObject {
  Q_OBJECT

 public:
  explicit UiTextController(QObject* parent = nullptr) : QObject(parent) {}

  const QString& text() const { return text_; }
  int selectionStart() const { return selectionStart_; }
  int selectionEnd() const { return selectionEnd_; }
  bool selectionCollapsed() const { return selectionStart_ == selectionEnd_; }

  // Replaces the text; the caret goes to the given position (the end by default).
  void setText(const QString& text, int caret = -1);
  void setSelection(int start, int end);
  // Empty text, caret at the start.
  void clear() { setText(QString(), 0); }

 signals:
  void changed();

 private:
  QString text_;
  int selectionStart_ = 0;
  int selectionEnd_ = 0;
};

}  // namespace ui
