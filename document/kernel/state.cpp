// Application state, undo, redo and saving. Nothing is compared here: a push
// always enters the history, undo and redo move whole documents between the
// two stacks, and the save protocol tells a late or repeated acknowledgement
// by the revision counter that every change raises. Documents are shared
// between states, never copied.
#include "document/kernel/state.h"

#include "document/kernel/display.h"
#include "document/kernel/paths.h"
#include "document/records/generated/arguments.h"
#include "document/records/state.h"
#include "value/budget.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace nd = rt::rec::node;

namespace {

using records::state::kDocument;
using records::state::kUndo;
using records::state::kRedo;
using records::state::kStoredRevision;
using records::state::kLastSaved;
using records::state::kStatus;
using records::state::kRevision;
using records::state::kPending;

// States come from the interface side: every slot is read checked.
Value slot(const Value& state, size_t s) { return records::read_slot(state, s); }
// Arguments are read by position, using the index constants of the generated args namespaces.
Value argument(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }

// The parameters follow the slot order of the state list. All eight have the same type, so the
// compiler accepts two swapped arguments without complaint.
Value state_of(Value document, Value undo, Value redo, Value stored, Value last_saved, Value status,
               Value revision, Value pending) {
  return records::state::make(std::move(document), std::move(undo), std::move(redo), std::move(stored),
                              std::move(last_saved), std::move(status), std::move(revision),
                              std::move(pending));
}

Value status_text(const char* text) { return Value::text(text); }

// The effects default to an empty list, so a command that only changes the state still answers the
// pair that History::State stands for.
Value with_effects(Value state, Value effects = Value::list()) {
  return records::step::make(std::move(state), std::move(effects));
}

// Push, undo, redo and save go through here; an acknowledgement or a failed save keeps the
// revision as it is.
Value next_revision(const Value& state) { return rt::r_add(slot(state, kRevision), Value::native(1)); }

// Moves the last document of one stack onto the other ("undo" and "redo").
Value step_history(const Value& state, bool undo) {
  // The flag only picks which stack gives and which receives; the steps below are the same in both
  // directions.
  Value source = slot(state, undo ? kUndo : kRedo);
  Value target = slot(state, undo ? kRedo : kUndo);
  const ValueList& from = rt::r_list(source).items();
  // With nothing to step to, the state goes back as it came: no error, no new revision, and the
  // status text stays.
  if (from.empty()) return with_effects(state);
  Value document = from.back();
  Value new_source = Value::list(ValueList(from.begin(), from.end() - 1));
  // The current document goes onto the other stack, so the step can be reversed. With undo [A, B],
  // current C and redo [], an undo gives undo [A], current B and redo [C]. One entry leaves as one
  // arrives, so the two stacks together keep their length and need no trimming here.
  Value new_target = f_vk_extend(target, slot(state, kDocument));
  Value& new_undo = undo ? new_source : new_target;
  Value& new_redo = undo ? new_target : new_source;
  // A pending save survives the step. Because the revision rises, its later acknowledgement no
  // longer matches the state's revision and leaves the status at "Unsaved changes".
  return with_effects(state_of(std::move(document), new_undo, new_redo, slot(state, kStoredRevision),
                               slot(state, kLastSaved), status_text("Unsaved changes"), next_revision(state),
                               slot(state, kPending)));
}

// The pending save [revision, document] acknowledged by A0, or a failure.
Value acknowledged_save(const Value& state, const Value& arguments) {
  Value pending = slot(state, kPending);
  // An empty list in the slot means that no save is pending. This is checked first, since an empty
  // list has no revision to compare.
  if (rt::r_length(pending).as_native() == 0) rt::fail("No save is pending");
  // The comparison is with the revision the save was started at, not the state's current one, so
  // edits made during the save do not make its acknowledgement stale.
  if (!rt::eq(records::pending_save::revision(pending), argument(arguments, args::saved::kRevision))) {
    rt::fail("Stale save acknowledgement");
  }
  return pending;
}

// The kind of a subject from its vocabulary reference or database format.
const char* subject_kind(const Value& subject) {
  const char* kind = "source";
  // The format only sets the fallback; one of the vocabularies recognised below takes precedence
  // over "database".
  if (display_key(subject, "format").text_view() == "tavrel-pg-checkpoint") kind = "database";
  Value conforms = vk_get(subject, "conforms");
  if (!node::tag_is(conforms, node::kTagReference)) return kind;
  const Value& target = node::tag_content(conforms);
  // The item count and the payload type are tested before the payload is read as text; a reference
  // of another shape keeps the fallback kind.
  if (!node::is(target, node::NodeKind::Text) || target.items().size() < 2 || !node::payload(target).is_text()) {
    return kind;
  }
  std::string_view name = node::payload(target).text_view();
  if (name == "vocab/spreadsheet/v0") return "spreadsheet";
  if (name == "vocab/rich-document/v0") return "document";
  if (name == "vocab/graphic/v0") return "graphic";
  return kind;
}

}  // namespace

