// The tables of one tenant file and the rules kept over them: e-mail
// addresses unique without regard to case, one record per owner and item,
// a fresh revision on every change, If-Match compared before any change,
// and at least one administrator while the tenant has users.
#include "tools/storage-server/tenant.h"

#include <algorithm>
#include <cctype>

#include "tools/storage-server/secrets.h"

namespace storage_server {

namespace {

// Runs on every open, so each statement must tolerate an existing file: the tables are created
// only when absent, and INSERT OR IGNORE leaves a stored 'closed' alone. seq records the order of
// insertion that the listings sort by. The ON DELETE CASCADE clauses let deleteUser get by with
// one DELETE, and UNIQUE (owner, item_id) is what createRecord relies on to refuse a second
// record.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT OR IGNORE INTO settings (key, value) VALUES ('registration', 'open');
CREATE TABLE IF NOT EXISTS users (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  verified INTEGER NOT NULL,
  password TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (
  token TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS records (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  owner TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  item_id TEXT NOT NULL,
  identity TEXT NOT NULL,
  source TEXT NOT NULL,
  deleted INTEGER NOT NULL,
  revision TEXT NOT NULL,
  UNIQUE (owner, item_id));
CREATE INDEX IF NOT EXISTS sessions_user ON sessions (user_id);
)";

// Text made of whitespace alone comes back empty, which registerUser uses to refuse a blank name.
// The casts matter because isspace is undefined for a negative char, as UTF-8 bytes may be.
std::string trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Expects an address that is already trimmed, since a blank anywhere in it is refused. Only the
// shape is tested: "a@b" passes, while "@b" (at == 0) and "a@" (at + 1 == size) do not.
void checkEmail(const std::string& email) {
  const size_t at = email.find('@');
  if (email.size() > 254 || at == std::string::npos || at == 0 || at + 1 == email.size() ||
      email.find_first_of(" \t\r\n") != std::string::npos) {
    throw HttpError(400, "Enter a valid email address.");
  }
}

// Both limits are inclusive and count the bytes of the string.
void checkPassword(const std::string& password) {
  if (password.size() < 8) throw HttpError(400, "Use a password of at least 8 characters.");
  if (password.size() > 1024) throw HttpError(400, "The password is too long.");
}

// Keeps the role column to two exact spellings; adminCount and the last-administrator checks
// compare with 'admin' literally.
void checkRole(const std::string& role) {
  if (role != "user" && role != "admin") throw HttpError(400, "The role must be \"user\" or \"admin\".");
}

}  // namespace

// A prepared statement that binds by position and finalizes itself.
class Tenant::Statement {
 public:
  // When preparing fails the constructor throws and the destructor never runs. Nothing leaks,
  // because SQLite leaves the statement pointer null on an error.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same sqlite3_stmt a second time.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Fills the next placeholder, so the order of a bind chain must follow the order of the
  // parameters in the SQL. SQLITE_TRANSIENT makes SQLite take its own copy: callers such as
  // userOfToken pass a temporary that is gone before step() runs.
  Statement& bind(const std::string& text) {
    sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int64_t number) {
    sqlite3_bind_int64(stmt_, ++index_, number);
    return *this;
  }
  // True while a row is ready; throws on a failure.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // A broken UNIQUE rule lands here, as an answer to the client rather than a server failure.
    // insertUser, updateUser and createRecord catch it and put a more exact message in its place.
    // Other errors, such as a lock still held after the busy timeout, become a runtime_error.
    if (rc == SQLITE_CONSTRAINT) throw HttpError(409, "That already exists.");
    fail();
  }
  std::string text(int column) const {
    // The text must be fetched before its byte count: sqlite3_column_text may convert the value,
    // and sqlite3_column_bytes then gives the length of the converted form. A NULL column reads as
    // an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  int64_t number(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  // Has to stay [[noreturn]], as step() ends in this call without returning a value.
  // sqlite3_errmsg describes the latest call on the connection, so it is read before anything else
  // uses it.
  [[noreturn]] void fail() const { throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  // The parameter bound last; bind() increments first because SQLite counts parameters from 1.
  int index_ = 0;
};

namespace {

// userFrom reads these by position, so a change of order here must be made there too. The password
// column is left out, which keeps the hash out of every User.
constexpr const char* kUserColumns = "id, email, name, role, verified";
// The same contract with recordFrom. The owner is not read back, as the queries using this list
// already filter by it.
constexpr const char* kRecordColumns = "id, item_id, identity, source, deleted, revision";

// A template because Statement is a private class of Tenant that a free function cannot name; the
// type is deduced instead. The values are copied into strings, so the result outlives the
// statement.
template <typename S>
User userFrom(const S& s) {
  return User{s.text(0), s.text(1), s.text(2), s.text(3), s.number(4) != 0};
}

// The braces fill Record in the order of its members, so reordering either that struct or
// kRecordColumns would silently swap texts.
template <typename S>
Record recordFrom(const S& s) {
  return Record{s.text(0), s.text(1), s.text(2), s.text(3), s.number(4) != 0, s.text(5)};
}

}  // namespace

Tenant::Tenant(const std::filesystem::path& file) : standIn_(hashPassword(randomHex(16))) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed. The
    // message belongs to that handle, so it is copied first; a null handle means there was no
    // memory for one, and closing null does nothing.
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("Cannot open " + file.string() + ": " + message);
  }
  // Another connection holding the file's lock is waited for up to five seconds before a statement
  // fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  // foreign_keys is a setting of the connection, not of the file, so it has to be turned on at
  // each open. Without it the cascades in kSchema would not run, and a deleted user's sessions and
  // records would remain.
  exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
  exec(kSchema);
}

// sqlite3_close refuses while statements are open; each Statement is local to a member call and is
// finalized by the time that call ends.
Tenant::~Tenant() { sqlite3_close(db_); }

void Tenant::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "failed";
    // SQLite allocated this text, so it is copied and then released before the throw.
    sqlite3_free(error);
    throw std::runtime_error("SQLite: " + message);
  }
}

