// The document check against expected contracts. For each expectation, in
// order: the shape finding (subject present, `conforms` well formed and
// naming the expected vocabulary), then either the catalog's finding (no
// entry, a different pin) or the findings of a checked transaction with no
// edits. The shape check reads a subject through one annotation layer; the
// validation reads it through all of them.
#include "document/contracts/check.h"

#include "document/contracts/catalog.h"

#include "document/contracts/resolve.h"
#include "document/contracts/rules.h"
#include "document/contracts/validate.h"
#include "document/kernel/kernel.h"
#include "document/records/contract.h"
#include "document/records/diagnostic.h"
#include "document/rich/rich.h"
#include "value/budget.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace np = rt::rec::node_pair;
namespace nd = rt::rec::node;
using node::NodeKind;

namespace {

// Checks a document's subjects against the contracts they are expected to meet and turns the
// differences into diagnostics and reports. `check_in` does the main work: it respells the
// document, then runs the shape check, the catalog lookup and the validation for each expectation.
// `write_in` is the same check made strict, failing on any diagnostic. `expectations_in` derives
// the expectations from what the document itself declares, and `f_vb_expect` stops after the shape
// check. The `_in` functions take a catalog as an argument; their `f_vc_` counterparts pass the
// built-in one.
Value item(const Value& list, int64_t i) { return rt::r_get(list, Value::native(i)); }

Value declared(std::string_view kind) { return records::declared::make(node::interned(kind)); }

Value key_segment(const Value& subject_id) {
  return Value::list({node::interned("key"), node::text(subject_id)});
}

Value subject_path(const Value& subject_id) { return Value::list({key_segment(subject_id)}); }

// For subject "a" the path is `[["key", "a"], ["key", "conforms"]]`, with the last element of each
// segment held as a text node.
Value conforms_path(const Value& subject_id) {
  return Value::list({key_segment(subject_id), key_segment(Value::text("conforms"))});
}

Value diagnostic(Value path, std::string_view code) {
  return records::diagnostic::make(std::move(path), Value::text(code));
}

// The document with its rich-document subjects in canonical spelling.
Value canonical_spelling(const Value& document) { return f_vd_document_spelling(document, Value::boolean(true)); }

// The failures of the document's canonical copy. The shape check reads
// nothing that the copy would change (keys are unique, lookups go by key,
// tags and texts are already canonical), so it reads the document itself.
void require_document(const Value& document) {
  // The result is dropped; the call is made for its failure. It comes first, so a value that
  // cannot be encoded reports that before the map test.
  rt::encode(document);  // the canonical copy fails exactly when this does
  if (!node::is(document, NodeKind::Map)) rt::fail("a document is a map of subjects");
}

// The same for the document a save writes, which is encoded again after
// each edit: the encodings of its unchanged frozen parts are reused.
void require_saved_document(const Value& document) {
  rt::encode_remembering(document);
  if (!node::is(document, NodeKind::Map)) rt::fail("a document is a map of subjects");
}

// The shape finding of one expectation.
void shape_finding(const Value& document, const Value& expectation, ValueList& out) {
  Value subject_id = records::expectation::subject(expectation);
  const Value* found = vv_find(document, rt::r_text(subject_id).text_view());
  if (!found) {
    out.push_back(diagnostic(subject_path(subject_id), "subject-absent"));
    return;
  }
  // The branches below are exclusive, so an expectation gets one shape finding at most. The
  // vocabulary is read last because the absent and malformed records are made with a kind alone.
  Value vocabulary = f_vb_declared(f_vb_block(*found));
  std::string_view kind = vocabulary.items()[records::declared::kKind].text_view();
  if (kind == records::declared::kTagAbsent) {
    out.push_back(diagnostic(conforms_path(subject_id), "conforms-absent"));
  } else if (kind == records::declared::kTagMalformed) {
    out.push_back(diagnostic(conforms_path(subject_id), "conforms-malformed"));
  } else if (!rt::eq(records::declared::vocabulary_of(vocabulary),
                     f_vb_name(records::expectation::vocabulary(expectation)))) {
    // A leading `@` is dropped from the expected name only, so expecting "@x" matches a declared
    // "x" but not a declared "@x".
    out.push_back(diagnostic(conforms_path(subject_id), "conforms-wrong"));
  }
}

bool is_external_annotation(const Value& annotations) {
  if (!node::is(annotations, NodeKind::Seq)) return false;
  for (const Value& a : node_items(annotations)) {
    if (!node::tag_is(a, node::kTagSymbol) || f_vb_symbol(a).text_view() != "external") return false;
  }
  return true;
}

}  // namespace

