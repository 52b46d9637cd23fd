/*
 * Turns rows and results of the document library into plain structs the workspace can hold. Fields
 * that must be text go through textOf, which fails on any other value, so a malformed row stops
 * here instead of giving an empty field.
 */
#include "workspace/state/document_export.h"

#include "document/records/generated/values.h"
#include "storage/package/package_parts.h"
#include "value/runtime.h"
#include "platform/failure.h"

namespace workspace {

using rt::Value;

namespace {

namespace export_format = velmar::rec::export_format;
namespace export_result = velmar::rec::export_result;

std::string textOf(const Value& slot) {
  if (!slot.is_text()) rt::fail("expected text");
  return std::string(slot.text_view());
}

}  // namespace

ExportFormat ExportFormat::from(const Value& row) {
  textOf(export_format::media(row));
  // Filled by position, so the order must stay that of the struct's fields; the row's production
  // becomes kind.
  return {textOf(export_format::id(row)), textOf(export_format::label(row)), textOf(export_format::extension(row)),
          textOf(export_format::production(row)), textOf(export_format::scope(row))};
}

ExportFormat ExportFormat::tavrel() { return {"tvrl", "Tavrel", "tvrl", "source", "subject"}; }

ExportedFile exportedFile(const Value& result, const ExportFormat& format) {
  ExportedFile file;
  // A notice that is not text still adds an empty note, so the count of notes equals that of
  // notices.
  for (const Value& note : rt::r_list(export_result::notices(result)).items())
    file.notes.emplace_back(note.is_text() ? note.text_view() : std::string_view());
  std::string kind = textOf(export_result::form(result));
  if (kind == "text") {
    // The mark goes in before the content is appended: a CSV of "a" gives 4 bytes.
    if (format.id == "csv") file.bytes = "\xEF\xBB\xBF";
    file.bytes += textOf(export_result::content(result));
  } else if (kind == "package") {
    file.bytes = storage::packageParts(export_result::content(result));
  } else {
    throw platform::Failure::state("Unknown export result " + kind);
  }
  return file;
}

}  // namespace workspace
