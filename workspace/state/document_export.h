// Downloads as the workspace sees them: one entry of the Download menu
// (ExportFormat), the file a conversion gives (ExportedFile), and the
// turning of the document library's export result into file bytes. Text
// results are written as UTF-8, with a byte order mark for CSV only;
// package results are zipped by storage's packageParts.
#pragma once

#include <string>
#include <vector>

#include "value/value.h"

namespace workspace {

struct ExportFormat {
  std::string id;         // "tvrl", "docx", "pdf", "md", "xlsx", "csv", "svg", "png", "jpeg"
  std::string label;      // "Tavrel", "Word", ...
  std::string extension;  // without the dot; "jpg" for "jpeg"
  std::string kind;       // "source", "text", "package" or "render"
  std::string scope;      // "subject" or "sheet"

  // From a download-format row [id, label, extension, media type,
  // production, scope]; the media type must be a text but is not kept.
  static ExportFormat from(const rt::Value& row);
  // The workspace's own entry for the item's Tavrel source.
  static ExportFormat tavrel();
};

struct ExportedFile {
  std::string bytes;
  std::vector<std::string> notes;
};

// The file of an export result [kind, content, notices]; fails with the
// state failure "Unknown export result " + kind for a kind other than
// "text" or "package".
ExportedFile exportedFile(const rt::Value& result, const ExportFormat& format);

}  // namespace workspace
