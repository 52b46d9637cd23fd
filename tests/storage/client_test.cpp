// The storage-server client against the real storage server (raw request
// log read back) and against canned HTTP answers for the transport's rules.
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <gtest/gtest.h>

#include <regex>

#include "digest/digest.h"
#include "storage/storage.h"
#include "tests/storage/server_support.h"

namespace {

using storage::HttpResponse;
using storage::KelvantoClient;
using storage::KelvantoError;
using storage::TransportError;
using storage_test::await;
using storage_test::awaitVoid;
using storage_test::cannedAnswer;
using storage_test::CannedPeer;
using storage_test::failureOf;
using storage_test::Json;
using storage_test::ServerProcess;

// Accounts signed in through signedIn share this password, so an existing address can log in again
// later in a test. One test searches the raw request log for exactly this text, so it should stay
// distinctive enough not to turn up there by chance.
constexpr const char* kPassword = "correct horse";

// The form in which the server's log shows an Authorization header: the scheme stays, and the
// token is replaced by the first 16 hex digits of its SHA-256. Tests can therefore tell which
// token was sent although the log does not hold it. Length and wording must match the log exactly,
// since the strings are compared whole.
std::string fingerprint(const std::string& token) {
  return "Bearer [sha256:" + digest::sha256_hex(token).substr(0, 16) + "]";
}

// A client of the server's "velmar" database, registered (first is admin)
// or signed in.
std::unique_ptr<KelvantoClient> signedIn(const ServerProcess& server, const std::string& email,
                                         std::optional<std::string> name = std::nullopt) {
  auto client = std::make_unique<KelvantoClient>(server.address(), "velmar");
  // With a name signIn registers the account, without one it logs in. Pass a name the first time
  // an address is used on a server and leave it out for an account that already exists.
  awaitVoid(client->signIn(email, kPassword, name));
  // EXPECT, not ASSERT: the ASSERT macros return without a value, which does not compile in a
  // function that returns the client.
  EXPECT_TRUE(client->token().has_value());
  return client;
}

// A record created as the server item store creates it: one "@json" entry.
Json createRecord(KelvantoClient& client, const std::string& itemId, const std::string& source,
                  std::optional<std::string> identity = std::nullopt) {
  // A fixed boundary is enough because dump() writes the JSON on one line and escapes line breaks
  // inside strings, so the delimiter sequence "\r\n--" cannot occur within the part.
  const std::string boundary = "velmar-0123456789abcdef";
  // By default the identity is "<user id>:<item id>"; passing another one lets a test offer a
  // foreign identity. value_or evaluates its argument even when an identity is given, so the
  // client must be signed in either way.
  const Json fields{{"item_id", itemId},
                    {"identity", identity.value_or(client.user()["id"].get<std::string>() + ":" + itemId)},
                    {"source", source},
                    {"deleted", false}};
  storage::RawOptions options;
  // The blank line ends the part's headers, and the closing delimiter carries two extra dashes.
  // Without that ending the multipart body would be incomplete.
  options.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"@json\"\r\n\r\n" + fields.dump() +
                 "\r\n--" + boundary + "--\r\n";
  options.type = "multipart/form-data; boundary=" + boundary;
  // A refusal leaves await as an exception before anything is parsed, so callers that expect one
  // wrap the whole call in try. On success the answer carries the `id` and `_revision` that later
  // edits need.
  return Json::parse(await(client.raw("POST", "collections/velmar_documents/records", options)).body);
}

// No leading slash: the path continues the client's base address, which already ends in one.
std::string recordPath(const std::string& id) { return "collections/velmar_documents/records/" + id; }

// Replaces the source on condition that `revision` is still the current one; a stale value is
// answered with 412. The returned record holds a new `_revision`, which the next edit has to
// present.
Json putSource(KelvantoClient& client, const std::string& id, const std::string& revision, const std::string& source) {
  storage::RawOptions options;
  options.body = source;
  options.type = "text/plain; charset=utf-8";
  options.revision = revision;
  return Json::parse(await(client.raw("PUT", recordPath(id) + "/tvrl/source", options)).body);
}

TEST(KelvantoClientTest, BaseAddressesAndRefusals) {
  const struct {
    const char* address;
    const char* slug;
    const char* base;  // null: refused with `message`
    const char* message;
  } cases[] = {
      {"https://example.com", "velmar", "https://example.com/api/db/velmar/", nullptr},
      {"https://example.com///", "velmar", "https://example.com/api/db/velmar/", nullptr},
      {"https://example.com/kv/", "team_1-a", "https://example.com/kv/api/db/team_1-a/", nullptr},
      {"http://localhost:8090", "velmar", "http://localhost:8090/api/db/velmar/", nullptr},
      {"http://127.0.0.1:1", "velmar", "http://127.0.0.1:1/api/db/velmar/", nullptr},
      {"http://[::1]:65000", "velmar", "http://[::1]:65000/api/db/velmar/", nullptr},
      {"http://example.com", "velmar", nullptr, "Use an HTTPS server address (HTTP is allowed on localhost)"},
      {"http://localhost.example.com", "velmar", nullptr, "Use an HTTPS server address (HTTP is allowed on localhost)"},
      {"ftp://localhost", "velmar", nullptr, "Use an HTTPS server address (HTTP is allowed on localhost)"},
      {"https://user@example.com", "velmar", nullptr, "Use an HTTPS server address (HTTP is allowed on localhost)"},
      {"https://example.com?x=1", "velmar", nullptr, "Use an HTTPS server address (HTTP is allowed on localhost)"},
      {"https://example.com#top", "velmar", nullptr, "Use an HTTPS server address (HTTP is allowed on localhost)"},
      {"https://example.com", "", nullptr, "Enter a database slug"},
      {"https://example.com", "my db", nullptr, "Enter a database slug"},
      {"https://example.com", "my.db", nullptr, "Enter a database slug"},
  };
  for (const auto& c : cases) {
    // The expectations in this loop have the same source line for every row, so the trace names
    // the row that failed.
    SCOPED_TRACE(std::string(c.address) + " / " + c.slug);
    if (c.base) {
      KelvantoClient client(c.address, c.slug);
      EXPECT_EQ(client.baseUri().toString().toStdString(), c.base);
      EXPECT_FALSE(client.token().has_value());
      // Not signed in means a JSON null user, not an empty object; a client whose session has
      // ended returns to the same state.
      EXPECT_TRUE(client.user().is_null());
    } else {
      try {
        // The constructor itself refuses, so no client with a bad address or slug comes into
        // being. Reaching the next line means the row was accepted.
        KelvantoClient client(c.address, c.slug);
        ADD_FAILURE() << "accepted";
      } catch (const ui::UiError& failure) {
        EXPECT_EQ(failure.kind(), ui::UiError::Kind::Argument);
        EXPECT_STREQ(failure.what(), c.message);
      }
    }
  }
  KelvantoClient client("https://example.com", "velmar");
  // The provider name is one path segment and must be percent-encoded. toEncoded is needed for the
  // comparison, because QUrl's default toString shows %20 as a space again.
  EXPECT_EQ(client.providerStart("git hub").toEncoded().toStdString(),
            "https://example.com/api/db/velmar/auth/oauth/git%20hub/start");
}

TEST(KelvantoClientTest, SignInSendsWhatTheServerReliesOn) {
  ServerProcess server;
  KelvantoClient client(server.address(), "velmar");
  // The third argument, false, sends the request without a sign-in; this client has no token yet,
  // and an authenticated request would be refused locally. Comparing the whole object also shows
  // that the answer has no further members.
  EXPECT_EQ(await(client.request("GET", "auth/registration", false)), Json({{"registration", "open"}}));
  const Json registration = server.last("GET", "/api/db/velmar/auth/registration");
  EXPECT_FALSE(registration["headers"].contains("Authorization"));
  EXPECT_EQ(registration["headers"]["Accept"], "application/json");

  awaitVoid(client.signIn("ada@example.com", kPassword, std::string("Ada")));
  // The log masks the password, so equality checks that the three fields were sent and nothing
  // else, without the password appearing in clear.
  EXPECT_EQ(server.last("POST", "/auth/register")["json"],
            Json({{"email", "ada@example.com"}, {"password", "********"}, {"name", "Ada"}}));
  EXPECT_EQ(client.user()["role"], "admin");  // the first user of a tenant

  KelvantoClient second(server.address(), "velmar");
  awaitVoid(second.signIn("ada@example.com", kPassword));
  const Json login = server.last("POST", "/api/db/velmar/auth/login");
  // A login has no "name" member at all, not even a null one; whole-object equality would fail on
  // an extra key.
  EXPECT_EQ(login["json"], Json({{"email", "ada@example.com"}, {"password", "********"}}));
  EXPECT_EQ(login["headers"]["Content-Type"], "application/json");
  EXPECT_FALSE(login["headers"].contains("Authorization"));

  // signIn fetches the user with the new token after logging in. `second` signed in last, so the
  // latest such request in the log must carry its token.
  const Json me = server.last("GET", "/api/db/velmar/auth/me");
  // ASSERT because the token is dereferenced on the following line.
  ASSERT_TRUE(second.token().has_value());
  EXPECT_EQ(me["headers"]["Authorization"], fingerprint(*second.token()));
  EXPECT_EQ(second.user()["id"], client.user()["id"]);
  EXPECT_EQ(second.user()["email"], "ada@example.com");

  // The raw log never holds a token or a password in the clear.
  QFile log(server.logPath());
  // This must stop the test: an unopened file reads as empty, and the three checks below would
  // then pass without having looked at anything.
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_FALSE(text.contains(QByteArray::fromStdString(*second.token())));
  EXPECT_FALSE(text.contains(QByteArray::fromStdString(*client.token())));
  EXPECT_FALSE(text.contains(kPassword));

  EXPECT_TRUE(await(client.providers()).empty());
  // Asking for a reset for an address without an account still succeeds, and the result is null.
  EXPECT_TRUE(await(client.request("POST", "auth/request-password-reset", false, Json{{"email", "nobody@example.com"}}))
                  .is_null());
  // The slug is well formed, so the constructor accepts it; it is the server that answers 404 for
  // a database it does not have.
  KelvantoClient elsewhere(server.address(), "elsewhere");
  EXPECT_EQ(failureOf<KelvantoError>(elsewhere.request("GET", "auth/registration", false)).status(), 404);
}

TEST(KelvantoClientTest, FailuresCarryStatusAndMessage) {
  ServerProcess server;
  auto ada = signedIn(server, "ada@example.com", "Ada");

  // A refused sign-in is not an ended session: the server's message shows.
  KelvantoClient stranger(server.address(), "velmar");
  const platform::Failure refused = failureOf<KelvantoError>(stranger.signIn("ada@example.com", "wrong password"));
  EXPECT_EQ(refused.status(), 401);
  EXPECT_STREQ(refused.what(), "Wrong email or password.");
  EXPECT_FALSE(stranger.token().has_value());

  // Signed out: refused before anything is sent.
  const size_t logged = server.log().size();
  // The client produces this 401 itself. The unchanged log length two lines below proves that no
  // request went out.
  const platform::Failure first = failureOf<KelvantoError>(stranger.request("GET", "auth/me"));
  EXPECT_EQ(first.status(), 401);
  EXPECT_STREQ(first.what(), storage::kSignInFirst);
  EXPECT_EQ(server.log().size(), logged);
  // The byte 0xFF never occurs in valid UTF-8, so the body cannot be written as JSON. The failure
  // is of the Argument kind, not a server status, and again the log does not grow.
  const platform::Failure unsendable = failureOf<ui::UiError>(stranger.request("POST", "auth/login", false, Json{{"email", "\xff"}}));
  EXPECT_EQ(unsendable.kind(), platform::Failure::Kind::Argument);
  EXPECT_EQ(server.log().size(), logged);

  const Json record = createRecord(*ada, "item-a", "one");
  // The options are filled by position: body second, revision third, type fourth. A change to the
  // order of RawOptions' members has to be followed here and in the other calls written this way.
  const platform::Failure stale = failureOf<KelvantoError>(
      ada->raw("PUT", recordPath(record["id"]) + "/tvrl/source",
               storage::RawOptions{true, std::string("two"), std::string("not-the-revision"), "text/plain", {}}));
  EXPECT_EQ(stale.status(), 412);
  EXPECT_STREQ(stale.what(), "The record changed on the server.");
  const platform::Failure missing = failureOf<KelvantoError>(ada->request("GET", recordPath("nothing-here")));
  EXPECT_EQ(missing.status(), 404);
  EXPECT_STREQ(missing.what(), "No such record.");
  // Neither the 412 nor the 404 above ends the sign-in; that is reserved for the 401 provoked
  // next.
  EXPECT_TRUE(ada->token().has_value());

  // A 401 to an authenticated request ends the sign-in and tells the owner.
  int signedOut = 0;
  ada->onSignedOut = [&signedOut] {
    ++signedOut;
    return platform::Task<platform::Done>::resolved({});
  };
  KelvantoClient other(server.address(), "velmar");
  // acceptSession adopts ada's token, so two clients share one server session. Signing `other` out
  // ends it while `ada` still holds the token unaware, which makes the next request meet a genuine
  // 401 from the server.
  awaitVoid(other.acceptSession(*ada->token()));
  awaitVoid(other.signOut());  // ends the shared token on the server
  const platform::Failure ended = failureOf<KelvantoError>(ada->request("GET", "auth/me"));
  EXPECT_EQ(ended.status(), 401);
  // Here the client's own text is shown, whereas a refused sign-in shows the server's message.
  EXPECT_STREQ(ended.what(), storage::kSessionEnded);
  EXPECT_FALSE(ada->token().has_value());
  EXPECT_TRUE(ada->user().is_null());
  // One ended session notifies the owner exactly once.
  EXPECT_EQ(signedOut, 1);

  // A token the server does not know: acceptSession leaves no sign-in behind.
  EXPECT_EQ(failureOf<KelvantoError>(stranger.acceptSession("forged")).status(), 401);
  EXPECT_FALSE(stranger.token().has_value());
}

TEST(KelvantoClientTest, TransportAnswersAndLimits) {
  // An error answer shows its "message" if that is text: {"message":7} with status 503 falls back
  // to "Kelvanto request failed (503)". The redirect is reported as 302, not followed. In the
  // UTF-8 row, C3 opens a two-byte sequence that 28 cannot continue. The last row announces one
  // byte over the limit but sends two bytes, so the announced length alone must cause the refusal.
  const struct {
    const char* name;
    std::string reply;
    int status;           // expected KelvantoError status; 0: success; -1: TransportError
    const char* message;  // KelvantoError message or a TransportError fragment
  } cases[] = {
      {"empty 2xx", cannedAnswer(204, "", ""), 0, nullptr},
      {"JSON message", cannedAnswer(500, "application/json", R"({"message":"Disk full"})"), 500, "Disk full"},
      {"not JSON", cannedAnswer(502, "text/html", "<h1>Bad gateway</h1>"), 502, "Kelvanto request failed (502)"},
      {"message not text", cannedAnswer(503, "application/json", R"({"message":7})"), 503,
       "Kelvanto request failed (503)"},
      {"redirect kept", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", 302,
       "Kelvanto request failed (302)"},
      {"refused sign-in without message", cannedAnswer(401, "", ""), 401, storage::kCredentialsRefused},
      {"malformed UTF-8", cannedAnswer(200, "application/json", "{\"a\":\"\xC3\x28\"}"), -1, "UTF-8"},
      {"head over the body limit",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(storage::kMaxResponseBody + 1) + "\r\n\r\n{}", -1,
       "larger than 256 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedPeer peer(c.reply);
    KelvantoClient client(peer.address(), "velmar");
    // Sent without a sign-in, which is why the bare 401 row expects refused credentials and not an
    // ended session.
    platform::Task<Json> answer = client.request("GET", "auth/registration", false);
    if (c.status == 0) {
      EXPECT_TRUE(await(answer).is_null());
    } else if (c.status > 0) {
      const platform::Failure failure = failureOf<KelvantoError>(answer);
      EXPECT_EQ(failure.status(), c.status);
      EXPECT_STREQ(failure.what(), c.message);
    } else {
      // Just a fragment is compared, so the rest of the transport's wording may change.
      EXPECT_NE(std::string(failureOf<TransportError>(answer).what()).find(c.message), std::string::npos);
    }
  }

  // The body limit counts the bytes that arrive, not only the announced length.
  CannedPeer chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" + std::string(2048, 'x') +
                     "\r\n0\r\n\r\n");
  // The chunk size 800 is hexadecimal, so 2048 bytes arrive against a limit of 1024. Chunked
  // encoding announces no total, which leaves counting as the way to notice. cloudHttp is called
  // directly because limits are set per HttpRequest.
  storage::HttpRequest small;
  small.url = QUrl(QString::fromStdString(chunked.address() + "/"));
  small.method = "GET";
  small.maxBody = 1024;
  EXPECT_NE(std::string(failureOf<TransportError>(storage::cloudHttp(small)).what()).find("larger than"),
            std::string::npos);

  // A peer that takes the request and never answers, or stops mid-body: each
  // phase has its time limit.
  for (const std::string& reply : {std::string(), std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{")}) {
    // The first round accepts the request and sends nothing; the second announces ten bytes and
    // sends one. A new server per round keeps the two stalls apart.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, read back below through serverPort().
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&silent, &QTcpServer::newConnection, [&silent, reply] {
      QTcpSocket* socket = silent.nextPendingConnection();
      // The socket is also the context object, so the connection disappears with it. `reply` is
      // captured by value because the handler runs later, from the event loop.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] {
        socket->readAll();
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
      });
    });
    storage::HttpRequest stalled;
    stalled.url = QUrl("http://127.0.0.1:" + QString::number(silent.serverPort()) + "/");
    stalled.method = "GET";
    // Shortens the phase limit to 300 ms so that waiting for the two timeouts does not slow the
    // test.
    stalled.phaseMs = 300;
    EXPECT_NE(std::string(failureOf<TransportError>(storage::cloudHttp(stalled)).what()).find("did not answer"),
              std::string::npos);
  }

