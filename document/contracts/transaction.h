// Checked transactions: edits of one subject under the contract of its
// vocabulary. Each edit ("set", "append", "replace", "remove") is checked
// against the rule of its place and the subject's shape before it applies; a
// refused edit is reported as Diagnostics and leaves the subject as it was.
// The transaction commits only when no edit was refused and the edited
// subject meets the whole contract: all or nothing.
#pragma once

#include "value/value.h"

namespace velmar {

// [committed subject, diagnostics, current value].
rt::Value f_vb_transaction(const rt::Value& contract, const rt::Value& subject, const rt::Value& edits);
// Edit results [subject, diagnostics].
rt::Value f_vb_apply(const rt::Value& contract, const rt::Value& subject, const rt::Value& edit);
rt::Value f_vb_set(const rt::Value& contract, const rt::Value& subject, const rt::Value& path,
                   const rt::Value& key, const rt::Value& value);
rt::Value f_vb_append(const rt::Value& contract, const rt::Value& subject, const rt::Value& path,
                      const rt::Value& value);
rt::Value f_vb_replace(const rt::Value& contract, const rt::Value& subject, const rt::Value& path,
                       const rt::Value& step, const rt::Value& value);
rt::Value f_vb_remove(const rt::Value& contract, const rt::Value& subject, const rt::Value& path,
                      const rt::Value& step);

// The findings of the value against the rule, each path behind `prefix`.
rt::Value f_vb_judge(const rt::Value& definitions, const rt::Value& rule, const rt::Value& value,
                     const rt::Value& prefix);
// [root rule, definitions, canonical subject] and [root rule, definitions].
rt::Value f_vb_prepare(const rt::Value& contract, const rt::Value& subject);
rt::Value f_vb_contract(const rt::Value& contract);
rt::Value f_vb_refuse(const rt::Value& subject, const rt::Value& steps, const rt::Value& code);
// DiagnosticPath segments of EditSteps: ["key", ["text", name]], ["index", n].
rt::Value f_vb_segments(const rt::Value& steps);
rt::Value f_vb_segment(const rt::Value& step);

// New subjects (create.cpp). {"conforms": reference to the vocabulary's
// name}, in canonical form.
rt::Value f_vb_begin(const rt::Value& vocabulary);
// {subject id: the begin subject of the vocabulary with every key of
// `content` set through the construction contract's transaction}; fails
// "Construction contract unavailable" for a vocabulary without one.
rt::Value f_vc_create(const rt::Value& subject_id, const rt::Value& vocabulary, const rt::Value& content);

}  // namespace velmar
