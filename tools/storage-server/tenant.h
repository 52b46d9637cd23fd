// One server database ("tenant"): its users, sign-in sessions, settings and
// the "velmar_documents" records, kept in one SQLite file. Every call runs
// under the tenant's mutex on its single connection, so a request sees and
// leaves the file consistent; password hashing alone runs outside it. Tokens are stored only as their SHA-256,
// passwords only as salted PBKDF2; the clear texts never reach the file.
// Failures are HttpError with the status and message the client is answered.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace storage_server {

// The project's failure of a server answer, its status the HTTP status. Only
// the header's inline members are used: the server links no platform code.
class HttpError : public platform::Failure {
 public:
  HttpError(int status, const std::string& message) : platform::Failure(platform::Failure::server(status, message)) {}
};

struct User {
  std::string id;
  std::string email;
  std::string name;
  std::string role;  // "user" or "admin"
  bool verified = false;
};

struct Record {
  std::string id;
  std::string itemId;
  std::string identity;
  std::string source;
  bool deleted = false;
  std::string revision;
};

struct UserEdit {
  std::string email;
  std::string name;
  std::string password;  // empty: unchanged on update
  bool verified = false;
  std::string role;
};

template <typename T>
struct Page {
  std::vector<T> items;
  int64_t totalItems = 0;
};

class Tenant {
 public:
  // Opens the file, creating it and its tables when missing.
  explicit Tenant(const std::filesystem::path& file);
  ~Tenant();
  Tenant(const Tenant&) = delete;
  Tenant& operator=(const Tenant&) = delete;

  std::string registration();
  void setRegistration(const std::string& mode);

  // A new account; the first one of the tenant becomes admin. Gives a token.
  std::string registerUser(const std::string& email, const std::string& password, const std::string& name);
  std::string login(const std::string& email, const std::string& password);
  // The verifier of no one's password that a login with an unknown address
  // is checked against: made when the tenant opens, so that the first such
  // login after a start costs what every other login costs.
  const std::string& standInVerifier() const { return standIn_; }
  std::optional<User> userOfToken(const std::string& token);
  void logout(const std::string& token);

  Page<User> users(int64_t page, int64_t perPage, const std::string& search);
  User createUser(const UserEdit& edit);
  User updateUser(const std::string& id, const UserEdit& edit);
  void deleteUser(const std::string& id);
  void revokeSessions(const std::string& id);

  Page<Record> records(const std::string& owner, int64_t page, int64_t perPage);
  std::optional<Record> record(const std::string& owner, const std::string& id);
  Record createRecord(const std::string& owner, const std::string& itemId, const std::string& identity,
                      const std::string& source, bool deleted);
  Record replaceSource(const std::string& owner, const std::string& id, const std::string& ifMatch,
                       const std::string& source);
  Record setDeleted(const std::string& owner, const std::string& id, const std::string& ifMatch, bool deleted);

 private:
  class Statement;
  void exec(const char* sql);
  std::optional<User> userById(const std::string& id);
  std::optional<Record> recordById(const std::string& owner, const std::string& id);
  int64_t adminCount();
  std::string newSession(const std::string& userId);
  // The PBKDF2 hash of a new password, checked first; derived before the
  // lock is taken so that it never holds up other requests.
  static std::string hashNewPassword(const std::string& password);
  User insertUser(const UserEdit& edit, const std::string& passwordHash);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  const std::string standIn_;
};

}  // namespace storage_server
