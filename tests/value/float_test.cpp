// Float values: canonical widths, infinities and NaN in strict form, the
// weaker rule of typed-array elements, and the CBOR bytes of float nodes.
#include <gtest/gtest.h>

#include "tests/value/helpers.h"
#include "value/cbor.h"
#include "value/cbor_detail.h"

namespace vt {
namespace {

// Judges float bit patterns in two ways: against tables of expected verdicts, and by comparing two
// validators with each other over many patterns. Table rows are hexadecimal text, which this
// helper turns into bytes for rt::f_float_valid; the flag picks the strict rule for float items or
// the weaker one for array elements. Further tables cover rt::f_float_fits and the parts and
// refusals of rt::f_float_encoding. The tests share no state, so they can run in any order.
bool valid(std::string_view hex_bits, bool strict) {
  return rt::f_float_valid(rt::r_unhex(T(hex_bits)), Value::boolean(strict)).as_bool();
}

// Typed arrays test their elements in runs; each element of a run must pass
// exactly when it passes alone. Every 16-bit pattern, and the NaN and
// infinity neighbourhoods of the wider widths with either sign.
TEST(Floats, ElementRunsAgreeWithSingleElements) {
  // The element sits between two all-zero elements of its own width. Zero passes the element rule
  // at widths 2, 4 and 8, so the verdict on the run hangs on the middle element alone.
  auto agree = [](const std::string& element) {
    const auto* p = reinterpret_cast<const unsigned char*>(element.data());
    bool alone = rt::cbor::float_bits_valid(p, element.size(), false);
    std::string run = std::string(element.size(), '\0') + element + std::string(element.size(), '\0');
    bool in_run = rt::cbor::float_elements_valid(reinterpret_cast<const unsigned char*>(run.data()), run.size(),
                                                 element.size());
    EXPECT_EQ(in_run, alone) << rt::hex(element);
  };
  for (unsigned b = 0; b < 0x10000; ++b) agree({static_cast<char>(b >> 8), static_cast<char>(b)});
  // The two halves are joined and written high byte first: 0x7F80 with 0x0001 gives 7F 80 00 01, a
  // NaN right after infinity, and 0x7F7F with 0xFFFF is the largest finite value.
  for (uint64_t top : {0x7F80u, 0x7FC0u, 0xFF80u, 0xFFC0u, 0x7F7Fu, 0x0000u}) {
    for (uint64_t low : {0x0000u, 0x0001u, 0x8000u, 0xFFFFu}) {
      uint64_t b = top << 16 | low;
      agree(std::string{static_cast<char>(b >> 24), static_cast<char>(b >> 16), static_cast<char>(b >> 8),
                        static_cast<char>(b)});
    }
  }
  for (uint64_t top : {0x7FF0u, 0x7FF8u, 0xFFF0u, 0xFFF8u, 0x7FEFu, 0x0000u}) {
    for (uint64_t low : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 47, uint64_t{0xFFFFFFFFFFFF}}) {
      uint64_t b = top << 48 | low;
      std::string e(8, '\0');
      // The highest byte comes first: i = 0 shifts by 56, i = 7 by 0.
      for (int i = 0; i < 8; ++i) e[i] = static_cast<char>(b >> (56 - 8 * i));
      agree(e);
    }
  }
}

// A row with false, true holds a value that a narrower width can also hold. 477fe000 is 2047 *
// 2^5, eleven significant bits, so 16 bits suffice; 477ff000 is 4095 * 2^4 and needs twelve. The
// last two rows are three bytes long and empty, widths that both rules refuse.
TEST(Floats, StrictAndElementRules) {
  struct Case {
    const char* bits;
    bool strict;   // canonical float item
    bool element;  // valid typed-array element
  } cases[] = {
      {"7e00", true, true},    {"fe00", false, false}, {"7c01", false, false}, {"7fff", false, false},
      {"7d00", false, false},  {"7c00", true, true},   {"fc00", true, true},   {"0000", true, true},
      {"8000", true, true},    {"3c00", true, true},   {"7f800000", false, true},
      {"fff0000000000000", false, true},               {"7fc00000", false, true},
      {"7fc00001", false, false},                      {"ffc00000", false, false},
      {"7ff8000000000000", false, true},               {"00000000", false, true},
      {"80000000", false, true},                       {"0000000000000000", false, true},
      {"477fe000", false, true},  // 65504, which 16 bits hold
      {"477ff000", true, true},   // 65520: twelve significant bits
      {"47800000", true, true},   // 65536, above the 16-bit range
      {"33800000", false, true},  // 2^-24, the 16-bit subnormal 0001
      {"33000000", true, true},   // 2^-25
      {"3ff0000000000000", false, true},  // 1.0
      {"3fb999999999999a", true, true},   // the double nearest 0.1
      {"36a0000000000000", false, true},  // 2^-149, the smallest 32-bit subnormal
      {"47efffffe0000000", false, true},  // the largest 32-bit finite value
      {"3690000000000000", true, true},   // 2^-150
      {"47f0000000000000", true, true},   // 2^128
      {"000000", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid(c.bits, true), c.strict) << c.bits;
    EXPECT_EQ(valid(c.bits, false), c.element) << c.bits;
  }
}

// Each row asks whether s * 2^x fits in p significant bits with largest exponent emax. The lowest
// usable exponent is 1 - emax - (p - 1): 11 and 15 give -24, so 2^-24 fits and 2^-25 does not, and
// 24 and 127 give -149.
TEST(Floats, FitsCountsSignificantBitsAndRange) {
  struct Case {
    Value s;
    Value x;
    int64_t p;
    int64_t emax;
    bool fits;
  } cases[] = {
      {I(0), I(-100000), 11, 15, true},
      {I(2047), I(0), 11, 15, true},
      {I(4095), I(0), 11, 15, false},
      {I(4094), I(0), 11, 15, true},  // even: one halving leaves eleven bits
      {I(1), I(-24), 11, 15, true},
      {I(1), I(-25), 11, 15, false},
      {I(1), I(15), 11, 15, true},
      {I(1), I(16), 11, 15, false},
      {I(1), I(-149), 24, 127, true},
      {I(1), I(-150), 24, 127, false},
      {rt::r_shift_left(I(1), I(100)), I(-100), 11, 15, true},
      {I(1), rt::r_shift_left(I(1), I(70)), 24, 127, false},
      {I(1), rt::negate(rt::r_shift_left(I(1), I(70))), 24, 127, false},
  };
  // The rows with exponents of 2^70 and -2^70 go beyond 64 bits and must be refused, not wrapped
  // into range.
  for (const auto& c : cases) {
    EXPECT_EQ(rt::f_float_fits(c.s, c.x, I(c.p), I(c.emax)).as_bool(), c.fits)
        << show(c.s) << " " << show(c.x) << " " << c.p;
  }
}

TEST(Floats, EncodingOfFloatNodes) {
  Value enc = rt::f_float_encoding(L({T("float"), T("f16"), T("7E00")}));
  EXPECT_EQ(spaced(rt::item_at(enc, rt::float_encoding_slot::kInitial).bytes_view()), "F9");
  EXPECT_EQ(spaced(rt::item_at(enc, rt::float_encoding_slot::kBits).bytes_view()), "7E 00");
  struct Case {
    Value node;
    const char* message;
  } cases[] = {
      {L({T("float"), T("f32"), T("3c00")}), "float payload width"},
      {L({T("float"), T("f8"), T("3c")}), "unsupported float width"},
      {L({T("float"), T("f16")}), "float node arity"},
      {L({T("float"), T("f16"), T("3c00"), T("x")}), "float node arity"},
      {L({T("float"), T("f16"), T("3g00")}), "invalid hexadecimal bytes"},
      {L({T("float"), T("f16"), T("fe00")}), "noncanonical float"},
      {L({T("float"), T("f64"), T("fff0000000000000")}), "noncanonical float"},
  };
  // argument_error returns an empty string when nothing is raised, and no row expects one, so a
  // node accepted by mistake fails here.
  for (const auto& c : cases) EXPECT_EQ(argument_error([&] { rt::f_float_encoding(c.node); }), c.message);
}

}  // namespace
}  // namespace vt
