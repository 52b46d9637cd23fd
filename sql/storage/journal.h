// Journal records and replay. Row changes enter the journal when their
// transaction commits, sequence changes at the end of the step in which
// they happen. A record is a 4-byte big-endian length and the canonical
// CBOR of {"seq", "rows", "sequences"}; a step in which a catalogue change
// commits adds "catalogue", the committed catalogue with the rows of the
// tables that change created (a new table, or one whose stored values it
// rewrote); a table whose entry is the one the record before it wrote
// stands as its OID alone. Replay applies every complete record newer
// than the image and ignores a torn record at the end.
#pragma once

#include <cstddef>

#include "value/runtime.h"

namespace pg_library {

// Empties the rows a step's commits noted, as a step begins; the block they
// were written in stays for the next ones.
void f_im_start_step(const rt::Value& server);
// With `versions`, also counts there the row versions of the write log.
rt::Value f_im_note_commit(const rt::Value& server, const rt::Value& session, size_t* versions = nullptr);
// null or [record bytes, false]; the form [null, true] (write a full image)
// is left to hosts, the engine no longer asks for it.
rt::Value f_im_durable(const rt::Value& server);
// Applies every record newer than the image, then rebuilds the indexes of
// every table it touched (f_dm_rebuild_indexes).
rt::Value f_im_replay(const rt::Value& server, const rt::Value& journal);
// The applying alone: the found_table records of the tables touched, each once.
rt::Value f_im_replay_rows(const rt::Value& server, const rt::Value& journal);
rt::Value f_im_apply_row(const rt::Value& server, const rt::Value& change, const rt::Value& touched);
rt::Value f_im_apply_sequence(const rt::Value& server, const rt::Value& state);
rt::Value f_im_find_table(const rt::Value& server, const rt::Value& database_name, const rt::Value& oid);

}  // namespace pg_library
