// MergeHost: one merge round in a worker thread of its own. The request goes
// in as a message copy and the answer comes back as one, posted to the
// interface thread; whichever of the reply, the round limit and close()
// comes first settles the round's future, and the others find it settled.
// Stopping a round sets its cancellation flag and detaches nothing it still
// needs: the thread holds the round's shared flag and ends at its next
// budget check, its answer dropped.
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <exception>
#include <system_error>
#include <thread>

#include "editors/merge/merge.h"
#include "interface/values.h"
#include "value/cancel.h"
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

}  // namespace

struct MergeHost::Round {
  QPromise<MergeAnswer> promise;
  bool settled = false;
  std::function<void()> cancelTimer;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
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

MergeHost::~MergeHost() { close(); }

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
  try {
    ++workers;
    std::thread([this, weak, stop = round->stop, request = messageCopy(request)]() mutable {
      rt::set_cancellation_flag(stop.get());
      std::optional<MergeAnswer> answer;
      std::string failure;
      try {
        answer = mergeDocument(request);
        answer->answer = rt::message_copy(answer->answer);
      } catch (const std::exception& error) {
        failure = failureText(error);
      }
      request = MergeRequest{};  // the worker's values end with the worker
      if (!stop->load()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, weak, answer = std::move(answer), failure = std::move(failure)]() mutable {
              // A round that is no longer the host's was stopped: the host
              // may be gone, and its answer is dropped.
              if (auto live = weak.lock(); live && !live->settled) settle(live, std::move(answer), failure);
            },
            Qt::QueuedConnection);
      }
      rt::set_cancellation_flag(nullptr);
      --workers;
    }).detach();
  } catch (const std::system_error& error) {
    --workers;
    settle(round, std::nullopt, error.what());
  }
  return future;
}

void MergeHost::settle(const std::shared_ptr<Round>& round, std::optional<MergeAnswer> answer,
                       const std::string& failure) {
  if (round->settled) return;
  round->settled = true;
  if (answer) {
    round->promise.addResult(std::move(*answer));
  } else {
    round->promise.setException(std::make_exception_ptr(ui::UiError(failure)));
  }
  round->promise.finish();
  close();
}

void MergeHost::close() {
  std::shared_ptr<Round> round = std::move(round_);
  round_.reset();
  if (!round) return;
  round->stop->store(true);
  if (round->cancelTimer) round->cancelTimer();
  if (!round->settled) {
    round->settled = true;
    round->promise.setException(std::make_exception_ptr(ui::UiError(kMergeStopped)));
    round->promise.finish();
  }
}

}  // namespace editors
