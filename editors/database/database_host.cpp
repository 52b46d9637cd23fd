// DatabaseHost's chain of calls and its reply limit.
//
// Each call waits on the completion of the call before it (`tail_`), so the
// worker sees one request at a time in call order. Whether the host is
// closed is tested twice: when a call is made and again when its turn
// comes, so a call queued behind one that closed the host fails at once
// instead of sending to a stopped worker and waiting out its own limit.
#include "editors/database/database_host.h"

#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>

#include "editors/database/engine_worker.h"
#include "platform/joining.h"
#include "editors/database/generated/records.h"
#include "value/stack_thread.h"
#include "value/runtime.h"
#include "value/statement_cancel.h"

namespace editors {

namespace {

using platform::Done;
using platform::Failure;
using platform::Promise;
using platform::Task;
using rt::Value;

constexpr const char* kClosed = "Database is closed";

std::optional<std::string> optionalText(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return std::string(v.text_view());
}

std::string defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/velmar-database";
}

bool wellFormedReply(const Value& reply) {
  if (!reply.is_list() || reply.items().size() != dbrec::engine_reply::kSize) return false;
  const Value& ok = dbrec::engine_reply::ok(reply);
  return ok.is_bool() && (ok.as_bool() || dbrec::engine_reply::payload(reply).is_text());
}

}  // namespace

QueryReport queryReportOf(const Value& record) {
  QueryReport report;
  for (const Value& column : rt::r_list(dbrec::query_report::columns(record)).items()) {
    report.columns.push_back({std::string(rt::r_text(dbrec::report_column::name(column)).text_view()),
                              std::string(rt::r_text(dbrec::report_column::typeOid(column)).text_view())});
  }
  for (const Value& row : rt::r_list(dbrec::query_report::rows(record)).items()) {
    std::vector<std::optional<std::string>> cells;
    for (const Value& cell : rt::r_list(row).items()) cells.push_back(optionalText(cell));
    report.rows.push_back(std::move(cells));
  }
  report.command = std::string(rt::r_text(dbrec::query_report::command(record)).text_view());
  report.transaction = std::string(rt::r_text(dbrec::query_report::transaction(record)).text_view());
  report.rowCount = std::string(rt::r_text(dbrec::query_report::rowCount(record)).text_view());
  if (rt::r_list(record).items().size() >= dbrec::query_report::kLongSize)
    report.changed = rt::truth(dbrec::query_report::changed(record));
  return report;
}

DatabaseHost::DatabaseHost(Settings settings) : settings_(std::move(settings)), timers_(std::make_unique<QObject>()) {}

// The worker's thread is joined here (a bounded wait): a statement it still
// runs ends at the killed flag's next probe, and nothing of the engine runs
// after its host.
DatabaseHost::~DatabaseHost() {
  stop();
  if (worker_) platform::joinWorker(*worker_);
}

Task<std::shared_ptr<DatabaseHost>> DatabaseHost::open(bool createNew, bool persistent, Settings settings) {
  std::shared_ptr<DatabaseHost> host(new DatabaseHost(std::move(settings)));
  Promise<Done> started;
  auto starter = platform::Inbox::make();
  starter->listen([host = std::weak_ptr<DatabaseHost>(host), started, starter](platform::Message first) mutable {
    if (auto live = host.lock()) live->port_ = first.port;
    starter->close();
    started.resolve({});
  });
  host->failures_ = platform::Inbox::make();
  host->failures_->listen([weak = std::weak_ptr<DatabaseHost>(host)](platform::Message failure) {
    auto live = weak.lock();
    if (!live) return;
    auto abandon = std::move(live->abandon_);
    live->stop();
    if (abandon) abandon(Failure(Failure::Kind::Other, std::string(failure.value.text_view())));
  });
  auto ended = std::make_shared<platform::Mailbox>();
  ended->close();
  host->cancel_ = std::make_shared<EngineCancel>();
  // The engine's stack lets a routine call itself about as deep as PostgreSQL's would.
  host->worker_ = platform::Worker::start([starter, cancel = host->cancel_] { serveEngine(starter, cancel); }, ended,
                                          host->failures_, rt::kEngineStackBytes);
  co_await started.future();
  Value directory = persistent ? Value::text(host->settings_.directory.value_or(defaultDirectory())) : Value();
  const std::optional<std::string>& zones = host->settings_.zonesPath;
  Value arguments =
      Value::list({directory, Value::boolean(createNew), zones ? Value::text(*zones) : Value()});
  Task<Value> opening = host->call("open", arguments);
  platform::Result<Value> opened = co_await platform::outcome(opening);
  if (!opened.ok()) {
    host->stop();
    throw opened.failure();
  }
  co_return host;
}

