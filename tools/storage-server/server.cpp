// Routes of the storage server. A request names its tenant in the path; the
// handler then signs the caller in from "Authorization: Bearer <token>"
// where the endpoint needs it, lets records be seen and changed only by
// their owner, and the admin endpoints only by an administrator. Record
// writes compare "If-Match" with the stored "_revision" and answer 412 on a
// mismatch without changing anything; a source must be UTF-8 before it is
// stored. JSON bodies nested deeper than kMaxJsonDepth are refused before
// they are parsed. A stored row whose texts are not UTF-8 (damaged outside
// this server) is answered with its readable fields and an "error", so no
// row can fail a listing or a read. The raw request log writes one JSON
// line per request; tokens appear there only as a fingerprint, every
// "password" value is masked, and a body that cannot be parsed, and so
// cannot be masked, is logged as its length only.
#include "tools/storage-server/server.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <variant>

#include "tools/storage-server/connection.h"
#include "tools/storage-server/secrets.h"
#include "tools/storage-server/tenant.h"
#include "value/runtime.h"

namespace storage_server {

namespace {

using Json = nlohmann::ordered_json;

// 64 MiB, handed to the library in serve as the largest body it accepts, so the handlers only see
// bodies up to this size.
constexpr size_t kMaxBody = 64u << 20;
// A larger "perPage" is lowered to this rather than refused; the answer then reports the lowered
// value.
constexpr int64_t kMaxPerPage = 500;
// The protocol's bodies nest two or three levels; the JSON library's
// serializer recurses once per level.
constexpr size_t kMaxJsonDepth = 8;
const std::regex kSlug("^[A-Za-z0-9_-]+$");
const std::regex kItemId("^[A-Za-z0-9_-]{1,80}$");
// Group 1 is the tenant and group 2 the rest without its leading slash: "/api/db/alpha/auth/me"
// gives "alpha" and "auth/me". The patterns below and the comparisons in route therefore start
// without a slash.
const std::regex kTenantPath("^/api/db/([A-Za-z0-9_-]+)/(.*)$");
// The identifier cannot contain a slash, so this pattern never takes a ".../tvrl/source" path away
// from kSourcePath; the two can be tested in either order.
const std::regex kRecordPath("^collections/velmar_documents/records/([^/]+)$");
const std::regex kSourcePath("^collections/velmar_documents/records/([^/]+)/tvrl/source$");
const std::regex kProviderStart("^auth/oauth/([^/]+)/start$");
const std::regex kAdminUser("^admin/users/([^/]+)$");
const std::regex kAdminRevoke("^admin/users/([^/]+)/sessions/revoke$");

// One stored row as JSON: its columns, or only those named in `fields` in
// that order. A text that is not UTF-8 is left out and named under "error".
struct Column {
  // Name of the column in the JSON answer, and also the name a client writes in "fields".
  const char* key;
  // A text column is held by address, not copied, so the User or Record it points into must
  // outlive the call to rowJson.
  std::variant<const std::string*, bool> value;
};

// Picks the columns first, then writes them into an ordered object, so the answer keeps the order
// of `columns` or of `fields`. An empty `fields` means all columns; names that match no column are
// dropped silently, so a list of only unknown names gives an empty object.
Json rowJson(std::initializer_list<Column> columns, const std::vector<std::string>& fields = {}) {
  std::vector<const Column*> chosen;
  if (fields.empty()) {
    for (const Column& column : columns) chosen.push_back(&column);
  } else {
    for (const std::string& field : fields) {
      const auto it = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return field == c.key; });
      // The second test drops repeats: "id,source,id" yields "id" and "source" once each. Without
      // it a damaged column asked for twice would also be named twice in "error".
      if (it != columns.end() && std::find(chosen.begin(), chosen.end(), &*it) == chosen.end()) chosen.push_back(&*it);
    }
  }
  Json row = Json::object();
  std::string damaged;
  for (const Column* column : chosen) {
    if (const bool* flag = std::get_if<bool>(&column->value)) {
      row[column->key] = *flag;
    } else if (const std::string& text = *std::get<const std::string*>(column->value); rt::utf8_valid(text)) {
      row[column->key] = text;
    } else {
      // Collects quoted names separated by commas: with "identity" and "source" both damaged the
      // message lists "identity", "source". Only chosen columns are examined, so damage in a
      // column the client did not ask for is not reported.
      damaged += (damaged.empty() ? "\"" : ", \"") + std::string(column->key) + "\"";
    }
  }
  if (!damaged.empty()) row["error"] = "This row is damaged: " + damaged + " is not UTF-8 text.";
  return row;
}

