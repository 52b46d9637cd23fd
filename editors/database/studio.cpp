#include "editors/database/studio.h"

#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "editors/database/studio_dialogs.h"
#include "platform/failure.h"

namespace editors {

using platform::Done;
using platform::Task;
using ui::IconButton;
using ui::IconRole;

namespace {

Task<Done> finished() { co_return; }

QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* label(const QString& text, QWidget* parent = nullptr) {
  auto* shown = new QLabel(text, parent);
  shown->setWordWrap(true);
  return shown;
}

QFont serif(int points) {
  QFont font("serif");
  font.setStyleHint(QFont::Serif);
  font.setPointSize(points);
  return font;
}

QFrame* divider(QFrame::Shape shape) {
  auto* line = new QFrame;
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

constexpr int kGridWidth = 560;     // narrower results show record cards
constexpr int kColumnWidth = 190;   // the least width of a grid column
constexpr int kActionsWidth = 100;  // the grid's edit and remove column
constexpr int64_t kPageRows = 200;

// The results area tells the studio its width, which decides between the
// grid and the cards.
class ResultsArea : public QWidget {
 public:
  explicit ResultsArea(std::function<void(int)> resized) : resized_(std::move(resized)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    resized_(width());
  }

 private:
  std::function<void(int)> resized_;
};

// The grid's columns share its width equally, each at least 190 wide; the
// actions column keeps 100. Wider than the view, the grid scrolls sideways.
class ResultTable : public QTableWidget {
 public:
  ResultTable(int rows, int columns, bool actions)
      : QTableWidget(rows, columns + (actions ? 1 : 0)), data_(columns), actions_(actions) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    const int actions = actions_ ? kActionsWidth : 0;
    const int total = std::max(viewport()->width(), kColumnWidth * data_ + actions);
    const int each = data_ > 0 ? (total - actions) / data_ : 0;
    for (int c = 0; c < data_; ++c) setColumnWidth(c, each);
    if (actions_) setColumnWidth(data_, kActionsWidth);
  }

 private:
  int data_;
  bool actions_;
};

const std::pair<const char*, const char*> kConditions[] = {
    {"contains", "Contains"}, {"equals", "Equals"},           {"greater", "Greater than"},
    {"less", "Less than"},    {"empty", "Is empty (null)"}, {"present", "Is not empty"}};

}  // namespace

DatabaseStudio::DatabaseStudio(DatabaseWorkspace& db, UseResults onUseResults, OpenItem onOpenItem,
                               Items databaseItems, QWidget* parent)
    : EditorControl(parent), db_(db), onUseResults_(std::move(onUseResults)), onOpenItem_(std::move(onOpenItem)),
      databaseItems_(std::move(databaseItems)), filterText_(db_.filterValue) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  db_.onChanged = [this, life = std::weak_ptr<int>(life_)] {
    if (!life.expired()) scheduleRebuild();
  };
  rebuild();
}

DatabaseStudio::~DatabaseStudio() {
  life_.reset();
  db_.onChanged = nullptr;
}

void DatabaseStudio::setDatabaseItems(Items items) {
  if (items == databaseItems_) return;
  databaseItems_ = std::move(items);
  scheduleRebuild();
}

bool DatabaseStudio::busy() const { return db_.operationRunning || db_.queryRunning; }

void DatabaseStudio::resultsResized(int width) {
  const bool fits = width >= kGridWidth;
  if (fits == gridFits_) return;
  gridFits_ = fits;
  scheduleRebuild();
}

void DatabaseStudio::resizeEvent(QResizeEvent* event) {
  EditorControl::resizeEvent(event);
  if (wide() != wideBuilt_) scheduleRebuild();
}

// The icons are drawn in the palette's ink when built: a new scheme builds
// them again.
void DatabaseStudio::changeEvent(QEvent* event) {
  EditorControl::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) scheduleRebuild();
}

// Change notices come in bursts (each step of an operation notifies); one
// build on the next turn of the event loop shows them all.
void DatabaseStudio::scheduleRebuild() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    rebuild();
  });
}

void DatabaseStudio::run(std::function<Task<Done>()> operation) {
  db_.perform(std::move(operation)).then([](const platform::Result<bool>&) {});
}