  // No server at all: the platform's failure, not a server answer.
  const int closed = storage_test::freePort();
  // Loopback may use plain HTTP, so the address is accepted and the failure comes from connecting
  // to a port where nothing listens.
  KelvantoClient nobody("http://127.0.0.1:" + std::to_string(closed), "velmar");
  failureOf<TransportError>(nobody.request("GET", "auth/registration", false));
}

TEST(StorageServerTest, RecordsBelongToTheirOwner) {
  ServerProcess server;
  // Order matters: the first account registered on a server becomes its admin, so Ada has to come
  // before Bob.
  auto ada = signedIn(server, "ada@example.com", "Ada");
  auto bob = signedIn(server, "bob@example.com", "Bob");
  EXPECT_EQ(bob->user()["role"], "user");

  const Json created = createRecord(*ada, "item-1", "first");
  // The part's content is JSON text inside a JSON string, hence two dumps: the inner one writes
  // the record's text, the outer one quotes and escapes it. The text is compared exactly, so key
  // order and spacing count.
  EXPECT_EQ(server.last("POST", "/collections/velmar_documents/records")["form"],
            Json::parse(R"([{"name":"@json","content":)" +
                        Json(Json{{"item_id", "item-1"},
                                  {"identity", ada->user()["id"].get<std::string>() + ":item-1"},
                                  {"source", "first"},
                                  {"deleted", false}}
                                 .dump())
                            .dump() +
                        "}]"));
  const std::string id = created["id"];
  // Not const: it follows the record's current revision through the edits below.
  std::string revision = created["_revision"];

  const Json listing = await(ada->request(
      "GET", "collections/velmar_documents/records?page=1&perPage=200&fields=id,item_id,_revision,deleted"));
  EXPECT_EQ(listing["totalPages"], 1);
  // Equality over whole items shows that `fields` is honoured: `source` was not asked for and is
  // not in the listing.
  EXPECT_EQ(listing["items"], Json::parse(R"([{"id":")" + id + R"(","item_id":"item-1","_revision":")" + revision +
                                          R"(","deleted":false}])"));

  // Edits go through only with the current revision, each giving a new one.
  const Json edited = putSource(*ada, id, revision, "second");
  EXPECT_EQ(edited["source"], "second");
  EXPECT_NE(edited["_revision"], revision);
  // `revision` still holds the value from before the edit, so this write must fail with 412. It is
  // moved forward only afterwards.
  EXPECT_EQ(failureOf<KelvantoError>(ada->raw("PUT", recordPath(id) + "/tvrl/source",
                                               storage::RawOptions{true, std::string("x"), revision, "text/plain", {}}))
                .status(),
            412);
  revision = edited["_revision"];
  storage::RawOptions removal;
  // Removal is a PATCH that sets a flag, not a DELETE. The record stays readable with "deleted"
  // true, as the request below confirms.
  removal.value = Json{{"deleted", true}};
  removal.revision = revision;
  const Json removed = Json::parse(await(ada->raw("PATCH", recordPath(id), removal)).body);
  EXPECT_EQ(removed["deleted"], true);
  EXPECT_EQ(await(ada->request("GET", recordPath(id)))["deleted"], true);

  // Refusals: another user's record, a second record for one item, an
  // identity that is not the owner's.
  const Json none = await(bob->request("GET", "collections/velmar_documents/records?page=1&perPage=200"));
  // Bob's listing succeeds and is empty; another user's records are left out without an error.
  EXPECT_EQ(none["totalItems"], 0);
  EXPECT_EQ(none["items"], Json::array());
  // The status is 404, the same as for an id that does not exist, so the answer does not tell Bob
  // that the record is there.
  EXPECT_EQ(failureOf<KelvantoError>(bob->request("GET", recordPath(id))).status(), 404);
  // Bob sends the record's current revision on purpose: a stale one could be refused for that
  // reason, and the test would no longer show that ownership decides.
  EXPECT_EQ(failureOf<KelvantoError>(
                bob->raw("PUT", recordPath(id) + "/tvrl/source",
                         storage::RawOptions{true, std::string("x"), removed["_revision"].get<std::string>(),
                                             "text/plain", {}}))
                .status(),
            404);
  const platform::Failure malformed = failureOf<KelvantoError>(
      ada->raw("POST", "collections/velmar_documents/records",
               storage::RawOptions{true, std::string("--velmar-00\r\n"), std::nullopt,
                                   "multipart/form-data; boundary=velmar-00", {}}));
  // The body has an opening delimiter but neither a part nor a closing delimiter, so the server
  // cannot read it as a form.
  EXPECT_EQ(malformed.status(), 400);
  try {
    // item-1 is already marked deleted at this point, yet a second record for it is a conflict: a
    // removed record keeps its place. try and catch are used because createRecord awaits
    // internally and leaves no task for failureOf.
    createRecord(*ada, "item-1", "again");
    ADD_FAILURE() << "a second record for one item was accepted";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.status(), 409);
  }
  try {
    // item-2 is new, so a duplicate cannot be the cause of the refusal; the foreign user id in the
    // identity is.
    createRecord(*bob, "item-2", "spoof", ada->user()["id"].get<std::string>() + ":item-2");
    ADD_FAILURE() << "a record in another user's name was accepted";
  } catch (const platform::Failure& failure) {
    EXPECT_EQ(failure.status(), 400);
  }
}

