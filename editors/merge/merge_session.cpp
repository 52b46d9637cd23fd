// DocumentMerge: the merge of one conflicted item between rounds. A round
// is computed whole (the answer, the carried choices, the rows and the
// review groups) before any field changes, so a round that fails anywhere,
// its last steps included, leaves the plan, the choices and the rows as they
// were. A deletion on either side, or a database item, is one whole-document
// choice instead of a round.
#include <utility>

#include "document/records/contract.h"
#include "document/velmar.h"
#include "editors/merge/review.h"
#include "interface/values.h"
#include "merge/library/generated/records.h"
#include "notation/text.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/runtime.h"

namespace editors {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// open() loads one asset for each kind, "merge/spreadsheet-merge-v0.tvrl" for the second, and this
// order is the order in which mergeDocument numbers the combined policies.
constexpr const char* kPolicyKinds[] = {"rich-document", "spreadsheet", "graphic"};
constexpr uint64_t kAnnotated = 70101;

Value T(std::string_view text) { return Value::text(text); }
Value L(ValueList items) { return Value::list(std::move(items)); }

Value rootOf(const std::string& source) { return text::document_root(text::parse(source)); }

// Takes a symbol either as a tagged node or as bare text; anything else reads as an empty string
// instead of raising.
std::string symbolText(const Value& symbol) {
  const Value& content = node::tag_is(symbol, 70100) ? node::tag_content(symbol) : symbol;
  return node::is(content, node::NodeKind::Text) ? std::string(node::payload(content).text_view()) : std::string();
}

std::string textOf(const Value& field) {
  return node::is(field, node::NodeKind::Text) ? std::string(node::payload(field).text_view()) : std::string();
}

// The result refers into `field`, or to the shared empty list when it is no sequence, so `field`
// has to outlive every use of it.
const ValueList& seqOf(const Value& field) {
  static const ValueList none;
  return node::is(field, node::NodeKind::Seq) ? node::seq_items(field) : none;
}

// The fields go by position, so their order here must stay the one the merge-review-groups command
// is given in advanceValues().
Value rowValue(const ConflictRow& row) {
  ValueList labels;
  for (const std::string& label : row.labels) labels.push_back(T(label));
  return L({L(std::move(labels)), row.ours, row.theirs, row.base, T(""), T(row.id), T(row.kind)});
}

// One choice as the resolve step receives it: conflict "c1" with side "ours" becomes a map of
// "conflict" to the text c1 and "take" to the symbol ours.
Value choiceNode(const std::string& conflict, const std::string& side) {
  return node::map({node::pair(node::text("conflict"), node::text(conflict)),
                    node::pair(node::text("take"), node::symbol(side))});
}

// The kinds of the subjects a source holds, through its expectations.
bool holdsDatabase(const std::string& source) {
  const Value rows = velmar::f_velmar(L({T("expectations"), Value(), L({rootOf(source)})}));
  for (const Value& row : rows.items()) {
    const Value vocabulary = velmar::records::expectation::vocabulary(row);
    // A prefix test: a vocabulary that continues after "vocab/database" counts as a database too.
    if (vocabulary.is_text() && vocabulary.text_view().find("vocab/database") == 0) return true;
  }
  return false;
}

// The printed form of a diagnostics list: lists in square brackets with
// their items separated by ", ", texts without quotes. Walked on a stack.
std::string printed(const Value& value) {
  // Exactly one of the two pointers is set: a value still to be printed, or punctuation to copy.
  // The values are borrowed from the argument, which outlives the stack.
  struct Step {
    const Value* value;
    const char* literal;
  };
  std::string out;
  std::vector<Step> work{{&value, nullptr}};
  rt::Budget budget = rt::Budget::unbounded();
  while (!work.empty()) {
    budget.spend();
    const Step step = work.back();
    work.pop_back();
    if (step.literal) {
      out += step.literal;
    } else if (step.value->is_list()) {
      const ValueList& items = step.value->items();
      // The stack gives back last what went in first, so the closing bracket is pushed before the
      // items and the items from the back. For [a, b] the pushes are "]", b, ", ", a; they pop as
      // a, ", ", b, "]" after the "[" written at once. An empty list prints as "[]".
      work.push_back({nullptr, "]"});
      for (size_t i = items.size(); i-- > 0;) {
        work.push_back({&items[i], nullptr});
        if (i > 0) work.push_back({nullptr, ", "});
      }
      out += "[";
    } else if (step.value->is_text()) {
      out += step.value->text_view();
    } else if (step.value->is_native()) {
      out += std::to_string(step.value->as_native());
    } else if (step.value->is_bool()) {
      out += step.value->as_bool() ? "true" : "false";
    } else if (step.value->is_null()) {
      out += "null";
    }
  }
  return out;
}

}  // namespace

