#!/usr/bin/env python3
"""Writes the reference tables of the SQL type tests, from Python alone.

numeric: every result comes from Python's decimal module at a precision far
beyond the operands, rounded once with ROUND_HALF_UP (half away from zero);
the display scale of a quotient follows PostgreSQL's rule (at least 16
significant digits), computed here from base-10000 weights.
float: shortest digits from repr(), bit patterns from struct, square roots
from math.sqrt (correctly rounded by IEEE 754), over random bit patterns and
random decimal texts with a fixed seed.

Usage: generate.py numeric > tests/sql_types/data/numeric_reference.txt
       generate.py float > tests/sql_types/data/float_reference.txt
Line forms (a numeric as "unscaled scale", floats as 16 hex digits):
  add A B -> R   sub A B -> R   mul A B -> R   div A B -> R   mod A B -> R
  round A scale -> R            cmp A B -> c
  shortest bits digits exponent  parse text bits  sqrt bits bits
"""
import decimal
import math
import random
import struct
import sys
from decimal import Decimal, Context

BIG = Context(prec=5000, Emax=10**9, Emin=-10**9, rounding=decimal.ROUND_HALF_UP)
rng = random.Random(20261215)


def operand():
    digits = rng.choice([rng.randint(1, 4), rng.randint(1, 20), rng.randint(1, 60)])
    n = rng.randint(0, 10 ** digits - 1)
    if rng.random() < 0.4:
        n = -n
    scale = rng.choice([0, rng.randint(0, 4), rng.randint(0, 30)])
    return n, scale


def dec(u, s):
    return Decimal(u).scaleb(-s, BIG)


def unscaled(value, scale):
    q = value.quantize(Decimal(1).scaleb(-scale, BIG), rounding=decimal.ROUND_HALF_UP, context=BIG)
    return int(q.scaleb(scale, BIG))


def weight_and_first(u, s):
    """Weight and first group of |u| / 10^s in base 10000 (0, 0 for zero)."""
    if u == 0:
        return 0, 0
    v = dec(abs(u), s)
    w = 0
    while v >= 10000:
        v = BIG.divide(v, 10000)
        w += 1
    while v < 1:
        v = BIG.multiply(v, 10000)
        w -= 1
    return w, int(v)


def div_scale(a, b):
    wa, fa = weight_and_first(*a)
    wb, fb = weight_and_first(*b)
    q = wa - wb - (1 if fa <= fb else 0)
    return min(max(16 - 4 * q, a[1], b[1], 0), 1000)


def numeric_lines():
    out = []
    for _ in range(300):
        a, b = operand(), operand()
        x, y = dec(*a), dec(*b)
        common = max(a[1], b[1])
        out.append(f"add {a[0]} {a[1]} {b[0]} {b[1]} -> {unscaled(BIG.add(x, y), common)} {common}")
        out.append(f"sub {a[0]} {a[1]} {b[0]} {b[1]} -> {unscaled(BIG.subtract(x, y), common)} {common}")
        out.append(f"mul {a[0]} {a[1]} {b[0]} {b[1]} -> {unscaled(BIG.multiply(x, y), a[1] + b[1])} {a[1] + b[1]}")
        c = (x > y) - (x < y)
        out.append(f"cmp {a[0]} {a[1]} {b[0]} {b[1]} -> {c}")
        if b[0] != 0:
            s = div_scale(a, b)
            out.append(f"div {a[0]} {a[1]} {b[0]} {b[1]} -> {unscaled(BIG.divide(x, y), s)} {s}")
            r = BIG.remainder(x, y)  # sign of the dividend
            out.append(f"mod {a[0]} {a[1]} {b[0]} {b[1]} -> {unscaled(r, common)} {common}")
        t = rng.randint(0, 8)
        out.append(f"round {a[0]} {a[1]} {t} -> {unscaled(x, t)} {t}")
    return out


def random_double_bits():
    kind = rng.random()
    if kind < 0.1:
        return rng.randint(1, 2 ** 52 - 1) | (rng.randint(0, 1) << 63)  # subnormal
    while True:
        b = rng.getrandbits(64)
        if (b >> 52) & 0x7FF != 0x7FF:
            return b


def as_double(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def shortest(x):
    """Digits and exponent (value digits x 10^exponent) of repr(x)."""
    r = repr(abs(x))
    mant, _, exp = r.partition("e")
    exp = int(exp) if exp else 0
    whole, _, frac = mant.partition(".")
    digits = (whole + frac).lstrip("0")
    exp -= len(frac)
    digits_stripped = digits.rstrip("0")
    exp += len(digits) - len(digits_stripped)
    return int(digits_stripped), exp


def random_text():
    digits = "".join(rng.choice("0123456789") for _ in range(rng.choice([1, 5, 17, 25, 40])))
    point = rng.randint(0, len(digits))
    body = digits[:point] + "." + digits[point:] if rng.random() < 0.6 else digits
    if body in ("", "."):
        body = "1"
    exp = rng.choice([0, rng.randint(-330, 310), rng.randint(-20, 20)])
    text = body + (f"e{exp}" if exp else "")
    return ("-" if rng.random() < 0.3 else "") + text


def float_lines():
    out = []
    for _ in range(2000):
        b = random_double_bits()
        x = as_double(b)
        d, e = shortest(x)
        out.append(f"shortest {b:016x} {d} {e}")
        if b >> 63 == 0:
            out.append(f"sqrt {b:016x} {bits_of(math.sqrt(x)):016x}")
    for _ in range(2000):
        t = random_text()
        x = float(t)
        if math.isinf(x) or (x == 0 and any(c in t.split("e")[0] for c in "123456789")):
            continue  # out of range: the tests check those by hand
        out.append(f"parse {t} {bits_of(x):016x}")
    return out


def main():
    lines = numeric_lines() if sys.argv[1:] == ["numeric"] else float_lines()
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
