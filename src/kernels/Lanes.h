// Lanes: N doubles side by side, the exemplars of a tile (or neighbouring values of a frame) that
// the block kernels compute together. Only element-wise products, quotients, sums and differences
// are defined, so each lane rounds exactly as the scalar expression does (the build never contracts
// a * b + c). Where the compiler has vector types (GCC, Clang) VectorLanes is one; PortableLanes is
// a plain array of doubles, the form every other compiler takes and the one the tests compare
// VectorLanes against.
//
// Two widths: kLaneCount (two doubles: one SSE2 register on x86, one NEON register on 64-bit ARM),
// which every build runs, and kWideLaneCount (four doubles: one AVX2 register), which the kernels
// compiled for AVX2 run where the processor has it (kernels/LaneWidth.h, kernels/Kernels.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "kernels/LaneWidth.h"

namespace vesk {

constexpr int32_t kLaneCount = 2;
constexpr int32_t kWideLaneCount = 4;

template <int32_t N>
struct PortableLanes {
  static constexpr int32_t kCount = N;
  double v[N];

  static VESK_KERNEL PortableLanes all(double a) {
    PortableLanes r;
    for (int32_t l = 0; l < N; ++l) r.v[l] = a;
    return r;
  }
  static VESK_KERNEL PortableLanes load(const double* p) {
    PortableLanes r;
    for (int32_t l = 0; l < N; ++l) r.v[l] = p[l];
    return r;
  }
  // p[0], p[stride], p[2 * stride], ...: one value of each exemplar's frame.
  static VESK_KERNEL PortableLanes gather(const double* p, int64_t stride) {
    PortableLanes r;
    for (int32_t l = 0; l < N; ++l) r.v[l] = p[l * stride];
    return r;
  }
  // Lane l is value(l): for values computed lane by lane, which a load from memory just written
  // value by value would stall on.
  template <typename Value>
  static VESK_KERNEL PortableLanes generate(const Value& value) {
    PortableLanes r;
    for (int32_t l = 0; l < N; ++l) r.v[l] = value(l);
    return r;
  }
  VESK_KERNEL void store(double* p) const {
    for (int32_t l = 0; l < N; ++l) p[l] = v[l];
  }
  VESK_KERNEL void scatter(double* p, int64_t stride) const {
    for (int32_t l = 0; l < N; ++l) p[l * stride] = v[l];
  }
};
template <int32_t N>
VESK_KERNEL PortableLanes<N> operator*(const PortableLanes<N>& a, const PortableLanes<N>& b) {
  PortableLanes<N> r;
  for (int32_t l = 0; l < N; ++l) r.v[l] = a.v[l] * b.v[l];
  return r;
}
template <int32_t N>
VESK_KERNEL PortableLanes<N> operator+(const PortableLanes<N>& a, const PortableLanes<N>& b) {
  PortableLanes<N> r;
  for (int32_t l = 0; l < N; ++l) r.v[l] = a.v[l] + b.v[l];
  return r;
}
template <int32_t N>
VESK_KERNEL PortableLanes<N> operator-(const PortableLanes<N>& a, const PortableLanes<N>& b) {
  PortableLanes<N> r;
  for (int32_t l = 0; l < N; ++l) r.v[l] = a.v[l] - b.v[l];
  return r;
}
template <int32_t N>
VESK_KERNEL PortableLanes<N> operator/(const PortableLanes<N>& a, const PortableLanes<N>& b) {
  PortableLanes<N> r;
  for (int32_t l = 0; l < N; ++l) r.v[l] = a.v[l] / b.v[l];
  return r;
}

// The bitwise or of the lanes' bit patterns (the finiteness checks gather with it: it changes no
// value and takes one cycle, where a chain of sums would take several per step).
template <int32_t N>
VESK_KERNEL PortableLanes<N> orBits(const PortableLanes<N>& a, const PortableLanes<N>& b) {
  PortableLanes<N> r;
  for (int32_t l = 0; l < N; ++l) {
    uint64_t x, y;
    std::memcpy(&x, &a.v[l], sizeof x);
    std::memcpy(&y, &b.v[l], sizeof y);
    x |= y;
    std::memcpy(&r.v[l], &x, sizeof x);
  }
  return r;
}

#if defined(__GNUC__)
#define VESK_HAS_VECTOR_LANES 1
typedef double TwoDoubles __attribute__((vector_size(2 * sizeof(double))));
typedef double FourDoubles __attribute__((vector_size(4 * sizeof(double))));
template <int32_t N>
struct VectorOf;
template <>
struct VectorOf<2> {
  using Type = TwoDoubles;
};
template <>
struct VectorOf<4> {
  using Type = FourDoubles;
};

// Tag only tells apart copies of the type: the kernels compiled for AVX2 instantiate theirs with a
// tag of their own file, so that none of their code is shared with the baseline build.
typedef uint64_t TwoBitPatterns __attribute__((vector_size(2 * sizeof(uint64_t))));
typedef uint64_t FourBitPatterns __attribute__((vector_size(4 * sizeof(uint64_t))));
template <int32_t N>
struct BitsOf;
template <>
struct BitsOf<2> {
  using Type = TwoBitPatterns;
};
template <>
struct BitsOf<4> {
  using Type = FourBitPatterns;
};

template <int32_t N, typename Tag = void>
struct VectorLanes {
  static constexpr int32_t kCount = N;
  using Vector = typename VectorOf<N>::Type;
  Vector v;

