// The request layer of the storage-server client. Sign-in state is the
// token and the user map, changed only here: set by acceptSession, cleared by
// signOut, by a failed acceptSession and by a 401 to a request that carried
// the current token (an answer to an older token leaves a newer sign-in
// alone). The 401 message tells the two cases apart: an authenticated
// request lost its session, an unauthenticated one (a sign-in) was refused.
#include "storage/client.h"

#include <QtNetwork/QNetworkAccessManager>

#include <exception>
#include <memory>
#include <regex>

#include "document/velmar.h"
#include "platform/future.h"
#include "platform/json_value.h"
#include "value/runtime.h"

namespace storage {

using platform::after;
using platform::Done;
using platform::Failure;
using platform::Task;

namespace {

// Percent-encodes everything but letters, digits and "-._~", so a value stays a single path
// segment: "a/b" becomes "a%2Fb".
std::string encodeComponent(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// Looks for a string under "message" in a JSON object. An array, a missing key or a value of
// another type gives nullopt, so failureOf falls through to its fixed texts.
std::optional<std::string> serverMessage(const std::string& body) {
  if (body.empty()) return std::nullopt;
  try {
    const ui::Json answer = ui::decodeJson(body);
    if (answer.is_object()) {
      const auto it = answer.find("message");
      if (it != answer.end() && it->is_string()) return it->get<std::string>();
    }
  } catch (const ui::UiError&) {
    // a body that is no JSON names no message: the caller's own text stands
  }
  return std::nullopt;
}

// The order of the tests picks the text. An authenticated 401 says the session ended even when the
// server sent a message; for any other status the server's message wins. Without one, an
// unauthenticated 401 reads as refused credentials, and a 503 gives "Kelvanto request failed
// (503)".
KelvantoError failureOf(const HttpResponse& response, bool authenticated) {
  if (response.status == 401 && authenticated) return KelvantoError(401, kSessionEnded);
  if (std::optional<std::string> message = serverMessage(response.body)) return KelvantoError(response.status, *message);
  if (response.status == 401) return KelvantoError(401, kCredentialsRefused);
  return KelvantoError(response.status, "Kelvanto request failed (" + std::to_string(response.status) + ")");
}

bool loopbackHost(const QString& host) {
  return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

}  // namespace

bool reachableAddress(const QUrl& address) {
  const QString scheme = address.scheme();
  if (address.host().isEmpty() || !address.userInfo().isEmpty()) return false;
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopbackHost(address.host()));
}

// The pointer must hold an exception, since rethrowing a null one is undefined. An exception of
// neither caught type leaves this function.
std::string failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::Failure& error) {
    return error.displayText();
  } catch (const std::exception& error) {
    return error.what();
  }
}

KelvantoClient::KelvantoClient(const std::string& serverAddress, const std::string& slug, QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  std::string address = serverAddress;
  while (!address.empty() && address.back() == '/') address.pop_back();
  // The final slash matters to resolve(): a relative path replaces whatever follows the last
  // slash, so without it "auth/me" would take the place of the slug.
  baseUri_ = QUrl(QString::fromStdString(address + "/api/db/" + encodeComponent(slug) + "/"), QUrl::StrictMode);
  if (!baseUri_.isValid()) throw ui::UiError(baseUri_.errorString().toStdString(), ui::UiError::Kind::Argument);
  static const std::regex kSlug("^[a-zA-Z0-9_-]+$");
  if (!std::regex_match(slug, kSlug)) throw ui::UiError("Enter a database slug", ui::UiError::Kind::Argument);
  if (baseUri_.hasQuery() || baseUri_.hasFragment() || !reachableAddress(baseUri_)) {
    throw ui::UiError(kHttpsOnly, ui::UiError::Kind::Argument);
  }
}

// Expects a relative path without a leading slash. "auth/me" lands under "/api/db/<slug>/", while
// "/auth/me" would replace that whole path.
QUrl KelvantoClient::resolve(const std::string& path) const {
  return baseUri_.resolved(QUrl(QString::fromStdString(path)));
}

// Clears the state at the call itself, before the handler runs, so onSignedOut already finds the
// client signed out. The returned task covers only the handler's work.
Task<Done> KelvantoClient::dropSignIn() {
  token_.reset();
  user_ = nullptr;
  return onSignedOut ? onSignedOut() : Task<Done>::resolved({});
}

