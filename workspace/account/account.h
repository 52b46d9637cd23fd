// The account dialogs of workspace storage, all on the interface thread:
//
//   StorageDialog      signs the workspace in (e-mail and password, or a
//                      provider in the browser), registers, asks for a
//                      password reset, and once signed in shows the account
//   ConnectionDialog   picks, types, checks and forgets server connections
//   TenantAdminDialog  an administrator's list of the server's users
//
// Each runs its server actions under one busy flag: the message line is
// emptied when an action starts, the controls that start actions are
// disabled while it runs, and a failure's display text stays in the message
// line. Work that ends after its dialog closed changes nothing there.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/json.h"
#include "platform/future.h"
#include "storage/client.h"
#include "storage/saved_connections.h"
#include "storage/synced_workspace.h"
#include "storage/workspace_store.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace ui {
class DialogHeading;
class IconButton;
}  // namespace ui

namespace storage {

// Shows the storage dialog over `context` for the workspace's store; ends
// when the dialog closes.
QFuture<void> chooseStorage(QWidget* context, WorkspaceStore* store);

// What every account dialog shares: the busy flag, the message line and
// the check that the dialog is still open after an awaited step.
class AccountDialog : public QDialog {
 public:
  explicit AccountDialog(QWidget* parent);

  bool busy() const { return busy_; }
  const std::string& message() const { return message_; }
  bool isOpen() const { return open_; }
  // Completes when the dialog closes.
  QFuture<void> closed() const { return closed_.future(); }

 protected:
  // Runs the action under the busy flag; a failure ends in the message line.
  platform::Task<platform::Done> runTask(std::function<platform::Task<platform::Done>()> action);
  void run(std::function<platform::Task<platform::Done>()> action) { (void)runTask(std::move(action)); }
  void setMessage(std::string message);
  virtual void refresh() = 0;
  void done(int result) override;

  QLabel* messageLabel_;
  QProgressBar* progress_;
  bool busy_ = false;

 private:
  std::string message_;
  bool open_ = true;
  mutable QPromise<void> closed_;
};

class StorageDialog : public AccountDialog {
 public:
  StorageDialog(WorkspaceStore* store, QWidget* parent);

  const std::string& page() const { return page_; }
  const std::shared_ptr<KelvantoClient>& client() const { return client_; }
  bool signedIn() const { return client_ && client_->token(); }
  // Whether a browser sign-in is waiting.
  bool browserSignIn() const { return browserSignIn_; }

  void submit();
  void showPage(const std::string& page);
  void socialLogin(const std::string& provider);
  void configureConnection();

 protected:
  void refresh() override;
  void done(int result) override;

 private:
  SyncedWorkspace* current() const { return synced_; }
  bool owned() const { return synced_ && synced_->accountId(); }
  platform::Task<platform::Done> opening();
  platform::Task<platform::Done> restore();
  platform::Task<platform::Done> discover();
  platform::Task<platform::Done> loadOptions();
  platform::Task<platform::Done> login();
  static platform::Task<platform::Done> finishLogin(QPointer<StorageDialog> self, SyncedWorkspace* synced,
                                std::shared_ptr<KelvantoClient> client);
  platform::Task<platform::Done> resetPassword();
  platform::Task<platform::Done> providerSignIn(std::string provider);
  QLineEdit* field(const QString& label, bool secret);
  void rebuildProviders();

  SyncedWorkspace* synced_;
  std::string page_ = "login";
  std::shared_ptr<KelvantoClient> client_;
  std::string registration_ = "closed";
  std::vector<Provider> providers_;
  bool browserSignIn_ = false;