Json userJson(const User& user) {
  return rowJson({{"id", &user.id}, {"email", &user.email}, {"name", &user.name}, {"role", &user.role},
                  {"verified", user.verified}});
}

Json recordJson(const Record& record, const std::vector<std::string>& fields = {}) {
  return rowJson({{"id", &record.id},
                  {"item_id", &record.itemId},
                  {"identity", &record.identity},
                  {"source", &record.source},
                  {"deleted", record.deleted},
                  {"_revision", &record.revision}},
                 fields);
}

// Also runs inside the catch blocks of handle. With the strict error handler dump would throw on
// bytes that are not UTF-8, and an exception from there would leave handle before the request is
// logged; the replacing handler avoids that.
void answer(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // A charset parameter also keeps httplib from compressing the answer
  // (its brotli is slow enough to dominate a loopback exchange). A message
  // quoting the request path may hold bytes that are not UTF-8.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

// The JSON in `text`, or nothing when it is malformed or nested too deeply.
std::optional<Json> parsedJson(std::string_view text) {
  // The depth is checked on the raw text, because both parsing and a later dump of the value would
  // work through the nesting.
  if (rt::json_nested_deeper(text, kMaxJsonDepth)) return std::nullopt;
  // With exceptions turned off, a syntax error comes back as a discarded value, which has to be
  // tested before the value is used.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The JSON object in `text`; `what` names it in the refusals.
Json jsonObject(std::string_view text, const std::string& what) {
  // Same checks as parsedJson, but each failure is thrown as a 400 with its own message.
  // parsedJson serves the log, where a bad body is no error; this one serves the handlers, which
  // cannot go on without an object.
  if (rt::json_nested_deeper(text, kMaxJsonDepth)) throw HttpError(400, what + " is nested too deeply.");
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) throw HttpError(400, what + " must be a JSON object.");
  return value;
}

bool isSourceUpload(const httplib::Request& req) {
  constexpr std::string_view suffix = "/tvrl/source";
  // The path must be strictly longer than the suffix, so the subtraction below cannot wrap around.
  return req.method == "PUT" && req.path.size() > suffix.size() &&
         req.path.compare(req.path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void answerEmpty(httplib::Response& res) { res.status = 204; }

Json jsonBody(const httplib::Request& req) { return jsonObject(req.body, "The request body"); }

// Reads a text member. A missing member and an explicit null count as the same: refused when
// `required`, otherwise an empty string. A member of another type is refused even when it is
// optional, and an empty text passes as present, so callers that need content must check it
// themselves.
std::string textField(const Json& body, const char* key, bool required = true) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) {
    if (required) throw HttpError(400, std::string("Missing \"") + key + "\".");
    return {};
  }
  if (!it->is_string()) throw HttpError(400, std::string("\"") + key + "\" must be a text.");
  return it->get<std::string>();
}

// Missing and null give the fallback; nothing is converted, so 0, 1 or "true" are refused with
// 400.
bool boolField(const Json& body, const char* key, bool fallback) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw HttpError(400, std::string("\"") + key + "\" must be true or false.");
  return it->get<bool>();
}

int64_t numberParam(const httplib::Request& req, const char* key, int64_t fallback, int64_t max) {
  if (!req.has_param(key)) return fallback;
  const std::string text = req.get_param_value(key);
  // Nine digits at most keep std::stoll far from overflow, and the digit test also refuses signs,
  // spaces and fractions. "-1" and "1.5" fail here, while "0" passes and is refused by the check
  // after the conversion.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw HttpError(400, std::string("\"") + key + "\" must be a positive number.");
  }
  const int64_t value = std::stoll(text);
  if (value < 1) throw HttpError(400, std::string("\"") + key + "\" must be a positive number.");
  // Too large a value is lowered, not refused: "perPage=900" becomes 500. Callers must report this
  // result, not the text the client sent, or the page count would not fit the items.
  return std::min(value, max);
}

