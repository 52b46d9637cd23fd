/*
 * Lets the user pick a document or a save target, writes downloads and unpacks packages. The
 * dialogs do not block: a coroutine waits for the task that the dialog's finished signal resolves,
 * then goes on with the path. A picked name is matched against the library's import rows; a match
 * travels on as a path for unpackPicked, and anything else is read at once and checked as UTF-8.
 * Writes go through a temporary directory and a rename, and their failures come back inside the
 * task.
 */
#include "workspace/state/document_files.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "document/records/generated/values.h"
#include "document/velmar.h"
#include "storage/package/package_parts.h"
#include "storage/storage.h"
#include "value/runtime.h"
#include "platform/future.h"
#include "platform/handover.h"
#include "platform/failure.h"

namespace workspace {

using rt::Value;
namespace fs = std::filesystem;
namespace format_row = velmar::rec::import_format;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A value that is not text gives an empty string here; it does not fail.
std::string textOf(const Value& v) { return v.is_text() ? std::string(v.text_view()) : std::string(); }

[[noreturn]] void failSaving(const std::string& path, int error) {
  throw platform::Failure(platform::Failure::Kind::Other, "Could not save " + path + ": " + std::strerror(error));
}

// Removes the temporary file and directory of one write on every way out.
struct TemporaryDirectory {
  // Stays empty until mkdtemp has succeeded, so a failed creation removes nothing.
  std::string directory;
  // After a successful rename the unlink finds no file, which does no harm, and rmdir takes the
  // empty directory.
  ~TemporaryDirectory() {
    if (directory.empty()) return;
    ::unlink((directory + "/download").c_str());
    ::rmdir(directory.c_str());
  }
};

void writeBeside(const std::string& target, const std::string& bytes) {
  // A rename cannot cross file systems, so the temporary directory stands in the target's own
  // folder: "/d/x.tvrl" is first written below "/d/.velmar-download-XXXXXX". chooseSave hands over
  // an absolute path, so the parent is not empty.
  const std::string parent = fs::path(target).parent_path().string();
  std::string pattern = parent + "/.velmar-download-XXXXXX";
  TemporaryDirectory temporary;
  // mkdtemp replaces the X characters in the string itself, so pattern holds the real name only
  // after this call.
  if (!::mkdtemp(pattern.data())) failSaving(target, errno);
  temporary.directory = pattern;
  const std::string file = temporary.directory + "/download";
  // The bytes are flushed before the rename; in the other order a crash could leave the target's
  // name on unwritten data.
  storage::writeFileFlushed(file, bytes);
  if (::rename(file.c_str(), target.c_str()) != 0) failSaving(target, errno);
  // The rename is an entry in the parent directory, which needs a flush of its own to last through
  // a crash.
  storage::flushDirectoryAt(parent);
}

// "Label (*.a *.b)".
QString filterOf(const std::string& label, const std::vector<std::string>& extensions) {
  QStringList patterns;
  for (const std::string& e : extensions) patterns << "*." + qs(e);
  return qs(label) + " (" + patterns.join(' ') + ")";
}

// The open dialog's groups: all documents, Tavrel, then one per importer
// labelled by its first row.
QStringList openFilters() {
  QStringList filters{filterOf("Documents", openableExtensions()), filterOf("Tavrel document", {"tvrl"})};
  // A list searched in order, not a map, so the groups keep the order in which the importers first
  // appear.
  std::vector<std::pair<std::string, std::pair<std::string, std::vector<std::string>>>> groups;
  Value rows = importFormatRows();
  for (const Value& row : rows.items()) {
    std::string importer = textOf(format_row::importer(row));
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == importer; });
    if (it == groups.end()) it = groups.insert(groups.end(), {importer, {textOf(format_row::label(row)), {}}});
    it->second.second.push_back(textOf(format_row::extension(row)));
  }
  for (const auto& [importer, group] : groups) filters << filterOf(group.first, group.second);
  return filters;
}

// Ends with the dialog: the chosen path, or nothing.
platform::Task<std::optional<QString>> chosenPath(QFileDialog* dialog) {
  platform::Promise<std::optional<QString>> chosen;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The signal comes for accepting and cancelling alike, so the waiting coroutine is resumed
  // either way.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) mutable {
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) return chosen.resolve(std::nullopt);
    chosen.resolve(files.first());
  });
  dialog->open();
  return chosen.future();
}

}  // namespace

platform::Task<std::string> NativeDestination::write(std::string bytes) {
  try {
    writeBeside(path_, bytes);
  } catch (const std::exception& e) {
    return platform::Task<std::string>::failed(platform::Failure::of(e));
  }
  return platform::Task<std::string>::resolved("File saved: " + path_);
}

