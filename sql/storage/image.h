// The database image writer: every database with its committed catalogue
// and rows, plus the cluster's roles, memberships and role settings, read
// through a system context whose snapshot is taken when the checkpoint
// starts. Stamps are never written: everything in an image is committed and
// alive by definition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "value/runtime.h"

namespace pg_library {

// The image bytes: the notation text for format "text", CBOR otherwise.
rt::Value f_im_checkpoint(const rt::Value& server, const rt::Value& format);
rt::Value f_im_database(const rt::Value& ctx);
rt::Value f_im_table(const rt::Value& ctx, const rt::Value& relation);
// The entry of a table whose "rows" is null when `with_rows` is false.
rt::Value f_im_table(const rt::Value& ctx, const rt::Value& relation, bool with_rows);

// The relations whose rows a catalogue record carries whole, as sorted
// [database name, relation OID] keys; the names are held by the caller.
struct CarriedTables {
  std::vector<std::pair<std::string_view, int64_t>> tables;
  bool holds(const rt::Value& database_name, const rt::Value& oid) const;
};
// A database entry whose tables outside `carried` have null rows; every
// table has its rows when `carried` is null.
rt::Value f_im_database(const rt::Value& ctx, const CarriedTables* carried);
// The node of a catalogue record: {"databases", "roles", "role-members",
// "role-settings"} as an image holds them, the rows of the tables outside
// `carried` left null (the state before the record holds them).
rt::Value f_im_catalogue(const rt::Value& server, const CarriedTables& carried);

// The entries of the tables that the last catalogue record wrote without
// their rows, by database name and OID. An entry is the same while it is
// made from the same relation version, the slots it was made from are the
// very same values and the same of its constraints are visible; a record
// keeps the entries of the tables it wrote only, so they follow the
// catalogue's size.
//
// A record writes an entry that is the same as in the record before it as
// the table's OID alone (an integer node where the table's map would
// stand); f_im_expand_catalogue puts the entry back.
struct TableEntries {
  struct Entry {
    std::vector<rt::Value> key;  // the slots read, by identity, and the constraints' stamps
    rt::Value relation;          // the version it was made from
    rt::Value xmin;              // the version's xmin then
    std::string named;           // the encoding of the node that names it, once made
    uint64_t record = 0;         // the last record that wrote it
  };
  std::unordered_map<std::string, std::unordered_map<int64_t, Entry>> by_table;
  uint64_t records = 0;
};
// Appends the bytes of a catalogue record's catalogue to `out`: the
// encoding of f_im_catalogue(server, carried), with each entry that `kept`
// holds the same named by its OID; `kept` becomes the entries of this
// record.
void f_im_catalogue_to(std::string& out, const rt::Value& server, const CarriedTables& carried, TableEntries& kept);

// The table entries of the catalogue records replayed so far, by database
// name and OID, as f_im_expand_catalogue leaves them.
using ReplayedEntries = std::unordered_map<std::string, rt::Value>;
// A record's catalogue with each table named by OID given its entry, which
// `entries` holds when an earlier record of the replay wrote it; else the
// table is the same as the image restored into `server` made it, and its
// entry is made from its relation there. `entries` becomes the entries of
// this record. Fails when a table is named that the server does not hold.
rt::Value f_im_expand_catalogue(const rt::Value& server, const rt::Value& catalogue, ReplayedEntries& entries);
rt::Value f_im_proc_args(const rt::Value& proc_record);
rt::Value f_im_system_ctx(const rt::Value& server, const rt::Value& database);

// Loads an image, binary or text, into a freshly built server state and
// returns the state. Every kind and arity is checked; a failure leaves the
// state changed in some of its lists, to be discarded.
rt::Value f_im_restore(const rt::Value& server, const rt::Value& bytes);
rt::Value f_im_restore_db(const rt::Value& entry);
// Applies the catalogue of a journal record (f_im_catalogue's node): its
// databases and roles replace the server's, each table whose rows are null
// keeping the rows of its relation of the same database and OID. Indexes
// are left unbuilt: `touched` becomes the [database, relation] pairs of
// every relation, for the replay to rebuild. Returns the [database name,
// OID] pairs of the tables whose rows the record carries.
rt::Value f_im_restore_catalogue(const rt::Value& server, const rt::Value& catalogue, const rt::Value& touched);

// Whether a server-level record stamped in `stamping_db` is alive under the
// context.
bool f_ro_live(const rt::Value& ctx, const rt::Value& stamping_db, const rt::Value& xmin, const rt::Value& cmin,
               const rt::Value& xmax, const rt::Value& cmax);

}  // namespace pg_library
