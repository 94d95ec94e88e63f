#include "numerics/LUInverse.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace vesk {

int32_t invertMatrix(double* a, int32_t n, double* inverse, double* scale, int32_t* pivots,
                     double* solution) {
  const auto at = [n](int32_t i, int32_t j) {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
  };
  // Implicit scaling: each row by its largest magnitude (a zero row gets an infinite scale).
  for (int32_t i = 0; i < n; ++i) {
    double big = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const double t = std::fabs(a[at(i, j)]);
      if (t > big) big = t;
    }
    scale[i] = 1.0 / big;
  }
  // Crout's decomposition, column by column: a = L U with the unit diagonal of L implied.
  int32_t sign = 1;
  int32_t pivot = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      double sum = a[at(i, j)];
      for (int32_t k = 0; k < i; ++k) sum -= a[at(i, k)] * a[at(k, j)];
      a[at(i, j)] = sum;
    }
    double largest = 0.0;
    for (int32_t i = j; i < n; ++i) {
      double sum = a[at(i, j)];
      for (int32_t k = 0; k < j; ++k) sum -= a[at(i, k)] * a[at(k, j)];
      a[at(i, j)] = sum;
      const double t = scale[i] * std::fabs(sum);
      if (t >= largest) {
        largest = t;
        pivot = i;
      }
    }
    if (pivot != j) {
      for (int32_t k = 0; k < n; ++k) std::swap(a[at(pivot, k)], a[at(j, k)]);
      sign = -sign;
      scale[pivot] = scale[j];
    }
    pivots[j] = pivot;
    if (a[at(j, j)] == 0.0) a[at(j, j)] = 1e-16;
    if (j < n - 1) {
      const double reciprocal = 1.0 / a[at(j, j)];
      for (int32_t i = j + 1; i < n; ++i) a[at(i, j)] *= reciprocal;
    }
  }
  // Column c of the inverse solves a x = e_c: forward substitution with the row swaps applied in
  // order, starting at the first non-zero entry of the right-hand side, then back substitution.
  for (int32_t c = 0; c < n; ++c) {
    for (int32_t i = 0; i < n; ++i) solution[i] = i == c ? 1.0 : 0.0;
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t p = pivots[i];
      double sum = solution[p];
      solution[p] = solution[i];
      if (first >= 0) {
        for (int32_t k = first; k < i; ++k) sum -= a[at(i, k)] * solution[k];
      } else if (sum != 0.0) {
        first = i;
      }
      solution[i] = sum;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
      double sum = solution[i];
      for (int32_t k = i + 1; k < n; ++k) sum -= a[at(i, k)] * solution[k];
      solution[i] = sum / a[at(i, i)];
    }
    for (int32_t i = 0; i < n; ++i) inverse[at(i, c)] = solution[i];
  }
  return sign;
}

}  // namespace vesk
