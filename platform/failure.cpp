#include "platform/failure.h"

#include "value/runtime.h"
#include "value/value.h"

namespace platform {

Failure Failure::of(const std::exception& e) {
  if (auto* f = dynamic_cast<const Failure*>(&e)) return *f;  // a named failure keeps its kind, as a plain one
  if (auto* a = dynamic_cast<const rt::ArgumentError*>(&e)) return Failure(Kind::Argument, a->message());
  if (auto* p = dynamic_cast<const rt::ProgramError*>(&e))
    return Failure(Kind::Program, p->message(), rt::integer_text(p->offset()));
  return Failure(Kind::Other, e.what());
}

Failure Failure::current() {
  try {
    throw;
  } catch (const std::exception& e) {
    return of(e);
  } catch (...) {
    // Not a std::exception: nothing to read but that it was raised.
  }
  return state(kUnknownFailure);
}

std::string Failure::displayText() const {
  switch (kind_) {
    case Kind::State:
      return "Bad state: " + message_;
    case Kind::Argument:
      return "Invalid argument(s): " + message_;
    case Kind::Program:
      return message_ + " at offset " + offset_;
    case Kind::Server:
    case Kind::Connection:
    case Kind::Other:
      break;
  }
  return message_;
}

}  // namespace platform
