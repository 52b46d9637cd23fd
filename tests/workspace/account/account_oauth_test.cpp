// Browser sign-in by loopback redirect, with a capture browser that keeps
// the address it is asked to open, after which the test acts as the browser.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpSocket>

#include <httplib.h>

#include "tests/workspace/account/account_support.h"

namespace {

using namespace account_test;
using storage::LoopbackOAuth;

// Stands in for the desktop's browser: while it lives, http and https addresses opened through
// QDesktopServices reach the slot below and no real browser starts. Tests read the redirect
// address from what was kept and then call it themselves.
class CaptureBrowser : public QObject {
  Q_OBJECT

 public:
  CaptureBrowser() {
    // Qt finds the slot by this name at run time, so renaming open() without changing the string
    // still compiles but captures nothing.
    QDesktopServices::setUrlHandler("http", this, "open");
    QDesktopServices::setUrlHandler("https", this, "open");
  }
  // The handlers are registered for the whole process and point at this object, so they must be
  // removed before it goes.
  ~CaptureBrowser() override {
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
  }
  // Grows with each address opened. Tests that make several attempts clear it in between, or a
  // wait for "not empty" would end at once on the old address.
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& address) { opened.push_back(address); }
};

// The redirect address the browser was sent with.
QUrl redirectOf(const QUrl& opened) {
  // The value is itself an address carried inside a query, so its percent-encoding has to be
  // undone before it can be parsed as one.
  return QUrl(QUrlQuery(opened).queryItemValue("redirect", QUrl::FullyDecoded));
}

// Tells whether a TCP connection to the loopback port succeeds within 500 ms; a refused one counts
// as not listening. It sends no request, so probing does not use up the sign-in attempt.
bool listening(int port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  return probe.waitForConnected(500);
}

// Blocks the test's thread until the answer comes, so the listener has to reply without help from
// this thread's event loop. The result is empty when no answer arrives, which is why callers
// assert it before reading the status.
httplib::Result browse(const QUrl& redirect, const std::string& target, bool post = false) {
  httplib::Client browser("127.0.0.1", redirect.port());
  return post ? browser.Post(target.c_str()) : browser.Get(target.c_str());
}

TEST(BrowserSignIn, AnswersOnlyItsPathAndClosesAfterTheRedirect) {
  CaptureBrowser capture;
  LoopbackOAuth attempt(storage::openBrowser);
  // Nothing needs to listen on port 9, as the captured address is never fetched. The query brings
  // a parameter that must survive and a redirect that must be replaced.
  const platform::Task<std::string> token =
      attempt.signIn(QUrl("http://127.0.0.1:9/api/db/velmar/auth/oauth/idp/start?keep=1&redirect=old"));
  ASSERT_TRUE(waitUntil([&] { return !capture.opened.isEmpty(); }));
  const QUrl opened = capture.opened.front();
  EXPECT_EQ(opened.path(), "/api/db/velmar/auth/oauth/idp/start");
  EXPECT_EQ(QUrlQuery(opened).queryItemValue("keep"), "1");
  // A count of one shows that "old" was replaced; adding a second redirect would leave it to the
  // server which one to follow.
  EXPECT_EQ(QUrlQuery(opened).allQueryItemValues("redirect").size(), 1);
  const QUrl redirect = redirectOf(opened);
  EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{32}$")
                  .match(redirect.toString())
                  .hasMatch())
      << redirect.toString().toStdString();
  EXPECT_EQ(redirect.port(), attempt.port());

  const std::string path = redirect.path().toStdString();
  // Three near misses: another path, the right path with one letter more, and the right path and
  // token sent by POST. Each gets 404 and must leave the attempt waiting.
  for (const auto& [target, post] : std::vector<std::pair<std::string, bool>>{
           {"/favicon.ico", false}, {path + "x?token=T", false}, {path + "?token=T", true}}) {
    const httplib::Result answer = browse(redirect, target, post);
    ASSERT_TRUE(answer) << target;
    EXPECT_EQ(answer->status, 404) << target;
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(answer->get_header_value("Referrer-Policy"), "no-referrer");
  }
  // Lets anything queued by those requests run first; without it a wrongly accepted token could
  // still be on its way when the next line looks.
  QCoreApplication::processEvents();
  EXPECT_FALSE(token.settled());

  const httplib::Result page = browse(redirect, path + "?token=T");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  EXPECT_NE(page->body.find("<h1>Signed in</h1>"), std::string::npos);
  // The page's script swaps its own history entry for "/", so the token does not stay in the
  // address bar.
  EXPECT_NE(page->body.find("history.replaceState(null,'','/');"), std::string::npos);
  EXPECT_EQ(await(token), "T");
  EXPECT_FALSE(listening(redirect.port()));
}