QAbstractButton* DatabaseStudio::action(const QString& tooltip, IconRole icon, std::function<Task<Done>()> operation) {
  auto* button = new IconButton(icon, tooltip);
  button->setIconSize(QSize(21, 21));
  button->setEnabled(!busy() && operation);
  if (operation)
    connect(button, &QAbstractButton::clicked, this, [this, operation = std::move(operation)] { run(operation); });
  return button;
}

// The workspace stays busy behind a dialog (the action that opened it holds
// it), but the progress strip is hidden while it shows.
Task<int> DatabaseStudio::present(QDialog* dialog) {
  std::weak_ptr<int> life = life_;
  presenting_ = true;
  scheduleRebuild();
  platform::Promise<int> closed;
  connect(dialog, &QDialog::finished, dialog, [dialog, closed](int answer) mutable {
    closed.resolve(answer);
    dialog->deleteLater();
  });
  connect(dialog, &QObject::destroyed, [closed]() mutable { closed.resolve(QDialog::Rejected); });
  dialog->open();
  int answer = co_await closed.future();
  if (life.expired()) co_return answer;
  presenting_ = false;
  scheduleRebuild();
  co_return answer;
}

QWidget* DatabaseStudio::dropdown(const QString& label, const std::string& value,
                                  const std::vector<std::pair<std::string, QString>>& choices,
                                  std::function<void(std::string)> onChanged, int width) {
  auto* box = new QWidget;
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(new QLabel(label));
  auto* choice = new QComboBox;
  choice->setAccessibleName(label);
  choice->setObjectName(label + "/" + q(value));
  choice->setFixedWidth(width);
  for (const auto& [key, text] : choices) {
    choice->addItem(choice->fontMetrics().elidedText(text, Qt::ElideRight, width - 40), q(key));
    choice->setItemData(choice->count() - 1, text, Qt::ToolTipRole);
  }
  choice->setCurrentIndex(std::max(0, choice->findData(q(value))));
  choice->setEnabled(!busy());
  connect(choice, &QComboBox::activated, this, [choice, onChanged = std::move(onChanged)](int index) {
    onChanged(choice->itemData(index).toString().toStdString());
  });
  line->addWidget(choice);
  return box;
}

void DatabaseStudio::rebuild() {
  wideBuilt_ = wide();
  QWidget* made = new QWidget;
  auto* column = new QVBoxLayout(made);
  column->setContentsMargins(12, 8, 12, 8);
  column->addWidget(header());
  // The progress strip while busy, else an empty room of its height.
  QWidget* strip = busy() && !presenting_ ? new QProgressBar : new QWidget;
  strip->setFixedHeight(3);
  if (auto* bar = qobject_cast<QProgressBar*>(strip)) {
    bar->setTextVisible(false);
    bar->setRange(0, 0);
    bar->setObjectName("progress");
  }
  column->addWidget(strip);
  if (!db_.error.empty()) {
    QLabel* error = label(q(db_.error));
    error->setObjectName("error");
    error->setStyleSheet("color: #b3261e;");
    error->setAccessibleDescription("live");
    column->addWidget(error);
  }
  if (QWidget* notices = saveNotices()) column->addWidget(notices);
  if (!db_.host) {
    column->addWidget(welcome(), 1);
  } else {
    auto* body = new QHBoxLayout;
    if (wideBuilt_) {
      body->addWidget(navigation());
      body->addWidget(divider(QFrame::VLine));
    }
    auto* main = new QVBoxLayout;
    if (!wideBuilt_) main->addWidget(selector());
    main->addWidget(toolbar());
    if (showFilters_) main->addWidget(filters());
    if (showSql_) main->addWidget(sqlEditor());
    main->addWidget(db_.columns().empty() ? emptyTable() : results(), 1);
    main->addWidget(footer());
    body->addLayout(main, 1);
    column->addLayout(body, 1);
  }
  if (content_) {
    layout_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = made;
  layout_->addWidget(made);
}

QWidget* DatabaseStudio::header() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel;
  icon->setPixmap(ui::roleIcon(IconRole::Storage, palette().color(QPalette::WindowText)).pixmap(28, 28));
  line->addWidget(icon);
  auto* texts = new QVBoxLayout;
  const bool open = db_.host != nullptr;
  QLabel* title = label(open ? "Records, made useful." : "A place for your records");
  title->setObjectName("title");
  title->setFont(serif(wide() ? 29 : 22));
  texts->addWidget(title);
  texts->addWidget(label(open ? "Workspace database · changes save automatically"
                              : "Collect · organise · bring into your work"));
  line->addLayout(texts, 1);
  if (open) line->addWidget(action("Close database", IconRole::Close, [this] { return closeDatabase(); }));
  return row;
}

