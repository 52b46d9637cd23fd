/*
 * Reads export formats and results out of untyped value lists, where a required text slot holding
 * anything else fails the call.
 */
#include "workspace/document_export.h"

#include "storage/package/package_parts.h"
#include "value/runtime.h"
#include "platform/failure.h"

namespace workspace {

using rt::Value;

namespace {

std::string textAt(const Value& row, size_t i) {
  const Value& slot = rt::item_at(row, i);
  if (!slot.is_text()) rt::fail("expected text");
  return std::string(slot.text_view());
}

}  // namespace

ExportFormat ExportFormat::from(const Value& row) {
  // Slot 3 must be text too, but its value is dropped; the fields come from slots 0, 1, 2, 4 and
  // 5.
  textAt(row, 3);
  return {textAt(row, 0), textAt(row, 1), textAt(row, 2), textAt(row, 4), textAt(row, 5)};
}

ExportFormat ExportFormat::tavrel() { return {"tvrl", "Tavrel", "tvrl", "source", "subject"}; }

ExportedFile exportedFile(const Value& result, const ExportFormat& format) {
  ExportedFile file;
  // A note that is not text becomes an empty string, so the notes keep their count and order.
  for (const Value& note : rt::r_list(rt::item_at(result, 2)).items())
    file.notes.emplace_back(note.is_text() ? note.text_view() : std::string_view());
  std::string kind = textAt(result, 0);
  if (kind == "text") {
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
    if (format.id == "csv") file.bytes = "\xEF\xBB\xBF";
    file.bytes += textAt(result, 1);
  } else if (kind == "package") {
    file.bytes = storage::packageParts(rt::item_at(result, 1));
  } else {
    throw platform::Failure::state("Unknown export result " + kind);
  }
  return file;
}

}  // namespace workspace