// The steps below are coroutines that resume only while the client lives.
Task<HttpResponse> KelvantoClient::raw(const std::string& method, const std::string& path, RawOptions options) {
  // The lambda captures nothing and takes copies as parameters, because parameters live in the
  // coroutine frame while the closure is gone once this statement ends. The other coroutine
  // lambdas here follow the same rule.
  return [](KelvantoClient* self, std::string method, std::string path, RawOptions options) -> Task<HttpResponse> {
    if (options.authenticated && !self->token_) throw KelvantoError(401, kSignInFirst);
    HttpRequest out;
    out.url = self->resolve(path);
    out.method = method;
    out.trusted = self->trusted_;
    out.manager = self->manager_;
    out.headers.emplace_back("Accept", "application/json");
    if (options.body || options.value) out.headers.emplace_back("Content-Type", options.type);
    if (options.authenticated) out.headers.emplace_back("Authorization", "Bearer " + *self->token_);
    if (options.revision) out.headers.emplace_back("If-Match", *options.revision);
    // A ready body takes precedence over a value. With neither, the request carries no body and no
    // Content-Type.
    if (options.body) {
      out.body = std::move(options.body);
    } else if (options.value) {
      try {
        out.body = options.value->dump();
      } catch (const ui::Json::type_error&) {
        throw ui::UiError("The request holds text that is not valid UTF-8.", ui::UiError::Kind::Argument);
      }
    }
    const bool authenticated = options.authenticated;
    // The token is copied before the wait because a sign-in or sign-out may change token_
    // meanwhile. If A was sent and B has since been accepted, a 401 to A fails the comparison
    // below and B stays.
    const std::optional<std::string> sent = authenticated ? self->token_ : std::nullopt;
    Task<HttpResponse> exchange = cloudHttp(out);
    HttpResponse response = co_await after(self, exchange);
    if (response.status >= 200 && response.status <= 299) co_return response;
    const KelvantoError failure = failureOf(response, authenticated);
    // When two requests with the same token both get a 401, the first empties token_, so the
    // second no longer matches and does not run the handler again.
    if (response.status == 401 && authenticated && self->token_ == sent) {
      Task<Done> dropped = self->dropSignIn();
      // The handler is awaited before the failure is thrown, so the caller hears of the 401 only
      // after the sign-out work has finished.
      try {
        co_await after(self, dropped);
      } catch (const std::exception&) {
        // the request's own failure is the one its caller hears of
      }
    }
    throw failure;
  }(this, method, path, std::move(options));
}

Task<ui::Json> KelvantoClient::request(const std::string& method, const std::string& path, bool authenticated,
                                       std::optional<ui::Json> value) {
  RawOptions options;
  options.authenticated = authenticated;
  options.value = std::move(value);
  return [](KelvantoClient* self, Task<HttpResponse> asked) -> Task<ui::Json> {
    const HttpResponse response = co_await after(self, asked);
    // An empty body, as with a 204, is answered without decoding. Any other 2xx body must be JSON,
    // or decodeJson's failure reaches the caller.
    if (response.body.empty()) co_return ui::Json(nullptr);
    co_return ui::decodeJson(response.body);
  }(this, raw(method, path, std::move(options)));
}

Task<Done> KelvantoClient::signIn(const std::string& email, const std::string& password,
                                  const std::optional<std::string>& name) {
  ui::Json body{{"email", email}, {"password", password}};
  // Presence decides, not content: an empty name still registers, and the path chosen below uses
  // the same test.
  if (name) body["name"] = *name;
  return [](KelvantoClient* self, Task<ui::Json> asked) -> Task<Done> {
    const ui::Json answer = co_await after(self, asked);
    // contains() has to come before the lookup, since operator[] on a const object is undefined
    // for a missing key.
    if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string()) {
      throw ui::UiError("The server answered the sign-in without a token.");
    }
    // The sign-in request is unauthenticated, so a refused one leaves an earlier token in place;
    // the state changes only from here on.
    Task<Done> accepted = self->acceptSession(answer["token"].get<std::string>());
    co_await after(self, accepted);
  }(this, request("POST", name ? "auth/register" : "auth/login", false, std::move(body)));
}