  static VESK_KERNEL VectorLanes all(double a) {
    if constexpr (N == 2) {
      return {Vector{a, a}};
    } else {
      return {Vector{a, a, a, a}};
    }
  }
  static VESK_KERNEL VectorLanes load(const double* p) {
    VectorLanes r;
    std::memcpy(&r.v, p, sizeof r.v);
    return r;
  }
  static VESK_KERNEL VectorLanes gather(const double* p, int64_t stride) {
    if constexpr (N == 2) {
      return {Vector{p[0], p[stride]}};
    } else {
      return {Vector{p[0], p[stride], p[2 * stride], p[3 * stride]}};
    }
  }
  template <typename Value>
  static VESK_KERNEL VectorLanes generate(const Value& value) {
    if constexpr (N == 2) {
      return {Vector{value(0), value(1)}};
    } else {
      return {Vector{value(0), value(1), value(2), value(3)}};
    }
  }
  VESK_KERNEL void store(double* p) const { std::memcpy(p, &v, sizeof v); }
  VESK_KERNEL void scatter(double* p, int64_t stride) const {
    for (int32_t l = 0; l < N; ++l) p[l * stride] = v[l];
  }
};
template <int32_t N, typename Tag>
VESK_KERNEL VectorLanes<N, Tag> operator*(const VectorLanes<N, Tag>& a,
                                          const VectorLanes<N, Tag>& b) {
  return {a.v * b.v};
}
template <int32_t N, typename Tag>
VESK_KERNEL VectorLanes<N, Tag> operator+(const VectorLanes<N, Tag>& a,
                                          const VectorLanes<N, Tag>& b) {
  return {a.v + b.v};
}
template <int32_t N, typename Tag>
VESK_KERNEL VectorLanes<N, Tag> operator-(const VectorLanes<N, Tag>& a,
                                          const VectorLanes<N, Tag>& b) {
  return {a.v - b.v};
}
template <int32_t N, typename Tag>
VESK_KERNEL VectorLanes<N, Tag> operator/(const VectorLanes<N, Tag>& a,
                                          const VectorLanes<N, Tag>& b) {
  return {a.v / b.v};
}
template <int32_t N, typename Tag>
VESK_KERNEL VectorLanes<N, Tag> orBits(const VectorLanes<N, Tag>& a, const VectorLanes<N, Tag>& b) {
  using Bits = typename BitsOf<N>::Type;
  using Vector = typename VectorLanes<N, Tag>::Vector;
  return {reinterpret_cast<Vector>(reinterpret_cast<Bits>(a.v) | reinterpret_cast<Bits>(b.v))};
}
using Lanes = VectorLanes<kLaneCount>;
#else
using Lanes = PortableLanes<kLaneCount>;
#endif

}  // namespace vesk
