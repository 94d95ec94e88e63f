// Lanes: kLaneCount doubles side by side, the exemplars of a tile that the block kernels compute
// together. Only element-wise products and sums are defined, so each lane rounds exactly as the
// scalar expression does (the build never contracts a * b + c). Where the compiler has vector
// types (GCC, Clang) VectorLanes is one (two SSE2 registers on x86-64, two NEON registers on
// 64-bit ARM); PortableLanes is a plain array of doubles, the form every other compiler takes and
// the one the tests compare VectorLanes against.
#pragma once

#include <cstdint>
#include <cstring>

namespace vesk {

constexpr int32_t kLaneCount = 2;

struct PortableLanes {
  double v[kLaneCount];

  static PortableLanes of(double a, double b) { return {{a, b}}; }
  static PortableLanes all(double a) { return {{a, a}}; }
  static PortableLanes load(const double* p) { return {{p[0], p[1]}}; }
  void store(double* p) const {
    p[0] = v[0];
    p[1] = v[1];
  }
  double at(int32_t l) const { return v[l]; }
};
inline PortableLanes operator*(const PortableLanes& a, const PortableLanes& b) {
  PortableLanes r;
  for (int32_t l = 0; l < kLaneCount; ++l) r.v[l] = a.v[l] * b.v[l];
  return r;
}
inline PortableLanes operator+(const PortableLanes& a, const PortableLanes& b) {
  PortableLanes r;
  for (int32_t l = 0; l < kLaneCount; ++l) r.v[l] = a.v[l] + b.v[l];
  return r;
}

#if defined(__GNUC__)
#define VESK_HAS_VECTOR_LANES 1
struct VectorLanes {
  typedef double Vector __attribute__((vector_size(kLaneCount * sizeof(double))));
  Vector v;

  static VectorLanes of(double a, double b) { return {Vector{a, b}}; }
  static VectorLanes all(double a) { return {Vector{a, a}}; }
  static VectorLanes load(const double* p) {
    VectorLanes r;
    std::memcpy(&r.v, p, sizeof r.v);
    return r;
  }
  void store(double* p) const { std::memcpy(p, &v, sizeof v); }
  double at(int32_t l) const { return v[l]; }
};
inline VectorLanes operator*(const VectorLanes& a, const VectorLanes& b) { return {a.v * b.v}; }
inline VectorLanes operator+(const VectorLanes& a, const VectorLanes& b) { return {a.v + b.v}; }
using Lanes = VectorLanes;
#else
using Lanes = PortableLanes;
#endif

}  // namespace vesk
