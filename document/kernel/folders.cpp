// Workspace folders. The tree check answers exactly as walking every
// folder's parent chain in map order would (first broken rule wins), but
// resolves each folder once: a chain that meets a folder already resolved
// takes that folder's outcome, so a workspace of n folders is checked in
// O(n) whatever its depth.
#include "document/kernel/folders.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/kernel/display.h"
#include "document/kernel/maps.h"
#include "document/kernel/paths.h"
#include "document/limits.h"
#include "document/records/organisation.h"
#include "value/budget.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
namespace nd = rt::rec::node;

namespace {

const char* const kCycle = "A folder cannot be placed inside itself or its children";
const char* const kMissingDestination = "The destination folder no longer exists";
const char* const kMissingFolder = "The folder no longer exists";

// What walking a folder's parent chain ends at.
enum class Outcome : uint8_t { Top, Missing, Cycle };

// The folders of an organisation, indexed for the checks: each entry's id
// and parent text, and the entry that a lookup by id finds (the first one
// with that text key).
struct Folders {
  const ValueList* entries;
  std::vector<std::string_view> ids;      // payload of each entry's key
  std::vector<bool> text_keyed;           // the key is a text node
  std::vector<Value> parents;             // display text of each folder's "parent"
  std::unordered_map<std::string_view, size_t> lookup;

  explicit Folders(const ValueList& list) : entries(&list) {
    ids.reserve(list.size());
    parents.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const Value& key = entry_key(list[i]);
      const Value* text = text_key(key);
      text_keyed.push_back(text != nullptr);
      Value id = text ? *text : rt::r_text(rt::r_get(key, Value::native(nd::kPayload)));
      ids.push_back(id.text_view());  // held alive by the entry's key node
      parents.push_back(display_key(entry_value(list[i]), "parent"));
      if (text) lookup.emplace(ids.back(), i);
    }
  }

  const size_t* find(std::string_view id) const {
    auto found = lookup.find(id);
    return found == lookup.end() ? nullptr : &found->second;
  }
  std::string_view parent(size_t i) const { return parents[i].text_view(); }
};

// Resolves the chain outcome of every folder that a lookup finds, each once.
class ChainResolver {
 public:
  explicit ChainResolver(const Folders& folders)
      : folders_(folders), state_(folders.ids.size(), kUnseen), outcome_(folders.ids.size(), Outcome::Top) {}

  Outcome of(size_t start) {
    std::vector<size_t> path;
    size_t current = start;
    Outcome result;
    for (;;) {
      work_.spend();
      if (state_[current] == kDone) {
        result = outcome_[current];
        break;
      }
      if (state_[current] == kOnPath) {
        result = Outcome::Cycle;
        break;
      }
      state_[current] = kOnPath;
      path.push_back(current);
      std::string_view parent = folders_.parent(current);
      if (parent.empty()) {
        result = Outcome::Top;
        break;
      }
      const size_t* next = folders_.find(parent);
      if (!next) {
        result = Outcome::Missing;
        break;
      }
      current = *next;
    }
    for (size_t i : path) {
      state_[i] = kDone;
      outcome_[i] = result;
    }
    return result;
  }

 private:
  enum : uint8_t { kUnseen, kOnPath, kDone };
  const Folders& folders_;
  std::vector<uint8_t> state_;
  std::vector<Outcome> outcome_;
  rt::Budget work_ = rt::Budget::unbounded();
};

// The literal walk from one entry, for an entry that a lookup by its id does
// not find (a repeated id, or a key that is not a text).
Outcome walk(const Folders& folders, size_t entry, rt::Budget& work) {
  std::unordered_set<std::string_view> visited{folders.ids[entry]};
  std::string_view parent = folders.parent(entry);
  while (!parent.empty()) {
    work.spend();
    if (visited.count(parent)) return Outcome::Cycle;
    const size_t* next = folders.find(parent);
    if (!next) return Outcome::Missing;
    visited.insert(parent);
    parent = folders.parent(*next);
  }
  return Outcome::Top;
}

Value subject_of(const Value& document) { return vk_get(document, "workspace"); }

void check_tree(const Value& subject) {
  if (display_key(subject, "version").text_view() != "1") rt::fail("Unsupported workspace organisation version");
  const Value folder_map = vk_get(subject, "folders"), item_map = vk_get(subject, "items");
  Folders folders(map_entries(folder_map));
  ChainResolver resolver(folders);
  rt::Budget work = rt::Budget::unbounded();
  for (size_t i = 0; i < folders.ids.size(); ++i) {
    work.spend();
    const size_t* resolved = folders.text_keyed[i] ? folders.find(folders.ids[i]) : nullptr;
    Outcome outcome = resolved && *resolved == i ? resolver.of(i) : walk(folders, i, work);
    if (outcome == Outcome::Cycle) rt::fail(kCycle);
    if (outcome == Outcome::Missing) rt::fail(kMissingDestination);
  }
  for (const Value& placement : map_entries(item_map)) {
    work.spend();
    Value folder = f_vk_display(entry_value(placement));
    if (!folder.text_view().empty() && !folders.find(folder.text_view())) {
      rt::fail("A document refers to a folder that no longer exists");
    }
  }
}

