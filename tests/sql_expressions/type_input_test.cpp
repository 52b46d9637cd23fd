// Text and binary input of enums, composite records and arrays of user
// types, over a database holding an enum type mood ('sad', 'ok', 'happy'),
// a composite type pair (a int, b text) and a composite type of no fields.
#include "tests/sql_expressions/helpers.h"

namespace ex_test {
namespace {

// The array type of mood has no catalogue record of its own. Its OID is this one plus
// kUserArrayBase.
constexpr int64_t kMood = oid::kEnumBase + 1;
constexpr int64_t kPair = 20001;
constexpr int64_t kEmpty = 20002;

class TypeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // num builds a constant node, but the catalogue stores bare values, so the numeric is taken
    // out of the node.
    auto order = [](const char* n) { return bound::const_node::value(num(n)); };
    Value labels = L({L({T("sad"), order("1"), I(9001)}), L({T("ok"), order("2"), I(9002)}),
                      L({T("happy"), order("3"), I(9003)})});
    // The same slot holds labels for an enum (kind e) and [name, type, typmod] entries for a
    // composite (kind c). The frozen stamp followed by zeros makes the record a committed one that
    // is not deleted.
    Value mood = L({I(kMood), T("mood"), T("e"), Value(), labels, I(xact::kFrozen), I(0), I(0), I(0)});
    list_items(c_.engine.db, db::kTypes).push_back(mood);
    Value fields = L({L({T("a"), I(oid::kInt4), I(-1)}), L({T("b"), I(oid::kText), I(-1)})});
    list_items(c_.engine.db, db::kTypes).push_back(
        L({I(kPair), T("pair"), T("c"), Value(), fields, I(xact::kFrozen), I(0), I(0), I(0)}));
    list_items(c_.engine.db, db::kTypes).push_back(
        L({I(kEmpty), T("nothing"), T("c"), Value(), L({}), I(xact::kFrozen), I(0), I(0), I(0)}));
    c_.reset();
  }
  // Reads text as the given type and renders the outcome as a string: a label for an enum, a
  // braced list for an array of moods, and one bracketed item per field for a composite.
  std::string in(int64_t type, const char* text) {
    Value r = f_ex_type_in(c_.ctx, I(type), I(-1), T(text));
    // A conversion carries a flag and one value, which is the result on success and the error
    // record on failure, so the flag must be read first.
    if (!rt::truth(rec::conversion::ok(r))) {
      const Value& e = rec::conversion::value(r);
      std::string out = "ERROR " + std::string(rec::sql_error::sqlstate(e).text_view()) + ": " +
                        std::string(rec::sql_error::message(e).text_view());
      // The detail is an optional trailing slot, so the record's length is checked before it is
      // read.
      if (record_items(e).size() > rec::sql_error::kDetail) out += " / " + std::string(rec::sql_error::detail(e).text_view());
      return out;
    }
    const Value& v = rec::conversion::value(r);
    if (int_of(I(type)) == kMood) return std::string(rec::enum_value::label(v).text_view());
    if (int_of(I(type)) == kMood + oid::kUserArrayBase) {
      std::string out;
      for (const Value& e : record_items(rt::item_at(v, array_slot::kElements))) {
        out += (out.empty() ? "" : ",") + (e.is_null() ? std::string("NULL") : std::string(rec::enum_value::label(e).text_view()));
      }
      return "{" + out + "}";
    }
    std::string out;
    // A record value carries its field types beside its values, and each field is printed by its
    // own type. The brackets keep an empty string, [], apart from [NULL].
    const rt::ValueList& types = record_items(bound::record_value::types(v));
    const rt::ValueList& fields = record_items(bound::record_value::values(v));
    for (size_t i = 0; i < fields.size(); ++i) {
      out += "[" + (fields[i].is_null() ? std::string("NULL") : std::string(f_ty_out(types[i], fields[i]).text_view())) + "]";
    }
    return out;
  }

  Context c_;
};

