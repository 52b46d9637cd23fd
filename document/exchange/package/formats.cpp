// The exchange's format tables and the export dispatch. The rows are built
// anew on every call, since callers may change the lists they get.
#include "document/exchange/exchange.h"

#include <string_view>

#include "document/exchange/sheet/sheet.h"
#include "document/exchange/word/word.h"
#include "document/graphic/graphic.h"
#include "document/records/generated/exchange_arguments.h"
#include "document/records/sheet.h"
#include "document/records/word_import.h"
#include "document/records/state.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace {

// One file extension that can be imported. The importer names the reader, so several rows share
// it, while extension and media type tell the files apart. The field order is also the slot order
// that f_vx_import_formats gives out.
struct ImportRow {
  const char* importer;
  const char* label;
  const char* extension;
  const char* media;
};

// Each importer here has to be one that f_vx_import accepts, which means "docx" or "xlsx". A docm
// file therefore goes in as "docx", not under its own extension.
constexpr ImportRow kImportRows[] = {
    {"docx", "Word document", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"docx", "Word macro-enabled document", "docm", "application/vnd.ms-word.document.macroEnabled.12"},
    {"docx", "Word template", "dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"docx", "Word macro-enabled template", "dotm", "application/vnd.ms-word.template.macroEnabled.12"},
    {"xlsx", "Excel workbook", "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlsx", "Excel macro-enabled workbook", "xlsm", "application/vnd.ms-excel.sheet.macroEnabled.12"},
    {"xlsx", "Excel template", "xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"xlsx", "Excel macro-enabled template", "xltm", "application/vnd.ms-excel.template.macroEnabled.12"},
};

// One way to download a subject. The kind only filters rows and is left out of what callers get.
// The production decides whether f_vx_export answers: it handles "text" and "package" and refuses
// the rest.
struct DownloadRow {
  const char* kind;  // nullptr: every kind
  const char* id;
  const char* label;
  const char* extension;
  const char* media;
  const char* production;
  const char* scope;
};

// f_vx_export_formats relies on two things here: the Tavrel row stays first, as it is taken by
// index 0, and the "graphic" row with id "png" exists, as its pointer is dereferenced directly. A
// new "text" or "package" row also needs its own branch in f_vx_export, or it falls through to the
// Word writer.
constexpr DownloadRow kDownloadRows[] = {
    {nullptr, "tvrl", "Tavrel", "tvrl", "application/octet-stream", "source", "subject"},
    {"document", "docx", "Word", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     "package", "subject"},
    {"document", "pdf", "PDF", "pdf", "application/pdf", "render", "subject"},
    {"document", "md", "Markdown", "md", "text/markdown;charset=utf-8", "text", "subject"},
    {"spreadsheet", "xlsx", "Excel", "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     "package", "subject"},
    {"spreadsheet", "csv", "CSV", "csv", "text/csv;charset=utf-8", "text", "sheet"},
    {"graphic", "svg", "SVG", "svg", "image/svg+xml", "render", "subject"},
    {"graphic", "png", "PNG", "png", "image/png", "render", "subject"},
    {"graphic", "jpeg", "JPEG", "jpg", "image/jpeg", "render", "subject"},
};

Value T(std::string_view s) { return Value::text(s); }
Value arg(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }

Value row_of(const DownloadRow& r) {
  return Value::list({T(r.id), T(r.label), T(r.extension), T(r.media), T(r.production), T(r.scope)});
}

// Looks a row up by id, not by extension: for a graphic, "jpeg" finds the JPEG row and "jpg" finds
// nothing. A row without a kind matches whatever kind is asked for, even an empty one. The pointer
// goes into the static table, so it stays valid.
const DownloadRow* download_row(std::string_view kind, std::string_view id) {
  for (const DownloadRow& r : kDownloadRows)
    if ((!r.kind || kind == r.kind) && id == r.id) return &r;
  return nullptr;
}

// A CSV holds a single sheet, so the options have to carry that sheet's key. The first sheet whose
// key is deeply equal wins, and a key that matches none fails. The notices slot is left empty.
Value csv_export(const Value& document, const Value& subject_id, const Value& options) {
  Value sheet_key = arg(options, exchange_args::csv_options::kSheet);
  Value sheets = f_vk_grid(f_vk_get(document, subject_id));
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& sheet : rt::r_list(sheets).items()) {
    work.spend();
    if (rt::deep_equal(records::grid_sheet::key(sheet), sheet_key))
      return Value::list({T("text"), f_vm_csv(records::grid_sheet::columns(sheet)), Value::list()});
  }
  rt::fail("Choose a sheet to export");
}

}  // namespace

Value f_vx_import_formats() {
  rt::ValueList rows;
  for (const ImportRow& r : kImportRows) rows.push_back(Value::list({T(r.importer), T(r.label), T(r.extension), T(r.media)}));
  return Value::list(std::move(rows));
}

Value f_vx_formats(const Value& kind) {
  // A kind that is not text becomes an empty view, which equals no row's kind, so only the Tavrel
  // row is returned; an unknown kind ends the same way. "spreadsheet" gives tvrl, xlsx and csv, in
  // table order.
  std::string_view k = kind.is_text() ? kind.text_view() : std::string_view();
  rt::ValueList rows;
  for (const DownloadRow& r : kDownloadRows)
    if (!r.kind || k == r.kind) rows.push_back(row_of(r));
  return Value::list(std::move(rows));
}

// Searches the observed subjects rather than the raw document. Both f_vx_export_formats and
// f_vx_export call this first, so an unknown subject fails here before any format is considered.
Value f_vx_kind(const Value& state, const Value& subject_id) {
  Value subjects = records::observation::subjects(f_vk_observe(state));
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& row : rt::r_list(subjects).items()) {
    work.spend();
    if (rt::deep_equal(records::subject_row::id(row), subject_id)) return records::subject_row::kind(row);
  }
  rt::fail("Select a document to download");
}

