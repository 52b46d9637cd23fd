// Helpers of the shell tests: a fresh profile folder per test (the
// application data folder moves with XDG_DATA_HOME), a started workspace,
// waiting on the event loop, and the record files of the local store.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/slowdown.h"
#include "storage/storage.h"
#include "value/runtime.h"
#include "workspace/workspace.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/screen/workspace_window.h"
#include "workspace/state/workspace_state.h"
#include "workspace/screen/new_document_dialog.h"
#include "workspace/screen/item_operations.h"
#include "workspace/screen/workspace_tree.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QLabel>

namespace shell_test {

using rt::Value;
using workspace::WorkspaceState;
using workspace::WorkspaceWindow;

inline Value T(std::string_view s) { return Value::text(s); }
inline Value L(std::initializer_list<Value> items) { return Value::list(items); }

// Runs the event loop until the condition holds (at most `ms`, scaled).
inline bool waitUntil(const std::function<bool()>& condition, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > qint64(ms) * test_support::kSlowdown) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void drain(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class T>
platform::Result<T> await(const platform::Task<T>& async, int ms = 20000) {
  if (!waitUntil([&] { return async.settled(); }, ms)) return platform::Failure::state("test: not settled in time");
  return async.result();
}

// A fresh profile: the application data folder starts empty.
class Profile {
 public:
  Profile() { qputenv("XDG_DATA_HOME", dir_.path().toUtf8()); }
  std::string data() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString(); }
  std::string store() const { return data() + "/velmar-workspace"; }
  std::string recordPath(const std::string& id) const { return store() + "/" + id + ".tvrl"; }
  bool hasRecord(const std::string& id) const { return QFile::exists(QString::fromStdString(recordPath(id))); }
  std::optional<storage::StoredItem> record(const std::string& id) const {
    QFile f(QString::fromStdString(recordPath(id)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return storage::readRecord(f.readAll().toStdString());
  }
  void writeFile(const std::string& id, const std::string& text) const {
    QDir().mkpath(QString::fromStdString(store()));
    QFile f(QString::fromStdString(recordPath(id)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }

 private:
  QTemporaryDir dir_;
};

// A workspace on the profile, started and past its splash.
inline std::unique_ptr<WorkspaceWindow> start(int width = 1200, int height = 800) {
  WorkspaceState::Options options;
  options.skipSplash = true;
  auto state = std::make_unique<WorkspaceWindow>(options);
  state->resize(width, height);
  EXPECT_TRUE(waitUntil([&] { return !state->loading(); })) << "the start sequence did not end";
  return state;
}

// Makes a document through "New" and its dialog; its id.
inline std::string createDocument(WorkspaceState& state) {
  state.attempt([&state] { return workspace::newItem(state); });
  workspace::NewDocumentDialog* dialog = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<workspace::NewDocumentDialog*>(w); d && d->isVisible()) dialog = d;
    return dialog != nullptr;
  }));
  if (!dialog) return {};
  for (QToolButton* b : dialog->findChildren<QToolButton*>())
    if (b->accessibleName() == "Create") b->click();
  EXPECT_TRUE(waitUntil([&] { return state.messageText() == "Created and saved on this device" && !state.busy; }))
      << state.messageText();
  return state.activeItem();
}

// The title a row of the tree shows in full (its title's tooltip).
inline std::string rowTitle(const workspace::WorkspaceTree& tree, const std::string& id) {
  QWidget* row = tree.rowOf(id);
  if (!row) return {};
  for (QLabel* label : row->findChildren<QLabel*>())
    if (!label->toolTip().isEmpty()) return label->toolTip().toStdString();
  return {};
}

// The rows the tree shows below its top level row: folders and items.
inline std::vector<std::string> treeRows(const workspace::WorkspaceTree& tree) {
  std::vector<std::string> rows = tree.shownRows();
  if (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
  return rows;
}

inline std::string statusOf(const WorkspaceState& state) { return state.statusText(); }

// The arguments of "doc-edit" that turn paragraph `index` of a rich subject
// from one text into another.
inline Value docEdit(const std::string& subject, int index, const std::string& from, const std::string& to) {
  return L({L({T(subject), T("content"), T(std::to_string(index)), T("content")}), T(from), T(to)});
}

// Types into the first paragraph of "report" through the editor's command
// callback, as the rich-document editor will.
inline void typeIntoReport(WorkspaceState& state, const std::string& from, const std::string& to) {
  auto run = state.editorCommand();
  auto done = await(run("doc-edit", docEdit("report", 0, from, to)));
  ASSERT_TRUE(done.ok()) << done.failure().displayText();
}

}  // namespace shell_test
