// DatabaseModel: the seam between the database studio and the document
// library. Studio actions become SQL through "db-sql", and the database
// item's and saved views' sources are read and written through the
// library's item and view commands; the model itself only parses and
// formats the notation around them, so the studio never builds SQL or an
// item source by hand. DatabaseResults is what the studio hands to the
// workspace's "Use results" dialog.
//
// Failures are the library's and the notation's, passed on unchanged as
// the runtime's argument or program errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editors/database/database_host.h"
#include "value/value.h"

namespace editors {

// The header every database and view item source starts with.
inline constexpr const char* kWorkspaceHeader = "%tavrel 0 velmar/workspace/v0";

struct DatabaseItemFields {
  std::string identity, title, image;  // image: the engine image in base64
};

struct SavedViewFields {
  std::string title, query, database;
};

struct DatabaseModel {
  static std::string sql(const std::string& action, const rt::Value& arguments);
  // The source with its "database" subject set; everything else kept. An
  // absent source starts from the bare workspace document.
  static std::string itemSource(const std::optional<std::string>& source, const std::string& itemId,
                                const std::string& title, std::string_view image);
  // The source with its image left out: everything a checkpoint's itemSource
  // needs besides the image, kept instead of the whole source while the
  // item is open (an image is tens of megabytes for a large table).
  // itemSource over it gives the same text as over the source it came from.
  static std::string itemFrame(const std::string& source);
  static DatabaseItemFields readItem(const std::string& source);
  // The library's answer for an item, [identity, title, image], from its
  // source or from the item's document as an editor holds it; the title and
  // the image's text read from it.
  static rt::Value readItemAnswer(const std::string& source);
  static rt::Value readItemAnswer(const rt::Value& root);
  static std::string titleOf(const rt::Value& answer);
  static std::string_view imageOf(const rt::Value& answer);
  // The answer with its image read from base64 into a byte string: what
  // opening the item needs. The bytes are new and a quarter smaller than
  // their text, so they cross to another thread without a copy when the
  // answer is handed over whole.
  // From a source, a fourth item follows: its frame (itemFrame), made from
  // the same parse; readItemImage(root, parsed) adds the frame of the
  // parsed source an editor holds beside the item's document.
  static rt::Value readItemImage(const std::string& source);
  static rt::Value readItemImage(const rt::Value& root);
  static rt::Value readItemImage(const rt::Value& root, const rt::Value& parsed);
  static const rt::Value& imageBytesOf(const rt::Value& answer);
  // The frame readItemImage added, if any.
  static std::optional<std::string> frameOf(const rt::Value& answer);
  static std::string viewSource(const std::string& name, const rt::Value& browse, const std::string& databaseId);
  // A view's title, the query it runs (rebuilt by the library) and its database.
  static SavedViewFields readView(const std::string& source);
  static std::string readQuery(const std::string& query);
};

// A snapshot of the results the studio shows.
struct DatabaseResults {
  std::string title;     // the view's title, else the table name
  std::string query;     // the SQL of the shown page or view; empty for the SQL editor's results
  std::string database;  // the database item's id
  std::vector<ReportColumn> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;

  // The "db-embed" arguments: [target subject, title, [[name, typeOid]...],
  // at most 200 rows, query, database].
  rt::Value arguments(const std::string& targetSubject, const std::string& snapshotTitle) const;
};

// Standard base64 (RFC 4648, padded) and its reader; the reader fails on
// anything else. base64DecodeBytes reads it into a byte string value.
std::string base64Encode(std::string_view bytes);
// The same as a text value, written once into the block the text keeps.
rt::Value base64EncodeText(std::string_view bytes);
std::string base64Decode(std::string_view text);
rt::Value base64DecodeBytes(std::string_view text);

}  // namespace editors