Value f_vx_export_formats(const Value& state, const Value& arguments) {
  Value subject_id = arg(arguments, exchange_args::formats_request::kSubject);
  Value kind = f_vx_kind(state, subject_id);
  Value document = records::state::document(state);
  // The text test has to come first, because px_meta is handed the id as a string. Anything but an
  // Absent node counts as pixel art, and that subject is offered the Tavrel and PNG rows only,
  // without SVG or JPEG.
  if (subject_id.is_text() && !node::is(px_meta(document, std::string(subject_id.text_view())), node::NodeKind::Absent))
    return Value::list({row_of(kDownloadRows[0]), row_of(*download_row("graphic", "png"))});
  return f_vx_formats(kind);
}

Value f_vx_export(const Value& state, const Value& arguments) {
  namespace request = exchange_args::export_request;
  Value subject_id = arg(arguments, request::kSubject);
  Value format = arg(arguments, request::kFormat);
  Value options = arg(arguments, request::kOptions);
  Value kind = f_vx_kind(state, subject_id);
  std::string_view id = format.is_text() ? format.text_view() : std::string_view();
  const DownloadRow* row = download_row(kind.is_text() ? kind.text_view() : std::string_view(), id);
  std::string_view production = row ? row->production : "";
  // An unknown id, an id of another kind and a format made elsewhere all fail alike. For a
  // document, "csv" finds no row and leaves the production empty, while "pdf" finds a row whose
  // production is "render".
  if (production != "text" && production != "package")
    rt::fail("This download format is not available for this document");
  Value document = records::state::document(state);
  // Past the check above, the id is known to be csv, md, xlsx or docx and to fit the subject's
  // kind. That is why the last return can take docx without testing for it.
  if (id == "csv") return csv_export(document, subject_id, options);
  if (id == "md") return f_vmd_export(document, subject_id);
  if (id == "xlsx") return f_vxl_export(document, subject_id);
  return f_vxd_export(document, subject_id);
}

namespace {

// The text of a map pair's key; a key of another kind names no subject or sheet.
Value pair_text_key(const Value& pair) {
  const Value* key = text_key(node::pair_key(pair));
  if (!key) rt::fail("expected text key");
  return *key;
}

}  // namespace

// The identities are one flat list cut into consecutive runs. With sheets of 2 and 3 rows and five
// identities, the first sheet takes items 0 and 1 and the second takes items 2 to 4.
Value f_vx_import_identities(const Value& arguments) {
  Value document = arg(arguments, exchange_args::identities_request::kDocument);
  Value identities = arg(arguments, exchange_args::identities_request::kIdentities);
  const int64_t available = rt::r_length(identities).as_native();
  int64_t used = 0;
  rt::Budget work = rt::Budget::unbounded();
  // The loops walk the pairs of the document as it came in, while the name document is rebound to
  // an updated value after each sheet. Each sheet is therefore read again by its path from the
  // current document.
  const Value subjects = f_ss_pairs(document);
  for (const Value& subject : subjects.items()) {
    Value subject_key = pair_text_key(subject);
    const Value sheets = f_ss_pairs(f_vk_get(node::pair_value(subject), T("sheets")));
    for (const Value& sheet : sheets.items()) {
      work.spend();
      Value sheet_key = pair_text_key(sheet);
      Value path = Value::list({subject_key, T("sheets"), sheet_key});
      Value sheet_value = f_vk_path(document, path, Value::native(0));
      Value rows = f_ss_int(f_vk_get(sheet_value, T("rows")));
      // Comparing with available - used, which never drops below zero, avoids a sum that could
      // overflow on a huge row count. A row count that is negative or not a native integer gets
      // the same failure.
      if (!rows.is_native() || rows.as_native() < 0 || rows.as_native() > available - used)
        rt::fail("Too few row identities");
      rt::ValueList taken;
      for (int64_t i = 0; i < rows.as_native(); ++i) {
        work.spend();
        taken.push_back(node::text(rt::r_text(identities.items()[static_cast<size_t>(used + i)])));
      }
      used += rows.as_native();
      Value updated = f_vk_set(sheet_value, T("identities"), node::seq(std::move(taken)));
      document = f_vk_replace(document, path, Value::native(0), updated);
    }
  }
  // Leftovers are refused too, so the list must be exactly as long as the row counts of all sheets
  // together.
  if (used != available) rt::fail("Too many row identities");
  return document;
}

Value f_vx_import(const Value& arguments) {
  namespace request = exchange_args::import_request;
  // This is an importer from the import table, not a file extension, so "docm" or a value that is
  // not text is refused at the end.
  Value format = arg(arguments, request::kFormat);
  if (format.is_text() && format.text_view() == "docx") {
    Value result = f_vdi_import(arg(arguments, request::kParts), arg(arguments, request::kDate),
                                arg(arguments, request::kFileName));
    // The Word result is rebuilt to add the third slot, the row-identity count, which is 0 here.
    // The workbook result below is passed on as it comes.
    return Value::list({records::import_result::document(result), records::import_result::notices(result),
                        Value::native(0)});
  }
  if (format.is_text() && format.text_view() == "xlsx")
    return f_vxi_import(arg(arguments, request::kParts), arg(arguments, request::kDate),
                        arg(arguments, request::kFileName));
  rt::fail("This file type cannot be imported");
}

}  // namespace velmar
