// The text forms of contract diagnostics for messages: a diagnostic path as
// one text, and the sentence of a refused save. Both are read-only over the
// diagnostics they are given.
#pragma once

#include "value/value.h"

namespace velmar {

// A diagnostic path as text: keys joined by ".", positions as "[n]". A
// ["content"] step (the payload of a tagged value) adds nothing: the payload
// sits at the place of its tag.
rt::Value f_vc_where(const rt::Value& path);

// "Document cannot be saved: <path> (<code>). Your draft is retained." for the
// first diagnostic [path, code] of a non-empty list.
rt::Value f_vc_message(const rt::Value& diagnostics);

}  // namespace velmar
