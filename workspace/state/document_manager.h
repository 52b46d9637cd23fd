// The items the workspace knows, one record each, and the manager that owns
// them. A record gathers what the workspace keeps about one item: its
// editor session (the live editor, whose worker holds the document and its
// undo history), its save state, its sync state and what the tree shows of
// it. The manager is no widget: the workspace state changes the records
// through it and the screens observe it (`rowsChanged`).
//
// A record is made when the workspace first learns of an item and kept for
// the screen's life, so a removed item stays known as removed. Two orders
// are kept beside the records: the order the live editors were opened in
// (the first open item is activated when the active one goes) and the order
// stored items were first listed in (the tree's order). Replacing an
// editor or a listed row keeps its place; taking it out and putting it back
// moves it last.
#pragma once

#include <QtCore/QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "value/value.h"
#include "workspace/hosting/hosting.h"

class QTimer;

namespace workspace {

using EditorPtr = std::shared_ptr<LiveEditor>;

struct OpenItem {
  // Where a save of the item stands.
  struct Save {
    QTimer* timer = nullptr;              // its one pending autosave or retry
    bool running = false;                 // a save runs
    std::optional<std::string> failure;   // the status text of its failed save
    bool unsaved = false;                 // the live editor holds edits the store has not taken
  };
  // Where the item stands against the store and the server.
  struct Sync {
    bool removed = false;   // tombstoned or removed by the user: never saved again
    bool conflict = false;  // the store refused a save as a conflict: no retry, the edits wait for the review
  };
  // What the tree shows of the item without asking its editor.
  struct View {
    rt::Value subject;                  // primary subject row [id, kind, title] of a listed item
    std::optional<std::string> title;   // a title known without an editor (demo items, downloads, renames)
  };

  std::string id;
  EditorPtr editor;  // null until the item opens
  Save save;
  Sync sync;
  View view;
};

class DocumentManager : public QObject {
  Q_OBJECT

 public:
  explicit DocumentManager(QObject* parent = nullptr);
  ~DocumentManager() override;

  // The record of an item, or null while the workspace has not met it.
  const OpenItem* find(const std::string& id) const;
  // The record of an item, made when there is none. The save and sync
  // fields are changed through it; the editor and the tree's fields only
  // through the operations below, which tell the observers.
  OpenItem& item(const std::string& id);

  // ---- Editor sessions ------------------------------------------------------
  EditorPtr editorFor(const std::string& id) const;
  // Puts the item's live editor, in the place of the one before if any.
  void putEditor(const std::string& id, EditorPtr editor);
  // Takes the item's live editor out; null when it had none.
  EditorPtr takeEditor(const std::string& id);
  // The open items with their live editors, in the order opened.
  std::vector<std::pair<std::string, EditorPtr>> openEditors() const;
  bool anyOpen() const { return !opened_.empty(); }
  size_t openCount() const { return opened_.size(); }
  // The first item opened of those still open; "" when none is.
  std::string firstOpen() const { return opened_.empty() ? std::string() : opened_.front(); }

  // ---- Tree rows ------------------------------------------------------------
  // Lists a stored item under its primary subject row, or replaces its row.
  void list(const std::string& id, const rt::Value& subject);
  void unlist(const std::string& id);
  bool listed(const std::string& id) const;
  // The listed items with their rows, in id order.
  std::vector<std::pair<std::string, rt::Value>> listedItems() const;
  void setTitle(const std::string& id, const std::string& title);
  std::optional<std::string> knownTitle(const std::string& id) const;
  // Marks the item removed, or known again after a download of a live record.
  void setRemoved(const std::string& id, bool removed);
  bool removed(const std::string& id) const;

  // ---- Save state -----------------------------------------------------------
  bool saving(const std::string& id) const;
  bool anySaving() const;
  QTimer* saveTimer(const std::string& id) const;
  // The items with a pending save timer, in the order of their ids.
  std::vector<std::string> timed() const;
  std::optional<std::string> saveFailure(const std::string& id) const;
  bool unsaved(const std::string& id) const;
  // Whether the store refused the item's save as a conflict.
  bool saveRefused(const std::string& id) const;

 signals:
  // An item's tree row may read differently: it was listed, unlisted,
  // retitled, removed, opened, closed, or its editor reported anew.
  void rowsChanged();

 private:
  void observe(OpenItem& record);

  std::map<std::string, OpenItem> items_;
  std::vector<std::string> opened_;
  std::vector<std::string> listed_;
};

}  // namespace workspace
