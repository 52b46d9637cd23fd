// The UML class text: the check, the fields, composing, the keystroke
// filter and the field check, through the dispatcher's stateless commands.
#include <gtest/gtest.h>

#include "document/velmar.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

// The request is [command, state, arguments]. These commands need no state, but the slot must
// still be filled because the dispatcher reads it, so a null value goes there.
Value run_command(const char* command, const Value& arguments) { return f_velmar(L({T(command), Value(), arguments})); }
// The text is copied into a string of its own, since the view must not outlive the temporary
// result it points into.
std::string check(const std::string& text) { return std::string(run_command("uml-check", L({T(text)})).text_view()); }

// An empty message means the text is valid; otherwise the first problem found is the one reported.
// Brackets are judged before the member's form: "+ x: List<T]" gets the bracket message, while "+
// f(a(b))" has matching brackets and so fails as an operation. Members are taken in order, so in
// the last row "+ f()" passes and "+ x" is reported.
TEST(UmlClassText, CheckGivesTheFirstProblem) {
  const char* name = "Enter a class name without spaces or member punctuation.";
  const char* empty = "Remove empty member rows.";
  const char* brackets = "Close matching brackets in each member.";
  const char* attribute = "Attributes need a name and type, for example + name: String.";
  const char* operation = "Operations need a name followed by parameters in parentheses.";
  const char* ret = "Use : Type after an operation for its return type.";
  const char* parameter = "Parameters need a name and type, for example id: Integer.";
  const std::pair<const char*, const char*> cases[] = {
      {"", name},
      {"Shape ", name},
      {" Shape", name},
      {"Shape\r", name},
      {"Sha:pe", name},
      {"Shape", ""},
      {"Shape\n", empty},
      {"Shape\n \t ", empty},
      {"Shape\nname: String", ""},
      {"Shape\n+name: String", ""},
      {"Shape\n++name: String", attribute},
      {"Shape\n+ name", attribute},
      {"Shape\n+ x: List<T", brackets},
      {"Shape\n+ f(a: T", brackets},
      {"Shape\n+ x: List<T]", brackets},
      {"Shape\n+ f(a(b))", operation},
      {"Shape\n+ (a: T)", operation},
      {"Shape\n+ f() Real", ret},
      {"Shape\n+ f(): ", ret},
      {"Shape\n+ f()", ""},
      {"Shape\n+ f(a)", parameter},
      {"Shape\n+ f(a: T, )", parameter},
      {"Shape\n+ f(m: Map<K, V>, n: Int): Set<K>", ""},
      {"Shape\n+ a: b: c", ""},
      {"Größe\n~ ok$: [x]", ""},
      {"Shape\n+ f()\n+ x", attribute},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(check(text), message) << text;
}

TEST(UmlClassText, FieldsSplitValidTexts) {
  // The result is [class name, attributes, operations]. An attribute is [visibility, name, type],
  // an operation [visibility, name, return type, parameters]. The comma inside Map<K, V> does not
  // split the parameter, and only the first colon of "name: a: b" separates name from type.
  Value fields = run_command(
      "uml-fields", L({T("Shape\n+ f(m: Map<K, V>, n: Int): Set<K>\nname: String\n+name: a: b\n# g( )")}));
  EXPECT_TRUE(rt::deep_equal(
      fields, L({T("Shape"), L({L({T(""), T("name"), T("String")}), L({T("+"), T("name"), T("a: b")})}),
                 L({L({T("+"), T("f"), T("Set<K>"), L({L({T("m"), T("Map<K, V>")}), L({T("n"), T("Int")})})}),
                    L({T("#"), T("g"), T(""), L({})})})})));
  // An invalid text raises a failure here instead of giving partial fields.
  EXPECT_EQ(failure([] { run_command("uml-fields", L({T("Shape\n+ x")})); }), "Cannot edit an invalid class declaration");
}

TEST(UmlClassText, ComposeJoinsFieldsAttributesFirst) {
  // The answer is a pair of text and message. The spaces around " Real " are trimmed, and an empty
  // return type writes no colon after the operation.
  Value composed = run_command("uml-compose", L({T("Shape"), L({L({T("+"), T("x"), T(" Real ")})}),
                                                 L({L({T("-"), T("f"), T(""), L({L({T("a"), T("T")})})})})}));
  EXPECT_TRUE(rt::deep_equal(composed, L({T("Shape\n+ x: Real\n- f(a: T)"), T("")})));
  // Interleaved members come back with the attributes first.
  Value fields = run_command("uml-fields", L({T("C\n+ f(): R\nx: T\n~ g(p: Q)")}));
  // The fields go back in exactly as uml-fields gave them, so the two commands must keep the same
  // list layout.
  Value again = run_command("uml-compose", fields);
  EXPECT_TRUE(rt::deep_equal(again, L({T("C\nx: T\n+ f(): R\n~ g(p: Q)"), T("")})));
  // A refusal is an ordinary result here, an empty text with a message, not a raised failure.
  const std::pair<Value, const char*> refused[] = {
      {L({T("Shape"), L({L({T("*"), T("x"), T("Real")})}), L({})}), "Choose a visibility."},
      {L({T(""), L({}), L({})}), "Required"},
      {L({T("Shape"), L({}), L({L({T("+"), T("f"), T(""), L({L({T("a"), T("")})})})})}), "Required"},
      {L({T("Shape"), L({L({T(""), T("x"), T("List<")})}), L({})}), "Close matching brackets in each member."},
  };
  for (const auto& [arguments, message] : refused) {
    EXPECT_TRUE(rt::deep_equal(run_command("uml-compose", arguments), L({T(""), T(message)}))) << message;
  }
}

// The two commands judge the same text differently: uml-input says whether it may stand while
// someone is typing, uml-field whether it is finished. "List<" may be typed, yet as a field it
// still lacks its closing bracket. An empty return type passes both, while an empty name or type
// is "Required".
TEST(UmlClassText, KeystrokeFilterAndFieldCheck) {
  struct Case {
    const char* kind;
    const char* text;
    bool typed;
    // The expected answer of uml-field; empty when the value is accepted.
    const char* field;
  };
  const char* punctuation = "Enter only the field value, without declaration punctuation.";
  const Case cases[] = {
      {"name", "Größe", true, ""},         {"name", "_id$", true, ""},
      {"name", "a b", false, punctuation}, {"name", "a-b", false, punctuation},
      {"name", "a:b", false, punctuation}, {"name", "  ", false, punctuation},
      {"name", "", true, "Required"},      {"type", "Map<K, V>", true, ""},
      {"type", "a:b", true, ""},           {"type", "f(x)", false, punctuation},
      {"type", "a;b", false, punctuation}, {"type", "\t", false, punctuation},
      {"type", "a\nb", false, punctuation}, {"type", "", true, "Required"},
      {"type", "   ", true, "Required"},   {"type", "List<", true, "Close matching brackets in each member."},
      {"return", "", true, ""},            {"return", "  ", true, ""},
      {"return", "a:", true, "Attributes need a name and type, for example + name: String."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_command("uml-input", L({T(c.kind), T(c.text)})).as_bool(), c.typed) << c.kind << " " << c.text;
    EXPECT_EQ(run_command("uml-field", L({T(c.kind), T(c.text)})).text_view(), c.field) << c.kind << " " << c.text;
  }
}

}  // namespace
