// DatabaseWorkspace: the state of the one database item the workspace
// screen has open. It owns at most one DatabaseHost, restores the engine
// from the image stored in the item, runs the studio's statements one at a
// time and, after each, writes the engine's new image back into the item
// through the item store with the revision it last read, whenever the
// image changed. It follows the item when sync stored a newer revision,
// refuses to edit while sync holds the item in conflict, and closes the
// engine when the item goes away.
//
// A statement's outcome is always the statement's own: when the checkpoint
// after it fails, the checkpoint stays owed (checkpointPending) and the
// failure is shown apart (saveNotice) and retried before the next
// statement. A write refused for a stale revision is not retried blindly:
// the workspace stops in saveConflict until the user takes the stored
// database (reloadStored) or writes this one over it (keepThisCopy).
//
// Everything runs on the interface thread. The workspace may be destroyed
// while one of its steps waits; the step is then dropped, never resumed.
// Steps take their texts by value: a step may wait (an owed checkpoint, a
// restore) before it reads them, and by then a caller's temporary is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editors/database/database_host.h"
#include "editors/database/database_model.h"
#include "platform/task.h"
#include "storage/records.h"

namespace storage {
class WorkspaceStore;
}

namespace editors {

inline constexpr const char* kDatabaseSaveConflict =
    "This database was changed elsewhere. Reload the stored database, or keep this copy and write it over the "
    "stored one.";

class DatabaseWorkspace {
 public:
  using Opener = std::function<platform::Task<std::shared_ptr<DatabaseHost>>()>;
  DatabaseWorkspace();
  ~DatabaseWorkspace();
  DatabaseWorkspace(const DatabaseWorkspace&) = delete;
  DatabaseWorkspace& operator=(const DatabaseWorkspace&) = delete;

  // Opens a memory session for a new engine.
  Opener opener;
  // The zone document the default opener hands to the engine.
  std::optional<std::string> zonesPath;
  // The workspace's item store (the synced store once storage is open).
  storage::WorkspaceStore* store = nullptr;
  // Called with the item id after a checkpoint was written.
  std::function<platform::Task<platform::Done>(const std::string& itemId)> itemWritten;
  // While itemWritten runs: the record just stored for that item, handed
  // once to whoever would read it back rather than read from the store.
  // Its source comes as a text value, made once before the store took the
  // text itself; the record's own source is left empty.
  struct Written {
    storage::StoredItem record;
    rt::Value source;
  };
  std::optional<Written> takeWritten(const std::string& itemId);
  // Told after every change of the state below, until disposed.
  std::function<void()> onChanged;

  std::shared_ptr<DatabaseHost> host;
  bool engineRunning = false;  // a host is open
  std::string openItemId;
  std::string title = "Records";
  std::optional<std::string> revision;
  // The item's stored source with its image left out (DatabaseModel::itemFrame):
  // each checkpoint puts the engine's image into it.
  std::optional<std::string> frame;
  bool checkpointPending = false;  // a checkpoint is being written, or failed and is owed
  bool queryRunning = false;
  bool operationRunning = false;   // a studio operation is running
  bool saveConflict = false;       // the store refused the checkpoint's revision
  std::string saveNotice;          // why the database is not saved yet
  std::string status;
  std::string error;
  std::vector<std::string> tables;
  std::string table;
  // Per column of the selected table: name, data type, "YES"/"NO" nullable,
  // default or null, formatted type.
  std::vector<std::vector<std::optional<std::string>>> tableColumns;
  std::vector<std::string> keyColumns;
  std::string sortColumn;
  bool descending = false;
  std::string filterColumn;
  std::string filterCondition = "contains";
  std::string filterValue;
  int64_t page = 0;
  std::optional<QueryReport> results;
  bool queryMode = false;
  std::string lastQuery, resultTitle, viewId;
  struct View {
    std::string id, title, query, database, revision;
  };
  std::vector<View> views;
  std::string viewNotice;  // saved views that could not be read and are not listed

  platform::Task<platform::Done> create();
  // `justRead`: the item's record as the caller has just read it from the
  // store, so that it is not read again; `itemRead`: that record's item with
  // its image decoded (DatabaseModel::readItemImage), as the caller's editor
  // read it from the same source, so that it is neither parsed nor decoded
  // again. The image's bytes go on to the engine without a copy when the
  // caller moves `itemRead` in.
  platform::Task<platform::Done> openItem(std::string itemId, std::optional<storage::StoredItem> justRead = std::nullopt,
                                          rt::Value itemRead = rt::Value());
  platform::Task<platform::Done> refreshFromWorkspace();
  bool conflicted() const;
  platform::Task<platform::Done> saveCheckpoint();
  // A statement whose engine stopped answering (the host closed itself)
  // fails with the host's failure; the engine is then opened again from the
  // item's last save, or, when that fails too, the database is closed.
  platform::Task<QueryReport> query(std::string sql);
  // Ends the running statement (the engine's cancel); it fails with SQL
  // 57014 and the database stays open. False when none runs.
  bool stopStatement();
  platform::Task<QueryReport> execute(const std::string& action, const rt::Value& arguments);
  platform::Task<platform::Done> runSql(std::string sql);
  platform::Task<platform::Done> reloadTables();  // only the list of tables

  // Table browsing, row edits and saved views.
  using Row = std::vector<std::optional<std::string>>;
  using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
  platform::Task<platform::Done> loadTables(std::optional<std::string> preferred = std::nullopt);
  platform::Task<platform::Done> selectTable(std::string name);
  platform::Task<platform::Done> browse();
  rt::Value request() const;
  std::vector<Row> visibleRows() const;
  bool hasNext() const;
  std::vector<ReportColumn> columns() const;
  bool editable() const;
  rt::Value pairs(const Row& row) const;
  platform::Task<platform::Done> writeRow(Values values, std::optional<Row> shown);
  platform::Task<platform::Done> deleteRow(Row shown);
  platform::Task<platform::Done> refreshAfterWrite(std::string message);
  // Runs one studio action unless another runs; its failure goes to `error`.
  platform::Task<bool> perform(std::function<platform::Task<platform::Done>()> operation);
  platform::Task<platform::Done> saveView(std::string name);
  platform::Task<platform::Done> openView(View view);
  platform::Task<platform::Done> loadViews();
  DatabaseResults snapshot() const;
  platform::Task<platform::Done> disconnect();
  // After saveConflict: take the stored database, dropping this one's
  // unsaved changes, or write this image over the stored item.
  platform::Task<platform::Done> reloadStored();
  platform::Task<platform::Done> keepThisCopy();
  // Writes an owed checkpoint that is ready (or warns that it could not be
  // kept), then stops the engine without waiting for it.
  void dispose();
  bool disposed() const { return disposed_; }
  void changed();

  // The prefix, "-" and 16 lower-case hexadecimal digits from 8 secure
  // random bytes.
  static std::string uniqueId(const std::string& prefix);

 private:
  platform::Task<platform::Done> restoreFrom(std::string storedSource, std::string storedRevision);
  platform::Task<platform::Done> reopenFromSave();

  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  bool disposed_ = false;
  bool writing_ = false;
  bool storeChecked_ = false;  // the running action or opening step has looked at the stored item
  std::optional<std::string> unwrittenSource_;  // the checkpoint whose write failed
  std::optional<Written> written_;  // takeWritten's, while itemWritten runs
  // The stored item at `revision` holds the image the engine last handed
  // out or restored, so a checkpoint of that same image writes nothing.
  bool storedHoldsLast_ = false;
};

}  // namespace editors
