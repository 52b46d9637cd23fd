// The storage failures as they reach a caller after crossing a step: every
// step is a platform::Task coroutine, so what arrives is a plain
// platform::Failure, and it must keep what the sync run and the
// message lines tell apart (kind, HTTP status, display text).
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "storage/storage.h"
#include "tests/storage/server_support.h"
#include "value/value.h"

namespace {

using platform::Failure;

// Throws `raise` after a real wait, so that the failure leaves a suspended
// coroutine and crosses the event loop.
platform::Task<platform::Done> failingStep(std::function<void()> raise) {
  platform::Promise<platform::Done> later;
  QTimer::singleShot(0, qApp, [later]() mutable { later.resolve({}); });
  co_await later.future();
  raise();
}

TEST(FailureKinds, NamedFailuresKeepTheirKindAcrossAStep) {
  const struct {
    const char* name;
    std::function<void()> raise;
    Failure::Kind kind;
    int status;
    const char* display;
  } cases[] = {
      {"server refusal", [] { throw storage::KelvantoError(409, "Conflict: your edits are retained."); },
       Failure::Kind::Server, 409, "Conflict: your edits are retained."},
      {"transport", [] { throw storage::TransportError("Connection refused"); }, Failure::Kind::Connection, 0,
       "Connection refused"},
      {"time limit", [] { throw storage::TimeLimitError("The server did not answer within 15 s."); },
       Failure::Kind::Connection, 0, "The server did not answer within 15 s."},
      {"local conflict", [] { throw ui::UiError(storage::kWriteConflict); }, Failure::Kind::State, 0,
       "Bad state: CONFLICT: Your edits are preserved"},
      {"interface argument", [] { throw ui::UiError("Enter a database slug", ui::UiError::Kind::Argument); },
       Failure::Kind::Argument, 0, "Invalid argument(s): Enter a database slug"},
      {"library argument", [] { throw rt::ArgumentError("bad value"); }, Failure::Kind::Argument, 0,
       "Invalid argument(s): bad value"},
      {"anything else", [] { throw std::runtime_error("disk full"); }, Failure::Kind::Other, 0, "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Failure failure = storage_test::failureOf<Failure>(failingStep(c.raise));
    EXPECT_EQ(failure.kind(), c.kind);
    EXPECT_EQ(failure.status(), c.status);
    EXPECT_EQ(failure.displayText(), c.display);
    EXPECT_EQ(storage::failureText(std::make_exception_ptr(failure)), c.display);
  }
}

}  // namespace
