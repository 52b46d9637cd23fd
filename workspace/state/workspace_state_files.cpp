// Downloads and opening files. The Download menu lists the item's Tavrel
// source and the conversions the document library offers for the active
// subject; `download` writes the source, `downloadAs` a conversion made by
// `convert`. `openFileDocument` turns a chosen Tavrel or Office file into a
// new item. `busy` guards downloadAs and openFileDocument and is cleared on
// every way out; an editor opened for a file is closed unless it was handed
// to the workspace.
#include <QPainter>
#include <QPixmap>

#include <QtCore/QDate>

#include <cstdio>
#include <regex>
#include <set>

#include "document/records/generated/values.h"
#include "document/records/rich_view.h"
#include "document/records/sheet.h"
#include "document/records/slot.h"
#include "document/records/state.h"
#include "editors/grid/grid.h"
#include "editors/pixel/pixel.h"
#include "editors/rich/rich.h"
#include "editors/vector/vector.h"
#include "interface/interface.h"
#include "interface/toolbar.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"
#include "workspace/state/app_assets.h"
#include "platform/future.h"
#include "workspace/state/document_files.h"
#include "workspace/hosting/generated/records.h"
#include "workspace/hosting/hosting.h"
#include "workspace/state/workspace_state.h"

namespace workspace {

using rt::Value;
namespace node = rt::node;
namespace observation = velmar::records::observation;
namespace subject_row = velmar::records::subject_row;

namespace {

// A value that is not text, null included, reads as an empty string, so callers can test for a
// missing name or title with one comparison.
std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// A format as the menu's entry value, and back.
QVariant variantOf(const ExportFormat& f) {
  // The order of these five strings is the contract with formatOf, which reads them back by
  // position; a field added here must be added there at the same place.
  return QStringList{qs(f.id), qs(f.label), qs(f.extension), qs(f.kind), qs(f.scope)};
}
// The inverse of variantOf. The list is padded to five strings first, so an entry value with too
// few parts gives a format with empty fields and the indexing below stays in range.
ExportFormat formatOf(const QVariant& v) {
  QStringList s = v.toStringList();
  while (s.size() < 5) s << QString();
  return {s[0].toStdString(), s[1].toStdString(), s[2].toStdString(), s[3].toStdString(), s[4].toStdString()};
}

// An icon of a short word in a rounded frame, for the formats the program's
// icon roles do not draw.
QIcon wordIcon(const QString& word, const QColor& ink) {
  QPixmap picture(48, 48);
  // A new pixmap's pixels are undefined until filled; the transparent fill leaves only the frame
  // and the word visible.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 3));
  p.drawRoundedRect(QRectF(7, 4, 34, 40), 5, 5);
  QFont font = p.font();
  // Three letters need the smaller size to fit the 34 pixel frame: "PDF" is drawn at 12 pixels,
  // the single sign "≡" at 16.
  font.setPixelSize(word.size() > 2 ? 12 : 16);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(7, 4, 34, 40), Qt::AlignCenter, word);
  return QIcon(picture);
}

// The choice goes by file extension and not by format id, so formats sharing an extension share a
// picture. An extension not named here gets the "≡" sign.
QIcon formatIcon(const std::string& extension, const QColor& ink) {
  if (extension == "tvrl") return ui::roleIcon(ui::IconRole::Document, ink);
  if (extension == "pdf") return wordIcon("PDF", ink);
  if (extension == "csv" || extension == "xlsx") return ui::roleIcon(ui::IconRole::Table, ink);
  if (extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "svg")
    return ui::roleIcon(ui::IconRole::Drawing, ink);
  return wordIcon("≡", ink);
}

// The resource names of the figures of a document view, depth first, each
// once in order of first appearance.
std::vector<std::string> figurePictures(const Value& view) {
  namespace rich = velmar::rich;
  // `names` keeps the order and `seen` refuses repeats; the set alone would return the names
  // sorted.
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::vector<Value> stack;
  // Pushes the children last to first, so that the first one is popped first. With blocks A and B
  // the stack holds B, A; A comes off, its own children go above B, and so they are visited before
  // B. A value that is not a list adds nothing.
  auto pushChildren = [&stack](const Value& blocks) {
    if (!blocks.is_list()) return;
    const rt::ValueList& items = blocks.items();
    for (size_t i = items.size(); i > 0; --i) stack.push_back(items[i - 1]);
  };
  if (view.is_list() && view.items().size() > rich::views::document::kBlocks) pushChildren(view.items()[rich::views::document::kBlocks]);
  while (!stack.empty()) {
    // The block is moved out into a local because `blockSlots` refers into it while pushChildren
    // grows the stack, and growth may move the stack's elements.
    Value block = std::move(stack.back());
    stack.pop_back();
    if (!block.is_list()) continue;
    const rt::ValueList& blockSlots = block.items();
    // The size test comes first, so a block too short to have a figure slot is passed over without
    // reading it.
    if (blockSlots.size() > rich::views::block::kFigure && textOf(blockSlots[rich::views::block::kKind]) == "figure") {
      const Value& figure = blockSlots[rich::views::block::kFigure];
      std::string name = figure.is_list() && !figure.items().empty() ? textOf(figure.items()[rich::views::figure::kKey]) : std::string();
      // Two figures showing the same picture give one name here, so convert asks the editor for
      // that resource once. A figure without a key is left out.
      if (!name.empty() && seen.insert(name).second) names.push_back(name);
    }
    // Children are followed whatever the block's kind, so figures nested inside other blocks are
    // found too.
    if (blockSlots.size() > rich::views::block::kChildren) pushChildren(blockSlots[rich::views::block::kChildren]);
  }
  return names;
}

// The PDF of a document view with its pictures by resource name. The PDF
// writer of the rich documents joins the program later.
platform::Task<std::string> renderPdf(const Value& view, std::map<std::string, std::string> pictures) {
  std::map<std::string, QByteArray> bytes;
  // The length is passed explicitly because picture data may contain zero bytes, at which a plain
  // C string would end.
  for (auto& [name, content] : pictures) bytes[name] = QByteArray(content.data(), qsizetype(content.size()));
  // Mapped on this thread: a continuation without a context would run on
  // the pool thread that writes the PDF.
  return platform::fromFuture(editors::documentPdf(view, std::move(bytes), assetPath))
      .andThen<std::string>([](const QByteArray& out) { return platform::Task<std::string>::resolved(out.toStdString()); });
}

// The text of key `key` of a map node, looking through tags around it.
std::string nodeText(const Value& map, std::string_view key) {
  Value subject = map;
  // At most eight tags are taken off, which bounds the loop. Under nine nested tags the subject is
  // still Tagged afterwards, fails the Map test and gives an empty string.
  for (int depth = 0; depth < 8 && node::is(subject, node::NodeKind::Tagged); ++depth) subject = node::tag_content(subject);
  if (!node::is(subject, node::NodeKind::Map)) return {};
  Value found = node::map_get(subject, key);
  return node::is(found, node::NodeKind::Text) ? textOf(node::payload(found)) : std::string();
}

// The identity a database item's source carries in its database subject.
std::string databaseIdentity(const std::string& source, const std::string& subject) {
  // Parses the whole source and looks up the subject by its id in the root map. If no identity
  // text is found the result is empty, which acceptedDatabaseIdentity refuses.
  return nodeText(node::map_get(rootOf(text::parse(source)), subject), "identity");
}

// Workspace item ids are "item-" and 16 hex digits; 32 digits are taken too.
bool acceptedDatabaseIdentity(const std::string& id) {
  static const std::regex form("item-([0-9a-f]{16}|[0-9a-f]{32})");
  // The whole string has to match, so an empty id, 20 digits, upper-case digits or text after the
  // digits are all refused. The pattern is static so that it is compiled once.
  return std::regex_match(id, form);
}

std::string today() {
  QDate d = QDate::currentDate();
  char text[16];
  // The remainder keeps the year to four digits, so the result is ten characters, as in
  // 2031-04-09, and fits the buffer with its terminator. The date is the local one.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year() % 10000, d.month(), d.day());
  return text;
}

}  // namespace