// Removes one `@` at most: "@x" gives "x", and an empty text comes back unchanged.
Value f_vb_name(const Value& text) {
  std::string_view t = rt::r_text(text).text_view();
  if (!t.empty() && t[0] == '@') return Value::text(t.substr(1));
  return text;
}

// Unwraps a single layer. If another annotation lies beneath, the result is still tagged, and
// `f_vb_declared` calls it malformed because it is not a map.
Value f_vb_block(const Value& n) { return is_annotation(n) ? node::seq_items(node::tag_content(n))[1] : n; }

Value f_vb_declared(const Value& subject) {
  if (!node::is(subject, NodeKind::Map)) return declared(records::declared::kTagMalformed);
  const Value* conforms = vv_find(subject, "conforms");
  if (!conforms) return declared(records::declared::kTagAbsent);
  Value v = *conforms;
  if (node::tag_is(v, node::kTagAnnotated)) {
    const Value& payload = node::tag_content(v);
    if (!node::is(payload, NodeKind::Seq) || node_items(payload).size() != 2 ||
        !is_external_annotation(node_items(payload)[0])) {
      return declared(records::declared::kTagMalformed);
    }
    // Copied out before the assignment, because `payload` may refer into `v` and overwriting `v`
    // could release the node being read.
    Value inner = node_items(payload)[1];
    v = std::move(inner);
  }
  std::string_view id;
  if (!node::tag_is(v, node::kTagReference) || !text_node(node::tag_content(v), id) || id.empty()) {
    return declared(records::declared::kTagMalformed);
  }
  return records::declared::make_long(node::interned(records::declared::kTagId), node::payload(node::tag_content(v)));
}

// Diagnostics outrank coverage. With codes A and B, A covered and no diagnostics, the outcome is
// "contract" with B open; one diagnostic makes it "none", and B is still listed as open.
Value f_vb_outcome(const Value& diagnostics, const Value& codes, const Value& covered) {
  ValueList open;
  for (const Value& code : rt::r_list(codes).items()) {
    if (!rt::truth(f_vv_has(covered, code))) open.push_back(code);
  }
  const char* outcome = !rt::r_list(diagnostics).items().empty() ? "none" : open.empty() ? "complete" : "contract";
  return records::outcome::make(Value::text(outcome), Value::list(std::move(open)));
}

// The first entry with an equal vocabulary wins. No match gives an empty list, which callers test
// with `items().empty()`.
Value f_vc_contract(const Value& catalog, const Value& vocabulary_id) {
  for (const Value& entry : rt::r_list(catalog).items()) {
    if (rt::eq(records::catalog_entry::vocabulary(entry), vocabulary_id)) return entry;
  }
  return Value::list();
}

Value f_vb_expect(const Value& document, const Value& expectations) {
  require_document(document);
  ValueList out;
  for (const Value& expectation : rt::r_list(expectations).items()) shape_finding(document, expectation, out);
  return Value::list(std::move(out));
}

// Subjects whose `conforms` is not a plain reference, or names a vocabulary outside the catalog,
// are skipped without a finding. The size test guards the reads of the tag's parts.
Value expectations_in(const Value& catalog, const Value& document) {
  ValueList out;
  const Value entries = item(document, nd::kPayload);
  for (const Value& pair : rt::r_list(entries).items()) {
    Value conforms = vk_get(item(pair, np::kValue), "conforms");
    if (!node::is(conforms, NodeKind::Tagged) || conforms.items().size() < 3 || !node::tag_text(conforms).is_text() ||
        node::tag_text(conforms).text_view() != "70103") {
      continue;
    }
    Value entry = f_vc_contract(catalog, item(node::tag_content(conforms), nd::kPayload));
    if (entry.items().empty()) continue;
    // The pin is taken from the catalog entry, so checking these expectations against the same
    // catalog cannot give a pin mismatch.
    out.push_back(records::expectation::make(item(item(pair, np::kKey), nd::kPayload),
                                             records::catalog_entry::vocabulary(entry),
                                             records::catalog_entry::pin(entry)));
  }
  return Value::list(std::move(out));
}

