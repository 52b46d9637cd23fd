// Diagnostic texts. Paths are written as they are, with no quoting: keys
// containing ".", "[" or spaces are not escaped, and a "." is written only
// after a non-empty text, so an empty first key leaves no trace.
#include "document/kernel/diagnostics.h"

#include <string>

#include "document/records/diagnostic.h"
#include "document/records/generated/values.h"
#include "value/generated/records.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace nd = rt::rec::node;

namespace {

bool is_step_kind(const Value& kind, const char* name) { return rt::eq(kind, Value::text(name)); }

}  // namespace

Value f_vc_where(const Value& path) {
  std::string out;
  for (const Value& step : rt::r_list(path).items()) {
    const Value& kind = records::path_step::kind(step);
    if (is_step_kind(kind, "key")) {
      Value key = rt::r_text(rt::r_get(records::path_step::argument(step), Value::native(nd::kPayload)));
      if (!out.empty()) out += '.';
      out += key.text_view();
      continue;
    }
    // The payload of a tagged value carries no position of its own; reading
    // it as one would fail a refused save with "index out of bounds".
    if (is_step_kind(kind, "content")) continue;
    Value position = records::path_step::argument(step);
    if (position.is_text()) position = rt::r_decimal(position);
    out += '[';
    out += rt::integer_text(rt::r_int(position));
    out += ']';
  }
  return Value::text(std::move(out));
}

Value f_vc_message(const Value& diagnostics) {
  Value first = records::read_slot(diagnostics, rec::diagnostics::kFirst);
  Value where = f_vc_where(records::diagnostic::path(first));
  Value code = rt::r_text(records::diagnostic::code(first));
  std::string message = "Document cannot be saved: ";
  message += where.text_view();
  message += " (";
  message += code.text_view();
  message += "). Your draft is retained.";
  return Value::text(std::move(message));
}

}  // namespace velmar