// Made on first use, then the same object is returned for every later pick or save.
DocumentFiles& WorkspaceState::documentFiles() {
  if (!files) files = createDocumentFiles(this);
  return *files;
}

namespace {

// The Download button's picture: a download arrow and a small drop-down
// arrow, in the button's text colour.
QIcon downloadPicture(const QColor& ink) {
  return ui::menuPicture(ui::IconRole::Download, ui::IconRole::ChevronDown, ink);
}

// The Download menu redraws its picture when the theme changes.
class DownloadMenu : public ui::ToolbarMenu {
 public:
  using ui::ToolbarMenu::ToolbarMenu;

 protected:
  // The arrow is drawn in a given ink, so a palette change needs a new picture. The base class
  // handles the event first; the size must match the one downloadMenu sets at the start.
  void changeEvent(QEvent* event) override {
    ui::ToolbarMenu::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
      setContent(downloadPicture(palette().color(QPalette::ButtonText)), QSize(36, 20));
  }
};

}  // namespace

// The Tavrel source is the first entry even when no document is open or the editor returns no
// list. Rows whose production is "source" are skipped because that first entry already covers
// them, and rows too short to hold a production are skipped before it is read.
std::vector<ExportFormat> WorkspaceState::downloadFormats() const {
  std::vector<ExportFormat> formats{ExportFormat::tavrel()};
  EditorPtr editor = session();
  if (!editor) return formats;
  const Value rows = editor->exportFormats(activeSubject_);
  if (!rows.is_list()) return formats;
  for (const Value& row : rows.items())
    if (row.is_list() && row.items().size() > velmar::rec::export_format::kProduction &&
        textOf(velmar::rec::export_format::production(row)) != "source")
      formats.push_back(ExportFormat::from(row));
  return formats;
}