// Takes the lock itself, so a caller must not hold it already. A missing settings row counts as
// "closed".
std::string Tenant::registration() {
  std::lock_guard lock(mutex_);
  Statement s(db_, "SELECT value FROM settings WHERE key = 'registration'");
  return s.step() ? s.text(0) : "closed";
}

void Tenant::setRegistration(const std::string& mode) {
  if (mode != "open" && mode != "closed") throw HttpError(400, "Registration is \"open\" or \"closed\".");
  std::lock_guard lock(mutex_);
  // Only updates: the row exists because kSchema inserts it at each open. The temporary Statement
  // lives to the end of the expression and is finalized there.
  Statement(db_, "UPDATE settings SET value = ? WHERE key = 'registration'").bind(mode).step();
}

// The caller holds mutex_. The clear token exists only in the return value; userOfToken and logout
// digest what they are given in the same way to find the row. Each call adds a row, so a user can
// have several sessions at once.
std::string Tenant::newSession(const std::string& userId) {
  const std::string token = randomHex(32);
  Statement(db_, "INSERT INTO sessions (token, user_id) VALUES (?, ?)").bind(tokenDigest(token)).bind(userId).step();
  return token;
}

// The caller holds mutex_, so the count stays true until the change that depends on it is made.
// count(*) yields a row even for an empty result, hence the unchecked step().
int64_t Tenant::adminCount() {
  Statement s(db_, "SELECT count(*) FROM users WHERE role = 'admin'");
  s.step();
  return s.number(0);
}

// The caller holds mutex_ across both the count and the insert; otherwise two simultaneous first
// sign-ups could each see an empty table and both become admin.
User Tenant::insertUser(const UserEdit& edit, const std::string& passwordHash) {
  const std::string email = trimmed(edit.email);
  checkEmail(email);
  checkRole(edit.role);
  Statement count(db_, "SELECT count(*) FROM users");
  count.step();
  // With no users yet, a request for "user" is stored as "admin"; from the second account on, the
  // requested role stands.
  User user{randomHex(8), email, trimmed(edit.name), count.number(0) == 0 ? "admin" : edit.role, edit.verified};
  try {
    Statement(db_, "INSERT INTO users (id, email, name, role, verified, password) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(user.id)
        .bind(user.email)
        .bind(user.name)
        .bind(user.role)
        .bind(int64_t{user.verified})
        .bind(passwordHash)
        .step();
  } catch (const HttpError&) {
    throw HttpError(409, "An account with this email exists already.");
  }
  return user;
}

std::string Tenant::hashNewPassword(const std::string& password) {
  checkPassword(password);
  return hashPassword(password);
}

std::string Tenant::registerUser(const std::string& email, const std::string& password, const std::string& name) {
  // Must come before the lock below: registration() locks the same mutex, which is not recursive.
  if (registration() != "open") throw HttpError(403, "Sign-up is closed on this server.");
  if (trimmed(name).empty()) throw HttpError(400, "Enter your name.");
  const std::string hash = hashNewPassword(password);
  std::lock_guard lock(mutex_);
  // The verified flag and the role are fixed here, so a sign-up cannot choose them; insertUser
  // alone may raise the role, for the first account.
  const User user = insertUser(UserEdit{email, name, password, false, "user"}, hash);
  return newSession(user.id);
}

// The key derivation runs outside the lock, and as long for an unknown
// account (against a verifier of no one's password) as for a known one, so
// the answer's time does not tell who has an account.
std::string Tenant::login(const std::string& email, const std::string& password) {
  std::optional<std::pair<std::string, std::string>> account;  // id, stored hash
  {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT id, password FROM users WHERE email = ?");
    // The comparison takes the NOCASE collation of the column, so the address may be typed in
    // another case than the one stored.
    s.bind(trimmed(email));
    if (s.step()) account.emplace(s.text(0), s.text(1));
  }
  const bool verified = verifyPassword(password, account ? account->second : standIn_);
  // Both failures share one status and message, so the answer does not show which part was wrong.
  if (!account || !verified) throw HttpError(401, "Wrong email or password.");
  std::lock_guard lock(mutex_);
  // The password or the account may have changed while the key was derived.
  Statement s(db_, "SELECT password FROM users WHERE id = ?");
  s.bind(account->first);
  // The stored hash must still be the one that was verified. A user deleted meanwhile gives no
  // row, and a new password gives another hash; both end in the same 401.
  if (!s.step() || s.text(0) != account->second) throw HttpError(401, "Wrong email or password.");
  return newSession(account->first);
}

// The join reads the user's row afresh for each token, so a changed role or name shows at the next
// call without a new login.
std::optional<User> Tenant::userOfToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  Statement s(db_,
              "SELECT u.id, u.email, u.name, u.role, u.verified FROM sessions s JOIN users u ON u.id = s.user_id "
              "WHERE s.token = ?");
  s.bind(tokenDigest(token));
  if (!s.step()) return std::nullopt;
  return userFrom(s);
}

