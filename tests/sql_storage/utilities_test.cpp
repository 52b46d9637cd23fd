// Byte, integer, text and list utilities, checked against the values the
// wire protocol and the type inputs rely on.
#include <string>
#include <type_traits>
#include <utility>

#include "fixture.h"
#include "sql/base/slots.h"

namespace st {
namespace {

std::string hex_of(const Value& bytes) { return rt::hex(bytes.bytes_view()); }

// The slot readers of a temporary record either copy the slot out or do not
// compile: a reference or a list taken from it would outlive the record.
template <typename V>
concept ItemsTaken = requires(V&& v) { pg_library::record_items(static_cast<V&&>(v)); };
// The cast restores the value category of V. Inside the requires expression v is a named lvalue,
// so passing it plainly would test the lvalue overload even for a temporary.
template <typename V>
concept SlotWritable = requires(V&& v) { pg_library::ref(static_cast<V&&>(v), kFirst); };
template <typename V>
concept ListSlotTaken = requires(V&& v) { pg_library::list_items(static_cast<V&&>(v), kFirst); };
// A const temporary needs its own check, because it would bind to an overload taking const Value&
// if only the non-const temporary were refused.
static_assert(!ItemsTaken<Value> && !ItemsTaken<const Value> && ItemsTaken<const Value&>);
static_assert(!SlotWritable<Value> && !SlotWritable<const Value> && SlotWritable<const Value&>);
static_assert(!ListSlotTaken<Value> && !ListSlotTaken<const Value> && ListSlotTaken<const Value&>);
// decltype of a call keeps references, so a result of Value proves that the slot comes back by
// value. An lvalue record still hands out a reference, without a copy.
static_assert(std::is_same_v<decltype(pg_library::get(std::declval<const Value>(), kFirst)), Value>);
static_assert(std::is_same_v<decltype(pg_library::late_slot(std::declval<Value>(), kFirst)), Value>);
static_assert(std::is_same_v<decltype(pg_library::get(std::declval<const Value&>(), kFirst)), const Value&>);

// Runs f and returns the message of the ArgumentError it throws. An exception of another type
// passes through and fails the test.
std::string error_of(auto&& f) {
  try {
    f();
  } catch (const rt::ArgumentError& e) {
    return e.message();
  }
  return "";
}

TEST(ByteForms, WrapAndRead) {
  struct Case {
    int64_t v;
    int width;
    const char* hex;
  } cases[] = {{-1, 2, "ffff"}, {65536, 2, "0000"}, {-32769, 2, "7fff"}, {32768, 2, "8000"},
               {-2147483648LL, 4, "80000000"}, {1, 8, "0000000000000001"}, {-2, 8, "fffffffffffffffe"}};
  for (const Case& c : cases) {
    // The width picks the encoder. Values outside it wrap modulo 256 to the width: -32769 in two
    // bytes is -32769 + 65536 = 32767, hex 7fff.
    Value b = c.width == 2 ? f_u_i16(I(c.v)) : c.width == 4 ? f_u_i32(I(c.v)) : f_u_i64(I(c.v));
    EXPECT_EQ(hex_of(b), c.hex) << c.v;
  }
  // In one byte -256 is the lowest value accepted and gives 0. For -257, adding 256 still leaves
  // -1, and the call raises.
  EXPECT_TRUE(rt::deep_equal(f_u_be(I(-256), I(1)), L({I(0)})));
  EXPECT_EQ(error_of([] { f_u_be(I(-257), I(1)); }), "remainder domain");
  Value be_list = f_u_be(I(5), I(0));
  EXPECT_EQ(be_list.items().size(), 0u);
  // A big integer wraps the same way.
  Value big = rt::r_add(f_u_pow(I(256), I(8)), I(258));
  // 258 is 1 * 256 + 2, and 256 to the eighth adds nothing to the low three bytes, which leaves 0,
  // 1, 2.
  EXPECT_TRUE(rt::deep_equal(f_u_be(big, I(3)), L({I(0), I(1), I(2)})));

  // The explicit length keeps the zero bytes, which would otherwise end the string after its first
  // byte. The same four bytes then read as minus or plus 2147483648.
  Value min32 = Value::bytes(std::string("\x80\0\0\0", 4));
  EXPECT_EQ(rt::integer_text(f_u_sint_at(min32, I(0), I(4))), "-2147483648");
  EXPECT_EQ(rt::integer_text(f_u_uint_at(min32, I(0), I(4))), "2147483648");
  EXPECT_EQ(int_of(f_u_sint_at(Value::bytes("\xff\xff"), I(0), I(2))), -1);
  EXPECT_EQ(int_of(f_u_sint_at(Value::bytes("\x7f\xff"), I(0), I(2))), 32767);
  // A read of no bytes gives 0, while two bytes from offset 1 would run past the end and raise.
  EXPECT_EQ(int_of(f_u_uint_at(Value::bytes("ab"), I(1), I(0))), 0);
  EXPECT_EQ(error_of([] { f_u_uint_at(Value::bytes("ab"), I(1), I(2)); }), "index out of bounds");
  EXPECT_EQ(error_of([] { f_u_byte(I(256)); }), "octet out of range");
  EXPECT_EQ(hex_of(f_u_cstr(T("ab"))), "616200");
  EXPECT_EQ(int_of(f_u_find_zero(Value::bytes(std::string("ab\0", 3)), I(0))), 2);
  EXPECT_EQ(int_of(f_u_find_zero(Value::bytes("ab"), I(0))), -1);
  // A start equal to the length is allowed and finds nothing.
  EXPECT_EQ(int_of(f_u_find_zero(Value::bytes(std::string("ab\0", 3)), I(3))), -1);
  EXPECT_EQ(error_of([] { f_u_bytes_list(I(1)); }), "length requires list or bytes");
}

TEST(IntegerHelpers, TruncatingArithmetic) {
  // Quotients truncate toward zero and the remainder takes the sign of the dividend: -7 = -3 * 2 +
  // -1.
  struct Case {
    int64_t a, b, q, r;
  } cases[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {7, 2, 3, 1}, {-7, -2, 3, -1}, {0, 5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(int_of(f_u_idiv(I(c.a), I(c.b))), c.q) << c.a << "/" << c.b;
    EXPECT_EQ(int_of(f_u_imod(I(c.a), I(c.b))), c.r) << c.a << "%" << c.b;
  }
  EXPECT_EQ(error_of([] { f_u_idiv(I(1), I(0)); }), "division domain");
  EXPECT_EQ(rt::integer_text(f_u_pow(I(256), I(8))), "18446744073709551616");
  EXPECT_EQ(int_of(f_u_pow(I(3), I(-2))), 1);
  EXPECT_EQ(int_of(f_u_icmp(I(2), I(3))), -1);
  EXPECT_EQ(int_of(f_u_bcmp(Value::bytes("ab"), Value::bytes("abc"))), -1);
  // Bytes compare unsigned: 0x80 is 128 and sorts after 'a' at 97, where a signed char would sort
  // before it.
  EXPECT_EQ(int_of(f_u_bcmp(Value::bytes("\x80"), Value::bytes("a"))), 1);
  EXPECT_EQ(rt::r_text(f_u_hex2(I(10))).text_view(), "0a");
  EXPECT_EQ(int_of(f_u_hex_value(I('F'))), 15);
  EXPECT_EQ(int_of(f_u_hex_value(I('g'))), -1);
}

Value points(const char* s) { return rt::r_text_points(T(s)); }

TEST(TextHelpers, ParseIntAndScanning) {
  struct Case {
    const char* text;
    bool ok;
    const char* value;
  } cases[] = {{" -42 ", true, "-42"}, {"+7", true, "7"}, {"-", false, ""}, {"1 2", false, ""}, {"", false, ""},
               {"12345678901234567890", true, "12345678901234567890"}, {"\t-0\n", true, "0"}, {"1_0", false, ""}};
  for (const Case& c : cases) {
    Value r = f_u_parse_int(T(c.text));
    EXPECT_EQ(rt::truth(rt::item_at(r, pg_library::parsed_int_slot::kOk)), c.ok) << c.text;
    // The value is compared only on success, and as text, because the twenty-digit case does not
    // fit in 64 bits.
    if (c.ok) {
      EXPECT_EQ(rt::integer_text(rt::item_at(r, pg_library::parsed_int_slot::kValue)), c.value) << c.text;
    }
  }
  // Only ASCII letters change case; others stay as they are.
  EXPECT_EQ(f_u_upper(T("straße é")).text_view(), "STRAßE é");
  EXPECT_EQ(f_u_lower(T("ÉA")).text_view(), "Éa");
  // The last argument is an exclusive end, not a count. A negative start becomes 0 and an end past
  // the text is cut to its length, but a start past the text, as 3 in "hi", raises.
  EXPECT_EQ(f_u_substr_points(points("hello"), I(-3), I(2)).text_view(), "he");
  EXPECT_EQ(f_u_substr_points(points("hello"), I(3), I(99)).text_view(), "lo");
  EXPECT_EQ(f_u_substr_points(points("hello"), I(4), I(1)).text_view(), "");
  EXPECT_EQ(error_of([] { f_u_substr_points(points("hi"), I(3), I(4)); }), "index out of bounds");
  EXPECT_FALSE(f_u_ends_with(T("ab"), T("xab")));
  EXPECT_TRUE(f_u_starts_with(T("ab"), T("")));
  EXPECT_TRUE(f_u_starts(points("select"), I(2), T("lec")));
  EXPECT_FALSE(f_u_starts(points("sel"), I(2), T("lec")));
  Value trim_points_list = f_u_trim_points(points(" \v a \f"));
  EXPECT_EQ(trim_points_list.items().size(), 1u);
  // Reading past the end gives -1, which is not a space, so a scan over spaces stops there without
  // a bounds check of its own.
  EXPECT_EQ(int_of(f_u_at(L({I(1)}), I(1))), -1);
  EXPECT_FALSE(f_u_is_space(I(-1)));
  EXPECT_EQ(f_u_repeat(T("ab"), I(3)).text_view(), "ababab");
  EXPECT_EQ(f_u_join(L({T("a"), T("b")})).text_view(), "a, b");
  EXPECT_EQ(error_of([] { f_u_cat(T("a"), I(1)); }), "expected text");
}

TEST(Utf8, ErrorsNameTheFirstBadSequence) {
  const std::string prefix = "invalid byte sequence for encoding \"UTF8\": ";
  struct Case {
    std::string bytes;
    const char* shown;
  } cases[] = {{"\xc3\x28", "0xc3 0x28"},         {std::string("a\0", 2), "0x00"},
               {"\x80", "0x80"},                  {"ab\xe2\x82", "0xe2 0x82"},
               {"\xed\xa0\x80", "0xed 0xa0 0x80"}, {"\xf4\x90\x80\x80", "0xf4 0x90 0x80 0x80"},
               {"\xc0\x80", "0xc0 0x80"}};
  for (const Case& c : cases) {
    Value m = f_u_utf8_error(Value::bytes(c.bytes));
    // Null means valid input, so the assertion must stop the test before text_view reads a result
    // that is not text.
    ASSERT_TRUE(m.is_text()) << c.shown;
    EXPECT_EQ(m.text_view(), prefix + c.shown);
  }
  EXPECT_TRUE(f_u_utf8_error(Value::bytes("h\xc3\xa9llo \xf0\x9f\x98\x80")).is_null());
  // The literal is split because 'a' is a hex digit and would be taken into the last escape. The
  // byte order mark is kept and counts as one character.
  Value bom = f_u_text_of(Value::bytes("\xef\xbb\xbf" "a"));
  EXPECT_EQ(int_of(f_u_tlen(bom)), 2);
  EXPECT_TRUE(f_u_text_of(Value::bytes("\xed\xa0\x80")).is_null());
  // A zero byte converts to text here, although f_u_utf8_error reports it as invalid.
  EXPECT_EQ(int_of(f_u_tlen(f_u_text_of(Value::bytes(std::string("\0", 1))))), 1);
}

TEST(AssociationLists, FirstPairCounts) {
  Value pairs = L({L({T("a"), I(1)}), L({T("b"), I(2)}), L({T("a"), I(3)})});
  Value saved = f_u_pairs_copy(pairs);
  // Setting replaces the value in the first pair with the key and appends a pair when there is
  // none. The copy in saved must keep its 1, so it may not share pairs that are changed in place.
  f_u_assoc_set(pairs, T("a"), I(9));
  f_u_assoc_set(pairs, T("c"), I(4));
  EXPECT_TRUE(rt::deep_equal(pairs, L({L({T("a"), I(9)}), L({T("b"), I(2)}), L({T("a"), I(3)}), L({T("c"), I(4)})})));
  EXPECT_TRUE(rt::deep_equal(saved, L({L({T("a"), I(1)}), L({T("b"), I(2)}), L({T("a"), I(3)})})));
  // Unlike setting, deletion removes every pair with the key.
  EXPECT_TRUE(rt::deep_equal(f_u_assoc_del(pairs, T("a")), L({L({T("b"), I(2)}), L({T("c"), I(4)})})));
  EXPECT_TRUE(f_u_assoc(pairs, T("z")).is_null());
  // Equality alone is not enough: the text search ignores an integer, and the integer search
  // passes over text without raising.
  EXPECT_FALSE(f_u_contains_text(L({I(1)}), I(1)));
  EXPECT_TRUE(f_u_contains_int(L({T("x"), I(1)}), I(1)));
  EXPECT_TRUE(rt::deep_equal(f_u_remove_int(L({I(1), I(2), I(1)}), I(1)), L({I(2)})));
  EXPECT_EQ(f_u_pick_kind(T("materialized view")).text_view(), "table");
  EXPECT_EQ(error_of([] { f_u_pick_onoff(I(1)); }), "expected boolean");
}

}  // namespace
}  // namespace st