ui::ToolbarMenu* WorkspaceState::downloadMenu(QWidget* parent) {
  // Both callbacks hold this guarded pointer rather than `this`, since the menu belongs to
  // `parent` and may still be there when the workspace is gone. They then do nothing, or offer no
  // entries.
  QPointer<WorkspaceState> self(this);
  auto* menu = new DownloadMenu(
      "Download", false,
      [self](const QVariant& value) {
        if (self) self->chooseDownload(formatOf(value));
      },
      [self]() {
        std::vector<ui::ToolbarMenuEntry> entries;
        if (!self) return entries;
        const QColor ink = self->palette().color(QPalette::Highlight).darker(130);
        // The formats are asked for inside the callback, so each time it runs the entries follow
        // the subject active at that moment.
        const std::vector<ExportFormat> formats = self->downloadFormats();
        for (size_t i = 0; i < formats.size(); ++i) {
          const ExportFormat& f = formats[i];
          ui::ToolbarMenuEntry entry{variantOf(f), qs(f.label + " (." + f.extension + ")"), formatIcon(f.extension, ink)};
          // Only the second entry gets a divider, which sets the source apart from the
          // conversions; a menu with the source alone has none.
          entry.dividerBefore = i == 1;
          if (f.kind == "source") entry.trailing = ui::roleIcon(ui::IconRole::Pencil, QColor::fromRgba(0xFF789080));
          entries.push_back(std::move(entry));
        }
        return entries;
      },
      parent);
  menu->setContent(downloadPicture(palette().color(QPalette::ButtonText)), QSize(36, 20));
  menu->setToolTip("Download");
  return menu;
}

// The source goes through the command bar's own "download" command and so obeys the same enabled
// test as its button. Conversions bypass the bar, which is why downloadAs checks the editor and
// `busy` itself.
void WorkspaceState::chooseDownload(const ExportFormat& format) {
  if (format.kind == "source") {
    runWorkspaceCommand("download");
    return;
  }
  // The lambda copies `format`, because the reference belongs to the caller and the task can
  // outlast the call.
  attempt([this, format] { return downloadAs(format); });
}

platform::Task<platform::Done> WorkspaceState::download() {
  EditorPtr editor = session();
  if (!editor || documentBlocked() || busy) co_return;
  // Input still held by the shown editor must reach the document before it is serialized, or the
  // file would lack the last keystrokes.
  co_await platform::guarded(life_, flushEditors());
  // Serialized before the save dialog opens, so the file holds the document as it was when the
  // download began, not as it is when a destination is picked.
  Value source = co_await platform::guarded(life_, editor->serialize());
  const std::string title = itemTitle(activeItem_, "document");
  const ExportFormat tavrel = ExportFormat::tavrel();
  std::shared_ptr<DocumentDestination> destination =
      co_await platform::guarded(life_, documentFiles().chooseSave(documentFilename(title), tavrel));
  // No destination means the dialog was cancelled; the download ends without a message.
  if (!destination) co_return;
  co_await platform::guarded(life_, destination->write(textOf(source)));
  message("Download started");
}

