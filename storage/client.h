// KelvantoClient: the program's only road to a storage server. JSON over
// HTTPS (HTTP on the loopback names) under one base address per server
// database, "<server>/api/db/<slug>/", with a bearer token once signed in.
// Every failed answer becomes a KelvantoError (a server platform::Failure)
// carrying the HTTP status and the sentence the user sees; a 401 to an
// authenticated request ends the sign-in. Failures of the exchange itself
// are TransportError (storage/server_http.h). All calls run on the thread
// that made the client and need its event loop; continuations are dropped
// with the client. The client's requests share one access manager, so
// sequential requests reuse a kept-alive connection and overlapping ones
// each get a connection.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json.h"
#include "storage/server_http.h"

namespace storage {

// A server failure (platform::Failure::Kind::Server) with its status; it
// displays as its message.
class KelvantoError : public platform::Failure {
 public:
  KelvantoError(int status, const std::string& message) : platform::Failure(server(status, message)) {}
};

inline constexpr const char* kSignInFirst = "Sign in to Kelvanto to continue. Your edits are retained.";
inline constexpr const char* kSessionEnded = "Your session has ended. Sign in again; your edits are retained.";
inline constexpr const char* kCredentialsRefused = "The server refused the sign-in · check your email and password.";

inline constexpr const char* kHttpsOnly = "Use an HTTPS server address (HTTP is allowed on localhost)";
// A typed connection keeps only the server's origin, so its address has no path.
inline constexpr const char* kAddressWithPath =
    "Enter the server address without a path, such as https://example.com";

// Whether a server may be reached at the address: HTTPS, or plain HTTP on
// localhost, 127.0.0.1 and ::1, with a host and without user information.
bool reachableAddress(const QUrl& address);

// The display text of a failure: a platform::Failure's (ui::UiError and
// KelvantoError among them), any other's own text.
std::string failureText(std::exception_ptr failure);

struct Provider {
  std::string provider;
  std::string displayName;
};

struct RawOptions {
  bool authenticated = true;
  std::optional<std::string> body;      // a ready text body
  std::optional<std::string> revision;  // sent as "If-Match"
  std::string type = "application/json";
  std::optional<ui::Json> value;  // sent as JSON when there is no body
};

class KelvantoClient : public QObject {
 public:
  // Fails (ui::UiError, argument) on an address that does not parse, an empty
  // or ill-formed slug, and an address that is not HTTPS (HTTP is allowed on
  // localhost, 127.0.0.1 and ::1) or carries user information, a query or a
  // fragment.
  KelvantoClient(const std::string& serverAddress, const std::string& slug, QObject* parent = nullptr);

  const QUrl& baseUri() const { return baseUri_; }
  const std::optional<std::string>& token() const { return token_; }
  // The "auth/me" object of the signed-in user, or null.
  const ui::Json& user() const { return user_; }

  // Awaited whenever the client drops its sign-in.
  std::function<platform::Task<platform::Done>()> onSignedOut;

  // Certificate authorities trusted for this server beside the system's.
  void setTrustedCertificates(const QList<QSslCertificate>& certificates) { trusted_ = certificates; }

  // The response of a 2xx answer; any other answer fails with KelvantoError.
  platform::Task<HttpResponse> raw(const std::string& method, const std::string& path, RawOptions options = {});
  // The decoded JSON answer, null for an empty body.
  platform::Task<ui::Json> request(const std::string& method, const std::string& path, bool authenticated = true,
                                   std::optional<ui::Json> value = std::nullopt);

  // Signs in, or registers when a name is given, and accepts the token.
  platform::Task<platform::Done> signIn(const std::string& email, const std::string& password,
                                        const std::optional<std::string>& name = std::nullopt);
  platform::Task<platform::Done> acceptSession(const std::string& token);
  platform::Task<platform::Done> signOut();
  platform::Task<std::vector<Provider>> providers();
  // Where a browser sign-in with the provider starts; sends nothing.
  QUrl providerStart(const std::string& provider) const;

 private:
  QUrl resolve(const std::string& path) const;
  platform::Task<platform::Done> dropSignIn();

  QUrl baseUri_;
  std::optional<std::string> token_;
  ui::Json user_;
  QList<QSslCertificate> trusted_;
  QNetworkAccessManager* manager_;
};

// What the storage dialog offers: [registration is open, the role may manage
// users], as the document library's "cloud-access" decides.
struct CloudAccess {
  bool registrationOpen = false;
  bool manageUsers = false;
};
CloudAccess cloudAccess(const std::string& registration, const std::string& role);

}  // namespace storage