QWidget* DatabaseStudio::welcome() {
  auto* panel = new QWidget;
  panel->setMaximumWidth(580);
  auto* column = new QVBoxLayout(panel);
  QLabel* headline = label("Less query-writing.\nMore getting things done.");
  headline->setFont(serif(wide() ? 29 : 22));
  column->addWidget(headline);
  column->addWidget(label("Build a table with fields that make sense to you. Add records through a simple form, find "
                          "what matters, then carry it into a report or spreadsheet."));
  auto card = [&](QWidget* icon, const QString& title, const QString& subtitle, QAbstractButton* button) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* line = new QHBoxLayout(frame);
    if (icon) line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    QLabel* heading = new QLabel(title);
    heading->setToolTip(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setMinimumWidth(40);
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) texts->addWidget(label(subtitle));
    line->addLayout(texts, 1);
    line->addWidget(button);
    column->addWidget(frame);
  };
  card(nullptr, "Create database", "Save and sync records as a workspace item",
       action("Create database", IconRole::Add, [this] { return db_.create(); }));
  for (const auto& [id, title] : databaseItems_) {
    auto* icon = new QLabel;
    icon->setPixmap(ui::roleIcon(IconRole::Storage, palette().color(QPalette::WindowText)).pixmap(21, 21));
    std::function<Task<Done>()> open;
    if (onOpenItem_) open = [this, id = id] { return onOpenItem_(id); };
    card(icon, q(title), {}, action("Open " + q(title), IconRole::FolderOpen, std::move(open)));
  }
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* centre = new QWidget;
  auto* middle = new QHBoxLayout(centre);
  middle->addStretch(1);
  middle->addWidget(panel, 100);
  middle->addStretch(1);
  scroll->setWidget(centre);
  return scroll;
}

QWidget* DatabaseStudio::navigation() {
  auto* list = new QListWidget;
  list->setObjectName("navigation");
  list->setFixedWidth(200);
  list->setEnabled(!busy());
  const QColor ink = palette().color(QPalette::WindowText);
  auto heading = [&](const QString& text) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled);
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
  };
  heading("TABLES");
  for (const std::string& name : db_.tables) {
    auto* item = new QListWidgetItem(ui::roleIcon(IconRole::Table, ink), q(name), list);
    item->setData(Qt::UserRole, q("table:" + name));
    if (name == db_.table && !db_.queryMode) item->setSelected(true);
  }
  heading("SAVED VIEWS");
  if (db_.views.empty()) {
    auto* hint = new QListWidgetItem("Save a filtered table\nto return to it later.", list);
    hint->setFlags(Qt::ItemIsEnabled);
  }
  for (size_t i = 0; i < db_.views.size(); ++i) {
    auto* item = new QListWidgetItem(ui::roleIcon(IconRole::Link, ink), q(db_.views[i].title), list);
    item->setData(Qt::UserRole, QString("view:%1").arg(i));
    if (db_.views[i].id == db_.viewId) item->setSelected(true);
  }
  connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QString key = item->data(Qt::UserRole).toString();
    if (key.startsWith("table:")) {
      std::string name = key.mid(6).toStdString();
      run([this, name] { return db_.selectTable(name); });
    } else if (key.startsWith("view:")) {
      size_t index = key.mid(5).toULongLong();
      if (index >= db_.views.size()) return;
      DatabaseWorkspace::View view = db_.views[index];
      run([this, view] { return db_.openView(view); });
    }
  });
  return list;
}

