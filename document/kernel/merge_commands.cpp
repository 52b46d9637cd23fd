// "merge-prepare", "merge-check" and "merge-review-groups". The connector
// derivation, the recalculation and the contract check live in the areas
// above the kernel and are reached through the hooks.
#include "document/kernel/merge_commands.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "document/kernel/display.h"
#include "document/kernel/folders.h"
#include "document/kernel/paths.h"
#include "document/records/contract.h"
#include "document/records/generated/values.h"
#include "value/budget.h"
#include "value/node.h"
#include "value/quote.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// Handlers unpack a positional argument list by the request records' indexes and pass it on to the
// hooks or to the two public functions. The check threads one document value through optional
// recalculation and preparation, then lets the contract's diagnostics choose between an ok and a
// refused result. The grouping is a pure computation over conflict rows and documents: it indexes
// scene items by location text, gives conflicts the keys of the items they concern, and joins
// conflicts that share the key of a moved item. No state is kept between calls.
Value arg(const Value& arguments, int64_t i) { return rt::r_get(arguments, Value::native(i)); }

// The tag is tested before its content is read, so a subject whose "conforms" is absent or is not
// a reference gives false instead of failing. The name is compared exactly, so another version
// suffix does not match.
bool is_spreadsheet(const Value& subject) {
  const Value conforms = strip_annotations(vk_get(subject, "conforms"));
  if (!node::tag_is(conforms, node::kTagReference)) return false;
  const Value& target = node::tag_content(conforms);
  const Value* name = text_key(target);
  return name && name->text_view() == "vocab/spreadsheet/v0";
}

// The location text of a scene item by its name: Q(S).Q("scene")[name=Q(n)].
std::string shape_key(std::string_view subject, std::string_view name) {
  std::string key;
  rt::quote_into(key, subject);
  key += '.';
  rt::quote_into(key, "scene");
  key += "[name=";
  rt::quote_into(key, name);
  key += ']';
  return key;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// One scene item of one document. The subject is kept beside the finished key because a link names
// its ends by item name alone, and their keys must be built in the same subject.
struct Shape {
  std::string key;
  std::string name;
  size_t links = SIZE_MAX;  // the diagram links' index when this graphic is the diagram's
  std::string subject;
};

}  // namespace

// The document in an ok result may differ from the argument, since recalculation and preparation
// rebuild it, so a caller has to continue with the returned one. With derived_changed false both
// steps are skipped and the input itself is checked.
Value f_vm_check(const Hooks& hooks, const Value& document, const Value& derived_changed, const Value& expectations) {
  if (!derived_changed.is_bool()) rt::fail("expected boolean");
  // This check sees the document as it arrived, before any recalculation.
  if (f_vk_display(vk_get(vk_get(document, "workspace"), "name")).text_view() == "velmar/organisation/v0") {
    f_wo_check(document);
  }
  Value checked = document;
  if (rt::truth(derived_changed)) {
    rt::Budget work = rt::Budget::unbounded();
    // The loop walks the input while the results go into `checked`, so replacing a subject never
    // disturbs the entries being read. f_vk_set replaces an existing key where it stands, which
    // keeps the subject order. Entries without a text key are passed over.
    for (const Value& entry : map_entries(document)) {
      work.spend();
      const Value& subject = entry_value(entry);
      const Value* key = text_key(entry_key(entry));
      if (key && is_spreadsheet(subject)) checked = f_vk_set(checked, *key, hooks.recalculate(subject));
    }
    // Preparation comes after the loop so that it works on the recalculated spreadsheets.
    checked = hooks.prepare(checked);
  }
  const Value diagnostics = records::check_result::diagnostics(hooks.check_document(checked, expectations));
  if (rt::r_list(diagnostics).items().empty()) return Value::list({Value::text("ok"), checked, Value::text("contract")});
  return Value::list({Value::text("refused"), diagnostics});
}

