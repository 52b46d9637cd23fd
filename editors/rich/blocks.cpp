// Drawing the blocks of a view: editable fields for text blocks, read-only
// text, list items with their markers, quotations, contents, figures and
// tables, and the dialogs the toolbar opens.
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <limits>

#include "editors/rich/internal.h"
#include "interface/toolbar.h"

namespace editors {

using namespace view;

namespace {

// The line breaks are swapped in after escaping. The other way round, the inserted break tags
// would be escaped too and show up as text.
QString escaped(const QString& s) { return s.toHtmlEscaped().replace('\n', "<br>"); }

}  // namespace

// Turns the block's runs into one HTML string for a single label, each run as a styled span or a
// link. renderBlock uses it wherever no editable field is wanted. Text can be selected and links
// clicked, but nothing here writes back to the view.
QWidget* RichDocument::displayText(const rt::Value& block, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // The label carries the block's own font, so a run states its size only where it differs from
  // this one.
  QFont base = blockFont(view_, kind(block), false);
  label->setFont(base);
  double scale = pointScale(view_);
  QString html;
  for (const rt::Value& run : items(block, views::block::kRuns)) {
    QFont f = proseRunFont(run, scale, base);
    // Weight is reduced to two steps, 700 for bold and 400 for anything else.
    QString style = QString("font-weight:%1;font-style:%2;").arg(f.bold() ? 700 : 400).arg(f.italic() ? "italic" : "normal");
    std::string target = text(run, views::run::kTarget);
    if (!target.empty()) {
      // A run with a target has a fixed link look: its own colour, size and strike-out are left
      // out. The target is escaped because it sits inside a quoted attribute. The three texts go
      // into one arg call, so a "%1" typed in the document is not taken for a placeholder.
      html += QString("<a href=\"%1\" style=\"%2text-decoration:underline;color:#24734c\">%3</a>")
                  .arg(QString::fromStdString(target).toHtmlEscaped(), style, escaped(qtext(run, views::run::kText)));
      continue;
    }
    // Underline and strike-out must share one value, since a second text-decoration entry would
    // replace the first instead of adding to it.
    QString decoration = f.underline() && f.strikeOut() ? "underline line-through"
                         : f.underline()                ? "underline"
                         : f.strikeOut()                ? "line-through"
                                                        : "none";
    style += "text-decoration:" + decoration + ";";
    if (auto c = runColour(run)) style += "color:" + c->name() + ";";
    if (f.pixelSize() != base.pixelSize()) style += QString("font-size:%1px;").arg(f.pixelSize());
    html += "<span style=\"" + style + "\">" + escaped(qtext(run, views::run::kText)) + "</span>";
  }
  label->setText(html);
  connect(label, &QLabel::linkActivated, this, [this](const QString& target) { openReference(target.toStdString()); });
  return label;
}

// Draws one block and, by calling itself, everything below it. Figures and tables go to their own
// methods; the rest get a column with their own text first and their children under it, which list
// items and quotations then wrap in a row. The marker comes from the caller because the list, not
// the item, holds the labels; only a list item shows it.
QWidget* RichDocument::renderBlock(const rt::Value& block, const QString& marker, bool readOnly, QWidget* parent) {
  std::string k = kind(block);
  if (k == "figure") return renderFigure(block, readOnly, parent);
  if (k == "table") return renderTable(block, readOnly, parent);
  bool rtl = text(view_, views::document::kDirection) == "rtl";
  auto* box = new QWidget(parent);
  // Made without a parent, because the column may become the box's layout or be nested in a row.
  // Which one is settled near the end, and a layout that already has a parent can't be nested.
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Contents blocks return early, so the indent and the margins by kind further down don't apply
  // to them.
  if (k == "contents") {
    box->setStyleSheet("background: #eef6f0; border-radius: 8px;");
    auto* title = new QLabel("Contents", box);
    title->setStyleSheet("font-weight: 600;");
    column->setContentsMargins(12, 10, 12, 10);
    column->addWidget(title);
    for (const rt::Value& entry : items(block, views::block::kContents)) {
      QString name = escaped(qtext(entry, views::contents::kText));
      auto* line = new QLabel(QString("<a href=\"#\" style=\"color:#24734c\">%1</a>").arg(name), box);
      // Each level below the first moves the line in by 16 pixels: level 1 gives 0, level 3 gives
      // 32. An entry without a level counts as level 1.
      line->setContentsMargins(int((integer(entry, views::contents::kLevel, 1) - 1) * 16), 2, 0, 2);
      rt::Value path = slot(entry, views::contents::kPath);
      // The path is copied and the field looked up at the moment of the click, so the line holds
      // no pointer to a field that may have been replaced since. If no field has that path, the
      // click does nothing. The "#" address is there only to make the label send the signal.
      connect(line, &QLabel::linkActivated, this, [this, path] {
        if (ProseField* f = field(path)) scroll_->ensureWidgetVisible(f, 0, int(scroll_->viewport()->height() * 0.08));
      });
      column->addWidget(line);
    }
    box->setLayout(column);
    return box;
  }
  bool drew = false;
  // An editable block is drawn even when it has no runs; otherwise an empty paragraph would offer
  // nowhere to type.
  if (!items(block, views::block::kRuns).empty() || flag(block, views::block::kEditable)) {
    // A field needs both an editable block and a drawing that isn't read-only. Notes shown in a
    // dialog are drawn read-only and so get plain labels.
    QWidget* textWidget =
        !readOnly && flag(block, views::block::kEditable) ? static_cast<QWidget*>(fieldFor(block, box)) : displayText(block, box);
    column->addWidget(textWidget);
    drew = true;
  }
  const rt::ValueList& children = items(block, views::block::kChildren);
  const rt::ValueList& labels = items(block, views::block::kLabels);
  for (size_t i = 0; i < children.size(); ++i) {
    QString childMarker = "•";
    // Labels are matched to children by position. With one label "1." and two children, the first
    // shows "1." and the second falls back to the bullet, as does any child whose label isn't
    // text.
    if (k == "list" && i < labels.size() && labels[i].is_text()) childMarker = QString::fromStdString(std::string(labels[i].text_view()));
    column->addWidget(renderBlock(children[i], childMarker, readOnly, box));
    drew = true;
  }
  // A block with neither text nor children still leaves a visible line naming its kind, so its
  // content doesn't seem to have vanished.
  if (!drew) {
    auto* preserved = new QLabel(QString("Preserved %1 · available in Preview").arg(k.empty() ? "content" : QString::fromStdString(k)), box);
    preserved->setStyleSheet("color: #8a5a2b; font-size: 12px;");
    column->addWidget(preserved);
  }
  // The layout that will finally be set on the box: the column itself, or the row that takes the
  // column in.
  QLayout* outer = column;
  if (k == "list-item") {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* mark = new QLabel(marker, box);
    mark->setStyleSheet("color: #24734c;");
    mark->setAlignment(Qt::AlignTop);
    mark->setContentsMargins(0, 7, 0, 0);
    row->addWidget(mark, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    outer = row;
  } else if (k == "quotation") {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 15, 0, 15);
    row->setSpacing(20);
    auto* bar = new QWidget(box);
    bar->setFixedWidth(3);
    bar->setStyleSheet("background: #24734c;");
    row->setDirection(QBoxLayout::LeftToRight);
    row->addWidget(bar);
    row->addLayout(column, 1);
    outer = row;
  }
  int64_t indentPt = integer(block, views::block::kIndent);
  // Points become pixels at 4 to 3, so 36 points give 48 pixels. A missing, zero or negative
  // indent gives none.
  int indent = indentPt > 0 ? int(std::lround(indentPt * 4.0 / 3.0)) : 0;
  int top = k == "section" ? 23 : 0;
  int bottom = k == "paragraph" ? 17 : k == "list-item" ? 7 : 0;
  // The vertical space is added to what the layout already has, which keeps the quotation's 15
  // pixels above and below. The sides are overwritten by the indent, which sits on the right in a
  // right-to-left document.
  outer->setContentsMargins(rtl ? 0 : indent, top + outer->contentsMargins().top(), rtl ? indent : 0,
                            bottom + outer->contentsMargins().bottom());
  box->setLayout(outer);
  return box;
}

// Returns at once with a placeholder label; the picture itself arrives later through the callback
// given to loadResource_. The figure's child blocks are drawn under it.
QWidget* RichDocument::renderFigure(const rt::Value& block, bool readOnly, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  rt::Value figure = slot(block, views::block::kFigure);
  QString key = qtext(figure, views::figure::kKey), name = qtext(figure, views::figure::kCaption);
  bool ok = false;
  double widthPt = qtext(figure, views::figure::kWidth).toDouble(&ok);
  auto* picture = new QLabel(box);
  picture->setAlignment(Qt::AlignCenter);
  picture->setMinimumHeight(120);
  picture->setStyleSheet("background: #eef6f0; border-radius: 8px; color: #5f7a69; font-size: 12px;");
  // The width is an upper limit, not a fixed size: 300 points allow up to 400 pixels. Text that
  // isn't a positive number sets no limit, which the callback detects below.
  if (ok && widthPt > 0) picture->setMaximumWidth(int(widthPt * 4 / 3));
  // A decorative picture is given no name, so assistive tools have no caption to read out for it.
  if (!flag(figure, views::figure::kDecorative)) picture->setAccessibleName(name);
  if (key.isEmpty()) {
    picture->setText(name.isEmpty() ? "Figure kept in the document" : "Figure: " + name);
  } else {
    picture->setText("Loading picture…");
    // The answer may come after the document or just this label is gone. The callback therefore
    // holds a weak pointer for the one and a QPointer for the other, and checks both before it
    // touches anything.
    std::weak_ptr<bool> alive = alive_;
    QPointer<QLabel> target(picture);
    if (loadResource_)
      loadResource_(rt::Value::text(key.toStdString()), text(figure, views::figure::kDigest), [alive, target](const Outcome& o) {
        if (alive.expired() || !target) return;
        QPixmap pixmap;
        // The order matters: the bytes are read only once the outcome is known to be good and to
        // hold bytes. Data that can't be decoded as a picture ends in the same message.
        if (!o.ok() || !o.value.is_bytes() ||
            !pixmap.loadFromData(reinterpret_cast<const uchar*>(o.value.bytes_view().data()), uint(o.value.bytes_view().size()))) {
          target->setText("This picture could not be shown");
          return;
        }
        target->setStyleSheet("");
        // Without a set width the label's maximum is Qt's own limit, and the picture's width is
        // used instead. Pictures are only ever shrunk: with a limit of 400, one of 800 pixels
        // becomes 400 and one of 300 stays 300.
        int w = target->maximumWidth() < QWIDGETSIZE_MAX ? target->maximumWidth() : pixmap.width();
        target->setPixmap(pixmap.scaledToWidth(std::min(w, pixmap.width()), Qt::SmoothTransformation));
      });
  }
  column->addWidget(picture, 0, Qt::AlignHCenter);
  for (const rt::Value& child : items(block, views::block::kChildren)) column->addWidget(renderBlock(child, "•", readOnly, box));
  return box;
}

namespace {

// The rows of a table block, its column count (the first row's cells) and
// whether it is spanned: rows of other lengths, or a cell that spans.
struct TableGrid {
  std::vector<rt::Value> rows;
  size_t columns = 0;
  bool spanned = false;
};

// Gathers the rows once for both columnWidths and renderTable, so the two agree on the table's
// shape. A table without rows comes back with zero columns, before the first row is looked at.
TableGrid tableGrid(const rt::Value& table) {
  TableGrid grid;
  for (const rt::Value& child : items(table, views::block::kChildren))
    if (kind(child) == "table-row") grid.rows.push_back(child);
  if (grid.rows.empty()) return grid;
  // Cells are counted, not the columns they cover: a first row with one cell spanning three
  // columns gives 1 here, and the table is marked as spanned below.
  grid.columns = items(grid.rows[0], views::block::kChildren).size();
  for (const rt::Value& row : grid.rows) {
    if (items(row, views::block::kChildren).size() != grid.columns) grid.spanned = true;
    for (const rt::Value& cell : items(row, views::block::kChildren)) {
      rt::Value span = slot(cell, views::block::kSpan);
      if (integer(span, views::span::kColumns, 1) != 1 || integer(span, views::span::kRows, 1) != 1) grid.spanned = true;
    }
  }
  return grid;
}

double sum(const std::vector<double>& widths) {
  double total = 0;
  for (double w : widths) total += w;
  return total;
}

}  // namespace

// Leaves room beside the table: a page of 800 pixels gives 680, or 752 when compact. The result
// never falls below 200, however narrow the page.
double RichDocument::tableWidth() const { return std::max(200, page_->width() - (compact_ ? 48 : 120)); }

// Fitted to the page's width from the measures of the cells' texts; a
// spanned table gives each column an equal share, at least its widest
// minimum.
std::vector<double> RichDocument::columnWidths(const rt::Value& table) const {
  TableGrid grid = tableGrid(table);
  QFont measureFont = font();
  measureFont.setPixelSize(13);
  ColumnMeasures measures = measureColumns(rt::Value::list(rt::ValueList(grid.rows)), measureFont);
  double available = tableWidth();
  if (!grid.spanned) return fitColumns(measures, available);
  double widest = 0;
  for (double w : measures.minimum) widest = std::max(widest, w);
  // With three columns and 600 pixels each gets 200. If the widest minimum is 250, each gets 250
  // and the total of 750 makes the table scroll. The inner maximum avoids dividing by zero when
  // there are no columns.
  return std::vector<double>(grid.columns, std::max(available / double(std::max<size_t>(grid.columns, 1)), widest));
}

// Gives a table already on the page new column widths without rebuilding its cells. It relies on
// what renderTable stored in tables_ under the same path. False means nothing was changed and the
// table has to be drawn anew.
bool RichDocument::refitTable(const rt::Value& table) {
  auto found = tables_.find(pathKey(slot(table, views::block::kPath)));
  if (found == tables_.end() || !found->second.grid) return false;
  DrawnTable& drawn = found->second;
  std::vector<double> widths = columnWidths(table);
  // A table that starts or stops scrolling sideways is drawn again.
  if ((sum(widths) > tableWidth() + 0.5) != bool(drawn.scroller)) return false;
  for (auto& [column, cell] : drawn.cells)
    if (cell && column < widths.size()) cell->setFixedWidth(int(std::ceil(widths[column])));
  // The scroll area doesn't resize its widget by itself, so the grid is brought to its new size by
  // hand. The height is then taken from the grid again, because narrower cells can wrap into more
  // lines.
  if (drawn.scroller) {
    drawn.grid->adjustSize();
    drawn.scroller->setMinimumHeight(drawn.grid->sizeHint().height() + 16);
  }
  return true;
}

// Puts the name and captions above a grid of cells, each cell's content drawn by renderBlock. The
// grid, its cells and any scroller are recorded in tables_ so that refitTable can adjust them
// later. A table without rows yields an empty box and isn't recorded.
QWidget* RichDocument::renderTable(const rt::Value& table, bool readOnly, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 17);
  column->setSpacing(4);
  TableGrid shape = tableGrid(table);
  const std::vector<rt::Value>& rows = shape.rows;
  if (rows.empty()) return box;
  auto* name = new QLabel(qtext(table, views::block::kName), box);
  name->setStyleSheet("color: #5f7a69; font-size: 9px; letter-spacing: 1.7px;");
  name->setMinimumHeight(12);
  column->addWidget(name);
  for (const rt::Value& child : items(table, views::block::kChildren))
    if (kind(child) == "caption") column->addWidget(renderBlock(child, "•", readOnly, box));
  std::vector<double> widths = columnWidths(table);
  DrawnTable drawn;
  // The grid is made inside the table's box: fields moved into its cells
  // stay in the editor's window on the way.
  auto* grid = new QWidget(box);
  drawn.grid = grid;
  auto* layout = new QGridLayout(grid);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    const rt::ValueList& cells = items(rows[r], views::block::kChildren);
    bool header = false;
    // One header cell is enough to tint its whole row.
    for (const rt::Value& cell : cells) header = header || kind(cell) == "table-header";
    for (size_t c = 0; c < cells.size(); ++c) {
      auto* holder = new QWidget(grid);
      // The style sheet below selects this name, which keeps the border and background on the
      // holder. Without the selector, the widgets inside the cell would take them on as well.
      holder->setObjectName("cell");
      holder->setAttribute(Qt::WA_StyledBackground);
      holder->setStyleSheet(QString("#cell { border: 1px solid #d6e0da; background: %1; }").arg(header ? "#e5f1e9" : "#fbfdfc"));
      auto* inner = new QVBoxLayout(holder);
      inner->setContentsMargins(12, 10, 12, 10);
      inner->addWidget(renderBlock(cells[c], "•", readOnly, holder));
      // Rounded up, so a measured width of 120.2 becomes 121 and the text isn't short of a
      // fraction of a pixel.
      if (c < widths.size()) holder->setFixedWidth(int(std::ceil(widths[c])));
      // The column number is kept with the holder because refitTable has only this list to tell
      // which width belongs to which cell.
      drawn.cells.emplace_back(c, holder);
      rt::Value span = slot(cells[c], views::block::kSpan);
      // Missing, zero and negative spans all count as 1, since the grid layout needs at least one
      // row and column for a cell.
      int cs = int(std::max<int64_t>(1, integer(span, views::span::kColumns, 1)));
      int rs = int(std::max<int64_t>(1, integer(span, views::span::kRows, 1)));
      layout->addWidget(holder, int(r), int(c), shape.spanned ? rs : 1, shape.spanned ? cs : 1);
    }
  }
  // refitTable makes the same comparison, with the same half pixel of slack, to see whether the
  // scroller is still right. Change both together, or tables near the limit will be redrawn at
  // every refit.
  if (sum(widths) > tableWidth() + 0.5) {
    auto* scroller = new QScrollArea(box);
    // The scroll area takes the grid over from the box. This comes after the grid has its layout
    // and cells, as Qt requires for the widget to show.
    scroller->setWidget(grid);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFrameStyle(QFrame::NoFrame);
    // With no vertical bar, the area must be tall enough for the whole grid; the extra 16 pixels
    // leave room for the horizontal bar.
    scroller->setMinimumHeight(grid->sizeHint().height() + 16);
    column->addWidget(scroller);
    drawn.scroller = scroller;
  } else {
    column->addWidget(grid, 0, Qt::AlignLeading);
  }
  // Tables drawn in a note's dialog are not the page's.
  if (!readOnly) tables_[pathKey(slot(table, views::block::kPath))] = std::move(drawn);
  return box;
}

