/*
 * Turns text into time values and results back into text, so that tests can state both sides of a
 * comparison as literals. The readers record a test failure when the text is refused but still
 * return the result's value, so the calling test carries on. Errors become one string of SQLSTATE
 * and message.
 */
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "sql/time/time.h"
#include "value/runtime.h"

namespace pg_library::time_test {

// Reads without a time zone; a precision of -1 leaves the microseconds unrounded.
inline int64_t ts(const std::string& text) {
  TimeResult<int64_t> r = f_ti_timestamp_in(text, -1, false, ResolvedZone{});
  EXPECT_TRUE(r.ok()) << text << ": " << (r.error ? r.error->message : "");
  return r.value;
}

inline int32_t date(const std::string& text) {
  TimeResult<int32_t> r = f_ti_date_in(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.error ? r.error->message : "");
  return r.value;
}

inline Interval iv(const std::string& text) {
  TimeResult<Interval> r = f_ti_interval_in(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.error ? r.error->message : "");
  return r.value;
}

// The year counts 1 BC as 0, so 44 BC is passed as -43.
inline int64_t midnight(int64_t year, int32_t month, int32_t day) {
  return f_ti_date_from_civil(year, month, day) * kUsPerDay;
}

template <class T>
std::string error_of(const TimeResult<T>& r) {
  return r.error ? r.error->sqlstate + " " + r.error->message : "no error";
}

// A file that cannot be opened yields an empty string.
inline std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An engine configuration whose "zones" entry holds the given document.
inline rt::Value config_of(std::string bytes) {
  return rt::Value::list({rt::Value::list({rt::Value::text("auth"), rt::Value::text("trust")}),
                          rt::Value::list({rt::Value::text("zones"), rt::Value::bytes(std::move(bytes))})});
}

}  // namespace pg_library::time_test
