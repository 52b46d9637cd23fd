// Helpers shared by the files of the JSON stage: conversion results, error
// pairs and the native reading of small integer arguments. For sql/json alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sql/types/types.h"
#include "value/list_moving.h"
#include "value/runtime.h"

namespace pg_library::json_detail {

inline rt::Value ok(rt::Value v) { return rt::Value::list({rt::Value::boolean(true), std::move(v)}); }

inline rt::Value error(std::string_view sqlstate, std::string_view message) {
  return rt::Value::list({rt::Value::text(sqlstate), rt::Value::text(message)});
}
inline rt::Value error(std::string_view sqlstate, std::string_view message, std::string_view detail) {
  return rt::Value::list({rt::Value::text(sqlstate), rt::Value::text(message), rt::Value::text(detail)});
}
inline rt::Value fail_with(rt::Value pair) { return rt::Value::list({rt::Value::boolean(false), std::move(pair)}); }
inline rt::Value fail(std::string_view sqlstate, std::string_view message) {
  return fail_with(error(sqlstate, message));
}
inline rt::Value fail(std::string_view sqlstate, std::string_view message, std::string_view detail) {
  return fail_with(error(sqlstate, message, detail));
}

// The kind tag of a jsonb_value of kind 'o', 'a', 's' or 'n': an immortal text.
const rt::Value& jb_tag(char kind);
// A jsonb_value under such a tag around a payload it takes over: an
// object's member list already in key order without repeats, an array's
// elements, a text or an sql_numeric.
inline rt::Value jb_node(const rt::Value& tag, rt::Value&& payload) {
  rt::Value items[2] = {tag, std::move(payload)};
  return rt::list_moving(items, 2);
}

inline bool succeeded(const rt::Value& result) { return rt::truth(rec::conversion::ok(result)); }
inline const rt::Value& payload(const rt::Value& result) { return rec::conversion::value(result); }

// The value of a hexadecimal digit, or -1.
inline int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The item at an index of a list, a negative index counting from the end;
// null outside the list.
inline rt::Value element_at(const rt::ValueList& items, const rt::Value& index) {
  int64_t n = static_cast<int64_t>(items.size());
  int64_t i = INT64_MIN;
  if (!index.is_int() || !rt::to_int64(index, i)) return rt::Value();
  if (i < 0) i += n;
  if (i < 0 || i >= n) return rt::Value();
  return items[static_cast<size_t>(i)];
}

inline rt::Value depth_exceeded() { return fail("54001", "stack depth limit exceeded"); }

// A native integer argument; values outside int64 read as the given default.
inline int64_t small(const rt::Value& v, int64_t otherwise = -1) {
  int64_t n = otherwise;
  if (!v.is_int()) rt::r_int(v);
  if (!rt::to_int64(v, n)) return otherwise;
  return n;
}

}  // namespace pg_library::json_detail