// Rounds up: 31 items at 30 per page give (31 + 29) / 30 = 2, and 0 items give 0 pages. `perPage`
// must be at least 1, which numberParam ensures.
int64_t totalPages(int64_t totalItems, int64_t perPage) { return (totalItems + perPage - 1) / perPage; }

// Takes what follows the exact prefix "Bearer ": "Bearer abc" gives "abc". A header with nothing
// after the prefix counts as no token, so a returned token is never empty.
std::optional<std::string> bearer(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return header.substr(prefix.size());
}

// A missing header is answered 428, so a client cannot change a record without saying which
// revision it saw. The value is passed on exactly as received, with any quotes it carries.
std::string ifMatch(const httplib::Request& req) {
  if (!req.has_header("If-Match")) throw HttpError(428, "Send \"If-Match\" with the record's revision.");
  return req.get_header_value("If-Match");
}

// Every "password" value replaced, at any depth of the body.
void maskPasswords(Json& root) {
  // An explicit stack replaces recursion. The pointers on it stay valid because the loop only
  // assigns to existing values and never adds or removes members, which could move their
  // neighbours.
  std::vector<Json*> stack{&root};
  while (!stack.empty()) {
    Json* node = stack.back();
    stack.pop_back();
    if (node->is_object()) {
      for (auto& [key, value] : node->items()) {
        if (key == "password") {
          // The whole value is replaced whatever its type, so an object or array under "password"
          // is not descended into.
          value = "********";
        } else {
          stack.push_back(&value);
        }
      }
    } else if (node->is_array()) {
      for (Json& value : *node) stack.push_back(&value);
    }
  }
}

// Appends one line per request. One instance is shared by all worker threads.
class RequestLog {
 public:
  // Opened for appending, so a restart continues the existing log. A file that cannot be opened
  // stops the start of the server instead of silently losing entries.
  explicit RequestLog(const std::filesystem::path& file) : out_(file, std::ios::app | std::ios::binary) {
    if (!out_) throw std::runtime_error("Cannot open the log " + file.string());
  }

  void write(const httplib::Request& req, const httplib::Response& res) {
    Json headers = Json::object();
    for (const auto& [name, value] : req.headers) {
      if (name == "Authorization") {
        const std::optional<std::string> token = bearer(req);
        headers[name] = token ? "Bearer [sha256:" + tokenDigest(*token).substr(0, 16) + "]" : "[masked]";
      } else if (name == "Cookie") {
        headers[name] = "[masked]";
      } else if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
        // cpp-httplib puts these four entries among the headers itself to describe the connection,
        // so they are left out of what is logged as the request's headers.
        headers[name] = value;
      }
    }
    Json entry{{"method", req.method}, {"target", req.target}, {"headers", headers}};
    // For a multipart form the library fills req.files rather than the body, so the entries are
    // logged from there.
    if (req.is_multipart_form_data()) {
      Json form = Json::array();
      for (const auto& [name, upload] : req.files) {
        form.push_back(Json{{"name", name}, {"content", upload.content}});
      }
      entry["form"] = form;
    } else if (!req.body.empty()) {
      // A source is the one body that is text, not JSON, and holds no secret.
      if (std::optional<Json> body = isSourceUpload(req) ? std::nullopt : parsedJson(req.body)) {
        maskPasswords(*body);
        entry["json"] = std::move(*body);
      } else if (isSourceUpload(req) && rt::utf8_valid(req.body)) {
        entry["body"] = req.body;
      } else {
        entry["bodyBytes"] = req.body.size();
      }
    }
    entry["status"] = res.status;
    const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // The line is built before the lock is taken, so threads wait only for the write itself. The
    // lock keeps lines from concurrent requests whole.
    std::lock_guard lock(mutex_);
    out_ << line;
    // Flushed for each request, since handle relies on the entry being readable before the client
    // gets its answer.
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

// Holds the open tenants and answers every request. The constructor fills the members and nothing
// changes them afterwards, so worker threads read them without a lock; code that adds or removes
// tenants while serving would need one.
class Service {
 public:
  explicit Service(const Options& options) {
    std::filesystem::create_directories(options.data);
    // Reopens every tenant created in earlier runs, so "--tenant" is needed only for new ones.
    // "alpha.sqlite" becomes tenant "alpha"; a companion such as "alpha.sqlite-wal" has another
    // extension and is passed over.
    for (const auto& entry : std::filesystem::directory_iterator(options.data)) {
      const std::string stem = entry.path().stem().string();
      if (entry.path().extension() == ".sqlite" && std::regex_match(stem, kSlug)) open(options.data, stem);
    }
    for (const std::string& slug : options.tenants) open(options.data, slug);
    if (options.log) log_ = std::make_unique<RequestLog>(*options.log);
    testFault_ = options.testFault;
  }

