// The workspace's file access: choosing a file to open and a place to save a
// download (DocumentFiles, with NativeDocumentFiles over QFileDialog), the
// safe write of a download (NativeDestination), the recognition of Office
// files by their extension, and the file name a title suggests.
//
// A download never leaves a partial file at its target: the bytes go to the
// file "download" in a new temporary directory beside the target, flushed
// as the item store flushes its records, and are renamed over the target;
// the temporary directory is removed whatever happens.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "value/value.h"
#include "platform/task.h"
#include "workspace/state/document_export.h"

class QWidget;

namespace workspace {

// One chosen file: an Office package keeps its bytes, or the path it is
// read from when it is unpacked, and an empty text; a Tavrel document its
// UTF-8 text and neither.
struct PickedDocument {
  std::string name;
  std::string text;
  std::optional<std::string> bytes;
  std::optional<std::string> path;
};

class DocumentDestination {
 public:
  virtual ~DocumentDestination() = default;
  // Stores the bytes at the target; the status text for the message line.
  virtual platform::Task<std::string> write(std::string bytes) = 0;
};

class DocumentFiles {
 public:
  virtual ~DocumentFiles() = default;
  // Nothing when the user cancels.
  virtual platform::Task<std::optional<PickedDocument>> pickDocument() = 0;
  // Null when the user cancels.
  virtual platform::Task<std::shared_ptr<DocumentDestination>> chooseSave(std::string suggestedName, ExportFormat format) = 0;
};

class NativeDestination : public DocumentDestination {
 public:
  explicit NativeDestination(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // "File saved: " and the path; a failure leaves the target as it was.
  platform::Task<std::string> write(std::string bytes) override;

 private:
  std::string path_;
};

class NativeDocumentFiles : public DocumentFiles {
 public:
  explicit NativeDocumentFiles(QWidget* parent) : parent_(parent) {}
  platform::Task<std::optional<PickedDocument>> pickDocument() override;
  platform::Task<std::shared_ptr<DocumentDestination>> chooseSave(std::string suggestedName, ExportFormat format) override;

 private:
  QWidget* parent_;
};

std::unique_ptr<DocumentFiles> createDocumentFiles(QWidget* parent);

// The document library's import rows [importer, label, extension, media
// type], asked anew on each call.
rt::Value importFormatRows();
// "tvrl", then the extension of every import row.
std::vector<std::string> openableExtensions();
// The importer the name's ending calls for (case aside), or nothing for a
// Tavrel document.
std::optional<std::string> importFormatOf(const std::string& name);
// The picked file: a package keeps its bytes; any other file is decoded as
// strict UTF-8 (malformed bytes raise storage::FormatError).
PickedDocument pickedFrom(std::string name, std::string bytes);
// The parts of a picked package, unpacked on a pool thread from its path or
// its bytes; a refusal is the unpacker's FormatError.
platform::Task<rt::Value> unpackPicked(PickedDocument picked);

// A file name for a title: the characters a file name cannot hold become
// "_", the ends are trimmed, an empty title becomes "document".
std::string documentFilename(const std::string& title, const std::string& extension = "tvrl");

}  // namespace workspace
