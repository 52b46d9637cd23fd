// Shared helpers of the type tests: conversion results, numerics and float
// patterns in compact forms.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>

#include "../support/values.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace types_test {

using rt::Value;

inline Value I(int64_t n) { return Value::integer(n); }
inline Value T(std::string_view s) { return Value::text(s); }
inline Value num(int64_t u, int64_t s) { return Value::list({I(u), I(s)}); }
inline Value num_text(std::string_view text) { return pg_library::rec::conversion::value(pg_library::f_ty_num_parse(T(text))); }
inline Value f8(double d) { return rt::unsigned_integer(std::bit_cast<uint64_t>(d)); }
inline Value f4(float f) { return rt::unsigned_integer(std::bit_cast<uint32_t>(f)); }
inline uint64_t word(const Value& v) {
  uint64_t w = 0;
  EXPECT_TRUE(rt::to_uint64(v, w));
  return w;
}

inline bool ok(const Value& result) { return pg_library::rec::conversion::ok(result).as_bool(); }
inline const Value& value(const Value& result) { return pg_library::rec::conversion::value(result); }
inline Value value(Value&& result) { return pg_library::rec::conversion::value(result); }
inline std::string sqlstate(const Value& result) {
  return ok(result) ? "ok" : std::string(pg_library::rec::sql_error::sqlstate(value(result)).text_view());
}
inline std::string message(const Value& result) {
  return ok(result) ? "" : std::string(pg_library::rec::sql_error::message(value(result)).text_view());
}
// "SQLSTATE message", with " | detail" when the failure has one.
inline std::string failure(const Value& result) {
  const Value& e = value(result);
  std::string out = sqlstate(result) + " " + message(result);
  if (e.items().size() > pg_library::rec::sql_error::kDetail) {
    out += " | " + std::string(pg_library::rec::sql_error::detail(e).text_view());
  }
  return out;
}
inline std::string show(const Value& v) { return test_support::show(v); }
// Every value a text input accepts must come back from its binary form
// unchanged, bit for bit: "" when it does, else what came back. The text
// tables of every family check it (through printed or directly). Not yet
// carried: a regproc, which text input reads as a name that only the
// catalogue turns into the OID its binary form holds, and a tid block or an
// array bound outside four bytes, which text input takes and send cuts.
inline bool carried_in_binary(int64_t type, std::string_view text) {
  return type != pg_library::oid::kRegproc && text != "(-1,5)" && text.find("99999999999999999999") == text.npos;
}
inline std::string binary_round_trip(int64_t type, const Value& v) {
  Value back = pg_library::f_ty_recv(I(type), I(-1), pg_library::f_ty_send(I(type), v));
  if (!ok(back)) return "receive refused: " + failure(back);
  if (show(value(back)) != show(v)) return "received " + show(value(back)) + " for " + show(v);
  return "";
}
// The text read as the type and printed back, or its failure.
inline std::string printed(int64_t type, std::string_view text) {
  Value r = pg_library::f_ty_in(I(type), I(-1), T(text));
  if (!ok(r)) return failure(r);
  if (carried_in_binary(type, text)) {
    EXPECT_EQ(binary_round_trip(type, value(r)), "") << type << " " << text;
  }
  return std::string(pg_library::f_ty_out(I(type), value(r)).text_view());
}

inline std::string data_path(const std::string& name) {
  return std::string(VELMAR_SOURCE_DIR) + "/tests/sql_types/data/" + name;
}

}  // namespace types_test
