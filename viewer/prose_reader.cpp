// The prose reader's page. Every block is built at once (so every anchor
// can be scrolled to), each inside a guard that draws a placeholder for a
// block that cannot be drawn; nesting deeper than kBlockDepthLimit is drawn
// as a placeholder too. A paragraph is one rich text whose link and note
// runs are anchors resolved through the reader's target list.
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "viewer/prose_reader.h"

namespace velmar::viewer {
namespace {

constexpr int kBlockDepthLimit = 128;
constexpr int kPageWidth = 880;
constexpr int kTableMinWidth = 620;

constexpr const char* kInk = "#1F2328";
constexpr const char* kMuted = "#6B7280";
constexpr const char* kAccent = "#2F5D8A";
constexpr const char* kLine = "#D8DEE4";
constexpr const char* kCodeBackground = "#F3F4F6";
constexpr const char* kHeaderRowBackground = "#EEF2F6";
constexpr const char* kContentsBackground = "#F5F7FA";
constexpr const char* kCautionBackground = "#FFF7E6";
constexpr const char* kCautionBar = "#E0A100";
constexpr const char* kPlaceholderBackground = "#FBEAEA";

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string afterLastDot(const std::string& text) {
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

QLabel* label(const QString& text, int size, const char* colour, int weight = 400, qreal spacing = 0) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = l->font();
  font.setPixelSize(size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  l->setFont(font);
  l->setStyleSheet(QString("color: %1;").arg(colour));
  return l;
}

QWidget* spacer(int height) {
  auto* s = new QWidget;
  s->setFixedHeight(height);
  return s;
}

QVBoxLayout* columnOf(QWidget* box, int margin = 0) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(0);
  return layout;
}

// A frame named for its style sheet rule `css` (written over "#name"),
// holding a column with the given margin.
QFrame* styledBox(const QString& name, const QString& css, QVBoxLayout** column, int margin) {
  auto* box = new QFrame;
  box->setObjectName(name);
  box->setStyleSheet("#" + name + " { " + css + " }");
  *column = columnOf(box, margin);
  return box;
}

// A box with a coloured bar on its start side around `inner`.
QWidget* barred(QWidget* inner, const char* bar, const char* background) {
  QVBoxLayout* layout = nullptr;
  QFrame* box = styledBox("barred", QString("border-left: 3px solid %1; background: %2;").arg(bar, background), &layout, 8);
  layout->addWidget(inner);
  return box;
}

}  // namespace

class ProseReader::Builder {
 public:
  explicit Builder(ProseReader& reader) : reader_(reader), root_(reader.root_) {}

  QWidget* block(const ProseNode& node, int depth) {
    QWidget* drawn = nullptr;
    try {
      drawn = depth > kBlockDepthLimit ? unsupported("nesting") : unguarded(node, depth);
    } catch (const std::exception& failure) {
      drawn = unsupported(failure.what());
    }
    if (auto id = node.identifier()) {
      QPointer<QWidget>& anchor = reader_.anchors_[*id];
      anchor = drawn;
    }
    return drawn;
  }

  QWidget* unsupported(const std::string& what) {
    auto* l = label("Unsupported in this preview: " + qs(what), 14, kInk);
    l->setObjectName("unsupported");
    l->setStyleSheet(QString("color: %1; background: %2; padding: 6px;").arg(kInk, kPlaceholderBackground));
    return l;
  }

 private:
  QWidget* unguarded(const ProseNode& node, int depth) {
    const std::string kind = node.field("block").text();
    if (kind == "contents") return contents();
    if (kind == "section") return section(node, depth);
    if (kind == "paragraph") return paragraph(node);
    if (kind == "list") return list(node, depth);
    if (kind == "list-item") return children(node, depth);
    if (kind == "table") return table(node, depth);
    if (kind == "quotation") return quotation(node, depth);
    if (kind == "code") return code(node);
    return unsupported(kind);
  }

  QWidget* children(const ProseNode& node, int depth) {
    auto* box = new QWidget;
    auto* layout = columnOf(box);
    for (const ProseNode& child : node.field("children").items()) layout->addWidget(block(child, depth));
    return box;
  }

