// The UML class text: line 1 is the class name, every further line one
// attribute ("+ name: Type") or operation ("+ name(p: T): R"). The check
// reports the first problem as a message; the fields split a valid text for
// the class dialog and composing joins them back, attributes first. Texts
// are handled as code points; every walk spends from the graphic budget.
#include <string>
#include <vector>

#include "document/graphic/stencils.h"
#include "document/records/generated/graphic.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;

namespace {

using Text = std::u32string;

// These messages double as results: member_problem returns one of them or null, and check turns
// null into the empty text.
constexpr const char* kBadName = "Enter a class name without spaces or member punctuation.";
constexpr const char* kEmptyRow = "Remove empty member rows.";
constexpr const char* kBrackets = "Close matching brackets in each member.";
constexpr const char* kBadAttribute = "Attributes need a name and type, for example + name: String.";
constexpr const char* kBadOperation = "Operations need a name followed by parameters in parentheses.";
constexpr const char* kBadReturn = "Use : Type after an operation for its return type.";
constexpr const char* kBadParameter = "Parameters need a name and type, for example id: Integer.";
constexpr const char* kPunctuation = "Enter only the field value, without declaration punctuation.";

// A newline is not blank here, since it separates the rows; a carriage return is, so it is trimmed
// from the end of a member row.
bool blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r'; }
bool visibility(char32_t c) { return c == U'+' || c == U'-' || c == U'#' || c == U'~'; }

Text trim(const Text& t) {
  size_t a = 0, b = t.size();
  while (a < b && blank(t[a])) ++a;
  while (b > a && blank(t[b - 1])) --b;
  return t.substr(a, b - a);
}

// There is always at least one chunk, even for empty text, so callers may read the first without a
// test. Adjacent or trailing separators give empty chunks.
std::vector<Text> split(const Text& t, char32_t separator, rt::Budget& work) {
  std::vector<Text> chunks(1);
  for (char32_t c : t) {
    work.spend();
    if (c == separator) chunks.emplace_back(); else chunks.back() += c;
  }
  return chunks;
}

bool is_name(const Text& t, rt::Budget& work) {
  if (trim(t).empty()) return false;
  for (char32_t c : t) {
    work.spend();
    if (c < 33) return false;
    // The loop also visits the literal's closing zero, which the test below skips.
    for (char32_t p : U"():,;+-#~") {
      if (p != 0 && c == p) return false;
    }
  }
  return true;
}

bool is_typed(const Text& t, rt::Budget& work) {
  std::vector<Text> chunks = split(t, U':', work);
  // Only the first and last chunks count, so "a: b: c" passes with the name "a". typed_parts later
  // splits it at the first colon, giving the type "b: c".
  return chunks.size() >= 2 && is_name(trim(chunks.front()), work) && !trim(chunks.back()).empty();
}

// The parameter list split at commas outside angle, square and curly
// brackets; the last parameter is always emitted.
std::vector<Text> parameters(const Text& t, rt::Budget& work) {
  std::vector<Text> out(1);
  // Keeps "m: Map<K, V>, n: Int" at two parameters: the first comma is met at depth 1 and stays in
  // the text, the second at depth 0 and splits. Round brackets need no counting because
  // member_problem refuses a second "(" beforehand.
  int64_t depth = 0;
  for (char32_t c : t) {
    work.spend();
    if (c == U'<' || c == U'[' || c == U'{') ++depth;
    if (c == U'>' || c == U']' || c == U'}') --depth;
    if (c == U',' && depth == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

bool brackets_match(const Text& t, rt::Budget& work) {
  Text stack;
  for (char32_t c : t) {
    work.spend();
    if (c == U'(' || c == U'[' || c == U'<' || c == U'{') {
      stack += c;
      continue;
    }
    // Zero marks a character that is no closing bracket.
    char32_t open = c == U')' ? U'(' : c == U']' ? U'[' : c == U'>' ? U'<' : c == U'}' ? U'{' : 0;
    if (open == 0) continue;
    // The closing bracket must fit the latest one still open, so "(<)>" fails at ")" even though
    // the counts agree.
    if (stack.empty() || stack.back() != open) return false;
    stack.pop_back();
  }
  return stack.empty();
}

// The declaration of a trimmed member line and its visibility.
Text declaration(const Text& line, Text& vis) {
  Text t = trim(line);
  vis.clear();
  // Only one sign is taken off. In "+ -x: T" the "-" stays with the name, which is_name then
  // refuses.
  if (!t.empty() && visibility(t[0])) {
    vis = t.substr(0, 1);
    t = trim(t.substr(1));
  }
  return t;
}

const char* member_problem(const Text& line, rt::Budget& work) {
  if (trim(line).empty()) return kEmptyRow;
  Text vis;
  Text decl = declaration(line, vis);
  // Must come before the searches below: once the brackets match, a declaration with a "(" surely
  // has its ")", so `close` is a real position.
  if (!brackets_match(decl, work)) return kBrackets;
  std::vector<Text> chunks = split(decl, U'(', work);
  // No "(" means an attribute; a single one means an operation.
  if (chunks.size() == 1) return is_typed(decl, work) ? nullptr : kBadAttribute;
  if (chunks.size() > 2 || !is_name(trim(chunks[0]), work)) return kBadOperation;
  // For "f(a: Int): Bool" open is 1 and close is 8, which leaves ": Bool" as the return part and
  // the six characters "a: Int" as the list.
  size_t open = decl.find(U'('), close = decl.find(U')', open);
  Text ret = trim(decl.substr(close + 1));
  if (!ret.empty()) {
    // What follows the ")" must start with a colon and have text after its last colon, so "f()
    // Int" and "f():" are both refused.
    if (ret[0] != U':' || trim(ret.substr(ret.rfind(U':') + 1)).empty()) return kBadReturn;
  }
  Text list = decl.substr(open + 1, close - open - 1);
  // An empty list is valid; without this exit the single empty chunk from `parameters` would be
  // refused as a bad parameter.
  if (trim(list).empty()) return nullptr;
  for (const Text& p : parameters(list, work)) {
    if (!is_typed(trim(p), work)) return kBadParameter;
  }
  return nullptr;
}

std::string check(const Text& text, rt::Budget& work) {
  std::vector<Text> lines = split(text, U'\n', work);
  if (!is_name(lines[0], work)) return kBadName;
  // Every line after the name must be a member, so a text ending in a newline fails on its last,
  // empty row.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (const char* problem = member_problem(lines[i], work)) return problem;
  }
  return "";
}

Text points(const Value& text) { return rt::text_code_points(rt::r_text(text)); }
Value text_of(const Text& t) { return Value::text_points(reinterpret_cast<const uint32_t*>(t.data()), t.size()); }

// The text before and after the first ":" of a typed pair, both trimmed.
std::pair<Text, Text> typed_parts(const Text& t) {
  size_t colon = t.find(U':');
  if (colon == Text::npos) return {trim(t), Text()};
  return {trim(t.substr(0, colon)), trim(t.substr(colon + 1))};
}

// Judges characters only, so empty text passes and field_problem handles it. For a name, ASCII is
// limited to letters, digits, "_" and "$", while code points from 128 up are accepted. Other kinds
// refuse control characters, round brackets and ";".
bool input_ok(std::string_view kind, const Text& text, rt::Budget& work) {
  for (char32_t c : text) {
    work.spend();
    if (c < 32 || c == 127) return false;
    if (kind == "name") {
      bool ascii_word = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                        c == U'_' || c == U'$';
      if (c < 128 && !ascii_word) return false;
    } else if (c == U'(' || c == U')' || c == U';') {
      return false;
    }
  }
  return true;
}

std::string field_problem(std::string_view kind, const Text& text, rt::Budget& work) {
  if (!input_ok(kind, text, work)) return kPunctuation;
  // Only a return type may be left empty.
  if (trim(text).empty()) return kind == "return" ? "" : "Required";
  // A name needs no further check: the ASCII characters input_ok lets through are all ones is_name
  // accepts.
  if (kind == "name") return "";
  // A type is tested as the type of an attribute in a small class, so it follows the same rules as
  // a whole text. "List<String" gives the bracket message. Newlines were refused above, so the
  // text cannot add rows of its own.
  return check(U"Class\nvalue: " + text, work);
}

std::string member_check(const Text& vis, const Text& name, const Text& type, bool operation, rt::Budget& work) {
  // Empty visibility is allowed, and parameters rely on that.
  if (!vis.empty() && !(vis.size() == 1 && visibility(vis[0]))) return "Choose a visibility.";
  std::string problem = field_problem("name", name, work);
  if (problem.empty()) problem = field_problem(operation ? "return" : "type", type, work);
  return problem;
}

// The trim removes the leading space left when there is no visibility.
Text joined(const Text& vis, const Text& rest) { return trim(vis + U" " + rest); }

}  // namespace

std::string uml_check(const Value& text) {
  rt::Budget work = graphic_budget();
  return check(points(text), work);
}

Value f_vg_uml_check(const Value& text) { return Value::text(uml_check(text)); }

Value f_vg_uml_fields(const Value& text) {
  Text t = points(text);
  rt::Budget work = graphic_budget();
  // The slicing below relies on this check; for instance, it takes for granted that an operation
  // has its ")".
  if (!check(t, work).empty()) rt::fail("Cannot edit an invalid class declaration");
  std::vector<Text> lines = split(t, U'\n', work);
  ValueList attributes, operations;
  for (size_t i = 1; i < lines.size(); ++i) {
    Text vis;
    Text decl = declaration(lines[i], vis);
    size_t open = decl.find(U'(');
    if (open == Text::npos) {
      auto [name, type] = typed_parts(decl);
      // Attributes and operations go to separate lists, each in text order, so how they were
      // interleaved is not kept.
      attributes.push_back(Value::list({text_of(vis), text_of(name), text_of(type)}));
      continue;
    }
    size_t close = decl.find(U')', open);
    Text list = decl.substr(open + 1, close - open - 1);
    Text after = trim(decl.substr(close + 1));
    // Drops the leading colon: ": Bool" gives "Bool". An operation without a return part gets the
    // empty text.
    Text ret = after.empty() ? Text() : typed_parts(U"x" + after).second;
    ValueList params;
    // Leaves "f()" with no parameters instead of one with an empty name and type.
    if (!trim(list).empty()) {
      for (const Text& p : parameters(list, work)) {
        auto [name, type] = typed_parts(p);
        params.push_back(Value::list({text_of(name), text_of(type)}));
      }
    }
    operations.push_back(Value::list({text_of(vis), text_of(trim(decl.substr(0, open))), text_of(ret),
                                      Value::list(std::move(params))}));
  }
  return Value::list({text_of(lines[0]), Value::list(std::move(attributes)), Value::list(std::move(operations))});
}

Value f_vg_uml_compose(const Value& arguments) {
  rt::Budget work = graphic_budget();
  // A refusal pairs the message with an empty class text, and the first problem found ends the
  // composing.
  auto refused = [](const std::string& message) { return Value::list({Value::text(""), Value::text(message)}); };
  namespace ga = graphic_args;
  Text name = points(ga::uml_fields::name(arguments));
  if (std::string problem = field_problem("name", name, work); !problem.empty()) return refused(problem);
  Text text = trim(name);
  for (const Value& a : rt::r_list(ga::uml_fields::attributes(arguments)).items()) {
    work.spend();
    namespace at = ga::uml_attribute;
    Text vis = points(at::visibility(a)), attribute = points(at::name(a)), type = points(at::type(a));
    if (std::string problem = member_check(vis, attribute, type, false, work); !problem.empty()) return refused(problem);
    // The attribute name needs no trim, because a space in it was already refused; types may carry
    // blanks at the ends.
    text += U"\n" + joined(vis, attribute + U": " + trim(type));
  }
  for (const Value& o : rt::r_list(ga::uml_fields::operations(arguments)).items()) {
    work.spend();
    namespace op = ga::uml_operation;
    Text vis = points(op::visibility(o)), operation = points(op::name(o)), ret = points(op::returns(o));
    if (std::string problem = member_check(vis, operation, ret, true, work); !problem.empty()) return refused(problem);
    Text list;
    for (const Value& p : rt::r_list(op::parameters(o)).items()) {
      Text parameter = points(ga::uml_parameter::name(p)), type = points(ga::uml_parameter::type(p));
      if (std::string problem = member_check(Text(), parameter, type, false, work); !problem.empty()) {
        return refused(problem);
      }
      if (!list.empty()) list += U", ";
      list += parameter + U": " + trim(type);
    }
    Text line = joined(vis, operation + U"(" + list + U")");
    if (!trim(ret).empty()) line += U": " + trim(ret);
    text += U"\n" + line;
  }
  // The fields are checked one by one, but joining them can still break a rule. A parameter type
  // "A, B" passes alone, yet in the list its comma starts a second parameter "B" without a type.
  // In that case the composed text is returned together with the message.
  return Value::list({text_of(text), Value::text(check(text, work))});
}

Value f_vg_uml_input(const Value& arguments) {
  rt::Budget work = graphic_budget();
  namespace uf = graphic_args::uml_field;
  // Answers for the characters alone, so a half-typed value such as "List<" is accepted here while
  // f_vg_uml_field reports its open bracket.
  return Value::boolean(input_ok(rt::r_text(uf::kind(arguments)).text_view(), points(uf::text(arguments)), work));
}

Value f_vg_uml_field(const Value& arguments) {
  rt::Budget work = graphic_budget();
  namespace uf = graphic_args::uml_field;
  return Value::text(field_problem(rt::r_text(uf::kind(arguments)).text_view(), points(uf::text(arguments)), work));
}

}  // namespace velmar
