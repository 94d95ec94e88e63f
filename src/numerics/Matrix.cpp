/*
 * Provides dense linear algebra and elementwise activation functions over views of storage that
 * the caller owns. Operations that write a separate matrix or vector result check sizes and
 * overlap before they write, and return false on a mismatch; the scalar measures return NaN
 * instead. The inversion path copies its input, damps the diagonal and hands the copy to the
 * in-place elimination. The minimum-norm solver uses that inversion and expects the Q and R
 * factors that the orthonormalization leaves behind. Activation functions overwrite their
 * argument, and no state is kept between calls.
 */
#include "numerics/Matrix.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "numerics/Elementary.h"

namespace vesk {
namespace matrix {
namespace {

// Widens both sizes before multiplying, so 65536 × 65536 gives 4294967296 where size_t has 64 bits
// instead of overflowing int32_t.
size_t elementCount(int32_t rows, int32_t columns) {
  return static_cast<size_t>(rows) * static_cast<size_t>(columns);
}

// A view is usable when its sizes are not negative and it has storage for a non-empty size.
bool valid(ConstMatrixView m) {
  // The sign tests come first, so a negative size never reaches the cast in elementCount, where it
  // would turn into a huge count.
  return m.rows >= 0 && m.columns >= 0 &&
         (m.data != nullptr || elementCount(m.rows, m.columns) == 0);
}
bool valid(ConstVectorView v) { return v.size >= 0 && (v.data != nullptr || v.size == 0); }

// Whether the n values at a and the k values at b share any storage.
bool overlaps(const double* a, size_t n, const double* b, size_t k) {
  // An empty range shares nothing; without this test, an empty view pointing into the middle of
  // the other block would count as overlapping.
  if (n == 0 || k == 0) return false;
  // std::less orders pointers into unrelated arrays consistently, which the built-in < does not
  // promise. The ranges are half-open, so blocks that merely touch do not overlap.
  const std::less<const double*> before;
  return before(a, b + k) && before(b, a + n);
}
bool overlaps(ConstMatrixView a, ConstMatrixView b) {
  return overlaps(a.data, elementCount(a.rows, a.columns), b.data, elementCount(b.rows, b.columns));
}
bool overlaps(ConstVectorView a, ConstMatrixView b) {
  return overlaps(a.data, static_cast<size_t>(a.size), b.data, elementCount(b.rows, b.columns));
}
bool overlaps(ConstVectorView a, ConstVectorView b) {
  return overlaps(a.data, static_cast<size_t>(a.size), b.data, static_cast<size_t>(b.size));
}

bool square(ConstMatrixView m) { return m.rows == m.columns; }

// On standard output, as these two messages always were, but ended with a line feed like every
// other message of the library, so that they stay apart from whatever the host prints next.
void printMessage(const char* message) { std::printf("%s\n", message); }

}  // namespace

bool transpose(ConstMatrixView A, MatrixView B) {
  // B is written while A is still being read, so even a square matrix cannot be transposed onto
  // itself.
  if (!valid(A) || !valid(B) || B.rows != A.columns || B.columns != A.rows || overlaps(A, B)) {
    return false;
  }
  for (int32_t i = 0; i < A.rows; ++i) {
    for (int32_t j = 0; j < A.columns; ++j) B.at(j, i) = A.at(i, j);
  }
  return true;
}

bool multiply(ConstMatrixView A, ConstMatrixView B, MatrixView P) {
  if (!valid(A) || !valid(B) || !valid(P)) return false;
  // Only a mismatch of the inner sizes prints a message; a wrong shape of P or an overlap below
  // fails silently.
  if (A.columns != B.rows) {
    printMessage(kMultiplySizeMessage);
    return false;
  }
  if (P.rows != A.rows || P.columns != B.columns || overlaps(P, A) || overlaps(P, B)) return false;
  for (int32_t i = 0; i < A.rows; ++i) {
    for (int32_t j = 0; j < B.columns; ++j) {
      // With an inner size of 0 the sum stays 0, so P is filled with zeros rather than left as it
      // was.
      double sum = 0.0;
      for (int32_t k = 0; k < A.columns; ++k) sum += A.at(i, k) * B.at(k, j);
      P.at(i, j) = sum;
    }
  }
  return true;
}

// Computes M v with v as a column, despite the argument order: v needs one value per column of M
// and out one per row.
bool matrixTimesVector(ConstVectorView v, ConstMatrixView M, VectorView out) {
  if (!valid(v) || !valid(M) || !valid(out) || v.size != M.columns || out.size != M.rows ||
      overlaps(out, M) || overlaps(out, v)) {
    return false;
  }
  for (int32_t i = 0; i < M.rows; ++i) {
    double sum = 0.0;
    for (int32_t j = 0; j < M.columns; ++j) sum += M.at(i, j) * v.data[j];
    out.data[i] = sum;
  }
  return true;
}

// Evaluates v' M v one row of M at a time, without a buffer for M v. An empty v gives 0.
double quadraticForm(ConstVectorView v, ConstMatrixView M) {
  if (!valid(v) || !valid(M) || M.rows != v.size || M.columns != v.size) return std::nan("");
  double total = 0.0;
  for (int32_t i = 0; i < v.size; ++i) {
    double sum = 0.0;
    for (int32_t j = 0; j < v.size; ++j) sum += M.at(i, j) * v.data[j];
    total += v.data[i] * sum;
  }
  return total;
}

// Divides the summed weighted error by the summed weighted size of D, so rows are pooled rather
// than averaged as separate ratios. With W = 1, D = 2 and Y = 1 the result is 1 / 4 = 0.25.
double relativeSquaredError(ConstMatrixView Y, ConstMatrixView D, ConstMatrixView W) {
  if (!valid(Y) || !valid(D) || !valid(W) || D.rows != Y.rows || D.columns != Y.columns ||
      W.rows != Y.columns || W.columns != Y.columns) {
    return std::nan("");
  }
  const int32_t c = Y.columns;
  std::vector<double> e(static_cast<size_t>(c));
  double errorSum = 0.0;
  double desiredSum = 0.0;
  for (int32_t n = 0; n < Y.rows; ++n) {
    for (int32_t j = 0; j < c; ++j) e[j] = D.at(n, j) - Y.at(n, j);
    errorSum += quadraticForm(ConstVectorView(e.data(), c), W);
    desiredSum += quadraticForm(ConstVectorView(D.row(n), c), W);
  }
  // With no rows both quotients are 0 / 0, so the result is NaN; a desired sum of 0 gives infinity
  // or NaN.
  return (errorSum / Y.rows) / (desiredSum / Y.rows);
}

bool reshape(ConstVectorView v, MatrixView M) {
  if (!valid(v) || !valid(M)) return false;
  if (static_cast<size_t>(v.size) != elementCount(M.rows, M.columns)) {
    printMessage(kReshapeSizeMessage);
    return false;
  }
  if (overlaps(v, M)) return false;
  // M[j][i] = v[j + rows * i]: the vector runs down the columns.
  for (int32_t i = 0; i < M.columns; ++i) {
    // For 2 rows and 3 columns, v = 0, 1, 2, 3, 4, 5 becomes the rows 0, 2, 4 and 1, 3, 5.
    for (int32_t j = 0; j < M.rows; ++j) M.at(j, i) = v.data[j + static_cast<size_t>(M.rows) * i];
  }
  return true;
}

// Gauss-Jordan elimination with full pivoting, in place: A becomes its inverse and B becomes that
// inverse times the old B. The result true means that the shapes fit, not that A was invertible: a
// zero pivot is divided by and leaves infinities or NaNs. A refused call leaves pivots untouched.
bool gaussJordan(MatrixView A, MatrixView B, std::vector<PivotPosition>* pivots) {
  if (!valid(A) || !valid(B) || !square(A) || B.rows != A.rows || overlaps(A, B)) return false;
  const int32_t n = A.rows;
  const int32_t m = B.columns;
  std::vector<int32_t> pivotCount(static_cast<size_t>(n), 0);
  std::vector<PivotPosition> steps;
  steps.reserve(static_cast<size_t>(n));
  for (int32_t step = 0; step < n; ++step) {
    // Largest entry among unpivoted rows and columns; the last of equal entries wins. Every step
    // has a candidate (n - step columns are unpivoted), and !(x < best) also takes a NaN.
    double best = 0.0;
    PivotPosition pivot{0, 0};
    for (int32_t j = 0; j < n; ++j) {
      if (pivotCount[j] == 1) continue;
      for (int32_t k = 0; k < n; ++k) {
        if (pivotCount[k] != 0) continue;
        const double magnitude = std::fabs(A.at(j, k));
        if (!(magnitude < best)) {
          best = magnitude;
          pivot = {j, k};
        }
      }
    }
    const int32_t row = pivot.row;
    const int32_t column = pivot.column;
    // The interchange below moves the pivot row to the index of its column, so this one count
    // marks both that row and that column as done.
    ++pivotCount[column];
    // Bring the pivot onto the diagonal.
    if (row != column) {
      for (int32_t l = 0; l < n; ++l) std::swap(A.at(row, l), A.at(column, l));
      for (int32_t l = 0; l < m; ++l) std::swap(B.at(row, l), B.at(column, l));
    }
    steps.push_back(pivot);
    // Scale the pivot row; the pivot entry itself becomes the inverse's entry 1 / pivot.
    const double pivotValue = A.at(column, column);
    // The 1 stands for the identity's entry, whose column shares this storage: a pivot of 4 is
    // replaced by 1 and then divided to 0.25.
    A.at(column, column) = 1.0;
    for (int32_t l = 0; l < n; ++l) A.at(column, l) /= pivotValue;
    for (int32_t l = 0; l < m; ++l) B.at(column, l) /= pivotValue;
    // Eliminate the pivot column from every other row.
    for (int32_t other = 0; other < n; ++other) {
      if (other == column) continue;
      // The factor must be read before the entry is cleared. The loop then leaves the inverse's
      // entry there: with pivot 4 and factor 2 it becomes 0 - 0.25 * 2 = -0.5.
      const double factor = A.at(other, column);
      A.at(other, column) = 0.0;
      for (int32_t l = 0; l < n; ++l) A.at(other, l) -= A.at(column, l) * factor;
      for (int32_t l = 0; l < m; ++l) B.at(other, l) -= B.at(column, l) * factor;
    }
  }
  // Undo the row interchanges as column interchanges of the inverse, last step first.
  for (int32_t step = n - 1; step >= 0; --step) {
    // For A with rows (0, 2) and (4, 0), the first pivot 4 at row 1, column 0 swaps the rows, and
    // elimination leaves 0.25 and 0.5 on the diagonal. Swapping columns 1 and 0 back gives the
    // inverse with rows (0, 0.25) and (0.5, 0).
    const PivotPosition& p = steps[static_cast<size_t>(step)];
    if (p.row == p.column) continue;
    for (int32_t k = 0; k < n; ++k) std::swap(A.at(k, p.row), A.at(k, p.column));
  }
  if (pivots != nullptr) *pivots = std::move(steps);
  return true;
}

// Leaves A unchanged and computes the inverse of A + kInversionDamping I, so callers get a
// slightly shifted result even for a well-conditioned A.
bool invert(ConstMatrixView A, MatrixView R) {
  if (!valid(A) || !valid(R) || !square(A) || R.rows != A.rows || R.columns != A.columns ||
      overlaps(A, R)) {
    return false;
  }
  const int32_t n = A.rows;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) R.at(i, j) = A.at(i, j);
    R.at(i, i) += kInversionDamping;
  }
  // The right-hand side has n rows to pass the shape check but no columns, so its null storage is
  // valid and never accessed.
  return gaussJordan(R, MatrixView(nullptr, n, 0));
}

