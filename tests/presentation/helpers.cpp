/*
 * Turns notation text into value nodes and back, and raised errors into text, so that tests can
 * compare plain strings; the three functions share no state and can be called in any order.
 */
#include "tests/presentation/helpers.h"

#include <string>

#include "notation/text.h"
#include "presentation/generated/records.h"
#include "value/runtime.h"

namespace testing_presentation {

namespace rec = presentation::records;

rt::Value node(std::string_view notation) {
  std::string source = "%tavrel 0 velmar/test/v0\nvalue " + std::string(notation) + "\n";
  rt::Value document = text::parse(source);
  // The root map's one entry.
  const rt::Value& root = rec::document_body::root(rec::document::body(document));
  return rec::pair::value(rec::node::payload(root).items().front());
}

std::string show(const rt::Value& node) {
  rt::Value t = text::format_node(node);
  // Copied out, because the view reads from t, which ends with this function.
  std::string s(t.text_view());
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  } catch (const rt::ProgramError& e) {
    // The suffix tells a ProgramError from an ArgumentError with the same message.
    return e.message() + " (at offset)";
  }
  return "";
}

}  // namespace testing_presentation
