/*
 * Builds the account dialogs and runs their server requests as coroutines on the interface thread.
 * A click or Return starts a task, the task awaits the client, then checks that its dialog still
 * exists and is open, stores the answer in members and calls refresh(), which sets the widgets
 * from those members. StorageDialog holds the client in use: it lends it to the connection and
 * user dialogs, takes a new one from ConnectionDialog's result, and ends a sign-in by connecting
 * it to the synced workspace. Widgets must be built before the first task starts, because starting
 * one already refreshes.
 */
#include "workspace/account/account.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "interface/document.h"
#include "interface/toolbar.h"
#include "interface/values.h"
#include "storage/cloud_oauth_native.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Task;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string trimmed(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // server and redirect texts never render as markup
  label->setWordWrap(true);
  return label;
}

// A scroll area that asks for the height of its content, up to a cap, and
// asks again whenever the content's layout changes: its dialog grows with
// what it shows and scrolls only beyond the cap.
class FittingScroll final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override { return fitted(); }
  QSize minimumSizeHint() const override { return fitted(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // QScrollArea::setWidget installs the area as an event filter on its content, so layout
    // requests arrive here without further wiring. updateGeometry makes the dialog's layout ask
    // for the size hint again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  QSize fitted() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    // A missing widget gives an invalid size of -1 by -1, which the lower bounds turn into 0. The
    // cap is 28 line heights: with a font height of 16 the area asks for at most 448 pixels and
    // scrolls beyond that.
    return {std::max(content.width(), 0), std::min(std::max(content.height(), 0), 28 * fontMetrics().height())};
  }
};

// The body of a dialog of `width`, scrolling vertically, with its heading
// above it, the progress bar and the message line at its end.
QVBoxLayout* scrollingBody(QDialog* dialog, QWidget* heading, int width) {
  auto* outer = new QVBoxLayout(dialog);
  outer->addWidget(heading);
  auto* scroll = new FittingScroll(dialog);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  // Only the width is fixed, so the height can follow FittingScroll. Callers add their widgets to
  // the returned layout, which moves those created with the dialog as parent into the scrolled
  // content.
  dialog->setFixedWidth(width);
  auto* body = new QVBoxLayout(content);
  body->setContentsMargins(0, 0, 0, 0);
  return body;
}

// Empties a layout of rows; the widgets go later, since one of them may be
// the sender of the signal being handled.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // A nested row is emptied first, since deleting a layout does not delete the widgets it
    // manages.
    if (QLayout* inner = item->layout()) clearLayout(inner);
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop, so the old widget is hidden now; otherwise it would
      // stay on screen beside the rows that replace it.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