// An unknown token deletes nothing and is no error. The user's other sessions stay.
void Tenant::logout(const std::string& token) {
  std::lock_guard lock(mutex_);
  Statement(db_, "DELETE FROM sessions WHERE token = ?").bind(tokenDigest(token)).step();
}

// Takes no lock: callers hold mutex_ already, and locking again would deadlock.
std::optional<User> Tenant::userById(const std::string& id) {
  Statement s(db_, (std::string("SELECT ") + kUserColumns + " FROM users WHERE id = ?").c_str());
  s.bind(id);
  if (!s.step()) return std::nullopt;
  return userFrom(s);
}

Page<User> Tenant::users(int64_t page, int64_t perPage, const std::string& search) {
  std::lock_guard lock(mutex_);
  // instr() keeps LIKE's wildcards in the search text literal.
  const char* filter = " WHERE instr(lower(email), lower(?1)) > 0 OR instr(lower(name), lower(?1)) > 0";
  // The count and the page are read under one lock, so totalItems fits the items returned.
  Page<User> result;
  Statement count(db_, (std::string("SELECT count(*) FROM users") + filter).c_str());
  count.bind(search);
  count.step();
  result.totalItems = count.number(0);
  Statement s(db_, (std::string("SELECT ") + kUserColumns + " FROM users" + filter + " ORDER BY seq LIMIT ?2 OFFSET ?3")
                       .c_str());
  // The search text is bound once though the filter uses ?1 twice; the numbered ?2 and ?3 then
  // take the next two binds. Pages count from 1: page 3 of 20 skips 40 rows.
  s.bind(search).bind(perPage).bind((page - 1) * perPage);
  while (s.step()) result.items.push_back(userFrom(s));
  return result;
}

// Unlike updateUser, an empty password is refused here, by hashNewPassword. No session is opened
// for the new account.
User Tenant::createUser(const UserEdit& edit) {
  const std::string hash = hashNewPassword(edit.password);
  std::lock_guard lock(mutex_);
  return insertUser(edit, hash);
}

User Tenant::updateUser(const std::string& id, const UserEdit& edit) {
  const std::string hash = edit.password.empty() ? std::string() : hashNewPassword(edit.password);
  std::lock_guard lock(mutex_);
  const std::optional<User> before = userById(id);
  if (!before) throw HttpError(404, "No such user.");
  const std::string email = trimmed(edit.email);
  checkEmail(email);
  checkRole(edit.role);
  // This user is an admin and the count is 1, so no other admin exists and the demotion would
  // leave none. With two admins it goes through.
  if (before->role == "admin" && edit.role != "admin" && adminCount() == 1) {
    throw HttpError(409, "The last administrator keeps the admin role.");
  }
  try {
    Statement(db_, "UPDATE users SET email = ?, name = ?, role = ?, verified = ? WHERE id = ?")
        .bind(email)
        .bind(trimmed(edit.name))
        .bind(edit.role)
        .bind(int64_t{edit.verified})
        .bind(id)
        .step();
  } catch (const HttpError&) {
    // Saving a user's own address again, even in another case, does not conflict, since the only
    // match is the row being updated.
    throw HttpError(409, "An account with this email exists already.");
  }
  if (!edit.password.empty()) {
    Statement(db_, "UPDATE users SET password = ? WHERE id = ?").bind(hash).bind(id).step();
  }
  // Reads the row back to return what is stored. The optional cannot be empty: the user was found
  // above and the lock has been held since.
  return *userById(id);
}

