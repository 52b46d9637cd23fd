// DatabaseHost: the interface thread's handle on one engine worker. It
// starts the worker, sends it one request at a time in the order the calls
// were made (a chain of calls, each starting when the one before it has
// completed), waits a bounded time for each answer and turns the replies
// into results or failures. A worker that does not answer in time, or
// answers in an unexpected shape, closes the host and is stopped, so a hung
// engine never blocks the interface; every later call, and every call that
// was still queued, then fails at once with "Database is closed".
//
// Everything here runs on the interface thread; results arrive on its
// event loop.
#pragma once

#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/port.h"
#include "platform/task.h"
#include "value/value.h"

namespace editors {

// How long the host waits for one answer of its worker.
inline constexpr int kDatabaseReplyLimitMs = 30000;

// A result column: its name and type OID (decimal text).
struct ReportColumn {
  std::string name;
  std::string typeOid;
  bool operator==(const ReportColumn&) const = default;
};

// What one statement gives the studio (the worker's query report).
struct QueryReport {
  std::vector<ReportColumn> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::string command;      // tag of the last statement; empty after "open"
  std::string transaction;  // "I", "T" or "E"
  std::string rowCount;     // decimal text, or "null" when none is reported
  // Whether the statement may have changed what the image holds; only a
  // "query" answer says it did not.
  bool changed = true;
};

struct EngineCancel;

// The query report of the worker's record form.
QueryReport queryReportOf(const rt::Value& record);

class DatabaseHost : public std::enable_shared_from_this<DatabaseHost> {
 public:
  struct Settings {
    // File mode's directory; by default "velmar-database" in the per-user
    // application support directory.
    std::optional<std::string> directory;
    // The zone document the engine reads named time zones from (the
    // program ships it as the asset "zones.cbor").
    std::optional<std::string> zonesPath;
    int replyLimitMs = kDatabaseReplyLimitMs;
  };

  static platform::Task<std::shared_ptr<DatabaseHost>> open(bool createNew, bool persistent, Settings settings);
  static platform::Task<std::shared_ptr<DatabaseHost>> open(bool createNew, bool persistent) {
    return open(createNew, persistent, Settings{});
  }
  ~DatabaseHost();
  DatabaseHost(const DatabaseHost&) = delete;
  DatabaseHost& operator=(const DatabaseHost&) = delete;

  platform::Task<QueryReport> query(const std::string& sql);
  // The engine image, byte for byte as the engine produced it.
  platform::Task<std::string> checkpoint();
  // The same in base64 (a text value made on the engine's thread, not a
  // copy of it), and whether it is byte for byte the image this host last
  // handed out or restored.
  struct Checkpoint {
    rt::Value imageText;
    bool unchanged = false;
  };
  platform::Task<Checkpoint> checkpointNoting();
  platform::Task<platform::Done> restore(const std::string& image);
  // The same from a byte string value the caller lets go of: the engine's
  // thread takes that very value, so the image is not copied on the way.
  platform::Task<platform::Done> restore(rt::Value image);
  // Sends "close" unless closed already; the host is closed afterwards
  // whatever the answer. A statement still running is cancelled first, so
  // closing does not wait for it.
  platform::Task<platform::Done> close();
  bool closed() const noexcept { return closed_; }
  // Ends the statement of the call in flight, when it runs one: the call
  // fails with SQL 57014 "canceling statement due to user request" and the
  // engine stays open. Returns at once; false when no call is in flight.
  bool cancel();

 private:
  explicit DatabaseHost(Settings settings);
  platform::Task<rt::Value> call(const std::string& operation, rt::Value arguments);
  void send(const std::string& operation, rt::Value arguments, platform::Promise<rt::Value> result,
            platform::Promise<platform::Done> turn);
  void stop();

  Settings settings_;
  std::unique_ptr<QObject> timers_;  // parent of the reply timers
  std::shared_ptr<platform::Worker> worker_;
  std::shared_ptr<EngineCancel> cancel_;
  std::shared_ptr<platform::SendPort> port_;
  std::shared_ptr<platform::Inbox> failures_;  // a failure that ended the worker's thread
  std::function<void(const platform::Failure&)> abandon_;  // fails the call in flight
  platform::Task<platform::Done> tail_ = platform::Task<platform::Done>::resolved({});
  bool closed_ = false;
};

}  // namespace editors