// Modified Gram-Schmidt: A is replaced by Q with orthonormal columns and R is filled as upper
// triangular, so that the old A equals Q R. The columns must be linearly independent, which needs
// at least as many rows as columns, since each is divided by its remaining length. A single column
// (3, 4) gives R = 5 and Q = (0.6, 0.8).
bool orthonormalize(MatrixView A, MatrixView R) {
  if (!valid(A) || !valid(R) || R.rows != A.columns || R.columns != A.columns || overlaps(A, R)) {
    return false;
  }
  const int32_t r = A.rows;
  const int32_t c = A.columns;
  for (int32_t i = 0; i < c; ++i) {
    // Together with the diagonal and the dot products below, this sets every entry of R, so its
    // previous content does not matter.
    for (int32_t j = 0; j < i; ++j) R.at(i, j) = 0.0;
    double squares = 0.0;
    for (int32_t k = 0; k < r; ++k) squares += A.at(k, i) * A.at(k, i);
    R.at(i, i) = std::sqrt(squares);
    for (int32_t k = 0; k < r; ++k) A.at(k, i) /= R.at(i, i);
    // Remove column i's direction from every later column.
    for (int32_t j = i + 1; j < c; ++j) {
      double dot = 0.0;
      // Column j has already lost the directions of the columns before i, so the dot product is
      // taken with what remains of it, not with the original column.
      for (int32_t k = 0; k < r; ++k) dot += A.at(k, i) * A.at(k, j);
      R.at(i, j) = dot;
      for (int32_t k = 0; k < r; ++k) A.at(k, j) -= A.at(k, i) * dot;
    }
  }
  return true;
}