platform::Task<std::optional<PickedDocument>> NativeDocumentFiles::pickDocument() {
  auto* dialog = new QFileDialog(parent_, "Open file");
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(openFilters());
  // The dialog deletes itself on closing, so it must not be touched after this wait.
  std::optional<QString> path = co_await chosenPath(dialog);
  if (!path) co_return std::nullopt;
  std::string name = QFileInfo(*path).fileName().toStdString();
  // A package is read by the unpacker, never whole.
  if (importFormatOf(name)) co_return PickedDocument{std::move(name), "", std::nullopt, path->toStdString()};
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) throw platform::Failure(platform::Failure::Kind::Other, "Could not read " + path->toStdString());
  QByteArray data = file.readAll();
  co_return pickedFrom(std::move(name), data.toStdString());
}

platform::Task<std::shared_ptr<DocumentDestination>> NativeDocumentFiles::chooseSave(std::string suggestedName,
                                                                            ExportFormat format) {
  auto* dialog = new QFileDialog(parent_, "Save download");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setNameFilter(filterOf(format.label, {format.extension}));
  dialog->setDefaultSuffix(qs(format.extension));
  dialog->selectFile(qs(suggestedName));
  std::optional<QString> path = co_await chosenPath(dialog);
  if (!path) co_return nullptr;
  // Made absolute now, so a later change of working directory cannot move the target.
  co_return std::make_shared<NativeDestination>(QFileInfo(*path).absoluteFilePath().toStdString());
}

std::unique_ptr<DocumentFiles> createDocumentFiles(QWidget* parent) {
  return std::make_unique<NativeDocumentFiles>(parent);
}

Value importFormatRows() {
  return velmar::f_velmar(Value::list({Value::text("import-formats"), Value(), Value::list()}));
}

std::vector<std::string> openableExtensions() {
  std::vector<std::string> extensions{"tvrl"};
  Value rows = importFormatRows();
  for (const Value& row : rows.items()) extensions.push_back(textOf(format_row::extension(row)));
  return extensions;
}

std::optional<std::string> importFormatOf(const std::string& name) {
  // Only the name is lowered, so the rows' extensions have to be in lower case to match. With the
  // dot in the comparison, "Report.DOCX" matches "docx" but "mydocx" does not. The first matching
  // row decides.
  const QString lower = qs(name).toLower();
  Value rows = importFormatRows();
  for (const Value& row : rows.items())
    if (lower.endsWith("." + qs(textOf(format_row::extension(row))))) return textOf(format_row::importer(row));
  return std::nullopt;
}

PickedDocument pickedFrom(std::string name, std::string bytes) {
  if (importFormatOf(name)) return {std::move(name), "", std::move(bytes), std::nullopt};
  if (!rt::utf8_valid(bytes)) throw storage::FormatError("This file is not valid UTF-8 text.");
  return {std::move(name), std::move(bytes), std::nullopt, std::nullopt};
}

platform::Task<Value> unpackPicked(PickedDocument picked) {
  // QPromise can only be moved; the shared pointer lets the pooled job and the finishing step hold
  // the same one.
  auto promise = std::make_shared<QPromise<Value>>();
  QFuture<Value> future = promise->future();
  promise->start();
  // The owner is taken while the capture is built, thus on the calling thread and not on the
  // pool's.
  platform::startPooled([promise, owner = platform::LoopHandle::current(), picked = std::move(picked)]() mutable {
    try {
      // A path wins over bytes; with neither, an empty string goes to the unpacker.
      promise->addResult(picked.path ? storage::unpackPartsFromFile(*picked.path)
                                     : storage::unpackParts(picked.bytes ? *picked.bytes : std::string()));
    } catch (const std::exception&) {
      // The exception is carried in the promise to whoever waits on the task, since it cannot
      // cross threads by itself.
      promise->setException(std::current_exception());
    }
    platform::finishAcross(promise, owner);
  });
  return platform::fromFuture(std::move(future));
}

std::string documentFilename(const std::string& title, const std::string& extension) {
  QString name = qs(title);
  // Each forbidden character is replaced one for one and before the trim: "a/b: c" gives "a_b_
  // c.tvrl", and a leading tab becomes "_" and stays. A title of "///" gives "___", so "document"
  // is used only for blank titles.
  for (QChar& c : name)
    if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c)) c = '_';
  name = name.trimmed();
  if (name.isEmpty()) name = "document";
  return (name + "." + qs(extension)).toStdString();
}

}  // namespace workspace
