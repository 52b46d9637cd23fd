// The errors of this folder in one place, so that the way a failure is
// handed to the statement context can change without touching the readers.
#pragma once

#include <string>
#include <string_view>

#include "sql/time/time.h"

namespace pg_library::time_errors {

// Builds the failure and success results that the readers return. Each named helper fixes one
// five-character SQLSTATE and its message wording, and passes both through make, so a change to
// how an error is formed belongs here. A caller then wraps the error with fail, or a finished
// value with done, to get a TimeResult.
inline TimeError make(std::string_view sqlstate, std::string message) {
  return TimeError{std::string(sqlstate), std::move(message)};
}
// Quotes inside the text are not doubled or escaped, so the result is for messages only.
inline std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

inline TimeError syntax(std::string_view type, std::string_view text) {
  return make("22007", "invalid input syntax for type " + std::string(type) + ": " + quoted(text));
}
inline TimeError field_range(std::string_view text) {
  return make("22008", "date/time field value out of range: " + quoted(text));
}
inline TimeError date_range(std::string_view text) { return make("22008", "date out of range: " + quoted(text)); }
inline TimeError timestamp_range(std::string_view text) {
  return make("22008", "timestamp out of range: " + quoted(text));
}
// For results computed from values, where there is no input text to quote.
inline TimeError timestamp_range() { return make("22008", "timestamp out of range"); }
inline TimeError offset_range(std::string_view text) {
  return make("22009", "time zone displacement out of range: " + quoted(text));
}
inline TimeError interval_field_range(std::string_view text) {
  return make("22015", "interval field value out of range: " + quoted(text));
}
inline TimeError interval_range() { return make("22008", "interval out of range"); }
inline TimeError zone_unknown(std::string_view name) {
  return make("22023", "time zone " + quoted(name) + " not recognized");
}

inline TimeError unit_unknown(std::string_view field, std::string_view type) {
  return make("22023", "unit " + quoted(field) + " not recognized for type " + std::string(type));
}

// T appears only in the return type, so callers must name it, as in fail<Interval>(...). The value
// stays default-constructed.
template <class T>
TimeResult<T> fail(TimeError e) {
  TimeResult<T> r;
  r.error = std::move(e);
  return r;
}
// Leaves error as TimeResult default-constructs it.
template <class T>
TimeResult<T> done(T v) {
  TimeResult<T> r;
  r.value = v;
  return r;
}

}  // namespace pg_library::time_errors