TEST(StorageServerTest, AdministrationIsForAdminsOnly) {
  ServerProcess server;
  auto ada = signedIn(server, "ada@example.com", "Ada");
  auto bob = signedIn(server, "bob@example.com", "Bob");
  const std::string bobId = bob->user()["id"];

  // Requests Bob must not get through, among them making himself admin, deleting Ada and closing
  // registration. They name existing accounts and carry full bodies, so that the role is what gets
  // them refused.
  const struct {
    const char* method;
    std::string path;
    std::optional<Json> body;
  } endpoints[] = {
      {"GET", "admin/users?page=1&perPage=25&search=", std::nullopt},
      {"GET", "admin/auth/registration", std::nullopt},
      {"PUT", "admin/auth/registration", Json{{"registration", "closed"}}},
      {"POST", "admin/users",
       Json{{"email", "eve@example.com"}, {"name", "Eve"}, {"password", kPassword}, {"verified", true},
            {"role", "admin"}}},
      {"PATCH", "admin/users/" + bobId,
       Json{{"email", "bob@example.com"}, {"name", "Bob"}, {"password", ""}, {"verified", true}, {"role", "admin"}}},
      {"DELETE", "admin/users/" + ada->user()["id"].get<std::string>(), std::nullopt},
      {"POST", "admin/users/" + ada->user()["id"].get<std::string>() + "/sessions/revoke", std::nullopt},
  };
  for (const auto& e : endpoints) {
    SCOPED_TRACE(std::string(e.method) + " " + e.path);
    const platform::Failure refused = failureOf<KelvantoError>(bob->request(e.method, e.path, true, e.body));
    EXPECT_EQ(refused.status(), 403);
    EXPECT_STREQ(refused.what(), "Only an administrator can manage users.");
  }
  // A 403 alone would not prove that nothing happened. Registration is still open although Bob
  // asked to close it, and his role is still "user" although he asked for "admin".
  EXPECT_EQ(await(ada->request("GET", "admin/auth/registration"))["registration"], "open");
  EXPECT_EQ(await(bob->request("GET", "auth/me"))["role"], "user");

  // The admin's side: search, sign-up closed, sessions revoked.
  const Json found = await(ada->request("GET", "admin/users?page=1&perPage=25&search=BOB"));
  ASSERT_EQ(found["items"].size(), 1u);
  EXPECT_EQ(found["items"][0]["email"], "bob@example.com");
  EXPECT_EQ(found["totalPages"], 1);
  await(ada->request("PUT", "admin/auth/registration", true, Json{{"registration", "closed"}}));
  KelvantoClient newcomer(server.address(), "velmar");
  const platform::Failure closed = failureOf<KelvantoError>(newcomer.signIn("new@example.com", kPassword, std::string("N")));
  EXPECT_EQ(closed.status(), 403);
  await(ada->request("POST", "admin/users/" + bobId + "/sessions/revoke"));
  // Revoking makes the token Bob still holds worthless, but his account remains.
  EXPECT_EQ(failureOf<KelvantoError>(bob->request("GET", "auth/me")).status(), 401);
  // Edits keep a password left empty; a deleted account takes its records along.
  await(ada->request("PATCH", "admin/users/" + bobId, true,
                     Json{{"email", "bob@example.com"}, {"name", "Robert"}, {"password", ""}, {"verified", true},
                          {"role", "user"}}));
  // No name, so this is a login with the original password. It succeeds only if the empty password
  // in the edit above left the old one in place.
  auto robert = signedIn(server, "bob@example.com");
  EXPECT_EQ(robert->user()["name"], "Robert");
  EXPECT_EQ(robert->user()["verified"], true);
  // Gives the account a record, so that the empty listing after its deletion means something.
  createRecord(*robert, "item-r", "Robert's");
  await(ada->request("DELETE", "admin/users/" + bobId));
  EXPECT_EQ(failureOf<KelvantoError>(robert->request("GET", "auth/me")).status(), 401);
  // Sign-up must be open again before the next step, which registers the deleted address anew and
  // would otherwise get 403.
  await(ada->request("PUT", "admin/auth/registration", true, Json{{"registration", "open"}}));
  auto reborn = signedIn(server, "bob@example.com", "Bob");
  // The new account under the same address starts without records; the old one's are not handed
  // on.
  EXPECT_EQ(await(reborn->request("GET", "collections/velmar_documents/records"))["totalItems"], 0);

  // The last administrator cannot lose the role.
  EXPECT_EQ(failureOf<KelvantoError>(ada->request("DELETE", "admin/users/" + ada->user()["id"].get<std::string>()))
                .status(),
            409);
}