Value mergeField(const Value& value, std::string_view key) {
  Value current = value;
  rt::Budget work = rt::Budget::unbounded();
  // Annotations can be nested, so they are peeled until another kind of node is reached. Each one
  // holds a sequence of two items, the second being the value it wraps; any other shape reads as
  // absent.
  while (node::tag_is(current, kAnnotated)) {
    work.spend();
    const Value& pair = node::tag_content(current);
    if (!node::is(pair, node::NodeKind::Seq) || node::seq_items(pair).size() != 2) return node::absent();
    current = node::seq_items(pair)[1];
  }
  // Absent rather than a failure, so that lookups can be chained: a missing outer field makes the
  // inner one absent too, and seqOf() then turns it into an empty list.
  if (!node::is(current, node::NodeKind::Map)) return node::absent();
  return node::map_get(current, key);
}

// Everything one answered round replaces, computed before it replaces it.
struct DocumentMerge::Round {
  bool resolved = false;
  Value plan;
  // Choices the new plan already lists; the next round sends them again ahead of the user's new
  // ones.
  ValueList carried;
  std::vector<ConflictRow> rows;
  std::vector<std::vector<size_t>> groups;
  std::optional<std::string> source;
};

DocumentMerge::DocumentMerge(storage::ConflictSnapshot snapshot, std::vector<std::string> policies)
    : snapshot_(std::move(snapshot)), host_(std::make_unique<MergeHost>()), policies_(std::move(policies)) {}

// The assets are read before the session exists, so a reader that raises leaves nothing half
// built. The constructor is private, hence the plain new instead of make_unique.
std::unique_ptr<DocumentMerge> DocumentMerge::open(storage::ConflictSnapshot snapshot, const AssetReader& assets) {
  std::vector<std::string> policies;
  for (const char* kind : kPolicyKinds) policies.push_back(assets(std::string("merge/") + kind + "-merge-v0.tvrl"));
  return std::unique_ptr<DocumentMerge>(new DocumentMerge(std::move(snapshot), std::move(policies)));
}

QFuture<bool> DocumentMerge::advance() {
  // These cases need no worker: the future returned is already finished, with either the result or
  // the failure.
  if (deletion() || database()) {
    QPromise<bool> done;
    done.start();
    try {
      done.addResult(advanceWholeDocument());
    } catch (const std::exception&) {  // a source that cannot be read reaches the caller
      done.setException(std::current_exception());
    }
    done.finish();
    return done.future();
  }
  return platform::toFuture(advanceValues());
}

platform::Task<bool> DocumentMerge::advanceValues() {
  // Once there is a plan, another round makes sense only when each row has a choice. Until then
  // the call answers false without starting a worker or touching the session.
  if (!plan_.is_null() && unresolved() > 0) co_return false;
  // Earlier choices come first, then the ones made since the last round: two carried and one
  // chosen make a sequence of three. commit() replaces the carried list and clears the chosen one,
  // so a choice is not sent from both.
  ValueList choices = carried_;
  for (const auto& [conflict, side] : chosen_) choices.push_back(choiceNode(conflict, side));
  MergeRequest request{snapshot_.base,          snapshot_.mine.source, snapshot_.theirs.source, policies_, plan_,
                       node::seq(std::move(choices))};
  const MergeAnswer answer = co_await platform::after(host_.get(), host_->run(std::move(request)));

  namespace rec = document_merge::rec;
  const std::string status(rec::outcome::word(answer.answer).text_view());
  // A refusal ends here, before any field has changed, so the rows and choices of the previous
  // round can still be used.
  if (status == "refused") {
    throw ui::UiError("These edits could not be combined: " + printed(rec::outcome::payload(answer.answer)));
  }
  Round round;
  round.resolved = status == "resolved";
  // The plan sits in different places: a resolved outcome has it as one field among several, while
  // the payload of an unresolved outcome is the plan itself.
  round.plan = round.resolved ? rec::resolved::plan(answer.answer) : rec::outcome::payload(answer.answer);
  const Value block = mergeField(round.plan, "merge");
  const auto field = [&block](const char* key) { return mergeField(block, key); };
  // Held in named locals because seqOf() returns references into them, which the two loops below
  // walk.
  const Value applied = field("choices"), conflicts = field("conflicts");
  for (const Value& choice : seqOf(applied)) round.carried.push_back(choice);
  for (const Value& conflict : seqOf(conflicts)) {
    const std::string at = textOf(mergeField(conflict, "at"));
    round.rows.push_back({{at.empty() ? std::string("Document") : at}, mergeField(conflict, "ours"),
                          mergeField(conflict, "theirs"), mergeField(conflict, "base"),
                          textOf(mergeField(conflict, "id")), symbolText(mergeField(conflict, "kind"))});
  }
  ValueList rowValues, documents;
  for (const ConflictRow& row : round.rows) rowValues.push_back(rowValue(row));
  for (const std::optional<std::string>& source :
       {snapshot_.base, std::optional(snapshot_.mine.source), std::optional(snapshot_.theirs.source)}) {
    // A missing or empty version has no root to parse, so the grouping command gets between zero
    // and three documents.
    if (source && !source->empty()) documents.push_back(rootOf(*source));
  }
  const Value groups =
      velmar::f_velmar(L({T("merge-review-groups"), Value(), L({L(std::move(rowValues)), L(std::move(documents))})}));
  for (const Value& group : groups.items()) {
    std::vector<size_t> members;
    // Members are indexes into round.rows: a group of 0 and 2 means that the first and third rows
    // are decided together through chooseGroup().
    for (const Value& member : group.items()) members.push_back(static_cast<size_t>(member.is_native() ? member.as_native() : 0));
    round.groups.push_back(std::move(members));
  }
  round.source = answer.source;
  // Checked before commit() although the source is already at hand: a raise after the fields had
  // changed would leave a resolved session behind a failed round.
  if (round.resolved && !rec::resolved::outcome(answer.answer).is_text()) {
    throw ui::UiError("The merge outcome must be a text.");
  }
  commit(round);
  co_return resolved_;
}

