// The application state of one open document: the document, its undo and
// redo history and the bookkeeping of the two-phase save.
#pragma once

#include "value/value.h"

namespace velmar {

// Pushes a new document into the history: one undo entry (at most 100 kept),
// the redo stack emptied, status "Unsaved changes", revision plus 1.
rt::Value f_vk_push(const rt::Value& state, const rt::Value& document);

}  // namespace velmar
