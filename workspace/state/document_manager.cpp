/*
 * Keeps one record per item id in a map, with two lists of ids beside it, one for open editors and
 * one for listed rows. The methods that open, close, list, unlist, retitle or mark an item change
 * its record and the matching list together, and then emit `rowsChanged`. The query methods look a
 * record up without making one, so asking about an unknown id leaves no trace. Editors report back
 * through an observer that finds its record again by id.
 */
#include "workspace/state/document_manager.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <type_traits>

namespace workspace {

namespace {

void erase(std::vector<std::string>& order, const std::string& id) {
  order.erase(std::remove(order.begin(), order.end(), id), order.end());
}

bool holds(const std::vector<std::string>& order, const std::string& id) {
  return std::find(order.begin(), order.end(), id) != order.end();
}

// A field of a record, or the field's empty value while there is no record.
template <class Read>
auto fieldOf(const OpenItem* record, Read read) {
  using Field = std::decay_t<decltype(read(*record))>;
  // An unknown id reads as if nothing had happened to it: false for a flag, null for a pointer, no
  // value for an optional.
  return record ? Field(read(*record)) : Field{};
}

}  // namespace

DocumentManager::DocumentManager(QObject* parent) : QObject(parent) {}

// An editor may outlive the manager in a coroutine that still holds it; it
// must not call back into a manager that has gone.
DocumentManager::~DocumentManager() {
  for (auto& [id, record] : items_)
    if (record.editor) record.editor->setObserver(nullptr);
}

const OpenItem* DocumentManager::find(const std::string& id) const {
  auto found = items_.find(id);
  return found == items_.end() ? nullptr : &found->second;
}

OpenItem& DocumentManager::item(const std::string& id) {
  // An existing record is left as it is, and `id` is filled in only for a new one, so it equals
  // the map key. No method here erases from the map, and std::map does not move its elements, so
  // the reference stays valid while the manager lives.
  auto [found, made] = items_.try_emplace(id);
  if (made) found->second.id = id;
  return found->second;
}

// ---- Editor sessions ----------------------------------------------------------

EditorPtr DocumentManager::editorFor(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.editor; });
}

void DocumentManager::putEditor(const std::string& id, EditorPtr editor) {
  OpenItem& record = item(id);
  // Someone else may still hold the replaced editor, so it is detached before the record lets go
  // of it.
  if (record.editor && record.editor != editor) record.editor->setObserver(nullptr);
  record.editor = std::move(editor);
  if (!holds(opened_, id)) opened_.push_back(id);
  // Must follow the assignment above, because it reads and dereferences the record's editor; the
  // editor put in must not be null.
  observe(record);
  emit rowsChanged();
}

EditorPtr DocumentManager::takeEditor(const std::string& id) {
  auto found = items_.find(id);
  if (found == items_.end() || !found->second.editor) return nullptr;
  OpenItem& record = found->second;
  EditorPtr taken = std::move(record.editor);
  record.editor = nullptr;
  // The flag describes the live editor, and with that gone nothing would clear it. The timer, the
  // running flag and the failure stay as they are.
  record.save.unsaved = false;
  taken->setObserver(nullptr);
  erase(opened_, id);
  emit rowsChanged();
  return taken;
}

// The record follows its editor's snapshots: whether it holds unsaved edits,
// and, for the observers, its subjects and titles.
void DocumentManager::observe(OpenItem& record) {
  record.save.unsaved = record.editor->unsaved();
  QPointer<DocumentManager> self(this);
  std::string id = record.id;
  LiveEditor* editor = record.editor.get();
  // The raw pointer is deliberate: a shared one would make the editor own itself through its own
  // observer. It also serves as an identity check, so a report from an editor since replaced
  // changes nothing.
  editor->setObserver([self, id, editor] {
    if (!self) return;
    auto found = self->items_.find(id);
    if (found == self->items_.end() || found->second.editor.get() != editor) return;
    found->second.save.unsaved = editor->unsaved();
    emit self->rowsChanged();
  });
}

std::vector<std::pair<std::string, EditorPtr>> DocumentManager::openEditors() const {
  std::vector<std::pair<std::string, EditorPtr>> open;
  open.reserve(opened_.size());
  for (const std::string& id : opened_) open.emplace_back(id, editorFor(id));
  return open;
}

// ---- Tree rows -----------------------------------------------------------------

void DocumentManager::list(const std::string& id, const rt::Value& subject) {
  // The subject is replaced even for an id already listed. The search for the place needs
  // `listed_` sorted; ids compare as text, so "a-10" comes before "a-2".
  item(id).view.subject = subject;
  // Kept in id order, the order a start lists the store in, so the tree
  // shows one order before and after a restart.
  if (!holds(listed_, id)) listed_.insert(std::lower_bound(listed_.begin(), listed_.end(), id), id);
  emit rowsChanged();
}

void DocumentManager::unlist(const std::string& id) {
  // Without this check, `item` would make a record for an unknown id.
  if (!holds(listed_, id)) return;
  item(id).view.subject = rt::Value();
  erase(listed_, id);
  emit rowsChanged();
}

bool DocumentManager::listed(const std::string& id) const { return holds(listed_, id); }

std::vector<std::pair<std::string, rt::Value>> DocumentManager::listedItems() const {
  std::vector<std::pair<std::string, rt::Value>> rows;
  rows.reserve(listed_.size());
  // `find` cannot be null here, since `list` makes the record before it adds the id.
  for (const std::string& id : listed_) rows.emplace_back(id, find(id)->view.subject);
  return rows;
}

void DocumentManager::setTitle(const std::string& id, const std::string& title) {
  item(id).view.title = title;
  emit rowsChanged();
}

std::optional<std::string> DocumentManager::knownTitle(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.view.title; });
}

void DocumentManager::setRemoved(const std::string& id, bool removed) {
  OpenItem& record = item(id);
  // An unchanged flag sends no signal, though an unknown id has gained a record by now.
  if (record.sync.removed == removed) return;
  record.sync.removed = removed;
  emit rowsChanged();
}

bool DocumentManager::removed(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.sync.removed; });
}

// ---- Save state ----------------------------------------------------------------

bool DocumentManager::saving(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.save.running; });
}

bool DocumentManager::anySaving() const {
  return std::any_of(items_.begin(), items_.end(), [](const auto& entry) { return entry.second.save.running; });
}

QTimer* DocumentManager::saveTimer(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.save.timer; });
}

std::vector<std::string> DocumentManager::timed() const {
  std::vector<std::string> ids;
  for (const auto& [id, record] : items_)
    if (record.save.timer) ids.push_back(id);
  return ids;
}

std::optional<std::string> DocumentManager::saveFailure(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.save.failure; });
}

bool DocumentManager::unsaved(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.save.unsaved; });
}

bool DocumentManager::saveRefused(const std::string& id) const {
  return fieldOf(find(id), [](const OpenItem& record) { return record.sync.conflict; });
}

}  // namespace workspace