// Follows a link in three steps: a note with this target opens in a dialog, else a block with this
// identifier is scrolled into view, else the target is shown as text. Notes come first, so a note
// wins over a block of the same name.
void RichDocument::openReference(const std::string& target) {
  const rt::ValueList& notes = items(view_, views::document::kNotes);
  for (size_t i = 0; i < notes.size(); ++i) {
    if (text(notes[i], views::note::kTarget) != target) continue;
    QDialog dialog(this);
    auto* column = new QVBoxLayout(&dialog);
    // Notes are numbered by their place in the document's list, so the first, at index 0, is "Note
    // 1".
    auto* heading = new ui::DialogHeading(QString("Note %1").arg(i + 1), true, &dialog);
    column->addWidget(heading);
    // Drawn read-only, so the note gets labels and its tables stay out of tables_. Links inside it
    // still work and open a further dialog over this one.
    for (const rt::Value& block : items(notes[i], views::note::kBlocks)) column->addWidget(renderBlock(block, "•", true, &dialog));
    dialog.setFixedWidth(560);
    dialog.exec();
    return;
  }
  bool found = false;
  walk(slot(view_, views::document::kBlocks), [&](const rt::Value& b) {
    if (text(b, views::block::kIdentifier) != target) return true;
    if (ProseField* f = field(slot(b, views::block::kPath))) scroll_->ensureWidgetVisible(f);
    // Set even if the block has no field to scroll to, so a known identifier never ends in the
    // fallback dialog.
    found = true;
    return false;
  });
  if (found) return;
  QDialog dialog(this);
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(new ui::DialogHeading("Reference", true, &dialog));
  auto* label = new QLabel(QString::fromStdString(target), &dialog);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(label);
  dialog.exec();
}