// With V = Q R, the system V' h = t becomes R' (Q' h) = t, solved by h = Q (R')^-1 t. That h lies
// in the span of Q's columns, which makes it the shortest solution. For Q = (0.6, 0.8), R = 5 and
// t = 10, u is 2 and h is (1.2, 1.6), apart from the damping in invert.
bool minimumNormSolve(ConstMatrixView R, ConstMatrixView Q, ConstVectorView t, VectorView h) {
  if (!valid(R) || !valid(Q) || !valid(t) || !valid(h) || !square(R) || Q.columns != R.rows ||
      t.size != R.rows || h.size != Q.rows || overlaps(h, R) || overlaps(h, Q) || overlaps(h, t)) {
    return false;
  }
  const int32_t c = R.rows;
  std::vector<double> inverse(elementCount(c, c));
  const MatrixView Rinv(inverse.data(), c, c);
  invert(R, Rinv);
  // u = (R^-1)' t, u[i] = sum_j Rinv[j][i] t[j]; then h = Q u.
  std::vector<double> u(static_cast<size_t>(c));
  // Reading Rinv with its indices exchanged applies the transpose without building it.
  for (int32_t i = 0; i < c; ++i) {
    double sum = 0.0;
    for (int32_t j = 0; j < c; ++j) sum += Rinv.at(j, i) * t.data[j];
    u[i] = sum;
  }
  return matrixTimesVector(ConstVectorView(u.data(), c), Q, h);
}

