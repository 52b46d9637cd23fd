// MergeHost: one merge round on a platform worker of its own. The request
// goes in as a message copy and the answer comes back as one through an inbox
// on the interface thread; whichever of the reply, the round limit and
// close() comes first settles the round's future, and the others find it
// settled. Stopping a round kills its worker (the libraries unwind at their
// next budget check) and closes the inbox, so its answer is dropped.
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <exception>
#include <system_error>

#include "editors/merge/review.h"
#include "interface/values.h"
#include "platform/joining.h"
#include "platform/port.h"
#include "value/runtime.h"

namespace editors {

namespace {

std::atomic<int> workers{0};

MergeRequest messageCopy(const MergeRequest& request) {
  MergeRequest copy = request;
  copy.plan = rt::message_copy(request.plan);
  copy.choices = rt::message_copy(request.choices);
  return copy;
}

// The answer as it crosses back: [answer, merged source or null], or
// ["failed", display text] when the round raised.
rt::Value replyOf(const MergeAnswer& answer) {
  return rt::Value::list({answer.answer, answer.source ? rt::Value::text(*answer.source) : rt::Value()});
}

std::optional<MergeAnswer> answerOf(const rt::Value& reply) {
  const rt::ValueList& fields = reply.items();
  if (fields.front().is_text()) return std::nullopt;
  MergeAnswer answer{fields.front(), std::nullopt};
  if (!fields.back().is_null()) answer.source = std::string(fields.back().text_view());
  return answer;
}

// Counts a round's thread from its start to the release of its values.
struct LiveWorker {
  LiveWorker() { ++workers; }
  ~LiveWorker() { --workers; }
  LiveWorker(const LiveWorker&) { ++workers; }
};

}  // namespace

struct MergeHost::Round {
  QPromise<MergeAnswer> promise;
  bool settled = false;
  std::function<void()> cancelTimer;
  std::shared_ptr<platform::Inbox> replies = platform::Inbox::make();
  std::shared_ptr<platform::Worker> worker;
};

RoundTimer qtRoundTimer(QObject* context) {
  return [context](int ms, std::function<void()> expire) -> std::function<void()> {
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, expire = std::move(expire)] {
      timer->deleteLater();
      expire();
    });
    timer->start(ms);
    QPointer<QTimer> guard(timer);
    return [guard] {
      if (guard) guard->deleteLater();
    };
  };
}

MergeHost::MergeHost(QObject* parent) : QObject(parent), startTimer(qtRoundTimer(this)) {}

// The round's worker is joined: nothing of the merge runs after its host.
MergeHost::~MergeHost() {
  std::shared_ptr<platform::Worker> worker = round_ ? round_->worker : nullptr;
  close();
  if (worker) platform::joinWorker(*worker);
}

int MergeHost::liveWorkers() { return workers.load(); }

QFuture<MergeAnswer> MergeHost::run(MergeRequest request) {
  close();
  auto round = std::make_shared<Round>();
  round_ = round;
  round->promise.start();
  QFuture<MergeAnswer> future = round->promise.future();
  std::weak_ptr<Round> weak = round;
  round->cancelTimer = startTimer(kMergeRoundLimitMs, [this, weak] {
    if (auto timed = weak.lock(); timed && timed == round_) close();
  });
  if (round->settled) return future;  // a timer that expired at once
  round->replies->listen([this, weak](platform::Message reply) {
    // A round that is no longer the host's was stopped: its inbox is closed
    // and nothing reaches here.
    auto live = weak.lock();
    if (!live || live->settled) return;
    std::optional<MergeAnswer> answer = answerOf(reply.value);
    const std::string failure = answer ? std::string() : std::string(reply.value.items().back().text_view());
    settle(live, std::move(answer), failure);
  });
  auto body = [replies = round->replies, request = messageCopy(request), live = LiveWorker()]() mutable {
    rt::Value reply;
    try {
      MergeAnswer answer = mergeDocument(request);
      reply = replyOf(answer);
    } catch (const rt::Cancelled&) {
      throw;
    } catch (const std::exception& error) {
      reply = rt::Value::list({rt::Value::text("failed"), rt::Value::text(failureText(error))});
    }
    request = MergeRequest{};  // the worker's values end with the worker
    replies->send(platform::Message{std::move(reply), nullptr});
  };
  try {
    // The worker's end and its unexpected failures are answered by the reply.
    auto ignored = std::make_shared<platform::Mailbox>();
    ignored->close();
    round->worker = platform::Worker::start(std::move(body), ignored, ignored);
  } catch (const std::system_error& error) {
    settle(round, std::nullopt, error.what());
  }
  return future;
}

void MergeHost::settle(const std::shared_ptr<Round>& round, std::optional<MergeAnswer> answer,
                       const std::string& failure) {
  if (round->settled) return;
  round->settled = true;
  // The host lets go of the round before the result is handed over: a
  // continuation of the future may run inside finish() and destroy the host.
  if (round == round_) close();
  if (answer) {
    round->promise.addResult(std::move(*answer));
  } else {
    round->promise.setException(std::make_exception_ptr(ui::UiError(failure)));
  }
  round->promise.finish();
}

void MergeHost::close() {
  std::shared_ptr<Round> round = std::move(round_);
  round_.reset();
  if (!round) return;
  round->replies->close();
  if (round->worker) round->worker->kill();
  if (round->cancelTimer) round->cancelTimer();
  if (!round->settled) {
    round->settled = true;
    round->promise.setException(std::make_exception_ptr(ui::UiError(kMergeStopped)));
    round->promise.finish();
  }
}

}  // namespace editors
