// Helpers of the regex tests: a bare statement context, calls through the
// SQL entries, and PostgreSQL's text rendering of their results.
#pragma once

#include <string>
#include <vector>

#include "sql/regex/regex.h"
#include "value/value.h"

namespace regex_test {

// An argument: a text, an integer or null.
struct Arg {
  enum Kind { kText, kInt, kNull } kind;
  std::string text;
  int64_t number = 0;
};
inline Arg T(std::string s) { return Arg{Arg::kText, std::move(s)}; }
inline Arg I(int64_t n) { return Arg{Arg::kInt, {}, n}; }
inline Arg N() { return Arg{Arg::kNull, {}}; }

rt::Value make_context();
rt::Value values(const std::vector<Arg>& args);
// "v:" and the value as PostgreSQL prints it, "n" for null, or "e:" with
// the SQLSTATE and message of the recorded error.
std::string outcome(const rt::Value& ctx, const rt::Value& result);
// One call of a kind of the differential table: "fn", "rows", "op",
// "similar", "substring".
std::string call(const std::string& kind, const std::string& name, const std::vector<Arg>& args,
                 pg_library::RegexCache& cache);

// A field of the differential tables with its escapes (\\, \t, \n) resolved.
inline std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

}  // namespace regex_test
