// Helpers of the account dialog tests: the storage server as a child
// process (tests/storage/server_support.h), a synced workspace over two
// fresh local stores, waiting on the event loop, finding controls by their
// accessible names, and a clock for the browser sign-in's time-out.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <functional>
#include <memory>

#include "storage/storage.h"
#include "workspace/account/account.h"
#include "tests/storage/server_support.h"

namespace account_test {

using storage_test::await;
using storage_test::awaitVoid;
using storage_test::Json;
using storage_test::ServerProcess;

// Runs the event loop until `done` holds (at most 30 s).
inline bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 30'000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The visible control under `root` whose accessible name (or button or label
// text) is `name`.
template <typename T = QWidget>
T* control(QWidget* root, const QString& name) {
  for (T* found : root->findChildren<T*>()) {
    if (!found->isVisibleTo(root)) continue;
    if (found->accessibleName() == name) return found;
    if (auto* button = qobject_cast<QAbstractButton*>(found); button && button->text() == name) return found;
    if (auto* label = qobject_cast<QLabel*>(found); label && label->text() == name) return found;
  }
  return nullptr;
}

inline void press(QWidget* root, const QString& name) {
  auto* button = control<QAbstractButton>(root, name);
  ASSERT_NE(button, nullptr) << name.toStdString();
  ASSERT_TRUE(button->isEnabled()) << name.toStdString();
  button->click();
}

inline void type(QWidget* root, const QString& name, const QString& text) {
  auto* line = control<QLineEdit>(root, name);
  ASSERT_NE(line, nullptr) << name.toStdString();
  line->setText(text);
}

// The newest top-level or child dialog of the given kind that still shows.
template <typename T>
T* shownDialog() {
  T* found = nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* dialog = dynamic_cast<T*>(widget); dialog && dialog->isVisible()) found = dialog;
  }
  return found;
}

// A synced workspace over two fresh local stores, initialised, with no
// remembered sign-in.
struct Workspace {
  QTemporaryDir folder;
  std::unique_ptr<storage::SyncedWorkspace> synced;

  Workspace() {
    synced = std::make_unique<storage::SyncedWorkspace>(
        storage::WorkspaceHost::openDirectory((folder.path() + "/local").toStdString()),
        storage::WorkspaceHost::openDirectory((folder.path() + "/sync").toStdString()));
    synced->credentials.reset();
    awaitVoid(synced->initialize());
  }
  ~Workspace() { awaitVoid(synced->close()); }
};

// A signed-in client of the server: registers the account when it is new.
inline std::shared_ptr<storage::KelvantoClient> signedIn(const ServerProcess& server, const std::string& email,
                                                         bool registering) {
  auto client = std::make_shared<storage::KelvantoClient>(server.address(), "velmar");
  awaitVoid(client->signIn(email, "secret-" + email,
                           registering ? std::optional<std::string>(email.substr(0, email.find('@'))) : std::nullopt));
  return client;
}

// Saves a picture of the widget into the build folder, once the layout
// changes and the showing of new rows posted to the event loop have run.
inline void screenshot(QWidget* widget, const QString& name) {
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  QDir(QCoreApplication::applicationDirPath()).mkpath("screenshots");
  widget->grab().save(QCoreApplication::applicationDirPath() + "/screenshots/" + name + ".png");
}

// The sign-in's time-out clock, moved on by hand.
class ManualClock : public storage::SignInClock {
 public:
  std::unique_ptr<QObject> alarm(int ms, std::function<void()> fire) override {
    auto handle = std::make_unique<QObject>();
    alarms_.push_back({now_ + ms, std::move(fire), handle.get()});
    QObject::connect(handle.get(), &QObject::destroyed, [this, raw = handle.get()] {
      for (Alarm& alarm : alarms_)
        if (alarm.handle == raw) alarm.handle = nullptr;
    });
    return handle;
  }
  // Moves the clock on; alarms that fall due fire.
  void advance(int ms) {
    now_ += ms;
    for (size_t i = 0; i < alarms_.size(); ++i) {
      if (alarms_[i].handle && alarms_[i].at <= now_) {
        alarms_[i].handle = nullptr;
        alarms_[i].fire();
      }
    }
  }
  size_t armed() const {
    size_t count = 0;
    for (const Alarm& alarm : alarms_) count += alarm.handle != nullptr;
    return count;
  }

 private:
  struct Alarm {
    int at;
    std::function<void()> fire;
    QObject* handle;
  };
  int now_ = 0;
  std::vector<Alarm> alarms_;
};

}  // namespace account_test