QWidget* DatabaseStudio::selector() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  if (!db_.tables.empty()) {
    std::vector<std::pair<std::string, QString>> choices;
    for (const std::string& name : db_.tables) choices.emplace_back(name, q(name));
    const bool listed = std::find(db_.tables.begin(), db_.tables.end(), db_.table) != db_.tables.end();
    line->addWidget(dropdown("Table", listed ? db_.table : db_.tables.front(), choices, [this](std::string name) {
      run([this, name] { return db_.selectTable(name); });
    }, 190));
  }
  if (!db_.views.empty()) {
    auto* menuButton = new IconButton(IconRole::Link, "Saved views");
    menuButton->setEnabled(!busy());
    auto* menu = new QMenu(menuButton);
    for (const DatabaseWorkspace::View& view : db_.views)
      menu->addAction(q(view.title), this, [this, view] { run([this, view] { return db_.openView(view); }); });
    menuButton->setMenu(menu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    line->addWidget(menuButton);
  }
  line->addStretch(1);
  return row;
}

QWidget* DatabaseStudio::toolbar() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto toggle = [](bool& flag) -> std::function<Task<Done>()> {
    return [&flag] {
      flag = !flag;
      return finished();
    };
  };
  const bool browsing = !db_.queryMode && !db_.table.empty();
  line->addWidget(action("Create table", IconRole::Table, [this] { return createTable(); }));
  line->addWidget(action("Add record", IconRole::Add,
                         db_.editable() ? std::function<Task<Done>()>([this] { return record(std::nullopt); }) : nullptr));
  line->addWidget(new ui::ToolbarDivider);
  line->addWidget(action("Filter records", IconRole::Grid, browsing ? toggle(showFilters_) : nullptr));
  line->addWidget(action("Refresh records", IconRole::Sweep, [this] { return refresh(); }));
  line->addWidget(action("Save a view", IconRole::Link,
                         browsing ? std::function<Task<Done>()>([this] { return saveView(); }) : nullptr));
  line->addWidget(new ui::ToolbarDivider);
  std::function<Task<Done>()> use;
  if (onUseResults_ && !db_.columns().empty() && !db_.lastQuery.empty())
    use = [this] { return onUseResults_(db_.snapshot()); };
  line->addWidget(action("Use results", IconRole::Download, std::move(use)));
  line->addWidget(action("SQL editor", IconRole::Formula, toggle(showSql_)));
  QString title = db_.queryMode ? (db_.resultTitle.empty() ? "Query results" : q(db_.resultTitle))
                                : (db_.table.empty() ? "Your tables" : q(db_.table));
  auto* heading = new QLabel(title);
  heading->setObjectName("toolbarTitle");
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  line->addWidget(heading);
  line->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(row);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedHeight(row->sizeHint().height() + 4);
  return scroll;
}

QWidget* DatabaseStudio::sqlEditor() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel("SQL query"));
  auto* editor = new QPlainTextEdit(q(sqlText_));
  editor->setObjectName("sql");
  editor->setAccessibleName("SQL query");
  QFont mono("monospace");
  mono.setStyleHint(QFont::Monospace);
  editor->setFont(mono);
  const int lineHeight = editor->fontMetrics().lineSpacing();
  editor->setMinimumHeight(lineHeight * 2 + 12);
  editor->setMaximumHeight(lineHeight * 4 + 12);
  connect(editor, &QPlainTextEdit::textChanged, this,
          [this, editor] { sqlText_ = editor->toPlainText().toStdString(); });
  texts->addWidget(editor);
  texts->addWidget(label("Use LIMIT for large results. SQL can change records."));
  line->addLayout(texts, 1);
  line->addWidget(action("Run query", IconRole::Check, [this] { return db_.runSql(sqlText_); }), 0, Qt::AlignTop);
  return row;
}

QWidget* DatabaseStudio::results() {
  auto* area = new ResultsArea([this, life = std::weak_ptr<int>(life_)](int width) {
    if (!life.expired()) resultsResized(width);
  });
  auto* stack = new QVBoxLayout(area);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(gridFits_ ? resultGrid() : recordCards());
  return area;
}

