/*
 * Turns runtime values and thrown errors into plain strings that tests can compare, and runs the
 * notation operations for them. reformat sends a parse and then a format through the API, so the
 * layout that was read reaches the formatter. format_root parses the same way but hands on just
 * the root node, so entries come out in default order: "z 1\nb 2" gives b first.
 */
#include "helpers.h"

#include "notation/text.h"
#include "value/runtime.h"

namespace testing_notation {

std::string show(const rt::Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: return "null";
    case rt::Kind::Bool: return v.as_bool() ? "true" : "false";
    case rt::Kind::Int:
    case rt::Kind::Big: return rt::integer_text(v);
    case rt::Kind::Text: {
      std::string out = "\"";
      for (char c : v.text_view()) {
        // The backslash goes out before the character itself; a line feed is replaced whole, hence
        // the continue.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
          out += "\\n";
          continue;
        }
        out += c;
      }
      return out + "\"";
    }
    case rt::Kind::List: {
      std::string out = "[";
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i) out += ", ";
        out += show(v.items()[i]);
      }
      return out + "]";
    }
    // Other kinds show their name alone, without contents.
    default: return "<" + std::string(rt::kind_name(v)) + ">";
  }
}

rt::Value api(const char* operation, const rt::Value& argument) {
  return text::f_text_api(rt::Value::list({rt::Value::text(operation), argument}));
}

rt::Value api(const char* operation, std::string_view text) { return api(operation, rt::Value::text(text)); }

// Exceptions of other types pass through to the test.
std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const rt::ProgramError& e) {
    return e.what();
  } catch (const rt::ArgumentError& e) {
    return e.what();
  }
  return "";
}

std::string parse_failure(std::string_view text) {
  return failure([&] { text::parse(text); });
}

std::string reformat(std::string_view text) {
  return std::string(api("format", api("parse", text)).text_view());
}

std::string format_root(std::string_view text) {
  rt::Value doc = api("parse", text);
  rt::Value root = text::document_root(doc);
  return std::string(text::format_node(root).text_view());
}

}  // namespace testing_notation
