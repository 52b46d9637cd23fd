// Joining workers' threads: joinWorker returns once the killed worker's
// thread has ended, however long it takes to unwind; a worker that ignores
// its flag past the limit is left running, and joinAllWorkers joins it once
// it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/joining.h"
#include "value/cancel.h"

namespace {

TEST(Worker, JoinWaitsForTheThreadToEnd) {
  auto ignored = std::make_shared<platform::Mailbox>();
  ignored->close();
  std::atomic<bool> unwound{false}, release{false}, stubbornEnded{false};
  auto prompt = platform::Worker::start(
      [&] {
        struct Unwinding {
          std::atomic<bool>& unwound;
          ~Unwinding() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            unwound = true;
          }
        } unwinding{unwound};
        for (;;) {
          rt::cancellation_point();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      ignored, ignored);
  EXPECT_TRUE(platform::joinWorker(*prompt));
  EXPECT_TRUE(unwound);
  EXPECT_TRUE(platform::joinWorker(*prompt)) << "joined already";

  auto stubborn = platform::Worker::start(
      [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stubbornEnded = true;
      },
      ignored, ignored);
  EXPECT_FALSE(platform::joinWorker(*stubborn, 50));
  EXPECT_FALSE(platform::joinAllWorkers(50));
  release = true;
  EXPECT_TRUE(platform::joinAllWorkers());
  EXPECT_TRUE(stubbornEnded);
}

}  // namespace
