// The server's own records: prepared statements, portals, lock waits and
// their resume points, and the parse cache's entries. Every slot is named
// here; the shared engine records (server_state, session_record,
// statement_context) are named in sql/base/session.h.
#pragma once

#include <cstddef>

namespace pg_library {

// prepared_statement: [name, tree or null, parameter types, SQL text,
// the plan Parse made or null, the ParseComplete message it queued]. The
// plan serves only a Bind that follows that message directly.
namespace prepared_slot {
inline constexpr size_t kName = 0, kTree = 1, kTypes = 2, kText = 3, kParsePlan = 4, kParseAnswer = 5;
}

// portal_record: [name, plan or null, values, result formats, kept rows or
// null, next row, command tag, tree, parameter types].
namespace portal_slot {
inline constexpr size_t kName = 0, kPlan = 1, kValues = 2, kFormats = 3, kRows = 4, kNext = 5, kTag = 6, kTree = 7,
                        kTypes = 8;
}

// lock_wait: [awaited lock, resume point, wait number, statement start].
// The awaited lock is a transaction id or ["advisory", key text]; the start
// is the step clock when the parked statement began, for its timeout.
namespace wait_slot {
inline constexpr size_t kLock = 0, kResume = 1, kNumber = 2, kStarted = 3;
}
namespace advisory_lock_slot {
inline constexpr size_t kKind = 0, kKey = 1;
}

// resume_point: ["simple", statements, index] or ["execute", Execute body].
namespace resume_slot {
inline constexpr size_t kKind = 0, kStatements = 1, kIndex = 2, kBody = 1;
}

// A parse cache entry: [SQL text, parsed script, hash of the text].
namespace cache_slot {
inline constexpr size_t kText = 0, kScript = 1, kHash = 2;
}

// A shape cache entry: [shape key, the script parsed from one text of the
// key, the paths to its literals, the key's hash].
namespace shape_slot {
inline constexpr size_t kKey = 0, kScript = 1, kPaths = 2, kHash = 3;
}
// The last text made through the shape cache: [text, script].
namespace last_shaped_slot {
inline constexpr size_t kText = 0, kScript = 1;
}

// A NOTIFY request of a transaction: [channel, payload].
namespace notify_slot {
inline constexpr size_t kChannel = 0, kPayload = 1;
}

// What planning for Parse, Bind or Describe gives: [plan, parameter types].
namespace planned_slot {
inline constexpr size_t kPlan = 0, kTypes = 1;
}

// A read cursor: [bytes, offset].
namespace cursor_slot {
inline constexpr size_t kBytes = 0, kOffset = 1;
}

// copy_options, resolved from a COPY statement's option list: [format
// ("text", "csv" or "binary"), delimiter, NULL string, DEFAULT string or
// null, header mode (0 none, 1 skip, 2 match), quote or null, escape or
// null, FORCE_QUOTE (null, "*" or column items), FORCE_NOT_NULL, FORCE_NULL,
// FREEZE].
namespace copy_opt {
inline constexpr size_t kFormat = 0, kDelimiter = 1, kNull = 2, kDefault = 3, kHeader = 4, kQuote = 5, kEscape = 6,
                        kForceQuote = 7, kForceNotNull = 8, kForceNull = 9, kFreeze = 10, kSlots = 11;
}

// copy_in_state, held in the session while COPY FROM STDIN runs: [statement
// context, insert payload, copy options, input buffer, read position, line
// number, rows inserted, line-end style, header pending, binary stage,
// ended, continuation [statements, next index] or null, table name, target
// column names, their type OIDs, type modifiers, has-default flags,
// FORCE_NOT_NULL flags, FORCE_NULL flags, bound WHERE condition or null,
// target relation, per target column the last field text converted and
// its value (null until one is kept), and where the scan of an incomplete
// line stopped: the bytes of it already scanned, and whether the scan was
// then inside CSV quotes and just past an escape byte]. The input buffer
// is a growable byte buffer (wire::ByteBuffer).
namespace copy_in {
inline constexpr size_t kContext = 0, kPayload = 1, kOptions = 2, kBuffer = 3, kPosition = 4, kLine = 5, kRows = 6,
                        kStyle = 7, kHeaderPending = 8, kBinaryStage = 9, kEnded = 10, kContinuation = 11,
                        kTable = 12, kNames = 13, kTypes = 14, kTypmods = 15, kHasDefault = 16, kForceNotNull = 17,
                        kForceNull = 18, kCondition = 19, kRelation = 20, kLastTexts = 21, kLastValues = 22,
                        kScanned = 23, kScanQuoted = 24, kScanEscaped = 25, kSlots = 26;
}

// A Query's continuation after COPY FROM: [statements, next index].
namespace continuation_slot {
inline constexpr size_t kStatements = 0, kIndex = 1;
}

}  // namespace pg_library

namespace pg_library {

// A statement mark: [write-log length, command counter, storage mark], noted
// before a statement runs so that a lock wait can undo it.
namespace statement_mark_slot {
inline constexpr size_t kLogLength = 0, kCounter = 1, kStorageMark = 2;
}

}  // namespace pg_library
