// The general matrix inverse of the Levenberg-Marquardt step: LU decomposition and substitution
// over raw row-major storage and caller-provided scratch, so that the per-epoch step allocates
// nothing.
#pragma once

#include <cstdint>

namespace vesk {

// Inverts the n x n row-major matrix a into inverse by LU decomposition with scaled partial
// pivoting (Crout's method), then one forward and back substitution per unit vector; a is
// overwritten by its factors. scale and solution take n doubles, pivots n entries: pivots[j] is
// the row swapped into row j. An exact zero pivot becomes 1e-16. Returns the sign of the
// permutation, +1 or -1.
int32_t invertMatrix(double* a, int32_t n, double* inverse, double* scale, int32_t* pivots,
                     double* solution);

}  // namespace vesk