platform::Task<platform::Done> WorkspaceState::downloadAs(ExportFormat format) {
  EditorPtr editor = session();
  if (!editor || busy) co_return;
  // The subject and title are copied before the first await, since the user may select something
  // else while this coroutine is suspended.
  const std::string subject = activeSubject_;
  std::string title = itemTitle(activeItem_, "document");
  Value arguments = Value::list();
  // A sheet conversion takes the sheet from the grid on screen: its key becomes the argument and
  // its title joins the file name, so "Budget" with sheet "May" becomes "Budget - May". Without a
  // grid or a complete sheet record the download ends quietly.
  if (format.scope == "sheet") {
    auto* grid = view_ ? dynamic_cast<editors::SpreadsheetGrid*>(view_->shownEditor()) : nullptr;
    Value sheet = grid ? grid->sheet() : Value();
    namespace grid_sheet = velmar::records::grid_sheet;
    if (!sheet.is_list() || sheet.items().size() <= grid_sheet::kTitle) co_return;
    arguments = Value::list({grid_sheet::key(sheet)});
    title += " - " + textOf(grid_sheet::title(sheet));
  }
  co_await platform::guarded(life_, flushEditors());
  // The source itself is not used here; a document that cannot be serialized ends the download at
  // this point, before the workspace is marked busy.
  co_await platform::guarded(life_, editor->serialize());
  if (!shown()) co_return;
  busy = true;
  rebuild();
  BusyScope clear{this, life_};
  // Conversion comes before the file dialog, so a failing conversion never asks the user for a
  // destination.
  ExportedFile file = co_await platform::guarded(life_, convert(editor, subject, format, arguments));
  std::shared_ptr<DocumentDestination> destination =
      co_await platform::guarded(life_, documentFiles().chooseSave(documentFilename(title, format.extension), format));
  if (!destination) co_return;
  // Only the bytes are moved out of `file`; its notes are still needed below.
  std::string saved = co_await platform::guarded(life_, destination->write(std::move(file.bytes)));
  message(saved);
  if (!file.notes.empty() && shown())
    co_await platform::guarded(life_, showNotes(format.label + " download notes",
                                      "The file was saved. " + format.label + " could not carry everything exactly:",
                                      file.notes));
}

// Routes by kind first, then by id: text and package formats go to the editor's exporter, PDF is
// built from the document view, and pictures come from the studio on screen. The parameters are
// taken by value because a coroutine uses them after its caller's own variables may be gone.
platform::Task<ExportedFile> WorkspaceState::convert(EditorPtr editor, std::string subject, ExportFormat format,
                                            Value arguments) {
  if (format.kind == "text" || format.kind == "package") {
    Value result = co_await platform::guarded(
        life_, editor->exportSubject(Value::text(subject), Value::text(format.id), arguments));
    co_return exportedFile(result, format);
  }
  if (format.id == "pdf") {
    Value view = editor->document(subject);
    std::map<std::string, std::string> pictures;
    for (const std::string& name : figurePictures(view)) {
      Value bytes = co_await platform::guarded(life_, editor->resource(Value::text(subject), Value::text(name), subject + "/" + name));
      // The view borrows from `bytes`, which ends with this pass of the loop, so the content is
      // copied into the map.
      pictures[name] = std::string(bytes.bytes_view());
    }
    std::string pdf = co_await platform::guarded(life_, renderPdf(view, std::move(pictures)));
    // The notes are left empty, as for the pictures below, so downloadAs opens no notes dialog.
    co_return ExportedFile{std::move(pdf), {}};
  }
  const bool drawing = format.id == "svg" || format.id == "png" || format.id == "jpeg";
  // Only PNG of pixel art comes from the pixel studio. An SVG of the same subject falls through to
  // the vector studio check and fails there unless that studio shows it.
  if (drawing && format.id == "png" && isPixelArt(editor, subject)) {
    auto* pixels = view_ ? dynamic_cast<editors::PixelStudio*>(view_->shownEditor()) : nullptr;
    // The studio on screen may belong to another subject after the awaits in downloadAs; comparing
    // ids keeps the wrong picture from being saved under this title.
    if (!pixels || pixels->subjectId() != subject) throw platform::Failure::state("The pixel studio is not ready.");
    QByteArray png = co_await platform::guarded(life_, pixels->png());
    co_return ExportedFile{png.toStdString(), {}};
  }
  auto* studio = view_ ? dynamic_cast<editors::VectorStudio*>(view_->shownEditor()) : nullptr;
  std::optional<editors::vector::GraphicFormat> graphic = editors::vector::graphicFormat(format.id);
  // Formats that no branch above handled end here as well. The null test on `studio` has to stand
  // before the read of its subject.
  if (!drawing || !graphic || !studio || studio->subjectId() != subject)
    throw platform::Failure(platform::Failure::Kind::Other, format.label + " download is not available here");
  const QByteArray rendered = co_await platform::guarded(life_, platform::fromFuture(studio->renderGraphic(*graphic)));
  co_return ExportedFile{rendered.toStdString(), {}};
}