void Tenant::deleteUser(const std::string& id) {
  std::lock_guard lock(mutex_);
  const std::optional<User> user = userById(id);
  if (!user) throw HttpError(404, "No such user.");
  if (user->role == "admin" && adminCount() == 1) throw HttpError(409, "The last administrator cannot be deleted.");
  // The user's sessions and records go with the row through the foreign keys.
  Statement(db_, "DELETE FROM users WHERE id = ?").bind(id).step();
}

void Tenant::revokeSessions(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Tells an unknown user, answered 404, from one who merely has no sessions.
  if (!userById(id)) throw HttpError(404, "No such user.");
  Statement(db_, "DELETE FROM sessions WHERE user_id = ?").bind(id).step();
}

// Records flagged as deleted are listed and counted too, with their flag. Updates leave seq
// unchanged, so a record keeps its place between pages.
Page<Record> Tenant::records(const std::string& owner, int64_t page, int64_t perPage) {
  std::lock_guard lock(mutex_);
  Page<Record> result;
  Statement count(db_, "SELECT count(*) FROM records WHERE owner = ?");
  count.bind(owner);
  count.step();
  result.totalItems = count.number(0);
  Statement s(db_, (std::string("SELECT ") + kRecordColumns +
                    " FROM records WHERE owner = ? ORDER BY seq LIMIT ? OFFSET ?")
                       .c_str());
  s.bind(owner).bind(perPage).bind((page - 1) * perPage);
  while (s.step()) result.items.push_back(recordFrom(s));
  return result;
}

// The owner is part of the condition, so another user's record looks the same as a missing one.
// The caller holds mutex_.
std::optional<Record> Tenant::recordById(const std::string& owner, const std::string& id) {
  Statement s(db_, (std::string("SELECT ") + kRecordColumns + " FROM records WHERE owner = ? AND id = ?").c_str());
  s.bind(owner).bind(id);
  if (!s.step()) return std::nullopt;
  return recordFrom(s);
}

// The locking form for outside callers; replaceSource and setDeleted use recordById because they
// hold the lock themselves.
std::optional<Record> Tenant::record(const std::string& owner, const std::string& id) {
  std::lock_guard lock(mutex_);
  return recordById(owner, id);
}

Record Tenant::createRecord(const std::string& owner, const std::string& itemId, const std::string& identity,
                            const std::string& source, bool deleted) {
  std::lock_guard lock(mutex_);
  Record record{randomHex(8), itemId, identity, source, deleted, randomHex(8)};
  try {
    Statement(db_,
              "INSERT INTO records (id, owner, item_id, identity, source, deleted, revision) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(record.id)
        .bind(owner)
        .bind(itemId)
        .bind(identity)
        .bind(source)
        .bind(int64_t{deleted})
        .bind(record.revision)
        .step();
  } catch (const HttpError&) {
    // A record flagged as deleted still occupies its owner and item, so it blocks a new one until
    // setDeleted clears the flag.
    throw HttpError(409, "A record for this item exists already.");
  }
  return record;
}

Record Tenant::replaceSource(const std::string& owner, const std::string& id, const std::string& ifMatch,
                             const std::string& source) {
  std::lock_guard lock(mutex_);
  std::optional<Record> record = recordById(owner, id);
  if (!record) throw HttpError(404, "No such record.");
  // The comparison and the update share one lock. If two clients both hold revision A, the first
  // write stores B and the second, still sending A, gets 412 instead of overwriting it. Since this
  // test precedes the deleted one, a stale client gets 412 even for a removed record.
  if (record->revision != ifMatch) throw HttpError(412, "The record changed on the server.");
  if (record->deleted) throw HttpError(409, "The record was removed.");
  record->source = source;
  record->revision = randomHex(8);
  // The id alone is enough here, because recordById has already matched the owner.
  Statement(db_, "UPDATE records SET source = ?, revision = ? WHERE id = ?")
      .bind(source)
      .bind(record->revision)
      .bind(id)
      .step();
  return *record;
}

// Only flips the flag and keeps the source, so passing false restores the record. The revision
// changes even when the flag already had that value, so the caller must continue with the returned
// one.
Record Tenant::setDeleted(const std::string& owner, const std::string& id, const std::string& ifMatch, bool deleted) {
  std::lock_guard lock(mutex_);
  std::optional<Record> record = recordById(owner, id);
  if (!record) throw HttpError(404, "No such record.");
  if (record->revision != ifMatch) throw HttpError(412, "The record changed on the server.");
  record->deleted = deleted;
  record->revision = randomHex(8);
  Statement(db_, "UPDATE records SET deleted = ?, revision = ? WHERE id = ?")
      .bind(int64_t{deleted})
      .bind(record->revision)
      .bind(id)
      .step();
  return *record;
}

}  // namespace storage_server
