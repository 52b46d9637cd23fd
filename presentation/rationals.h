// Exact rationals of the presentation library, shared by the layered layout
// and the scene graphics, and the placement of a rational on a scene's
// coordinate quantum.
//
// Arithmetic results are reduced (gcd 1, denominator above 0, zero as
// [0, 1]); the readers return unreduced values whose denominator is a power
// of ten, since callers tell a whole reading ([20, 1]) from an equal one
// ([20, 10]). Native operands are combined in 128-bit arithmetic, which
// holds any product of two of them, and leave it for big integers only when
// a reduced result does not fit the native range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "presentation/values.h"

namespace presentation {

struct Rational {
  Value num;
  Value den;
};
// A reader's result: no value when the node or text is not a number.
using MaybeRational = std::optional<Rational>;

Rational rational(int64_t num, int64_t den = 1);
Rational f_ps_reduce(const Value& num, const Value& den);  // "remainder domain" for a negative denominator
Rational f_ps_add(const Rational& a, const Rational& b);
Rational f_ps_sub(const Rational& a, const Rational& b);
Rational f_ps_mul(const Rational& a, const Rational& b);
Rational f_ps_div(const Rational& a, const Rational& b);  // "zero rational divisor"
Rational f_pm_half(const Rational& x);
bool f_ps_less(const Rational& a, const Rational& b);
bool f_ps_odd(const Value& integer);

// [int, 1] of an int node, [m, 10^-e] or [m * 10^e, 1] of a decimal fraction
// node (annotations stripped); nothing for any other node.
MaybeRational f_ps_rat(const Value& node);
// The decimal texts of typed arrays and documents: "-"? digits with one
// optional "." and an optional "e" exponent; "null" is no number. Exponents
// past the library's bound fail "decimal exponent out of range".
MaybeRational f_ps_text_rat(std::string_view text);

// The count of quanta nearest to value, ties to the even count, exactly:
// callers that write a bounded count check its range themselves.
Value f_ps_place(const Rational& value, const Rational& quantum);
// The value placed on the quantum, as a decimal fraction node with the
// quantum's exponent node and the exact mantissa count * quantum mantissa.
Value f_ps_decimal(const Rational& value, const Value& quantum_node);

}  // namespace presentation