QWidget* DatabaseStudio::resultGrid() {
  const std::vector<ReportColumn> columns = db_.columns();
  const std::vector<DatabaseWorkspace::Row> rows = db_.visibleRows();
  const bool editable = db_.editable();
  auto* panel = new QWidget;
  auto* stack = new QVBoxLayout(panel);
  stack->setContentsMargins(0, 0, 0, 0);
  if (!db_.queryMode && !editable) {
    QLabel* notice = label("This table needs a primary key to safely edit existing records. SQL remains available.");
    notice->setObjectName("notice");
    stack->addWidget(notice);
  }
  auto* grid = new ResultTable(int(rows.size()), int(columns.size()), editable);
  grid->setObjectName("results");
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->verticalHeader()->setDefaultSectionSize(54);
  grid->verticalHeader()->hide();
  grid->setAlternatingRowColors(true);
  grid->setTextElideMode(Qt::ElideRight);
  grid->setWordWrap(false);
  grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QHeaderView* header = grid->horizontalHeader();
  header->setFixedHeight(48);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setHighlightSections(false);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  const bool sortable = !db_.queryMode && !busy();
  header->setSectionsClickable(sortable);
  for (size_t c = 0; c < columns.size(); ++c) {
    QString title = q(columns[c].name);
    if (!db_.queryMode && columns[c].name == db_.sortColumn) title += db_.descending ? " ↓" : " ↑";
    grid->setHorizontalHeaderItem(int(c), new QTableWidgetItem(title));
  }
  if (editable) grid->setHorizontalHeaderItem(int(columns.size()), new QTableWidgetItem(QString()));
  if (sortable) {
    connect(header, &QHeaderView::sectionClicked, this, [this, columns](int section) {
      if (section < 0 || size_t(section) >= columns.size() || busy()) return;
      std::string name = columns[size_t(section)].name;
      run([this, name] { return sortBy(name); });
    });
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns.size() && c < rows[r].size(); ++c) {
      const std::optional<std::string>& cell = rows[r][c];
      auto* item = new QTableWidgetItem(cell ? q(*cell) : QString("—"));
      item->setToolTip(cell ? q(*cell) : QString("Empty (null)"));
      if (!cell) item->setForeground(palette().color(QPalette::PlaceholderText));
      grid->setItem(int(r), int(c), item);
    }
    if (!editable) continue;
    auto* actions = new QWidget;
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(4, 0, 4, 0);
    const QString number = QString::number(r + 1);
    DatabaseWorkspace::Row row = rows[r];
    line->addWidget(action("Edit record " + number, IconRole::Pencil, [this, row] { return record(row); }));
    line->addWidget(action("Remove record " + number, IconRole::Bin, [this, row] { return removeRecord(row); }));
    grid->setCellWidget(int(r), int(columns.size()), actions);
  }
  if (rows.empty()) {
    grid->setMaximumHeight(header->height() + 4);
    stack->addWidget(grid);
    QLabel* none = label("No records yet. Use + to add one, or adjust your filter.");
    none->setAlignment(Qt::AlignCenter);
    stack->addWidget(none, 1);
    return panel;
  }
  stack->addWidget(grid, 1);
  return panel;
}

