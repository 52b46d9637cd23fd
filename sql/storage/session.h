// The slots of the server's records that the storage layer reads or
// changes: server_state, session_record and statement_context. The server
// stage owns these records; this header names the slots they share.
#pragma once

#include <cstddef>

namespace pg_library {

namespace server {
inline constexpr size_t kDatabases = 0;
inline constexpr size_t kSessions = 1;
inline constexpr size_t kConfig = 3;
inline constexpr size_t kClock = 6;
inline constexpr size_t kJournalRows = 8;
inline constexpr size_t kTouchedSequences = 9;
inline constexpr size_t kFullImage = 10;
inline constexpr size_t kJournalSeq = 11;
inline constexpr size_t kEntropy = 12;
inline constexpr size_t kRandom = 13;
inline constexpr size_t kScramKeys = 14;
inline constexpr size_t kWaitCounter = 16;
inline constexpr size_t kRoles = 17;
inline constexpr size_t kRoleMembers = 18;
inline constexpr size_t kRoleSettings = 19;
}  // namespace server

namespace sess {
inline constexpr size_t kConnection = 0;
inline constexpr size_t kPid = 1;
inline constexpr size_t kPhase = 3;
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
inline constexpr size_t kNotifications = 21;
inline constexpr size_t kWriteLog = 25;
inline constexpr size_t kCatalogueChanged = 26;
inline constexpr size_t kAuth = 27;
inline constexpr size_t kSerializable = 31;
inline constexpr size_t kWait = 32;
inline constexpr size_t kDeferredEvents = 34;
inline constexpr size_t kConstraintModes = 35;
inline constexpr size_t kCursors = 37;
inline constexpr size_t kSeqValues = 40;
inline constexpr size_t kLastSequence = 41;
inline constexpr size_t kSlots = 42;
}  // namespace sess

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
inline constexpr size_t kRoleOverride = 13;
inline constexpr size_t kSlots = 15;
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
