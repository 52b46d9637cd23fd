// The engine worker's loop, its engine steps and the files of file mode.
//
// The worker keeps one engine state, replaced only by a step that returned;
// a step that raised leaves the previous state referenced, but the engine
// changes its state in place, so such a state is never used again. Instead
// the worker rebuilds the engine from what it last knew to be saved: the
// image it last handed out or was given (memory session) or the files on
// disk (file mode), and fails only that statement. A storage failure, or a
// rebuild that fails too, breaks the worker for good: every later request
// then fails with the broken message and the host has to reopen.
#include "editors/database/engine_worker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "editors/database/database_model.h"
#include "editors/database/generated/records.h"
#include "platform/failure.h"
#include "sql/library/library.h"
#include "sql/parser/generated/trees.h"
#include "sql/parser/parser.h"
#include "sql/storage/generated/database.h"
#include "value/cancel.h"
#include "value/runtime.h"
#include "value/statement_cancel.h"

namespace editors {

namespace {

using rt::Value;

constexpr const char* kDatabaseName = "velmar-records";
constexpr const char* kBroken =
    "Database closed after storage/engine failure; reopen to recover. Last outcome may be unknown.";
constexpr const char* kEngineFailed = "Engine or storage failed; reopen to recover. Last outcome may be unknown. ";
constexpr const char* kStatementRaised =
    "The engine failed on this statement; the database was reopened from its last saved state. ";

// A failure of the file system, with its own text.
platform::Failure storageError(std::string text) {
  return platform::Failure(platform::Failure::Kind::Other, std::move(text));
}

[[noreturn]] void failFile(const std::string& what, const std::string& path) {
  throw storageError(what + " " + path + ": " + std::strerror(errno));
}

// A failure of a request, told to the host as its text.
platform::Failure requestFailure(std::string text) { return platform::Failure::state(std::move(text)); }

std::string failureText(const std::exception& e) {
  if (auto* program = dynamic_cast<const rt::ProgramError*>(&e)) return program->what();
  if (auto* argument = dynamic_cast<const rt::ArgumentError*>(&e)) return argument->message();
  return e.what();
}

Value clockNow() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return Value::integer(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

Value entropy() {
  std::string bytes(32, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw storageError(std::string("secure random source: ") + std::strerror(errno));
    filled += size_t(got);
  }
  return Value::bytes(std::move(bytes));
}

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }
  void open(const std::string& path, int flags) {
    close();
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0) failFile("cannot open", path);
    path_ = path;
  }
  bool isOpen() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void writeAll(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failFile("cannot write", path_);
      data.remove_prefix(size_t(n));
    }
  }
  void sync() {
    if (::fsync(fd_) != 0) failFile("cannot sync", path_);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

std::optional<std::string> readWhole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  if (fd < 0) failFile("cannot open", path);
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      failFile("cannot read", path);
    }
    if (n == 0) break;
    out.append(buffer, size_t(n));
  }
  ::close(fd);
  return out;
}

void syncDirectory(const std::string& path) {
  File dir;
  dir.open(path, O_RDONLY | O_DIRECTORY);
  dir.sync();
}

// The query report of a library report, or the statement's SQL error.
Value report(const Value& library) {
  const Value& error = rt::item_at(library, pg_library::report::kError);
  if (!error.is_null()) {
    throw requestFailure("SQL " + std::string(rt::item_at(error, pg_library::report_error::kSqlstate).text_view()) +
                         ": " + std::string(rt::item_at(error, pg_library::report_error::kMessage).text_view()));
  }
  rt::ValueList columns;
  for (const Value& column : rt::r_list(rt::item_at(library, pg_library::report::kColumns)).items()) {
    columns.push_back(
        Value::list({pg_library::report_column::name(column), pg_library::report_column::type_oid(column)}));
  }
  const Value& tag = rt::item_at(library, pg_library::report::kTag);
  const Value& count = rt::item_at(library, pg_library::report::kCount);
  return Value::list({Value::list(std::move(columns)), rt::item_at(library, pg_library::report::kRows),
                      tag.is_text() ? tag : Value::text(""), rt::item_at(library, pg_library::report::kStatus),
                      count.is_text() ? count : Value::text("null")});
}

