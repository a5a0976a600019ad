#!/usr/bin/env python3
"""Prints the constant tables used by core/exp.cpp.

Everything is computed with Python's exact integers (fixed point with
GUARD bits, far more than any table needs) and exact fractions, so the
output does not depend on any floating-point library.  Doubles are
obtained with float(Fraction), which Python rounds correctly to nearest.
"""
from fractions import Fraction

PREC = 420                      # working fixed-point precision (bits)
ONE = 1 << PREC


def ln2_fixed():
    # ln 2 = sum_{k>=1} 1 / (k 2^k); each term truncated, error < PREC+40 units.
    s, k = 0, 1
    while True:
        term = ONE // (k << k)
        if term == 0:
            return s
        s += term
        k += 1


def exp_fixed(y):
    # exp(y) for 0 <= y < 1 in fixed point, Taylor series.
    s, term, k = ONE, ONE, 1
    while term:
        term = term * y // ONE // k
        s += term
        k += 1
    return s


LN2 = ln2_fixed()
C = Fraction(LN2, ONE * 128)          # ln2/128 (to ~400 bits)


def round_bits(v, bits):
    """v (a Fraction in [1, 2)) rounded to nearest-even with `bits` significant bits."""
    assert 1 <= v < 2
    m = v * 2 ** (bits - 1)
    n = m.numerator // m.denominator
    rem = m - n
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and n % 2):
        n += 1
    return Fraction(n, 2 ** (bits - 1))


def hexd(v):
    return float(v).hex()


def u128(v):
    n = int(v)
    assert 0 <= n < 1 << 128
    return "{0x%016xull, 0x%016xull}" % (n >> 64, n & ((1 << 64) - 1))


out = []
# Reduction constants.
inv_c = float(1 / C)
c1 = Fraction(round(C * 2 ** 42), 2 ** 42)          # 35 significant bits
assert 2 ** 34 <= c1 * 2 ** 42 < 2 ** 35
c2 = float(C - c1)
d = C - c1                                          # exact tail, for the accurate path
d_fix = round(d * 2 ** 159)
c_fix = int(C * 2 ** 135)                          # floor
out.append("constexpr double kInvC = %s;  // 128/ln2" % inv_c.hex())
out.append("constexpr double kC1 = %s;  // ln2/128, 35 bits" % float(c1).hex())
out.append("constexpr double kC2 = %s;  // RN(ln2/128 - kC1)" % c2.hex())
sign = -1 if d_fix < 0 else 1
out.append("constexpr int kDSign = %d;  // sign of ln2/128 - kC1" % sign)
out.append("constexpr U128Words kDMag = %s;  // |ln2/128 - kC1| * 2^159, rounded"
           % u128(abs(d_fix)))
out.append("constexpr U128Words kCFix = %s;  // ln2/128 * 2^135, truncated" % u128(c_fix))

# Taylor coefficients 1/k! rounded to double, k = 3..6 (1/2 is exact).
for k, f in ((3, 6), (4, 24), (5, 120), (6, 720)):
    out.append("constexpr double kQ%d = %s;  // RN(1/%d)" % (k, float(Fraction(1, f)).hex(), f))

# Fast table: 2^(j/128) = th + tl, th with 26 significant bits.
out.append("alignas(16) constexpr double kFastTable[256] = {")
for j in range(128):
    t = Fraction(exp_fixed(j * LN2 // 128), ONE)
    th = round_bits(t, 26)
    tl = float(t - th)
    out.append("    %s, %s," % (hexd(th), tl.hex()))
out.append("};")

# Accurate table: floor(2^(j/128) * 2^127).
out.append("constexpr U128Words kAccTable[128] = {")
for j in range(128):
    t = exp_fixed(j * LN2 // 128)
    out.append("    %s," % u128((t << 127) >> PREC))
out.append("};")

# Taylor coefficients floor(2^127 / k!), k = 0..12.
fact = 1
coefs = []
for k in range(13):
    if k:
        fact *= k
    coefs.append(u128(Fraction(2 ** 127, fact)))
out.append("constexpr U128Words kAccCoef[13] = {")
for c in coefs:
    out.append("    %s," % c)
out.append("};")
print("\n".join(out))
