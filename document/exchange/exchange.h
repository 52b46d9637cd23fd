// Office exchange: the tables of what can be imported and what each kind of
// subject can be downloaded as, and the dispatch of "import" and "export"
// to the writers the library has. The host unzips packages, zips package
// results, writes text results as UTF-8 and produces the "source" and
// "render" downloads itself. Everything here is a pure function over
// runtime values; the dispatcher reaches it through exchange_routes().
#pragma once

#include "document/kernel/kernel.h"
#include "value/value.h"

namespace velmar {

// The eight ImportFormat rows [importer, label, extension, media type].
rt::Value f_vx_import_formats();
// The DownloadFormat rows [id, label, extension, media type, production,
// scope] of a subject kind: the Tavrel row, then the kind's own.
rt::Value f_vx_formats(const rt::Value& kind);
// The observed kind of a subject; fails "Select a document to download".
rt::Value f_vx_kind(const rt::Value& state, const rt::Value& subject_id);
// [subject id] → the subject's download rows (the pixel-art pair for a
// subject claimed as pixel art).
rt::Value f_vx_export_formats(const rt::Value& state, const rt::Value& arguments);
// [subject id, format id, options] → ExportResult ["text", text, notices]
// or ["package", parts, notices].
rt::Value f_vx_export(const rt::Value& state, const rt::Value& arguments);
// [document, identities] → the document whose sheets got their row
// identities, dealt out in document order.
rt::Value f_vx_import_identities(const rt::Value& arguments);
// [importer, parts, date, file name] → ImportResult [document, notices,
// row-identity count] for "docx" (count 0) and "xlsx"; every other
// importer is refused.
rt::Value f_vx_import(const rt::Value& arguments);

// The dispatcher commands of the exchange.
RouteList exchange_routes();

}  // namespace velmar