// The byte where a text's code point at `position` (from 1) begins.
size_t byteOfCodePoint(std::string_view text, int64_t position) {
  int64_t seen = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if ((uint8_t(text[at]) & 0xC0) == 0x80) continue;
    if (++seen == position) return at;
  }
  return text.size();
}

// The statements of a script, each as its own text, when it holds more
// than one; none otherwise (one statement, or a script the parser refuses,
// goes to the engine whole, which reports it as it would any statement).
rt::ValueList scriptStatements(const Value& sql) {
  namespace tree = pg_library::tree;
  const Value parsed = pg_library::f_ps_parse_script(sql);
  if (!tree::script::error(parsed).is_null()) return {};
  const rt::ValueList& statements = rt::r_list(tree::script::statements(parsed)).items();
  if (statements.size() < 2) return {};
  const std::string_view text = sql.text_view();
  rt::ValueList out;
  for (const Value& statement : statements) {
    const size_t from = byteOfCodePoint(text, tree::statement::start(statement).as_native());
    const size_t to = byteOfCodePoint(text, tree::statement::end(statement).as_native());
    out.push_back(Value::text(std::string(text.substr(from, to - from))));
  }
  return out;
}

// While it lives, the thread's statements end at the host's cancel instead
// of the worker's own flag (a statement cancel is served only where no
// thread flag is set); the flag is put back after.
class CancelScope {
 public:
  explicit CancelScope(EngineCancel& cancel) : saved_(rt::current_cancellation_flag()) {
    rt::set_cancellation_flag(nullptr);
    rt::set_statement_cancellation(&cancel.flag, &cancel.reason);
  }
  ~CancelScope() {
    rt::set_statement_cancellation(nullptr, nullptr);
    rt::set_cancellation_flag(saved_);
  }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const std::atomic<bool>* saved_;
};

class EngineWorker {
 public:
  explicit EngineWorker(std::shared_ptr<EngineCancel> cancel) : cancel_(std::move(cancel)) {}

  Value handle(const std::string& operation, const Value& arguments) {
    if (broken_) throw requestFailure(kBroken);
    if (operation == "open" || operation == "close") {
      try {
        return operation == "open" ? open(arguments) : close();
      } catch (const rt::Cancelled&) {
        throw;
      } catch (const std::exception&) {
        broken_ = true;
        release();
        throw;
      }
    }
    if (operation == "query" || operation == "transaction") {
      CancelScope cancellable(*cancel_);
      if (operation == "query") return query(dbrec::single_argument::value(arguments));
      return transaction(dbrec::single_argument::value(arguments));
    }
    if (operation == "checkpoint") return takeImage();
    if (operation == "checkpoint-noting") {
      Value before = lastImage_;
      Value image = takeImage();
      const bool same = before.is_bytes() && before.bytes_view() == image.bytes_view();
      before = Value();
      // In base64 here, as the item holds it: the bytes stay with the worker
      // for its recovery, and the text is the message's alone, so it crosses
      // to the host uncopied.
      return Value::list({base64EncodeText(rt::r_bytes(image).bytes_view()), Value::boolean(same)});
    }
    if (operation == "restore") return restore(dbrec::single_argument::value(arguments));
    throw requestFailure("Unsupported database request");
  }

 private:
  // One engine call; the state is replaced only when the call returned.
  struct Step {
    Value payload, durable;
  };
  Step step(Value request) {
    Value result = pg_library::f_pg_library(request);
    engineState_ = rt::item_at(result, pg_library::library_result::kState);
    return {rt::item_at(result, pg_library::library_result::kPayload),
            rt::item_at(result, pg_library::library_result::kDurable)};
  }
  Step sqlStep(const char* operation, const Value& sql) {
    return step(Value::list({Value::text(operation), engineState_, sql, Value::list(), clockNow(), entropy()}));
  }
  Step openStep(const Value& image, const Value& journal) {
    return step(Value::list({Value::text("open"), Value(), Value::text(kDatabaseName), image, journal, clockNow(),
                             entropy(), zones_}));
  }