  // The single entry point for all methods and paths. The code below refuses a request by throwing
  // HttpError from any depth, and only here does that become a status with a JSON "message"; other
  // standard exceptions become a 500.
  void handle(const httplib::Request& req, httplib::Response& res) {
    try {
      route(req, res);
    } catch (const HttpError& error) {
      answer(res, error.status(), Json{{"message", error.what()}});
    } catch (const std::exception& error) {
      answer(res, 500, Json{{"message", std::string("The server failed: ") + error.what()}});
    }
    // Logged before the answer leaves, so a client that has its answer finds
    // the request in the log.
    if (log_) log_->write(req, res);
  }

 private:
  // Reads the file anew at each call, so a test can switch the fault on, change it or remove it
  // while the server runs. A missing file, text that does not start with a number, or a number
  // outside 100 to 599 means no fault: "503" is injected, "42" is not.
  std::optional<int> injectedFault() const {
    if (!testFault_) return std::nullopt;
    std::ifstream file(*testFault_);
    int status = 0;
    if (!(file >> status) || status < 100 || status > 599) return std::nullopt;
    return status;
  }

  void open(const std::filesystem::path& data, const std::string& slug) {
    // A slug may arrive twice, from the folder and from "--tenant", or from a repeated option; the
    // database is opened once.
    if (tenants_.count(slug)) return;
    tenants_.emplace(slug, std::make_unique<Tenant>(data / (slug + ".sqlite")));
  }

  // Finds the tenant, then goes through the endpoints in three steps: those open to everyone, the
  // sign-in check, and those that need a user. The position of a branch decides who may call it,
  // so a new endpoint that needs a user belongs below the 401.
  void route(const httplib::Request& req, httplib::Response& res) {
    std::smatch match;
    if (!std::regex_match(req.path, match, kTenantPath)) throw HttpError(404, "Not found.");
    const auto found = tenants_.find(match[1].str());
    if (found == tenants_.end()) throw HttpError(404, "No database “" + match[1].str() + "” on this server.");
    Tenant& tenant = *found->second;
    // Copied out because `match` is used again for the provider pattern below, which overwrites
    // its groups.
    const std::string path = match[2].str();
    const std::string& method = req.method;

    // Endpoints open to everyone.
    if (method == "GET" && path == "auth/registration") {
      return answer(res, 200, Json{{"registration", tenant.registration()}});
    }
    if (method == "POST" && path == "auth/login") {
      const Json body = jsonBody(req);
      return answer(res, 200, Json{{"token", tenant.login(textField(body, "email"), textField(body, "password"))}});
    }
    if (method == "POST" && path == "auth/register") {
      const Json body = jsonBody(req);
      const std::string token =
          tenant.registerUser(textField(body, "email"), textField(body, "password"), textField(body, "name"));
      return answer(res, 200, Json{{"token", token}});
    }
    if (method == "POST" && path == "auth/request-password-reset") {
      // No mail leaves this server; the answer never tells whether the account exists.
      textField(jsonBody(req), "email");
      return answerEmpty(res);
    }
    if (method == "GET" && path == "auth/oauth") return answer(res, 200, Json{{"providers", Json::array()}});
    if (method == "GET" && std::regex_match(path, match, kProviderStart)) {
      throw HttpError(404, "This server offers no sign-in provider “" + match[1].str() + "”.");
    }

    const std::optional<std::string> token = bearer(req);
    // Looked up in the tenant named by the path, so a caller is signed in per tenant. `user` can
    // only be set when `token` is, which is why logout may dereference the token.
    const std::optional<User> user = token ? tenant.userOfToken(*token) : std::nullopt;
    if (!user) throw HttpError(401, "Sign in to continue.");

    if (method == "GET" && path == "auth/me") return answer(res, 200, userJson(*user));
    if (method == "POST" && path == "auth/logout") {
      tenant.logout(*token);
      return answerEmpty(res);
    }
    // Answers 204 and does nothing more; no verification is started.
    if (method == "POST" && path == "auth/request-verification") return answerEmpty(res);
    // rfind with position 0 compares only at the start of the path, so this is a prefix test.
    if (path.rfind("collections/", 0) == 0) {
      // Comes after the sign-in check, so a request without a valid session still gets its 401
      // while a fault is set. Only paths under "collections/" are affected; signing in and the
      // admin endpoints keep working.
      if (const std::optional<int> status = injectedFault()) {
        if (*status == 403) throw HttpError(403, "This account may not sync.");
        res.status = *status;
        res.set_content("Injected failure", "text/plain; charset=utf-8");
        return;
      }
      return records(tenant, *user, path, req, res);
    }
    if (path.rfind("admin/", 0) == 0) {
      // This is the only role check. admin does not look at the user again, so it must not be
      // called from anywhere that has not tested the role.
      if (user->role != "admin") throw HttpError(403, "Only an administrator can manage users.");
      return admin(tenant, path, req, res);
    }
    throw HttpError(404, "Not found.");
  }

