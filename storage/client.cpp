// The request layer of the storage-server client. Sign-in state is the
// token and the user map, changed only here: set by acceptSession, cleared by
// signOut, by a failed acceptSession and by a 401 to a request that carried
// the current token (an answer to an older token leaves a newer sign-in
// alone). The 401 message tells the two cases apart: an authenticated
// request lost its session, an unauthenticated one (a sign-in) was refused.
#include "storage/client.h"

#include <QtCore/QPromise>
#include <QtNetwork/QNetworkAccessManager>

#include <exception>
#include <memory>
#include <regex>

#include "document/velmar.h"
#include "platform/json_value.h"
#include "value/runtime.h"

namespace storage {

namespace {

template <typename T>
QFuture<T> failed(std::exception_ptr failure) {
  QPromise<T> promise;
  promise.start();
  promise.setException(failure);
  promise.finish();
  return promise.future();
}

template <typename T>
QFuture<T> ready(T value) {
  QPromise<T> promise;
  promise.start();
  promise.addResult(std::move(value));
  promise.finish();
  return promise.future();
}

QFuture<void> readyVoid() {
  QPromise<void> promise;
  promise.start();
  promise.finish();
  return promise.future();
}

// After `first` ends, whatever its outcome: `failure` when given, else done.
QFuture<void> thenFail(QObject* context, QFuture<void> first, std::exception_ptr failure) {
  return first.then(context, [failure](QFuture<void> done) {
    if (failure) std::rethrow_exception(failure);
    done.waitForFinished();
  });
}

std::string encodeComponent(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

std::optional<std::string> serverMessage(const std::string& body) {
  if (body.empty()) return std::nullopt;
  try {
    const ui::Json answer = ui::decodeJson(body);
    if (answer.is_object()) {
      const auto it = answer.find("message");
      if (it != answer.end() && it->is_string()) return it->get<std::string>();
    }
  } catch (const ui::UiError&) {
  }
  return std::nullopt;
}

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
  baseUri_ = QUrl(QString::fromStdString(address + "/api/db/" + encodeComponent(slug) + "/"), QUrl::StrictMode);
  if (!baseUri_.isValid()) throw ui::UiError(baseUri_.errorString().toStdString(), ui::UiError::Kind::Argument);
  static const std::regex kSlug("^[a-zA-Z0-9_-]+$");
  if (!std::regex_match(slug, kSlug)) throw ui::UiError("Enter a database slug", ui::UiError::Kind::Argument);
  if (baseUri_.hasQuery() || baseUri_.hasFragment() || !reachableAddress(baseUri_)) {
    throw ui::UiError(kHttpsOnly, ui::UiError::Kind::Argument);
  }
}

QUrl KelvantoClient::resolve(const std::string& path) const {
  return baseUri_.resolved(QUrl(QString::fromStdString(path)));
}

QFuture<void> KelvantoClient::dropSignIn() {
  token_.reset();
  user_ = nullptr;
  return onSignedOut ? onSignedOut() : readyVoid();
}

QFuture<HttpResponse> KelvantoClient::raw(const std::string& method, const std::string& path, RawOptions options) {
  if (options.authenticated && !token_) {
    return failed<HttpResponse>(std::make_exception_ptr(KelvantoError(401, kSignInFirst)));
  }
  HttpRequest out;
  out.url = resolve(path);
  out.method = method;
  out.trusted = trusted_;
  out.manager = manager_;
  out.headers.emplace_back("Accept", "application/json");
  if (options.body || options.value) out.headers.emplace_back("Content-Type", options.type);
  if (options.authenticated) out.headers.emplace_back("Authorization", "Bearer " + *token_);
  if (options.revision) out.headers.emplace_back("If-Match", *options.revision);
  if (options.body) {
    out.body = std::move(options.body);
  } else if (options.value) {
    try {
      out.body = options.value->dump();
    } catch (const ui::Json::type_error&) {
      return failed<HttpResponse>(std::make_exception_ptr(
          ui::UiError("The request holds text that is not valid UTF-8.", ui::UiError::Kind::Argument)));
    }
  }
  const bool authenticated = options.authenticated;
  const std::optional<std::string> sent = authenticated ? token_ : std::nullopt;
  return cloudHttp(out)
      .then(this,
            [this, authenticated, sent](HttpResponse response) -> QFuture<HttpResponse> {
              if (response.status >= 200 && response.status <= 299) return ready(std::move(response));
              const auto failure = std::make_exception_ptr(failureOf(response, authenticated));
              if (response.status == 401 && authenticated && token_ == sent) {
                return thenFail(this, dropSignIn(), failure).then([]() { return HttpResponse{}; });
              }
              return failed<HttpResponse>(failure);
            })
      .unwrap();
}

QFuture<ui::Json> KelvantoClient::request(const std::string& method, const std::string& path, bool authenticated,
                                          std::optional<ui::Json> value) {
  RawOptions options;
  options.authenticated = authenticated;
  options.value = std::move(value);
  return raw(method, path, std::move(options)).then(this, [](HttpResponse response) -> ui::Json {
    if (response.body.empty()) return nullptr;
    return ui::decodeJson(response.body);
  });
}

QFuture<void> KelvantoClient::signIn(const std::string& email, const std::string& password,
                                     const std::optional<std::string>& name) {
  ui::Json body{{"email", email}, {"password", password}};
  if (name) body["name"] = *name;
  return request("POST", name ? "auth/register" : "auth/login", false, std::move(body))
      .then(this,
            [this](ui::Json answer) {
              if (!answer.is_object() || !answer.contains("token") || !answer["token"].is_string()) {
                throw ui::UiError("The server answered the sign-in without a token.");
              }
              return acceptSession(answer["token"].get<std::string>());
            })
      .unwrap();
}

QFuture<void> KelvantoClient::acceptSession(const std::string& token) {
  token_ = token;
  user_ = nullptr;
  return request("GET", "auth/me").then(this, [this, token](QFuture<ui::Json> done) {
    try {
      ui::Json user = done.result();
      if (!user.is_object() || !user.contains("id") || !user["id"].is_string()) {
        throw ui::UiError("The server answered \"auth/me\" without a user id.");
      }
      user_ = std::move(user);
    } catch (...) {
      if (token_ == token) {
        token_.reset();
        user_ = nullptr;
      }
      throw;
    }
  });
}

QFuture<void> KelvantoClient::signOut() {
  QFuture<HttpResponse> sent = token_ ? raw("POST", "auth/logout") : ready(HttpResponse{204, {}});
  return sent
      .then(this,
            [this](QFuture<HttpResponse> done) {
              std::exception_ptr failure;
              try {
                done.waitForFinished();
                done.result();
              } catch (...) {
                failure = std::current_exception();
              }
              return thenFail(this, dropSignIn(), failure);
            })
      .unwrap();
}

QFuture<std::vector<Provider>> KelvantoClient::providers() {
  return request("GET", "auth/oauth", false).then(this, [](ui::Json answer) {
    std::vector<Provider> found;
    const auto list = answer.is_object() ? answer.find("providers") : answer.end();
    if (list == answer.end() || !list->is_array()) throw ui::UiError("The server sent no provider list.");
    for (const ui::Json& entry : *list) {
      if (!entry.is_object() || !entry.contains("provider") || !entry["provider"].is_string() ||
          !entry.contains("displayName") || !entry["displayName"].is_string()) {
        throw ui::UiError("The server sent a provider without a name.");
      }
      found.push_back(Provider{entry["provider"].get<std::string>(), entry["displayName"].get<std::string>()});
    }
    return found;
  });
}

QUrl KelvantoClient::providerStart(const std::string& provider) const {
  return resolve("auth/oauth/" + encodeComponent(provider) + "/start");
}

CloudAccess cloudAccess(const std::string& registration, const std::string& role) {
  const rt::Value answer = velmar::f_velmar(rt::Value::list(
      {rt::Value::text("cloud-access"), rt::Value(),
       rt::Value::list({rt::Value::text(registration), rt::Value::text(role), rt::Value::boolean(false)})}));
  const auto flag = [&answer](size_t i) {
    const rt::Value slot = rt::item_at(answer, i);
    return slot.is_bool() && slot.as_bool();
  };
  return CloudAccess{flag(0), flag(1)};
}

}  // namespace storage
