// The application state of one open document: the document, its undo and
// redo history and the bookkeeping of the two-phase save. A state is an
// eight-slot list [document, undo stack, redo stack, stored revision, last
// saved document, status, revision, pending save]; every operation here
// returns a new list that shares the unchanged slots with the old one.
#pragma once

#include "document/limits.h"
#include "value/value.h"

namespace velmar {

// Pushes a new document into the history: one undo entry (at most 100 kept),
// the redo stack emptied, status "Unsaved changes", revision plus 1.
rt::Value f_vk_push(const rt::Value& state, const rt::Value& document);

// [subjects as [id, kind, title], can undo, can redo, status, stored revision].
rt::Value f_vk_observe(const rt::Value& state);

// The state commands; each answers [new state, effects]. Opening respells
// the document for the editors through `editor_spelling` (a hook).
rt::Value f_vk_open(const rt::Value& arguments, rt::Value (*editor_spelling)(const rt::Value& document));
rt::Value f_vk_undo(const rt::Value& state);
rt::Value f_vk_redo(const rt::Value& state);
rt::Value f_vk_save(const rt::Value& state);
rt::Value f_vk_saved(const rt::Value& state, const rt::Value& arguments);
rt::Value f_vk_save_failed(const rt::Value& state, const rt::Value& arguments);

}  // namespace velmar