  ui::DialogHeading* heading_;
  ui::IconButton* back_;
  QWidget* account_;
  QLabel* accountName_;
  QLabel* accountEmail_;
  QToolButton* manageUsers_;
  QToolButton* verify_;
  QToolButton* signOut_;
  QWidget* form_;
  QWidget* providerBox_;
  QVBoxLayout* providerLayout_;
  QLabel* resetLine_;
  QLineEdit* name_;
  QLineEdit* email_;
  QLineEdit* password_;
  ui::IconButton* resetPage_;
  ui::IconButton* submit_;
  QWidget* createAccount_;
  QLabel* noClient_;
  ui::IconButton* connection_;
  ui::IconButton* accountConnection_;
};

class ConnectionDialog : public AccountDialog {
 public:
  // `saved` may be null: nothing is then listed, saved or removed.
  ConnectionDialog(std::shared_ptr<KelvantoClient> client, SavedConnections* saved, QWidget* parent);

  // The connected client once the dialog closed after connecting.
  const std::shared_ptr<KelvantoClient>& result() const { return result_; }
  const std::vector<std::shared_ptr<KelvantoClient>>& shown() const { return saved_list_; }

  void choose(const KelvantoClient& client);
  void connectNow();
  void forget(std::shared_ptr<KelvantoClient> client);

 protected:
  void refresh() override;

 private:
  platform::Task<platform::Done> loadConnections();
  platform::Task<platform::Done> connectTask();
  platform::Task<platform::Done> forgetTask(std::shared_ptr<KelvantoClient> client);

  SavedConnections* saved_;
  std::vector<std::shared_ptr<KelvantoClient>> saved_list_;
  std::shared_ptr<KelvantoClient> result_;
  QWidget* chips_;
  QVBoxLayout* chipLayout_;
  QLineEdit* server_;
  QLineEdit* database_;
  ui::IconButton* connect_;
};

class TenantAdminDialog : public AccountDialog {
 public:
  TenantAdminDialog(std::shared_ptr<KelvantoClient> client, QWidget* parent);

  const std::vector<ui::Json>& users() const { return users_; }
  int pageNumber() const { return page_; }
  int totalPages() const { return totalPages_; }
  bool signUpOpen() const { return signUpOpen_; }

  void search();
  void nextPage();
  void previousPage();
  void setSignUp(bool open);
  void editUser(std::optional<ui::Json> user);
  void revokeSessions(const ui::Json& user);
  void deleteUser(const ui::Json& user);

 protected:
  void refresh() override;

 private:
  // Loads `page` of the list; the page number moves to it once it arrived.
  platform::Task<platform::Done> load(int page);
  void turnPage(int step);
  platform::Task<platform::Done> edit(std::optional<ui::Json> user);
  platform::Task<bool> confirm(QString title, QString text);

  std::shared_ptr<KelvantoClient> client_;
  std::vector<ui::Json> users_;
  int page_ = 1;
  int totalPages_ = 1;
  bool signUpOpen_ = false;
  QLineEdit* find_;
  ui::IconButton* searchButton_;
  ui::IconButton* addUser_;
  QCheckBox* signUp_;
  QWidget* rows_;
  QVBoxLayout* rowLayout_;
  ui::IconButton* previous_;
  ui::IconButton* next_;
  QLabel* pager_;
};

// The editor of one user (or of a new one) inside the tenant administration.
class UserEditor : public QDialog {
 public:
  UserEditor(std::shared_ptr<KelvantoClient> client, std::optional<ui::Json> user, QWidget* parent);
  void save();
  const std::string& message() const { return message_; }
  bool saving() const { return saving_; }
  // The JSON body the editor sends now.
  ui::Json body() const;

 private:
  platform::Task<platform::Done> saveTask();
  void refresh();

  std::shared_ptr<KelvantoClient> client_;
  std::optional<ui::Json> user_;
  std::string message_;
  bool saving_ = false;
  QLineEdit* email_;
  QLineEdit* name_;
  QLineEdit* password_;
  QComboBox* role_;
  QCheckBox* verified_;
  QLabel* messageLabel_;
  ui::IconButton* save_;
};

}  // namespace storage
