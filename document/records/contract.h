// The records of the contract engine: catalog entries, expectations, check
// and transaction results, edits, and what the catalog's `declared` reading
// of a subject answers. Catalog entries and results the engine made itself
// are read unchecked (the `_of` readers); expectations and edits come from
// callers and are read checked.
#pragma once

#include <cstddef>

#include "document/records/slot.h"
#include "value/runtime.h"
#include "value/value.h"

namespace velmar::records {

// A catalog entry: [vocabulary id, contract, pin, codes]; an empty list when
// the catalog holds no such vocabulary.
namespace catalog_entry {
enum Slot : size_t { kVocabulary = 0, kContract = 1, kPin = 2, kCodes = 3 };
inline rt::Value vocabulary(const rt::Value& e) { return read_slot(e, kVocabulary); }
inline rt::Value contract(const rt::Value& e) { return read_slot(e, kContract); }
inline rt::Value pin(const rt::Value& e) { return read_slot(e, kPin); }
inline rt::Value codes(const rt::Value& e) { return read_slot(e, kCodes); }
}  // namespace catalog_entry

// An expectation: [subject id, vocabulary id, pin].
namespace expectation {
enum Slot : size_t { kSubject = 0, kVocabulary = 1, kPin = 2 };
inline rt::Value subject(const rt::Value& e) { return read_slot(e, kSubject); }
inline rt::Value vocabulary(const rt::Value& e) { return read_slot(e, kVocabulary); }
inline rt::Value pin(const rt::Value& e) { return read_slot(e, kPin); }
inline rt::Value make(rt::Value subject, rt::Value vocabulary, rt::Value pin) {
  return rt::Value::list({std::move(subject), std::move(vocabulary), std::move(pin)});
}
}  // namespace expectation

// The document check: [canonical document, diagnostics, subject reports].
namespace check_result {
enum Slot : size_t { kDocument = 0, kDiagnostics = 1, kReports = 2 };
inline rt::Value document(const rt::Value& r) { return read_slot(r, kDocument); }
inline rt::Value diagnostics(const rt::Value& r) { return read_slot(r, kDiagnostics); }
inline rt::Value reports(const rt::Value& r) { return read_slot(r, kReports); }
inline const rt::Value& document_of(const rt::Value& r) { return r.items()[kDocument]; }
inline const rt::Value& diagnostics_of(const rt::Value& r) { return r.items()[kDiagnostics]; }
inline rt::Value make(rt::Value document, rt::Value diagnostics, rt::Value reports) {
  return rt::Value::list({std::move(document), std::move(diagnostics), std::move(reports)});
}
}  // namespace check_result

// f_vb_outcome: [outcome, open codes], the outcome "none", "complete" or
// "contract"; made by the engine.
namespace outcome {
enum Slot : size_t { kOutcome = 0, kOpen = 1 };
inline const rt::Value& outcome_of(const rt::Value& o) { return o.items()[kOutcome]; }
inline const rt::Value& open_of(const rt::Value& o) { return o.items()[kOpen]; }
inline rt::Value make(rt::Value outcome, rt::Value open) {
  return rt::Value::list({std::move(outcome), std::move(open)});
}
}  // namespace outcome

// A subject report of the check: [subject id, vocabulary id, pin, outcome,
// open codes].
namespace subject_report {
enum Slot : size_t { kSubject = 0, kVocabulary = 1, kPin = 2, kOutcome = 3, kOpen = 4 };
inline rt::Value subject(const rt::Value& r) { return read_slot(r, kSubject); }
inline rt::Value vocabulary(const rt::Value& r) { return read_slot(r, kVocabulary); }
inline rt::Value pin(const rt::Value& r) { return read_slot(r, kPin); }
inline rt::Value outcome(const rt::Value& r) { return read_slot(r, kOutcome); }
inline rt::Value open(const rt::Value& r) { return read_slot(r, kOpen); }
inline rt::Value make(rt::Value subject, rt::Value vocabulary, rt::Value pin, rt::Value outcome, rt::Value open) {
  return rt::Value::list(
      {std::move(subject), std::move(vocabulary), std::move(pin), std::move(outcome), std::move(open)});
}
}  // namespace subject_report

// A transaction: [committed subject, diagnostics, current value].
namespace transaction_result {
enum Slot : size_t { kSubject = 0, kDiagnostics = 1, kCurrent = 2 };
inline rt::Value subject(const rt::Value& r) { return read_slot(r, kSubject); }
inline rt::Value diagnostics(const rt::Value& r) { return read_slot(r, kDiagnostics); }
inline rt::Value current(const rt::Value& r) { return read_slot(r, kCurrent); }
inline rt::Value make(rt::Value subject, rt::Value diagnostics, rt::Value current) {
  return rt::Value::list({std::move(subject), std::move(diagnostics), std::move(current)});
}
}  // namespace transaction_result

// One edit's result: [subject, diagnostics]; made by the engine.
namespace edit_result {
enum Slot : size_t { kSubject = 0, kDiagnostics = 1 };
inline const rt::Value& subject_of(const rt::Value& r) { return r.items()[kSubject]; }
inline const rt::Value& diagnostics_of(const rt::Value& r) { return r.items()[kDiagnostics]; }
inline rt::Value make(rt::Value subject, rt::Value diagnostics) {
  return rt::Value::list({std::move(subject), std::move(diagnostics)});
}
}  // namespace edit_result

// An edit: [kind, path, …] with kind "set" [.., key, value], "append"
// [.., value], "replace" [.., step, value] or "remove" [.., step].
namespace edit {
enum Slot : size_t { kKind = 0, kPath = 1, kArgument = 2, kValue = 3 };
inline rt::Value kind(const rt::Value& e) { return read_slot(e, kKind); }
inline rt::Value path(const rt::Value& e) { return read_slot(e, kPath); }
// The key of "set", the value of "append", the step of "replace" and "remove".
inline rt::Value argument(const rt::Value& e) { return read_slot(e, kArgument); }
inline rt::Value value(const rt::Value& e) { return read_slot(e, kValue); }
inline rt::Value set(rt::Value path, rt::Value key, rt::Value value) {
  return rt::Value::list({rt::Value::text("set"), std::move(path), std::move(key), std::move(value)});
}
}  // namespace edit

// What a subject declares: ["absent"], ["malformed"] or ["id", vocabulary id].
namespace declared {
enum Slot : size_t { kKind = 0, kVocabulary = 1 };
inline const rt::Value& kind_of(const rt::Value& d) { return d.items()[kKind]; }
inline const rt::Value& vocabulary_of(const rt::Value& d) { return d.items()[kVocabulary]; }
inline rt::Value make(const rt::Value& kind) { return rt::Value::list({kind}); }
inline rt::Value make(const rt::Value& kind, rt::Value vocabulary) {
  return rt::Value::list({kind, std::move(vocabulary)});
}
}  // namespace declared

}  // namespace velmar::records