TEST(StorageServerTest, RestartKeepsRecordsAndAccounts) {
  ServerProcess server;
  auto ada = signedIn(server, "ada@example.com", "Ada");
  const Json created = createRecord(*ada, "item-kept", "kept source");
  server.restart();

  auto again = std::make_unique<KelvantoClient>(server.address(), "velmar");
  // A fresh login, not the old token: the test covers accounts and records, and makes no statement
  // about sessions surviving a restart.
  awaitVoid(again->signIn("ada@example.com", kPassword));
  const Json record = await(again->request("GET", recordPath(created["id"])));
  EXPECT_EQ(record["source"], "kept source");
  // The revision must survive unchanged, or a client that remembered it would have its next edit
  // refused with 412.
  EXPECT_EQ(record["_revision"], created["_revision"]);
  EXPECT_EQ(record["item_id"], "item-kept");
}

TEST(StorageServerTest, HttpsWithVerifiedCertificateAndHostName) {
  // Declared before the server so that it is destroyed after it: the directory and the certificate
  // files in it are deleted with this object.
  QTemporaryDir folder;
  const storage_test::Certificate tls = storage_test::makeCertificate(folder.path());
  ServerProcess server(tls);
  const QList<QSslCertificate> trusted = QSslCertificate::fromPath(tls.cert);
  // fromPath returns an empty list when it finds no certificate. Without this check a missing file
  // would show up later as an unexplained connection failure.
  ASSERT_EQ(trusted.size(), 1);

  KelvantoClient client(server.address("localhost"), "velmar");
  // Trust is set before the first request, since the certificate is checked while connecting.
  client.setTrustedCertificates(trusted);
  EXPECT_EQ(await(client.request("GET", "auth/registration", false))["registration"], "open");
  awaitVoid(client.signIn("ada@example.com", kPassword, std::string("Ada")));
  EXPECT_EQ(client.user()["email"], "ada@example.com");

  // The same server under a name its certificate does not carry, and a
  // client that was not told to trust the certificate.
  KelvantoClient wrongName(server.address("127.0.0.1"), "velmar");
  // The certificate is trusted here, so the host name is the single thing wrong; the client after
  // it has the right name and lacks the trust. Both end as TransportError because no HTTP answer
  // is reached.
  wrongName.setTrustedCertificates(trusted);
  failureOf<TransportError>(wrongName.request("GET", "auth/registration", false));
  KelvantoClient untrusting(server.address("localhost"), "velmar");
  failureOf<TransportError>(untrusting.request("GET", "auth/registration", false));
}