TEST_F(TypeInput, EnumLabelsMatchExactly) {
  EXPECT_EQ(in(kMood, "ok"), "ok");
  // Enum input neither folds case nor trims blanks, so the label must match byte for byte.
  EXPECT_EQ(in(kMood, "OK"), "ERROR 22P02: invalid input value for enum mood: \"OK\"");
  EXPECT_EQ(in(kMood, " ok"), "ERROR 22P02: invalid input value for enum mood: \" ok\"");
  Value r = f_ex_type_in(c_.ctx, I(kMood), I(-1), T("happy"));
  EXPECT_EQ(show(c_.ctx, oid::kNumeric, rec::enum_value::order(rec::conversion::value(r))), "3");
}

TEST_F(TypeInput, RecordLiteralsAreReadFieldByField) {
  // Nothing between separators is NULL, while a quoted empty string is an empty string. Blanks are
  // dropped outside the parentheses but kept inside quotes. In the last case the record is well
  // formed, so the error comes from the integer field's own input.
  const std::pair<const char*, const char*> cases[] = {
      {"(1,x)", "[1][x]"},
      {"(,)", "[NULL][NULL]"},
      {"(1,\"\")", "[1][]"},
      {"(1,\"a\"\"b\")", "[1][a\"b]"},
      {"(1,a\\,b)", "[1][a,b]"},
      {" (1,x) ", "[1][x]"},
      {"(1,\" x \")", "[1][ x ]"},
      {"(1,x) y", "ERROR 22P02: malformed record literal: \"(1,x) y\" / Junk after right parenthesis."},
      {"(1)", "ERROR 22P02: malformed record literal: \"(1)\" / Too few columns."},
      {"(1,x,3)", "ERROR 22P02: malformed record literal: \"(1,x,3)\" / Too many columns."},
      {"1,x", "ERROR 22P02: malformed record literal: \"1,x\" / Missing left parenthesis."},
      {"(1,\"x", "ERROR 22P02: malformed record literal: \"(1,\"x\" / Unexpected end of input."},
      {"(1,x\\", "ERROR 22P02: malformed record literal: \"(1,x\\\" / Unexpected end of input."},
      {"(abc,x)", "ERROR 22P02: invalid input syntax for type integer: \"abc\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(in(kPair, text), expected) << text;
  // For a type of no fields, empty parentheses mean no fields at all, not one NULL field, so
  // nothing is rendered.
  EXPECT_EQ(in(kEmpty, "()"), "");
  // An anonymous record gives no field types to convert to, so even a well-formed literal is
  // refused as unsupported.
  Value anonymous = f_ex_record_in(c_.ctx, I(oid::kRecord), T("(1)"));
  EXPECT_TRUE(rt::eq(rec::sql_error::sqlstate(rec::conversion::value(anonymous)), T("0A000")));
}

TEST_F(TypeInput, ArraysOfUserTypesConvertEveryElement) {
  int64_t moods = kMood + oid::kUserArrayBase;
  EXPECT_EQ(in(moods, "{ok,NULL,happy}"), "{ok,NULL,happy}");
  // One bad element fails the whole array, and the error is the element's own.
  EXPECT_EQ(in(moods, "{ok,bad}"), "ERROR 22P02: invalid input value for enum mood: \"bad\"");
  EXPECT_EQ(in(moods, "ok"), "ERROR 22P02: malformed array literal: \"ok\"");
}

TEST_F(TypeInput, BinaryInputReadsEnumsAsUtf8AndRefusesOtherUserTypes) {
  Value ok = f_ex_type_recv(c_.ctx, I(kMood), I(-1), Value::bytes("sad"));
  EXPECT_TRUE(rt::eq(rec::enum_value::label(rec::conversion::value(ok)), T("sad")));
  // The byte 0xff cannot occur in UTF-8. The encoding error shows that the bytes are validated
  // before a label is looked up.
  Value bad = f_ex_type_recv(c_.ctx, I(kMood), I(-1), Value::bytes("\xff"));
  EXPECT_TRUE(rt::eq(rec::sql_error::message(rec::conversion::value(bad)), T("invalid byte sequence for encoding \"UTF8\"")));
  Value array = f_ex_type_recv(c_.ctx, I(kMood + oid::kUserArrayBase), I(-1), Value::bytes(""));
  EXPECT_TRUE(rt::eq(rec::sql_error::sqlstate(rec::conversion::value(array)), T("0A000")));
}

}  // namespace
}  // namespace ex_test