  // The zone document named by "open", read once and handed to every
  // engine start (the restores and rebuilds too). A build without the
  // document still opens; its engine then knows UTC and fixed offsets only.
  void readZones(const Value& arguments) {
    if (rt::r_list(arguments).items().size() < dbrec::open_arguments::kLongSize) return;
    const Value& path = dbrec::open_arguments::zonesPath(arguments);
    if (path.is_null()) return;
    std::optional<std::string> document = readWhole(std::string(rt::r_text(path).text_view()));
    if (document) zones_ = Value::bytes(std::move(*document));
  }

  Value open(const Value& arguments) {
    const Value& directory = dbrec::open_arguments::directory(arguments);
    const bool createNew = rt::truth(dbrec::open_arguments::createNew(arguments));
    readZones(arguments);
    Value image, journal;
    if (!directory.is_null()) {
      directory_ = std::string(rt::r_text(directory).text_view());
      std::error_code ec;
      std::filesystem::create_directories(*directory_, ec);
      if (ec) throw storageError("cannot create " + *directory_ + ": " + ec.message());
      lockFile_.open(path(kLockFile), O_WRONLY | O_APPEND | O_CREAT);
      if (::flock(lockFile_.fd(), LOCK_EX | LOCK_NB) != 0) failFile("cannot lock", lockFile_.path());
      std::optional<std::string> stored = readWhole(path(kImageFile));
      if (createNew && stored) throw requestFailure("Database exists; open it instead");
      if (!createNew && !stored) throw requestFailure("No saved database; create it first");
      if (stored) image = Value::bytes(std::move(*stored));
      journal = Value::bytes(readWhole(path(kJournalFile)).value_or(std::string()));
      journalFile_.open(path(kJournalFile), O_WRONLY | O_APPEND | O_CREAT);
    }
    Value answer = report(openStep(image, journal).payload);
    lastImage_ = image;
    writeImage();
    return answer;
  }

  Value query(const Value& sql) {
    if (rt::ValueList statements = scriptStatements(sql); !statements.empty()) return script(statements);
    Step done;
    try {
      done = sqlStep("query", rt::r_text(sql));
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      recover(e);
    }
    persistOrBreak(done.durable);
    Value answer = report(done.payload);
    answer.items().push_back(Value::boolean(!done.durable.is_null()));
    return answer;
  }

  // A statement whose engine call raised: the engine is rebuilt from the
  // last saved image (and journal), so only this statement fails.
  [[noreturn]] void recover(const std::exception& raised) {
    std::string text = failureText(raised);
    try {
      if (directory_) {
        std::optional<std::string> stored = readWhole(path(kImageFile));
        std::string journal = readWhole(path(kJournalFile)).value_or(std::string());
        openStep(stored ? Value::bytes(std::move(*stored)) : Value(), Value::bytes(std::move(journal)));
      } else {
        openStep(lastImage_, Value());
      }
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      breakWith(text + "; " + failureText(e));
    }
    throw requestFailure(kStatementRaised + text);
  }

  [[noreturn]] void breakWith(const std::string& text) {
    broken_ = true;
    release();
    throw requestFailure(kEngineFailed + text);
  }

  void persistOrBreak(const Value& record) {
    try {
      persist(record);
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      breakWith(failureText(e));
    }
  }

  void persist(const Value& record) {
    if (!directory_ || record.is_null()) return;
    if (rt::truth(pg_library::durable::full_image(record))) return writeImage();
    const Value& chunk = pg_library::durable::journal(record);
    if (!chunk.is_bytes()) return;
    journalFile_.writeAll(chunk.bytes_view());
    journalFile_.sync();
  }

