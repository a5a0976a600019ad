// GCC vector types for the kernels that work across independent elements.
//
// Their arithmetic works lane by lane with the rounding of the scalar
// operation, and -ffp-contract=off keeps a multiply and the add after it
// apart, so a vector of sums is that many independent scalar sums. Scalar code
// is the one-lane case: V may be double. The helpers that take and return
// vectors are always inlined, so no vector crosses a call and the ABI of
// passing one does not arise (core/CMakeLists.txt silences -Wpsabi for the
// files that use them).
#pragma once

#include <cstring>

using v2d = double __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));

template <class V>
constexpr int kLanes = sizeof(V) / sizeof(double);

template <class V>
[[gnu::always_inline]] inline V Load(const double* from) {
  V v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void Store(double* to, V v) {
  std::memcpy(to, &v, sizeof v);
}
