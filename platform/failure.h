// The one failure the Qt side passes around: the sentence the user sees and
// a kind. It is what an asynchronous result carries when it did not succeed
// and what the worker side throws for its own refusals. The failures the
// interface runtime and the storage client name (ui::UiError, the server's
// storage::KelvantoError, the transport's storage::TransportError) are
// Failures of their own kind, so they keep what their callers tell apart (a
// server failure its HTTP status) when an asynchronous result carries them
// on as a plain Failure; the pure libraries' failures become one at the edge
// (Failure::of).
//
// Its display text is what a message line shows: a state failure reads
// "Bad state: " and its message, an argument failure "Invalid argument(s): "
// and its message, a positioned failure its message, " at offset " and the
// offset, anything else (a server's or a connection's failure too) its own
// text.
#pragma once

#include <exception>
#include <string>

namespace platform {

// The text of something raised that is not a std::exception.
inline constexpr const char* kUnknownFailure = "Unknown failure";

class Failure : public std::exception {
 public:
  // Server: a server answered with a failure status (status()). Connection:
  // no answer came (the exchange failed or ran out of time).
  enum class Kind { State, Argument, Program, Server, Connection, Other };

  Failure(Kind kind, std::string message, std::string offset = {})
      : kind_(kind), message_(std::move(message)), offset_(std::move(offset)) {}

  static Failure state(std::string message) { return Failure(Kind::State, std::move(message)); }
  static Failure server(int status, std::string message) {
    Failure failure(Kind::Server, std::move(message));
    failure.status_ = status;
    return failure;
  }
  // The failure of a caught exception: the runtime's failures keep their
  // kind, a Failure (a ui::UiError too) stays as it is, anything else is
  // Other with its text.
  static Failure of(const std::exception& e);
  // The Failure of the exception being handled.
  static Failure current();

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  // The HTTP status of a server failure; 0 for every other kind.
  int status() const noexcept { return status_; }
  std::string displayText() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
  std::string offset_;  // decimal digits, for Kind::Program
  int status_ = 0;      // for Kind::Server
};

}  // namespace platform
