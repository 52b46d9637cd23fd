// The SQL engine's storage core: databases held wholly in memory, their
// transaction identifiers, snapshots and visibility, transaction end and
// savepoints, row and advisory locks, serializable conflict tracking,
// sequences, catalogue lookups, the statement memory budget, images and
// journals, the in-memory B-tree
// and the small byte, integer, text and list utilities every later stage
// uses. What every stage shares beyond storage (errors, the session and
// statement context, slot access, limits) is sql/base's; this header
// includes it, so a stage that includes this header has both. Other stages
// include this header only. The later stages an image or a journal needs are
// reached through the re-entries declared at the end.
#pragma once

#include "sql/storage/btree.h"
#include "sql/storage/bytes.h"
#include "sql/base/generated/catalogue.h"
#include "sql/storage/database.h"
#include "sql/base/base.h"
#include "sql/storage/image.h"
#include "sql/storage/image_nodes.h"
#include "sql/storage/journal.h"
#include "sql/storage/lock_records.h"
#include "sql/storage/locks.h"
#include "sql/storage/lookups.h"
#include "sql/storage/memory.h"
#include "sql/storage/sequences.h"
#include "sql/storage/snapshot.h"
#include "sql/storage/ssi.h"
#include "sql/storage/text_list.h"
#include "sql/storage/txn_end.h"
#include "sql/storage/xid.h"

namespace pg_library {

// ---- Re-entries ---------------------------------------------------------------------------
// An image or a journal holds what only later stages read; each of these is
// defined by the stage named, and whatever links this stage links it.

// The parser: the tree of a function argument's default text, or null when
// the text is not one expression.
rt::Value f_ps_expr_text(const rt::Value& text);
// The types stage: the array type of a restored relation's row type.
rt::Value f_ty_array_of(const rt::Value& oid);
// The utility stage: clears the relation's bound constraint expressions and
// builds every index over all its row versions, expression keys included.
void f_dm_rebuild_indexes(const rt::Value& database, const rt::Value& relation);

}  // namespace pg_library
