// The one failure the Qt side passes around: the sentence the user sees and
// a kind. It is what an asynchronous result carries when it did not succeed
// and what the worker side throws for its own refusals; the failures the
// interface runtime names (ui::UiError) are Failures of their own kind, and
// the pure libraries' failures become one at the edge (Failure::of).
//
// Its display text is what a message line shows: a state failure reads
// "Bad state: " and its message, an argument failure "Invalid argument(s): "
// and its message, a positioned failure its message, " at offset " and the
// offset, anything else its own text.
#pragma once

#include <exception>
#include <string>

namespace platform {

class Failure : public std::exception {
 public:
  enum class Kind { State, Argument, Program, Other };

  Failure(Kind kind, std::string message, std::string offset = {})
      : kind_(kind), message_(std::move(message)), offset_(std::move(offset)) {}

  static Failure state(std::string message) { return Failure(Kind::State, std::move(message)); }
  // The failure of a caught exception: the runtime's failures keep their
  // kind, a Failure (a ui::UiError too) stays as it is, anything else is
  // Other with its text.
  static Failure of(const std::exception& e);
  // The Failure of the exception being handled.
  static Failure current();

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  std::string displayText() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
  std::string offset_;  // decimal digits, for Kind::Program
};

}  // namespace platform
