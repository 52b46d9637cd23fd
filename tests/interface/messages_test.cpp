// Plural rules and message formatting.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/json.h"
#include "support.h"

using ui::Json;
using ui_test::J;

// Checks how a number picks a plural category and how a message picks its form and fills its
// placeholders. Numbers are written as JSON text, so "1" and "1.0" reach the code as an integer
// and a float and must still agree. The formatting tests go through a helper that makes a fresh
// runtime for each case, so no case can influence the next.
TEST(Plural, English) {
  const struct {
    const char* n;
    const char* category;
  } cases[] = {{"1", "one"}, {"1.0", "one"}, {"0", "other"}, {"0.0", "other"}, {"2", "other"},
               {"-1", "other"}, {"1.5", "other"}, {"21", "other"}, {"101", "other"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ui::UiRuntime::pluralCategory("en", J(c.n)), c.category) << c.n;
  }
  EXPECT_EQ(ui::UiRuntime::pluralCategory("fr", J("1")), "one");
  EXPECT_EQ(ui::UiRuntime::pluralCategory("AR", J("2")), "other");  // only exactly "ar" has Arabic rules
}

// Arabic by the fixed rules: 0, 1 and 2 compare the number itself; the rest
// reads it truncated toward zero, modulo 100, negatives counted from 100 (they differ
// from CLDR on purpose).
TEST(Plural, Arabic) {
  // Worked cases: 3.7 truncates to 3, "few"; -97 counts as 100 - 97 = 3, "few"; -3 counts as 97,
  // "many"; -100 leaves 0, "other". 0.5 also truncates to 0 but is not "zero", because that
  // category compares the number itself.
  const struct {
    const char* n;
    const char* category;
  } cases[] = {
      {"0", "zero"},     {"0.0", "zero"},    {"1", "one"},      {"1.0", "one"},     {"2", "two"},
      {"2.0", "two"},    {"3", "few"},       {"10", "few"},     {"103", "few"},     {"110", "few"},
      {"11", "many"},    {"99", "many"},     {"111", "many"},   {"199", "many"},    {"100", "other"},
      {"101", "other"},  {"102", "other"},   {"200", "other"},  {"2.5", "other"},   {"3.7", "few"},
      {"0.5", "other"},  {"1.5", "other"},   {"10.9", "few"},   {"11.1", "many"},   {"100.5", "other"},
      {"-3", "many"},    {"-1", "many"},     {"-2", "many"},    {"-100", "other"},  {"-97", "few"},
      {"-90", "few"},    {"-0.5", "other"},  {"-3.5", "many"},  {"1e20", "other"},  {"1003", "few"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::UiRuntime::pluralCategory("ar", J(c.n)), c.category) << c.n;
  }
  // JSON text cannot spell these two values, so they are made from doubles. They have no remainder
  // modulo 100, and the call throws instead of choosing a category.
  EXPECT_THROW(ui::UiRuntime::pluralCategory("ar", Json(std::nan(""))), ui::UiError);
  EXPECT_THROW(ui::UiRuntime::pluralCategory("ar", Json(INFINITY)), ui::UiError);
}

namespace {

// Pastes the message into the document as raw JSON, which lets a case pass something that is not a
// map. A null "with" leaves the key out of the marker altogether. The state holds "who" for the
// case that fills a placeholder from a reference.
std::string format(const char* language, const char* message, const char* with) {
  const std::string doc = std::string(R"({"locale": {"language": ")") + language +
                          R"("}, "state": {"who": {"initial": "Ann"}}, "messages": {"m": )" + message + "}}";
  ui::UiRuntime runtime(ui::decodeDocument(doc));
  Json marker = Json::object({{"$msg", "m"}});
  if (with) marker["with"] = J(with);
  return runtime.fmtMessage(marker, {});
}

}  // namespace

TEST(Messages, Formatting) {
  // A category without a form falls back to "other": Arabic 2 is "two", so the result is "x2". A
  // "zero" form is used for 0 even in English, whose own category there is "other". Without a
  // number the form is "other" too. An unfilled name prints as null, braces that hold no plain
  // name stay as written, and a filled-in "{v}" is not expanded again.
  const struct {
    const char* language;
    const char* message;
    const char* with;
    const char* expected;
  } cases[] = {
      {"en", R"({"plural": {"one": "one item", "other": "{n} items"}})", R"({"n": 3})", "3 items"},
      {"en", R"({"plural": {"one": "one item", "other": "{n} items"}})", R"({"n": 1.0})", "one item"},
      {"ar", R"({"plural": {"one": "o", "few": "f", "other": "x{n}"}})", R"({"n": 2})", "x2"},
      {"en", R"({"plural": {"zero": "none", "other": "{n}"}})", R"({"n": 0.0})", "none"},
      {"en", R"({"plural": {"one": "one", "other": "{n}"}})", R"({"n": 0.0})", "0"},
      {"ar", R"({"plural": {"zero": "z", "few": "f", "other": "o"}})", R"({"n": 3})", "f"},
      {"en", R"({"plural": {"one": "{name} has one", "other": "{name} has {n}"}})", R"({"name": "x", "n": 5})",
       "x has 5"},
      {"en", R"({"plural": {"one": "one", "other": "other"}})", R"({"name": "x"})", "other"},
      {"en", R"({"text": "Hello {who} and {nobody}"})", R"({"who": {"$ref": "state.who"}})", "Hello Ann and null"},
      {"en", R"({"text": "{ lone } {} {a-b} {x"})", nullptr, "{ lone } {} {a-b} {x"},
      {"en", R"({"text": "{v}"})", R"({"v": "{v}"})", "{v}"},
      {"en", R"({"text": "{v}"})", R"({"v": {"$msg": "m"}})", "{$msg m}"},
      {"en", R"({"text": "{v}"})", R"({"v": [1.0, {"$sym": "s"}]})", "[1, :s]"},
      {"en", R"({"plural": null, "text": "plain"})", nullptr, "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.language, c.message, c.with), c.expected) << c.message << " " << (c.with ? c.with : "");
  }
}

TEST(Messages, Failures) {
  // English 3 asks for "other", and this map has neither that form nor one to fall back on.
  EXPECT_THROW(format("en", R"({"plural": {"one": "x"}})", R"({"n": 3})"), ui::UiError);
  EXPECT_THROW(format("en", R"({"text": 3})", nullptr), ui::UiError);
  EXPECT_THROW(format("en", R"("not a map")", nullptr), ui::UiError);
  // Two runtimes tell two causes apart: a document with no "messages" at all, and one whose
  // "messages" lacks the key.
  ui::UiRuntime runtime(ui::decodeDocument(R"({"state": {}})"));
  EXPECT_THROW(runtime.fmtMessage(J(R"({"$msg": "m"})"), {}), ui::UiError);
  ui::UiRuntime other(ui::decodeDocument(R"({"state": {}, "messages": {}})"));
  EXPECT_THROW(other.fmtMessage(J(R"({"$msg": "m"})"), {}), ui::UiError);
}