// The only place where a value round changes the session, reached after the steps that can fail.
// Rows and groups must be replaced together, since the groups index the rows, and the choices are
// cleared because they answered the old rows.
void DocumentMerge::commit(Round& round) {
  resolved_ = round.resolved;
  plan_ = std::move(round.plan);
  carried_ = std::move(round.carried);
  chosen_.clear();
  rows_ = std::move(round.rows);
  groups_ = std::move(round.groups);
  source_ = std::move(round.source);
}

bool DocumentMerge::advanceWholeDocument() {
  const bool isDatabase = database();
  // No rows means the question has not been put yet: the first call builds the single row and
  // answers false, and a later call acts on the choice made for it.
  if (rows_.empty()) {
    ConflictRow row;
    row.labels = {isDatabase ? "Database checkpoint" : "Document"};
    row.ours = node::text(isDatabase ? "Keep this device’s complete database" : "Keep my document");
    row.theirs = node::text(isDatabase ? "Keep the other device’s complete database" : "Keep the server document");
    // Going back to the common version is offered only for a database that has one; otherwise the
    // row shows nothing for it.
    row.base = isDatabase && hasBase() ? node::text("Keep the previously synced database") : node::absent();
    row.id = "document";
    row.kind = "deletion";
    rows_ = {std::move(row)};
    groups_ = {{0}};
    return false;
  }
  const std::string choice = choiceAt(0);
  if (choice.empty()) return false;
  if (isDatabase && choice == "base" && hasBase()) {
    source_ = *snapshot_.base;
  } else {
    const storage::StoredItem& side = choice == "ours" ? snapshot_.mine : snapshot_.theirs;
    // A deleted side yields no source, which result() passes on as the removal of the item. If
    // this device deleted the item and "ours" is chosen, the item goes.
    source_ = side.deleted ? std::nullopt : std::optional(side.source);
  }
  resolved_ = true;
  return true;
}

std::optional<std::string> DocumentMerge::result() const {
  if (!resolved_) throw ui::UiError("Review all conflicts before applying.");
  return source_;
}

// An empty string stands for "not decided", also for a row out of range. The lookup goes by
// conflict identifier, so rows with the same identifier share one choice.
std::string DocumentMerge::choiceAt(size_t row) const {
  if (row >= rows_.size()) return "";
  for (const auto& [conflict, side] : chosen_) {
    if (conflict == rows_[row].id) return side;
  }
  return "";
}

void DocumentMerge::chooseGroup(const std::vector<size_t>& rows, const std::string& choice) {
  for (size_t row : rows) {
    if (row >= rows_.size()) continue;
    const std::string& conflict = rows_[row].id;
    bool replaced = false;
    // An existing entry is overwritten in place. That keeps one entry per conflict, even when two
    // rows of the group share an identifier, and keeps the order in which the choices are sent.
    for (auto& entry : chosen_) {
      if (entry.first != conflict) continue;
      entry.second = choice;
      replaced = true;
    }
    if (!replaced) chosen_.emplace_back(conflict, choice);
    // A changed choice makes the earlier result stale: result() raises again until advance() has
    // resolved the new choices.
    resolved_ = false;
  }
}

size_t DocumentMerge::unresolved() const {
  size_t open = 0;
  for (size_t row = 0; row < rows_.size(); ++row) open += choiceAt(row).empty() ? 1 : 0;
  return open;
}

// Counts a group once however many of its rows are open. With groups {0, 1} and {2} and no choices
// this gives 2, where unresolved() gives 3.
size_t DocumentMerge::unresolvedGroups() const {
  size_t open = 0;
  for (const std::vector<size_t>& group : groups_) {
    for (size_t row : group) {
      if (!choiceAt(row).empty()) continue;
      ++open;
      break;
    }
  }
  return open;
}

size_t DocumentMerge::automaticCount() const {
  // Stays null for a whole-document choice, which never has a plan.
  if (plan_.is_null()) return 0;
  return seqOf(mergeField(mergeField(plan_, "merge"), "automatic")).size();
}

bool DocumentMerge::database() const {
  // Finding out parses whole documents, so the answer is kept; it is stored only after both sides
  // were looked at, and a parse that raises leaves it open for the next call. Deleted sides are
  // not read.
  if (!database_) {
    bool found = false;
    for (const storage::StoredItem* side : {&snapshot_.mine, &snapshot_.theirs}) {
      if (!side->deleted && !found) found = holdsDatabase(side->source);
    }
    database_ = found;
  }
  return *database_;
}

}  // namespace editors
