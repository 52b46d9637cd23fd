// Text forms and number shapes: layouts of digits and separators, no
// calendar.
#include "document/contracts/validate.h"
#include "support.h"

namespace contracts_test {
namespace {

// Just the layout counts, so 99:99 and month 13 pass. Each field has a fixed number of digits;
// seconds are optional, and a fraction needs seconds before it and at least one digit after the
// point. Date and time are joined by a space or a capital T. `local` refuses a zone and `instant`
// demands one, either a capital Z or a signed offset with a colon. Full-width digits do not count
// as digits.
TEST(TextForms, Layouts) {
  struct Case {
    const char* text;
    const char* form;
    bool has;
  } cases[] = {
      {"12:30", "time", true},
      {"12:30:15", "time", true},
      {"12:30:15.5", "time", true},
      {"12:30:", "time", false},
      {"12:30:15.", "time", false},
      {"7:30", "time", false},
      {"24:00", "time", true},
      {"99:99", "time", true},
      {"2024-02", "month", true},
      {"2024-2", "month", false},
      {"2024-02-30", "date", true},
      {"2024-13-45", "date", true},
      {"2024-02-3", "date", false},
      {"2024-02-03 04:05", "local", true},
      {"2024-02-03T04:05:06.789", "local", true},
      {"2024-02-03t04:05", "local", false},
      {"2024-02-03T04:05Z", "local", false},
      {"2024-02-03T04:05Z", "instant", true},
      {"2024-02-03 04:05:06.5+01:00", "instant", true},
      {"2024-02-03T04:05-11:30", "instant", true},
      {"2024-02-03T04:05", "instant", false},
      {"2024-02-03T04:05z", "instant", false},
      {"2024-02-03T04:05+0100", "instant", false},
      {"2024-02-03T04:05+01:00x", "instant", false},
      {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-02", "month", false},  // full-width digits
      {"", "time", false},
      {"", "date", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::truth(velmar::f_vv_form(T(c.text), T(c.form))), c.has) << c.text << " as " << c.form;
  }
}

// The shape is the number of digits before the point and the number of places after it. dec takes
// the exponent first: dec(-2, 1250) has four digits, two of them places, so (2, 2). For dec(-3, 5)
// the count before the point would be negative and stops at 0, giving (0, 3), and dec(2, 15) gains
// two zeros for (4, 0). Zero has no digits but keeps its places. Anything that isn't a well-formed
// number gives an empty list and no failure.
TEST(NumberShapes, DigitsAndPlaces) {
  auto shape = [](int64_t digits, int64_t places) { return L({Value::native(digits), Value::native(places)}); };
  // The entry with exponent 10^20 expects 10^20 + 1 digits, which no 64-bit integer can hold. That
  // is why its expected count is built with the runtime's own addition and not through `shape`.
  struct Case {
    const char* name;
    Value number;
    Value shape;
  } cases[] = {
      {"12.50", dec(-2, 1250), shape(2, 2)},
      {"0.005", dec(-3, 5), shape(0, 3)},
      {"1500", dec(2, 15), shape(4, 0)},
      {"-42", I(-42), shape(2, 0)},
      {"0", I(0), shape(0, 0)},
      {"zero with places", dec(-2, 0), shape(0, 2)},
      {"7 x 10^(10^20)", tag(4, S({Big("100000000000000000000"), I(7)})),
       L({rt::r_add(rt::decimal_value("100000000000000000000"), Value::native(1)), Value::native(0)})},
      {"text", tx("12"), L({})},
      {"three-item decimal", tag(4, S({I(1), I(2), I(3)})), L({})},
      {"decimal over texts", tag(4, S({tx("1"), I(2)})), L({})},
  };
  for (const Case& c : cases) EXPECT_TRUE(Same(velmar::f_vv_number(c.number), c.shape)) << c.name;
  // The sign is not counted, while the trailing zero is: "-120" has three digits.
  EXPECT_TRUE(Same(velmar::f_vv_digit_count(T("-120")), Value::native(3)));
}

}  // namespace
}  // namespace contracts_test
