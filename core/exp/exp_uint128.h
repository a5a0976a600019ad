// Unsigned 128-bit integers for the exp's accurate path: two 64-bit words and
// the few operations it needs, all modulo 2^128, so that the path builds the
// same on targets without a native 128-bit type (i686, 32-bit ARM).
#pragma once

#include <cstdint>

namespace exp_internal {

struct UInt128 {
  std::uint64_t hi, lo;
};

constexpr UInt128 operator+(UInt128 a, UInt128 b) {
  const std::uint64_t lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo), lo};
}

constexpr UInt128 operator-(UInt128 a, UInt128 b) { return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo}; }

constexpr UInt128 operator&(UInt128 a, UInt128 b) { return {a.hi & b.hi, a.lo & b.lo}; }

// For 0 <= s < 128. (clang's analyzer loses that bound in RoundFixed's
// arithmetic on its shifts, which lie in [73, 128) there.)
constexpr UInt128 operator<<(UInt128 a, int s) {
  if (s == 0) return a;
  if (s >= 64) return {a.lo << (s - 64), 0};             // NOLINT(clang-analyzer-core.UndefinedBinaryOperatorResult)
  return {(a.hi << s) | (a.lo >> (64 - s)), a.lo << s};  // NOLINT(clang-analyzer-core.UndefinedBinaryOperatorResult)
}

constexpr UInt128 operator>>(UInt128 a, int s) {
  if (s == 0) return a;
  if (s >= 64) return {0, a.hi >> (s - 64)};
  return {a.hi >> s, (a.lo >> s) | (a.hi << (64 - s))};
}

constexpr bool operator==(UInt128 a, UInt128 b) { return a.hi == b.hi && a.lo == b.lo; }

constexpr bool operator>=(UInt128 a, UInt128 b) { return a.hi != b.hi ? a.hi > b.hi : a.lo >= b.lo; }

// The top bit: the sign when the value is read as two's complement.
constexpr bool TopBit(UInt128 a) { return a.hi >> 63; }

// a * b in full, from 32-bit halves: the form for every target.
constexpr UInt128 MulWidePortable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Below 3 * 2^32: no overflow.
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}

// a * b in full, in one instruction where the compiler has a 128-bit type.
constexpr UInt128 MulWide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Native = unsigned __int128;
  const Native p = Native(a) * b;
  return {std::uint64_t(p >> 64), std::uint64_t(p)};
#else
  return MulWidePortable(a, b);
#endif
}

// floor(a * b / 2^128).
constexpr UInt128 MulHigh(UInt128 a, UInt128 b) {
  const UInt128 p00 = MulWide(a.lo, b.lo), p01 = MulWide(a.lo, b.hi);
  const UInt128 p10 = MulWide(a.hi, b.lo), p11 = MulWide(a.hi, b.hi);
  // Below 3 * 2^64: no overflow.
  const UInt128 mid = UInt128{0, p00.hi} + UInt128{0, p01.lo} + UInt128{0, p10.lo};
  return p11 + UInt128{0, p01.hi} + UInt128{0, p10.hi} + UInt128{0, mid.hi};
}

}  // namespace exp_internal