  QWidget* contents() {
    QVBoxLayout* layout = nullptr;
    QFrame* box = styledBox("contents", QString("background: %1; border-radius: 8px;").arg(kContentsBackground), &layout, 14);
    layout->addWidget(label("IN THIS DOCUMENT", 11, kMuted, 700, 1.5));
    layout->addWidget(spacer(8));
    for (const ProseNode& top : root_.field("content").items()) {
      if (top.field("block").text() != "section") continue;
      auto* entry = new QPushButton(qs(top.field("name").plain()));
      entry->setFlat(true);
      entry->setStyleSheet(QString("color: %1; text-align: left;").arg(kAccent));
      const std::optional<std::string> id = top.identifier();
      entry->setObjectName(qs("toc-" + id.value_or("")));
      if (id) QObject::connect(entry, &QPushButton::clicked, entry, [r = &reader_, t = *id] { r->navigate(t); });
      layout->addWidget(entry, 0, Qt::AlignLeft);
    }
    layout->addStretch();
    return box;
  }

  QWidget* section(const ProseNode& node, int depth) {
    auto* box = new QWidget;
    auto* layout = columnOf(box);
    layout->addWidget(spacer(12));
    auto* heading = label(qs(node.field("name").plain()), depth == 0 ? 27 : 23, kInk, 600, -0.5);
    heading->setObjectName("heading");
    heading->setAccessibleDescription("heading");
    layout->addWidget(heading);
    layout->addWidget(spacer(18));
    for (const ProseNode& child : node.field("children").items()) layout->addWidget(block(child, depth + 1));
    layout->addWidget(spacer(22));
    return box;
  }

  QString styled(const ProseNode& run, QString html) {
    const std::string name = afterLastDot(run.field("style").text());
    if (name.empty()) return html;
    const ProseNode properties = root_.field("styles").field(name).field("properties");
    if (properties.field("slant").text() == "italic") html = "<i>" + html + "</i>";
    if (properties.field("weight").text() == "700") html = "<b>" + html + "</b>";
    if (properties.field("family").text() == "mono") {
      html = QString("<span style=\"font-family: monospace; background: %1;\">%2</span>").arg(kCodeBackground, html);
    }
    return html;
  }

  QString run(const ProseNode& node, std::vector<std::string>& targets) {
    if (node.kind() == "text") return node.text().empty() ? QString() : qs(node.text()).toHtmlEscaped();
    const std::string kind = node.field("kind").text();
    if (kind == "text") return styled(node, qs(node.field("text").text()).toHtmlEscaped());
    if (kind == "link" || kind == "note") {
      const std::string target = node.field("to").text();
      auto [at, fresh] = reader_.numbers_.try_emplace(target, static_cast<int>(reader_.numbers_.size()) + 1);
      targets.push_back(target);
      const QString href = QString::number(targets.size() - 1);
      const QString shown = kind == "link" ? qs(node.field("content").plain()).toHtmlEscaped()
                                           : QString("<span style=\"font-size: 13px; font-weight: 600;\">[%1]</span>")
                                                 .arg(at->second);
      return QString("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>").arg(href, kAccent, shown);
    }
    // An inline kind the reader does not know is marked in place.
    return QString("<span style=\"background: %1;\">%2</span>")
        .arg(kPlaceholderBackground, ("Unsupported in this preview: " + qs(kind.empty() ? node.kind() : kind)).toHtmlEscaped());
  }

  QWidget* paragraph(const ProseNode& node) {
    std::vector<std::string> targets;
    QString html;
    for (const ProseNode& item : node.field("content").items()) html += run(item, targets);
    auto* text = label("", 16, kInk);
    text->setObjectName("paragraph");
    text->setTextFormat(Qt::RichText);
    text->setText("<div style=\"line-height: 170%;\">" + html + "</div>");
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    text->setOpenExternalLinks(false);
    text->setProperty("targets", [&] {
      QStringList list;
      for (const std::string& t : targets) list << qs(t);
      return list;
    }());
    QObject::connect(text, &QLabel::linkActivated, text, [r = &reader_, targets](const QString& href) {
      bool ok = false;
      const int i = href.toInt(&ok);
      if (ok && i >= 0 && i < static_cast<int>(targets.size())) r->navigate(targets[static_cast<size_t>(i)]);
    });
    auto* box = new QWidget;
    auto* layout = columnOf(box);
    layout->addWidget(node.field("style").text() == "styles.caution" ? barred(text, kCautionBar, kCautionBackground)
                                                                     : static_cast<QWidget*>(text));
    layout->addWidget(spacer(15));
    return box;
  }

