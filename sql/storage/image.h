// The database image writer: every database with its committed catalogue
// and rows, plus the cluster's roles, memberships and role settings, read
// through a system context whose snapshot is taken when the checkpoint
// starts. Stamps are never written: everything in an image is committed and
// alive by definition.
#pragma once

#include "value/runtime.h"

namespace pg_library {

// The image bytes: the notation text for format "text", CBOR otherwise.
rt::Value f_im_checkpoint(const rt::Value& server, const rt::Value& format);
rt::Value f_im_database(const rt::Value& ctx);
rt::Value f_im_table(const rt::Value& ctx, const rt::Value& relation);
rt::Value f_im_proc_args(const rt::Value& proc_record);
rt::Value f_im_system_ctx(const rt::Value& server, const rt::Value& database);

// Loads an image, binary or text, into a freshly built server state and
// returns the state. Every kind and arity is checked; a failure leaves the
// state changed in some of its lists, to be discarded.
rt::Value f_im_restore(const rt::Value& server, const rt::Value& bytes);
rt::Value f_im_restore_db(const rt::Value& entry);

// Whether a server-level record stamped in `stamping_db` is alive under the
// context.
bool f_ro_live(const rt::Value& ctx, const rt::Value& stamping_db, const rt::Value& xmin, const rt::Value& cmin,
               const rt::Value& xmax, const rt::Value& cmax);

}  // namespace pg_library
