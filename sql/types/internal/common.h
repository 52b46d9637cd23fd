// Helpers shared by the type families: conversion results, OIDs read as
// native integers, byte-level trimming of the six white-space characters and
// the text budget. For sql/types alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/types/generated/builders.h"
#include "sql/types/generated/records.h"
#include "sql/types/limits.h"
#include "value/bigint.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace pg_library::detail {

// The finite range of dates (4714-11-24 BC up to 5874898-01-01) and of
// timestamps (from the same first day up to 294277-01-01), in days from
// 2000-01-01; the extreme values stand for the infinities.
inline constexpr int64_t kFirstDay = -2451545, kDateEndDay = 2145031949, kTimestampEndDay = 106751983;

inline rt::Value ok(rt::Value v) { return rec::conversion::make(rt::Value::boolean(true), std::move(v)); }

inline rt::Value fail(std::string_view sqlstate, std::string message) {
  return rec::conversion::make(rt::Value::boolean(false),
                               rec::sql_error::make(rt::Value::text(sqlstate), rt::Value::text(std::move(message))));
}

inline rt::Value fail(std::string_view sqlstate, std::string message, std::string detail) {
  return rec::conversion::make(rt::Value::boolean(false),
                               rec::sql_error::make(rt::Value::text(sqlstate), rt::Value::text(std::move(message)),
                                                    rt::Value::text(std::move(detail))));
}

inline bool succeeded(const rt::Value& result) { return rt::truth(rec::conversion::ok(result)); }
inline const rt::Value& payload(const rt::Value& result) { return rec::conversion::value(result); }

// A type OID or another small integer argument; values outside int64 read
// as -1, which no routine matches.
inline int64_t small(const rt::Value& v) {
  if (__builtin_expect(v.is_native(), 1)) return v.as_native();
  int64_t n = -1;
  if (v.is_int() && !rt::to_int64(v, n)) return -1;
  if (!v.is_int()) rt::r_int(v);
  return n;
}

inline bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view trim(std::string_view t) noexcept {
  size_t from = 0, to = t.size();
  while (from < to && is_space(t[from])) ++from;
  while (to > from && is_space(t[to - 1])) --to;
  return t.substr(from, to - from);
}

inline std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// Bytes a quoting loop copies between two probes of the statement's cancel.
inline constexpr size_t kProbeBytes = size_t{1} << 16;

inline rt::Budget text_budget() { return rt::Budget(limits::kTextSteps, "text too long for the type layer"); }

inline std::string_view text_of(const rt::Value& v) { return rt::r_text(v).text_view(); }

// One walk into the members of records and arrays (text output, send and
// comparison): the depth it has reached, at most limits::kValueNesting, and
// its first fault as an sql_error. Once a fault is noted the walk only
// unwinds; what it returns then is never shown.
struct Walk {
  int64_t depth = 0;
  rt::Value fault;

  bool failed() const { return !fault.is_null(); }
  void note(std::string_view sqlstate, std::string message) {
    if (!failed()) fault = rec::sql_error::make(rt::Value::text(sqlstate), rt::Value::text(std::move(message)));
  }
  // One level down; false, with the fault noted, past the bound.
  bool enter() {
    rt::cancellation_point();
    if (depth >= limits::kValueNesting) {
      note("54001", "stack depth limit exceeded");
      return false;
    }
    ++depth;
    return true;
  }
  void leave() { --depth; }
};

// The dispatchers within a walk: records and arrays go one level down,
// every other type to the plain routine.
rt::Value out_walk(const rt::Value& type, const rt::Value& value, const rt::Value& zone, Walk& walk);
rt::Value send_walk(const rt::Value& type, const rt::Value& value, Walk& walk);
int compare_walk(const rt::Value& type, const rt::Value& a, const rt::Value& b, Walk& walk);
rt::Value record_out_walk(const rt::Value& record, const rt::Value& zone, Walk& walk);
rt::Value record_send_walk(const rt::Value& record, Walk& walk);
int record_cmp_walk(const rt::Value& a, const rt::Value& b, Walk& walk);
rt::Value array_out_walk(const rt::Value& type, const rt::Value& array, const rt::Value& zone, Walk& walk);
rt::Value array_send_walk(const rt::Value& type, const rt::Value& array, Walk& walk);
int array_cmp_walk(const rt::Value& element_type, const rt::Value& a, const rt::Value& b, Walk& walk);

// The orders of the families this folder builds, as the dispatchers read them.
int range_order(const rt::Value& type, const rt::Value& a, const rt::Value& b);
int multirange_order(const rt::Value& type, const rt::Value& a, const rt::Value& b);

// Appends the low `width` bytes of the two's complement of v, big-endian:
// the send forms wrap an integer that does not fit its field.
inline void put_be(std::string& out, const rt::Value& v, int width) {
  int64_t n = 0;
  uint64_t u = 0;
  if (rt::to_int64(v, n)) {
    u = static_cast<uint64_t>(n);
  } else {
    rt::Value p = rt::r_shift_left(rt::Value::native(1), rt::Value::native(64));
    rt::Value w = rt::r_mod(rt::integer_abs(v), p);
    rt::to_uint64(w, u);
    if (rt::is_negative(v)) u = 0 - u;
  }
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

}  // namespace pg_library::detail
