// The document check: whether a document still conforms to the vocabularies
// it was expected to conform to when it was taken up, the last gate before
// a save, a merge result or an import is written.
//
// An Expectation is [subject id, vocabulary id, pin]; the check returns
// [canonical document, diagnostics, subject reports], every diagnostic path
// starting at the subject's key. Nothing is repaired and nothing is sorted.
#pragma once

#include "value/value.h"

namespace velmar {

// One Expectation per subject whose `conforms` (read through annotations)
// is a reference to a vocabulary of the built-in catalog.
rt::Value f_vc_expectations(const rt::Value& document);
// [canonical document, diagnostics, subject reports] over the catalog.
rt::Value f_vc_check(const rt::Value& document, const rt::Value& expectations);
// The canonical document, or the refused-save failure ("Document cannot be
// saved: <path> (<code>). Your draft is retained.") of the first finding.
rt::Value f_vc_write(const rt::Value& document, const rt::Value& expectations);

// The catalog entry [vocabulary id, contract, pin, codes] whose id equals
// the given one, or a new empty list.
rt::Value f_vc_contract(const rt::Value& catalog, const rt::Value& vocabulary_id);

// The shape findings of the expectations: subject present, `conforms` well
// formed and naming the expected vocabulary.
rt::Value f_vb_expect(const rt::Value& document, const rt::Value& expectations);
// ["absent"], ["malformed"] or ["id", vocabulary id] for a subject.
rt::Value f_vb_declared(const rt::Value& subject);
// The value inside one annotation layer (tag 70101 over [annotations, value]).
rt::Value f_vb_block(const rt::Value& node);
// [outcome, open codes]: "none" with findings, else "complete" or "contract".
rt::Value f_vb_outcome(const rt::Value& diagnostics, const rt::Value& codes, const rt::Value& covered);
// The vocabulary id without one leading "@".
rt::Value f_vb_name(const rt::Value& text);

// The check over a given catalog (f_vc_catalog's value or a caller's own).
rt::Value expectations_in(const rt::Value& catalog, const rt::Value& document);
rt::Value check_in(const rt::Value& catalog, const rt::Value& document, const rt::Value& expectations);
// The canonical document, or the refused-save failure of the first finding.
rt::Value write_in(const rt::Value& catalog, const rt::Value& document, const rt::Value& expectations);

}  // namespace velmar
