// Dense matrix, vector and activation helpers on doubles, used by the least-squares weight
// initializer. Every operation works on storage the caller owns and keeps nothing between calls.
// A matrix is passed as a view (pointer, rows, columns) over row-major storage, element [i][j]
// at data[i * columns + j]; a vector as a view (pointer, size). Each operation checks the sizes
// of its views first: a mismatch leaves every output untouched and returns false (the two
// mismatches with a message of their own print it on standard output, without a line end).
// Nothing outside the views is ever read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ActivationKind.h"

namespace vesk {
namespace matrix {

// A mutable r × c matrix over caller storage.
struct MatrixView {
  double* data = nullptr;
  int32_t rows = 0;
  int32_t columns = 0;

  MatrixView() = default;
  MatrixView(double* d, int32_t r, int32_t c) : data(d), rows(r), columns(c) {}
  double& at(int32_t i, int32_t j) const { return data[static_cast<std::size_t>(i) * columns + j]; }
  double* row(int32_t i) const { return data + static_cast<std::size_t>(i) * columns; }
};

// A read-only r × c matrix over caller storage; every MatrixView converts to one.
struct ConstMatrixView {
  const double* data = nullptr;
  int32_t rows = 0;
  int32_t columns = 0;

  ConstMatrixView() = default;
  ConstMatrixView(const double* d, int32_t r, int32_t c) : data(d), rows(r), columns(c) {}
  ConstMatrixView(const MatrixView& m) : data(m.data), rows(m.rows), columns(m.columns) {}
  const double& at(int32_t i, int32_t j) const {
    return data[static_cast<std::size_t>(i) * columns + j];
  }
  const double* row(int32_t i) const { return data + static_cast<std::size_t>(i) * columns; }
};

// A mutable vector over caller storage.
struct VectorView {
  double* data = nullptr;
  int32_t size = 0;

  VectorView() = default;
  VectorView(double* d, int32_t n) : data(d), size(n) {}
};

// A read-only vector over caller storage; every VectorView converts to one.
struct ConstVectorView {
  const double* data = nullptr;
  int32_t size = 0;

  ConstVectorView() = default;
  ConstVectorView(const double* d, int32_t n) : data(d), size(n) {}
  ConstVectorView(const VectorView& v) : data(v.data), size(v.size) {}
};

// Term added to every diagonal element before an inversion.
constexpr double kInversionDamping = 1e-6;

// Message of multiply when the inner sizes differ.
constexpr const char* kMultiplySizeMessage = "matrices sizes must match";
// Message of reshape when the vector's length is not the matrix's element count.
constexpr const char* kReshapeSizeMessage = "the sizes of the matrix and of the vector must match";

// B[j][i] := A[i][j]; B must be A.columns × A.rows and must not share storage with A.
bool transpose(ConstMatrixView A, MatrixView B);

// P := A B, each sum started at 0 and accumulated in increasing k. When A.columns differs from
// B.rows prints kMultiplySizeMessage. P must be A.rows × B.columns and apart from A and B.
bool multiply(ConstMatrixView A, ConstMatrixView B, MatrixView P);

// out[i] := sum_j M[i][j] v[j]; v has M.columns values, out M.rows, apart from M and v.
bool matrixTimesVector(ConstVectorView v, ConstMatrixView M, VectorView out);

// Returns sum_i v[i] (sum_j M[i][j] v[j]); M is v.size × v.size. NaN on a size mismatch.
double quadraticForm(ConstVectorView v, ConstMatrixView M);

// With e = D - Y row by row: (sum_rows e' W e / r) / (sum_rows d' W d / r). Y and D are r × c,
// W is c × c. NaN on a size mismatch.
double relativeSquaredError(ConstMatrixView Y, ConstMatrixView D, ConstMatrixView W);

// Fills M column after column from v: M[j][i] := v[j + M.rows * i]. When v.size differs from
// M.rows * M.columns prints kReshapeSizeMessage. M must be apart from v.
bool reshape(ConstVectorView v, MatrixView M);

// Where gaussJordan found the pivot of one elimination step.
struct PivotPosition {
  int32_t row;
  int32_t column;
};

// Gauss-Jordan elimination with full pivoting: A (n × n) becomes its inverse and B (n × m)
// becomes A^-1 B. A singular A is not detected (a zero pivot gives infinite or NaN values).
// When pivots is given it receives the pivot of every step, in order.
bool gaussJordan(MatrixView A, MatrixView B, std::vector<PivotPosition>* pivots = nullptr);

// R := (A + kInversionDamping I)^-1; A (n × n) is not changed, R is n × n and apart from A.
bool invert(ConstMatrixView A, MatrixView R);

// Modified Gram-Schmidt: A (r × c) becomes Q with orthonormal columns and R (c × c, apart from A)
// the upper triangular factor with A = Q R (its strict lower triangle is set to 0).
bool orthonormalize(MatrixView A, MatrixView R);

// h := Q (R^-1)' t, the minimum-norm solution of (Q R)' h = t, with R^-1 taken by invert.
// R is c × c, Q r × c with orthonormal columns, t has c values, h has r values apart from Q, R, t.
bool minimumNormSolve(ConstMatrixView R, ConstMatrixView Q, ConstVectorView t, VectorView h);

// In place: kind 0 tanh(s x); kind 1 1 / (1 + exp(-s x)); kind 2 s x; kind 3 x + s; any other
// kind leaves x unchanged.
void applyActivation(MatrixView X, int32_t kind, double s);

// In place, the inverse of applyActivation: kind 2 x / s; kind 3 x unchanged; kinds 0 and 1 the
// logarithmic inverse, exact for logistic values in (0, 1) and tanh values in (-0.5, 1) only;
// any other kind leaves x unchanged.
void invertActivation(MatrixView X, int32_t kind, double s);

// Y := the activation's derivative at X (Y has X's size, else false): kind 0 s (1 - tanh(x)^2);
// kind 1 first applyActivation(X, 1, s) in place, then (1 - x) x of the new x; kind 2 s;
// kind 3 and any other kind 1.0.
bool activationSlope(MatrixView X, MatrixView Y, int32_t kind, double s);

}  // namespace matrix
}  // namespace vesk