TEST(KelvantoClientTest, SignOutEndsTheSessionEverywhere) {
  ServerProcess server;
  auto ada = signedIn(server, "ada@example.com", "Ada");
  // Copied before signing out, which clears the client's token; the checks below still need its
  // value.
  const std::string token = *ada->token();
  int signedOut = 0;
  ada->onSignedOut = [&signedOut] {
    ++signedOut;
    return platform::Task<platform::Done>::resolved({});
  };
  awaitVoid(ada->signOut());
  EXPECT_EQ(server.last("POST", "/auth/logout")["headers"]["Authorization"], fingerprint(token));
  EXPECT_FALSE(ada->token().has_value());
  EXPECT_EQ(signedOut, 1);
  KelvantoClient reuse(server.address(), "velmar");
  // A new client offering the old token is refused, so the session has ended on the server and was
  // not merely forgotten by `ada`.
  EXPECT_EQ(failureOf<KelvantoError>(reuse.acceptSession(token)).status(), 401);

  // Signed out already: nothing is sent, the owner still hears of it.
  const size_t logged = server.log().size();
  // Signing out twice is no error: the call completes, and the counter goes from 1 to 2 while the
  // log keeps its length.
  awaitVoid(ada->signOut());
  EXPECT_EQ(signedOut, 2);
  EXPECT_EQ(server.log().size(), logged);
}

TEST(KelvantoClientTest, CloudAccessFollowsTheDocumentLibrary) {
  // The two flags are independent: "open" sets registrationOpen without manageUsers, "admin" does
  // the reverse, and "closed" with "user" gives neither.
  const struct {
    const char* registration;
    const char* role;
    bool open;
    bool manage;
  } cases[] = {{"open", "", true, false}, {"", "admin", false, true}, {"closed", "user", false, false}};
  for (const auto& c : cases) {
    const storage::CloudAccess access = storage::cloudAccess(c.registration, c.role);
    EXPECT_EQ(access.registrationOpen, c.open) << c.registration;
    EXPECT_EQ(access.manageUsers, c.manage) << c.role;
  }
}

}  // namespace
