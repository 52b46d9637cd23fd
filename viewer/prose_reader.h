// The prose reader: a rendered rich document as a read-only reading page
// (header, a card with the title and the blocks, a footer), read from the
// document's expanded spelling through ProseNode. It draws contents,
// sections, paragraphs, lists, tables, quotations and code with text, link
// and note runs; anything else is a marked placeholder in its place. Links
// and notes share one numbering that lives as long as the reader; notes
// open in a sheet, anchors scroll the page. No failure leaves a build or a
// tap: an unknown run is a placeholder, an unknown note or anchor a timed
// message.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <map>
#include <string>

#include "viewer/prose_node.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velmar::viewer {

class ProseReader : public QWidget {
  Q_OBJECT

 public:
  // `readable`: the output in expanded spelling; `output`: its notation text.
  ProseReader(ProseNode readable, QString output, QWidget* parent = nullptr);

  // The number a link or note target shows, assigned on first drawing.
  const std::map<std::string, int>& noteNumbers() const { return numbers_; }
  // Goes to an anchor or opens a note; unknown targets show a message.
  void navigate(const std::string& target);
  // The message line's text while it shows, else empty.
  QString message() const;
  QScrollArea* scrollArea() const { return scroll_; }

 private:
  class Builder;
  void build();
  void showMessage(const QString& text);
  void openNote(const std::string& target, const ProseNode& note);
  void showDocument();

  ProseNode root_;
  QString output_;
  std::map<std::string, int> numbers_;
  std::map<std::string, QPointer<QWidget>> anchors_;
  QScrollArea* scroll_ = nullptr;
  QLabel* message_ = nullptr;
};

}  // namespace velmar::viewer