platform::Task<platform::Done> WorkspaceState::openFileDocument() {
  if (!store || busy) co_return;
  busy = true;
  rebuild();
  BusyScope clear{this, life_};
  EditorPtr opened;
  bool handedOver = false;
  // Holds pointers because `opened` is still null when the guard is made; the destructor reads
  // both variables at the moment of leaving. It is declared after them and so destroyed before
  // them.
  struct CloseUnlessHandedOver {
    EditorPtr* editor;
    bool* handedOver;
    ~CloseUnlessHandedOver() {
      if (*editor && !*handedOver) (*editor)->close();
    }
  } closeOpened{&opened, &handedOver};

  std::string name;
  try {
    std::optional<PickedDocument> picked = co_await platform::guarded(life_, documentFiles().pickDocument());
    // Cancelling the picker is not an error and leaves no message.
    if (!picked || !shown()) co_return;
    name = picked->name;
    co_await platform::guarded(life_, flushEditors());
    Value source = Value::text(picked->text);
    std::vector<std::string> notes;
    if (std::optional<std::string> importer = importFormatOf(name)) {
      // `picked` is moved from here, so its name and text were taken above.
      Value parts = co_await platform::guarded(life_, unpackPicked(std::move(*picked)));
      Value imported = co_await platform::guarded(
          life_, LiveEditor::importSource(Value::text(*importer), parts, Value::text(today()), Value::text(name)));
      source = rec::imported_source::source(imported);
      for (const Value& note : rt::r_list(rec::imported_source::notices(imported)).items()) notes.push_back(textOf(note));
    }
    // The second argument is null where refreshOne passes a stored revision: this source has no
    // record in the workspace yet.
    opened = co_await platform::guarded(life_, LiveEditor::open(source, Value()));
    Value primary = primarySubject(observation::subjects(opened->observation()));
    if (primary.is_null()) throw platform::Failure::state("This file contains no Tavrel subjects.");
    std::string id = randomIdentity("item-");
    if (textOf(subject_row::kind(primary)) == "database") {
      // A database keeps the identity written in its source instead of a random id. Opening the
      // same file twice therefore gives the same id, and the lookup below can refuse the second
      // one.
      id = databaseIdentity(textOf(source), textOf(subject_row::id(primary)));
      if (!acceptedDatabaseIdentity(id)) throw platform::Failure::state("Invalid database identity");
      std::optional<storage::StoredItem> stored = co_await platform::guarded(life_, readItem(id));
      if (stored) throw platform::Failure::state("This database is already in the workspace. Open its existing item.");
    }
    // Saved before it is listed, so a failed save leaves no row in the tree and the guard closes
    // the editor.
    co_await platform::guarded(life_, opened->save(writerFor(id)));
    if (!shown()) co_return;
    documents.putEditor(id, opened);
    documents.list(id, primary);
    // Set before `select` is awaited: the workspace now holds the editor, and a failing selection
    // must not close it.
    handedOver = true;
    co_await platform::guarded(life_, select(id));
    message("Opened " + name + ".");
    if (!notes.empty() && shown())
      co_await platform::guarded(life_, showNotes("Import notes", name + " was opened. Some of it could not be carried exactly:",
                                        std::move(notes)));
  } catch (const std::exception& e) {
    // Failures from any step above arrive here, the ones thrown in this method included, so each
    // is reported in the message line and not passed to the caller.
    message("Could not open file: " + platform::Failure::of(e).displayText());
  }
}

}  // namespace workspace