// One dialog for two jobs: naming the selected table or inserting a new one. Nothing changes in
// the document until the dialog has been accepted.
void RichDocument::tableDialog(bool rename) {
  rt::Value table = selectedTable();
  if (rename && table.is_null()) return;
  QDialog dialog(this);
  dialog.setFixedWidth(320);
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(new ui::DialogHeading(rename ? "Table name" : "Insert table", true, &dialog));
  // Each field shows its label above it; the label is also its name for
  // assistive tools.
  auto labelled = [&dialog](const QString& text, QWidget* field) {
    auto* label = new QLabel(text, &dialog);
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
  };
  auto* name = new QLineEdit(rename ? qtext(table, views::block::kName) : QString("Table"), &dialog);
  name->setPlaceholderText("Table name");
  column->addWidget(labelled("Table name", name));
  column->addWidget(name);
  auto* rows = new QComboBox(&dialog);
  auto* columns = new QComboBox(&dialog);
  auto* header = new QCheckBox("Header row", &dialog);
  if (!rename) {
    for (int i = 1; i <= 10; ++i) rows->addItem(QString::number(i));
    for (int i = 1; i <= 6; ++i) columns->addItem(QString::number(i));
    // The lists start at 1, so index 2 is the number 3 and a new table starts as 3 by 3. The call
    // to insertTable adds the 1 back.
    rows->setCurrentIndex(2);
    columns->setCurrentIndex(2);
    header->setChecked(true);
    auto* pair = new QGridLayout;
    pair->addWidget(labelled("Rows", rows), 0, 0);
    pair->addWidget(labelled("Columns", columns), 0, 1);
    pair->addWidget(rows, 1, 0);
    pair->addWidget(columns, 1, 1);
    column->addLayout(pair);
    column->addWidget(header);
  } else {
    // These already belong to the dialog but are in no layout; left visible, they would be drawn
    // over its top left corner.
    rows->hide();
    columns->hide();
    header->hide();
  }
  auto* confirm = new ui::IconButton(ui::IconRole::Check, rename ? "Apply table name" : "Insert table",
                                     ui::IconButton::Look::Filled, &dialog);
  connect(confirm, &QToolButton::clicked, &dialog, [&] {
    // With a blank name the click does nothing and the dialog stays open, so the code after it can
    // count on a name that isn't empty.
    if (!name->text().trimmed().isEmpty()) dialog.accept();
  });
  column->addWidget(confirm, 0, Qt::AlignRight);
  name->setFocus();
  if (dialog.exec() != QDialog::Accepted) return;
  std::string chosen = name->text().trimmed().toStdString();
  if (rename) {
    rt::Value path = slot(table, views::block::kPath);
    size_t n = path.items().size();
    // Everything the action needs is copied into it, so it doesn't depend on this method's locals.
    // The path is passed on without its last step.
    runAction([this, path, n, chosen](Completion done) {
      perform("doc-table", rt::Value::list({rt::Value::text("name"), prefix(path, n - 1), rt::Value::text(chosen)}), done);
    });
    return;
  }
  insertTable(rows->currentIndex() + 1, columns->currentIndex() + 1, chosen, header->isChecked());
}