QWidget* DatabaseStudio::recordCards() {
  const std::vector<ReportColumn> columns = db_.columns();
  const std::vector<DatabaseWorkspace::Row> rows = db_.visibleRows();
  const bool editable = db_.editable();
  auto* list = new QWidget;
  list->setObjectName("cards");
  auto* stack = new QVBoxLayout(list);
  if (rows.empty()) stack->addWidget(label("No records yet. Use + to add one, or adjust your filter."));
  for (size_t r = 0; r < rows.size(); ++r) {
    auto* card = new QFrame;
    card->setFrameShape(QFrame::StyledPanel);
    auto* lines = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(QString("Record %1").arg(db_.page * kPageRows + int64_t(r) + 1));
    title->setObjectName("cardTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title, 1);
    const QString number = QString::number(r + 1);
    DatabaseWorkspace::Row row = rows[r];
    std::function<Task<Done>()> edit, remove;
    if (editable) {
      edit = [this, row] { return record(row); };
      remove = [this, row] { return removeRecord(row); };
    }
    top->addWidget(action("Edit record " + number, IconRole::Pencil, std::move(edit)));
    top->addWidget(action("Remove record " + number, IconRole::Bin, std::move(remove)));
    lines->addLayout(top);
    for (size_t c = 0; c < columns.size(); ++c) {
      auto* entry = new QHBoxLayout;
      auto* name = new QLabel(q(columns[c].name));
      name->setFixedWidth(95);
      entry->addWidget(name, 0, Qt::AlignTop);
      const bool present = c < row.size() && row[c];
      QLabel* value = label(present ? q(*row[c]) : QString("—"));
      value->setTextFormat(Qt::PlainText);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      entry->addWidget(value, 1);
      lines->addLayout(entry);
    }
    stack->addWidget(card);
  }
  stack->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroll;
}

QWidget* DatabaseStudio::filters() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  std::vector<std::pair<std::string, QString>> fields = {{"", "All records"}};
  for (const DatabaseWorkspace::Row& column : db_.tableColumns)
    if (!column.empty() && column.front()) fields.emplace_back(*column.front(), q(*column.front()));
  line->addWidget(dropdown("Field", db_.filterColumn, fields, [this](std::string name) {
    db_.filterColumn = std::move(name);
    scheduleRebuild();
  }));
  std::vector<std::pair<std::string, QString>> conditions;
  for (const auto& [key, text] : kConditions) conditions.emplace_back(key, text);
  line->addWidget(dropdown("Condition", db_.filterCondition, conditions, [this](std::string key) {
    db_.filterCondition = std::move(key);
    scheduleRebuild();
  }));
  auto* value = new QLineEdit(q(filterText_));
  value->setObjectName("filterValue");
  value->setAccessibleName("Value");
  value->setPlaceholderText("Value");
  value->setFixedWidth(180);
  value->setEnabled(!busy() && db_.filterCondition != "empty" && db_.filterCondition != "present");
  connect(value, &QLineEdit::textEdited, this, [this](const QString& text) { filterText_ = text.toStdString(); });
  connect(value, &QLineEdit::returnPressed, this, [this] { run([this] { return applyFilter(); }); });
  line->addWidget(value);
  line->addWidget(action("Apply filter", IconRole::ZoomIn, [this] { return applyFilter(); }));
  line->addStretch(1);
  return row;
}

QWidget* DatabaseStudio::emptyTable() {
  auto* panel = new QWidget;
  auto* column = new QVBoxLayout(panel);
  column->addStretch(1);
  auto* icon = new QLabel;
  icon->setPixmap(ui::roleIcon(IconRole::Table, palette().color(QPalette::WindowText)).pixmap(56, 56));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  const bool hasTables = !db_.tables.empty();
  QLabel* title = new QLabel(hasTables ? "Your query is complete" : "Start with a table");
  title->setFont(serif(22));
  column->addWidget(title, 0, Qt::AlignHCenter);
  QLabel* text = label(hasTables ? "Select a table to browse or edit its records."
                                 : "Contacts, inventory, projects — choose your own fields.\nAn ID is added "
                                   "automatically to keep each record distinct.");
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  column->addWidget(action("Create your first table", IconRole::Table, [this] { return createTable(); }), 0,
                   Qt::AlignHCenter);
  column->addStretch(1);
  return panel;
}

// What is not saved, apart from the outcome of the statement that left it
// so: a checkpoint still owed (retried before the next statement), or a
// stored item changed elsewhere, with the two ways on; and the saved views
// that could not be listed.
QWidget* DatabaseStudio::saveNotices() {
  if (!db_.host || (db_.saveNotice.empty() && !db_.saveConflict && db_.viewNotice.empty())) return nullptr;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  if (db_.saveConflict) {
    auto* line = new QHBoxLayout;
    QLabel* text = label(QString::fromUtf8(kDatabaseSaveConflict));
    text->setObjectName("saveConflict");
    text->setAccessibleDescription("live");
    line->addWidget(text, 1);
    line->addWidget(action("Reload stored database", IconRole::Sweep, [this] { return db_.reloadStored(); }));
    line->addWidget(action("Keep this copy", IconRole::Check, [this] { return db_.keepThisCopy(); }));
    column->addLayout(line);
  } else if (!db_.saveNotice.empty()) {
    QLabel* text = label(q(db_.saveNotice));
    text->setObjectName("saveNotice");
    text->setAccessibleDescription("live");
    column->addWidget(text);
  }
  if (!db_.viewNotice.empty()) {
    QLabel* text = label(q(db_.viewNotice));
    text->setObjectName("viewNotice");
    column->addWidget(text);
  }
  return box;
}

