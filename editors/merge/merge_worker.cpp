// mergeDocument: one merge round, run on the worker thread. It prepares the
// three versions through the document library, combines the policy assets
// into one policy document, plays the merge library's host (SHA-256 and the
// contract check) and, for a resolved merge, writes the result back into
// this device's notation document and proves that reading that text back
// encodes to exactly the verified value. Every loop here runs over lists the
// libraries already bounded, and spends from the unbounded budget so that a
// stopped round unwinds between library calls too.
#include <string>
#include <utility>
#include <vector>

#include "digest/digest.h"
#include "document/records/contract.h"
#include "document/velmar.h"
#include "editors/merge/review.h"
#include "interface/values.h"
#include "merge/library/generated/records.h"
#include "merge/merge.h"
#include "notation/text.h"
#include "platform/failure.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace editors {

using rt::Value;
using rt::ValueList;
namespace rec = document_merge::rec;
namespace expectation = velmar::records::expectation;

namespace {

// The worker's own failures print as their message.
class RoundFailure : public platform::Failure {
 public:
  explicit RoundFailure(const std::string& message) : Failure(Kind::Other, message) {}
};

Value T(std::string_view text) { return Value::text(text); }
Value L(ValueList items) { return Value::list(std::move(items)); }

// Document library calls are a list of the command name, a null and the argument list.
Value command(const char* name, ValueList arguments) { return velmar::f_velmar(L({T(name), Value(), L(std::move(arguments))})); }

Value rootOf(const Value& parsed) { return text::document_root(parsed); }

Value prepared(const std::string& source) { return command("merge-prepare", {rootOf(text::parse(source))}); }

// Merges the maps of all assets into one. The original keys are dropped for a running number, so
// equal keys in two assets cannot collide: assets with two entries and one entry give policy0,
// policy1 and policy2.
Value combinedPolicies(const std::vector<std::string>& policies, rt::Budget& work) {
  ValueList pairs;
  for (const std::string& policy : policies) {
    const Value root = rootOf(text::parse(policy));
    if (!rt::node::is(root, rt::node::NodeKind::Map)) throw RoundFailure("A merge policy document must be a map.");
    for (const Value& pair : rt::node::map_pairs(root)) {
      work.spend();
      pairs.push_back(rt::node::pair(rt::node::text("policy" + std::to_string(pairs.size())), rt::node::pair_value(pair)));
    }
  }
  return rt::node::map(std::move(pairs));
}

// One row per subject id, in the order subjects first appear.
ValueList expectations(const std::vector<Value>& versions, rt::Budget& work) {
  ValueList rows;
  for (const Value& version : versions) {
    // The base is absent when the versions have no common ancestor, and then contributes no rows.
    if (rt::node::is(version, rt::node::NodeKind::Absent)) continue;
    const Value found = command("expectations", {version});
    for (const Value& row : found.items()) {
      work.spend();
      bool held = false;
      for (Value& kept : rows) {
        if (!rt::deep_equal(expectation::subject(kept), expectation::subject(row))) continue;
        // A subject must keep its vocabulary across the versions; a difference fails the whole
        // round.
        if (!rt::deep_equal(expectation::vocabulary(kept), expectation::vocabulary(row))) {
          throw RoundFailure("The subject vocabulary changed between versions.");
        }
        // The later version's row takes the place of the earlier one. A subject found in base and
        // theirs keeps the position base gave it but carries the row from theirs.
        kept = row;
        held = true;
        break;
      }
      if (!held) rows.push_back(row);
    }
  }
  return rows;
}

// Answers with the raw digest bytes, not with hexadecimal text.
Value sha256(const Value& bytes) {
  const auto digest = digest::sha256(bytes.bytes_view());
  return Value::bytes(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Answers one request the merge library makes of its host. An unknown kind raises and so fails the
// round.
Value answerEffect(const Value& request, const ValueList& rows) {
  const std::string_view kind = rec::reply::word(request).text_view();
  if (kind == "sha256") return L({T("ok"), sha256(rec::reply::value(request))});
  if (kind != "check") throw RoundFailure("Unsupported merge host effect");
  try {
    return command("merge-check", {rec::check_request::merged(request), rec::check_request::derived(request), L(rows)});
  } catch (const rt::Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    // A failing check is an answer, not the end of the round: the library is resumed with the
    // refusal and its reason.
    return L({T("refused"), T(failureText(failure))});
  }
}

// Only the root is replaced. Version, schema and the leading part come from this device's
// document, so those of the other side do not reach the merged text.
std::string writtenSource(const std::string& mine, const Value& result, const ValueList& rows) {
  const Value parsed = text::parse(mine);
  const Value written = command("write-document", {result, L(rows)});
  const Value document = text::make_document(text::document_version(parsed), text::document_schema(parsed), written,
                                             Value(), rt::item_at(parsed, text::document_slot::kLeading));
  return std::string(text::format(document).text_view());
}

std::string encoded(const Value& node) {
  return std::string(document_merge::runNative(L({T("encode"), node})).bytes_view());
}

}  // namespace

std::string failureText(const std::exception& failure) {
  // A UiError reports its display text, which is what the user is meant to read, and an
  // ArgumentError gets a prefix; the rest report what() as it is.
  if (const auto* state = dynamic_cast<const ui::UiError*>(&failure)) return state->displayText();
  if (dynamic_cast<const rt::ArgumentError*>(&failure)) return std::string("Invalid argument(s): ") + failure.what();
  return failure.what();  // a ProgramError's text carries " at offset "
}

MergeAnswer mergeDocument(const MergeRequest& request) {
  rt::Budget work = rt::Budget::unbounded();
  // An empty base counts as none, the same rule as DocumentMerge::hasBase().
  const bool hasBase = request.base && !request.base->empty();
  const Value base = hasBase ? prepared(*request.base) : rt::node::absent();
  const Value mine = prepared(request.mine);
  const Value theirs = prepared(request.theirs);
  const Value policy = combinedPolicies(request.policies, work);
  // The order matters: it fixes the order of the rows, and the last version holding a subject
  // supplies its row.
  const ValueList rows = expectations({base, mine, theirs}, work);
  // The library is given only subject and vocabulary pairs; the full rows stay here for the
  // contract check and for writing the document.
  ValueList expect;
  for (const Value& row : rows) expect.push_back(L({expectation::subject(row), expectation::vocabulary(row)}));

  // Without a plan this is a first merge; with one, the same inputs are resolved again using the
  // choices made so far.
  Value answer = request.plan.is_null()
                     ? document_merge::runNative(L({T("merge"), base, mine, theirs, policy, T("theirs"), L(expect)}))
                     : document_merge::runNative(L({T("resolve"), base, mine, theirs, policy, request.plan,
                                                    request.choices, T("theirs"), L(expect)}));
  // The library does not call back: it returns an effect with a continuation, and is resumed with
  // the reply until it returns something else. A digest request followed by a check takes two
  // turns of this loop.
  while (rec::effect::kind(answer).text_view() == "effect") {
    work.spend();
    const Value reply = answerEffect(rec::effect::request(answer), rows);
    answer = document_merge::runNative(L({T("resume"), rec::effect::continuation(answer), reply}));
  }
  const Value outcome = rec::done::result(answer);
  // Unresolved and refused outcomes are normal answers without a source; the session tells them
  // apart by the same word.
  if (rec::outcome::word(outcome).text_view() != "resolved") return {outcome, std::nullopt};

  const Value& result = rec::resolved::checked(outcome);
  std::string source = writtenSource(request.mine, result, rows);
  // The encodings are compared rather than the texts: the merged value has no text of its own
  // until it is written, and writing or parsing could alter it. On a difference no source leaves
  // the round.
  if (encoded(result) != encoded(rootOf(text::parse(source)))) {
    throw RoundFailure(
        "Saving would change the verified merge. Normalize the source documents before reviewing again.");
  }
  return {outcome, std::move(source)};
}

}  // namespace editors
