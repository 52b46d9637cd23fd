// Shared by the merge tests: report and sheet sources with one paragraph or
// cell changed, the policy assets of the source tree, a round timer the
// test fires itself, waiting on futures, and a device (a synced workspace
// in a folder of its own) on the storage server.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "editors/merge/review.h"
#include "storage/storage.h"
#include "tests/storage/server_support.h"

namespace merge_ui_test {

// A paragraph under its identifier, by which the merge matches blocks.
inline std::string paragraph(const std::string& id, const std::string& text) {
  return "    @" + id + " { block :paragraph, content [ \"" + text + "\" ] }\n";
}

// A report of three paragraphs.
inline std::string report(const std::string& first = "Alpha", const std::string& second = "Beta",
                          const std::string& third = "Gamma") {
  return "%tavrel 0 velmar/workspace/v0\nreport {\n  at 2026-01-05T09:00:00Z\n  conforms -> @vocab/rich-document/v0\n"
         "  flow :reflowable\n  locale { direction :ltr, language \"en\" }\n  status :draft\n"
         "  title \"Field notes\"\n  defaults { colour \"#26342e\", family :sans, line-height em 1.5, size pt 12, "
         "weight 400 }\n  content [\n" +
         paragraph("p1", first) + paragraph("p2", second) + paragraph("p3", third) + "  ]\n}\n";
}

// A one-sheet workbook whose first quarter holds the two figures; it carries
// every field its vocabulary requires, as the merged result is checked.
inline std::string sheet(int north = 1240, int east = 980) {
  return "%tavrel 0 velmar/workspace/v0\nsales {\n  at 2026-01-05T09:00:00Z\n  conforms -> @vocab/spreadsheet/v0\n"
         "  arithmetic { rounding :half-even, scale 2 }\n  status :draft\n  summary \"Sales by region.\"\n"
         "  title \"Quarterly sales\"\n  sheets {\n"
         "    regions {\n      identities [ \"row-1\", \"row-2\" ]\n      ordinal 0\n      rows 2\n"
         "      title \"Regions\"\n      columns {\n"
         "        A { at 0, header \"Region\", type :text, values [ \"North\", \"East\" ] }\n"
         "        B { at 1, header \"Q1\", type :number, values [ " +
         std::to_string(north) + ", " + std::to_string(east) + " ] }\n      }\n    }\n  }\n}\n";
}

inline std::string assetText(const std::string& name) {
  QFile file(QString(VELMAR_ASSETS) + "/" + QString::fromStdString(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing asset " + name);
  return file.readAll().toStdString();
}

inline editors::AssetReader assets() { return assetText; }

// A round limit that expires only when the test says so.
struct ManualClock {
  struct Limit {
    std::function<void()> expire;
    bool cancelled = false;
  };
  std::vector<std::shared_ptr<Limit>> pending;
  // Expire each limit on the first turn of the event loop after its start,
  // ahead of any reply of the worker.
  bool immediate = false;
  editors::RoundTimer timer() {
    return [this](int, std::function<void()> expire) -> std::function<void()> {
      auto limit = std::make_shared<Limit>(Limit{std::move(expire)});
      pending.push_back(limit);
      if (immediate) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [limit] { if (!limit->cancelled) limit->expire(); }, Qt::QueuedConnection);
      }
      return [limit] { limit->cancelled = true; };
    };
  }
  // Lets the limit of every round started so far pass.
  void passLimit() {
    std::vector<std::shared_ptr<Limit>> due = std::move(pending);
    pending.clear();
    for (const auto& limit : due) {
      if (!limit->cancelled) limit->expire();
    }
  }
};

using storage_test::await;
using storage_test::awaitVoid;
using storage_test::settle;

// The display text of the failure the future ended with ("" when it did not fail).
template <typename T>
std::string failureOf(QFuture<T> future) {
  settle(future);
  try {
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>) (void)future.result();
  } catch (const platform::Failure& failure) {
    return failure.displayText();
  } catch (const std::exception& other) {
    return other.what();
  }
  return "";
}

// Runs the event loop until `done` holds or 60 s pass.
inline bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 6000 && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

// One device: a synced workspace over two stores in a folder of its own.
// edit() saves below the workspace, as an edit sync has not heard of.
struct Device {
  QTemporaryDir folder;
  std::unique_ptr<storage::SyncedWorkspace> workspace;
  storage::WorkspaceHost* local = nullptr;
  std::shared_ptr<editors::AutomaticMerge> merger;

  explicit Device(bool automatic = true) {
    auto store = storage::WorkspaceHost::openDirectory(path().toStdString());
    local = store.get();
    workspace = std::make_unique<storage::SyncedWorkspace>(
        std::move(store), storage::WorkspaceHost::openDirectory(folder.path().toStdString() + "/velmar-sync"));
    awaitVoid(workspace->initialize());
    // Every pass is the test's own: a timer's pass would come in between
    // two of its steps once the steps take longer than its 30 s (under a
    // sanitizer), and move the item under the step that reads it.
    workspace->setSyncInterval(0);
    workspace->onDownloaded = [](const std::set<std::string>&) { return platform::Task<platform::Done>::resolved({}); };
    if (automatic) {
      merger = std::make_shared<editors::AutomaticMerge>(assets());
      workspace->automaticMerge = [this](const storage::ConflictSnapshot& s) { return (*merger)(s); };
    }
  }
  ~Device() { awaitVoid(workspace->close()); }

  QString path() const { return folder.path() + "/velmar-workspace"; }
  void connect(const storage_test::ServerProcess& server, bool registering) {
    auto client = std::make_shared<storage::KelvantoClient>(server.address(), "velmar");
    awaitVoid(client->signIn("ada@example.com", "correct horse",
                             registering ? std::optional<std::string>("Ada") : std::nullopt));
    awaitVoid(workspace->connect(std::move(client)));
  }
  void sync() { awaitVoid(workspace->synchronize()); }
  std::optional<storage::StoredItem> item(const std::string& id) { return await(workspace->read(id)); }
  void write(const std::string& id, const std::string& source) {
    const std::optional<storage::StoredItem> now = item(id);
    (void)await(workspace->write(id, source, now ? std::optional(now->revision) : std::nullopt));
    sync();
  }
  void edit(const std::string& id, const std::string& source) {
    (void)await(local->write(id, source, item(id)->revision));
    awaitVoid(workspace->refreshPending());
  }
  std::string checkpointRevision(const std::string& id) { return await(workspace->checkpoint(id))->revision; }
  std::map<QString, QByteArray> files() const {
    std::map<QString, QByteArray> found;
    for (const QString& base : {path(), folder.path() + "/velmar-sync"}) {
      QDir dir(base);
      for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) found[dir.filePath(name)] = file.readAll();
      }
    }
    return found;
  }
};

// Two devices that agreed on `agreed` and then each saved an edit.
struct Pair {
  storage_test::ServerProcess server;
  Device a, b;
  Pair(const std::string& id, const std::string& agreed, const std::string& onA, const std::string& onB,
       bool automatic = true)
      : a(automatic), b(automatic) {
    a.write(id, agreed);
    a.connect(server, true);
    a.sync();
    b.connect(server, false);
    b.sync();
    b.edit(id, onB);
    b.sync();
    a.edit(id, onA);
  }
};

}  // namespace merge_ui_test
