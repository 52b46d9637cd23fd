#!/usr/bin/env python3
"""Writes the exact-decimal reference table that tests/value reads.

Every expected result comes from Python's decimal module, independently of the
C++ code: quotients are computed at a higher precision with ROUND_05UP (safe
for a second rounding) and then quantized once with the mode under test.
Operands are random (fixed seed) of every size from one digit to several
hundred, of either sign, at every scale up to a few dozen places.

Usage: generate.py > tests/value/data/decimal_reference.txt
Line forms (integers in decimal, a decimal as "unscaled scale"):
  div A B scale mode -> R        rescale A scale mode -> R
  round n d mode -> q            mod A B -> R      sub A B -> R
  mul A B -> R                   cmp A B -> c      text A -> text
"""
import random
import decimal
from decimal import Decimal, Context

MODES = {"half-even": decimal.ROUND_HALF_EVEN, "half-up": decimal.ROUND_HALF_UP, "down": decimal.ROUND_DOWN}
BIG = Context(prec=100000, Emax=10**9, Emin=-10**9)
rng = random.Random(20240915)


def integer(max_digits):
    digits = rng.choice([rng.randint(1, 3), rng.randint(1, 18), rng.randint(1, max_digits)])
    n = rng.randint(10 ** (digits - 1) if digits > 1 else 0, 10 ** digits - 1)
    return -n if rng.random() < 0.4 else n


def operand(max_digits=80, max_scale=12):
    scale = rng.choice([0, rng.randint(0, 4), rng.randint(0, max_scale)])
    return integer(max_digits), scale


def dec(u, s):
    return Decimal(u).scaleb(-s, BIG)


def unscaled_at(value, scale, mode=decimal.ROUND_DOWN):
    q = value.quantize(Decimal(1).scaleb(-scale, BIG), rounding=mode, context=BIG)
    return int(q.scaleb(scale, BIG))


def quotient(n, d, scale, mode):
    exact_ish = Context(prec=len(n.as_tuple().digits) + len(d.as_tuple().digits) + scale + 40, rounding=decimal.ROUND_05UP,
                        Emax=10**9, Emin=-10**9).divide(n, d)
    return unscaled_at(exact_ish, scale, MODES[mode])


def show(u, s):
    return f"{u} {s}"


def main():
    out = []
    for _ in range(400):  # division at a random or every target scale
        (au, as_), (bu, bs) = operand(), operand()
        if bu == 0:
            bu = 7
        scales = range(0, 16) if rng.random() < 0.1 else [rng.randint(0, 30)]
        for scale in scales:
            for mode in MODES:
                r = quotient(dec(au, as_), dec(bu, bs), scale, mode)
                out.append(f"div {show(au, as_)} {show(bu, bs)} {scale} {mode} {show(r, scale)}")
    for _ in range(150):  # big operands
        (au, as_), (bu, bs) = operand(400, 40), operand(200, 40)
        if bu == 0:
            bu = -3
        scale = rng.randint(0, 60)
        mode = rng.choice(list(MODES))
        out.append(f"div {show(au, as_)} {show(bu, bs)} {scale} {mode} "
                   f"{show(quotient(dec(au, as_), dec(bu, bs), scale, mode), scale)}")
    for _ in range(200):  # rescale to every scale around the operand's own
        au, as_ = operand(60, 20)
        for scale in range(0, as_ + 4):
            for mode in MODES:
                out.append(f"rescale {show(au, as_)} {scale} {mode} "
                           f"{show(unscaled_at(dec(au, as_), scale, MODES[mode]), scale)}")
    for _ in range(400):  # rounded integer quotients, ties included
        n, d = integer(60), abs(integer(30)) or 2
        if rng.random() < 0.3:
            d = 2 * rng.randint(1, 10 ** 6)
            n = (rng.randint(-10 ** 12, 10 ** 12) * d) + d // 2
        for mode in MODES:
            out.append(f"round {n} {d} {mode} {quotient(Decimal(n), Decimal(d), 0, mode)}")
    for _ in range(350):
        (au, as_), (bu, bs) = operand(120, 20), operand(120, 20)
        a, b = dec(au, as_), dec(bu, bs)
        common = max(as_, bs)
        if bu != 0:
            r = BIG.remainder(a, b)  # sign of the dividend
            if r != 0 and (r < 0) != (b < 0):
                r = BIG.add(r, b)
            out.append(f"mod {show(au, as_)} {show(bu, bs)} {show(unscaled_at(r, common), common)}")
        out.append(f"sub {show(au, as_)} {show(bu, bs)} {show(unscaled_at(BIG.subtract(a, b), common), common)}")
        out.append(f"mul {show(au, as_)} {show(bu, bs)} "
                   f"{show(unscaled_at(BIG.multiply(a, b), as_ + bs), as_ + bs)}")
        c = BIG.compare(a, b)
        out.append(f"cmp {show(au, as_)} {show(bu, bs)} {int(c)}")
        if rng.random() < 0.2:  # equal values at different scales
            out.append(f"cmp {show(au, as_)} {show(au * 10 ** 3, as_ + 3)} 0")
        out.append(f"text {show(au, as_)} {format(a, 'f') if au != 0 else format(Decimal(0).scaleb(-as_, BIG), 'f')}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
