// The prose reader: a rendered rich document as a read-only reading page
// (header, a card with the title and the blocks, a footer), read from the
// document's expanded spelling through ProseNode. It draws contents,
// sections, paragraphs, lists, tables, quotations and code with text, link,
// note, break, tab and image runs; anything else is a marked placeholder in its place. Links
// and notes share one numbering that lives as long as the reader; line
// breaks, tabs and inline pictures are drawn in their text (a picture is
// decoded in the background, once per reader, and stands on the line's
// baseline); notes
// open in a sheet, anchors scroll the page. No failure leaves a build or a
// tap: an unknown run is a placeholder, an unknown note or anchor a timed
// message.
//
// The whole page is built at once as a tree of boxes, but text is shaped
// and broken into lines only when it comes near the view: ProseBlocks
// keeps one text layout per block, estimates the height of every block not
// yet laid out, corrects it once laid out, and paints only what is exposed.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "viewer/pictures.h"
#include "viewer/prose_node.h"

class QLabel;
class QScrollArea;

namespace velmar::viewer {

struct ProseBox;
class ProseBlocksAccessible;

// One drawn text of a ProseBlocks: its key ("paragraph", "heading",
// "step-2", "unsupported", …), its text, its font's pixel size, its
// rectangle in the widget once placed, and whether it is laid out at the
// width it is placed at (else its height is an estimate).
struct ShownText {
  QString key;
  QString text;
  int size = 0;
  QRect rect;
  bool laidOut = false;
};

// A column of prose blocks drawn by one widget. A lazy one (the reading
// page) lays out only the text near the rectangle its owner reveals; any
// other lays out everything and answers its height for a width.
class ProseBlocks : public QWidget {
  Q_OBJECT

 public:
  explicit ProseBlocks(bool lazy, QWidget* parent = nullptr);
  ~ProseBlocks() override;

  void setRoot(std::unique_ptr<ProseBox> root);
  // Places every block at `width`, laying out the text that meets `near`;
  // resizes the widget to the height found and returns it.
  int arrange(int width, const QRect& near);
  // The top of a box placed by the last arrange, and the first text whose
  // bottom reaches `y`.
  int topOf(const ProseBox* box) const;
  const ProseBox* textReaching(int y) const;

  bool hasHeightForWidth() const override { return !lazy_; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  std::vector<ShownText> shownTexts() const;
  // The texts shown under `key` (every text when empty), in page order.
  QStringList texts(const QString& key = {}) const;
  // Where the runs linking to `target` are drawn (laid-out text only).
  QList<QRect> linkRects(const std::string& target) const;
  QString selectedText() const;
  // Where the inline pictures are drawn (laid-out text only), in page order.
  QList<QRect> pictureRects() const;
  // Shows the decoded pictures among `decoded` that are drawn here and
  // lays their text out again.
  void showPictures(const std::map<std::string, QImage>& decoded);

 signals:
  void linkActivated(const QString& target);
  // Text was exposed before it was laid out: its owner should reveal again.
  void stale();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Hit;
  Hit hitAt(QPoint point) const;
  void collectTexts();

  friend class ProseBlocksAccessible;
  bool lazy_;
  bool arranging_ = false;
  int generation_ = 0;  // counts the changes of the texts
  std::unique_ptr<ProseBox> root_;
  std::vector<ProseBox*> texts_;  // every text box, in page order
  int placedWidth_ = -1;
  // Selection: from (box, position) to (box, position), in page order once sorted.
  int anchorBox_ = -1, anchorPos_ = 0, focusBox_ = -1, focusPos_ = 0;
  QString pressedLink_;
};

class ProseReader : public QWidget {
  Q_OBJECT

 public:
  // `readable`: the output in expanded spelling; `output`: its notation
  // text, or what makes it when "View document" first asks for it.
  ProseReader(ProseNode readable, QString output, QWidget* parent = nullptr);
  ProseReader(ProseNode readable, std::function<QString()> output, QWidget* parent = nullptr);
  ~ProseReader() override;

  // The number a link or note target shows, assigned on first drawing.
  const std::map<std::string, int>& noteNumbers() const { return numbers_; }
  // Goes to an anchor or opens a note; unknown targets show a message.
  void navigate(const std::string& target);
  // The message line's text while it shows, else empty.
  QString message() const;
  QScrollArea* scrollArea() const { return scroll_; }
  // The pictures decoded so far, by source (a refused one as a null image).
  const std::map<std::string, QImage>& pictures() const { return pictures_; }
  ProseBlocks* page() const { return page_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Builder;
  void build();
  void reveal();
  void restyle();
  // `ink`: one of the page's named colours.
  void styled(QWidget* widget, const char* css, int ink);
  void showMessage(const QString& text);
  void openNote(const std::string& target, const ProseNode& note);
  void showDocument();
  // Decodes a picture once per reader; its paragraphs show it when it arrives.
  void requestPicture(const std::string& key, PictureBytes bytes);

  ProseNode root_;
  std::function<QString()> output_;
  std::map<std::string, int> numbers_;
  std::map<std::string, ProseBox*> anchors_;
  std::map<std::string, QImage> pictures_;
  std::set<std::string> requested_;
  QScrollArea* scroll_ = nullptr;
  ProseBlocks* page_ = nullptr;
  QLabel* message_ = nullptr;
  // Widgets styled with one of the page's colours, styled again when the
  // palette turns between light and dark.
  struct Styled {
    QPointer<QWidget> widget;
    const char* css;
    int ink;
  };
  std::vector<Styled> styled_;
  int revealing_ = 0;
};

}  // namespace velmar::viewer