  // File mode: a fresh image replaces the old one and the journal empties.
  // The new image is durable before it is renamed into place, and the
  // rename before the journal it replaces is cut.
  void writeImage() {
    if (!directory_) return;
    Value image = step(Value::list({Value::text("checkpoint"), engineState_})).payload;
    {
      File pending;
      pending.open(path(kPendingImageFile), O_WRONLY | O_CREAT | O_TRUNC);
      pending.writeAll(image.bytes_view());
      pending.sync();
    }
    if (::rename(path(kPendingImageFile).c_str(), path(kImageFile).c_str()) != 0) failFile("cannot rename", path(kPendingImageFile));
    syncDirectory(*directory_);
    if (::ftruncate(journalFile_.fd(), 0) != 0) failFile("cannot truncate", journalFile_.path());
    if (::lseek(journalFile_.fd(), 0, SEEK_SET) < 0) failFile("cannot seek", journalFile_.path());
    journalFile_.sync();
  }

  Value takeImage() {
    Value image = step(Value::list({Value::text("checkpoint"), engineState_})).payload;
    if (!directory_) lastImage_ = image;
    return image;
  }

  Value restore(const Value& image) {
    if (directory_) throw requestFailure("Restore requires a memory session");
    Value previous = engineState_;
    engineState_ = Value();
    try {
      Value answer = report(openStep(rt::r_bytes(image), Value()).payload);
      lastImage_ = image;
      return answer;
    } catch (...) {
      engineState_ = previous;
      throw;
    }
  }

  Value close() {
    Step done = step(Value::list({Value::text("close"), engineState_, clockNow()}));
    persist(done.durable);
    release();
    return Value();
  }

  Value execute(const char* operation, const Value& sql) {
    Step done;
    try {
      done = sqlStep(operation, sql);
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      breakWith(failureText(e));
    }
    persistOrBreak(done.durable);
    return report(done.payload);
  }

  // The statements' reports, run as one transaction; at the first failure
  // the transaction is rolled back and nothing of it is kept.
  rt::ValueList inTransaction(const rt::ValueList& statements) {
    rt::ValueList reports;
    try {
      execute("begin", Value::text(""));
      for (const Value& sql : statements) reports.push_back(execute("query", rt::r_text(sql)));
      Value commit = execute("commit", Value::text(""));
      if (dbrec::query_report::command(commit).text_view() != "COMMIT") throw requestFailure("Transaction did not commit");
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception&) {
      if (!broken_) execute("rollback", Value::text(""));
      throw;
    }
    return reports;
  }

  Value transaction(const Value& texts) { return Value::list(inTransaction(rt::r_list(texts).items())); }

  // A script of several statements runs as one transaction, as a client's
  // simple query does: the report of its last statement.
  Value script(const rt::ValueList& statements) {
    Value last = inTransaction(statements).back();
    last.items().push_back(Value::boolean(true));
    return last;
  }

  void release() {
    journalFile_.close();
    lockFile_.close();
  }

  std::string path(const char* name) const { return *directory_ + "/" + name; }

  std::shared_ptr<EngineCancel> cancel_;
  Value engineState_;
  Value lastImage_;  // memory session: the image last handed out or restored
  Value zones_;      // the zone document's bytes, or null
  std::optional<std::string> directory_;
  File lockFile_, journalFile_;
  bool broken_ = false;
};

}  // namespace

void serveEngine(const std::shared_ptr<platform::SendPort>& starter, std::shared_ptr<EngineCancel> cancel) {
  auto requests = std::make_shared<platform::Mailbox>();
  platform::Worker::adopt(requests);
  starter->send(platform::Message{Value(), requests});
  EngineWorker worker(std::move(cancel));
  while (std::optional<platform::Message> request = requests->receive()) {
    Value reply;
    try {
      std::string operation(rt::r_text(dbrec::engine_request::operation(request->value)).text_view());
      reply = Value::list({Value::boolean(true), worker.handle(operation, dbrec::engine_request::arguments(request->value))});
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      reply = Value::list({Value::boolean(false), Value::text(failureText(e))});
    }
    if (request->port) request->port->send(platform::Message{std::move(reply), nullptr});
  }
}

}  // namespace editors