TEST(BrowserSignIn, RedirectOutcomesAndRefusedStartAddresses) {
  CaptureBrowser capture;
  // An error wins even when a token comes with it, and an empty token is a failure of its own. In
  // the third row the query decodes to <b>no</b>: the failure keeps that text as it is, while the
  // page must not contain it as a tag.
  const struct {
    std::string query, heading, failure;
  } redirects[] = {
      {"?token=T&error=denied", "Sign-in was not completed", "Bad state: denied"},
      {"?token=", "Sign-in was not completed", "Bad state: No sign-in session was returned."},
      {"?error=%3Cb%3Eno%3C%2Fb%3E", "Sign-in was not completed", "Bad state: <b>no</b>"},
  };
  for (const auto& r : redirects) {
    capture.opened.clear();
    // A new attempt for each row, since a redirect ends the one it reaches, whatever its outcome.
    LoopbackOAuth attempt(storage::openBrowser);
    const platform::Task<std::string> token = attempt.signIn(QUrl("https://example.com/api/db/v/auth/oauth/p/start"));
    ASSERT_TRUE(waitUntil([&] { return !capture.opened.isEmpty(); }));
    const QUrl redirect = redirectOf(capture.opened.front());
    const httplib::Result page = browse(redirect, redirect.path().toStdString() + r.query);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<h1>" + r.heading + "</h1>"), std::string::npos) << r.query;
    EXPECT_EQ(page->body.find("<b>"), std::string::npos);
    EXPECT_EQ(storage_test::failureOf<platform::Failure>(token).displayText(), r.failure);
  }
  capture.opened.clear();
  // In turn: plain HTTP away from localhost, a user name in the address, a scheme other than HTTP
  // or HTTPS, and a relative address.
  for (const char* start : {"http://example.com/start", "https://user@example.com/start", "ftp://localhost/start",
                            "/auth/oauth/p/start"}) {
    LoopbackOAuth attempt(storage::openBrowser);
    const auto refused = storage_test::failureOf<platform::Failure>(attempt.signIn(QUrl(start)));
    EXPECT_EQ(refused.displayText(), "Invalid argument(s): Sign-in requires a server URL.") << start;
  }
  EXPECT_TRUE(capture.opened.isEmpty());
}

TEST(BrowserSignIn, TheDialogSignsInTimesOutAndCancels) {
  ServerProcess server;
  CaptureBrowser capture;
  // Declared before the dialogs so that it outlives them: destroying an alarm's handle calls back
  // into this clock.
  ManualClock clock;
  storage::useSignInClock(&clock);
  Workspace workspace;
  storage::SavedConnections saved(workspace.synced->bookkeeping());
  awaitVoid(saved.save(std::make_shared<storage::KelvantoClient>(server.address(), "velmar")));
  // A genuine token, obtained by a separate client, for the redirect at the end of the test; the
  // dialog has to get it accepted by the server.
  const std::string token = *signedIn(server, "ann@example.com", true)->token();

  {
    // No redirect within 300 s.
    storage::StorageDialog dialog(workspace.synced.get(), nullptr);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return !dialog.busy(); }));
    dialog.socialLogin("idp");
    ASSERT_TRUE(waitUntil([&] { return !capture.opened.isEmpty(); }));
    EXPECT_EQ(capture.opened.front().toString(QUrl::RemoveQuery).toStdString(),
              server.address() + "/api/db/velmar/auth/oauth/idp/start");
    const int port = redirectOf(capture.opened.front()).port();
    EXPECT_TRUE(listening(port));
    // One millisecond short of 300,000. The event loop then runs, so that an early time-out would
    // show, and the next single millisecond makes the alarm due.
    clock.advance(299'999);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.busy());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !dialog.busy(); }));
    EXPECT_EQ(dialog.message(), "Bad state: Opening provider sign-in: Bad state: Sign-in timed out. Please try again.");
    // platform::Failure texts, the redirect's error among them, never render as markup.
    EXPECT_EQ(dialog.findChild<QLabel*>("message")->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dialog.browserSignIn());
    EXPECT_FALSE(listening(port));
    EXPECT_EQ(clock.armed(), 0u);

    // Closing the dialog while the browser waits ends the listener at once.
    capture.opened.clear();
    dialog.socialLogin("idp");
    ASSERT_TRUE(waitUntil([&] { return !capture.opened.isEmpty(); }));
    // Read before the dialog is closed, to probe afterwards whether this attempt's own listener
    // has gone.
    const int second = redirectOf(capture.opened.front()).port();
    dialog.reject();
    ASSERT_TRUE(waitUntil([&] { return !listening(second); }));
  }

  capture.opened.clear();
  storage::StorageDialog dialog(workspace.synced.get(), nullptr);
  dialog.show();
  ASSERT_TRUE(waitUntil([&] { return !dialog.busy(); }));
  dialog.socialLogin("idp");
  ASSERT_TRUE(waitUntil([&] { return !capture.opened.isEmpty(); }));
  const QUrl redirect = redirectOf(capture.opened.front());
  const httplib::Result page = browse(redirect, redirect.path().toStdString() + "?token=" + token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  ASSERT_TRUE(waitUntil([&] { return !dialog.isOpen(); }));
  // The server's log shows a token only as the first 16 hex digits of its SHA-256. Working out the
  // same digits here proves that the dialog sent the very token the redirect delivered.
  const std::string fingerprint =
      QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().left(16).toStdString();
  EXPECT_EQ(server.last("GET", "/auth/me")["headers"]["Authorization"], "Bearer [sha256:" + fingerprint + "]");
  EXPECT_FALSE(listening(redirect.port()));
  EXPECT_TRUE(workspace.synced->accountId().has_value());
  // The clock is local to this test, so it is taken out of use before it goes out of scope.
  storage::useSignInClock(nullptr);
}

}  // namespace

#include "account_oauth_test.moc"