// Offers fixed colours for the text of the selected field and does nothing if no field is
// selected. The choice is applied only after the dialog has closed.
void RichDocument::colourDialog() {
  static const std::pair<const char*, const char*> swatches[] = {
      {"Ink", "#334638"},  {"Black", "#000000"}, {"Slate", "#526579"}, {"Red", "#bd3545"},
      {"Orange", "#b75b16"}, {"Gold", "#967000"}, {"Green", "#24734c"}, {"Teal", "#007d83"},
      {"Blue", "#285ac5"}, {"Purple", "#7844ad"}, {"Pink", "#b33778"}, {"White", "#ffffff"}};
  ProseField* f = selectedField();
  if (!f) return;
  QDialog dialog(this);
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(new ui::DialogHeading("Text colour", true, &dialog));
  auto* grid = new QGridLayout;
  QString chosen;
  int i = 0;
  for (auto& [label, value] : swatches) {
    auto* swatch = new QToolButton(&dialog);
    swatch->setFixedSize(24, 24);
    swatch->setToolTip(label);
    swatch->setAccessibleName(label);
    swatch->setStyleSheet(QString("background: %1; border: 1px solid #c5cfca;").arg(value));
    // Each button needs its own copy, since its click comes long after the loop has moved on to
    // other swatches.
    QString v = value;
    connect(swatch, &QToolButton::clicked, &dialog, [&, v] {
      chosen = v;
      dialog.accept();
    });
    // Six to a row: the eighth swatch has i = 7 and lands in the second row, second column.
    grid->addWidget(swatch, i / 6, i % 6);
    ++i;
  }
  column->addLayout(grid);
  if (dialog.exec() == QDialog::Accepted && !chosen.isEmpty()) colour(chosen.toStdString());
}

// Only asks; deleting is left to the caller. The call blocks until the dialog closes, and just the
// delete button gives true, so dismissing the dialog in another way counts as no.
bool RichDocument::confirmDelete(const std::string& noun) {
  QDialog dialog(this);
  auto* column = new QVBoxLayout(&dialog);
  QString n = QString::fromStdString(noun);
  column->addWidget(new ui::DialogHeading("Delete " + n + "?", true, &dialog));
  column->addWidget(new QLabel("This removes the " + n + " and its contents. You can undo this change.", &dialog));
  auto* yes = new ui::IconButton(ui::IconRole::Bin, "Delete " + n, ui::IconButton::Look::Filled, &dialog);
  connect(yes, &QToolButton::clicked, &dialog, &QDialog::accept);
  column->addWidget(yes, 0, Qt::AlignRight);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace editors