void applyActivation(MatrixView X, int32_t kind, double s) {
  if (!valid(X)) return;
  const size_t count = elementCount(X.rows, X.columns);
  for (size_t k = 0; k < count; ++k) {
    double& x = X.data[k];
    switch (kind) {
      case kTanhActivation:
        x = elementary::tanh(s * x);
        break;
      case kLogisticActivation:
        x = 1.0 / (1.0 + elementary::exponential(-s * x));
        break;
      case kLinearActivation:
        x = s * x;
        break;
      case kBiasActivation:
        x = x + s;
        break;
      // An unknown kind acts as the identity and leaves the value as it is.
      default:
        break;
    }
  }
}

void invertActivation(MatrixView X, int32_t kind, double s) {
  if (!valid(X)) return;
  const size_t count = elementCount(X.rows, X.columns);
  for (size_t k = 0; k < count; ++k) {
    double& x = X.data[k];
    // c = x - 0.5 truncated toward zero; 0 inside the ranges where the inverse is exact.
    const double c = std::trunc(x - 0.5);
    switch (kind) {
      case kTanhActivation:
        x = 0.5 * elementary::logarithm((1.0 + x - c) / (1.0 - x + c)) / s;
        break;
      // With s = 1, a target of 0.75 gives log(0.75 / 0.25) = log 3, about 1.0986, which the
      // logistic function maps back to 0.75.
      case kLogisticActivation:
        x = elementary::logarithm((x - c) / (1.0 - x + c)) / s;
        break;
      case kLinearActivation:
        x = x / s;
        break;
      default:
        break;
    }
  }
}

bool activationSlope(MatrixView X, MatrixView Y, int32_t kind, double s) {
  if (!valid(X) || !valid(Y) || Y.rows != X.rows || Y.columns != X.columns) return false;
  // X now holds the activation's outputs, and the logistic case below forms the slope from them:
  // an input of 0 becomes 0.5 and yields 0.25. The other kinds leave X unchanged.
  if (kind == kLogisticActivation) applyActivation(X, kLogisticActivation, s);
  const size_t count = elementCount(X.rows, X.columns);
  for (size_t k = 0; k < count; ++k) {
    const double x = X.data[k];
    switch (kind) {
      case kTanhActivation: {
        const double t = elementary::tanh(x);
        Y.data[k] = s * (1.0 - t * t);
        break;
      }
      case kLogisticActivation:
        Y.data[k] = (1.0 - x) * x;
        break;
      case kLinearActivation:
        Y.data[k] = s;
        break;
      // Adding a constant has slope 1, so the bias kind belongs here along with unknown kinds,
      // which act as the identity.
      default:
        Y.data[k] = 1.0;
        break;
    }
  }
  return true;
}

}  // namespace matrix
}  // namespace vesk
