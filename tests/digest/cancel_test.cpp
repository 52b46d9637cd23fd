/*
 * Runs SHA-256, SHA-512, MD5 and an HMAC over one long message through a helper that cancels the
 * call while it runs, and expects each call to unwind as cancelled instead of finishing.
 */
#include <gtest/gtest.h>

#include <string>

#include "digest/digest.h"
#include "digest/values.h"
#include "tests/support/cancel.h"
#include "value/runtime.h"

namespace {

using rt::Value;
using test_support::cancel_while_running;
using test_support::describe;
using test_support::Unwound;

TEST(Cancellation, LongDigestsUnwind) {
  // 4 << 20 is 4,194,304 bytes, or 65,536 blocks of 64, enough work for the cancellation to arrive
  // in mid-digest.
  const Value message = Value::bytes(std::string(4 << 20, 'v'));
  const Value key = Value::bytes("key");
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"sha256", [&] { pg_library::f_hs_sha256(message); }},
      {"sha512", [&] { pg_library::f_hs_sha512(message); }},
      {"md5", [&] { pg_library::f_hs_md5(message); }},
      {"hmac", [&] { pg_library::f_hs_hmac(Value::text("sha256"), key, message); }},
      {"octets", [&] { digest::sha256(message.bytes_view()); }},
  };
  for (const Case& c : cases) {
    Unwound u = cancel_while_running(c.call);
    EXPECT_EQ(u, Unwound::Cancelled) << c.name << ": " << describe(u);
  }
}

}  // namespace
