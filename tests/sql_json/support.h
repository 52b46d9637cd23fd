// Helpers of the JSON tests: reading jsonb and json texts and printing results.
#pragma once

#include <stdexcept>
#include <string>

#include "sql/json/json.h"
#include "sql/types/types.h"
#include "value/runtime.h"

namespace json_test {

inline bool ok(const rt::Value& result) { return rt::truth(pg_library::rec::conversion::ok(result)); }
inline const rt::Value& payload(const rt::Value& result) { return pg_library::rec::conversion::value(result); }

// The error of a failed conversion as "SQLSTATE message | detail".
inline std::string error_text(const rt::Value& result) {
  if (ok(result)) return "ok";
  const rt::Value& e = payload(result);
  std::string out = std::string(pg_library::rec::sql_error::sqlstate(e).text_view()) + " " +
                    std::string(pg_library::rec::sql_error::message(e).text_view());
  if (e.items().size() > pg_library::rec::sql_error::kDetail && pg_library::rec::sql_error::detail(e).is_text()) {
    out += " | " + std::string(pg_library::rec::sql_error::detail(e).text_view());
  }
  return out;
}

// A jsonb value read from text; the test fails loudly on bad input.
inline rt::Value jb(const std::string& text) {
  rt::Value r = pg_library::f_ty_jb_in(rt::Value::text(text));
  if (!ok(r)) throw std::runtime_error("bad jsonb in test: " + text + ": " + error_text(r));
  return payload(r);
}

inline std::string print(const rt::Value& jsonb) {
  return std::string(pg_library::f_ty_jb_text(jsonb).text_view());
}

inline std::string error_text_or_print(const rt::Value& result) {
  return ok(result) ? print(payload(result)) : error_text(result);
}

inline rt::Value texts(std::initializer_list<const char*> items) {
  rt::Value list = rt::Value::list();
  for (const char* s : items) list.items().emplace_back(s == nullptr ? rt::Value() : rt::Value::text(s));
  return list;
}

}  // namespace json_test
