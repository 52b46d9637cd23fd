// The server's records that every stage of the engine shares: the engine
// configuration, server_state, session_record and statement_context. The
// server stage builds them; every slot of them is named here and nowhere
// else, so that each stage reads them by name.
#pragma once

#include <cstddef>

namespace pg_library {

// engine_config: a list of entries [key, ...]: ["database", name],
// ["user", name, password or verifier], ["auth", method], ["zones", bytes].
namespace config {
inline constexpr size_t kKey = 0;
inline constexpr size_t kValue = 1;
inline constexpr size_t kSecret = 2;
}  // namespace config

namespace server {
inline constexpr size_t kDatabases = 0;
inline constexpr size_t kSessions = 1;
inline constexpr size_t kNextPid = 2;
inline constexpr size_t kConfig = 3;
inline constexpr size_t kOutput = 4;
inline constexpr size_t kClosed = 5;
inline constexpr size_t kClock = 6;
inline constexpr size_t kParseCache = 7;
inline constexpr size_t kJournalRows = 8;
inline constexpr size_t kTouchedSequences = 9;
inline constexpr size_t kFullImage = 10;
inline constexpr size_t kJournalSeq = 11;
inline constexpr size_t kEntropy = 12;
inline constexpr size_t kRandom = 13;
inline constexpr size_t kScramKeys = 14;
inline constexpr size_t kZoneDb = 15;
inline constexpr size_t kWaitCounter = 16;
inline constexpr size_t kRoles = 17;
inline constexpr size_t kRoleMembers = 18;
inline constexpr size_t kRoleSettings = 19;
// The library entry's recovery base: the image and journal bytes from which
// it reopens the engine after a raised failure (sql/library).
inline constexpr size_t kRecovery = 20;
// Parsed scripts by statement shape, and the last text made through them
// with its script, or null (sql/server/simple.cpp).
inline constexpr size_t kShapeCache = 21;
inline constexpr size_t kLastShaped = 22;
// The calls its statements' expressions make into later stages (a host
// value the library entry puts here; sql/expressions EvalHooks), or null.
inline constexpr size_t kEvalHooks = 23;
inline constexpr size_t kSlots = 24;
}  // namespace server

// server_step_result: [output entries [connection, bytes], closed ids].
namespace step_result {
inline constexpr size_t kOutput = 0;
inline constexpr size_t kClosed = 1;
}  // namespace step_result

namespace sess {
inline constexpr size_t kConnection = 0;
inline constexpr size_t kPid = 1;
inline constexpr size_t kCancelKey = 2;
inline constexpr size_t kPhase = 3;
inline constexpr size_t kInput = 4;
inline constexpr size_t kUser = 5;
inline constexpr size_t kDatabase = 6;
inline constexpr size_t kSettings = 7;
inline constexpr size_t kBlock = 8;
inline constexpr size_t kImplicit = 9;
inline constexpr size_t kFailed = 10;
inline constexpr size_t kLevels = 11;
inline constexpr size_t kOwnXids = 12;
inline constexpr size_t kCommand = 13;
inline constexpr size_t kSnapshot = 14;
inline constexpr size_t kIsolation = 15;
inline constexpr size_t kPrepared = 16;
inline constexpr size_t kPortals = 17;
inline constexpr size_t kSkipToSync = 18;
inline constexpr size_t kChannels = 19;
inline constexpr size_t kHeldNotifications = 20;
inline constexpr size_t kNotifications = 21;
inline constexpr size_t kOutbox = 22;
inline constexpr size_t kTxnStart = 23;
inline constexpr size_t kStatementStart = 24;
inline constexpr size_t kWriteLog = 25;
inline constexpr size_t kCatalogueChanged = 26;
inline constexpr size_t kAuth = 27;
inline constexpr size_t kCopyIn = 28;
inline constexpr size_t kSettingsTable = 29;
inline constexpr size_t kZoneCache = 30;
inline constexpr size_t kSerializable = 31;
inline constexpr size_t kWait = 32;
inline constexpr size_t kRlsExpanding = 33;
inline constexpr size_t kDeferredEvents = 34;
inline constexpr size_t kConstraintModes = 35;
inline constexpr size_t kEventTrigger = 36;
inline constexpr size_t kCursors = 37;
inline constexpr size_t kCursorCounter = 38;
inline constexpr size_t kQueryText = 39;
inline constexpr size_t kSeqValues = 40;
inline constexpr size_t kLastSequence = 41;
// True while the open transaction is read-only (BEGIN READ ONLY, SET
// TRANSACTION READ ONLY, or default_transaction_read_only at its start);
// write statements refuse with 25006 while it holds.
inline constexpr size_t kReadOnly = 42;
// Levels of nested evaluation the running statement is inside (null: 0),
// spent through f_ex_nest_enter and returned by f_ex_nest_leave.
inline constexpr size_t kNesting = 43;
// The memory cell that each statement of the session starts afresh
// (sql/storage/memory.h), kept here so that a statement allocates none.
inline constexpr size_t kMemory = 44;
inline constexpr size_t kSlots = 45;
}  // namespace sess

// A [name, value] pair of the session's settings list, and of the reported
// pairs of statement_context slot kReported.
namespace setting_pair {
inline constexpr size_t kName = 0, kValue = 1;
}

// A deferred trigger event keeps the level-stack depth at which it was
// queued; a cursor its hold flag and the depth at which it was opened (-1
// for one held over from an earlier transaction).
namespace deferred {
inline constexpr size_t kDepth = 5;
}
namespace cursor {
inline constexpr size_t kHold = 6;
inline constexpr size_t kDepth = 10;
}

// A write-log entry: [database, relation, row version, inserted].
namespace writelog {
inline constexpr size_t kDatabase = 0;
inline constexpr size_t kRelation = 1;
inline constexpr size_t kVersion = 2;
inline constexpr size_t kInserted = 3;
}  // namespace writelog

namespace ctx {
inline constexpr size_t kServer = 0;
inline constexpr size_t kDatabase = 1;
inline constexpr size_t kSession = 2;
inline constexpr size_t kError = 3;
inline constexpr size_t kNotices = 4;
inline constexpr size_t kParams = 5;
inline constexpr size_t kParamTypes = 6;
inline constexpr size_t kSnapshot = 7;
inline constexpr size_t kReported = 8;
inline constexpr size_t kEndAction = 9;
inline constexpr size_t kWith = 10;
inline constexpr size_t kViewDeps = 11;
inline constexpr size_t kFunctionScope = 12;
inline constexpr size_t kRoleOverride = 13;
inline constexpr size_t kAfterRowEvents = 14;
// The lock a statement asks to wait for (a transaction id, or an advisory
// key text), set only through f_ex_wait: no SQLSTATE can stand for a wait.
inline constexpr size_t kWaitFor = 15;
// The access paths the binder left for the planner, in the order the binder
// met them (access_request records; null for none).
inline constexpr size_t kAccessRequests = 16;
// The statement's memory budget, a cell [used, limit] shared with every
// nested context of the statement (sql/storage/memory.h); null charges
// nothing.
inline constexpr size_t kMemory = 17;
inline constexpr size_t kSlots = 18;
}  // namespace ctx

}  // namespace pg_library

namespace pg_library {

// A statement mark: what a statement may change outside the stamps, noted
// before it runs so that undoing it before a lock wait puts all of it back.
// Sequence states are [sequence_record, last value, called].
namespace mark {
inline constexpr size_t kDeferredEvents = 0;
inline constexpr size_t kNotifications = 1;
inline constexpr size_t kSeqValues = 2;
inline constexpr size_t kLastSequence = 3;
inline constexpr size_t kSequenceStates = 4;
inline constexpr size_t kTouchedSequences = 5;
inline constexpr size_t kCursors = 6;
inline constexpr size_t kSlots = 7;
}  // namespace mark

}  // namespace pg_library