Task<Value> DatabaseHost::call(const std::string& operation, Value arguments) {
  if (closed_) return Task<Value>::failed(Failure::state(kClosed));
  Promise<Value> result;
  Promise<Done> turn;
  Task<Done> before = tail_;
  tail_ = turn.future();
  // The arguments are moved along to the message, so that what only the call
  // holds (an image of tens of megabytes) is handed over, not copied.
  before.then([weak = weak_from_this(), operation, arguments = std::move(arguments), result,
               turn](const platform::Result<Done>&) mutable {
    auto host = weak.lock();
    if (!host || host->closed_) {
      result.reject(Failure::state(kClosed));
      turn.resolve({});
      return;
    }
    host->send(operation, std::move(arguments), result, turn);
  });
  return result.future();
}

void DatabaseHost::send(const std::string& operation, Value arguments, Promise<Value> result,
                        Promise<Done> turn) {
  auto replies = platform::Inbox::make();
  auto settled = std::make_shared<bool>(false);
  QPointer<QTimer> timer = new QTimer(timers_.get());
  // Settles the call once: the reply, the limit or the worker's end.
  auto finish = [replies, settled, timer, result, turn](const platform::Result<Value>& outcome) mutable {
    if (*settled) return;
    *settled = true;
    replies->close();
    if (timer) timer->deleteLater();
    result.settle(outcome);
    turn.resolve({});
  };
  abandon_ = [finish](const Failure& failure) mutable { finish(platform::Result<Value>(failure)); };
  std::weak_ptr<DatabaseHost> weak = weak_from_this();
  replies->listen([weak, finish](platform::Message message) mutable {
    auto host = weak.lock();
    if (host) host->abandon_ = nullptr;
    if (!wellFormedReply(message.value)) {
      if (host) host->stop();
      return finish(Failure::state("Unexpected reply from the database engine"));
    }
    if (dbrec::engine_reply::ok(message.value).as_bool()) return finish(dbrec::engine_reply::payload(message.value));
    finish(Failure::state(std::string(dbrec::engine_reply::payload(message.value).text_view())));
  });
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timers_.get(), [weak, finish]() mutable {
    if (auto host = weak.lock()) {
      host->abandon_ = nullptr;
      host->stop();
    }
    finish(Failure(Failure::Kind::Connection, "The database did not answer in time"));
  });
  timer->start(settings_.replyLimitMs);
  // The worker is between requests: a cancel meant for the one before is
  // dropped here.
  cancel_->reason.store(0);
  cancel_->flag.store(false);
  Value request = Value::list({Value::text(operation), std::move(arguments)});
  if (!port_ || !port_->send(platform::Message{std::move(request), replies})) {
    abandon_ = nullptr;
    stop();
    finish(Failure::state(kClosed));
  }
}

Task<QueryReport> DatabaseHost::query(const std::string& sql) {
  Value arguments = Value::list({Value::text(sql)});
  Value record = co_await call("query", arguments);
  co_return queryReportOf(record);
}

Task<std::string> DatabaseHost::checkpoint() {
  Value image = co_await call("checkpoint", Value::list());
  co_return std::string(rt::r_bytes(image).bytes_view());
}

Task<DatabaseHost::Checkpoint> DatabaseHost::checkpointNoting() {
  Value answer = co_await call("checkpoint-noting", Value::list());
  const rt::ValueList& items = rt::r_list(answer).items();
  if (items.size() != 2) rt::fail("malformed checkpoint answer");
  co_return Checkpoint{rt::r_text(items[0]), rt::truth(items[1])};
}

Task<Done> DatabaseHost::restore(const std::string& image) { return restore(Value::bytes(image)); }

// Not a coroutine: nothing here keeps the image while the engine restores it.
Task<Done> DatabaseHost::restore(Value image) {
  return call("restore", Value::list({std::move(image)})).andThen<Done>([](const Value&) {
    return Task<Done>::resolved({});
  });
}

bool DatabaseHost::cancel() {
  if (closed_ || !abandon_) return false;
  cancel_->reason.store(int(rt::CancelReason::kUserRequest), std::memory_order_release);
  cancel_->flag.store(true);
  return true;
}

Task<Done> DatabaseHost::close() {
  if (closed_) co_return;
  std::shared_ptr<DatabaseHost> self = shared_from_this();
  cancel();
  platform::Result<Value> answer = co_await platform::outcome(call("close", Value::list()));
  stop();
  if (!answer.ok()) throw answer.failure();
  co_return;
}

// A running statement probes the cancel, not the worker's flag: both are
// raised.
void DatabaseHost::stop() {
  closed_ = true;
  if (cancel_) {
    cancel_->reason.store(int(rt::CancelReason::kUserRequest), std::memory_order_release);
    cancel_->flag.store(true);
  }
  if (worker_) worker_->kill();
  if (failures_) failures_->close();
  port_.reset();
}

}  // namespace editors