// A rounded outlined button that reads its text (the program's style sheet
// outlines tool buttons); the text is also its accessible name.
QToolButton* textButton(const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setAccessibleName(text);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

QHBoxLayout* row(QVBoxLayout* into) {
  auto* line = new QHBoxLayout;
  into->addLayout(line);
  return line;
}

// A value that is no object, a missing key and a value that is no string all give an empty text,
// so callers cannot tell them apart. An id sent as the number 7 would read as empty.
std::string jsonText(const ui::Json& map, const char* key) {
  if (!map.is_object()) return {};
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The future of a dialog's end, as a void future.
QFuture<void> whenClosed(QDialog* dialog) {
  // QPromise cannot be copied, so the handler holds it through a shared pointer. The connection to
  // the dialog then keeps the promise alive until the dialog finishes, after this function has
  // returned.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QObject::connect(dialog, &QDialog::finished, dialog, [promise](int) { promise->finish(); });
  return promise->future();
}

// Encodes a search text for a query string, with spaces as plus signs. A typed plus has already
// become %2B by then, so the two stay distinct: "ann lee+1" gives "ann+lee%2B1".
std::string searchComponent(const std::string& text) {
  return QString::fromUtf8(QUrl::toPercentEncoding(qs(text))).replace(QStringLiteral("%20"), QStringLiteral("+"))
      .toStdString();
}

}  // namespace

// ---- The busy flag and message line ----------------------------------------

AccountDialog::AccountDialog(QWidget* parent) : QDialog(parent) {
  // The promise runs from here until done() finishes it. The message line and progress bar are
  // created here, but each subclass places them in its own layout. refresh() is left to the
  // subclasses' constructors, as it is pure virtual and needs their widgets.
  closed_.start();
  messageLabel_ = plainLabel(QString(), this);
  messageLabel_->setObjectName("message");
  progress_ = new QProgressBar(this);
  // An equal minimum and maximum turns the bar into Qt's moving busy indicator, as the requests
  // report no progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
}

void AccountDialog::setMessage(std::string message) {
  message_ = std::move(message);
  messageLabel_->setText(qs(message_));
  messageLabel_->setVisible(!message_.empty());
}

void AccountDialog::done(int result) {
  // The flag lets the promise finish only once even if done() runs again. It is cleared before
  // QDialog::done, which emits finished(), so handlers of that signal and tasks that resume later
  // already see the dialog as closed.
  if (open_) {
    open_ = false;
    closed_.finish();
  }
  QDialog::done(result);
}

// Sets the busy state, empties the message line, awaits the action and restores the controls. The
// action is a parameter of the coroutine, so it lives in the coroutine's frame for as long as the
// work runs.
Task<Done> AccountDialog::runTask(std::function<Task<Done>()> action) {
  QPointer<AccountDialog> self(this);
  busy_ = true;
  setMessage({});
  refresh();
  std::exception_ptr failure;
  try {
    // The call to action() is inside the try as well, so an exception thrown before any task is
    // returned also ends in the message line.
    co_await after(qApp, action());
  } catch (...) {
    failure = std::current_exception();
  }
  // The dialog may have been closed or deleted during the await. QPointer covers deletion, and
  // isOpen covers the time between closing and the deferred deletion; no member may be touched
  // before both checks.
  if (!self || !self->isOpen()) co_return;
  // The message is set only on failure, so a text that the action itself put there, such as the
  // password reset notice, stays visible.
  if (failure) setMessage(failureText(failure));
  busy_ = false;
  refresh();
}

// ---- The storage dialog -----------------------------------------------------

QFuture<void> chooseStorage(QWidget* context, WorkspaceStore* store) {
  // The dialog deletes itself on closing, so nobody has to own it. The returned future is finished
  // in done(), before that deletion.
  auto* dialog = new StorageDialog(store, context);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->show();
  return dialog->closed();
}

// The cast leaves synced_ null when the store is not a SyncedWorkspace. The dialog still opens
// then, but there are no saved connections to search, and a sign-in ends in finishLogin's failure.
StorageDialog::StorageDialog(WorkspaceStore* store, QWidget* parent)
    : AccountDialog(parent), synced_(dynamic_cast<SyncedWorkspace*>(store)) {
  setWindowTitle("Kelvanto account");
  auto* top = new QWidget(this);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  back_ = new ui::IconButton(ui::IconRole::Home, "Back to sign in", ui::IconButton::Look::Standard, top);
  heading_ = new ui::DialogHeading("Sign in", true, top);
  topRow->addWidget(back_);
  topRow->addWidget(heading_, 1);
  QVBoxLayout* body = scrollingBody(this, top, 420);

  account_ = new QWidget(this);
  auto* accountLayout = new QVBoxLayout(account_);
  accountLayout->setContentsMargins(0, 0, 0, 0);
  accountName_ = plainLabel({}, account_);
  accountEmail_ = plainLabel({}, account_);
  accountLayout->addWidget(accountName_);
  accountLayout->addWidget(accountEmail_);
  QHBoxLayout* actions = row(accountLayout);
  manageUsers_ = textButton("Manage users", account_);
  verify_ = textButton("Send verification email", account_);
  signOut_ = textButton("Sign out", account_);
  accountConnection_ =
      new ui::IconButton(ui::IconRole::Storage, "Connection settings", ui::IconButton::Look::Outlined, account_);
  // The casts give the braced list a single element type; plain tool buttons and icon buttons
  // would not deduce one.
  for (QWidget* button : {static_cast<QWidget*>(manageUsers_), static_cast<QWidget*>(verify_),
                          static_cast<QWidget*>(signOut_), static_cast<QWidget*>(accountConnection_)}) {
    actions->addWidget(button);
  }
  actions->addStretch(1);
  body->addWidget(account_);

  form_ = new QWidget(this);
  auto* formLayout = new QVBoxLayout(form_);
  formLayout->setContentsMargins(0, 0, 0, 0);
  providerBox_ = new QWidget(form_);
  providerLayout_ = new QVBoxLayout(providerBox_);
  providerLayout_->setContentsMargins(0, 0, 0, 0);
  formLayout->addWidget(providerBox_);
  resetLine_ = plainLabel("Enter your email to receive a password reset link.", form_);
  formLayout->addWidget(resetLine_);
  name_ = field("Display name", false);
  email_ = field("Email", false);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  password_ = field("Password", true);
  for (QLineEdit* line : {name_, email_, password_}) formLayout->addWidget(line);
  QHBoxLayout* submitRow = row(formLayout);
  resetPage_ = new ui::IconButton(ui::IconRole::Pencil, "Reset password", ui::IconButton::Look::Standard, form_);
  submit_ = new ui::IconButton(ui::IconRole::Check, "Sign in", ui::IconButton::Look::Filled, form_);
  submitRow->addWidget(resetPage_);
  submitRow->addStretch(1);
  submitRow->addWidget(submit_);
  QToolButton* create = textButton("Create account", form_);
  createAccount_ = create;
  formLayout->addWidget(createAccount_, 0, Qt::AlignLeft);
  body->addWidget(form_);

  noClient_ = plainLabel("Connect to your Kelvanto server to sign in.", this);
  body->addWidget(noClient_);
  connection_ = new ui::IconButton(ui::IconRole::Storage, "Connection settings", ui::IconButton::Look::Outlined, this);
  body->addWidget(connection_, 0, Qt::AlignLeft);
  body->addWidget(progress_);
  body->addWidget(messageLabel_);
  body->addStretch(1);

  connect(back_, &QToolButton::clicked, this, [this] { showPage("login"); });
  connect(resetPage_, &QToolButton::clicked, this, [this] { showPage("reset"); });
  connect(create, &QToolButton::clicked, this, [this] { showPage("register"); });
  connect(submit_, &QToolButton::clicked, this, [this] { submit(); });
  connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
  // Return in the email field submits only on the reset page, where the password field is hidden.
  // On the other pages the password field does it.
  connect(email_, &QLineEdit::returnPressed, this, [this] {
    if (page_ == "reset") submit();
  });
  connect(connection_, &QToolButton::clicked, this, [this] { configureConnection(); });
  connect(accountConnection_, &QToolButton::clicked, this, [this] { configureConnection(); });
  connect(verify_, &QToolButton::clicked, this, [this] {
    QPointer<StorageDialog> self(this);
    run([self]() -> Task<Done> {
      if (!self) return Task<Done>::resolved({});
      // The outer lambda only starts the work; the awaiting part is a lambda without captures that
      // gets everything as parameters. Coroutine parameters are copied into the frame, while
      // captures stay in the lambda object and would depend on its lifetime.
      return [](QPointer<StorageDialog> self, Task<ui::Json> requested) -> Task<Done> {
        co_await after(qApp, requested);
        if (self && self->isOpen()) self->setMessage("Verification email requested.");
      }(self, self->client_->request("POST", "auth/request-verification"));
    });
  });
  connect(signOut_, &QToolButton::clicked, this, [this] {
    QPointer<StorageDialog> self(this);
    run([self]() -> Task<Done> {
      if (!self || !self->synced_) return Task<Done>::resolved({});
      return [](QPointer<StorageDialog> self, Task<Done> signedOut) -> Task<Done> {
        co_await after(qApp, signedOut);
        // Accepting closes the dialog inside the action, so runTask finds it closed afterwards and
        // leaves the controls alone.
        if (self && self->isOpen()) self->accept();
      }(self, self->synced_->signOut());
    });
  });
  connect(manageUsers_, &QToolButton::clicked, this, [this] {
    auto* admin = new TenantAdminDialog(client_, this);
    admin->setAttribute(Qt::WA_DeleteOnClose);
    admin->setWindowModality(Qt::WindowModal);
    admin->show();
  });
  setMessage({});
  refresh();
  (void)opening();
}

QLineEdit* StorageDialog::field(const QString& label, bool secret) {
  auto* line = new QLineEdit(this);
  line->setPlaceholderText(label);
  line->setAccessibleName(label);
  if (secret) {
    line->setEchoMode(QLineEdit::Password);
    line->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
  }
  return line;
}

// There are three ways to open. Without a synced workspace or a client, a saved connection is
// looked for. With a token the account page is shown at once. With a client but no token, the
// session is restored under the busy flag.
Task<Done> StorageDialog::opening() {
  if (!synced_ || !synced_->client()) co_return co_await after(qApp, discover());
  client_ = synced_->sharedClient();
  refresh();
  if (client_->token()) co_return;
  QPointer<StorageDialog> self(this);
  run([self]() -> Task<Done> { return self ? self->restore() : Task<Done>::resolved({}); });
}

Task<Done> StorageDialog::restore() {
  QPointer<StorageDialog> self(this);
  co_await after(qApp, synced_->restoreSession());
  if (!self || !self->isOpen()) co_return;
  // The client is read again because the workspace may hold another one after the restore. The
  // sign-in options are needed only if there is still no token.
  client_ = synced_->sharedClient();
  if (!client_->token()) co_await after(qApp, loadOptions());
}

Task<Done> StorageDialog::discover() {
  QPointer<StorageDialog> self(this);
  // Busy is set before the refresh so that the hint to connect to a server stays hidden while the
  // search runs. It appears afterwards if no client was found.
  busy_ = true;
  refresh();
  try {
    if (synced_) {
      SavedConnections saved(synced_->bookkeeping());
      std::shared_ptr<KelvantoClient> last = co_await after(qApp, saved.last());
      if (self && self->isOpen() && last) {
        // The client is stored before its options are asked for, so if that request fails the form
        // still appears for this server, with the failure in the message line.
        self->client_ = std::move(last);
        co_await after(qApp, self->loadOptions());
      }
    }
  } catch (...) {
    if (self && self->isOpen()) self->setMessage(failureText(std::current_exception()));
  }
  if (!self || !self->isOpen()) co_return;
  busy_ = false;
  refresh();
}

Task<Done> StorageDialog::loadOptions() {
  QPointer<StorageDialog> self(this);
  // Remembers which client was asked. The user may pick another connection during either await,
  // and the comparison after each one drops answers that belong to the earlier server.
  const std::shared_ptr<KelvantoClient> client = client_;
  const ui::Json answer = co_await after(qApp, client->request("GET", "auth/registration", false));
  if (!self || !self->isOpen() || self->client_ != client) co_return;
  registration_ = jsonText(answer, "registration");
  std::vector<Provider> found = co_await after(qApp, client->providers());
  if (!self || !self->isOpen() || self->client_ != client) co_return;
  providers_ = std::move(found);
  rebuildProviders();
  refresh();
}

void StorageDialog::submit() {
  if (busy_) return;
  // The reset page needs only the email, signing in also needs the password, and registering needs
  // the name too. Email and name are trimmed first, so blanks do not count as input; the password
  // is taken exactly as typed.
  const bool complete = !trimmed(email_).empty() && (page_ == "reset" || !password_->text().isEmpty()) &&
                        (page_ != "register" || !trimmed(name_).empty());
  if (!complete) {
    setMessage("Please complete the fields above.");
    return;
  }
  QPointer<StorageDialog> self(this);
  const bool reset = page_ == "reset";
  run([self, reset]() -> Task<Done> {
    if (!self) return Task<Done>::resolved({});
    return reset ? self->resetPassword() : self->login();
  });
}

Task<Done> StorageDialog::login() {
  // What is needed after the awaits is copied to locals first, since the dialog and its members
  // may be gone when the coroutine resumes. A name is passed only when registering.
  QPointer<StorageDialog> self(this);
  const std::shared_ptr<KelvantoClient> client = client_;
  const std::optional<std::string> name = page_ == "register" ? std::optional(trimmed(name_)) : std::nullopt;
  SyncedWorkspace* synced = synced_;
  Task<Done> signedIn = client->signIn(trimmed(email_), password_->text().toStdString(), name);
  co_await after(qApp, signedIn);
  // Reached only after a successful sign-in: a failure throws at the await above, and the typed
  // password stays in the field for another try.
  if (self) self->password_->clear();
  co_await after(qApp, finishLogin(self, synced, client));
}

// Static, so that it works on its own copies and can finish connecting the workspace even after
// the dialog was closed. The dialog is needed only for the last step, closing it.
Task<Done> StorageDialog::finishLogin(QPointer<StorageDialog> self, SyncedWorkspace* synced,
                                      std::shared_ptr<KelvantoClient> client) {
  if (!synced) throw ui::UiError("Workspace is not ready for syncing.");
  std::exception_ptr failure;
  try {
    co_await after(qApp, synced->connect(client));
  } catch (...) {
    failure = std::current_exception();
  }
  // If the workspace cannot be connected, the new session is signed out again, so that the client
  // does not stay signed in to a workspace it does not serve. The handling stands after the catch
  // block because co_await is not allowed inside one.
  if (failure) {
    try {
      co_await after(qApp, client->signOut());
    } catch (...) {
      // the first failure is the one reported
    }
    std::rethrow_exception(failure);
  }
  if (self && self->isOpen()) self->accept();
}

Task<Done> StorageDialog::resetPassword() {
  QPointer<StorageDialog> self(this);
  ui::Json body = ui::Json::object();
  body["email"] = trimmed(email_);
  co_await after(qApp, client_->request("POST", "auth/request-password-reset", false, std::move(body)));
  // The server's answer is not read, and the text reads the same whether or not the address has an
  // account.
  if (self && self->isOpen()) self->setMessage("If the account exists, a password reset email is on its way.");
}

void StorageDialog::socialLogin(const std::string& provider) {
  QPointer<StorageDialog> self(this);
  run([self, provider]() -> Task<Done> {
    if (!self) return Task<Done>::resolved({});
    return self->providerSignIn(provider);
  });
}

Task<Done> StorageDialog::providerSignIn(std::string provider) {
  QPointer<StorageDialog> self(this);
  const std::shared_ptr<KelvantoClient> client = client_;
  SyncedWorkspace* synced = synced_;
  const std::string host = client->baseUri().host().toStdString();
  // The stage names the step in progress and is put in front of a failure's text, as in "Opening
  // provider sign-in: " followed by the reason. It has to be updated before each await it
  // describes.
  std::string stage = "Opening provider sign-in";
  // While this is set, done() cancels the browser sign-in. It is cleared below before the failure
  // is thrown, so success and failure both reset it.
  browserSignIn_ = true;
  std::exception_ptr failure;
  try {
    Task<std::string> browser = cloudOAuth(client->providerStart(provider).toString(QUrl::FullyEncoded).toStdString());
    const std::string token = co_await after(qApp, browser);
    // If the dialog was closed while the browser was open, the token is dropped and no session is
    // taken up.
    if (self && self->isOpen()) {
      stage = "Verifying sign-in with " + host;
      co_await after(qApp, client->acceptSession(token));
      if (self && self->isOpen()) {
        stage = "Opening your workspace on " + host;
        co_await after(qApp, finishLogin(self, synced, client));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) self->browserSignIn_ = false;
  if (failure) throw ui::UiError(stage + ": " + failureText(failure));
}

void StorageDialog::showPage(const std::string& page) {
  page_ = page;
  setMessage({});
  // A typed password is not carried over to another page; email and name are kept.
  password_->clear();
  refresh();
}

void StorageDialog::configureConnection() {
  // The connection dialog holds only a plain pointer to the saved connections. The finished
  // handler below captures the shared pointer, which keeps them alive after this function returns.
  auto saved = synced_ ? std::make_shared<SavedConnections>(synced_->bookkeeping()) : nullptr;
  auto* dialog = new ConnectionDialog(client_, saved.get(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QPointer<StorageDialog> self(this);
  connect(dialog, &QDialog::finished, this, [self, dialog, saved](int) {
    std::shared_ptr<KelvantoClient> chosen = dialog->result();
    // The result is null when the dialog was dismissed without connecting; the present client then
    // stays.
    if (!self || !self->isOpen() || !chosen) return;
    self->client_ = std::move(chosen);
    // Providers, registration mode, page and password belong to the server used before, so they
    // are reset before loadOptions asks the new one.
    self->providers_.clear();
    self->rebuildProviders();
    self->registration_ = "closed";
    self->page_ = "login";
    self->password_->clear();
    self->run([self]() -> Task<Done> { return self ? self->loadOptions() : Task<Done>::resolved({}); });
  });
  dialog->show();
}

void StorageDialog::rebuildProviders() {
  clearLayout(providerLayout_);
  if (providers_.empty()) return;
  for (const Provider& provider : providers_) {
    QToolButton* button = textButton(qs("Continue with " + provider.displayName), providerBox_);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The id is copied into the handler because the providers list may be replaced while the
    // button exists.
    const std::string id = provider.provider;
    connect(button, &QToolButton::clicked, this, [this, id] { socialLogin(id); });
    providerLayout_->addWidget(button);
  }
  auto* separator = new QLabel("or use email", providerBox_);
  separator->setAlignment(Qt::AlignCenter);
  providerLayout_->addWidget(separator);
}

// Sets every widget from the current page, client, account and busy flag and starts no request, so
// it can be called after any change. A member changed without a refresh leaves the old state on
// screen.
void StorageDialog::refresh() {
  const bool in = signedIn();
  back_->setVisible(!in && page_ != "login");
  back_->setEnabled(!busy_);
  heading_->titleLabel()->setText(in ? "Your account"
                                  : page_ == "register" ? "Create account"
                                  : page_ == "reset"    ? "Reset password"
                                                        : "Sign in");
  account_->setVisible(in);
  if (in) {
    accountName_->setText(qs(jsonText(client_->user(), "name")));
    accountEmail_->setText(qs(jsonText(client_->user(), "email")));
    // The two calls of cloudAccess in this method each fill in one argument, the role here and the
    // registration mode further down, and read only the matching field of the answer.
    manageUsers_->setVisible(cloudAccess("", jsonText(client_->user(), "role")).manageUsers);
  }
  form_->setVisible(!in && client_);
  providerBox_->setVisible(page_ == "login" && !providers_.empty());
  resetLine_->setVisible(page_ == "reset");
  name_->setVisible(page_ == "register");
  password_->setVisible(page_ != "reset");
  resetPage_->setVisible(page_ == "login");
  submit_->setToolTip(page_ == "login" ? "Sign in" : page_ == "register" ? "Create account" : "Send reset email");
  submit_->setAccessibleName(submit_->toolTip());
  createAccount_->setVisible(page_ == "login" && !owned() && cloudAccess(registration_, "").registrationOpen);
  noClient_->setVisible(!client_ && !busy_);
  connection_->setVisible(!in && page_ == "login");
  // The server cannot be changed while a task runs, nor once the workspace belongs to an account.
  // The same ownership also hides the button for creating an account.
  const bool connectable = !busy_ && !owned();
  connection_->setEnabled(connectable);
  accountConnection_->setEnabled(connectable);
  // Disabling the provider box also disables the buttons inside it, including those that
  // rebuildProviders adds later.
  for (QWidget* control : std::initializer_list<QWidget*>{manageUsers_, verify_, signOut_, providerBox_, name_, email_,
                                                          password_, resetPage_, submit_, createAccount_}) {
    control->setEnabled(!busy_);
  }
  progress_->setVisible(busy_);
}

void StorageDialog::done(int result) {
  // Cancelling comes before the base call, so the browser sign-in does not go on waiting for a
  // dialog that has closed.
  if (browserSignIn_) cancelCloudOAuth();
  AccountDialog::done(result);
}

// ---- The connection dialog --------------------------------------------------

ConnectionDialog::ConnectionDialog(std::shared_ptr<KelvantoClient> client, SavedConnections* saved, QWidget* parent)
    : AccountDialog(parent), saved_(saved) {
  setWindowTitle("Connect to Kelvanto");
  QVBoxLayout* body = scrollingBody(this, new ui::DialogHeading("Connect to Kelvanto", true, this), 420);
  chips_ = new QWidget(this);
  chipLayout_ = new QVBoxLayout(chips_);
  chipLayout_->setContentsMargins(0, 0, 0, 0);
  body->addWidget(chips_);
  server_ = new QLineEdit(this);
  database_ = new QLineEdit(this);
  for (auto [line, label] : {std::pair{server_, "Server URL"}, std::pair{database_, "Database"}}) {
    line->setPlaceholderText(label);
    line->setAccessibleName(label);
    body->addWidget(line);
  }
  server_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  // The fields start with the client in use, so the user can change one part of the connection
  // without typing the other again.
  if (client) {
    server_->setText(qs(connectionOrigin(*client)));
    database_->setText(qs(connectionSlug(*client)));
  }
  body->addWidget(messageLabel_);
  body->addWidget(progress_);
  connect_ = new ui::IconButton(ui::IconRole::Link, "Connect", ui::IconButton::Look::Filled, this);
  body->addWidget(connect_, 0, Qt::AlignRight);
  body->addStretch(1);
  connect(connect_, &QToolButton::clicked, this, [this] { connectNow(); });
  connect(database_, &QLineEdit::returnPressed, this, [this] { connectNow(); });
  setMessage({});
  refresh();
  (void)loadConnections();
}

// Runs without the busy flag, so a server can be typed while the list loads. It turns its own
// failures into a message and does not throw, which keeps forgetTask from reporting a failed
// reload as a failed removal.
Task<Done> ConnectionDialog::loadConnections() {
  QPointer<ConnectionDialog> self(this);
  try {
    std::vector<std::shared_ptr<KelvantoClient>> found;
    if (saved_) found = co_await after(qApp, saved_->list());
    if (!self || !self->isOpen()) co_return;
    saved_list_ = std::move(found);
    refresh();
  } catch (...) {
    if (self && self->isOpen()) self->setMessage("Could not load saved connections: " + failureText(std::current_exception()));
  }
}

// Only fills the two fields; connecting remains a separate step.
void ConnectionDialog::choose(const KelvantoClient& client) {
  server_->setText(qs(connectionOrigin(client)));
  database_->setText(qs(connectionSlug(client)));
  setMessage({});
}

void ConnectionDialog::connectNow() {
  if (busy_) return;
  (void)connectTask();
}

Task<Done> ConnectionDialog::connectTask() {
  QPointer<ConnectionDialog> self(this);
  busy_ = true;
  setMessage({});
  refresh();
  try {
    const QUrl typed(server_->text().trimmed());
    QString path = typed.path();
    while (path.endsWith('/')) path.chop(1);
    // An address with a path is refused because the database has its own field. The trailing
    // slashes were cut before, so a path of "/" becomes empty and passes, while "/main/" becomes
    // "/main" and is refused. Text typed without a scheme can parse with no host; this check lets
    // it through to the client's constructor.
    if (!typed.host().isEmpty() && !path.isEmpty()) throw ui::UiError(kAddressWithPath, ui::UiError::Kind::Argument);
    auto client = std::make_shared<KelvantoClient>(trimmed(server_), trimmed(database_));
    // The request checks that the server answers before anything is stored. If it fails, the
    // connection is not saved and the result stays null.
    co_await after(qApp, client->request("GET", "auth/registration", false));
    if (saved_ && self) co_await after(qApp, saved_->save(client));
    if (self && self->isOpen()) {
      // The result has to be set before accept(), because the handler of finished() in
      // StorageDialog reads it.
      self->result_ = client;
      self->accept();
    }
  } catch (...) {
    if (self && self->isOpen()) self->setMessage(failureText(std::current_exception()));
  }
  if (!self || !self->isOpen()) co_return;
  busy_ = false;
  refresh();
}

void ConnectionDialog::forget(std::shared_ptr<KelvantoClient> client) { (void)forgetTask(std::move(client)); }

Task<Done> ConnectionDialog::forgetTask(std::shared_ptr<KelvantoClient> client) {
  QPointer<ConnectionDialog> self(this);
  try {
    if (saved_) co_await after(qApp, saved_->remove(client));
    // The list is read again instead of being edited in place, so what is shown is what the store
    // now holds.
    if (self && self->isOpen()) co_await after(qApp, self->loadConnections());
  } catch (...) {
    if (self && self->isOpen()) self->setMessage("Could not remove connection: " + failureText(std::current_exception()));
  }
}

void ConnectionDialog::refresh() {
  // The rows are built anew on each refresh, so a change of the busy flag reaches their buttons
  // without the dialog keeping pointers to them.
  clearLayout(chipLayout_);
  chips_->setVisible(!saved_list_.empty());
  for (const std::shared_ptr<KelvantoClient>& client : saved_list_) {
    QHBoxLayout* line = row(chipLayout_);
    auto* chip = new QToolButton(chips_);
    const QString label = client->baseUri().host() + " / " + qs(connectionSlug(*client));
    // The visible text is cut to 320 pixels; the accessible name keeps the whole label and the
    // tooltip shows the full address.
    chip->setText(chip->fontMetrics().elidedText(label, Qt::ElideRight, 320));
    chip->setAccessibleName(label);
    chip->setToolTip(client->baseUri().toString());
    chip->setEnabled(!busy_);
    auto* mark = new ui::IconButton(ui::IconRole::Close, "Forget connection", ui::IconButton::Look::Small, chips_);
    mark->setEnabled(!busy_);
    line->addWidget(chip, 1);
    line->addWidget(mark);
    // Both handlers hold the client through a shared pointer, so it stays valid when
    // loadConnections replaces the list.
    connect(chip, &QToolButton::clicked, this, [this, client] { choose(*client); });
    connect(mark, &QToolButton::clicked, this, [this, client] { forget(client); });
  }
  server_->setEnabled(!busy_);
  database_->setEnabled(!busy_);
  connect_->setEnabled(!busy_);
  progress_->setVisible(busy_);
}

// ---- Tenant administration --------------------------------------------------

TenantAdminDialog::TenantAdminDialog(std::shared_ptr<KelvantoClient> client, QWidget* parent)
    : AccountDialog(parent), client_(std::move(client)) {
  setWindowTitle("Users");
  setFixedSize(650, 500);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new ui::DialogHeading("Users", true, this));
  QHBoxLayout* top = row(layout);
  find_ = new QLineEdit(this);
  find_->setPlaceholderText("Find users");
  find_->setAccessibleName("Find users");
  searchButton_ = new ui::IconButton(ui::IconRole::MoreDots, "Search users", ui::IconButton::Look::Standard, this);
  addUser_ = new ui::IconButton(ui::IconRole::Add, "Add user", ui::IconButton::Look::Standard, this);
  top->addWidget(find_, 1);
  top->addWidget(searchButton_);
  top->addWidget(addUser_);
  signUp_ = new QCheckBox("Allow sign-up", this);
  layout->addWidget(signUp_);
  layout->addWidget(progress_);
  layout->addWidget(messageLabel_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  rows_ = new QWidget(scroll);
  rowLayout_ = new QVBoxLayout(rows_);
  scroll->setWidget(rows_);
  layout->addWidget(scroll, 1);
  QHBoxLayout* pagerRow = row(layout);
  previous_ = new ui::IconButton(ui::IconRole::ChevronUp, "Previous page", ui::IconButton::Look::Standard, this);
  next_ = new ui::IconButton(ui::IconRole::ChevronDown, "Next page", ui::IconButton::Look::Standard, this);
  pager_ = new QLabel(this);
  pagerRow->addStretch(1);
  pagerRow->addWidget(previous_);
  pagerRow->addWidget(pager_);
  pagerRow->addWidget(next_);
  pagerRow->addStretch(1);

  connect(find_, &QLineEdit::returnPressed, this, [this] { search(); });
  connect(searchButton_, &QToolButton::clicked, this, [this] { search(); });
  connect(addUser_, &QToolButton::clicked, this, [this] { editUser(std::nullopt); });
  // clicked is emitted for the user's action only, not for setChecked. refresh() can therefore set
  // the box from the server's answer without sending a new request.
  connect(signUp_, &QCheckBox::clicked, this, [this](bool on) { setSignUp(on); });
  connect(previous_, &QToolButton::clicked, this, [this] { previousPage(); });
  connect(next_, &QToolButton::clicked, this, [this] { nextPage(); });
  setMessage({});
  QPointer<TenantAdminDialog> self(this);
  // Comes last because run() refreshes at once, and refresh() uses the widgets created above.
  run([self]() -> Task<Done> { return self ? self->load(self->page_) : Task<Done>::resolved({}); });
}

// Asks for the list and the registration mode and changes members only when both answers have
// arrived. If one request fails, the rows, the page number and the total still belong together.
Task<Done> TenantAdminDialog::load(int page) {
  QPointer<TenantAdminDialog> self(this);
  const std::shared_ptr<KelvantoClient> client = client_;
  Task<ui::Json> listing = client->request(
      "GET", "admin/users?page=" + std::to_string(page) + "&perPage=25&search=" +
                 searchComponent(find_->text().toStdString()));
  const ui::Json list = co_await after(qApp, listing);
  const ui::Json mode = co_await after(qApp, client->request("GET", "admin/auth/registration"));
  if (!self || !self->isOpen()) co_return;
  // A later page counts only once its list has arrived.
  page_ = page;
  users_.clear();
  // An answer without an "items" array leaves the list empty instead of failing.
  if (list.is_object() && list.contains("items") && list["items"].is_array()) {
    for (const ui::Json& user : list["items"]) users_.push_back(user);
  }
  // A missing or non-integer total counts as one page, which leaves the button for the next page
  // disabled on page 1.
  totalPages_ = list.is_object() && list.contains("totalPages") && list["totalPages"].is_number_integer()
                    ? list["totalPages"].get<int>()
                    : 1;
  signUpOpen_ = jsonText(mode, "registration") == "open";
  refresh();
}

void TenantAdminDialog::search() {
  QPointer<TenantAdminDialog> self(this);
  // A new search starts at page 1, since the current page number may not exist in a shorter
  // result.
  run([self]() -> Task<Done> { return self ? self->load(1) : Task<Done>::resolved({}); });
}

void TenantAdminDialog::nextPage() { turnPage(1); }

void TenantAdminDialog::previousPage() { turnPage(-1); }

// The range is not checked here: refresh() enables the two buttons only where a page exists. On
// page 2 of 3 the steps -1 and 1 ask for pages 1 and 3, and page_ itself moves only in load().
void TenantAdminDialog::turnPage(int step) {
  QPointer<TenantAdminDialog> self(this);
  run([self, step]() -> Task<Done> { return self ? self->load(self->page_ + step) : Task<Done>::resolved({}); });
}

// The check box follows the server and not the click. Starting the task refreshes the box back to
// the last known mode, and the reload after the change then shows the new one; if the request
// fails, the old mode stays.
void TenantAdminDialog::setSignUp(bool open) {
  QPointer<TenantAdminDialog> self(this);
  run([self, open]() -> Task<Done> {
    return [](QPointer<TenantAdminDialog> self, bool open) -> Task<Done> {
      ui::Json body = ui::Json::object();
      body["registration"] = open ? "open" : "closed";
      co_await after(qApp, self->client_->request("PUT", "admin/auth/registration", true, std::move(body)));
      if (self && self->isOpen()) co_await after(qApp, self->load(self->page_));
    }(self, open);
  });
}

void TenantAdminDialog::editUser(std::optional<ui::Json> user) {
  QPointer<TenantAdminDialog> self(this);
  run([self, user]() -> Task<Done> { return self ? self->edit(user) : Task<Done>::resolved({}); });
}

// Waits for the editor inside the running task, so the controls of the user list stay disabled
// while it is open. The list is loaded again after it closes, also when nothing was saved.
Task<Done> TenantAdminDialog::edit(std::optional<ui::Json> user) {
  QPointer<TenantAdminDialog> self(this);
  auto* editor = new UserEditor(client_, std::move(user), this);
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->setWindowModality(Qt::WindowModal);
  // The future is taken before the editor is shown, so its end cannot be missed.
  QFuture<void> closed = whenClosed(editor);
  editor->show();
  co_await after(qApp, closed);
  if (self && self->isOpen()) co_await after(qApp, self->load(self->page_));
}

Task<bool> TenantAdminDialog::confirm(QString title, QString text) {
  auto* question = new QDialog(this);
  question->setAttribute(Qt::WA_DeleteOnClose);
  question->setWindowModality(Qt::WindowModal);
  question->setWindowTitle(title);
  auto* layout = new QVBoxLayout(question);
  layout->addWidget(new ui::DialogHeading(title, true, question));
  layout->addWidget(plainLabel(text, question));
  auto* yes = new ui::IconButton(ui::IconRole::Check, title, ui::IconButton::Look::Filled, question);
  layout->addWidget(yes, 0, Qt::AlignRight);
  // The answer lives outside the dialog, because the dialog deletes itself on closing and the
  // value is read after that. Any way of closing other than the button leaves it false.
  auto answer = std::make_shared<bool>(false);
  connect(yes, &QToolButton::clicked, question, [question, answer] {
    *answer = true;
    question->accept();
  });
  QFuture<void> closed = whenClosed(question);
  question->show();
  co_await after(qApp, closed);
  co_return *answer;
}

void TenantAdminDialog::revokeSessions(const ui::Json& user) {
  QPointer<TenantAdminDialog> self(this);
  // Only the id is taken along: the caller's user may be a copy inside a row button, and starting
  // the task replaces those rows.
  const std::string id = jsonText(user, "id");
  run([self, id]() -> Task<Done> {
    return [](QPointer<TenantAdminDialog> self, std::string id) -> Task<Done> {
      const bool yes = co_await after(qApp, self->confirm("Revoke sessions", "Sign this user out on all devices?"));
      if (!yes || !self) co_return;
      // The id is percent-encoded so that it stays one path segment; "a/b" becomes "a%2Fb". The
      // list is not loaded again, as its rows show name, email and role but nothing about
      // sessions.
      Task<ui::Json> revoked = self->client_->request(
          "POST", "admin/users/" + QUrl::toPercentEncoding(qs(id)).toStdString() + "/sessions/revoke");
      co_await after(qApp, revoked);
    }(self, id);
  });
}

void TenantAdminDialog::deleteUser(const ui::Json& user) {
  QPointer<TenantAdminDialog> self(this);
  const std::string id = jsonText(user, "id");
  run([self, id]() -> Task<Done> {
    return [](QPointer<TenantAdminDialog> self, std::string id) -> Task<Done> {
      const bool yes = co_await after(qApp, self->confirm("Delete user", "Delete this account and its owned data?"));
      if (!yes || !self) co_return;
      Task<ui::Json> deleted =
          self->client_->request("DELETE", "admin/users/" + QUrl::toPercentEncoding(qs(id)).toStdString());
      co_await after(qApp, deleted);
      // The same page is loaded again, so the deleted user's row goes and later users move up.
      if (self && self->isOpen()) co_await after(qApp, self->load(self->page_));
    }(self, id);
  });
}

void TenantAdminDialog::refresh() {
  clearLayout(rowLayout_);
  for (const ui::Json& user : users_) {
    QHBoxLayout* line = row(rowLayout_);
    auto* texts = new QVBoxLayout;
    const std::string name = jsonText(user, "name");
    const std::string email = jsonText(user, "email");
    // The first line falls back to the email when the user has no name; the second shows email and
    // role in either case.
    for (const std::string& text : {name.empty() ? email : name, email + " · " + jsonText(user, "role")}) {
      auto* label = new QLabel(rows_);
      label->setTextFormat(Qt::PlainText);
      label->setText(label->fontMetrics().elidedText(qs(text), Qt::ElideRight, 440));
      label->setAccessibleName(qs(text));
      texts->addWidget(label);
    }
    line->addLayout(texts, 1);
    const std::vector<std::pair<ui::IconRole, const char*>> buttons{
        {ui::IconRole::Pencil, "Edit user"}, {ui::IconRole::Close, "Revoke sessions"}, {ui::IconRole::Bin, "Delete user"}};
    for (const auto& [icon, label] : buttons) {
      auto* button = new ui::IconButton(icon, label, ui::IconButton::Look::Standard, rows_);
      button->setEnabled(!busy_);
      line->addWidget(button);
      const std::string action = label;
      // The handler keeps its own copy of the user, because load() clears the list. The button's
      // label also selects the action, so a label changed in the table above must be changed in
      // these comparisons too.
      connect(button, &QToolButton::clicked, this, [this, user, action] {
        if (action == "Edit user") editUser(user);
        if (action == "Revoke sessions") revokeSessions(user);
        if (action == "Delete user") deleteUser(user);
      });
    }
  }
  // clearLayout removes the stretch together with the rows, so it is added on each pass to keep a
  // short list at the top.
  rowLayout_->addStretch(1);
  searchButton_->setEnabled(!busy_);
  addUser_->setEnabled(!busy_);
  signUp_->setEnabled(!busy_);
  signUp_->setChecked(signUpOpen_);
  previous_->setEnabled(!busy_ && page_ > 1);
  next_->setEnabled(!busy_ && page_ < totalPages_);
  pager_->setText(QString::number(page_) + " / " + QString::number(totalPages_));
  progress_->setVisible(busy_);
}

// ---- The user editor --------------------------------------------------------

UserEditor::UserEditor(std::shared_ptr<KelvantoClient> client, std::optional<ui::Json> user, QWidget* parent)
    : QDialog(parent), client_(std::move(client)), user_(std::move(user)) {
  // Whether a user was given decides between editing and adding: it sets the title and the
  // password label here and the request in saveTask.
  const QString title = user_ ? "Edit user" : "Add user";
  setWindowTitle(title);
  QVBoxLayout* body = scrollingBody(this, new ui::DialogHeading(title, true, this), 380);
  email_ = new QLineEdit(this);
  name_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  const QString passwordLabel = user_ ? "New password (optional)" : "Password";
  for (auto [line, label] : {std::pair{email_, QString("Email")}, std::pair{name_, QString("Name")},
                             std::pair{password_, passwordLabel}}) {
    line->setPlaceholderText(label);
    line->setAccessibleName(label);
    body->addWidget(line);
  }
  password_->setEchoMode(QLineEdit::Password);
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  const ui::Json given = user_.value_or(ui::Json::object());
  email_->setText(qs(jsonText(given, "email")));
  name_->setText(qs(jsonText(given, "name")));
  role_ = new QComboBox(this);
  role_->setAccessibleName("Role");
  role_->addItem("User", "user");
  role_->addItem("Administrator", "admin");
  // A missing or empty role is shown as "user", which is also what a new user starts with.
  const std::string role = jsonText(given, "role").empty() ? "user" : jsonText(given, "role");
  if (const int at = role_->findData(qs(role)); at >= 0) {
    role_->setCurrentIndex(at);
  } else {
    role_->addItem(qs(role), qs(role));  // a role this program does not know is kept as it is
    role_->setCurrentIndex(role_->count() - 1);
  }
  body->addWidget(role_);
  verified_ = new QCheckBox("Email verified", this);
  // The box is ticked only for a real JSON true; a missing value or one of another type counts as
  // not verified.
  verified_->setChecked(given.contains("verified") && given["verified"].is_boolean() && given["verified"].get<bool>());
  body->addWidget(verified_);
  messageLabel_ = plainLabel({}, this);
  messageLabel_->setVisible(false);
  body->addWidget(messageLabel_);
  save_ = new ui::IconButton(ui::IconRole::Check, "Save user", ui::IconButton::Look::Filled, this);
  body->addWidget(save_, 0, Qt::AlignRight);
  body->addStretch(1);
  connect(save_, &QToolButton::clicked, this, [this] { save(); });
}

ui::Json UserEditor::body() const {
  ui::Json out = ui::Json::object();
  out["email"] = trimmed(email_);
  out["name"] = trimmed(name_);
  // An empty password field leaves the password as it is.
  if (!password_->text().isEmpty()) out["password"] = password_->text().toStdString();
  out["verified"] = verified_->isChecked();
  // Sends the value stored with the entry and not its visible text, so "Administrator" goes out as
  // "admin".
  out["role"] = role_->currentData().toString().toStdString();
  return out;
}

void UserEditor::save() {
  if (saving_) return;
  (void)saveTask();
}

Task<Done> UserEditor::saveTask() {
  QPointer<UserEditor> self(this);
  // The editor is not an AccountDialog and keeps its own flag in place of the busy flag. save()
  // returns early while it is set, so a second click sends nothing.
  saving_ = true;
  refresh();
  try {
    // The body is taken once before the request. The text fields stay enabled during saving, and
    // what is typed there meanwhile is not part of this request.
    const ui::Json sent = body();
    if (user_) {
      const std::string id = jsonText(*user_, "id");
      Task<ui::Json> patched =
          client_->request("PATCH", "admin/users/" + QUrl::toPercentEncoding(qs(id)).toStdString(), true, sent);
      co_await after(qApp, patched);
    } else {
      co_await after(qApp, client_->request("POST", "admin/users", true, sent));
    }
    // A closed editor is hidden before it is deleted, so visibility serves here as the check that
    // it is still open. On success the saving flag is left set, as the editor closes.
    if (self && self->isVisible()) self->accept();
  } catch (...) {
    if (self && self->isVisible()) {
      self->message_ = failureText(std::current_exception());
      // The flag is cleared only on failure, which enables the button again with the entered
      // values still in place.
      self->saving_ = false;
      self->refresh();
    }
  }
}

void UserEditor::refresh() {
  messageLabel_->setText(qs(message_));
  messageLabel_->setVisible(!message_.empty());
  save_->setEnabled(!saving_);
  role_->setEnabled(!saving_);
  verified_->setEnabled(!saving_);
}

}  // namespace storage