// Conflicts are named by their position in `rows`. For example, row 0 moves a, row 1 moves b and
// row 2 changes the children of a connector from a to b. Their keys are [a], [b] and [a, b], and
// the anchors are a and b. Anchor a turns {0} {1} {2} into {1} {0, 2}, anchor b joins those into
// {1, 0, 2}, and the result is [[1, 0, 2]].
Value f_vm_review_groups(const Value& rows, const Value& documents) {
  rt::Budget work = rt::Budget::unbounded();
  // Every scene item of every document, in document, subject and scene order.
  std::vector<Shape> shapes;
  std::vector<Value> diagrams;
  for (const Value& document : rt::r_list(documents).items()) {
    const ValueList& entries = map_entries(document);
    const Value diagram = vk_get(document, "diagram");
    const std::string graphic(display_key(diagram, "graphic").text_view());
    // One entry is pushed for each document, even when it has no links, so size() - 1 below is the
    // current document's index.
    diagrams.push_back(vk_get(diagram, "links"));
    for (const Value& entry : entries) {
      work.spend();
      const Value* key = text_key(entry_key(entry));
      if (!key) rt::fail("expected text");
      const Value subject = *key;
      const Value scene = strip_annotations(vk_get(entry_value(entry), "scene"));
      if (!node::is(scene, node::NodeKind::Seq)) continue;
      for (const Value& item : node_items(scene)) {
        work.spend();
        std::string name(display_key(item, "name").text_view());
        Shape shape{shape_key(subject.text_view(), name), name, SIZE_MAX, std::string(subject.text_view())};
        if (subject.text_view() == graphic) shape.links = diagrams.size() - 1;
        shapes.push_back(std::move(shape));
      }
    }
  }
  std::string transform = ".", children = ".";
  rt::quote_into(transform, "transform");
  rt::quote_into(children, "children");

  const ValueList& conflicts = rt::r_list(rows).items();
  const size_t n = conflicts.size();
  std::vector<std::vector<std::string>> keys(n);
  std::vector<bool> moves(n, false);
  // Several documents can hold the same item, which yields equal keys, so a key already listed for
  // the conflict is dropped.
  auto add = [&](size_t j, std::string key) {
    for (const std::string& k : keys[j]) {
      work.spend();
      if (k == key) return;
    }
    keys[j].push_back(std::move(key));
  };
  for (size_t j = 0; j < n; ++j) {
    const std::string_view at = rt::r_text(rec::review_paths::at(rt::r_list(rec::review_conflict::paths(conflicts[j])))).text_view();
    for (const Shape& shape : shapes) {
      work.spend();
      // The prefix test also catches conflicts deeper inside the transform, while the children
      // test below needs the exact location.
      if (starts_with(at, shape.key + transform)) {
        add(j, shape.key);
        moves[j] = true;
      }
      if (shape.links != SIZE_MAX && at == shape.key + children) {
        const Value links = strip_annotations(diagrams[shape.links]);
        if (!node::is(links, node::NodeKind::Seq)) continue;
        for (const Value& link : node_items(links)) {
          work.spend();
          if (display_key(link, "id").text_view() != shape.name) continue;
          // The connector's conflict takes the keys of both its ends but is not marked as a move.
          // It therefore joins a group only when another conflict moves one of those ends.
          for (const char* end : {"from", "to"}) add(j, shape_key(shape.subject, display_key(link, end).text_view()));
        }
      }
    }
  }
  // Only keys of moving conflicts become anchors, so two connectors that share an end nobody moved
  // stay apart.
  std::vector<std::string> anchors;
  for (size_t j = 0; j < n; ++j) {
    if (!moves[j]) continue;
    for (const std::string& k : keys[j]) {
      bool seen = false;
      for (const std::string& a : anchors) {
        work.spend();
        seen = seen || a == k;
      }
      if (!seen) anchors.push_back(k);
    }
  }
  std::vector<std::vector<size_t>> groups;
  // Starting with one group for each conflict guarantees that a conflict without keys still comes
  // back, alone in its group.
  for (size_t j = 0; j < n; ++j) groups.push_back({j});
  for (const std::string& anchor : anchors) {
    std::vector<std::vector<size_t>> kept;
    std::vector<size_t> merged;
    for (std::vector<size_t>& group : groups) {
      bool touches = false;
      for (size_t j : group) {
        for (const std::string& k : keys[j]) {
          work.spend();
          touches = touches || k == anchor;
        }
      }
      if (touches) {
        // Whole groups are joined, not just the touching conflict, which makes the grouping
        // transitive across anchors. The joined group goes behind the untouched ones, so the order
        // of groups depends on the order of anchors.
        merged.insert(merged.end(), group.begin(), group.end());
      } else {
        kept.push_back(std::move(group));
      }
    }
    if (!merged.empty()) kept.push_back(std::move(merged));
    groups = std::move(kept);
  }
  ValueList out;
  for (const std::vector<size_t>& group : groups) {
    ValueList members;
    // Two passes put the moves first and keep the group's order within each half.
    for (bool flagged : {true, false}) {
      for (size_t j : group) {
        if (moves[j] == flagged) members.push_back(Value::native(static_cast<int64_t>(j)));
      }
    }
    out.push_back(Value::list(std::move(members)));
  }
  return Value::list(std::move(out));
}

namespace {

Value prepare(const Hooks& h, const Value&, const Value& a) {
  return h.prepare(arg(a, rec::merge_prepare_request::kDocument));
}
Value check(const Hooks& h, const Value&, const Value& a) {
  namespace request = rec::merge_check_request;
  return f_vm_check(h, arg(a, request::kDocument), arg(a, request::kDerivedChanged), arg(a, request::kExpectations));
}
Value review_groups(const Value&, const Value& a) {
  return f_vm_review_groups(arg(a, rec::review_groups_request::kRows), arg(a, rec::review_groups_request::kDocuments));
}

// The third slot takes a handler without hooks and the fourth one that receives them; a row fills
// just one of the two.
const Route kRoutes[] = {
    {"merge-check", History::Value, nullptr, check},
    {"merge-prepare", History::Value, nullptr, prepare},
    {"merge-review-groups", History::Value, review_groups},
};

}  // namespace

RouteList merge_routes() { return route_list(kRoutes); }

}  // namespace velmar
