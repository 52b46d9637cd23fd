// The application state of an open document and the records around it: the
// request the dispatcher takes, a command's [state, effects] result, the
// pending save, the observation and its subject rows, and the save effect.
// States come back from the interface side, so they are read checked.
#pragma once

#include <cstddef>

#include "document/records/slot.h"
#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

// A request to the dispatcher: [command, state, arguments].
namespace request {
enum Slot : size_t { kCommand = 0, kState = 1, kArguments = 2 };
inline rt::Value command(const rt::Value& r) { return read_slot(r, kCommand); }
inline rt::Value state(const rt::Value& r) { return read_slot(r, kState); }
inline rt::Value arguments(const rt::Value& r) { return read_slot(r, kArguments); }
}  // namespace request

// An application state: [document, undo stack, redo stack, stored revision,
// last saved document, status, revision, pending save].
namespace state {
enum Slot : size_t {
  kDocument = 0,
  kUndo = 1,
  kRedo = 2,
  kStoredRevision = 3,
  kLastSaved = 4,
  kStatus = 5,
  kRevision = 6,
  kPending = 7,
  kSlots = 8,
};
inline rt::Value document(const rt::Value& s) { return read_slot(s, kDocument); }
inline rt::Value undo(const rt::Value& s) { return read_slot(s, kUndo); }
inline rt::Value redo(const rt::Value& s) { return read_slot(s, kRedo); }
inline rt::Value stored_revision(const rt::Value& s) { return read_slot(s, kStoredRevision); }
inline rt::Value last_saved(const rt::Value& s) { return read_slot(s, kLastSaved); }
inline rt::Value status(const rt::Value& s) { return read_slot(s, kStatus); }
inline rt::Value revision(const rt::Value& s) { return read_slot(s, kRevision); }
inline rt::Value pending(const rt::Value& s) { return read_slot(s, kPending); }
inline rt::Value make(rt::Value document, rt::Value undo, rt::Value redo, rt::Value stored_revision,
                      rt::Value last_saved, rt::Value status, rt::Value revision, rt::Value pending) {
  return rt::Value::list({std::move(document), std::move(undo), std::move(redo), std::move(stored_revision),
                          std::move(last_saved), std::move(status), std::move(revision), std::move(pending)});
}
}  // namespace state

// A pending save: [revision, document]; an empty list when none is pending.
namespace pending_save {
enum Slot : size_t { kRevision = 0, kDocument = 1 };
inline rt::Value revision(const rt::Value& p) { return read_slot(p, kRevision); }
inline rt::Value document(const rt::Value& p) { return read_slot(p, kDocument); }
inline rt::Value make(rt::Value revision, rt::Value document) {
  return rt::Value::list({std::move(revision), std::move(document)});
}
}  // namespace pending_save

// A state command's answer: [new state, effects].
namespace step {
enum Slot : size_t { kState = 0, kEffects = 1 };
inline rt::Value state(const rt::Value& r) { return read_slot(r, kState); }
inline rt::Value effects(const rt::Value& r) { return read_slot(r, kEffects); }
inline rt::Value make(rt::Value state, rt::Value effects) {
  return rt::Value::list({std::move(state), std::move(effects)});
}
}  // namespace step

// The save effect: ["storage.write", revision, document, stored revision].
namespace storage_write {
enum Slot : size_t { kName = 0, kRevision = 1, kDocument = 2, kStoredRevision = 3 };
inline rt::Value name(const rt::Value& e) { return read_slot(e, kName); }
inline rt::Value revision(const rt::Value& e) { return read_slot(e, kRevision); }
inline rt::Value document(const rt::Value& e) { return read_slot(e, kDocument); }
inline rt::Value stored_revision(const rt::Value& e) { return read_slot(e, kStoredRevision); }
inline rt::Value make(rt::Value revision, rt::Value document, rt::Value stored_revision) {
  return rt::Value::list(
      {rt::Value::text("storage.write"), std::move(revision), std::move(document), std::move(stored_revision)});
}
}  // namespace storage_write

// What "observe" answers: [subject rows, can undo, can redo, status, stored
// revision], each subject row [id, kind, title].
namespace observation {
enum Slot : size_t { kSubjects = 0, kCanUndo = 1, kCanRedo = 2, kStatus = 3, kStoredRevision = 4 };
inline rt::Value subjects(const rt::Value& o) { return read_slot(o, kSubjects); }
inline rt::Value can_undo(const rt::Value& o) { return read_slot(o, kCanUndo); }
inline rt::Value can_redo(const rt::Value& o) { return read_slot(o, kCanRedo); }
inline rt::Value status(const rt::Value& o) { return read_slot(o, kStatus); }
inline rt::Value stored_revision(const rt::Value& o) { return read_slot(o, kStoredRevision); }
inline rt::Value make(rt::Value subjects, bool can_undo, bool can_redo, rt::Value status, rt::Value stored_revision) {
  return rt::Value::list({std::move(subjects), rt::Value::boolean(can_undo), rt::Value::boolean(can_redo),
                          std::move(status), std::move(stored_revision)});
}
}  // namespace observation

namespace subject_row {
enum Slot : size_t { kId = 0, kKind = 1, kTitle = 2 };
inline rt::Value id(const rt::Value& r) { return read_slot(r, kId); }
inline rt::Value kind(const rt::Value& r) { return read_slot(r, kKind); }
inline rt::Value title(const rt::Value& r) { return read_slot(r, kTitle); }
inline rt::Value make(rt::Value id, rt::Value kind, rt::Value title) {
  return rt::Value::list({std::move(id), std::move(kind), std::move(title)});
}
}  // namespace subject_row

}  // namespace velmar::records