  QWidget* list(const ProseNode& node, int depth) {
    const bool numbered = !node.field("numbering").isNull();
    if (numbered) {
      const std::string name = afterLastDot(node.field("numbering").text());
      if (root_.field("numbering").field(name).field("style").text() != "decimal") {
        return unsupported("non-decimal numbering");
      }
    }
    auto* box = new QWidget;
    auto* layout = columnOf(box);
    int number = 0;
    for (const ProseNode& child : node.field("children").items()) {
      ++number;
      auto* row = new QWidget;
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(0);
      auto* marker = label(numbered ? QString::number(number) + "." : QString("•"), 16, kAccent);
      marker->setFixedWidth(28);
      marker->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      if (numbered) marker->setObjectName("step-" + QString::number(number));
      line->addWidget(marker, 0, Qt::AlignTop);
      line->addWidget(block(child, depth), 1);
      layout->addWidget(row);
    }
    layout->addWidget(spacer(12));
    return box;
  }

  static int spanOf(const ProseNode& cell, const char* axis) {
    const std::string text = cell.field("span").field(axis).text();
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
    return std::stoi(text);
  }

  QWidget* table(const ProseNode& node, int depth) {
    auto* box = new QWidget;
    auto* layout = columnOf(box);
    layout->addWidget(spacer(14));
    layout->addWidget(label(qs(node.field("name").plain()), 14, kMuted));
    layout->addWidget(spacer(10));
    auto* grid = new QFrame;
    grid->setObjectName("proseTable");
    grid->setMinimumWidth(kTableMinWidth);
    grid->setStyleSheet(QString("#proseTable { border: 1px solid %1; }").arg(kLine));
    auto* rows = columnOf(grid);
    for (const ProseNode& rowNode : node.field("children").items()) {
      const bool header = rowNode.field("repeat").text() == "header";
      auto* row = new QWidget;
      row->setObjectName("tableRow");
      row->setAutoFillBackground(true);
      QPalette palette = row->palette();
      palette.setColor(QPalette::Window, QColor(header ? kHeaderRowBackground : "#FFFFFF"));
      row->setPalette(palette);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(0);
      for (const ProseNode& cellNode : rowNode.field("children").items()) {
        const int columns = spanOf(cellNode, "columns");
        if (spanOf(cellNode, "rows") != 1) {
          line->addWidget(unsupported("row spans"), 1);
          continue;
        }
        auto* cell = new QFrame;
        cell->setObjectName(columns >= 2 ? "table-span-" + QString::number(columns) : QString("tableCell"));
        cell->setStyleSheet(QString("QFrame#%1 { border-right: 1px solid %2; border-bottom: 1px solid %2; }")
                                .arg(cell->objectName(), kLine));
        QFont font = cell->font();
        font.setWeight(header ? QFont::DemiBold : QFont::Normal);
        cell->setFont(font);
        auto* inner = columnOf(cell, 8);
        for (const ProseNode& child : cellNode.field("children").items()) inner->addWidget(block(child, depth));
        inner->addStretch();
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHorizontalStretch(std::clamp(columns, 1, 255));
        cell->setSizePolicy(policy);
        line->addWidget(cell, std::clamp(columns, 1, 255));
      }
      rows->addWidget(row);
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName("tableScroll");
    scroll->setWidget(grid);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll box is as high as its table and never asks for the table's width.
    scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QObject::connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, scroll, [scroll, grid] {
      const int bar = scroll->horizontalScrollBar()->maximum() > 0 ? scroll->horizontalScrollBar()->sizeHint().height() : 0;
      scroll->setFixedHeight(grid->sizeHint().height() + bar);
    });
    scroll->setFixedHeight(grid->sizeHint().height());
    layout->addWidget(scroll);
    layout->addWidget(spacer(14));
    return box;
  }

  QWidget* quotation(const ProseNode& node, int depth) {
    auto* inner = new QWidget;
    auto* layout = columnOf(inner);
    for (const ProseNode& child : node.field("children").items()) layout->addWidget(block(child, depth));
    layout->addWidget(label(qs(node.field("source").plain()), 13, kMuted));
    return barred(inner, kAccent, "transparent");
  }

  QWidget* code(const ProseNode& node) {
    QStringList lines;
    for (const ProseNode& line : node.field("lines").items()) lines << qs(line.text());
    auto* text = label(lines.join('\n'), 13, kInk);
    text->setWordWrap(false);
    QFont font = text->font();
    font.setFamily("monospace");
    font.setStyleHint(QFont::Monospace);
    text->setFont(font);
    text->setObjectName("code");
    text->setStyleSheet(QString("color: %1; background: %2; padding: 10px;").arg(kInk, kCodeBackground));
    auto* scroll = new QScrollArea;
    scroll->setWidget(text);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    scroll->setFixedHeight(text->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    return scroll;
  }

  ProseReader& reader_;
  const ProseNode& root_;
};

ProseReader::ProseReader(ProseNode readable, QString output, QWidget* parent)
    : QWidget(parent), root_(std::move(readable)), output_(std::move(output)) {
  build();
}

void ProseReader::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll_);
  message_ = new QLabel;
  message_->setObjectName("proseMessage");
  message_->setStyleSheet("background: #323232; color: white; padding: 10px;");
  message_->hide();
  outer->addWidget(message_);

  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  auto* body = new QWidget;
  body->setMaximumWidth(kPageWidth);
  centre->addWidget(body);
  auto* column = columnOf(body, 16);