bool folder_exists(const Value& folders, const Value& id) {
  return !node::is(f_vk_get(folders, id), node::NodeKind::Absent);
}

void check_name(const Value& name) {
  size_t points = code_point_count(name);
  if (points < 1 || points > kMaxName) rt::fail("Enter a folder name of 1 to 160 characters");
  if (!has_content(name)) rt::fail("Enter a folder name");
}

// "remove": refused while any folder or item is placed in the folder.
void check_empty(const Value& folders, const Value& items, std::string_view id) {
  for (const Value& entry : map_entries(folders)) {
    if (display_key(entry_value(entry), "parent").text_view() == id) {
      rt::fail("Move the contents out before removing this folder");
    }
  }
  for (const Value& entry : map_entries(items)) {
    if (f_vk_display(entry_value(entry)).text_view() == id) {
      rt::fail("Move the contents out before removing this folder");
    }
  }
}

bool is_op(std::string_view operation, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (operation == n) return true;
  }
  return false;
}

// A folders or items map as stored, or an empty map when missing.
Value map_or_empty(const Value& n) {
  map_entries(n);  // "expected map" for anything but a map or nothing
  return node::is(n, node::NodeKind::Absent) ? node::map({}) : n;
}

}  // namespace

Value f_wo_empty() {
  Value subject = node::map({node::pair(node::text("version"), node::integer(1)),
                             node::pair(node::text("folders"), node::map({})),
                             node::pair(node::text("items"), node::map({}))});
  subject = f_vg_named(subject, Value::text("velmar/organisation/v0"));
  return node::map({node::pair(node::text("workspace"), std::move(subject))});
}

Value f_wo_check(const Value& document) {
  check_tree(subject_of(document));
  return document;
}

Value f_wo_edit(const Value& document, const Value& operation, const Value& identity, const Value& destination,
                const Value& name) {
  f_wo_check(document);
  if (rt::eq(identity, Value::text(""))) rt::fail("An identity is required");
  Value subject = subject_of(document);
  Value folders = map_or_empty(vk_get(subject, "folders"));
  Value items = map_or_empty(vk_get(subject, "items"));
  // A non-text operation matches no name and ends as an unknown command.
  std::string_view op = operation.is_text() ? operation.text_view() : std::string_view("\x01");
  if (is_op(op, {"create", "move-folder", "move-item"})) {
    if (!rt::r_text(destination).text_view().empty() && !folder_exists(folders, destination)) {
      rt::fail(kMissingDestination);
    }
  }
  if (is_op(op, {"create", "rename"})) check_name(name);

  if (op == "create") {
    if (folder_exists(folders, identity)) rt::fail("Folder identity already exists");
    Value folder = node::map({node::pair(node::text("name"), node::text(name)),
                              node::pair(node::text("parent"), node::text(destination))});
    folders = f_vg_put(folders, identity, folder);
  } else if (op == "rename" || op == "move-folder") {
    if (!folder_exists(folders, identity)) rt::fail(kMissingFolder);
    Value folder = f_vk_get(folders, identity);
    folder = op == "rename" ? vg_put(folder, "name", node::text(name))
                            : vg_put(folder, "parent", node::text(rt::r_text(destination)));
    folders = f_vg_put(folders, identity, folder);
  } else if (op == "move-item") {
    items = f_vg_put(items, identity, node::text(rt::r_text(destination)));
  } else if (op == "forget-item") {
    items = f_vg_without(items, Value::list({identity}));
  } else if (op == "remove") {
    if (!folder_exists(folders, identity)) rt::fail(kMissingFolder);
    check_empty(folders, items, rt::r_text(identity).text_view());
    folders = f_vg_without(folders, Value::list({identity}));
  } else {
    rt::fail("Unknown organisation command");
  }
  subject = vg_put(vg_put(subject, "folders", folders), "items", items);
  return f_wo_check(vg_put(document, "workspace", subject));
}

Value f_wo_view(const Value& document) {
  Value subject = subject_of(f_wo_check(document));
  const Value folder_map = vk_get(subject, "folders"), item_map = vk_get(subject, "items");
  ValueList rows;
  for (const Value& entry : map_entries(folder_map)) {
    const Value& folder = entry_value(entry);
    rows.push_back(records::folder_row::make(rt::r_text(rt::r_get(entry_key(entry), Value::native(nd::kPayload))),
                                             display_key(folder, "name"), display_key(folder, "parent")));
  }
  ValueList placements;
  for (const Value& entry : map_entries(item_map)) {
    placements.push_back(records::placement::make(rt::r_text(rt::r_get(entry_key(entry), Value::native(nd::kPayload))),
                                                  f_vk_display(entry_value(entry))));
  }
  return records::organisation_view::make(Value::list(std::move(rows)), Value::list(std::move(placements)));
}

}  // namespace velmar