// The respelled copy is what gets checked and returned. Findings keep the order of the
// expectations.
Value check_in(const Value& catalog, const Value& document, const Value& expectations) {
  Value spelled = canonical_spelling(document);
  ValueList all;
  ValueList reports;
  bool encoded = false;
  for (const Value& expectation : rt::r_list(expectations).items()) {
    Value entry = f_vc_contract(catalog, records::expectation::vocabulary(expectation));
    // Runs once per call, at the first expectation, since the document does not change in the
    // loop. An empty list of expectations skips it.
    if (!encoded) require_saved_document(spelled);
    encoded = true;
    ValueList findings;
    shape_finding(spelled, expectation, findings);
    Value subject_id = records::expectation::subject(expectation);
    if (entry.items().empty()) {
      findings.push_back(diagnostic(subject_path(subject_id), "contract-unavailable"));
    } else if (!rt::eq(records::expectation::pin(expectation), records::catalog_entry::pin(entry))) {
      findings.push_back(diagnostic(subject_path(subject_id), "contract-pin-mismatch"));
    } else {
      Value subject = f_vk_get(spelled, subject_id);
      // An absent subject was already reported by the shape check, so validation is skipped; its
      // report still follows, with outcome "none".
      if (!node::is(subject, NodeKind::Absent)) {
        // A checked transaction without edits reports the validation of the
        // subject's canonical copy; the subject lies inside the document
        // that encoded above, so it is validated as it stands.
        const Value found = validate_encodable(records::catalog_entry::contract(entry), f_vb_block(subject));
        rt::Budget work = rt::Budget::unbounded();
        for (const Value& d : rt::r_list(found).items()) {
          work.spend();
          // Validation paths start inside the subject, so its key goes in front: `[["key",
          // "title"]]` in subject "a" becomes `[["key", "a"], ["key", "title"]]`.
          Value path = subject_path(subject_id);
          const Value segments = records::diagnostic::path(d);
          for (const Value& segment : rt::r_list(segments).items()) path = f_vk_extend(path, segment);
          findings.push_back(records::diagnostic::make(path, records::diagnostic::code(d)));
        }
      }
      // The findings are copied because they are appended to `all` below. Nothing is passed as
      // covered, so a contract that has codes reaches "contract" at best, not "complete".
      Value outcome =
          f_vb_outcome(Value::list(ValueList(findings)), records::catalog_entry::codes(entry), Value::list());
      reports.push_back(records::subject_report::make(subject_id, records::catalog_entry::vocabulary(entry),
                                                      records::catalog_entry::pin(entry),
                                                      records::outcome::outcome_of(outcome),
                                                      records::outcome::open_of(outcome)));
    }
    all.insert(all.end(), findings.begin(), findings.end());
  }
  return records::check_result::make(spelled, Value::list(std::move(all)), Value::list(std::move(reports)));
}

Value f_vc_expectations(const Value& document) { return expectations_in(f_vc_catalog(), document); }

Value f_vc_check(const Value& document, const Value& expectations) {
  return check_in(f_vc_catalog(), document, expectations);
}

Value f_vc_write(const Value& document, const Value& expectations) {
  return write_in(f_vc_catalog(), document, expectations);
}

// All diagnostics go into one failure message, and the respelled document is returned only when
// there are none.
Value write_in(const Value& catalog, const Value& document, const Value& expectations) {
  Value check = check_in(catalog, document, expectations);
  const Value& diagnostics = records::check_result::diagnostics_of(check);
  if (!diagnostics.items().empty()) rt::fail(f_vc_message(diagnostics).text_view());
  return records::check_result::document_of(check);
}

}  // namespace velmar