  auto* header = new QHBoxLayout;
  auto* book = new QLabel;
  book->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(22, 22));
  header->addWidget(book);
  header->addSpacing(10);
  header->addWidget(label("PROSE", 13, kAccent, 700, 2.5));
  header->addStretch();
  auto* view = new QToolButton;
  view->setText("View document");
  view->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  view->setIconSize(QSize(18, 18));
  view->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  view->setAutoRaise(true);
  connect(view, &QToolButton::clicked, this, &ProseReader::showDocument);
  header->addWidget(view);
  column->addLayout(header);
  column->addWidget(spacer(18));

  QVBoxLayout* inside = nullptr;
  QFrame* card = styledBox("proseCard", QString("background: white; border: 1px solid %1; border-radius: 12px;").arg(kLine),
                           &inside, 28);
  inside->addWidget(label("A WENDLET READING PREVIEW", 11, kMuted, 400, 1.4));
  inside->addWidget(spacer(14));
  auto* title = label(qs(root_.field("title").text()), 34, kInk, 600, -1);
  title->setObjectName("proseTitle");
  inside->addWidget(title);
  inside->addWidget(spacer(28));
  Builder builder(*this);
  for (const ProseNode& top : root_.field("content").items()) inside->addWidget(builder.block(top, 0));
  column->addWidget(card);
  column->addWidget(spacer(20));
  column->addWidget(label("Tavrel prose · Native Wendlet widgets", 12, kMuted));
  column->addStretch();
  scroll_->setWidget(page);
}

void ProseReader::showDocument() {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Presentation document");
  dialog->setObjectName("presentationDocument");
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(label("Presentation document", 18, kInk, 600));
  auto* text = new QPlainTextEdit(output_);
  text->setReadOnly(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  text->setFont(font);
  text->setFixedWidth(700);
  layout->addWidget(text);
  auto* close = new QPushButton("Close");
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  dialog->setModal(true);
  dialog->open();
}

void ProseReader::navigate(const std::string& target) {
  if (target.starts_with("notes.")) {
    const ProseNode note = root_.field("notes").field(target.substr(6));
    if (note.isNull()) {
      showMessage(qs("Unknown note: " + target));
      return;
    }
    openNote(target, note);
    return;
  }
  auto found = anchors_.find(target);
  QWidget* block = found == anchors_.end() ? nullptr : found->second.data();
  if (!block || !scroll_->widget()->isAncestorOf(block)) {
    showMessage(qs("This preview cannot open: " + target));
    return;
  }
  const int top = block->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  const int view = scroll_->viewport()->height();
  const int wanted = top - static_cast<int>(0.08 * (view - block->height()));
  QScrollBar* bar = scroll_->verticalScrollBar();
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(350);
  animation->setEndValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProseReader::openNote(const std::string&, const ProseNode& note) {
  auto* sheet = new QDialog(this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setObjectName("note-body");
  sheet->setWindowTitle("Note");
  auto* layout = new QVBoxLayout(sheet);
  layout->addWidget(label("Note", 22, kInk, 600));
  Builder builder(*this);
  for (const ProseNode& child : note.field("children").items()) layout->addWidget(builder.block(child, 1));
  auto* back = new QPushButton("Back to reading");
  connect(back, &QPushButton::clicked, sheet, &QDialog::accept);
  layout->addWidget(back, 0, Qt::AlignRight);
  sheet->setModal(true);
  sheet->resize(std::max(width(), 320), sheet->sizeHint().height());
  sheet->open();
}

void ProseReader::showMessage(const QString& text) {
  message_->setText(text);
  message_->show();
  QTimer::singleShot(4000, message_, [m = QPointer<QLabel>(message_), text] {
    if (m && m->text() == text) m->hide();
  });
}

QString ProseReader::message() const { return message_->isHidden() ? QString() : message_->text(); }

}  // namespace velmar::viewer