QWidget* DatabaseStudio::footer() {
  auto* row = new QWidget;
  auto* stack = new QVBoxLayout(row);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(divider(QFrame::HLine));
  auto* line = new QHBoxLayout;
  QLabel* status = label(q(db_.status));
  status->setObjectName("status");
  status->setMaximumHeight(status->fontMetrics().lineSpacing() * 2 + 2);
  status->setAccessibleDescription("live");
  line->addWidget(status, 1);
  auto turn = [this](int64_t by) -> std::function<Task<Done>()> {
    return [this, by] {
      db_.page += by;
      return db_.browse();
    };
  };
  line->addWidget(action("Previous page", IconRole::ChevronUp, !db_.queryMode && db_.page >= 1 ? turn(-1) : nullptr));
  QLabel* number = new QLabel(QString::number(db_.page + 1));
  number->setObjectName("page");
  line->addWidget(number);
  line->addWidget(action("Next page", IconRole::ChevronDown, !db_.queryMode && db_.hasNext() ? turn(1) : nullptr));
  stack->addLayout(line);
  return row;
}

// "Refresh records": a shown saved view runs again; otherwise the tables are
// read again and the current one (or the first) is browsed, which also
// leaves the SQL editor's results.
Task<Done> DatabaseStudio::refresh() {
  if (!db_.resultTitle.empty()) {
    auto view = std::find_if(db_.views.begin(), db_.views.end(),
                             [&](const DatabaseWorkspace::View& v) { return v.id == db_.viewId; });
    if (view == db_.views.end()) throw platform::Failure::state("This saved view no longer exists");
    co_await db_.openView(*view);
    co_return;
  }
  co_await db_.loadTables();
  co_return;
}

Task<Done> DatabaseStudio::closeDatabase() {
  std::weak_ptr<int> life = life_;
  QDialog* question = questionDialog("Close database?",
                                     "Your records are saved in the workspace and sync when storage is configured.",
                                     IconRole::Close, "Close database", this);
  int answer = co_await present(question);
  if (answer != QDialog::Accepted || life.expired()) co_return;
  co_await db_.disconnect();
  co_return;
}

// A tap on a header sorts by that column, ascending, or turns the order
// of the sort column round; either way from the first page.
Task<Done> DatabaseStudio::sortBy(std::string column) {
  db_.descending = column == db_.sortColumn ? !db_.descending : false;
  db_.sortColumn = std::move(column);
  db_.page = 0;
  co_await db_.browse();
}

Task<Done> DatabaseStudio::applyFilter() {
  db_.filterValue = filterText_;
  db_.page = 0;
  co_await db_.browse();
}

Task<Done> DatabaseStudio::record(std::optional<DatabaseWorkspace::Row> row) {
  co_await present(new RecordDialog(db_, std::move(row), this));
}

Task<Done> DatabaseStudio::removeRecord(DatabaseWorkspace::Row row) {
  std::weak_ptr<int> life = life_;
  QDialog* question = questionDialog(
      "Remove record?", "This removes the record from the database. Existing document snapshots stay unchanged.",
      IconRole::Bin, "Remove record", this);
  int answer = co_await present(question);
  if (answer != QDialog::Accepted || life.expired()) co_return;
  co_await db_.deleteRow(std::move(row));
}

// The proposed name uses the applied filter value, not the one being typed.
Task<Done> DatabaseStudio::saveView() {
  std::weak_ptr<int> life = life_;
  std::string proposed = db_.filterColumn.empty() ? db_.table : db_.table + " · " + db_.filterValue;
  auto name = std::make_shared<QString>();
  int answer = co_await present(new SaveViewDialog(q(proposed), name, this));
  if (answer != QDialog::Accepted || name->isEmpty() || life.expired()) co_return;
  co_await db_.saveView(name->toStdString());
}

// The dialog creates, selects and browses the table itself; the studio
// follows from the workspace's notices.
Task<Done> DatabaseStudio::createTable() { co_await present(new TableDialog(db_, this)); }

}  // namespace editors