Task<Done> KelvantoClient::acceptSession(const std::string& token) {
  // The token must be set before "auth/me" is requested, because raw() reads it from token_ and
  // fails with kSignInFirst when there is none.
  token_ = token;
  user_ = nullptr;
  return [](KelvantoClient* self, std::string token, Task<ui::Json> asked) -> Task<Done> {
    try {
      ui::Json user = co_await after(self, asked);
      if (!user.is_object() || !user.contains("id") || !user["id"].is_string()) {
        throw ui::UiError("The server answered \"auth/me\" without a user id.");
      }
      self->user_ = std::move(user);
    } catch (const std::exception&) {
      // After a 401, raw() has already emptied token_, so this test is false. It is also false
      // once a newer token has been set, which a late failure must not clear.
      if (self->token_ == token) {
        self->token_.reset();
        self->user_ = nullptr;
      }
      throw;
    }
  }(this, token, request("GET", "auth/me"));
}

// The sign-in is dropped whatever the logout's answer; a failed logout is
// the failure reported, else the drop's own.
Task<Done> KelvantoClient::signOut() {
  // The logout goes out while the token is still held, since raw() needs it for the header.
  // Without a token a ready 204 takes its place, so the steps below run the same way.
  Task<HttpResponse> sent = token_ ? raw("POST", "auth/logout") : Task<HttpResponse>::resolved(HttpResponse{204, {}});
  return [](KelvantoClient* self, Task<HttpResponse> sent) -> Task<Done> {
    // The failure is kept in a local because co_await may not stand in a catch handler, and the
    // drop has to be awaited after it.
    std::optional<Failure> failure;
    try {
      co_await after(self, sent);
    } catch (const std::exception& e) {
      failure = Failure::of(e);
    }
    Task<Done> dropped = self->dropSignIn();
    if (!failure) {
      co_await after(self, dropped);
      co_return;
    }
    try {
      co_await after(self, dropped);
    } catch (const std::exception&) {
      // the logout's failure is the one reported
    }
    throw *failure;
  }(this, std::move(sent));
}

Task<std::vector<Provider>> KelvantoClient::providers() {
  return [](KelvantoClient* self, Task<ui::Json> asked) -> Task<std::vector<Provider>> {
    const ui::Json answer = co_await after(self, asked);
    std::vector<Provider> found;
    // An answer that is no object yields end(), so the next test refuses it together with a
    // missing list. An empty array passes and gives an empty result.
    const auto list = answer.is_object() ? answer.find("providers") : answer.end();
    if (list == answer.end() || !list->is_array()) throw ui::UiError("The server sent no provider list.");
    for (const ui::Json& entry : *list) {
      // One ill-formed entry fails the whole call; no partial list is returned.
      if (!entry.is_object() || !entry.contains("provider") || !entry["provider"].is_string() ||
          !entry.contains("displayName") || !entry["displayName"].is_string()) {
        throw ui::UiError("The server sent a provider without a name.");
      }
      found.push_back(Provider{entry["provider"].get<std::string>(), entry["displayName"].get<std::string>()});
    }
    co_return found;
  }(this, request("GET", "auth/oauth", false));
}

// The provider is encoded as one segment: "a/b" gives "auth/oauth/a%2Fb/start" under the base
// address.
QUrl KelvantoClient::providerStart(const std::string& provider) const {
  return resolve("auth/oauth/" + encodeComponent(provider) + "/start");
}

CloudAccess cloudAccess(const std::string& registration, const std::string& role) {
  const rt::Value answer = velmar::f_velmar(rt::Value::list(
      {rt::Value::text("cloud-access"), rt::Value(),
       rt::Value::list({rt::Value::text(registration), rt::Value::text(role), rt::Value::boolean(false)})}));
  // Slots are read by position, and anything but a boolean true counts as false, so an unexpected
  // value offers nothing.
  const auto flag = [&answer](size_t i) {
    const rt::Value slot = rt::item_at(answer, i);
    return slot.is_bool() && slot.as_bool();
  };
  return CloudAccess{flag(0), flag(1)};
}

}  // namespace storage