  // Every call into the tenant passes the id of the signed-in user, never one taken from the
  // request, which is how records stay bound to their owner. A known path with an unsupported
  // method falls through to the 404 at the end.
  static void records(Tenant& tenant, const User& user, const std::string& path, const httplib::Request& req,
                      httplib::Response& res) {
    std::smatch match;
    const std::string& method = req.method;
    if (path == "collections/velmar_documents/records") {
      if (method == "GET") return list(tenant, user, req, res);
      if (method == "POST") return create(tenant, user, req, res);
    } else if (std::regex_match(path, match, kRecordPath)) {
      const std::string id = match[1].str();
      if (method == "GET") {
        const std::optional<Record> record = tenant.record(user.id, id);
        if (!record) throw HttpError(404, "No such record.");
        return answer(res, 200, recordJson(*record));
      }
      if (method == "PATCH") {
        const Json body = jsonBody(req);
        // Unknown members are refused rather than ignored, so a client that tries to change the
        // source here learns of it. This runs before ifMatch, so a bad body gets 400 even when the
        // header is missing too.
        for (const auto& [key, value] : body.items()) {
          if (key != "deleted") throw HttpError(400, "Only \"deleted\" can be changed here.");
        }
        const auto deleted = body.find("deleted");
        // Unlike boolField there is no fallback: a missing or null "deleted" is an error, since
        // the request would otherwise change nothing.
        if (deleted == body.end() || !deleted->is_boolean()) throw HttpError(400, "\"deleted\" must be true or false.");
        return answer(res, 200, recordJson(tenant.setDeleted(user.id, id, ifMatch(req), deleted->get<bool>())));
      }
    } else if (std::regex_match(path, match, kSourcePath) && method == "PUT") {
      // The body is raw text that no JSON parser has looked at, so its encoding must be checked
      // here.
      if (!rt::utf8_valid(req.body)) throw HttpError(400, "The source must be UTF-8 text.");
      return answer(res, 200, recordJson(tenant.replaceSource(user.id, match[1].str(), ifMatch(req), req.body)));
    }
    throw HttpError(404, "Not found.");
  }