Value f_vk_push(const Value& state, const Value& document) {
  const Value undo_list = slot(state, kUndo);
  const ValueList& undo = rt::r_list(undo_list).items();
  // Leaves room for the document pushed below. With 100 entries, keep_from is 100 - 99 = 1, so the
  // oldest is dropped and 99 + 1 = 100 remain; with 99 entries nothing is dropped.
  size_t keep_from = undo.size() >= kUndoLimit ? undo.size() - (kUndoLimit - 1) : 0;
  ValueList kept(undo.begin() + static_cast<std::ptrdiff_t>(keep_from), undo.end());
  kept.push_back(slot(state, kDocument));
  return state_of(document, Value::list(std::move(kept)), Value::list(), slot(state, kStoredRevision),
                  slot(state, kLastSaved), status_text("Unsaved changes"), next_revision(state),
                  slot(state, kPending));
}

Value f_vk_open(const Value& arguments, Value (*editor_spelling)(const Value& document)) {
  Value document = argument(arguments, args::open::kDocument);
  if (!node::is(document, node::NodeKind::Map)) rt::fail("Expected a Tavrel document");
  Value stored = argument(arguments, args::open::kStored);
  // Rich-document subjects in canonical spelling, every cell and list item
  // a block of its own (the editor form).
  Value spelled = editor_spelling(document);
  Value status = status_text(stored.is_null() ? "Not saved on this device" : "Saved locally");
  // The respelled document fills both the current and the last saved slot, so the respelling
  // itself does not count as an edit. The revision starts at 0, with empty stacks and no pending
  // save.
  return with_effects(state_of(spelled, Value::list(), Value::list(), stored, spelled, status, Value::native(0),
                               Value::list()));
}

Value f_vk_undo(const Value& state) { return step_history(state, true); }
Value f_vk_redo(const Value& state) { return step_history(state, false); }

Value f_vk_save(const Value& state) {
  // The state has one pending slot, so a second save is refused until f_vk_saved or
  // f_vk_save_failed has emptied it.
  if (rt::r_length(slot(state, kPending)).as_native() != 0) rt::fail("A save is already pending");
  // Saving raises the revision too, and the new state, the pending record and the write effect all
  // carry the same number. From revision 4, a save gives 5 in all three; an edit before the
  // acknowledgement moves only the state to 6.
  Value revision = next_revision(state);
  Value document = slot(state, kDocument);
  Value stored = slot(state, kStoredRevision);
  Value next = state_of(document, slot(state, kUndo), slot(state, kRedo), stored, slot(state, kLastSaved),
                        status_text("Saving\u2026"), revision, records::pending_save::make(revision, document));
  // The effect carries the stored revision from before this save, next to the new revision and the
  // document to write.
  Value effect = records::storage_write::make(revision, document, stored);
  return with_effects(std::move(next), Value::list({std::move(effect)}));
}

Value f_vk_saved(const Value& state, const Value& arguments) {
  Value pending = acknowledged_save(state, arguments);
  Value stored = argument(arguments, args::saved::kStored);
  // True only if nothing raised the revision since the save began: state 5 acknowledged with 5
  // reads "Saved locally", state 6 acknowledged with 5 reads "Unsaved changes".
  bool unchanged = rt::eq(slot(state, kRevision), argument(arguments, args::saved::kRevision));
  // The last saved document comes from the pending record, because the current one may have been
  // edited meanwhile.
  return with_effects(state_of(slot(state, kDocument), slot(state, kUndo), slot(state, kRedo), stored,
                               records::pending_save::document(pending),
                               status_text(unchanged ? "Saved locally" : "Unsaved changes"),
                               slot(state, kRevision), Value::list()));
}

Value f_vk_save_failed(const Value& state, const Value& arguments) {
  // Called only for its refusals; the pending record it returns is not needed.
  acknowledged_save(state, arguments);
  Value message = argument(arguments, args::save_failed::kMessage);
  // The message becomes the status, while the stored revision and last saved document stay at the
  // previous successful save. Emptying the pending slot lets a new save start.
  return with_effects(state_of(slot(state, kDocument), slot(state, kUndo), slot(state, kRedo),
                               slot(state, kStoredRevision), slot(state, kLastSaved), message,
                               slot(state, kRevision), Value::list()));
}

Value f_vk_observe(const Value& state) {
  Value document = slot(state, kDocument);
  ValueList subjects;
  rt::Budget work = rt::Budget::unbounded();
  for (const Value& entry : node_items(document)) {
    work.spend();
    // Annotations are taken off first, so that the kind and title are read from the subject
    // itself.
    const Value& subject = strip_annotations(entry_value(entry));
    Value id = rt::r_text(rt::r_get(entry_key(entry), Value::native(nd::kPayload)));
    subjects.push_back(
        records::subject_row::make(id, Value::text(subject_kind(subject)), display_key(subject, "title")));
  }
  bool can_undo = rt::r_length(slot(state, kUndo)).as_native() > 0;
  bool can_redo = rt::r_length(slot(state, kRedo)).as_native() > 0;
  // The history is reported as two booleans only, so no stacked document is part of the answer.
  return records::observation::make(Value::list(std::move(subjects)), Value::boolean(can_undo),
                                    Value::boolean(can_redo), slot(state, kStatus), slot(state, kStoredRevision));
}

}  // namespace velmar