  static void list(Tenant& tenant, const User& user, const httplib::Request& req, httplib::Response& res) {
    const int64_t page = numberParam(req, "page", 1, 1'000'000'000);
    const int64_t perPage = numberParam(req, "perPage", 30, kMaxPerPage);
    std::vector<std::string> fields;
    if (req.has_param("fields")) {
      const std::string text = req.get_param_value("fields");
      // Splits at commas, with the end of the text standing in for a last comma. "id,source" is
      // cut at 2 and 9, and start = 10 ends the loop. Because the condition is <=, an empty
      // "fields" still yields one empty name, so the rows come back as empty objects and not with
      // all columns.
      for (size_t start = 0; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
      }
    }
    const Page<Record> found = tenant.records(user.id, page, perPage);
    Json items = Json::array();
    for (const Record& record : found.items) items.push_back(recordJson(record, fields));
    answer(res, 200,
           Json{{"page", page}, {"perPage", perPage}, {"totalItems", found.totalItems},
                {"totalPages", totalPages(found.totalItems, perPage)}, {"items", items}});
  }

  static void create(Tenant& tenant, const User& user, const httplib::Request& req, httplib::Response& res) {
    // Exactly one entry is accepted, so no additional form entry can be dropped unnoticed.
    if (!req.is_multipart_form_data() || !req.has_file("@json") || req.files.size() != 1) {
      throw HttpError(400, "Send the record as a multipart form with one entry \"@json\".");
    }
    const Json body = jsonObject(req.get_file_value("@json").content, "The form entry \"@json\"");
    const std::string itemId = textField(body, "item_id");
    if (!std::regex_match(itemId, kItemId)) throw HttpError(400, "Invalid item identifier");
    const std::string identity = textField(body, "identity");
    // For user "u1" and item "a-b" only "u1:a-b" is accepted, so a client cannot store an identity
    // that belongs to another user or item.
    if (identity != user.id + ":" + itemId) throw HttpError(400, "The identity must be the user id, \":\" and the item id.");
    // No separate UTF-8 check is needed as in the source upload: the JSON parser already rejects a
    // text that is not valid UTF-8.
    const std::string source = textField(body, "source");
    answer(res, 200, recordJson(tenant.createRecord(user.id, itemId, identity, source, boolField(body, "deleted", false))));
  }

  // Shared by creating and updating; `creating` only decides whether a password is required. A
  // member left out does not mean "unchanged" here: "name" and an optional "password" become
  // empty, "verified" becomes false and "role" becomes "user". "email" is required in both cases.
  static UserEdit userEdit(const Json& body, bool creating) {
    return UserEdit{textField(body, "email"), textField(body, "name", false), textField(body, "password", creating),
                    boolField(body, "verified", false),
                    body.contains("role") ? textField(body, "role") : std::string("user")};
  }

  // Expects a caller whose role route has already checked. Branches without a matching method fall
  // through to the final 404.
  static void admin(Tenant& tenant, const std::string& path, const httplib::Request& req, httplib::Response& res) {
    std::smatch match;
    const std::string& method = req.method;
    if (path == "admin/users" && method == "GET") {
      const int64_t page = numberParam(req, "page", 1, 1'000'000'000);
      const int64_t perPage = numberParam(req, "perPage", 25, kMaxPerPage);
      // No "search" parameter and an empty one are the same to the tenant.
      const Page<User> found = tenant.users(page, perPage, req.has_param("search") ? req.get_param_value("search") : "");
      Json items = Json::array();
      for (const User& user : found.items) items.push_back(userJson(user));
      return answer(res, 200,
                    Json{{"page", page}, {"perPage", perPage}, {"totalItems", found.totalItems},
                         {"totalPages", totalPages(found.totalItems, perPage)}, {"items", items}});
    }
    if (path == "admin/users" && method == "POST") {
      return answer(res, 200, userJson(tenant.createUser(userEdit(jsonBody(req), true))));
    }
    if (path == "admin/auth/registration") {
      if (method == "GET") return answer(res, 200, Json{{"registration", tenant.registration()}});
      if (method == "PUT") {
        tenant.setRegistration(textField(jsonBody(req), "registration"));
        return answerEmpty(res);
      }
    }
    if (std::regex_match(path, match, kAdminUser)) {
      if (method == "PATCH") return answer(res, 200, userJson(tenant.updateUser(match[1].str(), userEdit(jsonBody(req), false))));
      if (method == "DELETE") {
        tenant.deleteUser(match[1].str());
        return answerEmpty(res);
      }
    }
    if (std::regex_match(path, match, kAdminRevoke) && method == "POST") {
      tenant.revokeSessions(match[1].str());
      return answerEmpty(res);
    }
    throw HttpError(404, "Not found.");
  }

  std::map<std::string, std::unique_ptr<Tenant>> tenants_;
  // Null unless "--log" was given; handle tests it before each write.
  std::unique_ptr<RequestLog> log_;
  std::optional<std::filesystem::path> testFault_;
};

// Returns the argument after the option and moves `i` onto it, so the caller's loop continues
// behind the value. The next argument is taken whatever it looks like, even when it starts with
// "--".
std::string valueOf(const std::vector<std::string>& arguments, size_t& i) {
  if (i + 1 >= arguments.size()) throw std::invalid_argument(arguments[i] + " needs a value");
  return arguments[++i];
}

bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

}  // namespace

const char* const kUsage =
    "usage: velmar-storage-server --port PORT --data FOLDER [--tenant SLUG]...\n"
    "                             [--cert FILE --key FILE] [--log FILE] [--listen ADDRESS]\n"
    "                             [--test-fault FILE]\n"
    "  --port PORT         the port to listen on\n"
    "  --data FOLDER       one SQLite database per tenant lives here\n"
    "  --tenant SLUG       creates that database when missing (registration open, first user admin)\n"
    "  --cert, --key       answer HTTPS with this certificate; without them plain HTTP on loopback\n"
    "  --log FILE          append every request as one JSON line (secrets masked)\n"
    "  --listen ADDRESS    the address to listen on (default 127.0.0.1)\n"
    "  --test-fault FILE   for tests: while FILE holds a status number, every request to the\n"
    "                      records collection is answered with it (403 with a JSON message,\n"
    "                      any other status with a plain-text body)\n";

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  bool havePort = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--port") {
      const std::string text = valueOf(arguments, i);
      // The order matters: std::stoi runs only once the text is known to be one to five digits, so
      // it can neither throw nor overflow. "99999" passes those tests and is refused by the upper
      // bound.
      if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(text) < 1 || std::stoi(text) > 65535) {
        throw std::invalid_argument("--port needs a number from 1 to 65535");
      }
      options.port = std::stoi(text);
      havePort = true;
    } else if (name == "--data") {
      options.data = valueOf(arguments, i);
    } else if (name == "--tenant") {
      const std::string slug = valueOf(arguments, i);
      if (!std::regex_match(slug, kSlug)) throw std::invalid_argument("a tenant is made of letters, digits, _ and -");
      options.tenants.push_back(slug);
    } else if (name == "--cert") {
      options.cert = valueOf(arguments, i);
    } else if (name == "--key") {
      options.key = valueOf(arguments, i);
    } else if (name == "--log") {
      options.log = valueOf(arguments, i);
    } else if (name == "--listen") {
      options.listen = valueOf(arguments, i);
    } else if (name == "--test-fault") {
      options.testFault = valueOf(arguments, i);
    } else if (name == "--help" || name == "-h") {
      options.help = true;
      // Returns before the checks for required options, so "--help" works alone; main looks at
      // `help` before it uses anything else.
      return options;
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  if (!havePort) throw std::invalid_argument("--port is required");
  if (options.data.empty()) throw std::invalid_argument("--data is required");
  // Either both or neither; the next check and serve can then take `cert` alone as the sign for
  // HTTPS.
  if (options.cert.has_value() != options.key.has_value()) throw std::invalid_argument("--cert and --key go together");
  if (!options.cert && !isLoopback(options.listen)) {
    throw std::invalid_argument("plain HTTP is served on loopback only; give --cert and --key");
  }
  return options;
}

int serve(const Options& options) {
  // Declared before the server and so destroyed after it, because the handler keeps a reference to
  // it. Opening the databases and the log first also means that a failure there ends the start
  // before the port is taken.
  Service service(options);
  const std::unique_ptr<httplib::Server> server =
      makeServer(options.cert ? options.cert->c_str() : nullptr, options.key ? options.key->c_str() : nullptr);
  if (!server->is_valid()) throw std::runtime_error("the certificate or key cannot be read");
  server->set_payload_max_length(kMaxBody);
  const auto handler = [&service](const httplib::Request& req, httplib::Response& res) { service.handle(req, res); };
  const std::string all = "/.*";
  // One pattern for all five methods hands every path to Service::handle, so unknown paths also
  // get the JSON 404 and an entry in the log instead of the library's own answer.
  server->Get(all, handler).Post(all, handler).Put(all, handler).Patch(all, handler).Delete(all, handler);
  // Blocks here while the server runs; false means that the port could not be had, and a normal
  // stop leads to exit code 0.
  if (!listenWithFullBacklog(*server, options.listen, options.port)) {
    throw std::runtime_error("cannot listen on " + options.listen + ":" + std::to_string(options.port));
  }
  return 0;
}

}  // namespace storage_server
